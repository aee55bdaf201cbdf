/*
 * Supplies the fixtures and pixel helpers that drawing tests are built from. The global
 * environment fills SharedState() before the first test, and Display() hands its display to the
 * helpers that create surfaces. A case typically goes from MakeTarget to ClearTarget and DrawList,
 * then Read copies the target into an Image whose pixels ColorNear compares. MakeTexture and
 * MakeTextureBytes fill textures through a staging surface, while MakePlain fills a system-memory
 * surface directly.
 */
#pragma once
// Drawing tests on the real OpenGL device, headless: one offscreen window and
// display per test program (a context costs a few tenths of a second), shared
// by every case through a GoogleTest environment; each case takes a fresh
// device on a target of the depth and size it needs, draws, reads the target
// back top row first and compares pixels per channel within a tolerance.
// Files named *PixelTest.cpp build into the folder's pixel program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Display.h"
#include "platform/Window.h"

namespace drawtest {

// The device's two vertex layouts, as raw bytes.
struct TLVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
// The vertices are handed over as raw bytes, so padding would shift the fields: 4 floats, 2
// colours and 2 floats make 16 + 8 + 8 = 32.
static_assert(sizeof(TLVertex) == 32);
struct LineVertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
};
static_assert(sizeof(LineVertex) == 24);

struct Shared {
  plat::CWindow window;
  std::shared_ptr<plat::IDisplay> display;
  std::shared_ptr<plat::ISurface> primary;
  std::shared_ptr<plat::ISurface> back;  // the primary's attached back buffer
  int opened = 0;                        // displays opened by this program
};

// The static inside an inline function is one object for the whole program, even when several test
// sources include this header. It is null before SetUp and after TearDown.
inline Shared*& SharedState() {
  static Shared* shared = nullptr;
  return shared;
}

constexpr uint32_t kWindowWidth = 64;
constexpr uint32_t kWindowHeight = 64;

class DrawEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    auto* shared = new Shared;
    // Stored before the first assertion, because a failed ASSERT leaves SetUp at once and TearDown
    // must still find the object to delete it.
    SharedState() = shared;
    ASSERT_TRUE(shared->window.Create("draw tests", kWindowWidth, kWindowHeight, true));
    ASSERT_EQ(plat::GetGLDisplaySystem().CreateDisplay(nullptr, &shared->display), plat::kDxOk);
    ASSERT_EQ(shared->display->SetCooperativeLevel(&shared->window, plat::kCoopNormal | plat::kCoopMultithreaded),
              plat::kDxOk);
    plat::SurfaceDesc desc;
    // Describes a flipping primary with one back buffer. The back buffer isn't created on its own
    // but fetched from the primary afterwards.
    desc.flags = plat::kDescCaps | plat::kDescBackBufferCount;
    desc.caps = plat::kCapsPrimarySurface | plat::kCapsFlip | plat::kCapsComplex | plat::kCaps3DDevice;
    desc.backBufferCount = 1;
    ASSERT_EQ(shared->display->CreateSurface(desc, &shared->primary), plat::kDxOk);
    ASSERT_EQ(shared->primary->GetAttachedSurface(plat::kCapsBackBuffer, &shared->back), plat::kDxOk);
    ++shared->opened;
  }
  void TearDown() override {
    delete SharedState();
    SharedState() = nullptr;
  }
};

// An inline variable is initialised once per program, so the environment is registered once
// however many sources include the header. GoogleTest owns the object and deletes it.
inline ::testing::Environment* const kDrawEnvironment = ::testing::AddGlobalTestEnvironment(new DrawEnvironment);

// Usable only between SetUp and TearDown, since it dereferences the shared pointers without a
// check.
inline plat::IDisplay& Display() { return *SharedState()->display; }

inline plat::PixelFormat Format32() { return plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0); }
inline plat::PixelFormat Format16() { return plat::MakeRGBFormat(16, 0xF800, 0x07E0, 0x1F, 0); }

// A render target with its z-buffer and a device in Direct3D 7's default states.
struct Target {
  std::shared_ptr<plat::ISurface> surface;
  std::shared_ptr<plat::ISurface> zbuffer;
  std::shared_ptr<plat::IDevice> device;
  uint32_t width = 0, height = 0;
};

// Builds the colour surface first, then the optional z-buffer, then the device. A zBits of 0
// leaves the target without depth, and a bits value other than 16 gives the 32-bit format. If the
// colour surface fails, the returned target has no device either, so it can't be drawn on.
inline Target MakeTarget(uint32_t width = 32, uint32_t height = 32, uint32_t bits = 32, uint32_t zBits = 24) {
  Target t;
  t.width = width;
  t.height = height;
  plat::SurfaceDesc desc;
  desc.flags = plat::kDescCaps | plat::kDescWidth | plat::kDescHeight | plat::kDescPixelFormat;
  desc.caps = plat::kCapsOffscreenPlain | plat::kCaps3DDevice | plat::kCapsVideoMemory;
  desc.width = width;
  desc.height = height;
  desc.pixelFormat = bits == 16 ? Format16() : Format32();
  EXPECT_EQ(Display().CreateSurface(desc, &t.surface), plat::kDxOk);
  if (!t.surface) return t;
  if (zBits != 0) {
    plat::SurfaceDesc z;
    z.flags = plat::kDescCaps | plat::kDescWidth | plat::kDescHeight | plat::kDescPixelFormat;
    z.caps = plat::kCapsZBuffer | plat::kCapsVideoMemory;
    z.width = width;
    z.height = height;
    z.pixelFormat = plat::MakeZFormat(zBits, 0);
    EXPECT_EQ(Display().CreateSurface(z, &t.zbuffer), plat::kDxOk);
    // Attached before CreateDevice, so that the device starts on a target that already has its
    // depth buffer.
    EXPECT_EQ(t.surface->AddAttachedSurface(t.zbuffer), plat::kDxOk);
  }
  EXPECT_EQ(Display().CreateDevice(plat::kHardwareDeviceGuid, t.surface, &t.device), plat::kDxOk);
  return t;
}

// The surface's pixels as 0xAARRGGBB, top row first (16-bit channels widened).
inline std::vector<uint32_t> ReadPixels(plat::ISurface& surface) {
  plat::SurfaceDesc desc;
  std::vector<uint32_t> out;
  // A failed lock gives an empty vector, which Image::At then turns into an exception instead of a
  // stray read.
  if (surface.Lock(nullptr, &desc, plat::kLockWait | plat::kLockReadOnly) != plat::kDxOk) return out;
  const plat::PixelFormat& f = desc.pixelFormat;
  out.resize(size_t(desc.width) * desc.height);
  for (uint32_t y = 0; y < desc.height; ++y) {
    // Rows are stepped by the pitch, which can be larger than the width times the pixel size.
    const uint8_t* row = static_cast<const uint8_t*>(desc.pixels) + size_t(y) * size_t(desc.pitch);
    for (uint32_t x = 0; x < desc.width; ++x) {
      uint32_t p = 0;
      // p starts at zero, so on a little-endian machine a 2-byte pixel fills the low half and
      // leaves the high half clear, as the format's masks expect.
      std::memcpy(&p, row + size_t(x) * (f.bitCount / 8), f.bitCount / 8);
      // Finds the mask's lowest bit and its width, then scales the value to 0-255 with rounding.
      // For 0xF800 the shift is 11 and the width 5, so a raw 16 becomes (16 * 255 + 15) / 31 =
      // 132. An empty mask returns early because the search for its lowest bit would not end. The
      // width search shifts a 64-bit value, since for a mask that reaches bit 31 the shift count
      // gets to 32.
      auto channel = [&](uint32_t mask) -> uint32_t {
        if (mask == 0) return 255;
        uint32_t shift = 0, bits = 0;
        while (((mask >> shift) & 1) == 0) ++shift;
        while ((uint64_t(mask) >> (shift + bits)) & 1) ++bits;
        uint32_t v = (p & mask) >> shift;
        return bits >= 8 ? (v >> (bits - 8)) : (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
      };
      uint32_t a = (f.flags & plat::kPfAlphaPixels) ? channel(f.aMask) : 255;
      out[size_t(y) * desc.width + x] = a << 24 | channel(f.rMask) << 16 | channel(f.gMask) << 8 | channel(f.bMask);
    }
  }
  surface.Unlock(nullptr);
  return out;
}

inline std::string Hex(uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", c);
  return text;
}

// Whether every colour channel (and alpha unless ignored) lies within `tolerance`.
inline ::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance = 1,
                                            bool withAlpha = false) {
  // Stopping at 24 leaves out the alpha byte in bits 24-31. With the default tolerance 0x7F and
  // 0x80 count as equal, while 0x7E and 0x80 don't.
  for (int shift = 0; shift < (withAlpha ? 32 : 24); shift += 8) {
    int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
    if (a - e > tolerance || e - a > tolerance)
      return ::testing::AssertionFailure()
             << "pixel " << Hex(actual) << ", expected " << Hex(expected) << " (±" << tolerance << ")";
  }
  return ::testing::AssertionSuccess();
}

struct Image {
  std::vector<uint32_t> pixels;
  uint32_t width = 0, height = 0;
  // The bounds check covers the combined index, so x must be below width: in a 32-wide image
  // At(32, 0) gives the pixel at (0, 1).
  uint32_t At(uint32_t x, uint32_t y) const { return pixels.at(size_t(y) * width + x); }
};

inline Image Read(const Target& t) { return Image{ReadPixels(*t.surface), t.width, t.height}; }

// An axis-aligned quad as two triangles (screen-clockwise corners 0, 1, 2, 3:
// top-left, top-right, bottom-right, bottom-left).
inline std::vector<TLVertex> Quad(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.5f,
                                  float rhw = 1.0f) {
  // Both triangles repeat corners 0 and 2, the ends of the shared diagonal. Texture coordinates
  // run from 0 to 1 across the quad, and specular adds no colour.
  return {{x0, y0, z, rhw, color, 0xFF000000u, 0, 0}, {x1, y0, z, rhw, color, 0xFF000000u, 1, 0},
          {x1, y1, z, rhw, color, 0xFF000000u, 1, 1}, {x0, y0, z, rhw, color, 0xFF000000u, 0, 0},
          {x1, y1, z, rhw, color, 0xFF000000u, 1, 1}, {x0, y1, z, rhw, color, 0xFF000000u, 0, 1}};
}

inline plat::DxResult DrawList(plat::IDevice& device, const std::vector<TLVertex>& v) {
  // The count passed is in vertices, not triangles: 6 for one Quad.
  return device.DrawPrimitive(plat::kPrimTriangleList, plat::kFvfTLVertex, v.data(), uint32_t(v.size()), 0);
}

inline void ClearTarget(const Target& t, uint32_t color, float z = 1.0f) {
  // The z-buffer flag is added only when the target has one; without it the z argument goes along
  // but isn't asked for.
  uint32_t flags = plat::kClearTarget | (t.zbuffer ? plat::kClearZBuffer : 0);
  EXPECT_EQ(t.device->Clear(0, nullptr, flags, color, z, 0), plat::kDxOk);
}

// A texture of `format` whose texel (x, y) of level `level` is `texel(x, y,
// level)` (raw, in the format), loaded the way the game loads them: written
// into a system-memory staging texture, then loaded into the device's.
inline std::shared_ptr<plat::ISurface> MakeTexture(
    plat::IDevice& device, const plat::PixelFormat& format, uint32_t width, uint32_t height, uint32_t levels,
    const std::function<uint32_t(uint32_t x, uint32_t y, uint32_t level)>& texel) {
  // The staging and device textures differ only in their extra caps, so size, format and level
  // count match for LoadTexture.
  auto make = [&](uint32_t extraCaps) {
    plat::SurfaceDesc desc;
    desc.flags = plat::kDescCaps | plat::kDescWidth | plat::kDescHeight | plat::kDescPixelFormat;
    desc.caps = plat::kCapsTexture | extraCaps | (levels > 1 ? plat::kCapsMipMap | plat::kCapsComplex : 0);
    desc.width = width;
    desc.height = height;
    desc.pixelFormat = format;
    if (levels > 1) {
      desc.flags |= plat::kDescMipMapCount;
      desc.mipMapCount = levels;
    }
    std::shared_ptr<plat::ISurface> surface;
    EXPECT_EQ(Display().CreateSurface(desc, &surface), plat::kDxOk);
    return surface;
  };
  auto staging = make(plat::kCapsSystemMemory);
  auto texture = make(plat::kCapsWriteOnly);
  if (!staging || !texture) return nullptr;
  std::shared_ptr<plat::ISurface> level = staging;
  // Walks the mip chain from the top level down. Each pass starts with a null next, and the loop
  // ends when no smaller level is put there, which is why the result of GetAttachedSurface isn't
  // checked. For 3 levels of an 8 x 8 texture, texel is called over 8 x 8, 4 x 4 and 2 x 2 texels.
  for (uint32_t l = 0; level; ++l) {
    plat::SurfaceDesc desc;
    EXPECT_EQ(level->Lock(nullptr, &desc, plat::kLockWait | plat::kLockWriteOnly), plat::kDxOk);
    const uint32_t bytes = desc.pixelFormat.bitCount / 8;
    for (uint32_t y = 0; y < desc.height; ++y)
      for (uint32_t x = 0; x < desc.width; ++x) {
        uint32_t v = texel(x, y, l);
        std::memcpy(static_cast<uint8_t*>(desc.pixels) + size_t(y) * size_t(desc.pitch) + x * bytes, &v, bytes);
      }
    EXPECT_EQ(level->Unlock(nullptr), plat::kDxOk);
    std::shared_ptr<plat::ISurface> next;
    level->GetAttachedSurface(plat::kCapsMipMap, &next);
    level = next;
  }
  EXPECT_EQ(device.LoadTexture(texture.get(), staging.get()), plat::kDxOk);
  return texture;
}

}  // namespace drawtest

namespace drawtest {

// A texture whose top level holds `bytes` as they stand (rows of pixels, or
// rows of 4 x 4 blocks for a compressed format).
inline std::shared_ptr<plat::ISurface> MakeTextureBytes(plat::IDevice& device, const plat::PixelFormat& format,
                                                        uint32_t width, uint32_t height,
                                                        const std::vector<uint8_t>& bytes) {
  const bool compressed = (format.flags & plat::kPfFourCC) != 0;
  // Block formats are sized in whole 4 x 4 blocks, 8 bytes each for DXT1 and 16 otherwise: a DXT1
  // row 6 pixels wide is (6 + 3) / 4 = 2 blocks, 16 bytes. An uncompressed 16-bit row of 6 pixels
  // is 12 bytes.
  const uint32_t rowBytes = compressed ? std::max(1u, (width + 3) / 4) * (format.fourCC == plat::kFourCCDXT1 ? 8 : 16)
                                       : width * format.bitCount / 8;
  const uint32_t rows = compressed ? std::max(1u, (height + 3) / 4) : height;
  auto make = [&](uint32_t extraCaps) {
    plat::SurfaceDesc desc;
    desc.flags = plat::kDescCaps | plat::kDescWidth | plat::kDescHeight | plat::kDescPixelFormat;
    desc.caps = plat::kCapsTexture | extraCaps;
    desc.width = width;
    desc.height = height;
    desc.pixelFormat = format;
    std::shared_ptr<plat::ISurface> surface;
    EXPECT_EQ(Display().CreateSurface(desc, &surface), plat::kDxOk);
    return surface;
  };
  auto staging = make(plat::kCapsSystemMemory);
  auto texture = make(plat::kCapsWriteOnly);
  // With too few bytes the copy below would read past the vector, so that case returns null;
  // surplus bytes are ignored.
  if (!staging || !texture || bytes.size() < size_t(rowBytes) * rows) return nullptr;
  plat::SurfaceDesc desc;
  EXPECT_EQ(staging->Lock(nullptr, &desc, plat::kLockWait | plat::kLockWriteOnly), plat::kDxOk);
  // Source rows are tightly packed while the surface's rows lie a pitch apart, so they are copied
  // one by one.
  for (uint32_t r = 0; r < rows; ++r)
    std::memcpy(static_cast<uint8_t*>(desc.pixels) + size_t(r) * size_t(desc.pitch),
                bytes.data() + size_t(r) * rowBytes, rowBytes);
  EXPECT_EQ(staging->Unlock(nullptr), plat::kDxOk);
  EXPECT_EQ(device.LoadTexture(texture.get(), staging.get()), plat::kDxOk);
  return texture;
}

// A surface of CPU pixels (system memory), 0xAARRGGBB-filled by `pixel(x, y)`
// and packed into `format`.
inline std::shared_ptr<plat::ISurface> MakePlain(uint32_t width, uint32_t height, const plat::PixelFormat& format,
                                                 const std::function<uint32_t(uint32_t x, uint32_t y)>& pixel) {
  plat::SurfaceDesc desc;
  desc.flags = plat::kDescCaps | plat::kDescWidth | plat::kDescHeight | plat::kDescPixelFormat;
  desc.caps = plat::kCapsOffscreenPlain | plat::kCapsSystemMemory;
  desc.width = width;
  desc.height = height;
  desc.pixelFormat = format;
  std::shared_ptr<plat::ISurface> surface;
  EXPECT_EQ(Display().CreateSurface(desc, &surface), plat::kDxOk);
  if (!surface) return nullptr;
  plat::SurfaceDesc locked;
  EXPECT_EQ(surface->Lock(nullptr, &locked, plat::kLockWait | plat::kLockWriteOnly), plat::kDxOk);
  const uint32_t bytes = format.bitCount / 8;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Formats that aren't 2 bytes wide take the ARGB value as it stands, whatever their masks
      // say.
      uint32_t argb = pixel(x, y), v = argb;
      if (bytes == 2) {
        // Keeps the top bits of an 8-bit value without rounding: 0x80 under the mask 0xF800 is
        // 0x80 >> 3 = 16, shifted by 11 to 0x8000. A mask of 0 skips the search loop and yields 0,
        // so a format without alpha drops it.
        auto pack = [&](uint32_t mask, uint32_t value) {
          uint32_t shift = 0, bits = 0;
          while (mask && ((mask >> shift) & 1) == 0) ++shift;
          while ((uint64_t(mask) >> (shift + bits)) & 1) ++bits;
          return mask ? ((value >> (8 - bits)) << shift) & mask : 0u;
        };
        v = pack(format.rMask, (argb >> 16) & 0xFF) | pack(format.gMask, (argb >> 8) & 0xFF) |
            pack(format.bMask, argb & 0xFF) | pack(format.aMask, argb >> 24);
      }
      std::memcpy(static_cast<uint8_t*>(locked.pixels) + size_t(y) * size_t(locked.pitch) + x * bytes, &v, bytes);
    }
  EXPECT_EQ(surface->Unlock(nullptr), plat::kDxOk);
  return surface;
}

}  // namespace drawtest
