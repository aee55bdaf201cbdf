// Splashes from a unit's body, thrown drops, the glow at a unit's feet, the
// shimmer over a zone exit and the implosion of a unit leaving the zone.
#include <algorithm>
#include <cmath>

#include "environment/Particle.h"
#include "environment/ParticleTypes.h"
#include "objects/Object3D.h"
#include "platform/Crt.h"

using namespace particle_math;

namespace {

constexpr float kTwoPi = 6.2831855f;

const uint8_t kSplashAlpha[16] = {0, 64, 128, 192, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
const uint8_t kFogAlpha[24] = {0,   32,  64,  128, 255, 255, 255, 255, 255, 255, 255, 255,
                               255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
const uint8_t kExitAlpha[16] = {0, 80, 176, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 128, 64, 0};

uint32_t AlphaOver(uint32_t rgb, uint8_t alpha) { return WithAlpha(rgb, alpha); }

// Frames cycle within their group of four.
int NextInFour(int frame) { return (frame & ~3) | ((frame + 1) & 3); }

// Clearing the flag ends emission only; live particles play on. FogUpdate and LeaveUpdate see the
// null attachment and cut short the life they have left.
void StopAndDetach(CParticle& e) {
  e.m_Flags &= ~kParticleEmitting;
  e.AttachTo(nullptr);
}

// Body splash.
// Slot 12 of a source counts its steps; source 0's slot 13 is the frame drawn.
void SplashSource(CParticle& e, SParticleSource& s) {
  const int32_t steps = int32_t(s.value) + 1;
  // The slot is unsigned but holds a signed count. SplashEmit replaces the starting -100 with
  // fresh sources at 0, which then count 1, 2 and so on and stop the emitter on the sixth step.
  s.value = uint32_t(steps);
  if (steps > 5) StopAndDetach(e);
}

int SplashEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.sources.empty()) return 0;
  // A negative count marks a source list still at its setup size. The first particle emitted
  // resizes it; the new sources start at 0, so later particles skip this block.
  if (int32_t(e.sources[0].value) < 0) {
    // Eight sources per unit of extentX, kept between 1 and 64: an extent of 0.5 gives 4 sources
    // and an emit count of 40. A non-finite extent falls back to one source.
    const float scaled = std::isfinite(e.extentX) ? std::clamp(8 * e.extentX, 1.0f, 64.0f) : 1.0f;
    const int k = std::max(1, plat::RoundToInt(scaled));
    e.frameTime = k;
    e.emitCount = 10 * k;
    // The assign below overwrites source 0, so the frame it carries is saved first and put back
    // afterwards.
    const int32_t frame = e.sources[0].counter;
    e.sources.assign(size_t(k), SParticleSource{});
    for (SParticleSource& s : e.sources) s.position = e.RandomUnitVector();
    e.sources[0].counter = frame;
  }
  const int k = int(e.sources.size());
  p.frame = e.sources[0].counter;
  const float jx = e.U() * 0.06f - 0.03f;
  const float jy = e.U() * 0.06f - 0.03f;
  const float jz = e.U() * 0.06f - 0.03f;
  const SParticleSource& source = e.sources[e.R() % uint32_t(k)];
  const Vec3 d = Mul(Add({jx, jy, jz}, source.position), e.baseSize);
  p.size = e.extentY;
  const float length = VectorLength(d);
  // Scales d to a sixth of baseSize whatever its length; one particle in eight goes half as far
  // again, a quarter of baseSize. A zero vector gets the factor 0 instead of a division by zero.
  float o = length > 0 ? e.baseSize / 6 / length : 0;
  if ((e.R() & 7) == 0) o *= 1.5f;
  const Vec3 step = Mul(d, o);
  p.aux[3] = step.x;
  p.aux[4] = step.y;
  p.aux[5] = step.z;
  p.velocity = {0.9f, 0.8f, 0};
  const float u = e.U();
  p.position = Add(p.position, Mul(step, u));
  return 1;
}

int SplashUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0) return 0;
  // Looked up by the life left: full down to 4, then 192, 128 and 64 on the last three steps.
  p.colour = AlphaOver(0xFFFFFF, CParticle::Clamped(kSplashAlpha, p.life));
  p.position = Add(p.position, {p.aux[3], p.aux[4], p.aux[5]});
  p.size *= 0.8f;
  for (int i = 3; i < 6; ++i) p.aux[i] *= 0.9f;
  p.aux[5] -= 0.05f * e.baseSize;
  return 1;
}

// Thrown drops.
void DropsSource(CParticle& e, SParticleSource& s) {
  // The first call draws this source's speed and heading, the second stops the emitter. Drawing
  // them once gives all drops of a source the same base throw, which DropsEmit then varies.
  if (s.value == 0) {
    s.vector.x = 0.1f + 0.2f * e.U();
    s.vector.y = kTwoPi * e.U();
  } else {
    StopAndDetach(e);
  }
  ++s.value;
}

int DropsEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.sources.empty()) return 0;
  p.frame = 12;
  p.size = 0.1f + 0.1f * e.U();
  const SParticleSource& s = e.sources[e.R() % uint32_t(e.sources.size())];
  const float t = s.vector.x + e.RandomFloat(-s.vector.x / 2, s.vector.x / 2);
  const float angle = s.vector.y + e.RandomFloat(-0.17453f * s.vector.y, 0.17453f * s.vector.y);
  p.aux[3] = t * std::sin(angle);
  p.aux[4] = t * std::cos(angle);
  p.aux[5] = 0;
  const float gravity = -0.18f + 0.12f * e.U();
  const float terminal = -0.6f + 0.4f * e.U();
  // For drops these slots hold the size factor per step, the lowest vertical speed and the gravity
  // per step, in the order DropsUpdate reads them.
  p.velocity = {1.0f, terminal, gravity};
  return 1;
}

int DropsUpdate(CParticle&, SSingleParticle& p) {
  // Being below z 0 is what ends a drop here; life is not counted. The test comes before the move,
  // so the step that carries a drop under still keeps it.
  if (p.position.z < 0) return 0;
  p.position = Add(p.position, {p.aux[3], p.aux[4], p.aux[5]});
  p.size *= p.velocity.x;
  // With gravity -0.1 and a limit of -0.3 the vertical speed runs -0.1, -0.2, -0.3, -0.3.
  p.aux[5] = std::max(p.aux[5] + p.velocity.z, p.velocity.y);
  return 1;
}

// Vision-fog glow at the feet.
void FogSource(CParticle& e, SParticleSource& s) {
  CObject3D* object = e.attached;
  if (object && object->GetClassId() == kParticleUnitClassId)
    s.position = e.GetPartPoint(object, s.counter == 0 ? "rl3" : "ll3");
  else
    s.position = e.lastPosition;
  Vec3 centre;
  float radius;
  e.GetObjectBounds(centre, radius);
  s.values[0] = radius;
  s.value = 0;
}

int FogEmit(CParticle& e, SSingleParticle& p, int) {
  // The tag drawn below is 0 or 1 and indexes the sources, here and again in FogUpdate, so both
  // must exist.
  if (e.sources.size() < 2) return 0;
  e.emitCount = std::isfinite(e.baseSize) ? std::clamp(plat::RoundToInt(8 * e.baseSize), 0, 1000) : 0;
  p.colour = 0x00FFFFFF;
  p.frame = int32_t(e.R() & 15);
  p.tag = int32_t(e.R() & 1);
  const SParticleSource& s = e.sources[size_t(p.tag)];
  // Before its first step a foot is still where the emitter is.
  p.position = s.value == 0 ? s.position : e.lastPosition;
  p.size = 0;
  const Vec3 disc = e.RandomInDisc();
  const float spread = 0.1f * e.baseSize * s.values[0];
  p.aux[3] = spread * disc.x;
  p.aux[4] = spread * disc.y;
  p.aux[5] = 0;
  // x is the drawn size, y the weight with which the particle follows its foot. The weight starts
  // at 1, exactly on the goal, and falls with each update, so an older particle lags more behind a
  // moving foot.
  p.velocity = {0.4f * s.values[0] * e.baseSize, 1.0f, 0};
  p.life = 10;
  p.position.z += 1.2f * p.velocity.x;
  return 1;
}

int FogUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life < 0) return 0;
  if (!e.IsEmitting() || !e.attached) p.life = std::min(p.life, 8);
  // This kind keeps its colour in particleLife; the real lifetime is the 10 set in FogEmit.
  p.colour = AlphaOver(uint32_t(e.particleLife) & 0xFFFFFF, CParticle::Clamped(kFogAlpha, p.life));
  for (int i = 0; i < 3; ++i) p.aux[i] += p.aux[i + 3];
  const float w = p.velocity.y;
  const Vec3& foot = e.sources[size_t(p.tag & 1)].position;
  const Vec3 goal = Add(foot, {p.aux[0], p.aux[1], p.aux[2]});
  p.position = Add(Mul(p.position, 1 - w), Mul(goal, w));
  p.size = p.velocity.x;
  p.velocity.x *= 0.8f;
  p.velocity.y *= 0.98f;
  for (int i = 3; i < 6; ++i) p.aux[i] *= 0.9f;
  return 1;
}

// Zone-exit shimmer.
int ExitEmit(CParticle& e, SSingleParticle& p, int) {
  const float area = e.extentX * e.extentY;
  e.emitCount = std::isfinite(area) ? std::clamp(plat::RoundToInt(area), 0, 40) : 0;
  p.colour = e.target.x != 0 ? 0x00FF6060u : 0x00FFFFFFu;
  p.frame = int32_t(e.R() & 15);
  p.life = 15;
  p.frameTimer = 1;
  p.tag = 0;
  const float a = e.S();
  const float b = e.S();
  const float x = e.lastPosition.x + e.extentCos * e.extentX * a - e.extentY * e.extentSin * b;
  const float y = e.lastPosition.y + e.extentY * e.extentCos * b + e.extentSin * e.extentX * a;
  p.position = {x, y, e.GroundHeight(x, y) + 0.1f};
  p.size = 0;
  const float u = e.U();
  // Sizes fall off from the middle: with u at 0.5 the centre gives 0.095, and a = 1, b = 0 gives
  // 0.045.
  p.velocity.x = (0.7f + 0.6f * u) * (1.9f - a * a - b * b) * 0.05f;
  return 1;
}

int ExitUpdate(CParticle&, SSingleParticle& p) {
  // The alpha is read before life falls, so a new particle starts at entry 15, which is 0, fades
  // in, and fades out again towards entry 0.
  p.colour = AlphaOver(p.colour & 0xFFFFFF, CParticle::Clamped(kExitAlpha, p.life));
  if (--p.life < 0) return 0;
  p.position.z += 0.05f;
  p.frame = NextInFour(p.frame);
  p.size = p.velocity.x;
  return 1;
}

// Leaving implosion.
void LeaveSource(CParticle& e, SParticleSource& s) {
  // The old value is tested, so from a start of 30 it is the thirty-second call that stops the
  // emitter.
  if (s.counter-- < 0) StopAndDetach(e);
  s.values[0] += 0.02f * e.baseSize;
  SParticleSource& first = e.sources[0];
  // The emit count climbs slowly: from 1.0 the sum goes 1.4, 1.8, 2.2, rounded to 1, 2 and 2,
  // until it is held at 8.
  first.values[1] += 0.4f;
  e.emitCount = std::min(plat::RoundToInt(first.values[1]), 8);
}

int LeaveEmit(CParticle& e, SSingleParticle& p, int) {
  p.colour = 0x00FFFFFF;
  p.size = 0;
  // With no particle alive the new one becomes the central flash (tag 1), which LeaveUpdate keeps
  // while the emitter stays attached. Later ones are sparks that move inwards.
  if (e.Count() == 0) {
    p.life = 4;
    p.tag = 1;
    p.frame = 12;
    return 1;
  }
  p.life = 15;
  p.tag = 0;
  p.frame = int32_t(e.R() % 12);
  const Vec3 v = Mul(e.RandomUnitVector(), e.baseSize);
  p.velocity = v;
  p.position = Add(e.lastPosition, v);
  // An eighteenth of the way per step over 15 steps: a spark starting 1.8 out moves 0.1 a step and
  // ends 0.3 from the centre.
  p.aux[3] = -v.x / 18;
  p.aux[4] = -v.y / 18;
  p.aux[5] = -v.z / 18;
  p.aux[0] = 0.05f * e.baseSize;
  return 1;
}

int LeaveUpdate(CParticle& e, SSingleParticle& p) {
  if (p.tag == 1) {
    if (e.attached) {
      p.colour = 0xFFFFFFFF;
      const float f = e.RandomFloat(0.8f, 1.2f);
      p.size = f * (e.sources.empty() ? 0 : e.sources[0].values[0]);
      return 1;
    }
    if (--p.life < 0) return 0;
    p.colour = AlphaOver(p.colour & 0xFFFFFF, CParticle::Clamped(kExitAlpha, p.life));
    p.size *= 0.6f;
    return 1;
  }
  if (--p.life < 0) return 0;
  if (!e.attached) p.life = std::min(p.life, 4);
  p.colour = AlphaOver(p.colour & 0xFFFFFF, CParticle::Clamped(kExitAlpha, p.life));
  p.frame = NextInFour(p.frame);
  p.position = Add(p.position, {p.aux[3], p.aux[4], p.aux[5]});
  p.size = p.aux[0];
  return 1;
}

}  // namespace

void SetupSplashParticle(CParticle& e) {
  const int32_t kind = e.GetKind();
  const Vec3 low = {-0.2f, -0.2f, -0.2f}, high = {0.2f, 0.2f, 0.2f};
  if (kind == 0x200F || (kind >= 0x2031 && kind <= 0x2033)) {
    ApplyParticleParams(e, {.count = 10, .max = 300, .frameTime = 15, .life = 6, .spreadMin = low, .spreadMax = high});
    e.attachPart = 7;
    SParticleSource s{};
    s.value = uint32_t(-100);
    s.counter = kind == 0x200F ? 12 : 13 + (kind - 0x2031);
    e.sources.assign(1, s);
    e.emitFn = SplashEmit;
    e.updateFn = SplashUpdate;
    e.sourceFn = SplashSource;
  } else if (kind >= 0x2034 && kind <= 0x2037) {
    ApplyParticleParams(e, {.count = 45, .max = 300, .frameTime = 15, .life = 6, .spreadMin = low, .spreadMax = high});
    e.attachPart = 7;
    const uint32_t r = e.R();
    e.sources.assign(size_t(4 + r % 5), SParticleSource{});
    e.emitFn = DropsEmit;
    e.updateFn = DropsUpdate;
    e.sourceFn = DropsSource;
  } else if (kind == 0x204A || kind == 0x204B) {
    ApplyParticleParams(e, {.count = 8, .max = 300, .life = kind == 0x204A ? 0x0000FF : 0xFF0000});
    e.sources.assign(2, SParticleSource{});
    for (int i = 0; i < 2; ++i) {
      // Not yet stepped: until FogSource sets the value to 0, FogEmit starts particles at the
      // emitter's last position.
      e.sources[size_t(i)].value = uint32_t(-1);
      e.sources[size_t(i)].counter = i;
    }
    e.emitFn = FogEmit;
    e.updateFn = FogUpdate;
    e.sourceFn = FogSource;
  } else if (kind == 0x2038) {
    ApplyParticleParams(e, {.count = 10, .max = 600});
    e.extentX = e.extentY = 5.0f;
    e.emitFn = ExitEmit;
    e.updateFn = ExitUpdate;
  } else if (kind == 0x2051) {
    ApplyParticleParams(e, {.count = 1, .max = 300});
    e.attachPart = 7;
    SParticleSource s{};
    s.counter = 30;
    s.values[1] = 1.0f;
    e.sources.assign(1, s);
    e.emitFn = LeaveEmit;
    e.updateFn = LeaveUpdate;
    e.sourceFn = LeaveSource;
  }
}
