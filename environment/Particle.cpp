/*
 * Runs one particle emitter: its set-up from a type record, its attachment to a moving object, its
 * steps and its drawing. Segment is the step: it measures the emitter's motion, moves the sources,
 * updates the living particles, emits new ones and recomputes the clip box. Draw then blends
 * between the previous and current values of the particles, so whatever changes a particle per
 * step has to keep both. Particle records are borrowed from the manager and go back to it when a
 * particle ends or the emitter is reset. The type's functions decide how particles start and
 * change.
 */
#include "environment/Particle.h"

#include <algorithm>
#include <cstring>

#include "environment/ParticleManager.h"
#include "environment/ParticleTypes.h"
#include "foundation/FatalError.h"
#include "objects/MEObjectsLoader.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "platform/Crt.h"
#include "world/WorldClient.h"

using namespace particle_math;

namespace {

CWorldClient* ClientWorldOf(CParticleManager* manager) {
  CWorld* world = manager ? manager->GetAttachedWorld() : nullptr;
  return world ? dynamic_cast<CWorldClient*>(world->AsWorldBase()) : nullptr;
}

}  // namespace

float SParticleSource::ValueAsFloat() const {
  float f;
  std::memcpy(&f, &value, sizeof f);
  return f;
}

void SParticleSource::SetValueFloat(float f) { std::memcpy(&value, &f, sizeof f); }

CParticle::CParticle() { particles.reserve(10); }

CParticle::~CParticle() {
  // A manager gone before its emitter leaves the records with nobody to take them.
  particles.clear();
}

const char* CParticle::GetClassName() const { return "CParticle"; }
int CParticle::GetClassId() const { return 12; }

CParticleManager* CParticle::Manager() const { return dynamic_cast<CParticleManager*>(GetManager()); }

SIsaacState& CParticle::Random() const {
  if (CParticleManager* manager = Manager()) return manager->Random();
  static SIsaacState own{};
  return own;
}

void CParticle::Reset() {
  ReturnParticles();
  if (attached) {
    CObject3D* object = attached;
    // Cleared before the object is told, so a call back into this emitter from RemoveParticle
    // finds it already detached.
    attached = nullptr;
    object->RemoveParticle(this);
  }
  lastPosition = placedAt = stepMotion = sideAxis = upAxis = {0, 0, 0};
  stepDistance = 0;
  emitChance = 0;
  emitCount = 0;
  trailSpacing = 1000.0f;
  maxParticles = 0;
  frameCount = 1;
  atlasColumns = 1;
  frameTime = 10000;
  unseenDraws = 0;
  particleLife = -1;
  spreadMin = spreadMax = {0, 0, 0};
  baseSize = 1.0f;
  growth = 0;
  damping = 0;
  extentX = extentY = 1.0f;
  extentCos = extentSin = 0;
  scale = 1.0f;
  phase = 0;
  target = {0, 0, 0};
  attachPart = 0;
  std::fill(wind, wind + 4, 0.0f);
  additive = 0;
  sources.clear();
  frames.clear();
  emitFn = nullptr;
  updateFn = nullptr;
  sourceFn = nullptr;
  atlas = nullptr;
  std::fill(table, table + 16, 0.0f);
  Place({0, 0, 0}, {1, 0, 0, 0});
}

void CParticle::ResetBounds() {
  // Starts inverted, so the first point given to GrowBounds sets both corners, provided its
  // coordinates lie within 100000 of the origin.
  boundsMin = {100000, 100000, 100000};
  boundsMax = {-100000, -100000, -100000};
}

void CParticle::GrowBounds(const Vec3& p) {
  boundsMin = {std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), std::min(boundsMin.z, p.z)};
  boundsMax = {std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), std::max(boundsMax.z, p.z)};
}

int CParticle::Create() {
  Reset();
  ResetBounds();
  m_Flags = (m_Flags & ~(kParticleWhilePaused | kParticleBodyPart)) | kParticleEmitting;
  atlasColumns = 4;
  emitChance = 100;
  maxParticles = 500;
  frameCount = 16;
  // The values above are defaults the type's setup may replace, so it runs after them and before
  // the frame table, which is built from the final column and frame counts.
  const SParticleType* type = FindParticleType(GetKind());
  if (!type) FatalError("CParticle::Create().\nUnknown ETypeID.\n");
  m_Flags |= type->flags;
  additive = type->additive;
  atlas = type->atlas;
  type->setup(*this);
  // A square atlas of atlasColumns cells a side; frame 0 the top left, v downwards from 1.
  const int columns = std::max(1, atlasColumns);
  // The inset of 1/512 keeps a cell's edge off its neighbours. With 4 columns, frame 5 is column
  // 1, row 1: u from about 0.252 to 0.498, v from about 0.748 down to 0.502.
  const float c = 1.0f / float(columns), e = 1.0f / 512;
  frames.resize(size_t(std::max(1, frameCount)) * 4);
  for (int i = 0; i < std::max(1, frameCount); ++i) {
    const float column = float(i % columns), row = float(i / columns);
    float* f = &frames[size_t(i) * 4];
    f[0] = column * c + e;
    f[1] = 1 - (row * c + e);
    f[2] = (column + 1) * c - e;
    f[3] = 1 - ((row + 1) * c - e);
  }
  return 1;
}

// A frame out of range is held to the first or last one; before Create has filled the table the
// whole atlas is used.
const float* CParticle::FrameRect(int frame) const {
  const int count = int(frames.size() / 4);
  if (count == 0) {
    static const float whole[4] = {0, 1, 1, 0};
    return whole;
  }
  return &frames[size_t(frame < 0 ? 0 : frame >= count ? count - 1 : frame) * 4];
}

void CParticle::ReturnParticles() {
  CParticleManager* manager = Manager();
  for (SSingleParticle* p : particles)
    if (manager) manager->GiveParticle(p);
  particles.clear();
}

void CParticle::Destroy() {
  ReturnParticles();
  Reset();
}

// ---------------------------------------------------------------------------
// Attachment

void CParticle::AttachTo(CObject3D* object) {
  if (object == attached) {
    if (!object) lastPosition = m_Position;
    return;
  }
  if (CObject3D* old = attached) {
    // While attached, m_Position is an offset from the attach point. Adding that point on release
    // turns it into a world position, so the emitter stays where it was. A move to another object
    // keeps the offset.
    if (!object) PlacePosition(Add(m_Position, GetAttachPoint(old)));
    attached = nullptr;
    old->RemoveParticle(this);
  }
  if (object) {
    // The attach point may be worked out from the object's bounds, so they are refreshed before it
    // is asked for.
    object->UpdateBounds();
    attached = object;
    object->AddParticle(this);
    lastPosition = GetAttachPoint(object);
    placedAt = GetWorldPosition();
  } else {
    lastPosition = m_Position;
  }
}

namespace {

// Indexed by attachPart. Entry 0 is null because the hand position is asked from the unit instead;
// 1 and 2 share a part, with 2 raised by one unit.
const char* const kAttachPartNames[13] = {nullptr, "hd",     "hd",     "lh2",    "rh2",    "ll2",   "rl2",
                                          "bd",    "body00", "body01", "body02", "body03", "body04"};

// An object with a valid sphere but no valid box counts as 1.6 radii high, 8 for a radius of 5;
// otherwise the box gives the height.
float ObjectHeight(const CObject3D& object) {
  const auto& b = object.m_Bounds;
  if ((b.flags & SBoundingVolume::kBoxValid) == 0 && (b.flags & SBoundingVolume::kSphereValid) != 0)
    return 1.6f * b.radius;
  return b.half.z - b.negHalf.z;
}

}  // namespace

Vec3 CParticle::GetAttachPoint(CObject3D* object) const {
  if (!object) return {0, 0, 0};
  if ((m_Flags & kParticleBodyPart) == 0) return object->m_Position;
  // Part numbers apply to objects of the unit class id alone. Other objects, numbers outside 0-12
  // and a failed cast to CUnit end at the point above the object's position, raised by its height.
  if (object->GetClassId() == kParticleUnitClassId && attachPart >= 0 && attachPart <= 12) {
    if (attachPart == 0) {
      if (auto* unit = dynamic_cast<CUnit*>(object)) return unit->GetHandPosition();
    } else {
      Vec3 p = GetPartPoint(object, kAttachPartNames[attachPart]);
      if (attachPart == 2) p.z += 1.0f;
      return p;
    }
  }
  Vec3 p = object->m_Position;
  p.z += ObjectHeight(*object);
  return p;
}

Vec3 CParticle::GetPartPoint(CObject3D* object, const char* name) const {
  if (!object) return {0, 0, 0};
  if (CFigure* part = object->FindPartByName(name)) return object->GetPartPosition(*part);
  if (CFigure* body = object->FindPartByName("bd")) return object->GetPartPosition(*body);
  Vec3 p = object->m_Position;
  p.z += object->m_Bounds.centre.z + object->m_Bounds.half.z;
  return p;
}

void CParticle::GetObjectBounds(Vec3& centre, float& radius) const {
  if (!attached) {
    centre = {0, 0, 0};
    radius = 0.1f;
    return;
  }
  attached->UpdateBounds();
  const auto& b = attached->m_Bounds;
  // The centre is relative to the object's position, with its sideways offset dropped; the box's
  // half diagonal serves as the radius.
  centre = {0, 0, b.centre.z};
  const bool sphereOnly = (b.flags & SBoundingVolume::kBoxValid) == 0 && (b.flags & SBoundingVolume::kSphereValid) != 0;
  radius = sphereOnly ? b.radius : VectorLength(b.half);
}

Vec3 CParticle::GetWorldPosition() const { return attached ? Add(GetAttachPoint(attached), m_Position) : m_Position; }

void CParticle::FollowAttachPoint() {
  if (attached) placedAt = GetWorldPosition();
}

void CParticle::Stop() {
  // Particles already out live on. With the emitter detached and no longer persistent, Segment
  // returns 0 once the last of them is gone; StopAll gives them back at once.
  m_Flags &= ~(kParticleEmitting | kParticlePersistent);
  AttachTo(nullptr);
}

void CParticle::StopAll() {
  ReturnParticles();
  Stop();
}

// The persistent flag makes Segment of an unattached emitter go on returning 1 after its particles
// have run out, so Resume can start it again.
void CParticle::Pause() { m_Flags = (m_Flags & ~kParticleEmitting) | kParticlePersistent; }
void CParticle::Resume() { m_Flags |= kParticleEmitting | kParticlePersistent; }

void CParticle::Scale(float factor) {
  spreadMin.Scale(factor);
  spreadMax.Scale(factor);
  baseSize *= factor;
  growth *= factor;
  trailSpacing *= factor;
  scale *= factor;
}

// ---------------------------------------------------------------------------
// Random points

Vec3 CParticle::RandomInBall() const {
  Vec3 v = {0, 0, 0};
  // Tries up to ten points and takes the first inside the unit ball. After ten misses the last one
  // is returned, so the length can be 1 or more.
  for (int i = 0; i < 10; ++i) {
    const float x = S();
    const float y = S();
    const float z = S();
    v = {x, y, z};
    if (Dot(v, v) < 1) break;
  }
  return v;
}

Vec3 CParticle::RandomUnitVector() const { return Normalise(RandomInBall()); }

Vec3 CParticle::RandomDirectionNear(const Vec3& v) const {
  Vec3 d = v;
  for (int i = 0; i < 10; ++i) {
    const float x = S();
    const float y = S();
    const float z = S();
    d = Add(v, {x, y, z});
    if (Dot(d, d) < 1) break;
  }
  return Normalise(d);
}

Vec3 CParticle::RandomInDisc() const {
  Vec3 v = {0, 0, 0};
  for (int i = 0; i < 10; ++i) {
    const float x = S();
    const float y = S();
    v = {x, y, 0};
    if (x * x + y * y < 1) break;
  }
  return v;
}

Vec3 CParticle::RandomInDiscPolar() const {
  const float angle = U() * 6.2831855f;
  const float radius = U();
  return {std::sin(angle) * radius, std::cos(angle) * radius, 0};
}

Vec3 CParticle::TrailBehind(const Vec3& v, const Vec3& n, float b) {
  if (b <= 0.01f) return v;
  // Shifts v against n in proportion to how far v already points that way, by at most one n: v =
  // (0, 0, -3), n = (0, 0, 1) and b = 6 give k = 0.5 and (0, 0, -3.5).
  const float k = std::clamp(-Dot(v, n) / b, 0.0f, 1.0f);
  return Sub(v, Mul(n, k));
}

float CParticle::GroundHeight(float x, float y) const {
  CParticleManager* manager = Manager();
  CWorld* world = manager ? manager->GetAttachedWorld() : nullptr;
  return world ? world->GetGroundHeight(x, y) : 0.0f;
}

float CParticle::WalkHeight(float x, float y) const {
  CParticleManager* manager = Manager();
  CWorld* world = manager ? manager->GetAttachedWorld() : nullptr;
  return world ? world->GetWalkHeight(x, y) : 0.0f;
}

void CParticle::BridgeSurface(float x, float y, Vec3& normal, float& height) const {
  normal = {0, 0, 1};
  height = 0;
  if (CWorldClient* client = ClientWorldOf(Manager()))
    client->GetBridgeManager().GetBridgeSurface(x, y, normal, height);
}

uint32_t CParticle::MainLightRGB() const {
  CWorldClient* client = ClientWorldOf(Manager());
  if (!client) return 0xFFFFFF;
  const float* c = client->m_SunColour;
  if (c[0] == 0 && c[1] == 0 && c[2] == 0) return 0xFFFFFF;
  uint32_t rgb = 0;
  for (int i = 0; i < 3; ++i) {
    // A component that is not finite counts as full brightness. The first component ends in the
    // highest byte: (1, 0.5, 0) gives 0xFF7F00.
    const float v = std::isfinite(c[i]) ? std::clamp(c[i], 0.0f, 1.0f) : 1.0f;
    rgb = (rgb << 8) | uint32_t(v * 255);
  }
  return rgb;
}

int64_t CParticle::FrameNumber() const {
  CParticleManager* manager = Manager();
  CWorld* world = manager ? manager->GetAttachedWorld() : nullptr;
  return world ? world->AsWorldBase()->m_FrameNumber : 0;
}

// ---------------------------------------------------------------------------
// The step

void CParticle::AddParticle(SSingleParticle* p) {
  // A new particle has no earlier step, so its previous values equal the current ones and the
  // first Draw shows it standing still.
  p->prevPosition = p->position;
  p->prevSize = p->size;
  p->prevFrame = p->frame;
  p->prevColour = p->colour;
  p->dead = 0;
  GrowBounds(p->position);
  particles.push_back(p);
}

void CParticle::Emit(int attempt) {
  CParticleManager* manager = Manager();
  if (!manager || !emitFn) return;
  SSingleParticle* p = manager->TakeParticle();
  // Emit operations fill only what they need: the rest starts from a clean record.
  *p = SSingleParticle{};
  p->position = lastPosition;
  p->colour = 0xFFFFFFFFu;
  p->life = particleLife;
  p->frameTimer = frameTime;
  // The emit function may turn the attempt down; the record then goes straight back to the
  // manager.
  if (emitFn(*this, *p, attempt))
    AddParticle(p);
  else
    manager->GiveParticle(p);
}

int CParticle::Segment() {
  ++segments;
  // An emitter that may be skipped freezes after too many draws in a row out of view. Its clip box
  // stays as it was, so a Draw that finds it in view resets the count and stepping resumes.
  if (unseenDraws > kParticleUnseenLimit && (m_Flags & kParticleSkipUnseen)) return 1;
  if (CParticleManager* manager = Manager())
    if (CWorld* world = manager->GetAttachedWorld()) {
      const CWorldBase* base = world->AsWorldBase();
      wind[0] = base->m_WindDirection.x;
      wind[1] = base->m_WindDirection.y;
      wind[2] = base->m_WindDirection.z;
      wind[3] = base->m_WindStrength;
    }
  ResetBounds();
  // Done before the position is read: AttachTo makes m_Position a world position, so the motion
  // measured below has no jump.
  if (attached && (attached->m_Flags & 1)) AttachTo(nullptr);

  const Vec3 now = GetWorldPosition();
  stepMotion = Sub(now, lastPosition);
  lastPosition = now;
  placedAt = now;
  stepDistance = VectorLength(stepMotion);
  if (stepDistance > 0.001f) {
    const Vec3& d = stepMotion;
    Vec3 side = {d.y, -d.x, 0};
    // Straight vertical motion leaves the horizontal side vector zero. This one is also
    // perpendicular to d and is not zero there: (0, 0, -1) gives (1, 0, 0).
    if (VectorLength(side) < 1e-10f) side = {d.y - d.z, -d.x, d.x};
    sideAxis = Normalise(side);
    upAxis = Normalise(Cross(d, sideAxis));
  } else {
    sideAxis = upAxis = {0, 0, 0};
  }

  // Sources move before the particles, so the update functions work with this step's sources.
  if (sourceFn)
    for (SParticleSource& source : sources) sourceFn(*this, source);

  CParticleManager* manager = Manager();
  size_t kept = 0;
  for (size_t i = 0; i < particles.size(); ++i) {
    SSingleParticle* p = particles[i];
    if (p->dead) {
      if (manager) manager->GiveParticle(p);
      continue;
    }
    p->prevPosition = p->position;
    p->prevSize = p->size;
    p->prevFrame = p->frame;
    p->prevColour = p->colour;
    if (!updateFn || !updateFn(*this, *p)) {
      // A particle that ends is put back to its previous values and stays for one more step, so
      // the draws in between show it at rest. The next Segment gives its record back.
      p->position = p->prevPosition;
      p->size = p->prevSize;
      p->frame = p->prevFrame;
      p->colour = p->prevColour;
      p->dead = 1;
    }
    GrowBounds(p->position);
    // Survivors are packed towards the front in their old order; kept cannot pass i, so no unread
    // entry is overwritten.
    particles[kept++] = p;
  }
  particles.resize(kept);

  // A degenerate spacing (scaled to 0, a jump across the map) is bounded, not looped through.
  const int n = std::min(std::max(emitCount, plat::RoundToInt(stepDistance / trailSpacing)), 1 << 16);
  // The number of tries is the larger of emitCount and the trail's share: 30 units at a spacing of
  // 10 give 3. A try passes with emitChance percent, so 100 passes each one and 0 none. Above 50
  // percent, a step in which no try passed still emits once if there is room.
  if ((m_Flags & kParticleEmitting) && ((m_Flags & kParticleAttachedOnly) == 0 || attached)) {
    int passed = 0;
    for (int k = 0; k < n && Count() < maxParticles; ++k) {
      const uint32_t r = R();
      if (int64_t(r % 100) < emitChance) Emit(passed++);
    }
    if (passed == 0 && emitChance > 50 && n > 0 && Count() < maxParticles) Emit(0);
  }

  if (particles.empty()) {
    clipBox.flags = 0;
  } else {
    clipBox.flags = SBoundingVolume::kSphereValid | SBoundingVolume::kBoxValid;
    clipBox.centre = Mul(Add(boundsMin, boundsMax), 0.5f);
    const Vec3 half = Mul(Sub(boundsMax, boundsMin), 0.5f);
    clipBox.max = half;
    clipBox.min = Mul(half, -1.0f);
    clipBox.radius = VectorLength(half);
  }

  // Returns 0 when the emitter has run out. An attached one lasts while it emits or has particles,
  // whatever its persistent flag; a detached one lasts while it has particles or is persistent.
  if (attached) return (m_Flags & kParticleEmitting) || !particles.empty() ? 1 : 0;
  if ((m_Flags & kParticlePersistent) == 0) return particles.empty() ? 0 : 1;
  return 1;
}

// ---------------------------------------------------------------------------
// Drawing

namespace {

std::vector<IEnvironmentRenderer::SParticle>& DrawArray() {
  // One buffer serves all emitters, so its contents hold until the next Draw; its capacity is kept
  // between calls.
  static std::vector<IEnvironmentRenderer::SParticle> array = [] {
    std::vector<IEnvironmentRenderer::SParticle> a;
    a.reserve(4096);
    return a;
  }();
  return array;
}

// Reports an atlas that cannot be set once per name.
void ReportMissingAtlas(const char* name) {
  // Stores the pointers, not copies, so a reported name has to stay valid for the rest of the run.
  static std::vector<const char*> reported;
  for (const char* seen : reported)
    if (std::strcmp(seen, name) == 0) return;
  reported.push_back(name);
  WriteLog("Particle texture %s cannot be set", name);
}

uint32_t BlendChannels(uint32_t from, uint32_t to, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = float((from >> shift) & 0xFF), b = float((to >> shift) & 0xFF);
    // Channels blend separately and the fraction is cut off: halfway from 0 to 255 gives 127.
    const float v = t * b + (1 - t) * a;
    out |= uint32_t(std::clamp(v, 0.0f, 255.0f)) << shift;
  }
  return out;
}

}  // namespace

int CParticle::Draw(IEnvironmentRenderer& renderer, float t) {
  if (particles.empty()) return 1;
  if (renderer.ClassifyBounds(clipBox) == 2) {
    ++unseenDraws;
    return 1;
  }
  unseenDraws = 0;
  t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
  auto& array = DrawArray();
  array.resize(particles.size());
  // An atlas that cannot be set skips this emitter only, said once in the
  // log: failing the whole pass would hide every effect sorted after it.
  if (!atlas || !renderer.SetTexture(atlas)) {
    ReportMissingAtlas(atlas ? atlas : "");
    return 1;
  }
  for (size_t i = 0; i < particles.size(); ++i) {
    const SSingleParticle& p = *particles[i];
    IEnvironmentRenderer::SParticle& d = array[i];
    d.centre = Add(Mul(p.prevPosition, 1 - t), Mul(p.position, t));
    d.size = (1 - t) * p.prevSize + t * p.size;
    d.colour = BlendChannels(p.prevColour, p.colour, t);
    // Atlas frames cannot be blended like position, size and colour, so the frame of the previous
    // step is shown until the next one.
    const float* uv = FrameRect(p.prevFrame);
    d.u0 = uv[0];
    d.v0 = uv[1];
    d.u1 = uv[2];
    d.v1 = uv[3];
  }
  return renderer.DrawParticles(additive != 0, array.data(), int(array.size())) ? 1 : 0;
}
