#pragma once
// Lightning: a bundle of seven jagged, flickering bolts between two points,
// drawn as additive strips with glowing ends. The bolts' shapes mix curves of
// a noise table by random weights, smoothed over time; a fresh term every
// frame makes them flicker.
#include <cstdint>
#include <list>

#include "foundation/AArray.h"
#include "foundation/BaseManager.h"
#include "foundation/Isaac.h"
#include "foundation/SmartPtr.h"
#include "foundation/Vector.h"
#include "environment/EnvironmentRenderer.h"
#include "render/BoundingVolume.h"

// 32 curves of 400 floats: 0-15 carry the slow shape, 16-31 the jitter.
constexpr int kLightningCurves = 32;
constexpr int kLightningCurvePoints = 400;
extern float g_LightningNoise[kLightningCurves * kLightningCurvePoints];

// Two curves of the slow half of the table and their weights.
struct SLightningNoise {
  int32_t curve[2] = {0, 0};
  float weight[2] = {0, 0};
  // Fresh curves and weights scaled to amplitude a.
  void Generate(SIsaacState& random, float a);
};
static_assert(sizeof(SLightningNoise) == 16);

struct SLightningPoint {
  float x, y, z;
  float unused;  // the strip reads points of four floats
};

struct SLightningBolt {
  Vec3 start = {0, 0, 0};
  Vec3 u = {0, 0, 0};  // first displacement direction, as long as the bolt (at most 15)
  Vec3 v = {0, 0, 0};
  Vec3 step = {0, 0, 0};
  SLightningNoise x[3];  // newest, previous, oldest sample of each channel
  SLightningNoise y[3];
  float time = 0;  // of the newest sample
  CAArray<SLightningPoint> points;
  float width = 0;

  // The geometry between two points: point count, axes and step.
  void SetEnds(const Vec3& s, const Vec3& e);
  void Init(SIsaacState& random, const Vec3& s, const Vec3& e, float t0, float a);
  // The shape at time t: the history advanced to t and blended.
  void Update(SIsaacState& random, float t, float a);
  int Count() const { return points.GetSize(); }
};

class CLightningManager;

class CLightning : public CGameBase {
 public:
  static constexpr int kStrands = 6;

  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // Fills the bolts between start and end for the mode (>0 strands from the
  // main bolt, 0 six parallel copies, <0 a still bolt), binds the textures.
  virtual void Setup(const Vec3& start, const Vec3& end, float mode, bool demon);
  // Re-aims without drawing new noise for the shape's history.
  virtual void SetPoints(const Vec3& start, const Vec3& end);
  // 0 when the bolt texture cannot be set.
  virtual int Draw(IEnvironmentRenderer& renderer);

  void Animate();
  void ComputeBounds();
  void DrawGlow(IEnvironmentRenderer& renderer, const Vec3& point, float size);
  // (steps + the step's fraction) / 4 of the owning world.
  float Time() const;
  SIsaacState& Random() const;

  const char* m_BoltTexture = nullptr;
  const char* m_GlowTexture = nullptr;
  SBoundingVolume m_Bounds;
  SLightningBolt m_Main;
  SLightningBolt m_Strands[kStrands];
  float m_Fractions[kStrands] = {0, 0, 0, 0, 0, 0};
  float m_Mode = 1.0f;
  float m_Wobble = 0.1f;
};

class CLightningManager : public CBaseManager {
 public:
  int Create() override;
  void Destroy() override;
  CGameBase* CreateByKind(int32_t kind) override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // Draws every listed lightning, then drops those only the list holds.
  virtual void DrawAll(IEnvironmentRenderer& renderer);
  // Fills the noise table from "lightning.dat" of "gfx.res"; a missing
  // archive leaves it zero, a missing entry is fatal.
  static void LoadNoiseTable();

  // The state the bolts draw from: the client world's own, or the given one.
  SIsaacState& Random();
  SIsaacState* m_Random = nullptr;
  // The clock when the manager has no world (tests): steps + fraction.
  float m_Steps = 0;
  std::list<CSmartPtr<CLightning>> m_DrawList;
};
