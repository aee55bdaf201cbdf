#include "ai/AIGridSearch.h"

#include <algorithm>
#include <cstring>

#include "ai/AIMap.h"

namespace {

// The neighbours in relaxing order, with the back direction each gets.
constexpr struct {
  int dx, dy, back, weight;
} kRelax[8] = {
    {-1, 1, 8, 1448}, {0, 1, 1, 1024},   {1, 1, 2, 1448},  {1, 0, 3, 1024},
    {-1, 0, 7, 1024}, {-1, -1, 6, 1448}, {0, -1, 5, 1024}, {1, -1, 4, 1448},
};

bool IsBorder(int i, int j) {
  return i == 0 || j == 0 || i == CAIGridSearch::kSide - 1 || j == CAIGridSearch::kSide - 1;
}

}  // namespace

CAIGridSearch::CAIGridSearch() {
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) {
      SAIGridNode& n = m_Nodes[Index(i, j)];
      n.x = int16_t(i);
      n.y = int16_t(j);
      n.allowed = IsBorder(i, j) ? 0 : 1;
    }
}

void CAIGridSearch::Attach(CAIMap* map, bool reverse) {
  m_Map = map;
  m_Reverse = reverse;
}

void CAIGridSearch::SetContext(const SAICostContext& context, int layer, int clearance) {
  m_Context = context;
  m_Layer = layer;
  m_Clearance = clearance;
}

void CAIGridSearch::SetLayerContext(int layer) {
  SetContext(m_Map->LayerContext(layer), layer, CAIMap::GetLayerClearance(layer));
}

void CAIGridSearch::BindMap(int i1, int j1) {
  const int w = m_Map->Width(), h = m_Map->Height();
  for (int j = 1; j <= j1; ++j) {
    const int y = m_Y0 + j;
    uint8_t* onMap = m_CellOnMap + Index(1, j);
    if (y < 0 || y >= h) {
      std::memset(onMap, 0, size_t(i1));
      continue;
    }
    const SAIMapCell* row = &m_Map->Cell(0, y);
    for (int i = 1; i <= i1; ++i) {
      const int x = m_X0 + i, k = Index(i, j);
      m_CellOnMap[k] = x >= 0 && x < w;
      if (!m_CellOnMap[k]) continue;
      const SAIMapCell& cell = row[x];
      m_CellCost[k] = m_Context.classCost[(cell.pass >> m_Context.shift) & 15];
      m_CellHeight[k] = cell.height;
      m_CellLock[k] = cell.staticLock;
    }
  }
}

bool CAIGridSearch::PlacePair(int sx, int sy, int gx, int gy, int& x0, int& y0) const {
  if (!m_Map->IsCellOnMap(sx, sy) || !m_Map->IsCellOnMap(gx, gy)) return false;
  if (std::abs(sx - gx) >= kInner || std::abs(sy - gy) >= kInner) return false;
  x0 = std::min((sx + gx) / 2 - 16, std::min(sx, gx) - 1);
  y0 = std::min((sy + gy) / 2 - 16, std::min(sy, gy) - 1);
  return true;
}

void CAIGridSearch::Start(int sx, int sy, int i1, int j1) {
  BindMap(i1, j1);
  for (int& size : m_HeapSize) size = 0;
  m_Stamp = 0;
  const int start = Index(sx - m_X0, sy - m_Y0);
  SAIGridNode& n = m_Nodes[start];
  n.cost = 0;
  n.back = 0;
  n.closed = 1;
  Touch(start);
  m_Best = start;
  m_Current = 0;
  m_Active = true;
}

bool CAIGridSearch::Begin(int sx, int sy, int gx, int gy) {
  int x0, y0;
  if (!PlacePair(sx, sy, gx, gy, x0, y0)) return false;
  m_X0 = x0;
  m_Y0 = y0;
  Start(sx, sy);
  return true;
}

bool CAIGridSearch::BeginForUnit(CUnit* unit, int sx, int sy, int gx, int gy) {
  SetContext(m_Map->SearchContext(unit), AIObjectLayer(unit), CAIMap::GetObjectClearance(unit));
  return Begin(sx, sy, gx, gy);
}

bool CAIGridSearch::BeginInRect(int x1, int y1, int x2, int y2, int sx, int sy) {
  const int w = std::abs(x2 - x1), h = std::abs(y2 - y1);
  if (w + 4 > kInner || h + 4 > kInner) return false;
  if (sx < std::min(x1, x2) || sx > std::max(x1, x2) || sy < std::min(y1, y2) || sy > std::max(y1, y2)) return false;
  m_X0 = std::min(x1, x2) - 1;
  m_Y0 = std::min(y1, y2) - 1;
  // Fence the rectangle in: the row below it and the column right of it.
  for (int i = 1; i <= w + 1; ++i) {
    m_Nodes[Index(i, h + 2)].allowed = 0;
    Touch(Index(i, h + 2));
  }
  for (int j = 1; j <= h + 2; ++j) {
    m_Nodes[Index(w + 2, j)].allowed = 0;
    Touch(Index(w + 2, j));
  }
  Start(sx, sy, w + 1, h + 1);
  return true;
}

bool CAIGridSearch::BeginInRectForLayer(int layer, int x1, int y1, int x2, int y2, int sx, int sy) {
  SetLayerContext(layer);
  return BeginInRect(x1, y1, x2, y2, sx, sy);
}

void CAIGridSearch::SiftUp(int bucket, int at) {
  SHeapEntry* heap = m_Heaps[bucket];
  const SHeapEntry entry = heap[at];
  while (at > 0) {
    const int parent = (at - 1) / 2;
    if (heap[parent].key <= entry.key) break;
    heap[at] = heap[parent];
    m_Nodes[heap[at].node].heap = int16_t(at);
    at = parent;
  }
  heap[at] = entry;
  m_Nodes[entry.node].heap = int16_t(at);
}

void CAIGridSearch::SiftDown(int bucket, int at) {
  SHeapEntry* heap = m_Heaps[bucket];
  const int size = m_HeapSize[bucket];
  const SHeapEntry entry = heap[at];
  for (;;) {
    int child = 2 * at + 1;
    if (child >= size) break;
    if (child + 1 < size && heap[child + 1].key < heap[child].key) ++child;
    if (heap[child].key >= entry.key) break;
    heap[at] = heap[child];
    m_Nodes[heap[at].node].heap = int16_t(at);
    at = child;
  }
  heap[at] = entry;
  m_Nodes[entry.node].heap = int16_t(at);
}

void CAIGridSearch::Reposition(int node) {
  SAIGridNode& n = m_Nodes[node];
  const int bucket = n.x & 3;
  // The bucket's head keeps its place: its cost only ever falls.
  if (n.heap == 0) return;
  n.stamp = ++m_Stamp;
  if (n.heap < 0) {
    const int at = m_HeapSize[bucket]++;
    n.heap = int16_t(at);
  }
  m_Heaps[bucket][n.heap] = {HeapKey(n.cost, n.stamp), node};
  SiftUp(bucket, n.heap);
}

void CAIGridSearch::PopHead(int bucket) {
  SHeapEntry* heap = m_Heaps[bucket];
  m_Nodes[heap[0].node].heap = -1;
  const int size = --m_HeapSize[bucket];
  if (size > 0) {
    heap[0] = heap[size];
    SiftDown(bucket, 0);
  }
}

void CAIGridSearch::ChooseBest() {
  m_Best = -1;
  for (int b = 0; b < 4; ++b) {
    if (!m_HeapSize[b]) continue;
    const int head = m_Heaps[b][0].node;
    if (m_Best < 0 || m_Nodes[head].cost < m_Nodes[m_Best].cost) m_Best = head;
  }
}

void CAIGridSearch::Expand(int node) {
  SAIGridNode& n = m_Nodes[node];
  n.closed = 1;
  if (n.heap >= 0) PopHead(n.x & 3);
  m_Current = n.cost;
  // Steps from a cell off the map lead nowhere.
  if (m_CellOnMap[node])
    for (const auto& r : kRelax) {
      const int to = node + r.dy * kSide + r.dx;
      SAIGridNode& t = m_Nodes[to];
      if (t.closed || !(m_Current < t.cost) || !t.allowed || !m_CellOnMap[to]) continue;
      // The step's cost: impassable into a lock that is higher than the
      // clearance and than the lock left, onto a closed class or up or down
      // too steep a step. The unit walks F -> T: forward from the expanded
      // cell, reverse toward it.
      if (m_CellLock[to] > m_Clearance && m_CellLock[to] >= m_CellLock[node]) continue;
      const int from = m_Reverse ? to : node, into = m_Reverse ? node : to;
      const int32_t c = m_CellCost[into];
      if (c < 0) continue;
      const int32_t h = CAIMap::SlopeValue(m_Context.slope, m_CellHeight[into] - m_CellHeight[from]);
      if (h < 0) continue;
      const int32_t s = ((h * c) >> 10) * r.weight >> 10;
      if (!(m_Current + s < t.cost)) continue;
      t.cost = m_Current + s;
      t.back = uint8_t(r.back);
      Touch(to);
      Reposition(to);
    }
  ChooseBest();
}

bool CAIGridSearch::Step() {
  if (!m_Active || m_Best < 0) return false;
  Expand(m_Best);
  return true;
}

void CAIGridSearch::RunToEnd() {
  while (Step()) {
  }
}

void CAIGridSearch::RunUntilClosed(const int* xs, const int* ys, int count) {
  for (int k = 0; k < count; ++k) {
    if (!InWindow(xs[k], ys[k])) continue;
    const SAIGridNode& n = m_Nodes[Index(xs[k] - m_X0, ys[k] - m_Y0)];
    while (!n.closed && Step()) {
    }
  }
}

bool CAIGridSearch::RunUntil(int qx, int qy) {
  if (!m_Active) return false;
  const int q = InWindow(qx, qy) ? Index(qx - m_X0, qy - m_Y0) : -2;
  while (m_Best >= 0 && m_Best != q) Expand(m_Best);
  return m_Best >= 0 && m_Best == q;
}

int32_t CAIGridSearch::GetCost(int x, int y) const {
  if (!InWindow(x, y)) return kAIInfinite;
  const SAIGridNode& n = m_Nodes[Index(x - m_X0, y - m_Y0)];
  return n.closed ? n.cost : kAIInfinite;
}

int32_t CAIGridSearch::GetBest(int& x, int& y) const {
  if (m_Best < 0) return kAIInfinite;
  x = m_X0 + m_Nodes[m_Best].x;
  y = m_Y0 + m_Nodes[m_Best].y;
  return m_Nodes[m_Best].cost;
}

bool CAIGridSearch::CanShiftWindow(int sx, int sy, int gx, int gy) const {
  int x0, y0;
  return PlacePair(sx, sy, gx, gy, x0, y0) && std::abs(x0 - m_X0) < 31 && std::abs(y0 - m_Y0) < 31;
}

bool CAIGridSearch::ShiftWindow(int sx, int sy, int gx, int gy, bool reopen) {
  if (!CanShiftWindow(sx, sy, gx, gy)) return false;
  int x0, y0;
  PlacePair(sx, sy, gx, gy, x0, y0);
  // The carried nodes keep their whole state; the new ones start unreached.
  const int dx = x0 - m_X0, dy = y0 - m_Y0;
  struct SCarried {
    int32_t cost;
    uint8_t allowed, closed, back;
  };
  static thread_local SCarried old[kSide * kSide];
  for (int j = 1; j <= kInner; ++j)
    for (int i = 1; i <= kInner; ++i) {
      const SAIGridNode& n = m_Nodes[Index(i, j)];
      old[Index(i, j)] = {n.cost, n.allowed, n.closed, n.back};
    }
  m_X0 = x0;
  m_Y0 = y0;
  BindMap();
  int32_t m = kAIInfinite;
  m_TouchedCount = 0;
  for (int& size : m_HeapSize) size = 0;
  m_Stamp = 0;
  for (int j = 1; j <= kInner; ++j)
    for (int i = 1; i <= kInner; ++i) {
      SAIGridNode& n = m_Nodes[Index(i, j)];
      const int oi = i + dx, oj = j + dy;
      n.heap = -1;
      n.touched = 0;
      if (oi >= 1 && oi <= kInner && oj >= 1 && oj <= kInner) {
        const SCarried& o = old[Index(oi, oj)];
        n.cost = o.cost;
        n.allowed = o.allowed;
        n.closed = o.closed;
        n.back = o.back;
        // The smallest cost on the old window's inner edge.
        if (oi == 1 || oi == kInner || oj == 1 || oj == kInner) m = std::min(m, n.cost);
      } else {
        n.cost = kAIInfinite;
        n.allowed = 1;
        n.closed = 0;
        n.back = 0;
      }
    }
  // Settled nodes below m stay closed when the search reopens; every other
  // reached node waits in its bucket again.
  for (int j = 1; j <= kInner; ++j)
    for (int i = 1; i <= kInner; ++i) {
      const int node = Index(i, j);
      SAIGridNode& n = m_Nodes[node];
      if (n.cost == kAIInfinite) {
        n.closed = 0;
        continue;
      }
      if (reopen) n.closed = n.cost < m ? 1 : 0;
      Touch(node);
      if (!n.closed) Reposition(node);
    }
  ChooseBest();
  return true;
}

void CAIGridSearch::WriteDirections() {
  for (int j = 1; j <= kInner; ++j)
    for (int i = 1; i <= kInner; ++i) {
      const int x = m_X0 + i, y = m_Y0 + j;
      const SAIGridNode& n = m_Nodes[Index(i, j)];
      if (n.cost == kAIInfinite || !m_Map->IsCellOnMap(x, y)) continue;
      uint8_t& mark = m_Map->Mark(x, y);
      if (mark == 0) mark = n.back;
    }
}

void CAIGridSearch::Backtrack(int x, int y, CRouteList& out) const {
  out.clear();
  if (!InWindow(x, y)) return;
  for (int steps = 0; steps < kSide * kSide; ++steps) {
    const int d = m_Nodes[Index(x - m_X0, y - m_Y0)].back;
    if (d < 1 || d > 8) break;
    out.push_front({int16_t(x), int16_t(y), 0, 0});
    x += kDirDX[d];
    y += kDirDY[d];
    if (!InWindow(x, y)) break;
  }
  out.push_front({int16_t(x), int16_t(y), 0, 0});
}

void CAIGridSearch::SuspendLocks(bool clear) {
  for (int j = 1; j <= kInner; ++j)
    for (int i = 1; i <= kInner; ++i) {
      const int x = m_X0 + i, y = m_Y0 + j;
      if (!m_Map->IsCellOnMap(x, y)) continue;
      uint8_t& level = m_Map->Cell(x, y).staticLock;
      m_KeptLocks[Index(i, j)] = level;
      if (clear) level = m_CellLock[Index(i, j)] = 0;
    }
  m_LocksSuspended = true;
}

void CAIGridSearch::RestoreLocks() {
  if (!m_LocksSuspended) return;
  for (int j = 1; j <= kInner; ++j)
    for (int i = 1; i <= kInner; ++i) {
      const int x = m_X0 + i, y = m_Y0 + j;
      if (m_Map->IsCellOnMap(x, y)) m_Map->Cell(x, y).staticLock = m_CellLock[Index(i, j)] = m_KeptLocks[Index(i, j)];
    }
  m_LocksSuspended = false;
}

void CAIGridSearch::Reset() {
  for (int k = 0; k < m_TouchedCount; ++k) {
    SAIGridNode& n = m_Nodes[m_Touched[k]];
    n.cost = kAIInfinite;
    n.heap = -1;
    n.back = 0;
    n.closed = 0;
    n.touched = 0;
    n.allowed = IsBorder(n.x, n.y) ? 0 : 1;
  }
  m_TouchedCount = 0;
  for (int& size : m_HeapSize) size = 0;
  m_Best = -1;
  m_Active = false;
  m_LocksSuspended = false;
  m_Layer = 0;
}
