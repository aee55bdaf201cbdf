/*
 * Checks font lookup, measuring and drawing without reference images, because glyph shapes depend
 * on the installed font. The fixture opens a 9-point fixed-pitch face before each test, and
 * expected sizes are multiples of that font's own line height and glyph width. Drawing goes to an
 * in-memory canvas of four bytes per pixel, which is then scanned for lit pixels or blended
 * colours.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// A black buffer with a helper that finds the box of lit pixels.
struct SCanvas {
  // The buffer points into the vector's storage, so pixels must be declared before buffer and must
  // not be resized; a copied canvas would still draw into the original. Rows are packed, w * 4
  // bytes apart.
  SCanvas(int w, int h) : pixels(static_cast<size_t>(w) * h * 4, 0), buffer{pixels.data(), w, h, w * 4} {
    plat::FillRect(buffer, {0, 0, w, h}, {0, 0, 0, 255});
  }
  // Reads the first channel only, which is enough for white text on black. In a 200-wide canvas,
  // (3, 2) is byte (2 * 200 + 3) * 4 = 1612.
  bool Lit(int x, int y) const { return pixels[(static_cast<size_t>(y) * buffer.width + x) * 4] > 0; }
  // left, top, right, bottom (exclusive) of lit pixels; all -1 when none.
  plat::STextRect LitBox() const {
    plat::STextRect box = {-1, -1, -1, -1};
    for (int y = 0; y < buffer.height; ++y)
      for (int x = 0; x < buffer.width; ++x)
        if (Lit(x, y)) {
          // Rows are scanned downwards, so the first hit settles top and the latest one gives
          // bottom, while x needs a true minimum and maximum. Pixels (5, 2) and (3, 4) give {3, 2,
          // 6, 5}.
          if (box.left < 0 || x < box.left) box.left = x;
          if (box.top < 0) box.top = y;
          box.right = std::max(box.right, x + 1);
          box.bottom = y + 1;
        }
    return box;
  }
  std::vector<uint8_t> pixels;
  plat::SPixelBuffer buffer;
};

constexpr plat::SColor kWhite = {255, 255, 255, 255};

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(font.OpenFace("Courier New", 9)); }
  int CalcWidth(const std::string& text, uint32_t flags = 0) {
    plat::STextRect rect = {0, 0, 0, 0};
    // Measuring needs no target buffer. The rectangle starts empty at 0, so its right edge
    // afterwards is the text width.
    plat::DrawText(font, text, rect, flags | plat::kTextCalcRect, kWhite, nullptr);
    return rect.right;
  }
  plat::CFont font;
};

TEST_F(TextTest, FontsAndMeasures) {
  // By family: fixed-pitch faces find a mono face, every other one a serif.
  const std::string mono = plat::FindFontFile("courier NEW");
  EXPECT_NE(mono.find("Mono"), std::string::npos) << mono;
  const std::string serif = plat::FindFontFile("Times New Roman", true);
  EXPECT_NE(serif.find("Serif"), std::string::npos) << serif;
  EXPECT_NE(serif.find("Bold"), std::string::npos) << serif;
  // 9 points at 96 dots per inch: a line of about 12 to 16 pixels.
  EXPECT_GE(font.GetHeight(), 12);
  EXPECT_LE(font.GetHeight(), 16);
  EXPECT_EQ(font.MeasureWidth(""), 0);
  EXPECT_GT(font.MeasureWidth("W"), 0);
  EXPECT_NEAR(font.MeasureWidth("iii"), font.MeasureWidth("WWW"), 1);  // fixed pitch (a wide glyph may overhang)
  EXPECT_EQ(font.MeasureWidth("\xE9"), font.MeasureWidth("e"));        // code-page text: e acute

  plat::CFont missing;
  EXPECT_FALSE(missing.Open("/nonexistent/font.ttf", 9));
  // The file can be found, so here it is the size of 0 that must be refused.
  EXPECT_FALSE(missing.Open(plat::FindFontFile("Courier New"), 0));
  plat::STextRect rect = {0, 0, 100, 100};
  EXPECT_EQ(plat::DrawText(missing, "x", rect, 0, kWhite, nullptr), 0);
  EXPECT_EQ(missing.GetHeight(), 0);

  // This empties the fixture's font, so it has to stay after the checks that measure with it.
  plat::CFont moved = std::move(font);
  EXPECT_FALSE(font.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
}

TEST_F(TextTest, MeasureOnlyFitsTheRectangle) {
  const int h = font.GetHeight();
  const int w = font.MeasureWidth("a");
  plat::STextRect rect = {5, 7, 5, 7};
  // Measuring keeps left and top and moves right and bottom. The longer line, "abc", sets the
  // width, and the result is the height alone, not the bottom coordinate.
  EXPECT_EQ(plat::DrawText(font, "abc\nde", rect, plat::kTextCalcRect, kWhite, nullptr), 2 * h);
  EXPECT_EQ(rect.right, 5 + 3 * w);
  EXPECT_EQ(rect.bottom, 7 + 2 * h);

  // Word breaks at the width; a word wider than the line stands alone.
  rect = {0, 0, 7 * w, 0};
  // "aaa bbb" takes 3 + 1 + 3 = 7 cells and just fits, so only "ccc" moves to the second line.
  EXPECT_EQ(plat::DrawText(font, "aaa bbb ccc", rect, plat::kTextCalcRect | plat::kTextWordBreak, kWhite, nullptr),
            2 * h);
  EXPECT_EQ(rect.right, 7 * w);
  rect = {0, 0, 2 * w, 0};
  EXPECT_EQ(plat::DrawText(font, "aaaa b", rect, plat::kTextCalcRect | plat::kTextWordBreak, kWhite, nullptr), 2 * h);
  // The four-letter word is not split; the rectangle widens from 2 to 4 cells instead.
  EXPECT_EQ(rect.right, 4 * w);

  // A single line ignores line feeds.
  EXPECT_EQ(CalcWidth("ab\ncd", plat::kTextSingleLine), 5 * w);
  // Prefix characters.
  EXPECT_EQ(CalcWidth("a&&b"), 3 * w);
  // A single & marks a prefix and takes no width, whereas && yields one visible &. With
  // kTextNoPrefix both characters count, giving 4 cells.
  EXPECT_EQ(CalcWidth("a&b"), 2 * w);
  EXPECT_EQ(CalcWidth("a&&b", plat::kTextNoPrefix), 4 * w);
}

TEST_F(TextTest, DrawsAlignedAndClipped) {
  const int h = font.GetHeight();
  const int w = font.MeasureWidth("M");
  struct SCase {
    // An edge is near when the lit box comes within one glyph width, or one line height, of that
    // side of the rectangle. Flags that name no side fall back to left and top.
    uint32_t flags;
    bool nearLeft, nearRight, nearTop, nearBottom;
  };
  const SCase cases[] = {
      {plat::kTextLeft | plat::kTextTop, true, false, true, false},
      {plat::kTextRight, false, true, true, false},
      {plat::kTextCenter | plat::kTextVCenter, false, false, false, false},
      {plat::kTextBottom, true, false, false, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.flags);
    SCanvas canvas(200, 100);
    plat::STextRect rect = {20, 10, 180, 90};
    EXPECT_EQ(plat::DrawText(font, "MM", rect, c.flags, kWhite, &canvas.buffer), h);
    const plat::STextRect box = canvas.LitBox();
    // Also catches a blank canvas, whose box has left at -1.
    ASSERT_GE(box.left, 20);
    ASSERT_LE(box.right, 180);
    ASSERT_GE(box.top, 10);
    ASSERT_LE(box.bottom, 90);
    EXPECT_EQ(box.left < 20 + w, c.nearLeft);
    EXPECT_EQ(box.right > 180 - w, c.nearRight);
    EXPECT_EQ(box.top < 10 + h, c.nearTop);
    EXPECT_EQ(box.bottom > 90 - h, c.nearBottom);
    // Two pixels of slack cover rounding and the uneven blank margins around glyphs.
    if (!c.nearLeft && !c.nearRight) EXPECT_NEAR(box.left - 20, 180 - box.right, 2);
  }

  // Clipped to the rectangle, unless told otherwise (never beyond the buffer).
  SCanvas clipped(200, 40);
  plat::STextRect narrow = {10, 5, 10 + w, 5 + h};
  plat::DrawText(font, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", narrow, 0, kWhite, &clipped.buffer);
  EXPECT_LE(clipped.LitBox().right, 10 + w);
  SCanvas unclipped(200, 40);
  plat::DrawText(font, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", narrow, plat::kTextNoClip, kWhite, &unclipped.buffer);
  // The rectangle ends at 10 + w, so light beyond 150 proves that the text ran past it.
  EXPECT_GT(unclipped.LitBox().right, 150);
  plat::STextRect outside = {-50, -5, 400, 100};
  // The rectangle overhangs the 200 by 40 buffer on all four sides. Nothing is asserted
  // afterwards; the call only has to cope with glyphs that fall partly or wholly outside.
  plat::DrawText(font, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", outside, 0, kWhite, &unclipped.buffer);
}

TEST_F(TextTest, BlendsTheColourOverTheBackground) {
  SCanvas canvas(60, 30);
  plat::FillRect(canvas.buffer, {0, 0, 60, 30}, {0, 0, 200, 255});
  plat::STextRect rect = {0, 0, 60, 30};
  plat::DrawText(font, "MM", rect, 0, {255, 0, 0, 255}, &canvas.buffer);
  bool fullRed = false;
  for (size_t i = 0; i < canvas.pixels.size(); i += 4) {
    // Neither the blue background nor the red text has green, so any mix must keep it at 0, and
    // alpha must stay opaque. Half coverage, for instance, would give about 128 red and 100 blue.
    EXPECT_EQ(canvas.pixels[i + 1], 0);
    EXPECT_EQ(canvas.pixels[i + 3], 255);
    fullRed |= canvas.pixels[i] == 255 && canvas.pixels[i + 2] == 0;
  }
  EXPECT_TRUE(fullRed);
  // Index (29 * 60 + 59) * 4 + 2 = 7198 is the blue byte of the bottom right pixel.
  EXPECT_EQ(canvas.pixels[(29 * 60 + 59) * 4 + 2], 200);  // background untouched away from the glyphs
}

}  // namespace
