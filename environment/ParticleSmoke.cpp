// Smoke: trails behind projectiles, rising columns, a volcano, poison clouds
// lying on the ground and the stench swirling round an object.
#include <algorithm>
#include <climits>
#include <cmath>

#include "environment/Particle.h"
#include "environment/ParticleManager.h"
#include "environment/ParticleTypes.h"
#include "platform/Crt.h"

using namespace particle_math;

namespace {

// Emit and update callbacks for smoke-like particles, with SetupSmokeParticle choosing the pair
// for an emitter's kind and loading its parameters. An emit callback places a new particle, and
// the matching update callback moves, resizes or fades it and returns 0 to end it. Several pairs
// use velocity as an offset from a path point or axis rather than a speed, and tag and aux[3] to
// aux[5] change meaning from kind to kind. An emit callback and its update callback therefore have
// to be changed together.
constexpr float kTwoPi = 6.2831855f;

// The acid trail's spread and size by age; past the listed ages both are 0.
const float kAcidSpread[20] = {0,     0.85f, 0.93f, 1,    0.97f, 0.93f, 0.87f, 0.8f, 0.73f, 0.65f,
                               0.55f, 0.43f, 0.3f,  0.2f, 0,     0,     0,     0,    0,     0};
const float kAcidSize[20] = {1.1f,  0.85f, 0.93f, 1,    0.97f, 0.93f, 0.87f, 0.8f, 0.73f, 0.65f,
                             0.55f, 0.43f, 0.3f,  0.2f, 0,     0,     0,     0,    0,     0};

// Spread back along the step's path and out across it; a still emitter's
// particle keeps its place and a zero velocity.
void Spread(CParticle& e, SSingleParticle& p, float k, float widen, bool offset) {
  if (e.stepDistance <= 0.00001f) return;
  // A k of 0 leaves the particle in place and a k of -1 puts it one whole step back.
  p.position = Add(p.position, Mul(e.stepMotion, k));
  const float across = e.RandomFloat(e.spreadMin.x - widen, e.spreadMax.x + widen);
  const float up = e.RandomFloat(e.spreadMin.y - widen, e.spreadMax.y + widen);
  p.velocity = Add(Mul(e.sideAxis, across), Mul(e.upAxis, up));
  // With offset set, position is the path point plus velocity, the form in which the update
  // callbacks later take velocity off and put it back.
  if (offset) p.position = Add(p.position, p.velocity);
}

// The first attempt of a step makes one large puff on the path. Later attempts make half-size ones
// scattered back along it.
int FireSmokeEmit(CParticle& e, SSingleParticle& p, int attempt) {
  const float h = e.baseSize / 2;
  float k = 0;
  if (attempt == 0) {
    p.tag = 1;
    p.size = 1.2f * e.baseSize;
  } else {
    p.tag = 0;
    p.size = h;
    k = e.U() - 1;
  }
  Spread(e, p, k, h, p.tag == 0);
  return 1;
}

int FireSmokeUpdate(CParticle& e, SSingleParticle& p) {
  if (!ParticleLifeAndFrames(e, p)) return 0;
  p.size *= e.damping;
  // The large puff started without its offset, so there is nothing to subtract on its first
  // update. Its size is halved once: with baseSize 0.8 and damping 0.94 it goes from 0.96 to about
  // 0.45. From then on it is handled like the others.
  if (p.tag) {
    p.tag = 0;
    p.size *= 0.5f;
  } else {
    p.position = Sub(p.position, p.velocity);
  }
  // Shrinking the offset between the subtraction and the addition draws the smoke in towards its
  // path point; after ten updates about 60% of the offset is left.
  p.velocity = Mul(p.velocity, 0.95f);
  p.position = Add(p.position, p.velocity);
  return 1;
}

int ArrowSmokeEmit(CParticle& e, SSingleParticle& p, int attempt) {
  float k = 0;
  // phase lets a single head through per emitter; SetupSmokeParticle sets it back to 0.
  if (attempt == 0 && e.phase == 0) {
    e.phase = 1;
    p.tag = 2;  // the head
    p.size = 0.4f * e.baseSize;
  } else {
    p.size = 0.2f * e.baseSize;
    k = e.U() - 1;
    const uint32_t r = e.R();
    // One draw serves both choices: remainders 71 to 99 give a puff (29 in 100), and the low bit
    // picks starting frame 2 or 3.
    p.tag = r % 100 > 70 ? 1 : 0;
    p.frame = int32_t(r & 1) | 2;
  }
  // Only the drifting kind (tag 0) starts off the path; the puffs sit on it.
  Spread(e, p, k, 0, p.tag == 0);
  return 1;
}

int ArrowSmokeUpdate(CParticle& e, SSingleParticle& p) {
  // The head skips the life and frame count, so it follows the emitter with a random frame from 0
  // to 2 until emitting stops.
  if (p.tag == 2) {
    p.position = Add(e.lastPosition, e.stepMotion);
    p.frame = int32_t(e.R() % 3);
    return e.IsEmitting() ? 1 : 0;
  }
  if (!ParticleLifeAndFrames(e, p)) return 0;
  // A puff stays where it was laid, since its position is not changed here; it swells by 1.4 per
  // update while below frame 6.
  if (p.tag == 1) {
    if (p.frame < 6) p.size *= 1.4f;
    p.velocity = Mul(p.velocity, 0.95f);
    return 1;
  }
  // The damping set for these kinds is 1.03, so the smoke goes on growing slowly after frame 5.
  p.size *= p.frame <= 5 ? 1.4f : e.damping;
  p.position = Sub(p.position, p.velocity);
  // The offset grows by a tenth per update, so this smoke spreads away from the path, about 2.6
  // times as far after ten updates.
  p.velocity = Mul(p.velocity, 1.1f);
  p.position = Add(p.position, p.velocity);
  return 1;
}

// Position and size are worked out afresh from age, so no error builds up and velocity stays a
// fixed direction. At age 3 both tables give 1, so with baseSize 0.3 the offset is 0.3 times
// velocity and the size 0.3. With a life of 15 the last age drawn is 14, where both are 0.
void PlaceAcid(CParticle& e, SSingleParticle& p) {
  const int age = e.particleLife - p.life;
  const Vec3 anchor = {p.aux[3], p.aux[4], p.aux[5]};
  p.position = Add(anchor, Mul(p.velocity, e.baseSize * CParticle::Clamped(kAcidSpread, age)));
  p.size = e.baseSize * CParticle::Clamped(kAcidSize, age);
}

int AcidEmit(CParticle& e, SSingleParticle& p, int) {
  const float k = e.U() - 1;
  const uint32_t r = e.R();
  p.frame = int32_t(r & 1);
  p.tag = 0;
  Vec3 anchor = e.lastPosition;
  if (e.stepDistance > 0.00001f) {
    anchor = Add(e.lastPosition, Mul(e.stepMotion, k));
    const float across = e.S();
    const float up = e.S();
    p.velocity = Add(Mul(e.sideAxis, across), Mul(e.upAxis, up));
  }
  // PlaceAcid reads the anchor from these slots, so they must be filled before it is called.
  p.aux[3] = anchor.x;
  p.aux[4] = anchor.y;
  p.aux[5] = anchor.z;
  PlaceAcid(e, p);
  return 1;
}

int AcidUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0) return 0;
  PlaceAcid(e, p);
  return ParticleFrames(e, p);
}

// Kind 0x2004 starts at frame 8, so it skips the narrow rising stage and grows and drifts with the
// wind from its first update.
int TendriEmit(CParticle& e, SSingleParticle& p, int) {
  p.frame = e.GetKind() == 0x2004 ? 8 : 0;
  p.size = e.baseSize;
  float d = 0;
  // Remainders 0 to 39 make 40 in 100 particles half size over a wider area: with baseSize 0.8 the
  // size is 0.4 and a spread of 0.2 becomes 0.44.
  if (e.R() % 100 <= 39) {
    p.size = e.baseSize / 2;
    d = 0.3f * e.baseSize;
  }
  const float vx = e.RandomFloat(e.spreadMin.x - d, e.spreadMax.x + d);
  const float vy = e.RandomFloat(e.spreadMin.y - d, e.spreadMax.y + d);
  p.velocity = {vx * 0.5f, vy * 0.5f, 0};
  const float rise = e.U();
  p.position = {e.lastPosition.x + p.velocity.x, e.lastPosition.y + p.velocity.y, e.lastPosition.z + rise * e.growth};
  p.aux[3] = 0;
  p.aux[4] = 0;
  p.aux[5] = e.growth;
  return 1;
}

int TendriAreaEmit(CParticle& e, SSingleParticle& p, int attempt) {
  TendriEmit(e, p, attempt);
  const float sx = e.S();
  p.position.x += sx * e.target.x;
  const float sy = e.S();
  p.position.y += sy * e.target.y;
  // The height above the emitter found by TendriEmit is carried over to the ground at the new
  // spot, so x and y must be moved before the ground is sampled.
  p.position.z = e.GroundHeight(p.position.x, p.position.y) + (p.position.z - e.lastPosition.z);
  return 1;
}

void TendriAreaSource(CParticle& e, SParticleSource&) {
  const float scaled = VectorLength(e.target) * 100 / 7;
  // The limit comes before the conversion because turning an oversized float into an int is
  // undefined. A target length of 3 gives 42 particles; with maxParticles at 1500 the cap is 93.
  const int count = std::isfinite(scaled) ? int(std::min(scaled, 1e6f)) : 6;
  e.emitCount = std::min(std::max(count, 6), e.maxParticles / 16);
}

int TendriUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0) return 0;
  if (--p.frameTimer <= 0) {
    if (++p.frame >= e.frameCount) return 0;
    p.frameTimer = e.frameTime;
    // The climb is halved once, on stepping into frame 8. A particle that started at frame 8 never
    // passes through this and keeps its full rise.
    if (p.frame == 8) p.aux[5] *= 0.5f;
    if (p.frame >= 8) {
      const int32_t kind = e.GetKind();
      // These two kinds end at frame 8; the others linger, holding each later frame four times as
      // long.
      if (kind == 0x2003 || kind == 0x2010) return 0;
      p.frameTimer = 4 * e.frameTime;
      // The one-in-four chance of ending is drawn only when the frame changes, not on every
      // update.
      if (e.R() % 4 == 0) return 0;
    }
  }
  p.position.z += p.aux[5];
  if (p.frame < 2) p.position = Add(p.position, p.velocity);
  if (p.frame < 7) {
    p.size *= e.damping;
  } else {
    p.size *= 1.06f;
    const Vec3 w = {e.wind[0], e.wind[1], e.wind[2]};
    // The push scales with size, so smoke drifts faster as it swells.
    p.position = Add(p.position, Mul(w, p.size * e.wind[3] * 0.15f));
  }
  return 1;
}

int VolcanoEmit(CParticle& e, SSingleParticle& p, int) {
  if (e.R() % 100 > 59) {
    // tag doubles as the number of updates per frame, which VolcanoUpdate reloads into frameTimer,
    // and life is stretched by the same factor.
    p.tag = 4;
    p.frameTimer = 4;
    p.life = 4 * e.particleLife;
    const float radius = e.spreadMax.x * e.U();
    const float angle = kTwoPi * e.U();
    p.position = Add(e.lastPosition, {std::sin(angle) * radius, std::cos(angle) * radius, 0});
    // For this emitter velocity holds two factors, not a motion: x scales the size per update and
    // y scales the drift kept in aux[3] to aux[5]. Here the size grows 2% and the rise keeps its
    // speed.
    p.velocity = {1.02f, 1.0f, 0};
    p.size = 0.3f * e.baseSize;
    p.aux[5] = e.growth;
  } else {
    p.tag = 8;
    p.frameTimer = 8;
    p.life = 8 * e.particleLife;
    const float jitter = e.RandomFloat(-e.spreadMin.y / 2, e.spreadMin.y / 2);
    // The spreading cap forms at the top of the column: with the values set below, 4 above the
    // emitter, give or take 0.25.
    p.position.z = e.lastPosition.z + e.spreadMax.y + jitter;
    p.size = e.baseSize;
    p.velocity = {e.damping, 0.965f, 0};
    const float angle = kTwoPi * e.U();
    // The outward drift fades by 0.965 per update, so a start of 0.2 carries the smoke at most
    // about 5.7 sideways.
    p.aux[3] = e.spreadMin.x * std::sin(angle);
    p.aux[4] = e.spreadMin.x * std::cos(angle);
  }
  return 1;
}

int VolcanoUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.life <= 0) return 0;
  if (--p.frameTimer <= 0) {
    if (++p.frame >= e.frameCount) return 0;
    p.frameTimer = p.tag;
  }
  p.position = Add(p.position, {p.aux[3], p.aux[4], p.aux[5]});
  p.size *= p.velocity.x;
  for (int i = 3; i < 6; ++i) p.aux[i] *= p.velocity.y;
  return 1;
}

// These colours must match the ones PoisonEmit uses, or the cloud would change hue as soon as it
// starts to fade.
uint32_t PoisonBase(const CParticle& e) { return e.GetKind() == 0x2008 ? 0xFFAF7Fu : 0xFFFFFFu; }

// The whole cloud at once: one particle a grid point inside the radius.
int PoisonEmit(CParticle& e, SSingleParticle&, int) {
  CParticleManager* manager = e.Manager();
  // Any live particle blocks a new cloud, so repeated calls do not stack clouds on top of each
  // other.
  if (!manager || e.Count() > 0 || !std::isfinite(e.baseSize)) return 0;
  const float radius = e.baseSize;
  // A cloud wider than the grid can hold is drawn at the largest grid.
  const int n = int(std::min(std::fabs(radius) + 1, 127.0f));
  uint32_t colour = 0xFFFFAF7Fu;
  if (e.GetKind() != 0x2008) {
    const int alpha = std::isfinite(e.extentX) ? std::clamp(plat::RoundToInt(e.extentX * 160), 0, 255) : 255;
    colour = WithAlpha(0xFFFFFFu, uint32_t(alpha));
  }
  for (int i = -n; i <= n; ++i)
    for (int j = -n; j <= n; ++j) {
      const float x = float(j) + (e.U() / 2 - 0.25f);
      const float y = float(i) + (e.U() / 2 - 0.25f);
      // Tested before a particle is taken from the manager, so each one taken is also added. A
      // radius of 0 lets no point through.
      if (x * x + y * y >= radius * radius || e.Count() >= e.maxParticles) continue;
      SSingleParticle* p = manager->TakeParticle();
      *p = SSingleParticle{};
      p->size = e.U() / 2 + 0.75f;
      p->position = {e.lastPosition.x + x, e.lastPosition.y + y, 0};
      p->position.z = e.GroundHeight(p->position.x, p->position.y) + p->size;
      p->colour = colour;
      p->life = e.particleLife;
      p->frameTimer = e.frameTime;
      // Random starting frames keep the cloud from animating in step; the lower bound of 1 avoids
      // a remainder by zero.
      p->frame = int32_t(e.R() % uint32_t(std::max(1, e.frameCount)));
      e.AddParticle(p);
    }
  // The cloud's particles were added above and the one passed in is not used, so 0 is returned
  // even on success.
  return 0;
}

int PoisonUpdate(CParticle& e, SSingleParticle& p) {
  if (--p.frameTimer <= 0) {
    p.frame = (p.frame + 1) % std::max(1, e.frameCount);
    p.frameTimer = e.frameTime;
  }
  // life is not counted down here: the cloud stays while the emitter runs and fades afterwards.
  if (e.IsEmitting()) return 1;
  const int alpha = int(ParticleAlpha(p.colour));
  if (alpha <= 9) return 0;
  // At least 1 is taken per update, so the fade always finishes. With extentX 0.5 alpha starts at
  // 80 and loses 2 a time, reaching 8 after 36 updates; the next one ends the particle.
  const int fade = std::isfinite(e.extentX) ? std::max(1, plat::RoundToInt(e.extentX * 4.5f)) : 1;
  p.colour = WithAlpha(PoisonBase(e), uint32_t(std::max(0, alpha - fade)));
  return 1;
}

int StenchEmit(CParticle& e, SSingleParticle& p, int) {
  // The source is built on the first emission and reused, so the object's bounds are measured
  // once. Without an attached object there is nothing to measure and no particle is made.
  if (e.sources.empty()) {
    if (!e.attached) return 0;
    Vec3 centre;
    float radius;
    e.GetObjectBounds(centre, radius);
    // Keeps a tiny object from giving a zero source value, which is a divisor when the turn is
    // worked out below.
    radius = std::max(radius, 0.01f);
    SParticleSource source{};
    source.position = {0, 0, centre.z};
    source.values[0] = 0.3f * radius;
    source.values[2] = 2 * radius;
    e.sources.push_back(source);
    e.emitCount = std::max(1, int(5 * e.baseSize + 0.5f));
  }
  const SParticleSource& source = e.sources[0];
  const float a = source.values[0], b = source.values[2];
  const float rad = a * e.U();
  const float angle = kTwoPi * e.U();
  const float vz = e.RandomFloat(-0.3f * a, 0.3f * a);
  p.velocity = {std::sin(angle) * rad, std::cos(angle) * rad, vz};
  // The turn per update grows with distance from the axis. At the full radius it is 0.3 radians,
  // about 21 updates a circle. Sine and cosine are stored so that StenchUpdate need not compute
  // them again.
  const float turn = 0.3f * rad / a;
  p.aux[3] = std::sin(turn);
  p.aux[4] = std::cos(turn);
  p.aux[5] = e.RandomFloat(0.02f * b, 0.03f * b);
  p.position = Add(Add(e.lastPosition, source.position), p.velocity);
  p.size = 0.7f * a;
  return 1;
}

int StenchUpdate(CParticle& e, SSingleParticle& p) {
  // Read before ParticleLifeAndFrames runs, so the test uses the life from before this update.
  // Seven life values at 32 each take 224 off alpha, bringing 255 down to 31.
  const bool fading = p.life >= 2 && p.life <= 8;
  if (!ParticleLifeAndFrames(e, p)) return 0;
  p.position = Sub(p.position, p.velocity);
  // Rotates the offset about the vertical axis, which keeps its radius. The old offset is removed
  // first and the new one added after, so the particle circles while the growing z part lifts it.
  const float vx = p.velocity.x * p.aux[4] - p.velocity.y * p.aux[3];
  const float vy = p.velocity.x * p.aux[3] + p.velocity.y * p.aux[4];
  p.velocity = {vx, vy, p.velocity.z + p.aux[5]};
  p.aux[5] *= 1.02f;
  p.position = Add(p.position, p.velocity);
  p.size *= 1.01f;
  if (fading) p.colour = WithAlpha(p.colour, uint32_t(std::max(0, int(ParticleAlpha(p.colour)) - 32)));
  return 1;
}

}  // namespace

// Each case must pair an emit callback with the update callback that reads the same slots. Kinds
// not listed leave the emitter untouched.
void SetupSmokeParticle(CParticle& e) {
  switch (e.GetKind()) {
    case 0x2000:
      ApplyParticleParams(e, {.chance = 88,
                              .count = 1,
                              .spacing = 0.09f,
                              .frames = 15,
                              .frameTime = 1,
                              .life = 15,
                              .size = 0.8f,
                              .damping = 0.94f,
                              .spreadMin = {-0.2f, -0.2f, -1.0f},
                              .spreadMax = {0.2f, 0.2f, 0}});
      e.emitFn = FireSmokeEmit;
      e.updateFn = FireSmokeUpdate;
      break;
    case 0x2011:
    case 0x204E:
      ApplyParticleParams(e, {.count = 1,
                              .spacing = 0.06f,
                              .frames = 15,
                              .frameTime = 1,
                              .life = 15,
                              .size = 0.3f,
                              .damping = 1.03f,
                              .spreadMin = {-0.2f, -0.2f, -0.2f},
                              .spreadMax = {0.2f, 0.2f, 0.2f}});
      e.phase = 0;
      e.emitFn = ArrowSmokeEmit;
      e.updateFn = ArrowSmokeUpdate;
      break;
    case 0x2012:
      ApplyParticleParams(e, {.count = 1,
                              .spacing = 0.06f,
                              .frames = 15,
                              .frameTime = 1,
                              .life = 15,
                              .size = 0.3f,
                              .spreadMin = {-1, -1, -1},
                              .spreadMax = {1, 1, 1}});
      e.emitFn = AcidEmit;
      e.updateFn = AcidUpdate;
      break;
    case 0x2001:
    case 0x2003:
    case 0x2004:
    case 0x2010: {
      const bool area = e.GetKind() == 0x2010;
      ApplyParticleParams(e, {.chance = 88,
                              .count = area ? 20 : 6,
                              .max = area ? 1500 : 500,
                              .frames = 15,
                              .frameTime = 1,
                              .life = 32,
                              .size = 0.8f,
                              .growth = 0.3f,
                              .damping = 0.85f,
                              .spreadMin = {-0.2f, -0.2f, 0},
                              .spreadMax = {0.2f, 0.2f, 0}});
      e.emitFn = area ? TendriAreaEmit : TendriEmit;
      e.updateFn = TendriUpdate;
      if (area) {
        // TendriAreaSource ignores the source's contents, so one blank entry is enough.
        e.sources.assign(1, SParticleSource{});
        e.sourceFn = TendriAreaSource;
      }
      break;
    }
    case 0x2005:
      // VolcanoEmit reads the spreads in its own way: spreadMin.x is the cap's drift, spreadMin.y
      // its height jitter, spreadMax.x the column's radius and spreadMax.y the cap's height.
      ApplyParticleParams(e, {.chance = 88,
                              .count = 2,
                              .max = 400,
                              .frameTime = 1,
                              .life = 16,
                              .size = 2.5f,
                              .growth = 4.0f * 0.015625f,
                              .damping = 0.99f,
                              .spreadMin = {0.2f, 0.5f, 0},
                              .spreadMax = {0.3f, 4.0f, 0}});
      e.emitFn = VolcanoEmit;
      e.updateFn = VolcanoUpdate;
      break;
    case 0x2007:
    case 0x2008:
      // With max this high, the grid limit in PoisonEmit is what bounds the cloud.
      ApplyParticleParams(e, {.chance = 50, .count = 1, .max = INT_MAX, .frames = 15, .frameTime = 1, .life = 3236});
      e.emitFn = PoisonEmit;
      e.updateFn = PoisonUpdate;
      break;
    case 0x2013:
      // 15 frames of 3 updates match the life of 45, so the animation plays through about once.
      ApplyParticleParams(e, {.chance = 80,
                              .count = 5,
                              .frames = 15,
                              .frameTime = 3,
                              .life = 45,
                              .spreadMin = {-1, -1, -1},
                              .spreadMax = {1, 1, 1}});
      e.emitFn = StenchEmit;
      e.updateFn = StenchUpdate;
      break;
    default: break;
  }
}
