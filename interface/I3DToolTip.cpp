/*
 * Times, places and paints a small box of text lines. The lines are measured first, because Update
 * takes the box size from them when the delay ends. Update steps m_State, finds the key name,
 * places the box, makes its surface and later deletes it. Redraw paints into that surface, so it
 * does nothing before Update has made one.
 */
#include "interface/I3DToolTip.h"

#include <algorithm>

#include "foundation/GameSettings.h"
#include "foundation/StringUtils.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"

namespace {

constexpr int kFont = 0;
constexpr int kTextMargin = 6;

}  // namespace

CI3DToolTip::CI3DToolTip(CInterface3D* owner, CI3DHotspot* hotspot, const char* text, int headingLines, int actionId)
    : CI3DObject(owner), m_pHotspot(hotspot) {
  m_Text = text ? text : "";
  if (m_Text.empty()) return;
  SplitString(m_Text, m_Lines, '\n');
  m_ActionId = actionId;
  m_HeadingLines = headingLines;
  Measure();
}

void CI3DToolTip::Measure() {
  int width = 0, height = 0;
  for (size_t i = 0; i < m_Lines.size(); ++i) {
    // An empty line between others keeps the height of a letter.
    const char* measured = (m_Lines[i].empty() && i + 1 < m_Lines.size()) ? "w" : m_Lines[i].c_str();
    const SI3DPoint size = m_pOwner->MeasureText(measured, kFont);
    width = std::max(width, size.x);
    height += size.y;
    // Redraw moves down by this one height for each line, so a height of 0 must not replace it.
    if (size.y > 0) m_LineHeight = size.y;
  }
  // The text is drawn 6 in from either side of the box: the box holds the
  // widest line with those margins.
  m_TextWidth = width + 3 + 2 * kTextMargin;
  m_TextHeight = height + 8;
}

void CI3DToolTip::SetText(const char* text) {
  if (!text || !*text) return;
  m_Text = text;
  SplitString(m_Text, m_Lines, '\n');
  Measure();
  Redraw();
}

CString CI3DToolTip::LineText(size_t index) const {
  if (index >= m_Lines.size()) return CString();
  if (index == 0 && m_HasKey) return m_Lines[0] + "  ( " + m_KeyName + " )";
  return m_Lines[index];
}

void CI3DToolTip::Update(int32_t x, int32_t y) {
  const float frame = GetTimeSeconds();
  const float delay = g_GameSettings.m_ToolTipTime;
  switch (m_State) {
    case kWaiting: {
      if (m_Lines.empty() || delay == 0) {
        m_State = kHidden;
        return;
      }
      if (m_Timer < delay) {
        m_Timer += frame;
        return;
      }
      m_KeyHintWidth = 0;
      m_HasKey = false;
      if (m_ActionId != 0) {
        if (const char* key = m_pOwner->Host().KeyNameOfAction(m_ActionId)) {
          m_KeyName = key;
          m_HasKey = true;
          // LineText adds the key name only once m_HasKey is set, so both fields come before this
          // measurement.
          m_KeyHintWidth = m_pOwner->MeasureText(LineText(0).c_str(), kFont).x + 12;
        }
      }
      m_State = kAppearing;
      m_Timer = 0;
      const int w = std::max(m_KeyHintWidth, m_TextWidth), h = m_TextHeight;
      // The offset is 24 screen pixels: on a screen 1600 wide it becomes 12 layout units across.
      int dx = 24, dy = 24;
      m_pOwner->ScreenToLayout(dx, dy);
      SI3DRect box{x + dx, y + dy, x + dx + w, y + dy + h};
      if (box.right > CInterface3D::kLayoutWidth) {
        // With x 700, an offset of 24 and a width of 115 the right edge would be 839; a shift of
        // 39 gives 685 to 800. A box wider than the layout starts at 0 and runs over on the right.
        const int excess = box.right - CInterface3D::kLayoutWidth;
        box.left -= excess;
        box.right -= excess;
        if (box.left < 0) {
          box.right -= box.left;
          box.left = 0;
        }
      }
      if (box.bottom > CInterface3D::kLayoutHeight) {
        // A box that would end too low goes above the cursor: with y 580 and a height of 36 it
        // spans 544 to 580.
        box.top = y - h;
        box.bottom = y;
        if (box.top < 0) {
          box.bottom -= box.top;
          box.top = 0;
        }
      }
      m_Box = box;
      // Redraw paints m_Surfaces[0], so the surface of an earlier showing must go before the new
      // one is added.
      DeleteSurfaces();
      // A box of no size makes no surface; the tip stays hidden.
      if (box.IsEmpty()) {
        m_State = kHidden;
        return;
      }
      AddSurface(new CI3DSurface(m_pOwner, box, CI3DSurface::kColorKey | CI3DSurface::kVisible));
      return;
    }
    case kAppearing:
      if (m_Timer >= 0) {
        m_State = kShown;
        m_Timer = 0;
        Redraw();
      } else {
        Redraw();
        m_Timer += frame;
      }
      return;
    case kClosing:
      if (m_Timer > 0) {
        Redraw();
        m_Timer -= frame;
      } else {
        m_State = kHidden;
        DeleteSurfaces();
      }
      return;
    default: return;
  }
}

void CI3DToolTip::Redraw() {
  if (m_Lines.empty() || m_Surfaces.empty()) return;
  CI3DSurface& surface = *m_Surfaces[0];
  if (!surface.GetDC()) return;
  surface.Fill(kBackground);
  surface.FrameRect({}, kHeading);
  const int w = m_Box.right - m_Box.left;
  SI3DRect rect{kTextMargin, 4, w - kTextMargin, 4 + m_LineHeight};
  for (size_t i = 0; i < m_Lines.size(); ++i) {
    const uint32_t colour = int(i) < m_HeadingLines ? kHeading : kBody;
    surface.DrawText(LineText(i).c_str(), rect, kFont, colour, 0, false);
    rect.top += m_LineHeight;
    rect.bottom += m_LineHeight;
  }
  surface.ReleaseDC();
}

bool CI3DToolTip::Draw() { return Visible() ? CI3DObject::Draw() : true; }

void CI3DToolTip::BlitSurfaces() {
  if (Visible()) CI3DObject::BlitSurfaces();
}
