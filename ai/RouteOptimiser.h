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
  // Steps of passes taken over from the pass before, for the benchmarks.
  uint64_t m_StepsKept = 0;

 private:
  struct SState {
    int32_t cost;
    int32_t node;
  };
  // One pass over the route. The layers after the first `kept` steps and the
  // nodes they wrote are those of the last pass (its route began with the
  // same cells): the pass goes on from there. -1 keeps nothing, not even the
  // first layer.
  int32_t Pass(const CRouteList& route, int facing, float closeness, int32_t& winner, int kept);
  // Back to the pool as it stood after `steps` steps of the last pass.
  void RewindPool(int steps);
  // Logs the value of an earlier step's node before a step writes it.
  __attribute__((noinline)) void LogWrite(int32_t node);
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
  // The layer after each step of the pass, the first layer at 0.
  std::vector<SState> m_Layers;
  // The step being made, and each write that a step made to a node of an
  // earlier step (a carried state's) with the node's value before it, so
  // that the pool can be taken back to an earlier step.
  int m_StepIndex = 0;
  struct SUndo {
    int32_t step, node;
    SAIOptRouteNode value;
  };
  std::vector<SUndo> m_Undo;
  // The cells of the route that the last pass ran on.
  std::vector<SRouteUnit> m_Previous;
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
