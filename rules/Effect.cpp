/*
 * Runs the world's effects: sounds, lights, particles, lightning, missiles, a sight grid, a
 * tornado and a bird. Setters mark an effect changed, and RecordState then writes its fields
 * through WriteState into m_History. On the receiving side ApplyState decodes them through
 * ReadState, which places the effect and calls Apply to make or update what the client shows.
 * Segment advances an effect by one step. WriteState and ReadState must agree field for field, and
 * so must Save and Load, whose version tests let older saves lack the later fields.
 */
#include "rules/Effect.h"

#include "environment/ParticleManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "ai/AIHearing.h"
#include "ai/AISenses.h"
#include "audio/SoundManager.h"
#include "environment/Lightning.h"
#include "environment/Terrain.h"
#include "environment/VisibilityFog.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "foundation/MemorySave.h"
#include "foundation/Save.h"
#include "objects/AdbLayout.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/Object3D.h"
#include "objects/StringArray.h"
#include "objects/Unit.h"
#include "render/Camera.h"
#include "render/Light.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

constexpr int32_t kFadeInPriority = 1000;
// Lists and names from saves and hosts are cut here.
constexpr int kMaxSavedNames = 256;
constexpr size_t kMaxName = 255;

void WriteVec(CSave& s, const Vec3& v) {
  s.Write<float>(v.x);
  s.Write<float>(v.y);
  s.Write<float>(v.z);
}

Vec3 ReadVec(CSave& s) {
  Vec3 v;
  v.x = s.Read<float>();
  v.y = s.Read<float>();
  v.z = s.Read<float>();
  return v;
}

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

CString CutName(CString name) {
  if (name.size() > kMaxName) name.resize(kMaxName);
  return name;
}

// At most 255 bytes are copied and the zero goes right behind them, so the longest name still fits
// the 256 bytes. Bytes after the zero keep their old content.
void CopyName(char (&out)[256], const CString& name) {
  const size_t n = std::min(name.size(), kMaxName);
  std::memcpy(out, name.data(), n);
  out[n] = 0;
}

// A zero-terminated name from a save, cut to 255 characters.
CString ReadSavedName(CSave& s) { return CutName(s.ReadCString()); }

// The string list of a save, each name cut. The count is bounded by the bytes
// left (each name takes at least its zero) and by 256.
bool ReadNameList(CSave& s, CStringArray& out) {
  if (!LoadStringArray(s, out, kMaxSavedNames)) return false;
  for (CString& name : out) name = CutName(std::move(name));
  return true;
}

CString ReadHistoryName(CUpdateHistory& h) { return CutName(h.ReadString()); }

// The current read's packet stream, when the history reads one.
CMemorySave*& CurrentSource() {
  static CMemorySave* source = nullptr;
  return source;
}

// The emitter operations the effects use, in one place.
CParticle* NewEmitter(CWorldClient* world, int32_t type) {
  CParticleManager* manager = ParticleManagerOf(world);
  CParticle* emitter = manager ? manager->Add(type) : nullptr;
  if (emitter) emitter->AddRef();
  return emitter;
}

// Stops the emitter before dropping the count, as the pointer may not be used afterwards. It is
// cleared here too, so a second call does nothing.
void ReleaseEmitter(CParticle*& emitter) {
  if (!emitter) return;
  emitter->Stop();
  emitter->Release();
  emitter = nullptr;
}

// The frames from a start frame to `now`. A start that a host or a save
// gives may lie any distance away: the difference is taken wide and held in
// range.
int32_t FramesSince(int32_t now, int32_t start) {
  // With now = 10 and start = INT32_MIN the true difference is 2147483658, which a 32-bit
  // subtraction would overflow; it is held at 2147483647.
  return int32_t(std::clamp<int64_t>(int64_t(now) - start, INT32_MIN, INT32_MAX));
}

// Steps a fresh emitter as if it had run since the start frame.
void CatchUp(CParticle* emitter, int32_t n) {
  // Counting from 1 gives n - 1 steps: n = 5 runs four, while 1, 0 or a negative n runs none.
  for (int32_t i = 1; i < n; ++i) emitter->Segment();
}

template <class T>
void ReleaseCounted(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// A figure only this client shows (kind 56 under a client-only key), put in
// the client world; the caller holds the returned count.
CMapObject* MakeClientFigure(CWorldClient* client, const char* name, const char* texture, const Vec3& at) {
  CMapObjectManager* objects = client ? client->GetMapObjectManager() : nullptr;
  CMapObject* figure = objects ? objects->CreateMapObject(56, client->NextClientOnlyKey()) : nullptr;
  if (!figure) return nullptr;
  figure->AddRef();
  figure->PlacePosition(at);
  figure->LoadFigure(name, CStringArray(), 1);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(figure->GetHalf3D());
  if (half) half->RegisterLights();
  figure->SetAnimation(0, name);
  figure->StopAnimation();
  if (half) half->SetTextures(texture, "");
  figure->AddRef();  // the count the object list takes over
  // When the world refuses the figure, the list's count alone is dropped. The caller still gets a
  // figure it owns and must release.
  if (!client->AddObject(figure)) figure->Release();
  return figure;
}

// Moves a figure through the client world's grid, whose cells the draw walks:
// a figure only placed would be drawn with the cell it was made in.
void MoveClientFigure(CWorldClient* client, CMapObject* figure, const Vec3& to) {
  // The key lookup must yield this very figure: one that was refused by the world, or already
  // removed, is merely placed and not moved in a grid that doesn't hold it.
  if (client && client->GetObject(figure->GetKey()) == figure)
    client->MoveObjectInGrid(figure, to);
  else
    figure->PlacePosition(to);
}

float HorizontalLength(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y); }

}  // namespace

// ---------------------------------------------------------------------------
// The base

CWorldBase* CEffect::World() const { return GetManager() ? GetWorld() : nullptr; }

CWorldServer* CEffect::ServerWorld() const {
  CWorldBase* world = World();
  return world && world->GetClassId() == CWorldServer::kClassId ? static_cast<CWorldServer*>(world) : nullptr;
}

CWorldClient* CEffect::ClientWorld() const {
  CWorldBase* world = World();
  return world && world->GetClassId() == CWorldClient::kClassId ? static_cast<CWorldClient*>(world) : nullptr;
}

// Records the state that Reset leaves as the base for later decoding. Changing a default in a
// Reset therefore changes what a creation decodes against, and both sides need the same change.
int CEffect::Create() {
  Reset();
  // Both worlds hold the same default state, against which creations decode.
  m_History.Restart(true);
  WriteState(m_History);
  m_History.Finish();
  return 1;
}

void CEffect::Reset() {
  PlacePosition({0, 0, 0});
  m_Velocity = {0, 0, 0};
  m_StartFrame = 0;
  m_Moving = 0;
  m_ChangeStamp = -1;
  m_History.Clear();
}

Vec3 CEffect::GetPosition(const std::vector<int32_t>*) { return m_Position; }

// Marks the state for the next RecordState and stamps it with the server's step. Off the server
// the stamp is 0, which differs from the -1 of an effect not changed since Reset.
void CEffect::SetChanged() {
  m_Flags |= kChanged;
  CWorldServer* server = ServerWorld();
  m_ChangeStamp = server ? server->m_StepCounter : 0;
}

void CEffect::UpdateMoving() { m_Moving = (m_Velocity.x != 0 || m_Velocity.y != 0 || m_Velocity.z != 0) ? 1 : 0; }

void CEffect::SetVelocity(const Vec3& velocity) {
  m_Velocity = velocity;
  UpdateMoving();
  SetChanged();
}

// Does nothing unless SetChanged ran since the last record. A field assigned directly, without a
// setter, is therefore not recorded until something else marks the effect. The plain movement in
// Advance doesn't mark it either: the receiver has the velocity and makes the same steps itself.
void CEffect::RecordState() {
  if (!(m_Flags & kChanged)) return;
  m_History.Restart(false);
  WriteState(m_History);
  m_History.Finish();
  m_Flags &= ~kChanged;
}

// The stream is published through CurrentSource just for the ReadState call and cleared again
// before the result is formed. A read succeeds when ReadState accepts the fields and the stream
// itself reports no error.
bool CEffect::ApplyState(int isUpdate, CMemorySave& stream) {
  m_History.BeginUpdate(isUpdate != 0, &stream);
  CurrentSource() = &stream;
  const bool ok = ReadState(isUpdate, m_History);
  CurrentSource() = nullptr;
  m_History.Finish();
  return ok && stream.ok;
}

// The state must be used up exactly. Bytes left over mean that the two sides disagree about the
// fields, so they fail the read as a failed stream does.
bool CEffect::StateConsumed() {
  CMemorySave* state = CUpdateHistory::ReadState();
  CMemorySave* source = CurrentSource();
  return state && state->GetPosition() == state->GetSize() && (!source || source->ok);
}

// The common end of a read, to be called after the last field. m_Moving is set first because Apply
// may look at it. The position is passed in and not stored earlier, so a state that fails the end
// test neither moves the effect nor reaches Apply.
bool CEffect::FinishRead(CUpdateHistory&, int isUpdate, const Vec3& position) {
  UpdateMoving();
  if (!StateConsumed()) return false;
  PlacePosition(position);
  Apply(isUpdate);
  return true;
}

// Tells whether the effect moved, so that callers update their sound or light just when there is a
// new position.
bool CEffect::Advance() {
  if (!m_Moving) return false;
  PlacePosition(m_Position + m_Velocity);
  return true;
}

// ---------------------------------------------------------------------------
// Sound

void CEffectSound::Reset() {
  CEffect::Reset();
  CSoundManager* sound = ClientWorld() ? ClientWorld()->GetSound() : nullptr;
  // A looping sound must be stopped here, since its handle is forgotten below. A sound played once
  // is left to run out.
  if (sound && m_Handle != -1 && m_Loop) sound->StopSound(m_Handle);
  m_Name[0] = 0;
  m_Near = m_Far = 0;
  m_FadeIn = 0;
  m_Handle = -1;
  m_Loop = 1;
  m_Pending = 1;
}

void CEffectSound::SetName(const char* name) { CopyName(m_Name, name ? name : ""); }

int CEffectSound::Segment() {
  // m_Pending keeps a sound that doesn't loop for one extra step: after Reset the first Segment
  // returns 1 and the second returns 0. A looping one returns 1 each time.
  const uint8_t pending = m_Pending;
  m_Pending = 0;
  if (Advance()) {
    CSoundManager* sound = ClientWorld() ? ClientWorld()->GetSound() : nullptr;
    if (sound && m_Handle != -1) sound->SetSoundPosition(m_Handle, &m_Position.x, m_Near, m_Far);
  }
  return (m_Loop || pending) ? 1 : 0;
}

void CEffectSound::WriteState(CUpdateHistory& h) {
  h.WritePosition(m_Position);
  h.Write<int32_t>(m_Loop);
  h.WriteString(m_Name);
  h.WriteHalfFloat(m_Near);
  h.WriteHalfFloat(m_Far);
  h.WriteVectorHalf(m_Velocity);
  h.Write<uint8_t>(m_FadeIn);
}

bool CEffectSound::ReadState(int isUpdate, CUpdateHistory& h) {
  const Vec3 position = h.ReadPosition();
  m_Loop = h.Read<int32_t>();
  CopyName(m_Name, ReadHistoryName(h));
  m_Near = h.ReadHalfFloat();
  m_Far = h.ReadHalfFloat();
  m_Velocity = h.ReadVectorHalf();
  m_FadeIn = h.Read<uint8_t>();
  return FinishRead(h, isUpdate, position);
}

// A creation starts the sound and keeps its handle. An update passes on position and distances
// alone, so a new name, loop or fade value does not restart a sound that is playing.
void CEffectSound::Apply(int isUpdate) {
  CSoundManager* sound = ClientWorld() ? ClientWorld()->GetSound() : nullptr;
  if (!sound) return;
  if (!isUpdate)
    m_Handle = sound->PlaySound3D(m_Name, m_FadeIn ? kFadeInPriority : 0, &m_Position.x, m_Near, m_Far, m_Loop, 0);
  else if (m_Handle != -1)
    sound->SetSoundPosition(m_Handle, &m_Position.x, m_Near, m_Far);
}

void CEffectSound::Save(CSave& s) {
  WriteVec(s, m_Position);
  // The whole name array is written, not just the text, so its size is part of the save format.
  s.Write(m_Name, sizeof(m_Name));
  s.Write<float>(m_Near);
  s.Write<float>(m_Far);
  WriteVec(s, m_Velocity);
  s.Write<int32_t>(m_Loop);
  s.Write<uint8_t>(m_FadeIn);
}

int CEffectSound::Load(CSave& s) {
  PlacePosition(ReadVec(s));
  s.Read(m_Name, sizeof(m_Name));
  // The bytes come from the save as they are. Forcing the last one to zero ends the name even if
  // the saved array held no terminator.
  m_Name[sizeof(m_Name) - 1] = 0;
  m_Near = s.Read<float>();
  m_Far = s.Read<float>();
  m_Velocity = ReadVec(s);
  UpdateMoving();
  // Saves before version 92 have no loop field and those before 109 no fade field; the members
  // then keep the values they had before the load.
  if (s.version >= 92) m_Loop = s.Read<int32_t>();
  if (s.version >= 109) m_FadeIn = s.Read<uint8_t>();
  return s.ok;
}

// ---------------------------------------------------------------------------
// Ambient sound

void CEffectAmbientSound::Reset() {
  CEffect::Reset();
  CSoundManager* sound = ClientWorld() ? ClientWorld()->GetSound() : nullptr;
  if (sound && m_Slot != -1) sound->RemoveAmbientSlot(m_Slot);
  m_Slot = -1;
  m_Names.clear();
  m_Near = m_Far = 0;
  m_ParamA = m_ParamB = 0;
}

// A list that is too long is refused whole and leaves the old names in place. The bound matters on
// both ends: WriteState sends the count as one byte, cut to kMaxNames, and Load refuses a longer
// list.
bool CEffectAmbientSound::SetNames(const CStringArray& names) {
  if (names.size() > size_t(kMaxNames)) {
    LogChannel(kLogEvent) << "An ambient sound of " << names.size() << " names is refused: at most " << kMaxNames
                          << " travel\n";
    return false;
  }
  m_Names.clear();
  for (const CString& name : names) m_Names.push_back(CutName(name));
  SetChanged();
  return true;
}

void CEffectAmbientSound::WriteState(CUpdateHistory& h) {
  h.WritePosition(m_Position);
  const uint8_t count = uint8_t(std::min<size_t>(m_Names.size(), kMaxNames));
  h.Write<uint8_t>(count);
  for (size_t i = 0; i < count; ++i) h.WriteString(m_Names[i].c_str());
  h.WriteHalfFloat(m_Near);
  h.WriteHalfFloat(m_Far);
  h.Write<int32_t>(m_ParamA);
  h.Write<int32_t>(m_ParamB);
}

bool CEffectAmbientSound::ReadState(int isUpdate, CUpdateHistory& h) {
  const Vec3 position = h.ReadPosition();
  const uint8_t count = h.Read<uint8_t>();
  CMemorySave* source = CurrentSource();
  // Each name takes at least its zero.
  if (source && count > source->GetSize() - std::min(source->GetSize(), source->GetPosition())) return false;
  m_Names.clear();
  for (int i = 0; i < count; ++i) m_Names.push_back(ReadHistoryName(h));
  m_Near = h.ReadHalfFloat();
  m_Far = h.ReadHalfFloat();
  m_ParamA = h.Read<int32_t>();
  m_ParamB = h.Read<int32_t>();
  return FinishRead(h, isUpdate, position);
}

// A creation adds a slot from the names. An update changes the position, distances and parameters
// of that slot, while the names it was made with stay.
void CEffectAmbientSound::Apply(int isUpdate) {
  CSoundManager* sound = ClientWorld() ? ClientWorld()->GetSound() : nullptr;
  if (!sound) return;
  if (!isUpdate)
    m_Slot = sound->AddAmbientSlot(m_Names, &m_Position.x, m_Near, m_Far, m_ParamA, m_ParamB);
  else
    sound->SetAmbientSlot(m_Slot, &m_Position.x, m_Near, m_Far, m_ParamA, m_ParamB);
}

void CEffectAmbientSound::Save(CSave& s) {
  WriteVec(s, m_Position);
  SaveStringArray(s, m_Names);
  s.Write<float>(m_Near);
  s.Write<float>(m_Far);
  s.Write<int32_t>(m_ParamA);
  s.Write<int32_t>(m_ParamB);
}

int CEffectAmbientSound::Load(CSave& s) {
  PlacePosition(ReadVec(s));
  if (!ReadNameList(s, m_Names) || m_Names.size() > size_t(kMaxNames)) return 0;
  m_Near = s.Read<float>();
  m_Far = s.Read<float>();
  m_ParamA = s.Read<int32_t>();
  m_ParamB = s.Read<int32_t>();
  return s.ok;
}

// ---------------------------------------------------------------------------
// Sound sequence

namespace {

// r from the client world's own generator: the stream player asks on the
// client only.
uint32_t ChooserDraw() { return IsaacNext(g_WorldClient.RandomState()); }

// A bit set on top of a list index: kLoopEntry | 1 is entry 1 with the bit, and kLoopEntry alone
// is entry 0 with it.
constexpr int32_t kLoopEntry = 0x40000000;

int32_t ChooseLoopFirst(int32_t, int32_t) { return kLoopEntry; }
int32_t ChooseOne(int32_t, int32_t) { return kLoopEntry; }
// The lead choosers serve a list whose entry 0 is the lead-in. A previous entry of -1 means that
// nothing has played yet, which gives 0; later draws are shifted by one, so the lead-in doesn't
// come up again.
int32_t ChooseOneLead(int32_t previous, int32_t) { return previous == -1 ? 0 : kLoopEntry | 1; }
int32_t ChooseTwo(int32_t, int32_t) { return int32_t(ChooserDraw() & 1); }
int32_t ChooseTwoLead(int32_t previous, int32_t) { return previous == -1 ? 0 : int32_t(ChooserDraw() & 1) + 1; }
// The remainder picks evenly enough among the names: a draw of 7 gives 7 % 3 = 1, and the lead
// version below turns the same draw into entry 2.
int32_t ChooseThree(int32_t, int32_t) { return int32_t(ChooserDraw() % 3); }
int32_t ChooseThreeLead(int32_t previous, int32_t) { return previous == -1 ? 0 : int32_t(ChooserDraw() % 3) + 1; }
int32_t ChooseFour(int32_t, int32_t) { return int32_t(ChooserDraw() & 3); }
int32_t ChooseFourLead(int32_t previous, int32_t) { return previous == -1 ? 0 : int32_t(ChooserDraw() & 3) + 1; }
int32_t ChooseFive(int32_t, int32_t) { return int32_t(ChooserDraw() % 5); }
int32_t ChooseFiveLead(int32_t previous, int32_t) { return previous == -1 ? 0 : int32_t(ChooserDraw() % 5) + 1; }

}  // namespace

// The count is that of the names without the lead-in, whose presence is told apart by the flag.
// The chooser must fit the list Apply builds, or its indices would point at the wrong entries.
// Counts outside 1 to 5 get the chooser that stays on entry 0.
CEffectSoundSeq::Chooser CEffectSoundSeq::ChooserFor(int names, bool leadIn) {
  switch (names) {
    case 1: return leadIn ? ChooseOneLead : ChooseOne;
    case 2: return leadIn ? ChooseTwoLead : ChooseTwo;
    case 3: return leadIn ? ChooseThreeLead : ChooseThree;
    case 4: return leadIn ? ChooseFourLead : ChooseFour;
    case 5: return leadIn ? ChooseFiveLead : ChooseFive;
    default: return ChooseLoopFirst;
  }
}

void CEffectSoundSeq::Reset() {
  CEffect::Reset();
  CSoundManager* sound = ClientWorld() ? ClientWorld()->GetSound() : nullptr;
  if (sound && m_Stream != -1) sound->StopStream(m_Stream);
  m_Stream = -1;
  m_Near = m_Far = 0;
  m_LeadIn.clear();
  m_Names.clear();
  m_FadeIn = 0;
}

// Hands the present position and distances to the running stream. It is shared by Segment, after a
// step, and by Apply, after an update, and does nothing without a sound manager or a stream.
void CEffectSoundSeq::MoveStream() {
  CSoundManager* sound = ClientWorld() ? ClientWorld()->GetSound() : nullptr;
  if (sound && m_Stream != -1) sound->SetStreamSlot(m_Stream, &m_Position.x, m_Near, m_Far, -1);
}

int CEffectSoundSeq::Segment() {
  if (Advance()) MoveStream();
  return 1;
}

void CEffectSoundSeq::WriteState(CUpdateHistory& h) {
  h.WritePosition(m_Position);
  h.WriteString(m_LeadIn.c_str());
  h.Write<int32_t>(int32_t(m_Names.size()));
  for (const CString& name : m_Names) h.WriteString(name.c_str());
  h.WriteHalfFloat(m_Near);
  h.WriteHalfFloat(m_Far);
  h.WriteVectorHalf(m_Velocity);
  h.Write<uint8_t>(m_FadeIn);
}

bool CEffectSoundSeq::ReadState(int isUpdate, CUpdateHistory& h) {
  const Vec3 position = h.ReadPosition();
  m_LeadIn = ReadHistoryName(h);
  const int32_t count = h.Read<int32_t>();
  CMemorySave* source = CurrentSource();
  const uint32_t left = source ? source->GetSize() - std::min(source->GetSize(), source->GetPosition()) : 0;
  // The negative test has to come first, as the cast to unsigned would turn -1 into a huge count.
  // The number of names is then bounded by kMaxNames and by the bytes left, each name taking at
  // least one, before the loop appends anything.
  if (count < 0 || count > kMaxNames || (source && uint32_t(count) > left)) return false;
  m_Names.clear();
  for (int32_t i = 0; i < count; ++i) m_Names.push_back(ReadHistoryName(h));
  m_Near = h.ReadHalfFloat();
  m_Far = h.ReadHalfFloat();
  m_Velocity = h.ReadVectorHalf();
  m_FadeIn = h.Read<uint8_t>();
  return FinishRead(h, isUpdate, position);
}

// An update moves the stream and leaves the playlist alone. A creation builds the list with the
// lead-in, if there is one, at index 0, which is the layout the lead choosers count on.
void CEffectSoundSeq::Apply(int isUpdate) {
  if (isUpdate) {
    MoveStream();
    return;
  }
  CSoundManager* sound = ClientWorld() ? ClientWorld()->GetSound() : nullptr;
  if (!sound) return;
  CStringArray list;
  const bool leadIn = !m_LeadIn.empty();
  if (leadIn) list.push_back(m_LeadIn);
  list.insert(list.end(), m_Names.begin(), m_Names.end());
  m_Stream = sound->PlayStream(list, m_FadeIn ? kFadeInPriority : 0, &m_Position.x, m_Near, m_Far, 0, -1,
                               ChooserFor(int(m_Names.size()), leadIn));
}

void CEffectSoundSeq::Save(CSave& s) {
  WriteVec(s, m_Position);
  WriteVec(s, m_Velocity);
  s.WriteString(m_LeadIn);
  SaveStringArray(s, m_Names);
  s.Write<float>(m_Near);
  s.Write<float>(m_Far);
  s.Write<uint8_t>(m_FadeIn);
}

int CEffectSoundSeq::Load(CSave& s) {
  PlacePosition(ReadVec(s));
  m_Velocity = ReadVec(s);
  UpdateMoving();
  m_LeadIn = ReadSavedName(s);
  if (!ReadNameList(s, m_Names)) return 0;
  m_Near = s.Read<float>();
  m_Far = s.Read<float>();
  if (s.version >= 109) m_FadeIn = s.Read<uint8_t>();
  return s.ok;
}

// ---------------------------------------------------------------------------
// Point light

void CEffectPointLight::ReleaseLight() {
  if (!m_Light) return;
  TerrainRemoveLight(m_Light);
  ReleaseCounted(m_Light);
}

void CEffectPointLight::Reset() {
  CEffect::Reset();
  ReleaseLight();
  m_Colour = {0, 0, 0};
  m_Range = 0;
  m_LightFlags = 0;
}

// The light follows the effect's own steps. On 15 of 16 frames the terrain is told the step just
// made; on frame numbers divisible by 16 the light is removed, placed and added again. Without a
// client the frame counts as 0.
int CEffectPointLight::Segment() {
  if (!Advance() || !m_Light) return 1;
  CWorldClient* client = ClientWorld();
  // Re-added now and then, so the terrain's light lists catch up with a
  // light that crossed tiles; by the client's own frame counter.
  const int32_t frame = client ? client->m_FrameNumber : 0;
  if (frame % 16 != 0) {
    TerrainMoveLight(m_Light, m_Velocity);
    m_Light->PlacePosition(m_Position);
  } else {
    TerrainRemoveLight(m_Light);
    m_Light->PlacePosition(m_Position);
    TerrainAddLight(m_Light);
  }
  return 1;
}

void CEffectPointLight::WriteState(CUpdateHistory& h) {
  h.WritePosition(m_Position);
  h.WriteVectorHalf(m_Colour);
  h.WriteHalfFloat(m_Range);
  h.WriteVectorHalf(m_Velocity);
  h.Write<int32_t>(m_LightFlags);
}

bool CEffectPointLight::ReadState(int isUpdate, CUpdateHistory& h) {
  const Vec3 position = h.ReadPosition();
  m_Colour = h.ReadVectorHalf();
  m_Range = h.ReadHalfFloat();
  m_Velocity = h.ReadVectorHalf();
  m_LightFlags = h.Read<int32_t>();
  // Colour and range are tested before FinishRead, so a value that is no number does not reach the
  // light or the terrain.
  if (!Finite(m_Colour) || !std::isfinite(m_Range)) return false;
  return FinishRead(h, isUpdate, position);
}

void CEffectPointLight::Apply(int isUpdate) {
  CWorldClient* client = ClientWorld();
  // The sign of the range is a switch, not a distance: a range of -5 gives a light of radius 5
  // with kNegativeRange set at the end of this method.
  const float radius = std::fabs(m_Range);
  if (!isUpdate) {
    CBaseManager* lights = client ? static_cast<CBaseManager*>(client->GetLightManager()) : nullptr;
    auto* light = lights ? dynamic_cast<CLight*>(lights->CreateObject(49, kKeyNone)) : nullptr;
    if (!light) return;
    // The new light is counted before the old one goes. If none could be made, the method has
    // already returned and the old light stays.
    light->AddRef();
    ReleaseLight();
    m_Light = light;
    m_Light->SetColorAndPosition(m_Colour, m_Position);
    m_Light->SetRange(radius);
    // The extra flags are put on when the light is created; the update branch does not read
    // m_LightFlags.
    m_Light->m_Flags |= uint32_t(m_LightFlags);
    TerrainAddLight(m_Light);
    if (m_Moving) m_Light->m_Flags |= kMovingLight;
  } else if (m_Light) {
    // The alpha is taken from the light's own record, since the effect carries three colour parts
    // only.
    m_Light->m_Record.diffuse = SColorValue{m_Colour.x, m_Colour.y, m_Colour.z, m_Light->m_Record.diffuse.a};
    // A range that is the same to within 0.001 lets the terrain shift the light by the difference
    // between the two positions, which must be worked out before the light is placed. From 5 to
    // 5.0005 is a shift; from 5 to 6 takes the longer way.
    if (std::fabs(m_Light->m_Record.range - radius) < 0.001f) {
      TerrainMoveLight(m_Light, m_Position - m_Light->m_Position);
      m_Light->PlacePosition(m_Position);
    } else {
      // The light leaves the terrain while it still has its old position and range, and comes back
      // once both are new.
      TerrainRemoveLight(m_Light);
      m_Light->PlacePosition(m_Position);
      m_Light->SetRange(radius);
      TerrainAddLight(m_Light);
    }
  }
  if (!m_Light) return;
  if (m_Range < 0)
    m_Light->m_Flags |= kNegativeRange;
  else
    m_Light->m_Flags &= ~kNegativeRange;
}

void CEffectPointLight::Save(CSave& s) {
  WriteVec(s, m_Position);
  WriteVec(s, m_Colour);
  s.Write<float>(m_Range);
  WriteVec(s, m_Velocity);
  s.Write<int32_t>(m_LightFlags);
}

int CEffectPointLight::Load(CSave& s) {
  PlacePosition(ReadVec(s));
  m_Colour = ReadVec(s);
  m_Range = s.Read<float>();
  m_Velocity = ReadVec(s);
  UpdateMoving();
  if (s.version >= 103) m_LightFlags = s.Read<int32_t>();
  return s.ok;
}

// ---------------------------------------------------------------------------
// Particle and wall

int32_t CEffectParticle::GetLifetime(int32_t type) {
  if (type == 8217) return 120;
  if (type == 8194 || type == 8198 || (type >= 8203 && type <= 8207) || type == 8216 ||
      (type >= 8219 && type <= 8230) || (type >= 8240 && type <= 8243) || (type >= 8255 && type <= 8259))
    return 60;
  return 0;
}

void CEffectParticle::StopEmitter() { ReleaseEmitter(m_Emitter); }

void CEffectParticle::Reset() {
  CEffect::Reset();
  StopEmitter();
  m_Size = m_Intensity = m_Radius = 1.0f;
  m_Goal = {0, 0, 0};
  m_Attached = -1;
  m_Type = 0;
  m_HandUnit = -1;
}

void CEffectParticle::SetAttachObject(int32_t id) {
  m_Attached = id;
  SetChanged();
}

void CEffectParticle::SetEmitterParams(float intensity, float radius) {
  m_Intensity = intensity;
  m_Radius = radius;
  SetChanged();
}

void CEffectParticle::SetGoal(const Vec3& goal) {
  m_Goal = goal;
  SetChanged();
}

// While the effect is attached, m_Position is an offset from the object and the sum is returned.
// If the object isn't there, the offset itself is returned as a position. The known list must be
// sorted by key for the binary search; an attached object missing from it yields a point far away
// instead of the real place.
Vec3 CEffectParticle::GetPosition(const std::vector<int32_t>* known) {
  CWorldBase* world = World();
  CGameBase* object = m_Attached != -1 && world ? world->GetObject(m_Attached) : nullptr;
  auto* mapObject = dynamic_cast<CMapObject*>(object);
  if (!mapObject) return m_Position;
  if (known && !std::binary_search(known->begin(), known->end(), m_Attached)) return {-1000000.0f, -1000000.0f, 0};
  m_Relative = mapObject->m_Position + m_Position;
  return m_Relative;
}

int CEffectParticle::Segment() {
  // The hand counts for the first state alone: once a step has run, a recorded state carries -1
  // and the receiver uses the position as sent.
  m_HandUnit = -1;
  CWorldBase* world = World();
  if (m_Moving && world) {
    const float g = HorizontalLength(m_Goal - m_Position);
    if (g > 0) {
      const float hg = world->GetGroundHeight(m_Goal.x, m_Goal.y);
      const float speed =
          std::sqrt(m_Velocity.x * m_Velocity.x + m_Velocity.y * m_Velocity.y + m_Velocity.z * m_Velocity.z);
      // The share of the remaining way made in this step. With 10 to go and speed 2 it is 0.2;
      // with 1 to go it is 2 / 2 = 1, which lands on the goal. The next step finds no horizontal
      // distance left and doesn't move.
      const float u = speed / std::max(g, speed);
      Vec3 p = m_Position;
      p.x += (m_Goal.x - p.x) * u;
      p.y += (m_Goal.y - p.y) * u;
      // The height runs towards the goal's, but stays at least as far above the ground here as the
      // goal is above its own. A goal at 5 over ground at 3 keeps the effect 2 or more above any
      // hill on the way.
      p.z = std::max(p.z + (m_Goal.z - p.z) * u, (m_Goal.z - hg) + world->GetGroundHeight(p.x, p.y));
      PlacePosition(p);
      if (m_Emitter) m_Emitter->m_Position = p;
    }
  }
  const int32_t lifetime = GetLifetime(m_Type);
  const int32_t frame = world ? world->m_FrameNumber : 0;
  return (lifetime > 0 && FramesSince(frame, m_StartFrame) > lifetime) ? 0 : 1;
}

// Shared with the wall, which appends its extent. The order here is the order in
// ReadParticleFields, and a new field must go into both at the same place.
void CEffectParticle::WriteParticleFields(CUpdateHistory& h) {
  h.WritePosition(m_Position);
  h.Write<int32_t>(m_StartFrame);
  h.Write<int32_t>(m_Type);
  h.WriteHalfFloat(m_Size);
  h.Write<int32_t>(m_Attached);
  h.WriteVectorHalf(m_Velocity);
  h.WritePosition(m_Goal);
  h.Write<int32_t>(m_HandUnit);
  h.WriteHalfFloat(m_Intensity);
  h.WriteHalfFloat(m_Radius);
}

Vec3 CEffectParticle::ReadParticleFields(CUpdateHistory& h) {
  const Vec3 position = h.ReadPosition();
  m_StartFrame = h.Read<int32_t>();
  m_Type = h.Read<int32_t>();
  m_Size = h.ReadHalfFloat();
  m_Attached = h.Read<int32_t>();
  m_Velocity = h.ReadVectorHalf();
  m_Goal = h.ReadPosition();
  m_HandUnit = h.Read<int32_t>();
  m_Intensity = h.ReadHalfFloat();
  m_Radius = h.ReadHalfFloat();
  UpdateMoving();
  return position;
}

void CEffectParticle::WriteState(CUpdateHistory& h) { WriteParticleFields(h); }

namespace {

// A particle type the particle system does not know, or a value that is no
// number, fails the read.
bool SaneParticle(int32_t type, float size, float intensity, float radius, const Vec3& velocity) {
  if (!CParticleManager::IsKnownType(type)) return false;
  return std::isfinite(size) && std::isfinite(intensity) && std::isfinite(radius) && Finite(velocity);
}

bool SaneArrow(const CEffectArrow& arrow) {
  // An arrow has no emitter radius, so 1 stands in for it, and the light's range takes the
  // intensity's place just to get the same test for a finite number.
  return SaneParticle(arrow.m_ParticleType, arrow.m_ParticleSize, arrow.m_LightRange, 1.0f, arrow.m_Velocity) &&
         Finite(arrow.m_LightColour);
}

}  // namespace

// If the named unit is in this world, its hand replaces the sent position, so the effect starts
// where the receiver sees the hand. An unknown unit leaves the sent position in force.
void CEffectParticle::TakePositionAndApply(int isUpdate, Vec3 position) {
  CWorldBase* world = World();
  if (m_HandUnit != -1 && world)
    if (CUnit* unit = world->GetUnit(m_HandUnit)) position = unit->GetHandPosition();
  PlacePosition(position);
  Apply(isUpdate);
}

bool CEffectParticle::ReadState(int isUpdate, CUpdateHistory& h) {
  const Vec3 position = ReadParticleFields(h);
  if (!SaneParticle(m_Type, m_Size, m_Intensity, m_Radius, m_Velocity)) return false;
  // A plain particle must have used up its state here. For a wall the extent is still to be read,
  // so the test is left to CEffectWall::ReadState.
  if (GetClassId() == kClassId && !StateConsumed()) return false;
  TakePositionAndApply(isUpdate, position);
  return true;
}

// A creation drops the old emitter, so StartEmitter sees none and does the full start with
// catch-up. An update keeps the emitter and just refreshes it, or starts one if there was none.
void CEffectParticle::Apply(int isUpdate) {
  if (!isUpdate) StopEmitter();
  StartEmitter();
}

void CEffectParticle::StartEmitter() {
  CWorldClient* client = ClientWorld();
  if (!client) return;
  const bool fresh = !m_Emitter;
  if (fresh) {
    m_Emitter = NewEmitter(client, m_Type);
    if (!m_Emitter) return;
  }
  m_Emitter->PlacePosition(m_Position);
  // Scale takes a factor, not a size: an emitter at scale 2 that should have size 3 is scaled by
  // 1.5. An emitter at scale 0 is skipped, as the division has no answer.
  if (m_Emitter->scale != 0) m_Emitter->Scale(m_Size / m_Emitter->scale);
  if (fresh) m_Emitter->AttachTo(nullptr);
  // The type's two parameters (a poison cloud reads the first as its density).
  m_Emitter->extentX = m_Intensity;
  m_Emitter->extentY = m_Radius;
  UpdateAttachment();
  if (!fresh) return;
  // Catch up on the frames since the start: an unlimited emitter on at most
  // 30, a limited one on no more steps than max(30, its lifetime); none for
  // a start this frame.
  const int32_t lifetime = GetLifetime(m_Type);
  int32_t n = FramesSince(client->m_FrameNumber, m_StartFrame);
  if (lifetime == 0 && n >= 30) n = 30;
  // CatchUp runs one step fewer than its argument. For a start 100 frames ago, a type living 60
  // frames gets n = 61 and runs 60 steps, and an unlimited one gets 30 and runs 29.
  CatchUp(m_Emitter, std::min(n, std::max<int32_t>(30, lifetime) + 1));
  const float strength = std::min(1.0f, m_Intensity * 0.6f);
  if (m_Type == 8194 || m_Type == 8240) {
    // Scales a 32-bit draw to an angle from 0 to about 6.3, a little over a full turn in radians.
    const float angle = float(IsaacNext(client->RandomState())) * 1.4668330997698233e-9f;
    const float side = m_Type == 8194 ? m_Radius : m_Size;
    client->AddFirePrint(m_Position.x, m_Position.y, side, side, angle, strength);
    if (m_Type == 8240) g_Camera.AddShake(m_Position, m_Size, 2.0f, 0.25f);
  }
}

void CEffectParticle::UpdateAttachment() {
  if (!m_Emitter) return;
  CObject3D* current = m_Emitter->attached;
  // Nothing to do if the emitter already hangs on the wanted object, or on none when none is
  // wanted. An object that this client doesn't hold yet leaves the emitter unattached, so the next
  // Apply comes past this test and looks for it again.
  if ((!current && m_Attached == -1) || (current && current->GetKey() == m_Attached)) return;
  CWorldClient* client = ClientWorld();
  auto* object = dynamic_cast<CObject3D*>(client && m_Attached != -1 ? client->GetObject(m_Attached) : nullptr);
  // The position is read before AttachTo and put back when no object is attached, so that
  // detaching leaves the emitter where it was.
  const Vec3 kept = m_Emitter->m_Position;
  m_Emitter->AttachTo(object);
  if (!object) m_Emitter->PlacePosition(kept);
}

void CEffectParticle::Save(CSave& s) {
  WriteVec(s, m_Position);
  s.Write<int32_t>(m_Type);
  s.Write<float>(m_Size);
  s.Write<int32_t>(m_Attached);
  WriteVec(s, m_Velocity);
  s.Write<int32_t>(m_StartFrame);
  WriteVec(s, m_Goal);
  s.Write<int32_t>(m_HandUnit);
  s.Write<float>(m_Intensity);
  s.Write<float>(m_Radius);
}

int CEffectParticle::Load(CSave& s) {
  PlacePosition(ReadVec(s));
  m_Type = s.Read<int32_t>();
  m_Size = s.Read<float>();
  m_Attached = s.Read<int32_t>();
  m_Velocity = ReadVec(s);
  UpdateMoving();
  m_StartFrame = s.Read<int32_t>();
  m_Goal = ReadVec(s);
  // The hand came with version 67, and intensity and radius with version 88. For older saves the
  // members keep their earlier values, which the test at the end then checks like loaded ones.
  if (s.version >= 67) m_HandUnit = s.Read<int32_t>();
  if (s.version >= 88) {
    m_Intensity = s.Read<float>();
    m_Radius = s.Read<float>();
  }
  // A damaged save is refused here: every client would refuse the state.
  return s.ok && SaneParticle(m_Type, m_Size, m_Intensity, m_Radius, m_Velocity);
}

void CEffectWall::Reset() {
  CEffectParticle::Reset();
  m_Extent = {0, 0, 0};
}

void CEffectWall::SetExtent(const Vec3& extent) {
  m_Extent = extent;
  SetChanged();
}

void CEffectWall::WriteState(CUpdateHistory& h) {
  WriteParticleFields(h);
  h.WriteVectorHalf(m_Extent);
}

bool CEffectWall::ReadState(int isUpdate, CUpdateHistory& h) {
  // The particle's read runs first (it takes the position and applies), then
  // the extent and the end test.
  if (!CEffectParticle::ReadState(isUpdate, h)) return false;
  m_Extent = h.ReadVectorHalf();
  if (!Finite(m_Extent) || !StateConsumed()) return false;
  // The wall's emitter spreads its smoke over the area this half size spans.
  if (m_Emitter) m_Emitter->target = m_Extent;
  CWorldClient* client = ClientWorld();
  if (!isUpdate && m_Type == 8208 && client) {
    // The mark is laid along the extent and widened by half the size plus 0.3. An extent of (3, 4)
    // with size 1 gives 5 + 0.5 + 0.3 = 5.8 along the wall and 0.8 across it. An intensity of 1
    // gives strength 0.6; from about 1.67 on it stays at 1.
    const float d = m_Size * 0.5f;
    client->AddFirePrint(m_Position.x, m_Position.y, HorizontalLength(m_Extent) + d + 0.3f, d + 0.3f,
                         std::atan2(m_Extent.y, m_Extent.x), std::min(1.0f, m_Intensity * 0.6f));
  }
  return true;
}

void CEffectWall::Save(CSave& s) {
  CEffectParticle::Save(s);
  WriteVec(s, m_Extent);
}

int CEffectWall::Load(CSave& s) {
  // The particle's part comes first in the save and brings its own checks; if it is refused, the
  // extent is not read.
  if (!CEffectParticle::Load(s)) return 0;
  m_Extent = ReadVec(s);
  return s.ok;
}

// ---------------------------------------------------------------------------
// Lightning

void CEffectLightning::Reset() {
  CEffect::Reset();
  m_Start = m_End = {0, 0, 0};
  m_Width = 1.0f;
  m_EndObject = m_StartUnit = -1;
  ReleaseCounted(m_Bolt);
  m_BoltFlag = 0;
}

// The effect's position becomes the middle of the two ends: (0, 0, 0) and (4, 2, 0) put it at (2,
// 1, 0). Moving the ends later through UpdateEnds does not move it.
void CEffectLightning::SetEnds(const Vec3& start, const Vec3& end, float width) {
  m_Start = start;
  m_End = end;
  m_Width = width;
  PlacePosition({(start.x + end.x) * 0.5f, (start.y + end.y) * 0.5f, (start.z + end.z) * 0.5f});
  SetChanged();
}

void CEffectLightning::SetAnchors(int32_t startUnit, int32_t endObject) {
  m_StartUnit = startUnit;
  m_EndObject = endObject;
  SetChanged();
}

void CEffectLightning::SetBoltFlag(uint8_t flag) {
  m_BoltFlag = flag;
  SetChanged();
}

// Ties the ends to their anchors where those exist, and leaves an end as it was when its object or
// unit isn't found. The far end lies 1 above the object's position. The start follows the unit's
// hand everywhere but on the server, which keeps the point it was given.
void CEffectLightning::UpdateEnds() {
  CWorldBase* world = World();
  if (!world) return;
  if (auto* end = m_EndObject != -1 ? dynamic_cast<CMapObject*>(world->GetObject(m_EndObject)) : nullptr)
    m_End = end->m_Position + Vec3{0, 0, 1.0f};
  if (!ServerWorld() && m_StartUnit != -1)
    if (CUnit* unit = world->GetUnit(m_StartUnit)) m_Start = unit->GetHandPosition();
}

int CEffectLightning::Segment() {
  // Only a side that shows a bolt, with at least one anchor, has ends to follow; a bolt between
  // fixed points is left as Setup made it.
  if (m_Bolt && (m_StartUnit != -1 || m_EndObject != -1)) {
    UpdateEnds();
    m_Bolt->SetPoints(m_Start, m_End);
  }
  return 1;
}

void CEffectLightning::WriteState(CUpdateHistory& h) {
  h.WritePosition(m_Position);
  h.WritePosition(m_Start);
  h.WritePosition(m_End);
  h.WriteHalfFloat(m_Width);
  h.Write<uint8_t>(m_BoltFlag);
  h.Write<int32_t>(m_EndObject);
  h.Write<int32_t>(m_StartUnit);
}

bool CEffectLightning::ReadState(int isUpdate, CUpdateHistory& h) {
  const Vec3 position = h.ReadPosition();
  m_Start = h.ReadPosition();
  m_End = h.ReadPosition();
  m_Width = h.ReadHalfFloat();
  m_BoltFlag = h.Read<uint8_t>();
  m_EndObject = h.Read<int32_t>();
  m_StartUnit = h.Read<int32_t>();
  if (!std::isfinite(m_Width)) return false;
  return FinishRead(h, isUpdate, position);
}

// The bolt is made once, at creation, and an update does not rebuild it. The new bolt is counted
// before the old one is released, so a failed creation keeps the old. UpdateEnds runs before
// Setup, so the bolt starts at its anchors and not at the sent points.
void CEffectLightning::Apply(int isUpdate) {
  if (isUpdate) return;
  CWorldClient* client = ClientWorld();
  CBaseManager* bolts = client ? static_cast<CBaseManager*>(client->GetLightningManager()) : nullptr;
  auto* bolt = bolts ? dynamic_cast<CLightning*>(bolts->CreateObject(0, kKeyNone)) : nullptr;
  if (!bolt) return;
  bolt->AddRef();
  ReleaseCounted(m_Bolt);
  m_Bolt = bolt;
  UpdateEnds();
  m_Bolt->Setup(m_Start, m_End, m_Width, m_BoltFlag != 0);
}

void CEffectLightning::Save(CSave& s) {
  WriteVec(s, m_Position);
  WriteVec(s, m_Start);
  WriteVec(s, m_End);
  s.Write<float>(m_Width);
  s.Write<int32_t>(m_EndObject);
  s.Write<int32_t>(m_StartUnit);
  s.Write<uint8_t>(m_BoltFlag);
}

int CEffectLightning::Load(CSave& s) {
  PlacePosition(ReadVec(s));
  m_Start = ReadVec(s);
  m_End = ReadVec(s);
  m_Width = s.Read<float>();
  m_EndObject = s.Read<int32_t>();
  m_StartUnit = s.Read<int32_t>();
  if (s.version >= 100) m_BoltFlag = s.Read<uint8_t>();
  return s.ok;
}

// ---------------------------------------------------------------------------
// Missiles

void CEffectArrowBase::Reset() {
  CEffect::Reset();
  m_Finished = 0;
  m_Target = -1;
  m_FromHand = 0;
}

// Aims the velocity at the target and returns 1 while the missile flies on, 0 when this is the
// last step or the target is gone. It doesn't move the missile: Segment adds the velocity
// afterwards, so the order of the two calls matters.
int CEffectArrowBase::Steer() {
  CWorldBase* world = World();
  auto* target = world && m_Target != -1 ? dynamic_cast<CMapObject*>(world->GetObject(m_Target)) : nullptr;
  if (!target) {
    m_Velocity = {0, 0, 0};
    m_Finished = 1;
    UpdateMoving();
    return 0;
  }
  // The middle of the upper half of the target's body.
  Vec3 aim = target->m_Position;
  aim.z += target->m_Bounds.centre.z + 0.5f * target->m_Bounds.half.z;
  m_Velocity = aim - m_Position;
  const float s = Speed();
  const float d = HorizontalLength(m_Velocity);
  int result = 1;
  // Distance is measured on the ground plane, but the whole vector is scaled. With 10 to go and
  // speed 2, all three parts are multiplied by 0.2, so height closes at the same rate as distance.
  if (d >= s) {
    m_Velocity = m_Velocity * (s / d);
  } else {
    // The last step lands on the aim point.
    m_Finished = 1;
    result = 0;
  }
  if (CWorldClient* client = ClientWorld()) {
    // On the client a missile less than 1 above the ground is made to climb, whatever the aim
    // says. At speed 1 and 0.4 below that height, the vertical part becomes 1 - 0.5 * 0.4 = 0.8;
    // from 1 below onwards it is 0.5.
    const float g = client->GetGroundHeight(m_Position.x, m_Position.y) + 1.0f;
    if (g > m_Position.z) m_Velocity.z = s - 0.5f * std::min(1.0f, g - m_Position.z);
  }
  UpdateMoving();
  return result;
}

// While m_FromHand is set, the missile starts at the shooter's hand as this world sees it. Without
// the flag, a shooter or the unit itself, the sent position stands. ReadState must have read the
// flag before it calls this.
Vec3 CEffectArrowBase::StartPoint(int32_t shooter, const Vec3& position) const {
  CWorldBase* world = World();
  if (m_FromHand && world && shooter != -1)
    if (CUnit* unit = world->GetUnit(shooter)) return unit->GetHandPosition();
  return position;
}

void CEffectArrow::Reset() {
  // The parts keep the manager that Apply gave them, so their own Resets still reach the client
  // world to stop the emitter and the sound and to take the light off the terrain.
  CEffectArrowBase::Reset();
  m_Particle.Reset();
  m_Light.Reset();
  m_Sound.Reset();
  m_SoundName[0] = 0;
  m_LightColour = {0, 0, 0};
  m_LightRange = 0;
  m_ParticleType = 0;
  m_ParticleSize = 1.0f;
  m_Shooter = -1;
}

// The parts are not stepped on their own. Each is placed at the missile and told to update, which
// carries the emitter, light and sound along.
void CEffectArrow::SyncParts() {
  for (CEffect* part :
       {static_cast<CEffect*>(&m_Particle), static_cast<CEffect*>(&m_Light), static_cast<CEffect*>(&m_Sound)}) {
    part->PlacePosition(m_Position);
    part->Apply(1);
  }
}

int CEffectArrow::Segment() {
  // Cleared at the first step, so a state recorded later places the missile by position and not in
  // the shooter's hand.
  m_FromHand = 0;
  const int flying = Steer();
  PlacePosition(m_Position + m_Velocity);
  if (ClientWorld()) SyncParts();
  return flying;
}

void CEffectArrow::WriteState(CUpdateHistory& h) {
  // Steering before writing makes the sent velocity point at where the target is now. Recording a
  // state therefore changes m_Velocity as well.
  Steer();
  h.Write<int32_t>(m_Target);
  h.Write<int32_t>(m_Shooter);
  h.WriteString(m_SoundName);
  h.WriteVectorHalf(m_LightColour);
  h.WriteHalfFloat(m_LightRange);
  h.Write<int32_t>(m_ParticleType);
  h.WriteHalfFloat(m_ParticleSize);
  h.WritePosition(m_Position);
  h.WriteVectorHalf(m_Velocity);
  h.Write<uint8_t>(m_FromHand);
}

bool CEffectArrow::ReadState(int isUpdate, CUpdateHistory& h) {
  m_Target = h.Read<int32_t>();
  m_Shooter = h.Read<int32_t>();
  CopyName(m_SoundName, ReadHistoryName(h));
  m_LightColour = h.ReadVectorHalf();
  m_LightRange = h.ReadHalfFloat();
  m_ParticleType = h.Read<int32_t>();
  m_ParticleSize = h.ReadHalfFloat();
  const Vec3 position = h.ReadPosition();
  m_Velocity = h.ReadVectorHalf();
  m_FromHand = h.Read<uint8_t>();
  if (!SaneArrow(*this)) return false;
  return FinishRead(h, isUpdate, StartPoint(m_Shooter, position));
}

void CEffectArrow::Apply(int isUpdate) {
  // The parts live in the arrow's world without being registered there.
  for (CEffect* part :
       {static_cast<CEffect*>(&m_Particle), static_cast<CEffect*>(&m_Light), static_cast<CEffect*>(&m_Sound)}) {
    // Without the arrow's manager the parts would find no client world, and their Apply calls
    // would show nothing.
    part->m_Manager = m_Manager;
    part->PlacePosition(m_Position);
  }
  m_Particle.m_Type = m_ParticleType;
  m_Particle.m_Size = m_ParticleSize;
  m_Light.m_Colour = m_LightColour;
  m_Light.m_Range = m_LightRange;
  // The tiny velocity is there to make m_Moving 1, which has the light's Apply set kMovingLight at
  // creation. It must be set before that call. It doesn't move the light, whose place comes from
  // the arrow.
  m_Light.SetVelocity({0.0001f, 0, 0});
  m_Light.m_LightFlags = 0x840;
  m_Sound.SetName(m_SoundName);
  m_Sound.m_Far = 30.0f;
  m_Sound.m_Loop = 1;
  m_Particle.Apply(isUpdate);
  m_Light.Apply(isUpdate);
  m_Sound.Apply(isUpdate);
}

void CEffectArrow::Save(CSave& s) {
  WriteVec(s, m_Position);
  s.Write<int32_t>(m_Target);
  WriteVec(s, m_Velocity);
  s.Write<int32_t>(m_Finished);
  s.WriteString(m_SoundName);
  WriteVec(s, m_LightColour);
  s.Write<float>(m_LightRange);
  s.Write<int32_t>(m_ParticleType);
  s.Write<float>(m_ParticleSize);
  s.Write<int32_t>(m_Shooter);
  s.Write<uint8_t>(m_FromHand);
}

int CEffectArrow::Load(CSave& s) {
  PlacePosition(ReadVec(s));
  m_Target = s.Read<int32_t>();
  m_Velocity = ReadVec(s);
  UpdateMoving();
  m_Finished = s.Read<int32_t>();
  CopyName(m_SoundName, ReadSavedName(s));
  m_LightColour = ReadVec(s);
  m_LightRange = s.Read<float>();
  m_ParticleType = s.Read<int32_t>();
  m_ParticleSize = s.Read<float>();
  // Shooter and hand flag exist from version 67 on; they come last in the save, so an older one
  // simply ends before them.
  if (s.version >= 67) {
    m_Shooter = s.Read<int32_t>();
    m_FromHand = s.Read<uint8_t>();
  }
  return s.ok && SaneArrow(*this);
}

void CEffectArrowFigure::Reset() {
  CEffectArrowBase::Reset();
  // The figure is taken out of the client world while it can still be asked for its key; the
  // effect's own count is dropped after that.
  if (m_Figure)
    if (CWorldClient* client = ClientWorld()) client->RemoveObject(m_Figure->GetKey());
  m_Attack = SUnitAttack{};
  m_Attack.factor = 1.0f;
  ReleaseCounted(m_Figure);
  m_Shooter = -1;
}

int CEffectArrowFigure::Segment() {
  m_FromHand = 0;
  const int flying = Steer();
  PlacePosition(m_Position + m_Velocity);
  if (ClientWorld()) UpdateFigure();
  if (!m_Finished) return flying;
  CWorldServer* server = ServerWorld();
  CMapObject* target = server ? server->FindObject(m_Target) : nullptr;
  if (target) {
    CUnit* shooter = server->GetUnit(m_Shooter);
    SUnitAttack copy = m_Attack;
    target->ReceiveAttack(&copy, shooter, shooter);
  }
  return flying;
}

void CEffectArrowFigure::WriteState(CUpdateHistory& h) {
  Steer();
  h.Write<int32_t>(m_Target);
  h.Write<int32_t>(m_Shooter);
  h.WritePosition(m_Position);
  h.WriteVectorHalf(m_Velocity);
  h.Write<uint8_t>(m_FromHand);
}

bool CEffectArrowFigure::ReadState(int isUpdate, CUpdateHistory& h) {
  m_FromHand = 0;
  m_Target = h.Read<int32_t>();
  m_Shooter = h.Read<int32_t>();
  const Vec3 position = h.ReadPosition();
  m_Velocity = h.ReadVectorHalf();
  m_FromHand = h.Read<uint8_t>();
  if (!Finite(m_Velocity)) return false;
  return FinishRead(h, isUpdate, StartPoint(m_Shooter, position));
}

// Moves the figure through the grid and turns it along the flight. With no velocity at all there
// is no direction to turn to, so it keeps the one it had.
void CEffectArrowFigure::UpdateFigure() {
  if (!m_Figure) return;
  MoveClientFigure(ClientWorld(), m_Figure, m_Position);
  if (HorizontalLength(m_Velocity) > 0 || m_Velocity.z != 0) m_Figure->TurnToward(m_Velocity);
}

void CEffectArrowFigure::Apply(int isUpdate) {
  if (isUpdate) {
    UpdateFigure();
    return;
  }
  CMapObject* figure = MakeClientFigure(ClientWorld(), "efar1", "arrow01", m_Position);
  if (!figure) return;
  // The old figure is released once the new one exists, so a failed creation leaves the effect
  // with what it had. The count from MakeClientFigure passes to m_Figure.
  ReleaseCounted(m_Figure);
  m_Figure = figure;
}

void CEffectArrowFigure::Save(CSave& s) {
  WriteVec(s, m_Position);
  s.Write<int32_t>(m_Target);
  s.Write<int32_t>(m_Shooter);
  WriteVec(s, m_Velocity);
  s.Write<int32_t>(m_Finished);
  s.Write<int32_t>(m_Figure ? m_Figure->GetKey() : -1);
  // The attack is saved as raw memory, so the layout of SUnitAttack is part of the save format:
  // changing its size or order changes how existing saves read.
  s.Write(&m_Attack, sizeof(m_Attack));
  s.Write<uint8_t>(m_FromHand);
}

int CEffectArrowFigure::Load(CSave& s) {
  PlacePosition(ReadVec(s));
  m_Target = s.Read<int32_t>();
  m_Shooter = s.Read<int32_t>();
  m_Velocity = ReadVec(s);
  UpdateMoving();
  m_Finished = s.Read<int32_t>();
  const int32_t figure = s.Read<int32_t>();
  CWorldBase* world = World();
  ReleaseCounted(m_Figure);
  // The save holds the figure's key, not the figure. It is looked up in the world again and
  // counted, so the world's objects have to be there before this runs; a key not found leaves no
  // figure.
  if (auto* object = figure != -1 && world ? dynamic_cast<CMapObject*>(world->GetObject(figure)) : nullptr) {
    object->AddRef();
    m_Figure = object;
  }
  if (s.Read(&m_Attack, sizeof(m_Attack)) != sizeof(m_Attack)) return 0;
  m_FromHand = s.Read<uint8_t>();
  return s.ok;
}

// ---------------------------------------------------------------------------
// Sight display

void CEffectShowVisibility::ShowGrid() {
  if (!m_Fog) return;
  SFogGrid grid;
  grid.x0 = m_Grid.originX;
  grid.y0 = m_Grid.originY;
  grid.width = m_Grid.width;
  grid.height = m_Grid.height;
  grid.flags = m_Grid.cells;
  m_Fog->SetCells(grid);
}

void CEffectShowVisibility::Reset() {
  CEffect::Reset();
  m_Grid = SSightGrid{};
  // The fog is handed the emptied grid before the effect's count goes, so it shows no cells even
  // if something else still holds it.
  ShowGrid();
  m_First = m_Second = -1;
  ReleaseCounted(m_Fog);
}

void CEffectShowVisibility::SetUnits(int32_t first, int32_t second) {
  m_First = first;
  m_Second = second;
  SetChanged();
}

int CEffectShowVisibility::Segment() {
  CWorldServer* server = ServerWorld();
  // The grid is worked out on the server alone; a client shows what it receives. The effect ends,
  // with 0, once either unit is gone.
  if (!server) return 1;
  CUnit* first = server->GetUnit(m_First);
  CUnit* second = server->GetUnit(m_Second);
  if (!first || !second) return 0;
  PlacePosition(second->m_Position);
  // The second unit looks, the first is looked for: the display shows where
  // the second unit would see the first.
  CAIViewGrid view;
  CAISenses::BuildViewGrid(second, first, view);
  m_Grid = SSightGrid{};
  if (!view.IsEmpty()) {
    m_Grid.originX = view.m_X0;
    m_Grid.originY = view.m_Y0;
    m_Grid.width = view.m_Width;
    m_Grid.height = view.m_Height;
    m_Grid.cells = std::move(view.m_Cells);
  }
  // Marked at every step, so the grid is recorded anew each time whether or not it differs.
  SetChanged();
  return 1;
}

// The block is four 32-bit numbers and then one byte a cell. Neither the units nor the position
// are sent. The block is wound back to its start before it is handed over.
void CEffectShowVisibility::WriteState(CUpdateHistory& h) {
  CMemorySave block;
  block.Write<int32_t>(m_Grid.originX);
  block.Write<int32_t>(m_Grid.originY);
  block.Write<int32_t>(m_Grid.width);
  block.Write<int32_t>(m_Grid.height);
  block.Write(m_Grid.cells.data(), uint32_t(m_Grid.cells.size()));
  block.Seek(0);
  h.WriteBlock(block);
}

bool CEffectShowVisibility::ReadState(int isUpdate, CUpdateHistory& h) {
  CMemorySave block;
  if (!h.ReadBlock(block)) return false;
  SSightGrid grid;
  grid.originX = block.Read<int32_t>();
  grid.originY = block.Read<int32_t>();
  grid.width = block.Read<int32_t>();
  grid.height = block.Read<int32_t>();
  if (!block.ok || grid.width < 1 || grid.height < 1 || grid.width > SSightGrid::kMaxSide ||
      grid.height > SSightGrid::kMaxSide)
    return false;
  // The sides are bounded before they are multiplied, and the block must have exactly the size
  // they call for: 10 by 8 cells need 16 + 80 = 96 bytes. The data goes into a local grid, so a
  // refused block leaves m_Grid as it was.
  const uint32_t cells = uint32_t(grid.width) * uint32_t(grid.height);
  if (block.GetSize() != 16 + cells) return false;
  grid.cells.resize(cells);
  block.Read(grid.cells.data(), cells);
  m_Grid = std::move(grid);
  Apply(isUpdate);
  return true;
}

// A creation takes a new fog from the client and drops the old one; an update reuses the fog it
// has. Both then show the present grid.
void CEffectShowVisibility::Apply(int isUpdate) {
  CWorldClient* client = ClientWorld();
  if (!isUpdate && client && client->GetVisFogManager()) {
    ReleaseCounted(m_Fog);
    m_Fog = client->GetVisFogManager()->CreateFog();
    if (m_Fog) m_Fog->AddRef();
  }
  ShowGrid();
}

void CEffectShowVisibility::Save(CSave& s) {
  s.Write<int32_t>(m_First);
  s.Write<int32_t>(m_Second);
}

int CEffectShowVisibility::Load(CSave& s) {
  m_First = s.Read<int32_t>();
  m_Second = s.Read<int32_t>();
  return s.ok;
}

// ---------------------------------------------------------------------------
// Tornado

void CEffectTornado::Reset() {
  CEffect::Reset();
  // The column goes at once: its dust does not linger where the tornado was.
  if (m_Emitter) m_Emitter->StopAll();
  CSoundManager* sound = ClientWorld() ? ClientWorld()->GetSound() : nullptr;
  if (sound && m_Sound != -1) sound->StopSound(m_Sound);
  m_Sound = -1;
  if (m_Emitter) m_Emitter->Release();
  m_Emitter = nullptr;
  m_StepsLeft = 0;
  m_PathFrame = 0;
}

void CEffectTornado::SetPath(const Vec3& from, const Vec3& to) {
  CWorldBase* world = World();
  const uint32_t r = IsaacNext(world ? world->RandomState() : g_IsaacState);
  // The draw gives a speed from 0.096 to 0.144 a step. The number of steps follows from it, so a
  // path 30 long at 0.12 takes about 250 steps.
  const float a = float(double(r) * (1.0 / 4294967296.0)) * 0.4f * 0.12f + 0.096f;
  const Vec3 d = to - from;
  const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  // Equal ends have no direction to divide by: the tornado then stands still with no steps left.
  if (l > 0) {
    m_Velocity = d * (a / l);
    m_StepsLeft = std::max(0, int32_t(l / a));
  } else {
    m_Velocity = {0, 0, 0};
    m_StepsLeft = 0;
  }
  UpdateMoving();
  SetChanged();
  PlacePosition(from);
  m_PathFrame = world ? world->m_FrameNumber : 0;
}

int CEffectTornado::Segment() {
  if (Advance()) {
    if (m_Emitter) m_Emitter->m_Position = m_Position;
    CSoundManager* sound = ClientWorld() ? ClientWorld()->GetSound() : nullptr;
    if (sound && m_Sound != -1) sound->SetSoundPosition(m_Sound, &m_Position.x, 10.0f, 40.0f);
  }
  // The emitter stops feeding the column while up to 110 steps remain, so that what is already in
  // the air has time to go before the effect ends.
  if (m_StepsLeft <= 110 && m_Emitter) m_Emitter->Stop();
  CWorldServer* server = ServerWorld();
  // The server strikes at every eighth step while more than 20 remain. A path of 200 steps hits at
  // 200, 192 and so on down to 24, which is 23 times. Units within 5 that have no player are
  // passed over.
  if (server && m_StepsLeft > 20 && m_StepsLeft % 8 == 0) {
    std::vector<CUnit*> near;
    server->m_AIMap.Objects().CollectObjectsInRadius(m_Position, near, 5.0f);
    for (CUnit* unit : near) {
      if (!unit || !unit->GetPlayer()) continue;
      SUnitAttack attack{};
      attack.damageShare[6] = 1.0f;
      attack.hitResult = 100.0f;
      attack.damage = 5.0f;
      attack.factor = 1.0f;
      attack.bodyPart = 1;
      unit->ReceiveAttack(&attack, nullptr, nullptr);
    }
  }
  // Counted down after the work of the step, so the effect ends when the number falls below 0:
  // with 3 left, three calls return 1 and the fourth returns 0.
  --m_StepsLeft;
  return m_StepsLeft >= 0 ? 1 : 0;
}

void CEffectTornado::WriteState(CUpdateHistory& h) {
  // Position and velocity travel as raw floats, 12 bytes each, which relies on Vec3 being three
  // floats without padding. ReadState takes them back the same way.
  h.WriteRaw(&m_Position, 12);
  h.Write<int32_t>(m_StepsLeft);
  h.WriteRaw(&m_Velocity, 12);
}

bool CEffectTornado::ReadState(int isUpdate, CUpdateHistory& h) {
  Vec3 position;
  h.ReadRaw(&position, 12);
  m_StepsLeft = h.Read<int32_t>();
  h.ReadRaw(&m_Velocity, 12);
  if (!Finite(position) || !Finite(m_Velocity)) return false;
  return FinishRead(h, isUpdate, position);
}

void CEffectTornado::Apply(int isUpdate) {
  if (!isUpdate) ReleaseEmitter(m_Emitter);
  // With an emitter in place an update has nothing to do here: Segment moves it to the effect's
  // position at the next step. The sound is likewise started only when none is held.
  if (m_Emitter) return;
  CWorldClient* client = ClientWorld();
  if (!client) return;
  CSoundManager* sound = client->GetSound();
  if (sound && m_Sound == -1)
    m_Sound = sound->PlaySound3D("nature\\tornado\\circle.wav", 0, &m_Position.x, 10.0f, 40.0f, 1, 0);
  m_Emitter = NewEmitter(client, 8202);
  if (!m_Emitter) return;
  m_Emitter->m_Position = m_Position;
  const int32_t n = std::min(FramesSince(client->m_FrameNumber, m_StartFrame), 30);
  CatchUp(m_Emitter, n);
}

void CEffectTornado::Save(CSave& s) {
  WriteVec(s, m_Position);
  WriteVec(s, m_Velocity);
  s.Write<int32_t>(m_StepsLeft);
  s.Write<int32_t>(m_PathFrame);
}

int CEffectTornado::Load(CSave& s) {
  PlacePosition(ReadVec(s));
  m_Velocity = ReadVec(s);
  UpdateMoving();
  m_StepsLeft = s.Read<int32_t>();
  m_PathFrame = s.Read<int32_t>();
  return s.ok;
}

// ---------------------------------------------------------------------------
// Bird

CWorldClient* CEffectMoshka::BirdWorld() const { return m_ClientWorld ? m_ClientWorld : ClientWorld(); }

void CEffectMoshka::Reset() {
  CEffect::Reset();
  CWorldClient* client = BirdWorld();
  // The figure's key is needed to take it out of the world, so this comes before the count is
  // released.
  if (m_Figure && client) client->RemoveObject(m_Figure->GetKey());
  if (m_Emitter) m_Emitter->Stop();
  ReleaseCounted(m_Figure);
  ReleaseEmitter(m_Emitter);
  m_LastTime = 0;
  m_Object = -1;
}

float CEffectMoshka::LineFactor(const Vec3& from, const Vec3& to) const {
  // The server's AI map answers only while it holds this zone; else the
  // first candidate serves.
  CWorldClient* client = BirdWorld();
  if (!client || !g_WorldServer.m_ZoneInPlay || g_WorldServer.m_ObjectFilePath.empty() ||
      g_WorldServer.m_ObjectFilePath != client->m_ObjectPath)
    return 1.0f;
  // Callers take more than 0.5 as a free line. When the map can't answer, the 1 returned above
  // counts as free.
  return g_WorldServer.m_AIMap.GetLineFactor(from, to);
}

// Tries points on a circle round the object until one has a free line to a spot 1.5 above it. Each
// failure narrows the circle by 5, down to no less than 4, and raises it by 3: radius 50 at height
// 30, then 45 at 33, then 40 at 36. If none is free, the last one tried is returned.
Vec3 CEffectMoshka::PointNear(const Vec3& object) {
  CWorldClient* client = BirdWorld();
  const Vec3 base = object + Vec3{0, 0, 1.5f};
  float r = 50.0f, h = 30.0f;
  Vec3 candidate = base;
  for (int i = 0; i < kMaxCandidates; ++i) {
    r = std::max(r, 4.0f);
    const uint32_t draw = client ? IsaacNext(client->RandomState()) : 0;
    // Scales a 32-bit draw to an angle from 0 to about 6.28, one turn in radians.
    const float angle = float(draw) * 1.4621764913365538e-9f;
    candidate = {object.x + r * std::cos(angle), object.y + r * std::sin(angle), object.z + h};
    if (LineFactor(base, candidate) > 0.5f) break;
    h += 3;
    r -= 5;
  }
  return candidate;
}

// Starts the last leg. From here on m_Position holds the point the bird flies to, while the bird's
// own place is that of its figure.
void CEffectMoshka::SetDestination(const Vec3& point) {
  m_State = 2;
  m_Timer = 150.0f;
  PlacePosition(point);
}

void CEffectMoshka::Spawn(int32_t objectId) {
  m_Object = objectId;
  CWorldClient* client = BirdWorld();
  auto* object = client ? dynamic_cast<CMapObject*>(client->GetObject(objectId)) : nullptr;
  CMapObjectManager* objects = client ? client->GetMapObjectManager() : nullptr;
  if (!object || !objects) return;
  CMapObject* figure = MakeClientFigure(client, "unmobi", "bird00", PointNear(object->m_Position));
  if (!figure) return;
  ReleaseCounted(m_Figure);
  m_Figure = figure;
  ReleaseEmitter(m_Emitter);
  // Its client half draws from the moment it joins the world: there is no
  // part left to switch on. Its animation plays from its start.
  if (CAnimationSystem2* animation = m_Figure->GetAnimationSystem())
    if (const SADEntry* first = animation->GetCurrentEntry(); first && !first->Name().empty()) {
      animation->SetAnimation(first);
      animation->Restart();
    }
  m_Emitter = NewEmitter(client, 8252);
  if (m_Emitter) {
    m_Emitter->Scale(0.5f);
    m_Emitter->AttachTo(m_Figure);
  }
  m_State = 0;
  m_Timer = 200.0f;
}

// Moves the bird by one time step. State 0 approaches the object, state 1 circles it, and any
// other state flies to m_Position and then resets the effect. Each state picks a target point, and
// the shared code at the end moves the figure towards it.
void CEffectMoshka::Fly(float t) {
  CWorldClient* client = BirdWorld();
  auto* object = client && m_Object != -1 ? dynamic_cast<CMapObject*>(client->GetObject(m_Object)) : nullptr;
  if (!m_Figure || !object) return;
  // The time step is held between 0 and 5, so a gap of 100 frames moves the bird like one of 5,
  // and a clock that runs back doesn't move it at all.
  const float dt = std::min(5.0f, std::max(0.0f, t - m_LastTime));
  m_LastTime = t;
  m_Timer -= dt;
  const float a = 0.2f * t;
  const Vec3 bird = m_Figure->m_Position;
  Vec3 target = object->m_Position;
  switch (m_State) {
    case 0: {
      if (m_Timer < 0) SetDestination(PointNear(object->m_Position));
      const float dx = object->m_Position.x - bird.x, dy = object->m_Position.y - bird.y;
      // Closer than 5 on the ground plane, as 25 is the square, the bird goes over to circling.
      // The angle offset takes out the present value of a, so that the circle starts from the
      // bird's side of the approach whatever the time is.
      if (dx * dx + dy * dy < 25.0f) {
        m_State = 1;
        m_Timer = 100.0f;
        m_HeightOffset = 30.0f;
        m_AngleOffset = std::atan2(-dx, dy) - a - 1.5f;
      }
      const float len = std::sqrt(dx * dx + dy * dy);
      // No sideways push when the bird is right above the object.
      if (len >= 1e-6f) {
        target.x += 1.5f * dy / len;
        target.y += 1.5f * -dx / len;
      }
      target.z += 3.2f;
      break;
    }
    case 1: {
      // The angle grows by 0.2 a frame, so one round at radius 1.5 takes about 31 frames.
      const float a2 = a + m_AngleOffset;
      if (m_Timer < 0) {
        // When the time is up, a point 50 away is tried, a quarter turn ahead of the circle angle,
        // which is the direction of flight. If the way is blocked, the height offset grows by 0.5
        // and the next call tries again from a new angle.
        const Vec3 candidate =
            bird + Vec3{50.0f * std::cos(1.5707964f + a2), 50.0f * std::sin(1.5707964f + a2), m_HeightOffset};
        if (LineFactor(bird, candidate) > 0.5f)
          SetDestination(candidate);
        else
          m_HeightOffset += 0.5f;
      }
      target = object->m_Position + Vec3{1.5f * std::cos(a2), 1.5f * std::sin(a2), 3.2f};
      break;
    }
    default:
      // The timer ends the leg even if the bird doesn't meet the point exactly. Reset releases the
      // figure, so the method must return at once and not go on to move it.
      if (m_Timer < 0 || (bird.x == m_Position.x && bird.y == m_Position.y && bird.z == m_Position.z)) {
        Reset();
        return;
      }
      target = m_Position;
      break;
  }
  // Whatever the state chose, the target is kept at least 0.5 above the walk height at that spot.
  target.z = std::max(target.z, client->GetWalkHeight(target.x, target.y) + 0.5f);
  Vec3 delta = target - bird;
  const float length = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
  if (length > 0) {
    const Vec3 o = object->m_Position - bird;
    // The longest step grows with the root of the distance to the object: 25 away allows 5 * 0.03
    // + 0.3 = 0.45 a frame, and 100 away allows 0.6. A target nearer than that is reached in one
    // step.
    const float m = (std::sqrt(std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z)) * 0.03f + 0.3f) * dt;
    if (length > m) delta = delta * (m / length);
    MoveClientFigure(client, m_Figure, bird + delta);
    if (HorizontalLength(delta) > 0 || delta.z != 0) m_Figure->TurnToward(delta);
  }
  if (CAnimationSystem2* animation = m_Figure->GetAnimationSystem()) animation->AdvanceTime(dt);
}

int CEffectMoshka::Segment() {
  CWorldClient* client = BirdWorld();
  // The client's frame number is the clock, so the timers and the time step in Fly count frames.
  Fly(client ? float(client->m_FrameNumber) : 0.0f);
  return 0;
}

// ---------------------------------------------------------------------------
// The manager

CGameBase* CEffectManager::CreateByKind(int32_t kind) {
  CEffect* effect = nullptr;
  switch (kind) {
    case CEffectSound::kClassId: effect = new CEffectSound; break;
    case CEffectAmbientSound::kClassId: effect = new CEffectAmbientSound; break;
    case CEffectParticle::kClassId: effect = new CEffectParticle; break;
    case CEffectPointLight::kClassId: effect = new CEffectPointLight; break;
    case CEffectLightning::kClassId: effect = new CEffectLightning; break;
    case CEffectArrow::kClassId: effect = new CEffectArrow; break;
    case CEffectWall::kClassId: effect = new CEffectWall; break;
    case CEffectArrowFigure::kClassId: effect = new CEffectArrowFigure; break;
    case CEffectShowVisibility::kClassId: effect = new CEffectShowVisibility; break;
    case CEffectSoundSeq::kClassId: effect = new CEffectSoundSeq; break;
    case CEffectMoshka::kClassId: effect = new CEffectMoshka; break;
    case CEffectTornado::kClassId: effect = new CEffectTornado; break;
    default: return nullptr;
  }
  effect->m_Kind = kind;
  return effect;
}

// The effect is not registered with the world, so a caller can fill in its fields first and
// register it afterwards. Null comes back without an effect manager or for an unknown kind.
CEffect* MakeEffect(CWorldServer& world, int32_t kind) {
  CBaseManager* manager = static_cast<CBaseManager*>(world.GetEffectManager());
  return manager ? dynamic_cast<CEffect*>(manager->CreateObject(kind, kKeyNone)) : nullptr;
}

// For callers that want the effect in the world at once. What they set afterwards must go through
// the setters, or be followed by SetChanged, to be recorded.
CEffect* MakeRegisteredEffect(CWorldServer& world, int32_t kind) {
  CEffect* effect = MakeEffect(world, kind);
  if (effect) world.RegisterObject(effect);
  return effect;
}
