/*
 * Files map objects in buckets of 32 by 32 cells, keeps their locks on the map in step, and finds
 * units near a point by visiting buckets from the nearest outward. Filing stores the object's cell
 * in m_AICell, and removal and moves find the bucket through that cell, not through the position.
 * When new locks cannot be built, adding and moving go back. Init must run first, and its map must
 * outlive the grid. The visiting order comes from one static table that remembers its last query,
 * so queries must not run on several threads at once.
 */
#include "ai/AIObjects.h"

#include <algorithm>
#include <cmath>

#include "ai/AIMap.h"
#include "platform/Crt.h"

// ---------------------------------------------------------------------------
// Spiral table

namespace {

// The entries are sorted by distance, and counts[i] tells how many of them lie within
// distances[i]: 9 within 0, 21 within 1, 25 within the root of 2.
struct SSpiralTable {
  SSpiralOffset entries[kSpiralCount];
  std::vector<float> distances;  // distinct, ascending, closed by 1e30
  std::vector<int> counts;
  float cachedDistance = -1.0f;
  int cachedCount = 0;

  SSpiralTable() {
    int n = 0;
    for (int dy = -10; dy <= 10; ++dy)
      for (int dx = -10; dx <= 10; ++dx) {
        // Distance is the gap between two squares, not between their centres, so (1, 1) gives 0
        // and (3, 1) gives 2. A query may start anywhere in its square, and centre distances would
        // leave out neighbours within reach.
        const float gx = float(std::max(std::abs(dx) - 1, 0)), gy = float(std::max(std::abs(dy) - 1, 0));
        entries[n++] = {int16_t(dx), int16_t(dy), std::sqrt(gx * gx + gy * gy)};
      }
    // Ties keep the listing order; (0, 0) leads its distance.
    std::stable_sort(entries, entries + kSpiralCount,
                     [](const SSpiralOffset& a, const SSpiralOffset& b) { return a.distance < b.distance; });
    auto centre = std::find_if(entries, entries + kSpiralCount, [](const SSpiralOffset& e) { return !e.dx && !e.dy; });
    std::rotate(entries, centre, centre + 1);
    for (int i = 0; i < kSpiralCount; ++i) {
      if (distances.empty() || entries[i].distance != distances.back()) {
        distances.push_back(entries[i].distance);
        counts.push_back(i + 1);
      } else {
        counts.back() = i + 1;
      }
    }
    // Closes the list so that a large finite distance such as 1e20 still finds an entry, with the
    // full count.
    distances.push_back(1e30f);
    counts.push_back(kSpiralCount);
  }
};

SSpiralTable& Spiral() {
  static SSpiralTable table;
  return table;
}

}  // namespace

const SSpiralOffset* GetSpiralOffsets(float distance, int& count) {
  SSpiralTable& t = Spiral();
  if (distance == t.cachedDistance) {
    count = t.cachedCount;
    return t.entries;
  }
  // The first distinct distance not below the one asked for (NaN finds none
  // below it and takes the first).
  const auto it = std::lower_bound(t.distances.begin(), t.distances.end(), distance);
  // The distance is rounded up to a listed one: 1.2 becomes the root of 2 and gives 25 entries.
  // The clamp is for infinity, which lies past the closing entry.
  count = t.counts[size_t(std::min<ptrdiff_t>(it - t.distances.begin(), ptrdiff_t(t.counts.size()) - 1))];
  t.cachedDistance = distance;
  t.cachedCount = count;
  return t.entries;
}

// ---------------------------------------------------------------------------
// Buckets

CAIObjectsCell::~CAIObjectsCell() = default;

void CAIObjectsCell::Clear() {
  objects.clear();
  units.clear();
  freeHead = -1;
  tiles.clear();
}

bool CAIObjectsCell::Add(CMapObject* object) {
  if (IsAIUnit(object))
    units.push_back(AsAIUnit(object));
  else
    objects.push_back(object);
  return true;
}

bool CAIObjectsCell::Remove(CMapObject* object) {
  if (IsAIUnit(object)) {
    auto it = std::find(units.begin(), units.end(), AsAIUnit(object));
    if (it == units.end()) return false;
    units.erase(it);
    return true;
  }
  auto it = std::find(objects.begin(), objects.end(), object);
  if (it == objects.end()) return false;
  objects.erase(it);
  return true;
}

// Takes the slot freed last, and grows the list only when none is free; -1 means it is full. A
// reused slot keeps its old values, next included, for the caller to overwrite. Growing can move
// the tiles, so hold indices, not references.
int CAIObjectsCell::AllocTile() {
  if (freeHead < 0) {
    if (int(tiles.size()) >= kMaxTiles) return -1;
    tiles.emplace_back();
    return int(tiles.size()) - 1;
  }
  const int index = freeHead;
  freeHead = tiles[size_t(index)].next;
  return index;
}

void CAIObjectsCell::FreeTile(int index) {
  tiles[size_t(index)].next = int16_t(freeHead);
  freeHead = index;
}

// Drops the first tile that matches on all four values and returns the head of the chain, which
// the caller must store since it changes when the first tile goes. With no match the chain stays
// as it was.
int CAIObjectsCell::UnlinkTile(int first, int bottom, int top, int type, int transparency) {
  if (first < 0) return first;
  int previous = -1;
  for (int i = first, guard = 0; i >= 0 && i < int(tiles.size()) && guard <= kMaxTiles;
       previous = i, i = tiles[size_t(i)].next, ++guard) {
    const SAICellObjectTile& t = tiles[size_t(i)];
    if (t.top != top || t.bottom != bottom || t.type != type || t.transparency != transparency) continue;
    // Read before FreeTile, which reuses next for the free list.
    const int next = t.next;
    if (previous < 0)
      first = next;
    else
      tiles[size_t(previous)].next = int16_t(next);
    FreeTile(i);
    return first;
  }
  return first;
}

// ---------------------------------------------------------------------------
// The grid

namespace {

// A position's cell, or false when it is not finite.
bool CellOf(const Vec3& p, int64_t& cx, int64_t& cy) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  const double x = std::round(2.0 * double(p.x) - 0.5), y = std::round(2.0 * double(p.y) - 0.5);
  if (std::fabs(x) > 1e9 || std::fabs(y) > 1e9) return false;
  cx = plat::RoundToInt(2.0 * double(p.x) - 0.5);
  cy = plat::RoundToInt(2.0 * double(p.y) - 0.5);
  return true;
}

}  // namespace

CAIObjects::~CAIObjects() = default;

void CAIObjects::Init(int width, int height, CAIMap* map) {
  m_Map = map;
  // Whole buckets only: a width of 100 cells gives 3 columns, which cover cells 0 to 95.
  m_Columns = width / 32;
  m_Rows = height / 32;
  m_Buckets.clear();
  m_Buckets.resize(size_t(m_Columns) * size_t(m_Rows));
}

const std::vector<CUnit*>* CAIObjects::GetUnits(int column, int row) const {
  if (!ValidBucket(column, row)) return nullptr;
  return &m_Buckets[size_t(row) * m_Columns + size_t(column)].units;
}

// Does not look for an earlier filing, so an object already in the grid must be moved or removed
// first; a second call would list it twice.
bool CAIObjects::AddObject(CMapObject* object) {
  int64_t cx, cy;
  if (!object || !CellOf(object->m_Position, cx, cy)) return false;
  // Division truncates toward zero: cells -31..-1 fall into bucket 0.
  const int64_t column = cx / 32, row = cy / 32;
  if (!ValidBucket(column, row)) return false;
  CAIObjectsCell& bucket = m_Buckets[size_t(row) * m_Columns + size_t(column)];
  bucket.Add(object);
  if (!m_Map->BuildObjectLocks(object, false)) {
    bucket.Remove(object);
    return false;
  }
  object->m_Flags |= kObjAIFiled;
  object->m_AICell[0] = int32_t(cx);
  object->m_AICell[1] = int32_t(cy);
  return true;
}

bool CAIObjects::RemoveObject(CMapObject* object) {
  if (!object) return false;
  // After a removal the cell is -1, and -1 / 32 is 0, so the bucket test can pass; it is the
  // bucket's Remove that then finds nothing and gives false.
  const int64_t column = object->m_AICell[0] / 32, row = object->m_AICell[1] / 32;
  if (!ValidBucket(column, row)) return false;
  if (!m_Buckets[size_t(row) * m_Columns + size_t(column)].Remove(object)) return false;
  if (!m_Map->BuildObjectLocks(object, true)) return false;
  object->NotifyHalfRemoved();
  // The flag tells that the object is filed: it goes with the object.
  object->m_Flags &= ~kObjAIFiled;
  object->m_AICell[0] = object->m_AICell[1] = -1;
  return true;
}

bool CAIObjects::MoveObject(CMapObject* object, const Vec3& position) {
  int64_t cx, cy;
  if (!object || !CellOf(position, cx, cy) || !std::isfinite(position.z)) return false;
  const int64_t oldColumn = object->m_AICell[0] / 32, oldRow = object->m_AICell[1] / 32;
  const int64_t column = cx / 32, row = cy / 32;
  if (!ValidBucket(oldColumn, oldRow) || !ValidBucket(column, row)) return false;
  // Only an object of the grid moves in it.
  const std::vector<CUnit*>& units = m_Buckets[size_t(oldRow) * m_Columns + size_t(oldColumn)].units;
  const std::vector<CMapObject*>& others = m_Buckets[size_t(oldRow) * m_Columns + size_t(oldColumn)].objects;
  if (IsAIUnit(object) ? std::find(units.begin(), units.end(), AsAIUnit(object)) == units.end()
                       : std::find(others.begin(), others.end(), object) == others.end())
    return false;

  // The old locks go while the object still has its old position, and the new ones are built once
  // it has the new one. If that fails, the position is put back and its locks are built again
  // before any bucket changes, so the object stays filed where it was.
  bool result = m_Map->BuildObjectLocks(object, true);
  if (result) {
    const Vec3 old = object->m_Position;
    object->PlacePosition(position);
    if (!m_Map->BuildObjectLocks(object, false)) {
      object->PlacePosition(old);
      m_Map->BuildObjectLocks(object, false);
      result = false;
    }
  }
  if (oldColumn != column || oldRow != row) {
    if (!result) return false;
    m_Buckets[size_t(oldRow) * m_Columns + size_t(oldColumn)].Remove(object);
    result = m_Buckets[size_t(row) * m_Columns + size_t(column)].Add(object);
  }
  if (!result) return false;
  object->m_Flags |= kObjAIFiled;
  object->m_AICell[0] = int32_t(cx);
  object->m_AICell[1] = int32_t(cy);
  return true;
}

template <class Visit>
void CAIObjects::ForEachSpiralBucket(const Vec3& point, float distance, Visit&& visit) const {
  int64_t cx, cy;
  if (!CellOf(point, cx, cy) || std::isnan(distance)) return;
  int n = 0;
  const SSpiralOffset* spiral = GetSpiralOffsets(distance, n);
  const int64_t column = cx / 32, row = cy / 32;
  // Offsets count buckets here, and those outside the grid are skipped, so a point off the grid
  // can still reach buckets near it.
  for (int i = 0; i < n; ++i) {
    const int64_t c = column + spiral[i].dx, r = row + spiral[i].dy;
    if (ValidBucket(c, r)) visit(m_Buckets[size_t(r) * m_Columns + size_t(c)]);
  }
}

template <class Keep>
void CAIObjects::CollectUnitsInRadius(const Vec3& point, std::vector<CUnit*>& list, float radius, Keep&& keep) const {
  list.clear();
  // A radius of 10 is 0.625 buckets, which the spiral rounds up to 1, so up to 21 buckets are
  // visited. The distance is then tested per unit, and a unit right on the radius is left out.
  const float r2 = radius * radius;
  // Buckets are 16 units wide.
  ForEachSpiralBucket(point, radius / 16.0f, [&](const CAIObjectsCell& bucket) {
    for (CUnit* unit : bucket.units) {
      const float dx = unit->m_Position.x - point.x, dy = unit->m_Position.y - point.y;
      if (dx * dx + dy * dy < r2 && keep(*unit)) list.push_back(unit);
    }
  });
  // After the reversal the farthest buckets come first and the point's own bucket last.
  std::reverse(list.begin(), list.end());
}

void CAIObjects::CollectObjectsInRadius(const Vec3& point, std::vector<CUnit*>& list, float radius) const {
  CollectUnitsInRadius(point, list, radius, [](const CUnit&) { return true; });
}

void CAIObjects::CollectHostileInRadius(const Vec3& point, std::vector<CUnit*>& list, float radius,
                                        const CUnit& target) const {
  CollectUnitsInRadius(point, list, radius, [&](const CUnit& unit) { return unit.IsEnemyOf(target); });
}

// Takes whole buckets with no distance test per object, so the list can also hold objects beyond
// the radius; callers that need it exact must measure.
void CAIObjects::CollectBucketObjects(const Vec3& point, float radius, std::vector<CMapObject*>& list) const {
  list.clear();
  ForEachSpiralBucket(point, radius / 16.0f, [&](const CAIObjectsCell& bucket) {
    list.insert(list.end(), bucket.units.begin(), bucket.units.end());
    list.insert(list.end(), bucket.objects.begin(), bucket.objects.end());
  });
}

// The distance counts buckets, not map units: 1 visits up to 21 buckets.
void CAIObjects::CollectSpiralUnits(const Vec3& point, float distance, std::vector<CUnit*>& list) const {
  list.clear();
  ForEachSpiralBucket(point, distance, [&](const CAIObjectsCell& bucket) {
    list.insert(list.end(), bucket.units.begin(), bucket.units.end());
  });
}

void CAIObjects::CollectAllUnits(std::vector<CUnit*>& list) const {
  list.clear();
  for (const CAIObjectsCell& bucket : m_Buckets) list.insert(list.end(), bucket.units.begin(), bucket.units.end());
}
