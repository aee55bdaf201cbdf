/*
 * Builds MMP texture files in memory: header, extra bytes, then the mip levels from largest to
 * smallest. WriteMmp makes the levels itself by halving an ARGB picture and converts each to the
 * wanted format, while WriteDxtMmp takes levels already compressed. Both return an empty vector
 * for arguments they refuse. The block helpers make single-colour data to feed WriteDxtMmp.
 */
#include "tools/MmpWriter.h"

#include <algorithm>
#include <cstring>

#include "render/GraphicsProcessor.h"
#include "render/MmpHeader.h"
#include "render/Texture.h"

namespace {

std::vector<uint8_t> HeaderBytes(const SMmpHeader& header, const std::vector<uint8_t>& extra) {
  // Sized once: g++ 12 warns falsely on an insert that grows a copied header.
  std::vector<uint8_t> file(sizeof header + extra.size());
  std::memcpy(file.data(), &header, sizeof header);
  std::copy(extra.begin(), extra.end(), file.begin() + sizeof header);
  return file;
}

SMmpHeader MakeHeader(int32_t width, int32_t height, int32_t levels, uint32_t format, size_t extra) {
  SMmpHeader header{};
  // Four bytes, so the string's closing zero is part of the magic.
  std::memcpy(header.magic, "MMP", 4);
  header.width = width;
  header.height = height;
  header.mipLevels = levels;
  FillMmpFormat(header, format);
  header.extraLength = int32_t(extra);
  return header;
}

// 8888 also ends up as kPixelNone, which is why WriteMmp checks for that format separately.
int32_t ModeOf(uint32_t format) {
  switch (format) {
    case kTexFormat565: return kPixel565;
    case kTexFormat1555: return kPixel1555;
    case kTexFormat4444: return kPixel4444;
    default: return kPixelNone;
  }
}

// Keeps the top 5, 6 and 5 bits and ignores anything above bit 23: 0xFF8040 gives 31, 32 and 8,
// packed as 0xFC08.
uint16_t Pack565(uint32_t rgb) {
  return uint16_t(((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F));
}

}  // namespace

std::vector<uint8_t> WriteMmp(int32_t width, int32_t height, const std::vector<uint32_t>& argb, uint32_t format,
                              int32_t levels, const std::vector<uint8_t>& extra) {
  const int32_t mode = ModeOf(format);
  if (width < 1 || height < 1 || argb.size() != size_t(width) * size_t(height)) return {};
  if (mode == kPixelNone && format != kTexFormat8888) return {};
  // Counts levels until the shorter side would reach zero: 8x8 has 4, 8x4 has 3.
  int32_t full = 1;
  while ((width >> full) >= 1 && (height >> full) >= 1) ++full;
  if (levels == 0) levels = full;
  // HalveMip takes one side length, so more than one level needs a square picture; 8x4 with levels
  // 0 asks for 3 and is refused.
  if (levels < 1 || levels > full || (levels > 1 && width != height)) return {};

  CGraphicsProcessor processor;
  std::vector<uint8_t> file = HeaderBytes(MakeHeader(width, height, levels, format, extra.size()), extra);
  std::vector<uint32_t> image = argb, next;
  for (int32_t k = 0; k < levels; ++k) {
    if (k > 0) {
      next.resize(size_t(width >> k) * size_t(height >> k));
      processor.HalveMip(next.data(), image.data(), width >> k);
      image.swap(next);
    }
    const size_t at = file.size();
    if (format == kTexFormat8888) {
      file.resize(at + image.size() * 4);
      // Written by shifts, lowest byte first on any machine: 0x11223344 becomes 44 33 22 11.
      for (size_t i = 0; i < image.size(); ++i)
        for (int b = 0; b < 4; ++b) file[at + 4 * i + size_t(b)] = uint8_t(image[i] >> (8 * b));
    } else {
      file.resize(at + image.size() * 2);
      processor.ConvertPixels(file.data() + at, image.data(), mode, image.size());
    }
  }
  return file;
}

std::vector<uint8_t> WriteDxtMmp(int32_t width, int32_t height, uint32_t fourCC,
                                 const std::vector<std::vector<uint8_t>>& levels, const std::vector<uint8_t>& extra) {
  if (fourCC != kTexFormatDXT1 && fourCC != kTexFormatDXT3) return {};
  if (width < 1 || height < 1 || levels.empty()) return {};
  // The header is first filled as for a plain 16-bit format, then format and bit depth are
  // replaced. That must come before MmpLevelBytes, which reads this header.
  SMmpHeader header = MakeHeader(width, height, int32_t(levels.size()),
                                 fourCC == kTexFormatDXT1 ? kTexFormat565 : kTexFormat4444, extra.size());
  header.format = fourCC;
  header.bitsPerPixel = MmpStoredBits(fourCC);
  std::vector<uint8_t> file = HeaderBytes(header, extra);
  for (size_t k = 0; k < levels.size(); ++k) {
    const uint64_t bytes = MmpLevelBytes(header, int32_t(k));
    // A short level fails the whole file; a longer one is cut to its computed size.
    if (levels[k].size() < bytes) return {};
    file.insert(file.end(), levels[k].begin(), levels[k].begin() + ptrdiff_t(bytes));
  }
  return file;
}

std::vector<uint8_t> SolidDxt1Block(uint32_t rgb) {
  const uint16_t c = Pack565(rgb);
  // Both ends the colour, first above second is not needed: every index 0.
  return {uint8_t(c), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 8), 0, 0, 0, 0};
}

std::vector<uint8_t> SolidDxt3Block(uint32_t rgb, uint32_t alpha4) {
  // Doubles the 4-bit alpha, so 0xA becomes 0xAA; eight such bytes cover the block's 16 texels and
  // precede the colour half.
  const uint8_t a = uint8_t((alpha4 & 0xF) | (alpha4 & 0xF) << 4);
  std::vector<uint8_t> block(8, a);
  const std::vector<uint8_t> colour = SolidDxt1Block(rgb);
  block.insert(block.end(), colour.begin(), colour.end());
  return block;
}

// A block covers 4x4 texels, so a 16x16 level takes a count of 16.
std::vector<uint8_t> RepeatBlock(const std::vector<uint8_t>& block, size_t count) {
  std::vector<uint8_t> out;
  out.reserve(block.size() * count);
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), block.begin(), block.end());
  return out;
}
