// Equipment and spell slots: which cell reports which item and area, the
// right click that chooses the active weapon, and the selection frames.
#include "interface/ItemSlots.h"

#include "interface/I3DFigure.h"
#include "tests/interface/ItemPanelsFixture.h"

namespace itest {
namespace {

// Gives one hero two weapons, a potion, greaves and a spell, and shows him through a strip of
// slots. The screen only points at the hero, and the widgets reach him through it, so a test
// changes what they show by changing the hero.
class ItemSlotsTest : public ItemPanelsTest {
 protected:
  void SetUp() override {
    ItemPanelsTest::SetUp();
    hero.weapons.emplace_back(Give(a, "long sword.iron"));
    hero.weapons.emplace_back(Give(a, "forged axe.iron"));
    hero.quickItems.emplace_back(Give(a, "potion"));
    hero.equipment.emplace_back(Give(a, "greaves.iron"));
    hero.spells.emplace_back(Give(a, "spell container [heal]"));
    // This is an index into the weapons, despite the name: 0 is the long sword and 1 the forged
    // axe.
    hero.activeQuickItem = 0;
    screen->hero = &hero;
    slots = new CI3DObjectQuickSlots(screen);
    screen->AddChild(slots);
    slots->Setup(true);
  }
  std::string At(CI3DItemObject* widget, int x, int y) {
    // Starts at -1, a value no case expects, so a result of 0 proves that the widget wrote the
    // area itself.
    int32_t area = -1;
    CItem* item = widget->ItemAt(x, y, area);
    return std::to_string(area) + " " + (item ? Label(item) : "-");
  }

  CPersonage hero;
  CI3DObjectQuickSlots* slots = nullptr;
};

TEST_F(ItemSlotsTest, CellsReportTheirItemOrTheirArea) {
  // Weapons fill area 2 from the left, while the first quick item sits at the far right of area 3.
  // Points off the cells give area 0.
  struct SCase {
    int x, y;
    const char* expected;
  } const cases[] = {
      {50, 50, "2 Long Sword"}, {150, 50, "2 Forged Axe"}, {250, 50, "2 -"},  {350, 50, "2 -"},
      {450, 50, "3 -"},         {750, 50, "3 Potion"},     {650, 50, "3 -"},  {550, 350, "8 Greaves"},
      {250, 150, "4 -"},        {550, 250, "10 -"},        {400, 350, "0 -"}, {50, 550, "0 -"},
  };
  for (const SCase& c : cases) EXPECT_EQ(At(slots, c.x, c.y), c.expected) << c.x << "," << c.y;
  slots->m_Visible = 0;
  EXPECT_EQ(At(slots, 50, 50), "0 -") << "a hidden strip reports nothing";
  // The strip must be visible again for the clicks further down.
  slots->m_Visible = 1;

  auto* spells = new CI3DObjectSpellSlots(screen);
  screen->AddChild(spells);
  spells->Setup(false);
  // A spell scroll has the label "spell", and the first spell takes the leftmost cell.
  EXPECT_EQ(At(spells, 50, 550), "1 spell");
  EXPECT_EQ(At(spells, 750, 550), "1 -");
  EXPECT_EQ(At(spells, 50, 450), "0 -");

  // Through the screen: the item, or the area of an empty cell.
  owner().OnLButtonDown(0, 750, 50);
  owner().OnLButtonDown(0, 250, 50);
  // One report per click although two widgets are on the screen; the empty weapon cell reports its
  // area instead of an item.
  EXPECT_EQ(screen->log, (std::vector<std::string>{"item Potion 0", "area 2 0"}));
}

// Records which calls reach the screen.
class CRedressScreen : public CFixtureItemScreen {
 public:
  using CFixtureItemScreen::CFixtureItemScreen;
  void RedressFigure() override { log.push_back("redress"); }
};

TEST_F(ItemSlotsTest, ARightClickChoosesAWeaponAndAlwaysRedresses) {
  auto* other = new CRedressScreen(&owner());
  owner().SetScreen(other);
  // The new screen has no hero of its own until it is given the fixture's.
  other->hero = &hero;
  auto* doll = new CI3DObjectQuickSlots(other);
  other->AddChild(doll);
  doll->Setup(true);
  doll->OnRButtonDown(0, 150, 50);
  EXPECT_EQ(hero.activeQuickItem, 1);
  doll->OnRButtonDown(0, 350, 50);
  EXPECT_EQ(hero.activeQuickItem, 1) << "an empty weapon cell chooses nothing";
  doll->OnRButtonDown(0, 400, 350);
  // Three clicks but two redresses: the empty weapon cell still redresses the figure though it
  // chooses nothing.
  EXPECT_EQ(other->log, (std::vector<std::string>{"redress", "redress"})) << "off the cells: nothing";

  doll->SetUnitActiveItem(hero.weapons[0].Get());
  EXPECT_EQ(hero.activeQuickItem, 0);
  doll->SetUnitActiveItem(hero.quickItems[0].Get());
  // The potion is not among the weapons, so no weapon stays active.
  EXPECT_EQ(hero.activeQuickItem, -1);
}

TEST_F(ItemSlotsTest, SelectionFramesShowOnlyForAnEntryInTheList) {
  struct SCase {
    // With two weapons, 0 and 1 are valid, 2 is just past the end and -1 means none.
    int32_t active;
    bool shown;
  } const cases[] = {{0, true}, {1, true}, {2, false}, {-1, false}};
  for (const SCase& c : cases) {
    hero.activeQuickItem = c.active;
    // Draw brings the frame's visibility up to date, so it must run after each change and before
    // the check.
    slots->Draw();
    EXPECT_EQ(slots->m_Figures[0]->m_Visible, c.shown ? 1 : 0) << c.active;
  }
  slots->FindItemSlot(hero.quickItems[0].Get());
  EXPECT_EQ(slots->m_SelectedQuickSlot, 0);
  slots->Draw();
  EXPECT_EQ(slots->m_Figures[1]->m_Visible, 1);
  float x, y, d;
  slots->m_Figures[1]->GetScreenPosition(x, y, d);
  // The frame stands on the cell at x 750, where the potion is reported.
  EXPECT_NEAR(x, 750.0f, 0.01f);
  slots->FindItemSlot(hero.weapons[0].Get());
  // A weapon is not in the quick list, so the search also clears the earlier selection.
  EXPECT_EQ(slots->m_SelectedQuickSlot, -1);
}

}  // namespace
}  // namespace itest
