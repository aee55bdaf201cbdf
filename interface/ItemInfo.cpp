/*
 * Keeps a copy of one item in a party of its own and paints its description, or a help text, onto
 * the panel's single surface. The text is painted once and stays until the item, the help or the
 * Ctrl state changes, while Draw has the screen draw the item's picture again at each call. Create
 * must come first, because without its surface the text calls do nothing.
 */
#include "interface/ItemInfo.h"

#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "render/Visualizator.h"

namespace {

CTextReader* InterfaceTexts(CInterface3D* owner) { return owner ? owner->Host().GetTexts() : nullptr; }

}  // namespace

CI3DObjectItemInfo::CI3DObjectItemInfo(CInterface3D* owner, CI3DItemScreen* screen)
    : CI3DItemObject(screen, kPanelPreview), m_Describer(*this, InterfaceTexts(owner)) {}

CI3DObjectItemInfo::~CI3DObjectItemInfo() { m_Party.Clear(true); }

void CI3DObjectItemInfo::Create(int32_t x, int32_t y) {
  m_X = x, m_Y = y;
  m_LayoutRect = {x, y, x + 200, y + 300};
  AddSurface(new CI3DSurface(m_pOwner, x, y, x + 200, y + 300, CI3DSurface::kVisible | CI3DSurface::kColorKey, true));
  m_Describer.LoadLabels();
  m_Party.Init();
}

void CI3DObjectItemInfo::ClearSurface() {
  if (CI3DSurface* surface = Surface()) surface->Clear();
}

void CI3DObjectItemInfo::SetItem(CItem* item) {
  CItem* shown = GetShownItem();
  // Null does not return here: it empties the party and leaves a blank surface.
  if (shown && item && shown->IsEqual(*item)) return;
  m_Party.ClearInventory();
  if (item) m_Party.AddItem(item, false, true);
  Redraw();
}

void CI3DObjectItemInfo::Redraw() {
  ClearSurface();
  CItem* item = GetShownItem();
  if (!item) return;
  ++m_Redraws;
  m_Describer.Describe(*item, m_pOwner && m_pOwner->m_CtrlDown);
}

void CI3DObjectItemInfo::ShowHelp(int32_t number) {
  // With the party empty, Draw shows no picture, the Ctrl handlers cannot paint over the help, and
  // a later SetItem describes even the same item afresh.
  m_Party.ClearInventory();
  ClearSurface();
  m_Describer.ShowHelp(number);
}

void CI3DObjectItemInfo::ShowStatHelp(const SStatHover& h) {
  m_Party.ClearInventory();
  ClearSurface();
  m_Describer.ShowStatHelp(h);
}

bool CI3DObjectItemInfo::Draw() {
  CItem* item = GetShownItem();
  if (item && m_pScreen && g_Visualizator)
    m_pScreen->DrawItem(g_Visualizator, {item, float(m_X + 100), float(m_Y + 200), 3.0f, 120.0f, kPanelPreview});
  return true;
}

void CI3DObjectItemInfo::OnCancel() { Redraw(); }

// Redraw reads the owner's m_CtrlDown rather than this event, so the owner must have updated that
// flag first.
void CI3DObjectItemInfo::OnKeyDown(int key, int, int flags) {
  // A held Ctrl repeats; the description changed only on its first press.
  if (key == kCtrlKey && !(flags & 0x4000) && GetShownItem()) Redraw();
}

void CI3DObjectItemInfo::OnKeyUp(int key, int, int) {
  if (key == kCtrlKey && GetShownItem()) Redraw();
}

void CI3DObjectItemInfo::DrawLine(const char* text, const SI3DRect& rect, int font, uint32_t colour, uint32_t format) {
  if (CI3DSurface* surface = Surface()) surface->DrawText(text, rect, font, colour, format, true);
}

void CI3DObjectItemInfo::DrawBlock(const char* text, const SI3DRect& rect, int maxLines, int font, uint32_t colour,
                                   uint32_t format) {
  if (CI3DSurface* surface = Surface()) surface->DrawTextBlock(text, rect, maxLines, font, colour, format, true);
}
