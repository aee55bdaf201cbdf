// Markers of a unit's state: status icons flying to or from a ring round the
// unit, icons over its head, sparks at its hands and body, a spiral rising
// from its head, and the link flowing along an arc between two points.
#include <algorithm>
#include <cmath>

#include "environment/Particle.h"
#include "environment/ParticleTypes.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "platform/Crt.h"

using namespace particle_math;

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr int32_t kSparkle = -1;

// Read by the ring's step count as a particle is made. It peaks at step 4 and is 0 from step 10,
// where IconSource ends emission.
const uint8_t kIconSparkAlpha[36] = {0, 32, 64, 128, 255, 207, 159, 111, 63, 15, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0,  0,  0,   0,   0,   0,   0,   0,  0,  0, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kGrowingRingAlpha[16] = {0, 128, 255, 255, 255, 255, 255, 255, 192, 128, 64, 32, 0, 0, 0, 0};
const uint8_t kShrinkingRingAlpha[16] = {0, 32, 64, 128, 255, 255, 255, 255, 255, 255, 255, 128, 0, 0, 0, 0};
// Indexed by the steps left, counted down from 6 before the lookup: 255 three times, then 128, 64
// and 0.
const uint8_t kBurstAlpha[8] = {0, 64, 128, 255, 255, 255, 255, 255};
const uint8_t kRiseAlpha[24] = {0,   32,  64,  128, 255, 255, 255, 255, 255, 255, 255, 255,
                                255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

// Worked out as a signed int and clamped, so that a fade past 0 or 255 neither wraps round nor
// spills into the colour.
void FadeBy(SSingleParticle& p, int step) {
  p.colour = WithAlpha(p.colour, uint32_t(std::clamp(int(ParticleAlpha(p.colour)) + step, 0, 255)));
}
float Radius(const CParticle& e) {
  Vec3 centre;
  float radius;
  e.GetObjectBounds(centre, radius);
  return radius;
}

// ---------------------------------------------------------------------------
// Status icons: a source's slots 0-2 its position, 3-5 its previous one,
// 6-8 its offset from the unit, 13 the step; the ring's lift in spreadMin.x.

Vec3 Offset(const SParticleSource& s) { return {s.values[0], s.values[1], s.values[2]}; }

// The first call with an object attached lays out one record per icon; without an object nothing
// is made. Icons follow their records by tag, while sparkles are scattered along the paths between
// the records' previous and present positions.
int IconEmit(CParticle& e, SSingleParticle& p, int attempt) {
  const int32_t kind = e.GetKind();
  if (e.sources.empty()) {
    if (!e.attached) return 0;
    // Ten icons for each unit of size, so 0.5 gives 5, with at least 1 and at most 400. The cap
    // comes before the cast to int, and a size that is not finite gives 1.
    const float many = std::isfinite(e.baseSize) ? std::min(10 * std::fabs(e.baseSize), 400.0f) : 1.0f;
    const int n = std::max(1, int(many));
    Vec3 centre;
    float radius;
    e.GetObjectBounds(centre, radius);
    // The lift has to outlast this call, as IconSource adds it again whenever it moves a record.
    e.spreadMin.x = kind == 0x201B                     ? radius
                    : kind == 0x201C || kind == 0x201D ? 1.8f * radius
                    : kind == 0x201E                   ? 0.2f * radius
                                                       : radius;
    // Offsets are taken at right angles to this axis: a level ring up to 0x201E and a ring round
    // the object's Y axis up to 0x2022. Above that the axis is zero and removes nothing, so icons
    // start in all directions.
    Vec3 axis = {0, 0, 0};
    if (kind <= 0x201E)
      axis = {0, 0, 1};
    else if (kind <= 0x2022)
      e.attached->GetAxisY(axis);
    // A closing ring starts two radii out. An opening one starts at 2/23 of a radius and, after
    // eight enlargements by 1.4, is last placed at about 1.28 radii.
    const float length = e.baseSize < 0 ? 2 * radius / 23 : 2 * radius;
    e.sources.assign(size_t(n), SParticleSource{});
    for (SParticleSource& s : e.sources) {
      Vec3 v = {0, 0, 0};
      // A draw can come out as zero, or lie along the axis and leave nothing, so it is repeated up
      // to ten times.
      for (int tries = 0; tries < 10 && VectorLength(v) == 0; ++tries) {
        const float x = e.S();
        const float y = e.S();
        const float z = e.S();
        v = {x, y, z};
        v = Sub(v, Mul(axis, Dot(v, axis)));
      }
      const Vec3 offset = Mul(Normalise(v), length);
      s.values[0] = offset.x;
      s.values[1] = offset.y;
      s.values[2] = offset.z;
      s.position = Add(Add(e.lastPosition, offset), {0, 0, e.spreadMin.x});
      // Previous and present positions start equal, so that the first sparkles begin at the icon
      // itself.
      s.vector = s.position;
    }
  }
  const SParticleSource& first = e.sources[0];
  const int n = int(e.sources.size());
  p.colour = WithAlpha(0xFFFFFF, CParticle::Clamped(kIconSparkAlpha, first.counter));
  // Icons are made while the step count is still 0, one for each record. Attempts beyond that, and
  // those of later steps, make sparkles.
  if (first.counter == 0 && attempt < n) {
    p.frame = kind - 0x201B;
    p.tag = attempt;
    p.position = e.sources[size_t(attempt)].position;
    p.life = 25;
    p.size = e.baseSize < 0 ? 0.2f : 0.125f;
    return 1;
  }
  const SParticleSource& s = e.sources[e.R() % uint32_t(n)];
  const float t = e.U();
  p.tag = kSparkle;
  p.frame = int32_t(e.R() & 3) | 12;
  p.life = 5;
  // velocity is a resting point between the record's last two positions, not a speed. IconUpdate
  // adds the shrinking aux offset to it, so a sparkle drifts in towards that path.
  p.velocity = Add(Mul(s.vector, 1 - t), Mul(s.position, t));
  for (int i = 0; i < 3; ++i) {
    const float u = e.U();
    p.aux[i] = u * 0.08f - 0.04f;
  }
  p.position = s.vector;
  p.size = 0.06f;
  return 1;
}

// Records move in steps 1 to 9; from step 10 they stand still and emission is off. The count goes
// on, since IconUpdate reads the icons' alpha by it.
void IconSource(CParticle& e, SParticleSource& s) {
  if (++s.counter > 9) {
    e.m_Flags &= ~kParticleEmitting;
    return;
  }
  s.vector = s.position;
  // Placed before the offset is scaled, so the first step still uses the starting distance. Taking
  // the emitter's present position lets the ring follow the unit.
  s.position = Add(Add(e.lastPosition, Offset(s)), {0, 0, e.spreadMin.x});
  const float f = e.baseSize >= 0 ? 1 / 1.4f : 1.4f;
  for (int i = 0; i < 3; ++i) s.values[i] *= f;
}

int IconUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0) return 0;
  if (p.tag == kSparkle) {
    if (--p.frameTimer <= 0) {
      p.frame = 12 + ((p.frame + 1) & 3);
      p.frameTimer = e.frameTime;
    }
    for (int i = 0; i < 3; ++i) p.aux[i] *= 0.9f;
    p.position = Add(p.velocity, {p.aux[0], p.aux[1], p.aux[2]});
    p.size *= 0.9f;
    FadeBy(p, -48);
    return 1;
  }
  if (p.tag < 0 || size_t(p.tag) >= e.sources.size()) return 0;
  const SParticleSource& s = e.sources[size_t(p.tag)];
  p.position = s.position;
  const bool closing = e.baseSize >= 0;
  // Icons grow by 7% a step while the ring closes and shrink by the same ratio while it opens.
  p.size *= closing ? 1.07f : 0.9345794f;
  p.colour = WithAlpha(p.colour, closing ? CParticle::Clamped(kShrinkingRingAlpha, s.counter)
                                         : CParticle::Clamped(kGrowingRingAlpha, s.counter));
  return 1;
}

// ---------------------------------------------------------------------------
// Icons over the head; the icon frame is kept in particleLife.

int HeadEmit(CParticle& e, SSingleParticle& p, int) {
  // particleLife is 1 for kind 0x2045, which gets five icons in a circle; the other kinds get one.
  const bool five = e.particleLife == 1;
  if (e.Count() > 4 || (e.Count() > 0 && !five)) return 0;
  p.frame = e.particleLife;
  p.colour = 0x00FFFFFF;
  p.size = 0;
  if (five) {
    // The place comes from the number of icons already there, so all five are 72 degrees apart
    // even if they are made in different steps.
    const float angle = float(e.Count()) * kTwoPi / 5;
    p.velocity = {0.5f * std::cos(angle), 0.5f * std::sin(angle), 0};
    p.position = Add(p.position, p.velocity);
  }
  return 1;
}

int HeadUpdate(CParticle& e, SSingleParticle& p) {
  p.colour = 0xFFFFFFFF;
  float g = 0.3f;
  if (e.GetKind() == 0x2045) {
    // The offset turns by 0.07 radians a step, a full circle in about 90 steps.
    const float c = std::cos(0.07f), s = std::sin(0.07f);
    p.velocity = {c * p.velocity.x - s * p.velocity.y, s * p.velocity.x + c * p.velocity.y, 0};
    p.position = Add(e.lastPosition, p.velocity);
    g = 0.17f;
  } else {
    p.position = e.lastPosition;
    if (e.GetKind() == 0x204C) p.position.z += 0.7f;
  }
  const float u = e.U();
  // Keeps 95% of the size and takes 5% from a flickering target. The random factor averages 1, so
  // the size hovers round baseSize * g.
  p.size = 0.95f * p.size + 0.05f * e.baseSize * g * (0.1f + 1.8f * u);
  if (e.IsEmitting() && e.attached) return 1;
  p.size *= 0.95f;
  // With the target gone, the size falls to 0.95 * 0.95 = 0.9025 of itself each step, and 0.3
  // needs about 23 steps to drop below 0.03. The field belongs to the emitter, so the other icons
  // lose their target too.
  e.baseSize = 0;
  return p.size < 0.03f ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Side pair.

int PairEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.Count() > 1) return 0;
  p.frame = 3;
  // The sign says which side of the object this one keeps to.
  p.velocity.x = e.Count() == 0 ? -1.0f : 1.0f;
  return 1;
}

int PairUpdate(CParticle& e, SSingleParticle& p) {
  if (!e.IsEmitting() || !e.attached) {
    // Both particles shrink the shared size, so with two alive it falls to 0.5625 of itself each
    // step. The negated test below also ends them on NaN.
    e.baseSize *= 0.75f;
    if (!(e.baseSize >= 0.02f)) return 0;
  }
  Vec3 goal = e.lastPosition;
  if (CObject3D* object = e.attached) {
    float m[3][4];
    object->m_Orientation.ToRotationMatrix(m);
    const Vec3 axisX = {m[0][0], m[0][1], m[0][2]};
    goal = Add(goal, Mul(axisX, 0.65f * Radius(e) * p.velocity.x));
  }
  const float u = e.U();
  p.size = e.baseSize * (0.8f + 0.4f * u) / 4;
  // Each step covers 30% of the way to the goal, so the pair lags behind a moving object. The
  // extra 0.4 * baseSize in z settles at 4/3 of baseSize above the goal.
  p.position.x = 0.7f * p.position.x + 0.3f * goal.x;
  p.position.y = 0.7f * p.position.y + 0.3f * goal.y;
  p.position.z = 0.7f * p.position.z + 0.4f * e.baseSize + 0.3f * goal.z;
  return 1;
}

// ---------------------------------------------------------------------------
// Orbiters: velocity.x and aux[0] the two angles, velocity.y and aux[1]
// their steps, aux[2] the radius, aux[3..5] the last move.

int OrbitEmit(CParticle& e, SSingleParticle& p, int) {
  // The first two particles become the orbiters, started half a turn apart. Once both are in the
  // list, further calls make sparks along their paths.
  int orbiters = 0;
  const SSingleParticle* found[2] = {nullptr, nullptr};
  for (const SSingleParticle* q : e.particles)
    if (q->tag == 1 && orbiters < 2) found[orbiters++] = q;
  if (orbiters < 2) {
    p.frame = 6;
    p.colour = 0x00FFFFFF;
    const float angle = orbiters == 0 ? 3.1416f : 0.0f;
    p.velocity = {angle, 0.1f, 0};
    p.aux[0] = angle;
    // The tilt angle advances by 0.12 against 0.1 for the circling, so the highest point wanders
    // round the orbit.
    p.aux[1] = 0.12f;
    p.aux[2] = 1.0f;
    p.tag = 1;
    return 1;
  }
  const SSingleParticle& orbiter = *found[e.R() & 1];
  const float u = e.U();
  const Vec3 ball = e.RandomInBall();
  // A random share of the orbiter's last move is taken off, so sparks fill the gap between two
  // steps; the ball then scatters them by its size.
  p.position = Add(Sub(orbiter.position, Mul({orbiter.aux[3], orbiter.aux[4], orbiter.aux[5]}, u)),
                   Mul(ball, 0.8f * orbiter.size));
  p.frame = 6;
  p.life = 7;
  p.tag = 0;
  const float v = e.U();
  // For a spark velocity.x is its next size. OrbitUpdate shows it and cuts it by a fifth each
  // step.
  p.velocity.x = 0.08f * e.baseSize * (0.8f + 0.4f * v);
  return 1;
}

int OrbitUpdate(CParticle& e, SSingleParticle& p) {
  // Sparks do not shrink the shared size, only the orbiters do: two of them bring it to 0.7225 of
  // itself each step. Below 0.02 everything ends.
  if ((!e.IsEmitting() || !e.attached) && p.tag == 1) e.baseSize *= 0.85f;
  if (!(e.baseSize >= 0.02f)) return 0;
  if (p.tag != 1) {
    if (--p.life <= 0) return 0;
    p.size = p.velocity.x;
    p.velocity.x *= 0.8f;
    return 1;
  }
  // Refreshed while an object is attached; afterwards the last radius stays, so the orbit keeps
  // its width as it fades.
  if (e.attached) p.aux[2] = Radius(e) / 2;
  const float radius = p.aux[2];
  // Normalising after the tilt is added keeps the orbiter at exactly one radius from the centre,
  // which itself lies half a radius above the emitter.
  const Vec3 d = Normalise({std::cos(p.velocity.x), std::sin(p.velocity.x), 0.5f * std::sin(p.aux[0])});
  const Vec3 next = Add(Add(e.lastPosition, Mul(d, radius)), {0, 0, radius / 2});
  // Taken before the position is overwritten; OrbitEmit spreads its sparks along this move.
  const Vec3 move = Sub(next, p.position);
  p.aux[3] = move.x;
  p.aux[4] = move.y;
  p.aux[5] = move.z;
  p.position = next;
  p.velocity.x += p.velocity.y;
  p.aux[0] += p.aux[1];
  p.size = e.RandomFloat(0.9f, 1.1f) * 0.22f * e.baseSize;
  return 1;
}

// ---------------------------------------------------------------------------
// Hand sparks; only a unit has hands, a movement mode and a death.

CUnit* UnitOf(CObject3D* object) {
  return object && object->GetClassId() == kParticleUnitClassId ? dynamic_cast<CUnit*>(object) : nullptr;
}

int HandEmit(CParticle& e, SSingleParticle& p, int) {
  if (!e.attached) {
    e.Stop();
    return 0;
  }
  CUnit* unit = UnitOf(e.attached);
  if (unit && unit->IsDead()) {
    e.Stop();
    return 0;
  }
  const float radius = Radius(e);
  p.frame = 3;
  p.colour = 0x00FFFFFF;
  p.position = Add(e.lastPosition, Mul(e.RandomInBall(), 0.8f * radius));
  p.life = 20;
  const float u = e.U();
  // A size factor of 0.7 to 1.3 that the spark keeps for life; HandUpdate multiplies it by a fresh
  // flicker each step.
  p.velocity.x = 0.7f + 0.6f * u;
  if (unit && unit->moveMode == 3) {
    // Either way about 20 sparks are alive: 4 a step for 5 steps, or 1 a step for 20. The new
    // count is left in the emitter for later emission.
    e.emitCount = 4;
    p.life = 5;
  } else {
    e.emitCount = 1;
  }
  return 1;
}

int HandUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life < 0) return 0;
  p.colour = 0xFFFFFFFF;
  const float u = e.U();
  p.size = p.velocity.x * e.baseSize * (0.8f + 0.4f * u);
  if (!e.attached) e.Stop();
  return 1;
}

// ---------------------------------------------------------------------------
// Rising spiral, healing sparkle, body burst, flash, single glow.

int RiseEmit(CParticle& e, SSingleParticle& p, int) {
  const float count = 2 * e.baseSize;
  // Two a step for each unit of size. The range check keeps a wild size from asking for endless
  // particles, and one that is not finite gives none.
  e.emitCount = std::isfinite(count) ? std::clamp(plat::RoundToInt(count), 0, 1 << 16) : 0;
  p.colour = 0x00FFFFFF;
  p.frame = int32_t(e.R() & 15);
  p.life = 20;
  const float angle = kTwoPi * e.U();
  // velocity is the offset from the spiral's axis, already included in the position.
  p.velocity = {0.05f * std::cos(angle), 0.05f * std::sin(angle), 0};
  p.position = Add(p.position, p.velocity);
  const float u = e.U();
  p.aux[2] = 0.035f * e.baseSize * (0.9f + 0.2f * u);
  return 1;
}

int RiseUpdate(CParticle&, SSingleParticle& p) {
  if (--p.life < 0) return 0;
  p.colour = WithAlpha(p.colour, CParticle::Clamped(kRiseAlpha, p.life));
  // The old offset is taken out, turned by 0.07 radians and widened by 10%, then put back, which
  // keeps the axis where the particle was born. Over 20 steps the offset grows from 0.05 to about
  // 0.34 while the particle climbs by 1.
  p.position = Sub(p.position, p.velocity);
  const float c = std::cos(0.07f), s = std::sin(0.07f);
  const float vx = p.velocity.x, vy = p.velocity.y;
  p.velocity.x = 1.1f * (vx * c + vy * s);
  p.velocity.y = 1.1f * (vy * c - vx * s);
  p.position = Add(p.position, p.velocity);
  p.position.z += 0.05f;
  p.size = p.aux[2];
  p.frame = (p.frame + 1) & 15;
  p.aux[2] *= 1.04f;
  return 1;
}

int SparkleEmit(CParticle& e, SSingleParticle& p, int) {
  p.frame = int32_t(e.R() & 15);
  const Vec3 v = Mul(e.RandomInBall(), e.baseSize);
  p.position = Add(p.position, v);
  p.life = 20;
  // The drift points away from the centre. As it loses a tenth each step, a sparkle travels about
  // 0.88 * baseSize in its 20 steps.
  const Vec3 drift = Mul(Normalise(v), 0.1f * e.baseSize);
  p.aux[3] = drift.x;
  p.aux[4] = drift.y;
  p.aux[5] = drift.z;
  p.colour = 0x00FFFFFF;
  p.size = 0;
  return 1;
}

int SparkleUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life < 0) return 0;
  p.colour = WithAlpha(p.colour, CParticle::Clamped(kRiseAlpha, p.life));
  // A size of 0 marks a sparkle not yet sized: its first update draws one, and later updates
  // shrink it by 5%.
  p.size = p.size == 0 ? e.RandomFloat(0.8f, 1.2f) * 0.04f * e.baseSize : p.size * 0.95f;
  p.position = Add(p.position, {p.aux[3], p.aux[4], p.aux[5]});
  for (int i = 3; i < 6; ++i) p.aux[i] *= 0.9f;
  if (!e.attached) e.Stop();
  return 1;
}

int BurstEmit(CParticle& e, SSingleParticle& p, int) {
  // The first particle is the core. Making it does not end emission; the first fragment does, as
  // otherwise the core could be left alone.
  if (e.Count() == 0) {
    p.frame = 0;
    p.tag = 1;
    p.size = 0;
    return 1;
  }
  e.m_Flags &= ~kParticleEmitting;
  const float u = e.U();
  const Vec3 v = e.RandomUnitVector();
  // The squared factor runs from 0.64 to 1.96, so fragments differ about threefold in speed.
  const float f = 0.2f * e.baseSize * (0.8f + 0.6f * u) * (0.8f + 0.6f * u);
  p.aux[3] = f * v.x;
  p.aux[4] = f * v.y;
  p.aux[5] = f * v.z;
  const float out = e.U();
  // Starts each fragment somewhere along its first move, so they do not all leave from one point.
  p.position = Add(e.lastPosition, Mul({p.aux[3], p.aux[4], p.aux[5]}, out));
  const float grow = e.U();
  p.size = 0.2f * e.baseSize * (0.8f + 0.4f * grow);
  p.life = 6;
  p.tag = 0;
  p.frame = int32_t(e.R() % 3) + 1;
  return 1;
}

int BurstUpdate(CParticle& e, SSingleParticle& p) {
  // The core (tag 1) is sized by its first update (tag 2) and ends at the
  // next; its size cannot tell, as a burst of size 0 sizes it 0.
  if (p.tag == 2) return 0;
  if (p.tag == 1) {
    p.size = e.RandomFloat(0.8f, 1.2f) * 0.55f * e.baseSize;
    p.tag = 2;
    return 1;
  }
  if (--p.life < 0) return 0;
  p.colour = WithAlpha(p.colour, CParticle::Clamped(kBurstAlpha, p.life));
  p.position = Add(p.position, {p.aux[3], p.aux[4], p.aux[5]});
  p.size *= 0.9f;
  for (int i = 3; i < 6; ++i) p.aux[i] *= 0.6f;
  // Starting at 1 to 3 and moving on in each of six updates, a fragment reaches frame 9 at most.
  ++p.frame;
  return 1;
}

int FlashEmit(CParticle& e, SSingleParticle& p, int) {
  e.m_Flags &= ~kParticleEmitting;
  p.colour = 0x00FFFFFF;
  p.life = 3;
  p.frame = e.particleLife;
  p.size = 0;
  // Kept in the particle because its visible size stays 0 until the first update.
  p.velocity.x = e.baseSize;
  return 1;
}

int FlashUpdate(CParticle&, SSingleParticle& p) {
  // From a life of 3, one update shows the flash at full size. The next two keep it hidden, and
  // the fourth removes it.
  if (--p.life > 1) {
    p.colour = 0xFFFFFFFF;
    p.size = p.velocity.x;
    p.velocity.x *= 0.9f;
    return 1;
  }
  if (p.life < 0) return 0;
  // Gone from sight before it goes from the list.
  p.colour = 0;
  p.size = 0;
  return 1;
}

int GlowEmit(CParticle&, SSingleParticle& p, int) {
  p.colour = 0x00FFFFFF;
  // GlowUpdate does not count this down: the glow ends when emission stops.
  p.life = 15;
  p.frame = 0;
  p.size = 0;
  return 1;
}

int GlowUpdate(CParticle& e, SSingleParticle& p) {
  if (!e.IsEmitting()) return 0;
  p.colour = 0xFFFFFFFF;
  const float u = e.U();
  p.size = e.baseSize * (0.8f + 0.4f * u);
  return 1;
}

// ---------------------------------------------------------------------------
// Link: source 0 slot 6 the length, 7 its inverse, 13 the alpha cap; sources
// 1, 2 and 3 slots 6-8 the direction, side and up axes.

Vec3 Axis(const CParticle& e, size_t i) {
  const SParticleSource& s = e.sources[i];
  return {s.values[0], s.values[1], s.values[2]};
}

int LinkEmit(CParticle& e, SSingleParticle& p, int) {
  // Length and axes are worked out at the first emission and kept, so a target changed later does
  // not alter them.
  if (e.sources.size() < 4) {
    e.sources.assign(4, SParticleSource{});
    const Vec3& t = e.target;
    const float length = VectorLength(t);
    e.sources[0].values[0] = length;
    e.sources[0].values[1] = length > 0 ? 1 / length : 0;
    Vec3 side = {t.y, -t.x, 0};
    // For a vertical link the level side vector is zero. This one is also at right angles to the
    // target: (0, 0, 5) gives (-5, 0, 0).
    if (VectorLength(side) < 1e-10f) side = {t.y - t.z, -t.x, t.x};
    const Vec3 axes[3] = {Normalise(t), Normalise(side), Normalise(Cross(t, Normalise(side)))};
    for (size_t i = 0; i < 3; ++i) {
      e.sources[i + 1].values[0] = axes[i].x;
      e.sources[i + 1].values[1] = axes[i].y;
      e.sources[i + 1].values[2] = axes[i].z;
    }
    e.sources[0].counter = 255;
  }
  p.colour = 0x00FFFFFF;
  const float sx = e.S();
  const float sy = e.S();
  const float vz = e.RandomFloat(e.spreadMin.z, e.spreadMax.z);
  p.velocity = {e.spreadMin.x * sx, e.spreadMin.y * sy, vz};
  const float b = std::sqrt(sx * sx + sy * sy);
  // Particles further from the middle turn faster: at a distance of 0.5 the turn is 0.1 radians a
  // step. Sine and cosine are stored so that the update needs neither.
  p.aux[0] = std::cos(0.2f * b);
  p.aux[1] = std::sin(0.2f * b);
  p.position = Add(e.lastPosition, p.velocity);
  float size;
  // At most one in four, and only near the middle, is a large slow particle; the rest are small
  // and move about twice as fast.
  if (e.R() % 4 != 0 || b >= 0.5f) {
    const float u = e.U();
    p.aux[4] = 0.17f + 0.08f * u;
    const float v = e.U();
    size = 0.03f + 0.02f * v;
  } else {
    p.aux[4] = e.RandomFloat(0.1f, 0.12f);
    size = e.RandomFloat(0.13f, 0.16f);
  }
  p.aux[3] = 0;
  p.aux[5] = p.size = size * e.baseSize;
  p.frame = int32_t(e.R() % uint32_t(std::max(0, e.frameCount) + 1));
  return 1;
}

int LinkUpdate(CParticle& e, SSingleParticle& p) {
  if (e.sources.size() < 4) return 0;
  const float length = e.sources[0].values[0];
  p.frame = (p.frame + 1) % std::max(1, e.frameCount);
  p.aux[3] += p.aux[4];
  // aux[3] is the distance covered so far; past the end the particle goes. The length test also
  // guards the division below.
  if (!(p.aux[3] <= length) || length <= 0) return 0;
  const float vx = p.velocity.x * p.aux[0] - p.velocity.y * p.aux[1];
  const float vy = p.velocity.x * p.aux[1] + p.velocity.y * p.aux[0];
  p.velocity.x = vx;
  p.velocity.y = vy;
  const float t = p.aux[3] / length;
  p.position =
      Add(Add(Add(Add(e.lastPosition, Mul(Axis(e, 2), vx)), Mul(Axis(e, 3), vy)), Mul(Axis(e, 1), p.velocity.z)),
          Mul(e.target, t));
  // Lifts the straight line into an arc that is 0 at both ends and 0.225 of the length in the
  // middle, so a link of 10 rises by 2.25.
  p.position.z += (0.25f - (t - 0.5f) * (t - 0.5f)) * 0.9f * length;
  p.size = p.aux[5];
  // Fades at both ends: a tenth of the way along gives 100, and from about 0.255 to 0.745 it is
  // full. The cap in record 0 can lower it further.
  const int alpha = std::clamp(int((0.5f - std::fabs(t - 0.5f)) * 1000), 0, 255);
  p.colour = WithAlpha(p.colour, uint32_t(std::min(e.sources[0].counter, alpha)));
  return 1;
}

void LinkSource(CParticle& e, SParticleSource& s) {
  // Once emission has stopped the cap drops by 16 a step, so the link is dark after 16 steps.
  // LinkUpdate reads the cap from record 0 alone.
  if (!e.IsEmitting()) s.counter = std::max(0, s.counter - 16);
}

}  // namespace

void SetupMarkerParticle(CParticle& e) {
  const int32_t kind = e.GetKind();
  if (kind >= 0x201B && kind <= 0x2026) {
    ApplyParticleParams(e, {.count = 80, .frameTime = 2, .life = 14});
    e.emitFn = IconEmit;
    e.updateFn = IconUpdate;
    e.sourceFn = IconSource;
    return;
  }
  switch (kind) {
    case 0x2044:
    case 0x2045:
    case 0x2046:
    case 0x204C:
      // The life given here is the icon frame HeadEmit reads: 0, 1 and 2 for the first three kinds
      // and 3 for 0x204C. The value 1 also asks for five icons.
      ApplyParticleParams(e, {.count = 3, .life = kind == 0x204C ? 3 : kind - 0x2044});
      e.attachPart = 2;
      e.emitFn = HeadEmit;
      e.updateFn = HeadUpdate;
      break;
    case 0x2047:
      ApplyParticleParams(e, {.count = 2});
      e.attachPart = 7;
      e.emitFn = PairEmit;
      e.updateFn = PairUpdate;
      break;
    case 0x2048:
      ApplyParticleParams(e, {.count = 4, .max = 300});
      e.attachPart = 7;
      e.emitFn = OrbitEmit;
      e.updateFn = OrbitUpdate;
      break;
    case 0x204D:
      ApplyParticleParams(e, {.count = 1, .max = 300});
      e.attachPart = 0;
      e.emitFn = HandEmit;
      e.updateFn = HandUpdate;
      break;
    case 0x2049:
      ApplyParticleParams(e, {.count = 5, .max = 300});
      e.attachPart = 1;
      e.emitFn = RiseEmit;
      e.updateFn = RiseUpdate;
      break;
    case 0x204F:
      ApplyParticleParams(e, {.count = 8, .max = 300});
      e.attachPart = 7;
      e.emitFn = SparkleEmit;
      e.updateFn = SparkleUpdate;
      break;
    case 0x2043:
      ApplyParticleParams(e, {.count = 10, .max = 300});
      e.attachPart = 7;
      e.emitFn = BurstEmit;
      e.updateFn = BurstUpdate;
      break;
    case 0x2041:
    case 0x2042:
      // The life is used as a frame number by FlashEmit, which gives its particle a life of its
      // own.
      ApplyParticleParams(e, {.count = 1, .life = 15});
      e.attachPart = 7;
      e.emitFn = FlashEmit;
      e.updateFn = FlashUpdate;
      break;
    case 0x203D:
      ApplyParticleParams(e, {.count = 1, .max = 1});
      e.emitFn = GlowEmit;
      e.updateFn = GlowUpdate;
      break;
    case 0x2014:
      ApplyParticleParams(e, {.chance = 80,
                              .count = 10,
                              .frames = 15,
                              .frameTime = 3,
                              .life = 45,
                              .spreadMin = {-0.2f, -0.2f, -0.2f},
                              .spreadMax = {0.2f, 0.2f, 0.2f}});
      // A starting value relative to the emitter. A target of zero length would have LinkUpdate
      // drop every particle at its first step.
      e.target = {-10, 0, 0};
      e.emitFn = LinkEmit;
      e.updateFn = LinkUpdate;
      e.sourceFn = LinkSource;
      break;
    default: break;
  }
}
