#pragma once
// The camp's construction tables over (200, 100)-(600, 500): each entry of
// the construction list in the cell of its role, and a pulsing marker frame
// on the cells that still wait for an ingredient (gold), or that the next
// step concerns (blue).
#include <cstdint>
#include <vector>

#include "interface/ItemScreen.h"
#include "net/Party.h"

struct SConstrMarker {
  int32_t x = 0, y = 0;
  bool blue = false;
  bool operator==(const SConstrMarker&) const = default;
};

// The marker's gold and blue colours (ARGB) at a phase in seconds.
void MarkerColours(float phase, uint32_t& gold, uint32_t& blue);

class CI3DConstrBase : public CI3DItemObject {
 public:
  using CI3DItemObject::CI3DItemObject;

  CParty* m_pList = nullptr;
  float m_MarkerPhase = 0;

 protected:
  // Rectangle, textures 1-4 of the picture, the four quads and the hidden
  // marker frame.
  void BuildTable(const char* const textures[4]);
  // The phase grows by the frame; the markers drawn in its colours.
  void DrawMarkers(const std::vector<SConstrMarker>& markers);
  void DrawAt(CItem* item, float x, float y);
  const CItemList* Entries() const { return m_pList ? &m_pList->m_Inventory : nullptr; }
};

class CI3DConstrItem : public CI3DConstrBase {
 public:
  explicit CI3DConstrItem(CI3DItemScreen* screen) : CI3DConstrBase(screen, kPanelItemConstruction) {}

  void Setup(CParty* list);
  CItem* ItemAt(int32_t x, int32_t y, int32_t& area) override;
  bool Draw() override;
  // The markers the list asks for.
  std::vector<SConstrMarker> Markers() const;
  // The layout centre of material rank m.
  static void MaterialCell(int32_t m, float& x, float& y);
};

class CI3DConstrSpell : public CI3DConstrBase {
 public:
  explicit CI3DConstrSpell(CI3DItemScreen* screen) : CI3DConstrBase(screen, kPanelSpellConstruction) {}

  void Setup(CParty* list);
  CItem* ItemAt(int32_t x, int32_t y, int32_t& area) override;
  bool Draw() override;
  std::vector<SConstrMarker> Markers() const;
  // The two caption lines under the table.
  void CaptionLines(CString& first, CString& second) const;

  CStringArray m_Captions;
};
