#pragma once
// The fine cell search: a Dijkstra search over a 32 x 32-cell window of the
// AI map (34 x 34 nodes with a permanent border), open nodes kept in four
// cost-sorted lists chosen by column. The window can be shifted along a long
// route, carrying the settled costs over.
#include <cstdint>

#include "ai/AITypes.h"
#include "objects/UnitStandIns.h"

class CAIMap;

// What a search needs to price a step.
struct SAICostContext {
  const int32_t* classCost = nullptr;  // 16 entries by class; negative = impassable
  const int32_t* slope = nullptr;      // 1023 entries, index 511 + height step; negative = impassable
  int32_t shift = 0;                   // 4 x layer
  float turn = 0.1f;
  float inverseTurn = 10.0f;
  float speed = 0.1f;
};

struct SAIGridNode {
  int32_t cost = kAIInfinite;
  int16_t next = -1;
  int16_t prev = -1;
  int16_t x = 0;  // window column and row
  int16_t y = 0;
  uint8_t allowed = 1;
  uint8_t closed = 0;
  uint8_t back = 0;
  uint8_t list = 0;  // 0 none, 1 in its bucket, 2 on the closed list
};

class CAIGridSearch {
 public:
  static constexpr int kSide = 34;
  static constexpr int kInner = 32;

  CAIGridSearch();

  void Attach(CAIMap* map, bool reverse);
  bool IsReverse() const { return m_Reverse; }
  void SetReverse(bool reverse) { m_Reverse = reverse; }

  // Pair window around start and goal; false when either lies off the map
  // or they are 32 or more cells apart on an axis.
  bool Begin(int sx, int sy, int gx, int gy);
  bool BeginForUnit(CUnit* unit, int sx, int sy, int gx, int gy);
  // Rectangle window: only the cells of the rectangle (both corners
  // included) can be reached.
  bool BeginInRect(int x1, int y1, int x2, int y2, int sx, int sy);
  bool BeginInRectForLayer(int layer, int x1, int y1, int x2, int y2, int sx, int sy);

  void RunToEnd();
  // Expands until (qx, qy) is the best node (not expanded) or no best node is
  // left; true when it is the best node.
  bool RunUntil(int qx, int qy);
  bool ShiftWindow(int sx, int sy, int gx, int gy, bool reopen);
  // The final (closed) cost of a cell, kAIInfinite when it has none.
  int32_t GetCost(int x, int y) const;
  // The best open node's cell and cost (kAIInfinite when there is none).
  int32_t GetBest(int& x, int& y) const;
  bool HasBest() const { return m_Best >= 0; }
  // Back directions of reached cells onto the map's direction marks, where
  // no mark is yet.
  void WriteDirections();
  // The cells from the start to (x, y) along the back directions.
  void Backtrack(int x, int y, CRouteList& out) const;
  void SuspendLocks(bool clear);
  void RestoreLocks();
  void Reset();
  // Expands the best node; false when there is none.
  bool Step();

  void SetContext(const SAICostContext& context, int layer, int clearance);
  void SetLayerContext(int layer);
  const SAICostContext& Context() const { return m_Context; }
  bool IsActive() const { return m_Active; }
  int OriginX() const { return m_X0; }
  int OriginY() const { return m_Y0; }

 private:
  int Index(int i, int j) const { return j * kSide + i; }
  bool InWindow(int x, int y) const { return x - m_X0 >= 0 && x - m_X0 < kSide && y - m_Y0 >= 0 && y - m_Y0 < kSide; }
  // The pair window's origin; false when it cannot be placed.
  bool PlacePair(int sx, int sy, int gx, int gy, int& x0, int& y0) const;
  void Start(int sx, int sy);
  void Expand(int node);
  void Unlink(int node);
  void Reposition(int node);
  void PushClosed(int node);
  void ChooseBest();
  // Step cost from the expanded node to window node n (forward: the unit
  // walks expanded -> n; reverse: n -> expanded); negative = impassable.
  int32_t StepCost(int from, int to, int weight) const;

  CAIMap* m_Map = nullptr;
  bool m_Reverse = false;
  bool m_Active = false;
  bool m_LocksSuspended = false;
  int m_X0 = 0, m_Y0 = 0;
  int m_Layer = 0;
  int m_Clearance = 0;
  SAICostContext m_Context;
  SAIGridNode m_Nodes[kSide * kSide];
  int16_t m_Buckets[4] = {-1, -1, -1, -1};
  int16_t m_Closed = -1;
  int m_Best = -1;
  int32_t m_Current = 0;
  uint8_t m_KeptLocks[kSide * kSide] = {};
};
