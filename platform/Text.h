#pragma once
// Fonts and text drawn into 32-bit pixel buffers, with the alignment,
// word-break and measure-only rules of the system's text drawing. Texts are
// game text in the current code page (see CodePage.h).
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// Drawing flags, numbered as the system's text-drawing flags.
enum TextFlags : uint32_t {
  kTextLeft = 0x0,
  kTextCenter = 0x1,
  kTextRight = 0x2,
  kTextTop = 0x0,
  kTextVCenter = 0x4,
  kTextBottom = 0x8,
  kTextWordBreak = 0x10,   // break lines between words at the rectangle's width
  kTextSingleLine = 0x20,  // line feeds do not break
  kTextNoClip = 0x100,     // draw beyond the rectangle (never beyond the buffer)
  kTextCalcRect = 0x400,   // measure only: fit the rectangle to the text
  kTextNoPrefix = 0x800,   // '&' is an ordinary character
  // Not a system flag: glyphs without anti-aliasing, every pixel the colour or
  // untouched, so that a colour key beside the text stays exact.
  kTextSolid = 0x40000000,
};

struct STextRect {
  int32_t left, top, right, bottom;
};

struct SColor {
  uint8_t r, g, b, a;
};

// Pixels of 4 bytes in the order red, green, blue, alpha; rows `pitch` bytes
// apart. The buffer does not own the pixels.
struct SPixelBuffer {
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t pitch;
};

class CFont {
 public:
  CFont() = default;
  ~CFont();
  CFont(CFont&& other) noexcept;
  CFont& operator=(CFont&& other) noexcept;
  CFont(const CFont&) = delete;
  CFont& operator=(const CFont&) = delete;

  // Opens a TrueType file (a content path) at a size in points, measured at
  // 96 dots per inch as the system measures its fonts. False when it cannot.
  bool Open(std::string_view file, int points);
  // Opens the installed font that stands for a face name of the game's design,
  // found by family: fixed-pitch faces ("Courier New", "Courier", "Lucida
  // Console", "Fixedsys", "Terminal", any case) as "Liberation Mono", else
  // "DejaVu Sans Mono", else "monospace"; every other face as "Liberation
  // Serif", else "DejaVu Serif", else "serif".
  bool OpenFace(const char* faceName, int points, bool bold = false);
  void Close();
  bool IsOpen() const { return m_Font != nullptr; }

  // Height of one line of text in pixels; 0 when closed.
  int GetHeight() const;
  // Width of a text in pixels (line feeds are not special); 0 when closed.
  int MeasureWidth(std::string_view text) const;

  // The TTF font; for the text functions of this layer.
  void* GetHandle() const { return m_Font; }

 private:
  void* m_Font = nullptr;
};

// The font file that OpenFace opens for a face name.
std::string FindFontFile(const char* faceName, bool bold = false);

// Draws `text` in the rectangle: lines at line feeds (unless kTextSingleLine),
// with kTextWordBreak also between words that would pass the right edge; each
// line aligned left, centred or right; the block aligned top, centred or at the
// bottom; glyphs blended over the pixels in `color` (the background is left as
// it is), clipped to the rectangle unless kTextNoClip. Without kTextNoPrefix
// "&&" draws one '&' and a single '&' is dropped. With kTextCalcRect nothing is
// drawn (the target may be null): the rectangle's right and bottom are set to
// fit the text. Returns the height of the text in pixels; 0 for a closed font.
// `extent`, when given, receives the widest line drawn and the text's height,
// so that a caller can tell a text its rectangle cut off.
struct STextExtent {
  int width = 0, height = 0;
};
int DrawText(const CFont& font, std::string_view text, STextRect& rect, uint32_t flags, SColor color,
             SPixelBuffer* target, STextExtent* extent = nullptr);

// Sets every pixel of the rectangle (clipped to the buffer) to `color`.
void FillRect(SPixelBuffer& target, const STextRect& rect, SColor color);

}  // namespace plat
