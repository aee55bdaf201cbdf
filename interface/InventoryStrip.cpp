/*
 * Runs a strip of 100-unit cells that scrolls sideways, filters items by category and passes
 * clicks and drawing to the screen that holds it. The base class keeps one scroll position per
 * category and one pending distance; a held arrow or the wheel adds to the distance, and Step
 * spends it over time and clamps the result. The item strip and the face strip share that motion,
 * and both rely on the order in which SetupStrip adds hotspots and figures, because later code
 * finds them by index. Lists are rebuilt before drawing and before a click is resolved, so indices
 * are checked against a fresh count.
 */
#include "interface/InventoryStrip.h"

#include <cmath>
#include <cstdio>

#include "foundation/GameSettings.h"
#include "foundation/LittleEndian.h"
#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "render/Visualizator.h"
#include "rules/Item.h"
#include "rules/SpellDatabase.h"

namespace {

constexpr int32_t kVisibleWhole = 7;  // the last scroll leaves seven whole cells in view

bool SwitchFiltersOn() { return g_GameSettings.m_SwitchFilters != 0; }

// The longest value, -2147483648, takes 12 bytes with its terminator, so 16 are enough.
CString Decimal(int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", int(value));
  return text;
}

// The rune kind a spell stock sorts by: the record's fourth 32-bit value
// (the bytes kept after the price), not its code's letter.
int32_t RuneKind(const SSpellRune& rune) { return FromLittle<int32_t>(rune.value3); }

}  // namespace

// Maps an item to a button number from 0 to 5 under one of three filter sets. 5 means that the set
// has no place for the item, which is also the answer for null and for an unknown set.
int32_t ItemCategory(const CItem* item, int32_t set) {
  if (!item) return 5;
  const int32_t kind = item->GetKind();
  const auto* loot = kind == kItemKindLoot ? dynamic_cast<const CItemLoot*>(item) : nullptr;
  switch (set) {
    case 0:
      // These tests come before the plain kind tests because such items can be of the loot kind
      // too; testing for loot first would put them all under 3.
      if (IsInstructionItem(item) || IsMaterialItem(item)) return 0;
      if (IsSpellPrototypeItem(item) || IsModifierItem(item)) return 1;
      if (kind == kItemKindWeapon || kind == kItemKindArmor || kind == kItemKindQuick || kind == kItemKindSpell)
        return 2;
      if (kind == kItemKindLoot) return 3;
      if (kind == kItemKindQuest) return 4;
      return 5;
    case 1:
      if (IsSpellPrototypeItem(item)) {
        const SSpellPrototype* prototype = GetSpellPrototypeByIndex(loot->m_RecordIndex);
        // Schools 0 to 2 serve directly as the category number; any other school falls to 5.
        if (prototype && prototype->school >= 0 && prototype->school <= 2) return prototype->school;
        return 5;
      }
      if (IsModifierItem(item)) {
        const SSpellRune* rune = GetSpellRune(loot->m_RecordIndex);
        if (!rune) return 5;
        return RuneKind(*rune) < 6 ? 3 : 4;
      }
      return 5;
    case 2:
      if (loot && IsInstructionItem(item)) {
        if (loot->m_InstructionKind == 0) return 0;
        if (loot->m_InstructionKind == 2) return 3;
        const SIDBArmorShape* armour = GetArmorShape(loot->m_RecordIndex);
        if (!armour) return 5;
        // Instruction kinds other than 0 and 2 are split by armour shape: class 3 and above goes
        // to 1, lower classes to 2.
        return armour->shapeClass >= 3 ? 1 : 2;
      }
      if (kind == kItemKindQuick) return 3;
      if (IsMaterialItem(item)) return 4;
      return 5;
    default: return 5;
  }
}

// ---------------------------------------------------------------------------
// The strip

void CI3DObjectInventory::SetupStrip(bool top) {
  m_Top = top ? 0 : 500;
  m_Depth = top ? 8.0f : 4.0f;
  const int32_t y = m_Top;
  const float d = m_Depth;
  m_LayoutRect = {0, y, 800, y + 100};
  for (float& s : m_Scroll) s = 0;
  m_Pending = m_Speed = m_RepeatTimer = 0;
  m_Direction = 0;
  m_Count = 0;
  m_Selected = -1;
  m_ButtonsEnabled = 1;

  // The order fixes the hotspot indices: 0 and 1 are the arrows, 2 to 7 the category buttons, 8
  // the cell area. The figures below follow the same order for their first eight, so button k is
  // index 2 + k in both lists.
  AddHotspot()->SetRect(30, y + 35, 50, y + 65);
  AddHotspot()->SetRect(750, y + 35, 770, y + 65);
  for (int32_t k = 0; k < 3; ++k) AddHotspot()->SetRect(0, y + 5 + 30 * k, 30, y + 35 + 30 * k);
  for (int32_t k = 0; k < 3; ++k) AddHotspot()->SetRect(770, y + 5 + 30 * k, 800, y + 35 + 30 * k);
  AddHotspot()->SetRect(50, y, 750, y + 100);

  // Both arrows use the same picture; the left one runs its u range backwards, from 192 to 142, to
  // mirror it. Depths are multiples of d, which keeps the layers apart: tiles 2, items 1.5, cell
  // frames 1, selection frame 0.9, arrows 0.8, buttons 0.6.
  if (CI3DFigure* f = AddFigure(nullptr))
    f->BuildQuad(d * 0.8f, 100, 0, float(y), 50, float(y + 100), 192, 14, 142, 114);
  if (CI3DFigure* f = AddFigure(nullptr))
    f->BuildQuad(d * 0.8f, 100, 750, float(y), 800, float(y + 100), 142, 14, 192, 114);
  for (int32_t side = 0; side < 2; ++side)
    for (int32_t k = 0; k < 3; ++k)
      if (CI3DFigure* f = AddFigure(nullptr)) {
        const float left = side ? 770.0f : 0.0f;
        const int32_t u = side ? 44 : 2;
        f->BuildQuad(d * 0.6f, 80, left, float(y + 5 + 30 * k), left + 30, float(y + 35 + 30 * k), u, 130 + 42 * k,
                     u + 40, 170 + 42 * k);
      }
  // The selection frame, figure 8, has no texture and starts hidden; the face strip shows it when
  // the selected entry is in view.
  if (CI3DFigure* frame = AddFigure(nullptr)) {
    frame->BuildFrame(d * 0.9f, 100, -40, -40, 40, 40, 5, 0, 0, 256, 256);
    frame->m_pTexture = nullptr;
    frame->m_UnlitDiffuse = 0xFF8B8B37u;
    frame->m_Flags |= CFigure::kUnlit;
    frame->m_Visible = 0;
  }
  if (CI3DFigure* f = AddFigure(nullptr))
    f->BuildTiles(d * 2, 100, 50, float(y), 850, float(y + 100), 14, 14, 114, 114, 8, 1);
  for (int32_t j = 0; j < kCells; ++j)
    if (CI3DFigure* f = AddFigure(nullptr))
      f->BuildFrame(d, 100, float(50 + 100 * j), float(y), float(150 + 100 * j), float(y + 100), 15, 14, 14, 114, 114);
  // Must come last, because it tints the button figures and they have to exist by then.
  SetCategory(5);
}

void CI3DObjectInventory::SetCategory(int32_t category) {
  if (category < 0 || category >= kCategories) return;
  // Finishes the movement of the category being left at once, so 2.5 with 0.5 pending is stored as
  // 3. The sum may lie outside the list; Step clamps it when that category is current again.
  m_Scroll[m_Category] = std::trunc(m_Scroll[m_Category] + m_Pending);
  m_Category = category;
  for (int32_t k = 0; k < kCategories; ++k) {
    const size_t figure = size_t(2 + k);
    if (figure < m_Figures.size()) {
      const float lit = k == category ? 1.0f : 0.5f;
      m_Figures[figure]->SetColour(lit, lit, lit);
    }
  }
  m_Pending = m_Speed = m_RepeatTimer = 0;
  m_Direction = 0;
}

// Category changes made by the program obey the player's filter setting; a click on a button calls
// SetCategory directly and works either way.
void CI3DObjectInventory::SwitchCategory(int32_t category) {
  if (SwitchFiltersOn()) SetCategory(category);
}

// Steps through the group of count categories starting at first and wraps at its end. With first 0
// and count 3 the order is 0, 1, 2, 0; a category outside the group, such as 5, goes to first.
void CI3DObjectInventory::CycleCategory(int32_t first, int32_t count) {
  if (!SwitchFiltersOn()) return;
  const int32_t n = m_Category;
  SetCategory(first <= n && n < first + count && n + 1 != first + count ? n + 1 : first);
}

// With scroll 1.5, x = 260 gives 2.1 + 1.5 = 3.6, so entry 3. The cast truncates towards zero, so
// an x just left of 50 can still give entry 0; callers test for the strip area first and check the
// upper bound afterwards.
int32_t CI3DObjectInventory::IndexAt(int32_t layoutX) const {
  return static_cast<int32_t>(float(layoutX - 50) * 0.01f + GetScroll());
}

void CI3DObjectInventory::Step(float dt) {
  if (m_Direction != 0) {
    int32_t steps = 0;
    // A timer of zero marks a fresh press, which moves one cell at once. The tiny start value
    // keeps the next frame from counting as a fresh press again; after that a held arrow adds one
    // cell per 0.1 seconds, so a frame of 0.25 adds two.
    if (m_RepeatTimer == 0.0f) {
      m_RepeatTimer = 0.001f;
      steps = 1;
    } else {
      m_RepeatTimer += dt;
      while (m_RepeatTimer > 0.1f) {
        m_RepeatTimer -= 0.1f;
        ++steps;
      }
    }
    m_Pending += float(m_Direction == 1 ? -steps : steps);
  }
  float& scroll = Scroll();
  // A frame of no time moves nothing (and divides by nothing).
  if (m_Pending != 0.0f && dt > 0.0f) {
    // Within half a cell of the target the speed depends only on the distance left: 2 cells per
    // second at 0.5, 0.4 at 0.02. Farther away it grows by 15 per second up to 7, and is held back
    // so that a long frame does not rush past the half-cell mark.
    if (std::fabs(m_Pending) <= 0.5f) {
      // The square root of the distance's size, so that a strip settling
      // leftwards slows down as one settling rightwards does.
      const float speed = std::sqrt(std::fabs(m_Pending) * 0.5f) / 0.25f;
      m_Speed = m_Pending < 0.0f ? -speed : speed;
    } else {
      const float f = dt * 15.0f;
      float v;
      if (m_Pending > 0.0f) {
        m_Speed = std::fmin(m_Speed + f, 7.0f);
        v = std::fmin((m_Pending - 0.5f) / dt, m_Speed);
      } else {
        m_Speed = std::fmax(m_Speed - f, -7.0f);
        v = std::fmax((m_Pending + 0.5f) / dt, m_Speed);
      }
      m_Speed = (v + m_Speed) * 0.5f;
    }
    float step = dt * m_Speed;
    // Never moves farther than the pending distance, so the strip cannot overshoot and swing back.
    if (std::fabs(step) > std::fabs(m_Pending)) step = m_Pending;
    scroll += step;
    m_Pending -= step;
    // Snaps to a whole cell once both the position and the remaining distance are close enough,
    // since the slowing movement would otherwise leave rounding remainders in the scroll.
    const float whole = std::trunc(scroll);
    if (scroll - whole < 0.01f && std::fabs(m_Pending) < 0.02f) {
      scroll = whole;
      m_Pending = 0;
    } else if (scroll - whole > 0.99f && std::fabs(m_Pending) < 0.02f) {
      scroll = whole + 1.0f;
      m_Pending = 0;
    }
  }
  if (m_Pending == 0.0f) m_Speed = 0;
  RebuildList();
  // The upper limit must be applied before the lower one: ten entries allow a scroll of at most 3,
  // but four entries give -3, which the second test brings back to 0.
  if (scroll > float(m_Count - kVisibleWhole)) {
    scroll = float(m_Count - kVisibleWhole);
    m_Pending = m_Speed = 0;
  }
  if (scroll < 0.0f) {
    scroll = 0;
    m_Pending = m_Speed = 0;
  }
}

int32_t CI3DObjectInventory::OnStripClick(int x, int y) {
  const int32_t h = HotspotAt(x, y);
  const bool shift = m_pOwner && m_pOwner->m_ShiftDown;
  if (h == kLeftArrow || h == kRightArrow) {
    if (shift) {
      // The large value stands for the far end; the next Step cuts it down to the last valid
      // position.
      Scroll() = h == kLeftArrow ? 0.0f : 1000000.0f;
      m_Pending = m_Speed = 0;
    } else {
      PlayInterfaceSound("buttons\\camp\\scroll.wav", false);
      // Takes the mouse capture so that the release reaches this strip; StopArrow gives it back.
      if (m_pOwner) m_pOwner->m_pCaptured = this;
      m_Direction = h == kLeftArrow ? 1 : 2;
    }
  } else if (h >= kFirstButton && h < kFirstButton + kCategories && m_ButtonsEnabled) {
    PlayInterfaceSound("buttons\\camp\\mode.wav", false);
    SetCategory(h - kFirstButton);
  }
  if (h >= 0) m_Handled = 1;
  return h;
}

// Drops the whole cells still queued but keeps the fraction, so the strip comes to rest on a cell
// boundary. A fraction under one half gets one more cell in its direction: 2.3 becomes 1.3, while
// 2.7 becomes 0.7.
void CI3DObjectInventory::StopArrow() {
  float fraction = m_Pending - std::trunc(m_Pending);
  if (fraction < 0.0f && fraction > -0.5f)
    fraction -= 1.0f;
  else if (fraction > 0.0f && fraction < 0.5f)
    fraction += 1.0f;
  m_Pending = fraction;
  m_Direction = 0;
  m_RepeatTimer = 0;
  if (m_pOwner && m_pOwner->m_pCaptured == this) m_pOwner->m_pCaptured = nullptr;
}

void CI3DObjectInventory::OnLButtonDown(uint32_t, int x, int y) { OnStripClick(x, y); }

void CI3DObjectInventory::OnLButtonUp(uint32_t, int, int) {
  if (m_Direction != 0) StopArrow();
}

void CI3DObjectInventory::OnMouseMove(uint32_t, int x, int y) {
  const int32_t h = HotspotAt(x, y);
  // Sliding off the held arrow ends the scroll just as releasing the button does.
  if ((m_Direction == 1 && h != kLeftArrow) || (m_Direction == 2 && h != kRightArrow)) StopArrow();
}

int CI3DObjectInventory::OnMouseWheel(uint32_t, int delta, int x, int y) {
  if (HotspotAt(x, y) != kStripArea) return 0;
  // The cast restores the sign of a 16-bit delta, so 65416 reads as -120 and moves one cell left.
  // Deltas smaller than 120 divide to zero and move nothing.
  m_Pending += float(int16_t(delta) / 120);
  PlayInterfaceSound("buttons\\camp\\scroll.wav", false);
  return 0;
}

void CI3DObjectInventory::PlaceStripFigures() {
  // Indices 0 to 9 are the arrows, buttons, selection frame and tile sheet; the cell frames start
  // at 10. A partly built strip is left alone.
  if (m_Figures.size() < 18) return;
  const float s = GetScroll();
  const float f = s - std::trunc(s);
  // 0.1953125 is 50/256, the width of the arrow picture, so the offset selects the neighbouring
  // picture while there is more to scroll on that side.
  m_Figures[0]->m_TextureOffset[0] = s > 0.0f ? 0.1953125f : 0.0f;
  m_Figures[1]->m_TextureOffset[0] = s < float(m_Count - kVisibleWhole) ? 0.1953125f : 0.0f;
  m_Figures[9]->SetScreenPosition(50.0f - f * 100.0f, float(m_Top), m_Depth * 2.0f);
  // Positions are cell centres: cell 0 sits at 100 when the scroll is whole and at 75 when the
  // fraction is 0.25. A fractional scroll shows parts of one cell more than the seven whole ones.
  for (int32_t j = 0; j < kCells; ++j)
    m_Figures[size_t(10 + j)]->SetScreenPosition((float(j) - f + 1.0f) * 100.0f, float(m_Top + 50), m_Depth);
}

// ---------------------------------------------------------------------------
// Items

void CI3DObjectInventoryItems::SetupPage(std::vector<CSmartPtr<CItem>>* source, bool top) {
  AddTexture(top ? "Inventory02" : "Inventory01", 3);
  SetupStrip(top);
  if (m_Hotspots.size() > 1) {
    m_Hotspots[0]->SetTooltipById(20400);
    m_Hotspots[1]->SetTooltipById(20401);
  }
  const int32_t y = m_Top;
  constexpr int kFlags = CI3DSurface::kVisible | CI3DSurface::kColorKey;
  AddSurface(new CI3DSurface(m_pOwner, 50, y + 15, 750, y + 35, kFlags, true));
  AddSurface(new CI3DSurface(m_pOwner, 50, y + 65, 750, y + 85, kFlags, true));
  // 9 means that no prices are drawn; Draw tests for it.
  m_PriceIndex = 9;
  // Only the pointer is kept and it is read at every rebuild, so the vector must outlive its use
  // here. Null gives an empty strip.
  m_pSource = source;
}

void CI3DObjectInventoryItems::SetMode(int32_t set) {
  // Old positions belong to lists made by another filter set, so all of them return to the start.
  for (float& s : m_Scroll) s = 0;
  m_Pending = m_Speed = 0;
  m_Set = set;
  // Each set's button pictures lie 84/256 further along the texture, the width of the two button
  // columns.
  static constexpr float kButtonU[3] = {0.65625f, 0.328125f, 0.0f};
  static constexpr int32_t kTips[3] = {21100, 21200, 21000};
  const int32_t index = set >= 0 && set < 3 ? set : 0;
  for (int32_t k = 0; k < kCategories; ++k) {
    if (size_t(2 + k) < m_Figures.size()) m_Figures[size_t(2 + k)]->m_TextureOffset[0] = kButtonU[index];
    if (size_t(kFirstButton + k) < m_Hotspots.size())
      m_Hotspots[size_t(kFirstButton + k)]->SetTooltipById(kTips[index] + k);
  }
}

void CI3DObjectInventoryItems::RebuildList() {
  m_Shown.clear();
  if (m_pSource)
    for (const CSmartPtr<CItem>& entry : *m_pSource) {
      CItem* item = entry.Get();
      if (!item) continue;
      // In set 0, category 5 is the unfiltered view and takes every item; in the other sets it
      // holds only what ItemCategory could not place.
      if ((m_Set == 0 && m_Category == 5) || ItemCategory(item, m_Set) == m_Category) m_Shown.push_back(item);
    }
  m_Count = int32_t(m_Shown.size());
}

// Sets area as soon as the point lies in the strip, even over an empty cell, but leaves it
// untouched otherwise, so callers must give it a value first.
CItem* CI3DObjectInventoryItems::ItemAt(int32_t x, int32_t y, int32_t& area) {
  if (!m_Visible || HotspotAt(x, y) != kStripArea) return nullptr;
  area = m_PanelType == kPanelSpellStock  ? kAreaSpellStockStrip
         : m_PanelType == kPanelItemStock ? kAreaItemStockStrip
                                          : kAreaInventoryStrip;
  int lx = x, ly = y;
  if (m_pOwner) m_pOwner->ScreenToLayout(lx, ly);
  const int32_t index = IndexAt(lx);
  RebuildList();
  return index >= 0 && index < m_Count ? m_Shown[size_t(index)] : nullptr;
}

void CI3DObjectInventoryItems::OnLButtonDown(uint32_t keys, int x, int y) {
  CI3DObjectInventory::OnLButtonDown(keys, x, y);
  int32_t area = kAreaNone;
  CItem* item = ItemAt(x, y, area);
  if (item && m_pScreen) m_pScreen->OnItemClicked(item, m_PanelType);
}

// Brings the item into view with the least scrolling, changing category if the setting allows it.
// If the current list does not hold the item, the position stays as it is.
void CI3DObjectInventoryItems::SelectItem(CItem* item) {
  if (!item) return;
  if (!(m_Set == 0 && m_Category == 5)) {
    const int32_t category = ItemCategory(item, m_Set);
    if (category != m_Category) SwitchCategory(category);
  }
  RebuildList();
  int32_t p = -1;
  for (int32_t i = 0; i < m_Count; ++i)
    if (m_Shown[size_t(i)]->IsEqual(*item)) p = i;
  if (p >= 0) {
    float& scroll = Scroll();
    // With seven whole cells in view, entry 9 needs a scroll of at least 3 to be the last one.
    if (float(p - 6) > scroll) scroll = float(p - 6);
    if (float(p) < scroll) scroll = float(p);
  }
  m_Pending = m_Speed = 0;
}

bool CI3DObjectInventoryItems::Draw() {
  RebuildList();
  PlaceStripFigures();
  CI3DObject::Draw();
  const float s = GetScroll();
  const int32_t w = int32_t(std::trunc(s));
  const float f = s - float(w);
  CI3DSurface* counts = m_Surfaces.size() > 0 ? m_Surfaces[0] : nullptr;
  CI3DSurface* prices = m_Surfaces.size() > 1 ? m_Surfaces[1] : nullptr;
  if (counts) counts->Clear();
  if (prices && m_PriceIndex != 9) prices->Clear();
  for (int32_t i = 0; i < kCells; ++i) {
    const int32_t entry = w + i;
    if (entry < 0 || entry >= m_Count) continue;
    CItem* item = m_Shown[size_t(entry)];
    const float x = (float(i) - f + 1.0f) * 100.0f;
    if (m_pScreen && g_Visualizator)
      m_pScreen->DrawItem(g_Visualizator, {item, x, float(m_Top + 50), m_Depth * 1.5f, 100.0f, m_PanelType});
    // Relative to the surface, which itself starts at x = 50. The 70-unit text box leaves 15 units
    // on each side of its cell.
    const int32_t left = int32_t((float(i) - f) * 100.0f) + 15;
    const SI3DRect cell{left, 0, left + 70, 20};
    // A count of one is not printed.
    if (counts && item->m_Count != 1) counts->DrawText(Decimal(item->m_Count).c_str(), cell, 1, 0xA7D7E4, 2, true);
    if (prices && m_PriceIndex != 9 && m_pScreen && m_pScreen->CanMove(item, m_PanelType))
      prices->DrawText(Decimal(m_pScreen->GetItemPrice(item, m_PriceIndex)).c_str(), cell, 1, 0xA7D7E4, 1, true);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Faces

void CI3DObjectInventoryFaces::SetupMerchantPage(const CStringArray* names, bool top, bool withoutTooltips) {
  m_pNames = names;
  AddTexture("InventoryM01", 3);
  SetupStrip(top);
  if (!withoutTooltips && m_Hotspots.size() > 1) {
    m_Hotspots[0]->SetTooltipById(40400);
    m_Hotspots[1]->SetTooltipById(40401);
  }
  // Must follow SetupStrip, which turns the buttons on and creates the figures hidden below.
  m_ButtonsEnabled = 0;
  for (int32_t k = 0; k < kCategories; ++k)
    if (size_t(2 + k) < m_Figures.size()) m_Figures[size_t(2 + k)]->m_Visible = 0;
}

void CI3DObjectInventoryFaces::OnLButtonDown(uint32_t, int x, int y) {
  const int32_t h = OnStripClick(x, y);
  if (h != kStripArea || !m_pNames) return;
  int lx = x, ly = y;
  if (m_pOwner) m_pOwner->ScreenToLayout(lx, ly);
  RebuildList();
  const int32_t index = IndexAt(lx);
  if (index < 0 || index >= m_Count) return;
  PlayInterfaceSound("buttons\\battle\\on_off.wav", false);
  if (m_pScreen) m_pScreen->OnFaceClicked((*m_pNames)[size_t(index)].c_str());
}

bool CI3DObjectInventoryFaces::Draw() {
  RebuildList();
  PlaceStripFigures();
  const float s = GetScroll();
  const int32_t w = int32_t(std::trunc(s));
  const float f = s - float(w);
  if (m_Figures.size() > 8) {
    CI3DFigure* frame = m_Figures[8];
    // The frame is placed before the base Draw so that it matches this frame's scroll. No
    // selection is -1, which is below the first visible entry and hides it.
    const bool inView = m_Selected >= w && m_Selected < w + kCells;
    frame->m_Visible = inView ? 1 : 0;
    if (inView)
      frame->SetScreenPosition((float(m_Selected - w) - f + 1.0f) * 100.0f, float(m_Top + 50), m_Depth * 0.9f);
  }
  CI3DObject::Draw();
  if (!m_pScreen || !g_Visualizator || !m_pNames) return true;
  for (int32_t i = 0; i < kCells; ++i) {
    const int32_t entry = w + i;
    if (entry < 0 || entry >= m_Count) continue;
    SFaceDraw face;
    face.prototypeName = (*m_pNames)[size_t(entry)];
    face.x = (float(i) - f + 1.0f) * 100.0f;
    face.y = float(m_Top + 50);
    face.depth = m_Depth * 1.5f;
    m_pScreen->DrawFace(g_Visualizator, face);
  }
  return true;
}
