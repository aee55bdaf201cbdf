// Shared model geometry: 200 units of one 20-part model at 5 parameter sets
// (the cache's memory as a ratio to 200 unshared containers, counter
// "shared_ratio"); container lookups with 1000 containers cached; and reading
// an eight-variant figure (blended) against a single-variant one.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/TempFolder.h"
#include "render/FigData.h"
#include "render/GeometryManager.h"
#include "bench/FigureBench.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"

namespace {

constexpr int kParts = 20;

CStringArray PartNames() {
  CStringArray names;
  for (int p = 0; p < kParts; ++p) names.push_back("p" + std::to_string(p));
  return names;
}

struct SModelFolder {
  plat::TempFolder folder{"geometrybench"};
  SModelFolder() {
    CResWriter writer;
    const std::vector<uint8_t> part = BuildFigFile(PartDesc(8), '8');
    for (const CString& name : PartNames()) writer.Add("unit" + name + ".fig", part.data(), part.size());
    writer.WriteFile(folder / "figures.res");
  }
};

SModelFolder& Folder() {
  static SModelFolder folder;
  return folder;
}

void BM_GeometrySharing200Units(benchmark::State& state) {
  const CStringArray parts = PartNames();
  double ratio = 0;
  for (auto _ : state) {
    CPtr<CGeometryManager> shared = new CGeometryManager(nullptr, Folder().folder.GetPath());
    CPtr<CGeometryManager> alone = new CGeometryManager(nullptr, Folder().folder.GetPath());
    std::vector<CPtr<CGeometryContainer>> units;
    for (int u = 0; u < 200; ++u) {
      const float p = 0.2f * float(u % 5);
      units.emplace_back(shared->GetContainer("unit", parts, p, 0.5f, 0.5f, false));
      units.emplace_back(alone->GetContainer("unit", parts, p, 0.5f, 0.5f, true));
    }
    ratio = double(shared->GetTotalSize()) / double(alone->GetTotalSize());
  }
  state.counters["shared_ratio"] = ratio;
}
BENCHMARK(BM_GeometrySharing200Units)->Unit(benchmark::kMillisecond);

void BM_GeometryLookup1000Cached(benchmark::State& state) {
  CPtr<CGeometryManager> manager = new CGeometryManager(nullptr, Folder().folder.GetPath());
  // 1000 containers of 100 models at 10 parameter sets (no parts: only the
  // cache is measured).
  for (int i = 0; i < 1000; ++i)
    manager->GetContainer("model" + std::to_string(i % 100), {}, 0.01f * float(i / 100), 0, 0, false);
  std::vector<CString> names;
  for (int i = 0; i < 100; ++i) names.push_back("model" + std::to_string(i));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(manager->GetLinkedContainer(names[i % 100], 0.01f * float((i / 100) % 10), 0, 0, false));
    i += 7;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeometryLookup1000Cached);

// Reading one part: eight variants blended against one taken as stored.
void BM_FigureRead(benchmark::State& state, int variants) {
  const std::vector<uint8_t> bytes = BuildFigFile(PartDesc(variants), variants == 8 ? '8' : '1');
  SFigData fig;
  if (!ParseFigData(bytes.data(), bytes.size(), fig)) state.SkipWithError("figure refused");
  SFigMesh mesh;
  for (auto _ : state) {
    ReadFigMesh(fig, 0.3f, 0.6f, 0.9f, true, mesh);
    benchmark::DoNotOptimize(mesh.positions.GetData());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_FigureRead, Fig8, 8);
BENCHMARK_CAPTURE(BM_FigureRead, Single, 1);

}  // namespace
