/*
 * Converts a list of colours into a CDib, which then supplies the file bytes or writes the file
 * itself. Build and WriteFile share MakeDib, which checks the picture and returns null when it
 * cannot be stored; they turn that null into an empty vector or false. The bitmap lives only for
 * the one call.
 */
#include "tools/BmpWriter.h"

#include <memory>

#include "environment/Dib.h"

namespace {

std::unique_ptr<CDib> MakeDib(const SBmpPicture& p, int32_t bitCount) {
  if (p.width < 1 || p.height < 1 || p.width > CDib::kMaxSide || p.height > CDib::kMaxSide) return nullptr;
  // Both sides are known to be positive here, so the casts to size_t cannot wrap.
  if (p.pixels.size() != size_t(p.width) * size_t(p.height)) return nullptr;
  if (bitCount != 16 && bitCount != 24 && bitCount != 32) return nullptr;
  const bool wide = bitCount == 32;
  auto dib = std::make_unique<CDib>(p.width, p.height, bitCount, wide ? 0xFF0000u : 0xF800u, wide ? 0xFF00u : 0x7E0u,
                                    wide ? 0xFFu : 0x1Fu);
  if (!dib->AllocateBits()) return nullptr;
  const uint32_t rowBytes = CDib::RowBytes(p.width, bitCount);
  for (int32_t y = 0; y < p.height; ++y) {
    // Rows are stored bottom-up.
    uint8_t* row = dib->Bits() + size_t(p.height - 1 - y) * rowBytes;
    for (int32_t x = 0; x < p.width; ++x) {
      const uint32_t c = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
      const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      if (bitCount == 16) {
        // Drops the low bits of each channel: 0xFF8040 gives 31, 32 and 8, packed as 0xFC08 and
        // stored as bytes 08 FC.
        const uint16_t v = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        row[2 * x] = uint8_t(v);
        row[2 * x + 1] = uint8_t(v >> 8);
      } else {
        uint8_t* px = row + size_t(x) * size_t(bitCount / 8);
        px[0] = uint8_t(b);
        px[1] = uint8_t(g);
        px[2] = uint8_t(r);
        if (wide) px[3] = 0;
      }
    }
  }
  return dib;
}

}  // namespace

std::vector<uint8_t> SBmpPicture::Build(int32_t bitCount) const {
  const auto dib = MakeDib(*this, bitCount);
  return dib ? dib->FileImage() : std::vector<uint8_t>{};
}

bool SBmpPicture::WriteFile(const std::string& path, int32_t bitCount) const {
  const auto dib = MakeDib(*this, bitCount);
  return dib && dib->Write(path) == 1;
}
