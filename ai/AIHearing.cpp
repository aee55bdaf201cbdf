/*
 * Holds a byte grid that grows on demand and a store of marks, each linked into two lists at once.
 * The bucket list, by place and side, serves saving; the wheel list, by frame and side, serves
 * expiry and the removal of a unit's marks. Links are indices into one node pool that reuses freed
 * nodes. SizeBuckets has to run before Load, which drops marks outside the current buckets.
 */
#include "ai/AIHearing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/Save.h"

CAIViewGrid::~CAIViewGrid() = default;

void CAIViewGrid::Clear() {
  m_X0 = 0x7FFFFFFF;
  m_Y0 = 0;
  m_Width = m_Height = 1;
  m_Cells.assign(1, 0);
}

// Grows to the union of the old grid and the asked square, then pads the shorter axis at its high
// end. A grid over cells 0 to 4 on both axes, asked for x 5 to 9 and y 0 to 4, becomes 10 x 10
// from (0, 0). Growth replaces the vector, so pointers from Find or At do not outlive it.
void CAIViewGrid::Cover(int cx, int cy, int r) {
  const int64_t x0 = int64_t(cx) - r, y0 = int64_t(cy) - r, x1 = int64_t(cx) + r, y1 = int64_t(cy) + r;
  if (IsEmpty()) {
    m_X0 = int32_t(x0);
    m_Y0 = int32_t(y0);
    m_Width = m_Height = 2 * r + 1;
    m_Cells.assign(size_t(m_Width) * size_t(m_Height), 0);
    return;
  }
  if (x0 >= m_X0 && y0 >= m_Y0 && x1 < int64_t(m_X0) + m_Width && y1 < int64_t(m_Y0) + m_Height) return;
  const int64_t ux0 = std::min<int64_t>(x0, m_X0), uy0 = std::min<int64_t>(y0, m_Y0);
  const int64_t ux1 = std::max<int64_t>(x1, int64_t(m_X0) + m_Width - 1);
  const int64_t uy1 = std::max<int64_t>(y1, int64_t(m_Y0) + m_Height - 1);
  const int32_t side = int32_t(std::max(ux1 - ux0, uy1 - uy0) + 1);
  std::vector<uint8_t> cells(size_t(side) * size_t(side), 0);
  for (int y = 0; y < m_Height; ++y)
    for (int x = 0; x < m_Width; ++x)
      cells[size_t(m_Y0 + y - uy0) * side + size_t(m_X0 + x - ux0)] = m_Cells[size_t(y) * m_Width + x];
  m_Cells.swap(cells);
  m_X0 = int32_t(ux0);
  m_Y0 = int32_t(uy0);
  m_Width = m_Height = side;
}

void CAIViewGrid::Save(CSave& stream) const {
  stream.Write<int32_t>(m_X0);
  stream.Write<int32_t>(m_Y0);
  stream.Write<int32_t>(m_Width);
  stream.Write<int32_t>(m_Height);
  stream.Write(m_Cells.data(), uint32_t(m_Cells.size()));
}

int CAIViewGrid::Load(CSave& stream, int32_t maxSide) {
  int32_t x0 = 0, y0 = 0, width = 0, height = 0;
  const bool header = stream.Read(x0) && stream.Read(y0) && stream.Read(width) && stream.Read(height);
  const int64_t left = int64_t(stream.GetSize()) - int64_t(stream.GetPosition());
  // The sizes come from outside: they must fit the bytes that follow and the map.
  if (!header || width < 1 || height < 1 || width > maxSide || height > maxSide || int64_t(width) * height > left) {
    Clear();
    return 0;
  }
  m_Cells.resize(size_t(width) * size_t(height));
  if (stream.Read(m_Cells.data(), uint32_t(m_Cells.size())) != m_Cells.size()) {
    Clear();
    return 0;
  }
  m_X0 = x0;
  m_Y0 = y0;
  m_Width = width;
  m_Height = height;
  return 1;
}

const uint8_t* CAIViewGrid::Find(int x, int y) const {
  if (IsEmpty()) return nullptr;
  const int64_t i = int64_t(x) - m_X0, j = int64_t(y) - m_Y0;
  if (i < 0 || j < 0 || i >= m_Width || j >= m_Height) return nullptr;
  return &m_Cells[size_t(j) * m_Width + size_t(i)];
}

uint8_t* CAIViewGrid::At(int x, int y) { return const_cast<uint8_t*>(Find(x, y)); }

uint8_t CAIViewGrid::Get(int x, int y) const {
  const uint8_t* p = Find(x, y);
  return p ? *p : 0;
}

CAIHearing::~CAIHearing() = default;

void CAIHearing::Reset() {
  m_Frame = -1;
  // SizeBuckets only refills the wheel at its present size, so the wheel gets its full length
  // first.
  m_Wheel.assign(size_t(kWheel) * kSides, -1);
  SizeBuckets(1, 1);
}

void CAIHearing::SizeBuckets(int columns, int rows) {
  m_Columns = std::max(columns, 1);
  m_Rows = std::max(rows, 1);
  m_Buckets.assign(size_t(m_Columns) * size_t(m_Rows) * kSides, -1);
  std::fill(m_Wheel.begin(), m_Wheel.end(), -1);
  m_Nodes.clear();
  m_FreeNodes.clear();
  m_Live = 0;
}

void CAIHearing::Add(const SAIMark& mark, int32_t bucketList, int32_t wheelList) {
  int32_t node;
  if (!m_FreeNodes.empty()) {
    node = m_FreeNodes.back();
    m_FreeNodes.pop_back();
  } else {
    node = int32_t(m_Nodes.size());
    m_Nodes.emplace_back();
  }
  // Taken only now, since emplace_back may move the nodes.
  SNode& n = m_Nodes[node];
  n = SNode();
  n.mark = mark;
  n.bucketList = bucketList;
  n.wheelList = wheelList;
  n.bucketNext = m_Buckets[bucketList];
  if (n.bucketNext >= 0) m_Nodes[n.bucketNext].bucketPrev = node;
  m_Buckets[bucketList] = node;
  n.wheelNext = m_Wheel[wheelList];
  if (n.wheelNext >= 0) m_Nodes[n.wheelNext].wheelPrev = node;
  m_Wheel[wheelList] = node;
  ++m_Live;
}

// A node without a prev link is the head of that list, so the head itself moves on. Code walking a
// list has to fetch the next link before this call, as RemoveUnitMarks does.
void CAIHearing::Free(int32_t node) {
  SNode& n = m_Nodes[node];
  if (n.bucketPrev >= 0)
    m_Nodes[n.bucketPrev].bucketNext = n.bucketNext;
  else
    m_Buckets[n.bucketList] = n.bucketNext;
  if (n.bucketNext >= 0) m_Nodes[n.bucketNext].bucketPrev = n.bucketPrev;
  if (n.wheelPrev >= 0)
    m_Nodes[n.wheelPrev].wheelNext = n.wheelNext;
  else
    m_Wheel[n.wheelList] = n.wheelNext;
  if (n.wheelNext >= 0) m_Nodes[n.wheelNext].wheelPrev = n.wheelPrev;
  n.bucketList = n.wheelList = -1;
  m_FreeNodes.push_back(node);
  --m_Live;
}

// Frees one slot only: marks of a frame skipped between calls stay until the wheel comes round to
// their slot again. Each Free moves the head on, which ends the loop.
void CAIHearing::Expire(int32_t frame) {
  m_Frame = frame;
  const int slot = Mod(frame, kWheel);
  for (int side = 0; side < kSides; ++side)
    while (m_Wheel[size_t(slot) * kSides + side] >= 0) Free(m_Wheel[size_t(slot) * kSides + side]);
}

// Walks the 1024 wheel lists of one side, whatever the number of buckets. A side that differs from
// the mark's modulo 16 finds nothing.
void CAIHearing::RemoveUnitMarks(int32_t unitId, int32_t side) {
  const int list = Mod(side, kSides);
  for (int slot = 0; slot < kWheel; ++slot)
    for (int32_t i = m_Wheel[size_t(slot) * kSides + list]; i >= 0;) {
      const int32_t next = m_Nodes[i].wheelNext;
      if (m_Nodes[i].mark.unitId == unitId) Free(i);
      i = next;
    }
}

void CAIHearing::Save(CSave& stream) {
  ForEachMark([&](const SAIMark& m) {
    stream.Write<uint8_t>(1);
    stream.Write<float>(m.x);
    stream.Write<float>(m.y);
    stream.Write(m.kept1, 8);
    stream.Write<int32_t>(m.frame);
    stream.Write(m.kept2, 8);
    stream.Write<int32_t>(m.unitId);
    stream.Write<int32_t>(m.side);
  });
  stream.Write<uint8_t>(0);
}

// Adds to the marks already held, and keeps those read before a truncation.
int CAIHearing::Load(CSave& stream) {
  for (;;) {
    uint8_t more = 0;
    if (!stream.Read(more)) return 0;
    if (more == 0) return 1;
    SAIMark m;
    if (!stream.Read(m.x) || !stream.Read(m.y) || stream.Read(m.kept1, 8) != 8 || !stream.Read(m.frame) ||
        stream.Read(m.kept2, 8) != 8 || !stream.Read(m.unitId) || !stream.Read(m.side))
      return 0;
    if (!std::isfinite(m.x) || !std::isfinite(m.y)) continue;
    // The range test is made on doubles, before a conversion to int could overflow. With 10
    // columns, a mark at (20, 9) of side 3 falls in column 2, row 1 and goes to list (1 x 10 + 2)
    // x 16 + 3 = 195.
    const double bx = std::floor(double(m.x) / kBucketSize), by = std::floor(double(m.y) / kBucketSize);
    if (bx < 0 || by < 0 || bx >= m_Columns || by >= m_Rows) continue;
    const int side = Mod(m.side, kSides);
    const int32_t bucketList = int32_t((int64_t(by) * m_Columns + int64_t(bx)) * kSides + side);
    // Filed one slot before its own frame: frame 1 goes to slot 0, and frame 0 to slot 1023.
    const int32_t wheelList = int32_t(Mod(int64_t(m.frame) - 1, kWheel) * kSides + side);
    Add(m, bucketList, wheelList);
  }
}
