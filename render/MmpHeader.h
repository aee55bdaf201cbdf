#pragma once
// The 76-byte header of a ".mmp" texture (file or archive entry) and the
// texture-format keys its format code shares with the device's format map.
#include <cstddef>
#include <cstdint>

#include "platform/Display.h"

// RGB formats are keyed by their bit counts as four hex digits: red, green,
// blue, alpha. A compressed format is keyed by its FOURCC.
constexpr uint32_t kTexFormat565 = 0x5650;
constexpr uint32_t kTexFormat555 = 0x5550;
constexpr uint32_t kTexFormat1555 = 0x5551;
constexpr uint32_t kTexFormat4444 = 0x4444;
constexpr uint32_t kTexFormat8888 = 0x8888;

// FOURCCs are the four characters read little-endian ("DXT1" -> 0x31545844).
constexpr uint32_t kTexFormatDXT1 = plat::kFourCCDXT1;
constexpr uint32_t kTexFormatDXT2 = plat::kFourCCDXT2;
constexpr uint32_t kTexFormatDXT3 = plat::kFourCCDXT3;
constexpr uint32_t kTexFormatPNT2 = plat::MakeFourCC('P', 'N', 'T', '2');
constexpr uint32_t kTexFormatPNT3 = plat::MakeFourCC('P', 'N', 'T', '3');

// True for a code whose first three characters are "DXT".
constexpr bool IsDXTFormat(uint32_t code) { return (code & 0x00FFFFFFu) == (kTexFormatDXT1 & 0x00FFFFFFu); }

// The channel bit counts as a key: 5-6-5 (any alpha count passes only where
// the caller allows it), 5-5-5 with 0 or 1 alpha bit, 4-4-4-4, 8-8-8-8; 0 for
// anything else.
uint32_t TextureKeyFromBits(int32_t red, int32_t green, int32_t blue, int32_t alpha);

struct SMmpHeader {
  uint8_t magic[4];  // "MMP" and a zero byte; written, not checked
  int32_t width;
  int32_t height;
  int32_t mipLevels;
  uint32_t format;  // a key above, "PNT2"/"PNT3", or 0
  int32_t bitsPerPixel;
  uint32_t alphaMask;
  int32_t alphaShift;
  int32_t alphaBits;
  uint32_t redMask;
  int32_t redShift;
  int32_t redBits;
  uint32_t greenMask;
  int32_t greenShift;
  int32_t greenBits;
  uint32_t blueMask;
  int32_t blueShift;
  int32_t blueBits;
  int32_t extraLength;  // bytes of extra data after the header
};
static_assert(sizeof(SMmpHeader) == 76);
static_assert(offsetof(SMmpHeader, format) == 16);
static_assert(offsetof(SMmpHeader, alphaMask) == 24);
static_assert(offsetof(SMmpHeader, redMask) == 36);
static_assert(offsetof(SMmpHeader, blueBits) == 68);
static_assert(offsetof(SMmpHeader, extraLength) == 72);

// The key of the form a header's pixels decode to (a DXT header's bit counts
// describe its decoded form); 0 when none fits.
uint32_t MmpDecodedKey(const SMmpHeader& header);

// The bits per pixel a file of that format stores: 16 for the 16-bit keys, 32
// for 0x8888 and the packed pictures, 4 for "DXT1", 8 for "DXT2" and "DXT3";
// 0 for a code no texture is stored in.
int32_t MmpStoredBits(uint32_t format);

// Bytes of level k: (width >> k) × (height >> k) × bits / 8, in 64 bits.
uint64_t MmpLevelBytes(const SMmpHeader& header, int32_t level);
// Where level k starts after the extra data: the sum of the sizes of the
// levels before it.
uint64_t MmpLevelOffset(const SMmpHeader& header, int32_t level);

// The biggest side a texture file may have.
constexpr int32_t kMaxTextureSide = 16384;
// The most mip levels a texture file may list.
constexpr int32_t kMaxTextureLevels = 16;

// The header of a texture file of `size` bytes when it holds together: at
// least 76 bytes, 1 to 16 levels, sides 1 to 16384, the bits per pixel its
// format stores, and the extra data and every level within the bytes. Null
// otherwise: nothing past `size` is read.
const SMmpHeader* CheckMmp(const void* data, size_t size);
