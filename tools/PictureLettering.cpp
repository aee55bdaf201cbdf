/*
 * Draws text into a part of a painter's picture by way of a temporary byte buffer. The box is cut
 * to the picture, a font size is chosen, the pixels are copied out, drawn over by plat::DrawText
 * and copied back.
 */
#include "tools/PictureLettering.h"

#include <algorithm>
#include <vector>

#include "platform/Text.h"

bool LetterPicture(CPicturePainter& picture, const SPictureRect& box, const std::string& text, int points,
                   uint32_t argb) {
  const SPictureRect r{std::max(box.x0, 0), std::max(box.y0, 0), std::min(box.x1, picture.Width()),
                       std::min(box.y1, picture.Height())};
  // A box wholly outside the picture counts as success, with nothing drawn.
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return true;
  plat::CFont font;
  // A word wider than its box takes a smaller size rather than losing letters.
  for (; points > 4; --points) {
    if (!font.OpenFace("Times New Roman", points, true)) return false;
    if (font.MeasureWidth(text) <= r.x1 - r.x0 - 2 && font.GetHeight() <= r.y1 - r.y0 + 4) break;
  }
  if (!font.IsOpen()) return false;
  const int32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
  std::vector<uint8_t> bytes(size_t(w) * size_t(h) * 4);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = picture.At(r.x0 + x, r.y0 + y);
      uint8_t* b = &bytes[(size_t(y) * size_t(w) + size_t(x)) * 4];
      // The buffer holds red, green, blue, alpha bytes: 0x80112233 becomes 11 22 33 80. The copy
      // back must undo exactly this order.
      b[0] = uint8_t(p >> 16);
      b[1] = uint8_t(p >> 8);
      b[2] = uint8_t(p);
      b[3] = uint8_t(p >> 24);
    }
  plat::SPixelBuffer target{bytes.data(), w, h, w * 4};
  plat::STextRect rect{0, 0, w, h};
  const plat::SColor colour{uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
  plat::DrawText(font, text, rect, plat::kTextCenter | plat::kTextVCenter | plat::kTextSingleLine | plat::kTextNoPrefix,
                 colour, &target);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* b = &bytes[(size_t(y) * size_t(w) + size_t(x)) * 4];
      const uint32_t p = uint32_t(b[3]) << 24 | uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
      // The painter offers no single-pixel setter, so a 1 × 1 rectangle serves as one.
      picture.Fill({r.x0 + x, r.y0 + y, r.x0 + x + 1, r.y0 + y + 1}, p);
    }
  return true;
}
