#pragma once
// CI3DEditBox: a one-line text entry of a screen. Screens read m_Text and
// the changed flag directly. The first edit after SetText replaces the preset
// text; the first caret movement instead goes on from its end.
#include <cstdint>

#include "foundation/Types.h"
#include "interface/I3DObject.h"

class CI3DEditBox : public CI3DObject {
 public:
  // Character classes accepted (bits of the mask).
  enum : uint32_t { kDigits = 1, kLetters = 2, kOthers = 4, kPunctuation = 8, kAllClasses = 15 };

  CI3DEditBox(CInterface3D* owner, int left, int top, int right, int bottom);

  void SetRect(int left, int top, int right, int bottom);
  void SetLayout(uint32_t classes, bool centred, int fontIndex, int maxLength, uint32_t textColour,
                 uint32_t caretColour);
  void SetText(const char* text);
  void SetActive(bool active) { m_Active = active ? 1 : 0; }

  void OnKeyDown(int key, int repeat, int flags) override;
  void OnChar(int character, int repeat, int flags) override;

  // The class bit of a character of the game's code page: digits, letters
  // (characters whose case maps) and the space, the full stop and the colon,
  // everything else.
  static uint32_t CharacterClass(unsigned char c);
  // The caret's x in the box (layout units), as drawn.
  int CaretX();

  SI3DRect m_Rect;
  uint32_t m_Classes = kAllClasses;
  uint8_t m_Centred = 0;
  int32_t m_FontIndex = 1;
  int32_t m_MaxLength = 50;
  uint32_t m_TextColour = 0xFFFFFF;
  uint32_t m_CaretColour = 0x0000FF;
  CString m_Text;
  int32_t m_Caret = 0;
  uint8_t m_Touched = 0;
  uint8_t m_Active = 1;
  uint8_t m_Changed = 0;

 private:
  // The first edit after SetText empties the text; the first movement starts
  // from its end.
  void TouchForEdit();
  void TouchForMove();
  void Redraw();
  int Width(const CString& text);
};
