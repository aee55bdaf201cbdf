#pragma once
// The AI object grid: map objects bucketed by position (a bucket is 32 x 32
// cells, 16 x 16 units) so that the AI finds units near a point quickly. It
// is the one door through which an object reaches the AI map: adding lays
// its locks and tiles, removing lifts them, moving does both. Each bucket
// also keeps the object-tile records of its cells.
#include <cstdint>
#include <vector>

#include "foundation/Vector.h"

class CAIMap;
class CMapObject;
class CUnit;

// An object tile kept in a bucket (8 bytes).
struct SAICellObjectTile {
  int16_t top = 0;
  int16_t bottom = 0;
  uint8_t type = 0;
  uint8_t transparency = 0;
  int16_t next = -1;
};
static_assert(sizeof(SAICellObjectTile) == 8);

class CAIObjectsCell {
 public:
  // The 16-bit next index holds no more records than this.
  static constexpr int kMaxTiles = 32767;

  virtual ~CAIObjectsCell();
  void Clear();
  bool Add(CMapObject* object);
  bool Remove(CMapObject* object);
  // A free record's index, -1 when the bucket holds kMaxTiles records.
  int AllocTile();
  void FreeTile(int index);
  // Unlinks the first record of the chain from `first` that matches; returns
  // the chain's possibly new first index.
  int UnlinkTile(int first, int bottom, int top, int type, int transparency);

  std::vector<CMapObject*> objects;
  std::vector<CUnit*> units;
  int32_t freeHead = -1;
  std::vector<SAICellObjectTile> tiles;
};

// An offset of the spiral table.
struct SSpiralOffset {
  int16_t dx, dy;
  float distance;
};

// The 441 bucket offsets of -10..10 sorted by gap distance, (0, 0) first and
// ties in listing order (rows dy outer, dx inner); `count` is the number of
// entries whose distance is at most the first distinct distance not below
// `distance`.
const SSpiralOffset* GetSpiralOffsets(float distance, int& count);
constexpr int kSpiralCount = 441;

class CAIObjects {
 public:
  virtual ~CAIObjects();

  void Init(int width, int height, CAIMap* map);
  bool AddObject(CMapObject* object);
  bool RemoveObject(CMapObject* object);
  bool MoveObject(CMapObject* object, const Vec3& position);
  CAIObjectsCell& GetBucket(int x, int y) { return m_Buckets[size_t(y / 32) * m_Columns + size_t(x / 32)]; }
  const std::vector<CUnit*>* GetUnits(int column, int row) const;
  // The units strictly within the radius (horizontal distance), the last
  // found first.
  void CollectObjectsInRadius(const Vec3& point, std::vector<CUnit*>& list, float radius) const;
  // The same list, only the units hostile to `target`.
  void CollectHostileInRadius(const Vec3& point, std::vector<CUnit*>& list, float radius, const CUnit& target) const;
  // Every map object, units first, of the buckets that a radius around the
  // point reaches, nearest buckets first: what a unit's senses look through.
  void CollectBucketObjects(const Vec3& point, float radius, std::vector<CMapObject*>& list) const;
  // Every unit of the buckets the spiral table lists for `distance` (Get-
  // SpiralOffsets) around the point's bucket, with no distance test.
  void CollectSpiralUnits(const Vec3& point, float distance, std::vector<CUnit*>& list) const;
  // Every unit in the grid, bucket by bucket.
  void CollectAllUnits(std::vector<CUnit*>& list) const;
  int Columns() const { return m_Columns; }
  int Rows() const { return m_Rows; }

 private:
  template <class Visit>
  void ForEachSpiralBucket(const Vec3& point, float distance, Visit&& visit) const;
  template <class Keep>
  void CollectUnitsInRadius(const Vec3& point, std::vector<CUnit*>& list, float radius, Keep&& keep) const;
  bool ValidBucket(int64_t column, int64_t row) const {
    return column >= 0 && row >= 0 && column < m_Columns && row < m_Rows;
  }

  int m_Columns = 0, m_Rows = 0;
  std::vector<CAIObjectsCell> m_Buckets;
  CAIMap* m_Map = nullptr;
};
