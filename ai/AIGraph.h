#pragma once
// The region graph: the map cut into regions of 8 x 8 cells; per movement
// layer each region keeps a representative cell, the cost of walking to the
// representative cells of its eight neighbours and a connectivity colour. A
// long route is first planned over regions with a two-sided search.
//
// Graph data (little-endian): int32 W, int32 H (1..256 each), then eight
// layer blocks, each H rows of: W x 8 int16 edge costs (direction codes 1..8),
// W bytes of representative cells (low nibble column, high nibble row), W
// int16 colours.
#include <cstdint>
#include <functional>
#include <vector>

#include "ai/AIGridSearch.h"
#include "ai/AITypes.h"

class CAIMap;
class CSave;

struct SAIRegionNode {
  int32_t cost = kAIInfinite;
  int32_t next = -1;
  int32_t prev = -1;
  int16_t x = 0;
  int16_t y = 0;
  int32_t back = 0;
  uint8_t closed = 0;
  uint8_t list = 0;  // 0 none, 1 in its bucket, 2 on the closed list
};

class CAIGraph;

// One side of the two-sided region search.
class CAIGraphSearch {
 public:
  void Resize(int w, int h);
  void Begin(const int16_t* edges);
  // Unreached again, links cleared, not in use.
  void Reset();
  // Lowers a node's cost (seeding) and re-sorts it; false when it was not lower.
  bool Offer(int x, int y, int32_t cost);
  void Exclude(int x, int y);
  void ChooseBest();
  void Expand();
  bool HasBest() const { return m_Best >= 0; }
  const SAIRegionNode* Best() const { return m_Best >= 0 ? &m_Nodes[m_Best] : nullptr; }
  const SAIRegionNode& Node(int x, int y) const { return m_Nodes[y * m_W + x]; }
  // From (x, y) back to the seed: the seed first.
  void Backtrace(int x, int y, std::vector<SAIGraphVertice>& out) const;

 private:
  void Unlink(int n);
  void Reposition(int n);
  void PushClosed(int n);

  std::vector<SAIRegionNode> m_Nodes;
  int m_W = 0, m_H = 0;
  const int16_t* m_Edges = nullptr;
  int32_t m_Buckets[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int32_t m_Closed = -1;
  int m_Best = -1;
  bool m_InUse = false;
};

struct SColorNode {
  int16_t color = 0;
  int32_t count = 0;
};

class CAIGraph {
 public:
  static constexpr int kLayers = 8;
  static constexpr int kMaxSide = 256;
  // The bytes of the largest graph Write makes: the two sides, then per layer
  // and row 19 bytes a node.
  static constexpr uint64_t kMaxBytes = 8 + uint64_t(kLayers) * kMaxSide * kMaxSide * 19;

  struct SReachedNode {
    int32_t x, y, cost;
  };

  CAIGraph();

  // Edge searches run since the graph was made, for the benchmarks.
  uint64_t m_EdgeSearches = 0;

  int Width() const { return m_W; }
  int Height() const { return m_H; }

  // Sizes the grids for the map (W = width / 8, H = height / 8); grids whose
  // size changes start with no edges, representatives 0 and colours 0.
  void Resize(CAIMap* map);
  // Replaces the graph with one read from a stream; false (and the graph
  // unchanged) for a size outside 1..256 or other than the map's, a
  // representative nibble above 7, or a stream that ends early.
  bool Read(CSave& stream);
  void Write(CSave& stream) const;
  // Rebuilds the regions of columns c1..c2 and rows r1..r2 (ends exclusive),
  // then the symmetry and colours of the whole graph.
  void RebuildRect(CAIMap* map, int c1, int c2, int r1, int r2);
  // Brings the graph up to the map's cells x0..x1, y0..y1 (ends included):
  // on each layer whose classes, heights or locks changed there since the
  // graph last read them, the representatives of the regions with changed
  // cells, the edges of every region whose search reaches one (or whose
  // neighbour's representative moved), and the colours when the layer's
  // connections changed. A whole rebuild of the same map gives the same graph.
  void Refresh(CAIMap* map, int x0, int x1, int y0, int y1);
  bool FindRegionRoute(int layer, int sx, int sy, int gx, int gy, std::vector<SAIGraphVertice>& out,
                       const std::vector<SAIGraphVertice>& excluded);
  int16_t GetMajorityColor(int layer, int px, int py);
  // Marks (1 reachable, 2 not) into the map's direction-mark grid.
  bool IsReachableFromColor(int layer, int px, int py, int16_t color);
  // While on, a seed search (the nine regions' representative costs from a
  // cell) is run once and its answer kept, and the colour test's run from a
  // cell answers the reverse seed search from it: one path query asks the
  // same ones up to three times on a map that does not change meanwhile.
  // Off empties the kept answers.
  void KeepSeeds(bool on);

  int16_t Edge(int layer, int rx, int ry, int dir) const {
    return m_Edges[layer][(size_t(ry) * m_W + rx) * 8 + (dir - 1)];
  }
  uint8_t Representative(int layer, int rx, int ry) const { return m_Reps[layer][size_t(ry) * m_W + rx]; }
  int16_t Color(int layer, int rx, int ry) const { return m_Colors[layer][size_t(ry) * m_W + rx]; }
  // The representative cell of a region on the map.
  void RepresentativeCell(int layer, int rx, int ry, int& x, int& y) const {
    const uint8_t r = Representative(layer, rx, ry);
    x = 8 * rx + (r & 15);
    y = 8 * ry + (r >> 4);
  }

  void SetProgressCallback(std::function<void(float)> callback) { m_Progress = std::move(callback); }
  CAIGridSearch& Searcher() { return m_Searcher; }

 private:
  // What an edge search window (cells 8r - 8 .. 8r + 16 on each axis) holds:
  // the largest height step between neighbours in it and, per layer, the
  // classes of its cells (bit k for class k).
  struct SWindowCells {
    int largestStep = 0;
    uint16_t classes[kLayers] = {};
  };
  void ScanWindow(int rx, int ry, SWindowCells& out) const;
  // The window of a region as the graph's cells are now, scanned once per
  // refresh.
  const SWindowCells& WindowOf(int32_t region);
  // The least a straight and a diagonal step can cost on a layer among cells
  // of the given classes with height steps up to `largestStep`; 0 and 0
  // when no step is known to cost anything.
  void LeastSteps(int layer, uint16_t classes, int largestStep, int64_t& straight, int64_t& diagonal) const;
  void ComputeRepresentative(int layer, int rx, int ry);
  // Whether a walk from (sx, sy) within the region's 9 x 9 cells reaches
  // both its left and right or both its top and bottom edges. When it does
  // not, every cell it reached is marked in `fails` (row by row over the 9 x
  // 9 cells): a walk from one of them reaches no more, so it fails too.
  bool Traversable(int layer, int rx, int ry, int sx, int sy, bool* fails);
  // The edges of the directions in `directions` (bit d - 1 for code d), by
  // a search headed for the neighbours' representative cells.
  void ComputeEdges(int layer, int rx, int ry, const SWindowCells& window, uint8_t directions = 0xFF);
  void ClipAndSymmetrise(int layer);
  // The cells as the graph read them, for the whole map or a rectangle.
  void KeepCells(int x0, int x1, int y0, int y1);
  // Marks region (rx, ry) of a layer for a fresh representative (what 1),
  // fresh edges for changed cells in its search window (what 2), fresh edges
  // because its representative moved (what 4) or because the representative
  // of its neighbour in direction `toward` moved (what 8).
  void MarkRegion(int layer, int rx, int ry, uint8_t what, int toward = 0);
  // The directions among `open` whose edges, searched from unchanged
  // representatives, may change with the changed cells of the region's
  // window: those where some way through one of them costs no more, on the
  // least a step can cost, than the edge did.
  uint8_t EdgesToSearch(int layer, int rx, int ry, const SWindowCells& window, uint8_t open);
  void Colour(int layer);
  // The seed search from cell (px, py) in a mode: lists the 3 x 3 regions
  // whose representative cell it reached.
  void SeedSearch(int layer, int px, int py, bool reverse, std::vector<SReachedNode>& out);
  // The nine regions around (px, py) whose representative cell the searcher's
  // finished run reached, with their costs.
  void CollectReached(int layer, int px, int py, std::vector<SReachedNode>& out) const;
  struct SKeptSeed {
    int layer, px, py;
    bool reverse;
    std::vector<SReachedNode> reached;
  };
  const SKeptSeed* FindKeptSeed(int layer, int px, int py, bool reverse) const;
  void ResetSides();

  CAIMap* m_Map = nullptr;
  int m_W = 0, m_H = 0;
  std::vector<int16_t> m_Edges[kLayers];
  // The edges as each region's own search found them, before the pair of
  // directions between two regions takes the lower one (for a graph read
  // from data, the edges as read).
  std::vector<int16_t> m_RawEdges[kLayers];
#pragma pack(push, 1)
  struct SKeptCell {
    uint32_t pass;
    uint16_t height;
    uint8_t staticLock;
  };
#pragma pack(pop)
  std::vector<SKeptCell> m_KeptCells;
  int m_KeptWidth = 0;
  // Per layer and region: what MarkRegion marked, and the directions whose
  // edges are searched afresh.
  std::vector<uint8_t> m_Dirty[kLayers];
  std::vector<uint8_t> m_DirtyDirections[kLayers];
  std::vector<int32_t> m_DirtyList[kLayers];
  // Windows scanned in this refresh (stamp equal to m_WindowPass).
  std::vector<SWindowCells> m_Windows;
  std::vector<uint32_t> m_WindowStamps;
  uint32_t m_WindowPass = 0;
  // Per slope table (layer 0's, the others'), the least passable entry for
  // height steps up to each size: read from the map at each rebuild and
  // refresh.
  int64_t m_LeastSlope[2][512] = {};
  void ReadLeastSlopes();
  // Scratch of EdgesToSearch: the changed cells of the window and the least
  // cost to them from the representative.
  struct SNearCell {
    int x, y;
    int64_t least;
  };
  std::vector<SNearCell> m_NearCells;
  // The changed cells of each layer in one refresh: x in bits 0-11, y in
  // 12-23, the class the graph last read in 24-27, bit 28 for a changed
  // height.
  std::vector<uint32_t> m_ChangedCells[kLayers];
  std::vector<uint8_t> m_Reps[kLayers];
  std::vector<int16_t> m_Colors[kLayers];
  CAIGraphSearch m_Sides[2];
  CAIGridSearch m_Searcher;
  std::function<void(float)> m_Progress;
  // Kept between calls, only emptied.
  std::vector<int32_t> m_Frontier, m_NextFrontier;
  std::vector<SReachedNode> m_Reached;
  std::vector<SColorNode> m_ColorCounts;
  bool m_KeepSeeds = false;
  std::vector<SKeptSeed> m_KeptSeeds;
};
