/*
 * Builds texture files in memory and checks them at byte level: plain ones by the place and value
 * of single texels, block-compressed ones by their stored blocks and by what the graphics
 * processor decodes from them. The files meant to be valid pass the header check first, and the
 * later expectations read its result.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "render/GraphicsProcessor.h"
#include "render/Texture.h"
#include "tools/MmpWriter.h"

namespace {

// Reads the low byte first; at + 1 must lie within the file, as nothing checks it here.
uint32_t Word16(const std::vector<uint8_t>& file, size_t at) { return uint32_t(file[at] | file[at + 1] << 8); }

}  // namespace

TEST(MmpWriterTest, ChainsAreThePictureHalvedAndConvertedLevelByLevel) {
  // Left half red, right half blue, 4 × 4: level 1 keeps the halves, level 2
  // is their mean.
  std::vector<uint32_t> picture(16);
  for (int i = 0; i < 16; ++i) picture[size_t(i)] = (i % 4) < 2 ? 0xFFF00000u : 0xFF0000F0u;
  const std::vector<uint8_t> extra = {1, 2, 3};
  // The 0 yields the full chain, here 4, 2 and 1 texels wide; the extra bytes land between header
  // and pixels.
  const std::vector<uint8_t> file = WriteMmp(4, 4, picture, kTexFormat4444, 0, extra);
  const SMmpHeader* header = CheckMmp(file.data(), file.size());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(std::memcmp(header->magic, "MMP", 4), 0);
  EXPECT_EQ(header->mipLevels, 3);
  EXPECT_EQ(header->bitsPerPixel, 16);
  EXPECT_EQ(header->alphaMask, 0xF000u);
  EXPECT_EQ(file.size(), sizeof(SMmpHeader) + 3 + 2 * (16 + 4 + 1)) << "the levels back to back";
  const size_t pixels = sizeof(SMmpHeader) + 3;
  // Each channel keeps its top four bits: alpha FF and red F0 both give F, hence 0xFF00.
  EXPECT_EQ(Word16(file, pixels), 0xFF00u);
  EXPECT_EQ(Word16(file, pixels + 2 * 3), 0xF00Fu);
  EXPECT_EQ(Word16(file, pixels + 32), 0xFF00u) << "level 1, left";
  EXPECT_EQ(Word16(file, pixels + 32 + 2), 0xF00Fu) << "level 1, right";
  // Level 1 takes 8 bytes from offset 32. Half of F0 is 78, which leaves 7 for red and blue.
  EXPECT_EQ(Word16(file, pixels + 40), 0xF707u) << "level 2: the mean";

  struct SCase {
    uint32_t format;
    int32_t bits;
    uint32_t texel;
  } cases[] = {{kTexFormat565, 16, 0xF000}, {kTexFormat1555, 16, 0xF800}, {kTexFormat8888, 32, 0xFFF00000u}};
  // Red F0 keeps five bits, 30: shifted by 11 that is 0xF000, by 10 with the alpha bit 0xF800.
  for (const SCase& c : cases) {
    const std::vector<uint8_t> one = WriteMmp(4, 4, picture, c.format);
    const SMmpHeader* h = CheckMmp(one.data(), one.size());
    ASSERT_NE(h, nullptr) << c.format;
    EXPECT_EQ(h->bitsPerPixel, c.bits);
    uint32_t texel = 0;
    std::memcpy(&texel, one.data() + sizeof(SMmpHeader), size_t(c.bits / 8));
    EXPECT_EQ(texel, c.texel) << std::hex << c.format;
  }
  EXPECT_TRUE(WriteMmp(8, 4, std::vector<uint32_t>(32), kTexFormat565, 2).empty()) << "a chain must be square";
  EXPECT_TRUE(WriteMmp(4, 4, picture, 0x5550).empty()) << "no such file format";
}

TEST(MmpWriterTest, CompressedFilesKeepTheirBlocksAndDescribeTheDecodedForm) {
  // An 8 x 8 level is four blocks of 8 bytes, the 32 bytes compared below; the next level is one
  // block.
  const std::vector<uint8_t> blocks = RepeatBlock(SolidDxt1Block(0xFF0000), 4);
  const std::vector<uint8_t> file = WriteDxtMmp(8, 8, kTexFormatDXT1, {blocks, SolidDxt1Block(0xFF)});
  const SMmpHeader* header = CheckMmp(file.data(), file.size());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->format, kTexFormatDXT1);
  EXPECT_EQ(header->bitsPerPixel, 4);
  EXPECT_EQ(MmpDecodedKey(*header), kTexFormat565);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + sizeof(SMmpHeader), file.begin() + sizeof(SMmpHeader) + 32), blocks);
  CGraphicsProcessor processor;
  std::vector<uint16_t> decoded(64);
  ASSERT_TRUE(processor.DecodeDXT(decoded.data(), file.data() + sizeof(SMmpHeader), 32, kDXT1To565, 8, 8));
  EXPECT_EQ(decoded[63], 0xF800u);

  const std::vector<uint8_t> dxt3 = WriteDxtMmp(4, 4, kTexFormatDXT3, {SolidDxt3Block(0x00FF00, 9)});
  header = CheckMmp(dxt3.data(), dxt3.size());
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(MmpDecodedKey(*header), kTexFormat4444);
  ASSERT_TRUE(processor.DecodeDXT(decoded.data(), dxt3.data() + sizeof(SMmpHeader), 16, kDXT3To4444, 4, 4));
  // Alpha 9 is already four bits wide, and full green becomes F: 9, 0, F, 0.
  EXPECT_EQ(decoded[0], 0x90F0u);
  EXPECT_TRUE(WriteDxtMmp(8, 8, kTexFormatDXT1, {SolidDxt1Block(0)}).empty()) << "too few blocks";
}
