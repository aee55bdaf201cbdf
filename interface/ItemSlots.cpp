/*
 * Shows and hit-tests what the current hero carries: weapons, quick items, worn armour and spells.
 * Setup adds hotspots and figures in a fixed order that the other methods depend on: a hotspot's
 * number is turned into a list entry, and the selection frames are found by their figure index.
 * Each click or draw asks the screen for the hero again and reads the hero's lists afresh; the
 * widgets themselves keep only the index of a marked entry. Without a hero a cell still reports
 * its area but holds no item.
 */
#include "interface/ItemSlots.h"

#include "interface/I3DFigure.h"
#include "interface/Interface3D.h"
#include "net/Party.h"
#include "render/Visualizator.h"
#include "rules/Item.h"

namespace {

// The place of the item in the list, -1 when absent.
int32_t PlaceOf(const CItemList& list, const CItem* item) {
  // A null item is never found, even if the list holds an empty entry, so passing null clears a
  // selection.
  for (size_t i = 0; i < list.size(); ++i)
    if (item && list[i].Get() == item) return int32_t(i);
  return -1;
}

// The bounds check lets callers pass a cell number directly: a cell past the end of the list
// simply reads as empty.
CItem* EntryAt(const CItemList& list, int32_t i) {
  return i >= 0 && size_t(i) < list.size() ? list[size_t(i)].Get() : nullptr;
}

// The hidden selection frame of the slot widgets.
void AddSelectionFrame(CI3DObject& widget) {
  // Built around the origin, 40 units each way, so the position given to ShowFrame is the centre
  // of the marked cell. With no texture, the unlit colour alone makes the frame.
  if (CI3DFigure* frame = widget.AddFigure(nullptr)) {
    frame->BuildFrame(3.0f, 100, -40, -40, 40, 40, 5, 0, 0, 256, 256);
    frame->m_pTexture = nullptr;
    frame->m_UnlitDiffuse = 0xFF8B8B37u;
    frame->m_Flags |= CFigure::kUnlit;
    frame->m_Visible = 0;
  }
}

// A hidden frame is not moved, so callers may pass coordinates worked out from an index of -1.
void ShowFrame(CI3DObject& widget, size_t figure, bool shown, float x, float y) {
  if (figure >= widget.m_Figures.size()) return;
  CI3DFigure* frame = widget.m_Figures[figure];
  frame->m_Visible = shown ? 1 : 0;
  if (shown) frame->SetScreenPosition(x, y, 3.0f);
}

}  // namespace

// ---------------------------------------------------------------------------
// Equipment

void CI3DObjectQuickSlots::Setup(bool armourDoll) {
  m_ArmourDoll = armourDoll ? 1 : 0;
  m_LayoutRect = {0, 0, 800, armourDoll ? 500 : 100};
  m_PanelType = kPanelEquipment;
  // Hotspots 0 to 3 are the weapon cells, 4 to 7 the quick cells and, with the doll, 8 to 14 the
  // armour slots in the order of kArmourCentre. ItemAt decodes these numbers, so the order must
  // not change.
  for (int32_t j = 0; j < 8; ++j) AddHotspot()->SetRect(100 * j, 0, 100 * j + 100, 100);
  if (armourDoll)
    for (const auto& c : kArmourCentre) AddHotspot()->SetRect(c[0] - 50, c[1] - 50, c[0] + 50, c[1] + 50);
  // These two must stay figures 0 and 1: Draw addresses them by index, the first for the active
  // weapon and the second for the marked quick item.
  AddSelectionFrame(*this);
  AddSelectionFrame(*this);
  // Cell frames lie at depth 8 and the tiles behind them at 16, which leaves room for the items
  // drawn at 12.
  for (int32_t j = 0; j < 4; ++j)
    if (CI3DFigure* f = AddFigure(nullptr))
      f->BuildFrame(8.0f, 100, float(100 * j), 0, float(100 * j + 100), 100, 15, 14, 14, 114, 114);
  if (CI3DFigure* f = AddFigure(nullptr)) f->BuildTiles(16.0f, 100, 0, 0, 400, 100, 14, 14, 114, 114, 4, 1);
  for (int32_t j = 4; j < 8; ++j)
    if (CI3DFigure* f = AddFigure(nullptr))
      f->BuildFrame(8.0f, 100, float(100 * j), 0, float(100 * j + 100), 100, 15, 142, 14, 242, 114);
  if (CI3DFigure* f = AddFigure(nullptr)) f->BuildTiles(16.0f, 100, 400, 0, 800, 100, 142, 14, 242, 114, 4, 1);
  if (armourDoll) {
    static constexpr const char* kDoll[4] = {"camp1", "camp2", "camp3", "camp4"};
    // Four quarters of 200 units join into the doll's field, x 200 to 600 and y 100 to 500. Depth
    // 7 puts it just behind the armour, drawn at 6.
    static constexpr float kQuads[4][4] = {
        {200, 100, 400, 300}, {400, 100, 600, 300}, {200, 300, 400, 500}, {400, 300, 600, 500}};
    for (int32_t k = 0; k < 4; ++k) {
      CTexture* texture = AddTexture(kDoll[k], 3);
      if (CI3DFigure* f = AddFigure(nullptr)) {
        f->BuildQuad(7.0f, 100, kQuads[k][0], kQuads[k][1], kQuads[k][2], kQuads[k][3], 28, 28, 228, 228);
        f->m_pTexture = texture;
      }
    }
  }
  m_SelectedQuickSlot = -1;
}

// The index stored in activeQuickItem refers to the weapons list, not to quickItems. An item that
// is not among the weapons leaves the hero with no active one (-1).
void CI3DObjectQuickSlots::SetUnitActiveItem(CItem* item) {
  if (CPersonage* hero = m_pScreen ? m_pScreen->GetCurrentPersonage() : nullptr)
    hero->activeQuickItem = PlaceOf(hero->weapons, item);
}

// Only the place is remembered, not the item, so this has to be called again once the list changes
// or the frame marks whatever moved into that place.
void CI3DObjectQuickSlots::FindItemSlot(CItem* item) {
  CPersonage* hero = m_pScreen ? m_pScreen->GetCurrentPersonage() : nullptr;
  m_SelectedQuickSlot = hero ? PlaceOf(hero->quickItems, item) : -1;
}

// The area is written even when an item is returned or the cell is empty, so a click on an empty
// cell still tells the screen where it fell.
CItem* CI3DObjectQuickSlots::ItemAt(int32_t x, int32_t y, int32_t& area) {
  area = kAreaNone;
  const int32_t h = m_Visible ? HotspotAt(x, y) : -1;
  if (h < 0) return nullptr;
  CPersonage* hero = m_pScreen ? m_pScreen->GetCurrentPersonage() : nullptr;
  if (h < 4) {
    area = kAreaWeaponSlot;
    return hero ? EntryAt(hero->weapons, h) : nullptr;
  }
  if (h < 8) {
    area = kAreaQuickSlot;
    // Quick items fill from the right: hotspot 7 holds entry 0 and hotspot 4 entry 3. Draw mirrors
    // this with x = 750 - 100 * i.
    return hero ? EntryAt(hero->quickItems, 7 - h) : nullptr;
  }
  // Hotspot 8 gives 4, kAreaArmourSlot0, and hotspot 14 gives 10. Equipment is not ordered by
  // slot, so the worn piece is searched for by its own slot number.
  area = h - 4;
  if (hero)
    for (const CSmartPtr<CItem>& armour : hero->equipment)
      if (armour && armour->GetArmorSlot() == h - 8) return armour.Get();
  return nullptr;
}

void CI3DObjectQuickSlots::OnRButtonDown(uint32_t, int x, int y) {
  if (!m_ArmourDoll || !m_Visible) return;
  const int32_t h = HotspotAt(x, y);
  if (h < 0) return;
  CPersonage* hero = m_pScreen ? m_pScreen->GetCurrentPersonage() : nullptr;
  // An empty weapon cell leaves the active weapon as it was; the figure is re-dressed all the
  // same.
  if (h < 4 && hero && EntryAt(hero->weapons, h)) {
    PlayInterfaceSound("buttons\\camp\\change.wav", false);
    hero->activeQuickItem = h;
  }
  if (m_pScreen) m_pScreen->RedressFigure();
}

bool CI3DObjectQuickSlots::Draw() {
  CPersonage* hero = m_pScreen ? m_pScreen->GetCurrentPersonage() : nullptr;
  const int32_t weapons = hero ? int32_t(hero->weapons.size()) : 0;
  const int32_t quick = hero ? int32_t(hero->quickItems.size()) : 0;
  // Frames are placed before the base class draws the figures, so a change of selection shows in
  // this same frame. Active weapon 2 is framed at x 250, marked quick item 1 at x 650.
  const int32_t active = hero ? hero->activeQuickItem : -1;
  // -1 (no active weapon) shows no frame, as an index past the list does not.
  ShowFrame(*this, 0, active >= 0 && active < weapons, float(100 * active + 50), 50);
  ShowFrame(*this, 1, m_SelectedQuickSlot >= 0 && m_SelectedQuickSlot < quick, float(750 - 100 * m_SelectedQuickSlot),
            50);
  CI3DObject::Draw();
  if (!hero || !m_pScreen || !g_Visualizator) return true;
  for (int32_t i = 0; i < weapons && i < 4; ++i)
    m_pScreen->DrawItem(g_Visualizator,
                        {hero->weapons[size_t(i)].Get(), float(50 + 100 * i), 50, 12.0f, 100, m_PanelType});
  for (int32_t i = 0; i < quick && i < 4; ++i)
    m_pScreen->DrawItem(g_Visualizator,
                        {hero->quickItems[size_t(i)].Get(), float(750 - 100 * i), 50, 12.0f, 100, m_PanelType});
  if (m_ArmourDoll) {
    // The mask opens 70 by 70 units inside each 100 unit cell, so a large armour model is cut off
    // at its cell. It overwrites the whole depth buffer, which is why the armour comes after the
    // cells above, and EndDepthMask must follow before anything else is drawn.
    SI3DRect cells[kArmourSlots];
    for (int32_t s = 0; s < kArmourSlots; ++s)
      cells[s] = {kArmourCentre[s][0] - 35, kArmourCentre[s][1] - 35, kArmourCentre[s][0] + 35,
                  kArmourCentre[s][1] + 35};
    BeginDepthMask(g_Visualizator, cells, kArmourSlots);
    for (const CSmartPtr<CItem>& armour : hero->equipment) {
      const int32_t slot = armour ? armour->GetArmorSlot() : -1;
      if (slot < 0 || slot >= kArmourSlots) continue;
      m_pScreen->DrawItem(g_Visualizator, {armour.Get(), float(kArmourCentre[slot][0]), float(kArmourCentre[slot][1]),
                                           6.0f, 100, m_PanelType});
    }
    EndDepthMask(g_Visualizator);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Spells

void CI3DObjectSpellSlots::Setup(bool top) {
  // The strip is either the top row or the row from y 500; Draw places frame and items from the
  // same m_Top.
  m_Top = top ? 0 : 500;
  const int32_t y = m_Top;
  m_LayoutRect = {0, y, 800, y + 100};
  m_PanelType = kPanelEquipment;
  for (int32_t j = 0; j < 8; ++j) AddHotspot()->SetRect(100 * j, y, 100 * j + 100, y + 100);
  AddSelectionFrame(*this);
  if (CI3DFigure* f = AddFigure(nullptr))
    f->BuildTiles(16.0f, 100, 0, float(y), 800, float(y + 100), 14, 142, 114, 242, 8, 1);
  m_SelectedSpellSlot = -1;
}

// Keeps the entry's place in the spell list, -1 for a null or absent item or when there is no
// hero; Draw then hides the frame.
void CI3DObjectSpellSlots::FindSpellSlot(CItem* item) {
  CPersonage* hero = m_pScreen ? m_pScreen->GetCurrentPersonage() : nullptr;
  m_SelectedSpellSlot = hero ? PlaceOf(hero->spells, item) : -1;
}

CItem* CI3DObjectSpellSlots::ItemAt(int32_t x, int32_t y, int32_t& area) {
  area = kAreaNone;
  const int32_t h = m_Visible ? HotspotAt(x, y) : -1;
  // Cell and entry numbers agree here, counted from the left, unlike the mirrored quick items.
  if (h < 0 || h > 7) return nullptr;
  area = kAreaSpellSlot;
  CPersonage* hero = m_pScreen ? m_pScreen->GetCurrentPersonage() : nullptr;
  return hero ? EntryAt(hero->spells, h) : nullptr;
}

bool CI3DObjectSpellSlots::Draw() {
  CPersonage* hero = m_pScreen ? m_pScreen->GetCurrentPersonage() : nullptr;
  const int32_t spells = hero ? int32_t(hero->spells.size()) : 0;
  // The selection is checked against the present list, so a mark left over from a longer list
  // shows no frame.
  ShowFrame(*this, 0, m_SelectedSpellSlot >= 0 && m_SelectedSpellSlot < spells, float(100 * m_SelectedSpellSlot + 50),
            float(m_Top + 50));
  if (hero && m_pScreen && g_Visualizator)
    for (int32_t i = 0; i < spells && i < 8; ++i)
      m_pScreen->DrawItem(g_Visualizator, {hero->spells[size_t(i)].Get(), float(100 * i + 50), float(m_Top + 50), 12.0f,
                                           100, m_PanelType});
  CI3DObject::Draw();
  return true;
}
