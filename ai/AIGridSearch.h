#pragma once
// The fine cell search: a Dijkstra search over a 32 x 32-cell window of the
// AI map (34 x 34 nodes with a permanent border), open nodes taken by cost,
// then by column mod 4, then latest entry first. The window can be shifted along a long route,
// carrying the settled costs over.
#include <cstdint>

#include "ai/AITypes.h"
#include "objects/Unit.h"

class CAIMap;
struct SAIMapCell;

// What a search needs to price a step.
struct SAICostContext {
  const int32_t* classCost = nullptr;  // 16 entries by class; negative = impassable
  const int32_t* slope = nullptr;      // 1023 entries, index 511 + height step; negative = impassable
  int32_t shift = 0;                   // 4 x layer
  float turn = 0.1f;
  float inverseTurn = 10.0f;
  float speed = 0.1f;
};

// A window node; its window column and row follow from its index.
struct SAIGridNode {
  int32_t cost = kAIInfinite;
  uint32_t stamp = 0;  // order of its last entry into the open queue
  uint8_t allowed = 1;
  uint8_t closed = 0;
  uint8_t back = 0;
  uint8_t touched = 0;  // on the list that a reset walks
};

class CAIGridSearch {
 public:
  static constexpr int kSide = 34;
  static constexpr int kInner = 32;

  CAIGridSearch();

  // Cells expanded since the searcher was made, for the benchmarks.
  uint64_t m_Expanded = 0;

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
  // The same final costs as RunToEnd (or, given cells, as RunUntilClosed for
  // them) by a plain search: cells close in another order among equal
  // costs, and no back direction is kept. For callers that read costs only.
  // Given cells and the least cost a straight and a diagonal step can have
  // in the window, the run heads for the given cells (other cells may then
  // stay open); a larger bound than a step can cost gives wrong costs.
  void RunCosts(const int* xs = nullptr, const int* ys = nullptr, int count = 0, int32_t leastStraight = 0,
                int32_t leastDiagonal = 0);
  // Only which cells can be reached: they get cost 0 (the start too).
  void RunReach();
  // Expands until every listed cell of the window is closed (or no best node
  // is left): their costs are then those a run to the end gives.
  void RunUntilClosed(const int* xs, const int* ys, int count);
  // Expands until (qx, qy) is the best node (not expanded) or no best node is
  // left; true when it is the best node.
  bool RunUntil(int qx, int qy);
  bool ShiftWindow(int sx, int sy, int gx, int gy, bool reopen);
  // Whether ShiftWindow could place the window for (start, goal).
  bool CanShiftWindow(int sx, int sy, int gx, int gy) const;
  // The final (closed) cost of a cell, kAIInfinite when it has none.
  int32_t GetCost(int x, int y) const;
  // The best open node's cell and cost (kAIInfinite when there is none).
  int32_t GetBest(int& x, int& y) const;
  bool HasBest() const { return m_Best >= 0; }
  // Back directions of reached cells onto the map's direction marks, where
  // no mark is yet. The marks of the window are left alone between two
  // calls during one search (cells written once are not visited again).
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
  // The reference search: open nodes in four sorted lists walked on every
  // entry, and a shift copies the window out and reads it back and reads
  // every cell of the new window from the map.
  void SetReference(bool on) { m_Reference = on; }
  int OriginX() const { return m_X0; }
  int OriginY() const { return m_Y0; }

 private:
  int Index(int i, int j) const { return j * kSide + i; }
  bool InWindow(int x, int y) const { return x - m_X0 >= 0 && x - m_X0 < kSide && y - m_Y0 >= 0 && y - m_Y0 < kSide; }
  // The pair window's origin; false when it cannot be placed.
  bool PlacePair(int sx, int sy, int gx, int gy, int& x0, int& y0) const;
  // Reads the cells of window columns i0..i1 and rows j0..j1 (the part that a
  // search can reach: the inner window, or a rectangle's cells) with their
  // class cost on the layer, height and static lock into the searcher's own
  // arrays, so that a step reads them in one place.
  void BindMap(int i0 = 1, int i1 = kInner, int j0 = 1, int j1 = kInner);
  // The window's cell arrays moved by a shift of its origin, only the cells
  // that come into it read from the map.
  void ShiftCells(int dx, int dy);
  void Start(int sx, int sy, int i1 = kInner, int j1 = kInner);
  template <bool Reverse>
  void Expand(int node);
  template <bool Reverse>
  void RelaxNeighbours(int node);
  void ExpandBest();
  // The cost of the step from `node` to `to` of the given length weight; -1
  // when the step is not allowed.
  template <bool Reverse>
  int32_t StepCost(int node, int to, int weight) const;
  int32_t StepCost(int node, int to, int weight) const {
    return m_Reverse ? StepCost<true>(node, to, weight) : StepCost<false>(node, to, weight);
  }
  void Touch(int node) {
    if (!m_Nodes[node].touched) {
      m_Nodes[node].touched = 1;
      m_Touched[m_TouchedCount++] = int16_t(node);
      m_Fresh[m_FreshCount++] = int16_t(node);
    }
  }
  // The open nodes are taken as four cost-sorted lists by window column mod 4
  // would give them, each node going before the first node of equal or
  // greater cost in its list, and the heads compared in list order with a
  // later one taken only when strictly cheaper: by cost, then column mod 4,
  // then latest entry first. A key is cost (high half), column mod 4, the
  // inverted entry stamp and the node, and the queue gives the smallest. A
  // node whose cost falls enters again; its older keys are passed over when
  // they come up, as is any key of a closed node.
  static constexpr int kNodeBits = 11;
  static constexpr uint32_t kStampMask = (1u << (30 - kNodeBits)) - 1;
  static uint64_t HeapKey(int32_t cost, int node, uint32_t stamp) { return HeapKeyAt(cost, node % kSide, node, stamp); }
  // The same for a node whose window column is known.
  static uint64_t HeapKeyAt(int32_t cost, int column, int node, uint32_t stamp) {
    return (uint64_t(uint32_t(cost)) << 32) | (uint64_t(column & 3) << 30) |
           (uint64_t(~stamp & kStampMask) << kNodeBits) | uint64_t(node);
  }
  // The queue is bucketed by cost: a search takes costs in rising order (a
  // step never costs less than nothing), and the buckets are short, so each
  // keeps its keys sorted and the front bucket's first key is the best. A
  // ring of buckets reaches kBuckets buckets past the front when it starts;
  // a key beyond waits in the overflow list until the ring runs dry. Bucket
  // b holds costs b x 2^kCostShift and up.
  static constexpr int kCostShift = 8;
  static constexpr int kBuckets = 1024;
  static constexpr int kEntries = 9 * kSide * kSide;
  void Reposition(int node);
  // The reference queue: four cost-sorted lists by column mod 4, walked.
  void ListReposition(int node);
  void ListRemove(int node);
  void ListChooseBest();
  void ClearLists();
  void ClearQueue();
  void PushKey(uint64_t key);
  // Into its place in the bucket at `slot` of the ring.
  void Insert(int entry, int slot);
  // Takes the best key (the front bucket's first) out.
  void PopKey();
  // Moves the front to the next used bucket; false when the queue is empty.
  bool NextBucket();
  void ChooseBest();

  CAIMap* m_Map = nullptr;
  // The window's cells while a search runs: class cost (on the context's
  // table and the layer), height and static lock level; off the map the
  // flag is 0.
  int32_t m_CellCost[kSide * kSide];
  int32_t m_CellHeight[kSide * kSide];
  uint8_t m_CellLock[kSide * kSide];
  uint8_t m_CellOnMap[kSide * kSide];
  bool m_Reverse = false;
  bool m_Active = false;
  bool m_LocksSuspended = false;
  bool m_Reference = false;
  // Whether the cell arrays hold the whole inner window.
  bool m_WholeBound = false;
  int m_X0 = 0, m_Y0 = 0;
  int m_Layer = 0;
  int m_Clearance = 0;
  SAICostContext m_Context;
  SAIGridNode m_Nodes[kSide * kSide];
  // Every entry of a window's life (a node enters once per fall of its cost,
  // at most eight times, and once more for each shift): the keys, each in a
  // bucket's or the overflow list, linked by index.
  uint64_t m_WaitKey[kEntries];
  int16_t m_WaitNext[kEntries];
  int m_WaitCount = 0;
  int16_t m_BucketHead[kBuckets];
  uint64_t m_BucketUsed[kBuckets / 64] = {};
  int16_t m_Overflow = -1;
  // The front bucket and the first bucket beyond the ring's reach; the ring
  // holds the buckets from the one to the other.
  int m_Front = 0;
  int m_Limit = kBuckets;
  struct SListLinks {
    int16_t next = -1, prev = -1;
    bool listed = false;
  };
  SListLinks m_Links[kSide * kSide];
  int16_t m_ListHeads[4] = {-1, -1, -1, -1};
  int16_t m_Touched[kSide * kSide];
  // The plain search's open list: cost in the high half, node in the low.
  uint64_t m_Open[8 * kSide * kSide];
  int m_TouchedCount = 0;
  // The nodes touched since directions were last written (or the window
  // began), each once: the only ones that can have a mark to write.
  int16_t m_Fresh[kSide * kSide];
  int m_FreshCount = 0;
  uint32_t m_Stamp = 0;
  int m_Best = -1;
  int32_t m_Current = 0;
  uint8_t m_KeptLocks[kSide * kSide] = {};
};
