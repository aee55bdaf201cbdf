/*
 * Implements a square byte grid that grows to take in new areas, and a hearing object that stores
 * a frame number and bucket counts. Cover has to run before At, which gives null for a cell
 * outside the grid, while Get reads such a cell as 0.
 */
#include "ai/AISensesStandIns.h"

#include <algorithm>

CAIViewGrid::~CAIViewGrid() = default;

void CAIViewGrid::Clear() {
  // This origin value alone marks the grid as empty; IsEmpty does not look at the sizes.
  m_X0 = 0x7FFFFFFF;
  m_Y0 = 0;
  m_Width = m_Height = 0;
  m_Cells.clear();
}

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
  // The longer extent sets both sides, keeping the grid square. Covering x 8..12, y 0..4 on a grid
  // of 0..4 in both gives a side of 13 from origin (0, 0).
  const int32_t side = int32_t(std::max(ux1 - ux0, uy1 - uy0) + 1);
  std::vector<uint8_t> cells(size_t(side) * size_t(side), 0);
  // Old marks keep their world cells, so each is shifted by the distance the origin moved.
  for (int y = 0; y < m_Height; ++y)
    for (int x = 0; x < m_Width; ++x)
      cells[size_t(m_Y0 + y - uy0) * side + size_t(m_X0 + x - ux0)] = m_Cells[size_t(y) * m_Width + x];
  m_Cells.swap(cells);
  m_X0 = int32_t(ux0);
  m_Y0 = int32_t(uy0);
  m_Width = m_Height = side;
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
  m_Columns = m_Rows = 1;
}

void CAIHearing::SizeBuckets(int columns, int rows) {
  m_Columns = columns;
  m_Rows = rows;
}

void CAIHearing::Expire(int32_t frame) { m_Frame = frame; }

void CAIHearing::Save(CSave&) {}

int CAIHearing::Load(CSave&) { return 1; }
