#include "render/GraphicsProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/FatalError.h"
#include "platform/SysInfo.h"
#include "tools/PackedPictureWriter.h"

namespace {

plat::SProcessorInfo WithMmx(bool mmx) {
  plat::SProcessorInfo info;
  info.hasCpuid = mmx;
  info.mmx = mmx;
  return info;
}

class GraphicsProcessorTest : public ::testing::Test {
 protected:
  CGraphicsProcessor gp{WithMmx(true)};
};

TEST_F(GraphicsProcessorTest, ConstructionNeedsMmx) {
  EXPECT_EQ(FatalTextOf([] { CGraphicsProcessor none(WithMmx(false)); }), "MMX required in this version !!!.\n");
  EXPECT_EQ(FatalTextOf([] { CGraphicsProcessor some(WithMmx(true)); }), "");
}

TEST_F(GraphicsProcessorTest, ConvertPixelsKeepsEachChannelsTopBits) {
  struct SCase {
    int32_t mode;
    uint32_t argb;
    uint16_t want;
  };
  const SCase cases[] = {
      {kPixel565, 0xFF123456, 0x11AA},   // r 2, g 13, b 10
      {kPixel565, 0x00FFFFFF, 0xFFFF},   // alpha has no place
      {kPixel555, 0xFF123456, 0x08CA},   // r 2, g 6, b 10, top bit 0
      {kPixel555, 0xFFFFFFFF, 0x7FFF},   //
      {kPixel1555, 0x80123456, 0x88CA},  // alpha 0x80 sets the bit
      {kPixel1555, 0x7FFFFFFF, 0x7FFF},  // 0x7F does not
      {kPixel4444, 0xC8123456, 0xC135},  // a 12, r 1, g 3, b 5
      {kPixel4444, 0x0F0F0F0F, 0x0000},  // low nibbles are dropped
  };
  for (const SCase& c : cases) {
    uint16_t out = 0xBEEF;
    ASSERT_EQ(gp.ConvertPixels(&out, &c.argb, c.mode, 1), 1);
    EXPECT_EQ(out, c.want) << "mode " << c.mode << " pixel " << std::hex << c.argb;
  }
  uint16_t out = 0xBEEF;
  const uint32_t pixel = 0xFFFFFFFF;
  EXPECT_EQ(gp.ConvertPixels(&out, &pixel, kPixelNone, 1), 0);
  EXPECT_EQ(gp.ConvertPixels(&out, &pixel, 4, 1), 0);
  EXPECT_EQ(out, 0xBEEF);
}

TEST_F(GraphicsProcessorTest, SetupConversionMovesTheChannelsAndRefusesBadMasks) {
  // A surface with red and blue swapped.
  ASSERT_EQ(gp.SetupConversion(kPixel565, 0, 0x001F, 0x07E0, 0xF800), 1);
  const uint32_t red = 0xFFFF0000;
  uint16_t out = 0;
  gp.ConvertPixels(&out, &red, kPixel565, 1);
  EXPECT_EQ(out, 0x001F);
  // The other modes keep their layouts.
  gp.ConvertPixels(&out, &red, kPixel555, 1);
  EXPECT_EQ(out, 0x7C00);

  struct SBad {
    int32_t mode;
    uint32_t a, r, g, b;
  };
  const SBad bad[] = {
      {4, 0, 0xF800, 0x07E0, 0x001F},           // no such mode
      {-1, 0, 0xF800, 0x07E0, 0x001F},          //
      {kPixel565, 0, 0xF800, 0x0FE0, 0x001F},   // red and green overlap
      {kPixel565, 0, 0xF800, 0x07E0, 0x0015},   // blue not one run
      {kPixel565, 0, 0x1F800, 0x07E0, 0x001F},  // past 16 bits
      {kPixel565, 0, 0xF800, 0, 0x001F},        // no green
  };
  for (const SBad& b : bad) EXPECT_EQ(gp.SetupConversion(b.mode, b.a, b.r, b.g, b.b), 0) << b.mode;
  gp.ConvertPixels(&out, &red, kPixel565, 1);
  EXPECT_EQ(out, 0x001F) << "a refused setup changed the layout";
}

// DXT blocks built by hand: colour block = two 5-6-5 ends and 2-bit indices.
void PutColourBlock(std::vector<uint8_t>& out, uint16_t c0, uint16_t c1, uint32_t indices) {
  out.push_back(uint8_t(c0));
  out.push_back(uint8_t(c0 >> 8));
  out.push_back(uint8_t(c1));
  out.push_back(uint8_t(c1 >> 8));
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(indices >> (8 * i)));
}
// Each row of the block reads indices 0, 1, 2, 3 from left to right.
constexpr uint32_t kIndicesByColumn = 0xE4E4E4E4;

std::vector<uint16_t> Decode(CGraphicsProcessor& gp, const std::vector<uint8_t>& src, int32_t mode, int32_t w,
                             int32_t h) {
  std::vector<uint16_t> out(size_t(w) * size_t(h), 0xBEEF);
  EXPECT_EQ(gp.DecodeDXT(out.data(), src.data(), src.size(), mode, w, h), 1);
  return out;
}

TEST_F(GraphicsProcessorTest, DXT1FourColourBlockInEachMode) {
  std::vector<uint8_t> block;
  PutColourBlock(block, 0xF800, 0x001F, kIndicesByColumn);  // red above blue: four colours
  // The ends, then (170, 0, 85) and (85, 0, 170).
  const uint16_t want[3][4] = {
      {0xF800, 0x001F, 0xA80A, 0x5015},
      {0x7C00, 0x001F, 0x540A, 0x2815},
      {0xFC00, 0x801F, 0xD40A, 0xA815},
  };
  for (int32_t mode = kDXT1To565; mode <= kDXT1To1555; ++mode) {
    const std::vector<uint16_t> px = Decode(gp, block, mode, 4, 4);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(px[y * 4 + x], want[mode][x]) << "mode " << mode << " at " << x << "," << y;
  }
}

TEST_F(GraphicsProcessorTest, DXT1ThreeColourBlockHasATransparentTexel) {
  std::vector<uint8_t> block;
  PutColourBlock(block, 0x001F, 0xF800, kIndicesByColumn);  // blue not above red: three colours
  // The ends, their mean (128, 0, 128), and transparent black.
  const uint16_t want[3][4] = {
      {0x001F, 0xF800, 0x8010, 0},
      {0x001F, 0x7C00, 0x4010, 0},
      {0x801F, 0xFC00, 0xC010, 0},
  };
  for (int32_t mode = kDXT1To565; mode <= kDXT1To1555; ++mode) {
    const std::vector<uint16_t> px = Decode(gp, block, mode, 4, 4);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(px[8 + x], want[mode][x]) << "mode " << mode << " column " << x;
  }
}

// Alphas 0-15 in pixel order, then a colour block whose first end is not above
// the second: DXT3 still reads four colours from it.
std::vector<uint8_t> AlphaRampBlock(uint16_t c0, uint16_t c1, uint32_t indices) {
  std::vector<uint8_t> block;
  for (int i = 0; i < 16; i += 2) block.push_back(uint8_t(i | (i + 1) << 4));
  PutColourBlock(block, c0, c1, indices);
  return block;
}

TEST_F(GraphicsProcessorTest, DXT3BlockCarriesExplicitAlpha) {
  const std::vector<uint16_t> px = Decode(gp, AlphaRampBlock(0x001F, 0xF800, kIndicesByColumn), kDXT3To4444, 4, 4);
  // Colours blue, red, (85, 0, 170), (170, 0, 85) whatever the ends' order.
  const uint16_t colour[4] = {0x000F, 0x0F00, 0x050A, 0x0A05};
  for (int n = 0; n < 16; ++n) EXPECT_EQ(px[n], uint16_t(n << 12 | colour[n % 4])) << "pixel " << n;
}

TEST_F(GraphicsProcessorTest, DXT2ColoursAreDividedByTheirAlpha) {
  // Every pixel index 0: colour (41, 0, 255) premultiplied.
  std::vector<uint8_t> block;
  for (int i = 0; i < 8; ++i) block.push_back(0x55);  // alpha 5 (85 of 255)
  block[0] = 0xF0;                                    // pixel 0 alpha 0, pixel 1 alpha 15
  PutColourBlock(block, 5 << 11 | 31, 0, 0);
  const std::vector<uint16_t> dxt2 = Decode(gp, block, kDXT2To4444, 4, 4);
  const std::vector<uint16_t> dxt3 = Decode(gp, block, kDXT3To4444, 4, 4);
  EXPECT_EQ(dxt2[0], 0x0000) << "alpha 0 leaves no colour";
  EXPECT_EQ(dxt2[1], 0xF20F) << "full alpha keeps the colour";
  EXPECT_EQ(dxt2[5], 0x570F) << "41 / (85 / 255) = 123; 255 / (85 / 255) is held at 255";
  EXPECT_EQ(dxt3[5], 0x520F);
}

TEST_F(GraphicsProcessorTest, DXTLevelsSmallerThanABlockAndAcrossBlocks) {
  // Four solid blocks (index 0 everywhere): red, green, blue, white.
  const uint16_t solid[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  std::vector<uint8_t> src;
  for (uint16_t c : solid) PutColourBlock(src, c, 0, 0);

  for (int32_t side : {1, 2}) {
    std::vector<uint16_t> out(size_t(side * side) + 1, 0xBEEF);
    ASSERT_EQ(gp.DecodeDXT(out.data(), src.data(), 8, kDXT1To565, side, side), 1);
    for (int n = 0; n < side * side; ++n) EXPECT_EQ(out[n], 0xF800);
    EXPECT_EQ(out.back(), 0xBEEF) << side << " x " << side << " wrote past its pixels";
  }
  // 6 x 5 takes 2 x 2 blocks; pixel (x, y) comes from block (x / 4, y / 4).
  const std::vector<uint16_t> px = Decode(gp, src, kDXT1To565, 6, 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(px[y * 6 + x], solid[(y / 4) * 2 + x / 4]) << x << "," << y;
}

TEST_F(GraphicsProcessorTest, DXTShortSourcesAndBadArgumentsAreRefused) {
  struct SCase {
    int32_t mode, w, h;
    size_t need;
  };
  const SCase cases[] = {
      {kDXT1To565, 4, 4, 8},   {kDXT1To1555, 5, 4, 16}, {kDXT3To4444, 4, 4, 16},
      {kDXT2To4444, 8, 9, 96}, {kDXT3To4444, 1, 1, 16},
  };
  std::vector<uint8_t> src(256, 0x11);
  std::vector<uint16_t> out(256, 0xBEEF);
  for (const SCase& c : cases) {
    EXPECT_EQ(CGraphicsProcessor::DXTLevelBytes(c.mode, c.w, c.h), c.need);
    EXPECT_EQ(gp.DecodeDXT(out.data(), src.data(), c.need - 1, c.mode, c.w, c.h), 0);
    EXPECT_EQ(gp.DecodeDXT(out.data(), src.data(), c.need, c.mode, c.w, c.h), 1);
  }
  std::fill(out.begin(), out.end(), 0xBEEF);
  EXPECT_EQ(gp.DecodeDXT(out.data(), src.data(), src.size(), 5, 4, 4), 0);
  EXPECT_EQ(gp.DecodeDXT(out.data(), src.data(), src.size(), -1, 4, 4), 0);
  EXPECT_EQ(gp.DecodeDXT(out.data(), src.data(), src.size(), kDXT1To565, 0, 4), 0);
  EXPECT_EQ(gp.DecodeDXT(out.data(), src.data(), src.size(), kDXT1To565, 4, -4), 0);
  EXPECT_EQ(out[0], 0xBEEF);
}

std::vector<uint32_t> Unpack(CGraphicsProcessor& gp, std::vector<uint32_t> dest, const std::vector<uint8_t>& packed,
                             bool pnt3) {
  EXPECT_EQ(gp.UnpackPNT(dest.data(), packed.data(), packed.size(), dest.size(), pnt3), 1);
  return dest;
}

TEST_F(GraphicsProcessorTest, PackedPicturesRoundTripOntoZeros) {
  // PNT2 pictures are stencils: alpha 0 (colour 0) or 255.
  const std::vector<uint32_t> stencil = {0, 0xFF102030, 0xFFFFFFFF, 0, 0xFF000000, 0xFF7F8081};
  EXPECT_EQ(
      Unpack(gp, std::vector<uint32_t>(stencil.size()), PackPicture(stencil.data(), stencil.size(), false), false),
      stencil);
  const std::vector<uint32_t> soft = {0, 0x01FFFFFF, 0x80102030, 0xFEABCDEF, 0xFF000001, 0x7F7F7F7F};
  EXPECT_EQ(Unpack(gp, std::vector<uint32_t>(soft.size()), PackPicture(soft.data(), soft.size(), true), true), soft);

  // The file the packer writes: header, extra data, then the words.
  const std::vector<uint8_t> file = WritePackedTexture(3, 2, soft, true, {7, 8});
  ASSERT_EQ(file.size(), 76u + 2 + 4 * 6);
  uint32_t code = 0, extraLength = 0;
  std::memcpy(&code, &file[16], 4);
  std::memcpy(&extraLength, &file[72], 4);
  EXPECT_EQ(code, kFormatPNT3);
  EXPECT_EQ(std::memcmp(&file[16], "PNT3", 4), 0);
  EXPECT_EQ(extraLength, 2u);
  std::vector<uint32_t> dest(6);
  ASSERT_EQ(gp.UnpackPNT(dest.data(), &file[78], file.size() - 78, dest.size(), 1), 1);
  EXPECT_EQ(dest, soft);
}

TEST_F(GraphicsProcessorTest, PackedPicturesOverADestination) {
  struct SCase {
    uint32_t src, dest, pnt2, pnt3;
  };
  const SCase cases[] = {
      // Alpha 0 leaves the destination alone, whatever its colour bits.
      {0x00FFFFFF, 0x80406080, 0x80406080, 0x80406080},
      // Alpha 1: PNT2 replaces at full alpha; PNT3 barely moves a solid pixel.
      {0x01FFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF010101},
      // Between, over solid: alpha stays 255, red (200 x 128 + 100 x 127) / 255.
      {0x80C80000, 0xFF640000, 0xFFC80000, 0xFF960000},
      // Between, over between: alpha 128 + 128 x 127 / 255 = 191.75,
      // red 255 x 128 x 255 / 48896 = 170.2, blue 255 x 128 x 127 / 48896 = 84.8.
      {0x80FF0000, 0x800000FF, 0xFFFF0000, 0xC0AA0055},
      // Over nothing the source is copied exactly.
      {0x80123456, 0x00000000, 0xFF123456, 0x80123456},
      // Full alpha replaces.
      {0xFF123456, 0x80FFFFFF, 0xFF123456, 0xFF123456},
  };
  for (const SCase& c : cases) {
    uint32_t d2 = c.dest, d3 = c.dest;
    ASSERT_EQ(gp.UnpackPNT(&d2, &c.src, 4, 1, 0), 1);
    ASSERT_EQ(gp.UnpackPNT(&d3, &c.src, 4, 1, 1), 1);
    EXPECT_EQ(d2, c.pnt2) << std::hex << c.src << " over " << c.dest;
    EXPECT_EQ(d3, c.pnt3) << std::hex << c.src << " over " << c.dest;
  }
}

TEST_F(GraphicsProcessorTest, PackedPictureShortSourceIsRefused) {
  const std::vector<uint8_t> packed(11, 0xFF);
  std::vector<uint32_t> dest(3, 0x12345678);
  EXPECT_EQ(gp.UnpackPNT(dest.data(), packed.data(), packed.size(), 3, 1), 0);
  EXPECT_EQ(gp.UnpackPNT(dest.data(), packed.data(), packed.size(), std::numeric_limits<size_t>::max(), 0), 0);
  EXPECT_EQ(dest, std::vector<uint32_t>(3, 0x12345678));
  EXPECT_EQ(gp.UnpackPNT(dest.data(), packed.data(), packed.size(), 2, 1), 1);
}

TEST_F(GraphicsProcessorTest, HalveMipAveragesEachChannelRounded) {
  // 4 x 4 source; each 2 x 2 square tests one rounding.
  const uint32_t src[16] = {
      0x00000000, 0x01010101, 0x10FF0002, 0x10FF0002,  //
      0x01010101, 0x01010101, 0x10FF0001, 0x10FF0001,  //
      0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000,  //
      0xFFFFFFFF, 0xFFFFFFFE, 0x00000000, 0x03000000,  //
  };
  // (0+1+1+1)/4 rounds to 1; (2+2+1+1)/4 = 1.5 rounds up to 2;
  // (255 x 3 + 254)/4 = 254.75 rounds to 255; 3/4 rounds to 1.
  const uint32_t want[4] = {0x01010101, 0x10FF0002, 0xFFFFFFFF, 0x01000000};
  uint32_t out[5];
  out[4] = 0xBEEF;
  ASSERT_EQ(gp.HalveMip(out, src, 2), 1);
  for (int n = 0; n < 4; ++n) EXPECT_EQ(out[n], want[n]) << n;
  EXPECT_EQ(out[4], 0xBEEFu);
  EXPECT_EQ(gp.HalveMip(out, src, 0), 0);
}

// A 64 x 64 shadow bitmap whose rows carry guard bytes after the pixels.
struct SShadowBitmap {
  static constexpr int32_t kPitch = 64 * 2 + 16;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kPitch) * 64, 0);
  uint16_t At(int x, int y) const { return uint16_t(bytes[y * kPitch + x * 2] | bytes[y * kPitch + x * 2 + 1] << 8); }
  void Set(int x, int y, uint16_t v) {
    bytes[y * kPitch + x * 2] = uint8_t(v);
    bytes[y * kPitch + x * 2 + 1] = uint8_t(v >> 8);
  }
  int Covered() const {
    int n = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) n += At(x, y) != 0;
    return n;
  }
  bool GuardsClear() const {
    for (int y = 0; y < 64; ++y)
      for (int i = 128; i < kPitch; ++i)
        if (bytes[y * kPitch + i]) return false;
    return true;
  }
  SShadowTriangle Triangle(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t selector = 0) {
    return {{{x0, y0, 0, 0}, {x1, y1, 255, 0}, {x2, y2, 0, 255}}, selector, bytes.data(), 512, kPitch};
  }
};

TEST_F(GraphicsProcessorTest, ShadowTriangleCoversPixelCentresInsideIt) {
  // Legs of 8 along the top and left edges: centres on the long edge are out,
  // so rows hold 7, 6, ... 1 pixels; both windings alike.
  for (bool mirrored : {false, true}) {
    SShadowBitmap bitmap;
    gp.RasterizeTriangle(mirrored ? bitmap.Triangle(0, 0, 0, 8, 8, 0) : bitmap.Triangle(0, 0, 8, 0, 0, 8));
    EXPECT_EQ(bitmap.Covered(), 28);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(bitmap.At(x, y), x + y < 7 ? 0xF000 : 0) << x << "," << y;
  }
}

TEST_F(GraphicsProcessorTest, ShadowTrianglesSharingAnEdgeCoverEachPixelOnce) {
  SShadowBitmap a, b;
  gp.RasterizeTriangle(a.Triangle(2, 2, 10, 2, 10, 10));
  gp.RasterizeTriangle(b.Triangle(2, 2, 10, 10, 2, 10));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inSquare = x >= 2 && x < 10 && y >= 2 && y < 10;
      EXPECT_EQ((a.At(x, y) != 0) + (b.At(x, y) != 0), inSquare ? 1 : 0) << x << "," << y;
    }
}

TEST_F(GraphicsProcessorTest, ShadowTriangleIsCutToTheBitmap) {
  SShadowBitmap bitmap;
  gp.RasterizeTriangle(bitmap.Triangle(-100, -100, 300, -100, -100, 300));
  EXPECT_EQ(bitmap.Covered(), 64 * 64);
  EXPECT_TRUE(bitmap.GuardsClear());

  SShadowBitmap none;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  gp.RasterizeTriangle(none.Triangle(nan, 0, 10, 0, 0, 10));
  gp.RasterizeTriangle(none.Triangle(0, 0, inf, 0, 0, 10));
  gp.RasterizeTriangle(none.Triangle(0, 0, 5, 5, 10, 10));  // no area
  gp.RasterizeTriangle(none.Triangle(70, 70, 90, 70, 70, 90));
  EXPECT_EQ(none.Covered(), 0);
}

TEST_F(GraphicsProcessorTest, LighterShadowFromTheSelectorNeverLowersAlpha) {
  struct SCase {
    uint32_t selector;
    uint16_t want;
  };
  const SCase cases[] = {{255, 0xF000}, {128, 0x8000}, {1, 0x1000}, {0x1FF, 0xF000}, {0x100, 0x1000}};
  for (const SCase& c : cases) {
    SShadowBitmap bitmap;
    gp.RasterizeTriangleAlt(bitmap.Triangle(0, 0, 4, 0, 0, 4, c.selector));
    EXPECT_EQ(bitmap.At(0, 0), c.want) << c.selector;
  }
  SShadowBitmap bitmap;
  bitmap.Set(0, 0, 0xF123);
  bitmap.Set(1, 0, 0x2456);
  gp.RasterizeTriangleAlt(bitmap.Triangle(0, 0, 4, 0, 0, 4, 128));
  EXPECT_EQ(bitmap.At(0, 0), 0xF123);
  EXPECT_EQ(bitmap.At(1, 0), 0x8456) << "colour bits are kept";
}

TEST_F(GraphicsProcessorTest, ShadowPassesSoftenAPixelIntoAThreeByThreeSpot) {
  SShadowBitmap bitmap;
  bitmap.Set(10, 10, 0xF000);
  gp.ShadowPass1(bitmap.bytes.data(), 64, 64, SShadowBitmap::kPitch);
  EXPECT_EQ(bitmap.At(9, 10), 0x4000);
  EXPECT_EQ(bitmap.At(10, 10), 0x8000);
  gp.ShadowPass2(bitmap.bytes.data(), 64, 64, SShadowBitmap::kPitch);
  const uint16_t want[3][3] = {{0x1000, 0x2000, 0x1000}, {0x2000, 0x4000, 0x2000}, {0x1000, 0x2000, 0x1000}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bitmap.At(9 + x, 9 + y), want[y][x]) << x << "," << y;
  EXPECT_EQ(bitmap.Covered(), 9);
  EXPECT_TRUE(bitmap.GuardsClear());

  // Pitch 0 means rows back to back; outside the bitmap counts as empty.
  std::vector<uint16_t> full(4 * 4, 0xF000);
  gp.ShadowPass1(full.data(), 4, 4);
  gp.ShadowPass2(full.data(), 4, 4);
  EXPECT_EQ(full[0], 0x8000);  // (0 + 2 x 11 + 11 + 2) / 4 after 11 along the row
  EXPECT_EQ(full[5], 0xF000);  // inside stays full
  EXPECT_EQ(full[1], 0xB000);  // edge, not corner
}

}  // namespace
