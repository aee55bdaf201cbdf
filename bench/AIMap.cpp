// The AI map's updates: a whole-map evaluation and a whole graph build on
// 256 x 256 and 1024 x 1024-cell maps (rooms and corridors), a unit's
// footprint locked and unlocked, and an object's tiles added and removed
// (with and without the region graph following).
#include <benchmark/benchmark.h>

#include "bench/AIBenchMaps.h"

namespace {

void BM_EvaluateWholeMap(benchmark::State& state) {
  CBenchAIFolder folder;
  CAIMap map;
  BuildBenchMap(map, EBenchMap::kRooms, int(state.range(0)) / 64);
  map.SetRefreshFlag(false);
  for (auto _ : state) map.UpdateRect(0, map.Width() - 1, 0, map.Height() - 1);
  state.counters["cells"] = double(map.Width()) * map.Height();
}
BENCHMARK(BM_EvaluateWholeMap)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_BuildGraph(benchmark::State& state) {
  CBenchAIFolder folder;
  CAIMap map;
  BuildBenchMap(map, EBenchMap::kRooms, int(state.range(0)) / 64);
  const uint64_t expanded = map.Graph().Searcher().m_Expanded;
  for (auto _ : state) map.Graph().RebuildRect(&map, 0, map.Graph().Width(), 0, map.Graph().Height());
  state.counters["regions"] = double(map.Graph().Width()) * map.Graph().Height();
  state.counters["expanded"] =
      benchmark::Counter(double(map.Graph().Searcher().m_Expanded - expanded), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BuildGraph)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(1);

// A unit's footprint placed and lifted (the object grid's add and remove).
void BM_FootprintLockUnlock(benchmark::State& state) {
  CBenchAIFolder folder;
  CAIMap map;
  BuildBenchMap(map, EBenchMap::kOpen, 4);
  CUnit unit;
  unit.outerRadius = float(state.range(0)) / 10.0f;
  unit.PlacePosition({40.25f, 40.25f, 0});
  for (auto _ : state) {
    map.PlaceObjectLock(&unit, 80, 80);
    map.RemoveObjectLock(&unit, 80, 80);
  }
}
BENCHMARK(BM_FootprintLockUnlock)->Arg(4)->Arg(15);

// A wall 4 units long, half a unit thick and 3 high.
class CBenchWall : public CMapObject {
 public:
  CBenchWall() {
    m_NodeNames.push_back("wall");
    SBoundingVolume v;
    v.min = {-2.0f, -0.25f, 0};
    v.max = {2.0f, 0.25f, 3.0f};
    m_Volumes.push_back(v);
    PlacePosition({40.0f, 40.0f, 0});
  }
  const char* GetClassName() const override { return "CBenchWall"; }
  int GetClassId() const override { return 83; }
};

// Its tiles laid and taken away; the cells around re-evaluated, and with
// the refresh flag the regions around rebuilt.
void BM_ObjectTilesAddRemove(benchmark::State& state) {
  CBenchAIFolder folder;
  CAIMap map;
  BuildBenchMap(map, EBenchMap::kOpen, 4);
  map.SetRefreshFlag(state.range(0) != 0);
  CBenchWall wall;
  const uint64_t searches = map.Graph().m_EdgeSearches, expanded = map.Graph().Searcher().m_Expanded;
  for (auto _ : state) {
    map.Objects().AddObject(&wall);
    map.Objects().RemoveObject(&wall);
  }
  // Per wall laid and lifted.
  state.counters["edge_searches"] =
      benchmark::Counter(double(map.Graph().m_EdgeSearches - searches), benchmark::Counter::kAvgIterations);
  state.counters["expanded"] =
      benchmark::Counter(double(map.Graph().Searcher().m_Expanded - expanded), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ObjectTilesAddRemove)->ArgName("graph")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
