// A picture copied to a place in a texture: the copy's size and target
// clipped to the picture and to the texture, and the white fill of an area
// that lies partly outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "interface/ItemDraw.h"
#include "render/GraphicsProcessor.h"
#include "render/MmpHeader.h"
#include "tools/PackedPictureWriter.h"

namespace {

class PictureTargetTest : public testing::Test {
 protected:
  static constexpr int32_t kPitch = 512;
  static constexpr uint16_t kUntouched = 0xABAB;
  // A 4 x 3 picture whose pixel (x, y) has red 8x and green 8y (bits that
  // survive the conversion), opaque.
  static std::vector<uint8_t> Picture(const std::vector<uint8_t>& extra = {}) {
    std::vector<uint32_t> argb;
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 4; ++x) argb.push_back(0xFF000000u | (8 * x) << 16 | (8 * y) << 8);
    return WritePackedTexture(4, 3, argb, false, extra);
  }
  static uint16_t Pixel(uint32_t x, uint32_t y) { return ArgbTo1555(0xFF000000u | (8 * x) << 16 | (8 * y) << 8); }
  SPictureTarget Target(int32_t x, int32_t y, int32_t copyWidth, int32_t copyHeight) {
    SPictureTarget target;
    target.pixels = texture.data();
    target.pitch = kPitch;
    target.x = x;
    target.y = y;
    target.copyWidth = copyWidth;
    target.copyHeight = copyHeight;
    return target;
  }
  uint16_t At(int x, int y) const {
    return uint16_t(texture[size_t(y * kPitch + 2 * x)] | texture[size_t(y * kPitch + 2 * x + 1)] << 8);
  }
  // Texels other than the listed ones are untouched.
  int Touched() const {
    int n = 0;
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) n += At(x, y) != kUntouched;
    return n;
  }

  std::unique_ptr<IGraphicsProcessor> graphics = GetGraphicsProcessor();
  // Exactly the texture's bytes: a write outside it is caught.
  std::vector<uint8_t> texture = std::vector<uint8_t>(size_t(kPitch) * 256, 0xAB);
};

TEST_F(PictureTargetTest, TheCopyTakesThePicturesTopLeftAndIsClippedToPictureAndTexture) {
  const std::vector<uint8_t> file = Picture();
  struct SCase {
    const char* what;
    int32_t x, y, copyWidth, copyHeight;
    // Texels and the picture pixels they must hold; the count of all written.
    std::vector<std::array<int, 4>> texels;
    int written;
  } cases[] = {
      {"a part of the picture", 10, 20, 2, 2, {{10, 20, 0, 0}, {11, 21, 1, 1}}, 4},
      {"a copy larger than the picture", 0, 0, 10, 10, {{0, 0, 0, 0}, {3, 2, 3, 2}}, 12},
      {"over the texture's corner", 254, -1, 4, 3, {{254, 0, 0, 1}, {255, 1, 1, 2}}, 4},
      {"wholly outside", 300, 5, 4, 3, {}, 0},
  };
  for (const SCase& c : cases) {
    std::fill(texture.begin(), texture.end(), 0xAB);
    EXPECT_TRUE(CopyPictureToTexture(file.data(), file.size(), *graphics, Target(c.x, c.y, c.copyWidth, c.copyHeight)))
        << c.what;
    for (const auto& [tx, ty, px, py] : c.texels)
      EXPECT_EQ(At(tx, ty), Pixel(px, py)) << c.what << " " << tx << "," << ty;
    EXPECT_EQ(Touched(), c.written) << c.what;
  }
}

TEST_F(PictureTargetTest, AnAreaPartlyOutsideIsFilledWhiteOnlyInside) {
  FillPictureWhite(Target(254, -1, 4, 3));
  EXPECT_EQ(At(254, 0), 0xFFFF);
  EXPECT_EQ(At(255, 1), 0xFFFF);
  EXPECT_EQ(Touched(), 4);
  // A broken picture writes nothing; its caller fills.
  std::vector<uint8_t> cut = Picture(), farExtra = Picture();
  cut.resize(cut.size() - 1);
  const int32_t far = 0x7FFFFFF0;
  std::memcpy(farExtra.data() + offsetof(SMmpHeader, extraLength), &far, 4);
  for (const std::vector<uint8_t>* file : {&cut, &farExtra}) {
    std::fill(texture.begin(), texture.end(), 0xAB);
    EXPECT_FALSE(CopyPictureToTexture(file->data(), file->size(), *graphics, Target(0, 0, 4, 3)));
    EXPECT_EQ(Touched(), 0);
  }
}

TEST_F(PictureTargetTest, ExtraDataBeforeThePixelsIsSkipped) {
  const std::vector<uint8_t> file = Picture({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_TRUE(CopyPictureToTexture(file.data(), file.size(), *graphics, Target(0, 0, 4, 3)));
  EXPECT_EQ(At(0, 0), Pixel(0, 0));
  EXPECT_EQ(At(3, 2), Pixel(3, 2));
}

}  // namespace
