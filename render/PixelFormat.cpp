/*
 * Converts 0xAARRGGBB colours to and from a surface's pixels by way of a bit count and shift
 * derived from each channel's mask. FromMasks must succeed before Pack or Unpack, since their
 * shifts by 8 minus the bit count need at most 8 bits.
 */
#include "render/PixelFormat.h"

#include <bit>

#include "platform/Display.h"

namespace {

bool SetChannel(SPixelFormat::SChannel& channel, uint32_t mask) {
  channel.mask = mask;
  channel.bits = std::popcount(mask);
  // std::countr_zero gives 32 for an empty mask, which is no valid shift for a 32-bit pixel. Mask
  // 0x07E0 gives 6 bits and shift 5.
  channel.shift = mask ? std::countr_zero(mask) : 0;
  return channel.bits <= 8;
}

uint32_t PackChannel(const SPixelFormat::SChannel& channel, uint32_t value) {
  if (channel.bits == 0) return 0;
  // Keeps the top bits: with 6 bits at shift 5, 0xFF becomes 0x3F and lands as 0x07E0.
  return ((value >> (8 - channel.bits)) << channel.shift) & channel.mask;
}

uint32_t UnpackChannel(const SPixelFormat::SChannel& channel, uint32_t pixel) {
  if (channel.bits == 0) return 0;
  // The bits lost in packing are not restored, so a full 6-bit channel reads 0xFC, not 0xFF.
  return ((pixel & channel.mask) >> channel.shift) << (8 - channel.bits);
}

}  // namespace

bool SPixelFormat::FromMasks(uint32_t flags, uint32_t alphaMask, uint32_t redMask, uint32_t greenMask,
                             uint32_t blueMask) {
  *this = SPixelFormat();
  if (!(flags & plat::kPfRGB)) return false;
  // Every channel is set even after a refusal, so that the fields never mix two formats.
  const bool a = SetChannel(alpha, alphaMask);
  const bool r = SetChannel(red, redMask);
  const bool g = SetChannel(green, greenMask);
  const bool b = SetChannel(blue, blueMask);
  return a && r && g && b;
}

uint32_t SPixelFormat::Pack(uint32_t argb) const {
  return PackChannel(alpha, argb >> 24) | PackChannel(red, (argb >> 16) & 0xFF) |
         PackChannel(green, (argb >> 8) & 0xFF) | PackChannel(blue, argb & 0xFF);
}

uint32_t SPixelFormat::Unpack(uint32_t pixel) const {
  return UnpackChannel(alpha, pixel) << 24 | UnpackChannel(red, pixel) << 16 | UnpackChannel(green, pixel) << 8 |
         UnpackChannel(blue, pixel);
}

bool SPixelFormat::FromDDPixelFormat(const plat::PixelFormat& format) {
  return FromMasks(format.flags, format.aMask, format.rMask, format.gMask, format.bMask);
}
