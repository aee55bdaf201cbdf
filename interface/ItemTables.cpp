/*
 * Lays out the four by four tables for trade, exchange and repair, draws the listed items into
 * them and tells which entry lies under a point. The tables share one grid, in which hotspots run
 * row by row and each row has its own depth range, so the CellOf methods must match the depths set
 * in BuildTable. Drawing is confined to the table by a depth mask, while counts and prices are
 * written as text on a surface over the grid. The lists belong to the caller and are read anew at
 * each draw and click.
 */
#include "interface/ItemTables.h"

#include <cstdio>

#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "render/Visualizator.h"
#include "rules/Item.h"

namespace {

constexpr SI3DRect kTableRect{200, 100, 600, 500};

// A missing list reads like an empty one, so a table can be shown with one side unset.
CItem* EntryOf(const CItemList* list, int32_t i) {
  return list && i >= 0 && size_t(i) < list->size() ? (*list)[size_t(i)].Get() : nullptr;
}

// Entries beyond a table's capacity are not drawn: the screens refuse
// longer lists, and cells past the last row do not exist.
int32_t Shown(const CItemList* list, int32_t capacity) {
  const int32_t n = list ? int32_t(list->size()) : 0;
  return n < capacity ? n : capacity;
}

// The longest value, -2147483648, takes 12 characters with its terminator, so 16 are enough.
CString Decimal(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(value));
  return text;
}

}  // namespace

void CI3DTableBase::BuildTable(const char* const textures[4]) {
  m_LayoutRect = kTableRect;
  CTexture* quarter[4];
  for (int32_t q = 0; q < 4; ++q) quarter[q] = AddTexture(textures[q], 3);
  for (int32_t r = 0; r < 4; ++r) {
    // Each row halves the depth: frames at 32, 16, 8 and 4, quads at twice that. Items go between
    // the two, at 48, 24, 12 and 6, so changing d means changing both CellOf methods.
    const float d = 32.0f / float(1 << r);
    for (int32_t k = 0; k < 4; ++k) {
      // Each texture covers two by two cells, its cells starting at 28 or 128. Row 3, column 1
      // takes quarter 2 from (128, 128).
      const int32_t tx = k % 2 == 0 ? 28 : 128, ty = r % 2 == 0 ? 28 : 128;
      CTexture* texture = quarter[(r / 2) * 2 + k / 2];
      const float left = float(200 + 100 * k), top = float(100 + 100 * r);
      if (CI3DFigure* quad = AddFigure(nullptr)) {
        quad->BuildQuad(2.0f * d, 100, left, top, left + 100, top + 100, tx, ty, tx + 100, ty + 100);
        quad->m_pTexture = texture;
      }
      if (CI3DFigure* frame = AddFigure(nullptr)) {
        frame->BuildFrame(d, 100, left, top, left + 100, top + 100, 15, tx, ty, tx + 100, ty + 100);
        frame->m_pTexture = texture;
      }
      // Added row by row, so hotspot 4 * r + k matches the order in which entries fill the cells.
      AddHotspot()->SetRect(200 + 100 * k, 100 + 100 * r, 300 + 100 * k, 200 + 100 * r);
    }
  }
  // The surface covers exactly the table, so text positions count from the table's corner and not
  // from the layout's.
  AddSurface(new CI3DSurface(m_pOwner, 200, 100, 600, 500, CI3DSurface::kVisible | CI3DSurface::kColorKey, true));
}

// Here u and v are the cell's corner on the surface. The count goes to the top of the cell and
// only for stacks of two or more; the price goes to the bottom.
void CI3DTableBase::DrawCounts(CI3DSurface* surface, const CItem& item, int32_t u, int32_t v, bool price,
                               int32_t priceValue) {
  if (!surface) return;
  if (item.m_Count >= 2)
    surface->DrawText(Decimal(item.m_Count).c_str(), {u + 15, v + 15, u + 85, v + 35}, 1, 0xA7D7E4, 2, true);
  if (price) surface->DrawText(Decimal(priceValue).c_str(), {u + 15, v + 65, u + 85, v + 85}, 1, 0xA7D7E4, 1, true);
}

// ---------------------------------------------------------------------------

void CI3DTradeTable::SetupTablePages(CItemList* upper, CItemList* lower, bool spellTrade, bool exchange) {
  // The list pointers are kept, not the contents, so both lists must outlive their use by the
  // table.
  m_pUpper = upper;
  m_pLower = lower;
  m_Exchange = exchange ? 1 : 0;
  // The upper price index also tells the two kinds of trade apart in ItemAt, where 0 means spells;
  // an item trade must therefore keep it non-zero.
  m_UpperPriceIndex = spellTrade ? 0 : 4;
  m_LowerPriceIndex = spellTrade ? 1 : 5;
  static constexpr const char* kTextures[4] = {"trade1", "trade2", "trade3", "trade4"};
  BuildTable(kTextures);
}

// Entry 5 of the lower half lands in the second column of the last row: x 350, y 450, depth 6.
STableCell CI3DTradeTable::CellOf(bool lower, int32_t i) {
  const float u = float(100 * (i % 4)), v = float(100 * (i / 4));
  if (lower) return {250 + u, 350 + v, i < 4 ? 12.0f : 6.0f};
  return {250 + u, 150 + v, i < 4 ? 48.0f : 24.0f};
}

CItem* CI3DTradeTable::ItemAt(int32_t x, int32_t y, int32_t& area) {
  area = kAreaNone;
  const int32_t h = HotspotUnder(x, y);
  if (h < 0) return nullptr;
  const bool lower = h >= kCellsPerHalf;
  // Exchange is tested first because the price indices are set in that mode too.
  if (m_Exchange)
    area = lower ? kAreaExchangeLower : kAreaExchangeUpper;
  else if (m_UpperPriceIndex != 0)
    area = lower ? kAreaTradeLower : kAreaTradeUpper;
  else
    area = lower ? kAreaSpellTradeLower : kAreaSpellTradeUpper;
  return lower ? EntryOf(m_pLower, h - kCellsPerHalf) : EntryOf(m_pUpper, h);
}

bool CI3DTradeTable::Draw() {
  BeginDepthMask(g_Visualizator, &kTableRect, 1);
  CI3DObject::Draw();
  CI3DSurface* surface = Surface();
  if (surface) {
    // All text of this draw is written between GetDC and ReleaseDC. Clearing first removes the
    // numbers of items that have since moved or changed.
    surface->GetDC();
    surface->Clear();
  }
  for (int32_t half = 0; half < 2; ++half) {
    const CItemList* list = half ? m_pLower : m_pUpper;
    const int32_t priceIndex = half ? m_LowerPriceIndex : m_UpperPriceIndex;
    for (int32_t i = 0; i < Shown(list, kCellsPerHalf); ++i) {
      CItem* item = EntryOf(list, i);
      if (!item) continue;
      const STableCell cell = CellOf(half != 0, i);
      if (m_pScreen && g_Visualizator)
        m_pScreen->DrawItem(g_Visualizator, {item, cell.x, cell.y, cell.depth, 100.0f, m_PanelType});
      // The same cell as CellOf, but as a corner on the surface: entry 5 of the lower half gives u
      // 100 and v 300, which is layout (300, 400). An exchange shows counts without prices.
      const int32_t u = 100 * (i % 4), v = 100 * (i / 4) + 200 * half;
      const bool price = !m_Exchange && m_pScreen;
      DrawCounts(surface, *item, u, v, price, price ? m_pScreen->GetItemPrice(item, priceIndex) : 0);
    }
  }
  if (surface) surface->ReleaseDC();
  EndDepthMask(g_Visualizator);
  return true;
}

// ---------------------------------------------------------------------------

void CI3DRepairTable::Setup(CItemList* list) {
  m_PanelType = kPanelRepair;
  m_pList = list;
  static constexpr const char* kTextures[4] = {"repair1", "repair2", "repair3", "repair4"};
  BuildTable(kTextures);
}

// Depth runs 48, 24, 12, 6 from the top row down, between each row's frame and quad. Masking r
// with 3 keeps the shift from going negative.
STableCell CI3DRepairTable::CellOf(int32_t i) {
  const int32_t r = i / 4;
  return {float(250 + 100 * (i % 4)), float(150 + 100 * r), 6.0f * float(1 << (3 - (r & 3)))};
}

// An empty cell still reports kAreaRepair, so the screen can react to a click anywhere on the
// grid.
CItem* CI3DRepairTable::ItemAt(int32_t x, int32_t y, int32_t& area) {
  area = kAreaNone;
  const int32_t h = HotspotUnder(x, y);
  if (h < 0) return nullptr;
  area = kAreaRepair;
  return EntryOf(m_pList, h);
}

bool CI3DRepairTable::Draw() {
  BeginDepthMask(g_Visualizator, &kTableRect, 1);
  CI3DSurface* surface = Surface();
  if (surface) {
    surface->GetDC();
    surface->Clear();
  }
  for (int32_t i = 0; i < Shown(m_pList, kCells); ++i) {
    CItem* item = EntryOf(m_pList, i);
    if (!item) continue;
    const STableCell cell = CellOf(i);
    if (m_pScreen && g_Visualizator)
      m_pScreen->DrawItem(g_Visualizator, {item, cell.x, cell.y, cell.depth, 100.0f, m_PanelType});
    // Unlike the trade table, a price is written for each item shown whenever there is a screen to
    // ask for it.
    DrawCounts(surface, *item, 100 * (i % 4), 100 * (i / 4), m_pScreen != nullptr,
               m_pScreen ? m_pScreen->GetItemPrice(item, kRepairPriceIndex) : 0);
  }
  if (surface) surface->ReleaseDC();
  CI3DObject::Draw();
  EndDepthMask(g_Visualizator);
  return true;
}
