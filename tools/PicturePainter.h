#pragma once
// Paints simple 32-bit A8R8G8B8 pictures for fixtures and the sample content:
// filled rectangles, frames and digits drawn as seven segments in cells, and
// the "numbers" picture of the flying hit points (digits, label bars and the
// marker where that code reads them).
#include <cstddef>
#include <cstdint>
#include <vector>

// A rectangle of pixels: [x0, x1) × [y0, y1), rows counted from the top.
struct SPictureRect {
  int32_t x0, y0, x1, y1;
  bool operator==(const SPictureRect&) const = default;
};

class CPicturePainter {
 public:
  CPicturePainter(int32_t width, int32_t height, uint32_t fill = 0);

  // Everything is cut to the picture.
  void Fill(const SPictureRect& rect, uint32_t argb);
  // The pixels whose centres lie within `radius` of (cx, cy).
  void Disc(float cx, float cy, float radius, uint32_t argb);
  // A border `thickness` pixels wide just inside the rectangle.
  void Frame(const SPictureRect& rect, uint32_t argb, int32_t thickness = 1);
  // The digit 0-9 as seven segments inside the cell, a margin of an eighth of
  // the cell's smaller side around it; other values paint nothing.
  void Digit(const SPictureRect& cell, int32_t digit, uint32_t argb);

  // A vertical (top to bottom) or horizontal (left to right) blend of two
  // colours over the rectangle, each channel rounded to the nearest.
  void Gradient(const SPictureRect& rect, uint32_t from, uint32_t to, bool vertical = true);
  // Scatters a seeded noise over the rectangle: each pixel's colour channels
  // moved by a draw in [-amount, amount], alpha kept. The same seed gives the
  // same picture.
  void Noise(const SPictureRect& rect, uint32_t seed, int32_t amount);
  // A skin-like piece: the base colour with a lighter centre fading to
  // darker edges, then a fine seeded noise.
  void SkinPiece(const SPictureRect& rect, uint32_t base, uint32_t seed);

  int32_t Width() const { return m_Width; }
  int32_t Height() const { return m_Height; }
  uint32_t At(int32_t x, int32_t y) const { return m_Pixels[size_t(y) * size_t(m_Width) + size_t(x)]; }
  const std::vector<uint32_t>& Pixels() const { return m_Pixels; }

 private:
  int32_t m_Width, m_Height;
  std::vector<uint32_t> m_Pixels;
};

// The colour between two A8R8G8B8 colours at t in [0, 1], per channel rounded.
uint32_t BlendArgb(uint32_t from, uint32_t to, float t);

// The segments a digit lights, bit 0 to 6: top, upper right, lower right,
// bottom, lower left, upper left, middle; 0 for a value outside 0-9.
uint32_t DigitSegments(int32_t digit);

// The "numbers" picture's cells for a square side (the texture coordinates
// of the hit numbers, v counted up from the bottom edge, turned into rows
// from the top): digit d in a four-column grid of cells side / 8 wide and
// side × 0.15625 high; the three label bars across the full width; the
// marker in the top right.
SPictureRect NumbersDigitCell(int32_t digit, int32_t side = 256);
SPictureRect NumbersBarCell(int32_t bar, int32_t side = 256);  // bar 0, 1, 2
SPictureRect NumbersMarkerCell(int32_t side = 256);

// The picture: transparent, white digits, three framed bars (red, blue,
// cyan, half alpha inside) and a yellow framed marker.
CPicturePainter PaintNumbers(int32_t side = 256);
