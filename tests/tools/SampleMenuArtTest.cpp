// The menu stones' labels: every word is written into its slot, dark on the
// resting plate and light on the lit one, and stays inside the slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tools/SampleMenuArt.h"

namespace {

int Brightness(uint32_t argb) { return int(argb >> 16 & 0xFF) + int(argb >> 8 & 0xFF) + int(argb & 0xFF); }

}  // namespace

TEST(SampleMenuArt, EveryWordIsWrittenIntoItsRestingAndItsLitSlot) {
  for (const char* labels : {"escMenu00labels", "MainMenu00labels"}) {
    const std::vector<std::string>& words = MenuLabelWords(labels);
    ASSERT_GE(words.size(), 5u) << labels;
    const CPicturePainter picture = PaintMenuLabels(words);
    for (size_t n = 0; n < words.size(); ++n)
      for (bool lit : {false, true}) {
        SCOPED_TRACE(std::string(labels) + " " + words[n] + (lit ? " lit" : ""));
        const SPictureRect slot = MenuLabelSlot(int32_t(n), lit);
        ASSERT_LE(slot.y1, picture.Height());
        // The plate's colour in the slot's corner inside the frame, and the
        // pixels of the word: far from it, on the word's side of it.
        const int plate = Brightness(picture.At(slot.x0 + 4, slot.y0 + 4));
        int ink = 0, inkLeft = slot.x1, inkRight = slot.x0;
        for (int32_t y = slot.y0 + 3; y < slot.y1 - 3; ++y)
          for (int32_t x = slot.x0 + 3; x < slot.x1 - 3; ++x) {
            const int b = Brightness(picture.At(x, y));
            if (lit ? b < plate + 200 : b > plate - 200) continue;
            ++ink;
            inkLeft = std::min(inkLeft, x);
            inkRight = std::max(inkRight, x);
          }
        EXPECT_GT(ink, 40 * int(words[n].size() > 4 ? 4 : words[n].size()));
        // Centred: as much plate on either side, within a few pixels.
        EXPECT_NEAR(inkLeft - slot.x0, slot.x1 - 1 - inkRight, 6);
        EXPECT_GT(inkLeft, slot.x0 + 3) << "the word fits its plate";
      }
    // The lit plates stand apart from the resting ones.
    EXPECT_GT(std::abs(Brightness(picture.At(8, 8)) - Brightness(picture.At(kMenuLabelSide / 2 + 8, 8))), 150);
  }
}
