/*
 * Keeps the state of a map object in step between the simulating side, the displaying side and
 * saved games. Mutators record a channel through MarkChanged; a flush then runs WriteUpdate, which
 * encodes the channels that m_History selects, and ApplyUpdate decodes the same bytes in the same
 * order. Rule values live in the attached half: RecalcParams rounds them into m_Stats, the copy
 * that channel 0 sends. Spell effects feed the visual parameters, which are rebuilt from
 * m_BaseVisual. Save and Load are a separate path with wider fields, and their order must match
 * line for line.
 */
#include "objects/MapObject.h"

#include <algorithm>
#include <cstring>

#include "foundation/BaseManager.h"
#include "objects/MapObjectManager.h"
#include "objects/MapObjectHalves.h"
#include "platform/Crt.h"
#include "render/GeometryManager.h"
#include "world/WorldBase.h"

namespace {

// Writes 4 little-endian bytes per value, so out needs 4 * n bytes: three floats land at offsets
// 0, 4 and 8.
void PutFloats(uint8_t* out, const float* values, int n) {
  for (int i = 0; i < n; ++i) CSave::ToLittle(values[i], out + 4 * i);
}

void GetFloats(const uint8_t* in, float* values, int n) {
  for (int i = 0; i < n; ++i) values[i] = CSave::FromLittle<float>(in + 4 * i);
}

// The kinds that ApplyEffectScale reads. A kind added there must be added here too, or gaining it
// would not resize the object.
bool IsScaleKind(int kind) { return kind == 29 || kind == 30 || kind == 37 || kind == 38; }

}  // namespace

// Example: 40000 is 0x9C40 in 16 bits and comes back as -25536, while 70000 comes back as 4464.
int16_t StatFromFloat(float value) {
  // Through 32 bits, so that a value outside 16 bits wraps instead of being undefined.
  return int16_t(uint16_t(uint32_t(plat::RoundToInt(value)) & 0xFFFF));
}

// Null and repeated objects are dropped by the failed insert, so the ordered list holds no
// duplicates. The key is copied now, which lets ContainsKey answer from the number alone.
void CGoneObjects::Add(CMapObject* object) {
  if (!object || !m_Objects.insert(object).second) return;
  m_InOrder.push_back(object);
  m_Keys.insert(object->GetKey());
}

bool CGoneObjects::Contains(const CMapObject* object) const { return object && m_Objects.contains(object); }

bool CGoneObjects::ContainsKey(int32_t key) const { return m_Keys.contains(key); }

// Two single bytes, then eleven little-endian 16-bit values: hitPoints at offset 2, armour[0] at
// 10, armour[6] at 22, which ends at 24. FromBytes relies on the same order.
void SMapObjectStats::ToBytes(uint8_t out[kSize]) const {
  out[0] = reserved;
  out[1] = padding;
  const int16_t values[11] = {hitPoints, maxHitPoints, mana,      maxMana,   armour[0], armour[1],
                              armour[2], armour[3],    armour[4], armour[5], armour[6]};
  for (int i = 0; i < 11; ++i) CSave::ToLittle(values[i], out + 2 + 2 * i);
}

void SMapObjectStats::FromBytes(const uint8_t in[kSize]) {
  reserved = in[0];
  padding = in[1];
  int16_t values[11];
  for (int i = 0; i < 11; ++i) values[i] = CSave::FromLittle<int16_t>(in + 2 + 2 * i);
  hitPoints = values[0];
  maxHitPoints = values[1];
  mana = values[2];
  maxMana = values[3];
  for (int i = 0; i < 7; ++i) armour[i] = values[4 + i];
}

// ---------------------------------------------------------------------------

CMapObject::CMapObject() : m_History(0) {}

// The qualified call states what happens anyway: in a destructor the overrides of derived classes
// no longer run, so they must clean up their own state.
CMapObject::~CMapObject() { CMapObject::Destroy(); }

// A set with the right channel count is kept and only reset; a new one is built just when the
// count differs.
void CMapObject::ResizeHistory(int channels) {
  if (m_History.ChannelCount() != channels) m_History = CUpdateHistorySet(channels);
  m_History.Reset();
}

int CMapObject::Create() {
  CObject3D::Create();
  // Create may run on an object that was used before, so it drops the old half and puts the fields
  // back to their starting values.
  SetHalf(nullptr);
  m_Stats = SMapObjectStats{};
  m_AnimTimeScale = 1.0f;
  ResizeHistory(kMapObjectChannels);
  m_ChangeStamp = -1;
  m_Effects.clear();
  m_ActivityCounter = 5;
  m_ScriptName.clear();
  m_BaseVisual[0] = m_BaseVisual[1] = m_BaseVisual[2] = 0;
  return 1;
}

void CMapObject::Destroy() {
  m_Effects.clear();
  // Unlinks the half before the base is torn down, so the half's owner pointer does not outlive
  // this object's use of it.
  SetHalf(nullptr);
  CObject3D::Destroy();
}

int CMapObject::Segment() {
  if (m_Half) m_Half->Segment();
  return 1;
}

// A null half or one of another kind is ignored, and the result is still 1.
int CMapObject::AttachHalf(CGameBase* half) {
  if (!half) return 1;
  if (half->GetKind() == kHalfMapObject)
    SetHalf(static_cast<CMapObjectSpecific*>(half));
  else if (half->GetKind() == kHalf3D)
    CObject3D::AttachHalf(half);
  return 1;
}

void CMapObject::SetHalf(CMapObjectSpecific* half) {
  // The old half is told first, because the assignment below may drop the last reference to it.
  // Setting the same half again works: owner is cleared and then restored.
  if (m_Half) m_Half->owner = nullptr;
  m_Half = half;
  if (half) half->owner = this;
}

// ---------------------------------------------------------------------------
// Replication

void CMapObject::MarkChanged(int channel) {
  // A negative channel marks the object dirty without naming a channel.
  if (channel >= 0) m_History.MarkDirty(channel);
  m_Flags |= kObjDirty;
  // The stamp moves only for an object that is referenced and in a world; otherwise it keeps its
  // former value.
  if (m_RefCount != 0)
    if (CWorldBase* world = GetWorld()) m_ChangeStamp = world->m_FrameNumber;
}

// Sends m_Stats as they stand. Unlike FlushUpdateAndNotify, it does not refresh them from the half
// first.
void CMapObject::FlushUpdate() {
  m_History.SetMode(false);
  WriteUpdate();
  m_History.Commit();
  m_Flags &= ~kObjDirty;
}

void CMapObject::FlushUpdateAndNotify() {
  // Tests bits 0 and 4 of the mask. RecalcParams must come before WriteUpdate, or channel 0 would
  // carry the statistics from before the change.
  if (m_History.DirtyMask() & 0x11) RecalcParams();
  m_History.SetMode(true);
  WriteUpdate();
  m_History.Commit();
  m_Flags &= ~kObjDirty;
}

int CMapObject::ApplyUpdateFrom(int flag, CMemorySave& stream) {
  return ApplyBegun(m_History.BeginApply(flag != 0, &stream), flag, stream);
}

int CMapObject::ApplyFullState(CMemorySave& stream) {
  return ApplyBegun(m_History.BeginApplyFullState(&stream), 0, stream);
}

int CMapObject::ApplyBegun(int began, int flag, CMemorySave& stream) {
  // Commit also runs when the block could not be begun, so both outcomes leave the history through
  // the same call.
  if (!began) {
    m_History.Commit();
    return 0;
  }
  // Set just for the duration of ApplyUpdate: channel 3 uses it to compare its count with the
  // bytes left in the block.
  m_ApplySource = &stream;
  int result = ApplyUpdate(flag);
  m_ApplySource = nullptr;
  m_History.Commit();
  // A block cut short reads zeros: refuse it too.
  if (!stream.ok) result = 0;
  return result;
}

CMemorySave& CMapObject::BuildFullState() {
  CWorldBase* world = GetWorld();
  // Without a world, frame 0 stands in as the stamp, so repeated calls can still reuse the block.
  const int32_t frame = world ? world->m_FrameNumber : 0;
  if (!m_History.IsFullStateCurrent(frame)) {
    m_History.BeginFullState();
    WriteUpdate();
    m_History.Commit();
    // Stamped last, once the block has been written and committed; a second call in the same frame
    // then skips the work.
    m_History.SetFullStateStamp(frame);
  }
  return m_History.FullStateBlock();
}

// Bytes left over mean that the reader and the writer disagree about the channel's layout. A
// missing state counts as a failure.
bool CMapObject::ChannelConsumed() {
  CMemorySave* state = CUpdateHistory::ReadState();
  return state && state->GetPosition() == state->GetSize();
}

// Select returns null for a channel that is not part of this update. Any change to a block's size
// or order here needs the same change in ApplyUpdate.
int CMapObject::WriteUpdate() {
  if (CUpdateHistory* h = m_History.Select(0)) {
    uint8_t block[SMapObjectStats::kSize];
    m_Stats.ToBytes(block);
    h->WriteRaw(block, sizeof(block));
    h->EndUpdate();
  }
  if (CUpdateHistory* h = m_History.Select(1)) {
    uint8_t block[12];
    PutFloats(block, m_Visual, 3);
    h->WriteRaw(block, sizeof(block));
    h->EndUpdate();
  }
  if (CUpdateHistory* h = m_History.Select(2)) {
    // Channel 2 is 1 shadow byte, 12 bytes of position and 16 of orientation with w first, 29 in
    // all, written in three pieces because ApplyUpdate reads three.
    const uint8_t shadow = (m_Flags & kObjNoShadow) ? 1 : 0;
    h->WriteRaw(&shadow, 1);
    uint8_t block[28];
    const float position[3] = {m_Position.x, m_Position.y, m_Position.z};
    const float orientation[4] = {m_Orientation.w, m_Orientation.x, m_Orientation.y, m_Orientation.z};
    PutFloats(block, position, 3);
    PutFloats(block + 12, orientation, 4);
    h->WriteRaw(block, 12);
    h->WriteRaw(block + 12, 16);
    h->EndUpdate();
  }
  if (CUpdateHistory* h = m_History.Select(3)) {
    // Fits one byte because AddSpellEffect and Load both stop at kMaxEffects, 255.
    const uint8_t count = uint8_t(m_Effects.size());
    h->WriteRaw(&count, 1);
    for (const CSpellEffect& e : m_Effects) {
      // Only the low 16 bits of remaining are sent, so 70000 would arrive as 4464. Strength and
      // radius are not sent at all.
      uint8_t bytes[kSentEffectSize] = {e.kind, e.power, uint8_t(e.remaining), uint8_t(uint32_t(e.remaining) >> 8),
                                        e.quiet};
      h->WriteRawDirect(bytes, kSentEffectSize);
    }
    h->EndUpdate();
  }
  return 1;
}

// A channel that fails its size check sets the result to 0, but its values are still stored and
// the later channels are still read.
int CMapObject::ApplyUpdate(int flag) {
  int result = 1;
  if (CUpdateHistory* h = m_History.Select(0)) {
    const int16_t before = m_Stats.hitPoints;
    uint8_t block[SMapObjectStats::kSize];
    h->ReadRaw(block, sizeof(block));
    m_Stats.FromBytes(block);
    if (!ChannelConsumed()) result = 0;
    h->EndUpdate();
    // Flag 1 calls the hook even when the number is the same; otherwise only a real change does.
    if (m_Stats.hitPoints != before || flag == 1) OnHitPointsChanged();
  }
  if (CUpdateHistory* h = m_History.Select(1)) {
    uint8_t block[12];
    h->ReadRaw(block, sizeof(block));
    if (!ChannelConsumed()) result = 0;
    h->EndUpdate();
    float visual[3];
    GetFloats(block, visual, 3);
    SetVisualParams(visual);
  }
  if (CUpdateHistory* h = m_History.Select(2)) {
    uint8_t shadow = 0;
    h->ReadRaw(&shadow, 1);
    uint8_t block[28];
    h->ReadRaw(block, 12);
    h->ReadRaw(block + 12, 16);
    if (!ChannelConsumed()) result = 0;
    h->EndUpdate();
    if (shadow)
      m_Flags |= kObjNoShadow;
    else
      m_Flags &= ~kObjNoShadow;
    float position[3], orientation[4];
    GetFloats(block, position, 3);
    GetFloats(block + 12, orientation, 4);
    PlaceOrientation({orientation[0], orientation[1], orientation[2], orientation[3]});
    // Moved through the world, not by setting the position directly, so that the grid learns of
    // the move.
    if (CWorldBase* world = GetWorld()) world->MoveObjectInGrid(this, {position[0], position[1], position[2]});
    // The z just received counts as height above the ground: with ground at 3 and z 0.5,
    // PlacePosition gets 3.5.
    PlaceOnGround(m_Position.z);
  }
  if (CUpdateHistory* h = m_History.Select(3)) {
    uint8_t count = 0;
    h->ReadRaw(&count, 1);
    if (!ChannelConsumed()) result = 0;
    CMemorySave* source = ApplySource();
    // Multiplied in 64 bits and checked before any record is read: 10 effects need 50 bytes, so 49
    // remaining refuses the list. Clearing ok also makes ApplyBegun return 0.
    if (source && uint64_t(count) * kSentEffectSize > source->GetRemaining()) {
      // More effects than bytes: refuse the channel rather than read zeros.
      count = 0;
      result = 0;
      source->ok = 0;
    }
    // Builds the list afresh, so strength and radius, which the channel lacks, hold the defaults
    // of CSpellEffect.
    m_Effects.assign(count, CSpellEffect{});
    for (CSpellEffect& e : m_Effects) {
      uint8_t bytes[kSentEffectSize];
      h->ReadRawDirect(bytes, kSentEffectSize);
      e.kind = bytes[0];
      e.power = bytes[1];
      // Joined as unsigned bytes, so the result lies between 0 and 65535 and cannot be negative.
      e.remaining = int32_t(uint32_t(bytes[2]) | uint32_t(bytes[3]) << 8);
      e.quiet = bytes[4];
    }
    h->EndUpdate();
    // Units are left out of this call. The argument is 1 for a creation and 0 for a step, which
    // decides whether start sounds and bursts play.
    if (GetClassId() != CWorldBase::kUnitClassId && m_Half) m_Half->OnEffectsUpdated(flag == 0);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Spell effects

int CMapObject::AddSpellEffect(const CSpellEffect& record) {
  // A full list refuses the effect before anything is marked or changed.
  if (int(m_Effects.size()) >= kMaxEffects) return 0;
  m_Effects.push_back(record);
  MarkChanged(3);
  const bool scaleChanged = IsScaleKind(record.kind);
  OnEffectsChanged(scaleChanged);
  // Raised for kinds 25 and 28; CMapObjectServer::Segment lowers it again once neither kind is
  // left in the list.
  if (record.kind == 25 || record.kind == 28) SetFlag24(1);
  UpdateStateFlags();
  if (scaleChanged) ApplyEffectScale();
  return 1;
}

int CMapObject::HasSpellEffect(int kind) const {
  for (const CSpellEffect& e : m_Effects)
    if (e.kind == kind) return 1;
  return 0;
}

// The strongest effect of the kind counts, not the sum: 0.2 and 0.5 give 0.5. No effect, or only
// negative strengths, gives 0.
float CMapObject::GetEffectStrength(int kind) const {
  float strength = 0.0f;
  for (const CSpellEffect& e : m_Effects)
    if (e.kind == kind && e.strength > strength) strength = e.strength;
  return strength;
}

void CMapObject::RemoveAllSpellEffects() {
  m_Effects.clear();
  MarkChanged(3);
  OnEffectsChanged(1);
  SetFlag24(0);
  // With the list already empty, this puts the visual parameters back to their base values.
  ApplyEffectScale();
}

void CMapObject::ApplyEffectScale() {
  // Starting from the base keeps repeated calls from adding up. HasSpellEffect yields 0 or 1, so
  // two effects of kind 29 grow the object no more than one.
  ResetVisualParams();
  const int a = HasSpellEffect(29) - HasSpellEffect(30);
  const int b = HasSpellEffect(37) - HasSpellEffect(38);
  auto grow = [](float& v, float by) { v = std::max(0.0f, v + by); };
  // With 29 and 37 active, a and b are both 1 and all three values gain 0.8. With 30 and 37 the
  // sum is 0 and the base stays. Kind 29 alone adds 0.4 to the first value and, unless GetKind is
  // 50, to the third. Nothing drops below 0.
  if (b != 0) {
    if (a + b != 0)
      for (float& v : m_Visual) grow(v, 0.4f * float(a + b));
  } else if (a != 0) {
    grow(m_Visual[0], 0.4f * float(a));
    if (GetKind() != 50) grow(m_Visual[2], 0.4f * float(a));
  }
  MarkChanged(1);
}

void CMapObject::ResetVisualParams() { std::copy(m_BaseVisual, m_BaseVisual + 3, m_Visual); }

void CMapObject::SetBaseVisual(const float values[3]) { std::copy(values, values + 3, m_BaseVisual); }

void CMapObject::SetVisualParams(const float values[3]) {
  // An exact match returns early and spares the geometry rebuild; channel 1 can bring values that
  // are already set.
  if (values[0] == m_Visual[0] && values[1] == m_Visual[1] && values[2] == m_Visual[2]) return;
  std::copy(values, values + 3, m_Visual);
  if (m_Geometry) {
    CWorldBase* world = GetWorld();
    auto* geometry = world ? dynamic_cast<CGeometryManager*>(world->GetAttachedObject()) : nullptr;
    if (geometry) {
      // The parts' volumes come from the geometry's views, so they are refreshed after the new
      // geometry is in place. A part that the geometry lacks keeps its old volume.
      SetGeometry(geometry->Reblend(m_Geometry, m_Visual[0], m_Visual[1], m_Visual[2]));
      for (CFigure* part : m_Parts)
        if (const SPartView* view = m_Geometry->HasPart(part->m_Name) ? m_Geometry->FindView(part->m_Name) : nullptr)
          part->m_Volume = view->bounds, part->m_Volume.flags |= PartFlagsOfName(part->m_Name.c_str());
    }
  }
  if (m_Animation) m_Animation->SetMorphParameters(m_Visual);
  UpdateBounds();
}

// ---------------------------------------------------------------------------
// Rule values

int CMapObject::ReceiveAttack(void* a, void* b, void*) { return m_Half ? m_Half->ReceiveAttack(a, b) : 0; }

int CMapObject::RecalcParams() {
  // The class check is what makes the cast below valid. With a client half nothing is
  // recalculated, and m_Stats stay as received.
  if (!m_Half || m_Half->GetClassId() != CMapObjectServer::kClassId) return 0;
  SetStatsFrom(static_cast<CMapObjectServer*>(m_Half.Get())->params);
  return 1;
}

// Marks no channel itself; the caller must see to it that channel 0 is sent. Armour takes the
// current protection, not the base.
void CMapObject::SetStatsFrom(const SMapObjectParams& p) {
  m_Stats.hitPoints = StatFromFloat(p.hitPoints);
  m_Stats.maxHitPoints = StatFromFloat(p.maxHitPoints);
  m_Stats.mana = StatFromFloat(p.mana);
  m_Stats.maxMana = StatFromFloat(p.maxMana);
  for (int t = 0; t < kDamageTypes; ++t) m_Stats.armour[t] = StatFromFloat(p.protection[t].current);
}

int CMapObject::OnEffectsChanged(int) { return 1; }

int CMapObject::BuildParamsFromPrototype(const char*) {
  // The prototypes come with the units database.
  return 0;
}

void CMapObject::SetParams(const SMapObjectParams& record) {
  if (m_Half && m_Half->GetClassId() == CMapObjectServer::kClassId)
    static_cast<CMapObjectServer*>(m_Half.Get())->SetParams(record);
}

void CMapObject::ClearBaseProtection() {
  if (!m_Half || m_Half->GetClassId() != CMapObjectServer::kClassId) return;
  for (auto& p : static_cast<CMapObjectServer*>(m_Half.Get())->params.protection) p.base = 0;
}

int CMapObject::IsDead() { return m_Half ? m_Half->IsDead() : 0; }

bool CMapObject::TryUnlock(const SLockInfo*, int) { return false; }
int CMapObject::CanUnlock(const SLockInfo*) { return 0; }
void CMapObject::GetUsePoints(std::vector<Vec3>& points, float) { points.clear(); }

void CMapObject::SetLightState(int state) {
  if (m_Half) m_Half->SetLightState(state);
}

// Exact comparisons: 0.0 gives state 0, 1.0 gives 1, and anything between, such as 0.5, gives 2.
void CMapObject::SetStateFromFraction(float value) { SetLightState(value == 0.0f ? 0 : (value == 1.0f ? 1 : 2)); }

int CMapObject::NotifyHalfRemoved() {
  if (m_Half) m_Half->OnRemoved();
  return 1;
}

Vec3 CMapObject::GetEyePoint() {
  const float x = m_Position.x + m_Bounds.centre.x;
  const float y = m_Position.y + m_Bounds.centre.y;
  CWorldBase* world = GetWorld();
  // The ground is sampled under the centre of the bounds, not under m_Position, which may differ
  // on a slope.
  const float ground = world ? world->GetGroundHeight(x, y) : 0.0f;
  return {x, y, ground + m_Position.z + m_Bounds.centre.z};
}

void CMapObject::PlaceOnGround(float dz) {
  CWorldBase* world = GetWorld();
  PlacePosition({m_Position.x, m_Position.y, (world ? world->GetGroundHeight(m_Position.x, m_Position.y) : 0.0f) + dz});
}

// ---------------------------------------------------------------------------
// Full state

void CMapObject::Save(CSave& stream) {
  // The half's data comes first, so Load must have the same sort of half attached before it reads.
  if (m_Half) m_Half->Save(stream);
  stream.Write<float>(m_AnimTimeScale);
  stream.Write<float>(m_Position.x);
  stream.Write<float>(m_Position.y);
  stream.Write<float>(m_Position.z);
  stream.Write<float>(m_Orientation.w);
  stream.Write<float>(m_Orientation.x);
  stream.Write<float>(m_Orientation.y);
  stream.Write<float>(m_Orientation.z);
  stream.WriteString(m_FigureName);
  for (float v : m_Visual) stream.Write<float>(v);
  // Each record below takes 1 + 1 + 4 + 4 + 4 = 14 bytes, the kSavedEffectSize that Load checks
  // against.
  stream.Write<int32_t>(int32_t(m_Effects.size()));
  for (const CSpellEffect& e : m_Effects) {
    stream.Write<uint8_t>(e.kind);
    stream.Write<uint8_t>(e.power);
    stream.Write<int32_t>(e.remaining);
    stream.Write<float>(e.strength);
    stream.Write<float>(e.radius);
  }
  stream.Write<uint32_t>(m_Flags);
  stream.WriteString(m_ScriptName);
  // The format of the stream's version, as Load reads it.
  if (stream.version > 78)
    for (float v : m_BaseVisual) stream.Write<float>(v);
}

int CMapObject::Load(CSave& stream) {
  if (m_Half && !m_Half->Load(stream)) return 0;
  stream.Read(m_AnimTimeScale);
  Vec3 placed;
  CQuaternion turned;
  for (float* v : {&placed.x, &placed.y, &placed.z, &turned.w, &turned.x, &turned.y, &turned.z}) stream.Read(*v);
  Place(placed, turned);
  stream.ReadCStringInto(m_FigureName);
  for (float& v : m_Visual) stream.Read(v);
  const int32_t count = stream.Read<int32_t>();
  const uint32_t size = stream.GetSize(), position = stream.GetPosition();
  // The comparison keeps the unsigned subtraction from wrapping when the position lies past the
  // end.
  const uint64_t remaining = size > position ? size - position : 0;
  // Checked before the list is allocated: 10 effects need 140 bytes. A refused count leaves an
  // empty list and ends the load, with the fields above already overwritten.
  if (count < 0 || count > kMaxEffects || uint64_t(count) * kSavedEffectSize > remaining) {
    m_Effects.clear();
    return 0;
  }
  m_Effects.assign(size_t(count), CSpellEffect{});
  for (CSpellEffect& e : m_Effects) {
    stream.Read(e.kind);
    stream.Read(e.power);
    stream.Read(e.remaining);
    stream.Read(e.strength);
    stream.Read(e.radius);
  }
  m_Flags = stream.Read<uint32_t>();
  stream.ReadCStringInto(m_ScriptName);
  // Streams of version 78 or lower hold no base values, so m_BaseVisual keeps what it had.
  if (stream.version > 78)
    for (float& v : m_BaseVisual) stream.Read(v);
  return stream.ok ? 1 : 0;
}

// ---------------------------------------------------------------------------

void CMapObjectPtr::Save(CSave& stream) const { stream.Write<int32_t>(Get() ? Get()->GetKey() : kKeyNone); }

void CMapObjectPtr::Load(CSave& stream, CWorld* world) {
  const int32_t key = stream.Read<int32_t>();
  if (key == kKeyNone) {
    Release();
    return;
  }
  CBaseManager* manager = world ? world->GetMapObjectManager() : nullptr;
  // An unknown key, a missing world or an object of another type gives null, which then replaces
  // the held reference.
  CMapObject* found = manager ? dynamic_cast<CMapObject*>(manager->Find(key)) : nullptr;
  if (found != Get()) *this = found;
}
