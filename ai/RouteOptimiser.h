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
  // The reference optimiser makes every pass whole and prices every move of a
  // step anew for each move that leads into it.
  void SetReference(bool on) { m_Reference = on; }
  // Steps of passes taken over from the pass before, for the benchmarks:
  // those before the first changed cell, and those after the last one once
  // the layers differ from the last pass's by one constant.
  uint64_t m_StepsKept = 0;
  uint64_t m_StepsMirrored = 0;

 private:
  struct SState {
    int32_t cost;
    int32_t node;
  };
  // One pass over the route. The layers after the first `kept` steps and the
  // nodes they wrote are those of the last pass (its route began with the
  // same cells): the pass goes on from there. -1 keeps nothing, not even the
  // first layer. From step `mirrorFrom` on, the route ends with the cells of
  // the last pass's route (see Mirrors).
  int32_t Pass(const CRouteList& route, int facing, float closeness, int32_t& winner, int kept, int mirrorFrom);
  // Whether layer `i` is the last pass's layer `i - offset` with every cost
  // lowered by one `delta` (and alike in what else a step reads). The cells
  // that the rest of the pass reads being the same, the rest is then the last
  // pass's with costs lowered by `delta`: the same comparisons come out the
  // same, so the same nodes are written.
  bool Mirrors(int i, int offset, int32_t& delta) const;
  // Fills the layers after `i` and their nodes from the last pass's.
  void Mirror(int i, int offset, int32_t delta);
  // Keeps for the next pass what it may take over: the layers from `from`
  // on, and the nodes of the later steps when that pass may write over them
  // before it takes them (its route being longer by `offset` cells).
  void KeepPass(size_t cells, int32_t cost, int from, int offset);
  const SState* PrevLayer(int i) const { return &m_PrevLayers[9 * size_t(i - m_PrevFrom)]; }
  const SAIOptRouteNode& PrevNode(int32_t node) const {
    return m_PrevPoolKept ? m_PrevPool[size_t(node - 8 - 9 * m_PrevFrom)] : m_Pool[size_t(node)];
  }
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
  // The cells of the route that the last pass ran on.
  std::vector<SRouteUnit> m_Previous;
  // The last pass's layers from step m_PrevFrom on and, when kept, the
  // nodes of the steps after it; its number of cells and its cost; the
  // highest cost of the kept layers, and a bound on the move costs of the
  // call: a lowered copy is taken only where no cost can come near the
  // infinite one.
  std::vector<SState> m_PrevLayers;
  std::vector<SAIOptRouteNode> m_PrevPool;
  int m_PrevFrom = 0;
  bool m_PrevPoolKept = false;
  int m_PrevCells = 0;
  int32_t m_PrevCost = 0;
  int64_t m_PrevMaxCost = 0;
  int32_t m_MaxPrice = 0;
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
