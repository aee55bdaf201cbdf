/*
 * Condenses the cell map, for each movement layer, into a coarse graph of 8x8-cell regions and
 * finds routes over it. A region gets one representative cell, eight edge costs to its neighbours'
 * representatives and a colour naming its connected part. A rebuild computes these in that order,
 * since an edge needs both representatives and a colour needs the finished edges; a refresh
 * compares the map with a kept copy and repeats just the affected work. Route queries run a cell
 * search around each end point, feed the costs found into two region searches and join them where
 * they meet. The cell searcher, both sides and several scratch vectors are shared members, so a
 * query must finish and reset them before the next begins.
 */
#include "ai/AIGraph.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ai/AIMap.h"
#include "foundation/FatalError.h"
#include "foundation/Save.h"

// ---------------------------------------------------------------------------
// A side of the region search

void CAIGraphSearch::Resize(int w, int h) {
  // Node coordinates are written once here and survive Reset, which clears only search state.
  // Expand and the bucket choice read them from the node instead of dividing its index.
  m_W = w;
  m_H = h;
  m_Nodes.assign(size_t(w) * size_t(h), SAIRegionNode());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      m_Nodes[size_t(y) * w + x].x = int16_t(x);
      m_Nodes[size_t(y) * w + x].y = int16_t(y);
    }
  for (int32_t& b : m_Buckets) b = -1;
  m_Closed = -1;
  m_Best = -1;
  m_InUse = false;
}

// Clears the bucket heads but not the nodes, so the previous search must have been ended with
// Reset; otherwise old costs and closed flags would still block this one. The edge array is held
// by pointer and must outlive the search.
void CAIGraphSearch::Begin(const int16_t* edges) {
  m_Edges = edges;
  for (int32_t& b : m_Buckets) b = -1;
  m_Best = -1;
  m_InUse = true;
}

// Restores only the nodes the search touched. Offer, Expand and Exclude leave a touched node
// either in a bucket or on the closed list, so walking those lists finds them all without sweeping
// the whole grid.
void CAIGraphSearch::Reset() {
  auto clear = [&](int32_t n) {
    SAIRegionNode& node = m_Nodes[size_t(n)];
    // The link is saved first because the clearing below overwrites it while the caller is still
    // walking the list.
    const int32_t next = node.next;
    node.cost = kAIInfinite;
    node.next = node.prev = -1;
    node.back = 0;
    node.closed = 0;
    node.list = 0;
    return next;
  };
  for (int32_t n = m_Closed; n >= 0;) n = clear(n);
  for (int32_t& head : m_Buckets) {
    for (int32_t n = head; n >= 0;) n = clear(n);
    head = -1;
  }
  m_Closed = -1;
  m_Best = -1;
  m_InUse = false;
}

// The closed list is singly linked in use and exists so that Reset can find its nodes. List value
// 0 means in no list, 1 in a bucket, 2 closed.
void CAIGraphSearch::PushClosed(int n) {
  SAIRegionNode& node = m_Nodes[size_t(n)];
  node.next = m_Closed;
  node.prev = -1;
  node.list = 2;
  m_Closed = n;
}

// Acts only on nodes in a bucket, so Reposition can call it for a node that has not been queued
// yet.
void CAIGraphSearch::Unlink(int n) {
  SAIRegionNode& node = m_Nodes[size_t(n)];
  if (node.list != 1) return;
  int32_t& head = m_Buckets[node.x & 7];
  // A node without a predecessor is the bucket's head, so the head itself has to move on to the
  // next node.
  if (node.prev >= 0)
    m_Nodes[size_t(node.prev)].next = node.next;
  else
    head = node.next;
  if (node.next >= 0) m_Nodes[size_t(node.next)].prev = node.prev;
  node.next = node.prev = -1;
  node.list = 0;
}

// Puts a node at its sorted place in the bucket for its column modulo 8, after its cost was set or
// lowered. Buckets run from cheapest to dearest, which lets ChooseBest look at the heads alone.
void CAIGraphSearch::Reposition(int n) {
  SAIRegionNode& node = m_Nodes[size_t(n)];
  int32_t& head = m_Buckets[node.x & 7];
  // Callers never raise a queued node's cost, so a node that is already the cheapest in its bucket
  // stays there.
  if (head == n) return;
  Unlink(n);
  node.list = 1;
  if (head < 0) {
    node.next = node.prev = -1;
    head = n;
    return;
  }
  if (m_Nodes[size_t(head)].cost >= node.cost) {
    node.prev = -1;
    node.next = head;
    m_Nodes[size_t(head)].prev = n;
    head = n;
    return;
  }
  // Stops before the first node that is not cheaper, so a node goes ahead of others of equal cost.
  // With costs 3, 5, 9 in the bucket, a new 5 lands between 3 and the old 5.
  int32_t at = head;
  while (m_Nodes[size_t(at)].next >= 0 && m_Nodes[size_t(m_Nodes[size_t(at)].next)].cost < node.cost)
    at = m_Nodes[size_t(at)].next;
  node.prev = at;
  node.next = m_Nodes[size_t(at)].next;
  if (node.next >= 0) m_Nodes[size_t(node.next)].prev = n;
  m_Nodes[size_t(at)].next = n;
}

// Seeds a region with a starting cost. A closed or excluded region refuses, as does one already
// holding a lower cost; an equal cost is accepted. The caller runs ChooseBest after its last
// offer, because m_Best is not updated here.
bool CAIGraphSearch::Offer(int x, int y, int32_t cost) {
  const int n = y * m_W + x;
  SAIRegionNode& node = m_Nodes[size_t(n)];
  if (node.list == 2 || cost > node.cost) return false;
  node.cost = cost;
  // A zero back direction marks the region as a start of the search, which is where Backtrace
  // ends.
  node.back = 0;
  Reposition(n);
  return true;
}

// Bars a region by closing it in advance with cost -1, which no path cost can undercut. It works
// only on an untouched region, so exclusions must come after Begin and before the offers; a
// repeated exclusion does nothing.
void CAIGraphSearch::Exclude(int x, int y) {
  const int n = y * m_W + x;
  SAIRegionNode& node = m_Nodes[size_t(n)];
  if (node.cost != kAIInfinite || node.list != 0) return;
  node.cost = -1;
  node.closed = 1;
  PushClosed(n);
}

// Takes the cheapest of the eight bucket heads. On a tie the lower bucket wins, because a later
// head must be strictly cheaper. With all buckets empty m_Best stays -1, and Expand then does
// nothing.
void CAIGraphSearch::ChooseBest() {
  m_Best = -1;
  for (int b = 0; b < 8; ++b) {
    const int32_t head = m_Buckets[b];
    if (head >= 0 && (m_Best < 0 || m_Nodes[size_t(head)].cost < m_Nodes[size_t(m_Best)].cost)) m_Best = head;
  }
}

// Performs one step of a Dijkstra search: closes the cheapest open region, relaxes its eight edges
// and picks the next best. Callers read that next best through Best before it is expanded.
void CAIGraphSearch::Expand() {
  if (m_Best < 0) return;
  const int n = m_Best;
  SAIRegionNode& node = m_Nodes[size_t(n)];
  node.closed = 1;
  // The node must leave its bucket before PushClosed overwrites its links; the other way round the
  // bucket chain would be cut.
  Unlink(n);
  PushClosed(n);
  const int32_t current = node.cost;
  const int16_t* edges = m_Edges + size_t(n) * 8;
  for (int d = 1; d <= 8; ++d) {
    const int e = edges[d - 1];
    const int x = node.x + kDirDX[d], y = node.y + kDirDY[d];
    // A negative edge means no passage. The bounds test comes before the neighbour is indexed,
    // since a column beyond the right side would otherwise land in the next row.
    if (e < 0 || x < 0 || y < 0 || x >= m_W || y >= m_H) continue;
    SAIRegionNode& next = m_Nodes[size_t(y) * m_W + x];
    // Only a strictly cheaper way replaces a known one. The middle test already rejects a
    // neighbour that costs no more than the current region.
    if (next.closed || current >= next.cost || current + e >= next.cost) continue;
    next.cost = current + e;
    // The stored direction points back to where the path came from: a neighbour reached by going
    // left (3) remembers right (7).
    next.back = OppositeDirection(d);
    Reposition(y * m_W + x);
  }
  ChooseBest();
}

// Follows the back directions from the given region to a seed and returns the path with the seed
// first and the given region last. A region without a back direction yields itself alone.
void CAIGraphSearch::Backtrace(int x, int y, std::vector<SAIGraphVertice>& out) const {
  out.clear();
  // The step limit is tied to the number of regions, so the walk ends even if the back directions
  // formed a loop.
  for (int steps = 0; steps <= m_W * m_H; ++steps) {
    const int d = m_Nodes[size_t(y) * m_W + x].back;
    if (d < 1 || d > 8) break;
    out.push_back({x, y});
    x += kDirDX[d];
    y += kDirDY[d];
    if (x < 0 || y < 0 || x >= m_W || y >= m_H) break;
  }
  out.push_back({x, y});
  std::reverse(out.begin(), out.end());
}

// ---------------------------------------------------------------------------
// The graph

CAIGraph::CAIGraph() = default;

// Fits the graph to a map. Widths and heights are divided by 8 rounding down, so 67 cells give 8
// regions and the last 3 columns get none of their own. When the region counts are unchanged,
// existing edges, representatives and colours are kept.
void CAIGraph::Resize(CAIMap* map) {
  m_Map = map;
  const int w = map->Width() / 8, h = map->Height() / 8;
  if (w != m_W || h != m_H) {
    m_W = w;
    m_H = h;
    const size_t n = size_t(w) * size_t(h);
    for (int layer = 0; layer < kLayers; ++layer) {
      // Edges start at -1, so before the first rebuild no region connects to another.
      m_Edges[layer].assign(n * 8, -1);
      m_RawEdges[layer].assign(n * 8, -1);
      m_Reps[layer].assign(n, 0);
      m_Colors[layer].assign(n, 0);
      m_Dirty[layer].assign(n, 0);
      m_DirtyDirections[layer].assign(n, 0);
      m_DirtyList[layer].clear();
    }
    m_Windows.assign(n, SWindowCells());
    m_WindowStamps.assign(n, 0);
  }
  // Cells the graph has not read count as changed from the zero cell.
  if (m_KeptWidth != map->Width() || m_KeptCells.size() != size_t(map->Width()) * size_t(map->Height())) {
    m_KeptWidth = map->Width();
    m_KeptCells.assign(size_t(map->Width()) * size_t(map->Height()), SKeptCell{0, 0, 0});
  }
  m_Searcher.Attach(map, false);
  m_Sides[0].Resize(w, h);
  m_Sides[1].Resize(w, h);
}

// Loads edges, representatives and colours saved by Write. Everything goes into local vectors
// first, and the members are replaced only after the last row has been read and checked, so a
// failed load leaves the graph as it was. The saved size must match the size set by Resize.
bool CAIGraph::Read(CSave& stream) {
  int32_t w = 0, h = 0;
  if (!stream.Read(w) || !stream.Read(h)) return false;
  if (w < 1 || w > kMaxSide || h < 1 || h > kMaxSide || w != m_W || h != m_H) return false;
  const size_t n = size_t(w) * size_t(h);
  std::vector<int16_t> edges[kLayers], colors[kLayers];
  std::vector<uint8_t> reps[kLayers];
  // A region takes 19 bytes: eight 16-bit edges, one representative byte and a 16-bit colour. A
  // row is stored as all its edges, then all representatives, then all colours; 4 regions make 76
  // bytes.
  std::vector<uint8_t> row(size_t(w) * 19);
  for (int layer = 0; layer < kLayers; ++layer) {
    edges[layer].resize(n * 8);
    reps[layer].resize(n);
    colors[layer].resize(n);
    for (int y = 0; y < h; ++y) {
      if (stream.Read(row.data(), uint32_t(row.size())) != row.size()) return false;
      const uint8_t* p = row.data();
      for (int i = 0; i < w * 8; ++i, p += 2) edges[layer][size_t(y) * w * 8 + i] = FromLittle<int16_t>(p);
      for (int x = 0; x < w; ++x, ++p) {
        // The two halves of the byte are the cell's x and y offset inside its region, so each must
        // be 0 to 7; a larger one would name a cell of another region.
        if ((*p & 15) > 7 || (*p >> 4) > 7) return false;
        reps[layer][size_t(y) * w + x] = *p;
      }
      for (int x = 0; x < w; ++x, p += 2) colors[layer][size_t(y) * w + x] = FromLittle<int16_t>(p);
    }
  }
  for (int layer = 0; layer < kLayers; ++layer) {
    // The saved data holds only the paired edges, so they also become the raw ones. Pairing them
    // again gives the same values.
    m_RawEdges[layer] = edges[layer];
    m_Edges[layer].swap(edges[layer]);
    m_Reps[layer].swap(reps[layer]);
    m_Colors[layer].swap(colors[layer]);
  }
  // The data stands for the map as it is now.
  if (m_Map) KeepCells(0, m_Map->Width() - 1, 0, m_Map->Height() - 1);
  ResetSides();
  return true;
}

// Writes the layout that Read expects, with numbers in little-endian order. Raw edges and the kept
// cells are not stored.
void CAIGraph::Write(CSave& stream) const {
  stream.Write<int32_t>(m_W);
  stream.Write<int32_t>(m_H);
  std::vector<uint8_t> row(size_t(m_W) * 19);
  for (int layer = 0; layer < kLayers; ++layer)
    for (int y = 0; y < m_H; ++y) {
      uint8_t* p = row.data();
      for (int i = 0; i < m_W * 8; ++i, p += 2) ToLittle(m_Edges[layer][size_t(y) * m_W * 8 + i], p);
      for (int x = 0; x < m_W; ++x) *p++ = m_Reps[layer][size_t(y) * m_W + x];
      for (int x = 0; x < m_W; ++x, p += 2) ToLittle(m_Colors[layer][size_t(y) * m_W + x], p);
      stream.Write(row.data(), uint32_t(row.size()));
    }
}

void CAIGraph::ResetSides() {
  m_Sides[0].Reset();
  m_Sides[1].Reset();
}

// Recomputes the regions from c1 and r1 up to, but not including, c2 and r2. Pairing and colouring
// then run over the whole layer, since a changed edge can join or split parts far outside the
// rectangle.
void CAIGraph::RebuildRect(CAIMap* map, int c1, int c2, int r1, int r2) {
  m_Map = map;
  c1 = std::max(c1, 0);
  r1 = std::max(r1, 0);
  c2 = std::min(c2, m_W);
  r2 = std::min(r2, m_H);
  ReadLeastSlopes();
  // All representatives are settled before the first edge, because an edge search heads for the
  // representatives of regions to the right and below as well.
  for (int ry = r1; ry < r2; ++ry) {
    for (int rx = c1; rx < c2; ++rx)
      for (int layer = 0; layer < kLayers; ++layer) ComputeRepresentative(layer, rx, ry);
    if (m_Progress) m_Progress(0.125f * float(ry) / float(m_H));
  }
  for (int ry = r1; ry < r2; ++ry) {
    for (int rx = c1; rx < c2; ++rx) {
      SWindowCells window;
      ScanWindow(rx, ry, window);
      for (int layer = 0; layer < kLayers; ++layer) ComputeEdges(layer, rx, ry, window);
    }
    // The first pass reports the first eighth of the progress and this one the rest. With 64 rows,
    // row 32 reports 0.0625 there and 0.5625 here.
    if (m_Progress) m_Progress(0.125f + 0.875f * float(ry) / float(m_H));
  }
  for (int layer = 0; layer < kLayers; ++layer) ClipAndSymmetrise(layer);
  ResetSides();
  for (int layer = 0; layer < kLayers; ++layer) Colour(layer);
  // The callback serves one rebuild; it has to be set again for the next.
  m_Progress = nullptr;
  // The kept copy is updated only after a full rebuild. After a partial one, cells outside the
  // rectangle may still differ from what the graph has read, and Refresh must be able to find
  // them.
  if (c1 == 0 && r1 == 0 && c2 == m_W && r2 == m_H) KeepCells(0, map->Width() - 1, 0, map->Height() - 1);
}

// Takes inclusive cell bounds and trims them to the map. A kept copy of another width is left
// alone, as its row offsets would not match.
void CAIGraph::KeepCells(int x0, int x1, int y0, int y1) {
  if (m_KeptWidth != m_Map->Width()) return;
  for (int y = std::max(y0, 0); y <= std::min(y1, m_Map->Height() - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, m_Map->Width() - 1); ++x) {
      const SAIMapCell& cell = m_Map->Cell(x, y);
      m_KeptCells[size_t(y) * size_t(m_KeptWidth) + size_t(x)] = {cell.pass, cell.height, cell.staticLock};
    }
}

// Notes work for Refresh. In the mask, 1 asks for the representative, 2 means a cell in the search
// window changed, 4 means the region's own representative moved, and 8 means a neighbour's did,
// with the direction to it in toward. Regions off the grid are ignored.
void CAIGraph::MarkRegion(int layer, int rx, int ry, uint8_t what, int toward) {
  if (rx < 0 || ry < 0 || rx >= m_W || ry >= m_H) return;
  const int32_t r = ry * m_W + rx;
  uint8_t& dirty = m_Dirty[layer][size_t(r)];
  // A region enters the list when its mask is still zero, so it is listed once however often it is
  // marked. This relies on Refresh zeroing the masks when it empties the list.
  if (!dirty) m_DirtyList[layer].push_back(r);
  dirty |= what;
  if (toward) m_DirtyDirections[layer][size_t(r)] |= uint8_t(1u << (toward - 1));
}

namespace {

// Rounds towards minus infinity, where plain division rounds towards zero: -1 gives -1 and -9
// gives -2. Cells near the left or top border need this to name the region before region 0, which
// MarkRegion then drops.
int FloorDiv8(int v) { return v >= 0 ? v / 8 : -((7 - v) / 8); }

}  // namespace

// Stores for each height difference d the least non-negative slope value over all differences from
// -d to d. Entry 511 of the table is level ground. The running minimum never rises with d, and
// INT64_MAX remains while nothing in range is passable.
void CAIGraph::ReadLeastSlopes() {
  for (int t = 0; t < 2; ++t) {
    const int32_t* slope = m_Map->SlopeTable(t);
    int64_t least = INT64_MAX;
    for (int d = 0; d < 512; ++d) {
      if (slope[511 + d] >= 0) least = std::min<int64_t>(least, slope[511 + d]);
      if (slope[511 - d] >= 0) least = std::min<int64_t>(least, slope[511 - d]);
      m_LeastSlope[t][d] = least;
    }
  }
}

// Collects what bounds the cost of a step in a region's search window: the classes present per
// layer and the largest height difference between adjacent cells. The window is the region plus 8
// cells before it and 9 after, so region 2 covers cells 8 to 32, trimmed to the map.
void CAIGraph::ScanWindow(int rx, int ry, SWindowCells& out) const {
  out = SWindowCells();
  const int x0 = std::max(8 * rx - 8, 0), x1 = std::min(8 * rx + 16, m_Map->Width() - 1);
  const int y0 = std::max(8 * ry - 8, 0), y1 = std::min(8 * ry + 16, m_Map->Height() - 1);
  if (x0 > x1 || y0 > y1) return;
  const int n = x1 - x0 + 1;
  // Two rows of heights at a time: each cell against its right, lower,
  // lower-right and lower-left neighbours, as steps go both ways.
  int rows[2][25];
  // Starting from a value unequal to the first cell's word makes sure the first cell's classes are
  // recorded.
  uint32_t last = m_Map->Cell(x0, y0).pass + 1;
  int largest = 0;
  for (int y = y0; y <= y1; ++y) {
    const SAIMapCell* row = &m_Map->Cell(x0, y);
    int* h = rows[(y - y0) & 1];
    const int* above = rows[(y - y0 + 1) & 1];
    for (int i = 0; i < n; ++i) {
      const uint32_t pass = row[i].pass;
      // Neighbouring cells mostly share their word.
      if (pass != last) {
        last = pass;
        for (int layer = 0; layer < kLayers; ++layer)
          out.classes[layer] |= uint16_t(1u << ((pass >> (4 * layer)) & 15));
      }
      h[i] = row[i].height;
    }
    for (int i = 0; i + 1 < n; ++i) largest = std::max(largest, std::abs(h[i] - h[i + 1]));
    // The first row has no row above it, and the other buffer is still unset at this point.
    if (y == y0) continue;
    for (int i = 0; i < n; ++i) largest = std::max(largest, std::abs(h[i] - above[i]));
    for (int i = 0; i + 1 < n; ++i) {
      largest = std::max(largest, std::abs(h[i] - above[i + 1]));
      largest = std::max(largest, std::abs(h[i + 1] - above[i]));
    }
  }
  out.largestStep = largest;
}

// Scans a window at most once per refresh pass and shares the result between layers. A stamp equal
// to the current pass number means the stored window is up to date.
const CAIGraph::SWindowCells& CAIGraph::WindowOf(int32_t region) {
  if (m_WindowStamps[size_t(region)] != m_WindowPass) {
    m_WindowStamps[size_t(region)] = m_WindowPass;
    ScanWindow(region % m_W, region / m_W, m_Windows[size_t(region)]);
  }
  return m_Windows[size_t(region)];
}

// Gives lower bounds for one straight and one diagonal step from the cheapest class and the
// cheapest slope that could occur. Both stay 0 when no positive bound exists, which callers read
// as nothing known. A slope of 1024 and a class cost of 2048 give 2048 straight and 2896 diagonal.
void CAIGraph::LeastSteps(int layer, uint16_t classes, int largestStep, int64_t& straight, int64_t& diagonal) const {
  straight = diagonal = 0;
  const int32_t* classCost = m_Map->LayerContext(layer).classCost;
  int64_t leastClass = INT64_MAX;
  for (int k = 0; k < 16; ++k)
    if (((classes >> k) & 1) && classCost[k] >= 0) leastClass = std::min<int64_t>(leastClass, classCost[k]);
  const int64_t leastSlope = m_LeastSlope[layer == 0 ? 0 : 1][std::clamp(largestStep, 0, 511)];
  if (leastClass == INT64_MAX || leastSlope == INT64_MAX || leastClass <= 0 || leastSlope <= 0) return;
  // A step costs ((slope x class) >> 10) x weight >> 10, weight 1024 or 1448.
  straight = ((leastSlope * leastClass) >> 10) * 1024 >> 10;
  diagonal = ((leastSlope * leastClass) >> 10) * 1448 >> 10;
}

// Picks from the open directions those whose edge may have changed. An edge stands if even the
// cheapest conceivable way through a changed cell costs more than the edge did: the old path then
// avoided those cells, and no new path through them can beat it.
uint8_t CAIGraph::EdgesToSearch(int layer, int rx, int ry, const SWindowCells& window, uint8_t open) {
  // Changed cells are packed with 12 bits per coordinate, so on a larger map their positions would
  // wrap; all open directions are searched instead.
  if (m_Map->Width() > 4096 || m_Map->Height() > 4096) return open;
  const int wx0 = 8 * rx - 8, wx1 = 8 * rx + 16, wy0 = 8 * ry - 8, wy1 = 8 * ry + 16;
  // The least a step can cost in the window, before or after the change: the
  // classes its changed cells had count too, and where a height changed the
  // slope table's whole range does.
  uint16_t classes = window.classes[layer];
  bool heightChanged = false;
  m_NearCells.clear();
  for (const uint32_t c : m_ChangedCells[layer]) {
    const int x = int(c & 0xFFF), y = int((c >> 12) & 0xFFF);
    if (x < wx0 || x > wx1 || y < wy0 || y > wy1) continue;
    heightChanged |= ((c >> 28) & 1) != 0;
    classes |= uint16_t(1u << ((c >> 24) & 15));
    m_NearCells.push_back({x, y, 0});
  }
  int64_t straight, diagonal;
  // Index 511 covers the whole slope table, because the former height is not kept in the packed
  // cell and the old step may have been steeper than any now present.
  LeastSteps(layer, classes, heightChanged ? 511 : window.largestStep, straight, diagonal);
  if (straight <= 0) return open;
  // Lower bound for a path between two cells, using as many diagonal steps as the shorter axis
  // allows. Offsets of 5 and 2 count as 3 straight and 2 diagonal steps.
  auto least = [&](int ax, int ay, int bx, int by) {
    const int dx = std::abs(ax - bx), dy = std::abs(ay - by);
    const int a = std::max(dx, dy), b = std::min(dx, dy);
    return int64_t(a - b) * straight + int64_t(b) * diagonal;
  };
  int sx, sy;
  RepresentativeCell(layer, rx, ry, sx, sy);
  int bx0 = INT32_MAX, bx1 = INT32_MIN, by0 = INT32_MAX, by1 = INT32_MIN;
  for (SNearCell& c : m_NearCells) {
    c.least = least(sx, sy, c.x, c.y);
    bx0 = std::min(bx0, c.x);
    bx1 = std::max(bx1, c.x);
    by0 = std::min(by0, c.y);
    by1 = std::max(by1, c.y);
  }
  if (m_NearCells.empty()) return 0;
  // The least way through the box round the changed cells answers most
  // directions without visiting each cell.
  auto leastToBox = [&](int x, int y) { return least(x, y, std::clamp(x, bx0, bx1), std::clamp(y, by0, by1)); };
  const int64_t fromStart = leastToBox(sx, sy);
  const int16_t* raw = &m_RawEdges[layer][(size_t(ry) * m_W + rx) * 8];
  uint8_t search = 0;
  for (int d = 1; d <= 8; ++d) {
    const uint8_t bit = uint8_t(1u << (d - 1));
    const int nx = rx + kDirDX[d], ny = ry + kDirDY[d];
    if (!(open & bit) || nx < 0 || ny < 0 || nx >= m_W || ny >= m_H) continue;
    // The edge's search cost lies within 128 of its value; a way through no
    // changed cell costs what it did.
    const int16_t e = raw[d - 1];
    // A missing edge may have been opened by the change, and a capped one gives no upper limit on
    // its cost, so neither can be ruled out.
    if (e < 0 || e == 32767) {
      search |= bit;
      continue;
    }
    // Edges are stored as cost divided by 128, rounded down, so a stored 10 stands for 1280 to
    // 1407. Comparing with the top of that range keeps doubtful cases in the search.
    const int64_t most = int64_t(e) * 128 + 127;
    int tx, ty;
    RepresentativeCell(layer, nx, ny, tx, ty);
    if (fromStart + leastToBox(tx, ty) > most) continue;
    for (const SNearCell& c : m_NearCells)
      if (c.least + least(c.x, c.y, tx, ty) <= most) {
        search |= bit;
        break;
      }
  }
  return search;
}

// Brings the graph up to date after cells in the given inclusive rectangle may have changed. Only
// cells that differ from the kept copy cause work, so the rectangle may be generous, but changes
// outside it go unnoticed until a later call covers them.
void CAIGraph::Refresh(CAIMap* map, int x0, int x1, int y0, int y1) {
  m_Map = map;
  if (m_W <= 0 || m_H <= 0) return;
  if (m_KeptWidth != map->Width() || m_KeptCells.size() != size_t(map->Width()) * size_t(map->Height())) {
    RebuildRect(map, 0, m_W, 0, m_H);
    return;
  }
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, map->Width() - 1);
  y1 = std::min(y1, map->Height() - 1);
  ReadLeastSlopes();
  // Zero is the stamp of a window not yet scanned, so when the counter wraps the stamps are
  // cleared and counting resumes at 1. Old stamps could otherwise match a new pass.
  if (++m_WindowPass == 0) {
    std::fill(m_WindowStamps.begin(), m_WindowStamps.end(), 0);
    m_WindowPass = 1;
  }
  // A changed cell of a layer: the representative of each region whose
  // crossing test reads it (cells 8r..8r+8 on each axis), the edges of each
  // region whose search window holds it (cells 8r-8..8r+16).
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const SAIMapCell& cell = map->Cell(x, y);
      SKeptCell& kept = m_KeptCells[size_t(y) * size_t(m_KeptWidth) + size_t(x)];
      const uint32_t diff = cell.pass ^ kept.pass;
      // Height and static lock affect all layers, while a class change concerns only the layer
      // whose four bits differ.
      const bool shared = cell.height != kept.height || cell.staticLock != kept.staticLock;
      if (!diff && !shared) continue;
      const SKeptCell before = kept;
      kept = {cell.pass, cell.height, cell.staticLock};
      // Neighbouring squares and windows overlap, so one cell can concern several regions. On one
      // axis, cell 16 lies in the crossing squares of regions 1 and 2 and in the search windows of
      // regions 0 to 3.
      const int repX0 = FloorDiv8(x - 1), repX1 = FloorDiv8(x), repY0 = FloorDiv8(y - 1), repY1 = FloorDiv8(y);
      const int edgeX0 = FloorDiv8(x - 9), edgeX1 = FloorDiv8(x + 8);
      const int edgeY0 = FloorDiv8(y - 9), edgeY1 = FloorDiv8(y + 8);
      for (int layer = 0; layer < kLayers; ++layer) {
        if (!shared && !((diff >> (4 * layer)) & 15)) continue;
        // Packs x in bits 0 to 11, y in bits 12 to 23, the former class in bits 24 to 27 and a
        // height-changed flag in bit 28, as EdgesToSearch unpacks them.
        m_ChangedCells[layer].push_back(uint32_t(x & 0xFFF) | (uint32_t(y & 0xFFF) << 12) |
                                        (((before.pass >> (4 * layer)) & 15) << 24) |
                                        (uint32_t(before.height != cell.height) << 28));
        for (int ry = repY0; ry <= repY1; ++ry)
          for (int rx = repX0; rx <= repX1; ++rx)
            if (8 * rx <= x && x <= 8 * rx + 8 && 8 * ry <= y && y <= 8 * ry + 8) MarkRegion(layer, rx, ry, 1);
        for (int ry = edgeY0; ry <= edgeY1; ++ry)
          for (int rx = edgeX0; rx <= edgeX1; ++rx)
            if (8 * rx - 8 <= x && x <= 8 * rx + 16 && 8 * ry - 8 <= y && y <= 8 * ry + 16)
              MarkRegion(layer, rx, ry, 2);
      }
    }

  for (int layer = 0; layer < kLayers; ++layer) {
    std::vector<int32_t>& list = m_DirtyList[layer];
    if (list.empty()) continue;
    std::vector<uint8_t>& dirty = m_Dirty[layer];
    // Representatives first: the edges of a region and of its neighbours
    // lead to them.
    const size_t marked = list.size();
    // The loop stops at the original length because marking below can append regions. Those need
    // edges but no new representative. The region number is copied out, as appending may move the
    // list's storage.
    for (size_t k = 0; k < marked; ++k) {
      const int32_t r = list[k];
      if (!(dirty[size_t(r)] & 1)) continue;
      const int rx = r % m_W, ry = r / m_W;
      const uint8_t before = m_Reps[layer][size_t(r)];
      ComputeRepresentative(layer, rx, ry);
      if (m_Reps[layer][size_t(r)] == before) continue;
      // Its own edges lead from it, one edge of each neighbour to it.
      MarkRegion(layer, rx, ry, 4);
      for (int d = 1; d <= 8; ++d) MarkRegion(layer, rx + kDirDX[d], ry + kDirDY[d], 8, OppositeDirection(d));
    }
    std::vector<uint8_t>& directions = m_DirtyDirections[layer];
    for (const int32_t r : list) {
      const uint8_t what = dirty[size_t(r)];
      if (!(what & 14)) continue;
      const int rx = r % m_W, ry = r / m_W;
      // A moved representative changes the start of all eight searches, so all directions are
      // redone. Otherwise the directions towards moved neighbours are certain, and EdgesToSearch
      // is asked only about the others.
      uint8_t search = what & 4 ? uint8_t(0xFF) : directions[size_t(r)];
      if ((what & 2) && search != 0xFF) search |= EdgesToSearch(layer, rx, ry, WindowOf(r), uint8_t(~search));
      directions[size_t(r)] = search;
      if (search) ComputeEdges(layer, rx, ry, WindowOf(r), search);
    }
    // Each pair of directions takes the lower edge, as a whole rebuild's.
    bool connections = false;
    std::vector<int16_t>& e = m_Edges[layer];
    const std::vector<int16_t>& raw = m_RawEdges[layer];
    // Pairing waits until the layer's searches are done, because it reads the raw edge from both
    // ends and the neighbour's may have been recomputed too.
    for (const int32_t r : list) {
      const uint8_t search = directions[size_t(r)];
      if (!search) continue;
      const int rx = r % m_W, ry = r / m_W;
      for (int d = 1; d <= 8; ++d) {
        if (!(search & (1u << (d - 1)))) continue;
        const int nx = rx + kDirDX[d], ny = ry + kDirDY[d];
        int16_t& out = e[size_t(r) * 8 + size_t(d - 1)];
        int16_t v = -1;
        if (nx >= 0 && ny >= 0 && nx < m_W && ny < m_H) {
          const size_t back = (size_t(ny) * size_t(m_W) + size_t(nx)) * 8 + size_t(OppositeDirection(d) - 1);
          // Since -1 is below any cost, a passage missing in one direction closes both.
          v = std::min(raw[size_t(r) * 8 + size_t(d - 1)], raw[back]);
          e[back] = v;
        }
        // Colours depend only on whether edges exist. A change from 12 to 9 needs no recolouring;
        // one from 12 to -1 does.
        connections |= (out < 0) != (v < 0);
        out = v;
      }
    }
    for (const int32_t r : list) directions[size_t(r)] = 0;
    for (const int32_t r : list) dirty[size_t(r)] = 0;
    list.clear();
    m_ChangedCells[layer].clear();
    if (connections) Colour(layer);
  }
  ResetSides();
}

// Tells whether a search from the given cell, confined to the region's 9x9 square, joins left with
// right or top with bottom. The square includes the first row and column of the next regions, so
// crossing means really getting out on the far side.
bool CAIGraph::Traversable(int layer, int rx, int ry, int sx, int sy, bool* fails) {
  if (fails[(sy - 8 * ry) * 9 + (sx - 8 * rx)]) return false;
  m_Searcher.SetReverse(false);
  if (!m_Searcher.BeginInRectForLayer(layer, 8 * rx, 8 * ry, 8 * rx + 8, 8 * ry + 8, sx, sy)) return true;
  m_Searcher.RunReach();
  auto reached = [&](int x, int y) { return m_Searcher.GetCost(x, y) != kAIInfinite; };
  bool left = false, right = false, top = false, bottom = false;
  for (int k = 0; k <= 8; ++k) {
    left |= reached(8 * rx, 8 * ry + k);
    right |= reached(8 * rx + 8, 8 * ry + k);
    top |= reached(8 * rx + k, 8 * ry);
    bottom |= reached(8 * rx + k, 8 * ry + 8);
  }
  const bool crosses = (left && right) || (top && bottom);
  // All cells reached by a failed search are remembered, and a later candidate among them is
  // refused at once without another search.
  if (!crosses)
    for (int j = 0; j <= 8; ++j)
      for (int i = 0; i <= 8; ++i) fails[j * 9 + i] |= reached(8 * rx + i, 8 * ry + j);
  m_Searcher.Reset();
  return crosses;
}

// Chooses the region's representative among its cells of non-zero class. Of those from which the
// region can be crossed, the highest class wins, and on a tie the one met first, which favours the
// middle. If none can be crossed, the last candidate scanned is kept; with no candidate it is
// offset (3, 3).
void CAIGraph::ComputeRepresentative(int layer, int rx, int ry) {
  int repX = 3, repY = 3, bestClass = 0;
  bool bestTraversable = false;
  bool fails[81] = {};
  for (int side = 2; side <= 8; side += 2) {
    // The squares grow outwards from the middle: offsets 3 to 4, then 2 to 5, 1 to 6 and 0 to 7.
    // Inner cells are visited again, at little cost, as the class test or the failure table
    // usually settles them.
    const int lo = 4 - side / 2, hi = 3 + side / 2;
    for (int oy = lo; oy <= hi; ++oy)
      for (int ox = lo; ox <= hi; ++ox) {
        const int x = 8 * rx + ox, y = 8 * ry + oy;
        if (!m_Map->IsCellOnMap(x, y)) continue;
        const int k = m_Map->ClassOf(x, y, layer);
        // Once a crossable cell is found, only a higher class is worth a search; until then each
        // non-zero class is.
        if (k == 0 || !(k > bestClass || !bestTraversable)) continue;
        const bool traversable = Traversable(layer, rx, ry, x, y, fails);
        if (traversable || !bestTraversable) {
          repX = ox;
          repY = oy;
          bestClass = k;
          bestTraversable = traversable;
        }
      }
  }
  m_Reps[layer][size_t(ry) * m_W + rx] = uint8_t(repX | (repY << 4));
}

// Fills the raw edges for the requested directions with a single cell search from this region's
// representative. The paired edges are left to ClipAndSymmetrise or Refresh.
void CAIGraph::ComputeEdges(int layer, int rx, int ry, const SWindowCells& window, uint8_t directions) {
  int16_t* edges = &m_RawEdges[layer][(size_t(ry) * m_W + rx) * 8];
  // Only the neighbours' representative cells are read: the search may head
  // for them and stop once they are settled.
  int xs[8], ys[8], codes[8], count = 0;
  for (int d = 1; d <= 8; ++d) {
    if (!(directions & (1u << (d - 1)))) continue;
    const int nx = rx + kDirDX[d], ny = ry + kDirDY[d];
    // Set before searching, so a neighbour that is off the grid or not reached ends up with no
    // edge, as does every requested one if the search cannot begin.
    edges[d - 1] = -1;
    if (nx < 0 || ny < 0 || nx >= m_W || ny >= m_H) continue;
    RepresentativeCell(layer, nx, ny, xs[count], ys[count]);
    codes[count++] = d;
  }
  if (!count) return;
  ++m_EdgeSearches;
  int sx, sy;
  RepresentativeCell(layer, rx, ry, sx, sy);
  m_Searcher.SetReverse(false);
  if (!m_Searcher.BeginInRectForLayer(layer, 8 * rx - 8, 8 * ry - 8, 8 * rx + 16, 8 * ry + 16, sx, sy)) return;
  int64_t straight, diagonal;
  LeastSteps(layer, window.classes[layer], window.largestStep, straight, diagonal);
  m_Searcher.RunCosts(xs, ys, count, int32_t(std::min<int64_t>(straight, INT32_MAX)),
                      int32_t(std::min<int64_t>(diagonal, INT32_MAX)));
  for (int k = 0; k < count; ++k) {
    const int32_t c = m_Searcher.GetCost(xs[k], ys[k]);
    // A cost of 1300 is stored as 10. From 4194304 upwards the quotient would not fit 16 bits, so
    // it is held at 32767, which EdgesToSearch treats as unknown.
    if (c != kAIInfinite) edges[codes[k] - 1] = int16_t(c / 128 < 32768 ? c / 128 : 32767);
  }
  m_Searcher.Reset();
}

// Rebuilds the paired edges from the raw ones, which stay untouched so that Refresh can later pair
// a single new value. Costs of 12 and 9 between two regions become 9 both ways; 12 and -1 become
// -1. The region search relies on this symmetry, as its goal side uses the same edges backwards.
void CAIGraph::ClipAndSymmetrise(int layer) {
  std::vector<int16_t>& e = m_Edges[layer];
  e = m_RawEdges[layer];
  auto edge = [&](int x, int y, int d) -> int16_t& { return e[(size_t(y) * m_W + x) * 8 + (d - 1)]; };
  for (int y = 0; y < m_H; ++y) {
    // Directions 2 to 4 lead left, 6 to 8 right, 8, 1 and 2 up, and 4 to 6 down. An edge leaving
    // the grid is closed.
    for (int d : {2, 3, 4}) edge(0, y, d) = -1;
    for (int d : {6, 7, 8}) edge(m_W - 1, y, d) = -1;
  }
  for (int x = 0; x < m_W; ++x) {
    for (int d : {8, 1, 2}) edge(x, 0, d) = -1;
    for (int d : {4, 5, 6}) edge(x, m_H - 1, d) = -1;
  }
  for (int y = 0; y < m_H; ++y)
    for (int x = 0; x < m_W; ++x)
      for (int d = 1; d <= 8; ++d) {
        const int nx = x + kDirDX[d], ny = y + kDirDY[d];
        if (nx < 0 || ny < 0 || nx >= m_W || ny >= m_H) continue;
        const int16_t v = std::min(edge(x, y, d), edge(nx, ny, OppositeDirection(d)));
        edge(x, y, d) = v;
        edge(nx, ny, OppositeDirection(d)) = v;
      }
}

// Floods each connected part of the layer with its own number, starting at 1, so 0 can mean not
// yet coloured. Because edges are symmetric, the parts do not depend on where a flood starts. An
// isolated region still gets a colour of its own.
void CAIGraph::Colour(int layer) {
  std::vector<int16_t>& colors = m_Colors[layer];
  std::fill(colors.begin(), colors.end(), 0);
  int32_t next = 1;
  for (int y = 0; y < m_H; ++y)
    for (int x = 0; x < m_W; ++x) {
      if (colors[size_t(y) * m_W + x] != 0) continue;
      // Colours are stored as signed 16-bit numbers, so a part beyond 32767 could not be told
      // apart.
      if (next > 32767) FatalError("CAIGraph::RebuildRect.\n Layer %d has more separate parts than colours\n", layer);
      colors[size_t(y) * m_W + x] = int16_t(next);
      m_Frontier.clear();
      m_Frontier.push_back(y * m_W + x);
      while (!m_Frontier.empty()) {
        m_NextFrontier.clear();
        for (int32_t r : m_Frontier) {
          const int rx = r % m_W, ry = r / m_W;
          for (int d = 1; d <= 8; ++d) {
            const int nx = rx + kDirDX[d], ny = ry + kDirDY[d];
            if (Edge(layer, rx, ry, d) < 0 || nx < 0 || ny < 0 || nx >= m_W || ny >= m_H) continue;
            int16_t& c = colors[size_t(ny) * m_W + nx];
            if (c != 0) continue;
            c = int16_t(next);
            m_NextFrontier.push_back(ny * m_W + nx);
          }
        }
        m_Frontier.swap(m_NextFrontier);
      }
      ++next;
    }
}

// While on, seed results are reused for equal layer, point and direction. They carry no trace of
// the map's state, so keeping must be switched off, which drops them, before cells or
// representatives change.
void CAIGraph::KeepSeeds(bool on) {
  m_KeepSeeds = on;
  if (!on) m_KeptSeeds.clear();
}

const CAIGraph::SKeptSeed* CAIGraph::FindKeptSeed(int layer, int px, int py, bool reverse) const {
  for (const SKeptSeed& k : m_KeptSeeds)
    if (k.layer == layer && k.px == px && k.py == py && k.reverse == reverse) return &k;
  return nullptr;
}

// Reads the costs of up to nine representatives, the point's own region and its neighbours, from
// the finished cell search. It must run before the searcher is reset.
void CAIGraph::CollectReached(int layer, int px, int py, std::vector<SReachedNode>& out) const {
  out.clear();
  const int rx = std::clamp(px / 8, 0, m_W - 1), ry = std::clamp(py / 8, 0, m_H - 1);
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = rx + dx, ny = ry + dy;
      if (nx < 0 || ny < 0 || nx >= m_W || ny >= m_H) continue;
      int x, y;
      RepresentativeCell(layer, nx, ny, x, y);
      const int32_t c = m_Searcher.GetCost(x, y);
      if (c != kAIInfinite) out.push_back({nx, ny, c});
    }
}

// Finds which nearby representatives can be reached from a cell, or can reach it when reverse is
// set, and at what cost. The list is left empty when the search cannot begin, and that outcome is
// not kept.
void CAIGraph::SeedSearch(int layer, int px, int py, bool reverse, std::vector<SReachedNode>& out) {
  out.clear();
  if (m_W <= 0 || m_H <= 0) return;
  if (const SKeptSeed* kept = m_KeepSeeds ? FindKeptSeed(layer, px, py, reverse) : nullptr) {
    out = kept->reached;
    return;
  }
  // The clamp assigns cells beyond the last whole region to that region: with 8 regions, x = 67
  // gives 8 and becomes 7, whose window still holds the cell.
  const int rx = std::clamp(px / 8, 0, m_W - 1), ry = std::clamp(py / 8, 0, m_H - 1);
  m_Searcher.SetReverse(reverse);
  if (!m_Searcher.BeginInRectForLayer(layer, 8 * rx - 8, 8 * ry - 8, 8 * rx + 16, 8 * ry + 16, px, py)) return;
  // Only the representative cells' final costs are read: the search may stop
  // once they are settled.
  int xs[9], ys[9], count = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = rx + dx, ny = ry + dy;
      if (nx < 0 || ny < 0 || nx >= m_W || ny >= m_H) continue;
      RepresentativeCell(layer, nx, ny, xs[count], ys[count]);
      ++count;
    }
  m_Searcher.SuspendLocks(true);
  m_Searcher.RunCosts(xs, ys, count);
  m_Searcher.RestoreLocks();
  CollectReached(layer, px, py, out);
  m_Searcher.Reset();
  if (m_KeepSeeds) m_KeptSeeds.push_back({layer, px, py, reverse, out});
}

// Searches from both ends in turn and returns the regions from start to goal. It fails when either
// end reaches no usable representative or one side runs out of regions. The first meeting is
// taken; its total cost is not compared with other meetings.
bool CAIGraph::FindRegionRoute(int layer, int sx, int sy, int gx, int gy, std::vector<SAIGraphVertice>& out,
                               const std::vector<SAIGraphVertice>& excluded) {
  out.clear();
  if (m_W <= 0 || m_H <= 0 || layer < 0 || layer >= kLayers) return false;
  CAIGraphSearch& start = m_Sides[0];
  CAIGraphSearch& goal = m_Sides[1];
  start.Begin(m_Edges[layer].data());
  goal.Begin(m_Edges[layer].data());
  // Both sides must exclude the same regions. An excluded region counts as closed, so one barred
  // on a single side could pass for a meeting point.
  for (const SAIGraphVertice& v : excluded)
    if (v.x >= 0 && v.y >= 0 && v.x < m_W && v.y < m_H) {
      start.Exclude(v.x, v.y);
      goal.Exclude(v.x, v.y);
    }
  auto seed = [&](CAIGraphSearch& side, int px, int py, bool reverse) {
    SeedSearch(layer, px, py, reverse, m_Reached);
    bool any = false;
    // Cell costs are divided by 128 to match the unit of the edges. Regions that were excluded
    // refuse the offer and do not count as a seed.
    for (const SReachedNode& r : m_Reached) any |= side.Offer(r.x, r.y, r.cost / 128);
    side.ChooseBest();
    return any;
  };
  bool found = false;
  int mx = 0, my = 0;
  if (seed(start, sx, sy, false) && seed(goal, gx, gy, true)) {
    for (;;) {
      start.Expand();
      goal.Expand();
      const SAIRegionNode* a = start.Best();
      if (!a || a->cost == kAIInfinite) break;
      // The start side's next region has been closed by the goal side, so a path is known from it
      // to both ends.
      const SAIRegionNode& meetA = goal.Node(a->x, a->y);
      if (meetA.closed && meetA.cost != kAIInfinite) {
        mx = a->x;
        my = a->y;
        found = true;
        break;
      }
      const SAIRegionNode* b = goal.Best();
      if (!b || b->cost == kAIInfinite) break;
      const SAIRegionNode& meetB = start.Node(b->x, b->y);
      if (meetB.closed && meetB.cost != kAIInfinite) {
        mx = b->x;
        my = b->y;
        found = true;
        break;
      }
    }
  }
  if (found) {
    std::vector<SAIGraphVertice> back;
    start.Backtrace(mx, my, out);
    goal.Backtrace(mx, my, back);
    // The goal path ends at the meeting region, so it is appended in reverse. The comparison drops
    // the meeting region's second copy.
    for (auto it = back.rbegin(); it != back.rend(); ++it)
      if (out.empty() || !(out.back() == *it)) out.push_back(*it);
  }
  // The next Begin expects untouched nodes, so both sides are reset on failure as well.
  ResetSides();
  return found;
}

// Returns the colour held by most of the representatives reachable from the cell, or 0 if there
// are none. On a tie the colour met first wins, scanning the neighbouring regions row by row from
// the top left.
int16_t CAIGraph::GetMajorityColor(int layer, int px, int py) {
  if (layer < 0 || layer >= kLayers) return 0;
  SeedSearch(layer, px, py, false, m_Reached);
  m_ColorCounts.clear();
  for (const SReachedNode& r : m_Reached) {
    const int16_t c = Color(layer, r.x, r.y);
    auto it =
        std::find_if(m_ColorCounts.begin(), m_ColorCounts.end(), [&](const SColorNode& n) { return n.color == c; });
    if (it == m_ColorCounts.end())
      m_ColorCounts.push_back({c, 1});
    else
      ++it->count;
  }
  const SColorNode* best = nullptr;
  for (const SColorNode& n : m_ColorCounts)
    if (!best || n.count > best->count) best = &n;
  return best ? best->color : 0;
}

// Tests whether some representative of the given colour near the cell can reach it, and marks the
// examined cells on the map: 1 for success, 2 for failure.
bool CAIGraph::IsReachableFromColor(int layer, int px, int py, int16_t color) {
  if (m_W <= 0 || m_H <= 0 || layer < 0 || layer >= kLayers) return false;
  const int rx = std::clamp(px / 8, 0, m_W - 1), ry = std::clamp(py / 8, 0, m_H - 1);
  bool any = false;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = rx + dx, ny = ry + dy;
      if (nx >= 0 && ny >= 0 && nx < m_W && ny < m_H && Color(layer, nx, ny) == color) any = true;
    }
  // Without a nearby region of that colour no cell search is needed. Only the cell's own 8x8
  // region is marked in this case.
  if (!any) {
    for (int y = 8 * ry; y < 8 * ry + 8; ++y)
      for (int x = 8 * rx; x < 8 * rx + 8; ++x)
        if (m_Map->IsCellOnMap(x, y)) m_Map->Mark(x, y) = 2;
    return false;
  }
  // The search runs backwards from the cell, so the costs found are those of travelling to it.
  m_Searcher.SetReverse(true);
  if (!m_Searcher.BeginInRectForLayer(layer, 8 * rx - 8, 8 * ry - 8, 8 * rx + 16, 8 * ry + 16, px, py)) return false;
  m_Searcher.SuspendLocks(true);
  m_Searcher.RunCosts();
  m_Searcher.RestoreLocks();
  // A run to the end settles every cell that a seed search from here would:
  // its answer is kept for the region search that may follow.
  if (m_KeepSeeds && !FindKeptSeed(layer, px, py, true)) {
    m_KeptSeeds.push_back({layer, px, py, true, {}});
    CollectReached(layer, px, py, m_KeptSeeds.back().reached);
  }
  bool reached = false;
  for (int dy = -1; dy <= 1 && !reached; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int nx = rx + dx, ny = ry + dy;
      if (nx < 0 || ny < 0 || nx >= m_W || ny >= m_H || Color(layer, nx, ny) != color) continue;
      int x, y;
      RepresentativeCell(layer, nx, ny, x, y);
      if (m_Searcher.GetCost(x, y) != kAIInfinite) {
        reached = true;
        break;
      }
    }
  // Marks the cells the search reached, so this must precede the reset. The loop covers 24x24
  // cells and leaves out the window's last row and column.
  for (int y = 8 * ry - 8; y <= 8 * ry + 15; ++y)
    for (int x = 8 * rx - 8; x <= 8 * rx + 15; ++x)
      if (m_Map->IsCellOnMap(x, y) && m_Searcher.GetCost(x, y) != kAIInfinite) m_Map->Mark(x, y) = reached ? 1 : 2;
  m_Searcher.Reset();
  return reached;
}
