// Cell evaluation and map updates: the passability classes of every cell and
// layer from tile kind, liquid and object tiles; footprint erosion, steep
// steps, the sealed border and the region-graph refresh; the lock batch; the
// object tiles of a cell, raised ground and spell areas; tile sets.
#include <algorithm>
#include <cmath>

#include "ai/AIMap.h"
#include "platform/Crt.h"

namespace {

// Class table by cost row and strength level.
constexpr uint8_t kClassTable[5][16] = {
    {0, 0, 1, 1, 1, 1, 4, 7, 11, 12, 14, 14, 15, 15, 15, 15}, {0, 0, 1, 1, 1, 1, 4, 7, 11, 12, 13, 13, 13, 13, 13, 13},
    {0, 0, 1, 1, 1, 1, 4, 7, 8, 9, 10, 10, 10, 10, 10, 10},   {0, 0, 1, 1, 1, 1, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6},
    {0, 0, 1, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3},
};

// Rates one cell for one layer.
struct SAICellProbe {
  // The span from ground to top is the height the body fills over the cell. Strength starts at a
  // full 1024 and only falls, below 0 meaning blocked, while cost only grows. Liquid and tiles
  // must be applied before GetClass.
  int32_t ground = 0;
  int32_t top = 0;
  int32_t strength = 1024;
  int32_t cost = 1;
  int32_t wading = 0;
  uint8_t hazard = 0;

  // Call it once per probe, as a hazard doubles the stored cost. An untouched cell has level (1024
  // + 50) / 102 = 10 and cost 1, so class 14; with a hazard, cost 2 picks the next row and class
  // 13. The limit of 70 is tested before the doubling, so a hazard alone does not block a cell.
  int GetClass() {
    if (strength < 0 || cost > 70) return 0;
    const int level = std::min((strength + 50) / 102, 15);
    if (hazard) cost *= 2;
    const int row = cost < 2 ? 0 : cost == 2 ? 1 : cost <= 9 ? 2 : cost <= 34 ? 3 : 4;
    return kClassTable[row][level];
  }

  void ApplyLiquid(int depth) {
    if (strength < 0) return;
    // A wading height of 20 blocks from depth 19 on; depths 11 to 18 turn strength 1024 into 800
    // and add 30 to the cost, and shallower ones give 880. The height 0 that layer 1 passes blocks
    // at any depth.
    if (depth == 63 || depth >= wading - 1) {
      strength = -1;
    } else if (wading >= 1024) {
    } else if (depth > wading / 2) {
      strength = (strength * 100) >> 7;
      cost += 30;
    } else {
      strength = (strength * 110) >> 7;
    }
  }

  void ApplyObjectTile(int bottom, int tileTop, int type) {
    if (type == 3) {
      hazard = 1;
      return;
    }
    if (type != 0 && type != 1) return;  // 2 and 4 (and 5-7) leave the body alone
    if (strength < 0 || bottom > top || tileTop < ground) return;
    // A body of no height (a layer height rounding to 0) is wholly covered.
    const float overlap =
        top == ground ? 1.0f : float(std::min(tileTop, top) - std::max(bottom, ground)) / float(top - ground);
    // Both effects grow with the covered share of the body. Type 0 over a fifth of it adds 58 to
    // the cost and takes strength 1024 to 501; over the whole body it adds 290, far past the limit
    // of 70. Type 1 over the whole body adds 20 and leaves 369.
    const float costAdded = type == 0 ? 290.0f : 20.0f;
    const float exponent = type == 0 ? 7.0f : 2.0f;
    cost += plat::RoundToInt(overlap * costAdded);
    strength = plat::RoundToInt(float(strength) * std::pow(0.6f, overlap * exponent));
  }
};

}  // namespace

int CAIMap::LayerHeightUnits(int layer) const {
  // The upper limit is tested before rounding, so a huge scale cannot overflow the int.
  const double h = double(kLayerHeight[layer & 7] * m_HeightScale);
  return h >= 65535.0 ? 65535 : std::max(0, plat::RoundToInt(h));
}

int CAIMap::CellClass(int layer, int layerHeight, int x, int y) const {
  const uint32_t word = TileWord(x, y);
  const SAIMapCell& cell = Cell(x, y);
  const SAITileKind& kind = m_TileKinds[std::min<uint32_t>(word & kTileKindMask, 15)];
  const int depth = cell.flags & kCellDepthMask;
  // A cell with neither object tile nor liquid takes the class InitKindWords worked out for its
  // kind, four bits a layer. Those words must be made again when a kind's cost or the height scale
  // changes.
  if ((word & kTileNone) && depth == 0) return (kind.defaultWord >> (4 * layer)) & 15;
  SAICellProbe probe;
  if (layer == 0) {
    // Layer 0 stands on the surface of the liquid, so depth lifts the body instead of weakening
    // it.
    probe.ground = cell.height + depth;
    probe.top = probe.ground + layerHeight;
    probe.cost = 1;
    probe.wading = 2040;
  } else {
    probe.ground = cell.height;
    probe.top = cell.height + layerHeight;
    probe.cost = kind.costMul;
    probe.wading = layer == 1 ? 0 : layerHeight;
    if (depth > 0) probe.ApplyLiquid(depth);
  }
  if (!(word & kTileNone)) {
    if (word & kTileChain) {
      const CAIObjectsCell& bucket = const_cast<CAIMap*>(this)->m_Objects.GetBucket(x, y);
      // The guard ends the walk even if the links form a loop.
      for (int i = int((word >> 9) & 0xFFFFF), guard = 0;
           i >= 0 && i < int(bucket.tiles.size()) && guard <= CAIObjectsCell::kMaxTiles;
           i = bucket.tiles[i].next, ++guard)
        probe.ApplyObjectTile(bucket.tiles[i].bottom, bucket.tiles[i].top, bucket.tiles[i].type);
    } else {
      probe.ApplyObjectTile(int(word >> 22), int((word >> 12) & 0x3FF), int((word >> 9) & 7));
    }
  }
  return probe.GetClass();
}

void CAIMap::InitKindWords() {
  for (SAITileKind& kind : m_TileKinds) {
    kind.defaultWord = 0;
    for (int layer = 0; layer < kLayers; ++layer) {
      SAICellProbe probe;
      // Ground 0 serves for cells of any height, as without tiles or liquid the rating does not
      // depend on it.
      probe.ground = 0;
      probe.top = LayerHeightUnits(layer);
      probe.cost = layer == 0 ? 1 : kind.costMul;
      kind.defaultWord |= uint32_t(probe.GetClass()) << (4 * layer);
    }
  }
}

// The order matters: rate and erode each layer, strike out steep steps, seal the border, then
// refresh the graph. The middle steps only clear bits that the rating would set again, and the
// graph has to see the finished cells.
void CAIMap::UpdateRect(int x0, int x1, int y0, int y1) {
  if (x0 > x1 || y0 > y1 || !m_Loaded) return;
  const int w = Width(), h = Height();
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, w - 1);
  y1 = std::min(y1, h - 1);
  if (x0 > x1 || y0 > y1) return;
  // Classes are rated three cells further out than they are stored, because erosion looks at
  // neighbours. A footprint offset beyond three cells would read scratch values left by another
  // pass.
  const int ox0 = std::max(x0 - 3, 0), ox1 = std::min(x1 + 3, w - 1);
  const int oy0 = std::max(y0 - 3, 0), oy1 = std::min(y1 + 3, h - 1);

  for (int layer = 0; layer < kLayers; ++layer) {
    const int layerHeight = LayerHeightUnits(layer);
    for (int y = oy0; y <= oy1; ++y) {
      uint8_t* scratch = m_Scratch.Row(y);
      for (int x = ox0; x <= ox1; ++x) scratch[x] = uint8_t(CellClass(layer, layerHeight, x, y));
    }
    const std::vector<SUnitLockOffset>& footprint = m_Footprints[layer <= 4 ? 0 : (layer <= 6 ? 1 : 2)];
    const uint32_t mask = ~(15u << (4 * layer));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        uint32_t value = m_Scratch.At(x, y);
        // Erosion reads the fresh classes of the outer rectangle.
        for (const SUnitLockOffset& o : footprint) {
          const int nx = x + o.dx, ny = y + o.dy;
          if (IsCellOnMap(nx, ny) && m_Scratch.At(nx, ny) == 0) {
            value = 0;
            break;
          }
        }
        SAIMapCell& cell = Cell(x, y);
        cell.pass = (cell.pass & mask) | (value << (4 * layer));
      }
  }

  // Steep steps. Their knock-on reaches two cells, so steep cells up to two
  // cells beyond the rectangle are looked at too: the cells they knock inside
  // it were just rated afresh. (Cells outside keep what they had; knocking
  // them again changes nothing.)
  int limit0 = -1, limit1 = -1;
  while (limit0 < 511 && m_SlopeLayer0[511 + limit0 + 1] != -1) ++limit0;
  while (limit1 < 511 && m_Slope[511 + limit1 + 1] != -1) ++limit1;
  // Keeps the neighbours and footprint offsets used below on the map.
  const int sx0 = std::max(x0 - 2, 2), sx1 = std::min(x1 + 2, w - 3);
  const int sy0 = std::max(y0 - 2, 2), sy1 = std::min(y1 + 2, h - 3);
  constexpr uint32_t kNo56 = ~((15u << 20) | (15u << 24));
  constexpr uint32_t kNo7 = ~(15u << 28);
  for (int y = sy0; y <= sy1; ++y)
    for (int x = sx0; x <= sx1; ++x) {
      const int hc = Cell(x, y).height;
      int m = 0;
      m = std::max(m, std::abs(hc - int(Cell(x + 1, y).height)));
      m = std::max(m, std::abs(hc - int(Cell(x - 1, y).height)));
      m = std::max(m, std::abs(hc - int(Cell(x, y + 1).height)));
      m = std::max(m, std::abs(hc - int(Cell(x, y - 1).height)));
      // The limits are the largest height steps before the first -1 in their slope tables. With
      // limit1 at 10 and limit0 at 20, a step of 10 changes nothing, 15 leaves only layer 0, and
      // 25 blocks the cell for all layers.
      if (m <= limit1) continue;
      SAIMapCell& cell = Cell(x, y);
      cell.pass = m > limit0 ? 0 : (cell.pass & 15u);
      // Erosion ran before the steep cell was cleared, so layers 5 to 7 have to be taken from the
      // cells around it here.
      Cell(x + 1, y).pass &= kNo56;
      Cell(x - 1, y).pass &= kNo56;
      Cell(x, y + 1).pass &= kNo56;
      Cell(x, y - 1).pass &= kNo56;
      for (const SUnitLockOffset& o : m_Footprints[1]) Cell(x + o.dx, y + o.dy).pass &= kNo7;
    }

  // The sealed border.
  for (int x = ox0; x <= ox1; ++x)
    for (int y : {0, 1, 2, h - 1, h - 2, h - 3}) Cell(x, y).pass = 0;
  for (int y = oy0; y <= oy1; ++y)
    for (int x : {0, 1, 2, w - 1, w - 2, w - 3}) Cell(x, y).pass = 0;

  if (m_RefreshGraph) RefreshGraphAround(ox0, ox1, oy0, oy1);
}

void CAIMap::RefreshGraphAround(int ox0, int ox1, int oy0, int oy1) {
  const float a = float(ox1 - ox0), b = float(oy1 - oy0);
  const float radius = 0.5f * std::sqrt((a / 2 + 1) * (a / 2 + 1) + (b / 2 + 1) * (b / 2 + 1));
  // Two cells make one world unit, so the sum of the two ends is divided by 4: cells 10 to 20
  // centre on 7.5.
  const Vec3 centre = {float(ox0 + ox1) / 4, float(oy0 + oy1) / 4, 0};
  std::vector<CUnit*> units;
  m_Objects.CollectObjectsInRadius(centre, units, radius);
  // Units are lifted off the map so that the places where they happen to stand do not shape the
  // graph, and go back right after the refresh.
  for (CUnit* unit : units) m_Objects.RemoveObject(unit);
  // Covers whole 8-cell blocks and one more on each side: cells 10 to 20 lie in blocks 1 and 2, so
  // cells 0 to 31 are refreshed.
  m_Graph.Refresh(this, 8 * (ox0 / 8 - 1), 8 * (ox1 / 8 + 2) - 1, 8 * (oy0 / 8 - 1), 8 * (oy1 / 8 + 2) - 1);
  for (CUnit* unit : units) m_Objects.AddObject(unit);
}

void CAIMap::RebuildGraph() {
  // Inside a batch the cells may still await their update, so the rebuild is left to
  // EndLockUpdate, and several requests become one.
  if (m_BatchOpen) {
    m_GraphRebuildPending = true;
    return;
  }
  RebuildGraphNow();
}

void CAIMap::RebuildGraphNow() {
  m_GraphRebuildPending = false;
  if (!m_Loaded) return;
  std::vector<CUnit*> units;
  m_Objects.CollectAllUnits(units);
  for (CUnit* unit : units) m_Objects.RemoveObject(unit);
  m_Graph.RebuildRect(this, 0, m_Graph.Width(), 0, m_Graph.Height());
  for (CUnit* unit : units) m_Objects.AddObject(unit);
}

void CAIMap::RequestUpdate(int x0, int x1, int y0, int y1) {
  if (x0 > x1 || y0 > y1) return;
  if (!m_BatchOpen) {
    UpdateRect(x0, x1, y0, y1);
    return;
  }
  // The batch keeps a single enclosing rectangle: 5 to 8 and 100 to 103 become 5 to 103, and what
  // lies between is rated again too.
  m_PendingX0 = std::min(m_PendingX0, x0);
  m_PendingX1 = std::max(m_PendingX1, x1);
  m_PendingY0 = std::min(m_PendingY0, y0);
  m_PendingY1 = std::max(m_PendingY1, y1);
}

void CAIMap::BeginLockUpdate() {
  // Batches do not nest. Opening a second one first carries out what the open one has gathered,
  // which the reset below would otherwise lose.
  if (m_BatchOpen) UpdateRect(m_PendingX0, m_PendingX1, m_PendingY0, m_PendingY1);
  m_BatchOpen = true;
  m_PendingX0 = 10000;
  m_PendingX1 = 0;
  m_PendingY0 = 10000;
  m_PendingY1 = 0;
}

void CAIMap::EndLockUpdate() {
  m_BatchOpen = false;
  UpdateRect(m_PendingX0, m_PendingX1, m_PendingY0, m_PendingY1);
  m_PendingX0 = 10000;
  m_PendingX1 = 0;
  m_PendingY0 = 10000;
  m_PendingY1 = 0;
  // Comes after the cell update, as the graph has to be built from the new classes.
  if (m_GraphRebuildPending) RebuildGraphNow();
}

// ---------------------------------------------------------------------------
// Object tiles of a cell

void CAIMap::SetInlineTile(uint32_t& word, int top, int bottom, int type, int transparency) {
  // Only the kind bits survive, so the none and chain flags are cleared as well. Bits 5-6 hold the
  // transparency, 9-11 the type, 12-21 the top and 22-31 the bottom.
  word = (word & kTileKindMask) | (uint32_t(transparency & 3) << 5) | (uint32_t(type & 7) << 9) |
         (uint32_t(top & 0x3FF) << 12) | (uint32_t(bottom & 0x3FF) << 22);
}

namespace {
// Object tile heights hold 10 bits.
int TileHeight(int v) { return v < 0 ? 0 : (v > 1023 ? 1023 : v); }
}  // namespace

bool CAIMap::AddObjectTile(const SAITileEntry& entry) {
  if (!IsCellOnMap(entry.x, entry.y)) return false;
  const int top = TileHeight(entry.top), bottom = TileHeight(entry.bottom);
  // A tile left without height by the limits 0 and 1023 counts as added but is not stored.
  if (bottom >= top) return true;
  uint32_t& word = TileWord(entry.x, entry.y);
  if (word & kTileNone) {
    SetInlineTile(word, top, bottom, entry.type, entry.transparency);
    return true;
  }
  CAIObjectsCell& bucket = m_Objects.GetBucket(entry.x, entry.y);
  const bool inline_ = !(word & kTileChain);
  // A second tile turns the inline one into a chain, which takes two records. Room is checked
  // before anything changes, so a refusal leaves the cell as it was.
  const int needed = inline_ ? 2 : 1;
  int freeCount = 0;
  for (int i = bucket.freeHead; i >= 0 && freeCount < needed; i = bucket.tiles[i].next) ++freeCount;
  if (int(bucket.tiles.size()) + (needed - freeCount) > CAIObjectsCell::kMaxTiles) return false;
  if (inline_) {
    const int index = bucket.AllocTile();
    SAICellObjectTile& t = bucket.tiles[index];
    t.top = int16_t((word >> 12) & 0x3FF);
    t.bottom = int16_t(word >> 22);
    t.type = uint8_t((word >> 9) & 7);
    t.transparency = uint8_t((word >> 5) & 3);
    t.next = -1;
    word = (word & (kTileKindMask | (3u << 5))) | kTileChain | (uint32_t(index) << 9);
  }
  const int index = bucket.AllocTile();
  // Taken after the allocation, which may move the records of the bucket. The new tile becomes the
  // head of the chain.
  SAICellObjectTile& t = bucket.tiles[index];
  t.top = int16_t(top);
  t.bottom = int16_t(bottom);
  t.type = entry.type;
  t.transparency = entry.transparency;
  t.next = int16_t((word >> 9) & 0xFFFFF);
  word = (word & ~(0xFFFFFu << 9)) | (uint32_t(index) << 9);
  return true;
}

bool CAIMap::RemoveObjectTile(const SAITileEntry& entry) {
  if (!IsCellOnMap(entry.x, entry.y)) return false;
  uint32_t& word = TileWord(entry.x, entry.y);
  if (word & kTileNone) return false;
  const int top = TileHeight(entry.top), bottom = TileHeight(entry.bottom);
  if (bottom >= top) return true;
  // The one inline tile is dropped without being compared, so pass only entries that were added
  // before.
  if (!(word & kTileChain)) {
    word |= kTileNone;
    return true;
  }
  CAIObjectsCell& bucket = m_Objects.GetBucket(entry.x, entry.y);
  const int first = bucket.UnlinkTile(int((word >> 9) & 0xFFFFF), bottom, top, entry.type, entry.transparency);
  word = (word & ~(0xFFFFFu << 9)) | (uint32_t(first) << 9);
  const SAICellObjectTile& t = bucket.tiles[first];
  // A chain starts with two tiles, so one is left after an unlink, and a lone one moves back into
  // the word. It is copied first because its record is given up before the word is written.
  if (t.next < 0) {
    const SAICellObjectTile last = t;
    bucket.FreeTile(first);
    word &= ~(kTileChain | (0xFFFFFu << 9));
    SetInlineTile(word, last.top, last.bottom, last.type, last.transparency);
  }
  return true;
}

bool CAIMap::HasHazardTile(int x, int y) const {
  if (!IsCellOnMap(x, y)) return false;
  const uint32_t word = TileWord(x, y);
  if (word & kTileNone) return false;
  if (!(word & kTileChain)) return ((word >> 9) & 7) == 3;
  const CAIObjectsCell& bucket = const_cast<CAIMap*>(this)->m_Objects.GetBucket(x, y);
  for (int i = int((word >> 9) & 0xFFFFF), guard = 0; i >= 0 && guard <= CAIObjectsCell::kMaxTiles;
       i = bucket.tiles[i].next, ++guard)
    if (bucket.tiles[i].type == 3) return true;
  return false;
}

// Gives the highest type 4 tile of the cell; top keeps its old value when there is none.
bool CAIMap::GetRaisedGroundTop(int x, int y, int& top) const {
  if (!IsCellOnMap(x, y)) return false;
  const uint32_t word = TileWord(x, y);
  if (word & kTileNone) return false;
  if (!(word & kTileChain)) {
    if (((word >> 9) & 7) != 4) return false;
    top = int((word >> 12) & 0x3FF);
    return true;
  }
  const CAIObjectsCell& bucket = const_cast<CAIMap*>(this)->m_Objects.GetBucket(x, y);
  bool found = false;
  for (int i = int((word >> 9) & 0xFFFFF), guard = 0; i >= 0 && guard <= CAIObjectsCell::kMaxTiles;
       i = bucket.tiles[i].next, ++guard)
    if (bucket.tiles[i].type == 4 && (!found || bucket.tiles[i].top > top)) {
      top = bucket.tiles[i].top;
      found = true;
    }
  return found;
}

bool CAIMap::ApplyTileSet(const SAITileSet& set, bool remove) {
  if (remove) {
    for (const SAITileEntry& e : set.entries) RemoveObjectTile(e);
    return true;
  }
  // All or nothing: the first refusal, such as an entry off the map, takes out the tiles already
  // added. The cells are not rated again here, which is left to the caller.
  for (size_t i = 0; i < set.entries.size(); ++i)
    if (!AddObjectTile(set.entries[i])) {
      for (size_t k = 0; k < i; ++k) RemoveObjectTile(set.entries[k]);
      return false;
    }
  return true;
}

bool CAIMap::ApplyRaisedGround(SAITileSet& set, bool remove) {
  for (SAITileEntry& e : set.entries) {
    if (!IsCellOnMap(e.x, e.y) || e.bottom >= e.top) continue;
    e.type = 4;
    SAIMapCell& cell = Cell(e.x, e.y);
    uint32_t& word = TileWord(e.x, e.y);
    // Holds x in the upper and y in the lower 16 bits: (3, 5) gives 196613.
    const int32_t key = int32_t(uint32_t(e.x) * 65536u + uint32_t(uint16_t(int16_t(e.y))));
    if (!remove) {
      // Only the first raise saves the natural cell; a later one would save the raised state
      // instead.
      if (!(cell.flags & kCellRaised) && !m_HeightOverrides.count(key))
        m_HeightOverrides[key] = {cell.height, uint8_t(cell.flags & kCellDepthMask), uint8_t(word & kTileKindMask)};
      if (!AddObjectTile(e)) return false;
      cell.flags = kCellRaised;
      cell.height = uint16_t(std::max(int(cell.height), TileHeight(e.top)));
      word = (word & ~kTileKindMask) | 7;
      continue;
    }
    if (!RemoveObjectTile(e)) continue;
    auto saved = m_HeightOverrides.find(key);
    int top = 0;
    if (GetRaisedGroundTop(e.x, e.y, top)) {
      // Another raise still holds the cell up: natural height 40 with tiles up to 60 and 80 falls
      // to 60 when the higher one goes.
      cell.height = uint16_t(std::max(top, saved != m_HeightOverrides.end() ? int(saved->second.height) : 0));
    } else {
      if ((cell.flags & kCellRaised) && saved != m_HeightOverrides.end()) {
        cell.height = saved->second.height;
        cell.flags = uint8_t((cell.flags & ~kCellDepthMask) | saved->second.flags);
        word = (word & ~kTileKindMask) | saved->second.kind;
        m_HeightOverrides.erase(saved);
      }
      cell.flags &= ~(kCellRaised | kCellLiquid);
      // The liquid flag is not saved but follows from the restored depth.
      if (cell.flags & kCellDepthMask) cell.flags |= kCellLiquid;
    }
  }
  return true;
}

bool CAIMap::PlaceAreaTiles(const SAITileSet& set) {
  const bool refresh = m_RefreshGraph;
  // Switched off so that an update run at once leaves the region graph alone; the former setting
  // is put back at the end.
  m_RefreshGraph = false;
  const bool ok = ApplyTileSet(set, false);
  m_AreaPlacedTick = m_Hearing.Frame();
  int x0, x1, y0, y1;
  set.GetBounds(x0, x1, y0, y1);
  // Erosion carries the effect of a tile up to three cells outward. An empty set gives 99997 to 3,
  // which RequestUpdate ignores.
  RequestUpdate(x0 - 3, x1 + 3, y0 - 3, y1 + 3);
  m_RefreshGraph = refresh;
  return ok;
}

bool CAIMap::RemoveAreaTiles(const SAITileSet& set) {
  const bool refresh = m_RefreshGraph;
  m_RefreshGraph = false;
  ApplyTileSet(set, true);
  int x0, x1, y0, y1;
  set.GetBounds(x0, x1, y0, y1);
  RequestUpdate(x0 - 3, x1 + 3, y0 - 3, y1 + 3);
  m_RefreshGraph = refresh;
  return true;
}

// ---------------------------------------------------------------------------
// Tile sets

void SAITileSet::Clear() {
  entries.clear();
  for (int32_t& head : heads) head = -1;
  chained = true;
}

// Cells with the same x + y share a chain, such as (3, 5) and (4, 4) in chain 8, so both
// coordinates are compared. The pointer lasts only until the next append.
SAITileEntry* SAITileSet::Find(int x, int y) {
  for (int32_t i = heads[Chain(x, y)]; i >= 0; i = entries[size_t(i)].next)
    if (entries[size_t(i)].x == x && entries[size_t(i)].y == y) return &entries[size_t(i)];
  return nullptr;
}

SAITileEntry& SAITileSet::Append(int x, int y, int bottom, int top, int type, int transparency) {
  entries.push_back(MakeTileEntry(x, y, bottom, top, type, transparency));
  return entries.back();
}

void SAITileSet::AddTop(int x, int y, int top, int type, int transparency) {
  chained = true;
  if (SAITileEntry* e = Find(x, y)) {
    e->top = std::max(e->top, top);
    e->type = uint8_t(std::min(int8_t(e->type), int8_t(type)));
    e->transparency = uint8_t(std::min(int8_t(e->transparency), int8_t(transparency)));
    return;
  }
  // The bottom stays at the largest int until AddBottom lowers it. An entry that never gets one
  // has no height, and AddObjectTile stores nothing for it.
  SAITileEntry& e = Append(x, y, 2147483647, top, type, transparency);
  e.next = heads[Chain(x, y)];
  heads[Chain(x, y)] = int32_t(entries.size() - 1);
}

void SAITileSet::AddBottom(int x, int y, int bottom, int type, int transparency) {
  chained = true;
  if (SAITileEntry* e = Find(x, y)) {
    e->bottom = std::min(e->bottom, bottom);
    return;
  }
  SAITileEntry& e = Append(x, y, bottom, 0, type, transparency);
  e.next = heads[Chain(x, y)];
  heads[Chain(x, y)] = int32_t(entries.size() - 1);
}

void SAITileSet::GetBounds(int& x0, int& x1, int& y0, int& y1) const {
  // An empty set ends with each minimum above its maximum, which the update code takes as nothing
  // to do.
  x0 = 100000;
  x1 = 0;
  y0 = 100000;
  y1 = 0;
  for (const SAITileEntry& e : entries) {
    x0 = std::min(x0, e.x);
    x1 = std::max(x1, e.x);
    y0 = std::min(y0, e.y);
    y1 = std::max(y1, e.y);
  }
}

void SAITileSet::MakeDisc(const CAIMap& map, const Vec3& centre, float radius) {
  MakeShape(map, centre, radius, false, 0, {0, 0, 0});
}

void SAITileSet::MakeSector(const CAIMap& map, const Vec3& centre, float width, const Vec3& direction) {
  MakeShape(map, centre, VectorLength(direction), true, width, direction);
}

void SAITileSet::MakeShape(const CAIMap& map, const Vec3& centre, float radius, bool sector, float width,
                           const Vec3& direction) {
  Clear();
  // Entries are appended without links, so Find cannot see them.
  chained = false;
  // Turns world units into half-unit cells and adds one cell to the reach: radius 3 becomes 7
  // cells.
  const float cx = 2 * centre.x, cy = 2 * centre.y, r = 2 * radius + 1;
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(r)) return;
  const float horizontal = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  if (sector && !(horizontal > 0)) return;  // no direction to cut along
  auto clampTo = [](double v, int lo, int hi) { return int(std::min<double>(std::max<double>(v, lo), hi)); };
  const int w = map.Width(), h = map.Height();
  // Limited to 1e9 before rounding, as larger values may not fit an int, and to the map
  // afterwards.
  const int x0 = clampTo(double(plat::RoundToInt(std::max(double(cx - r), -1e9))) - 1, 0, w - 1);
  const int x1 = clampTo(double(plat::RoundToInt(std::min(double(cx + r), 1e9))) + 1, 0, w - 1);
  const int y0 = clampTo(double(plat::RoundToInt(std::max(double(cy - r), -1e9))) - 1, 0, h - 1);
  const int y1 = clampTo(double(plat::RoundToInt(std::min(double(cy + r), 1e9))) + 1, 0, h - 1);
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float ex = cx - float(x), ey = cy - float(y);
      if (!(ex * ex + ey * ey < r * r)) continue;
      if (sector && !((ey * direction.x - ex * direction.y) / (horizontal * (2 * width + 1)) < 1)) continue;
      // A hazard counts at any height, so one height unit is enough, while a tile without height
      // would not be stored.
      Append(x, y, 0, 1, 3, 3);
    }
}
