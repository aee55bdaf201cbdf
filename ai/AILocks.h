#pragma once
// Lock matrices (a unit's round footprint of lock levels) with their shared
// cache, and the lock managers that keep every placed footprint in 4 x 4
// blocks so that removing one restores the levels of the others.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CAIMap;

// 16 x 16 lock values around an object's centre at row 8, column 8.
class CLockMatrix {
 public:
  CLockMatrix();
  // v = ((2 + radius) - sqrt((r - 8)^2 + (c - 8)^2) x 0.5) x 16, rounded;
  // values at or below 0 are 0, values above 255 are 255.
  explicit CLockMatrix(float radius);
  void Reset();

  uint8_t Get(int row, int column) const { return m_Values[row * 16 + column]; }
  void Set(int row, int column, uint8_t v) { m_Values[row * 16 + column] = v; }
  float Radius() const { return m_Radius; }

 private:
  uint8_t m_Values[256] = {};
  float m_Radius = -1.0f;
};

// One matrix per radius key, kept until program exit.
class CLockMatrixManager {
 public:
  static CLockMatrixManager& Instance();
  const CLockMatrix* Get(float radiusKey);

 private:
  std::unordered_map<uint32_t, std::unique_ptr<CLockMatrix>> m_Matrices;
};

// One placed 4 x 4 piece of a footprint.
struct SAILockBlock {
  int32_t next = -1;
  int32_t key = 0;  // block row x 65536 + block column; -1 while free
  uint8_t values[16] = {};
  uintptr_t owner = 0;
};

class CAILockManager {
 public:
  explicit CAILockManager(CAIMap* map) : m_Map(map) {}
  virtual ~CAILockManager();
  CAILockManager(const CAILockManager&) = delete;
  CAILockManager& operator=(const CAILockManager&) = delete;

  // Writes the block's values into its 16 cells.
  virtual void Store(int bx, int by, const uint8_t values[16]) = 0;
  // Raises each of its 16 cells to at least the block's value.
  virtual void Raise(int bx, int by, const uint8_t values[16]) = 0;

  // Adds the owner's footprint with the matrix's top-left cell at (x0, y0).
  void Place(uintptr_t owner, const CLockMatrix& matrix, int x0, int y0);
  // Takes the owner's footprint placed at (x0, y0) away.
  void Remove(uintptr_t owner, int x0, int y0);
  void Clear();
  size_t RecordCount() const { return m_Records.size(); }

 protected:
  bool BlockOnMap(int bx, int by) const;
  CAIMap* m_Map;

 private:
  static int32_t Key(int bx, int by) { return int32_t(uint32_t(by) * 65536u + uint32_t(bx)); }
  // One chain of records per block of the map: a shared chain would make
  // every removal walk the footprints of units far away, a walk that grows
  // with the crowd. Fits the chains to the map's size before a change.
  void FitHeads();
  int32_t& Head(int bx, int by) { return m_Heads[size_t(by) * size_t(m_BlocksWide) + size_t(bx)]; }

  std::vector<SAILockBlock> m_Records;
  // Records each owner holds here: most owners hold none in one of the two
  // managers, and a removal that finds its owner's count at 0 walks nothing.
  std::unordered_map<uintptr_t, int32_t> m_OwnerRecords;
  std::vector<int32_t> m_Heads;
  int m_BlocksWide = 0, m_BlocksHigh = 0;
  int32_t m_Free = -1;
};

// The static lock level (byte 8 of the map's cells).
class CAIStaticLockManager : public CAILockManager {
 public:
  using CAILockManager::CAILockManager;
  void Store(int bx, int by, const uint8_t values[16]) override;
  void Raise(int bx, int by, const uint8_t values[16]) override;
};

// The map's dynamic lock grid.
class CAIDynamicLockManager : public CAILockManager {
 public:
  using CAILockManager::CAILockManager;
  void Store(int bx, int by, const uint8_t values[16]) override;
  void Raise(int bx, int by, const uint8_t values[16]) override;
};
