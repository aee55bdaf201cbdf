/*
 * Turns channel bit counts into format keys, works out the bytes of each mip level, and checks
 * that a texture's header agrees with the bytes that hold it. CheckMmp ties these together: it
 * compares the bits per pixel with MmpStoredBits, then asks MmpLevelOffset for the offset past the
 * last level, which is the size of all levels.
 */
#include "render/MmpHeader.h"

#include <cstring>

uint32_t TextureKeyFromBits(int32_t red, int32_t green, int32_t blue, int32_t alpha) {
  if (red == 5 && green == 6 && blue == 5) return kTexFormat565;
  if (red == 5 && green == 5 && blue == 5) return alpha == 0 ? kTexFormat555 : alpha == 1 ? kTexFormat1555 : 0;
  if (red == 4 && green == 4 && blue == 4 && alpha == 4) return kTexFormat4444;
  if (red == 8 && green == 8 && blue == 8 && alpha == 8) return kTexFormat8888;
  return 0;
}

uint32_t MmpDecodedKey(const SMmpHeader& header) {
  // Unlike the device's formats, a decoded 5-6-5 carries no alpha bits.
  if (header.redBits == 5 && header.greenBits == 6 && header.blueBits == 5 && header.alphaBits != 0) return 0;
  return TextureKeyFromBits(header.redBits, header.greenBits, header.blueBits, header.alphaBits);
}

int32_t MmpStoredBits(uint32_t format) {
  switch (format) {
    case kTexFormat565:
    case kTexFormat555:
    case kTexFormat1555:
    case kTexFormat4444: return 16;
    case kTexFormat8888:
    case kTexFormatPNT2:
    case kTexFormatPNT3: return 32;
    case kTexFormatDXT1: return 4;
    case kTexFormatDXT2:
    case kTexFormatDXT3: return 8;
    default: return 0;
  }
}

uint64_t MmpLevelBytes(const SMmpHeader& header, int32_t level) {
  // A shift of 32 or more is undefined, and a negative side would become a huge unsigned factor. A
  // side may still shift down to 0, which leaves the level without bytes: 8 x 2 at 16 bits takes
  // 32, 8 and 0 bytes.
  if (level < 0 || level >= 32 || header.width <= 0 || header.height <= 0 || header.bitsPerPixel <= 0) return 0;
  return uint64_t(header.width >> level) * uint64_t(header.height >> level) * uint64_t(header.bitsPerPixel) / 8;
}

uint64_t MmpLevelOffset(const SMmpHeader& header, int32_t level) {
  uint64_t offset = 0;
  for (int32_t k = 0; k < level; ++k) offset += MmpLevelBytes(header, k);
  return offset;
}

const SMmpHeader* CheckMmp(const void* data, size_t size) {
  if (data == nullptr || size < sizeof(SMmpHeader)) return nullptr;
  // Archive entries may sit at any offset: the fields are read by copy.
  SMmpHeader h;
  std::memcpy(&h, data, sizeof h);
  if (h.mipLevels < 1 || h.mipLevels > kMaxTextureLevels) return nullptr;
  if (h.width < 1 || h.height < 1 || h.width > kMaxTextureSide || h.height > kMaxTextureSide) return nullptr;
  const int32_t bits = MmpStoredBits(h.format);
  // An unknown format is refused by its 0 bits, or a header with 0 bits per pixel would match it.
  // A negative extraLength would wrap in the unsigned sum below.
  if (bits == 0 || h.bitsPerPixel != bits || h.extraLength < 0) return nullptr;
  const uint64_t need = sizeof(SMmpHeader) + uint64_t(h.extraLength) + MmpLevelOffset(h, h.mipLevels);
  if (need > size) return nullptr;
  return static_cast<const SMmpHeader*>(data);
}
