#pragma once
// STAND-INS of the terrain and environment effects: each keeps only what the
// client world asks of it, records what tests look at, and draws nothing.
// Replace a stand-in (delete it here) when its real class lands:
//   CTerrain                          terrain sectors, lighting, water (environment/)
//   CParticleManager                  the particle system (environment/)
//   CSkyFigure                        the sky (environment/)
//   CTerrainPrints and its three kinds, the prints tables of "prints.db"
//                                     ground prints (environment/)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"

class CParticle;
class CSave;

// The zone's ground: heights of land and water on a 1-unit vertex grid, read
// from the zone's terrain archive, or a height function given by a test.
class CTerrain : public CGameBase {
 public:
  // Option bits.
  static constexpr uint32_t kWaterWaves = 0x1;
  static constexpr uint32_t kSelfShadowing = 0x10;
  // Flag bit: the ambient sounds play.
  static constexpr uint32_t kAmbientSounds = 0x8;

  ~CTerrain() override;
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  using CGameBase::Load;
  // Loads the archive; 0 (nothing loaded) when it is missing or damaged.
  virtual int Load(const char* mapPath, const char* lightsName, int cave);
  virtual void Unload();
  // Land (water 0) or water level (water 1), interpolated; outside the map
  // the nearest edge.
  virtual float GetHeight(float x, float y, int water);
  // The land height and the depth of the water above it (0 when dry).
  virtual void GetLandAndWater(float x, float y, float& land, float& depth);
  // The ground kind of the 2 x 2 tile there (an index into the prints tables).
  virtual int32_t GetTileMaterialAt(float x, float y);
  virtual void Relight();
  virtual void SetView(float x, float y, float radius);
  virtual void SetWind(const Vec3& direction, float strength);
  virtual void SetWindForce(float force);
  virtual void SetRelightInterval(int32_t interval);
  virtual void SetWaterLevel(int32_t key, float level);
  // Silences the three ambient channels (stand-in: counted until terrain sounds land).
  virtual void StopAmbientChannels();

  // A terrain of width x height units whose land follows the function (tests).
  void SetHeightFunction(int32_t width, int32_t height, float extent, std::function<float(float, float)> land);

  bool IsLoaded() const { return m_Loaded; }
  int32_t GetWidth() const { return m_Width; }
  int32_t GetHeightCells() const { return m_Height; }
  // The third size value: the height extent.
  float GetExtent() const { return m_Extent; }

  uint32_t m_Options = kWaterWaves | kSelfShadowing;
  uint32_t m_Flags = kAmbientSounds;
  int32_t m_AmbientStops = 0;
  int32_t m_RelightInterval = 0;
  int32_t m_Relights = 0;
  float m_WindForce = 0;
  Vec3 m_WindDirection = {0, 0, 0};
  float m_WindStrength = 0;
  float m_View[3] = {0, 0, 0};
  CString m_LightsName;
  int32_t m_Cave = 0;
  CString m_Path;
  std::vector<std::pair<int32_t, float>> m_WaterLevels;  // as applied

 private:
  float Vertex(const std::vector<float>& grid, int32_t i, int32_t j) const;
  float Interpolate(const std::vector<float>& grid, float x, float y) const;

  bool m_Loaded = false;
  int32_t m_Width = 0, m_Height = 0;  // units
  float m_Extent = 0;
  std::vector<float> m_Land, m_Water;  // (width + 1) x (height + 1)
  std::vector<uint8_t> m_Kinds;        // one per 2 x 2 tile
  std::function<float(float, float)> m_Function;
};

// The particle emitters of the client world, one count each.
class CParticleManager : public CBaseManager {
 public:
  ~CParticleManager() override;
  CGameBase* CreateByKind(int32_t kind) override;
  void Destroy() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // A new emitter of the type, held by the manager.
  virtual CParticle* Add(int32_t type);
  // Steps every emitter (while paused none); drops the stopped ones.
  virtual void Step(int paused);
  // Drops every emitter that nothing but the manager holds.
  virtual void DropUnheld();
  virtual void Draw();

  std::vector<CParticle*> m_Particles;
  int32_t m_Steps = 0;
};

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
