// The client terrain: loading a 16 x 16-sector zone and touching every
// sector once (read and built), and the height and ground-kind queries per
// second against a plain bilinear lookup in a grid of the same heights.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "environment/Terrain.h"
#include "platform/TempFolder.h"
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

}  // namespace
