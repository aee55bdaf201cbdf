#include "ai/RouteOptimiser.h"

#include <algorithm>
#include <cstdlib>

#include "ai/AIMap.h"
#include "platform/Crt.h"

namespace {

struct SOffset {
  int x, y;
};
SOffset operator+(SOffset a, SOffset b) { return {a.x + b.x, a.y + b.y}; }
SOffset operator-(SOffset a, SOffset b) { return {a.x - b.x, a.y - b.y}; }
SOffset operator-(SOffset a) { return {-a.x, -a.y}; }
SOffset Offset(int d) { return {kDirDX[d], kDirDY[d]}; }

// The move set of a step code (code 0: leaving or arriving form).
std::vector<SAIOptBuildEdge> MoveSet(int code, bool arriving) {
  std::vector<SAIOptBuildEdge> moves;
  auto add = [&](SOffset from, SOffset to) { moves.push_back({from.x, from.y, to.x, to.y, int32_t(moves.size())}); };
  const SOffset zero = {0, 0};
  if (code == 0) {
    for (int d = 1; d <= 8; ++d) {
      if (arriving)
        add(-Offset(d), zero);
      else
        add(zero, Offset(d));
    }
    return moves;
  }
  const SOffset s = Offset(code);
  if (!IsDiagonalDirection(code)) {
    static constexpr SOffset kLateral[9] = {{0, 0}, {1, 0}, {0, 0}, {0, -1}, {0, 0}, {-1, 0}, {0, 0}, {0, 1}, {0, 0}};
    const SOffset c = kLateral[code];
    add(zero, s);
    add(-c, s - c);
    add(c, s + c);
    add(-c, s);
    add(zero, s + c);
    add(c, s);
    add(zero, s - c);
    return moves;
  }
  static constexpr SOffset kSide[9] = {{0, 0}, {0, 0}, {0, -1}, {0, 0}, {-1, 0}, {0, 0}, {0, 1}, {0, 0}, {1, 0}};
  const SOffset e = kSide[code];
  const SOffset f = s - e;
  add(zero, s);
  add(e, s + e);
  add(-f, s - f);
  add(f, s + f);
  add(-e, s - e);
  add(zero, e);
  add(zero, f);
  add(e, s);
  add(f, s);
  return moves;
}

int MoveDirection(const SAIOptBuildEdge& m) { return DirectionOfStep(m.x2 - m.x1, m.y2 - m.y1); }

SAIOptCostCalc MakeTransition(const SAIOptBuildEdge& p, const SAIOptBuildEdge& n) {
  const int pd = MoveDirection(p), nd = MoveDirection(n);
  const int angle = DirectionAngleSteps(pd, nd);
  static constexpr int32_t kFactors[5] = {1024, 1145, 1134, 512, 0};
  int32_t factor = kFactors[angle];
  if (IsDiagonalDirection(pd) && angle == 0) factor = 1448;
  if (IsDiagonalDirection(pd) && angle == 2) factor = 1608;
  return {p.id, n.id, n.x1, n.y1, n.x2 - n.x1, n.y2 - n.y1, std::max(angle - 1, 0), factor, OppositeDirection(nd)};
}

struct STransitionTable {
  SAIOptTransition entries[9][9];

  STransitionTable() {
    for (int t = 0; t <= 8; ++t)
      for (int j = 0; j <= 8; ++j) {
        std::vector<SAIOptBuildEdge> q = MoveSet(t, false);
        if (t != 0)
          for (SAIOptBuildEdge& m : q) {
            m.x1 -= kDirDX[t];
            m.x2 -= kDirDX[t];
            m.y1 -= kDirDY[t];
            m.y2 -= kDirDY[t];
          }
        const std::vector<SAIOptBuildEdge> r = MoveSet(j, j == 0);
        SAIOptTransition& entry = entries[t][j];
        for (const SAIOptBuildEdge& a : q)
          for (const SAIOptBuildEdge& b : r)
            if (a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2) entry.copies.push_back({a.id, b.id});
        for (const SAIOptBuildEdge& p : q)
          for (const SAIOptBuildEdge& n : r)
            if (n.x1 == p.x2 && n.y1 == p.y2) entry.across.push_back(MakeTransition(p, n));
        for (const SAIOptBuildEdge& p : r)
          for (const SAIOptBuildEdge& n : r)
            if (n.x1 == p.x2 && n.y1 == p.y2) entry.within.push_back(MakeTransition(p, n));
        for (const SAIOptBuildEdge& n : r) {
          auto leads = [&](const SAIOptCostCalc& t) { return t.to == n.id; };
          if (std::any_of(entry.across.begin(), entry.across.end(), leads) ||
              std::any_of(entry.within.begin(), entry.within.end(), leads))
            entry.moves.push_back({n.id, n.x1, n.y1, n.x2 - n.x1, n.y2 - n.y1});
        }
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

void CAIRouteOptimiser::Relax(const SAIOptCostCalc& t, int32_t base, const SState& from, SState& to) {
  if (from.cost == kAIInfinite || to.node < 0) return;
  if (base < 0) return;
  const int64_t cost = int64_t(base * t.lengthFactor >> 10) + m_TurnPenalty[t.turnSteps] + from.cost;
  if (cost >= to.cost) return;
  to.cost = int32_t(cost);
  m_Pool[size_t(to.node)].back = t.back;
  m_Pool[size_t(to.node)].parent = from.node;
}

void CAIRouteOptimiser::Step(const SState* old, SState* next, const SAIOptTransition& entry) {
  if (m_Reference) {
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
  // The nine fresh nodes of the step, taken at once.
  if (m_Used + 9 > m_Pool.size()) m_Pool.resize(m_Pool.size() * 2 + 16);
  SAIOptRouteNode* fresh = m_Pool.data() + m_Used;
  for (int i = 0; i < 9; ++i) {
    fresh[i] = {0, -1};
    next[i] = {kAIInfinite, int32_t(m_Used) + i};
  }
  m_Used += 9;
  for (const SAIOptCopy& c : entry.copies) next[c.to] = old[c.from];
  // A move of the step is the same cell and direction for every move that
  // leads into it: it is priced once, before the moves are relaxed (the map
  // stands still meanwhile). Moves reach at most two cells from the base, so
  // away from the map's edge no cell needs its bounds checked.
  int32_t priced[9];
  const int w = m_Map->Width(), h = m_Map->Height();
  if (m_BaseX >= 2 && m_BaseY >= 2 && m_BaseX < w - 2 && m_BaseY < h - 2) {
    const SAIMapCell* base = &m_Map->Cell(m_BaseX, m_BaseY);
    for (const SAIOptMove& m : entry.moves) {
      const SAIMapCell* from = base + m.y * w + m.x;
      priced[m.id] = MoveCostOnMap(*from, from[m.dy * w + m.dx]);
    }
  } else {
    for (const SAIOptMove& m : entry.moves) {
      const int ox = m_BaseX + m.x, oy = m_BaseY + m.y;
      priced[m.id] = MoveCost(ox, oy, ox + m.dx, oy + m.dy, false);
    }
  }
  // A blocked move or an unreached state is passed over before anything else
  // is read.
  SAIOptRouteNode* pool = m_Pool.data();
  auto relax = [&](const SAIOptCostCalc& t, const SState& from) {
    const int32_t base = priced[t.to];
    if (base < 0 || from.cost == kAIInfinite) return;
    SState& to = next[t.to];
    if (to.node < 0) return;
    const int64_t cost = int64_t(base * t.lengthFactor >> 10) + m_TurnPenalty[t.turnSteps] + from.cost;
    if (cost >= to.cost) return;
    to.cost = int32_t(cost);
    pool[to.node] = {t.back, from.node};
  };
  for (const SAIOptCostCalc& t : entry.across) relax(t, old[t.from]);
  for (const SAIOptCostCalc& t : entry.within) relax(t, next[t.from]);
}

int32_t CAIRouteOptimiser::Pass(const CRouteList& route, int facing, float closeness, int32_t& winner) {
  const size_t cells = route.size();
  m_Pool.resize(10 * cells + 50);
  m_Used = 0;
  SState layers[2][9];
  SState* current = layers[0];
  SState* next = layers[1];

  const int hx = route[0].x, hy = route[0].y;
  for (int k = 1; k <= 8; ++k) {
    SState& s = current[k - 1];
    s.node = NewNode(OppositeDirection(k), -1);
    s.cost = kAIInfinite;
    int32_t c = MoveCost(hx, hy, hx + kDirDX[k], hy + kDirDY[k], true);
    if (c < 0) continue;
    if (IsDiagonalDirection(k)) c = c * 1448 >> 10;
    const int angle = facing >= 1 && facing <= 8 ? DirectionAngleSteps(k, facing) : 0;
    s.cost = c + m_TurnPenalty[std::max(angle - 1, 0)];
  }
  current[8] = {kAIInfinite, -1};

  int previous = 0;
  for (size_t i = 1; i < cells; ++i) {
    const int j = DirectionOfStep(route[i].x - route[i - 1].x, route[i].y - route[i - 1].y);
    m_BaseX = route[i - 1].x;
    m_BaseY = route[i - 1].y;
    Step(current, next, Table().entries[previous][j]);
    std::swap(current, next);
    previous = j;
  }
  m_BaseX = route[cells - 1].x;
  m_BaseY = route[cells - 1].y;
  Step(current, next, Table().entries[previous][0]);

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

int32_t CAIRouteOptimiser::Optimise(CUnit* unit, CAIMap* map, CRouteList& route, int facing, float closeness) {
  if (route.size() < 3) return 0;
  for (size_t i = 1; i < route.size(); ++i)
    if (!DirectionOfStep(route[i].x - route[i - 1].x, route[i].y - route[i - 1].y)) return kAIInfinite;
  m_Map = map;
  m_Layer = AIObjectLayer(unit);
  m_Clearance = CAIMap::GetObjectClearance(unit);
  m_Context = map->SearchContext(unit);
  for (int steps = 0; steps < 4; ++steps) m_TurnPenalty[steps] = TurnPenalty(steps, m_Context.inverseTurn);
  int32_t best = kAIInfinite;
  for (;;) {
    int32_t winner = -1;
    const int32_t cost = Pass(route, facing, closeness, winner);
    if (!(cost < best)) return cost;
    best = cost;
    const SRouteUnit end = route.back();
    route.clear();
    route.push_back({end.x, end.y, 0, 0});
    for (int32_t node = winner, guard = 0; node >= 0 && guard < int32_t(m_Used);
         node = m_Pool[size_t(node)].parent, ++guard) {
      const int d = m_Pool[size_t(node)].back;
      const SRouteUnit& head = route.front();
      route.push_front({int16_t(head.x + kDirDX[d]), int16_t(head.y + kDirDY[d]), 0, 0});
    }
  }
}
