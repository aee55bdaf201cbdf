#pragma once
// STAND-INS of the terrain and environment effects: each keeps only what the
// client world asks of it, records what tests look at, and draws nothing.
// Replace a stand-in (delete it here) when its real class lands:
//   CSkyFigure                        the sky (environment/)
//   CTerrainPrints and its three kinds, the prints tables of "prints.db"
//                                     ground prints (environment/)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"

class CSave;

// The sky dome; records the sun it is given.
class CSkyFigure : public CGameBase {
 public:
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override;
  int GetClassId() const override;
  virtual void SetSun(const float colour[4], const Vec3& direction);
  virtual void Draw();

  float m_SunColour[4] = {0, 0, 0, 0};
  Vec3 m_SunDirection = {0, 0, 0};
  int32_t m_SunCalls = 0;
};

// A ground print: its step counts down its life; a blood print keeps a colour.
class CTerrainPrints {
 public:
  CTerrainPrints(float x, float y, float size, float width, float height, uint8_t seen);
  virtual ~CTerrainPrints();
  // 0 once faded.
  virtual int Segment();
  void FreeBuffers() { m_BuffersFreed = true; }

  Vec3 m_Position;
  float m_Size, m_Width, m_Height;
  uint32_t m_Colour = 0xFFFFFFFF;
  uint8_t m_Seen;
  float m_Factor = 1.0f;
  int32_t m_Life = 1000;
  int32_t m_Index = -1;
  bool m_BuffersFreed = false;
};

class CBloodPrints : public CTerrainPrints {
 public:
  using CTerrainPrints::CTerrainPrints;
  ~CBloodPrints() override;
  void Relight(uint32_t colour) { m_Colour = colour; }
};

class CFootPrints : public CTerrainPrints {
 public:
  CFootPrints(float x, float y, float size, float width, float height, float factor, int32_t index);
  ~CFootPrints() override;
  // Still taking steps of its trail.
  bool IsOpen() const { return m_Open; }
  float Radius() const { return m_Size; }
  bool m_Open = true;
};

class CFirePrints : public CTerrainPrints {
 public:
  using CTerrainPrints::CTerrainPrints;
  ~CFirePrints() override;
};

// One record of a prints table: a normal and a snow set of size and two
// dimensions.
struct SPrintRecord {
  float size = 0;
  int32_t width = 0, height = 0;
  float snowSize = 0;
  int32_t snowWidth = 0, snowHeight = 0;
};

// The three tables of "prints.db", indexed by ground kind: blood prints and
// continued foot prints, foot prints that start a trail, fire prints. Empty
// until a test fills them.
struct SPrintsTables {
  std::vector<SPrintRecord> continued, started, fire;
};
extern SPrintsTables g_PrintsTables;
