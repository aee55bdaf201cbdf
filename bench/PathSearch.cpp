// The path search on 256 x 256-cell writer-made maps: open field, rooms and
// corridors, a maze, random obstacles at 10, 20 and 30 % (walls are solid
// object tiles), for movement layers 3 and 7. Fixed-seed queries between
// standable cells come in three classes by octile distance (up to 24, 25 to
// 100, longer); each CAIMap::FindPath is timed alone. An exact oracle (a
// Dijkstra search over the whole map with the search's own step costs)
// gives the success rate (routes ending in the goal cell), the partial rate
// (a reachable goal, a route ending elsewhere) and the false-failure rate (a
// reachable goal, no route), with the answers for unreachable goals beside
// them (moved: a route to a reachable cell instead; no way: none), the mean
// and worst ratio of route cost to the optimum, and its own median time as
// the peer. Each query is asked again of the reference search (untimed):
// the routes that differ from it in any field are counted (not with
// TESSARYN_BENCH_NO_REFERENCE set, for instruction counts of the search
// alone); nor is the oracle asked with TESSARYN_BENCH_NO_ORACLE set (the
// rates and ratios are then left out). The goal: a
// median under 100 us on every map. Times are wall-clock per call, with the median of the process's
// CPU time beside them (the machine may be shared). The table goes to
// stdout; the counters carry the same figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <random>

#include "bench/AIBenchMaps.h"
#include "tests/objects/UnitFixture.h"

namespace {

constexpr int kSections = 4;  // 256 x 256 cells
constexpr int kQueriesPerClass = 100;

// Dijkstra from one cell over the whole map, priced as the forward cell search
// prices a step for a unit of the layer (no locks lie on these maps).
std::vector<int32_t> Oracle(CAIMap& map, int layer, int sx, int sy) {
  const int w = map.Width(), h = map.Height();
  const SAICostContext c = map.LayerContext(layer);
  std::vector<int32_t> cost(size_t(w) * size_t(h), kAIInfinite);
  using SItem = std::pair<int32_t, int32_t>;
  std::priority_queue<SItem, std::vector<SItem>, std::greater<>> open;
  cost[size_t(sy) * w + sx] = 0;
  open.push({0, sy * w + sx});
  while (!open.empty()) {
    auto [d, at] = open.top();
    open.pop();
    if (d != cost[size_t(at)]) continue;
    const int x = at % w, y = at / w;
    const SAIMapCell& f = map.Cell(x, y);
    for (int dir = 1; dir <= 8; ++dir) {
      const int nx = x + kDirDX[dir], ny = y + kDirDY[dir];
      if (!map.IsCellOnMap(nx, ny)) continue;
      const SAIMapCell& t = map.Cell(nx, ny);
      const int32_t k = c.classCost[(t.pass >> c.shift) & 15];
      const int32_t s = CAIMap::SlopeValue(c.slope, int(t.height) - int(f.height));
      if (k < 0 || s < 0) continue;
      const int32_t step = ((s * k) >> 10) * (IsDiagonalDirection(dir) ? 1448 : 1024) >> 10;
      if (d + step < cost[size_t(ny) * w + nx]) {
        cost[size_t(ny) * w + nx] = d + step;
        open.push({d + step, ny * w + nx});
      }
    }
  }
  return cost;
}

// The cost of a cell route under the same pricing; -1 when a step is not one.
int64_t PriceRoute(CAIMap& map, int layer, const std::vector<SRouteUnit>& route) {
  const SAICostContext c = map.LayerContext(layer);
  int64_t total = 0;
  for (size_t i = 1; i < route.size(); ++i) {
    const int dir = DirectionOfStep(route[i].x - route[i - 1].x, route[i].y - route[i - 1].y);
    if (!dir) return -1;
    const SAIMapCell& f = map.Cell(route[i - 1].x, route[i - 1].y);
    const SAIMapCell& t = map.Cell(route[i].x, route[i].y);
    const int32_t k = c.classCost[(t.pass >> c.shift) & 15];
    const int32_t s = CAIMap::SlopeValue(c.slope, int(t.height) - int(f.height));
    if (k < 0 || s < 0) return -1;
    total += ((s * k) >> 10) * (IsDiagonalDirection(dir) ? 1448 : 1024) >> 10;
  }
  return total;
}

// Cells expanded by all the map's grid searches so far.
uint64_t Expanded(CAIMap& map) {
  return map.ForwardSearcher().m_Expanded + map.ReverseSearcher().m_Expanded + map.Graph().Searcher().m_Expanded;
}

bool SameRoute(const SUnitRoute& a, const SUnitRoute& b) {
  return a.chunk == b.chunk && a.cellRoute == b.cellRoute && a.routeCost == b.routeCost &&
         a.endPoint[0] == b.endPoint[0] && a.endPoint[1] == b.endPoint[1] && a.currentGoal[0] == b.currentGoal[0] &&
         a.currentGoal[1] == b.currentGoal[1] && a.replan == b.replan && a.lastChunk == b.lastChunk &&
         a.excluded == b.excluded;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

struct SClassFigures {
  std::vector<double> micros, cpuMicros, oracleMicros, ratios;
  uint64_t expanded = 0;  // cells the query's grid searches expanded
  int differ = 0;         // routes not the reference search's
  int queries = 0, success = 0, partial = 0, falseFailure = 0, moved = 0, trueFailure = 0;
};

void BM_PathSearch(benchmark::State& state, EBenchMap kind) {
  static bool headerPrinted = false;
  const bool compare = !std::getenv("TESSARYN_BENCH_NO_REFERENCE");
  const bool oracle = !std::getenv("TESSARYN_BENCH_NO_ORACLE");
  CBenchAIFolder folder;
  CAIMap map;
  BuildBenchMap(map, kind, kSections, 7);
  const int layer = int(state.range(0));
  const float radius = CAIMap::kLayerRadius[layer];
  std::vector<std::pair<int, int>> standable;
  for (int y = 0; y < map.Height(); ++y)
    for (int x = 0; x < map.Width(); ++x)
      if (map.ClassOf(x, y, layer) != 0) standable.push_back({x, y});

  SClassFigures figures[3];
  std::mt19937 random(2024 + layer);
  auto pick = [&] { return standable[std::uniform_int_distribution<size_t>(0, standable.size() - 1)(random)]; };
  CUnit unit;
  unit.moveLayer = layer;
  unit.outerRadius = radius;
  SetFixtureStance(unit.info);
  for (auto _ : state) {
    for (SClassFigures& f : figures) f = SClassFigures();
    int attempts = 0;
    while (!standable.empty() && attempts++ < 200000 &&
           (figures[0].queries < kQueriesPerClass || figures[1].queries < kQueriesPerClass ||
            figures[2].queries < kQueriesPerClass)) {
      const auto [sx, sy] = pick();
      const auto [gx, gy] = pick();
      const int d = OctileDistance(gx - sx, gy - sy);
      SClassFigures& f = figures[d <= 24 ? 0 : d <= 100 ? 1 : 2];
      if (f.queries >= kQueriesPerClass || (sx == gx && sy == gy)) continue;
      ++f.queries;

      unit.PlacePosition({(float(sx) + 0.5f) * 0.5f, (float(sy) + 0.5f) * 0.5f, 0});
      map.Objects().AddObject(&unit);
      SUnitRoute route;
      route.retry = 1;
      const Vec3 target = {(float(gx) + 0.5f) * 0.5f, (float(gy) + 0.5f) * 0.5f, 0};
      const uint64_t e0 = Expanded(map);
      const std::clock_t c0 = std::clock();
      const auto t0 = std::chrono::steady_clock::now();
      const bool found = map.FindPath(&unit, target, route, 1e6f, 0);
      const auto t1 = std::chrono::steady_clock::now();
      const std::clock_t c1 = std::clock();
      f.expanded += Expanded(map) - e0;
      f.cpuMicros.push_back(double(c1 - c0) * 1e6 / CLOCKS_PER_SEC);
      if (compare) {
        SUnitRoute reference;
        reference.retry = 1;
        map.SetReferenceSearch(true);
        const bool referenceFound = map.FindPath(&unit, target, reference, 1e6f, 0);
        map.SetReferenceSearch(false);
        if (referenceFound != found || !SameRoute(reference, route)) ++f.differ;
      }
      map.Objects().RemoveObject(&unit);
      f.micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      if (!oracle) continue;

      const auto o0 = std::chrono::steady_clock::now();
      const std::vector<int32_t> optimum = Oracle(map, layer, sx, sy);
      const auto o1 = std::chrono::steady_clock::now();
      f.oracleMicros.push_back(std::chrono::duration<double, std::micro>(o1 - o0).count());
      const int32_t best = optimum[size_t(gy) * map.Width() + gx];

      std::vector<SRouteUnit> cells(route.chunk.begin(), route.chunk.end());
      if (!route.cellRoute.empty()) cells.insert(cells.end(), route.cellRoute.begin() + 1, route.cellRoute.end());
      const bool reachable = best != kAIInfinite;
      if (!found) {
        (reachable ? f.falseFailure : f.trueFailure)++;
      } else if (!cells.empty() && cells.back().x == gx && cells.back().y == gy && !route.replan) {
        ++f.success;
        const int64_t cost = PriceRoute(map, layer, cells);
        if (cost >= 0 && best > 0) f.ratios.push_back(double(cost) / double(best));
      } else {
        (reachable ? f.partial : f.moved)++;
      }
    }
  }
  if (!headerPrinted) {
    headerPrinted = true;
    std::printf("\n%-11s %-5s %-6s %5s %9s %9s %9s %8s %8s %8s %8s %8s %7s %7s %10s %9s %6s\n", "map", "layer", "class",
                "n", "median us", "p99 us", "cpu med", "success", "partial", "false f", "moved", "no way", "mean r",
                "worst r", "oracle us", "cells/q", "differ");
  }
  const char* names[3] = {"<=24", "25-100", ">100"};
  std::vector<double> all;
  for (int c = 0; c < 3; ++c) {
    const SClassFigures& f = figures[c];
    all.insert(all.end(), f.micros.begin(), f.micros.end());
    double mean = 0, worst = 0;
    for (double r : f.ratios) {
      mean += r;
      worst = std::max(worst, r);
    }
    if (!f.ratios.empty()) mean /= double(f.ratios.size());
    const double n = std::max(f.queries, 1);
    std::printf(
        "%-11s %-5d %-6s %5d %9.1f %9.1f %9.1f %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.1f%% %7.3f %7.3f %10.1f %9.0f %6d\n",
        BenchMapName(kind), layer, names[c], f.queries, Percentile(f.micros, 0.5), Percentile(f.micros, 0.99),
        Percentile(f.cpuMicros, 0.5), 100.0 * f.success / n, 100.0 * f.partial / n, 100.0 * f.falseFailure / n,
        100.0 * f.moved / n, 100.0 * f.trueFailure / n, mean, worst, Percentile(f.oracleMicros, 0.5),
        double(f.expanded) / n, f.differ);
    const std::string prefix = std::string(names[c]) + " ";
    state.counters[prefix + "median_us"] = Percentile(f.micros, 0.5);
    state.counters[prefix + "success_%"] = 100.0 * f.success / n;
    state.counters[prefix + "cells"] = double(f.expanded);
    state.counters[prefix + "differ"] = f.differ;
  }
  state.counters["median_us"] = Percentile(all, 0.5);
  std::fflush(stdout);
}

#define PATH_BENCH(kind) \
  BENCHMARK_CAPTURE(BM_PathSearch, kind, EBenchMap::kind)->Arg(3)->Arg(7)->Iterations(1)->Unit(benchmark::kMillisecond)
PATH_BENCH(kOpen);
PATH_BENCH(kRooms);
PATH_BENCH(kMaze);
PATH_BENCH(kRandom10);
PATH_BENCH(kRandom20);
PATH_BENCH(kRandom30);

}  // namespace
