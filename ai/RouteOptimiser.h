#pragma once
// Straightens the cell route of a unit: the cheapest chain of single-cell
// moves within one cell to either side of the found route, priced by
// terrain, height step, the move's length through its turn and a penalty for
// sharp turns; a layered dynamic programme over last-move states, repeated
// until a pass no longer lowers the cost.
#include <cstdint>
#include <vector>

#include "ai/AIGridSearch.h"
#include "objects/Unit.h"

class CAIMap;

struct SAIOptBuildEdge {
  int32_t x1, y1, x2, y2, id;
};
struct SAIOptCopy {
  int32_t from, to;
};
struct SAIOptCostCalc {
  int32_t from, to;
  int32_t x, y;    // N's start
  int32_t dx, dy;  // N's step
  int32_t turnSteps;
  int32_t lengthFactor;
  int32_t back;
};
// A move of the current step: its id, start, step and the step's direction.
struct SAIOptMove {
  int32_t id;
  int32_t x, y;
  int32_t dx, dy;
  int32_t direction;
};
struct SAIOptTransition {
  std::vector<SAIOptCopy> copies;
  // The moves that some transition leads into, each once.
  std::vector<SAIOptMove> moves;
  std::vector<SAIOptCostCalc> across;
  std::vector<SAIOptCostCalc> within;
};
struct SAIOptRouteNode {
  int32_t back = 0;
  int32_t parent = -1;
};

// The 9 x 9 transition table by (previous step code, current step code).
const SAIOptTransition& GetOptTransition(int previous, int current);

class CAIRouteOptimiser {
 public:
  // Rewrites the route in place and returns its cost; 0 for fewer than 3
  // cells, 2147483647 (route unchanged) when no chain of moves exists.
  int32_t Optimise(CUnit* unit, CAIMap* map, CRouteList& route, int facing, float closeness);
  // The reference optimiser prices every move of a step anew for each move
  // that leads into it.
  void SetReference(bool on) { m_Reference = on; }

 private:
  struct SState {
    int32_t cost;
    int32_t node;
  };
  int32_t Pass(const CRouteList& route, int facing, float closeness, int32_t& winner);
  // One layer step by the table entry (previous step code, current step code).
  void Step(const SState* old, SState* next, int previous, int current);
  template <int Previous, int Current>
  void StepFor(const SState* old, SState* next);
  // `base` is the move's MoveCost.
  void Relax(const SAIOptCostCalc& t, int32_t base, const SState& from, SState& to);
  int32_t NewNode(int32_t back, int32_t parent);
  // Cost of entering cell (x, y) from (ox, oy), -1 when impossible;
  // `zeroSlopeBlocks` for the first move.
  int32_t MoveCost(int ox, int oy, int x, int y, bool zeroSlopeBlocks) const;
  // The same for two cells known to lie on the map.
  int32_t MoveCostOnMap(const SAIMapCell& from, const SAIMapCell& to) const;
  // MoveCost of the step from (ox, oy) in direction d, kept for the rest of
  // the call: passes re-price the same cells many times over, and the map
  // stands still during one call.
  int32_t PricedMove(int ox, int oy, int d);
  int32_t PriceMove(int ox, int oy, int d);
  static constexpr int32_t kUnpriced = -2;
  bool m_Reference = false;

  CAIMap* m_Map = nullptr;
  int m_Layer = 0;
  int m_Clearance = 0;
  SAICostContext m_Context;
  int m_BaseX = 0, m_BaseY = 0;
  // The turn penalty of 0 to 3 turn steps for the context.
  int32_t m_TurnPenalty[4] = {0, 0, 0, 0};
  std::vector<SAIOptRouteNode> m_Pool;
  size_t m_Used = 0;
  // Move costs by cell and direction; a cell's eight are valid while its
  // stamp is the call's.
  struct SPricedCell {
    uint32_t stamp = 0;
    int32_t cost[8];
  };
  std::vector<SPricedCell> m_Priced;
  int m_MapW = 0, m_MapH = 0;
  uint32_t m_Stamp = 0;
};
