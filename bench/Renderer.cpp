// The renderer's software vertex paths on the OpenGL device at 800 x 600
// (32-bit, 24-bit z), headless on Mesa's software renderer unless the
// environment says otherwise. Every iteration is one scene with one mesh of
// 10 000 vertices (a 100 x 100 grid of small triangles, 19 602 of them),
// finished by a one-pixel read-back:
// - CDXDirect3D::DrawMesh with clipping asked, the grid wholly inside the
//   view and straddling its left edge;
// - CDXDirect3D::TransformAndDraw, the same two placements;
// - the device drawing the same vertices already transformed (what the
//   software transform's cost is measured against);
// - the particle depth sort of 10 000 quads in batches of 511.
// Vertices per second are the items.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "foundation/ObjectBase.h"
#include "platform/Window.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/ParticleSort.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;
constexpr int kGrid = 100;  // positions on a side
constexpr int kVertices = kGrid * kGrid;

struct SBench {
  plat::CWindow window;
  CPtr<CDXDirect3D> device;
  CPtr<CDXGeometryProcessor> gp;
  bool ok = false;

  SBench() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (!window.Create("renderer bench", kWidth, kHeight, true)) return;
    device = new CDXDirect3D(&window, nullptr, false, kWidth, kHeight, 32, 0, 1, 24, 0);
    gp = new CDXGeometryProcessor(GetTLPipeline());
    device->SetGeometryProcessor(gp);
    // The renderer's stacks: S F P on 1, F P on 2, with a camera at the
    // origin looking along +z (no view matrix needed).
    float p[16], s[16], f[16];
    CDXGeometryProcessor::MakeProjection(p, 2 * float(M_PI) / 7, 4.0f / 3.0f, 1, 1000);
    CDXGeometryProcessor::MakeScreenMatrix(s, {0, 0, kWidth, kHeight});
    CDXGeometryProcessor::MakeFlipY(f);
    for (const float* m : {s, f, p}) gp->PushMatrix(m, CDXGeometryProcessor::kStackScreen);
    for (const float* m : {f, p}) gp->PushMatrix(m, CDXGeometryProcessor::kStackClip);
    float transposed[16];
    CDXGeometryProcessor::Transpose(transposed, p);
    gp->GetPipeline()->SetProjection(transposed);
    gp->GetPipeline()->SetViewportSize(kWidth, kHeight);
    ok = device->GetDevice() != nullptr;
    // Both windings drawn, so that every triangle reaches the rasteriser.
    if (ok) device->GetDevice()->SetRenderState(plat::kRsCullMode, plat::kCullNone);
  }

  void Finish() {
    plat::SurfaceDesc desc;
    plat::Rect one{0, 0, 1, 1};
    plat::ISurface* back = device->GetBackBuffer()->GetSurface();
    if (back->Lock(&one, &desc, plat::kLockReadOnly) == plat::kDxOk) back->Unlock(&one);
  }
};

SBench& TheBench() {
  static SBench bench;
  return bench;
}

// A 100 x 100 grid at depth 20, `left` its left edge in world units: 8 units
// wide, so inside the view from -4; from -15 its left part lies off screen.
struct SGrid {
  std::vector<float> blocks;
  std::vector<float> texCoords;
  std::vector<uint32_t> diffuse, specular;
  std::vector<uint16_t> corners, indices;

  explicit SGrid(float left) {
    blocks.assign(kVertices / 4 * 16, 1.0f);
    for (int n = 0; n < kVertices; ++n) {
      const int gx = n % kGrid, gy = n / kGrid;
      float* b = blocks.data() + (n / 4) * 16;
      b[n % 4] = left + 8.0f * float(gx) / (kGrid - 1);
      b[4 + n % 4] = -3.0f + 6.0f * float(gy) / (kGrid - 1);
      b[8 + n % 4] = 20.0f;
      texCoords.push_back(float(gx) / (kGrid - 1));
      texCoords.push_back(float(gy) / (kGrid - 1));
      diffuse.push_back(0xFF808080u);
      specular.push_back(0xFF000000u);
      corners.insert(corners.end(), {uint16_t(n), uint16_t(n), uint16_t(n)});
    }
    for (int y = 0; y + 1 < kGrid; ++y)
      for (int x = 0; x + 1 < kGrid; ++x) {
        const uint16_t i = uint16_t(y * kGrid + x);
        indices.insert(indices.end(),
                       {i, uint16_t(i + 1), uint16_t(i + kGrid + 1), i, uint16_t(i + kGrid + 1), uint16_t(i + kGrid)});
      }
  }

  SMeshDesc Desc() {
    SMeshDesc mesh;
    mesh.positions = blocks.data();
    mesh.positionBlockCount = kVertices / 4;
    mesh.colourCount = kVertices;
    mesh.diffuse = diffuse.data();
    mesh.specular = specular.data();
    mesh.texCoords = texCoords.data();
    mesh.texCoordCount = kVertices;
    mesh.corners = corners.data();
    mesh.cornerCount = kVertices;
    mesh.indices = indices.data();
    mesh.indexCount = int32_t(indices.size());
    mesh.flags = SMeshDesc::kClip;
    return mesh;
  }
};

float LeftOf(int64_t crossing) { return crossing ? -15.0f : -4.0f; }

void BM_DrawMesh(benchmark::State& state) {
  SBench& b = TheBench();
  if (!b.ok) return state.SkipWithError("no device");
  SGrid grid(LeftOf(state.range(0)));
  const SMeshDesc mesh = grid.Desc();
  for (auto _ : state) {
    b.device->BeginScene();
    benchmark::DoNotOptimize(b.device->DrawMesh(mesh));
    b.device->EndScene();
    b.Finish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_DrawMesh)->ArgName("crossing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TransformAndDraw(benchmark::State& state) {
  SBench& b = TheBench();
  if (!b.ok) return state.SkipWithError("no device");
  SGrid grid(LeftOf(state.range(0)));
  for (auto _ : state) {
    b.device->BeginScene();
    benchmark::DoNotOptimize(b.device->TransformAndDraw(grid.blocks.data(), grid.texCoords.data(), kVertices / 4,
                                                        grid.indices.data(), int32_t(grid.indices.size()), 0xFF808080u,
                                                        0xFF000000u, nullptr, 1.0f));
    b.device->EndScene();
    b.Finish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_TransformAndDraw)->ArgName("crossing")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The inside grid's vertices as the software path makes them, drawn by the
// device alone.
void BM_DevicePreTransformed(benchmark::State& state) {
  SBench& b = TheBench();
  if (!b.ok) return state.SkipWithError("no device");
  SGrid grid(LeftOf(0));
  std::vector<float> screen(4 * kVertices);
  float m[16];
  b.gp->GetTopTransposed(CDXGeometryProcessor::kStackScreen, m);
  b.gp->GetPipeline()->Transform(m, grid.blocks.data(), screen.data(), kVertices / 4);
  std::vector<STLVertex> vertices(kVertices);
  for (int i = 0; i < kVertices; ++i)
    vertices[size_t(i)] = {screen[4 * size_t(i)],
                           screen[4 * size_t(i) + 1],
                           screen[4 * size_t(i) + 2],
                           screen[4 * size_t(i) + 3],
                           0xFF808080u,
                           0xFF000000u,
                           grid.texCoords[2 * size_t(i)],
                           grid.texCoords[2 * size_t(i) + 1]};
  for (auto _ : state) {
    b.device->BeginScene();
    b.device->DrawIndexedPrimitive(plat::kPrimTriangleList, kFVFTLVertex, vertices.data(), kVertices,
                                   grid.indices.data(), uint32_t(grid.indices.size()), 0);
    b.device->EndScene();
    b.Finish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_DevicePreTransformed)->Unit(benchmark::kMillisecond)->UseRealTime();

// 10 000 particle quads at random depths sorted in batches of 511, as the
// particle drawing sorts them.
void BM_SortParticles(benchmark::State& state) {
  constexpr int kParticles = 10000, kBatch = 511;
  std::mt19937 random(5);
  std::vector<STLVertex> source(4 * kParticles);
  std::vector<uint8_t> sourceCodes(4 * kParticles, 0);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = {0, 0, float(random() % 100000) / 100000.0f, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 0};
  std::vector<STLVertex> vertices;
  std::vector<uint8_t> codes;
  for (auto _ : state) {
    state.PauseTiming();
    vertices = source;
    codes = sourceCodes;
    state.ResumeTiming();
    for (int first = 0; first < kParticles; first += kBatch) {
      const int count = std::min(kBatch, kParticles - first);
      benchmark::DoNotOptimize(
          SortParticleQuads(vertices.data() + 4 * size_t(first), codes.data() + 4 * size_t(first), count));
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_SortParticles)->Unit(benchmark::kMicrosecond);

}  // namespace
