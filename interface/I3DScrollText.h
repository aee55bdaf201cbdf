#pragma once
// CI3DScrollText: a long text in a rectangle of a screen, word-wrapped and
// (by default) justified, scrolled by the vertical bar at its right edge; the
// bar's position is the text's offset in layout pixels. Inline codes:
//   BEL 'F' digit      interface font 0..2 (another digit means 0); starts a
//                      new line unless it is the text's first lexeme
//   BEL 'C' r g b      colour
//   line feed          end of a paragraph
// BEL followed by anything else is dropped with the byte after it (logs carry
// other players' names); a code cut short ends the text. Words are measured
// once when parsed; laying out lines only adds widths; drawing touches only
// the visible lines, on the frame after the position changed.
#include <cstdint>
#include <string>
#include <vector>

#include "interface/I3DScrollBar.h"

class CI3DSurface;

struct SScrollLexeme {
  enum EType : int32_t { kStyle = 1, kWord = 2 };
  int32_t type = kWord;
  // Style: a new line starts after it; the font and colour it sets.
  int32_t newLine = 0;
  int32_t font = 1;
  uint32_t colour = 0;
  // Word: its bytes and its width in the font in effect.
  std::string word;
  int32_t width = 0;
};

struct SScrollTextLine {
  int32_t height = 0;
  int32_t first = 0;
};

// One word as drawn (layout units of the text surface).
struct SScrollTextDraw {
  std::string word;
  SI3DRect rect;
  int32_t font = 0;
  uint32_t colour = 0;
};

class CI3DScrollText : public CI3DScrollBar {
 public:
  static constexpr uint32_t kDefaultColour = 0xA7D7E4;
  static constexpr int kJustified = 2;
  static constexpr int kPlainSpacing = 1;

  CI3DScrollText(CInterface3D* owner, const char* text, int left, int top, int right, int bottom, float depth);
  ~CI3DScrollText() override;

  void SetRect(const SI3DRect& rect) override;
  bool Draw() override;

  // Empties the lexemes and the lines (nothing stale is drawn afterwards).
  void ClearLexemes();
  void SetText(const char* text);
  // Goes to the end, adds the text and keeps the new end in view.
  void AppendText(const char* text);
  void SetSpacingMode(int mode) { m_SpacingMode = mode; }

  // The position after the token at `position`, -1 at the end; `token` gets
  // the token's bytes (blanks and tabs before it skipped).
  static int ParseLexeme(const std::string& text, int position, std::string& token);
  // The last line of the text that holds more than blanks, its codes left
  // out and its blanks trimmed: what a reader sees last (for tests).
  static std::string LastPlainLine(const std::string& text);

  void DrawText(int position);

  const std::vector<SScrollLexeme>& Lexemes() const { return m_Lexemes; }
  const std::vector<SScrollTextLine>& Lines() const { return m_Lines; }
  // The words of the last DrawText, in drawing order.
  const std::vector<SScrollTextDraw>& LastDraw() const { return m_LastDraw; }
  const SI3DRect& TextArea() const { return m_TextArea; }

 private:
  void ParseText(const char* text);
  void BuildLines();
  // Lexemes [first, end) of line i.
  int LineEnd(size_t line) const;

  SI3DRect m_TextArea;
  std::vector<SScrollLexeme> m_Lexemes;
  std::vector<SScrollTextLine> m_Lines;
  int32_t m_SpacingMode = kJustified;
  int32_t m_FontHeights[3] = {0, 0, 0};
  CI3DSurface* m_pSurface = nullptr;
  std::vector<SScrollTextDraw> m_LastDraw;
};
