#include "ai/RouteOptimiser.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <utility>

#include "ai/AIMap.h"
#include "platform/Crt.h"

namespace {

struct SOffset {
  int x, y;
};
constexpr SOffset operator+(SOffset a, SOffset b) { return {a.x + b.x, a.y + b.y}; }
constexpr SOffset operator-(SOffset a, SOffset b) { return {a.x - b.x, a.y - b.y}; }
constexpr SOffset operator-(SOffset a) { return {-a.x, -a.y}; }
constexpr SOffset Offset(int d) { return {kDirDX[d], kDirDY[d]}; }

// A move set: at most nine moves, ids in order.
struct SMoveSet {
  int size = 0;
  SAIOptBuildEdge moves[9] = {};
  constexpr void Add(SOffset from, SOffset to) {
    moves[size] = {from.x, from.y, to.x, to.y, size};
    ++size;
  }
};

// The move set of a step code (code 0: leaving or arriving form).
constexpr SMoveSet MoveSet(int code, bool arriving) {
  SMoveSet set;
  const SOffset zero = {0, 0};
  if (code == 0) {
    for (int d = 1; d <= 8; ++d) {
      if (arriving)
        set.Add(-Offset(d), zero);
      else
        set.Add(zero, Offset(d));
    }
    return set;
  }
  const SOffset s = Offset(code);
  if (!IsDiagonalDirection(code)) {
    constexpr SOffset kLateral[9] = {{0, 0}, {1, 0}, {0, 0}, {0, -1}, {0, 0}, {-1, 0}, {0, 0}, {0, 1}, {0, 0}};
    const SOffset c = kLateral[code];
    set.Add(zero, s);
    set.Add(-c, s - c);
    set.Add(c, s + c);
    set.Add(-c, s);
    set.Add(zero, s + c);
    set.Add(c, s);
    set.Add(zero, s - c);
    return set;
  }
  constexpr SOffset kSide[9] = {{0, 0}, {0, 0}, {0, -1}, {0, 0}, {-1, 0}, {0, 0}, {0, 1}, {0, 0}, {1, 0}};
  const SOffset e = kSide[code];
  const SOffset f = s - e;
  set.Add(zero, s);
  set.Add(e, s + e);
  set.Add(-f, s - f);
  set.Add(f, s + f);
  set.Add(-e, s - e);
  set.Add(zero, e);
  set.Add(zero, f);
  set.Add(e, s);
  set.Add(f, s);
  return set;
}

constexpr int MoveDirection(const SAIOptBuildEdge& m) { return DirectionOfStep(m.x2 - m.x1, m.y2 - m.y1); }

constexpr SAIOptCostCalc MakeTransition(const SAIOptBuildEdge& p, const SAIOptBuildEdge& n) {
  const int pd = MoveDirection(p), nd = MoveDirection(n);
  const int angle = DirectionAngleSteps(pd, nd);
  constexpr int32_t kFactors[5] = {1024, 1145, 1134, 512, 0};
  int32_t factor = kFactors[angle];
  if (IsDiagonalDirection(pd) && angle == 0) factor = 1448;
  if (IsDiagonalDirection(pd) && angle == 2) factor = 1608;
  return {p.id, n.id, n.x1, n.y1, n.x2 - n.x1, n.y2 - n.y1, std::max(angle - 1, 0), factor, OppositeDirection(nd)};
}

// One table entry in fixed arrays, so that it can be built while compiling
// and a step can be made for each entry with its moves as constants.
struct SEntry {
  int copies = 0, moves = 0, across = 0, within = 0;
  SAIOptCopy copy[9] = {};
  SAIOptMove move[9] = {};
  SAIOptCostCalc acrossCalc[24] = {};
  SAIOptCostCalc withinCalc[12] = {};
};

constexpr SEntry BuildEntry(int t, int j) {
  SMoveSet q = MoveSet(t, false);
  if (t != 0)
    for (int i = 0; i < q.size; ++i) {
      SAIOptBuildEdge& m = q.moves[i];
      m.x1 -= kDirDX[t];
      m.x2 -= kDirDX[t];
      m.y1 -= kDirDY[t];
      m.y2 -= kDirDY[t];
    }
  const SMoveSet r = MoveSet(j, j == 0);
  SEntry entry;
  for (int a = 0; a < q.size; ++a)
    for (int b = 0; b < r.size; ++b) {
      const SAIOptBuildEdge &x = q.moves[a], &y = r.moves[b];
      if (x.x1 == y.x1 && x.y1 == y.y1 && x.x2 == y.x2 && x.y2 == y.y2) entry.copy[entry.copies++] = {x.id, y.id};
    }
  for (int a = 0; a < q.size; ++a)
    for (int b = 0; b < r.size; ++b) {
      const SAIOptBuildEdge &p = q.moves[a], &n = r.moves[b];
      if (n.x1 == p.x2 && n.y1 == p.y2) entry.acrossCalc[entry.across++] = MakeTransition(p, n);
    }
  for (int a = 0; a < r.size; ++a)
    for (int b = 0; b < r.size; ++b) {
      const SAIOptBuildEdge &p = r.moves[a], &n = r.moves[b];
      if (n.x1 == p.x2 && n.y1 == p.y2) entry.withinCalc[entry.within++] = MakeTransition(p, n);
    }
  for (int b = 0; b < r.size; ++b) {
    const SAIOptBuildEdge& n = r.moves[b];
    bool leads = false;
    for (int i = 0; i < entry.across; ++i) leads = leads || entry.acrossCalc[i].to == n.id;
    for (int i = 0; i < entry.within; ++i) leads = leads || entry.withinCalc[i].to == n.id;
    if (leads) entry.move[entry.moves++] = {n.id, n.x1, n.y1, n.x2 - n.x1, n.y2 - n.y1, MoveDirection(n)};
  }
  return entry;
}

template <int T, int J>
constexpr SEntry kEntry = BuildEntry(T, J);

// Whether the state of move `id` is copied from the layer before.
constexpr bool IsCarried(const SEntry& e, int id) {
  for (int i = 0; i < e.copies; ++i)
    if (e.copy[i].to == id) return true;
  return false;
}

// The index in the layer before of the move carried into move `id`.
constexpr int CarriedFrom(const SEntry& e, int id) {
  for (int i = 0; i < e.copies; ++i)
    if (e.copy[i].to == id) return e.copy[i].from;
  return -1;
}

// Why a step never lowers the cost of a carried state, so that no step writes
// a node of an earlier step (only carried states hold one): no within
// transition leads into a carried move, and an across transition into one
// repeats a within transition of the step before (the same two moves over the
// same cells), which that step relaxed once its source had its final cost,
// for no within transition leads into the source of another. The first layer
// has no step before it, and no across transition leads from it into a
// carried move. The quick step leaves these transitions out.
template <int T, int J>
constexpr bool CarriedCostsStand() {
  const SEntry& e = kEntry<T, J>;
  for (int a = 0; a < e.within; ++a) {
    if (IsCarried(e, e.withinCalc[a].to)) return false;
    for (int b = 0; b < e.within; ++b)
      if (e.withinCalc[a].from == e.withinCalc[b].to) return false;
  }
  for (int a = 0; a < e.across; ++a) {
    const SAIOptCostCalc& n = e.acrossCalc[a];
    if (!IsCarried(e, n.to)) continue;
    if (T == 0) return false;
    const SEntry& before = kEntry<0, (T == 0 ? 1 : T)>;
    bool repeated = false;
    for (int b = 0; b < before.within; ++b) {
      const SAIOptCostCalc& w = before.withinCalc[b];
      repeated = repeated || (w.from == n.from && w.to == CarriedFrom(e, n.to) && w.x - kDirDX[T] == n.x &&
                              w.y - kDirDY[T] == n.y && w.dx == n.dx && w.dy == n.dy && w.turnSteps == n.turnSteps &&
                              w.lengthFactor == n.lengthFactor);
    }
    if (!repeated) return false;
  }
  return true;
}
static_assert([]<size_t... I>(std::index_sequence<I...>) {
  return (CarriedCostsStand<int(I / 9), int(I % 9)>() && ...);
}(std::make_index_sequence<81>()));

struct STransitionTable {
  SAIOptTransition entries[9][9];

  STransitionTable() {
    for (int t = 0; t <= 8; ++t)
      for (int j = 0; j <= 8; ++j) {
        const SEntry e = BuildEntry(t, j);
        SAIOptTransition& entry = entries[t][j];
        entry.copies.assign(e.copy, e.copy + e.copies);
        entry.moves.assign(e.move, e.move + e.moves);
        entry.across.assign(e.acrossCalc, e.acrossCalc + e.across);
        entry.within.assign(e.withinCalc, e.withinCalc + e.within);
      }
  }
};

const STransitionTable& Table() {
  static const STransitionTable table;
  return table;
}

// Built before any search.
const bool s_TableBuilt = (Table(), true);

int32_t TurnPenalty(int steps, float inverseTurn) {
  return plat::RoundToInt(double(float(steps) * inverseTurn * 60.0f));
}

}  // namespace

const SAIOptTransition& GetOptTransition(int previous, int current) { return Table().entries[previous][current]; }

int32_t CAIRouteOptimiser::NewNode(int32_t back, int32_t parent) {
  if (m_Used >= m_Pool.size()) m_Pool.resize(m_Pool.size() * 2 + 16);
  m_Pool[m_Used] = {back, parent};
  return int32_t(m_Used++);
}

int32_t CAIRouteOptimiser::MoveCostOnMap(const SAIMapCell& from, const SAIMapCell& to) const {
  if (to.staticLock > m_Clearance && to.staticLock >= from.staticLock) return -1;
  const int32_t c = m_Context.classCost[(to.pass >> m_Context.shift) & 15];
  if (c < 0) return -1;
  const int32_t h = CAIMap::SlopeValue(m_Context.slope, int(to.height) - int(from.height));
  if (h < 0) return -1;
  return (c * h) >> 10;
}

int32_t CAIRouteOptimiser::MoveCost(int ox, int oy, int x, int y, bool zeroSlopeBlocks) const {
  if (!m_Map->IsCellOnMap(ox, oy) || !m_Map->IsCellOnMap(x, y)) return -1;
  const SAIMapCell& from = m_Map->Cell(ox, oy);
  const SAIMapCell& to = m_Map->Cell(x, y);
  if (zeroSlopeBlocks && CAIMap::SlopeValue(m_Context.slope, int(to.height) - int(from.height)) == 0) return -1;
  return MoveCostOnMap(from, to);
}

int32_t CAIRouteOptimiser::PriceMove(int ox, int oy, int d) {
  // Callers give a start on the map: only the cell stepped onto is checked.
  const size_t at = size_t(oy) * size_t(m_MapW) + size_t(ox);
  SPricedCell& cell = m_Priced[at];
  if (cell.stamp != m_Stamp) {
    cell.stamp = m_Stamp;
    std::fill(std::begin(cell.cost), std::end(cell.cost), kUnpriced);
  }
  const int x = ox + kDirDX[d], y = oy + kDirDY[d];
  if (unsigned(x) >= unsigned(m_MapW) || unsigned(y) >= unsigned(m_MapH)) return cell.cost[d - 1] = -1;
  const SAIMapCell* const from = &m_Map->Cell(ox, oy);
  return cell.cost[d - 1] = MoveCostOnMap(*from, from[ptrdiff_t(kDirDY[d]) * m_MapW + kDirDX[d]]);
}

inline int32_t CAIRouteOptimiser::PricedMove(int ox, int oy, int d) {
  if (unsigned(ox) >= unsigned(m_MapW) || unsigned(oy) >= unsigned(m_MapH)) return -1;
  const SPricedCell& cell = m_Priced[size_t(oy) * size_t(m_MapW) + size_t(ox)];
  if (cell.stamp == m_Stamp && cell.cost[d - 1] != kUnpriced) return cell.cost[d - 1];
  return PriceMove(ox, oy, d);
}

void CAIRouteOptimiser::Relax(const SAIOptCostCalc& t, int32_t base, const SState& from, SState& to) {
  if (from.cost == kAIInfinite || to.node < 0) return;
  if (base < 0) return;
  const int64_t cost = int64_t(base * t.lengthFactor >> 10) + m_TurnPenalty[t.turnSteps] + from.cost;
  if (cost >= to.cost) return;
  to.cost = int32_t(cost);
  m_Pool[size_t(to.node)].back = t.back;
  m_Pool[size_t(to.node)].parent = from.node;
}

void CAIRouteOptimiser::Step(const SState* old, SState* next, int previous, int current) {
  if (m_Reference) {
    const SAIOptTransition& entry = Table().entries[previous][current];
    for (int i = 0; i < 9; ++i) next[i] = {kAIInfinite, NewNode(0, -1)};
    for (const SAIOptCopy& c : entry.copies) next[c.to] = old[c.from];
    // Every move priced anew for each move that leads into it.
    auto cost = [&](const SAIOptCostCalc& t) {
      const int ox = m_BaseX + t.x, oy = m_BaseY + t.y;
      return MoveCost(ox, oy, ox + t.dx, oy + t.dy, false);
    };
    for (const SAIOptCostCalc& t : entry.across) Relax(t, cost(t), old[t.from], next[t.to]);
    for (const SAIOptCostCalc& t : entry.within) Relax(t, cost(t), next[t.from], next[t.to]);
    return;
  }
  using SStepFor = void (CAIRouteOptimiser::*)(const SState*, SState*);
  static constexpr auto kSteps = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<SStepFor, 81>{&CAIRouteOptimiser::StepFor<int(I / 9), int(I % 9)>...};
  }
  (std::make_index_sequence<81>());
  (this->*kSteps[size_t(previous * 9 + current)])(old, next);
}

// A step made for one table entry: its copies, moves and transitions are
// constants, so each becomes a few instructions of straight code.
template <int Previous, int Current>
void CAIRouteOptimiser::StepFor(const SState* old, SState* next) {
  static constexpr const SEntry& e = kEntry<Previous, Current>;
  // The nine fresh nodes of the step, taken at once.
  if (m_Used + 9 > m_Pool.size()) m_Pool.resize(m_Pool.size() * 2 + 16);
  SAIOptRouteNode* const pool = m_Pool.data();
  const int32_t first = int32_t(m_Used);
  m_Used += 9;
  // The layers and the penalties are worked on in local copies, which no
  // node written to the pool can alias.
  SState from[9], to[9];
  // A fresh node is read only once its state has a cost, and a relax writes
  // it then: it is not cleared here.
  for (int i = 0; i < 9; ++i) {
    from[i] = old[i];
    to[i] = {kAIInfinite, first + i};
  }
  const int32_t penalty[4] = {m_TurnPenalty[0], m_TurnPenalty[1], m_TurnPenalty[2], m_TurnPenalty[3]};
  [&]<size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
    ((to[e.copy[I].to] = from[e.copy[I].from]), ...);
  }
  (std::make_index_sequence<size_t(e.copies)>());
  // A move of the step is the same cell and direction for every move that
  // leads into it, and for every pass that keeps its cell near the route: it
  // is priced once per call, before the moves are relaxed.
  // Moves start at most one cell from the base: away from the map's edge
  // their cells need no bounds check and lie at fixed distances in the store.
  int32_t priced[9];
  if (m_BaseX >= 1 && m_BaseY >= 1 && m_BaseX < m_MapW - 1 && m_BaseY < m_MapH - 1) {
    const SPricedCell* const base = m_Priced.data() + (ptrdiff_t(m_BaseY) * m_MapW + m_BaseX);
    const uint32_t stamp = m_Stamp;
    auto priceAt = [&](const SAIOptMove& m) __attribute__((always_inline)) {
      const SPricedCell& cell = base[ptrdiff_t(m.y) * m_MapW + m.x];
      const int32_t cost = cell.cost[m.direction - 1];
      if (cell.stamp == stamp && cost != kUnpriced) return cost;
      return PriceMove(m_BaseX + m.x, m_BaseY + m.y, m.direction);
    };
    [&]<size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
      ((priced[e.move[I].id] = priceAt(e.move[I])), ...);
    }
    (std::make_index_sequence<size_t(e.moves)>());
  } else {
    [&]<size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
      ((priced[e.move[I].id] = PricedMove(m_BaseX + e.move[I].x, m_BaseY + e.move[I].y, e.move[I].direction)), ...);
    }
    (std::make_index_sequence<size_t(e.moves)>());
  }
  // A blocked move or an unreached state is passed over before anything else
  // is read. Every target is a fresh state: nothing lowers a carried one.
  auto relax = [&](const SAIOptCostCalc& t, const SState& source) __attribute__((always_inline)) {
    const int32_t base = priced[t.to];
    if (base < 0 || source.cost == kAIInfinite) return;
    SState& target = to[t.to];
    const int64_t cost = int64_t(base * t.lengthFactor >> 10) + penalty[t.turnSteps] + source.cost;
    if (cost >= target.cost) return;
    target.cost = int32_t(cost);
    pool[target.node] = {t.back, source.node};
  };
  [&]<size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
    ((IsCarried(e, e.acrossCalc[I].to) ? void() : relax(e.acrossCalc[I], from[e.acrossCalc[I].from])), ...);
  }
  (std::make_index_sequence<size_t(e.across)>());
  [&]<size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
    (relax(e.withinCalc[I], to[e.withinCalc[I].from]), ...);
  }
  (std::make_index_sequence<size_t(e.within)>());
  for (int i = 0; i < 9; ++i) next[i] = to[i];
}

int32_t CAIRouteOptimiser::Pass(const CRouteList& route, int facing, float closeness, int32_t& winner, int kept,
                                int mirrorFrom) {
  const size_t cells = route.size();
  if (m_Reference) {
    kept = -1;
    mirrorFrom = INT_MAX;
  }
  m_Pool.resize(std::max(m_Pool.size(), 10 * cells + 50));
  m_Layers.resize(9 * (cells + 1));
  SState* const layers = m_Layers.data();
  if (kept < 0) {
    m_Used = 0;
    const int hx = route[0].x, hy = route[0].y;
    for (int k = 1; k <= 8; ++k) {
      SState& s = layers[k - 1];
      s.node = NewNode(OppositeDirection(k), -1);
      s.cost = kAIInfinite;
      int32_t c = MoveCost(hx, hy, hx + kDirDX[k], hy + kDirDY[k], true);
      if (c < 0) continue;
      if (IsDiagonalDirection(k)) c = c * 1448 >> 10;
      const int angle = facing >= 1 && facing <= 8 ? DirectionAngleSteps(k, facing) : 0;
      s.cost = c + m_TurnPenalty[std::max(angle - 1, 0)];
    }
    layers[8] = {kAIInfinite, -1};
    kept = 0;
  } else {
    // No step writes a node of an earlier step: those of the kept steps are
    // as the last pass left them.
    m_Used = 8 + 9 * size_t(kept);
    m_StepsKept += uint64_t(kept);
  }

  // Step i goes from cell i - 1 to cell i and leaves its layer at i; the
  // route is a list that is slow to index: walked cell by cell.
  auto cell = route.begin() + kept;
  int previous = 0;
  if (kept > 0) {
    const SRouteUnit& before = *(cell - 1);
    previous = DirectionOfStep(cell->x - before.x, cell->y - before.y);
  }
  const int offset = int(cells) - m_PrevCells;
  bool mirrored = false;
  for (size_t i = size_t(kept) + 1; i < cells; ++i) {
    const SRouteUnit& from = *cell;
    const SRouteUnit& to = *++cell;
    const int j = DirectionOfStep(to.x - from.x, to.y - from.y);
    m_BaseX = from.x;
    m_BaseY = from.y;
    Step(layers + 9 * (i - 1), layers + 9 * i, previous, j);
    previous = j;
    int32_t delta = 0;
    if (int(i) >= mirrorFrom && Mirrors(int(i), offset, delta)) {
      m_StepsMirrored += cells - i;
      // Not lower than the last pass: the pass would end the optimisation.
      if (delta <= 0) return m_PrevCost - delta;
      Mirror(int(i), offset, delta);
      mirrored = true;
      break;
    }
  }
  if (!mirrored) {
    m_BaseX = cell->x;
    m_BaseY = cell->y;
    Step(layers + 9 * (cells - 1), layers + 9 * cells, previous, 0);
  }
  const SState* const next = layers + 9 * cells;

  const int32_t diagonalExtra = plat::RoundToInt(double((1.0f - closeness) * 2048.0f));
  int32_t best = kAIInfinite;
  winner = -1;
  for (int k = 0; k < 9; ++k) {
    if (next[k].cost == kAIInfinite) continue;
    int64_t cost = next[k].cost;
    if (k == 1 || k == 3 || k == 5 || k == 7) cost += diagonalExtra;
    if (cost < best) {
      best = int32_t(std::min<int64_t>(cost, kAIInfinite - 1));
      winner = next[k].node;
    }
  }
  return best;
}

bool CAIRouteOptimiser::Mirrors(int i, int offset, int32_t& delta) const {
  const int was = i - offset;
  if (was < std::max(1, m_PrevFrom) || was >= m_PrevCells) return false;
  const SState* const now = &m_Layers[9 * size_t(i)];
  const SState* const then = PrevLayer(was);
  int64_t lowered = 0;
  bool reached = false;
  for (int s = 0; s < 9; ++s) {
    if ((now[s].cost == kAIInfinite) != (then[s].cost == kAIInfinite) || (now[s].node < 0) != (then[s].node < 0))
      return false;
    if (now[s].cost == kAIInfinite) continue;
    const int64_t by = int64_t(then[s].cost) - now[s].cost;
    if (reached && by != lowered) return false;
    lowered = by;
    reached = true;
  }
  if (!reached) return false;
  // A node that states shared then they share now, so that it has one image.
  for (int s = 1; s < 9; ++s)
    for (int r = 0; r < s; ++r)
      if (then[s].node >= 0 && then[r].node == then[s].node && now[r].node != now[s].node) return false;
  // No cost of the rest of either pass comes near the infinite one, nor is
  // the choice's cost cut: the comparisons are those of the last pass.
  const int32_t penalty = std::max({0, m_TurnPenalty[0], m_TurnPenalty[1], m_TurnPenalty[2], m_TurnPenalty[3]});
  const int64_t top = m_PrevMaxCost + (int64_t(m_MaxPrice) * 1608 >> 10) + penalty + std::abs(lowered) + 4096;
  if (top >= kAIInfinite) return false;
  delta = int32_t(lowered);
  return true;
}

void CAIRouteOptimiser::Mirror(int i, int offset, int32_t delta) {
  const int was = i - offset;
  const SState* const now = &m_Layers[9 * size_t(i)];
  const SState* const then = PrevLayer(was);
  // Nodes of later steps move with their step; an earlier one is reached only
  // through a state of the layer, and becomes that state's node now.
  const int32_t boundary = 8 + 9 * was;
  auto image = [&](int32_t node) {
    if (node >= boundary) return node + 9 * offset;
    for (int s = 0; s < 9; ++s)
      if (node >= 0 && then[s].node == node) return now[s].node;
    return int32_t(-1);  // a fresh node that no state kept: never read
  };
  const size_t cells = size_t(m_PrevCells + offset);
  for (size_t j = size_t(i) + 1; j <= cells; ++j) {
    const SState* const p = PrevLayer(int(j) - offset);
    for (int s = 0; s < 9; ++s)
      m_Layers[9 * j + size_t(s)] = {p[s].cost == kAIInfinite ? kAIInfinite : p[s].cost - delta, image(p[s].node)};
  }
  // Kept apart when this pass may have written over them; else read in
  // place, moving down or staying (a node is read before it is written).
  const int32_t end = 8 + 9 * m_PrevCells;
  for (int32_t node = boundary; node < end; ++node) {
    const SAIOptRouteNode n = PrevNode(node);
    m_Pool[size_t(node + 9 * offset)] = {n.back, image(n.parent)};
  }
  m_Used = 8 + 9 * cells;
}

void CAIRouteOptimiser::KeepPass(size_t cells, int32_t cost, int from, int offset) {
  m_PrevFrom = from;
  m_PrevLayers.resize(9 * (cells + 1 - size_t(from)));
  int64_t top = 0;
  SState* out = m_PrevLayers.data();
  for (size_t k = 9 * size_t(from); k < 9 * (cells + 1); ++k, ++out) {
    *out = m_Layers[k];
    if (out->cost != kAIInfinite) top = std::max<int64_t>(top, out->cost);
  }
  m_PrevMaxCost = top;
  m_PrevPoolKept = offset > 0;
  if (m_PrevPoolKept) m_PrevPool.assign(m_Pool.begin() + ptrdiff_t(8 + 9 * from), m_Pool.begin() + ptrdiff_t(m_Used));
  m_PrevCells = int(cells);
  m_PrevCost = cost;
}

int32_t CAIRouteOptimiser::Optimise(CUnit* unit, CAIMap* map, CRouteList& route, int facing, float closeness) {
  if (route.size() < 3) return 0;
  for (size_t i = 1; i < route.size(); ++i)
    if (!DirectionOfStep(route[i].x - route[i - 1].x, route[i].y - route[i - 1].y)) return kAIInfinite;
  m_Map = map;
  m_Layer = AIObjectLayer(unit);
  m_Clearance = CAIMap::GetObjectClearance(unit);
  m_Context = map->SearchContext(unit);
  for (int steps = 0; steps < 4; ++steps) m_TurnPenalty[steps] = TurnPenalty(steps, m_Context.inverseTurn);
  if (!m_Reference) {
    const size_t cells = size_t(map->Width()) * size_t(map->Height());
    m_MapW = map->Width();
    m_MapH = map->Height();
    if (m_Priced.size() != cells || ++m_Stamp == 0) {
      m_Priced.assign(cells, SPricedCell());
      m_Stamp = 1;
    }
  }
  // No move of the call costs more: the dearest class on the steepest
  // passable step (a product beyond 32 bits only comes out lower).
  int64_t dearest = 0, steepest = 0;
  for (int k = 0; k < 16; ++k) dearest = std::max<int64_t>(dearest, m_Context.classCost[k]);
  for (int step = -511; step <= 511; ++step)
    steepest = std::max<int64_t>(steepest, CAIMap::SlopeValue(m_Context.slope, step));
  m_MaxPrice = int32_t(std::min<int64_t>(dearest * steepest >> 10, INT32_MAX));
  int32_t best = kAIInfinite;
  int kept = -1, mirrorFrom = INT_MAX;
  for (;;) {
    int32_t winner = -1;
    const int32_t cost = Pass(route, facing, closeness, winner, kept, mirrorFrom);
    if (!(cost < best)) return cost;
    best = cost;
    m_Previous.assign(route.begin(), route.end());
    const SRouteUnit end = route.back();
    route.clear();
    route.push_back({end.x, end.y, 0, 0});
    for (int32_t node = winner, guard = 0; node >= 0 && guard < int32_t(m_Used);
         node = m_Pool[size_t(node)].parent, ++guard) {
      const int d = m_Pool[size_t(node)].back;
      const SRouteUnit& head = route.front();
      route.push_front({int16_t(head.x + kDirDX[d]), int16_t(head.y + kDirDY[d]), 0, 0});
    }
    // Step i reads cells i - 2 to i: the steps up to the last cell that the
    // two routes begin with are the same, and so is the first layer.
    const size_t common = std::min(route.size(), m_Previous.size());
    size_t same = 0;
    for (auto at = route.begin(); same < common && at->x == m_Previous[same].x && at->y == m_Previous[same].y; ++at)
      ++same;
    kept = int(same) - 1;
    // The steps after cell i read cells i - 1 onwards: where those are the
    // cells that the two routes end with, the next pass may take the rest of
    // this one's (Mirrors).
    size_t tail = 0;
    auto a = route.rbegin();
    for (auto b = m_Previous.rbegin(); tail < common && a->x == b->x && a->y == b->y; ++a, ++b) ++tail;
    const int cells = int(route.size()), offset = cells - int(m_Previous.size());
    mirrorFrom = std::max({cells - int(tail) + 1, offset + 1, kept + 1});
    // Too short a stretch to be worth keeping the pass for.
    if (m_Reference || mirrorFrom > cells - 3) {
      mirrorFrom = INT_MAX;
      continue;
    }
    KeepPass(m_Previous.size(), cost, mirrorFrom - offset, offset);
  }
}
