#pragma once
// What the senses keep with the AI map: the AI marks grid (marks of a loaded
// zone state, filed by bucket and by the frame that expires them) and the
// view grid that view marking fills.
#include <cstdint>
#include <vector>

#include "foundation/Vector.h"

class CAIMap;
class CSave;
class CUnit;

// A square byte grid with an origin cell; 1 marks a visible cell.
class CAIViewGrid {
 public:
  CAIViewGrid() { Clear(); }
  virtual ~CAIViewGrid();
  // Empty: origin x 0x7FFFFFFF, one zero byte.
  virtual void Clear();
  // Makes the grid hold the square [cx - r, cx + r] x [cy - r, cy + r].
  virtual void Cover(int cx, int cy, int r);
  virtual void Save(CSave& stream) const;
  // A grid side is at most `maxSide` cells (see MaxSideFor); 0 on a damaged
  // or truncated grid, which is left empty.
  virtual int Load(CSave& stream, int32_t maxSide);

  // The largest side view marking makes on a map of `mapSide` cells.
  static int32_t MaxSideFor(int32_t mapSide) { return 6 * mapSide + 3; }

  bool IsEmpty() const { return m_X0 == 0x7FFFFFFF; }
  uint8_t* At(int x, int y);
  uint8_t Get(int x, int y) const;
  const uint8_t* Find(int x, int y) const;

  int32_t m_X0 = 0x7FFFFFFF, m_Y0 = 0;
  int32_t m_Width = 1, m_Height = 1;
  std::vector<uint8_t> m_Cells;
};

struct SAIMark {
  float x = 0, y = 0;
  uint8_t kept1[8] = {};
  int32_t frame = 0;
  uint8_t kept2[8] = {};
  int32_t unitId = 0;
  int32_t side = 0;
};

// The AI marks grid: buckets of 8 x 8 world units with one list per side
// (modulo 16), and a time wheel of 1024 frames by side.
class CAIHearing {
 public:
  static constexpr int kSides = 16;
  static constexpr int kWheel = 1024;
  static constexpr float kBucketSize = 8.0f;

  CAIHearing() { Reset(); }
  virtual ~CAIHearing();
  // Frame -1, no marks, one bucket.
  virtual void Reset();
  // Drops every mark and makes a zeroed grid of the given buckets.
  virtual void SizeBuckets(int columns, int rows);
  // Stores the frame and frees the marks filed under its wheel slot.
  virtual void Expire(int32_t frame);
  // Frees every mark of a dying unit.
  void RemoveUnitMarks(int32_t unitId, int32_t side);
  // The maker's enemies within 50 of the point (the maker's position when
  // null) that hear it at `loudness` times their hearing get a delayed sound.
  void PropagateSound(CUnit* maker, float loudness, int32_t delay, const Vec3* point);
  // A footstep, as loud as the maker's noise and the ground under it.
  void PropagateStepNoise(const Vec3& point, CUnit* maker);
  void SetMap(CAIMap* map) { m_Map = map; }
  virtual void Save(CSave& stream);
  // 0 on a truncated list; marks outside the grid are dropped.
  virtual int Load(CSave& stream);

  int32_t Frame() const { return m_Frame; }
  int32_t Columns() const { return m_Columns; }
  int32_t Rows() const { return m_Rows; }
  int MarkCount() const { return m_Live; }
  // Calls `visit` with each mark in saved order.
  template <class F>
  void ForEachMark(F&& visit) const {
    for (int32_t head : m_Buckets)
      for (int32_t i = head; i >= 0; i = m_Nodes[i].bucketNext) visit(m_Nodes[i].mark);
  }

 private:
  struct SNode {
    SAIMark mark;
    int32_t bucketPrev = -1, bucketNext = -1, wheelPrev = -1, wheelNext = -1;
    int32_t bucketList = -1, wheelList = -1;  // -1: free
  };
  static int Mod(int64_t value, int m) { return int(((value % m) + m) % m); }
  void Add(const SAIMark& mark, int32_t bucketList, int32_t wheelList);
  void Free(int32_t node);

  CAIMap* m_Map = nullptr;
  int32_t m_Frame = -1;
  int32_t m_Columns = 1, m_Rows = 1;
  std::vector<int32_t> m_Wheel;    // kWheel x kSides list heads
  std::vector<int32_t> m_Buckets;  // rows x columns x kSides list heads
  std::vector<SNode> m_Nodes;
  std::vector<int32_t> m_FreeNodes;
  int m_Live = 0;
};
