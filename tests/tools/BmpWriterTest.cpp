/*
 * Writes small pictures with the BMP writer and reads them back through the game's own bitmap
 * class, then checks the byte count built for a 16-bit picture and two inputs for which nothing is
 * built.
 */
#include "tools/BmpWriter.h"

#include <gtest/gtest.h>

#include "environment/Dib.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"

namespace {

TEST(BmpWriterTest, PicturesReadBackThroughTheGamesBitmap) {
  SBmpPicture p;
  p.width = 3;  // odd: rows are padded
  p.height = 2;
  p.pixels = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFFFFFF, 0x000000};
  plat::TempFolder folder;
  for (int32_t bits : {24, 32}) {
    const std::string path = folder / ("p" + std::to_string(bits) + ".bmp");
    ASSERT_TRUE(p.WriteFile(path, bits));
    CDib dib;
    ASSERT_EQ(dib.Read(path), 1) << bits;
    EXPECT_EQ(dib.Width(), 3);
    EXPECT_EQ(dib.BitCount(), bits);
    const uint8_t* top = dib.RowFromTop(0);
    EXPECT_EQ(top[2], 0xFF) << "red of the top-left pixel";
    const uint8_t* second = dib.RowFromTop(1);
    // Pixel 3, 0x123456, starts the second row; its bytes lie blue, green, red.
    EXPECT_EQ(second[0], 0x56);
    EXPECT_EQ(second[1], 0x34);
    EXPECT_EQ(second[2], 0x12);
  }
  // A screenshot of 800 x 600 in 5-6-5: 54 bytes of headers, 12 of masks, 1600 a row.
  SBmpPicture shot;
  shot.width = 800;
  shot.height = 600;
  shot.pixels.assign(800 * 600, 0x808080);
  EXPECT_EQ(shot.Build(16).size(), 960066u);
  EXPECT_TRUE(shot.Build(8).empty());
  // One pixel short of width times height, so nothing is built.
  shot.pixels.pop_back();
  EXPECT_TRUE(shot.Build(16).empty());
}

}  // namespace
