/*
 * Copies a small 16-bit picture surface into a CDib and checks its format fields, its pixels and a
 * partial copy. PictureSurface packs a header and 32-bit pixels into one byte block, the surface
 * turns them into 5-6-5, and CopyToDib and CopyFromSurface read that back. The dibs they return
 * belong to the caller, here held by unique_ptr.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "DXTestFixture.h"
#include "environment/Dib.h"
#include "render/DXDirectDrawSurface.h"
#include "render/MmpHeader.h"

namespace {

using DibCopyTest = DXLayerTest;

// A 3 x 2 picture surface in the primary's format: 16-bit 5-6-5.
CPtr<CDXDirectDrawSurface> PictureSurface(CDXDirectDraw* draw, const std::vector<uint32_t>& pixels) {
  SMmpHeader header{};
  std::memcpy(header.magic, "MMP", 4);
  header.width = 3;
  header.height = 2;
  header.mipLevels = 1;
  header.format = kTexFormat8888;
  header.bitsPerPixel = 32;
  // The pixels follow the header without a gap, four bytes each, so 6 pixels add 24 bytes.
  std::vector<uint8_t> bytes(sizeof header + pixels.size() * 4);
  std::memcpy(bytes.data(), &header, sizeof header);
  std::memcpy(bytes.data() + sizeof header, pixels.data(), pixels.size() * 4);
  return new CDXDirectDrawSurface(draw, bytes.data(), bytes.size(), false);
}

}  // namespace

TEST_F(DibCopyTest, ASurfaceCopiesBottomUpIntoPaddedRowsWithItsMasks) {
  CPtr<CDXDirectDraw> draw = new CDXDirectDraw(&window, nullptr, false, 64, 64, 16, 0, 1, false);
  // Top row red, green, blue; bottom row white, black, white.
  CPtr<CDXDirectDrawSurface> surface =
      PictureSurface(draw.Get(), {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF});
  std::unique_ptr<CDib> dib(surface->CopyToDib());
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(dib->Width(), 3);
  EXPECT_EQ(dib->Height(), 2);
  EXPECT_EQ(dib->BitCount(), 16);
  EXPECT_EQ(dib->Compression(), 3u);
  EXPECT_EQ(dib->MaskBytes(), 12);
  EXPECT_EQ(dib->ImageSize(), 16) << "6 bytes a row, padded to 8";
  auto pixel = [&](int x, int y) {
    const uint8_t* row = dib->RowFromTop(y);
    // Low byte first: the bytes 0x00, 0xF8 make 0xF800, pure red in 5-6-5.
    return uint16_t(row[2 * x] | row[2 * x + 1] << 8);
  };
  EXPECT_EQ(pixel(0, 0), 0xF800);
  EXPECT_EQ(pixel(1, 0), 0x07E0);
  EXPECT_EQ(pixel(2, 0), 0x001F);
  EXPECT_EQ(pixel(0, 1), 0xFFFF);
  EXPECT_EQ(pixel(1, 1), 0x0000);
  // The lock was for reading and is given back.
  EXPECT_EQ(rec.Count("Unlock"), rec.Count("Lock"));

  // A region: the right two pixels of the top row.
  std::unique_ptr<CDib> part(CDib::CopyFromSurface(*surface, plat::Rect{1, 0, 3, 1}));
  // The right and bottom edges are exclusive: x runs from 1 to 2, and the second pixel, bytes 2
  // and 3, is the blue one.
  EXPECT_EQ(part->Width(), 2);
  EXPECT_EQ(uint16_t(part->RowFromTop(0)[2] | part->RowFromTop(0)[3] << 8), 0x001F);
}
