#pragma once
// Rain and snow, drawn around the camera without any particle state: every
// frame derives its drops from a hashed grid of cells and the time, so they
// fall with the wind and wrap in height. A change of weather fades in or out
// over a number of client steps; rain plays a looping sound.
#include <cstdint>
#include <memory>

#include "foundation/GameBase.h"
#include "foundation/Vector.h"
#include "render/Vertex.h"

class CSoundManager;
class CWorldClient;
class IEnvironmentRenderer;

// A smooth noise curve: 128 samples joined by Catmull-Rom cubics.
struct SWeatherNoise {
  float x[128];
  float m[128];  // tangents
  // Made from 128 C-library draws over `state`, smoothed both ways and
  // scaled to the root mean square a.
  void Build(uint32_t& state, float a);
  // The curve at t; 0 outside [0, 124).
  float operator()(float t) const;
};

class CWeather : public CGameBase {
 public:
  static constexpr int kMaxDrops = 32768;
  static constexpr int kCells = 81;  // per axis, around the camera's cell
  static constexpr int32_t kNone = 0, kRain = 1, kSnow = 2;

  CWeather();
  ~CWeather() override;
  int Create() override;
  void Destroy() override;
  int Segment() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // At the client world's creation: the buffers, the noise curves (drawn
  // from the world's own C-library state) and the world.
  virtual void Init(CWorldClient* world);
  virtual void Reset();
  // From the host: a mode outside 0-2 is ignored, a negative fade is none.
  virtual void SetRainSnow(int32_t mode, float fadeLength);
  // From the host: a wind that is not finite is ignored.
  virtual void SetWind(const Vec3& direction, float strength);
  // Snow lying on the ground: while snow is the weather drawn.
  virtual bool HasSnowOnGround();
  // 0 without a world, else 1.
  virtual int Draw(IEnvironmentRenderer& renderer);

  // The fade at frame count f: the level, the loop's volume and the
  // intensity; a finished fade settles the mode.
  void UpdateFade(int32_t frame);
  // The world's sound manager while the rain loop plays; forgets a stale handle.
  CSoundManager* RainLoop();
  // The drops around the camera at time t (frame count + step fraction):
  // rain as triangles (three corners of a position block each), snow as
  // points (lane n mod 4 of block n / 4). Answers the number of drops.
  int BuildRain(const Vec3& camera, float time);
  int BuildSnow(const Vec3& camera, float time);

  const char* m_Texture = nullptr;  // "RainSnow", bound by SetRainSnow
  CWorldClient* m_World = nullptr;
  // The rain loop's sound handle, -1 for none (0 is a handle like any other).
  int32_t m_RainSound = -1;
  std::unique_ptr<float[]> m_Corners;  // position blocks
  std::unique_ptr<uint8_t[]> m_Codes;
  std::unique_ptr<uint8_t[]> m_Variants;
  std::unique_ptr<float[]> m_Transformed;
  std::unique_ptr<STLVertex[]> m_Vertices;
  std::unique_ptr<uint16_t[]> m_Indices;
  int32_t m_CellOffsets[kCells];
  Vec3 m_Wind = {0, 0, 0};
  int32_t m_CurrentMode = kNone;
  int32_t m_TargetMode = kNone;
  int32_t m_Intensity = 64;
  float m_FadeStart = 0;
  float m_FadeLength = 0;
  SWeatherNoise m_Noise[5];
};
