// Points from outside (NaN, infinite, negative and huge coordinates) fed to
// every query of the AI map, to the object grid, to area tiles, pinned locks
// and the path search: every answer comes back, nothing is read or written
// outside the grids, and the map is as it was afterwards.
// Input: a run of floats, taken in turn.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ai/AIMap.h"
#include "fuzz/AIFuzzFixture.h"
#include "fuzz/FuzzSeeds.h"

namespace {

CAIMap& Map() {
  static CAIMap* map = MakeFuzzMap([](int x, int y) { return x > 20 && y > 20 ? 9.0f : float((x + y) % 4); });
  return *map;
}

struct SFloats {
  const uint8_t* data;
  size_t size, at = 0;
  float Next() {
    float v = 0;
    if (at + 4 <= size) std::memcpy(&v, data + at, 4);
    at += 4;
    return v;
  }
  Vec3 Point() {
    const float x = Next(), y = Next();
    return {x, y, Next()};
  }
};

}  // namespace

// Points inside the map, on its edge and outside it.
void FuzzSeeds(CFuzzSeeds& seeds) {
  for (const std::vector<float>& floats : {std::vector<float>{5, 5, 0, 20, 25, 0, 3, 0.5f, 100, 1, 2},
                                           std::vector<float>{31.9f, 0, 1, -4, 70, 0, 40, 2, 1e6f, 0, 0}}) {
    seeds.Add("points", floats.data(), floats.size() * sizeof(float));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  CAIMap& map = Map();
  SFloats in{data, size};
  const Vec3 a = in.Point(), b = in.Point();
  const float r = in.Next();

  map.GetHeight(a);
  map.GetSurfaceHeight(a);
  map.GetCellHeight(a);
  map.GetCellFlag(a);
  map.GetTileKindIndex(a);
  map.GetTileKind(a);
  map.GetMaxStep(a);
  map.GetMaxStepAlong(a, b);
  map.GetLineFactor(a, b);
  map.IsPassable(3, a);
  map.IsLockedBy(int(data[0 % (size ? size : 1)] % 10) - 1, a);
  map.HasHazardAt(a);
  CAIViewGrid grid;
  map.MarkVisibleCells(a, r, b, in.Next(), in.Next(), grid);

  CUnit unit;
  unit.moveLayer = size ? data[size - 1] & 7 : 3;
  unit.outerRadius = in.Next();
  unit.PlacePosition(a);
  const bool filed = map.Objects().AddObject(&unit);
  map.CanStand(&unit);
  map.IsPlaceFree(&unit);
  map.IsObjectOnPassableCell(&unit);
  map.IsPointFreeFor(&unit, b);
  map.FindBlockingObject(&unit, b);
  Vec3 target = b;
  map.AdjustToFreeCell(&unit, a, target);
  std::vector<CUnit*> units;
  map.Objects().CollectObjectsInRadius(b, units, r);
  SUnitRoute route;
  route.retry = 1;
  map.FindPath(&unit, b, route, in.Next(), in.Next());
  for (int k = 0; k < 3 && map.ContinueRoute(&unit, route); ++k) {
  }
  if (filed) {
    map.Objects().MoveObject(&unit, b);
    if (!map.Objects().RemoveObject(&unit)) abort();
  }

  map.PinDynamicLocks(a, true);
  map.PinDynamicLocks(a, false);
  SAITileSet area;
  area.MakeDisc(map, a, r);
  map.PlaceAreaTiles(area);
  map.RemoveAreaTiles(area);
  area.MakeSector(map, b, in.Next(), a);
  map.PlaceAreaTiles(area);
  map.RemoveAreaTiles(area);
  // Nothing of the input is left on the map.
  for (int y = 0; y < map.Height(); y += 7)
    for (int x = 0; x < map.Width(); x += 7)
      if (map.Cell(x, y).staticLock != 0 || !(map.TileWord(x, y) & kTileNone)) abort();
  FuzzAccepted("points");
  return 0;
}
