// Construction tables: cells and areas by role, the markers that guide the
// next ingredient, their colours, and the caption sums of the spell table.
#include "interface/ConstructionTables.h"

#include "tests/interface/ItemPanelsFixture.h"

namespace itest {
namespace {

// Puts items into the inventory of person a and checks what the two construction tables make of
// them: the cell and area each item falls in, the markers for what may come next, and the caption
// sums. The tables are set up once per case and asked again after each new item, so the answers
// must follow the inventory. Items add up within a case, which makes the order of the Loot and
// Give calls part of what is checked.
class ConstructionTablesTest : public ItemPanelsTest {
 protected:
  // Gives "<area> <label>", with "-" for an area that holds no item at that point. The area starts
  // at -1, so a table that left it unset would show.
  std::string At(CI3DItemObject& table, int x, int y) {
    int32_t area = -1;
    CItem* item = table.ItemAt(x, y, area);
    return std::to_string(area) + " " + (item ? Label(item) : "-");
  }
  // The cast is unchecked: the name must be one that creates a CItemLoot.
  CItem* Loot(const char* name, int32_t record) {
    CItem* item = Give(a, name);
    static_cast<CItemLoot*>(item)->m_RecordIndex = record;
    return item;
  }
};

TEST_F(ConstructionTablesTest, MarkerColoursPulse) {
  uint32_t gold, blue;
  MarkerColours(0.0f, gold, blue);
  EXPECT_EQ(gold, 0xF0A0A000u);
  EXPECT_EQ(blue, 0xF00000A0u);
  // At pi/5 the A0 channels have fallen to 50 and the empty ones risen to 50, so gold and blue
  // meet in the same grey while alpha drops from F0 to 82.
  MarkerColours(3.1415927f / 5.0f, gold, blue);
  EXPECT_EQ(gold, 0x82505050u);
  EXPECT_EQ(blue, 0x82505050u);
}

TEST_F(ConstructionTablesTest, TheItemTableGuidesToTheNextIngredient) {
  auto* table = new CI3DConstrItem(screen);
  screen->AddChild(table);
  table->Setup(&a);
  EXPECT_EQ(table->m_Hotspots.size(), 11u);
  EXPECT_EQ(table->m_Figures.size(), 5u);
  using M = std::vector<SConstrMarker>;
  EXPECT_EQ(table->Markers(), (M{{250, 300, false}, {350, 250, false}})) << "empty: equipment or instruction";

  Loot("instruction weapon", 0);  // the sword's plan: three materials
  Loot("material", 0);
  // One of three materials is there, so two cells are still marked.
  EXPECT_EQ(table->Markers(), (M{{450, 250, false}, {450, 350, false}}));
  Loot("material", 0);
  Loot("material", 0);
  EXPECT_EQ(table->Markers(), (M{{350, 350, true}})) << "all there: the scroll is next";

  Loot("material", 0);
  Loot("material", 0);
  float x, y;
  // Two materials more than the plan needs are still shown. The fifth, index 4, stands in the
  // column to the right of the marked cells.
  CI3DConstrItem::MaterialCell(4, x, y);
  EXPECT_EQ(x, 550.0f);
  EXPECT_EQ(y, 150.0f);
  EXPECT_EQ(At(*table, 550, 150), "15 material");
  EXPECT_EQ(At(*table, 550, 250), "15 -");
  EXPECT_EQ(At(*table, 350, 250), "14 instruction weapon");
  EXPECT_EQ(At(*table, 250, 300), "13 -");
  EXPECT_EQ(At(*table, 350, 350), "16 -");
  EXPECT_EQ(At(*table, 250, 150), "0 -");

  Give(a, "long sword.iron");
  EXPECT_TRUE(table->Markers().empty()) << "a weapon to take apart";
  EXPECT_EQ(At(*table, 250, 300), "13 Long Sword");

  // The sword alone would leave the markers empty, so it has to go before the next check can say
  // anything about the instruction.
  a.ClearInventory();
  Loot("instruction weapon", 99);
  EXPECT_TRUE(table->Markers().empty()) << "an instruction without a shape";
}

TEST_F(ConstructionTablesTest, TheSpellTableSumsWhatTheSpellDemands) {
  auto* table = new CI3DConstrSpell(screen);
  screen->AddChild(table);
  table->Setup(&a);
  table->m_Captions = {"Skill", "Mana"};
  screen->maxima[0] = 7;
  screen->maxima[1] = 9;
  CString first, second;
  table->CaptionLines(first, second);
  EXPECT_EQ(first, "Skill");
  EXPECT_EQ(second, "Mana");
  EXPECT_EQ(table->Markers().size(), 2u);

  Loot("prototype", 0);  // complexity 3, mana 10
  Loot("rune", 2);       // complexity 2, mana -4
  table->CaptionLines(first, second);
  // Skill is 3 + 2 = 5. Mana would be 10 - 4 = 6, less than the prototype's own 10, so 10 is
  // shown. The numbers before the brackets are the screen's maxima.
  EXPECT_EQ(first, "Skill 7 (5)");
  EXPECT_EQ(second, "Mana 9 (10)") << "the prototype's own cost when the sum is smaller";
  EXPECT_EQ(screen->log.back(), "maxima 1") << "the prototype's school";
  const std::vector<SConstrMarker> markers = table->Markers();
  ASSERT_EQ(markers.size(), 8u);
  for (const SConstrMarker& m : markers) EXPECT_TRUE(m.blue);

  // Entries without a record are shown but add nothing.
  Loot("rune", 50);
  // The two bad records lie on either side of the valid range, 50 above it and -3 below.
  Loot("prototype", -3);
  table->CaptionLines(first, second);
  EXPECT_EQ(first, "Skill 7 (5)");

  EXPECT_EQ(At(*table, 350, 300), "20 prototype");
  EXPECT_EQ(At(*table, 450, 150), "21 rune");
  EXPECT_EQ(At(*table, 450, 250), "21 rune");
  EXPECT_EQ(At(*table, 450, 350), "21 -");
  EXPECT_EQ(At(*table, 300, 480), "27 -");
  EXPECT_EQ(At(*table, 300, 460), "26 -");
  Give(a, "spell container [heal]");
  EXPECT_TRUE(table->Markers().empty());
  EXPECT_EQ(At(*table, 250, 300), "19 spell");
}

}  // namespace
}  // namespace itest
