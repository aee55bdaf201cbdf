// Surfaces of the OpenGL display: blits, texture formats and mip levels, and
// the present pass through the gamma ramp.
#include <array>
#include <thread>

#include "tests/platform/DrawHarness.h"

namespace {

using namespace drawtest;
using namespace plat;

uint32_t Widen(uint32_t v, uint32_t bits) {
  if (bits == 0) return 255;
  return (v * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1);
}

// Draws `texture` over a 4 x 4 target with texel centres on pixel centres, and
// reads back the colours, or the alpha replicated into the colour.
Image DrawTexels(Target& t, const std::shared_ptr<ISurface>& texture, bool alpha) {
  EXPECT_EQ(t.device->SetTexture(0, texture), kDxOk);
  EXPECT_EQ(t.device->SetTextureStageState(0, kTssColorOp, alpha ? kTopSelectArg1 : kTopModulate), kDxOk);
  EXPECT_EQ(t.device->SetTextureStageState(0, kTssColorArg1, kTaTexture | (alpha ? kTaAlphaReplicate : 0)), kDxOk);
  ClearTarget(t, 0xFF000000u);
  EXPECT_EQ(DrawList(*t.device, Quad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFFu)), kDxOk);
  return Read(t);
}

// Each RGB format's texels, colour and alpha, in the layouts the texture files use.
TEST(SurfacePixels, TexelsOfEachFormat) {
  Target t = MakeTarget(4, 4);
  struct Case {
    const char* name;
    PixelFormat format;
  } cases[] = {
      {"5-6-5", MakeRGBFormat(16, 0xF800, 0x07E0, 0x001F, 0)},
      {"X-5-5-5", MakeRGBFormat(16, 0x7C00, 0x03E0, 0x001F, 0)},
      {"1-5-5-5", MakeRGBFormat(16, 0x7C00, 0x03E0, 0x001F, 0x8000)},
      {"4-4-4-4", MakeRGBFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000)},
      {"8-8-8-8", MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelFormat& f = c.format;
    auto raw = [&](uint32_t x, uint32_t y) {
      uint32_t i = y * 4 + x;
      return f.bitCount == 32 ? (i * 0x10u) << 24 | (i * 0x0Fu) << 16 | (255 - i * 0x0Fu) << 8 | (i * 0x07u)
                              : (i * 0x1357u + 0x0842u) & 0xFFFFu;
    };
    auto texture = MakeTexture(*t.device, f, 4, 4, 1, [&](uint32_t x, uint32_t y, uint32_t) { return raw(x, y); });
    ASSERT_TRUE(texture);
    auto expect = [&](uint32_t v) {
      auto channel = [&](uint32_t mask) {
        uint32_t shift = 0, bits = 0;
        while (mask && ((mask >> shift) & 1) == 0) ++shift;
        while ((uint64_t(mask) >> (shift + bits)) & 1) ++bits;
        return mask ? Widen((v & mask) >> shift, bits) : 255u;
      };
      return std::array<uint32_t, 4>{channel(f.aMask), channel(f.rMask), channel(f.gMask), channel(f.bMask)};
    };
    Image colour = DrawTexels(t, texture, false);
    Image alpha = DrawTexels(t, texture, true);
    for (uint32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 4; ++x) {
        auto e = expect(raw(x, y));
        EXPECT_TRUE(ColorNear(colour.At(x, y), 0xFF000000u | e[1] << 16 | e[2] << 8 | e[3], 1)) << x << "," << y;
        EXPECT_TRUE(ColorNear(alpha.At(x, y), 0xFF000000u | e[0] * 0x010101u, 1)) << x << "," << y;
      }
  }
}

// Hand-built compressed blocks: DXT1 with four colours, DXT1 with three and
// transparent black, DXT3 with explicit alpha.
TEST(SurfacePixels, CompressedTexels) {
  Target t = MakeTarget(4, 4);
  std::vector<PixelFormat> offered;
  ASSERT_EQ(t.device->EnumTextureFormats(&offered), kDxOk);
  bool dxt1 = false;
  for (const auto& f : offered) dxt1 = dxt1 || ((f.flags & kPfFourCC) && f.fourCC == kFourCCDXT1);
  if (!dxt1) GTEST_SKIP() << "the driver offers no S3TC";

  auto colourBlock = [](uint16_t c0, uint16_t c1) {
    std::vector<uint8_t> b = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), 0, 0, 0, 0};
    for (uint32_t i = 0; i < 16; ++i) b[4 + i / 4] |= uint8_t(((i % 4 + i / 4) % 4) << (2 * (i % 4)));
    return b;
  };
  auto index = [](uint32_t x, uint32_t y) { return (x + y) % 4; };
  // Four colours: red, blue and the two thirds between.
  const uint32_t four[4] = {0xFFFF0000u, 0xFF0000FFu, 0xFFAA0055u, 0xFF5500AAu};
  auto texture = MakeTextureBytes(*t.device, MakeFourCCFormat(kFourCCDXT1), 4, 4, colourBlock(0xF800, 0x001F));
  ASSERT_TRUE(texture);
  Image img = DrawTexels(t, texture, false);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_TRUE(ColorNear(img.At(x, y), four[index(x, y)], 3)) << x << "," << y;

  // Three colours when the first is not above the second; index 3 is transparent black.
  const uint32_t three[4] = {0xFF0000FFu, 0xFFFF0000u, 0xFF800080u, 0xFF000000u};
  texture = MakeTextureBytes(*t.device, MakeFourCCFormat(kFourCCDXT1), 4, 4, colourBlock(0x001F, 0xF800));
  ASSERT_TRUE(texture);
  img = DrawTexels(t, texture, false);
  Image alpha = DrawTexels(t, texture, true);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_TRUE(ColorNear(img.At(x, y), three[index(x, y)], 3)) << x << "," << y;
      EXPECT_TRUE(ColorNear(alpha.At(x, y), index(x, y) == 3 ? 0xFF000000u : 0xFFFFFFFFu, 0)) << x << "," << y;
    }

  // DXT3: four bits of alpha per texel before a four-colour block.
  std::vector<uint8_t> block(8);
  for (uint32_t i = 0; i < 16; ++i) block[i / 2] |= uint8_t(i << (4 * (i % 2)));
  auto colours = colourBlock(0xF800, 0x001F);
  block.insert(block.end(), colours.begin(), colours.end());
  texture = MakeTextureBytes(*t.device, MakeFourCCFormat(kFourCCDXT3), 4, 4, block);
  ASSERT_TRUE(texture);
  img = DrawTexels(t, texture, false);
  alpha = DrawTexels(t, texture, true);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) {
      EXPECT_TRUE(ColorNear(img.At(x, y), four[index(x, y)], 3)) << x << "," << y;
      EXPECT_TRUE(ColorNear(alpha.At(x, y), 0xFF000000u | (y * 4 + x) * 17 * 0x010101u, 1)) << x << "," << y;
    }
}

TEST(SurfacePixels, CompressedFormatsCanBeHidden) {
  GLDisplayOptions options = GetGLDisplayOptions();
  GLDisplayOptions hidden = options;
  hidden.hideCompressedTextures = true;
  SetGLDisplayOptions(hidden);
  Target t = MakeTarget(4, 4);
  std::vector<PixelFormat> offered;
  ASSERT_EQ(t.device->EnumTextureFormats(&offered), kDxOk);
  EXPECT_EQ(offered.size(), 5u);
  for (const auto& f : offered) EXPECT_EQ(f.flags & kPfFourCC, 0u);
  SurfaceDesc desc;
  desc.flags = kDescCaps | kDescWidth | kDescHeight | kDescPixelFormat;
  desc.caps = kCapsTexture;
  desc.width = desc.height = 4;
  desc.pixelFormat = MakeFourCCFormat(kFourCCDXT1);
  std::shared_ptr<ISurface> surface;
  EXPECT_EQ(Display().CreateSurface(desc, &surface), kDxInvalidPixelFormat);
  SetGLDisplayOptions(options);
}

// Mip levels are loaded with the texture and chosen by the mip filter.
TEST(SurfacePixels, MipLevelsLoadAndSample) {
  Target t = MakeTarget(4, 4);
  const uint32_t colours[] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  auto texture = MakeTexture(*t.device, MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), 8, 8, 4,
                             [&](uint32_t, uint32_t, uint32_t level) { return colours[level]; });
  ASSERT_TRUE(texture);
  SurfaceDesc desc;
  ASSERT_EQ(texture->GetSurfaceDesc(&desc), kDxOk);
  EXPECT_EQ(desc.mipMapCount, 4u);
  ASSERT_EQ(t.device->SetTexture(0, texture), kDxOk);
  for (uint32_t mip : {kTexfMipNone, kTexfMipPoint}) {
    ASSERT_EQ(t.device->SetTextureStageState(0, kTssMipFilter, mip), kDxOk);
    ClearTarget(t, 0xFF000000u);
    // 8 texels onto 4 pixels: level 1 when mip-mapped, else level 0.
    ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 4, 4, 0xFFFFFFFFu)), kDxOk);
    EXPECT_EQ(Read(t).At(1, 1), mip == kTexfMipNone ? colours[0] : colours[1]);
  }
}

// Blits between CPU surfaces and onto the back buffer.
TEST(SurfacePixels, ColourKeyedStretchedAndClippedBlits) {
  Target t = MakeTarget(8, 8);
  const uint32_t key = 0x00FF00FFu;
  auto source = MakePlain(4, 4, Format32(), [&](uint32_t x, uint32_t y) { return (x + y) % 2 ? key : 0x00112233u; });
  ASSERT_TRUE(source);

  // Keyed onto the back buffer: key pixels leave what was there.
  ClearTarget(t, 0xFF000000u);
  Rect dst{2, 2, 6, 6};
  BltFx fx;
  fx.srcColorKey = {key, key};
  ASSERT_EQ(t.surface->Blt(&dst, source.get(), nullptr, kBltWait | kBltKeySrcOverride, &fx), kDxOk);
  Image img = Read(t);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x) {
      bool in = x >= 2 && x < 6 && y >= 2 && y < 6;
      bool keyed = in && (x - 2 + y - 2) % 2 == 1;
      EXPECT_TRUE(ColorNear(img.At(x, y), in && !keyed ? 0xFF112233u : 0xFF000000u, 0)) << x << "," << y;
    }
  // The surface's own key, through BltFast.
  ColorKey own{key, key};
  ASSERT_EQ(source->SetColorKey(kColorKeySrcBlt, &own), kDxOk);
  auto canvas = MakePlain(4, 4, Format32(), [](uint32_t, uint32_t) { return 0x00FFFFFFu; });
  ASSERT_EQ(canvas->BltFast(0, 0, source.get(), nullptr, kBltFastSrcColorKey | kBltFastWait), kDxOk);
  Image plain{ReadPixels(*canvas), 4, 4};
  EXPECT_EQ(plain.At(0, 0) & 0xFFFFFF, 0x112233u);
  EXPECT_EQ(plain.At(1, 0) & 0xFFFFFF, 0xFFFFFFu);

  // Stretched by point sampling: 2 x 2 onto 8 x 8 makes four 4 x 4 blocks.
  const uint32_t four[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00FFFF00u};
  auto small = MakePlain(2, 2, Format32(), [&](uint32_t x, uint32_t y) { return four[y * 2 + x]; });
  ASSERT_EQ(t.surface->Blt(nullptr, small.get(), nullptr, kBltWait, nullptr), kDxOk);
  img = Read(t);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_TRUE(ColorNear(img.At(x, y), 0xFF000000u | four[(y / 4) * 2 + x / 4], 0)) << x << "," << y;

  // Clipped at the top-left: the source's bottom-right part lands at (0, 0).
  ClearTarget(t, 0xFF000000u);
  auto numbered = MakePlain(4, 4, Format32(), [](uint32_t x, uint32_t y) { return (y * 4 + x) * 0x10u; });
  Rect outside{-2, -2, 2, 2};
  ASSERT_EQ(t.surface->Blt(&outside, numbered.get(), nullptr, kBltWait, nullptr), kDxOk);
  img = Read(t);
  EXPECT_EQ(img.At(0, 0) & 0xFF, (2 * 4 + 2) * 0x10u);
  EXPECT_EQ(img.At(1, 1) & 0xFF, (3 * 4 + 3) * 0x10u);
  EXPECT_EQ(img.At(2, 0), 0xFF000000u);

  // Colour fill, and a 16-bit source converted onto the 32-bit target.
  fx.fillColor = 0x00336699u;
  Rect fill{0, 0, 8, 1};
  ASSERT_EQ(t.surface->Blt(&fill, nullptr, nullptr, kBltColorFill | kBltWait, &fx), kDxOk);
  auto sixteen = MakePlain(8, 1, Format16(), [](uint32_t, uint32_t) { return 0x00FF0000u; });
  Rect row{0, 7, 8, 8};
  ASSERT_EQ(t.surface->Blt(&row, sixteen.get(), nullptr, kBltWait, nullptr), kDxOk);
  img = Read(t);
  EXPECT_EQ(img.At(5, 0), 0xFF336699u);
  EXPECT_EQ(img.At(5, 7), 0xFFFF0000u);
  // The back buffer is a blit source too.
  auto copy = MakePlain(8, 8, Format32(), [](uint32_t, uint32_t) { return 0u; });
  ASSERT_EQ(copy->Blt(nullptr, t.surface.get(), nullptr, kBltWait, nullptr), kDxOk);
  EXPECT_EQ(ReadPixels(*copy)[7 * 8 + 5] & 0xFFFFFF, 0xFF0000u);
}

// Present shows the back buffer through the gamma ramp; locks and the kept
// front buffer stay unramped; a blit onto the front buffer from another
// thread reaches the window at the main thread's next pump.
TEST(SurfacePixels, PresentThroughTheGammaRamp) {
  Shared& shared = *SharedState();
  GLDisplayOptions options = GetGLDisplayOptions();
  GLDisplayOptions capture = options;
  capture.capturePresented = true;
  SetGLDisplayOptions(capture);

  std::shared_ptr<IDevice> device;
  ASSERT_EQ(Display().CreateDevice(kHardwareDeviceGuid, shared.back, &device), kDxOk);
  ASSERT_EQ(device->Clear(0, nullptr, kClearTarget, 0xFF808080u, 1.0f, 0), kDxOk);
  GammaRamp ramp;
  for (int i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = uint16_t((255 - i) * 256);
  ramp.red[0x80] = 0x1000;  // red differs: 0x10
  ASSERT_EQ(shared.primary->SetGammaRamp(0, ramp), kDxOk);
  Display().KeepFrontBuffer(true);
  ASSERT_EQ(shared.primary->Flip(nullptr, kFlipWait), kDxOk);

  std::vector<uint32_t> shown;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(GetLastPresentedFrame(&shown, &w, &h));
  ASSERT_EQ(w, kWindowWidth);
  ASSERT_EQ(h, kWindowHeight);
  EXPECT_TRUE(ColorNear(shown[10 * w + 10], 0xFF107F7Fu, 0));
  EXPECT_TRUE(ColorNear(ReadPixels(*shared.back)[0], 0xFF808080u, 0));
  auto saved = MakePlain(4, 4, Format32(), [](uint32_t, uint32_t) { return 0u; });
  Rect corner{0, 0, 4, 4};
  ASSERT_EQ(saved->Blt(nullptr, shared.primary.get(), &corner, kBltWait, nullptr), kDxOk);
  EXPECT_EQ(ReadPixels(*saved)[0] & 0xFFFFFF, 0x808080u);

  // A blit onto the front buffer from another thread: CPU work, shown later.
  auto red = MakePlain(4, 4, Format32(), [](uint32_t, uint32_t) { return 0x00FF0000u; });
  DxResult threaded = kDxFail;
  std::thread cursor([&] {
    Rect at{8, 8, 12, 12};
    threaded = shared.primary->Blt(&at, red.get(), nullptr, kBltWait | kBltAsync, nullptr);
  });
  cursor.join();
  ASSERT_EQ(threaded, kDxOk);
  ShowChangedFrontBuffers();
  ASSERT_TRUE(GetLastPresentedFrame(&shown, &w, &h));
  EXPECT_EQ(shown[9 * w + 9], 0xFF00FFFFu);  // red 255 -> 0, green and blue 0 -> 255
  EXPECT_TRUE(ColorNear(shown[20 * w + 20], 0xFF107F7Fu, 0));

  Display().KeepFrontBuffer(false);
  GammaRamp identity;
  for (int i = 0; i < 256; ++i) identity.red[i] = identity.green[i] = identity.blue[i] = uint16_t(i * 257);
  shared.primary->SetGammaRamp(0, identity);
  SetGLDisplayOptions(options);
}

// Only the context's thread reaches OpenGL: another thread gets CPU surfaces
// and its blits among them, and a refusal for anything on the GPU side.
TEST(SurfacePixels, OtherThreadsNeverCallOpenGL) {
  Target t = MakeTarget(8, 8);
  DxResult plain = kDxFail, lockBack = kDxOk, clear = kDxOk, draw = kDxOk, blitBack = kDxOk;
  std::thread other([&] {
    auto surface = MakePlain(4, 4, Format32(), [](uint32_t, uint32_t) { return 0x00FF0000u; });
    plain = surface ? kDxOk : kDxFail;
    SurfaceDesc desc;
    lockBack = t.surface->Lock(nullptr, &desc, kLockReadOnly);
    clear = t.device->Clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    draw = DrawList(*t.device, Quad(0, 0, 8, 8, 0xFFFFFFFFu));
    if (surface) blitBack = t.surface->Blt(nullptr, surface.get(), nullptr, kBltWait, nullptr);
  });
  other.join();
  EXPECT_EQ(plain, kDxOk);
  EXPECT_EQ(lockBack, kDxFail);
  EXPECT_EQ(clear, kDxFail);
  EXPECT_EQ(draw, kDxFail);
  EXPECT_EQ(blitBack, kDxFail);
}

// What the display reports: one driver without a GUID (3D, non-local memory),
// one hardware device without transform and lighting, modes at both depths,
// the z formats, and texture memory that textures use up.
TEST(SurfacePixels, DisplayReportsItsDriverDeviceModesAndMemory) {
  std::vector<DriverInfo> drivers;
  ASSERT_EQ(GetGLDisplaySystem().EnumDrivers(&drivers), kDxOk);
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_FALSE(drivers[0].hasGuid);
  DisplayCaps caps;
  ASSERT_EQ(Display().GetCaps(&caps, nullptr), kDxOk);
  EXPECT_TRUE(caps.caps & kDisplayCaps3D);
  EXPECT_TRUE(caps.caps2 & kDisplayCaps2NonLocalVidMem);
  EXPECT_TRUE(caps.caps2 & kDisplayCaps2PrimaryGamma);
  EXPECT_TRUE(caps.surfaceCaps & kCapsMipMap);

  std::vector<SurfaceDesc> modes;
  ASSERT_EQ(Display().EnumDisplayModes(&modes), kDxOk);
  int found = 0;
  for (const auto& m : modes)
    if (m.width == 800 && m.height == 600)
      found |= m.pixelFormat.bitCount == 16 ? 1 : m.pixelFormat.bitCount == 32 ? 2 : 0;
  EXPECT_EQ(found, 3);
  // The display mode changes only with exclusive access.
  EXPECT_EQ(Display().SetDisplayMode(800, 600, 16, 0), kDxNoExclusiveMode);

  std::vector<DeviceInfo> devices;
  ASSERT_EQ(Display().EnumDevices(&devices), kDxOk);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_TRUE(devices[0].guid == kHardwareDeviceGuid);
  EXPECT_TRUE(devices[0].caps.devCaps & kDevCapsHwRasterization);
  EXPECT_FALSE(devices[0].caps.devCaps & kDevCapsHwTransformAndLight);
  EXPECT_EQ(devices[0].caps.renderBitDepths & (kDepthBits16 | kDepthBits32), kDepthBits16 | kDepthBits32);
  EXPECT_FALSE(devices[0].caps.textureOpCaps & TextureOpCap(kTopBumpEnvMap));
  EXPECT_TRUE(devices[0].caps.textureOpCaps & TextureOpCap(kTopBlendTextureAlpha));
  EXPECT_FALSE(devices[0].caps.rasterCaps & kRasterCapsAntialiasSortIndependent);
  std::vector<PixelFormat> zFormats;
  ASSERT_EQ(Display().EnumZBufferFormats(kHardwareDeviceGuid, &zFormats), kDxOk);
  std::vector<std::pair<uint32_t, uint32_t>> depths;
  for (const auto& f : zFormats) depths.emplace_back(f.ZDepth(), f.StencilDepth());
  EXPECT_EQ(depths, (std::vector<std::pair<uint32_t, uint32_t>>{{16, 0}, {24, 0}, {32, 0}, {32, 8}}));

  uint32_t total = 0, before = 0, during = 0, after = 0;
  ASSERT_EQ(Display().GetAvailableVidMem(kCapsTexture, &total, &before), kDxOk);
  EXPECT_EQ(total, kTextureMemoryBytes);
  {
    Target t = MakeTarget(4, 4);
    auto texture = MakeTexture(*t.device, MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), 64, 64, 1,
                               [](uint32_t, uint32_t, uint32_t) { return 0u; });
    ASSERT_EQ(Display().GetAvailableVidMem(kCapsTexture, nullptr, &during), kDxOk);
    EXPECT_EQ(before - during, 64u * 64 * 4);  // the staging copy in system memory counts nothing
  }
  ASSERT_EQ(Display().GetAvailableVidMem(kCapsTexture, nullptr, &after), kDxOk);
  EXPECT_EQ(after, before);

  // One primary surface per display.
  SurfaceDesc primary;
  primary.flags = kDescCaps;
  primary.caps = kCapsPrimarySurface;
  std::shared_ptr<ISurface> second;
  EXPECT_NE(Display().CreateSurface(primary, &second), kDxOk);
}

}  // namespace
