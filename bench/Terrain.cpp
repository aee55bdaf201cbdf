// The client terrain: loading a 16 x 16-sector zone and touching every
// sector once (read and built), and the height and ground-kind queries per
// second against a plain bilinear lookup in a grid of the same heights; the
// land and water passes at 800 x 600 on the OpenGL device (headless on
// Mesa's software renderer) for three mixes of the levels of detail, as a
// share of a 60 Hz frame, with the allocations a frame makes while the
// camera sweeps (goal 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/OffscreenRenderer.h"
#include "environment/Terrain.h"
#include "foundation/GameSettings.h"
#include "foundation/Quaternion.h"
#include "platform/TempFolder.h"
#include "platform/Window.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/Visualizator.h"
#include "tools/TerrainWriter.h"

namespace {

float Ground(int x, int y) { return 8.0f + 4.0f * std::sin(float(x) * 0.13f) * std::cos(float(y) * 0.07f); }

const std::string& ZonePath() {
  static plat::TempFolder* folder = new plat::TempFolder("terrainbench");
  static const std::string path = [] {
    CTerrainWriter w;
    w.sectionsX = w.sectionsY = 16;
    w.maxHeight = 20;
    w.ground = Ground;
    w.groundTile = [](int tx, int ty) { return uint16_t((tx * 3 + ty) % 64); };
    const std::string p = *folder / "zone.mpr";
    w.WriteFile(p);
    return p;
  }();
  return path;
}

void BM_LoadAndTouchAllSectors(benchmark::State& state) {
  const std::string& path = ZonePath();
  for (auto _ : state) {
    CTerrain t;
    t.Create();
    t.Load(path.c_str(), "zediv", 0);
    for (int sy = 0; sy < 16; ++sy)
      for (int sx = 0; sx < 16; ++sx) benchmark::DoNotOptimize(t.GetSector(sx, sy, CSector::kBuilt, true));
  }
  state.counters["sectors"] = 256;
}
BENCHMARK(BM_LoadAndTouchAllSectors)->Unit(benchmark::kMillisecond);

// Query points spread over the zone, the same for every lookup.
std::vector<float> Points() {
  std::vector<float> p;
  uint32_t s = 12345;
  for (int i = 0; i < 4096; ++i) {
    s = s * 1664525u + 1013904223u;
    p.push_back(float(s >> 8) / float(1 << 24) * 511.0f);
  }
  return p;
}

void BM_GetHeight(benchmark::State& state) {
  CTerrain t;
  t.Create();
  t.Load(ZonePath().c_str(), "zediv", 0);
  const std::vector<float> p = Points();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.GetHeight(p[i], p[i + 1], 0));
    i = (i + 2) & 4095;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GetHeight);

void BM_GetTileMaterialAt(benchmark::State& state) {
  CTerrain t;
  t.Create();
  t.Load(ZonePath().c_str(), "zediv", 0);
  const std::vector<float> p = Points();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(t.GetTileMaterialAt(p[i], p[i + 1]));
    i = (i + 2) & 4095;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GetTileMaterialAt);

// The yardstick: bilinear interpolation in a flat array of the same heights.
void BM_PlainBilinear(benchmark::State& state) {
  const int side = 513;
  std::vector<float> grid(size_t(side) * side);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) grid[size_t(y) * side + size_t(x)] = Ground(x, y);
  const std::vector<float> p = Points();
  size_t i = 0;
  for (auto _ : state) {
    const float x = p[i], y = p[i + 1];
    const int ix = int(x), iy = int(y);
    const float fx = x - float(ix), fy = y - float(iy);
    const float* row = &grid[size_t(iy) * side + size_t(ix)];
    const float a = row[0] + (row[1] - row[0]) * fx;
    const float b = row[side] + (row[side + 1] - row[side]) * fx;
    benchmark::DoNotOptimize(a + (b - a) * fy);
    i = (i + 2) & 4095;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PlainBilinear);

// A renderer on an 800 x 600 window and a 16 x 16-sector zone with a lake
// in its middle, on two pages.
struct SDrawBench {
  plat::TempFolder folder{"terraindraw"};
  plat::CWindow window;
  CGameSettings settings;
  CTerrain terrain;
  bool ok = false;

  SDrawBench() {
    if (!StartOffscreenRenderer(window, settings, "terrain bench")) return;
    CTerrainWriter w;
    w.sectionsX = w.sectionsY = 16;
    w.maxHeight = 20;
    w.pageCount = 2;
    w.tileKinds = std::vector<uint8_t>(128, 0);
    w.ground = Ground;
    w.groundTile = [](int tx, int ty) { return uint16_t((tx * 3 + ty) % 128); };
    w.liquid = [](int, int) { return 8.5f; };
    w.materialTypes = {0};
    w.materialLooks = {{0.3f, 0.5f, 0.7f, 0.4f, 1, 1, 0}};
    w.liquidMaterial = [](int tx, int ty) {
      return uint16_t(std::abs(tx - 128) + std::abs(ty - 128) < 60 ? 0 : 0xFFFF);
    };
    w.secondTile = [](int tx, int) { return uint16_t(tx % 64); };
    const std::string path = folder / "lake.mpr";
    w.WriteFile(path);
    terrain.Create();
    terrain.Load(path.c_str(), "zediv", 0);
    terrain.SetWaveStrength(0.5f);
    const float sun[4] = {0.8f, 0.8f, 0.7f, 1};
    terrain.SetSunLight(nullptr, sun);
    ok = terrain.IsLoaded();
  }

  // One frame of land and water from a camera 40 above (x, y), looking
  // ahead and down; finished by a one-pixel read-back.
  void Frame(float x, float y) {
    CDXGeometryProcessor& p = *g_Visualizator->GetGeometryProcessor();
    float view[16];
    const Vec3 eye = {x, y, 40};
    CDXGeometryProcessor::MakeViewMatrix(view, eye, CQuaternion(-2.4f, Vec3{1, 0, 0}));
    p.PushMatrix(view, CDXGeometryProcessor::kStackClip);
    p.PushMatrix(view, CDXGeometryProcessor::kStackScreen);
    g_Visualizator->BeginFrame();
    terrain.SetEye(eye);
    terrain.SetVisibleRange(x, y + 40, 100);
    terrain.DrawLand(*g_Visualizator);
    terrain.DrawWater(*g_Visualizator);
    EndFrameWithReadBack();
    p.PopMatrix(CDXGeometryProcessor::kStackScreen);
    p.PopMatrix(CDXGeometryProcessor::kStackClip);
  }
};

SDrawBench& TheDrawBench() {
  static SDrawBench* bench = new SDrawBench;
  return *bench;
}

// Level-of-detail mixes: 0 every sector at full detail, 1 the settings'
// 40 and 75, 2 every sector at the coarsest level.
void BM_LandAndWaterPasses(benchmark::State& state) {
  SDrawBench& b = TheDrawBench();
  if (!b.ok) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  const float lod[3][2] = {{1000, 1000}, {40, 75}, {0, 0}};
  g_GameSettings.m_LOD1 = lod[state.range(0)][0];
  g_GameSettings.m_LOD2 = lod[state.range(0)][1];
  // Warm up: the sectors in reach are read, built and lit.
  for (int k = 0; k < 40; ++k) b.Frame(200.0f + float(k % 40), 200);
  int k = 0;
  uint64_t allocations = 0, frames = 0;
  for (auto _ : state) {
    const uint64_t before = g_Allocations;
    b.Frame(200.0f + float(k++ % 40), 200);
    b.terrain.Segment();
    allocations += g_Allocations - before;
    ++frames;
  }
  state.counters["sectors"] = b.terrain.m_DrawnSectors;
  state.counters["share_of_16.7ms"] =
      benchmark::Counter(double(frames) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations_per_frame"] = frames ? double(allocations) / double(frames) : 0;
}
BENCHMARK(BM_LandAndWaterPasses)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
