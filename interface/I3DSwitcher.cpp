/*
 * Shows one caption of a list on a colour-keyed surface and moves to the next on a click. SetValue
 * does the drawing and raises a flag that GetChangedValue reads and clears.
 */
#include "interface/I3DSwitcher.h"

#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"

CI3DSwitcher::CI3DSwitcher(CInterface3D* owner, int left, int top, int right, int bottom, const char* first)
    : CI3DObject(owner) {
  m_LayoutRect = {left, top, right, bottom};
  AddSurface(new CI3DSurface(owner, m_LayoutRect, CI3DSurface::kColorKey | CI3DSurface::kVisible));
  AddValue(first);
  // Needs the surface and one caption in place, and leaves the changed flag raised.
  SetValue(0);
}

void CI3DSwitcher::AddValue(const char* caption) { m_Captions.emplace_back(caption ? caption : ""); }

void CI3DSwitcher::SetValue(int index) {
  // This makes clicks wrap: with three captions, index 3 becomes 0.
  m_Current = (index < 0 || size_t(index) >= m_Captions.size()) ? 0 : index;
  CI3DSurface& surface = *m_Surfaces[0];
  surface.Clear();
  const SI3DRect rect{0, 0, m_LayoutRect.right - m_LayoutRect.left, m_LayoutRect.bottom - m_LayoutRect.top};
  surface.DrawText(m_Captions[size_t(m_Current)].c_str(), rect, 1, 0xA7D7E4, 0, false);
  m_Changed = 1;
}

bool CI3DSwitcher::GetChangedValue(int& index) {
  index = m_Current;
  const bool changed = m_Changed != 0;
  m_Changed = 0;
  return changed;
}

void CI3DSwitcher::OnLButtonDown(uint32_t, int, int) {
  PlayInterfaceSound("buttons\\messbox\\ok.wav", false);
  SetValue(m_Current + 1);
  m_Handled = 1;
}
