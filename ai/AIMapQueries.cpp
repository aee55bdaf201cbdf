// The read side of the AI map: heights, liquid, tile kinds, passability and
// locks of a cell for an object, the free-cell search, slopes, hazards, the
// sight line and the cells a viewer sees, and the unit that blocks a point.
#include <algorithm>
#include <cmath>

#include "ai/AIMap.h"
#include "platform/Crt.h"

namespace {

// Indexed by a tile's two transparency bits and applied at each sample inside the tile, so three
// samples in a tile of transparency 1 leave 0.98 * 0.98 * 0.98, about 0.94.
constexpr float kLineFactors[4] = {0.0f, 0.98f, 0.99f, 1.0f};

// A 16.16 walk from one point toward another in cell steps.
struct SCellWalk {
  int64_t x = 0, y = 0;    // 16.16 cell units
  int64_t dx = 0, dy = 0;  // per step
  int32_t count = 0;

  // The shift rounds down, so a sample just left of the map gives cell -1 and not cell 0, which
  // the on-map tests rely on.
  int CellX() const { return int(x >> 16); }
  int CellY() const { return int(y >> 16); }
  void Advance() {
    x += dx;
    y += dy;
  }
  // Whether the first and the last sample lie on the map.
  bool EndsOnMap(const CAIMap& map) const {
    const int64_t ex = (x + count * dx) >> 16, ey = (y + count * dy) >> 16;
    return map.IsCellOnMap(CellX(), CellY()) && ex >= 0 && ey >= 0 && ex < map.Width() && ey < map.Height();
  }
};

// How far above or below zero, in height units, a point may lie and still be
// on the map: four times the highest ground (511), twice the tallest object
// tile (1023). The sample count follows the height difference too, so without
// this bound a point far above the map makes one walk take millions of
// samples, and a view grid asks for a walk per cell.
constexpr double kHeightRoom = 2048.0;

// n = |to - from| / 0.5 (three-dimensional); false when it is not finite, a
// coordinate leaves the fixed-point range or an end lies above or below the
// map's height room (the walk is then off the map).
bool MakeWalk(const Vec3& from, const Vec3& to, float heightScale, float& n, SCellWalk& walk) {
  const Vec3 d = {to.x - from.x, to.y - from.y, to.z - from.z};
  n = VectorLength(d) / 0.5f;
  if (!std::isfinite(n) || !std::isfinite(from.x) || !std::isfinite(from.y)) return false;
  // The walk stays all zero here, so callers test n before they use it.
  if (n == 0) return true;
  if (!(std::fabs(double(from.z) * heightScale) <= kHeightRoom) ||
      !(std::fabs(double(to.z) * heightScale) <= kHeightRoom))
    return false;
  const float inverse = 1.0f / n;
  // Dividing by n makes a step one cell long in three dimensions, so a sample never jumps past a
  // neighbouring cell. For d = (3, 4, 0), n is 10 and the step 0.6 and 0.8 cells, stored as 39322
  // and 52429.
  const double values[4] = {from.x / 0.5f * 65536.0f, from.y / 0.5f * 65536.0f, d.x * inverse / 0.5f * 65536.0f,
                            d.y * inverse / 0.5f * 65536.0f};
  for (double v : values)
    if (!(std::fabs(v) < 2e9)) return false;
  walk.x = plat::RoundToInt(values[0]);
  walk.y = plat::RoundToInt(values[1]);
  walk.dx = plat::RoundToInt(values[2]);
  walk.dy = plat::RoundToInt(values[3]);
  walk.count = plat::RoundToInt(double(n));
  return walk.count != INT32_MIN;
}

}  // namespace

float CAIMap::GetHeight(const Vec3& point) const {
  int x, y;
  if (!PointToCell(point.x, point.y, x, y)) return 0.0f;
  const SAIMapCell& cell = Cell(x, y);
  if (cell.flags & kCellRaised) {
    // The terrain under the raised ground.
    auto saved = m_HeightOverrides.find(int32_t(uint32_t(x) * 65536u + uint32_t(y)));
    if (saved != m_HeightOverrides.end()) return float(saved->second.height) / m_HeightScale;
  }
  return float(cell.height) / m_HeightScale;
}

float CAIMap::GetSurfaceHeight(const Vec3& point) const {
  int x, y;
  if (!PointToCell(point.x, point.y, x, y)) return 0.0f;
  const SAIMapCell& cell = Cell(x, y);
  return float(cell.height + (cell.flags & kCellDepthMask)) / m_HeightScale;
}

float CAIMap::GetCellHeight(const Vec3& point) const { return GetSurfaceHeight(point); }

bool CAIMap::GetCellFlag(const Vec3& point) const {
  int x, y;
  return PointToCell(point.x, point.y, x, y) && (Cell(x, y).flags & kCellLiquid);
}

int CAIMap::GetTileKindIndex(const Vec3& point) const {
  int x, y;
  if (!PointToCell(point.x, point.y, x, y)) return -1;
  return int(TileWord(x, y) & kTileKindMask);
}

// A point off the map reads kind 0 and an index above 15 reads kind 15; GetTileKindIndex tells the
// former apart with -1.
const SAITileKind& CAIMap::GetTileKind(const Vec3& point) const {
  const int kind = GetTileKindIndex(point);
  return m_TileKinds[kind < 0 ? 0 : std::min(kind, 15)];
}

float CAIMap::GetMaxStep(const Vec3& point) const {
  int x, y;
  if (!PointToCell(point.x, point.y, x, y) || x == 0 || y == 0 || x == Width() - 1 || y == Height() - 1) return 0.0f;
  const int h = Cell(x, y).height;
  int m = 0;
  for (int d = 1; d <= 7; d += 2) m = std::max(m, std::abs(h - int(Cell(x + kDirDX[d], y + kDirDY[d]).height)));
  return float(m) / m_HeightScale;
}

// Finds the largest height change between successive samples, not between the ends: heights 10,
// 14, 8 give 6 before scaling. A line that cannot be walked or leaves the map gives 100.
float CAIMap::GetMaxStepAlong(const Vec3& from, const Vec3& to) const {
  float n;
  SCellWalk walk;
  if (!MakeWalk(from, to, m_HeightScale, n, walk)) return 100.0f;
  if (n == 0) return 1.0f;
  if (!walk.EndsOnMap(*this)) return 100.0f;
  uint16_t previous = Cell(walk.CellX(), walk.CellY()).height;
  int m = 0;
  for (int i = 0; i < walk.count; ++i) {
    walk.Advance();
    if (!IsCellOnMap(walk.CellX(), walk.CellY())) return 100.0f;
    const uint16_t h = Cell(walk.CellX(), walk.CellY()).height;
    m = std::max(m, std::abs(int(h) - int(previous)));
    previous = h;
  }
  return float(m) / m_HeightScale;
}

float CAIMap::GetLineFactor(const Vec3& from, const Vec3& to) const {
  ++m_LineFactors;
  float n;
  SCellWalk walk;
  if (!MakeWalk(from, to, m_HeightScale, n, walk)) return 0.0f;
  if (n == 0) return 1.0f;
  const int32_t z0 = plat::RoundToInt(double(from.z * m_HeightScale));
  const int32_t z1 = plat::RoundToInt(double(to.z * m_HeightScale));
  // MakeWalk has held both heights within 2048 of zero, so the rise is at most 4096: it fits 16
  // bits, and its product with 65536 fits 32.
  const int16_t rise = int16_t(uint32_t(z1) - uint32_t(z0));
  const int64_t dz = plat::RoundToInt(double((1.0f / n) * float(int32_t(rise) * 65536)));
  if (!walk.EndsOnMap(*this)) return 0.0f;
  if (walk.count <= 0) return 1.0f;
  int64_t ray = int64_t(z0) * 65536;
  float factor = 1.0f;
  // The first step comes before the first test, so the starting sample is not tested, while the
  // last sample, at the target, is.
  walk.Advance();
  ray += dz;
  for (int i = 0; i < walk.count; ++i) {
    const int x = walk.CellX(), y = walk.CellY();
    if (!IsCellOnMap(x, y)) return 0.0f;
    const int64_t h = ray >> 16;
    // The ground must lie strictly below the ray: ground 40 stops a ray at 40 and lets one at 41
    // pass. A target therefore has to sit above its own ground to be reached.
    if (!(int64_t(Cell(x, y).height) < h)) return 0.0f;
    const uint32_t word = TileWord(x, y);
    if (!(word & kTileNone)) {
      auto cross = [&](int bottom, int top, int transparency) {
        if (bottom <= h && h <= top) factor *= kLineFactors[transparency & 3];
      };
      // With the chain bit set, the word holds a 20-bit index into the bucket's tiles. Otherwise
      // the word is itself the single tile, with bottom, top and transparency packed in it.
      if (word & kTileChain) {
        const CAIObjectsCell& bucket = const_cast<CAIMap*>(this)->m_Objects.GetBucket(x, y);
        for (int t = int((word >> 9) & 0xFFFFF), guard = 0; t >= 0 && guard <= CAIObjectsCell::kMaxTiles;
             t = bucket.tiles[size_t(t)].next, ++guard)
          cross(bucket.tiles[size_t(t)].bottom, bucket.tiles[size_t(t)].top, bucket.tiles[size_t(t)].transparency);
      } else {
        cross(int(word >> 22), int((word >> 12) & 0x3FF), int((word >> 5) & 3));
      }
      if (factor < 0.0001f) return 0.0001f;
    }
    walk.Advance();
    ray += dz;
  }
  return factor;
}

// Tries the cells of a square around the eye, cheapest test first: distance, then cone, then the
// sight line, which costs a walk per cell.
void CAIMap::MarkVisibleCells(const Vec3& eye, float range, const Vec3& direction, float cosLimit, float heightOffset,
                              CAIViewGrid& grid) const {
  if (!std::isfinite(eye.x) || !std::isfinite(eye.y) || !std::isfinite(eye.z) || !std::isfinite(range) || range < 0)
    return;
  const int side = std::max(Width(), Height());
  const double ex = std::round(2.0 * double(eye.x) - 0.5), ey = std::round(2.0 * double(eye.y) - 0.5);
  // An eye further off the map than the map is wide sees none of it.
  if (std::fabs(ex) > 2.0 * side || std::fabs(ey) > 2.0 * side) return;
  const int cx = plat::RoundToInt(2.0 * double(eye.x) - 0.5), cy = plat::RoundToInt(2.0 * double(eye.y) - 0.5);
  const int r = std::min(plat::RoundToInt(std::min(2.0 * double(range) - 0.5, 1e6)), 3 * side) + 1;
  if (r < 0) return;
  grid.Cover(cx, cy, r);
  // A cosLimit of -1 or less turns the cone test off, and a heightOffset below -100 the sight
  // line.
  const bool cone = cosLimit > -1.0f;
  const bool line = heightOffset >= -100.0f;
  for (int y = std::max(cy - r, 0); y < std::min(cy + r, Height()); ++y)
    for (int x = std::max(cx - r, 0); x < std::min(cx + r, Width()); ++x) {
      const Vec3 point = {float(x) * 0.5f, float(y) * 0.5f, 0};
      const Vec3 d = {point.x - eye.x, point.y - eye.y, -eye.z};
      const float t = std::sqrt(d.x * d.x + d.y * d.y);
      if (!(t <= range)) continue;
      // Both sides are multiplied by t, so distance 0 needs no division. With direction (1, 0, 0),
      // cosLimit 0.5 and an offset of (3, 4), 2.5 <= 3 keeps the cell.
      if (cone && !(cosLimit * t <= d.x * direction.x + d.y * direction.y + d.z * direction.z)) continue;
      if (line) {
        const Vec3 target = {point.x, point.y, heightOffset + float(Cell(x, y).height) / m_HeightScale};
        // Tiles on the line shorten the range instead of hiding the cell outright: with range 20
        // and factor 0.96 the reach is 19.2, so a cell at 19.5 stays unmarked.
        if (!(range * GetLineFactor(eye, target) >= t)) continue;
      }
      if (uint8_t* mark = grid.At(x, y)) *mark = 1;
    }
}

int CAIMap::GetLayerClearance(int layer) {
  if (layer < 0 || layer >= kLayers) return 0;
  return std::max(0, plat::RoundToInt((2.0f - kLayerRadius[layer]) * 16.0f));
}

// Clearance falls as the radius grows: 0.5 gives 24, and 2 or more gives 0. The cell tests compare
// it with lock levels, and a level above it stops a unit.
int CAIMap::GetObjectClearance(CMapObject* object) {
  const int32_t c = plat::RoundToInt((2.0f - AIObjectRadius(object)) * 16.0f);
  return std::max(0, c);
}

bool CAIMap::IsPassable(int layer, const Vec3& point) const {
  int x, y;
  return layer >= 0 && layer < kLayers && PointToCell(point.x, point.y, x, y) && ClassOf(x, y, layer) != 0;
}

bool CAIMap::IsObjectOnPassableCell(CMapObject* object) const {
  return IsPassable(AIObjectLayer(object), object->m_Position);
}

// Runs the same test as IsPassable: true means the cell's class for layer n is not 0. Nothing here
// compares a lock level.
bool CAIMap::IsLockedBy(int n, const Vec3& point) const {
  int x, y;
  return n >= 0 && n < kLayers && PointToCell(point.x, point.y, x, y) && ClassOf(x, y, n) != 0;
}

// An equal lock level still lets the unit in: clearance 24 passes level 24 and stops at 25. The
// reason is 1 for the static lock and 2 for the dynamic one, but stays 0 off the map, where the
// result is false too.
bool CAIMap::CanEnterCell(CMapObject* object, int x, int y, int* reason) const {
  if (reason) *reason = 0;
  if (!IsCellOnMap(x, y)) return false;
  if (!IsAIUnit(object)) return true;
  const uint8_t c = uint8_t(GetObjectClearance(object));
  if (c < Cell(x, y).staticLock) {
    if (reason) *reason = 1;
    return false;
  }
  if (c < DynamicLock(x, y)) {
    if (reason) *reason = 2;
    return false;
  }
  return true;
}

// Differs from CanEnterCell for a unit already in a lock: with clearance 20 on level 30 it may
// step to another 30 but not to 31. The two locks are judged apart, so standing in one gives no
// leave to enter the other.
bool CAIMap::CanMoveIntoCell(CMapObject* object, int x, int y, int* reason) const {
  if (reason) *reason = 0;
  if (!IsCellOnMap(x, y)) return false;
  if (!IsAIUnit(object)) return true;
  const uint8_t c = uint8_t(GetObjectClearance(object));
  int ox, oy;
  const bool own = PointToCell(object->m_Position.x, object->m_Position.y, ox, oy);
  const uint8_t level = Cell(x, y).staticLock;
  // Caught inside a lock, an object may move within or out of it.
  if (c < level && !(own && Cell(ox, oy).staticLock >= level)) {
    if (reason) *reason = 1;
    return false;
  }
  const uint8_t dynamic = DynamicLock(x, y);
  if (c < dynamic && !(own && DynamicLock(ox, oy) >= dynamic)) {
    if (reason) *reason = 2;
    return false;
  }
  return true;
}

bool CAIMap::CanStandOnCell(CMapObject* object, int x, int y) const {
  if (!IsAIUnit(object)) return true;
  return CanEnterCell(object, x, y, nullptr) && ClassOf(x, y, AIObjectLayer(object)) != 0;
}

bool CAIMap::IsPointFreeFor(CMapObject* object, const Vec3& point) {
  if (!IsAIUnit(object)) return true;
  int x, y;
  if (!PointToCell(point.x, point.y, x, y)) return false;
  // The object leaves the grid for the test so that locks it built itself do not count against it.
  // Only an object that was filed goes back, and it goes to the end of its bucket's list, so do
  // not call this while iterating over that list.
  const bool lifted = m_Objects.RemoveObject(object);
  const bool free = CanStandOnCell(object, x, y);
  if (lifted) m_Objects.AddObject(object);
  return free;
}

// One good cell among the nine is enough, even if the object's own cell is not passable. Heights
// are taken relative to the centre cell.
bool CAIMap::IsPlaceFree(CMapObject* object) const {
  int x, y;
  if (!PointToCell(object->m_Position.x, object->m_Position.y, x, y)) return false;
  const int layer = AIObjectLayer(object);
  const int32_t* slope = SlopeTable(layer);
  const int centre = Cell(x, y).height;
  static constexpr int kOrder[9][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
  for (const auto& o : kOrder) {
    const int nx = x + o[0], ny = y + o[1];
    if (!IsCellOnMap(nx, ny) || ClassOf(nx, ny, layer) == 0) continue;
    if (SlopeValue(slope, int(Cell(nx, ny).height) - centre) > 0) return true;
  }
  return false;
}

bool CAIMap::CanStand(CUnit* unit) const {
  int x, y;
  if (!PointToCell(unit->m_Position.x, unit->m_Position.y, x, y)) return false;
  const int layer = AIObjectLayer(unit);
  const int cls = HasHazardTile(x, y) ? CellClass(layer, LayerHeightUnits(layer), x, y) : ClassOf(x, y, layer);
  const int32_t cost = m_CostTables[kCostA][cls];
  return cost > 0 && cost < 12000;
}

bool CAIMap::HasHazardAt(const Vec3& point) const {
  int x, y;
  return PointToCell(point.x, point.y, x, y) && HasHazardTile(x, y);
}

bool CAIMap::AdjustToFreeCell(CMapObject* object, const Vec3& from, Vec3& target) {
  int fx, fy, tx, ty;
  if (!PointToCell(from.x, from.y, fx, fy) || fx < 1 || fy < 1 || fx > Width() - 2 || fy > Height() - 2) return false;
  if (!std::isfinite(target.x) || !std::isfinite(target.y)) return false;
  tx = plat::RoundToInt(2.0 * double(target.x) - 0.5);
  ty = plat::RoundToInt(2.0 * double(target.y) - 0.5);
  // The bound leaves room to add the spiral offsets; the absolute value is taken in 64 bits
  // because INT32_MIN has no positive 32-bit partner.
  if (std::abs(int64_t(tx)) > (1 << 24) || std::abs(int64_t(ty)) > (1 << 24)) return false;
  const int layer = AIObjectLayer(object);
  const int16_t colour = m_Graph.GetMajorityColor(layer, fx, fy);
  int count = 0;
  const SSpiralOffset* spiral = GetSpiralOffsets(1e20f, count);
  for (int i = 0; i < count; ++i) {
    const int x = tx + spiral[i].dx, y = ty + spiral[i].dy;
    if (!CanEnterCell(object, x, y, nullptr) || ClassOf(x, y, layer) == 0) continue;
    // Colour 0 at the start puts no limit on the cells; otherwise only cells of the start's colour
    // count.
    if (colour != 0 && m_Graph.GetMajorityColor(layer, x, y) != colour) continue;
    // A target whose own cell will do keeps its exact position; any other moves to the centre of
    // the cell found, so cell x = 7 gives 3.75. The height is left as it was.
    if (i > 0) {
      target.x = (float(x) + 0.5f) * 0.5f;
      target.y = (float(y) + 0.5f) * 0.5f;
    }
    return true;
  }
  return false;
}

// Returns the first match in list order, which need not be the nearest: a living unit whose circle
// overlaps the object's circle placed at the point.
CUnit* CAIMap::FindBlockingObject(CMapObject* object, const Vec3& point) {
  std::vector<CUnit*> units;
  m_Objects.CollectObjectsInRadius(point, units, 10.0f);
  const float radius = AIObjectRadius(object);
  const int clearance = GetObjectClearance(object);
  const int ox = plat::RoundToInt(2.0 * double(object->m_Position.x) - 0.5);
  const int oy = plat::RoundToInt(2.0 * double(object->m_Position.y) - 0.5);
  for (CUnit* unit : units) {
    if (unit == object) continue;
    const float dx = unit->m_Position.x - point.x, dy = unit->m_Position.y - point.y;
    if (!(std::sqrt(dx * dx + dy * dy) < AIObjectRadius(unit) + radius) || unit->IsDead()) continue;
    const CLockMatrix* matrix = GetLockMatrix(AIObjectRadius(unit));
    const int64_t ux = plat::RoundToInt(2.0 * double(unit->m_Position.x) - 0.5);
    const int64_t uy = plat::RoundToInt(2.0 * double(unit->m_Position.y) - 0.5);
    const int64_t cdx = int64_t(ox) - ux, cdy = int64_t(oy) - uy;
    // The matrix is read at the object's present cell, not at the point, with the unit at index 8:
    // three cells to the right is column 11. Out of its range, or with no matrix, the unit counts
    // as blocking.
    if (!matrix || cdx < -8 || cdx > 7 || cdy < -8 || cdy > 7) return unit;
    if (matrix->Get(int(cdy + 8), int(cdx + 8)) >= clearance) return unit;
  }
  return nullptr;
}
