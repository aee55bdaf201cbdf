/*
 * Gives the world's effects enough behaviour to be made, stepped, saved and loaded. The shared
 * base handles creation, release and the outer save format, and leaves each effect its own reset
 * and its own fields. Effects that need other objects look them up by id through the server world
 * at each step, so they hold no pointers between steps. The arrow homes in on its target and hands
 * over its attack on arrival, while the particle source copies its unit's position. A zone record
 * can fill in a light or a sound after it has been made.
 */
#include "world/EffectStandIns.h"

#include <cmath>

#include "foundation/Save.h"
#include "objects/MapObject.h"
#include "objects/MapObjectRecords.h"
#include "objects/Unit.h"
#include "world/WorldServer.h"

// The manager is tested before the world is asked for, so an effect without one yields null. The
// class id must match exactly before the downcast, so another kind of world also yields null and
// callers then find no objects.
CWorldServer* EffectServerWorld(const CGameBase& effect) {
  CWorldBase* world = effect.GetManager() ? effect.GetWorld() : nullptr;
  return world && world->GetClassId() == CWorldServer::kClassId ? static_cast<CWorldServer*>(world) : nullptr;
}

namespace {

void WriteVec3(CSave& stream, const Vec3& v) {
  stream.Write<float>(v.x);
  stream.Write<float>(v.y);
  stream.Write<float>(v.z);
}

Vec3 ReadVec3(CSave& stream) {
  Vec3 v;
  v.x = stream.Read<float>();
  v.y = stream.Read<float>();
  v.z = stream.Read<float>();
  return v;
}

}  // namespace

// Registration happens only for an effect that was really made; a world without an effect manager
// gives null, as does a manager that makes nothing.
CGameBase* MakeRegisteredEffect(CWorldServer& world, int32_t kind) {
  CBaseManager* manager = world.GetEffectManager();
  CGameBase* effect = manager ? manager->CreateObject(kind, kKeyNone) : nullptr;
  if (effect) world.RegisterObject(effect);
  return effect;
}

// ---------------------------------------------------------------------------
// The arrow figure

int CStandInEffect::Create() {
  // Reset is virtual, so this one call restores the derived effect's fields too. Each Reset must
  // also set the position, because nothing here does it for them.
  Reset();
  return 1;
}

void CStandInEffect::Destroy() { Reset(); }

void CStandInEffect::Save(CSave& stream) {
  WriteVec3(stream, position);
  WriteState(stream);
}

// Reads in the order Save writes: position first, then the effect's own fields. A stream that
// fails partway triggers a second Reset, so no half-read state remains, and the result is 0.
int CStandInEffect::Load(CSave& stream) {
  Reset();
  position = ReadVec3(stream);
  ReadState(stream);
  if (!stream.ok) Reset();
  return stream.ok;
}

const char* CEffectArrowFigure::GetClassName() const { return "CEffectArrowFigure"; }
int CEffectArrowFigure::GetClassId() const { return kKind; }

void CEffectArrowFigure::Reset() {
  position = velocity = {0, 0, 0};
  finished = 0;
  target = shooter = -1;
  fromHand = 0;
  record = SUnitAttack{};
  // Must follow the assignment of a fresh record, which would overwrite it.
  record.factor = 1.0f;
}

int CEffectArrowFigure::Steer() {
  CWorldServer* world = EffectServerWorld(*this);
  CMapObject* object = world ? world->FindObject(target) : nullptr;
  // With the target gone the arrow finishes where it is: zero velocity keeps Segment from moving
  // it, and no attack is delivered.
  if (!object) {
    velocity = {0, 0, 0};
    finished = 1;
    return 0;
  }
  // The middle of the upper half of the target's body.
  Vec3 aim = object->m_Position;
  // With a centre 1 above the position and a half height of 1, the body spans 0 to 2 and the aim
  // point is at 1.5.
  aim.z += object->m_Bounds.centre.z + 0.5f * object->m_Bounds.half.z;
  velocity = {aim.x - position.x, aim.y - position.y, aim.z - position.z};
  // Only the horizontal distance counts, and height is scaled along with it. An offset of (3, 4,
  // 1) gives d = 5 and a step of about (0.8, 1.07, 0.27). A target straight above or below is
  // reached in one step, whatever the height. The division is reached only when d is at least
  // kSpeed, so never with zero.
  const float d = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y);
  if (d >= kSpeed) {
    const float scale = kSpeed / d;
    velocity = {velocity.x * scale, velocity.y * scale, velocity.z * scale};
    return 1;
  }
  // The last step lands on the aim point.
  finished = 1;
  return 0;
}

// Steer runs first because it sets both the velocity used for the move and the finished flag. The
// target is looked up again on arrival, since finished is also set when it was not found.
int CEffectArrowFigure::Segment() {
  fromHand = 0;
  const int flying = Steer();
  position = {position.x + velocity.x, position.y + velocity.y, position.z + velocity.z};
  if (!finished) return flying;
  CWorldServer* world = EffectServerWorld(*this);
  CMapObject* object = world ? world->FindObject(target) : nullptr;
  if (object) {
    CMapObject* from = world->FindObject(shooter);
    // A shooter that is gone or is not exactly a CUnit becomes null, and the attack is still
    // delivered.
    CUnit* unit = from && from->GetClassId() == CUnit::kClassId ? static_cast<CUnit*>(from) : nullptr;
    // The target gets a copy, so whatever it writes there leaves the stored record unchanged.
    SUnitAttack copy = record;
    object->ReceiveAttack(&copy, unit, unit);
  }
  return flying;
}

void CEffectArrowFigure::WriteState(CSave& stream) {
  stream.Write<int32_t>(target);
  stream.Write<int32_t>(shooter);
  WriteVec3(stream, velocity);
  stream.Write<int32_t>(finished);
  stream.Write<int32_t>(-1);  // the figure exists on clients only
  // Written as raw bytes, so the size and layout of SUnitAttack are part of the saved format.
  stream.Write(&record, sizeof(record));
  stream.Write<uint8_t>(fromHand);
}

void CEffectArrowFigure::ReadState(CSave& stream) {
  target = stream.Read<int32_t>();
  shooter = stream.Read<int32_t>();
  velocity = ReadVec3(stream);
  finished = stream.Read<int32_t>() != 0;
  // Skips the constant that WriteState puts here; without this read each later field would be
  // taken from the wrong place.
  stream.Read<int32_t>();
  stream.Read(&record, sizeof(record));
  fromHand = stream.Read<uint8_t>() != 0;
}

// ---------------------------------------------------------------------------
// The particle source

const char* CEffectParticle::GetClassName() const { return "CEffectParticle"; }
int CEffectParticle::GetClassId() const { return kKind; }

void CEffectParticle::Reset() {
  position = {0, 0, 0};
  particleType = 0;
  size = 1.0f;
  attached = -1;
}

int CEffectParticle::Segment() {
  CWorldServer* world = EffectServerWorld(*this);
  // If the unit cannot be found, the source stays at its last position and goes on living.
  if (CMapObject* unit = world && attached != -1 ? world->FindObject(attached) : nullptr) position = unit->m_Position;
  return 1;
}

void CEffectParticle::WriteState(CSave& stream) {
  stream.Write<int32_t>(particleType);
  stream.Write<float>(size);
  stream.Write<int32_t>(attached);
}

void CEffectParticle::ReadState(CSave& stream) {
  particleType = stream.Read<int32_t>();
  size = stream.Read<float>();
  attached = stream.Read<int32_t>();
}

// ---------------------------------------------------------------------------
// What zone scripts make: sounds, point lights and lightning

const char* CEffectSound::GetClassName() const { return "CEffectSound"; }
int CEffectSound::GetClassId() const { return kKind; }

void CEffectSound::Reset() {
  position = {0, 0, 0};
  sound.clear();
  nearDistance = farDistance = 0;
  loop = 0;
}

void CEffectSound::WriteState(CSave& stream) {
  stream.WriteString(sound);
  stream.Write<float>(nearDistance);
  stream.Write<float>(farDistance);
  stream.Write<int32_t>(loop);
}

void CEffectSound::ReadState(CSave& stream) {
  sound = stream.ReadCString();
  nearDistance = stream.Read<float>();
  farDistance = stream.Read<float>();
  loop = stream.Read<int32_t>();
}

const char* CEffectPointLight::GetClassName() const { return "CEffectPointLight"; }
int CEffectPointLight::GetClassId() const { return kKind; }

void CEffectPointLight::Reset() {
  position = {0, 0, 0};
  range = 0;
  colour[0] = colour[1] = colour[2] = 0;
}

void CEffectPointLight::WriteState(CSave& stream) {
  stream.Write<float>(range);
  for (float c : colour) stream.Write<float>(c);
}

void CEffectPointLight::ReadState(CSave& stream) {
  range = stream.Read<float>();
  for (float& c : colour) c = stream.Read<float>();
}

const char* CEffectLightning::GetClassName() const { return "CEffectLightning"; }
int CEffectLightning::GetClassId() const { return kKind; }

void CEffectLightning::Reset() {
  position = end = {0, 0, 0};
  width = 0;
}

void CEffectLightning::SetEnds(const Vec3& from, const Vec3& to, float w) {
  position = from;
  end = to;
  width = w;
}

// The first end is the base position, which Save has already written, so only the second end and
// the width follow.
void CEffectLightning::WriteState(CSave& stream) {
  WriteVec3(stream, end);
  stream.Write<float>(width);
}

void CEffectLightning::ReadState(CSave& stream) {
  end = ReadVec3(stream);
  width = stream.Read<float>();
}

void TakeZoneRecord(CGameBase& effect, const CMEBasicObject& record) {
  auto* standIn = dynamic_cast<CStandInEffect*>(&effect);
  if (!standIn) return;
  standIn->position = record.position;
  if (auto* light = dynamic_cast<CEffectPointLight*>(standIn); light && record.type == CMEBasicObject::kLight) {
    const auto& source = static_cast<const CMELight&>(record);
    light->range = source.radius;
    light->colour[0] = source.colour.x;
    light->colour[1] = source.colour.y;
    light->colour[2] = source.colour.z;
  }
  if (auto* sound = dynamic_cast<CEffectSound*>(standIn); sound && record.type == CMEBasicObject::kSound) {
    const auto& source = static_cast<const CMESound&>(record);
    // Only the first name is used; an empty list leaves the name empty instead of calling front()
    // on nothing.
    sound->sound = source.soundNames.empty() ? CString() : source.soundNames.front();
    sound->nearDistance = float(source.rangeA);
    sound->farDistance = float(source.rangeB);
    // Reset leaves loop at 0, with which the sound's Segment would return 0 at its first step.
    sound->loop = 1;
  }
}
