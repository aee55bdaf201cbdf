/*
 * A text console and a screen fader. The console keeps its output lines, history and edit line
 * whether it is open or not; only the surface comes and goes with SetOpen, and the redraw methods
 * still clamp their positions without one. Print feeds the output half, while OnKeyDown and OnChar
 * edit the input half, and Enter joins the two by echoing the line and then running it. The fader
 * is independent of this: Start sets a rate, and each Draw advances the opacity by the time passed
 * and fills the screen.
 */
#include "interface/I3DConsole.h"

#include <algorithm>

#include "foundation/StringUtils.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "world/SessionServices.h"

namespace {

constexpr uint32_t kBackground = 0x282828, kOutputText = 0xB4B4B4, kWhite = 0xFFFFFF, kSelection = 0x505050;
// At the least height (69 - 24) / 15 - 1 gives 2 output lines, so m_VisibleLines stays positive.
constexpr int kMinWidth = 76, kMinHeight = 69, kLineHeight = 15;
// Direct3D's z-enable render state.
constexpr uint32_t kZEnable = 7;

}  // namespace

CI3DConsole::CI3DConsole(CInterface3D* owner) : m_pOwner(owner) {
  // Without its font the console keeps its texts but draws nothing.
  if (!m_Font.OpenFace("Courier New", 9)) m_Font.Close();
  SetRect({0, 0, 800, 150});
  m_MaxLines = kDefaultMaxLines;
  RedrawOutput();
}

CI3DConsole::~CI3DConsole() { delete m_pSurface; }

void CI3DConsole::SetRect(const SI3DRect& layoutRect) {
  SI3DRect screen = layoutRect;
  m_pOwner->LayoutToScreenRect(screen);
  // The inner max keeps the upper bound from falling below the lower one on a tiny screen, which
  // std::clamp does not allow.
  m_Width = std::clamp(screen.right - screen.left, kMinWidth, std::max(kMinWidth, m_pOwner->GetScreenWidth()));
  m_Height = std::clamp(screen.bottom - screen.top, kMinHeight, std::max(kMinHeight, m_pOwner->GetScreenHeight()));
  m_VisibleLines = (m_Height - 24) / kLineHeight - 1;
  m_ScreenRect = {screen.left, screen.top, screen.left + m_Width, screen.top + m_Height};
  // Converted back from the clamped pixels, so the surface gets the size the drawing code reckons
  // with.
  m_LayoutRect = m_ScreenRect;
  m_pOwner->ScreenToLayoutRect(m_LayoutRect);
  // The surface takes its rectangle when it is created, so an open console has to be closed and
  // opened again to get one of the new size.
  if (m_Open) {
    SetOpen(false);
    SetOpen(true);
  }
}

// Opening an open console keeps its surface and just redraws both halves.
void CI3DConsole::SetOpen(bool open) {
  m_Open = open ? 1 : 0;
  if (open) {
    if (!m_pSurface) m_pSurface = new CI3DSurface(m_pOwner, m_LayoutRect, CI3DSurface::kVisible);
    RedrawOutput();
    RedrawInput();
  } else {
    delete m_pSurface;
    m_pSurface = nullptr;
  }
}

void CI3DConsole::SetMaxLines(int count) {
  m_MaxLines = std::max(0, count);
  if (m_Lines.size() > size_t(m_MaxLines))
    m_Lines.erase(m_Lines.begin(), m_Lines.begin() + ptrdiff_t(m_Lines.size() - size_t(m_MaxLines)));
  RedrawOutput();
}

// The last line stays open for more text: "ab" followed by "c\nd" leaves the lines "abc" and "d".
// Null prints as an empty text, and beyond m_MaxLines the oldest lines go.
void CI3DConsole::Print(const char* text) {
  CStringArray pieces;
  SplitString(text ? text : "", pieces, '\n');
  if (pieces.empty()) pieces.emplace_back();
  if (m_Lines.empty())
    m_Lines.push_back(pieces[0]);
  else
    m_Lines.back() += pieces[0];
  for (size_t i = 1; i < pieces.size(); ++i) m_Lines.push_back(pieces[i]);
  if (m_Scroll != 0) m_Scroll += static_cast<int32_t>(pieces.size());
  if (m_Lines.size() > size_t(m_MaxLines))
    m_Lines.erase(m_Lines.begin(), m_Lines.begin() + ptrdiff_t(m_Lines.size() - size_t(m_MaxLines)));
  RedrawOutput();
}

void CI3DConsole::Blit() {
  if (m_pSurface) m_pSurface->Blit();
}

// m_Scroll counts the lines hidden below the view, so 0 shows the newest. The order of the tests
// matters: with 3 lines and room for 7 the first one gives -4, and the second lifts that to 0.
void CI3DConsole::ClampScroll() {
  const int32_t count = static_cast<int32_t>(m_Lines.size());
  if (m_Scroll > count - m_VisibleLines) m_Scroll = count - m_VisibleLines;
  if (m_Scroll < 0) m_Scroll = 0;
}

void CI3DConsole::ClampCaret() {
  const int32_t length = static_cast<int32_t>(m_EditText.size());
  m_Caret = std::clamp(m_Caret, 0, length);
  m_Anchor = std::clamp(m_Anchor, 0, length);
}

int CI3DConsole::TextWidth(const CString& text) const { return m_Font.MeasureWidth(text); }

void CI3DConsole::RedrawOutput() {
  ClampScroll();
  if (!m_pSurface || !m_Font.IsOpen() || !m_pSurface->GetDC()) return;
  const int w = m_Width, h = m_Height;
  const int32_t count = static_cast<int32_t>(m_Lines.size());
  m_pSurface->FillPixels({0, 0, w, h - 31}, kBackground);
  const uint32_t format = plat::kTextNoPrefix | plat::kTextSingleLine;
  // Lines are drawn from the bottom up. With 20 lines, a scroll of 5 and room for 7, the rows show
  // indexes 14 down to 8.
  for (int j = 0; j < m_VisibleLines; ++j) {
    const int line = count - m_Scroll - 1 - j;
    if (line < 0) break;
    m_pSurface->DrawTextInFont(m_Font, m_Lines[size_t(line)].c_str(),
                               {8, h - 46 - kLineHeight * j, w - 18, h - 26 - kLineHeight * j}, kOutputText, format);
  }
  // A "+" at the bottom tells of newer lines below the view, one at the top of older lines above
  // it.
  if (m_Scroll > 0)
    m_pSurface->DrawTextInFont(m_Font, "+", {w - 18, h - 46, w - 8, h - 31}, kOutputText, format | plat::kTextRight);
  if (m_Scroll < count - m_VisibleLines)
    m_pSurface->DrawTextInFont(m_Font, "+", {w - 18, 8, w - 8, 23}, kOutputText, format | plat::kTextRight);
  m_pSurface->ReleaseDC();
}

// The order is background, selection, text, caret: each fill would cover what was drawn before it.
// The prompt is measured with the text because both are drawn as one string from x 8.
void CI3DConsole::RedrawInput() {
  ClampCaret();
  if (!m_pSurface || !m_Font.IsOpen() || !m_pSurface->GetDC()) return;
  const int w = m_Width, h = m_Height;
  m_pSurface->FillPixels({0, h - 31, w, h}, kBackground);
  const int caretX = TextWidth("> " + m_EditText.substr(0, size_t(m_Caret)));
  if (HasSelection()) {
    const int anchorX = TextWidth("> " + m_EditText.substr(0, size_t(m_Anchor)));
    // The right end is cut at the text's edge, w - 8 once the margin of 8 is added. A selection
    // wholly beyond it gives right <= left and is not drawn.
    const int left = std::min(caretX, anchorX), right = std::min(std::max(caretX, anchorX), w - 16);
    if (right > left) m_pSurface->FillPixels({left + 8, h - 23, right + 8, h - 23 + 15}, kSelection);
  }
  const CString shown = "> " + m_EditText;
  m_pSurface->DrawTextInFont(m_Font, shown.c_str(), {8, h - 23, w - 8, h - 3}, kWhite,
                             plat::kTextNoPrefix | plat::kTextSingleLine);
  if (caretX < w - 16) m_pSurface->FillPixels({caretX + 8, h - 23, caretX + 10, h - 8}, kWhite);
  m_pSurface->ReleaseDC();
}

// Works on the caret and anchor as they stand, so callers run ClampCaret first; an index outside
// the text would make erase throw or cut the wrong part.
void CI3DConsole::DeleteSelection() {
  const int32_t from = std::min(m_Caret, m_Anchor), to = std::max(m_Caret, m_Anchor);
  m_EditText.erase(size_t(from), size_t(to - from));
  m_Caret = m_Anchor = from;
}

void CI3DConsole::Insert(char c) {
  ClampCaret();
  if (HasSelection()) DeleteSelection();
  m_EditText.insert(size_t(m_Caret), 1, c);
  m_Caret = m_Anchor = m_Caret + 1;
}

// The keys are Windows virtual key codes. Scroll and caret may leave their range here, since the
// redraw that follows clamps them.
void CI3DConsole::OnKeyDown(int key) {
  const int32_t length = static_cast<int32_t>(m_EditText.size());
  // Page Up and Page Down move by one line, and by a full view with Ctrl held.
  const int32_t page = m_Ctrl ? m_VisibleLines : 1;
  switch (key) {
    case 16: m_Shift = 1; break;
    case 17: m_Ctrl = 1; break;
    case 33:
      m_Scroll += page;
      RedrawOutput();
      break;
    case 34:
      m_Scroll -= page;
      RedrawOutput();
      break;
    case 35:
      if (m_Ctrl) {
        m_Scroll = 0;
        RedrawOutput();
        break;
      }
      m_Caret = length;
      // Without Shift the anchor follows the caret, which ends a selection; with Shift it stays,
      // and the selection is what lies between the two.
      if (!m_Shift) m_Anchor = m_Caret;
      RedrawInput();
      break;
    case 36:
      if (m_Ctrl) {
        m_Scroll = std::max(0, static_cast<int32_t>(m_Lines.size()) - m_VisibleLines);
        RedrawOutput();
        break;
      }
      m_Caret = 0;
      if (!m_Shift) m_Anchor = 0;
      RedrawInput();
      break;
    case 37:
    case 39:
      m_Caret += key == 37 ? -1 : 1;
      if (!m_Shift) m_Anchor = m_Caret;
      RedrawInput();
      break;
    case 38:
    case 40: {
      const int32_t count = static_cast<int32_t>(m_History.size());
      // The newest entry is at index 0. The index runs from -1 to count, and both ends show an
      // empty line, so Up goes to older entries and Down from the newest one clears the line. Text
      // typed before browsing is replaced.
      if (key == 38 && m_HistoryIndex < count) ++m_HistoryIndex;
      if (key == 40 && m_HistoryIndex >= 0) --m_HistoryIndex;
      m_EditText = (m_HistoryIndex >= 0 && m_HistoryIndex < count) ? m_History[size_t(m_HistoryIndex)] : CString();
      m_Caret = m_Anchor = static_cast<int32_t>(m_EditText.size());
      RedrawInput();
      break;
    }
    case 46:
      ClampCaret();
      if (HasSelection())
        DeleteSelection();
      else if (m_Caret < length)
        m_EditText.erase(size_t(m_Caret), 1);
      RedrawInput();
      break;
    default: break;
  }
}

void CI3DConsole::OnKeyUp(int key) {
  if (key == 16) m_Shift = 0;
  if (key == 17) m_Ctrl = 0;
}

void CI3DConsole::OnChar(int character) {
  switch (character) {
    case 8:
      ClampCaret();
      if (HasSelection()) {
        DeleteSelection();
      } else if (m_Caret > 0) {
        m_EditText.erase(size_t(m_Caret - 1), 1);
        m_Anchor = --m_Caret;
      }
      RedrawInput();
      return;
    case 9: return;
    case 13: {
      // Copied because the edit line is cleared before the text is echoed and run.
      const CString line = m_EditText;
      m_History.insert(m_History.begin(), line);
      if (m_History.size() > size_t(kMaxHistory)) m_History.pop_back();
      m_HistoryIndex = -1;
      m_EditText.clear();
      m_Caret = m_Anchor = 0;
      RedrawInput();
      // Echoed before it runs, so that whatever the command prints comes below it.
      Print(("> " + line + "\n").c_str());
      SessionServices().RunConsoleLine(line.c_str());
      return;
    }
    case 27:
      m_EditText.clear();
      m_Caret = m_Anchor = 0;
      RedrawInput();
      return;
    default:
      // With Ctrl held, key combinations deliver character codes too, and these must not end up in
      // the text.
      if (m_Ctrl) return;
      Insert(static_cast<char>(character));
      RedrawInput();
  }
}

// --- fader ---

void CI3DFader::Start(int milliseconds) {
  // A zero time is black at once: no rate is derived from it.
  m_Rate = milliseconds != 0 ? 255.0f / float(milliseconds) : 0.0f;
  // A positive time fades in from 0, a negative one fades out from 255: -500 gives a rate of -0.51
  // per ms, so the opacity is about 204 after 100 ms.
  m_Opacity = milliseconds <= 0 ? 255.0f : 0.0f;
  m_StartTime = m_pOwner->Host().Now();
  m_Active = 1;
}

// A fade in stops at 255 and keeps filling the screen on each call until Start is called again; a
// fade out switches itself off once the opacity falls below 0.
int CI3DFader::Draw(CVisualizatorD3D* renderer) {
  if (!m_Active) return 1;
  if ((m_Opacity < 255.0f && m_Rate > 0) || (m_Opacity > 0 && m_Rate < 0)) {
    const uint32_t now = m_pOwner->Host().Now();
    m_Opacity += m_Rate * float(now - m_StartTime);
    // The start time moves on with each step, so the next call adds only the time since this one.
    m_StartTime = now;
  }
  if (m_Opacity > 255.0f) m_Opacity = 255.0f;
  if (m_Opacity < 0) {
    m_Active = 0;
    return 1;
  }
  CDXDirect3D* device = renderer ? renderer->GetDevice() : nullptr;
  if (!device || !device->GetBackBuffer()) return 1;
  // With the depth test on, what is already in the depth buffer could hide parts of the fill. It
  // is switched on again afterwards, whatever it was before.
  device->SetRenderState(kZEnable, 0);
  renderer->FillRect(0, 0, int32_t(device->GetBackBuffer()->GetWidth()), int32_t(device->GetBackBuffer()->GetHeight()),
                     static_cast<int32_t>(m_Opacity), false);
  device->SetRenderState(kZEnable, 1);
  return 1;
}
