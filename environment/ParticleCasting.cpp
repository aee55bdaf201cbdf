// Casting: sparks drawn in to the casting hand along wandering streams,
// turning rings of points shedding rising sparks, a teleport column and two
// sparks spiralling up the body.
#include <algorithm>
#include <cmath>

#include "environment/Particle.h"
#include "environment/ParticleTypes.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"

using namespace particle_math;

namespace {

// Sets up three groups of casting effects and the teleport column, each with an emit, an update
// and a source function that SetupCastingParticle installs by kind. The first emissions need an
// attached object, whose bounds give the scale of the records in e.sources. After that the source
// functions turn or drift the records, while emit scatters sparks along them and update moves and
// fades each spark. Some particles are heads that stay on a record or at the hand, told apart from
// sparks by their tag. Stream, column and spiral sparks are stored relative to lastPosition and
// move with it, but ring sparks keep world positions.
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;

const uint8_t kStreamFade[7] = {0, 32, 64, 112, 160, 208, 255};
const uint8_t kCrownStreamAlpha[15] = {0, 32, 64, 112, 160, 208, 255, 255, 224, 192, 128, 64, 32, 16, 0};
const uint8_t kStreamAlpha[16] = {0, 255, 255, 255, 255, 255, 255, 255, 224, 192, 128, 64, 32, 16, 0, 0};
const uint8_t kRingAlpha[20] = {0,   0,   32,  64,  112, 160, 208, 255, 255, 255,
                                255, 255, 255, 255, 207, 159, 111, 63,  15,  0};
const uint8_t kColumnAlpha[14] = {0, 15, 63, 111, 159, 207, 255, 255, 255, 255, 255, 255, 255, 208};
const uint8_t kSpiralAlpha[32] = {0,   32,  64,  128, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};

void SetAlpha(SSingleParticle& p, uint32_t alpha) { p.colour = WithAlpha(p.colour, std::min(alpha, 255u)); }

// The caster's size: a unit's own, else 0.8 of its bounds' radius.
float CasterSize(const CParticle& e, float radius) {
  CObject3D* object = e.attached;
  // An object that fails either the class test or the cast falls through to the size taken from
  // its bounds.
  if (object && object->GetClassId() == kParticleUnitClassId)
    if (auto* unit = dynamic_cast<CUnit*>(object)) return unit->GetSize();
  return 0.8f * radius;
}

// ---------------------------------------------------------------------------
// Streams: record 0 the controls (slot 0 marks it, 3 the growth, 6 the
// reach, 7 the size factor, 12 the alpha cap, 13 its countdown); the others
// a stream's direction point (slots 6-8) and drift (9-11).

int StreamEmit(CParticle& e, SSingleParticle& p, int) {
  const int32_t kind = e.GetKind();
  const bool crown = kind == 0x202A;
  if (e.sources.empty()) {
    if (!e.attached) return 0;
    Vec3 centre;
    float radius;
    e.GetObjectBounds(centre, radius);
    const float reach = (crown ? 2 : 3) * CasterSize(e, radius);
    // particleLife serves here as the number of streams, so the 5 from setup makes five streams
    // plus the control record.
    const int streams = std::clamp(e.particleLife, 1, 64);
    e.sources.assign(size_t(streams) + 1, SParticleSource{});
    SParticleSource& controls = e.sources[0];
    // A non-zero position.x marks the control record. Streams leave it at 0, which is how
    // StreamSource tells them apart.
    controls.position.x = 1;
    controls.values[0] = reach;
    controls.values[1] = crown ? 0.07f : 0.08f;
    controls.vector.x = crown ? 1.05f : 1.07f;
    controls.value = 255;
    controls.counter = 6;
    for (size_t i = 1; i < e.sources.size(); ++i) {
      SParticleSource& s = e.sources[i];
      const Vec3 point = Mul(e.RandomInBall(), 10);
      const Vec3 drift = Mul(e.RandomInBall(), 0.1f);
      s.values[0] = point.x;
      s.values[1] = point.y;
      s.values[2] = point.z;
      s.values[3] = drift.x;
      s.values[4] = drift.y;
      s.values[5] = drift.z;
    }
    // For the crown kind, the emission that builds the records also yields the one glow with tag
    // 1, and sparks follow from the next.
    if (crown) {
      p.colour = 0x00FFFFFF;
      p.frame = 0;
      p.tag = 1;
      p.size = 0;
      return 1;
    }
  }
  const SParticleSource& controls = e.sources[0];
  const int streams = int(e.sources.size()) - 1;
  p.colour = 0x00FFFFFF;
  p.frame = 14;
  p.life = 13;
  p.tag = 0;
  p.frameTimer = 1;
  Vec3 v = {0, 0, 1};
  // Rejects points outside the unit ball so that directions are not biased towards the cube's
  // corners. After ten misses v stays pointing straight up.
  for (int tries = 0; tries < 10; ++tries) {
    const float x = e.S();
    const float y = e.S();
    const float z = e.S();
    const float l = x * x + y * y + z * z;
    if (l > 0 && l <= 1) {
      v = {x, y, z};
      break;
    }
  }
  // frameTime serves as a weight. With 5 and five streams g runs from 0 to 25: 0 leaves the
  // direction free, and each stream owns five of the other values. With frameTime 1 the free share
  // rises to one in six.
  const uint32_t weight = uint32_t(std::clamp(e.frameTime, 0, 1000)) * uint32_t(streams) + 1;
  const uint32_t g = e.R() % weight;
  if (g > 0) {
    const SParticleSource& s = e.sources[size_t((g - 1) % uint32_t(streams)) + 1];
    // Stream points start up to 10 units from the origin and v is at most 1 long, so after
    // normalising, the sparks gather closely about the stream's direction.
    v = Add(v, {s.values[0], s.values[1], s.values[2]});
  }
  p.velocity = Normalise(v);
  p.aux[0] = 0.6f * controls.values[0];
  // Sparks move inwards for 12 updates, so one with a thirteenth step ends almost at the hand,
  // while a crown spark stops a little over halfway in.
  p.aux[1] = p.aux[0] / (crown ? 26 : 13);
  p.aux[2] = controls.vector.x;
  p.position = Add(e.lastPosition, Mul(p.velocity, p.aux[0]));
  const float u = e.U();
  p.size = p.aux[0] * controls.values[1] * (0.6f + 0.8f * u);
  return 1;
}

void StreamSource(CParticle& e, SParticleSource& s) {
  if (s.position.x == 0) {
    for (int i = 0; i < 3; ++i) s.values[i] += s.values[i + 3];
    for (int i = 0; i < 3; ++i) {
      const float jitter = e.RandomFloat(-0.1f, 0.1f);
      // The drift loses 5% a step and is pulled weakly back towards the origin, so the random
      // jitter makes the streams wander without running away.
      s.values[i + 3] = 0.95f * s.values[i + 3] - 0.0005f * s.values[i] + jitter;
    }
    return;
  }
  // The countdown starts when emission stops or the object is gone. It then takes six steps
  // through 208, 160, 112, 64, 32 and 0.
  if (e.IsEmitting() && e.attached) return;
  s.counter = std::max(0, s.counter - 1);
  s.value = CParticle::Clamped(kStreamFade, s.counter);
}

int StreamUpdate(CParticle& e, SSingleParticle& p) {
  if (e.sources.empty()) return 0;
  const SParticleSource& controls = e.sources[0];
  // A zero cap ends the glow and all sparks together, once the fade in StreamSource is done.
  if (controls.value == 0) return 0;
  if (p.tag == 1) {
    p.position = e.lastPosition;
    p.size = e.RandomFloat(0.85f, 1.15f) * 0.3f * controls.values[0];
    SetAlpha(p, controls.value);
    return 1;
  }
  if (--p.life <= 0) return 0;
  const uint32_t alpha =
      e.GetKind() == 0x202A ? CParticle::Clamped(kCrownStreamAlpha, p.life) : CParticle::Clamped(kStreamAlpha, p.life);
  SetAlpha(p, std::min(controls.value, alpha));
  --p.frame;
  // Undoes the frame step at life 12, 8 and 4, so kind 0x2027 goes from frame 14 down to 5 rather
  // than to 2.
  if (e.GetKind() == 0x2027 && p.life % 4 == 0) ++p.frame;
  p.aux[0] -= p.aux[1];
  p.position = Add(e.lastPosition, Mul(p.velocity, p.aux[0]));
  p.size *= p.aux[2];
  return 1;
}

// ---------------------------------------------------------------------------
// Turning rings: a point's slots 0-2 its position, 3 and 4 the spin, 5 its
// rise unit, 6 and 7 its offset, 8 its height, 9-11 its previous position.

Vec3 Previous(const SParticleSource& s) { return {s.values[3], s.values[4], s.values[5]}; }

int RingEmit(CParticle& e, SSingleParticle& p, int) {
  const int32_t kind = e.GetKind();
  const size_t points = size_t(std::clamp(e.particleLife, 1, 64));
  // Each emission adds one missing point together with its head, and sparks start when all the
  // points exist.
  if (e.sources.size() < points) {
    if (!e.attached) return 0;
    float ring, unit;
    if (e.sources.empty()) {
      Vec3 centre;
      float radius;
      e.GetObjectBounds(centre, radius);
      ring = 0.5f * radius;
      unit = radius;
    } else {
      const SParticleSource& first = e.sources[0];
      // Later points take their measures from the first one instead of the bounds. Turning keeps
      // the ring's radius, and fabs removes the sign that marks a falling kind.
      ring = std::sqrt(first.values[0] * first.values[0] + first.values[1] * first.values[1]);
      unit = std::fabs(first.vector.z);
    }
    const size_t k = e.sources.size();
    const bool low = kind == 0x202C;
    const float spin = kind == 0x202B || kind == 0x202D ? 0.3f : 0.5f;
    const float angle = kTwoPi * float(k) / float(points);
    SParticleSource s{};
    s.values[0] = ring * std::cos(angle);
    s.values[1] = ring * std::sin(angle);
    s.values[2] = (low ? 1.6f : 0.4f) * unit;
    s.position = Add(e.lastPosition, {s.values[0], s.values[1], s.values[2]});
    // Previous and present positions start equal, so the first stretch of trail has no length.
    s.values[3] = s.position.x;
    s.values[4] = s.position.y;
    s.values[5] = s.position.z;
    // Kind 0x202C starts high, at 1.6 units, and its negative unit makes the sparks sink. The
    // others start at 0.4 and rise.
    s.vector = {std::cos(spin), std::sin(spin), (low ? -1.0f : 1.0f) * unit};
    s.counter = 1;
    e.sources.push_back(s);
    // The added 1 keeps the head of point 0 negative too. RingUpdate undoes it: -1 is point 0 and
    // -2 is point 1.
    p.tag = -int32_t(k + 1);
    p.frameTimer = 1;
    p.frame = 0;
    p.life = 6;
    p.size = 0;
    return 1;
  }
  const uint32_t pick = e.R() % uint32_t(points);
  const SParticleSource& s = e.sources[pick];
  const float u = e.U();
  p.frame = 1;
  p.frameTimer = 1;
  p.life = 28;
  p.tag = int32_t(pick);
  p.aux[1] = 1.03f;
  const float rise = e.U();
  p.aux[2] = s.vector.z * 0.03f * (0.85f + 0.35f * rise);
  const float jx = e.RandomFloat(e.spreadMin.x, e.spreadMax.x);
  const float jy = e.RandomFloat(e.spreadMin.y, e.spreadMax.y);
  const float jz = e.RandomFloat(e.spreadMin.z, e.spreadMax.z);
  const Vec3 jitter = {jx, jy, jz};
  p.position = Add(Previous(s), jitter);
  // Holds a world point between the two latest positions, so quick turns still leave an unbroken
  // arc. RingUpdate raises it and copies it into position.
  p.velocity = Add(jitter, Add(Mul(s.position, 1 - u), Mul(Previous(s), u)));
  const float grow = e.U();
  p.size = 0.2f * e.baseSize * (0.6f + 0.8f * grow);
  return 1;
}

void RingSource(CParticle& e, SParticleSource& s) {
  // The previous position must be saved before the turn. Both are world positions, so the trail
  // also covers any movement of the caster.
  s.values[3] = s.position.x;
  s.values[4] = s.position.y;
  s.values[5] = s.position.z;
  const float c = s.vector.x, sn = s.vector.y;
  const float x = s.values[0] * c + s.values[1] * sn;
  const float y = s.values[1] * c - s.values[0] * sn;
  s.values[0] = x;
  s.values[1] = y;
  s.position = Add(e.lastPosition, {x, y, s.values[2]});
}

int RingUpdate(CParticle& e, SSingleParticle& p) {
  if (p.tag < 0) {
    const size_t point = size_t(-p.tag - 1);
    if (point >= e.sources.size()) return 0;
    // Life is not spent while the head is held, so all six counts remain for the fade: alpha goes
    // from 255 through 208, 160, 112, 64 and 32 to 0.
    if (e.IsEmitting() && e.attached) {
      p.position = e.sources[point].position;
      const float u = e.U();
      p.size = 0.4f * e.baseSize * (0.8f + 0.4f * u);
      return 1;
    }
    if (p.life < 0) return 0;
    SetAlpha(p, CParticle::Clamped(kRingAlpha, p.life + 1));
    --p.life;
    return 1;
  }
  if (--p.life <= 0) return 0;
  if (p.life < 7) SetAlpha(p, CParticle::Clamped(kRingAlpha, p.life));
  // Sparks start at frame 1, go to 14 and then cycle through 12 to 15.
  p.frame = 12 + ((p.frame + 1) & 3);
  p.position = p.velocity;
  p.size *= 0.97f;
  // Raised after the position is taken, so the change shows on the next update. The rise itself
  // grows by 3% each time.
  p.velocity.z += p.aux[2];
  p.aux[2] *= p.aux[1];
  return 1;
}

// ---------------------------------------------------------------------------
// Teleport column: slot 6 the width, 8 the height, 11 the base offset, 13 the steps.

int ColumnEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.sources.empty()) {
    if (!e.attached) return 0;
    Vec3 centre;
    float radius;
    e.GetObjectBounds(centre, radius);
    SParticleSource s{};
    s.values[0] = 2 * CasterSize(e, radius);
    s.values[2] = 2 * radius;
    s.values[5] = -(centre.z + 0.6f * radius);
    s.counter = 1;
    e.sources.push_back(s);
  }
  const SParticleSource& s = e.sources[0];
  p.frame = 1;
  p.life = 13;
  p.frameTimer = 1;
  const float rise = e.U();
  p.aux[2] = 0.1f * s.values[2] * (0.7f + 0.6f * rise);
  const float angle = kTwoPi * e.U();
  const float g = 0.9f + 0.2f * e.U();
  const float dz = e.RandomFloat(e.spreadMin.z, e.spreadMax.z);
  // velocity holds the offset from lastPosition: a ring of radius 0.9 to 1.1 at the base height,
  // with the angle measured from the y axis.
  p.velocity = {g * std::sin(angle), g * std::cos(angle), s.values[5] + dz};
  p.position = Add(e.lastPosition, p.velocity);
  const float grow = e.U();
  p.size = 0.25f * e.baseSize * (0.6f + 0.8f * grow);
  return 1;
}

void ColumnSource(CParticle&, SParticleSource& s) { ++s.counter; }

int ColumnUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0) return 0;
  SetAlpha(p, CParticle::Clamped(kColumnAlpha, p.life));
  ++p.frame;
  p.position = Add(e.lastPosition, p.velocity);
  p.size *= 0.97f;
  // The rise grows by 5% an update. A spark given a tenth of the height as its first rise has
  // climbed about 1.4 heights when last placed, in the twelfth update.
  p.velocity.z += p.aux[2];
  p.aux[2] *= 1.05f;
  return 1;
}

// ---------------------------------------------------------------------------
// Rising spirals: a record's slots 0-2 its position, 3-5 its last move, 6
// and 7 the spin, 9 the inverse radius, 10 the radius, 11 the rise, 13 the
// steps left.

float SpiralTurn(const CParticle& e) { return e.GetKind() == 0x2040 ? -1.0f : 1.0f; }

int SpiralEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.sources.size() < 2) return 0;
  // The first two particles are the heads, and each one sets up its own source, half a turn from
  // the other.
  if (e.Count() < 2) {
    if (!e.attached) return 0;
    Vec3 centre;
    float radius;
    e.GetObjectBounds(centre, radius);
    // A point-sized object still gets a circle to climb.
    radius = std::max(radius, 0.01f);
    const int i = e.Count();
    SParticleSource& s = e.sources[size_t(i)];
    const float angle = float(i) * kPi;
    const float circle = 0.7f * radius;
    s.position = {circle * std::cos(angle), circle * std::sin(angle), 0.2f * radius};
    s.vector = {0, 0, 0};
    const float spin = 0.12566f * SpiralTurn(e);
    s.values[0] = std::cos(spin);
    s.values[1] = std::sin(spin);
    s.counter = 18;
    // A small first rise, which SpiralSource multiplies by 1.25 a step. Over 18 steps it adds up
    // to about 0.97 of the object's radius.
    s.values[5] = 2.0f / 18 * 0.04f * radius;
    s.values[3] = 1 / circle;
    s.values[4] = circle;
    p.tag = i;
    p.frame = 0;
    p.position = Add(e.lastPosition, s.position);
    p.size = 0;
    return 1;
  }
  const SParticleSource& s = e.sources[e.R() % 2];
  // Sparks made near the end live shorter: 14 while the counter is 8 or more, 6 when it is 0. A
  // source that has not moved sideways has no trail to place them on and gives none.
  p.life = std::min(s.counter + 6, 14);
  if (p.life < 0 || (s.vector.x == 0 && s.vector.y == 0)) return 0;
  p.frame = 1;
  p.tag = -1;
  // Picks a point along the last move, from its start at -1 to its end at 0.
  const float l = e.RandomFloat(-1, 0);
  p.velocity = Add(s.position, Mul(s.vector, l));
  p.aux[0] = s.vector.x;
  p.aux[1] = s.vector.y;
  p.aux[2] = s.vector.z;
  p.position = Add(e.lastPosition, p.velocity);
  p.size = 0.1f;
  return 1;
}

void SpiralSource(CParticle& e, SParticleSource& s) {
  // Comparing addresses makes source 0 alone thin the emission, once per step rather than once per
  // source. Counting from 18 down to 1 takes 27 off emitCount.
  if (&s == &e.sources[0]) e.emitCount -= (s.counter & 1) ? 2 : 1;
  if (s.counter-- > 0) {
    const float c = s.values[0], sn = s.values[1];
    const float x = s.position.x * c + s.position.y * sn;
    const float y = s.position.y * c - s.position.x * sn;
    s.vector = {x - s.position.x, y - s.position.y, s.values[5]};
    s.position = {x, y, s.position.z + s.values[5]};
    s.values[5] *= 1.25f;
    // The turn widens by 2.4 degrees a step, from 7.2 at first to 48 on the last of the 18, nearly
    // one and two fifths turns in all. Kind 0x2040 goes the other way round.
    const float spin = std::atan2(sn, c) + 0.0418879f * SpiralTurn(e);
    s.values[0] = std::cos(spin);
    s.values[1] = std::sin(spin);
  } else {
    e.m_Flags &= ~kParticleEmitting;
  }
}

int SpiralUpdate(CParticle& e, SSingleParticle& p) {
  if (p.tag >= 0) {
    // Heads end as soon as emission stops. They are already dark by then, as their alpha follows
    // the counter down through 128, 64 and 32 to 0.
    if (!e.IsEmitting() || size_t(p.tag) >= e.sources.size()) return 0;
    const SParticleSource& s = e.sources[size_t(p.tag)];
    SetAlpha(p, CParticle::Clamped(kSpiralAlpha, s.counter));
    p.position = Add(e.lastPosition, s.position);
    p.size = 0.3f;
    return 1;
  }
  ++p.frame;
  if (--p.life <= 0) return 0;
  SetAlpha(p, CParticle::Clamped(kSpiralAlpha, p.life));
  const SParticleSource& s = e.sources[0];
  Vec3 anchor = Add(p.velocity, {p.aux[0], p.aux[1], p.aux[2]});
  const float across = std::sqrt(anchor.x * anchor.x + anchor.y * anchor.y);
  if (across > 0) {
    // A straight move leaves the circle, so the point is scaled back onto it. Source 0's radius
    // serves the sparks of both spirals.
    anchor.x *= s.values[4] / across;
    anchor.y *= s.values[4] / across;
    const float move = std::sqrt(p.aux[0] * p.aux[0] + p.aux[1] * p.aux[1]);
    // The move times its angle on the circle, times 0.6: on radius 1 a move of 0.5 becomes 0.15,
    // so sparks slow down sharply.
    const float length = 0.6f * move * (s.values[3] * move);
    const float tx = -anchor.y / s.values[4], ty = anchor.x / s.values[4];
    // Chooses the tangent that agrees with the old move, which lets the same code serve both
    // turning directions.
    const float way = p.aux[0] * tx + p.aux[1] * ty < 0 ? -1.0f : 1.0f;
    p.aux[0] = tx * way * length;
    p.aux[1] = ty * way * length;
  }
  p.aux[2] *= 0.6f;
  p.velocity = anchor;
  p.position = Add(e.lastPosition, anchor);
  p.size *= 0.9f;
  return 1;
}

}  // namespace

void SetupCastingParticle(CParticle& e) {
  const int32_t kind = e.GetKind();
  switch (kind) {
    case 0x2027:
    case 0x2028:
    case 0x2029:
    case 0x202A: {
      const bool crown = kind == 0x202A;
      ApplyParticleParams(e,
                          {.count = crown ? 6 : 20, .frameTime = kind == 0x2027 || kind == 0x2029 ? 5 : 1, .life = 5});
      e.attachPart = crown ? 2 : 0;
      e.emitFn = StreamEmit;
      e.updateFn = StreamUpdate;
      e.sourceFn = StreamSource;
      break;
    }
    case 0x202B:
    case 0x202C:
    case 0x202D:
    case 0x202E:
      ApplyParticleParams(e, {.count = 10,
                              .max = 600,
                              .frameTime = 1,
                              .life = kind == 0x202B || kind == 0x202D ? 2 : 1,
                              .spreadMin = {-0.04f, -0.04f, -0.04f},
                              .spreadMax = {0.04f, 0.04f, 0.04f}});
      e.emitFn = RingEmit;
      e.updateFn = RingUpdate;
      e.sourceFn = RingSource;
      break;
    case 0x202F:
      ApplyParticleParams(e, {.count = 25, .frameTime = 1, .life = 14});
      e.emitFn = ColumnEmit;
      e.updateFn = ColumnUpdate;
      e.sourceFn = ColumnSource;
      break;
    case 0x203F:
    case 0x2040:
      ApplyParticleParams(e, {.count = 30, .max = 600, .frameTime = 1});
      e.sources.assign(2, SParticleSource{});
      // A high count keeps SpiralSource from ending the emission before SpiralEmit has set each
      // source up and put 18 here.
      for (SParticleSource& s : e.sources) s.counter = 100;
      e.emitFn = SpiralEmit;
      e.updateFn = SpiralUpdate;
      e.sourceFn = SpiralSource;
      break;
    default: break;
  }
}
