#pragma once
// Particle emitters: every small effect of the client world (smoke and
// trails, bursts, auras, splashes, markers over units, casting, columns and
// swarms). An emitter follows a map object or one of a unit's body parts, or
// stands where it was put, and keeps a list of live particles that its type's
// three operations fill, advance and move about. The particle manager makes
// emitters by type id, steps them, recycles dead particles and draws them
// back to front.
#include <cmath>
#include <cstdint>
#include <vector>

#include "environment/EnvironmentRenderer.h"
#include "foundation/Isaac.h"
#include "foundation/Vector.h"
#include "render/Base3D.h"
#include "render/BoundingVolume.h"

class CObject3D;
class CParticle;
class CParticleManager;

// Emitter flag bits (the flag word of the emitter).
constexpr uint32_t kParticleEmitting = 0x01;
constexpr uint32_t kParticleAttachedOnly = 0x02;  // emits only while attached
constexpr uint32_t kParticlePersistent = 0x04;    // alive without particles while unattached
constexpr uint32_t kParticleWhilePaused = 0x08;   // stepped while the world is paused
constexpr uint32_t kParticleBodyPart = 0x10;      // follows the body part `attachPart`
constexpr uint32_t kParticleSkipUnseen = 0x20;    // not stepped while long out of sight
constexpr uint32_t kParticleHidden = 0x40;        // not drawn

// The type ids: every id of [kParticleFirstType, kParticleLastType] is an emitter.
constexpr int32_t kParticleFirstType = 0x2000;
constexpr int32_t kParticleLastType = 0x2052;
constexpr int32_t kParticleTypeCount = kParticleLastType - kParticleFirstType + 1;

// Emitters on a unit of this class draw only while the unit is in the local
// player's unit group (kObjInUnitGroup).
constexpr int kParticleUnitClassId = 80;

// Draws after which a skipping emitter stops stepping.
constexpr int32_t kParticleUnseenLimit = 56;

struct SSingleParticle {
  Vec3 position;
  float size;
  Vec3 prevPosition;
  float prevSize;
  Vec3 velocity;
  float aux[6];
  int32_t frame;
  int32_t prevFrame;  // drawn
  int32_t frameTimer;
  int32_t life;
  int32_t tag;
  uint32_t colour;  // ARGB
  uint32_t prevColour;
  int32_t dead;
};

// A moving source point of an emitter; what each slot means is the type's.
struct SParticleSource {
  Vec3 position;
  Vec3 vector;
  float values[6];
  uint32_t value;  // a float, an integer or a colour, by type
  int32_t counter;

  float ValueAsFloat() const;
  void SetValueFloat(float f);
};

using ParticleEmitFn = int (*)(CParticle& emitter, SSingleParticle& particle, int attempt);
using ParticleUpdateFn = int (*)(CParticle& emitter, SSingleParticle& particle);
using ParticleSourceFn = void (*)(CParticle& emitter, SParticleSource& source);

// Small vector helpers the emitters share.
namespace particle_math {
inline Vec3 Add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
// A zero (or too short) vector normalises to zero.
inline Vec3 Normalise(const Vec3& v) {
  const float l = VectorLength(v);
  return l > 1e-20f ? Mul(v, 1.0f / l) : Vec3{0, 0, 0};
}
}  // namespace particle_math

class CParticle : public CBase3D {
 public:
  CParticle();
  ~CParticle() override;

  int Create() override;
  void Destroy() override;
  int Segment() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // Back to the state of a fresh emitter (no particles, no object).
  void Reset();
  // Follows the object (null: stays where it is in the world).
  void AttachTo(CObject3D* object);
  // Emission ends; the live particles finish their lives.
  void Stop();
  // Emission ends and every live particle goes at once.
  void StopAll();
  void Pause();
  void Resume();
  // Multiplies the spread, size, rate, trail spacing and scale.
  void Scale(float factor);
  Vec3 GetWorldPosition() const;
  // An attached emitter moves to where its attach point is now (its figure
  // was placed or posed): no time passes, nothing is emitted or aged.
  void FollowAttachPoint();
  // Where the draw sorts the emitter: an attached one where it was last
  // placed (its step or its figure), a free one where it stands.
  Vec3 PlacedPosition() const { return attached ? placedAt : m_Position; }
  Vec3 GetAttachPoint(CObject3D* object) const;
  // The first part whose name starts with `name`, else "bd", else the top.
  Vec3 GetPartPoint(CObject3D* object, const char* name) const;
  // (0, 0, centre height) and the radius of the attached object's bounds.
  void GetObjectBounds(Vec3& centre, float& radius) const;
  // Appends a filled record (its previous state made equal to its current).
  void AddParticle(SSingleParticle* particle);
  // 1 drawn or skipped; 0 when the renderer's draw failed.
  int Draw(IEnvironmentRenderer& renderer, float t);

  int Count() const { return int(particles.size()); }
  bool IsEmitting() const { return (m_Flags & kParticleEmitting) != 0; }
  const char* AtlasName() const { return atlas; }

  // The client world's random state (or the manager's given one).
  SIsaacState& Random() const;
  uint32_t R() const { return IsaacNext(Random()); }
  float U() const { return float(double(R()) * 2.3283064370807974e-10); }
  float S() const { return 2.0f * U() - 1.0f; }
  float RandomFloat(float a, float b) const {
    const float u = U();
    return a + u * (b - a);
  }
  Vec3 RandomInBall() const;
  Vec3 RandomUnitVector() const;
  Vec3 RandomDirectionNear(const Vec3& v) const;
  Vec3 RandomInDisc() const;
  Vec3 RandomInDiscPolar() const;
  static Vec3 TrailBehind(const Vec3& v, const Vec3& n, float b);

  // The world the emitter is in: its wind, ground and step fraction.
  float GroundHeight(float x, float y) const;
  float WalkHeight(float x, float y) const;
  // The highest bridge surface under the point: its normal and height (0 and up without one).
  void BridgeSurface(float x, float y, Vec3& normal, float& height) const;
  // The RGB of the scene's main light; white without one.
  uint32_t MainLightRGB() const;
  // The client world's frame counter (0 without a world).
  int64_t FrameNumber() const;
  CParticleManager* Manager() const;

  CObject3D* attached = nullptr;
  Vec3 lastPosition = {0, 0, 0};
  Vec3 placedAt = {0, 0, 0};  // world point of an attached emitter, as last placed
  Vec3 stepMotion = {0, 0, 0};
  Vec3 sideAxis = {0, 0, 0};
  Vec3 upAxis = {0, 0, 0};
  float stepDistance = 0;
  int32_t emitChance = 0;
  int32_t emitCount = 0;
  int32_t segments = 0;  // steps taken (a late start's catch-up counts here)
  float trailSpacing = 1000.0f;
  int32_t maxParticles = 0;
  int32_t frameCount = 1;
  int32_t atlasColumns = 1;
  int32_t frameTime = 10000;
  int32_t unseenDraws = 0;
  int32_t particleLife = -1;
  Vec3 spreadMin = {0, 0, 0};
  Vec3 spreadMax = {0, 0, 0};
  float baseSize = 1.0f;
  float growth = 0;
  float damping = 0;
  float extentX = 1.0f, extentY = 1.0f;
  float extentCos = 0, extentSin = 0;
  float scale = 1.0f;
  int32_t phase = 0;
  Vec3 target = {0, 0, 0};
  int32_t attachPart = 0;
  float wind[4] = {0, 0, 0, 0};
  int32_t additive = 0;
  std::vector<SParticleSource> sources;
  Vec3 boundsMin = {0, 0, 0};
  Vec3 boundsMax = {0, 0, 0};
  SBoundingVolume clipBox;
  std::vector<SSingleParticle*> particles;
  std::vector<float> frames;  // four floats a frame: u0, v0, u1, v1
  ParticleEmitFn emitFn = nullptr;
  ParticleUpdateFn updateFn = nullptr;
  ParticleSourceFn sourceFn = nullptr;
  const char* atlas = nullptr;  // the atlas texture's name
  // Type-specific tables an emitter rebuilds (the swarm's sizes).
  float table[16] = {};
  bool m_Held = false;  // the manager holds a reference

  // Frame, alpha, size, colour and easing tables are read through these:
  // an index past either end reads the end entry.
  template <class T, int N>
  static const T& Clamped(const T (&values)[N], int index) {
    return values[index < 0 ? 0 : index >= N ? N - 1 : index];
  }
  // The UV rectangle of a frame, the index clamped.
  const float* FrameRect(int frame) const;

 private:
  void ResetBounds();
  void GrowBounds(const Vec3& p);
  void Emit(int attempt);
  void ReturnParticles();
};

// The ARGB helpers the families share.
inline uint32_t ParticleAlpha(uint32_t colour) { return colour >> 24; }
inline uint32_t WithAlpha(uint32_t colour, uint32_t alpha) { return (colour & 0x00FFFFFFu) | (alpha << 24); }
