// Trade and repair tables: which cell shows which entry at which depth, and
// which item and area a click reports in each kind of table.
#include "interface/ItemTables.h"

#include "interface/I3DFigure.h"
#include "tests/interface/ItemPanelsFixture.h"

namespace itest {
namespace {

// Puts items into the inventories of a and b, builds trade and repair tables over them, and checks
// what the tables report for a screen point. At joins both results of ItemAt, the area number and
// the item's label or "-", into one string, so a single comparison covers area and item. Items are
// given before a table is set up on an inventory. The cell test builds no table and asks the
// static CellOf functions directly; the repair test also sends real clicks through the owner and
// reads the screen's log.
class ItemTablesTest : public ItemPanelsTest {
 protected:
  std::string At(CI3DItemObject& table, int x, int y) {
    // Starts at -1 so that an area ItemAt failed to set cannot pass for the 0 expected beside the
    // table.
    int32_t area = -1;
    CItem* item = table.ItemAt(x, y, area);
    return std::to_string(area) + " " + (item ? Label(item) : "-");
  }
};

TEST_F(ItemTablesTest, TradeTablesReportTheirHalvesByKind) {
  // Four potions fill the upper row from x 250 to 550, so the sword at i = 4 wraps to (250, 250).
  for (int i = 0; i < 5; ++i) Give(a, i == 4 ? "long sword.iron" : "potion");
  Give(b, "helm.iron");
  struct SCase {
    bool spell, exchange;
    const char* upperEmpty;
    const char* lowerEmpty;
  } const kinds[] = {{false, false, "11 -", "12 -"}, {true, false, "17 -", "18 -"}, {false, true, "28 -", "29 -"}};
  for (const SCase& k : kinds) {
    auto* table = new CI3DTradeTable(screen);
    screen->AddChild(table);
    table->SetupTablePages(&a.m_Inventory, &b.m_Inventory, k.spell, k.exchange);
    EXPECT_EQ(table->m_Figures.size(), 32u);
    EXPECT_EQ(table->m_Hotspots.size(), 16u);
    // Keeps the two digits of "11 -", from which "11 Potion" is built for an occupied cell.
    const std::string upper = std::string(k.upperEmpty).substr(0, 2);
    const std::string lower = std::string(k.lowerEmpty).substr(0, 2);
    EXPECT_EQ(At(*table, 250, 150), upper + " Potion");
    EXPECT_EQ(At(*table, 250, 250), upper + " Long Sword") << "the fifth upper entry opens the second row";
    EXPECT_EQ(At(*table, 350, 250), k.upperEmpty);
    EXPECT_EQ(At(*table, 250, 350), lower + " Helm");
    EXPECT_EQ(At(*table, 550, 450), k.lowerEmpty);
    EXPECT_EQ(At(*table, 150, 150), "0 -");
    table->m_Visible = 0;
    // A hidden table answers 0 even over a cell that holds an item.
    EXPECT_EQ(At(*table, 250, 150), "0 -");
    table->m_Visible = 1;
    EXPECT_EQ(table->m_UpperPriceIndex, k.spell ? 0 : 4);
    EXPECT_EQ(table->m_LowerPriceIndex, k.spell ? 1 : 5);
  }
}

TEST_F(ItemTablesTest, CellsAndDepthsOfTheEntries) {
  struct SCase {
    bool lower;
    int32_t i;
    STableCell cell;
  } const trade[] = {{false, 0, {250, 150, 48}}, {false, 3, {550, 150, 48}}, {false, 4, {250, 250, 24}},
                     {false, 7, {550, 250, 24}}, {true, 0, {250, 350, 12}},  {true, 5, {350, 450, 6}}};
  for (const SCase& c : trade) {
    // Depth halves with each row across both halves: lower entry 5 is column 1 of the fourth row,
    // so (350, 450) at 6.
    const STableCell cell = CI3DTradeTable::CellOf(c.lower, c.i);
    EXPECT_EQ(cell.x, c.cell.x) << c.lower << c.i;
    EXPECT_EQ(cell.y, c.cell.y) << c.lower << c.i;
    EXPECT_EQ(cell.depth, c.cell.depth) << c.lower << c.i;
  }
  const float repairDepth[4] = {48, 24, 12, 6};
  for (int32_t i = 0; i < 16; ++i) {
    const STableCell cell = CI3DRepairTable::CellOf(i);
    // Entry 6 gives column 2 and row 1, hence (450, 250).
    EXPECT_EQ(cell.x, float(250 + 100 * (i % 4))) << i;
    EXPECT_EQ(cell.y, float(150 + 100 * (i / 4))) << i;
    EXPECT_EQ(cell.depth, repairDepth[i / 4]) << i;
  }
}

TEST_F(ItemTablesTest, TheRepairTableReportsAreaTwentyFiveAndEntriesInRowOrder) {
  for (int i = 0; i < 6; ++i) Give(a, i == 5 ? "helm.iron" : "long sword.iron");
  auto* table = new CI3DRepairTable(screen);
  screen->AddChild(table);
  table->Setup(&a.m_Inventory);
  EXPECT_EQ(table->m_PanelType, kPanelRepair);
  EXPECT_EQ(At(*table, 350, 250), "25 Helm");
  EXPECT_EQ(At(*table, 550, 450), "25 -");
  owner().OnLButtonDown(0, 350, 250);
  // Cell 6 is empty, so this click logs the area, while the one before logged only the item.
  owner().OnLButtonDown(0, 450, 250);
  EXPECT_EQ(screen->log, (std::vector<std::string>{"item Helm 8", "area 25 8"}));
  // The background: a quad behind and a frame in front in each row, at
  // 32 x 0.5^r.
  float x, y, d;
  table->m_Figures[1]->GetScreenPosition(x, y, d);
  EXPECT_EQ(d, 32.0f);
  table->m_Figures[0]->GetScreenPosition(x, y, d);
  EXPECT_EQ(d, 64.0f);
  // Figure 31 is the frame of row 3: 32 x 0.5^3 = 4.
  table->m_Figures[31]->GetScreenPosition(x, y, d);
  EXPECT_EQ(d, 4.0f);
}

}  // namespace
}  // namespace itest
