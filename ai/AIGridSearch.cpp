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

// The window column and row of each node, for the loops over node lists that
// need its place.
struct SPlaces {
  uint8_t column[CAIGridSearch::kSide * CAIGridSearch::kSide];
  uint8_t row[CAIGridSearch::kSide * CAIGridSearch::kSide];
};
constexpr SPlaces kPlaces = [] {
  SPlaces p{};
  for (int k = 0; k < CAIGridSearch::kSide * CAIGridSearch::kSide; ++k) {
    p.column[k] = uint8_t(k % CAIGridSearch::kSide);
    p.row[k] = uint8_t(k / CAIGridSearch::kSide);
  }
  return p;
}();

bool IsBorder(int i, int j) {
  return i == 0 || j == 0 || i == CAIGridSearch::kSide - 1 || j == CAIGridSearch::kSide - 1;
}

}  // namespace

CAIGridSearch::CAIGridSearch() {
  // Cells a window never binds read as off the map.
  std::fill(std::begin(m_CellCost), std::end(m_CellCost), -1);
  std::memset(m_CellHeight, 0, sizeof(m_CellHeight));
  std::memset(m_CellLock, 0, sizeof(m_CellLock));
  std::memset(m_CellOnMap, 0, sizeof(m_CellOnMap));
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) m_Nodes[Index(i, j)].allowed = IsBorder(i, j) ? 0 : 1;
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

void CAIGridSearch::BindMap(int i0, int i1, int j0, int j1) {
  const int w = m_Map->Width(), h = m_Map->Height();
  if (i0 > i1) return;
  // The columns of i0..i1 that lie on the map: a and b (none when a > b).
  const int a = std::max(i0, -m_X0), b = std::min(i1, w - 1 - m_X0);
  const int32_t* const classCost = m_Context.classCost;
  const int shift = m_Context.shift;
  for (int j = j0; j <= j1; ++j) {
    const int y = m_Y0 + j;
    const int k0 = Index(0, j);
    uint8_t* onMap = m_CellOnMap + k0;
    // A cell off the map also costs -1, so that a forward step onto it is
    // refused by its cost alone.
    auto off = [&](int from, int to) {
      std::memset(onMap + from, 0, size_t(to - from + 1));
      std::fill(m_CellCost + k0 + from, m_CellCost + k0 + to + 1, -1);
    };
    if (y < 0 || y >= h || a > b) {
      off(i0, i1);
      continue;
    }
    if (a > i0) off(i0, a - 1);
    if (b < i1) off(b + 1, i1);
    const SAIMapCell* row = &m_Map->Cell(0, y);
    for (int i = a; i <= b; ++i) {
      const SAIMapCell& cell = row[m_X0 + i];
      m_CellCost[k0 + i] = classCost[(cell.pass >> shift) & 15];
      m_CellHeight[k0 + i] = cell.height;
      m_CellLock[k0 + i] = cell.staticLock;
      onMap[i] = 1;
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
  BindMap(1, i1, 1, j1);
  m_WholeBound = i1 == kInner && j1 == kInner;
  ClearLists();
  ClearQueue();
  m_Stamp = 0;
  m_FreshCount = 0;
  const int start = Index(sx - m_X0, sy - m_Y0);
  SAIGridNode& n = m_Nodes[start];
  n.cost = 0;
  n.back = 0;
  n.closed = 1;
  n.stamp = ++m_Stamp;
  Touch(start);
  // The start's key stands for it at the queue's head until it is expanded.
  PushKey(HeapKey(0, start, n.stamp));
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

void CAIGridSearch::ClearQueue() {
  m_WaitCount = 0;
  std::memset(m_BucketUsed, 0, sizeof(m_BucketUsed));
  m_Overflow = -1;
  m_Front = 0;
  m_Limit = kBuckets;
}

void CAIGridSearch::Insert(int entry, int slot) {
  uint64_t& used = m_BucketUsed[slot >> 6];
  const uint64_t bit = uint64_t(1) << (slot & 63);
  // An unused bucket's head is stale: the entry starts its list.
  if (!(used & bit)) {
    used |= bit;
    m_WaitNext[entry] = -1;
    m_BucketHead[slot] = int16_t(entry);
    return;
  }
  const uint64_t key = m_WaitKey[entry];
  int16_t* at = &m_BucketHead[slot];
  while (*at >= 0 && m_WaitKey[*at] < key) at = &m_WaitNext[*at];
  m_WaitNext[entry] = *at;
  *at = int16_t(entry);
}

void CAIGridSearch::PushKey(uint64_t key) {
  const int bucket = int(key >> (32 + kCostShift));
  const int entry = m_WaitCount++;
  m_WaitKey[entry] = key;
  if (bucket >= m_Limit) {
    m_WaitNext[entry] = m_Overflow;
    m_Overflow = int16_t(entry);
    return;
  }
  // A cost below the front's would wait in the front bucket (its keys are
  // sorted whole); a search never enters one, since costs only rise.
  Insert(entry, std::max(bucket, m_Front) & (kBuckets - 1));
}

bool CAIGridSearch::NextBucket() {
  // The nearest used bucket after the front in ring order is the cheapest:
  // the ring holds only buckets between the front and the limit.
  constexpr int kWords = kBuckets / 64;
  const int from = (m_Front + 1) & (kBuckets - 1);
  int word = from >> 6;
  uint64_t bits = m_BucketUsed[word] & (~uint64_t(0) << (from & 63));
  for (int k = 0; k < kWords && !bits; ++k) {
    word = (word + 1) & (kWords - 1);
    bits = m_BucketUsed[word];
  }
  if (bits) {
    const int slot = (word << 6) + __builtin_ctzll(bits);
    m_Front += 1 + ((slot - from) & (kBuckets - 1));
    return true;
  }
  // The ring ran dry: it moves on to the cheapest waiting key.
  if (m_Overflow < 0) return false;
  int least = INT32_MAX;
  for (int e = m_Overflow; e >= 0; e = m_WaitNext[e]) least = std::min(least, int(m_WaitKey[e] >> (32 + kCostShift)));
  m_Front = least;
  m_Limit = least + kBuckets;
  int e = m_Overflow;
  m_Overflow = -1;
  while (e >= 0) {
    const int next = m_WaitNext[e];
    const int bucket = int(m_WaitKey[e] >> (32 + kCostShift));
    if (bucket >= m_Limit) {
      m_WaitNext[e] = m_Overflow;
      m_Overflow = int16_t(e);
    } else {
      Insert(e, bucket & (kBuckets - 1));
    }
    e = next;
  }
  return true;
}

void CAIGridSearch::PopKey() {
  const int slot = m_Front & (kBuckets - 1);
  const int16_t next = m_WaitNext[m_BucketHead[slot]];
  m_BucketHead[slot] = next;
  if (next < 0) m_BucketUsed[slot >> 6] &= ~(uint64_t(1) << (slot & 63));
}

void CAIGridSearch::Reposition(int node) {
  if (m_Reference) return ListReposition(node);
  SAIGridNode& n = m_Nodes[node];
  n.stamp = ++m_Stamp;
  PushKey(HeapKey(n.cost, node, n.stamp));
}

void CAIGridSearch::ListRemove(int node) {
  SListLinks& l = m_Links[node];
  if (!l.listed) return;
  if (l.prev >= 0)
    m_Links[l.prev].next = l.next;
  else
    m_ListHeads[node % kSide & 3] = l.next;
  if (l.next >= 0) m_Links[l.next].prev = l.prev;
  l = SListLinks();
}

void CAIGridSearch::ListReposition(int node) {
  int16_t& head = m_ListHeads[node % kSide & 3];
  if (head == node) return;
  ListRemove(node);
  SListLinks& l = m_Links[node];
  l.listed = true;
  const int32_t cost = m_Nodes[node].cost;
  if (head < 0 || m_Nodes[head].cost >= cost) {
    l.next = head;
    if (head >= 0) m_Links[head].prev = int16_t(node);
    head = int16_t(node);
    return;
  }
  int p = head;
  while (m_Links[p].next >= 0 && m_Nodes[m_Links[p].next].cost < cost) p = m_Links[p].next;
  l.prev = int16_t(p);
  l.next = m_Links[p].next;
  if (l.next >= 0) m_Links[l.next].prev = int16_t(node);
  m_Links[p].next = int16_t(node);
}

void CAIGridSearch::ListChooseBest() {
  m_Best = -1;
  for (const int16_t head : m_ListHeads)
    if (head >= 0 && (m_Best < 0 || m_Nodes[head].cost < m_Nodes[m_Best].cost)) m_Best = head;
}

// Inlined into the expansion, which calls it for every node.
__attribute__((always_inline)) inline void CAIGridSearch::ChooseBest() {
  if (m_Reference) return ListChooseBest();
  m_Best = -1;
  do {
    // The front bucket's first key that stands for its node; the others
    // before it are dropped. A node enters once per cost it has in a window
    // (its cost only falls, and a shift empties the queue), so a key whose
    // cost is the open node's stands for it.
    const int slot = m_Front & (kBuckets - 1);
    uint64_t& used = m_BucketUsed[slot >> 6];
    const uint64_t bit = uint64_t(1) << (slot & 63);
    if (!(used & bit)) continue;
    for (int e = m_BucketHead[slot]; e >= 0; e = m_WaitNext[e]) {
      const uint64_t key = m_WaitKey[e];
      const int node = int(key & ((1u << kNodeBits) - 1));
      const SAIGridNode& n = m_Nodes[node];
      if (!n.closed && uint32_t(key >> 32) == uint32_t(n.cost)) {
        m_BucketHead[slot] = int16_t(e);
        m_Best = node;
        return;
      }
    }
    used &= ~bit;
  } while (NextBucket());
}

template <bool Reverse>
int32_t CAIGridSearch::StepCost(int node, int to, int weight) const {
  if (!m_Nodes[to].allowed || !m_CellOnMap[to]) return -1;
  // Impassable into a lock that is higher than the clearance and than the
  // lock left, onto a closed class or up or down too steep a step. The unit
  // walks F -> T: forward from the expanded cell, reverse toward it.
  if (m_CellLock[to] > m_Clearance && m_CellLock[to] >= m_CellLock[node]) return -1;
  const int from = Reverse ? to : node, into = Reverse ? node : to;
  const int32_t c = m_CellCost[into];
  if (c < 0) return -1;
  const int32_t h = CAIMap::SlopeValue(m_Context.slope, m_CellHeight[into] - m_CellHeight[from]);
  if (h < 0) return -1;
  return ((h * c) >> 10) * weight >> 10;
}

void CAIGridSearch::RunCosts(const int* xs, const int* ys, int count, int32_t leastStraight, int32_t leastDiagonal) {
  if (!m_Active || m_Best < 0) return;
  int targets[9], left = 0;
  for (int k = 0; k < count && left < 9; ++k)
    if (InWindow(xs[k], ys[k]) && !m_Nodes[Index(xs[k] - m_X0, ys[k] - m_Y0)].closed)
      targets[left++] = Index(xs[k] - m_X0, ys[k] - m_Y0);
  if (count > 0 && left == 0) return;
  // Headed for the targets, a node waits under its cost plus the least cost
  // from it to the nearest target still open (an A* search: the bound never
  // overstates and never falls by more than a step costs, so each target
  // still closes at its final cost). The bound rises as targets close: a
  // node whose key fell behind goes back under its present one.
  const bool headed = left > 0 && (leastStraight > 0 || leastDiagonal > 0);
  // A node's bound is kept until a target closes (`era` counts them).
  uint32_t kept[kSide * kSide];
  uint8_t keptEra[kSide * kSide];
  uint8_t era = 1;
  if (headed) std::memset(keptEra, 0, sizeof(keptEra));
  auto bound = [&](int node) -> uint32_t {
    if (!headed) return 0;
    if (keptEra[node] == era) return kept[node];
    int64_t least = INT64_MAX;
    for (int k = 0; k < left; ++k) {
      const int dx = std::abs(node % kSide - targets[k] % kSide);
      const int dy = std::abs(node / kSide - targets[k] / kSide);
      const int a = std::max(dx, dy), b = std::min(dx, dy);
      least = std::min(least, int64_t(a - b) * leastStraight + int64_t(b) * leastDiagonal);
    }
    keptEra[node] = era;
    return kept[node] = uint32_t(std::min<int64_t>(least, INT32_MAX));
  };
  // A binary heap of (cost, node) with stale entries skipped when popped.
  int size = 0;
  auto push = [&](uint64_t entry) {
    int at = size++;
    while (at > 0 && m_Open[(at - 1) / 2] > entry) {
      m_Open[at] = m_Open[(at - 1) / 2];
      at = (at - 1) / 2;
    }
    m_Open[at] = entry;
  };
  auto pop = [&]() {
    const uint64_t top = m_Open[0];
    const uint64_t last = m_Open[--size];
    int at = 0;
    for (;;) {
      int child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && m_Open[child + 1] < m_Open[child]) ++child;
      if (m_Open[child] >= last) break;
      m_Open[at] = m_Open[child];
      at = child;
    }
    if (size > 0) m_Open[at] = last;
    return top;
  };
  int node = m_Best;
  m_Best = -1;
  for (;;) {
    SAIGridNode& n = m_Nodes[node];
    n.closed = 1;
    ++m_Expanded;
    for (int k = 0; k < left; ++k)
      if (targets[k] == node) {
        targets[k] = targets[--left];
        ++era;
        break;
      }
    if (count > 0 && left == 0) return;
    if (m_CellOnMap[node])
      for (const auto& r : kRelax) {
        const int to = node + r.dy * kSide + r.dx;
        SAIGridNode& t = m_Nodes[to];
        if (t.closed) continue;
        const int32_t s = StepCost(node, to, r.weight);
        if (s < 0 || !(n.cost + s < t.cost)) continue;
        t.cost = n.cost + s;
        Touch(to);
        push((uint64_t(uint32_t(t.cost) + bound(to)) << 32) | uint32_t(to));
      }
    for (;;) {
      if (size == 0) return;
      const uint64_t top = pop();
      node = int(uint32_t(top));
      if (m_Nodes[node].closed) continue;
      const uint32_t key = uint32_t(m_Nodes[node].cost) + bound(node);
      if (key == uint32_t(top >> 32)) break;
      // A key below the present one: the bound rose since it was pushed. (A
      // key above it is a cost that fell since; the lower entry closed it.)
      if (key > uint32_t(top >> 32)) push((uint64_t(key) << 32) | uint32_t(node));
    }
  }
}

void CAIGridSearch::RunReach() {
  if (!m_Active || m_Best < 0) return;
  int size = 0;
  // The open cells wait in m_Open's low halves.
  m_Open[size++] = uint64_t(m_Best);
  m_Best = -1;
  while (size > 0) {
    const int node = int(m_Open[--size]);
    ++m_Expanded;
    if (!m_CellOnMap[node]) continue;
    for (const auto& r : kRelax) {
      const int to = node + r.dy * kSide + r.dx;
      SAIGridNode& t = m_Nodes[to];
      if (t.closed || StepCost(node, to, r.weight) < 0) continue;
      t.closed = 1;
      t.cost = 0;
      Touch(to);
      m_Open[size++] = uint64_t(to);
    }
  }
}

template <bool Reverse>
void CAIGridSearch::Expand(int node) {
  SAIGridNode& n = m_Nodes[node];
  ++m_Expanded;
  n.closed = 1;
  // The best node's key is the heap's top.
  if (m_Reference)
    ListRemove(node);
  else
    PopKey();
  m_Current = n.cost;
  // Steps from a cell off the map lead nowhere.
  if (m_CellOnMap[node] && !m_Reference) RelaxNeighbours<Reverse>(node);
  // The reference relaxes the neighbours by the table, one step cost each.
  if (m_CellOnMap[node] && m_Reference)
    for (const auto& r : kRelax) {
      const int to = node + r.dy * kSide + r.dx;
      SAIGridNode& t = m_Nodes[to];
      if (t.closed || !(m_Current < t.cost)) continue;
      const int32_t s = StepCost<Reverse>(node, to, r.weight);
      if (s < 0 || !(m_Current + s < t.cost)) continue;
      t.cost = m_Current + s;
      t.back = uint8_t(r.back);
      Touch(to);
      ListReposition(to);
    }
  ChooseBest();
}

// The eight steps of an expansion in the table's order, each with its offset,
// back direction and length weight as constants, and the expanded cell's
// values read once: what a step reads of its own cell and of the search stays
// in registers while the nodes are written. Each improved node enters the heap.
template <bool Reverse>
void CAIGridSearch::RelaxNeighbours(int node) {
  const int32_t current = m_Current;
  const int clearance = m_Clearance;
  const uint8_t lockHere = m_CellLock[node];
  const int32_t heightHere = m_CellHeight[node];
  const int32_t costHere = m_CellCost[node];
  const int32_t* const slope = m_Context.slope;
  const int column = kPlaces.column[node];
  auto relax = [&]<int DX, int DY, int Back, int Weight>() __attribute__((always_inline)) {
    const int to = node + DY * kSide + DX;
    SAIGridNode& t = m_Nodes[to];
    // A closed node costs no more than the node expanded (nodes close in
    // order of cost, and a shift leaves closed only nodes cheaper than every
    // open one): the cost test alone passes it over.
    if (!(current < t.cost)) return;
    // The checks and the price of StepCost, with this cell's values at hand.
    // Forward, a cell off the map is refused by its cost of -1 below.
    if (!t.allowed || (Reverse && !m_CellOnMap[to])) return;
    const uint8_t lockTo = m_CellLock[to];
    if (lockTo > clearance && lockTo >= lockHere) return;
    const int32_t c = Reverse ? costHere : m_CellCost[to];
    if (c < 0) return;
    const int32_t h =
        CAIMap::SlopeValue(slope, Reverse ? heightHere - m_CellHeight[to] : m_CellHeight[to] - heightHere);
    if (h < 0) return;
    const int32_t s = ((h * c) >> 10) * Weight >> 10;
    if (s < 0 || !(current + s < t.cost)) return;
    t.cost = current + s;
    t.back = uint8_t(Back);
    Touch(to);
    t.stamp = ++m_Stamp;
    PushKey(HeapKeyAt(t.cost, column + DX, to, t.stamp));
  };
  // kRelax, in its order.
  relax.template operator()<-1, 1, 8, 1448>();
  relax.template operator()<0, 1, 1, 1024>();
  relax.template operator()<1, 1, 2, 1448>();
  relax.template operator()<1, 0, 3, 1024>();
  relax.template operator()<-1, 0, 7, 1024>();
  relax.template operator()<-1, -1, 6, 1448>();
  relax.template operator()<0, -1, 5, 1024>();
  relax.template operator()<1, -1, 4, 1448>();
}

void CAIGridSearch::ExpandBest() {
  if (m_Reverse)
    Expand<true>(m_Best);
  else
    Expand<false>(m_Best);
}

bool CAIGridSearch::Step() {
  if (!m_Active || m_Best < 0) return false;
  ExpandBest();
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
  while (m_Best >= 0 && m_Best != q) ExpandBest();
  return m_Best >= 0 && m_Best == q;
}

int32_t CAIGridSearch::GetCost(int x, int y) const {
  if (!InWindow(x, y)) return kAIInfinite;
  const SAIGridNode& n = m_Nodes[Index(x - m_X0, y - m_Y0)];
  return n.closed ? n.cost : kAIInfinite;
}

int32_t CAIGridSearch::GetBest(int& x, int& y) const {
  if (m_Best < 0) return kAIInfinite;
  x = m_X0 + m_Best % kSide;
  y = m_Y0 + m_Best / kSide;
  return m_Nodes[m_Best].cost;
}

bool CAIGridSearch::CanShiftWindow(int sx, int sy, int gx, int gy) const {
  int x0, y0;
  return PlacePair(sx, sy, gx, gy, x0, y0) && std::abs(x0 - m_X0) < 31 && std::abs(y0 - m_Y0) < 31;
}

namespace {

// Moves the inner part of a window array by a shift of the window's origin
// (dx, dy): each carried element is read before it is overwritten (rows in
// the shift's order, memmove within a row).
template <typename T>
void MoveInner(T* a, int dx, int dy) {
  constexpr int kSide = CAIGridSearch::kSide, kInner = CAIGridSearch::kInner;
  const int ia = std::max(1, 1 - dx), ib = std::min(kInner, kInner - dx);
  if (ia > ib) return;
  const int jFirst = dy >= 0 ? 1 : kInner, jStep = dy >= 0 ? 1 : -1;
  for (int j = jFirst; j >= 1 && j <= kInner; j += jStep) {
    const int oj = j + dy;
    if (oj >= 1 && oj <= kInner)
      std::memmove(a + j * kSide + ia, a + oj * kSide + ia + dx, size_t(ib - ia + 1) * sizeof(T));
  }
}

// Calls `uncovered(j, i0, i1)` for the columns i0..i1 of each inner row j
// that a shift by (dx, dy) carries nothing into.
template <typename F>
void ForUncovered(int dx, int dy, F uncovered) {
  constexpr int kInner = CAIGridSearch::kInner;
  const int ia = std::max(1, 1 - dx), ib = std::min(kInner, kInner - dx);
  for (int j = 1; j <= kInner; ++j) {
    const int oj = j + dy;
    if (oj < 1 || oj > kInner || ia > ib) {
      uncovered(j, 1, kInner);
      continue;
    }
    if (ia > 1) uncovered(j, 1, ia - 1);
    if (ib < kInner) uncovered(j, ib + 1, kInner);
  }
}

}  // namespace

void CAIGridSearch::ShiftCells(int dx, int dy) {
  MoveInner(m_CellCost, dx, dy);
  MoveInner(m_CellHeight, dx, dy);
  MoveInner(m_CellLock, dx, dy);
  MoveInner(m_CellOnMap, dx, dy);
  // What is not carried, in at most four blocks: the rows above and below
  // the carried rows, and the columns left and right of them.
  const int ia = std::max(1, 1 - dx), ib = std::min(kInner, kInner - dx);
  const int ja = std::max(1, 1 - dy), jb = std::min(kInner, kInner - dy);
  if (ia > ib || ja > jb) return BindMap();
  if (ja > 1) BindMap(1, kInner, 1, ja - 1);
  if (jb < kInner) BindMap(1, kInner, jb + 1, kInner);
  if (ia > 1) BindMap(1, ia - 1, ja, jb);
  if (ib < kInner) BindMap(ib + 1, kInner, ja, jb);
}

bool CAIGridSearch::ShiftWindow(int sx, int sy, int gx, int gy, bool reopen) {
  if (!CanShiftWindow(sx, sy, gx, gy)) return false;
  int x0, y0;
  PlacePair(sx, sy, gx, gy, x0, y0);
  // The carried nodes keep their whole state; the new ones start unreached.
  const int dx = x0 - m_X0, dy = y0 - m_Y0;
  m_X0 = x0;
  m_Y0 = y0;
  if (m_Reference || !m_WholeBound)
    BindMap();
  else
    ShiftCells(dx, dy);
  m_WholeBound = true;
  // The fresh nodes that the window carries, at their new places.
  int fresh = 0;
  for (int k = 0; k < m_FreshCount; ++k) {
    const int i = kPlaces.column[m_Fresh[k]] - dx, j = kPlaces.row[m_Fresh[k]] - dy;
    if (i >= 1 && i <= kInner && j >= 1 && j <= kInner && m_Nodes[m_Fresh[k]].cost != kAIInfinite)
      m_Fresh[fresh++] = int16_t(Index(i, j));
  }
  m_FreshCount = fresh;
  int32_t m = kAIInfinite;
  const int touched = m_TouchedCount;
  m_TouchedCount = 0;
  ClearQueue();
  m_Stamp = 0;
  ClearLists();
  if (m_Reference) {
    // The reference search reads the nodes from a copy of the old window.
    static thread_local SAIGridNode copy[kSide * kSide];
    std::copy(m_Nodes, m_Nodes + kSide * kSide, copy);
    for (int j = 1; j <= kInner; ++j)
      for (int i = 1; i <= kInner; ++i) {
        SAIGridNode& n = m_Nodes[Index(i, j)];
        const int oi = i + dx, oj = j + dy;
        if (oi >= 1 && oi <= kInner && oj >= 1 && oj <= kInner) {
          n = copy[Index(oi, oj)];
          // The smallest cost on the old window's inner edge.
          if (oi == 1 || oi == kInner || oj == 1 || oj == kInner) m = std::min(m, n.cost);
        } else {
          n = SAIGridNode();
        }
      }
  } else {
    MoveInner(m_Nodes, dx, dy);
    ForUncovered(dx, dy, [&](int j, int i0, int i1) {
      std::fill(m_Nodes + Index(i0, j), m_Nodes + Index(i1, j) + 1, SAIGridNode());
    });
    // The old inner edge's carried part: rows and columns whose old row or
    // column was 1 or 32, within the carried rectangle.
    const int ia = std::max(1, 1 - dx), ib = std::min(kInner, kInner - dx);
    const int ja = std::max(1, 1 - dy), jb = std::min(kInner, kInner - dy);
    if (ia <= ib && ja <= jb) {
      auto row = [&](int j) {
        if (j >= ja && j <= jb)
          for (int i = ia; i <= ib; ++i) m = std::min(m, m_Nodes[Index(i, j)].cost);
      };
      auto column = [&](int i) {
        if (i >= ia && i <= ib)
          for (int j = ja; j <= jb; ++j) m = std::min(m, m_Nodes[Index(i, j)].cost);
      };
      row(1 - dy);
      row(kInner - dy);
      column(1 - dx);
      column(kInner - dx);
    }
  }
  // Settled nodes below m stay closed when the search reopens; every other
  // reached node waits in the queue again, entered in window order. True
  // for a node to enter.
  auto settle = [&](int node) {
    SAIGridNode& n = m_Nodes[node];
    if (n.cost == kAIInfinite) {
      n.touched = 0;
      n.closed = 0;
      return false;
    }
    if (reopen) n.closed = n.cost < m ? 1 : 0;
    // Back on the touched list, but not fresh: it had its cost before.
    n.touched = 1;
    m_Touched[m_TouchedCount++] = int16_t(node);
    return !n.closed;
  };
  if (m_Reference) {
    for (int j = 1; j <= kInner; ++j)
      for (int i = 1; i <= kInner; ++i)
        if (settle(Index(i, j))) Reposition(Index(i, j));
  } else {
    // Only touched nodes can have a cost or be closed: the old touched list,
    // at the new places, holds every node to enter. A node's place stands in
    // for its count in window order as its entry stamp (the keys keep their
    // order), and the keys are all different, so the nodes come out in the
    // order that entering them one by one in window order gives. They all
    // wait beyond the ring, which then starts at the cheapest.
    m_Front = -1;
    m_Limit = 0;
    for (int k = 0; k < touched; ++k) {
      const int i = kPlaces.column[m_Touched[k]] - dx, j = kPlaces.row[m_Touched[k]] - dy;
      if (i < 1 || i > kInner || j < 1 || j > kInner) continue;
      const int node = Index(i, j);
      if (!settle(node)) continue;
      m_Nodes[node].stamp = uint32_t(node);
      PushKey(HeapKeyAt(m_Nodes[node].cost, i, node, uint32_t(node)));
    }
    m_Stamp = kSide * kSide;
  }
  ChooseBest();
  return true;
}

void CAIGridSearch::WriteDirections() {
  if (!m_Reference) {
    // Only nodes that gained a cost since the last call: every other node
    // with a cost was written then (its mark is set, or it is the start,
    // whose back direction is 0), and no one clears the marks between calls.
    const int w = m_Map->Width(), h = m_Map->Height();
    for (int k = 0; k < m_FreshCount; ++k) {
      const int node = m_Fresh[k];
      const SAIGridNode& n = m_Nodes[node];
      if (n.cost == kAIInfinite) continue;
      const int x = m_X0 + kPlaces.column[node], y = m_Y0 + kPlaces.row[node];
      if (x < 0 || y < 0 || x >= w || y >= h) continue;
      uint8_t& mark = m_Map->Mark(x, y);
      if (mark == 0) mark = n.back;
    }
    m_FreshCount = 0;
    return;
  }
  // The window's rows and columns that lie on the map.
  const int i0 = std::max(1, -m_X0), i1 = std::min(kInner, m_Map->Width() - 1 - m_X0);
  const int j0 = std::max(1, -m_Y0), j1 = std::min(kInner, m_Map->Height() - 1 - m_Y0);
  for (int j = j0; j <= j1; ++j) {
    const SAIGridNode* n = m_Nodes + Index(0, j);
    uint8_t* mark = &m_Map->Mark(0, m_Y0 + j);
    for (int i = i0; i <= i1; ++i)
      if (n[i].cost != kAIInfinite && mark[m_X0 + i] == 0) mark[m_X0 + i] = n[i].back;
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

void CAIGridSearch::ClearLists() {
  for (int16_t& head : m_ListHeads)
    for (; head >= 0;) {
      const int16_t next = m_Links[head].next;
      m_Links[head] = SListLinks();
      head = next;
    }
}

void CAIGridSearch::Reset() {
  for (int k = 0; k < m_TouchedCount; ++k) {
    const int node = m_Touched[k];
    SAIGridNode& n = m_Nodes[node];
    n.cost = kAIInfinite;
    n.back = 0;
    n.closed = 0;
    n.touched = 0;
    n.allowed = IsBorder(node % kSide, node / kSide) ? 0 : 1;
  }
  ClearLists();
  m_TouchedCount = 0;
  m_FreshCount = 0;
  ClearQueue();
  m_Best = -1;
  m_Active = false;
  m_LocksSuspended = false;
  m_Layer = 0;
}
