/*
 * Lays out two construction tables, shows a party's inventory on them and tells which item lies
 * under a point. Setup registers the hotspots and builds the picture, and must run before the
 * markers can be drawn. After that ItemAt, Markers and Draw each sort the current list into roles
 * afresh, so no placement is stored that could go stale. An item's cell follows from its role and
 * its rank among entries of that role, so hotspot order, cell centres and list order have to
 * agree. The marker phase is the state that advances from draw to draw.
 */
#include "interface/ConstructionTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "platform/Crt.h"
#include "render/Visualizator.h"
#include "rules/Item.h"
#include "rules/SpellDatabase.h"

namespace {

// BuildTable adds the four picture quads first, as figures 0 to 3, and the marker frame next.
// DrawMarkers finds the frame by this index, so a figure added before it would be recoloured and
// moved in its place.
constexpr int32_t kMarkerFigure = 4;

// Drops the fraction, then clamps, so that a channel cannot spill into its neighbour when
// MarkerColours shifts it into place.
uint32_t Byte(float v) { return uint32_t(std::clamp(int32_t(v), 0, 255)); }

// Cells right of the middle, column by column: rank j at x 450 or 550.
void RightCell(int32_t j, float& x, float& y) {
  // Rank 5 gives column 1 and row 1, so (550, 250), the centre of the hotspot (500, 200)-(600,
  // 300).
  x = float(450 + 100 * (j / 4));
  y = float(150 + 100 * (j % 4));
}

// Adds the eight cells in the order RightCell counts them, so a hotspot's index less that of the
// first right cell is the rank of the item drawn there.
void AddRightHotspots(CI3DObject& table) {
  for (int32_t x : {400, 500})
    for (int32_t y : {100, 200, 300, 400}) table.AddHotspot()->SetRect(x, y, x + 100, y + 100);
}

// The entry of `rank` among the list's entries the filter takes.
template <class Filter>
CItem* NthOf(const CItemList* list, int32_t rank, Filter filter) {
  if (!list) return nullptr;
  // The rank is counted down only on entries the filter takes, since the tests before it
  // short-circuit. With rank 2, two matching entries are passed over and the third is returned.
  for (const CSmartPtr<CItem>& entry : *list)
    if (entry && filter(entry.Get()) && rank-- == 0) return entry.Get();
  return nullptr;
}

enum class EItemRole { kNone, kEquipment, kInstruction, kScroll, kMaterial };
// The first test that holds decides, so an item that passes several takes the earliest role;
// changing the order can move items to other cells.
EItemRole ItemRole(const CItem* item) {
  if (IsConstructibleEquipment(item)) return EItemRole::kEquipment;
  if (IsInstructionItem(item)) return EItemRole::kInstruction;
  if (IsSpellScrollItem(item)) return EItemRole::kScroll;
  if (IsMaterialItem(item)) return EItemRole::kMaterial;
  return EItemRole::kNone;
}

enum class ESpellRole { kNone, kScroll, kPrototype, kRune };
ESpellRole SpellRole(const CItem* item) {
  if (IsSpellScrollItem(item)) return ESpellRole::kScroll;
  if (IsSpellPrototypeItem(item)) return ESpellRole::kPrototype;
  if (IsModifierItem(item)) return ESpellRole::kRune;
  return ESpellRole::kNone;
}

// Gives -1 for anything that is not loot, a null item included.
int32_t RecordIndex(const CItem* item) {
  const auto* loot = dynamic_cast<const CItemLoot*>(item);
  return loot ? loot->m_RecordIndex : -1;
}

// The instruction's kind selects the table its record index refers to, so the same index means a
// different shape under another kind. Null tells Markers that the needed amount is unknown.
const SIDBItemGeneralShape* InstructionShape(const CItem* item) {
  const auto* loot = dynamic_cast<const CItemLoot*>(item);
  if (!loot) return nullptr;
  switch (loot->m_InstructionKind) {
    case 0: return GetWeaponShape(loot->m_RecordIndex);
    case 1: return GetArmorShape(loot->m_RecordIndex);
    case 2: return GetQuickItemShape(loot->m_RecordIndex);
    default: return nullptr;
  }
}

// What the spell table's list adds up to.
struct SSpellSums {
  const SSpellPrototype* prototype = nullptr;
  // hasPrototype is set even when the prototype's record is not found, while the pointer then
  // stays null. Markers goes by the flag, CaptionLines by the pointer.
  bool scroll = false, hasPrototype = false;
  int32_t complexity = 0;
  float mana = 0;
};

SSpellSums SumSpellList(const CItemList* list) {
  SSpellSums sums;
  if (!list) return sums;
  for (const CSmartPtr<CItem>& entry : *list) {
    switch (SpellRole(entry.Get())) {
      case ESpellRole::kScroll: sums.scroll = true; break;
      case ESpellRole::kPrototype:
        sums.hasPrototype = true;
        // An entry without a record is shown but adds nothing.
        if (const SSpellPrototype* p = GetSpellPrototypeByIndex(RecordIndex(entry.Get()))) {
          // With several prototypes the costs add up, but the pointer keeps the last one that has
          // a record.
          sums.prototype = p;
          sums.complexity += p->baseComplexity;
          sums.mana += p->baseManaCost;
        }
        break;
      case ESpellRole::kRune:
        if (const SSpellRune* rune = GetSpellRune(RecordIndex(entry.Get()))) {
          sums.complexity += rune->complexity;
          sums.mana += rune->manaCost;
        }
        break;
      case ESpellRole::kNone: break;
    }
  }
  return sums;
}

}  // namespace

void MarkerColours(float phase, uint32_t& gold, uint32_t& blue) {
  // The blend swings between 1 and 0 about every 1.26 seconds (2 pi / 5). At phase 0 it is 1,
  // giving gold 0xF0A0A000 and blue 0xF00000A0; at 0 both colours meet in the grey 0x82505050.
  const float a = (std::cos(5.0f * phase) + 1.0f) / 2.0f;
  const uint32_t alpha = Byte(130.0f * (1.0f - a) + 240.0f * a);
  const uint32_t p = Byte(80.0f * (1.0f - a) + 160.0f * a);
  const uint32_t q = Byte(80.0f * (1.0f - a));
  gold = alpha << 24 | p << 16 | p << 8 | q;
  blue = alpha << 24 | q << 16 | q << 8 | p;
}

// ---------------------------------------------------------------------------

void CI3DConstrBase::BuildTable(const char* const textures[4]) {
  m_LayoutRect = {200, 100, 600, 500};
  CTexture* pictures[4];
  for (int32_t q = 0; q < 4; ++q) pictures[q] = AddTexture(textures[q], 3);
  // Quarters in the order top left, top right, bottom left, bottom right; the textures must be
  // passed in the same order.
  static constexpr float kQuads[4][4] = {
      {200, 100, 400, 300}, {400, 100, 600, 300}, {200, 300, 400, 500}, {400, 300, 600, 500}};
  for (int32_t q = 0; q < 4; ++q)
    if (CI3DFigure* f = AddFigure(nullptr)) {
      f->BuildQuad(7.0f, 100, kQuads[q][0], kQuads[q][1], kQuads[q][2], kQuads[q][3], 28, 28, 228, 228);
      f->m_pTexture = pictures[q];
    }
  if (CI3DFigure* marker = AddFigure(nullptr)) {
    // The frame is built around the origin, 80 units wide, so placing it at a cell's centre leaves
    // a margin of 10 on each side of the 100-unit cell.
    marker->BuildFrame(3.0f, 100, -40, -40, 40, 40, 5, 0, 0, 256, 256);
    marker->m_pTexture = nullptr;
    marker->m_Flags |= CFigure::kUnlit;
    marker->m_UnlitDiffuse = 0x96FFFFFFu;
    marker->m_Visible = 0;
  }
  m_MarkerPhase = 0;
}

void CI3DConstrBase::DrawMarkers(const std::vector<SConstrMarker>& markers) {
  // Advances before the early return, so the pulse keeps running while there is nothing to mark.
  m_MarkerPhase += GetTimeSeconds();
  if (markers.empty() || m_Figures.size() <= size_t(kMarkerFigure)) return;
  uint32_t gold, blue;
  MarkerColours(m_MarkerPhase, gold, blue);
  CI3DFigure* marker = m_Figures[kMarkerFigure];
  marker->m_Visible = 1;
  // One figure serves all markers: it is recoloured, moved and drawn once for each, then hidden
  // again so that it shows only through this method.
  for (const SConstrMarker& m : markers) {
    marker->m_UnlitDiffuse = m.blue ? blue : gold;
    marker->SetScreenPosition(float(m.x), float(m.y), 3.0f);
    if (g_Visualizator) marker->Draw(g_Visualizator);
  }
  marker->m_Visible = 0;
}

void CI3DConstrBase::DrawAt(CItem* item, float x, float y) {
  if (m_pScreen && g_Visualizator) m_pScreen->DrawItem(g_Visualizator, {item, x, y, 6.0f, 100.0f, m_PanelType});
}

// ---------------------------------------------------------------------------

void CI3DConstrItem::Setup(CParty* list) {
  m_PanelType = kPanelItemConstruction;
  m_pList = list;
  // ItemAt relies on this order: hotspot 0 is equipment, 1 the instruction, 2 the scroll, and 3 to
  // 10 the materials.
  AddHotspot()->SetRect(200, 250, 300, 350);
  AddHotspot()->SetRect(300, 200, 400, 300);
  AddHotspot()->SetRect(300, 300, 400, 400);
  AddRightHotspots(*this);
  static constexpr const char* kTextures[4] = {"constritem1", "constritem2", "constritem3", "constritem4"};
  BuildTable(kTextures);
}

void CI3DConstrItem::MaterialCell(int32_t m, float& x, float& y) { RightCell(m, x, y); }

// The area is set even when its cell is empty, so a null result with an area means an empty cell,
// and kAreaNone means that no cell was hit or the table is hidden.
CItem* CI3DConstrItem::ItemAt(int32_t x, int32_t y, int32_t& area) {
  area = kAreaNone;
  const int32_t h = m_Visible ? HotspotAt(x, y) : -1;
  if (h < 0) return nullptr;
  const CItemList* list = Entries();
  auto role = [](EItemRole r) { return [r](const CItem* item) { return ItemRole(item) == r; }; };
  switch (h) {
    case 0: area = kAreaConstrEquipment; return NthOf(list, 0, role(EItemRole::kEquipment));
    case 1: area = kAreaConstrInstruction; return NthOf(list, 0, role(EItemRole::kInstruction));
    case 2: area = kAreaConstrScroll; return NthOf(list, 0, role(EItemRole::kScroll));
    // Hotspot 8 is material rank 5, the item Draw places at (550, 250).
    default: area = kAreaConstrMaterial; return NthOf(list, h - 3, role(EItemRole::kMaterial));
  }
}

std::vector<SConstrMarker> CI3DConstrItem::Markers() const {
  bool equipmentOrScroll = false;
  const CItem* instruction = nullptr;
  int32_t materials = 0;
  if (const CItemList* list = Entries())
    for (const CSmartPtr<CItem>& entry : *list) switch (ItemRole(entry.Get())) {
        case EItemRole::kEquipment:
        case EItemRole::kScroll: equipmentOrScroll = true; break;
        case EItemRole::kInstruction: instruction = entry.Get(); break;
        case EItemRole::kMaterial: ++materials; break;
        case EItemRole::kNone: break;
      }
  std::vector<SConstrMarker> markers;
  // Equipment or a scroll on the table waits for nothing, whatever else the list holds.
  if (equipmentOrScroll) return markers;
  // Without an instruction, the equipment and instruction cells are both marked as possible
  // starts.
  if (!instruction) return {{250, 300, false}, {350, 250, false}};
  const SIDBItemGeneralShape* shape = InstructionShape(instruction);
  if (!shape) return markers;
  const int64_t needed = shape->materialAmount;
  // Marks the cells after the materials already laid, up to the amount needed and at most eight.
  // With one of three present, j runs through 2 and 3 and marks (450, 250) and (450, 350).
  for (int32_t j = 1; j <= 8; ++j)
    if (materials < j && j <= needed) {
      float x, y;
      MaterialCell(j - 1, x, y);
      markers.push_back({int32_t(x), int32_t(y), false});
    }
  // No material cell is left to mark, so the blue frame goes to the scroll cell.
  if (markers.empty()) markers.push_back({350, 350, true});
  return markers;
}

bool CI3DConstrItem::Draw() {
  CI3DObject::Draw();
  // Counts materials in list order, as NthOf does, so that the item picked in a cell is the one
  // drawn there.
  int32_t m = 0;
  if (const CItemList* list = Entries())
    for (const CSmartPtr<CItem>& entry : *list) {
      CItem* item = entry.Get();
      switch (ItemRole(item)) {
        case EItemRole::kEquipment: {
          // The mask is a 70-unit square around the cell's centre, 15 units inside the hotspot. It
          // must be ended right after the item, or it would still be in force for the next ones.
          const SI3DRect mask{215, 265, 285, 335};
          BeginDepthMask(g_Visualizator, &mask, 1);
          DrawAt(item, 250, 300);
          EndDepthMask(g_Visualizator);
          break;
        }
        case EItemRole::kInstruction: {
          const SI3DRect mask{315, 215, 385, 285};
          BeginDepthMask(g_Visualizator, &mask, 1);
          DrawAt(item, 350, 250);
          EndDepthMask(g_Visualizator);
          break;
        }
        case EItemRole::kScroll: DrawAt(item, 350, 350); break;
        case EItemRole::kMaterial: {
          float x, y;
          MaterialCell(m++, x, y);
          DrawAt(item, x, y);
          break;
        }
        case EItemRole::kNone: break;
      }
    }
  DrawMarkers(Markers());
  return true;
}

// ---------------------------------------------------------------------------

void CI3DConstrSpell::Setup(CParty* list) {
  m_PanelType = kPanelSpellConstruction;
  m_pList = list;
  // ItemAt relies on this order: 0 is the scroll, 1 the prototype, 2 to 9 the runes, and 10 and 11
  // the two caption lines.
  AddHotspot()->SetRect(200, 250, 300, 350);
  AddHotspot()->SetRect(300, 250, 400, 350);
  AddRightHotspots(*this);
  AddHotspot()->SetRect(200, 450, 400, 470);
  AddHotspot()->SetRect(200, 470, 400, 490);
  static constexpr const char* kTextures[4] = {"constrspell1", "constrspell2", "constrspell3", "constrspell4"};
  BuildTable(kTextures);
  // Covers both caption hotspots, 200 by 40 units, so each caption line gets a strip 20 high.
  AddSurface(new CI3DSurface(m_pOwner, 200, 450, 400, 490, CI3DSurface::kVisible | CI3DSurface::kColorKey, true));
  m_Captions.clear();
  for (const char* key : {"infoitem_35", "infoitem_36"}) {
    CString text;
    FindInterfaceText(key, text);
    // Added whatever the lookup returned, so that the second caption keeps index 1.
    m_Captions.push_back(text);
  }
}

CItem* CI3DConstrSpell::ItemAt(int32_t x, int32_t y, int32_t& area) {
  area = kAreaNone;
  const int32_t h = m_Visible ? HotspotAt(x, y) : -1;
  if (h < 0) return nullptr;
  const CItemList* list = Entries();
  auto role = [](ESpellRole r) { return [r](const CItem* item) { return SpellRole(item) == r; }; };
  switch (h) {
    case 0: area = kAreaSpellConstrScroll; return NthOf(list, 0, role(ESpellRole::kScroll));
    case 1: area = kAreaSpellConstrPrototype; return NthOf(list, 0, role(ESpellRole::kPrototype));
    // The caption hotspots come after the runes and need their own cases: the default would take
    // them for rune ranks 8 and 9. They report an area but no item.
    case 10: area = kAreaSpellCaption1; return nullptr;
    case 11: area = kAreaSpellCaption2; return nullptr;
    default: area = kAreaSpellConstrRune; return NthOf(list, h - 2, role(ESpellRole::kRune));
  }
}

std::vector<SConstrMarker> CI3DConstrSpell::Markers() const {
  const SSpellSums sums = SumSpellList(Entries());
  if (sums.scroll) return {};
  if (!sums.hasPrototype) return {{250, 300, false}, {350, 300, false}};
  std::vector<SConstrMarker> markers;
  // Once a prototype lies on the table all eight rune cells are marked, including those that
  // already hold a rune.
  for (int32_t j = 0; j < 8; ++j) {
    float x, y;
    RightCell(j, x, y);
    markers.push_back({int32_t(x), int32_t(y), true});
  }
  return markers;
}

void CI3DConstrSpell::CaptionLines(CString& first, CString& second) const {
  const CString a = m_Captions.size() > 0 ? m_Captions[0] : CString();
  const CString b = m_Captions.size() > 1 ? m_Captions[1] : CString();
  const SSpellSums sums = SumSpellList(Entries());
  // Without a prototype record there is no school to look up, so the captions stand without
  // numbers.
  if (!sums.prototype) {
    first = a;
    second = b;
    return;
  }
  int32_t bestSkill = 0, bestMana = 0;
  // Without a screen both maxima stay 0 and the lines still show the sums.
  if (m_pScreen) m_pScreen->GetPartyMaxima(sums.prototype->school, bestSkill, bestMana);
  char text[256];
  // The caption is cut at 200 characters, so with two numbers of up to 11 characters the line
  // needs at most 227 bytes with its terminator. A best skill of 40 with complexities 25 and 10
  // reads "40 (35)" after the caption.
  std::snprintf(text, sizeof text, "%.200s %d (%d)", a.c_str(), int(bestSkill), int(sums.complexity));
  first = text;
  // Keeps runes with a negative cost from taking the figure below the prototype's own: base 20
  // with a rune of -5 still shows 20.
  const float mana = std::max(sums.mana, sums.prototype->baseManaCost);
  std::snprintf(text, sizeof text, "%.200s %d (%d)", b.c_str(), int(bestMana), int(plat::TruncToInt(mana)));
  second = text;
}

bool CI3DConstrSpell::Draw() {
  int32_t r = 0;
  if (const CItemList* list = Entries())
    for (const CSmartPtr<CItem>& entry : *list) {
      CItem* item = entry.Get();
      switch (SpellRole(item)) {
        case ESpellRole::kScroll: DrawAt(item, 250, 300); break;
        case ESpellRole::kPrototype: DrawAt(item, 350, 300); break;
        case ESpellRole::kRune: {
          float x, y;
          RightCell(r++, x, y);
          DrawAt(item, x, y);
          break;
        }
        case ESpellRole::kNone: break;
      }
    }
  // Repaints the captions at each draw, because they follow the list and the party, and does so
  // before CI3DObject::Draw runs. The text calls have to stay between GetDC and ReleaseDC.
  if (CI3DSurface* surface = m_Surfaces.empty() ? nullptr : m_Surfaces[0]) {
    CString first, second;
    CaptionLines(first, second);
    surface->GetDC();
    surface->Clear();
    surface->DrawText(first.c_str(), {10, 0, 200, 20}, 1, 0xA7D7E4, 0, true);
    surface->DrawText(second.c_str(), {10, 20, 200, 40}, 1, 0xA7D7E4, 0, true);
    surface->ReleaseDC();
  }
  CI3DObject::Draw();
  DrawMarkers(Markers());
  return true;
}
