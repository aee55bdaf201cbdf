// Region graph data from outside (a zone's .grp or its chunk) read into the
// graph of a small map, then used for region routes, colours and a path:
// a refused graph leaves the old one; an accepted one never leads a search
// out of bounds or into a hang.
// Input: the first 8 bytes pick the cells of the searches, the rest is the
// graph data.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ai/AIMap.h"
#include "foundation/MemorySave.h"
#include "fuzz/AIFuzzFixture.h"
#include "fuzz/FuzzSeeds.h"

namespace {

CAIMap& Map() {
  static CAIMap* map = MakeFuzzMap([](int x, int y) { return float((x / 5 + y / 7) % 3); });
  return *map;
}

}  // namespace

// The map's own graph, written by the map, behind cells of a few searches.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CMemorySave graph;
  Map().WriteGraph(graph);
  for (const std::vector<uint8_t>& cells :
       {std::vector<uint8_t>{3, 5, 5, 40, 40, 0, 0, 0}, std::vector<uint8_t>{0, 60, 2, 3, 61, 1, 1, 7}}) {
    std::vector<uint8_t> bytes = cells;
    bytes.insert(bytes.end(), graph.GetBuffer(), graph.GetBuffer() + graph.GetSize());
    seeds.Add("graph", std::move(bytes));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (1u << 16)) return 0;
  CAIMap& map = Map();
  CMemorySave before;
  map.WriteGraph(before);
  CMemorySave stream;
  stream.Write(data + 8, uint32_t(size - 8));
  stream.Seek(0);
  if (!map.LoadGraph(stream)) {
    CMemorySave after;
    map.WriteGraph(after);
    if (after.GetSize() != before.GetSize()) abort();
    return 0;
  }
  FuzzAccepted("graph");
  const int layer = data[0] & 7;
  const int sx = data[1] % 64, sy = data[2] % 64, gx = data[3] % 64, gy = data[4] % 64;
  std::vector<SAIGraphVertice> route, excluded;
  if (data[5] & 1) excluded.push_back({data[5] % 8, data[6] % 8});
  map.Graph().FindRegionRoute(layer, sx, sy, gx, gy, route, excluded);
  map.Graph().GetMajorityColor(layer, sx, sy);
  map.Graph().IsReachableFromColor(layer, gx, gy, int16_t(data[7]));
  CUnit unit;
  unit.moveLayer = layer;
  unit.outerRadius = CAIMap::kLayerRadius[layer];
  unit.PlacePosition({(float(sx) + 0.5f) * 0.5f, (float(sy) + 0.5f) * 0.5f, 0});
  map.Objects().AddObject(&unit);
  SUnitRoute path;
  path.retry = data[6] & 1;
  map.FindPath(&unit, {(float(gx) + 0.5f) * 0.5f, (float(gy) + 0.5f) * 0.5f, 0}, path, 1e6f, 0);
  for (int k = 0; k < 4 && map.ContinueRoute(&unit, path); ++k) {
  }
  map.Objects().RemoveObject(&unit);
  return 0;
}
