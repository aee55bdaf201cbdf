#pragma once
// STAND-INS for what the senses bring to the AI map: the view grid that the
// view marking fills, and the hearing grid whose buckets the map load sizes.
// They keep only what the AI map touches; replace them with the senses.
#include <cstdint>
#include <vector>

class CSave;

// A square byte grid with an origin cell; 1 marks a visible cell.
class CAIViewGrid {
 public:
  virtual ~CAIViewGrid();
  virtual void Clear();
  // Makes the grid hold the square [cx - r, cx + r] x [cy - r, cy + r].
  virtual void Cover(int cx, int cy, int r);

  bool IsEmpty() const { return m_X0 == 0x7FFFFFFF; }
  uint8_t* At(int x, int y);
  uint8_t Get(int x, int y) const;
  const uint8_t* Find(int x, int y) const;

  int32_t m_X0 = 0x7FFFFFFF, m_Y0 = 0;
  int32_t m_Width = 0, m_Height = 0;
  std::vector<uint8_t> m_Cells;
};

// The AI marks grid: buckets of 8 x 8 units.
class CAIHearing {
 public:
  virtual ~CAIHearing();
  virtual void Reset();
  virtual void SizeBuckets(int columns, int rows);
  // Drops the marks that are too old by the frame.
  virtual void Expire(int32_t frame);
  // The marks of a zone state: none are kept yet, so nothing is written or read.
  virtual void Save(CSave& stream);
  virtual int Load(CSave& stream);

  int32_t m_Frame = -1;
  int32_t m_Columns = 1, m_Rows = 1;
};
