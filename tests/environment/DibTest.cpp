/*
 * Builds bitmap files byte by byte and feeds them to CDib from memory, from disk and through an
 * archive, then checks the size, palette and rows it reports. Damaged input is judged by the text
 * of the message box, caught by a hook, and by the bitmap being left empty. Pixel and palette
 * values follow simple formulas, so a single byte shows which row or entry was read. Bitmaps that
 * CDib writes itself are read back to show that both directions agree.
 */
#include "environment/Dib.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Archive.h"
#include "foundation/MemorySave.h"
#include "platform/Dialogs.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "tools/ByteWriter.h"

namespace {

// A bitmap file as a paint program writes one: file header, 40-byte
// information header, `colours` palette entries, then the bits.
std::vector<uint8_t> BmpFile(int32_t width, int32_t height, int bits, uint32_t imageSize, uint32_t coloursUsed,
                             int paletteEntries, const std::vector<uint8_t>& pixels) {
  // The header fields are written as given, even when they disagree with the palette or the
  // pixels; the damaged files are made that way.
  CByteWriter out;
  // 14 bytes of file header and 40 of information header, then 4 bytes for each palette entry: 256
  // entries put the bits at 1078.
  const uint32_t offset = 54 + uint32_t(paletteEntries) * 4;
  // 0x4D42, stored low byte first as the letters BM.
  out.PutU16(19778);
  out.PutU32(offset + uint32_t(pixels.size()));
  out.PutU32(0);
  out.PutU32(offset);
  out.PutU32(40);
  out.PutI32(width);
  // Signed, because a negative height marks a bitmap stored from the top down.
  out.PutI32(height);
  out.PutU16(1);
  out.PutU16(uint16_t(bits));
  out.PutU32(0);
  // 0 leaves the size unstated, and the reader has to work it out from the dimensions.
  out.PutU32(imageSize);
  out.PutU32(0);
  out.PutU32(0);
  out.PutU32(coloursUsed);
  out.PutU32(0);
  // Each entry is different: number 7 has blue 7, green 14 and red 248.
  for (int i = 0; i < paletteEntries; ++i) {
    out.PutU8(uint8_t(i));        // blue
    out.PutU8(uint8_t(i * 2));    // green
    out.PutU8(uint8_t(255 - i));  // red
    out.PutU8(0);
  }
  out.PutBytes(pixels.data(), pixels.size());
  return out.Bytes();
}

// Runs the read with the message box caught; returns the box's text ("" none).
std::string ReadCaught(CDib& dib, const std::vector<uint8_t>& file) {
  // The hook writes to this string and answers OK, so no real box opens; it is removed when the
  // function returns.
  std::string shown;
  plat::ScopedMessageBoxHook hook([&](const char* text, const char*, unsigned) {
    shown = text;
    return int(plat::kIdOk);
  });
  dib.ReadBytes(file.data(), file.size());
  return shown;
}

}  // namespace

TEST(DibTest, TwentyFourBitRowsArePaddedToWordsWhenTheSizeIsNotStated) {
  // 3 x 2 pixels: 9 bytes a row, stored as 12; the bottom row first.
  std::vector<uint8_t> pixels;
  // Row 0 is the first in the file and so the bottom of the picture. Blue is 10 * row + x, which
  // identifies each pixel.
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 3; ++x) {
      pixels.push_back(uint8_t(10 * row + x));  // blue
      pixels.push_back(0x80);
      pixels.push_back(uint8_t(0xF0 + row));
    }
    pixels.insert(pixels.end(), 3, 0xEE);  // padding
  }
  CDib dib;
  EXPECT_EQ(ReadCaught(dib, BmpFile(3, 2, 24, 0, 0, 0, pixels)), "");
  int32_t w = 0, h = 0;
  dib.GetSize(w, h);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // Two rows of 12 bytes, padding included.
  EXPECT_EQ(dib.ImageSize(), 24);
  EXPECT_EQ(dib.ColourCount(), 0);
  ASSERT_NE(dib.RowFromTop(0), nullptr);
  // Byte 6 is the blue of the third pixel: 10 * 1 + 2 = 12.
  EXPECT_EQ(dib.RowFromTop(0)[6], 12) << "the top row is the file's last";
  // Byte 3 is the second pixel of the bottom row: 10 * 0 + 1 = 1.
  EXPECT_EQ(dib.RowFromTop(1)[3], 1);
  // The first row past the picture gives null, not an address beyond the bits.
  EXPECT_EQ(dib.RowFromTop(2), nullptr);
}

TEST(DibTest, EightBitPicturesGetAPaletteOfTheirColours) {
  // Four pixels of one byte fill a whole 4-byte row, so no padding is needed.
  const std::vector<uint8_t> pixels(4 * 2, 7);
  CDib dib;
  ASSERT_EQ(ReadCaught(dib, BmpFile(4, 2, 8, 0, 0, 256, pixels)), "");
  ASSERT_EQ(dib.Palette().size(), 256u) << "colours used 0: 2^8";
  EXPECT_EQ(dib.Palette()[7].red, 248);
  EXPECT_EQ(dib.Palette()[7].green, 14);
  EXPECT_EQ(dib.Palette()[7].blue, 7);

  CDib few;
  // A stated colour count is taken as it is, and the file holds just that many entries.
  ASSERT_EQ(ReadCaught(few, BmpFile(4, 2, 8, 0, 16, 16, pixels)), "");
  EXPECT_EQ(few.Palette().size(), 16u);
}

TEST(DibTest, DamagedFilesAreRefusedWithTheirMessageAndLeaveNothing) {
  // Six bytes of pixels padded to eight.
  const std::vector<uint8_t> row24(8, 0);  // 2 x 1 at 24 bits
  std::vector<uint8_t> mb = BmpFile(2, 1, 24, 0, 0, 0, row24);
  mb[0] = 'M';
  mb[1] = 'B';
  std::vector<uint8_t> farOffset = BmpFile(2, 1, 24, 0, 0, 0, row24);
  // The low byte of the data offset: 54 becomes 255, while the file has 62 bytes.
  farOffset[10] = 0xFF;  // bits beyond the end
  std::vector<uint8_t> shortHeader = BmpFile(2, 1, 24, 0, 0, 0, row24);
  // Bits at 20 would begin inside the information header, which ends at 54.
  shortHeader[10] = 20;  // no whole information header
  struct SCase {
    const char* what;
    std::vector<uint8_t> file;
    const char* message;
  };
  // The messages are compared exactly: a file too short for its file header gives the lower-case
  // "read error 1", later shortages the capitalised one. Three rows need 24 bytes where 8 are
  // present, and the huge picture needs 2^42 bytes, more than 32 bits can count.
  const SCase cases[] = {
      {"two bytes", {'B', 'M'}, "read error 1"},
      {"MB", mb, "Invalid bitmap file"},
      {"bits past the end", farOffset, "Read error 1"},
      {"header cut short", shortHeader, "Read error 1"},
      {"stated size past the end", BmpFile(2, 1, 24, 4096, 0, 0, row24), "Read error 1"},
      {"stated size short of the rows", BmpFile(2, 1, 24, 4, 0, 0, row24), "Read error 1"},
      {"rows missing", BmpFile(2, 3, 24, 0, 0, 0, row24), "Read error 1"},
      {"top-down", BmpFile(2, -1, 24, 0, 0, 0, row24), "Invalid bitmap file"},
      {"no width", BmpFile(0, 1, 24, 0, 0, 0, row24), "Invalid bitmap file"},
      {"huge", BmpFile(1 << 20, 1 << 20, 32, 0, 0, 0, row24), "Invalid bitmap file"},
      {"odd depth", BmpFile(2, 1, 7, 0, 0, 0, row24), "Invalid bitmap file"},
      {"palette past its table", BmpFile(2, 1, 8, 0, 200, 2, row24), "Invalid bitmap file"},
  };
  for (const SCase& c : cases) {
    CDib dib;
    EXPECT_EQ(ReadCaught(dib, c.file), c.message) << c.what;
    // Set to -1 so that a GetSize that wrote nothing would not pass for an empty bitmap.
    int32_t w = -1, h = -1;
    dib.GetSize(w, h);
    EXPECT_EQ(w, 0) << c.what;
    EXPECT_EQ(dib.Bits(), nullptr) << c.what;
  }
}

TEST(DibTest, ScreenSizedSixteenBitPicturesWriteWithTheirMasksAndReadBack) {
  plat::TempFolder folder{"dib"};
  // The last three arguments are the red, green and blue masks: 5, 6 and 5 bits.
  CDib dib(800, 600, 16, 0xF800, 0x07E0, 0x001F);
  uint8_t* bits = dib.AllocateBits();
  ASSERT_NE(bits, nullptr);
  // The low byte of the first pixel, which holds the five blue bits.
  bits[0] = 0x1F;  // bottom-left pixel blue
  const std::string path = folder / "shot.bmp";
  ASSERT_EQ(dib.Write(path), 1);
  // 960000 bytes of pixels, 12 for the three masks and 54 for the headers.
  EXPECT_EQ(plat::GetFileSize(path), 800 * 600 * 2 + 12 + 54);
  std::vector<uint8_t> file;
  ASSERT_TRUE(plat::ReadWholeFile(path, file));
  EXPECT_EQ(file[10], 66) << "data offset";

  CDib back;
  ASSERT_EQ(back.Read(path), 1);
  EXPECT_EQ(back.BitCount(), 16);
  // 3 is the bitmap format's value for pixels described by masks.
  EXPECT_EQ(back.Compression(), 3u);
  // Row 599 from the top is the bottom one, where the blue pixel was put.
  EXPECT_EQ(back.RowFromTop(599)[0], 0x1F);
}

TEST(DibTest, AMissingFileIsAReadError) {
  plat::TempFolder folder{"dib"};
  std::string shown;
  plat::ScopedMessageBoxHook hook([&](const char* text, const char*, unsigned) {
    shown = text;
    return int(plat::kIdOk);
  });
  CDib dib;
  // A file that cannot be opened goes through the same message as a damaged one, and Read returns
  // 0.
  EXPECT_EQ(dib.Read(folder / "none.bmp"), 0);
  EXPECT_EQ(shown, "Read error 1");
}

// A bitmap stored through an archive comes back as a bitmap made from its
// class name alone, reading its own bytes and no more; one cut short is a
// read error that keeps nothing.
TEST(DibTest, AnArchivedBitmapComesBackMadeByItsClassName) {
  CDib dib(3, 2, 24, 0, 0, 0);
  uint8_t* bits = dib.AllocateBits();
  // A different value in each of the 24 bytes, padding included; the largest is 161.
  for (int32_t i = 0; i < dib.ImageSize(); ++i) bits[i] = uint8_t(i * 7);
  CMemorySave stream;
  // A number before the bitmap and one after it show whether Serialize keeps to its own bytes.
  stream.Write<int32_t>(7);
  CArchive store(stream, CArchive::kStore);
  dib.Serialize(store);
  stream.Write<int32_t>(9);

  const CRuntimeClass* type = CRuntimeClass::FromName("CDib");
  ASSERT_NE(type, nullptr);
  // The whole name has to match; its beginning is not enough.
  EXPECT_EQ(CRuntimeClass::FromName("CDi"), nullptr);
  std::unique_ptr<CObject> made(type->CreateObject());
  ASSERT_EQ(made->GetRuntimeClass(), type);
  // Steps over the leading number to where the bitmap starts.
  stream.Seek(4);
  CArchive load(stream, CArchive::kLoad);
  made->Serialize(load);
  // The cast throws if the object made from the name is not a CDib.
  const auto& back = dynamic_cast<const CDib&>(*made);
  EXPECT_EQ(back.Width(), 3);
  EXPECT_EQ(back.Height(), 2);
  EXPECT_EQ(back.BitCount(), 24);
  // Must hold before the bytes are compared, since each copy is made with its own size.
  ASSERT_EQ(back.ImageSize(), dib.ImageSize());
  EXPECT_EQ(std::vector<uint8_t>(back.Bits(), back.Bits() + back.ImageSize()),
            std::vector<uint8_t>(dib.Bits(), dib.Bits() + dib.ImageSize()));
  // The load stopped exactly at the end of the bitmap; a byte more or less would spoil this
  // number.
  EXPECT_EQ(stream.Read<int32_t>(), 9) << "the bitmap's bytes only";

  const std::vector<uint8_t> image = dib.FileImage();
  // The image is 54 + 24 = 78 bytes. Keeping 2 cuts the file header, 40 cuts the information
  // header, and 77 loses the last byte of the pixels.
  for (size_t keep : {size_t(2), size_t(40), image.size() - 1}) {
    CMemorySave cut;
    cut.Write(image.data(), uint32_t(keep));
    // Writing left the position at the end, so it goes back to the start for the load.
    cut.Seek(0);
    CDib reader;
    std::string shown;
    plat::ScopedMessageBoxHook hook([&](const char* text, const char*, unsigned) {
      shown = text;
      return int(plat::kIdOk);
    });
    CArchive cutLoad(cut, CArchive::kLoad);
    reader.Serialize(cutLoad);
    EXPECT_EQ(shown, keep == 2 ? "read error 1" : "Read error 1") << keep << " bytes";
    EXPECT_EQ(reader.Bits(), nullptr) << keep << " bytes";
  }
}
