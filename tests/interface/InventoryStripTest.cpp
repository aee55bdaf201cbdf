// Inventory strips at 60 frames a second: held arrows, the spring that
// settles on whole cells, Shift jumps, the wheel, clicks reported to the
// item screen and the category pages of the three sets.
#include "interface/InventoryStrip.h"

#include <cmath>

#include "foundation/GameSettings.h"
#include "foundation/LittleEndian.h"
#include "interface/I3DFigure.h"
#include "tests/interface/ItemPanelsFixture.h"

namespace itest {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

class InventoryStripTest : public ItemPanelsTest {
 protected:
  void SetUp() override {
    ItemPanelsTest::SetUp();
    strip = new CI3DObjectInventoryItems(screen, kPanelInventory);
    screen->AddChild(strip);
    strip->SetupPage(&a.m_Inventory, false);
    strip->SetMode(0);
  }
  void Fill(int n) {
    for (int i = 0; i < n; ++i) Give(a, "potion");
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      strip->Step(kFrame);
      ASSERT_FALSE(std::isnan(strip->GetScroll()) || std::isnan(strip->m_Pending));
    }
  }
  // Down on an arrow of the bottom strip, `frames` held, released, settled.
  void HoldArrow(bool right, int frames) {
    owner().OnLButtonDown(0, right ? 760 : 40, 550);
    Frames(frames);
    owner().OnLButtonUp(0, right ? 760 : 40, 550);
    Frames(180);
  }
  static bool Whole(float v) { return v == std::trunc(v); }

  CI3DObjectInventoryItems* strip = nullptr;
};

TEST_F(InventoryStripTest, SevenEntriesNeverScroll) {
  Fill(7);
  HoldArrow(true, 60);
  EXPECT_EQ(strip->GetScroll(), 0.0f);
  EXPECT_EQ(strip->m_Pending, 0.0f);
  strip->OnMouseWheel(0, 120, 400, 550);
  Frames(60);
  EXPECT_EQ(strip->GetScroll(), 0.0f);
}

TEST_F(InventoryStripTest, AHeldArrowMovesCellByCellAndSettlesOnAWholeCell) {
  Fill(40);
  owner().OnLButtonDown(0, 760, 550);
  EXPECT_EQ(owner().m_pCaptured, strip);
  Frames(60);
  owner().OnLButtonUp(0, 760, 550);
  EXPECT_EQ(owner().m_pCaptured, nullptr);
  Frames(180);
  // Eleven steps are asked in the second; the strip runs up to 7 cells a
  // second, and on release only the part-cell still pending (at least half
  // a cell on) is finished.
  EXPECT_TRUE(Whole(strip->GetScroll())) << strip->GetScroll();
  EXPECT_GE(strip->GetScroll(), 5.0f);
  EXPECT_LE(strip->GetScroll(), 11.0f);
  EXPECT_EQ(strip->m_Pending, 0.0f);
  EXPECT_EQ(strip->m_Speed, 0.0f);

  // Leftwards the spring settles too.
  const float before = strip->GetScroll();
  HoldArrow(false, 20);
  EXPECT_TRUE(Whole(strip->GetScroll())) << strip->GetScroll();
  EXPECT_LT(strip->GetScroll(), before);
  EXPECT_EQ(strip->m_Pending, 0.0f);

  // A part-cell pending to the left settles (its speed is no square root
  // of a negative number).
  strip->Scroll() = 5.25f;
  strip->m_Pending = -0.25f;
  Frames(120);
  EXPECT_EQ(strip->m_Pending, 0.0f);
  EXPECT_EQ(strip->GetScroll(), 5.0f);
}

TEST_F(InventoryStripTest, AFrameOfNoTimeMovesNothing) {
  Fill(20);
  strip->m_Pending = 3.0f;
  strip->Step(0.0f);
  EXPECT_EQ(strip->GetScroll(), 0.0f);
  EXPECT_EQ(strip->m_Pending, 3.0f);
}

TEST_F(InventoryStripTest, ShiftJumpsToTheEndsAndTheWheelMovesWholeNotches) {
  Fill(20);
  owner().m_ShiftDown = 1;
  owner().OnLButtonDown(0, 760, 550);
  EXPECT_EQ(owner().m_pCaptured, nullptr);
  Frames(1);
  EXPECT_EQ(strip->GetScroll(), 13.0f);
  owner().OnLButtonDown(0, 40, 550);
  Frames(1);
  EXPECT_EQ(strip->GetScroll(), 0.0f);
  owner().m_ShiftDown = 0;

  struct SCase {
    int delta;
    float scroll;
  } const wheel[] = {{120, 1}, {60, 1}, {240, 3}, {-120, 2}, {-60, 2}};
  for (const SCase& c : wheel) {
    strip->OnMouseWheel(0, c.delta, 400, 550);
    Frames(120);
    EXPECT_EQ(strip->GetScroll(), c.scroll) << c.delta;
  }
  strip->OnMouseWheel(0, 120, 400, 450);  // off the strip
  Frames(60);
  EXPECT_EQ(strip->GetScroll(), 2.0f);
}

TEST_F(InventoryStripTest, ClicksReportItemsAndCategoryButtonsSwitchPages) {
  Give(a, "long sword.iron");
  Give(a, "material");
  Give(a, "potion", 3);
  strip->Step(kFrame);
  struct SCase {
    int x;
    const char* report;
  } const clicks[] = {{60, "item Long Sword 1"}, {260, "item Potion 1"}, {360, nullptr}, {20, nullptr}};
  for (const SCase& c : clicks) {
    screen->log.clear();
    owner().OnLButtonDown(0, c.x, 550);
    if (c.report)
      EXPECT_EQ(screen->log, std::vector<std::string>{c.report}) << c.x;
    else
      EXPECT_TRUE(screen->log.empty()) << c.x;
  }
  int32_t area = -1;
  EXPECT_EQ(strip->ItemAt(360, 550, area), nullptr);
  EXPECT_EQ(area, kAreaInventoryStrip);

  // Left button 0 (y 505-535): category 0, instructions and materials.
  owner().OnLButtonDown(0, 10, 510);
  EXPECT_EQ(strip->GetCategory(), 0);
  strip->RebuildList();
  ASSERT_EQ(strip->m_Count, 1);
  EXPECT_EQ(Label(strip->m_Shown[0]), "material");
  EXPECT_EQ(strip->m_Figures[2]->m_Colour[0], 1.0f);
  EXPECT_EQ(strip->m_Figures[3]->m_Colour[0], 0.5f);
  strip->m_ButtonsEnabled = 0;
  owner().OnLButtonDown(0, 10, 540);
  EXPECT_EQ(strip->GetCategory(), 0) << "buttons disabled";
}

TEST_F(InventoryStripTest, CategoriesOfTheThreeSets) {
  Give(a, "long sword.iron");
  Give(a, "material");
  Give(a, "prototype");
  Give(a, "rune");
  Give(a, "instruction weapon");
  Give(a, "instruction armour");
  Give(a, "instruction quick");
  Give(a, "gem");
  Give(a, "potion");
  struct SCase {
    int32_t set, category;
    std::vector<std::string> shown;
  } const cases[] = {
      {0, 0, {"material", "instruction weapon", "instruction armour", "instruction quick"}},
      {0, 1, {"prototype", "rune"}},
      {0, 2, {"Long Sword", "Potion"}},
      {0, 3, {"gem"}},
      {0,
       5,
       {"Long Sword", "material", "prototype", "rune", "instruction weapon", "instruction armour", "instruction quick",
        "gem", "Potion"}},
      {1, 1, {"prototype"}},  // heal is of school 1
      {1, 3, {"rune"}},
      // The fixture's runes keep 0 as their fourth value: the page stays empty.
      {1, 4, {}},
      {2, 0, {"instruction weapon"}},
      {2, 2, {"instruction armour"}},  // the helm's slot 0
      {2, 3, {"instruction quick", "Potion"}},
      {2, 4, {"material"}},
  };
  for (const SCase& c : cases) {
    strip->SetMode(c.set);
    strip->SetCategory(c.category);
    strip->RebuildList();
    std::vector<std::string> shown;
    for (CItem* item : strip->m_Shown) shown.push_back(Label(item));
    EXPECT_EQ(shown, c.shown) << c.set << "/" << c.category;
  }
}

TEST_F(InventoryStripTest, ASpellStockSortsRunesByTheRecordsFourthValue) {
  // Runes a, d, r with kept values 5, 6 and -1: the letters play no part.
  const int32_t kept[] = {5, 6, -1};
  for (int32_t i = 0; i < 3; ++i) {
    ToLittle(kept[i], g_SpellDatabase.m_Runes.at(size_t(i)).value3);
    static_cast<CItemLoot*>(Give(a, "rune"))->m_RecordIndex = i;
  }
  strip->SetMode(1);
  for (const auto& [category, records] : {std::pair{3, std::vector<int32_t>{0, 2}}, {4, {1}}}) {
    strip->SetCategory(category);
    strip->RebuildList();
    std::vector<int32_t> shown;
    for (CItem* item : strip->m_Shown) shown.push_back(static_cast<CItemLoot*>(item)->m_RecordIndex);
    EXPECT_EQ(shown, records) << "category " << category;
  }
}

TEST_F(InventoryStripTest, SelectItemBringsTheLastEqualEntryIntoView) {
  Fill(12);
  CItem* sword = Give(a, "long sword.iron");
  Fill(5);
  strip->SelectItem(sword);
  EXPECT_EQ(strip->GetScroll(), 6.0f) << "the 13th entry becomes the seventh cell";
  strip->Scroll() = 15.0f;
  strip->SelectItem(sword);
  EXPECT_EQ(strip->GetScroll(), 12.0f) << "an entry left of the view becomes the first";

  // With "switch_filters" off, an item of another page does not move the strip.
  const int32_t saved = g_GameSettings.m_SwitchFilters;
  g_GameSettings.m_SwitchFilters = 0;
  strip->SetCategory(3);
  strip->SelectItem(sword);
  EXPECT_EQ(strip->GetCategory(), 3);
  g_GameSettings.m_SwitchFilters = 1;
  strip->SelectItem(sword);
  EXPECT_EQ(strip->GetCategory(), 2);
  g_GameSettings.m_SwitchFilters = saved;
}

}  // namespace
}  // namespace itest

namespace itest {
namespace {

// Records the faces chosen.
class CFaceScreen : public CFixtureItemScreen {
 public:
  using CFixtureItemScreen::CFixtureItemScreen;
  void OnFaceClicked(const char* name) override { log.push_back(std::string("face ") + name); }
};

TEST_F(ItemPanelsTest, TheFacesStripReportsTheNameUnderAClickAndHasNoButtons) {
  auto* faces_screen = new CFaceScreen(&owner());
  owner().SetScreen(faces_screen);
  const CStringArray names = {"Hero", "Mage", "Archer", "Thief", "Knight", "Monk", "Bard", "Druid", "Rogue", "Sage"};
  auto* faces = new CI3DObjectInventoryFaces(faces_screen, kPanelInventory);
  faces_screen->AddChild(faces);
  faces->SetupMerchantPage(&names, true, false);
  EXPECT_EQ(faces->m_Top, 0);
  EXPECT_EQ(faces->m_ButtonsEnabled, 0);
  EXPECT_EQ(faces->m_Figures[2]->m_Visible, 0);
  owner().OnLButtonDown(0, 160, 50);
  owner().OnLButtonDown(0, 10, 20);  // a category button: disabled
  EXPECT_EQ(faces->GetCategory(), 5);
  faces->OnMouseWheel(0, 240, 400, 50);
  for (int i = 0; i < 120; ++i) faces->Step(1.0f / 60.0f);
  EXPECT_EQ(faces->GetScroll(), 2.0f);
  owner().OnLButtonDown(0, 760 - 20, 50);  // the last cell: entry 2 + 6
  int32_t area = 99;
  EXPECT_EQ(faces->ItemAt(160, 50, area), nullptr);
  EXPECT_EQ(area, 99) << "the faces strip leaves the area as it was";
  EXPECT_EQ(faces_screen->log, (std::vector<std::string>{"face Mage", "face Rogue"}));
}

}  // namespace
}  // namespace itest
