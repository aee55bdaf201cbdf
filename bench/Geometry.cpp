// Shared geometry work: the projected-texture clipper over a 64 x 64-cell
// patch of gently rolling ground (two triangles a cell) under a shadow
// picture that covers its middle, so that the patch's outer cells are cut or
// dropped. Triangles fed per second (divide by 1000 for per millisecond).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "render/ShadowProjector.h"

namespace {

constexpr int kCells = 64;

float Height(int x, int y) { return 0.3f * std::sin(0.4f * float(x)) * std::cos(0.3f * float(y)); }

void BM_ClipperPatch(benchmark::State& state) {
  const int32_t margin = int32_t(state.range(0));
  std::vector<Vec3> grid;
  for (int y = 0; y <= kCells; ++y)
    for (int x = 0; x <= kCells; ++x) grid.push_back({float(x), float(y), Height(x, y)});
  auto at = [&](int x, int y) -> const Vec3& { return grid[size_t(y) * (kCells + 1) + size_t(x)]; };
  // Corner 3 is the picture's origin, corner 2 lies along x, corner 0 along y.
  SPositionBlock quad{};
  const float lo = float(margin), hi = float(kCells - margin);
  const float xs[4] = {lo, hi, hi, lo}, ys[4] = {hi, hi, lo, lo};
  for (int k = 0; k < 4; ++k) {
    quad.x[k] = xs[k];
    quad.y[k] = ys[k];
    quad.w[k] = 1;
  }
  CShadowProjector projector;
  CAArray<SPositionBlock> positions;
  CAArray<STexCoord> uv;
  CAArray<uint16_t> indices;
  const Vec3 centre = {kCells / 2.0f, kCells / 2.0f, 1.0f};
  int64_t kept = 0;
  for (auto _ : state) {
    projector.Begin(&positions, &uv, &indices, quad, {0.3f, 0.2f, -1.0f}, centre, float(kCells));
    projector.Reserve(2 * kCells * kCells);
    for (int y = 0; y < kCells; ++y)
      for (int x = 0; x < kCells; ++x) {
        projector.AddTriangle(at(x, y), at(x + 1, y), at(x + 1, y + 1));
        projector.AddTriangle(at(x, y), at(x + 1, y + 1), at(x, y + 1));
      }
    projector.Finish();
    kept = projector.GetIndexCount() / 3;
    benchmark::DoNotOptimize(indices.GetData());
  }
  state.SetItemsProcessed(state.iterations() * 2 * kCells * kCells);
  state.counters["kept"] = double(kept);
}
BENCHMARK(BM_ClipperPatch)->Arg(0)->Arg(8)->Arg(24);

}  // namespace
