/*
 * Checks SPixelFormat and the header-to-key lookup against tables of worked values. FromMasks must
 * accept a set of channel masks before Pack and Unpack convert between 32-bit ARGB and that
 * layout. MmpDecodedKey is then tried over channel bit counts, and IsDXTFormat over three format
 * keys.
 */
#include "render/PixelFormat.h"

#include <gtest/gtest.h>

#include "render/MmpHeader.h"

namespace {

constexpr uint32_t kRGB = 0x40, kAlphaPixels = 0x1, kFourCC = 0x4;

struct SPackCase {
  const char* name;
  uint32_t alpha, red, green, blue;
  uint32_t argb;
  uint32_t packed;
  uint32_t unpacked;  // the top bits kept, the low bits zero
};

// Taking 5-6-5 and 0xFF89ABCD: red 0x89 gives 17, green 0xAB gives 42 and blue 0xCD gives 25,
// which join to 0x8D59. Unpacking shifts them back up to 0x88, 0xA8 and 0xC8, with alpha 0 because
// the layout has none.
TEST(PixelFormatTest, PacksTopBitsAndUnpacksWithLowBitsZero) {
  const SPackCase cases[] = {
      {"5-6-5", 0, 0xF800, 0x07E0, 0x001F, 0xFF89ABCD, 0x8D59, 0x0088A8C8},
      {"1-5-5-5 opaque", 0x8000, 0x7C00, 0x03E0, 0x001F, 0xFF89ABCD, 0xC6B9, 0x8088A8C8},
      {"1-5-5-5 alpha below half", 0x8000, 0x7C00, 0x03E0, 0x001F, 0x7FFFFFFF, 0x7FFF, 0x00F8F8F8},
      {"4-4-4-4", 0xF000, 0x0F00, 0x00F0, 0x000F, 0x5A89ABCD, 0x58AC, 0x5080A0C0},
      {"8-8-8-8", 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x12345678, 0x12345678, 0x12345678},
      {"8-8-8 blue high", 0, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF102030, 0x302010, 0x00102030},
  };
  for (const SPackCase& c : cases) {
    SCOPED_TRACE(c.name);
    SPixelFormat format;
    ASSERT_TRUE(format.FromMasks(kRGB | (c.alpha ? kAlphaPixels : 0), c.alpha, c.red, c.green, c.blue));
    EXPECT_EQ(format.Pack(c.argb), c.packed);
    EXPECT_EQ(format.Unpack(c.packed), c.unpacked);
    // Packing what unpacking gave is lossless.
    EXPECT_EQ(format.Pack(format.Unpack(c.packed)), c.packed);
  }
}

TEST(PixelFormatTest, RefusesWideChannelsAndNonRGBFormats) {
  SPixelFormat format;
  EXPECT_FALSE(format.FromMasks(kRGB, 0, 0x3FF00000, 0x000FFC00, 0x000003FF));  // 10-10-10
  EXPECT_FALSE(format.FromMasks(kFourCC, 0, 0, 0, 0));
  // The same masks pass on the next line once the flag is given, so it is the flag that decides
  // here.
  EXPECT_FALSE(format.FromMasks(0, 0, 0xF800, 0x07E0, 0x001F));  // masks without the RGB flag
  EXPECT_TRUE(format.FromMasks(kRGB, 0, 0xF800, 0x07E0, 0x001F));
}

// A key of 0 means that no uncompressed format has exactly these bit counts, as with 5-6-5 plus
// one alpha bit.
TEST(PixelFormatTest, DecodedKeysOfHeaders) {
  struct {
    int32_t red, green, blue, alpha;
    uint32_t key;
  } const cases[] = {
      {5, 6, 5, 0, kTexFormat565},
      {5, 6, 5, 1, 0},
      {5, 5, 5, 0, kTexFormat555},
      {5, 5, 5, 1, kTexFormat1555},
      {5, 5, 5, 4, 0},
      {4, 4, 4, 4, kTexFormat4444},
      {4, 4, 4, 0, 0},
      {8, 8, 8, 8, kTexFormat8888},
      {8, 8, 8, 0, 0},
      {0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SMmpHeader header{};
    header.format = kTexFormatDXT1;
    header.redBits = c.red, header.greenBits = c.green, header.blueBits = c.blue, header.alphaBits = c.alpha;
    EXPECT_EQ(MmpDecodedKey(header), c.key) << c.red << c.green << c.blue << c.alpha;
  }
  EXPECT_TRUE(IsDXTFormat(kTexFormatDXT3));
  EXPECT_FALSE(IsDXTFormat(kTexFormatPNT2));
  EXPECT_FALSE(IsDXTFormat(kTexFormat8888));
}

}  // namespace
