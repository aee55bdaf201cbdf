/*
 * Reads a subset of RTF, breaks it into lines for a page width, and draws the lines on a surface
 * that can scroll. The reader turns the bytes into paragraphs of runs with one format each, the
 * layout places pieces of those runs on lines, and the surface draws the lines that fall inside
 * it. Reader and layout must count characters alike, one for each text byte and one for each
 * paragraph's end, because the scrolling compares the two to find the end of the text. Load sets
 * the offset back to the top, so SetScroll belongs after it.
 */
#include "interface/RichText.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>

#include "foundation/MappedResource.h"
#include "world/GameSession.h"

namespace {

// Groups open at one time: the 64th is still accepted, the 65th fails the document.
constexpr int kMaxDepth = 64;
constexpr size_t kMaxDocument = 1u << 20;
// Half points, so sizes run from 1 to 200 points.
constexpr int32_t kMinHalfPoints = 2, kMaxHalfPoints = 400;

// The format in force inside a group. An opening brace copies it and the closing one drops the
// copy, so changes end with their group. The defaults are 12 points (24 halves), upright, colour
// 0.
struct SState {
  bool bold = false, italic = false;
  int32_t halfPoints = 24;
  int32_t colourIndex = 0;
  // Skipped group (a destination that is not text).
  bool skip = false;
  bool colourTable = false;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Asked only for the first word of a group, where RTF names a destination; the same word elsewhere
// skips nothing.
bool IsSkippedDestination(const std::string& word) {
  static const char* const kSkipped[] = {"fonttbl", "stylesheet", "info", "pict", "header", "footer"};
  for (const char* s : kSkipped)
    if (word == s) return true;
  return false;
}

class CReader {
 public:
  // The data needs no terminating zero: reads are checked against m_End. `out` is filled in place
  // and must outlive the reader.
  CReader(const char* data, size_t size, SRichDocument& out) : m_P(data), m_End(data + size), m_Out(out) {}

  bool Run(std::string* error) {
    m_Out = SRichDocument{};
    // One paragraph and one base state exist from the start, so back() is valid on both throughout
    // the parse.
    m_Out.paragraphs.emplace_back();
    m_States.emplace_back();
    while (m_P < m_End) {
      const char c = *m_P++;
      if (c == '{') {
        if (int(m_States.size()) > kMaxDepth) return Fail(error, "groups nested too deep");
        m_States.push_back(m_States.back());
        // A group nested in the colour table is not itself the table, while `skip` is inherited,
        // so all that lies inside a skipped group stays out.
        m_States.back().colourTable = false;
        m_GroupStart = true;
        continue;
      }
      // True only for what directly follows the opening brace; anything read clears it.
      const bool groupStart = m_GroupStart;
      m_GroupStart = false;
      if (c == '}') {
        // Takes in a last colour that has no semicolon after it.
        if (m_States.back().colourTable) EndColourEntry(true);
        // The base state is never popped, so a surplus closing brace does nothing.
        if (m_States.size() > 1) m_States.pop_back();
        continue;
      }
      if (c == '\\') {
        ControlWord(groupStart);
        continue;
      }
      // Line breaks in the source are no text in RTF; \par and \line make the visible ones.
      if (c == '\r' || c == '\n') continue;
      if (c == ';' && m_States.back().colourTable) {
        EndColourEntry(false);
        continue;
      }
      Text(c);
    }
    // A last paragraph without its \par still counts its end.
    if (m_Out.paragraphs.back().runs.empty() && m_Out.paragraphs.size() > 1) m_Out.paragraphs.pop_back();
    // "ab\par c" gives 3 text bytes and 2 paragraphs, so 5. CRichLayout::Build arrives at the same
    // sum.
    m_Out.characters = m_Characters + int32_t(m_Out.paragraphs.size());
    return true;
  }

 private:
  static bool Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
  }

  void ControlWord(bool groupStart) {
    if (m_P >= m_End) return;
    const char c = *m_P;
    // An escaped backslash or brace is plain text.
    if (c == '\\' || c == '{' || c == '}') {
      ++m_P;
      Text(c);
      return;
    }
    if (c == '\'') {
      ++m_P;
      const int hi = m_P < m_End ? HexDigit(*m_P) : -1;
      // \'e9 gives 14 * 16 + 9 = 233, one byte of text.
      const int lo = m_P + 1 < m_End ? HexDigit(m_P[1]) : -1;
      // A code cut short ends the text.
      if (hi < 0 || lo < 0) {
        m_P = m_End;
        return;
      }
      m_P += 2;
      Text(static_cast<char>(hi * 16 + lo));
      return;
    }
    if (!std::isalpha(static_cast<unsigned char>(c))) {
      ++m_P;
      // "\*" marks a destination that a reader may ignore, and here all of them are. "\~", the
      // no-break space, becomes a common blank, so a line can break there. Other symbols vanish.
      if (c == '*' && groupStart) m_States.back().skip = true;
      if (c == '~') Text(' ');
      return;
    }
    std::string word;
    while (m_P < m_End && std::isalpha(static_cast<unsigned char>(*m_P)) && word.size() < 32) word += *m_P++;
    bool hasNumber = false, negative = false;
    int64_t number = 0;
    if (m_P < m_End && *m_P == '-') {
      negative = true;
      ++m_P;
    }
    int digits = 0;
    while (m_P < m_End && std::isdigit(static_cast<unsigned char>(*m_P))) {
      // Ten digits count and the rest are read and dropped, so the 64-bit number cannot overflow;
      // the clamp below brings it into 32 bits.
      if (digits++ < 10) number = number * 10 + (*m_P - '0');
      hasNumber = true;
      ++m_P;
    }
    if (negative) number = -number;
    // One blank after a control word only ends the word; a second one is text.
    if (m_P < m_End && *m_P == ' ') ++m_P;
    Apply(word, hasNumber, int32_t(std::clamp<int64_t>(number, INT32_MIN, INT32_MAX)), groupStart);
  }

  void Apply(const std::string& word, bool hasNumber, int32_t n, bool groupStart) {
    SState& s = m_States.back();
    if (groupStart && IsSkippedDestination(word)) {
      s.skip = true;
      return;
    }
    if (word == "colortbl") {
      s.colourTable = true;
      // A new table replaces the old one. Text already read keeps its colours, because runs store
      // the value and not the index.
      m_Colours.clear();
      m_Entry = 0;
      m_EntryHasValue = false;
      return;
    }
    if (s.colourTable) {
      const int v = std::clamp(n, 0, 255);
      // Red sits in the lowest byte: red 255, green 128, blue 0 gives 0x0080FF. Each word replaces
      // its own byte alone, so their order does not matter.
      if (word == "red") m_Entry = (m_Entry & ~0xFFu) | uint32_t(v), m_EntryHasValue = true;
      if (word == "green") m_Entry = (m_Entry & ~0xFF00u) | uint32_t(v) << 8, m_EntryHasValue = true;
      if (word == "blue") m_Entry = (m_Entry & ~0xFF0000u) | uint32_t(v) << 16, m_EntryHasValue = true;
      return;
    }
    if (s.skip) return;
    if (word == "par") {
      // The new paragraph takes over the alignment, which lasts until \pard or another alignment
      // word. It belongs to the reader, not the group, so a closing brace does not restore it.
      m_Out.paragraphs.emplace_back();
      m_Out.paragraphs.back().align = m_Align;
    } else if (word == "pard") {
      m_Align = SRichParagraph::kLeft;
      m_Out.paragraphs.back().align = m_Align;
    } else if (word == "ql" || word == "qc" || word == "qr") {
      m_Align = word == "ql" ? SRichParagraph::kLeft : word == "qc" ? SRichParagraph::kCentre : SRichParagraph::kRight;
      m_Out.paragraphs.back().align = m_Align;
    } else if (word == "b") {
      // "\b" and "\b1" switch on, "\b0" switches off; italic works the same way.
      s.bold = !hasNumber || n != 0;
    } else if (word == "i") {
      s.italic = !hasNumber || n != 0;
    } else if (word == "plain") {
      // The same values as the defaults in SState; the two must change together.
      s.bold = s.italic = false;
      s.halfPoints = 24;
      s.colourIndex = 0;
    } else if (word == "fs") {
      if (hasNumber) s.halfPoints = std::clamp(n, kMinHalfPoints, kMaxHalfPoints);
    } else if (word == "cf") {
      // Stored unchecked: Text looks the index up and tests its range.
      s.colourIndex = hasNumber ? n : 0;
    } else if (word == "line") {
      // Stays inside the run as a byte; the layout ends the line there without starting a new
      // paragraph.
      Text('\n');
    } else if (word == "tab") {
      Text(' ');
    }
  }

  void EndColourEntry(bool groupEnd) {
    // A table normally closes right after a semicolon, which must not add an empty entry.
    if (groupEnd && !m_EntryHasValue) return;
    // An entry without values still takes its place: "\colortbl;\red255;" makes entry 0 the
    // default and entry 1 red, as \cf counts them.
    m_Colours.push_back(m_EntryHasValue ? m_Entry : 0);
    m_Entry = 0;
    m_EntryHasValue = false;
  }

  void Text(char c) {
    const SState& s = m_States.back();
    if (s.skip || s.colourTable) return;
    // Index 0 and indexes outside the table give colour 0.
    const uint32_t colour =
        (s.colourIndex > 0 && size_t(s.colourIndex) < m_Colours.size()) ? m_Colours[size_t(s.colourIndex)] : 0;
    std::vector<SRichRun>& runs = m_Out.paragraphs.back().runs;
    // A run grows until the format changes. The colours are compared as values, so two indexes of
    // the same colour share a run.
    if (runs.empty() || runs.back().bold != s.bold || runs.back().italic != s.italic ||
        runs.back().halfPoints != s.halfPoints || runs.back().colour != colour)
      runs.push_back({std::string(), s.bold, s.italic, s.halfPoints, colour});
    runs.back().text += c;
    ++m_Characters;
  }

  const char* m_P;
  const char* const m_End;
  SRichDocument& m_Out;
  std::vector<SState> m_States;
  std::vector<uint32_t> m_Colours;
  uint32_t m_Entry = 0;
  bool m_EntryHasValue = false;
  bool m_GroupStart = false;
  int32_t m_Align = SRichParagraph::kLeft;
  int32_t m_Characters = 0;
};

}  // namespace

// An oversized document is refused before `out` is touched, but a failure while reading leaves it
// partly filled.
bool ParseRichText(const char* data, size_t size, SRichDocument& out, std::string* error) {
  if (size > kMaxDocument) {
    if (error) *error = "document too large";
    return false;
  }
  return CReader(data, size, out).Run(error);
}

// --- layout ---

void CRichLayout::Build(const SRichDocument& document, int32_t width, const FontSource& font) {
  m_Lines.clear();
  // Both run on through the whole document: y is the next line's top, chars the characters already
  // passed.
  int32_t y = 0, chars = 0;
  for (size_t p = 0; p < document.paragraphs.size(); ++p) {
    const SRichParagraph& paragraph = document.paragraphs[p];
    SRichLine line;
    line.firstChar = chars;
    int32_t x = 0;
    // Closes the current line: aligns it, gives it its y and starts an empty one. The new line's
    // firstChar is read from `chars`, so callers must count what they consumed before calling
    // this.
    auto finish = [&]() {
      // A line with no pieces, such as an empty paragraph, gets the height of the 12-point font.
      if (line.height == 0) line.height = font(12, false).GetHeight();
      const int32_t used = line.pieces.empty() ? 0 : line.pieces.back().x + line.pieces.back().width;
      // With width 300 and 200 used, centring moves the line by 50 and right alignment by 100.
      // Trailing blanks count as used and can pass the page's edge; the negative shift this gives
      // is held at 0 below.
      const int32_t shift = paragraph.align == SRichParagraph::kCentre  ? (width - used) / 2
                            : paragraph.align == SRichParagraph::kRight ? width - used
                                                                        : 0;
      for (SRichPiece& piece : line.pieces) piece.x += std::max(0, shift);
      line.y = y;
      y += line.height;
      m_Lines.push_back(std::move(line));
      line = SRichLine{};
      line.firstChar = chars;
      x = 0;
    };
    auto place = [&](const std::string& text, size_t run, const plat::CFont& f) {
      const int32_t w = f.MeasureWidth(text);
      // Text that directly follows a piece of the same run extends it, so a line has one piece for
      // each run and not one for each word.
      if (!line.pieces.empty() && line.pieces.back().run == run && line.pieces.back().paragraph == p &&
          line.pieces.back().x + line.pieces.back().width == x) {
        line.pieces.back().text += text;
        line.pieces.back().width += w;
      } else {
        line.pieces.push_back({text, x, w, run, p});
      }
      x += w;
      // The tallest font on a line sets its height.
      line.height = std::max(line.height, f.GetHeight());
    };
    for (size_t r = 0; r < paragraph.runs.size(); ++r) {
      const SRichRun& run = paragraph.runs[r];
      // Half sizes round up: 25 half points give 13 points. Redraw must use the same formula, or
      // the drawn text would not match the widths measured here.
      const plat::CFont& f = font((run.halfPoints + 1) / 2, run.bold);
      size_t i = 0;
      while (i < run.text.size()) {
        if (run.text[i] == '\n') {
          ++chars;
          ++i;
          finish();
          continue;
        }
        // A word with the blanks after it.
        size_t end = i;
        while (end < run.text.size() && run.text[end] != ' ' && run.text[end] != '\n') ++end;
        while (end < run.text.size() && run.text[end] == ' ') ++end;
        std::string word = run.text.substr(i, end - i);
        // For blanks alone find_last_not_of returns npos, and adding 1 wraps to 0, which leaves
        // `bare` empty.
        std::string bare = word.substr(0, word.find_last_not_of(' ') + 1);
        // Blanks at the end may hang over the edge, so only the bare word has to fit. The test for
        // x > 0 avoids an empty line before a word that is too wide anyway.
        if (x > 0 && x + f.MeasureWidth(bare) > width) finish();
        // Wider than the page: as many bytes as fit on each line.
        while (f.MeasureWidth(bare) > width && bare.size() > 1) {
          // At least one byte goes on each line, so the loop ends even when the page is narrower
          // than a single letter.
          size_t fit = 1;
          while (fit < bare.size() && f.MeasureWidth(bare.substr(0, fit + 1)) <= width) ++fit;
          place(word.substr(0, fit), r, f);
          chars += int32_t(fit);
          // Both strings lose the same bytes; `word` still has its blanks for the last part.
          word.erase(0, fit);
          bare.erase(0, fit);
          finish();
        }
        place(word, r, f);
        chars += int32_t(word.size());
        i = end;
      }
    }
    ++chars;  // the paragraph's end
    finish();
  }
}

// --- the surface ---

CI3DTetxRTF::CI3DTetxRTF(CInterface3D* owner, const SI3DRect& layoutRect)
    : CI3DSurface(owner, layoutRect, CI3DSurface::kColorKey | CI3DSurface::kVisible) {
  m_Background = 0xFFFFFF;
  // The scroll speed is in twips per client frame: the game's own time.
  m_Clock = [] { return g_GameSession.GetClientFrameTime(); };
}

CI3DTetxRTF::~CI3DTetxRTF() = default;

// Opens each size and weight once, on first use. The map owns the fonts through pointers, so a
// returned reference stays good as more are added.
const plat::CFont& CI3DTetxRTF::Font(int32_t points, bool bold) {
  std::unique_ptr<plat::CFont>& font = m_Fonts[{points, bold}];
  if (!font) {
    font = std::make_unique<plat::CFont>();
    font->OpenFace("Times New Roman", points, bold);
  }
  return *font;
}

bool CI3DTetxRTF::LoadFromResource(CMappedResource& archive, const char* name) {
  int size = 0;
  void* data = archive.GetEntry(name, &size);
  if (!data) return false;
  const bool loaded = Load(static_cast<const char*>(data), size_t(std::max(0, size)));
  // Closed whether or not the text loaded; the document holds its own copy of the text by then.
  archive.CloseFile(data);
  return loaded;
}

bool CI3DTetxRTF::Load(const char* data, size_t size) {
  SRichDocument document;
  // Parsed into a local first, so a document that fails leaves the current one in place.
  if (!ParseRichText(data, size, document)) return false;
  m_Document = std::move(document);
  m_CharactersRead = m_Document.characters;
  m_Layout.Build(m_Document, m_Width,
                 [this](int32_t points, bool bold) -> const plat::CFont& { return Font(points, bold); });
  m_VerticalOffset = 0;
  Redraw();
  return true;
}

void CI3DTetxRTF::SetScroll(float speed, bool startBelow) {
  m_EndOffset = 0;
  // An offset of minus one page puts the top of the text at m_Height, just under the surface, and
  // it scrolls in from below.
  m_VerticalOffset = startBelow ? -(m_Height * kTwipsPerPixel) : 0;
  m_Speed = speed;
  // The clock starts here, so the first Blit does not jump by the time that passed before.
  m_LastTime = m_Clock();
}

// Draws the page at the current offset and returns the first character that did not fit, or the
// document's count when all did.
int32_t CI3DTetxRTF::Redraw() {
  m_DrawnLines.clear();
  const int32_t pageHeight = m_Height * kTwipsPerPixel;
  // The page runs from the scrolled top to the slack below the surface.
  const int32_t top = -m_VerticalOffset / kTwipsPerPixel;
  const int32_t bottom = (pageHeight + kPageSlack) / kTwipsPerPixel;
  int32_t firstUnfit = m_Document.characters;
  const std::vector<SRichLine>& lines = m_Layout.Lines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const int32_t y = top + lines[i].y;
    // Lines are stored from top to bottom, so the first one past the limit ends the search.
    if (y + lines[i].height > bottom) {
      firstUnfit = lines[i].firstChar;
      break;
    }
    // Lines scrolled out above, or lying in the slack below, count as fitting but are not drawn.
    if (y + lines[i].height > 0 && y < m_Height) m_DrawnLines.push_back(i);
  }
  // Without a device context the drawing is left out, yet the end of the scroll is still tracked
  // below.
  if (GetDC()) {
    Clear();
    for (size_t i : m_DrawnLines) {
      const SRichLine& line = lines[i];
      const int32_t y = top + line.y;
      for (const SRichPiece& piece : line.pieces) {
        const SRichRun& run = m_Document.paragraphs[piece.paragraph].runs[piece.run];
        const int32_t x = piece.x - m_HorizontalOffset / kTwipsPerPixel;
        DrawTextInFont(Font((run.halfPoints + 1) / 2, run.bold), piece.text.c_str(),
                       {x, y, x + piece.width + 1, y + line.height}, run.colour,
                       plat::kTextNoPrefix | plat::kTextSingleLine | plat::kTextNoClip);
      }
    }
    ReleaseDC();
  }
  // Notes the offset at which the end of the text first fits. Zero or less means not settled, so a
  // text coming in from below is noted again on each draw until its offset is positive.
  if (m_EndOffset <= 0 && firstUnfit >= m_CharactersRead) m_EndOffset = m_VerticalOffset;
  // The text has moved a full page and the slack beyond that point, so it has left the surface and
  // the scrolling stops.
  if (m_EndOffset != 0 && m_EndOffset + pageHeight + kPageSlack < m_VerticalOffset) {
    m_Speed = 0;
    m_EndOffset = 0;
  }
  return firstUnfit;
}

void CI3DTetxRTF::Blit() {
  // At speed 0 the surface is shown as last drawn, without a new Redraw.
  if (m_Speed != 0) {
    const float now = m_Clock();
    // Held inside the offset's range however long the clock ran or fast the page goes.
    const float offset = (now - m_LastTime) * m_Speed + float(m_VerticalOffset);
    // Converting a float outside the int32_t range is undefined in C++, hence the limits of 1e9
    // either way; an infinite or NaN result starts again at 0.
    m_VerticalOffset = std::isfinite(offset) ? static_cast<int32_t>(std::clamp(offset, -1e9f, 1e9f)) : 0;
    m_LastTime = now;
    Redraw();
  }
  CI3DSurface::Blit();
}
