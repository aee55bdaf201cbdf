// Columns and ground markers: tornadoes, teleport rings and pillars, an
// insect swarm, the dots along a unit's planned route and the ring or
// crossed ring at its destination.
#include <algorithm>
#include <cmath>

#include "environment/Particle.h"
#include "environment/ParticleTypes.h"
#include "objects/MapObject.h"
#include "platform/Crt.h"

using namespace particle_math;

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr int kSwarmSize = 80;
constexpr int32_t kInsectGone = -13;

const float kRouteFade[16] = {0, 0.15f, 0.3f, 0.45f, 0.6f, 0.75f, 0.9f, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// A mark starts with 6 steps and counts down before the lookup, so it reads entries 5 to 0: 255,
// 255, 255, 144, 64, 0.
const uint8_t kMarkAlpha[16] = {0, 64, 144, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 128, 64};
const float kCrossArms[4][2] = {{0.707f, 0.707f}, {-0.707f, -0.707f}, {-0.707f, 0.707f}, {0.707f, -0.707f}};
const uint32_t kSwarmColours[12] = {0xFBFE8F, 0xFCE395, 0xFCC99A, 0xFFB09A, 0xFF9BA3, 0xFC98B0,
                                    0xFA96C3, 0xF795D4, 0xF393ED, 0xEF90F9, 0xEF90F9, 0xEF90F9};
const uint8_t kSwarmAlpha[16] = {0, 64, 112, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

// Clamped before the conversion, since turning a float outside the range of the integer type into
// one is undefined in C++.
uint32_t AlphaByte(float alpha) { return uint32_t(std::clamp(alpha, 0.0f, 255.0f)); }

// ---------------------------------------------------------------------------
// Tornado

// The spine point at height fraction f, between records k and k + 1.
Vec3 SpinePoint(const CParticle& e, float f, bool rounded) {
  // Five segments join the six records, so f is scaled to 0..5 and a value that is not finite
  // falls back to the base. Truncating, f = 0.35 gives 1.75, record 1 and weight 0.75. Rounding
  // gives record 2 and weight -0.25, which extends the line through records 2 and 3 backwards. The
  // cap of 4 keeps k + 1 inside the six records that callers must have checked for.
  const float scaled = std::isfinite(f) ? std::clamp(5 * f, 0.0f, 5.0f) : 0.0f;
  const int k = std::min(rounded ? plat::RoundToInt(scaled) : int(scaled), 4);
  const float w = std::min(1.0f, scaled - float(k));
  const Vec3& a = e.sources[size_t(k)].position;
  const Vec3& b = e.sources[size_t(k) + 1].position;
  return {w * b.x + (1 - w) * a.x, w * b.y + (1 - w) * a.y, 0};
}

// One call bends the whole spine, so it acts on record 0 alone and ignores the others. A lean
// other than 0 selects the column whose base wanders by itself; a lean of 0 selects the carried
// one, whose base trails behind the movement.
void TornadoSource(CParticle& e, SParticleSource& s) {
  if (&s != &e.sources[0] || e.sources.size() < 6) return;
  const float lean = s.values[4];
  // Spine positions are kept relative to the emitter, so the ground height is made relative too;
  // TornadoEmit and TornadoUpdate add the emitter's position back.
  const float ground = e.GroundHeight(e.lastPosition.x, e.lastPosition.y) - e.lastPosition.z + 1;
  if (lean != 0) {
    s.position.z = ground;
    Vec3 b = s.position;
    // The base leans across the ground only; its height stays on the ground.
    const Vec3 pull = {-(20 * e.stepMotion.x + b.x), -(20 * e.stepMotion.y + b.y), 0};
    // The base creeps towards the point 20 step motions behind the emitter. It moves 0.01 at most
    // and never more than half the way left, so it cannot overshoot. The length test below avoids
    // a division by zero.
    const float length = VectorLength(pull);
    const float most = std::min(length / 2, 0.01f);
    if (length > 0) b = Add(b, Mul(pull, most / length));
    for (int i = 0; i < 6; ++i) {
      const float u = float(i) / 5;
      // With a lean of 0.5 the factor is (1 + 0.5 + 1) * 0.4 = 1 at the base, so record 0 keeps
      // its place from step to step. At the top it is (-1 + 0 + 1) * 0.4 = 0, right over the
      // emitter.
      const float f = (std::cos(kPi * u) + (1 - u) * lean + 1) * 0.4f;
      e.sources[size_t(i)].position = {b.x * f, b.y * f, i == 0 ? b.z : e.sources[size_t(i)].position.z};
    }
  } else {
    // Copied first because s is record 0, which the first pass of the loop overwrites. The factor
    // runs from 0.95 at the base to about 0 at the top, so the base also drifts back under the
    // emitter by 5% a step.
    const float ax = s.position.x, ay = s.position.y;
    for (int i = 0; i < 6; ++i) {
      const float u = float(i) / 5;
      const float f = std::cos(kPi * u / 2) * 0.95f;
      e.sources[size_t(i)].position = {f * (ax - e.stepMotion.x), f * (ay - e.stepMotion.y), 0};
    }
    // Set after the loop, which has just put every height to 0, record 0 included.
    s.position.z = ground;
    if (!e.attached && e.Count() > 0) {
      e.m_Flags &= ~kParticleEmitting;
      e.AttachTo(nullptr);
    }
  }
}

// The velocity fields hold no motion here: x is the angle round the spine and y the distance from
// it. aux[0] is the height fraction, aux[1] the fade-in, aux[3] the turn per step, aux[4] the
// factor on the distance and aux[5] the climb per step. TornadoUpdate works out the position from
// these.
int TornadoEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.sources.size() < 6) return 0;
  const SParticleSource& base = e.sources[0];
  const float f = e.U();
  p.tag = int32_t(e.R() % 3);
  // For the tornado kinds frameTime holds a packed colour put there by SetupColumnParticle, not a
  // duration.
  p.colour = uint32_t(e.frameTime);
  p.life = int32_t(e.R() % 9) + 100;
  const Vec3 spine = SpinePoint(e, f, true);
  p.position = {e.lastPosition.x + spine.x, e.lastPosition.y + spine.y, e.lastPosition.z + base.position.z};
  p.aux[0] = f;
  p.aux[1] = 0.1f;
  const float a = 1 - f;
  const float angle = kTwoPi * e.U() - kPi;
  const float spread = 0.8f + 1.2f * e.U();
  // Wide at the ground and narrow above: the distance is 2.4 times the spread at f = 0 and 0.4
  // times at f = 1, so 1.92 to 4.8 at the foot and 0.32 to 0.8 at the top.
  const float radius = spread * (a * a * a * a + 0.2f) * 2;
  p.velocity = {angle, radius, 0};
  // Particles near the top turn faster: the factor is 0.1 * 1.5 = 0.15 at the ground and 1.1 * 1.5
  // = 1.65 at the top, or about 0.03 against 0.31 to 0.36 radians a step.
  p.aux[3] = e.RandomFloat(0.06f * kPi, 0.07f * kPi) * (1.1f - a * a) * 1.5f;
  p.aux[4] = base.values[5];
  p.aux[5] = 0;
  p.position.x += std::sin(angle) * radius;
  p.position.y += std::cos(angle) * radius;
  p.position.z += f * base.values[3];
  const uint32_t r = e.R();
  if (p.tag != 0) {
    p.size = (radius + 0.3f) * e.baseSize;
    p.frame = int32_t(r % 12);
  } else {
    // One particle in three is a small one on frames 12 to 15; the others cycle through frames 0
    // to 11 and are sized by their distance from the spine.
    p.frame = int32_t(r & 3) | 12;
    p.size = 0.15f * e.baseSize;
  }
  return 1;
}

int TornadoUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0 || e.sources.size() < 6) return 0;
  // The climb starts at 0 and gains 0.0001 a step, so a particle rises about half the column's
  // height in its 100 or so steps. One that started high leaves through the top first.
  p.aux[0] += p.aux[5];
  p.aux[5] += 0.0001f;
  // Written as a negated test so that a NaN fraction ends the particle as well.
  if (!(p.aux[0] <= 1)) return 0;
  const SParticleSource& base = e.sources[0];
  const Vec3 spine = SpinePoint(e, p.aux[0], false);
  p.velocity.x += p.aux[3];
  p.aux[3] *= 1.01f;
  p.velocity.y *= p.aux[4];
  const float angle = p.velocity.x, radius = p.velocity.y;
  // Rebuilt in full each step rather than moved, so that particles follow both the emitter and the
  // bending spine.
  p.position = {e.lastPosition.x + spine.x + std::sin(angle) * radius,
                e.lastPosition.y + spine.y + std::cos(angle) * radius,
                e.lastPosition.z + base.position.z + base.values[3] * p.aux[0]};
  if (p.life > 8) p.aux[1] = std::min(1.0f, p.aux[1] + 0.1f);
  // Thins out with height: at fraction 0.75, once faded in, sqrt(0.25) * 255 rounds to 128. The
  // fade-in grows from 0.1 to 1 over nine steps.
  const float alpha = std::round(std::sqrt(std::max(0.0f, 1 - p.aux[0])) * p.aux[1] * 255);
  p.colour = WithAlpha(p.colour, AlphaByte(alpha));
  if (p.tag != 0) {
    p.size = (radius + 0.3f) * e.baseSize;
    p.frame = (p.frame + 1) % 12;
  } else {
    p.frame = 12 + ((p.frame + 1) & 3);
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Teleport ring and pillar

// Frames cycle 0..3, or from 4 up to the last of the group.
int CycleFrame(int frame, int last) { return frame < 4 ? (frame + 1) & 3 : frame >= last ? 4 : frame + 1; }

// Runs once a step for the kind's single record, so emission ends with the 36th step.
void RingSource(CParticle& e, SParticleSource& s) {
  if (++s.counter > 35) e.m_Flags &= ~kParticleEmitting;
}

// The sign of baseSize picks the direction and its absolute value the scale. A positive size makes
// particles that rise and fade out; otherwise they sink and fade in.
int RingEmit(CParticle& e, SSingleParticle& p, int) {
  const float a = std::fabs(e.baseSize);
  const float u = e.U();
  // Draws particles towards the middle: u = 0.5 gives 0.375 of the radius instead of half.
  const float l = u * (u + 1) / 2;
  const float angle = 6.2832f * e.U();
  p.position = Add(e.lastPosition, {a * l * std::sin(angle), a * l * std::cos(angle), 0});
  const float drop = e.U();
  p.position.z += a * (0.2f * drop - 0.4f);
  p.aux[0] = 0.2f * (2 - l);
  const float pick = e.U();
  const uint32_t r = e.R();
  // Particles near the middle more often take frames 4 to 15 and those near the rim frames 0 to 3.
  // CycleFrame keeps each within its group.
  p.frame = l < pick ? int32_t(r % 12) + 4 : int32_t(r & 3);
  // g is a height offset, not a speed. RingUpdate multiplies it by velocity.x in each of its 13
  // moving steps, so 0.15 grows to about 1.6 times a * (4 - l), while 2.25 shrinks to about 0.21
  // times.
  float g = a * (4 - l);
  if (e.baseSize > 0) {
    p.velocity.x = 1.2f;
    p.tag = -19;
    g *= 0.15f;
  } else {
    p.colour = 0x00FFFFFF;
    p.velocity.x = 0.8333333f;
    p.tag = 19;
    g *= 2.25f;
  }
  p.velocity.z = g;
  p.position.z += g;
  p.size = 0;
  p.life = 14;
  p.frameTimer = 1;
  return 1;
}

int RingUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0) return 0;
  if (--p.frameTimer <= 0) {
    p.frame = CycleFrame(p.frame, 15);
    p.frameTimer = e.frameTime;
  }
  // The old offset is taken out, scaled and put back, which leaves the random start height beneath
  // it unchanged.
  p.position.z -= p.velocity.z;
  p.velocity.z *= p.velocity.x;
  p.position.z += p.velocity.z;
  // Shrunk to nothing on its last step, before the next update removes it.
  p.size = p.life == 1 ? 0 : p.aux[0];
  const int alpha = std::min(int(ParticleAlpha(p.colour)) + p.tag, 255);
  p.colour = WithAlpha(p.colour, uint32_t(alpha) & 0xFF);
  return 1;
}

// Ten sparks a step for each unit of size. The limits come before the cast, as a huge or
// non-finite float has no int value.
void PillarSource(CParticle& e, SParticleSource&) {
  const float count = 10 * e.baseSize;
  e.emitCount = std::isfinite(count) ? int(std::clamp(count, -1e6f, 1e6f)) : 0;
}

// The first particle, made while the list is empty, is a standing glow at a height of 6.4, marked
// by tag 1. Everything after it is a spark circling the axis: aux[0] and aux[1] are its offset,
// velocity.x and velocity.y the cosine and sine of its turn per step, and velocity.z its climb.
int PillarEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.Count() == 0) {
    p.tag = 1;
    p.frame = 15;
    p.colour = 0x60FFFFFF;
    p.position = Add(e.lastPosition, {0, 0, 6.4f});
    p.size = 0;
    return 1;
  }
  p.colour = 0x40FFFFFF;
  p.life = 10;
  p.frameTimer = 3;
  const float u = e.U();
  const float g = u * (u + 1) / 2;
  const float angle = 6.2832f * e.U();
  const float radius = 2.5f * g;
  p.aux[0] = std::sin(angle) * radius;
  p.aux[1] = std::cos(angle) * radius;
  p.aux[2] = 0.3f * (2 - g);
  p.position = Add(e.lastPosition, {p.aux[0], p.aux[1], 0});
  const float pick = e.U();
  const uint32_t r = e.R();
  const float spin = g < pick ? 0.1f : -0.1f;
  // Frames stop at 14 here and in the update's cycle, since 15 is the glow's.
  p.frame = g < pick ? int32_t(r % 11) + 4 : int32_t(r & 3);
  p.velocity = {std::cos(spin), std::sin(spin), 0.015f * 2.5f * (4 - g)};
  const float lift = e.U();
  // Spreads the start over one climb step, so that sparks made together do not sit in one layer.
  p.position.z += p.velocity.z * (lift - 0.5f);
  return 1;
}

int PillarUpdate(CParticle& e, SSingleParticle& p) {
  if (p.tag == 1) {
    // The glow has no life count: it stays until emission stops, and below size 1 it is kept in
    // the list at size 0.
    if (!e.IsEmitting()) return 0;
    p.size = e.baseSize >= 1 ? 1.5f * e.RandomFloat(0.8f, 1.2f) : 0;
    return 1;
  }
  // A spark keeps its life while it climbs; passing the top hides it and sets it to 0.
  if (p.life <= 0) return 0;
  // Both results are worked out before either offset is stored, because each needs the two old
  // values. Across the ground a spark follows the emitter; its height just adds up.
  const float ox = p.aux[0] * p.velocity.x - p.aux[1] * p.velocity.y;
  const float oy = p.aux[0] * p.velocity.y + p.aux[1] * p.velocity.x;
  p.aux[0] = ox;
  p.aux[1] = oy;
  p.position.x = e.lastPosition.x + ox;
  p.position.y = e.lastPosition.y + oy;
  p.position.z += e.baseSize * p.velocity.z;
  p.velocity.z *= 1.03f;
  if (--p.frameTimer <= 0) {
    p.frame = CycleFrame(p.frame, 14);
    p.frameTimer = e.frameTime;
  }
  const float d = p.position.z - e.lastPosition.z;
  if (d > 8) {
    p.colour &= 0x00FFFFFF;
    p.size = 0;
    p.life = 0;
  } else {
    p.size = p.aux[2];
    const float scaled = std::isfinite(d) ? std::clamp(25 * (8 - d), -1e6f, 1e6f) : 0.0f;
    // Fades with height: 0 above the emitter gives (200 + 55) / 4 = 63, 4 gives 38 and 8 gives 13.
    // Height is all that dims it, not age.
    const int alpha = std::clamp((plat::RoundToInt(scaled) + 55) / 4, 0, 64);
    p.colour = WithAlpha(p.colour, uint32_t(alpha));
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Insect swarm: a source record an insect (slot 12 its flight step, slot 13
// the flight steps left, slots 3-5 its last move, 6-8 its velocity).

int FlightStep(const SParticleSource& s) { return std::clamp(int(int32_t(s.value)), 0, 11); }

// A record is gone, in flight or due for a restart. Flights end by their own count and the
// attachment is looked at only then, so insects whose object has left finish their flight before
// they go.
void SwarmSource(CParticle& e, SParticleSource& s) {
  if (s.counter == kInsectGone) return;
  if (s.counter-- >= 1) {
    s.value = uint32_t(int32_t(s.value) + 1);
    if (e.R() % 6 == 0) {
      const Vec3 push = Mul(e.RandomInBall(), 0.05f * e.baseSize);
      for (int i = 0; i < 3; ++i) s.values[i] += (&push.x)[i];
    }
    const Vec3 velocity = {s.values[0], s.values[1], s.values[2]};
    s.position = Add(s.position, velocity);
    s.vector = velocity;
    return;
  }
  if (!e.attached) {
    s.counter = kInsectGone;
    return;
  }
  // Starts at 0 to 2 and gains 1 in each of the 7 to 9 flight steps, so it ends at 11 at most, the
  // last entry of the colour and size tables.
  s.value = e.R() % 3;
  const float b = 0.2f * e.baseSize;
  const float x = e.RandomFloat(-b, b);
  const float y = e.RandomFloat(-b, b);
  const float z = e.RandomFloat(-b, b);
  s.position = Add(e.lastPosition, {x, y, z});
  const Vec3 velocity = Mul(e.RandomInBall(), 0.2f * e.baseSize);
  s.values[0] = velocity.x;
  s.values[1] = velocity.y;
  s.values[2] = velocity.z;
  s.counter = int32_t(e.R() % 3) + 7;
  // A zero move tells SwarmUpdate that the insect has jumped to a new place.
  s.vector = {0, 0, 0};
}

// The first 80 particles are the insects, each tied by its tag to the record of the same index.
// Later ones are trail specks left by a random insect. The size table, falling to about 0.45 at
// step 11, is filled before the first insect needs it.
int SwarmEmit(CParticle& e, SSingleParticle& p, int attempt) {
  if (e.sources.size() < size_t(kSwarmSize)) return 0;
  if (attempt == 0 && e.Count() < kSwarmSize)
    for (int k = 0; k < 12; ++k) e.table[k] = std::pow(0.93f, float(k));
  if (e.Count() < kSwarmSize) {
    p.tag = e.Count();
    p.colour = 0x00FFFFFF;
    p.life = 15;
    p.frame = int32_t(e.R() & 3);
    p.size = 0;
    return 1;
  }
  const SParticleSource& s = e.sources[e.R() % uint32_t(kSwarmSize)];
  const int k = FlightStep(s);
  p.colour = kSwarmColours[k];
  // A trail speck does not outlast its insect's flight by more than a step. For an insect that is
  // gone this gives -12, so the first update removes the speck.
  p.life = std::min(5, s.counter + 1);
  p.frame = 4;
  p.tag = -1;
  // Places the speck somewhere along the insect's last move, which makes a streak instead of a
  // clump.
  const float back = e.U() - 1;
  p.position = Add(s.position, Mul(s.vector, back));
  p.size = 0.1f * e.baseSize * e.table[k];
  return 1;
}

int SwarmUpdate(CParticle& e, SSingleParticle& p) {
  if (p.tag < 0) {
    if (p.life-- <= 1) return 0;
    ++p.frame;
    p.colour = WithAlpha(p.colour, CParticle::Clamped(kSwarmAlpha, p.life));
    return 1;
  }
  if (size_t(p.tag) >= e.sources.size()) return 0;
  const SParticleSource& s = e.sources[size_t(p.tag)];
  if (s.counter == kInsectGone) return 0;
  const int k = FlightStep(s);
  p.frame = (p.frame + 1) & 3;
  p.position = s.position;
  p.size = 0.15f * e.baseSize * e.table[k];
  p.colour = WithAlpha(kSwarmColours[k], CParticle::Clamped(kSwarmAlpha, std::min(p.life, 9)));
  // After a restart the previous state is set to the new one, so nothing is drawn sweeping from
  // the old place to the new.
  if (s.vector.x == 0 && s.vector.y == 0 && s.vector.z == 0) {
    p.prevPosition = p.position;
    p.prevSize = p.size;
    p.prevColour = p.colour;
    p.prevFrame = p.frame;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Route dots: slots 6-8 the last point, slot 12 the colour.

uint32_t RouteColour(float mode, uint32_t kept) {
  if (mode == 0) return 0xB0B0B0;
  if (mode == 1) return 0x40FF40;
  if (mode == 2) return 0xFF8028;
  return kept;
}

// The route kind starts without records, so there is nothing to run this on until RouteEmit has
// made one. It then ends the emission.
void StopEmitting(CParticle& e, SParticleSource&) { e.m_Flags &= ~kParticleEmitting; }

// The attempt number is a look ahead in time: the unit is asked where it will be that many frames
// from now, up to extentY. Repeated points add no dot.
int RouteEmit(CParticle& e, SSingleParticle& p, int attempt) {
  if (e.sources.empty()) {
    SParticleSource s{};
    s.values[0] = s.values[1] = s.values[2] = -1;
    s.value = RouteColour(e.extentX, 0);
    e.sources.push_back(s);
  }
  auto* unit = dynamic_cast<CMapObject*>(e.attached);
  if (!unit || !(float(attempt) <= e.extentY)) return 0;
  SParticleSource& s = e.sources[0];
  Vec3 point;
  unit->GetTargetPoint(point, float(e.FrameNumber() + attempt));
  if (point.x == s.values[0] && point.y == s.values[1] && point.z == s.values[2]) return 0;
  s.values[0] = point.x;
  s.values[1] = point.y;
  s.values[2] = point.z;
  p.position = {point.x, point.y, e.WalkHeight(point.x, point.y) + 0.15f};
  p.size = 0.07f;
  p.frame = 15;
  p.frameTimer = attempt;
  // -10 means the life is still to be set. It depends on how many dots the route gets, which is
  // not known until all are out; frameTimer keeps the attempt for it.
  p.life = -10;
  p.colour = s.value & 0xFFFFFF;
  return 1;
}

int RouteUpdate(CParticle& e, SSingleParticle& p) {
  // Dots nearer the unit in time go first: of 100 dots, attempt 0 gets 7 steps, attempt 50 gets 11
  // and attempt 99 gets 14.
  if (p.life == -10) p.life = 8 * p.frameTimer / std::max(1, e.Count()) + 7;
  if (--p.life < 0) return 0;
  const float alpha = std::round(255 * CParticle::Clamped(kRouteFade, p.life));
  p.colour = WithAlpha(p.colour, AlphaByte(alpha));
  return 1;
}

// ---------------------------------------------------------------------------
// Destination marks: slots 6-8 the bridge plane's normal (8 inverted), slot 3
// its height, slot 12 the colour, slot 13 the steps.

void MarkSource(CParticle& e, SParticleSource& s) {
  // The first call stores the bridge plane under the mark and the second ends emission. An inverse
  // of 0 for an upright plane makes MarkUpdate treat it as level.
  if (s.counter == 0) {
    Vec3 normal;
    float height;
    e.BridgeSurface(e.lastPosition.x, e.lastPosition.y, normal, height);
    s.values[0] = normal.x;
    s.values[1] = normal.y;
    s.values[2] = normal.z != 0 ? 1 / normal.z : 0;
    s.vector.x = height;
  } else {
    e.m_Flags &= ~kParticleEmitting;
  }
  ++s.counter;
}

int MarkEmit(CParticle& e, SSingleParticle& p, int attempt) {
  if (e.sources.empty()) return 0;
  // Attempts 0 to 127 go once round the circle. From 128 on, each run of 32 fills one diagonal arm
  // from the centre out: attempt 140 is arm 0 at 12/31 of the full speed.
  if (attempt < 128) {
    const float a = 0.049140625f * float(attempt);
    p.velocity = {0.1f * std::cos(a), 0.1f * std::sin(a), 0};
  } else {
    const int arm = std::min((attempt - 128) / 32, 3);
    const float b = float(attempt & 31) * 0.1f / 31;
    p.velocity = {b * kCrossArms[arm][0], b * kCrossArms[arm][1], 0};
  }
  p.size = 0;
  p.life = 6;
  p.frame = 15;
  p.colour = e.sources[0].value & 0xFFFFFF;
  p.aux[0] = 0.07f;
  p.aux[1] = 1;
  return 1;
}

int MarkUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life < 0 || e.sources.empty()) return 0;
  const SParticleSource& s = e.sources[0];
  p.colour = WithAlpha(p.colour, CParticle::Clamped(kMarkAlpha, p.life));
  p.position = Add(p.position, p.velocity);
  // Solves the plane for the height at this point. With a normal of (0.6, 0, 0.8) the stored
  // inverse is 1.25, so 2 units along x lower it by 1.5. The higher of plane and ground wins,
  // which keeps marks on top of a bridge.
  const float plane =
      s.vector.x -
      ((p.position.x - e.lastPosition.x) * s.values[0] + (p.position.y - e.lastPosition.y) * s.values[1]) * s.values[2];
  p.position.z = std::max(e.GroundHeight(p.position.x, p.position.y) + 0.1f, plane + 0.1f);
  p.size = p.aux[0];
  // Six steps, each 5% longer than the last, carry the ring out to a radius of about 0.68.
  p.velocity = Mul(p.velocity, 1.05f);
  p.aux[0] *= p.aux[1];
  return 1;
}

}  // namespace

void SetupColumnParticle(CParticle& e) {
  const int32_t kind = e.GetKind();
  switch (kind) {
    case 0x200A:
    case 0x2050: {
      const bool carried = kind == 0x2050;
      ApplyParticleParams(e, {.count = 4, .max = 800, .growth = 0.2f});
      if (carried) e.attachPart = 7;
      // The dust takes the main light's colour, faint.
      e.frameTime = int32_t(0x19000000u | (carried ? 0 : e.MainLightRGB()));
      e.sources.assign(6, SParticleSource{});
      for (int i = 0; i < 6; ++i) e.sources[size_t(i)].position = {0, 0, 2.4f * float(i)};
      // TornadoSource, TornadoEmit and TornadoUpdate read these from record 0: slot 3 the column's
      // height, slot 4 the lean, slot 5 the factor on a particle's distance each step.
      e.sources[0].values[3] = carried ? 4.8f : 12.0f;
      e.sources[0].values[4] = carried ? 0 : 0.5f;
      e.sources[0].values[5] = carried ? 0.997f : 0.99f;
      e.emitFn = TornadoEmit;
      e.updateFn = TornadoUpdate;
      e.sourceFn = TornadoSource;
      break;
    }
    case 0x2019:
      ApplyParticleParams(e, {.count = 20, .max = 320, .frameTime = 1, .life = 14});
      e.sources.assign(1, SParticleSource{});
      e.emitFn = RingEmit;
      e.updateFn = RingUpdate;
      e.sourceFn = RingSource;
      break;
    case 0x203E:
      ApplyParticleParams(e, {.count = 50, .max = 800, .frameTime = 3, .life = 10});
      e.sources.assign(1, SParticleSource{});
      e.emitFn = PillarEmit;
      e.updateFn = PillarUpdate;
      e.sourceFn = PillarSource;
      break;
    case 0x203C:
      ApplyParticleParams(e, {.count = 100, .max = 800});
      e.sources.assign(size_t(kSwarmSize), SParticleSource{});
      e.emitFn = SwarmEmit;
      e.updateFn = SwarmUpdate;
      e.sourceFn = SwarmSource;
      break;
    case 0x2039:
      // No record is made here: RouteEmit adds it at the first emission, when it reads the colour
      // mode from extentX.
      ApplyParticleParams(e, {.count = 2500, .max = 2500});
      e.emitFn = RouteEmit;
      e.updateFn = RouteUpdate;
      e.sourceFn = StopEmitting;
      break;
    case 0x203A:
    case 0x203B: {
      // 128 points make the ring alone, 256 the ring with its four arms; MarkEmit tells them apart
      // by attempt number.
      const int32_t points = kind == 0x203A ? 128 : 256;
      ApplyParticleParams(e, {.count = points, .max = points});
      SParticleSource s{};
      s.value = kind == 0x203A ? 0x40FF40u : 0xFF4040u;
      e.sources.assign(1, s);
      e.emitFn = MarkEmit;
      e.updateFn = MarkUpdate;
      e.sourceFn = MarkSource;
      break;
    }
    default: break;
  }
}
