// PNG files: the signature, the header's size and kind, and the chunks in
// their order; pictures that do not match their size are refused.
#include "platform/PngFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/TempFolder.h"

namespace {

// Reads four bytes, highest first, so 0, 0, 0, 13 gives 13. Plain char may be signed; without the
// uint8_t cast a byte such as 0xFF would spread ones over the upper bits.
uint32_t BigEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | uint8_t(bytes[at + i]);
  return value;
}

TEST(PngFileTest, APictureIsWrittenAsHeaderDataAndEnd) {
  plat::TempFolder folder("png");
  const std::string path = folder / "p.png";
  std::vector<uint32_t> pixels(3 * 2);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0x102030u * uint32_t(i);
  std::string why;
  ASSERT_TRUE(plat::WritePng(path, 3, 2, pixels, &why)) << why;
  std::string bytes;
  ASSERT_TRUE(plat::ReadWholeFile(path, bytes));
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(BigEndian(bytes, 8), 13u);
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(BigEndian(bytes, 16), 3u);
  EXPECT_EQ(BigEndian(bytes, 20), 2u);
  EXPECT_EQ(bytes.substr(24, 2), std::string("\x08\x02", 2)) << "8 bits, RGB";
  // Signature 8, plus 12 for the header chunk's length, type and checksum, plus its 13 data bytes:
  // the next chunk starts at 33.
  const size_t data = 8 + 12 + 13;
  EXPECT_EQ(bytes.substr(data + 4, 4), "IDAT");
  const size_t end = data + 12 + BigEndian(bytes, data);
  // The explicit length keeps the leading zero bytes, which would otherwise end the literal at
  // once.
  EXPECT_EQ(bytes.substr(end, 8), std::string("\0\0\0\0IEND", 8));
  EXPECT_EQ(bytes.size(), end + 12);

  // 4 x 2 needs eight pixels, but six are given.
  EXPECT_FALSE(plat::WritePng(path, 4, 2, pixels, &why)) << "the pixels do not match the size";
  EXPECT_FALSE(plat::WritePng(path, 0, 2, {}, &why));
  EXPECT_FALSE(plat::WritePng(folder / "no/such/folder/p.png", 3, 2, pixels, &why));
  EXPECT_NE(why.find("cannot write"), std::string::npos) << why;
}

}  // namespace
