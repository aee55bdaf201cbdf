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

}  // namespace

CAIGridSearch::CAIGridSearch() {
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) {
      SAIGridNode& n = m_Nodes[Index(i, j)];
      n.x = int16_t(i);
      n.y = int16_t(j);
      n.allowed = (i > 0 && j > 0 && i < kSide - 1 && j < kSide - 1) ? 1 : 0;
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

bool CAIGridSearch::PlacePair(int sx, int sy, int gx, int gy, int& x0, int& y0) const {
  if (!m_Map->IsCellOnMap(sx, sy) || !m_Map->IsCellOnMap(gx, gy)) return false;
  if (std::abs(sx - gx) >= kInner || std::abs(sy - gy) >= kInner) return false;
  x0 = std::min((sx + gx) / 2 - 16, std::min(sx, gx) - 1);
  y0 = std::min((sy + gy) / 2 - 16, std::min(sy, gy) - 1);
  return true;
}

void CAIGridSearch::Start(int sx, int sy) {
  m_Buckets[0] = m_Buckets[1] = m_Buckets[2] = m_Buckets[3] = -1;
  const int start = Index(sx - m_X0, sy - m_Y0);
  SAIGridNode& n = m_Nodes[start];
  n.cost = 0;
  n.back = 0;
  n.closed = 1;
  PushClosed(start);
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
    const int n = Index(i, h + 2);
    m_Nodes[n].allowed = 0;
    if (m_Nodes[n].list == 0) PushClosed(n);
  }
  for (int j = 1; j <= h + 2; ++j) {
    const int n = Index(w + 2, j);
    m_Nodes[n].allowed = 0;
    if (m_Nodes[n].list == 0) PushClosed(n);
  }
  Start(sx, sy);
  return true;
}

bool CAIGridSearch::BeginInRectForLayer(int layer, int x1, int y1, int x2, int y2, int sx, int sy) {
  SetLayerContext(layer);
  return BeginInRect(x1, y1, x2, y2, sx, sy);
}

void CAIGridSearch::PushClosed(int node) {
  SAIGridNode& n = m_Nodes[node];
  n.next = m_Closed;
  n.prev = -1;
  n.list = 2;
  m_Closed = int16_t(node);
}

void CAIGridSearch::Unlink(int node) {
  SAIGridNode& n = m_Nodes[node];
  if (n.list != 1) return;
  int16_t& head = m_Buckets[n.x & 3];
  if (n.prev >= 0)
    m_Nodes[n.prev].next = n.next;
  else
    head = n.next;
  if (n.next >= 0) m_Nodes[n.next].prev = n.prev;
  n.next = n.prev = -1;
  n.list = 0;
}

void CAIGridSearch::Reposition(int node) {
  SAIGridNode& n = m_Nodes[node];
  int16_t& head = m_Buckets[n.x & 3];
  if (head == node) return;
  Unlink(node);
  n.list = 1;
  if (head < 0) {
    n.next = n.prev = -1;
    head = int16_t(node);
    return;
  }
  if (m_Nodes[head].cost >= n.cost) {
    n.prev = -1;
    n.next = head;
    m_Nodes[head].prev = int16_t(node);
    head = int16_t(node);
    return;
  }
  int at = head;
  while (m_Nodes[at].next >= 0 && m_Nodes[m_Nodes[at].next].cost < n.cost) at = m_Nodes[at].next;
  n.prev = int16_t(at);
  n.next = m_Nodes[at].next;
  if (n.next >= 0) m_Nodes[n.next].prev = int16_t(node);
  m_Nodes[at].next = int16_t(node);
}

void CAIGridSearch::ChooseBest() {
  m_Best = -1;
  for (int b = 0; b < 4; ++b) {
    const int head = m_Buckets[b];
    if (head >= 0 && (m_Best < 0 || m_Nodes[head].cost < m_Nodes[m_Best].cost)) m_Best = head;
  }
}

int32_t CAIGridSearch::StepCost(int from, int to, int weight) const {
  const SAIGridNode& neighbour = m_Nodes[to];
  if (!neighbour.allowed) return -1;
  const int ex = m_X0 + m_Nodes[from].x, ey = m_Y0 + m_Nodes[from].y;
  const int nx = m_X0 + neighbour.x, ny = m_Y0 + neighbour.y;
  if (!m_Map->IsCellOnMap(nx, ny)) return -1;
  const SAIMapCell& expanded = m_Map->Cell(ex, ey);
  const SAIMapCell& next = m_Map->Cell(nx, ny);
  if (next.staticLock > m_Clearance && next.staticLock >= expanded.staticLock) return -1;
  // The unit walks F -> T: forward from the expanded cell, reverse toward it.
  const SAIMapCell& f = m_Reverse ? next : expanded;
  const SAIMapCell& t = m_Reverse ? expanded : next;
  const int32_t c = m_Context.classCost[(t.pass >> m_Context.shift) & 15];
  if (c < 0) return -1;
  const int32_t h = CAIMap::SlopeValue(m_Context.slope, int(t.height) - int(f.height));
  if (h < 0) return -1;
  return ((h * c) >> 10) * weight >> 10;
}

void CAIGridSearch::Expand(int node) {
  SAIGridNode& n = m_Nodes[node];
  n.closed = 1;
  if (n.list != 2) {
    Unlink(node);
    PushClosed(node);
  }
  m_Current = n.cost;
  for (const auto& r : kRelax) {
    const int i = n.x + r.dx, j = n.y + r.dy;
    const int to = Index(i, j);
    SAIGridNode& t = m_Nodes[to];
    if (t.closed || !(m_Current < t.cost)) continue;
    const int32_t s = StepCost(node, to, r.weight);
    if (s < 0 || !(m_Current + s < t.cost)) continue;
    t.cost = m_Current + s;
    t.back = uint8_t(r.back);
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

bool CAIGridSearch::ShiftWindow(int sx, int sy, int gx, int gy, bool reopen) {
  int x0, y0;
  if (!PlacePair(sx, sy, gx, gy, x0, y0)) return false;
  if (std::abs(x0 - m_X0) >= 31 || std::abs(y0 - m_Y0) >= 31) return false;
  static thread_local SAIGridNode old[kSide * kSide];
  std::memcpy(old, m_Nodes, sizeof m_Nodes);
  const int oldX0 = m_X0, oldY0 = m_Y0;
  m_X0 = x0;
  m_Y0 = y0;
  int32_t m = kAIInfinite;
  for (int j = 1; j <= kInner; ++j)
    for (int i = 1; i <= kInner; ++i) {
      SAIGridNode& n = m_Nodes[Index(i, j)];
      const int oi = i + x0 - oldX0, oj = j + y0 - oldY0;
      if (oi >= 1 && oi <= kInner && oj >= 1 && oj <= kInner) {
        n = old[Index(oi, oj)];
        if (oi == 1 || oi == kInner || oj == 1 || oj == kInner) m = std::min(m, n.cost);
      } else {
        n = SAIGridNode();
      }
      n.x = int16_t(i);
      n.y = int16_t(j);
      n.next = n.prev = -1;
      n.list = 0;
    }
  // The border stays unreachable.
  for (int k = 0; k < kSide; ++k)
    for (int node : {Index(k, 0), Index(k, kSide - 1), Index(0, k), Index(kSide - 1, k)}) {
      m_Nodes[node] = SAIGridNode();
      m_Nodes[node].x = int16_t(node % kSide);
      m_Nodes[node].y = int16_t(node / kSide);
      m_Nodes[node].allowed = 0;
    }
  m_Buckets[0] = m_Buckets[1] = m_Buckets[2] = m_Buckets[3] = -1;
  m_Closed = -1;
  for (int j = 1; j <= kInner; ++j)
    for (int i = 1; i <= kInner; ++i) {
      const int node = Index(i, j);
      SAIGridNode& n = m_Nodes[node];
      if (n.cost == kAIInfinite) {
        n.closed = 0;
        continue;
      }
      if (reopen) n.closed = n.cost < m ? 1 : 0;
      if (n.closed)
        PushClosed(node);
      else
        Reposition(node);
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
      if (clear) level = 0;
    }
  m_LocksSuspended = true;
}

void CAIGridSearch::RestoreLocks() {
  if (!m_LocksSuspended) return;
  for (int j = 1; j <= kInner; ++j)
    for (int i = 1; i <= kInner; ++i) {
      const int x = m_X0 + i, y = m_Y0 + j;
      if (m_Map->IsCellOnMap(x, y)) m_Map->Cell(x, y).staticLock = m_KeptLocks[Index(i, j)];
    }
  m_LocksSuspended = false;
}

void CAIGridSearch::Reset() {
  auto clear = [&](int node) {
    SAIGridNode& n = m_Nodes[node];
    const int16_t next = n.next;
    n.cost = kAIInfinite;
    n.next = n.prev = -1;
    n.back = 0;
    n.closed = 0;
    n.list = 0;
    n.allowed = (n.x > 0 && n.y > 0 && n.x < kSide - 1 && n.y < kSide - 1) ? 1 : 0;
    return next;
  };
  for (int node = m_Closed; node >= 0;) node = clear(node);
  for (int16_t& head : m_Buckets) {
    for (int node = head; node >= 0;) node = clear(node);
    head = -1;
  }
  m_Closed = -1;
  m_Best = -1;
  m_Active = false;
  m_LocksSuspended = false;
  m_Layer = 0;
}
