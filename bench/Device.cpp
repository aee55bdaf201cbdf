// The OpenGL device at 800 x 600 (32-bit, 24-bit z), headless on Mesa's
// software renderer unless the environment says otherwise:
// - a frame of 2000 draws of 100 textured triangles (a 10 x 5 grid of 4-pixel
//   quads each, placed across the screen, a texture change every 10 draws),
//   ending with a read-back of one pixel so that the frame is finished;
// - draws of one small triangle with state changes between them: none,
//   redundant sets, alternating stage setups, blends or state blocks;
// - a colour-keyed blit onto the back buffer, a keyed blit between CPU
//   surfaces, and the read-back of the whole back buffer (MB/s).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/Display.h"
#include "platform/Window.h"

namespace {

using namespace plat;

// Handed to the draw calls as kFvfTLVertex: x and y are already screen pixels, and the order of
// the fields is the format's.
struct Vertex {
  float x, y, z, rhw;
  uint32_t diffuse, specular;
  float u, v;
};
// Eight four-byte fields without padding. The draw calls get a pointer and a format but no stride,
// so a changed size would shift every vertex after the first.
static_assert(sizeof(Vertex) == 32);

constexpr uint32_t kWidth = 800, kHeight = 600;

// The one device that all the benchmarks here share. ok turns true only at the end of the
// constructor, so each benchmark must test it before touching the device. Members are destroyed in
// reverse order: textures, device and surfaces go before the display and the window they were made
// from.
struct Bench {
  CWindow window;
  std::shared_ptr<IDisplay> display;
  std::shared_ptr<ISurface> primary, back, zbuffer;
  std::shared_ptr<IDevice> device;
  std::vector<std::shared_ptr<ISurface>> textures;
  bool ok = false;

  Bench() {
    // The last argument 0 keeps a value the user has already set. Both calls come before the
    // window is created, so that the video and OpenGL libraries find them when they start.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (!window.Create("device bench", kWidth, kHeight, true)) return;
    if (GetGLDisplaySystem().CreateDisplay(nullptr, &display) != kDxOk) return;
    if (display->SetCooperativeLevel(&window, kCoopNormal) != kDxOk) return;
    SurfaceDesc desc;
    desc.flags = kDescCaps | kDescBackBufferCount;
    desc.caps = kCapsPrimarySurface | kCapsFlip | kCapsComplex | kCaps3DDevice;
    desc.backBufferCount = 1;
    if (display->CreateSurface(desc, &primary) != kDxOk) return;
    // The back buffer is made together with the primary as part of its flip chain, so it is
    // fetched here and not created.
    primary->GetAttachedSurface(kCapsBackBuffer, &back);
    SurfaceDesc z;
    z.flags = kDescCaps | kDescWidth | kDescHeight | kDescPixelFormat;
    z.caps = kCapsZBuffer;
    z.width = kWidth;
    z.height = kHeight;
    z.pixelFormat = MakeZFormat(24, 0);
    // The depth buffer is attached before CreateDevice, so the device starts on a target that
    // already has one.
    if (display->CreateSurface(z, &zbuffer) != kDxOk || back->AddAttachedSurface(zbuffer) != kDxOk) return;
    if (display->CreateDevice(kHardwareDeviceGuid, back, &device) != kDxOk) return;
    // The largest product, 7 * 0x1F3D5B = 0xDAAD7D, still fits in 24 bits, so the alpha byte stays
    // 0xFF.
    for (uint32_t i = 0; i < 8; ++i) textures.push_back(MakeTexture(0xFF000000u | (i * 0x1F3D5B)));
    ok = true;
  }

  // Paints a texture in system memory, where it can be locked, and has the device copy it into a
  // second one without that flag. The staging surface is released on return.
  std::shared_ptr<ISurface> MakeTexture(uint32_t tint) {
    auto make = [&](uint32_t caps) {
      SurfaceDesc desc;
      desc.flags = kDescCaps | kDescWidth | kDescHeight | kDescPixelFormat;
      desc.caps = kCapsTexture | caps;
      desc.width = desc.height = 64;
      desc.pixelFormat = MakeRGBFormat(16, 0x0F00, 0x00F0, 0x000F, 0xF000);
      std::shared_ptr<ISurface> s;
      display->CreateSurface(desc, &s);
      return s;
    };
    auto staging = make(kCapsSystemMemory), texture = make(0);
    SurfaceDesc locked;
    staging->Lock(nullptr, &locked, kLockWait | kLockWriteOnly);
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        // An 8-texel checkerboard in 4-4-4-4, masked by the top four bits of each tint channel.
        // Tint 0xFFDAAD7D gives the mask 0xFDA7: light squares become 0xFDA7 and dark ones 0xF888
        // & 0xFDA7 = 0xF880. Alpha stays full in both.
        uint16_t v = uint16_t(((x ^ y) & 8 ? 0xFFFF : 0xF888) &
                              (0xF000 | ((tint >> 12) & 0xF00) | ((tint >> 8) & 0xF0) | ((tint >> 4) & 0xF)));
        // Rows are stepped by the pitch the lock returned, which may be more than 64 * 2 bytes.
        std::memcpy(static_cast<uint8_t*>(locked.pixels) + y * locked.pitch + x * 2, &v, 2);
      }
    staging->Unlock(nullptr);
    device->LoadTexture(texture.get(), staging.get());
    return texture;
  }

  // Waits for every queued draw.
  void Finish() {
    SurfaceDesc desc;
    Rect one{0, 0, 1, 1};
    // The pixel's value isn't used: a read has to wait for the draws that could have changed it.
    // Unlock is called only after a lock that succeeded.
    if (back->Lock(&one, &desc, kLockReadOnly) == kDxOk) back->Unlock(&one);
  }
};

// Built by the first benchmark that asks, and a failed set-up isn't tried again. Device state
// outlives each benchmark, so each sets what it depends on and undoes what could disturb the next.
Bench& TheBench() {
  static Bench bench;
  return bench;
}

// A 10 x 5 grid of 4-pixel quads at (x, y): 100 triangles.
std::vector<Vertex> Grid(float x, float y) {
  std::vector<Vertex> v;
  v.reserve(300);
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 10; ++c) {
      float x0 = x + float(c) * 4, y0 = y + float(r) * 4, x1 = x0 + 4, y1 = y0 + 4;
      float u0 = float(c) / 10, v0 = float(r) / 5, u1 = u0 + 0.1f, v1 = v0 + 0.2f;
      Vertex a{x0, y0, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, u0, v0}, b{x1, y0, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, u1, v0},
          cc{x1, y1, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, u1, v1}, d{x0, y1, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, u0, v1};
      // Two triangles share the diagonal from a to cc; 50 quads of six vertices make the 300
      // reserved.
      v.insert(v.end(), {a, b, cc, a, cc, d});
    }
  return v;
}

// A 10 x 5 grid as 66 shared vertices and 300 indices.
void IndexedGrid(float x, float y, std::vector<Vertex>* v, std::vector<uint16_t>* i) {
  // Ten quads in a row need eleven corners, hence the inclusive bounds: 6 * 11 = 66 vertices.
  for (int r = 0; r <= 5; ++r)
    for (int c = 0; c <= 10; ++c)
      v->push_back(
          {x + float(c) * 4, y + float(r) * 4, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u, float(c) / 10, float(r) / 5});
  for (int r = 0; r < 5; ++r)
    for (int c = 0; c < 10; ++c) {
      // Corners of one quad, with rows 11 apart: r = 1, c = 2 gives a = 13, b = 14, d = 24, e =
      // 25. Indices count from the start of the vertex list, so the list must be empty on entry.
      uint16_t a = uint16_t(r * 11 + c), b = uint16_t(a + 1), d = uint16_t(a + 11), e = uint16_t(d + 1);
      i->insert(i->end(), {a, b, e, a, e, d});
    }
}

// range(0): 0 triangle lists, 1 indexed lists.
void BM_FrameOf2000TexturedDraws(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.ok) return state.SkipWithError("no device");
  const bool indexed = state.range(0) == 1;
  std::vector<std::vector<Vertex>> grids(2000);
  std::vector<std::vector<uint16_t>> indices(2000);
  for (int i = 0; i < 2000; ++i) {
    // Spreads the grids without leaving the frame: a grid is 40 x 20 pixels, so the furthest ends
    // at 759 + 40 = 799 and 579 + 20 = 599.
    const float x = float((i * 37) % 760), y = float((i * 23) % 580);
    if (indexed)
      IndexedGrid(x, y, &grids[size_t(i)], &indices[size_t(i)]);
    else
      grids[size_t(i)] = Grid(x, y);
  }
  IDevice& d = *b.device;
  d.SetRenderState(kRsCullMode, kCullNone);
  // All vertices have z 0.5; with this test no overlapping draw is rejected, so the overdraw is
  // rasterised in full.
  d.SetRenderState(kRsZFunc, kCmpAlways);
  auto frame = [&] {
    d.Clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF000000u, 1.0f, 0);
    d.BeginScene();
    for (size_t i = 0; i < 2000; ++i) {
      // 200 texture changes a frame, cycling through the eight textures: draw 90 is the tenth
      // change and takes texture 9 % 8 = 1.
      if (i % 10 == 0) d.SetTexture(0, b.textures[(i / 10) % b.textures.size()]);
      if (indexed)
        d.DrawIndexedPrimitive(kPrimTriangleList, kFvfTLVertex, grids[i].data(), uint32_t(grids[i].size()),
                               indices[i].data(), uint32_t(indices[i].size()), 0);
      else
        d.DrawPrimitive(kPrimTriangleList, kFvfTLVertex, grids[i].data(), 300, 0);
    }
    d.EndScene();
    // Part of the frame, so the time covers the rasterising and not just the issuing of calls.
    b.Finish();
  };
  frame();  // programs compiled and textures uploaded outside the timing
  for (auto _ : state) frame();
  state.counters["draws/s"] = benchmark::Counter(2000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["triangles/s"] =
      benchmark::Counter(200000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel(indexed ? "indexed" : "lists");
  d.SetTexture(0, nullptr);
}
// Wall-clock time, because a software rasteriser works on threads that the main thread's CPU time
// leaves out.
BENCHMARK(BM_FrameOf2000TexturedDraws)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The values travel as benchmark arguments and are cast back from range(0).
enum Changes { kNone, kRedundant, kStages, kBlends, kBlocks };

void BM_StateChangesBetweenDraws(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.ok) return state.SkipWithError("no device");
  IDevice& d = *b.device;
  d.SetRenderState(kRsCullMode, kCullNone);
  d.SetRenderState(kRsZFunc, kCmpAlways);
  d.SetTexture(0, b.textures[0]);
  // Only a few pixels large, so the cost of the calls outweighs the filling.
  const Vertex tri[3] = {{10, 10, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                         {14, 10, 0.5f, 1, 0xFFFFFFFFu, 0, 1, 0},
                         {10, 14, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 1}};
  uint32_t blocks[2] = {};
  // Block 0 modulates with the diffuse colour, blending off; block 1 adds the current colour,
  // blending on. Applying them in turn changes all three states each time.
  for (int i = 0; i < 2; ++i) {
    d.BeginStateBlock();
    d.SetTextureStageState(0, kTssColorOp, i ? kTopAdd : kTopModulate);
    d.SetTextureStageState(0, kTssColorArg2, i ? kTaCurrent : kTaDiffuse);
    d.SetRenderState(kRsAlphaBlendEnable, i);
    d.EndStateBlock(&blocks[i]);
  }
  const auto mode = Changes(state.range(0));
  uint64_t n = 0;
  for (auto _ : state) {
    // Runs 0, 1, 0, 1, so in the alternating modes each draw asks for a state different from the
    // one before it.
    const uint32_t odd = uint32_t(n++ & 1);
    switch (mode) {
      case kNone: break;
      // The values are the same each time, so after the first pass the sets change nothing and the
      // difference from kNone is the price of making them.
      case kRedundant:
        d.SetTextureStageState(0, kTssColorOp, kTopModulate);
        d.SetTextureStageState(0, kTssColorArg1, kTaTexture);
        d.SetTextureStageState(0, kTssColorArg2, kTaDiffuse);
        d.SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        d.SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        d.SetRenderState(kRsAlphaBlendEnable, 1);
        break;
      case kStages:
        d.SetTextureStageState(0, kTssColorOp, odd ? kTopAdd : kTopModulate);
        d.SetTextureStageState(0, kTssAlphaOp, odd ? kTopModulate : kTopSelectArg1);
        break;
      case kBlends:
        d.SetRenderState(kRsSrcBlend, odd ? kBlendOne : kBlendSrcAlpha);
        d.SetRenderState(kRsDestBlend, odd ? kBlendOne : kBlendInvSrcAlpha);
        break;
      case kBlocks: d.ApplyStateBlock(blocks[odd]); break;
    }
    d.DrawPrimitive(kPrimTriangleList, kFvfTLVertex, tri, 3, 0);
  }
  // Outside the timed loop, so the rate is that of issuing draws, with whatever waiting the calls
  // do themselves.
  b.Finish();
  state.counters["draws/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  // The library may run this function several times while it settles the iteration count, and each
  // run records two new blocks on the shared device.
  for (uint32_t h : blocks) d.DeleteStateBlock(h);
  // The redundant and block modes can end with blending on, which would carry over into the next
  // benchmark.
  d.SetRenderState(kRsAlphaBlendEnable, 0);
  d.SetTexture(0, nullptr);
}
BENCHMARK(BM_StateChangesBetweenDraws)
    ->ArgName("changes")
    ->Arg(kNone)
    ->Arg(kRedundant)
    ->Arg(kStages)
    ->Arg(kBlends)
    ->Arg(kBlocks)
    ->UseRealTime();

std::shared_ptr<ISurface> Plain(Bench& b, uint32_t w, uint32_t h) {
  SurfaceDesc desc;
  desc.flags = kDescCaps | kDescWidth | kDescHeight | kDescPixelFormat;
  desc.caps = kCapsOffscreenPlain | kCapsSystemMemory;
  desc.width = w;
  desc.height = h;
  desc.pixelFormat = MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0);
  std::shared_ptr<ISurface> s;
  b.display->CreateSurface(desc, &s);
  SurfaceDesc locked;
  s->Lock(nullptr, &locked, kLockWriteOnly);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // Squares of 8 pixels alternate between a colour and 0: (8, 0) gives 1 % 2 and so 0, (8, 8)
      // gives 2 % 2 and so the colour. BM_ColorKeyedBlit uses 0 as its key, so half the pixels are
      // skipped.
      uint32_t v = (x / 8 + y / 8) % 2 ? 0 : 0x00336699u;
      std::memcpy(static_cast<uint8_t*>(locked.pixels) + y * locked.pitch + x * 4, &v, 4);
    }
  s->Unlock(nullptr);
  return s;
}

// A 256 x 256 keyed blit onto the back buffer (as the interface's text
// surfaces are), and between two CPU surfaces (as the cursor composes).
void BM_ColorKeyedBlit(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.ok) return state.SkipWithError("no device");
  auto source = Plain(b, 256, 256);
  auto target = state.range(0) ? b.back : Plain(b, 256, 256);
  BltFx fx;
  fx.srcColorKey = {0, 0};
  // 356 - 100 = 256, the source's own size, so neither case scales.
  Rect dst{100, 100, 356, 356};
  if (!state.range(0)) dst = Rect{0, 0, 256, 256};
  for (auto _ : state) target->Blt(&dst, source.get(), nullptr, kBltWait | kBltAsync | kBltKeySrcOverride, &fx);
  // Counts the whole 256 x 256 source, keyed-out pixels included.
  state.SetBytesProcessed(int64_t(state.iterations()) * 256 * 256 * 4);
  state.SetLabel(state.range(0) ? "onto the back buffer" : "between CPU surfaces");
}
BENCHMARK(BM_ColorKeyedBlit)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ReadBackWholeFrame(benchmark::State& state) {
  Bench& b = TheBench();
  if (!b.ok) return state.SkipWithError("no device");
  for (auto _ : state) {
    SurfaceDesc desc;
    if (b.back->Lock(nullptr, &desc, kLockReadOnly) != kDxOk) return state.SkipWithError("lock");
    benchmark::DoNotOptimize(desc.pixels);
    b.back->Unlock(nullptr);
  }
  // Four bytes a pixel: 800 * 600 * 4 = 1,920,000 bytes for each lock.
  state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_ReadBackWholeFrame)->Unit(benchmark::kMillisecond);

}  // namespace
