/*
 * A single-line text field painted on one colour-keyed surface. Keys delete or move the caret,
 * while characters pass a class filter, a length limit and a width check; handled input ends in
 * Redraw, which clamps the caret and repaints everything. m_Touched decides what the first input
 * after SetText does to the preset text: an edit replaces it, a caret key keeps it.
 */
#include "interface/I3DEditBox.h"

#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

namespace {

enum : int { kBackspace = 8, kTab = 9, kEnter = 13, kEscape = 27 };
enum : int { kKeyEnd = 35, kKeyHome = 36, kKeyLeft = 37, kKeyRight = 39, kKeyDelete = 46 };

}  // namespace

CI3DEditBox::CI3DEditBox(CInterface3D* owner, int left, int top, int right, int bottom) : CI3DObject(owner) {
  SetRect(left, top, right, bottom);
  m_Active = 1;
}

void CI3DEditBox::SetRect(int left, int top, int right, int bottom) {
  // The old surface must go first, because Redraw paints on m_Surfaces[0].
  DeleteSurfaces();
  m_Rect = {left, top, right, bottom};
  m_LayoutRect = m_Rect;
  AddSurface(new CI3DSurface(m_pOwner, m_Rect, CI3DSurface::kColorKey | CI3DSurface::kVisible));
  Redraw();
}

void CI3DEditBox::SetLayout(uint32_t classes, bool centred, int fontIndex, int maxLength, uint32_t textColour,
                            uint32_t caretColour) {
  m_Classes = classes;
  m_Centred = centred ? 1 : 0;
  m_FontIndex = fontIndex;
  m_MaxLength = maxLength;
  m_TextColour = textColour;
  m_CaretColour = caretColour;
  Redraw();
}

void CI3DEditBox::SetText(const char* text) {
  m_Text = text ? text : "";
  m_Touched = 0;
  m_Changed = 1;
  m_Caret = static_cast<int32_t>(m_Text.size());
  Redraw();
}

uint32_t CI3DEditBox::CharacterClass(unsigned char c) {
  if (c >= '0' && c <= '9') return kDigits;
  // A letter is recognised by having a different upper or lower case form, so one without a case
  // pair falls through to kOthers; a space counts as a letter.
  if (c == ' ' || plat::CharUpper(c) != c || plat::CharLower(c) != c) return kLetters;
  if (c == '.' || c == ':') return kPunctuation;
  return kOthers;
}

// The first Backspace or Delete on a preset text therefore empties it whole and finds nothing more
// to remove.
void CI3DEditBox::TouchForEdit() {
  if (!m_Touched) {
    m_Text.clear();
    m_Caret = 0;
    m_Changed = 1;
  }
  m_Touched = 1;
}

void CI3DEditBox::TouchForMove() {
  if (!m_Touched) m_Caret = static_cast<int32_t>(m_Text.size());
  m_Touched = 1;
}

void CI3DEditBox::OnKeyDown(int key, int, int) {
  if (!m_Active) return;
  const int32_t length = static_cast<int32_t>(m_Text.size());
  switch (key) {
    case kBackspace:
      TouchForEdit();
      // Nothing before the caret, nothing to delete.
      if (m_Caret > 0 && m_Caret <= static_cast<int32_t>(m_Text.size())) {
        m_Text.erase(size_t(m_Caret - 1), 1);
        --m_Caret;
        m_Changed = 1;
      }
      break;
    case kKeyDelete:
      TouchForEdit();
      if (m_Caret >= 0 && m_Caret < static_cast<int32_t>(m_Text.size())) {
        m_Text.erase(size_t(m_Caret), 1);
        m_Changed = 1;
      }
      break;
    case kKeyEnd:
      TouchForMove();
      m_Caret = length;
      break;
    case kKeyHome:
      TouchForMove();
      m_Caret = 0;
      break;
    case kKeyLeft:
      TouchForMove();
      // May step to -1, as the right key may step past the end; Redraw brings the caret back into
      // range.
      --m_Caret;
      break;
    case kKeyRight:
      TouchForMove();
      ++m_Caret;
      break;
    default: return;
  }
  Redraw();
  m_Handled = 1;
}

void CI3DEditBox::OnChar(int character, int, int) {
  if (!m_Active || m_pOwner->m_CtrlDown) return;
  if (character == kBackspace || character == kTab || character == kEnter || character == kEscape) return;
  const unsigned char c = static_cast<unsigned char>(character);
  // A character outside the allowed classes leaves the text alone but is still marked as handled
  // below.
  if (CharacterClass(c) & m_Classes) {
    TouchForEdit();
    if (static_cast<int32_t>(m_Text.size()) < m_MaxLength) {
      CString candidate = m_Text;
      candidate.insert(size_t(m_Caret), 1, static_cast<char>(c));
      // Strictly less, which leaves a pixel column for the caret after the last character.
      if (Width(candidate) < m_Rect.right - m_Rect.left) {
        m_Text = std::move(candidate);
        ++m_Caret;
        m_Changed = 1;
      }
    }
  }
  Redraw();
  m_Handled = 1;
}

int CI3DEditBox::Width(const CString& text) { return m_pOwner->MeasureText(text.c_str(), m_FontIndex).x; }

int CI3DEditBox::CaretX() {
  const int before = Width(m_Text.substr(0, size_t(m_Caret)));
  if (!m_Centred) return before;
  // Centred text starts at half the box less half its width: in a box of 100, a caret after 40
  // pixels of text stands at 50 + 40 - 20 = 70.
  return (m_Rect.right - m_Rect.left) / 2 + before - Width(m_Text) / 2;
}

void CI3DEditBox::Redraw() {
  const int32_t length = static_cast<int32_t>(m_Text.size());
  // Clamped before the surface test, so the caret is valid even when there is nothing to paint on.
  if (m_Caret > length) m_Caret = length;
  if (m_Caret < 0) m_Caret = 0;
  if (m_Surfaces.empty()) return;
  CI3DSurface& surface = *m_Surfaces[0];
  const int w = m_Rect.right - m_Rect.left, h = m_Rect.bottom - m_Rect.top;
  surface.Clear();
  const uint32_t format = (m_Centred ? plat::kTextCenter : plat::kTextLeft) | plat::kTextNoPrefix;
  surface.DrawText(m_Text.c_str(), {0, 0, w, h}, m_FontIndex, m_TextColour, format, false);
  const int x = CaretX();
  if (x >= 0 && x < w) surface.FrameRect({x, 0, x + 1, h}, m_CaretColour);
}
