/*
 * Builds small cursor files byte by byte, writes them to a temporary folder and checks what
 * LoadCursorFile returns for them. One well-formed file must give its size, hot spot and image
 * bytes; damaged or absent ones must give null.
 */
#include "platform/CursorFile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "tools/ByteWriter.h"

namespace {

// A cursor file of one 32 x 32 image of `imageBytes` bytes at its end.
std::vector<uint8_t> CursorFile(uint16_t kind, uint32_t imageBytes, uint32_t stated) {
  CByteWriter out;
  out.PutU16(0);
  out.PutU16(kind);
  out.PutU16(1);
  out.PutU8(32);
  out.PutU8(0);  // 256
  out.PutU8(0);
  out.PutU8(0);
  out.PutU16(5);  // hot spot
  out.PutU16(9);
  // Stated separately from the bytes really written, so a caller can make the directory disagree
  // with the file.
  out.PutU32(stated);
  // The image starts right after the 6-byte header and one 16-byte entry, 6 + 16 = 22.
  out.PutU32(22);
  for (uint32_t i = 0; i < imageBytes; ++i) out.PutU8(uint8_t(i));
  return out.Bytes();
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  return plat::WriteWholeFile(path, bytes.data(), bytes.size());
}

}  // namespace

TEST(CursorFileTest, TheFirstImageComesWithItsHotSpotAndABrokenFileGivesNone) {
  plat::TempFolder folder("cursors");
  const std::string path = folder / "Df0000.cur";
  ASSERT_TRUE(Write(path, CursorFile(2, 48, 48)));
  const auto shape = plat::LoadCursorFile(path);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->width, 32);
  EXPECT_EQ(shape->height, 256);
  EXPECT_EQ(shape->hotX, 5);
  EXPECT_EQ(shape->hotY, 9);
  ASSERT_EQ(shape->image.size(), 48u);
  EXPECT_EQ(shape->image[47], 47);

  // Each case breaks one thing. With 49 bytes stated but 48 present, the image would end at 22 +
  // 49 = 71 in a 70-byte file.
  struct SCase {
    const char* what;
    std::vector<uint8_t> bytes;
  } broken[] = {
      {"an icon", CursorFile(1, 48, 48)},
      {"an image past the end", CursorFile(2, 48, 49)},
      {"an empty image", CursorFile(2, 0, 0)},
      {"a cut directory", {0, 0, 2, 0, 1}},
  };
  for (const SCase& c : broken) {
    ASSERT_TRUE(Write(path, c.bytes));
    EXPECT_EQ(plat::LoadCursorFile(path), nullptr) << c.what;
  }
  EXPECT_EQ(plat::LoadCursorFile(folder / "none.cur"), nullptr);
}
