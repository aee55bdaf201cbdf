#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <tuple>

#include "foundation/MemorySave.h"
#include "bench/AIBenchMaps.h"
#include "platform/Crt.h"
#include "tests/ai/AITestUtil.h"

namespace {

class PathSearchTest : public testing::Test {
 protected:
  // A solid wall over cells x0..x1, y0..y1, the cells around re-evaluated as
  // an object's are (the graph follows only while the refresh flag is on).
  void Wall(int x0, int x1, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) ASSERT_TRUE(map.AddObjectTile(MakeTileEntry(x, y, 0, 900, 0, 0)));
    map.UpdateRect(x0 - 3, x1 + 3, y0 - 3, y1 + 3);
  }
  std::vector<uint8_t> GraphBytes() {
    CMemorySave bytes;
    map.WriteGraph(bytes);
    return std::vector<uint8_t>(bytes.GetBuffer(), bytes.GetBuffer() + bytes.GetSize());
  }
  bool ReadGraph(const std::vector<uint8_t>& bytes) {
    CMemorySave stream;
    stream.Write(bytes.data(), uint32_t(bytes.size()));
    stream.Seek(0);
    return map.Graph().Read(stream);
  }
  // The cost of walking a route cell by cell, priced as the forward search prices.
  int32_t RouteCost(const CRouteList& route, int layer) {
    const SAICostContext c = map.LayerContext(layer);
    int32_t total = 0;
    for (size_t i = 1; i < route.size(); ++i) {
      const SAIMapCell& f = map.Cell(route[i - 1].x, route[i - 1].y);
      const SAIMapCell& t = map.Cell(route[i].x, route[i].y);
      const int32_t cost = c.classCost[(t.pass >> c.shift) & 15];
      const int32_t h = CAIMap::SlopeValue(c.slope, int(t.height) - int(f.height));
      const int w = route[i].x != route[i - 1].x && route[i].y != route[i - 1].y ? 1448 : 1024;
      total += ((h * cost) >> 10) * w >> 10;
    }
    return total;
  }
  // Every step a unit step onto a cell open on the layer.
  void ExpectWalkable(const CRouteList& route, int layer) {
    ASSERT_FALSE(route.empty());
    for (size_t i = 0; i < route.size(); ++i) {
      ASSERT_NE(map.ClassOf(route[i].x, route[i].y, layer), 0) << i;
      if (i == 0) continue;
      ASSERT_NE(DirectionOfStep(route[i].x - route[i - 1].x, route[i].y - route[i - 1].y), 0) << i;
    }
  }
  // 128 x 128 cells of hills (steep by default) with walls, mixed ground and scattered
  // locks, the graph built whole.
  void RoughGround(uint32_t seed, float hills = 5.0f) {
    CTerrainWriter w = FlatTerrain(2, 2);
    w.ground = [hills](int x, int y) { return 6.0f + hills * std::sin(float(x) * 0.4f) * std::cos(float(y) * 0.3f); };
    LoadTerrain(map, w);
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int k = 0; k < 10; ++k) {
      const int x = pick(4, 120), y = pick(4, 120);
      Wall(x, x + pick(0, 8), y, y + pick(0, 1));
    }
    for (int k = 0; k < 30; ++k) {
      SAITileSet set;
      const int x0 = pick(0, 118), y0 = pick(0, 118), type = pick(0, 3), bottom = pick(0, 40);
      for (int y = y0; y < y0 + pick(2, 10); ++y)
        for (int x = x0; x < x0 + pick(2, 10); ++x) {
          set.AddTop(x, y, bottom + pick(1, 80), type, 0);
          set.AddBottom(x, y, bottom, type, 0);
        }
      ASSERT_TRUE(map.ApplyTileSet(set, false));
    }
    for (int k = 0; k < 300; ++k) map.Cell(pick(0, 127), pick(0, 127)).staticLock = uint8_t(pick(1, 40));
    map.UpdateRect(0, map.Width() - 1, 0, map.Height() - 1);
    map.RebuildGraph();
  }
  static CRouteList Route(std::initializer_list<std::pair<int, int>> cells) {
    CRouteList route;
    for (auto [x, y] : cells) route.push_back({int16_t(x), int16_t(y), 0, 0});
    return route;
  }

  CAIWorkFolder work;
  CAIMap map;
};

TEST_F(PathSearchTest, AWallGivesTwoColours) {
  LoadTerrain(map, FlatTerrain(2, 1));
  EXPECT_EQ(map.Graph().Color(3, 2, 3), map.Graph().Color(3, 12, 3));
  const std::vector<uint8_t> open = GraphBytes();
  Wall(64, 65, 0, 63);  // the refresh flag is on: the graph follows
  EXPECT_NE(map.Graph().Color(3, 2, 3), map.Graph().Color(3, 12, 3));
  EXPECT_EQ(map.Graph().Color(3, 2, 3), map.Graph().Color(3, 2, 6));
  EXPECT_EQ(map.Graph().Edge(3, 7, 3, 7), -1);
  EXPECT_EQ(map.Graph().Edge(3, 8, 3, 3), -1);
  EXPECT_NE(GraphBytes(), open);

  // Rebuilding any part of an unchanged map gives the same bytes, also after
  // searches and colour tests that turned the graph's searcher around.
  const std::vector<uint8_t> walled = GraphBytes();
  auto unit = MakeUnit(5, 5);
  ASSERT_TRUE(map.Objects().AddObject(unit.get()));
  SUnitRoute route;
  EXPECT_TRUE(map.FindPath(unit.get(), {25, 25, 0}, route, 1e6f, 0));
  // A target past the wall moves to a cell reachable from the unit's side.
  ASSERT_TRUE(map.FindPath(unit.get(), {50, 25, 0}, route, 1e6f, 0));
  EXPECT_LT(route.endPoint[0], 63.0f);
  map.Graph().IsReachableFromColor(3, 100, 30, map.Graph().Color(3, 12, 3));
  ASSERT_TRUE(map.Objects().RemoveObject(unit.get()));
  map.Graph().RebuildRect(&map, 3, 9, 1, 5);
  EXPECT_EQ(GraphBytes(), walled);
  map.Graph().RebuildRect(&map, -5, 100, -5, 100);
  EXPECT_EQ(GraphBytes(), walled);
}

TEST_F(PathSearchTest, GraphDataIsCheckedWhole) {
  LoadTerrain(map, FlatTerrain(2, 1));
  const std::vector<uint8_t> good = GraphBytes();
  ASSERT_EQ(good.size(), 8u + 8u * 8u * 19u * 16u);
  ASSERT_TRUE(ReadGraph(good));
  EXPECT_EQ(GraphBytes(), good) << "read and written back byte for byte";

  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> out = good;
    std::copy(bytes.begin(), bytes.end(), out.begin() + ptrdiff_t(at));
    return out;
  };
  const size_t rep = 8 + 16 * 16;  // layer 0, row 0, region 0's representative
  struct SCase {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"width 0", with(0, {0, 0, 0, 0})},
      {"width 257", with(0, {1, 1, 0, 0})},
      {"width of another map", with(0, {8, 0, 0, 0})},
      {"height of another map", with(4, {16, 0, 0, 0})},
      {"representative column 8", with(rep, {0x38})},
      {"representative row 9", with(rep, {0x93})},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"only the size", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
      {"nothing", {}},
  };
  for (const SCase& c : cases) {
    EXPECT_FALSE(ReadGraph(c.bytes)) << c.what;
    EXPECT_EQ(GraphBytes(), good) << c.what << ": no half-read graph";
  }

  // An edge one way only is no edge at all once the graph is made symmetric.
  std::vector<uint8_t> oneWay = good;
  const size_t edge = 8 + (0 * 16 + 3) * 2;  // layer 0, region (0, 0), direction 4 (to (-1, +1)): clipped
  const size_t east = 8 + (0 * 16 + 6) * 2;  // region (0, 0), direction 7
  oneWay[east] = 0xFF;
  oneWay[east + 1] = 0xFF;
  oneWay[edge] = 5;
  ASSERT_TRUE(ReadGraph(oneWay));
  EXPECT_EQ(map.Graph().Edge(0, 0, 0, 7), -1);
  EXPECT_GE(map.Graph().Edge(0, 1, 0, 3), 0);
  map.Graph().RebuildRect(&map, 0, 0, 0, 0);  // no region rebuilt: only symmetry and colours
  EXPECT_EQ(map.Graph().Edge(0, 1, 0, 3), -1);
  EXPECT_EQ(map.Graph().Edge(0, 0, 0, 4), -1) << "a first column has no edges west";
}

TEST_F(PathSearchTest, ShortRoutesKeepTheTieRulesAndCostWhatTheyReport) {
  LoadTerrain(map, FlatTerrain());
  auto unit = MakeUnit(10, 10);
  // Three equally cheap ways from (20, 20) to (23, 21): the relaxing order, the
  // bucket rules and the first meeting pick this one.
  CRouteList route;
  int32_t cost = 0;
  ASSERT_TRUE(map.FindShortRoute(unit.get(), 20, 20, 23, 21, route, &cost));
  EXPECT_EQ(route, Route({{20, 20}, {21, 20}, {22, 20}, {23, 21}}));
  EXPECT_EQ(cost, 1024 + 1448 + 1024);
  ASSERT_TRUE(map.FindShortRoute(unit.get(), 23, 21, 20, 20, route, &cost));
  EXPECT_EQ(route, Route({{23, 21}, {22, 21}, {21, 21}, {20, 20}}));
  EXPECT_FALSE(map.FindShortRoute(unit.get(), 20, 20, 20, 20, route, &cost));
  EXPECT_FALSE(map.FindShortRoute(unit.get(), 20, 20, 52, 20, route, &cost)) << "32 apart";

  // Over hills and kinds: valid routes that cost what they report.
  CTerrainWriter hills = FlatTerrain();
  hills.ground = [](int x, int y) { return 4.0f + 2.5f * std::sin(float(x) * 0.5f) * std::cos(float(y) * 0.4f); };
  hills.groundTile = [](int tx, int ty) { return uint16_t((tx * 5 + ty * 7) % 10); };
  for (int i = 0; i < 10; ++i) hills.tileKinds[size_t(i)] = uint8_t(i);
  LoadTerrain(map, hills);
  std::mt19937 random(99);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  int found = 0;
  for (int i = 0; i < 40; ++i) {
    const int sx = pick(5, 58), sy = pick(5, 58);
    const int gx = std::clamp(sx + pick(-14, 14), 4, 59), gy = std::clamp(sy + pick(-14, 14), 4, 59);
    if (map.ClassOf(sx, sy, 3) == 0 || (sx == gx && sy == gy)) continue;
    if (!map.FindShortRoute(unit.get(), sx, sy, gx, gy, route, &cost)) continue;
    ++found;
    ASSERT_EQ(route.front(), (SRouteUnit{int16_t(sx), int16_t(sy), 0, 0}));
    ASSERT_EQ(route.back(), (SRouteUnit{int16_t(gx), int16_t(gy), 0, 0}));
    for (size_t k = 1; k < route.size(); ++k)
      ASSERT_NE(DirectionOfStep(route[k].x - route[k - 1].x, route[k].y - route[k - 1].y), 0);
    EXPECT_EQ(RouteCost(route, 3), cost) << sx << "," << sy << " -> " << gx << "," << gy;
  }
  EXPECT_GT(found, 10);
}

TEST_F(PathSearchTest, FindPathCases) {
  LoadTerrain(map, FlatTerrain(2, 2));
  auto unit = MakeUnit(10.25f, 10.25f);  // cell (20, 20)
  ASSERT_TRUE(map.Objects().AddObject(unit.get()));
  SUnitRoute route;

  // Far and undefined targets are refused before anything else.
  for (Vec3 target : {Vec3{20000, 0, 0}, Vec3{NAN, 5, 0}, Vec3{5, INFINITY, 0}}) {
    route.searchRetry = 1;
    EXPECT_FALSE(map.FindPath(unit.get(), target, route, 1e6f, 0));
    EXPECT_EQ(route.replan, 0);
    EXPECT_EQ(route.searchRetry, 1);
  }
  EXPECT_EQ(unit->m_AICell[0], 20) << "the unit is back in the grid";
  auto lost = MakeUnit(NAN, 3);
  EXPECT_FALSE(map.FindPath(lost.get(), {10, 10, 0}, route, 1e6f, 0)) << "a unit of no place";
  lost->PlacePosition({-3e9f, 1e9f, 0});
  EXPECT_FALSE(map.FindPath(lost.get(), {10, 10, 0}, route, 1e6f, 0));

  // The target in the unit's own cell.
  EXPECT_TRUE(map.FindPath(unit.get(), {10.4f, 10.4f, 0}, route, 1e6f, 0));
  ASSERT_EQ(route.chunk.size(), 1u);
  EXPECT_EQ(route.chunk[0].x, 20);
  EXPECT_EQ(route.chunk[0].speed, 512);
  EXPECT_EQ(route.searchRetry, 0);
  EXPECT_FALSE(map.FindPath(unit.get(), {10.25f, 10.25f, 0}, route, 1e6f, 0)) << "no way to go";
  map.Cell(20, 20).pass = 0;
  EXPECT_FALSE(map.FindPath(unit.get(), {10.4f, 10.4f, 0}, route, 1e6f, 0)) << "a cell it may not stand on";
  map.UpdateRect(20, 20, 20, 20);

  // A blocked target moves to the first open cell toward the unit, just inside it.
  Wall(39, 41, 19, 21);
  EXPECT_TRUE(map.FindPath(unit.get(), {20.25f, 10.25f, 0}, route, 1e6f, 0));
  EXPECT_FLOAT_EQ(route.endPoint[0], 37.99f) << "cell 37, the side facing the target";
  EXPECT_FLOAT_EQ(route.endPoint[1], 20.01f);
  ExpectWalkable(route.chunk, 3);
  EXPECT_EQ(route.chunk.back().x, 37);
  EXPECT_EQ(route.lastChunk, 1);

  // A long route comes in chunks of 32 whose last cell starts the next.
  ASSERT_TRUE(map.FindPath(unit.get(), {55, 50, 0}, route, 1e6f, 0));
  ASSERT_EQ(route.chunk.size(), 32u);
  EXPECT_EQ(route.lastChunk, 0);
  EXPECT_GT(route.routeCost, 0);
  auto speedsSet = [](const CRouteList& chunk) {
    for (size_t i = 0; i + 1 < chunk.size(); ++i)
      if (chunk[i].speed != 512) return false;
    return true;
  };
  EXPECT_TRUE(speedsSet(route.chunk));
  std::vector<SRouteUnit> walked(route.chunk.begin(), route.chunk.end());
  for (int guard = 0; guard < 10 && !route.lastChunk; ++guard) {
    const SRouteUnit last = route.chunk.back();
    EXPECT_FLOAT_EQ(route.currentGoal[0], float(last.x) + 0.5f);
    EXPECT_TRUE(map.ContinueRoute(unit.get(), route));
    ASSERT_EQ(route.chunk.front().x, last.x);
    ASSERT_EQ(route.chunk.front().y, last.y);
    EXPECT_TRUE(speedsSet(route.chunk));
    walked.insert(walked.end(), route.chunk.begin() + 1, route.chunk.end());
  }
  EXPECT_FALSE(map.ContinueRoute(unit.get(), route)) << "the last chunk was handed out";
  EXPECT_EQ(walked.back().x, 110) << "109.5 rounds to even";
  EXPECT_EQ(walked.back().y, 100);
  ExpectWalkable(CRouteList(walked.begin(), walked.end()), 3);
  EXPECT_FALSE(map.FindPath(unit.get(), {55, 50, 0}, route, 10.0f, 0)) << "longer than 10 units";
  EXPECT_EQ(route.replan, 1);
  ASSERT_TRUE(map.Objects().RemoveObject(unit.get()));
}

TEST_F(PathSearchTest, APartialRouteIsWalkedAndPlannedAgain) {
  LoadTerrain(map, FlatTerrain(2, 2));
  // A wall the graph does not know of yet.
  map.SetRefreshFlag(false);
  Wall(60, 61, 0, 127);
  auto unit = MakeUnit(20.25f, 10.25f);  // cell (40, 20)
  ASSERT_TRUE(map.Objects().AddObject(unit.get()));
  SUnitRoute route;
  ASSERT_TRUE(map.FindPath(unit.get(), {45, 10, 0}, route, 1e6f, 0));
  EXPECT_EQ(route.replan, 1) << "a partial route";
  EXPECT_LT(route.endPoint[0], 60.0f);
  EXPECT_GT(OctileDistance(int(route.endPoint[0]) - 40, int(route.endPoint[1]) - 20), 15);
  // Walked out, the route is planned again toward the target; now the graph
  // knows the wall, and the target moves to the unit's side of it.
  ASSERT_TRUE(route.cellRoute.empty());
  map.RebuildGraph();
  EXPECT_TRUE(map.ContinueRoute(unit.get(), route));
  EXPECT_LT(route.endPoint[0], 60.0f);
  EXPECT_EQ(route.target.x, 45.0f);
  ASSERT_TRUE(map.Objects().RemoveObject(unit.get()));
}

TEST_F(PathSearchTest, ARetryExcludesTheRegionThatFailed) {
  LoadTerrain(map, FlatTerrain(2, 2));
  // A closed box the graph does not know of, across the way.
  map.SetRefreshFlag(false);
  Wall(56, 57, 44, 79);
  Wall(88, 89, 44, 79);
  Wall(58, 87, 44, 45);
  Wall(58, 87, 78, 79);
  auto unit = MakeUnit(25.25f, 32.25f);  // cell (50, 64)
  ASSERT_TRUE(map.Objects().AddObject(unit.get()));
  const Vec3 target = {50.25f, 32.25f, 0};  // cell (100, 64)
  SUnitRoute route;
  route.retry = 1;
  ASSERT_TRUE(map.FindPath(unit.get(), target, route, 1e6f, 0));
  EXPECT_FALSE(route.excluded.empty());
  for (const SAIGraphVertice& region : route.excluded) {
    EXPECT_GE(region.x, 7);
    EXPECT_LE(region.x, 11);
  }
  EXPECT_EQ(route.replan, 0);
  std::vector<SRouteUnit> walked(route.chunk.begin(), route.chunk.end());
  for (int guard = 0; guard < 10 && map.ContinueRoute(unit.get(), route); ++guard)
    walked.insert(walked.end(), route.chunk.begin() + 1, route.chunk.end());
  ExpectWalkable(CRouteList(walked.begin(), walked.end()), 3);
  EXPECT_EQ(walked.back().x, 100);
  EXPECT_EQ(walked.back().y, 64);

  // Without retrying the same search fails.
  SUnitRoute plain;
  plain.searchRetry = 0;
  EXPECT_FALSE(map.FindPath(unit.get(), target, plain, 1e6f, 0));
  EXPECT_EQ(plain.replan, 1);
  EXPECT_TRUE(plain.excluded.empty());
  ASSERT_TRUE(map.Objects().RemoveObject(unit.get()));
}

TEST_F(PathSearchTest, TheOptimiser) {
  LoadTerrain(map, FlatTerrain(), false);
  auto unit = MakeUnit(10, 10);
  CAIRouteOptimiser optimiser;
  CRouteList two = Route({{20, 20}, {21, 20}});
  EXPECT_EQ(optimiser.Optimise(unit.get(), &map, two, 7, 1.0f), 0);
  EXPECT_EQ(two, Route({{20, 20}, {21, 20}}));

  // Turning away from the facing: 45 degrees is free, then 600 a step.
  const int penalties[] = {0, 0, 600, 1200, 1800};
  const int facings[] = {7, 8, 1, 2, 3};
  for (int i = 0; i < 5; ++i) {
    CRouteList straight = Route({{20, 20}, {21, 20}, {22, 20}});
    EXPECT_EQ(optimiser.Optimise(unit.get(), &map, straight, facings[i], 1.0f), 2048 + penalties[i]) << facings[i];
    EXPECT_EQ(straight, Route({{20, 20}, {21, 20}, {22, 20}}));
  }

  // A zigzag comes out straighter and cheaper.
  CRouteList zigzag = Route({{20, 20}, {21, 21}, {22, 20}, {23, 21}, {24, 20}, {25, 21}, {26, 20}});
  CRouteList copy = zigzag;
  const int32_t cost = optimiser.Optimise(unit.get(), &map, zigzag, 7, 1.0f);
  EXPECT_EQ(zigzag.front(), copy.front());
  EXPECT_EQ(zigzag.back(), copy.back());
  int turns = 0;
  for (size_t i = 2; i < zigzag.size(); ++i)
    turns += DirectionOfStep(zigzag[i].x - zigzag[i - 1].x, zigzag[i].y - zigzag[i - 1].y) !=
             DirectionOfStep(zigzag[i - 1].x - zigzag[i - 2].x, zigzag[i - 1].y - zigzag[i - 2].y);
  EXPECT_LE(turns, 2);
  EXPECT_LT(cost, 6 * 1448);
  for (size_t i = 1; i < zigzag.size(); ++i)
    EXPECT_LE(std::abs(zigzag[i].y - 20) + std::abs(zigzag[i].y - 21), 1) << "within a cell of the found route";

  // A final diagonal arrival costs more the nearer the end lies to a cell border.
  CRouteList a = Route({{20, 20}, {21, 21}, {22, 22}}), b = a;
  const int32_t centre = optimiser.Optimise(unit.get(), &map, a, 6, 1.0f);
  const int32_t border = optimiser.Optimise(unit.get(), &map, b, 6, 0.0f);
  EXPECT_GT(border, centre);
  EXPECT_LE(border, centre + 2048);

  // No chain of moves at all.
  for (int y = 15; y <= 25; ++y)
    for (int x = 15; x <= 30; ++x) map.Cell(x, y).pass = 0;
  CRouteList blocked = Route({{20, 20}, {21, 20}, {22, 20}});
  EXPECT_EQ(optimiser.Optimise(unit.get(), &map, blocked, 7, 1.0f), kAIInfinite);
  EXPECT_EQ(blocked, Route({{20, 20}, {21, 20}, {22, 20}}));
}

// The quick optimiser against the reference on hills with walls, mixed ground
// and locks: seeded zigzag walks of every length, some hugging the map's
// border, for every layer, facing and end closeness; one quick optimiser kept
// for all of them while cells change between calls, so nothing priced in one
// call may be reused in the next.
TEST_F(PathSearchTest, TheQuickOptimiserRewritesRoutesAsTheReference) {
  RoughGround(808, 0.5f);
  const int n = map.Width();
  std::mt19937 random(4242);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  CAIRouteOptimiser quick, reference;
  reference.SetReference(true);
  int changed = 0, blocked = 0;
  for (int q = 0; q < 240; ++q) {
    SCOPED_TRACE(q);
    const int layer = q % 8;
    auto unit = MakeUnit(0, 0, layer, CAIMap::kLayerRadius[layer]);
    // Every fourth walk starts on the border and keeps to it while it can.
    const bool border = q % 4 == 0;
    int x = border ? (q % 8 == 0 ? 0 : n - 1) : pick(0, n - 1), y = pick(0, n - 1);
    CRouteList route = Route({{x, y}});
    int dir = pick(1, 8);
    const int length = q < 8 ? pick(2, 4) : pick(3, 300);
    while (int(route.size()) < length) {
      if (pick(0, 3) == 0) dir = (dir + pick(-2, 2) + 8 - 1) % 8 + 1;
      if (border) dir = pick(0, 1) ? 3 : 7;
      const int nx = x + kDirDX[dir], ny = y + kDirDY[dir];
      // Mostly onto open cells, so that most walks can be walked.
      if (!map.IsCellOnMap(nx, ny) || (map.ClassOf(nx, ny, layer) == 0 && pick(0, 30) != 0)) {
        dir = pick(1, 8);
        continue;
      }
      x = nx;
      y = ny;
      route.push_back({int16_t(x), int16_t(y), 0, 0});
    }
    const int facing = pick(1, 8);
    const float closeness = float(pick(0, 4)) * 0.25f;
    CRouteList a = route, b = route;
    const int32_t expected = reference.Optimise(unit.get(), &map, a, facing, closeness);
    ASSERT_EQ(quick.Optimise(unit.get(), &map, b, facing, closeness), expected);
    ASSERT_EQ(b, a);
    changed += a != route;
    blocked += expected == kAIInfinite;
    // Lock, raise or close cells along the walk before the next call.
    for (int k = 0; k < 6; ++k) {
      const SRouteUnit& at = route[size_t(pick(0, int(route.size()) - 1))];
      SAIMapCell& cell = map.Cell(at.x, at.y);
      switch (k % 3) {
        case 0: cell.staticLock = uint8_t(pick(0, 40)); break;
        case 1: cell.height = uint16_t(cell.height + pick(-30, 30)); break;
        default: cell.pass ^= 0x3u << (4 * pick(0, 7)); break;
      }
    }
  }
  // The walks reach the paths that matter, passes going on from the steps
  // that the pass before made on the same cells among them, and passes taking
  // the steps after the last changed cell from the pass before.
  EXPECT_GT(changed, 100);
  EXPECT_GT(blocked, 0);
  EXPECT_GT(quick.m_StepsKept, 1000u);
  EXPECT_GT(quick.m_StepsMirrored, 1000u);
}

TEST_F(PathSearchTest, ChunksCarrySpeedAndTerrainFlags) {
  CTerrainWriter w = FlatTerrain();
  w.materialTypes = {2};
  w.liquid = [](int, int) { return 1.2f; };
  w.liquidMaterial = [](int tx, int) { return tx == 6 ? uint16_t(0) : uint16_t(0xFFFF); };
  w.groundTile = [](int tx, int) { return uint16_t(tx == 9 ? 1 : 0); };
  w.tileKinds[1] = 11;  // cost 40: row 4, slow
  LoadTerrain(map, w);
  auto unit = MakeUnit(10.25f, 10.25f, 3);  // wades the shallow liquid
  ASSERT_TRUE(map.Objects().AddObject(unit.get()));
  SUnitRoute route;
  ASSERT_TRUE(map.FindPath(unit.get(), {20.25f, 10.25f, 0}, route, 1e6f, 0));
  int liquid = 0, slow = 0;
  for (size_t i = 0; i + 1 < route.chunk.size(); ++i) {
    const SRouteUnit& next = route.chunk[i + 1];
    const bool wet = (map.Cell(next.x, next.y).flags & 0x80) != 0;
    const bool rough = map.CostTable(CAIMap::kCostA)[map.ClassOf(next.x, next.y, 3)] > 12000;
    EXPECT_EQ(route.chunk[i].flags, (wet ? 1 : 0) | (rough ? 2 : 0)) << i;
    liquid += wet;
    slow += rough;
    const int32_t v = CAIMap::SlopeValue(map.SlopeTable(3), 0);
    EXPECT_EQ(route.chunk[i].speed, map.CostTable(CAIMap::kCostC)[map.ClassOf(next.x, next.y, 3)] * 512 / v) << i;
  }
  EXPECT_GT(liquid, 0);
  EXPECT_GT(slow, 0);
  ASSERT_TRUE(map.Objects().RemoveObject(unit.get()));
}

}  // namespace

// The quick search (seeds run once, the window shifted in place, move costs
// kept within an optimisation) against the reference over seeded queries on
// writer-made maps: every field of the route the same. Walls laid while the
// graph does not follow make partial routes and retries.
TEST_F(PathSearchTest, TheQuickSearchFindsTheReferenceRoutes) {
  const struct {
    EBenchMap kind;
    int layer;
  } cases[] = {{EBenchMap::kRooms, 3},    {EBenchMap::kMaze, 7},     {EBenchMap::kRandom10, 5},
               {EBenchMap::kRandom20, 3}, {EBenchMap::kRandom30, 0}, {EBenchMap::kOpen, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(BenchMapName(c.kind));
    BuildBenchMap(map, c.kind, 2, 11);
    std::mt19937 random(77 + c.layer);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    map.SetRefreshFlag(false);
    for (int k = 0; k < 4; ++k) {
      const int x = pick(8, 110), y = pick(8, 110);
      Wall(x, x + pick(0, 12), y, y + pick(0, 12));
    }
    auto unit = MakeUnit(0, 0, c.layer, CAIMap::kLayerRadius[c.layer]);
    int found = 0, replanned = 0;
    for (int q = 0; q < 70; ++q) {
      int sx, sy;
      do {
        sx = pick(3, 124);
        sy = pick(3, 124);
      } while (map.ClassOf(sx, sy, c.layer) == 0);
      unit->PlacePosition({(float(sx) + 0.5f) * 0.5f, (float(sy) + 0.5f) * 0.5f, 0});
      ASSERT_TRUE(map.Objects().AddObject(unit.get()));
      const Vec3 target = {float(pick(0, 1279)) * 0.05f, float(pick(0, 1279)) * 0.05f, 0};
      const float maxLength = q % 9 == 0 ? 20.0f : 1e6f;
      const float ring = q % 7 == 0 ? 1.5f : 0.0f;
      SUnitRoute routes[2];
      bool results[2];
      for (int quick = 0; quick < 2; ++quick) {
        map.SetReferenceSearch(quick == 0);
        routes[quick].retry = uint8_t(q % 3 != 0);
        results[quick] = map.FindPath(unit.get(), target, routes[quick], maxLength, ring);
      }
      map.SetReferenceSearch(false);
      ASSERT_TRUE(map.Objects().RemoveObject(unit.get()));
      const SUnitRoute &a = routes[0], &b = routes[1];
      SCOPED_TRACE(testing::Message() << "query " << q << " from " << sx << "," << sy);
      ASSERT_EQ(results[0], results[1]);
      EXPECT_EQ(a.chunk, b.chunk);
      EXPECT_EQ(a.cellRoute, b.cellRoute);
      EXPECT_EQ(a.routeCost, b.routeCost);
      EXPECT_EQ(a.endPoint[0], b.endPoint[0]);
      EXPECT_EQ(a.endPoint[1], b.endPoint[1]);
      EXPECT_EQ(a.currentGoal[0], b.currentGoal[0]);
      EXPECT_EQ(a.currentGoal[1], b.currentGoal[1]);
      EXPECT_EQ(a.replan, b.replan);
      EXPECT_EQ(a.lastChunk, b.lastChunk);
      EXPECT_EQ(a.excluded, b.excluded);
      found += results[1];
      replanned += b.replan;
    }
    // The queries reach the paths that matter.
    EXPECT_GT(found, 20);
    if (c.kind != EBenchMap::kOpen) EXPECT_GT(replanned, 0);
  }
}

// A door of w x d world units and h high that a lever opens and closes: its
// tiles come and go through the object grid, the graph following.
class CTestDoor : public CMapObject {
 public:
  CTestDoor(float x, float y, float w, float d, float h) {
    m_NodeNames.push_back("door");
    SBoundingVolume v;
    v.min = {-w / 2, -d / 2, 0};
    v.max = {w / 2, d / 2, h};
    m_Volumes.push_back(v);
    PlacePosition({x, y, 0});
  }
  const char* GetClassName() const override { return "CTestDoor"; }
  int GetClassId() const override { return 83; }
};

// Seeded sequences of walls laid and lifted, bridges raised and lowered,
// doors opened and closed and cells locked and freed on hilly ground: the
// graph refreshed where the cells changed is, byte for byte, the graph a whole
// rebuild makes.
TEST_F(PathSearchTest, ARefreshedGraphEqualsAWholeRebuild) {
  CTerrainWriter w = FlatTerrain(2, 2);
  w.ground = [](int x, int y) { return 3.0f + 2.0f * std::sin(float(x) * 0.15f) + 1.5f * std::cos(float(y) * 0.2f); };
  LoadTerrain(map, w);
  auto update = [&](const SAITileSet& set) {
    int x0, x1, y0, y1;
    set.GetBounds(x0, x1, y0, y1);
    map.UpdateRect(x0 - 3, x1 + 3, y0 - 3, y1 + 3);
  };
  int refreshes = 0;
  for (const uint32_t seed : {4321u, 77u, 2024u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::vector<SAITileSet> laid, raised;
    std::vector<std::unique_ptr<CTestDoor>> doors;
    std::vector<std::pair<int, int>> locked;
    for (int step = 0; step < 32; ++step) {
      const int op = pick(0, 6);
      const std::vector<uint8_t> before = GraphBytes();
      if (op <= 1 || (op == 2 && laid.empty())) {
        SAITileSet set;
        const int x0 = pick(0, 115), y0 = pick(0, 115), type = pick(0, 3), a = pick(1, 12), b = pick(1, 3);
        const int bottom = pick(0, 40), top = bottom + pick(1, 80);
        for (int y = y0; y < y0 + (op ? a : b); ++y)
          for (int x = x0; x < x0 + (op ? b : a); ++x) {
            set.AddTop(x, y, top, type, 0);
            set.AddBottom(x, y, bottom, type, 0);
          }
        ASSERT_TRUE(map.ApplyTileSet(set, false));
        update(set);
        laid.push_back(set);
      } else if (op == 2) {
        const size_t i = size_t(pick(0, int(laid.size()) - 1));
        map.ApplyTileSet(laid[i], true);
        update(laid[i]);
        laid.erase(laid.begin() + ptrdiff_t(i));
      } else if (op == 3 || raised.empty()) {
        SAITileSet set;
        const int x0 = pick(3, 110), y0 = pick(3, 120), top = pick(20, 300);
        for (int x = x0; x < x0 + pick(2, 14); ++x) {
          set.AddTop(x, y0, top, 0, 0);
          set.AddBottom(x, y0, top - 10, 0, 0);
        }
        ASSERT_TRUE(map.ApplyRaisedGround(set, false));
        update(set);
        raised.push_back(set);
      } else if (op == 4) {
        const size_t i = size_t(pick(0, int(raised.size()) - 1));
        ASSERT_TRUE(map.ApplyRaisedGround(raised[i], true));
        update(raised[i]);
        raised.erase(raised.begin() + ptrdiff_t(i));
      } else if (op == 5) {
        // A patch of static locks (the clearance of some layers lets them
        // through) or the last patch freed, the cells around re-evaluated.
        int x = 0, y = 0, level = 0;
        if (locked.empty() || pick(0, 1)) {
          x = pick(4, 118);
          y = pick(4, 118);
          level = pick(10, 40);
          locked.push_back({x, y});
        } else {
          std::tie(x, y) = locked.back();
          locked.pop_back();
        }
        for (int dy = 0; dy < 5; ++dy)
          for (int dx = 0; dx < 5; ++dx) map.Cell(x + dx, y + dy).staticLock = uint8_t(level);
        map.UpdateRect(x - 3, x + 7, y - 3, y + 7);
      } else if (doors.empty() || pick(0, 1)) {
        doors.push_back(std::make_unique<CTestDoor>(float(pick(4, 60)), float(pick(4, 60)), float(pick(1, 6)),
                                                    float(pick(1, 3)) * 0.5f, 3.0f));
        ASSERT_TRUE(map.Objects().AddObject(doors.back().get()));
      } else {
        const size_t i = size_t(pick(0, int(doors.size()) - 1));
        ASSERT_TRUE(map.Objects().RemoveObject(doors[i].get()));
        doors.erase(doors.begin() + ptrdiff_t(i));
      }
      const std::vector<uint8_t> refreshed = GraphBytes();
      refreshes += refreshed != before;
      if (step % 4 == 3) {
        map.RebuildGraph();
        ASSERT_EQ(refreshed, GraphBytes()) << "step " << step;
      }
    }
    for (auto& door : doors) ASSERT_TRUE(map.Objects().RemoveObject(door.get()));
    for (const SAITileSet& set : laid) map.ApplyTileSet(set, true);
    for (SAITileSet& set : raised) ASSERT_TRUE(map.ApplyRaisedGround(set, true));
    for (auto [x, y] : locked)
      for (int dy = 0; dy < 5; ++dy)
        for (int dx = 0; dx < 5; ++dx) map.Cell(x + dx, y + dy).staticLock = 0;
    map.UpdateRect(0, map.Width() - 1, 0, map.Height() - 1);
  }
  EXPECT_GT(refreshes, 50) << "most changes reach the graph";
}

// Each edge is the cheaper of the two walks between neighbouring regions'
// representative cells, each within its region's search window, as a search
// run to the end prices them: on hills with walls, mixed ground and locks, on
// every layer.
TEST_F(PathSearchTest, GraphEdgesAreTheCheapestWalksBetweenRepresentatives) {
  RoughGround(5150);
  const CAIGraph& graph = map.Graph();
  const int gw = graph.Width(), gh = graph.Height();
  CAIGridSearch search;
  search.Attach(&map, false);
  int walks = 0, none = 0;
  for (int layer = 0; layer < CAIGraph::kLayers; ++layer) {
    std::vector<int16_t> raw(size_t(gw) * size_t(gh) * 8, -1);
    for (int ry = 0; ry < gh; ++ry)
      for (int rx = 0; rx < gw; ++rx) {
        int sx, sy;
        graph.RepresentativeCell(layer, rx, ry, sx, sy);
        ASSERT_TRUE(search.BeginInRectForLayer(layer, 8 * rx - 8, 8 * ry - 8, 8 * rx + 16, 8 * ry + 16, sx, sy));
        search.RunToEnd();
        for (int d = 1; d <= 8; ++d) {
          const int nx = rx + kDirDX[d], ny = ry + kDirDY[d];
          if (nx < 0 || ny < 0 || nx >= gw || ny >= gh) continue;
          int tx, ty;
          graph.RepresentativeCell(layer, nx, ny, tx, ty);
          const int32_t c = search.GetCost(tx, ty);
          if (c != kAIInfinite) raw[(size_t(ry) * gw + rx) * 8 + size_t(d - 1)] = int16_t(std::min(c / 128, 32767));
        }
        search.Reset();
      }
    for (int ry = 0; ry < gh; ++ry)
      for (int rx = 0; rx < gw; ++rx)
        for (int d = 1; d <= 8; ++d) {
          const int nx = rx + kDirDX[d], ny = ry + kDirDY[d];
          int16_t expected = -1;
          if (nx >= 0 && ny >= 0 && nx < gw && ny < gh)
            expected = std::min(raw[(size_t(ry) * gw + rx) * 8 + size_t(d - 1)],
                                raw[(size_t(ny) * gw + nx) * 8 + size_t(OppositeDirection(d) - 1)]);
          ASSERT_EQ(graph.Edge(layer, rx, ry, d), expected)
              << "layer " << layer << " region " << rx << "," << ry << " direction " << d;
          walks += expected >= 0;
          none += expected < 0;
        }
  }
  EXPECT_GT(walks, 1000);
  EXPECT_GT(none, 1000) << "walls, locks and steep ground cut some";
}

// A region's representative by the plain rule: of the cells in rings from
// the centre out, the first of the highest class among those from which a
// walk within the region's 9 x 9 cells crosses it (left to right or top to
// bottom), or the first of the highest class when none crosses; every
// candidate tested by its own walk. On bench maps and rough ground, every
// layer.
TEST_F(PathSearchTest, RepresentativesFollowThePlainRule) {
  CAIGridSearch search;
  search.Attach(&map, false);
  auto crosses = [&](int layer, int rx, int ry, int sx, int sy) {
    EXPECT_TRUE(search.BeginInRectForLayer(layer, 8 * rx, 8 * ry, 8 * rx + 8, 8 * ry + 8, sx, sy));
    search.RunReach();
    bool left = false, right = false, top = false, bottom = false;
    for (int k = 0; k <= 8; ++k) {
      left |= search.GetCost(8 * rx, 8 * ry + k) != kAIInfinite;
      right |= search.GetCost(8 * rx + 8, 8 * ry + k) != kAIInfinite;
      top |= search.GetCost(8 * rx + k, 8 * ry) != kAIInfinite;
      bottom |= search.GetCost(8 * rx + k, 8 * ry + 8) != kAIInfinite;
    }
    search.Reset();
    return (left && right) || (top && bottom);
  };
  int failing = 0, regions = 0;
  for (int ground = 0; ground < 4; ++ground) {
    SCOPED_TRACE(testing::Message() << "ground " << ground);
    if (ground < 3)
      BuildBenchMap(map, std::array{EBenchMap::kRooms, EBenchMap::kMaze, EBenchMap::kRandom30}[size_t(ground)], 2, 9);
    else
      RoughGround(31);
    const CAIGraph& graph = map.Graph();
    for (int layer = 0; layer < CAIGraph::kLayers; ++layer)
      for (int ry = 0; ry < graph.Height(); ++ry)
        for (int rx = 0; rx < graph.Width(); ++rx) {
          int bestX = 3, bestY = 3, bestClass = 0, fails = 0;
          bool bestCrosses = false;
          for (int side = 2; side <= 8; side += 2)
            for (int oy = 4 - side / 2; oy <= 3 + side / 2; ++oy)
              for (int ox = 4 - side / 2; ox <= 3 + side / 2; ++ox) {
                const int k = map.ClassOf(8 * rx + ox, 8 * ry + oy, layer);
                if (k == 0 || (bestCrosses && k <= bestClass)) continue;
                const bool c = crosses(layer, rx, ry, 8 * rx + ox, 8 * ry + oy);
                fails += !c;
                if (c || !bestCrosses) {
                  bestX = ox;
                  bestY = oy;
                  bestClass = k;
                  bestCrosses = c;
                }
              }
          ASSERT_EQ(graph.Representative(layer, rx, ry), bestX | (bestY << 4))
              << "layer " << layer << " region " << rx << "," << ry;
          failing += fails > 1;
          ++regions;
        }
  }
  EXPECT_GT(failing, regions / 50) << "regions where more than one candidate fails to cross";
}

// The one open queue against the reference's sorted lists walked on every
// entry: on flat ground with walls and locks (ties everywhere), and then on
// ground of mixed classes priced from nothing (ties with the node expanded)
// to far beyond what the queue's ring of costs holds at once; forward and
// reverse, pair windows shifted along with and without reopening, and
// rectangles, the same node is the best one at every step, with the same cost.
TEST_F(PathSearchTest, TheQueueExpandsInTheOrderOfTheSortedLists) {
  LoadTerrain(map, FlatTerrain(2, 2));
  std::mt19937 random(5);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int k = 0; k < 10; ++k) {
    const int x = pick(4, 120), y = pick(4, 120);
    Wall(x, x + pick(0, 5), y, y + pick(0, 1));
  }
  for (int k = 0; k < 200; ++k) map.Cell(pick(0, 127), pick(0, 127)).staticLock = uint8_t(pick(1, 40));
  const int32_t costly[16] = {-1, 0, 0, 1, 3, 7, 100, 1024, 1448, 5000, 30000, 120000, 250000, 400000, 500000, 1024};
  CAIGridSearch searches[2];
  for (int k = 0; k < 2; ++k) {
    searches[k].Attach(&map, false);
    searches[k].SetReference(k == 0);
  }
  for (int ground = 0; ground < 2; ++ground) {
    SCOPED_TRACE(ground == 0 ? "flat ground" : "mixed classes");
    if (ground == 1)
      for (int y = 0; y < map.Height(); ++y)
        for (int x = 0; x < map.Width(); ++x)
          if (map.Cell(x, y).pass != 0) map.Cell(x, y).pass = uint32_t(random()) | 0x11111111u;
    int steps = 0, shifts = 0;
    for (int trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE(testing::Message() << "trial " << trial);
      const int layer = pick(0, 7), sx = pick(0, 127), sy = pick(0, 127);
      const int gx = std::clamp(sx + pick(-20, 20), 0, 127), gy = std::clamp(sy + pick(-20, 20), 0, 127);
      const bool rect = trial % 4 == 3, reopen = pick(0, 1) != 0;
      const int nx = std::clamp(gx + pick(-12, 12), 0, 127), ny = std::clamp(gy + pick(-12, 12), 0, 127);
      const int runFor = pick(10, 400);
      SAICostContext context = map.LayerContext(layer);
      if (ground == 1) context.classCost = costly;
      for (CAIGridSearch& s : searches) {
        s.SetReverse(trial % 2 != 0);
        s.SetContext(context, layer, CAIMap::GetLayerClearance(layer));
        const int x1 = std::min(sx, gx), y1 = std::min(sy, gy);
        ASSERT_TRUE(rect ? s.BeginInRect(x1, y1, x1 + 20, y1 + 20, sx, sy) : s.Begin(sx, sy, gx, gy));
      }
      // Part of the way, a shift toward a next goal when it can be made, then on to the end.
      for (int phase = 0; phase < 2; ++phase) {
        for (int k = 0; phase == 1 || k < runFor; ++k) {
          int x[2] = {0, 0}, y[2] = {0, 0};
          const int32_t best0 = searches[0].GetBest(x[0], y[0]), best1 = searches[1].GetBest(x[1], y[1]);
          ASSERT_EQ(best0, best1) << "step " << k;
          if (best0 == kAIInfinite) break;
          ASSERT_EQ(x[0], x[1]) << "step " << k;
          ASSERT_EQ(y[0], y[1]) << "step " << k;
          searches[0].Step();
          searches[1].Step();
          ++steps;
        }
        if (phase == 1 || rect) break;
        int bx, by;
        if (searches[0].GetBest(bx, by) == kAIInfinite || !searches[0].CanShiftWindow(bx, by, nx, ny)) break;
        ASSERT_TRUE(searches[0].ShiftWindow(bx, by, nx, ny, reopen));
        ASSERT_TRUE(searches[1].ShiftWindow(bx, by, nx, ny, reopen));
        ++shifts;
      }
      for (int y = searches[0].OriginY(); y < searches[0].OriginY() + CAIGridSearch::kSide; ++y)
        for (int x = searches[0].OriginX(); x < searches[0].OriginX() + CAIGridSearch::kSide; ++x)
          ASSERT_EQ(searches[0].GetCost(x, y), searches[1].GetCost(x, y)) << x << "," << y;
      for (CAIGridSearch& s : searches) s.Reset();
    }
    EXPECT_GT(steps, 20000);
    EXPECT_GT(shifts, 15);
  }
}

// Searches carried leg by leg, directions written after most legs as the
// region search writes them: the quick searcher leaves on the map exactly the
// marks the reference leaves.
TEST_F(PathSearchTest, DirectionsWrittenLegByLegAreTheReferenceMarks) {
  RoughGround(31, 1.0f);
  const int n = map.Width();
  std::mt19937 random(17);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  CAIGridSearch search;
  search.Attach(&map, false);
  int legs = 0, marked = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const int layer = pick(0, 7);
    // A start and four wish points, each up to 20 cells on from the last.
    int xs[5], ys[5];
    xs[0] = pick(0, n - 1);
    ys[0] = pick(0, n - 1);
    for (int k = 1; k < 5; ++k) {
      xs[k] = std::clamp(xs[k - 1] + pick(-20, 20), 0, n - 1);
      ys[k] = std::clamp(ys[k - 1] + pick(-20, 20), 0, n - 1);
    }
    const bool reverse = trial % 3 == 0;
    std::vector<uint8_t> marks[2];
    for (int quick = 0; quick < 2; ++quick) {
      map.ClearMarks(0, 0, n, n);
      search.SetReference(quick == 0);
      search.SetReverse(reverse);
      search.SetLayerContext(layer);
      ASSERT_TRUE(search.Begin(xs[0], ys[0], xs[1], ys[1]));
      int cx = xs[0], cy = ys[0];
      for (int k = 1; k < 5; ++k) {
        if (k > 1 && !search.ShiftWindow(cx, cy, xs[k], ys[k], k % 2 == 0)) break;
        // Some legs stop short of their wish point, some run out; the
        // second leg's directions wait for the third's.
        if (k == 3)
          search.RunToEnd();
        else
          search.RunUntil(xs[k], ys[k]);
        if (k != 2) search.WriteDirections();
        ++legs;
        int bx, by;
        if (search.GetBest(bx, by) != kAIInfinite) {
          cx = bx;
          cy = by;
        }
      }
      for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) marks[quick].push_back(map.Mark(x, y));
      search.Reset();
    }
    search.SetReference(false);
    for (size_t i = 0; i < marks[0].size(); ++i) {
      ASSERT_EQ(marks[0][i], marks[1][i]) << "cell " << i % size_t(n) << "," << i / size_t(n);
      marked += marks[0][i] != 0;
    }
  }
  EXPECT_GT(legs, 100);
  EXPECT_GT(marked, 10000);
}

// The graph's plain runs (costs only, reachability only) against a run to the
// end, over random windows of every layer, both ways, on steep ground with
// walls and locks.
TEST_F(PathSearchTest, PlainRunsGiveTheCostsOfAFullRun) {
  CTerrainWriter w = FlatTerrain(2, 2);
  w.ground = [](int x, int y) { return 6.0f + 5.0f * std::sin(float(x) * 0.4f) * std::cos(float(y) * 0.3f); };
  LoadTerrain(map, w);
  std::mt19937 random(99);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int k = 0; k < 12; ++k) {
    const int x = pick(4, 120), y = pick(4, 120);
    Wall(x, x + pick(0, 6), y, y + pick(0, 1));
  }
  for (int k = 0; k < 300; ++k) map.Cell(pick(0, 127), pick(0, 127)).staticLock = uint8_t(pick(1, 40));
  CAIGridSearch search;
  search.Attach(&map, false);
  int runs = 0, unreached = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const int layer = pick(0, 7), x1 = pick(-4, 120), y1 = pick(-4, 120), wd = pick(0, 24), ht = pick(0, 24);
    const int sx = x1 + pick(0, wd), sy = y1 + pick(0, ht);
    int xs[3], ys[3];
    for (int t = 0; t < 3; ++t) {
      xs[t] = x1 + pick(0, wd);
      ys[t] = y1 + pick(0, ht);
    }
    search.SetReverse(trial % 2 != 0);
    // 0: run to the end; 1: plain run to the end; 2: plain run for three
    // cells; 3: reachability; 4: plain run headed for three cells, on the
    // least a step of the layer can cost anywhere.
    std::vector<int32_t> costs[5];
    for (int mode = 0; mode < 5; ++mode) {
      if (!search.BeginInRectForLayer(layer, x1, y1, x1 + wd, y1 + ht, sx, sy)) break;
      if (mode == 0) search.RunToEnd();
      if (mode == 1) search.RunCosts();
      if (mode == 2) search.RunCosts(xs, ys, 3);
      if (mode == 3) search.RunReach();
      if (mode == 4) {
        const SAICostContext& c = search.Context();
        int64_t leastClass = INT64_MAX, leastSlope = INT64_MAX;
        for (int k = 0; k < 16; ++k)
          if (c.classCost[k] >= 0) leastClass = std::min<int64_t>(leastClass, c.classCost[k]);
        for (int d = 0; d < CAIMap::kSlopeTableSize; ++d)
          if (c.slope[d] >= 0) leastSlope = std::min<int64_t>(leastSlope, c.slope[d]);
        const int64_t least = (leastSlope * leastClass) >> 10;
        search.RunCosts(xs, ys, 3, int32_t(least * 1024 >> 10), int32_t(least * 1448 >> 10));
      }
      for (int y = y1 - 1; y <= y1 + ht + 2; ++y)
        for (int x = x1 - 1; x <= x1 + wd + 2; ++x) costs[mode].push_back(search.GetCost(x, y));
      search.Reset();
    }
    if (costs[3].empty()) continue;
    ++runs;
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    ASSERT_EQ(costs[0], costs[1]);
    for (size_t i = 0; i < costs[0].size(); ++i) {
      unreached += costs[0][i] == kAIInfinite;
      ASSERT_EQ(costs[0][i] == kAIInfinite, costs[3][i] == kAIInfinite) << i;
    }
    for (int t = 0; t < 3; ++t) {
      const size_t i = size_t(ys[t] - (y1 - 1)) * size_t(wd + 4) + size_t(xs[t] - (x1 - 1));
      ASSERT_EQ(costs[0][i], costs[2][i]) << t;
      ASSERT_EQ(costs[0][i], costs[4][i]) << t;
    }
  }
  EXPECT_GT(runs, 100);
  EXPECT_GT(unreached, 1000) << "walls, locks and steps leave cells unreached";
}
