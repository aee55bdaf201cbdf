/*
 * Paints into a row-by-row pixel array, cutting each shape to the picture before it writes. The
 * shapes overwrite what is there rather than blending with it, so the order of calls decides what
 * shows. Frame and Digit are built from Fill, Gradient and SkinPiece from BlendArgb, and
 * PaintNumbers combines them over the cells that the Numbers functions compute from texture
 * coordinates.
 */
#include "tools/PicturePainter.h"

#include <algorithm>
#include <cmath>

// Negative sides become 0. The pixel count uses the members, which are already set because they
// are declared before m_Pixels.
CPicturePainter::CPicturePainter(int32_t width, int32_t height, uint32_t fill)
    : m_Width(std::max(0, width)), m_Height(std::max(0, height)), m_Pixels(size_t(m_Width) * size_t(m_Height), fill) {}

// A rectangle outside the picture, or one with its edges swapped, leaves an empty range and paints
// nothing.
void CPicturePainter::Fill(const SPictureRect& rect, uint32_t argb) {
  const int32_t x0 = std::max(rect.x0, 0), x1 = std::min(rect.x1, m_Width);
  const int32_t y0 = std::max(rect.y0, 0), y1 = std::min(rect.y1, m_Height);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) m_Pixels[size_t(y) * size_t(m_Width) + size_t(x)] = argb;
}

void CPicturePainter::Disc(float cx, float cy, float radius, uint32_t argb) {
  for (int32_t y = 0; y < m_Height; ++y)
    for (int32_t x = 0; x < m_Width; ++x) {
      // Half a pixel is added because pixel x covers x to x + 1, so its centre lies at x + 0.5.
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      if (dx * dx + dy * dy <= radius * radius) m_Pixels[size_t(y) * size_t(m_Width) + size_t(x)] = argb;
    }
}

void CPicturePainter::Frame(const SPictureRect& r, uint32_t argb, int32_t thickness) {
  const int32_t t = std::max(1, thickness);
  // Four strips that overlap at the corners. The min and max keep a strip from leaving a rectangle
  // thinner than the border: with 3 rows and a thickness of 5, the whole rectangle is filled.
  Fill({r.x0, r.y0, r.x1, std::min(r.y1, r.y0 + t)}, argb);
  Fill({r.x0, std::max(r.y0, r.y1 - t), r.x1, r.y1}, argb);
  Fill({r.x0, r.y0, std::min(r.x1, r.x0 + t), r.y1}, argb);
  Fill({std::max(r.x0, r.x1 - t), r.y0, r.x1, r.y1}, argb);
}

uint32_t BlendArgb(uint32_t from, uint32_t to, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = float((from >> shift) & 0xFF), b = float((to >> shift) & 0xFF);
    // Alpha is blended like the colours. Halves round up: from 0 to 255 at t = 0.5 gives 127.5,
    // stored as 128.
    out |= uint32_t(std::lround(a + (b - a) * t)) << shift;
  }
  return out;
}

void CPicturePainter::Gradient(const SPictureRect& rect, uint32_t from, uint32_t to, bool vertical) {
  const int32_t x0 = std::max(rect.x0, 0), x1 = std::min(rect.x1, m_Width);
  const int32_t y0 = std::max(rect.y0, 0), y1 = std::min(rect.y1, m_Height);
  // One less than the size, so that the last row or column reaches t = 1: five rows get 0, 0.25,
  // 0.5, 0.75 and 1. The uncut rectangle is used, so cutting hides part of the blend without
  // squeezing it. The max avoids a division by zero for a single row.
  const int32_t span = std::max(1, (vertical ? rect.y1 - rect.y0 : rect.x1 - rect.x0) - 1);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const float t = float(vertical ? y - rect.y0 : x - rect.x0) / float(span);
      m_Pixels[size_t(y) * size_t(m_Width) + size_t(x)] = BlendArgb(from, to, t);
    }
}

void CPicturePainter::Noise(const SPictureRect& rect, uint32_t seed, int32_t amount) {
  const int32_t x0 = std::max(rect.x0, 0), x1 = std::min(rect.x1, m_Width);
  const int32_t y0 = std::max(rect.y0, 0), y1 = std::min(rect.y1, m_Height);
  if (amount <= 0) return;
  // A zero state would stay zero under the shifts below, so seed 0 is replaced by a fixed value.
  uint32_t state = seed ? seed : 0x9E3779B9u;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      // xorshift32: cheap, and the same on every machine.
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      // For amount 6 the remainder mod 13 runs from 0 to 12, so delta runs from -6 to 6. One delta
      // serves all three channels, which changes the brightness more than the hue. Only pixels
      // inside the picture take a draw, so cutting the rectangle differently shifts the pattern.
      const int32_t delta = int32_t(state % uint32_t(2 * amount + 1)) - amount;
      uint32_t& pixel = m_Pixels[size_t(y) * size_t(m_Width) + size_t(x)];
      uint32_t out = pixel & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8)
        out |= uint32_t(std::clamp(int32_t((pixel >> shift) & 0xFF) + delta, 0, 255)) << shift;
      pixel = out;
    }
}

void CPicturePainter::SkinPiece(const SPictureRect& rect, uint32_t base, uint32_t seed) {
  const int32_t x0 = std::max(rect.x0, 0), x1 = std::min(rect.x1, m_Width);
  const int32_t y0 = std::max(rect.y0, 0), y1 = std::min(rect.y1, m_Height);
  // The middle between the first and last pixel: columns 0 to 9 give 4.5.
  const float cx = float(rect.x0 + rect.x1 - 1) * 0.5f, cy = float(rect.y0 + rect.y1 - 1) * 0.5f;
  const float rx = std::max(1.0f, float(rect.x1 - rect.x0) * 0.5f),
              ry = std::max(1.0f, float(rect.y1 - rect.y0) * 0.5f);
  const uint32_t light = BlendArgb(base, 0xFFFFFFFFu, 0.15f) | (base & 0xFF000000u);
  const uint32_t dark = BlendArgb(base, 0xFF000000u, 0.3f) | (base & 0xFF000000u);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const float dx = (float(x) - cx) / rx, dy = (float(y) - cy) / ry;
      // The distance is 0 at the centre and just under 1 at the middle of an edge, so the blend
      // gets to about 0.7 there. Only the corners come near to full dark.
      m_Pixels[size_t(y) * size_t(m_Width) + size_t(x)] = BlendArgb(light, dark, std::sqrt(dx * dx + dy * dy) * 0.7f);
    }
  Noise(rect, seed, 6);
}

uint32_t DigitSegments(int32_t digit) {
  // Bit i selects strokes[i] in Digit, so the two orders must change together.
  static constexpr uint32_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  return digit >= 0 && digit <= 9 ? kSegments[digit] : 0;
}

void CPicturePainter::Digit(const SPictureRect& cell, int32_t digit, uint32_t argb) {
  const uint32_t segments = DigitSegments(digit);
  const int32_t w = cell.x1 - cell.x0, h = cell.y1 - cell.y0;
  const int32_t margin = std::max(1, std::min(w, h) / 8);
  const int32_t left = cell.x0 + margin, right = cell.x1 - margin, top = cell.y0 + margin, bottom = cell.y1 - margin;
  // Below 3 columns or 5 rows of room the strokes could not be told apart, so the cell stays as it
  // was.
  if (right - left < 3 || bottom - top < 5) return;
  // A 32 × 40 cell at the origin has margin 4, leaving columns 4 to 28 and rows 4 to 36. The
  // stroke is 24 / 6 = 4 and the middle row 20, so the middle stroke covers rows 18 to 22. The
  // upper side strokes end at 22 and the lower ones start at 18, which leaves no gap between them.
  const int32_t t = std::max(1, std::min(right - left, bottom - top) / 6);  // stroke
  const int32_t middle = (top + bottom) / 2;
  const SPictureRect strokes[7] = {
      {left, top, right, top + t},                          // top
      {right - t, top, right, middle + (t + 1) / 2},        // upper right
      {right - t, middle - t / 2, right, bottom},           // lower right
      {left, bottom - t, right, bottom},                    // bottom
      {left, middle - t / 2, left + t, bottom},             // lower left
      {left, top, left + t, middle + (t + 1) / 2},          // upper left
      {left, middle - t / 2, right, middle + (t + 1) / 2},  // middle
  };
  for (int i = 0; i < 7; ++i)
    if (segments & (1u << i)) Fill(strokes[i], argb);
}

namespace {

// Texture coordinates (u right, v up from the bottom) to pixels of a side.
int32_t Column(double u, int32_t side) { return int32_t(std::lround(u * side)); }
// Turns v over, as rows count from the top: v = 1 is row 0.
int32_t Row(double v, int32_t side) { return int32_t(std::lround((1.0 - v) * side)); }

}  // namespace

SPictureRect NumbersDigitCell(int32_t digit, int32_t side) {
  // Digit 5 with side 256 is column 1, row 1 of the grid: u = 0.125 and v = 0.84375, so pixels 32
  // to 64 across and 40 to 80 down.
  const double u = (digit % 4) * 0.125, v = 1.0 - (digit / 4) * 0.15625;
  return {Column(u, side), Row(v, side), Column(u + 0.125, side), Row(v - 0.15625, side)};
}

SPictureRect NumbersBarCell(int32_t bar, int32_t side) {
  static constexpr double kTop[3] = {0.5390625, 0.390625, 0.2421875};
  static constexpr double kBottom[3] = {0.390625, 0.2421875, 0.09375};
  // Other bar numbers take the nearest bar. With side 256 the bars cover rows 118 to 156, 156 to
  // 194 and 194 to 232.
  const int32_t b = std::clamp(bar, 0, 2);
  return {0, Row(kTop[b], side), side, Row(kBottom[b], side)};
}

SPictureRect NumbersMarkerCell(int32_t side) {
  // The right edge lies just past the texture, at column 257 for side 256, and is cut back to the
  // side. The left edge at 129 keeps clear of the digits, which end at 128.
  return {Column(0.50390625, side), Row(0.99609375, side), std::min(side, Column(1.00390625, side)),
          Row(0.83984375, side)};
}

CPicturePainter PaintNumbers(int32_t side) {
  CPicturePainter picture(side, side, 0);
  // With side 256 the cells of 8 and 9 reach row 120, two rows into the first bar, but their
  // margin of 4 ends the strokes at 116.
  for (int32_t d = 0; d <= 9; ++d) picture.Digit(NumbersDigitCell(d, side), d, 0xFFFFFFFFu);
  const uint32_t bars[3] = {0xFFFF4040u, 0xFF4040FFu, 0xFF40FFFFu};
  for (int32_t b = 0; b < 3; ++b) {
    const SPictureRect cell = NumbersBarCell(b, side);
    // Fill replaces the pixels, alpha included, so the frame must come after it to stay opaque.
    picture.Fill(cell, (bars[b] & 0x00FFFFFFu) | 0x80000000u);
    picture.Frame(cell, bars[b], std::max(1, side / 128));
  }
  const SPictureRect marker = NumbersMarkerCell(side);
  picture.Fill(marker, 0x80FFFF00u);
  picture.Frame(marker, 0xFFFFFF00u, std::max(1, side / 128));
  return picture;
}
