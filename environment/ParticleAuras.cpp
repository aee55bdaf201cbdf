// Auras sized to the object they surround: the healing spiral, a burning
// object's fire, the banshee's ring, an acid fountain and the protection and
// anti-magic shells that trail behind a moving unit.
#include <algorithm>
#include <cmath>

#include "environment/Particle.h"
#include "environment/ParticleTypes.h"
#include "platform/Crt.h"

using namespace particle_math;

namespace {

// Gives each aura kind its callbacks: an emit function fills a new particle, an update function
// ages it and returns 0 when it is finished, and a source function advances the points that
// particles are placed around. SetupAuraParticle picks the set from the emitter's kind. The
// spirals, ring and shells build their sources on the first emission, because the sizes come from
// the attached object's bounds, while the fountain gets its source at setup. Source counters end
// emission by clearing kParticleEmitting; the shells have no source function and refresh their
// sources during emission.
constexpr float kTwoPi = 6.2831855f;
constexpr float kDegrees = 0.017453292f;
// Both markers share the tag field with a strand's source index, so SpiralUpdate tests for them
// before it uses the tag as an index.
constexpr int32_t kFading = 0xFFFF;
constexpr int32_t kSpark = -1;

const float kShellSize[16] = {0.01f,  0.02f,  0.03f,  0.035f, 0.035f, 0.035f, 0.035f, 0.035f,
                              0.035f, 0.035f, 0.035f, 0.035f, 0.035f, 0.03f,  0.02f,  0.01f};
const float kAntiMagicSize[5] = {0.01f, 0.015f, 0.02f, 0.03f, 0.015f};

// Signed arithmetic and the clamp keep alpha from wrapping: 20 with a step of -31 gives 0, not
// 245.
void FadeBy(SSingleParticle& p, int step) {
  p.colour = WithAlpha(p.colour, uint32_t(std::clamp(int(ParticleAlpha(p.colour)) + step, 0, 255)));
}

// ---------------------------------------------------------------------------
// Spiral strands (healing, burning): a source's slots 0-2 its head, 3 the
// radius, 4 the angle in degrees, 5 the rise, 6-8 the axis point, 13 the
// countdown.

void MakeStrands(CParticle& e, int count, float angleStep, int countdown) {
  Vec3 centre;
  float radius;
  e.GetObjectBounds(centre, radius);
  // Eighteen steps of this growth bring the radius to 1.1 times the object's, so the strands swing
  // just outside its bounds at their widest.
  e.growth = 1.1f * 2 * radius / 36;
  e.sources.assign(size_t(count), SParticleSource{});
  for (int i = 0; i < count; ++i) {
    SParticleSource& s = e.sources[size_t(i)];
    const float o = e.RandomFloat(-0.2f * radius, 0.2f * radius);
    s.position = {0, 0, centre.z - radius + o};
    s.values[0] = s.position.x;
    s.values[1] = s.position.y;
    s.values[2] = s.position.z;
    // The start offset is taken back out of the rise, so every strand ends at centre.z + radius
    // after 36 steps. With radius 1.8 and o 0.18 it climbs 3.42 / 36 = 0.095 a step.
    s.vector = {0, float(i) * angleStep, (2 * radius - o) / 36};
    s.counter = countdown;
  }
  e.phase = 0;
}

// Recomputes x and y from the axis point but accumulates z, so a second call in one step would
// make the strand climb too fast.
void PlaceHead(SParticleSource& s) {
  const float angle = s.vector.y * kDegrees;
  s.position.x = s.values[0] + s.vector.x * std::sin(angle);
  s.position.y = s.values[1] + s.vector.x * std::cos(angle);
  s.position.z += s.vector.z;
}

// The heads, one a source, then a refused attempt; 0 once the heads are made.
int EmitHead(CParticle& e, SSingleParticle& p, float size, int& result) {
  // The phase is a cursor over the sources, reset by MakeStrands. The return value tells the
  // caller to stop and hand back `result`, which is why the refused attempt also returns 1.
  const int m = int(e.sources.size());
  if (e.phase < m) {
    p.tag = e.phase;
    p.frame = 0;
    p.life = 36;
    p.frameTimer = 1;
    p.position = Add(e.lastPosition, e.sources[size_t(e.phase)].position);
    p.size = size;
    ++e.phase;
    result = 1;
    return 1;
  }
  if (e.phase == m) {
    ++e.phase;
    result = 0;
    return 1;
  }
  return 0;
}

int HealingEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.sources.empty()) {
    if (!e.attached) return 0;
    // A degenerate size still makes one strand.
    const float scaled = std::isfinite(e.baseSize) ? std::min(6 * std::fabs(e.baseSize) + 2, 64.0f) : 2.0f;
    const int n = std::max(1, plat::RoundToInt(scaled));
    // A baseSize of 0.5 gives 5 strands, 72 degrees apart.
    MakeStrands(e, n, 360.0f / float(n), 36);
    // Heads grow by this for 18 updates, then shrink by it: with baseSize 0.5 they go from 0.15 to
    // 0.3375 and back down.
    e.damping = (e.baseSize + 1) / 144;
    e.emitCount = 3 * n;
  }
  int result;
  if (EmitHead(e, p, 0.1f * (e.baseSize + 1), result)) return result;
  const SParticleSource& s = e.sources[e.R() % uint32_t(e.sources.size())];
  p.tag = kSpark;
  p.frame = 8;
  p.life = 8;
  p.frameTimer = 1;
  // Sparks scatter sideways by up to 15% of the current spiral radius and at or below the head, so
  // they trail its climb.
  const float q = 0.15f * s.vector.x;
  const float dx = e.RandomFloat(-q, q);
  const float dy = e.RandomFloat(-q, q);
  const float u = e.U();
  p.position = {e.lastPosition.x + s.position.x + dx, e.lastPosition.y + s.position.y + dy,
                e.lastPosition.z + s.position.z - q * (1 - u)};
  p.size = 0.07f * (e.baseSize + 1);
  return 1;
}

void HealingSource(CParticle& e, SParticleSource& s) {
  // The test sees the old value and the lines below the new one. From 36, counters 35 to 18 widen
  // the spiral and 17 to 0 narrow it, 18 steps each, so the radius returns to about 0.
  if (s.counter-- == 1) e.m_Flags &= ~kParticleEmitting;
  s.vector.x += s.counter >= 18 ? e.growth : -e.growth;
  s.vector.y += 10;
  PlaceHead(s);
}

int SpiralUpdate(CParticle& e, SSingleParticle& p, bool burning) {
  // A head whose life runs out gets 8 more steps as a fading particle, frozen where it was; sparks
  // and faded heads are removed. From alpha 255, seven fades of 31 leave 38 before removal.
  if (--p.life <= 0) {
    if (p.tag == kSpark || p.tag == kFading) return 0;
    p.tag = kFading;
    p.life = 8;
    return 1;
  }
  if (p.tag == kFading) {
    FadeBy(p, -31);
    if (burning) p.size *= 0.7692308f;
    return 1;
  }
  if (p.tag == kSpark) {
    ++p.frame;
    return 1;
  }
  if (size_t(p.tag) >= e.sources.size()) return 0;
  p.frame = (p.frame + 1) & 7;
  p.frameTimer = 1;
  p.position = Add(e.lastPosition, e.sources[size_t(p.tag)].position);
  if (!burning) p.size += p.life >= 18 ? e.damping : -e.damping;
  return 1;
}

int HealingUpdate(CParticle& e, SSingleParticle& p) { return SpiralUpdate(e, p, false); }
int BurningUpdate(CParticle& e, SSingleParticle& p) { return SpiralUpdate(e, p, true); }

int BurningEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.sources.empty()) {
    if (!e.attached) return 0;
    MakeStrands(e, 3, 120.0f, 45);
    e.damping = 0;
    e.emitCount = 27;
  }
  int result;
  if (EmitHead(e, p, 0.0015f * e.baseSize, result)) return result;
  const SParticleSource& first = e.sources[0];
  p.frame = 1;
  p.frameTimer = 1;
  p.tag = kSpark;
  p.size = 0.1f * e.baseSize;
  // All strands share one countdown and radius, so the first speaks for all. Above 8 sparks gather
  // around the moving heads; after that they form a spreading ring.
  if (first.counter > 8) {
    const SParticleSource& s = e.sources[e.R() % uint32_t(e.sources.size())];
    p.life = 7;
    const float f = 0.1f * s.vector.x + 0.001f;
    const float dx = e.RandomFloat(-f, f);
    const float dy = e.RandomFloat(-f, f);
    const float dz = e.RandomFloat(-f, 0);
    p.position = Add(Add(e.lastPosition, s.position), {dx, dy, dz});
    return 1;
  }
  e.emitCount = 72;
  const float angle = e.RandomFloat(0, kTwoPi);
  const float g = first.vector.x;
  // The lower bound lies midway between the previous step's radius and the current one: when the
  // ring jumps from 0 to 10 growth, sparks land between 5 and 10 growth.
  const float radius = e.RandomFloat(g + (g - 20 * e.growth) / 2, g);
  p.position = Add(Add(e.lastPosition, first.position), {radius * std::sin(angle), radius * std::cos(angle), 0});
  // Lives shrink with the countdown, from 6-9 at counter 8 to 1-4 at 0, so the last sparks go out
  // soon after emission ends.
  p.life = int32_t(e.R() & 3) + std::min(first.counter + 1, 6);
  return 1;
}

void BurningSource(CParticle& e, SParticleSource& s) {
  if (s.counter-- == 1) e.m_Flags &= ~kParticleEmitting;
  const int c = s.counter;
  // From 45, the radius widens for 18 steps, narrows for 18, then halves its distance to 20 growth
  // on each of the last 9.
  if (c >= 27)
    s.vector.x += e.growth;
  else if (c >= 9)
    s.vector.x -= e.growth;
  else
    s.vector.x += (20 * e.growth - s.vector.x) / 2;
  // The heads stop once the radius is back near 0, which leaves their position on the axis at the
  // top; BurningEmit uses it as the ring's centre.
  if (c > 8) {
    s.vector.y += 10;
    PlaceHead(s);
  }
}

// ---------------------------------------------------------------------------
// Banshee ring: slot 2 the height, 3 the radius, 13 the countdown.

int BansheeEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.sources.empty()) {
    if (!e.attached) return 0;
    Vec3 centre;
    float radius;
    e.GetObjectBounds(centre, radius);
    e.growth = 2 * radius / 36;
    SParticleSource s{};
    s.counter = 8;
    s.position.z = 1.5f * radius;
    e.sources.push_back(s);
    e.emitCount = 72;
    return 0;
  }
  const SParticleSource& s = e.sources[0];
  const float angle = kTwoPi * e.U();
  const float g = s.vector.x;
  const float l = g + (g - 30 * e.growth) / 2;
  // Uses the same midpoint band as the burning ring, but a band thinner than 0.001 collapses to
  // the single distance l.
  const float distance = g > l + 0.001f ? e.RandomFloat(l, g) : l;
  p.position = Add(e.lastPosition, {distance * std::sin(angle), distance * std::cos(angle), s.position.z});
  p.frame = 0;
  p.frameTimer = 1;
  p.life = int32_t(e.R() % 3) + std::min(s.counter + 1, 6);
  p.size = 0.15f * e.baseSize;
  return 1;
}

void BansheeSource(CParticle& e, SParticleSource& s) {
  if (s.counter-- == 1) e.m_Flags &= ~kParticleEmitting;
  // Halves the remaining gap each step (15, 22.5, 26.25 growth), so the ring bursts outwards and
  // settles near 1.67 object radii.
  s.vector.x += (30 * e.growth - s.vector.x) / 2;
}

int BansheeUpdate(CParticle&, SSingleParticle& p) {
  if (--p.life <= 0) return 0;
  ++p.frame;
  return 1;
}

// ---------------------------------------------------------------------------
// Acid fountain: slot 13 the step.

void FountainSource(CParticle& e, SParticleSource& s) {
  ++s.counter;
  // The first step keeps the full count: 128, 64, 32, 16, then 8.
  if (s.counter > 1 && e.emitCount > 8) e.emitCount /= 2;
  if (s.counter >= 13) e.m_Flags &= ~kParticleEmitting;
}

int FountainEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.sources.empty()) return 0;
  const int k = e.sources[0].counter;
  const int rest = 11 - k;
  const float radius = 0.2f * e.baseSize * e.U();
  const float angle = kTwoPi * e.U();
  const float height = 2 * e.baseSize * e.U();
  p.position = Add(e.lastPosition, {radius * std::sin(angle), radius * std::cos(angle), height});
  p.size = 0.2f * e.baseSize;
  // These hold the unit outward direction until landing, when FountainUpdate scales them by the
  // fall speed into sideways motion.
  p.aux[3] = std::sin(angle);
  p.aux[4] = std::cos(angle);
  // Later steps launch more weakly: step 1 gives a speed of baseSize, step 11 gives 0.
  p.aux[5] = 0.1f * float(rest) * e.baseSize;
  p.frame = std::max(0, k / 3);
  p.life = rest + 30;
  // Early particles start faint: step 1 gives 1 << 4 = 16, which FountainUpdate quadruples to 64
  // and then caps at 255.
  const int alpha = k + 1 >= 4 ? 255 : std::min(255, 1 << (2 * std::max(0, k + 1)));
  p.colour = WithAlpha(0xFFFFFF, uint32_t(alpha));
  p.tag = 0;
  return 1;
}

int FountainUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0) return 0;
  if (p.tag == 0) {
    // Combines drag and gravity: a speed of 1 becomes 0.795, then 0.62075, and a long fall levels
    // off near -0.37.
    p.aux[5] = 0.85f * p.aux[5] - 0.055f;
    p.position.z += p.aux[5];
    p.colour = WithAlpha(p.colour, uint32_t(std::min(255, 4 * int(ParticleAlpha(p.colour)))));
    // Requiring a fall lets particles born below this height rise before they can splash.
    if (p.aux[5] < 0 && p.position.z < e.lastPosition.z + 0.5f * e.baseSize) {
      p.tag = 1;
      p.aux[3] *= std::fabs(p.aux[5]);
      p.aux[4] *= std::fabs(p.aux[5]);
    }
    return 1;
  }
  if (p.frame > 13) return 0;
  ++p.frame;
  p.position.x += p.aux[3];
  p.position.y += p.aux[4];
  p.aux[3] *= 0.85f;
  p.aux[4] *= 0.85f;
  p.size *= 1.13f;
  FadeBy(p, -16);
  return 1;
}

// ---------------------------------------------------------------------------
// Shells: source 0 the shell's centre (slot 6 its radius, 8 the trail
// length), source 1 the smoothed motion (slots 6 and 7 the spin).

void PlaceShellParticle(CParticle& e, SSingleParticle& p) {
  const SParticleSource& shell = e.sources[0];
  const SParticleSource& motion = e.sources[1];
  // The position is rebuilt from the emitter's current one each step, so the shell moves with its
  // object. Here `velocity` holds an offset from the shell's centre, not a speed.
  p.position =
      Add(Add(e.lastPosition, shell.position), CParticle::TrailBehind(p.velocity, motion.position, shell.values[2]));
  const int32_t kind = e.GetKind();
  const float base = shell.values[0] * p.aux[3];
  if (kind == 0x201A) {
    p.size = base * CParticle::Clamped(kAntiMagicSize, p.life);
    return;
  }
  const float factor = kind == 0x2015 ? 1.6f : kind == 0x2017 ? 2.0f : 1.0f;
  p.size = base * CParticle::Clamped(kShellSize, p.life) * factor;
}

int ShellEmit(CParticle& e, SSingleParticle& p, int attempt) {
  if (!e.attached) return 0;
  const int32_t kind = e.GetKind();
  if (attempt == 0) {
    Vec3 centre;
    float radius;
    e.GetObjectBounds(centre, radius);
    const float shellRadius = 1.2f * radius;
    if (e.sources.size() < 2) {
      e.sources.assign(2, SParticleSource{});
      e.sources[0].position = {0, 0, centre.z};
      e.sources[0].values[0] = shellRadius;
      e.sources[1].values[0] = std::cos(0.01f);
      e.sources[1].values[1] = std::sin(0.01f);
    }
    SParticleSource& shell = e.sources[0];
    SParticleSource& motion = e.sources[1];
    // Blending in a tenth of the new bounds lets the shell follow a changing figure without
    // jumping.
    shell.position.z = 0.9f * shell.position.z + 0.1f * centre.z;
    shell.values[0] = 0.9f * shell.values[0] + 0.1f * shellRadius;
    const float count = (kind == 0x201A ? 24 : 6) * e.baseSize;
    e.emitCount = std::isfinite(count) ? std::clamp(plat::RoundToInt(count), 0, 1 << 16) : 0;
    // Under a steady stepMotion m this settles at m / 0.3, so a motion of 0.3 a step gives a trail
    // of 1.
    motion.position = Add(Mul(motion.position, 0.7f), e.stepMotion);
    const float trail = VectorLength(motion.position);
    shell.values[2] = trail < 0.01f ? 0 : trail;
  }
  if (e.sources.size() < 2) return 0;
  // One particle in eleven, on average, is drawn oversized, by a range that depends on the kind.
  if (e.R() % 11 != 0) {
    p.aux[3] = e.RandomFloat(0.7f, 1.3f);
  } else if (kind == 0x201A) {
    p.aux[3] = e.RandomFloat(2.5f, 3.5f);
  } else if (kind == 0x2016) {
    p.aux[3] = e.RandomFloat(3.5f, 4.5f);
  } else {
    p.aux[3] = e.RandomFloat(1.5f, 2.5f);
  }
  // Normalising puts the offset on a sphere's surface instead of inside it, at about 0.78 of the
  // object's radius.
  p.velocity = Mul(Normalise(e.RandomInBall()), 0.65f * e.sources[0].values[0]);
  p.frame = int32_t(e.R() % 11);
  p.life = e.particleLife;
  p.frameTimer = 1;
  PlaceShellParticle(e, p);
  return 1;
}

int ShellUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0 || e.sources.size() < 2) return 0;
  p.frame = (p.frame + 1) % std::max(1, e.frameCount);
  const float c = e.sources[1].values[0], s = e.sources[1].values[1];
  // Turns the offset 0.01 radians about the vertical axis; both new components are computed from
  // the old ones before the assignment.
  p.velocity = {c * p.velocity.x - s * p.velocity.y, c * p.velocity.y + s * p.velocity.x, p.velocity.z};
  PlaceShellParticle(e, p);
  return 1;
}

}  // namespace

void SetupAuraParticle(CParticle& e) {
  constexpr int32_t kAll = 2147483647;
  switch (e.GetKind()) {
    case 0x2006:
      ApplyParticleParams(e, {.count = kAll, .frameTime = 1, .life = 8, .size = 0.5f});
      e.emitFn = HealingEmit;
      e.updateFn = HealingUpdate;
      e.sourceFn = HealingSource;
      break;
    case 0x200B:
      ApplyParticleParams(e, {.count = kAll, .frameTime = 1});
      e.emitFn = BurningEmit;
      e.updateFn = BurningUpdate;
      e.sourceFn = BurningSource;
      break;
    case 0x200D:
      ApplyParticleParams(e, {.count = kAll, .frameTime = 1});
      e.emitFn = BansheeEmit;
      e.updateFn = BansheeUpdate;
      e.sourceFn = BansheeSource;
      break;
    case 0x200C:
      ApplyParticleParams(e, {.count = 128, .max = 400, .frameTime = 1, .growth = 1.0f});
      // FountainEmit refuses every attempt without a source and does not create one, so it has to
      // exist from setup.
      e.sources.assign(1, SParticleSource{});
      e.emitFn = FountainEmit;
      e.updateFn = FountainUpdate;
      e.sourceFn = FountainSource;
      break;
    case 0x2015:
    case 0x2016:
    case 0x2017:
    case 0x201A:
      // The lives 4 and 15 are the last indexes of the two size tables; a longer life would just
      // hold the end entry.
      ApplyParticleParams(e, {.chance = 90,
                              .count = 1,
                              .frames = 15,
                              .frameTime = 1,
                              .life = e.GetKind() == 0x201A ? 4 : 15,
                              .spreadMin = {-0.2f, -0.2f, -1},
                              .spreadMax = {0.2f, 0.2f, 0}});
      e.emitFn = ShellEmit;
      e.updateFn = ShellUpdate;
      break;
    default: break;
  }
}
