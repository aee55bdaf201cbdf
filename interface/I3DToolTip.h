#pragma once
// CI3DToolTip: the tool tip of a hotspot. After the cursor has rested on the
// hotspot for "ToolTip Time" seconds, a framed box of text lines shows beside
// the cursor, kept inside the layout; the first line can name the key bound
// to the hotspot's action, as "  ( key )". States: 0 hidden, 1 waiting, 2
// appearing, 3 closing, 4 shown; the hotspot moves it to waiting while the
// cursor is on it and to closing when the cursor leaves a shown box.
#include <cstdint>

#include "foundation/Types.h"
#include "interface/I3DObject.h"

class CI3DToolTip : public CI3DObject {
 public:
  enum EState { kHidden = 0, kWaiting = 1, kAppearing = 2, kClosing = 3, kShown = 4 };
  static constexpr uint32_t kBackground = 0x001C2B, kHeading = 0x31B3FF, kBody = 0xA7D7E4;

  // headingLines: lines above this index are drawn in the heading colour;
  // actionId: the key binding's action named after line 0 (0: none).
  CI3DToolTip(CInterface3D* owner, CI3DHotspot* hotspot, const char* text, int headingLines = 0, int actionId = 0);

  // Replaces the lines and measures them again; an empty text changes nothing.
  void SetText(const char* text);
  // The per-frame step at the cursor's layout point.
  using CI3DObject::Update;
  void Update(int32_t x, int32_t y);
  void Advance(int32_t x, int32_t y) { Update(x, y); }
  void Redraw();

  bool Draw() override;
  void BlitSurfaces() override;

  const CStringArray& Lines() const { return m_Lines; }
  // The box's layout rectangle of the last showing.
  const SI3DRect& Box() const { return m_Box; }
  int32_t TextWidth() const { return m_TextWidth; }
  int32_t TextHeight() const { return m_TextHeight; }
  int32_t KeyHintWidth() const { return m_KeyHintWidth; }
  // The key binding's action the first line names (0: none).
  int32_t ActionId() const { return m_ActionId; }
  // The line as drawn: line 0 carries the key hint.
  CString LineText(size_t index) const;

  // The text given last (as set).
  CString m_Text;
  int m_State = kHidden;

 private:
  void Measure();
  bool Visible() const { return m_State == kAppearing || m_State == kClosing || m_State == kShown; }

  CStringArray m_Lines;
  int32_t m_LineHeight = 0;
  int32_t m_KeyHintWidth = 0;
  int32_t m_HeadingLines = 0;
  int32_t m_ActionId = 0;
  CString m_KeyName;
  bool m_HasKey = false;
  [[maybe_unused]] CI3DHotspot* m_pHotspot;  // the hotspot that shows it
  int32_t m_TextWidth = 0, m_TextHeight = 0;
  float m_Timer = 0;
  SI3DRect m_Box;
};
