// Map-object files and bridges. Counters: records_per_second of the reading
// pass over a written 10 000-record .mob into a server world on 512 x 512
// units, and of a bare walk over the same file's chunk headers (the file's
// own floor); the time of 500 walk-height queries over 200 bridges, and
// step_share, that time as a part of the 55 ms step.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "foundation/ChunkTag.h"
#include "objects/MEObjectsLoader.h"
#include "objects/MapObjectManager.h"
#include "tests/world/ServerWorldFixture.h"
#include "tools/MobWriter.h"
#include "tools/TerrainWriter.h"
#include "tools/ZoneGraphWriter.h"
#include "world/BridgeManager.h"
#include "world/WorldServer.h"

namespace {

constexpr int kRecords = 10000;

struct SZone {
  CServerWorkFolder work;
  CWorldServer world;

  SZone() {
    CTerrainWriter terrain;  // flat, 512 x 512 units
    terrain.base = "zone";
    terrain.sectionsX = terrain.sectionsY = 16;
    SMobContent empty;
    if (!work.ok || !terrain.WriteFile("maps\\zone.mpr") || !WriteMobFile("maps\\zone.mob", empty) ||
        !WriteZoneGraph("maps\\zone.mpr", "res\\", "maps\\zone.grp", nullptr))
      abort();
    // The file to read: plain objects of the four kinds, every tenth with
    // an id the world gives.
    std::vector<CMEObject> records(kRecords);
    SMobContent content;
    for (int i = 0; i < kRecords; ++i) {
      CMEObject& r = records[size_t(i)];
      r.id = i % 10 == 0 ? -1 : 1000 + i;
      r.factoryType = kCodeTree + i % 4;
      r.figureName = i % 2 ? "oak" : "rock";
      r.position = {float(i * 37 % 500 + 4), float(i * 91 % 500 + 4), 0};
      content.records.push_back(&r);
    }
    if (!WriteMobFile("maps\\big.mob", content)) abort();
    world.Create();
    if (!world.NewZone("zone.mpr", "zone.mob", nullptr)) abort();
  }
};

SZone& Zone() {
  static auto* zone = new SZone;  // lives until the process ends
  return *zone;
}

void BM_ReadingPass(benchmark::State& state) {
  SZone& zone = Zone();
  std::vector<int32_t> made;
  for (auto _ : state) {
    CGameMOBFile file;
    if (!file.Open("maps\\big.mob")) state.SkipWithError("no file");
    CMEObjectsLoader loader(zone.world, file);
    if (!loader.Load(0)) state.SkipWithError("refused");
    state.PauseTiming();
    made.clear();
    for (const auto& [id, object] : zone.world.m_AllObjects.GetMap()) made.push_back(id);
    for (int32_t id : made) zone.world.RemoveObject(id);
    state.ResumeTiming();
  }
  state.counters["records_per_second"] =
      benchmark::Counter(double(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReadingPass)->Unit(benchmark::kMillisecond);

// Every header of the tree, contents skipped: the least any reading pass pays.
class CHeaderWalk : public CChunkTag {
 public:
  explicit CHeaderWalk(CChunkTag* parent) : CChunkTag(parent) {}
  void OnChunk() override {
    ++count;
    if (GetId() == kMobRecords || (GetParent() && GetParent()->GetId() == kMobRecords)) {
      CHeaderWalk inner(this);
      inner.ReadChildren();
      count += inner.count;
    }
  }
  int64_t count = 0;
};

void BM_BareChunkWalk(benchmark::State& state) {
  Zone();
  int64_t chunks = 0;
  for (auto _ : state) {
    CChunkFile file;
    if (!file.Open("maps\\big.mob") || !file.ReadHeader()) state.SkipWithError("no file");
    CHeaderWalk walk(&file);
    walk.ReadChildren();
    chunks = walk.count;
  }
  state.counters["records_per_second"] =
      benchmark::Counter(double(kRecords), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["chunks"] = double(chunks);
}
BENCHMARK(BM_BareChunkWalk)->Unit(benchmark::kMillisecond);

void BM_WalkHeightOverBridges(benchmark::State& state) {
  CBridgeManager bridges;
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int i = 0; i < 200; ++i) {
    SBoundingVolume deck;
    deck.min = {0, 0, -0.2f};
    deck.max = {4, 3, 0};
    deck.centre = {-2, -1.5f, 2};
    deck.radius = 3;
    const float x = float(next() % 500) + 6, y = float(next() % 500) + 6;
    bridges.AddPartBridges(i, deck, {x, y, 0}, {1, 0, 0, 0});
  }
  std::vector<Vec3> points;
  for (int i = 0; i < 500; ++i) points.push_back({float(next() % 512), float(next() % 512), 0});
  float sum = 0;
  for (auto _ : state) {
    for (const Vec3& p : points) sum += bridges.GetWalkHeight(p, 0);
    benchmark::DoNotOptimize(sum);
  }
  // Seconds per 500 queries over the 55 ms step.
  state.counters["step_share"] =
      benchmark::Counter(double(state.iterations()) * 0.055, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WalkHeightOverBridges)->Unit(benchmark::kMicrosecond);

}  // namespace
