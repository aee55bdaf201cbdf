// Bursts carried by moving sources: an explosion thrown out along fifteen
// rays, fireworks, the hero-change flare, a light burst from the ground and
// a rolling ring of clay.
#include <algorithm>
#include <climits>
#include <cmath>

#include "environment/Particle.h"
#include "environment/ParticleTypes.h"
#include "platform/Crt.h"
#include "render/Camera.h"

using namespace particle_math;

namespace {

// Gives five particle kinds their emit, update and source functions, which SetupBurstParticle
// chooses by kind along with the parameters. The source functions advance the records in
// e.sources, such as a growing radius, a ray's direction or a countdown, and four of the five
// clear kParticleEmitting when their steps run out. The emit functions place new particles from
// those records, and the update functions move, fade and end them. Emit hands data to update
// through tag, aux, frameTimer and velocity, whose meaning changes from effect to effect, so each
// pair has to be changed together. Flare and light build their records on the first emission, the
// others at setup.
constexpr float kDegrees = 0.017453292f;
// Lies outside the -14 to 14 that ExplosionEmit draws for a tag. Being negative, it would pass for
// a puff, so ExplosionUpdate tests for it first.
constexpr int32_t kFlash = -1222;

const uint8_t kExplosionAlpha[16] = {255, 255, 207, 175, 128, 128, 128, 128, 128, 175, 207, 192, 128, 48, 0, 0};
const float kRingEasing[16] = {0,      0.025f, 0.056f, 0.092f, 0.136f, 0.188f, 0.251f, 0.326f,
                               0.417f, 0.525f, 0.656f, 0.812f, 1,      1,      1,      1};
const uint8_t kRingAlpha[16] = {0, 128, 255, 255, 255, 255, 255, 255, 255, 160, 80, 32, 0, 0, 0, 0};
const uint8_t kLightAlpha[16] = {0, 80, 176, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

// Both ends are included: 0 and 2 take the remainder by 3 and give 0, 1 or 2. b must not be a - 1,
// which would make the divisor zero.
int32_t RandomInt(const CParticle& e, int32_t a, int32_t b) { return a + int32_t(e.R() % uint32_t(b - a + 1)); }
// The signed view lets the fireworks wait pass from 0 to -1 and still compare as less than 2.
int32_t Steps(const SParticleSource& s) { return int32_t(s.value); }
Vec3 Values(const SParticleSource& s) { return {s.values[0], s.values[1], s.values[2]}; }
void SetValues(SParticleSource& s, const Vec3& v) {
  s.values[0] = v.x;
  s.values[1] = v.y;
  s.values[2] = v.z;
}
// The clamp stops a fade from wrapping: alpha 30 with step -48 gives 0, not a large unsigned
// value.
void FadeBy(SSingleParticle& p, int step) {
  p.colour = WithAlpha(p.colour, uint32_t(std::clamp(int(ParticleAlpha(p.colour)) + step, 0, 255)));
}
// Cycles the low two bits and keeps the rest, so frames run 8, 9, 10, 11 and then 8 again.
int NextInFour(int frame) { return (frame & ~3) | ((frame + 1) & 3); }

// ---------------------------------------------------------------------------
// Explosion: slot 6 the radius, 7 its step, 8 the step factor, 9 and 10 the
// debris frame and size switches, 12 the steps.

void ExplosionSource(CParticle& e, SParticleSource& s) {
  // The step is added before it shrinks. With the 0.4 and 0.7 from setup the radius goes 0.4,
  // 0.68, 0.876 and levels off near 1.33.
  s.values[0] += s.values[1];
  s.value = uint32_t(Steps(s) + 1);
  s.values[1] *= s.values[2];
  // True from the seventh step on, which ends the emission but leaves live particles to finish in
  // ExplosionUpdate.
  if (Steps(s) > 6) e.m_Flags &= ~kParticleEmitting;
  // The position is an offset from the emitter, so ExplosionEmit adds lastPosition to it. The move
  // uses the vector before it is slowed, and the steady loss in z bends the ray downwards.
  s.position = Add(s.position, Mul(s.vector, e.baseSize));
  s.vector = Mul(s.vector, 0.75f);
  s.vector.z -= 0.03f;
}

int ExplosionEmit(CParticle& e, SSingleParticle& p, int) {
  // Tags 0 to 14 are used directly as indexes below, so all fifteen rays have to exist.
  if (e.sources.size() < 15) return 0;
  const SParticleSource& first = e.sources[0];
  // Of the 29 possible results, 0 to 14 name a ray for debris and the 14 negative ones make a
  // puff.
  p.tag = int32_t(e.R() % 29) - 14;
  // The flash needs an emitter with no particles during step 1, so later particles of the same
  // step do not repeat it.
  if (e.Count() == 0 && Steps(first) == 1) {
    p.tag = kFlash;
    p.size = 0;
    p.frame = 15;
    return 1;
  }
  if (p.tag >= 0) {
    const SParticleSource& s = e.sources[size_t(p.tag)];
    const uint32_t r = e.R();
    // Setup draws values[3] from 0 to 5, so about one ray in six throws debris from frame 8 and
    // the rest start at 0 to 2.
    p.frame = s.values[3] == 0 ? 8 : int32_t(r % 3);
    const float d = e.U();
    // Sets the debris back by a random part of the ray's current move, which spreads it along the
    // path instead of bunching it at the tip. The size below shrinks with the same d.
    p.position = Sub(Add(e.lastPosition, s.position), Mul(s.vector, d * e.baseSize));
    const float f = e.RandomFloat(0.7f, 1.5f);
    // values[4] is 0 or 1 from setup, so a ray that drew 0 gives its debris no size.
    p.size = f * (0.3f - 0.15f * d) * (s.values[0] / 7 + 0.3f) * s.values[4] * e.baseSize;
    p.velocity = Mul(s.vector, e.baseSize);
    return 1;
  }
  p.life = 0;
  const Vec3 v = e.RandomInBall();
  // Measures depth in the ball: 1 at the centre, 0 at the surface.
  const float f = 1 - Dot(v, v);
  p.position = Add(e.lastPosition, Mul(v, e.baseSize * first.values[0]));
  p.velocity = Mul(v, first.values[1] * e.baseSize);
  p.size = 0;
  // The division is between integers, so c stays at 0.2 through step 6. A puff then counts as
  // outer when f is below 0.2, which means its squared distance from the centre is above 0.8.
  const float c = float(Steps(first) / 7) + 0.2f;
  // Drawn in this order: the frame (inner puffs only), the size, the rate.
  if (f < c) {
    p.frame = 8;
    const float grow = e.RandomFloat(0.8f, 1.2f);
    p.aux[0] = grow * first.values[0] * e.baseSize * 0.6f;
    p.aux[1] = 8;
    p.aux[2] = e.RandomFloat(0.35f, 0.7f);
  } else {
    p.frame = RandomInt(e, 0, 2);
    const float grow = e.RandomFloat(0.8f, 1.2f);
    p.aux[0] = grow * first.values[0] * e.baseSize * 0.6f;
    p.aux[1] = float(p.frame);
    const float rate = e.RandomFloat(0.35f, 0.7f);
    // Here f / c is at least 1, so an inner puff gains 0.35 or more on its frame rate. It starts
    // at frame 0 to 2 and has further to run to frame 14 than an outer puff starting at 8.
    p.aux[2] = 0.5f * rate + 0.35f * f / c;
  }
  return 1;
}

int ExplosionUpdate(CParticle& e, SSingleParticle& p) {
  const SParticleSource& first = e.sources[0];
  if (p.tag == kFlash) {
    // The flash keeps frame 15, so this swaps its size between zero and 2.3 times the base size on
    // successive updates, until step 3.
    if (p.frame >= 14) p.size = p.size == 0 ? 2.3f * e.baseSize : 0;
    return Steps(first) < 3 ? 1 : 0;
  }
  if (p.tag >= 0) {
    const int old = p.frame++;
    // Frames form two runs of eight, and debris stops at the seventh frame of its run: starting at
    // 0 it ends when the old frame is 6, starting at 8 when it is 14.
    if ((old & 7) == 6) return 0;
    p.colour = 0xFFFFFFFF;
    p.position = Add(p.position, p.velocity);
    p.velocity = Mul(p.velocity, 0.7f);
    p.size *= 0.8f;
    return 1;
  }
  ++p.life;
  p.position = Add(p.position, p.velocity);
  // The size is written back to aux[0], so the growth compounds, at 1% an update in the low frames
  // and 3% from frame 8.
  p.size = p.aux[0] * (p.frame < 8 ? 1.01f : 1.03f);
  p.aux[0] = p.size;
  p.aux[1] += p.aux[2];
  p.aux[2] *= 1.02f;
  // aux[1] is the frame with its fraction, which lets the rate be less than one frame an update. A
  // value that is not finite becomes 14 and so ends the puff below instead of reaching the
  // rounding.
  p.frame = std::isfinite(p.aux[1]) ? std::clamp(plat::RoundToInt(p.aux[1]), 0, 1 << 20) : 14;
  if (p.frame >= 14) return 0;
  // The damping is tied to the radius step's factor: 0.7 from setup gives 0.67 here, so puffs slow
  // slightly faster than the radius step does.
  p.velocity = Mul(p.velocity, first.values[2] - 0.03f);
  p.colour = WithAlpha(0xFFFFFF, CParticle::Clamped(kExplosionAlpha, p.frame));
  return 1;
}

// ---------------------------------------------------------------------------
// Fireworks: slots 0-2 the burst's azimuth, tilt and speed, 12 the wait,
// 13 the sparks left.

void FireworksSource(CParticle& e, SParticleSource& s) {
  if (s.counter < 1) {
    // A wait of n costs n - 1 idle calls: from 3, two calls return early and the third begins a
    // burst. The zeroed records from setup therefore begin at once.
    const int32_t wait = Steps(s);
    s.value = uint32_t(wait - 1);
    if (wait >= 2) return;
    s.counter = int32_t(e.R() % 7) + 1;
    // The position slots hold angles and a speed here, not a place. FireworksEmit turns them into
    // a direction.
    s.position.x = e.RandomFloat(0, 360) * kDegrees;
    s.position.y = e.RandomFloat(0, 10) * kDegrees;
    s.position.z = e.RandomFloat(0.4f, 1.0f);
  }
  if (s.counter >= 1) {
    // The next wait, 3 to 36, is drawn as the last spark step is used up, so the counter is 0 when
    // the waiting branch next runs.
    if (s.counter == 1) s.value = e.R() % 34 + 3;
    --s.counter;
  }
}

int FireworksEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.sources.size() < 3) return 0;
  // The first particle becomes a glow at the emitter, which flickers in FireworksUpdate for as
  // long as emission lasts.
  if (e.Count() == 0) {
    p.tag = 1;
    p.frame = 15;
    p.size = 0;
    return 1;
  }
  p.tag = 0;
  const SParticleSource& s = e.sources[e.R() % 3];
  p.frame = int32_t(e.R() % 12);
  const float h = 0.2f * e.baseSize;
  // A waiting source gives a tiny speck with life 1, which the first update takes to 0 and ends.
  if (s.counter < 1) {
    p.life = 1;
    p.position.x += e.RandomFloat(e.spreadMin.x / 2, e.spreadMax.x / 2);
    p.position.y += e.RandomFloat(e.spreadMin.y / 2, e.spreadMax.y / 2);
    p.size = 0.01f * e.baseSize;
    return 1;
  }
  // A spark is not timed by life but by its fade of 9 an update: from alpha 255 it reaches 3 after
  // 28 updates, and the next one ends it.
  p.life = INT_MAX;
  const float a1 = e.RandomFloat(-20, 20) * kDegrees + s.position.x;
  const float a2 = e.RandomFloat(-10, 10) * kDegrees + s.position.y;
  const float o = e.RandomFloat(-0.1f, 0.1f) + s.position.z;
  // The true move goes in aux[3] to aux[5], because velocity.x is used below for the size. A tilt
  // near zero sends most of the speed upwards.
  p.aux[3] = o * e.growth * std::sin(a2) * std::sin(a1);
  p.aux[4] = o * e.growth * std::sin(a2) * std::cos(a1);
  p.aux[5] = o * e.growth * std::cos(a2);
  p.position.x += e.RandomFloat(e.spreadMin.x, e.spreadMax.x);
  p.position.y += e.RandomFloat(e.spreadMin.y, e.spreadMax.y);
  p.position.z += e.RandomFloat(e.spreadMin.z, e.spreadMax.z);
  p.size = 0;
  p.velocity.x = h;
  return 1;
}

int FireworksUpdate(CParticle& e, SSingleParticle& p) {
  if (p.tag == 1) {
    if (!e.IsEmitting()) return 0;
    p.size = e.RandomFloat(0.03f, 0.3f) * e.baseSize;
    return 1;
  }
  if (ParticleAlpha(p.colour) <= 9 || --p.life <= 0) return 0;
  p.frame = NextInFour(p.frame);
  p.velocity.x *= 0.9f;
  p.size = p.velocity.x;
  p.position = Add(p.position, {p.aux[3], p.aux[4], p.aux[5]});
  FadeBy(p, -9);
  // Gravity scales with growth as the launch speed does, so growth cancels out of the timing: a
  // spark launched straight up at speed 1 stops rising after about 17 updates.
  p.aux[5] -= 0.06f * e.growth;
  return 1;
}

// ---------------------------------------------------------------------------
// Hero-change flare: slot 0 the radius, 2 the height, 6-8 the start, 13 the step.

void FlareSource(CParticle& e, SParticleSource& s) {
  const int32_t step = s.counter;
  // Step 0 comes once per record, so kind 0x200E shakes the camera a single time and 0x2052 not at
  // all.
  if (step == 0 && e.GetKind() == 0x200E) g_Camera.AddShake(e.lastPosition, 5.0f, e.baseSize, 0.25f);
  ++s.counter;
  // The logarithm makes the radius widen quickly and then slowly: about 0.14 of the base size at
  // step 0 and 0.69 at step 29. Height rises evenly, to 3.6 base sizes after 30 steps.
  s.position.x = std::log(float(step) + 2) * 0.2f * e.baseSize;
  s.position.z += 0.12f * e.baseSize;
  if (step >= 29) e.m_Flags &= ~kParticleEmitting;
}

int FlareEmit(CParticle& e, SSingleParticle& p, int) {
  // The record is made here rather than at setup, so the start stored in its values is the
  // emitter's place at the first emission.
  if (e.sources.empty()) {
    SParticleSource s{};
    SetValues(s, e.lastPosition);
    e.sources.push_back(s);
  }
  const SParticleSource& s = e.sources[0];
  const float u0 = e.U();
  const float sx = e.S();
  const float sy = e.S();
  const float u = e.U();
  const Vec3 n = Normalise({sx, sy, 0.1f + 0.9f * u});
  const float t = s.position.x * (0.8f + 0.4f * u0);
  const Vec3 out = {n.x, n.y, n.z + 0.12f};
  p.position = Add(Add(e.lastPosition, Mul(out, t)), {0, 0, s.position.z});
  const Vec3 drift = Mul(out, 0.06f * e.baseSize);
  p.aux[3] = drift.x;
  p.aux[4] = drift.y;
  p.aux[5] = drift.z;
  p.size = (0.008f * float(s.counter) + 0.1f) * e.baseSize;
  // Setting bit 4 gives a life of 16 to 19.
  p.life = int32_t(e.R() & 3) | 16;
  p.frameTimer = 2;
  p.colour = 0x40FFFFFF;
  // Later particles start further into the animation: 0 or 1 at counter 0, but 2 to 4 at counter
  // 30.
  p.frame = std::max(0, int32_t(e.R() % 3) + s.counter / 10 - 1);
  return 1;
}

int FlareUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0 || e.sources.empty()) return 0;
  const SParticleSource& s = e.sources[0];
  if (p.frame < 14) {
    // The first frame change takes two updates, the later ones one each.
    if (--p.frameTimer <= 0) {
      ++p.frame;
      p.frameTimer = 1;
    }
    if (p.frame < 8) p.size *= 1.1f;
  }
  const int alpha = int(ParticleAlpha(p.colour));
  // Alpha climbs 64, 128, 192, 255 after emission, then the last four updates take it to 191, 127,
  // 63 and 0.
  if (p.life <= 4)
    FadeBy(p, -64);
  else
    p.colour = WithAlpha(p.colour, alpha < 192 ? uint32_t(alpha + 64) : 255u);
  p.position = Add(p.position, {p.aux[3], p.aux[4], p.aux[5]});
  for (int i = 3; i < 6; ++i) p.aux[i] *= 0.7f;
  const Vec3 start = Values(s);
  // Once the rising flare is higher than the particle, both measured from the start, the particle
  // is drawn in towards the vertical axis. The test on d avoids dividing by zero on that axis.
  if (s.position.z > p.position.z - start.z) {
    const float dx = p.position.x - start.x, dy = p.position.y - start.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d > 0) {
      p.aux[3] -= 0.02f * e.baseSize * dx / d;
      p.aux[4] -= 0.02f * e.baseSize * dy / d;
    }
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Light burst: slots 6-8 a source's previous position, 12 (source 0) the
// column emissions made, 13 the steps.

void LightSource(CParticle& e, SParticleSource& s) {
  e.emitCount = 50;
  // The old position has to be saved before the move, since LightEmit spreads trail sparks between
  // the two.
  SetValues(s, s.position);
  s.position = Add(s.position, s.vector);
  s.vector.z -= 0.075f;
  if (++s.counter > 10) e.m_Flags &= ~kParticleEmitting;
}

int LightEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.sources.empty()) {
    // Source 0 starts at the emitter. The other nine start on the ground around it, 0.3 higher,
    // and are thrown outwards and up.
    e.sources.assign(10, SParticleSource{});
    e.sources[0].position = e.lastPosition;
    SetValues(e.sources[0], e.lastPosition);
    for (size_t i = 1; i < 10; ++i) {
      const Vec3 d = e.RandomInDiscPolar();
      SParticleSource& s = e.sources[i];
      s.position = Add(e.lastPosition, {0.3f * e.baseSize * d.x, 0.3f * e.baseSize * d.y, 0});
      s.position.z = e.GroundHeight(s.position.x, s.position.y) + 0.3f;
      s.vector = Mul(Normalise({d.x, d.y, 0.5f}), 0.5f);
      SetValues(s, s.position);
    }
  }
  SParticleSource& first = e.sources[0];
  const int32_t k = Steps(first);
  // The first twenty emissions come in pairs, one pair per source: k = 7 gives source 3 and tag 4.
  // The even one follows its source, the odd one is a wide glow that LightUpdate ends on its first
  // update.
  if (k < 20) {
    first.value = uint32_t(k + 1);
    p.tag = k / 2 + 1;
    p.life = 10;
    p.frame = 0;
    p.position = e.sources[size_t(k / 2)].position;
    p.size = 0;
    p.aux[0] = 0.1f;
    p.frameTimer = 0;
    if (k & 1) {
      p.frameTimer = 1;
      const float u = e.U();
      p.aux[0] = k / 2 == 0 ? 0.4f * e.baseSize : 0.2f * e.baseSize * (0.5f + 0.9f * u);
      p.frame = int32_t(e.R() & 3) | 12;
      p.size = p.aux[0];
    }
    return 1;
  }
  p.tag = 0;
  // With 200 particles alive or from step 5, new ones become trail sparks instead of ground puffs.
  if (e.Count() > 199 || first.counter > 4) {
    p.frame = 1;
    p.life = 6;
    p.frameTimer = 1;
    const float u = e.U();
    p.aux[0] = 0.06f + 0.03f * u;
    const SParticleSource& s = e.sources[e.R() % 10];
    const float t = e.U();
    // velocity stores a world point on the source's last move, not a speed. LightUpdate copies it
    // into position.
    p.velocity = Add(Mul(Values(s), 1 - t), Mul(s.position, t));
    return 1;
  }
  p.colour = 0x40FFFFFF;
  p.frame = 8;
  const float u = e.U();
  const float angle = e.RandomFloat(0, 6.28f);
  // Squaring u pushes q towards 1, so puffs crowd the outer part of the disc. Those near the
  // centre sit higher, live longer (9 against 6) and are larger.
  const float q = 1 - u * u;
  const float ox = 0.3f * e.baseSize * q * std::cos(angle), oy = 0.3f * e.baseSize * q * std::sin(angle);
  p.aux[3] = ox;
  p.aux[4] = oy;
  p.aux[5] = 0;
  p.position = Add(first.position, {ox, oy, 0.1f * e.baseSize * (1 - q)});
  p.life = plat::RoundToInt(9 - 3 * q);
  p.frameTimer = 0;
  p.aux[0] = e.RandomFloat(0.1f, 0.14f) * (2 - q) * e.baseSize;
  return 1;
}

int LightUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life < 0) return 0;
  if (p.tag >= 1) {
    if (size_t(p.tag) > e.sources.size()) return 0;
    if (p.frameTimer == 0) {
      p.position = e.sources[size_t(p.tag) - 1].position;
      p.size = p.aux[0];
      return 1;
    }
    if (p.size != 0) return 0;
    p.size = p.aux[0];
    e.emitCount = 50;
    return 1;
  }
  p.colour = WithAlpha(0xFFFFFF, uint32_t(CParticle::Clamped(kLightAlpha, p.life)) >> 2);
  // The starting frame decides the branch. A trail spark begins at 1 with life 6 and gets no
  // further than frame 7, while a puff begins at 8 and cycles through 8 to 11.
  if (p.frame < 8) {
    ++p.frame;
    p.position = p.velocity;
    p.size = p.aux[0];
    p.aux[0] *= 0.9f;
    return 1;
  }
  p.frame = NextInFour(p.frame);
  p.position = Add(p.position, {p.aux[3], p.aux[4], p.aux[5]});
  p.size = p.aux[0];
  p.aux[0] *= 0.9f;
  // The drift starts equal to the puff's own offset and keeps 0.6 of itself each time, so without
  // a cut-off it would carry the puff 2.5 offsets further out.
  for (int i = 3; i < 6; ++i) p.aux[i] *= 0.6f;
  return 1;
}

// ---------------------------------------------------------------------------
// Clay ring: slots 0-2 a source's position, 3-5 its previous one, 6-8 its
// direction, 13 the countdown.

void ClaySource(CParticle& e, SParticleSource& s) {
  const int32_t k = --s.counter;
  if (k < 0) {
    e.m_Flags &= ~kParticleEmitting;
    return;
  }
  // Keeps the old position for the trail, so it must come before the new one is worked out.
  s.vector = s.position;
  // The countdown starts at 14, so the first step has k = 13 and reads entry 1, 0.025. A negative
  // base size reads the table backwards and the ring closes in instead of opening.
  const float f = e.baseSize >= 0 ? CParticle::Clamped(kRingEasing, 14 - k) : CParticle::Clamped(kRingEasing, k);
  const Vec3 d = Values(s);
  s.position = Add(e.lastPosition, Mul(d, e.baseSize * f));
  s.position.z = e.GroundHeight(s.position.x, s.position.y) + 1.0f;
  // Turns the direction by about 18 degrees for the next step. The squares of 0.95 and 0.31225 add
  // up to 1, so its length does not drift.
  SetValues(s, {0.95f * d.x + 0.31225f * d.y, 0.95f * d.y - 0.31225f * d.x, d.z});
  if (s.vector.x == 0 && s.vector.y == 0) s.vector = s.position;
}

int ClayEmit(CParticle& e, SSingleParticle& p, int attempt) {
  if (e.sources.size() < 10) return 0;
  const SParticleSource& first = e.sources[0];
  p.colour = WithAlpha(0xFFFFFF, CParticle::Clamped(kRingAlpha, first.counter));
  p.frame = 1;
  // On the first step, when the counter is 13, the first ten attempts make one head per source.
  // Frame 0 marks a head for ClayUpdate.
  if (first.counter == 13 && attempt < 10) {
    p.tag = attempt;
    p.position = e.sources[size_t(attempt)].position;
    p.size = 0.2f;
    p.frame = 0;
    return 1;
  }
  const SParticleSource& s = e.sources[e.R() % 10];
  const float t = e.U();
  p.life = 5;
  // A fixed world point between the source's previous and present positions, to which ClayUpdate
  // adds the shrinking jitter in aux.
  p.velocity = Add(Mul(s.position, t), Mul(s.vector, 1 - t));
  for (int i = 2; i >= 0; --i) {
    const float u = e.U();
    p.aux[i] = u * 0.2f - 0.1f;
  }
  p.position = s.vector;
  p.size = 0.1f;
  return 1;
}

int ClayUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0 || e.sources.size() < 10) return 0;
  if (p.frame == 0) {
    p.position = e.sources[size_t(std::clamp(p.tag, 0, 9))].position;
    p.size = 0.2f;
    // Heads take their alpha from the countdown: 0 at 13 and 12, 32 at 11, full from 8 down to 2,
    // then 128 and 0.
    p.colour = WithAlpha(p.colour, CParticle::Clamped(kRingAlpha, e.sources[0].counter));
    return 1;
  }
  if (!ParticleFrames(e, p)) return 0;
  for (int i = 0; i < 3; ++i) p.aux[i] *= 0.9f;
  p.position = Add(p.velocity, {p.aux[0], p.aux[1], p.aux[2]});
  p.size *= 0.9f;
  FadeBy(p, -48);
  return 1;
}

}  // namespace

void SetupBurstParticle(CParticle& e) {
  switch (e.GetKind()) {
    case 0x2002:
      ApplyParticleParams(e, {.count = 60,
                              .max = 600,
                              .frameTime = 1,
                              .life = 15,
                              .size = 0.6f,
                              .growth = 1.0f,
                              .damping = 0.8f,
                              .spreadMin = {-0.02f, -0.02f, -0.02f},
                              .spreadMax = {0.02f, 0.02f, 0.02f}});
      // The count has to match the tag range in ExplosionEmit. The radius in values[0] starts at
      // zero.
      e.sources.assign(15, SParticleSource{});
      for (SParticleSource& s : e.sources) {
        const Vec3 d = e.RandomDirectionNear({0, 0, 0.7f});
        const float f = e.RandomFloat(0.8f, 1.2f);
        s.vector = Mul(d, f * 0.8f);
        s.values[1] = 0.4f;
        s.values[2] = 0.7f;
        s.values[3] = float(RandomInt(e, 0, 5));
        s.values[4] = float(RandomInt(e, 0, 1));
      }
      e.emitFn = ExplosionEmit;
      e.updateFn = ExplosionUpdate;
      e.sourceFn = ExplosionSource;
      break;
    case 0x2009:
      ApplyParticleParams(e, {.chance = 88,
                              .count = 20,
                              .frameTime = 100,
                              .growth = 0.3f,
                              .spreadMin = {-0.1f, -0.1f, -0.02f},
                              .spreadMax = {0.1f, 0.1f, 0.02f}});
      e.sources.assign(3, SParticleSource{});
      e.emitFn = FireworksEmit;
      e.updateFn = FireworksUpdate;
      e.sourceFn = FireworksSource;
      break;
    case 0x200E:
    case 0x2052:
      ApplyParticleParams(e, {.count = 10, .max = 4000, .frameTime = 1, .growth = 1.0f});
      e.emitFn = FlareEmit;
      e.updateFn = FlareUpdate;
      e.sourceFn = FlareSource;
      break;
    case 0x2030:
      ApplyParticleParams(e, {.chance = 88,
                              .count = 250,
                              .max = 600,
                              .frames = 15,
                              .frameTime = 1,
                              .life = 15,
                              .spreadMin = {-0.2f, -0.2f, -0.2f},
                              .spreadMax = {0.2f, 0.2f, 0.2f}});
      e.emitFn = LightEmit;
      e.updateFn = LightUpdate;
      e.sourceFn = LightSource;
      break;
    case 0x2018:
      ApplyParticleParams(e, {.count = 80, .frameTime = 2, .life = 15});
      e.sources.assign(10, SParticleSource{});
      for (size_t i = 0; i < 10; ++i) {
        SParticleSource& s = e.sources[i];
        // Ten unit directions 36 degrees apart. ClaySource scales them by the base size.
        SetValues(s, {std::sin(0.62832f * float(i)), std::cos(0.62832f * float(i)), 0});
        s.position = s.vector = e.m_Position;
        s.counter = 14;
      }
      e.emitFn = ClayEmit;
      e.updateFn = ClayUpdate;
      e.sourceFn = ClaySource;
      break;
    default: break;
  }
}
