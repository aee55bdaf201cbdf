#pragma once
// The channel layout of an RGB surface format, for packing 0xAARRGGBB colours
// into pixels and back.
#include <cstdint>

namespace plat {
struct PixelFormat;
}

struct SPixelFormat {
  struct SChannel {
    uint32_t mask = 0;
    int32_t bits = 0;
    int32_t shift = 0;
  };
  SChannel alpha, red, green, blue;

  // False (and nothing usable) for a format without the RGB flag or with a
  // channel wider than 8 bits.
  bool FromDDPixelFormat(const plat::PixelFormat& format);
  bool FromMasks(uint32_t flags, uint32_t alphaMask, uint32_t redMask, uint32_t greenMask, uint32_t blueMask);

  // Each channel's top bits shifted into place.
  uint32_t Pack(uint32_t argb) const;
  // The channels back at the top of their bytes, the low bits zero; a channel
  // the format lacks reads 0.
  uint32_t Unpack(uint32_t pixel) const;
};
