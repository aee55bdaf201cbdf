/*
 * Lays out coded text and paints the part that the scroll bar's position selects. ParseText cuts
 * the text into word and style lexemes, BuildLines groups them into lines and derives the range
 * from their heights, and DrawText paints the visible lines on a surface. Lines hold indexes into
 * m_Lexemes, so BuildLines must follow a change of the lexemes. A new range or position raises the
 * bar's changed flag, and the next Draw consumes it and repaints.
 */
#include "interface/I3DScrollText.h"

#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"

namespace {

constexpr char kBell = 7;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Speed 20 makes a wheel notch scroll 20 layout pixels and a held arrow 320 a second. The range
// starts at 0 and gets its real value when SetText lays out the lines.
CI3DScrollText::CI3DScrollText(CInterface3D* owner, const char* text, int left, int top, int right, int bottom,
                               float depth)
    : CI3DScrollBar(owner, left, top, right, bottom, depth, 0, 20.0f) {
  m_pSurface = AddSurface(
      new CI3DSurface(owner, SI3DRect{left, top, right, bottom}, CI3DSurface::kColorKey | CI3DSurface::kVisible));
  CI3DScrollText::SetRect({left, top, right, bottom});
  SetText(text);
  SetPosition(0);
  m_SpacingMode = kJustified;
}

CI3DScrollText::~CI3DScrollText() = default;

void CI3DScrollText::SetRect(const SI3DRect& rect) {
  CI3DScrollBar::SetRect(rect);
  if (m_pSurface) m_pSurface->MoveTo(rect.left, rect.top);
  // Relative to the surface, hence the zero origin. The 14 units at the right leave room for the
  // 10-unit bar and a gap of 4.
  m_TextArea = {0, 0, rect.right - rect.left - 14, rect.bottom - rect.top};
  BuildLines();
}

// Both go together, because a line left behind would index lexemes that are gone.
void CI3DScrollText::ClearLexemes() {
  m_Lexemes.clear();
  m_Lines.clear();
}

void CI3DScrollText::SetText(const char* text) {
  ClearLexemes();
  ParseText(text);
  BuildLines();
  SetPosition(0);
}

// New lexemes join the old ones and all lines are rebuilt. The second SetPosition uses the range
// that BuildLines has just set.
void CI3DScrollText::AppendText(const char* text) {
  SetPosition(m_Range);
  ParseText(text);
  BuildLines();
  SetPosition(m_Range);
}

int CI3DScrollText::ParseLexeme(const std::string& text, int position, std::string& token) {
  const int size = static_cast<int>(text.size());
  // A negative position counts as the end, so passing back an earlier -1 gives -1 again.
  int p = position < 0 ? size : position;
  while (p < size && IsBlank(text[size_t(p)])) ++p;
  if (p >= size) return -1;
  int length;
  if (text[size_t(p)] == kBell) {
    const char kind = p + 1 < size ? text[size_t(p) + 1] : 0;
    // Codes are cut by length and not by content, so a colour byte that equals a blank or a line
    // feed stays part of its code.
    length = kind == 'F' ? 3 : kind == 'C' ? 5 : 2;
    // A code cut short ends the text.
    if (p + length > size) return -1;
  } else if (text[size_t(p)] == '\n') {
    length = 1;
  } else {
    int end = p;
    while (end < size && !IsBlank(text[size_t(end)]) && text[size_t(end)] != kBell && text[size_t(end)] != '\n') ++end;
    length = end - p;
  }
  token.assign(text, size_t(p), size_t(length));
  return p + length;
}

std::string CI3DScrollText::LastPlainLine(const std::string& text) {
  std::string line, last;
  for (int p = 0;;) {
    std::string token;
    p = ParseLexeme(text, p, token);
    if (p < 0) break;
    if (token == "\n") {
      if (!line.empty()) last = line;
      line.clear();
    } else if (token[0] != kBell) {
      line += (line.empty() ? "" : " ") + token;
    }
  }
  // A text that doesn't end with a line feed has its last line still in line; otherwise last holds
  // it.
  return line.empty() ? last : line;
}

void CI3DScrollText::ParseText(const char* text) {
  // The text ends at its first zero byte, so colour bytes have to be 1 to 255.
  const std::string all = text ? text : "";
  int32_t font = 1;
  uint32_t colour = kDefaultColour;
  // Codes and line feeds in a row are gathered in one style lexeme, stored when the next word
  // comes. Two line feeds together therefore end one paragraph and leave no empty line.
  bool pending = false;
  SScrollLexeme style;
  std::string token;
  int position = 0;
  for (;;) {
    position = ParseLexeme(all, position, token);
    if (position < 0) break;
    const bool code = token[0] == kBell;
    if (code && token[1] != 'F' && token[1] != 'C') continue;  // an unknown code draws nothing
    if (code || token[0] == '\n') {
      if (!pending) {
        // Each style carries both font and colour, even if only one changes, so DrawText can
        // resume from the nearest style alone.
        style = SScrollLexeme{SScrollLexeme::kStyle, 0, font, colour, {}, 0};
        pending = true;
      }
      if (token[0] == '\n') {
        style.newLine = 1;
      } else if (token[1] == 'C') {
        // The casts keep bytes above 127 from being sign-extended into the other channels. Red
        // ends up in the lowest byte: 255, 128, 1 gives 0x0180FF.
        colour = uint32_t(uint8_t(token[2])) | uint32_t(uint8_t(token[3])) << 8 | uint32_t(uint8_t(token[4])) << 16;
        style.colour = colour;
      } else {
        font = token[2] >= '0' && token[2] <= '2' ? token[2] - '0' : 0;
        style.font = font;
        if (!m_Lexemes.empty()) style.newLine = 1;
      }
      continue;
    }
    if (pending) {
      m_Lexemes.push_back(style);
      pending = false;
    }
    const int width = m_pOwner->MeasureText(token.c_str(), font).x;
    m_Lexemes.push_back(SScrollLexeme{SScrollLexeme::kWord, 0, font, colour, token, width});
  }
  if (pending) m_Lexemes.push_back(style);
}

void CI3DScrollText::BuildLines() {
  for (int f = 0; f < 3; ++f) m_FontHeights[f] = m_pOwner->MeasureText("W", f).y;
  m_Lines.clear();
  const int width = m_TextArea.right - m_TextArea.left;
  const size_t count = m_Lexemes.size();
  int font = 1;
  int total = 0;
  size_t c = 0;
  while (c < count) {
    SScrollTextLine line{m_FontHeights[font], static_cast<int32_t>(c)};
    int x = 0;
    for (;;) {
      if (c >= count) {
        total += line.height;
        break;
      }
      const SScrollLexeme& lexeme = m_Lexemes[c];
      if (lexeme.type == SScrollLexeme::kStyle) {
        // A style that ends a line stays on it as its last lexeme; DrawText recognises the end of
        // a paragraph by that.
        ++c;
        if (lexeme.newLine) {
          total += line.height;
          font = lexeme.font;
          break;
        }
        continue;
      }
      // Each word takes at least a third of the line height as its gap. With width 286 and height
      // 15, three words of 90 reach 285 and fit; a fourth wraps.
      x += lexeme.width + line.height / 3;
      if (x >= width) {
        // A word wider than the whole area stays alone on its line.
        if (c == size_t(line.first)) ++c;
        total += line.height;
        break;
      }
      ++c;
    }
    m_Lines.push_back(line);
  }
  // The end of the text shows from a line's top: a range that stops inside
  // a line would leave the last page's first line cut by the box's top edge
  // (lines of other fonts differ in height). Only a last line taller than
  // the whole area is shown from its middle.
  const int hidden = total - (m_TextArea.bottom - m_TextArea.top);
  // Ten lines of 15 in a box of 100 hide 50 pixels; the first line top at or past 50 is 60, so the
  // range is 60. Text that fits stops at top 0, which hides the bar.
  int range = hidden;
  for (int top = 0; const SScrollTextLine& line : m_Lines) {
    if (top >= hidden) {
      range = top;
      break;
    }
    top += line.height;
  }
  SetRange(range);
}

int CI3DScrollText::LineEnd(size_t line) const {
  return line + 1 < m_Lines.size() ? m_Lines[line + 1].first : static_cast<int>(m_Lexemes.size());
}

void CI3DScrollText::DrawText(int position) {
  m_LastDraw.clear();
  m_pSurface->Clear();
  if (m_Lines.empty()) return;
  size_t i = 0;
  int top = 0;
  // Skips lines that end above the position. At position 20 with lines of 15, the second line
  // comes first, at y = -5, partly cut.
  if (position != 0) {
    while (i < m_Lines.size() && top + m_Lines[i].height < position) top += m_Lines[i++].height;
    if (i == m_Lines.size()) return;
  }
  int y = top - position;
  int font = 1;
  uint32_t colour = kDefaultColour;
  // A line that starts with a word inherits the style of an earlier line, so the nearest style
  // before it is looked up.
  if (m_Lexemes[size_t(m_Lines[i].first)].type != SScrollLexeme::kStyle) {
    for (int k = m_Lines[i].first - 1; k >= 0; --k) {
      const SScrollLexeme& lexeme = m_Lexemes[size_t(k)];
      if (lexeme.type == SScrollLexeme::kStyle) {
        font = lexeme.font;
        colour = lexeme.colour;
        break;
      }
    }
  }
  const int areaWidth = m_TextArea.right - m_TextArea.left;
  const int areaHeight = m_TextArea.bottom - m_TextArea.top;
  for (; i < m_Lines.size() && y < areaHeight; ++i) {
    const SScrollTextLine& line = m_Lines[i];
    const int first = line.first, end = LineEnd(i);
    const int inLine = end - first;
    const bool last = i + 1 == m_Lines.size();
    // Each line holds at least one lexeme, so end - 1 is a valid index.
    const SScrollLexeme& before = m_Lexemes[size_t(end - 1)];
    const bool paragraphEnd = before.type == SScrollLexeme::kStyle && before.newLine;
    int spacing = m_FontHeights[font] / 3;
    if (m_SpacingMode != kPlainSpacing && !paragraphEnd && inLine >= 2 && !last) {
      int words = 0;
      for (int k = first; k < end; ++k)
        if (m_Lexemes[size_t(k)].type == SScrollLexeme::kWord) words += m_Lexemes[size_t(k)].width;
      // Style lexemes count as gaps as well.
      spacing = (areaWidth - words) / (inLine - 1);
    }
    int x = m_TextArea.left;
    for (int k = first; k < end; ++k) {
      const SScrollLexeme& lexeme = m_Lexemes[size_t(k)];
      if (lexeme.type == SScrollLexeme::kStyle) {
        font = lexeme.font;
        colour = lexeme.colour;
        continue;
      }
      m_LastDraw.push_back({lexeme.word, {x, y, m_TextArea.right, y + line.height}, font, colour});
      x += lexeme.width + spacing;
    }
    y += line.height;
  }
  // The words are already collected here, so LastDraw reports the layout even when there is no
  // device context to paint with.
  if (!m_pSurface->GetDC()) return;
  for (const SScrollTextDraw& draw : m_LastDraw)
    m_pSurface->DrawText(draw.word.c_str(), draw.rect, draw.font, draw.colour, 0, false);
  m_pSurface->ReleaseDC();
}

bool CI3DScrollText::Draw() {
  int position = 0;
  // The surface is repainted only after a change, while the base class draws in every call.
  if (GetChangedPosition(position)) DrawText(position);
  return CI3DScrollBar::Draw();
}
