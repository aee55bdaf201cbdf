#pragma once
// The item information panel: a 200 x 300 description surface with a large
// still picture of the item below the text. It shows a copy of one item (in
// a party of its own), a hero value help or a numbered camp help; the screen
// decides which every frame, and an equal item is not described again.
#include <cstdint>

#include "interface/ItemDescription.h"
#include "interface/ItemScreen.h"
#include "net/Party.h"

class CI3DSurface;

class CI3DObjectItemInfo : public CI3DItemObject, public IDescriptionTarget {
 public:
  static constexpr int kCtrlKey = 17;

  CI3DObjectItemInfo(CInterface3D* owner, CI3DItemScreen* screen);
  ~CI3DObjectItemInfo() override;

  // The surface over (x, y)-(x + 200, y + 300), the labels and the party.
  using CI3DItemObject::Create;
  void Create(int32_t x, int32_t y);
  // Null, or an item not equal to the one shown, replaces the copy (count 1)
  // and redraws.
  void SetItem(CItem* item);
  void Redraw();
  void ShowHelp(int32_t number);
  // Drops the item and draws a hero value's help; type -1 draws nothing.
  void ShowStatHelp(const SStatHover& h);
  CItem* GetShownItem() const { return m_Party.m_Inventory.empty() ? nullptr : m_Party.m_Inventory[0].Get(); }

  bool Draw() override;
  void OnCancel() override;
  void OnKeyDown(int key, int repeat, int flags) override;
  void OnKeyUp(int key, int repeat, int flags) override;

  // IDescriptionTarget: into the surface, with shadow.
  void DrawLine(const char* text, const SI3DRect& rect, int font, uint32_t colour, uint32_t format) override;
  void DrawBlock(const char* text, const SI3DRect& rect, int maxLines, int font, uint32_t colour,
                 uint32_t format) override;

  CParty m_Party;
  int32_t m_X = 0, m_Y = 0;
  CItemDescriber m_Describer;
  int32_t m_Redraws = 0;  // descriptions drawn, for the screens' own checks

 private:
  CI3DSurface* Surface() const { return m_Surfaces.empty() ? nullptr : m_Surfaces[0]; }
  void ClearSurface();
};
