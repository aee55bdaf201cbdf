/*
 * Paints pictures in memory and probes single pixels to pin the painter's rules. Rectangles are
 * left, top, right, bottom, with the right and bottom edges excluded. The digit test fixes where
 * the segments lie in a cell, and the numbers picture is then probed at matching places.
 */
#include <gtest/gtest.h>

#include "tools/PicturePainter.h"

TEST(PicturePainterTest, FillsAndFramesAreCutToThePicture) {
  CPicturePainter p(8, 6, 0x11);
  // Cut to columns 0 to 2 and rows 4 to 5 of the 8 x 6 picture.
  p.Fill({-2, 4, 3, 99}, 0x22);
  // One pixel thick: it paints columns 2 and 7 and rows 0 and 3, so it doesn't touch the fill.
  p.Frame({2, 0, 8, 4}, 0x33, 1);
  EXPECT_EQ(p.At(0, 5), 0x22u);
  EXPECT_EQ(p.At(2, 5), 0x22u);
  EXPECT_EQ(p.At(3, 5), 0x11u) << "right edge excluded";
  EXPECT_EQ(p.At(2, 0), 0x33u);
  EXPECT_EQ(p.At(7, 3), 0x33u);
  EXPECT_EQ(p.At(4, 2), 0x11u) << "a frame leaves its inside";
  EXPECT_EQ(p.At(1, 3), 0x11u);
}

TEST(PicturePainterTest, EachDigitLightsItsOwnSegmentsInsideItsCell) {
  const SPictureRect cell{0, 0, 32, 40};
  std::vector<std::vector<uint32_t>> seen;
  for (int32_t d = 0; d <= 9; ++d) {
    // The picture is larger than the cell, so that a stroke past the cell's edge would show.
    CPicturePainter p(40, 48);
    p.Digit(cell, d, 0xFFFFFFFFu);
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 40; ++x)
        if (x >= 32 || y >= 40 || x < 4 || y < 4 || x >= 28 || y >= 36) EXPECT_EQ(p.At(x, y), 0u) << d;
    // The segment probes: top, upper right, lower right, bottom, lower left, upper left, middle.
    const int32_t probes[7][2] = {{16, 5}, {27, 12}, {27, 28}, {16, 35}, {4, 28}, {4, 12}, {16, 20}};
    for (int i = 0; i < 7; ++i)
      EXPECT_EQ(p.At(probes[i][0], probes[i][1]) != 0, (DigitSegments(d) >> i & 1) != 0) << d << " segment " << i;
    seen.push_back(p.Pixels());
  }
  for (size_t a = 0; a < seen.size(); ++a)
    for (size_t b = a + 1; b < seen.size(); ++b) EXPECT_NE(seen[a], seen[b]) << a << " " << b;
}

TEST(PicturePainterTest, TheNumbersPictureHasItsCellsWhereTheHitNumbersReadThem) {
  // u = (d mod 4) / 8, v = 1 - (d div 4) × 0.15625 from the bottom edge.
  EXPECT_EQ(NumbersDigitCell(0), (SPictureRect{0, 0, 32, 40}));
  // 7 mod 4 is 3 and 7 div 4 is 1: 3 x 32 = 96 across, 1 x 40 = 40 down.
  EXPECT_EQ(NumbersDigitCell(7), (SPictureRect{96, 40, 128, 80}));
  EXPECT_EQ(NumbersDigitCell(9), (SPictureRect{32, 80, 64, 120}));
  EXPECT_EQ(NumbersBarCell(0), (SPictureRect{0, 118, 256, 156}));
  EXPECT_EQ(NumbersBarCell(2), (SPictureRect{0, 194, 256, 232}));
  EXPECT_EQ(NumbersMarkerCell(), (SPictureRect{129, 1, 256, 41}));
  const CPicturePainter p = PaintNumbers();
  EXPECT_EQ(p.At(16, 5), 0xFFFFFFFFu) << "the top of the 0";
  EXPECT_EQ(p.At(16, 20), 0u) << "the 0 has no middle";
  // The 9's cell starts at (32, 80); adding the middle probe (16, 20) gives this pixel.
  EXPECT_EQ(p.At(48, 100), 0xFFFFFFFFu) << "the middle of the 9";
  EXPECT_EQ(p.At(100, 130) >> 24, 0x80u) << "inside the first bar";
  EXPECT_EQ(p.At(100, 118), 0xFFFF4040u) << "its frame";
  EXPECT_EQ(p.At(200, 20), 0x80FFFF00u) << "the marker";
  EXPECT_EQ(p.At(100, 240), 0u) << "below the bars";
}

TEST(PicturePainterTest, GradientsRunFromEdgeToEdgeAndNoiseRepeatsItsSeed) {
  CPicturePainter g(4, 5);
  g.Gradient({0, 0, 4, 5}, 0xFF000000u, 0xFF804020u);
  EXPECT_EQ(g.At(3, 0), 0xFF000000u);
  EXPECT_EQ(g.At(0, 4), 0xFF804020u) << "the last row takes the second colour exactly";
  // Row 2 of 0 to 4 is halfway, so 80, 40, 20 become 40, 20, 10.
  EXPECT_EQ(g.At(1, 2), 0xFF402010u);
  g.Gradient({0, 0, 4, 5}, 0x00000000u, 0x000000FFu, false);
  EXPECT_EQ(g.At(0, 1), 0u);
  EXPECT_EQ(g.At(3, 1), 0xFFu);
  // Column 1 of 0 to 3 is a third of the way: 255 / 3 = 85, or 0x55.
  EXPECT_EQ(g.At(1, 4), 0x55u);

  auto noisy = [](uint32_t seed) {
    CPicturePainter p(16, 16, 0x80808080u);
    // Starting from 0x80 leaves room for 10 either way, so no channel reaches the limits of its
    // byte.
    p.Noise({0, 0, 16, 16}, seed, 10);
    return p;
  };
  const CPicturePainter a = noisy(7), b = noisy(7), c = noisy(8);
  EXPECT_EQ(a.Pixels(), b.Pixels());
  EXPECT_NE(a.Pixels(), c.Pixels());
  for (uint32_t pixel : a.Pixels()) {
    EXPECT_EQ(pixel >> 24, 0x80u) << "alpha kept";
    for (int shift = 0; shift < 24; shift += 8) {
      const int channel = int(pixel >> shift & 0xFF);
      EXPECT_GE(channel, 0x80 - 10);
      EXPECT_LE(channel, 0x80 + 10);
    }
  }
}

TEST(PicturePainterTest, ASkinPieceIsLighterInItsMiddleThanAtItsCorners) {
  CPicturePainter p(64, 64, 0xFF00FF00u);
  p.SkinPiece({16, 16, 48, 48}, 0xFFC08060u, 3);
  EXPECT_EQ(p.At(8, 8), 0xFF00FF00u) << "nothing outside the piece";
  // The piece covers 16 to 47 both ways, so these are its centre and its top-left pixel.
  const uint32_t middle = p.At(32, 32), corner = p.At(16, 16);
  EXPECT_GT(middle >> 16 & 0xFF, corner >> 16 & 0xFF);
  EXPECT_EQ(middle >> 24, 0xFFu);
}
