/*
 * Runs a torch as a map object with an attached half that holds its fire, light and sound values.
 * The server's half only stores them; the client's half also turns them into an emitter, a light
 * and a looped sound. WriteUpdate packs the values into the torch's history channel, and
 * ApplyUpdate unpacks them and drives the half through its setters, TurnOn and Prewarm. The half
 * points back to its torch through `owner`, which is cleared whenever the torch lets go of it.
 */
#include "objects/TorchObject.h"

#include <algorithm>

#include "audio/SoundManager.h"
#include "foundation/ClientHalfManager.h"
#include "foundation/LittleEndian.h"
#include "foundation/Save.h"
#include "objects/Object3D.h"
#include "environment/ParticleManager.h"
#include "environment/Terrain.h"
#include "render/Light.h"
#include "world/WorldBase.h"

namespace {

// Each float takes four little-endian bytes, so values[2] lands at out + 8. GetFloats undoes this.
void PutFloats(uint8_t* out, const float* values, int n) {
  for (int i = 0; i < n; ++i) ToLittle(values[i], out + 4 * i);
}

void GetFloats(const uint8_t* in, float* values, int n) {
  for (int i = 0; i < n; ++i) values[i] = FromLittle<float>(in + 4 * i);
}

void WriteVec(CSave& stream, const Vec3& v) {
  stream.Write<float>(v.x);
  stream.Write<float>(v.y);
  stream.Write<float>(v.z);
}

void ReadVec(CSave& stream, Vec3& v) {
  stream.Read(v.x);
  stream.Read(v.y);
  stream.Read(v.z);
}

}  // namespace

// ---------------------------------------------------------------------------
// The server's torch half: the values only

CTorchObjectSpecific::~CTorchObjectSpecific() = default;

int CTorchObjectSpecific::Create() {
  owner = nullptr;
  particleType = 0;
  soundName.clear();
  particleScale = 1.0f;
  lightRadius = 10.0f;
  std::fill(lightColour, lightColour + 4, 1.0f);
  particleOffset = lightOffset = {0, 0, 0};
  return 1;
}

// Only the owner and the sound name are dropped; the other values stay until Create resets them.
void CTorchObjectSpecific::Destroy() {
  owner = nullptr;
  soundName.clear();
}

void CTorchObjectSpecific::SetParticle(int32_t type, const Vec3& offset, float scale) {
  particleType = type;
  particleOffset = offset;
  particleScale = scale;
}

void CTorchObjectSpecific::SetLight(const Vec3& offset, float radius, const float colour[4]) {
  lightOffset = offset;
  lightRadius = radius;
  std::copy(colour, colour + 4, lightColour);
}

void CTorchObjectSpecific::SetSound(const CString& name) { soundName = name; }

// Fields carry no tags, so Load must read them in exactly this order.
void CTorchObjectSpecific::Save(CSave& stream) {
  stream.Write<int32_t>(particleType);
  stream.WriteString(soundName);
  stream.Write<float>(particleScale);
  stream.Write<float>(lightRadius);
  for (float c : lightColour) stream.Write<float>(c);
  WriteVec(stream, particleOffset);
  WriteVec(stream, lightOffset);
}

// Fills in the values only; no emitter, light or sound is made here.
int CTorchObjectSpecific::Load(CSave& stream) {
  stream.Read(particleType);
  stream.ReadCStringInto(soundName);
  stream.Read(particleScale);
  stream.Read(lightRadius);
  for (float& c : lightColour) stream.Read(c);
  ReadVec(stream, particleOffset);
  ReadVec(stream, lightOffset);
  return stream.ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The client's torch half: emitter, light and sound

CTorchObjectClient::~CTorchObjectClient() {
  // The owner may already be null here, so StopSound relies on the remembered sound manager.
  StopSound();
  ReleaseLight();
  ReleaseEmitter();
}

CSoundManager* CTorchObjectClient::SoundManager() {
  // Remembered: the torch lets go of its half before the half is destroyed,
  // and the half must still stop its sound then.
  CWorld* world = owner ? owner->GetWorld() : nullptr;
  if (CWorldBase* base = world ? world->AsWorldBase() : nullptr) m_SoundManager = base->GetSoundManager();
  return m_SoundManager;
}

// Without an owner the offset is taken from the world origin. A torch at (10, 0, 5) with offset
// (0, 2, 0) gives (10, 2, 5).
Vec3 CTorchObjectClient::At(const Vec3& offset) const {
  const Vec3 base = owner ? owner->m_Position : Vec3{0, 0, 0};
  return {base.x + offset.x, base.y + offset.y, base.z + offset.z};
}

void CTorchObjectClient::StopSound() {
  if (soundHandle != -1)
    if (CSoundManager* sound = SoundManager()) sound->StopSound(soundHandle);
  // The handle is forgotten even when there is no manager to stop it; -1 means no sound.
  soundHandle = -1;
}

// The sound sits at the torch's own position, without the particle or light offset. Callers stop
// the old sound first, because the handle is overwritten here.
void CTorchObjectClient::PlayLooped(float farDistance) {
  CSoundManager* sound = SoundManager();
  if (!sound) return;
  const Vec3 at = At({0, 0, 0});
  const float position[3] = {at.x, at.y, at.z};
  soundHandle = sound->PlaySound3D(soundName.c_str(), 0, position, kSoundNear, farDistance, 1, 0);
}

void CTorchObjectClient::ReleaseEmitter() {
  if (!emitter) return;
  CParticle* old = emitter;
  // The member is cleared first, so nothing reached from Stop or Release can find the old emitter
  // through it.
  emitter = nullptr;
  old->Stop();
  old->Release();
}

void CTorchObjectClient::ReleaseLight() {
  if (!light) return;
  CLight* old = light;
  light = nullptr;
  // kHidden marks a light that the terrain does not hold. TurnOff has already removed such a
  // light, so it must not be removed again.
  if (!(old->m_Flags & CLight::kHidden)) TerrainRemoveLight(old);
  old->Release();
}

int CTorchObjectClient::Create() {
  CTorchObjectSpecific::Create();
  ReleaseLight();
  ReleaseEmitter();
  soundHandle = -1;
  return 1;
}

void CTorchObjectClient::Destroy() {
  // This comes before the base Destroy, which clears the owner that StopSound uses to find the
  // sound manager.
  TurnOff();
  ReleaseLight();
  ReleaseEmitter();
  CTorchObjectSpecific::Destroy();
}

void CTorchObjectClient::SetParticle(int32_t type, const Vec3& offset, float scale) {
  CTorchObjectSpecific::SetParticle(type, offset, scale);
  // The old emitter goes before the type is checked, so an unknown type also puts out the fire
  // that was there.
  ReleaseEmitter();
  CParticleManager* particles = ParticleManagerOf(owner ? owner->GetWorld() : nullptr);
  // The type comes from the zone's data: one the game does not know shows nothing.
  if (!particles || !CParticleManager::IsKnownType(type)) return;
  emitter = particles->Add(type);
  // This reference is the half's own; ReleaseEmitter gives it back.
  emitter->AddRef();
  emitter->PlacePosition(At(particleOffset));
  emitter->Scale(particleScale);
}

// Builds a new light each time instead of changing the old one. If no light can be made, the
// values are still stored and `light` stays null.
void CTorchObjectClient::SetLight(const Vec3& offset, float radius, const float colour[4]) {
  CTorchObjectSpecific::SetLight(offset, radius, colour);
  const Vec3 at = At(lightOffset);
  ReleaseLight();
  CWorld* world = owner ? owner->GetWorld() : nullptr;
  CLightManager* lights = world ? world->GetLightManager() : nullptr;
  auto* made = lights ? static_cast<CLight*>(lights->CreateObject(CLight::kKindRanged, kKeyNone)) : nullptr;
  if (!made) return;
  made->AddRef();
  made->SetColorAndPosition({lightColour[0], lightColour[1], lightColour[2]}, at);
  made->m_Record.diffuse.a = lightColour[3];
  made->SetRange(lightRadius);
  TerrainAddLight(made);
  light = made;
}

void CTorchObjectClient::SetSound(const CString& name) {
  CTorchObjectSpecific::SetSound(name);
  StopSound();
  // Uses the stored light radius, so SetLight has to come before SetSound. With a radius of 10 the
  // far distance is 50 here, while TurnOn restarts the sound with 30.
  PlayLooped(5.0f * lightRadius);
}

void CTorchObjectClient::TurnOn() {
  if (emitter) emitter->Resume();
  // Testing the flag lets TurnOn be called repeatedly without adding the light to the terrain
  // twice.
  if (light && (light->m_Flags & CLight::kHidden)) {
    light->m_Flags &= ~CLight::kHidden;
    TerrainAddLight(light);
  }
  // Stopping first keeps a second TurnOn from leaving a sound playing whose handle is lost.
  StopSound();
  PlayLooped(3.0f * lightRadius);
}

void CTorchObjectClient::TurnOff() {
  if (emitter) emitter->Stop();
  if (light && !(light->m_Flags & CLight::kHidden)) {
    light->m_Flags |= CLight::kHidden;
    TerrainRemoveLight(light);
  }
  StopSound();
}

void CTorchObjectClient::Prewarm() {
  if (!emitter) return;
  // Runs the steps at once, so a newly built emitter does not show from its first step.
  for (int i = 0; i < kPrewarmSteps; ++i) emitter->Segment();
}

void InstallTorchClientHalf() {
  CClientSpecificManager::SetHalfFactory(kHalfTorch, []() -> CGameBase* { return new CTorchObjectClient; });
}

// ---------------------------------------------------------------------------
// The torch

CTorchObject::~CTorchObject() { CTorchObject::Destroy(); }

int CTorchObject::Create() {
  CMapObject::Create();
  // The half is reference counted and may outlive this release, so its back pointer is cleared
  // first.
  if (torchHalf) torchHalf->owner = nullptr;
  torchHalf.Release();
  ResizeHistory(5);
  return 1;
}

void CTorchObject::Destroy() {
  if (torchHalf) torchHalf->owner = nullptr;
  torchHalf.Release();
  m_History.Reset();
  CMapObject::Destroy();
}

int CTorchObject::AttachHalf(CGameBase* half) {
  // Other kinds and null are left to the map object. A half of the torch kind but of a different
  // class is ignored, yet still answered with 1.
  if (!half || half->GetKind() != kHalfTorch) return CMapObject::AttachHalf(half);
  auto* torch = dynamic_cast<CTorchObjectSpecific*>(half);
  if (!torch) return 1;
  if (torchHalf) torchHalf->owner = nullptr;
  torchHalf = torch;
  torch->owner = this;
  return 1;
}

int CTorchObject::Load(CSave& stream) {
  if (!CMapObject::Load(stream)) return 0;
  // The half's values follow the map object's data only if a half was attached when saving, so
  // loading needs a half attached in the same cases.
  return torchHalf ? torchHalf->Load(stream) : 1;
}

void CTorchObject::Save(CSave& stream) {
  CMapObject::Save(stream);
  if (torchHalf) torchHalf->Save(stream);
}

int CTorchObject::WriteUpdate() {
  CMapObject::WriteUpdate();
  if (CUpdateHistory* h = m_History.Select(kChannel)) {
    // Without a half, a default one supplies the values, so the update always has the same layout.
    static const CTorchObjectSpecific kNone;
    const CTorchObjectSpecific& t = torchHalf ? *torchHalf : kNone;
    // 52 bytes: type at 0, scale at 4, radius at 8, colour at 12, particle offset at 28, light
    // offset at 40.
    uint8_t block[4 + 4 + 4 + 16 + 12 + 12];
    ToLittle(t.particleType, block);
    ToLittle(t.particleScale, block + 4);
    ToLittle(t.lightRadius, block + 8);
    PutFloats(block + 12, t.lightColour, 4);
    const float offsets[6] = {t.particleOffset.x, t.particleOffset.y, t.particleOffset.z,
                              t.lightOffset.x,    t.lightOffset.y,    t.lightOffset.z};
    PutFloats(block + 28, offsets, 6);
    // ApplyUpdate must read pieces of the same sizes in the same order, with the string last.
    h->WriteRaw(block, 4);
    h->WriteRaw(block + 4, 4);
    h->WriteRaw(block + 8, 4);
    h->WriteRaw(block + 12, 16);
    h->WriteRaw(block + 28, 12);
    h->WriteRaw(block + 40, 12);
    h->WriteString(t.soundName.c_str());
    h->EndUpdate();
  }
  return 1;
}

int CTorchObject::ApplyUpdate(int flag) {
  int result = CMapObject::ApplyUpdate(flag);
  CUpdateHistory* h = m_History.Select(kChannel);
  if (!h) return result;
  uint8_t block[52];
  h->ReadRaw(block, 4);
  h->ReadRaw(block + 4, 4);
  h->ReadRaw(block + 8, 4);
  h->ReadRaw(block + 12, 16);
  h->ReadRaw(block + 28, 12);
  h->ReadRaw(block + 40, 12);
  const CString sound = h->ReadString();
  // Leftover or missing data makes the result 0, but the values read are still applied below.
  if (!ChannelConsumed()) result = 0;
  h->EndUpdate();
  const int32_t type = FromLittle<int32_t>(block);
  const float scale = FromLittle<float>(block + 4);
  const float radius = FromLittle<float>(block + 8);
  float colour[4], offsets[6];
  GetFloats(block + 12, colour, 4);
  GetFloats(block + 28, offsets, 6);
  // The channel has been read by now even if no half is attached; the values are then dropped.
  if (CTorchObjectSpecific* t = torchHalf.Get()) {
    // Every update rebuilds the whole fire, whatever changed.
    t->SetParticle(type, {offsets[0], offsets[1], offsets[2]}, scale);
    t->SetLight({offsets[3], offsets[4], offsets[5]}, radius, colour);
    t->SetSound(sound);
    t->TurnOn();
    t->Prewarm();
  }
  return result;
}
