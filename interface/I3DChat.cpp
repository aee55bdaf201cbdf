/*
 * Received messages and the player's own typing take two separate paths here. AddMessage cuts a
 * message to size, has Wrap break it into rows and draws each row once on a surface of its own;
 * after that Update only drops rows by age and BlitSurfaces stacks the rest. Typed keys change
 * m_EditText and m_Caret, and Redraw paints them on the one edit surface, until Enter hands the
 * text to s_SendLine. Redraw also brings the caret back into the text, so it has to follow each
 * caret move before the next insertion.
 */
#include "interface/I3DChat.h"

#include "foundation/StringUtils.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "net/ChatClient.h"
#include "net/SessionObjects.h"
#include "platform/CodePage.h"
#include "platform/Text.h"

namespace {

enum : int { kBackspace = 8, kTab = 9, kEnter = 13, kEscape = 27 };
// These are key codes for OnKeyDown and must not be tested in OnChar, where the same numbers are
// printable characters: 46 is "." and 39 is an apostrophe.
enum : int { kKeyEnd = 35, kKeyHome = 36, kKeyLeft = 37, kKeyRight = 39, kKeyDelete = 46 };
constexpr int kFont = 1;
constexpr uint32_t kWhite = 0xFFFFFF;

void PublishOnChatClient(const CString& text) {
  if (!g_pChatClient) return;
  CObj<CChatCSay> say = new CChatCSay;
  say->m_Text = text;
  g_pChatClient->PublishTimed(say.Get(), 60.0f);
}

}  // namespace

// Defined here because the unique_ptr member needs the complete CI3DSurface, which the header only
// declares.
SChatLine::SChatLine() = default;
SChatLine::~SChatLine() = default;
SChatLine::SChatLine(SChatLine&&) noexcept = default;
SChatLine& SChatLine::operator=(SChatLine&&) noexcept = default;

// Replaceable from outside; when it is set to an empty function, Enter closes the line without
// sending.
std::function<void(const CString&)> CI3DChat::s_SendLine = PublishOnChatClient;

CI3DChat::CI3DChat(CInterface3D* owner) : CI3DObject(owner) {
  m_pEditSurface = AddSurface(new CI3DSurface(owner, SI3DRect{10, 573, 790, 590}, CI3DSurface::kVisible));
  // m_Active starts at 0, so this hides the surface that was just added as visible.
  Redraw();
}

CI3DChat::~CI3DChat() = default;

int CI3DChat::Measure(const std::string& text) { return m_pOwner->MeasureText(text.c_str(), kFont).x; }

// The bits swap ends because colours are 0x00BBGGRR: "6" is 4 + 2, red and green, which gives
// 0x00FFFF, yellow. The mask keeps other characters within 0 to 7.
uint32_t CI3DChat::CodeColour(char digit) {
  const int d = (digit - '0') & 7;
  return ((d & 4) ? 0x0000FFu : 0) | ((d & 2) ? 0x00FF00u : 0) | ((d & 1) ? 0xFF0000u : 0);
}

// Both vectors get the same number of rows, and row i of one is the text of row i of the other.
// Only plain text is measured, so colour codes take no width. Text that is empty or holds nothing
// but codes gives no row at all.
void CI3DChat::Wrap(const std::string& text, const std::function<int(const std::string&)>& measure,
                    std::vector<std::string>& plain, std::vector<std::string>& coded) {
  std::string plainLine, codedLine, plainWord, codedWord;
  bool codeFollows = false;
  // Rows after the first are indented, and so narrower.
  const size_t first = plain.size();
  // The limit changes from 780 to 756 as soon as emit has stored the first row, so a width tested
  // before an emit must be tested again after it.
  const auto limit = [&] { return plain.size() > first ? kWrapWidth - kIndent : kWrapWidth; };
  auto emit = [&](const std::string& p, const std::string& c) {
    plain.push_back(p);
    coded.push_back(c);
  };
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    // Whole characters of the code page are taken, so a row cannot end in the middle of a
    // double-byte one.
    const int length = plat::CharLength(p, end);
    const std::string ch(p, size_t(length));
    p += length;
    if (codeFollows) {
      codeFollows = false;
      // Anything but a digit 0..7 is dropped and the code means white.
      codedWord += (length == 1 && ch[0] >= '0' && ch[0] <= '7') ? ch[0] : '7';
      continue;
    }
    if (ch == "^") {
      codedWord += '^';
      codeFollows = true;
    } else if (ch == " ") {
      // A space closes the word without being measured; if the line has become too wide, the next
      // visible character finds out.
      plainLine += plainWord + ' ';
      codedLine += codedWord + ' ';
      plainWord.clear();
      codedWord.clear();
    } else {
      // The finished words go out first and the word under way moves to the next row. A word too
      // wide for a row by itself is split: at 10 units a character, 100 letters give a row of 78
      // and, indented, one of 22. The test for an empty word prevents an empty row when a single
      // character is too wide.
      if (measure(plainLine + plainWord + ch) > limit()) {
        if (!plainLine.empty()) {
          emit(plainLine, codedLine);
          plainLine.clear();
          codedLine.clear();
        }
        if (measure(plainWord + ch) > limit() && !plainWord.empty()) {
          emit(plainWord, codedWord);
          plainWord.clear();
          codedWord.clear();
        }
      }
      plainWord += ch;
      codedWord += ch;
    }
  }
  // A caret at the very end gets its digit too, so each caret in the coded text is followed by
  // one, as AddMessage expects.
  if (codeFollows) codedWord += '7';
  if (!plainLine.empty() || !plainWord.empty()) emit(plainLine + plainWord, codedLine + codedWord);
}

void CI3DChat::AddMessage(const char* text, int32_t) {
  // A peer's line: cut to size and without control bytes.
  std::string message = text ? text : "";
  if (message.size() > kMaxMessage) message.resize(kMaxMessage);
  message = WithoutControlBytes(message);

  std::vector<std::string> plain, coded;
  Wrap(
      message, [this](const std::string& s) { return Measure(s); }, plain, coded);
  // Only the newest lines stay, however many the message brings.
  const size_t fresh = plain.size();
  // With 10 lines held and 5 new rows, the 3 oldest go. With 15 new rows the count is 13, but the
  // loop stops when the 10 held are gone, and the first 3 new rows are skipped further down.
  size_t drop = m_Lines.size() + fresh > size_t(kMaxLines) ? m_Lines.size() + fresh - kMaxLines : 0;
  for (; drop > 0 && !m_Lines.empty(); --drop) m_Lines.pop_front();

  const uint32_t now = m_pOwner->Host().Now();
  // Declared outside the row loop, so a colour carries over into the rows that follow.
  uint32_t colour = kWhite;
  for (size_t i = 0; i < fresh; ++i) {
    SChatLine line;
    line.text = plain[i];
    line.time = now;
    const std::string& c = coded[i];
    // A wrapped row is indented: it cannot read as a line of its own, with
    // another person's name in front.
    const int indent = i > 0 ? kIndent : 0;
    int x = indent;
    std::string drawnPlain;
    size_t at = 0;
    // Cuts the row at its codes: "hi ^4you" gives "hi " in white at x 0 and "you" in red where "hi
    // " ends. Codes in direct succession leave empty runs, which make no segment.
    for (;;) {
      // A colour code's caret stands where a character begins: a trail byte
      // of the code page that reads "^" is part of its character.
      size_t caret = at;
      while (caret < c.size() && c[caret] != '^')
        caret += size_t(plat::CharLength(c.data() + caret, c.data() + c.size()));
      if (caret >= c.size()) caret = std::string::npos;
      const std::string run = c.substr(at, caret == std::string::npos ? std::string::npos : caret - at);
      if (!run.empty()) line.segments.push_back({run, x, colour});
      drawnPlain += run;
      x = indent + Measure(drawnPlain);
      if (caret == std::string::npos || caret + 1 >= c.size()) break;
      colour = CodeColour(c[caret + 1]);
      at = caret + 2;
    }
    // Lines a longer message pushes out at once are never shown.
    if (i + kMaxLines < fresh) continue;
    // The indent is part of the surface, so BlitSurfaces can place all rows at the same x.
    line.surface = std::make_unique<CI3DSurface>(m_pOwner, SI3DRect{0, 0, indent + Measure(plain[i]) + 3, 17},
                                                 CI3DSurface::kColorKey | CI3DSurface::kVisible);
    line.surface->Clear();
    if (line.surface->GetDC()) {
      for (const SChatSegment& s : line.segments)
        line.surface->DrawText(s.text.c_str(), {s.x, 0, 783, 17}, kFont, s.colour, plat::kTextNoPrefix, false);
      line.surface->ReleaseDC();
    }
    m_Lines.push_back(std::move(line));
  }
}

// Opening starts with an empty line. Closing leaves the old text in place, hidden, until the next
// opening.
void CI3DChat::Activate(bool active) {
  m_Active = active ? 1 : 0;
  if (active) {
    m_EditText.clear();
    m_Caret = 0;
  }
  Redraw();
}

void CI3DChat::ClearLines() { m_Lines.clear(); }

void CI3DChat::ExpireLines(uint32_t now) {
  // The unsigned difference stays right when the clock wraps around. A line exactly 20000 ms old
  // still stays.
  m_Lines.remove_if([now](const SChatLine& line) { return now - line.time > kLifetime; });
}

void CI3DChat::Update() { ExpireLines(m_pOwner->Host().Now()); }

void CI3DChat::BlitSurfaces() {
  int i = 0;
  for (SChatLine& line : m_Lines) {
    // Places are worked out anew each time, oldest on top, so the rows move up when one above them
    // expires.
    line.surface->MoveTo(10, 10 + 16 * i++);
    line.surface->Blit();
  }
  CI3DObject::BlitSurfaces();
}

void CI3DChat::OnChar(int character, int, int) {
  if (!m_Active) return;
  if (character == kBackspace || character == kTab || character == kEnter || character == kEscape) return;
  if (!m_pOwner->m_CtrlDown && m_EditText.size() < size_t(kMaxTyped)) {
    // Tried on a copy first: the edit line does not scroll, so a character that would make it 780
    // units or wider is refused, even below kMaxTyped.
    CString candidate = m_EditText;
    candidate.insert(size_t(m_Caret), 1, static_cast<char>(character));
    if (Measure(candidate) < kWrapWidth) {
      m_EditText = std::move(candidate);
      ++m_Caret;
    }
  }
  Redraw();
}

void CI3DChat::OnKeyDown(int key, int, int) {
  if (!m_Active) return;
  // Every key is the edit line's while it is open.
  m_Handled = 1;
  const int32_t length = static_cast<int32_t>(m_EditText.size());
  switch (key) {
    case kBackspace:
      if (m_Caret > 0) {
        m_EditText.erase(size_t(m_Caret - 1), 1);
        --m_Caret;
      }
      break;
    case kEnter:
      // An empty line, or one typed outside a network game, is dropped without notice, and the
      // edit line closes all the same.
      if (!m_EditText.empty() && m_pOwner->Host().IsNetworkGame() && s_SendLine) s_SendLine(m_EditText);
      m_Active = 0;
      break;
    case kEscape: m_Active = 0; break;
    case kKeyEnd: m_Caret = length; break;
    case kKeyHome: m_Caret = 0; break;
    // The caret may step to -1 or past the end here; Redraw below puts it back before anything
    // uses it as an index.
    case kKeyLeft: --m_Caret; break;
    case kKeyRight: ++m_Caret; break;
    case kKeyDelete:
      if (m_Caret >= 0 && m_Caret < length) m_EditText.erase(size_t(m_Caret), 1);
      break;
    default: return;
  }
  Redraw();
}

void CI3DChat::Redraw() {
  m_CaretX = -1;
  if (!m_Active) {
    m_pEditSurface->SetVisible(false, false);
    return;
  }
  m_pEditSurface->SetVisible(true, false);
  const int32_t length = static_cast<int32_t>(m_EditText.size());
  if (m_Caret > length) m_Caret = length;
  if (m_Caret < 0) m_Caret = 0;
  const int before = Measure(m_EditText.substr(0, size_t(m_Caret)));
  if (before < kWrapWidth) m_CaretX = before;
  if (!m_pEditSurface->GetDC()) return;
  m_pEditSurface->Clear();
  m_pEditSurface->DrawText(m_EditText.c_str(), {0, 0, 783, 17}, kFont, kWhite, plat::kTextNoPrefix, false);
  if (m_CaretX >= 0) m_pEditSurface->FrameRect({m_CaretX, 0, m_CaretX + 1, 16}, kWhite);
  m_pEditSurface->ReleaseDC();
}
