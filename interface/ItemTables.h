#pragma once
// The trade and repair tables: 4 x 4 cells of 100 x 100 over the layout
// square (200, 100)-(600, 500). A trade table shows two lists (the upper one
// in rows 0 and 1, the lower in rows 2 and 3) with counts and, in a shop,
// prices; the repair table one list of up to 16 with repair prices. They
// show and report; the screens move.
#include <cstdint>

#include "interface/ItemScreen.h"
#include "net/Party.h"

// Where a table draws entry i of a list: layout centre and depth.
struct STableCell {
  float x = 0, y = 0, depth = 0;
};

class CI3DTableBase : public CI3DItemObject {
 public:
  static constexpr int32_t kCellsPerHalf = 8;
  static constexpr int32_t kCells = 16;
  using CI3DItemObject::CI3DItemObject;

 protected:
  // Rectangle, the four quarter textures, a quad and a frame per cell at
  // row depths 32 x 0.5^r, a hotspot per cell, and the text surface.
  void BuildTable(const char* const textures[4]);
  // "%d" of a count of 2 or more, and a price, in the cell's text columns.
  void DrawCounts(CI3DSurface* surface, const CItem& item, int32_t u, int32_t v, bool price, int32_t priceValue);
  CI3DSurface* Surface() const { return m_Surfaces.empty() ? nullptr : m_Surfaces[0]; }
  int32_t HotspotUnder(int32_t x, int32_t y) const { return m_Visible ? HotspotAt(x, y) : -1; }
};

class CI3DTradeTable : public CI3DTableBase {
 public:
  explicit CI3DTradeTable(CI3DItemScreen* screen) : CI3DTableBase(screen, kPanelItemTrade) {}

  void SetupTablePages(CItemList* upper, CItemList* lower, bool spellTrade, bool exchange);
  // Entry i of the upper (lower false) or lower list.
  static STableCell CellOf(bool lower, int32_t i);

  CItem* ItemAt(int32_t x, int32_t y, int32_t& area) override;
  bool Draw() override;

  CItemList* m_pUpper = nullptr;
  CItemList* m_pLower = nullptr;
  int32_t m_UpperPriceIndex = 4;
  int32_t m_LowerPriceIndex = 5;
  uint8_t m_Exchange = 0;
};

class CI3DRepairTable : public CI3DTableBase {
 public:
  static constexpr int32_t kRepairPriceIndex = 8;
  explicit CI3DRepairTable(CI3DItemScreen* screen) : CI3DTableBase(screen, kPanelRepair) {}

  void Setup(CItemList* list);
  static STableCell CellOf(int32_t i);

  CItem* ItemAt(int32_t x, int32_t y, int32_t& area) override;
  bool Draw() override;

  CItemList* m_pList = nullptr;
};
