/*
 * Moves a multi-position map object on the server and replays the movement on clients. Switch
 * picks a state and hands it to RefileAround, which lifts nearby units and the lever out of the AI
 * map, sets the four move fields and the figure's second visual parameter, and files them again.
 * WriteUpdate sends lock, movement and unlocked bit; ApplyUpdate reads them in the same order,
 * restates the end time in the client's own steps and registers the lever for stepping. Segment
 * then derives the visible position from the move fields.
 */
#include "objects/LeverObject.h"

#include <algorithm>
#include <cmath>

#include "audio/SoundManager.h"
#include "foundation/LittleEndian.h"
#include "foundation/Save.h"
#include "objects/LeverDatabase.h"
#include "objects/Unit.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"
#include "objects/UnitServer.h"

CLeverObject::~CLeverObject() { CMapObject::Destroy(); }

int CLeverObject::Create() {
  CMapObject::Create();
  moveStart = moveTarget = moveEnd = moveRate = 0;
  ResizeHistory(6);
  state = 0;
  stateCount = 1;
  cyclic = 0;
  // Flag 1 lies within kSkillFlags and the level is 0, so an opener sharing that flag with level 0
  // or more opens this default lock.
  lock = {1, 0, 0};
  lockLevel = 0;
  switchable = 0;
  return 1;
}

int32_t CLeverObject::StepCounter() {
  CWorld* world = GetWorld();
  CWorldBase* base = world ? world->AsWorldBase() : nullptr;
  return base ? base->m_StepCounter : 0;
}

void CLeverObject::SetSecondVisual(float value) {
  const float visual[3] = {m_Visual[0], value, m_Visual[2]};
  SetVisualParams(visual);
}

// kObjArmed set means unlocked here; a lock without flags counts as open whatever that bit says.
int CLeverObject::IsLocked() { return !(m_Flags & kObjArmed) && lock.flags != 0; }

int CLeverObject::GetKeyId() { return (lock.flags & SLockInfo::kKeyFlag) ? lock.keyId : 0; }

// The armed bit plays no part. A lock without flags shares none with an opener, so TryUnlock
// refuses it and does not switch.
int CLeverObject::CanUnlock(const SLockInfo* opener) { return opener && opener->Opens(lock) ? 1 : 0; }

bool CLeverObject::TryUnlock(const SLockInfo* opener, int) {
  if (!CanUnlock(opener)) return false;
  Switch(-1, -10.0f);
  m_Flags |= kObjArmed;
  MarkChanged(kChannel);
  return true;
}

void CLeverObject::SetLocked(bool locked) {
  if (locked)
    m_Flags &= ~kObjArmed;
  else
    m_Flags |= kObjArmed;
  MarkChanged(kChannel);
}

void CLeverObject::SetLock(const SLockInfo& value) {
  lock = value;
  MarkChanged(kChannel);
}

void CLeverObject::InitFromRecord(const CMELever& record) {
  state = record.leverPosition;
  stateCount = record.positionCount;
  cyclic = record.cyclic ? 1 : 0;
  lock = record.lock;
  lockLevel = record.leverFlagA ? 1 : 0;
  switchable = record.switchable ? 1 : 0;
  // Position 1 of 3 gives 0.5. The move fields stay as they were; WriteUpdate brings moveTarget
  // into line with this value.
  m_Visual[1] = StateValue(state);
  MarkChanged(1);
}

void CLeverObject::Switch(int32_t target, float duration) {
  if (duration < 0) {
    const SLeverInfo* info = g_leverDatabase.Find(m_FigureName.c_str());
    duration = info ? float(info->switchTime) : kDefaultSwitchTime;
  }
  // At least 1, which keeps the remainder below from dividing by zero and the clamp's upper bound
  // from falling under 0.
  const int32_t count = std::max(stateCount, 1);
  const int32_t current = std::clamp(state, 0, count - 1);
  // With three positions and state 2, a negative target gives (2 + 1) % 3 = 0 when cyclic and
  // min(3, 2) = 2 otherwise; target 7 also ends at 2.
  if (target >= 0)
    state = std::min(target, count - 1);
  else if (cyclic)
    state = (current + 1) % count;
  else
    state = std::min(current + 1, count - 1);
  CWorld* world = GetWorld();
  if (!world || !world->IsServer()) return;
  RefileAround(state, duration);
}

void CLeverObject::RefileAround(int32_t newState, float duration) {
  // The map work needs the server world's AI map; the movement does not.
  auto* world = dynamic_cast<CWorldServer*>(GetWorld());
  CAIMap* map = world ? &world->m_AIMap : nullptr;
  std::vector<CMapObject*> lifted;
  bool filed = false;
  if (map) {
    // The units standing on the lever leave the map while it moves.
    std::vector<CUnit*> found;
    map->Objects().CollectObjectsInRadius(m_Position, found, GetSize() + 0.5f);
    // Units that RemoveObject did not take out are left off the list, so the loop at the end files
    // back just what was filed before.
    for (CUnit* unit : found)
      if (unit && static_cast<CMapObject*>(unit) != this && map->Objects().RemoveObject(unit)) lifted.push_back(unit);
    map->SetRefreshFlag(switchable != 0);
    map->BeginLockUpdate();
    filed = map->Objects().RemoveObject(this);
  }

  const float v = StateValue(newState);
  moveTarget = v;
  if (duration > 0) {
    moveStart = m_Visual[1];
    // Ten steps begun at step 100 give moveEnd 111 and moveRate 0.1. At step 106 the share still
    // to go is (111 - 106) * 0.1 = 0.5.
    moveEnd = duration + float(StepCounter()) + 1.0f;
    moveRate = 1.0f / duration;
  } else {
    moveStart = v;
    moveEnd = 0;
    moveRate = 0;
  }
  // The server jumps to the end value at once; moveStart had to be read from this parameter first.
  m_Visual[1] = v;
  SetFigure(m_FigureName.c_str());
  MarkChanged(kChannel);

  if (!map) return;
  // The lever goes back before the lifted units are tested, so that their places are checked
  // against its new position.
  if (filed) map->Objects().AddObject(this);
  map->EndLockUpdate();
  map->SetRefreshFlag(true);
  for (CMapObject* object : lifted) {
    if (!map->IsPlaceFree(object)) {
      Vec3 free = object->m_Position;
      // When no free cell is found the unit is filed where it stood. Its height is kept in either
      // case.
      if (map->AdjustToFreeCell(object, object->m_Position, free)) {
        object->PlacePosition({free.x, free.y, object->m_Position.z});
      }
      if (object->GetClassId() == CUnit::kClassId) CUnitServer::ResetActionOf(object);
    }
    map->Objects().AddObject(object);
  }
}

int CLeverObject::Segment() {
  CMapObject::Segment();
  CWorld* world = GetWorld();
  if (!world || world->IsServer()) return 0;
  auto* client = dynamic_cast<CWorldClient*>(world);
  // The share of the movement still to go: 1 at the start, 0 at the end. From 0 to 1 with x = 0.25
  // the figure shows 0.75. A rate of 0 gives x = 0, which ends the movement at once.
  const float x = std::clamp((moveEnd - float(StepCounter())) * moveRate, 0.0f, 1.0f);
  if (x > 0) {
    SetSecondVisual(moveTarget - x * (moveTarget - moveStart));
    if (client) client->RebuildObjectBridges(this);
    return 1;
  }
  // Lands exactly on the target once; later steps find the values equal and leave the bridges
  // alone.
  if (m_Visual[1] != moveTarget) {
    SetSecondVisual(moveTarget);
    if (client) client->RebuildObjectBridges(this);
  }
  return 0;
}

void CLeverObject::GetUsePoints(std::vector<Vec3>& points, float extra) {
  points.clear();
  const SLeverInfo* info = g_leverDatabase.Find(m_FigureName.c_str());
  if (!info) return;
  float m[3][4];
  m_Orientation.ToRotationMatrix(m);
  const float p = m_Visual[2];
  const int32_t count = std::clamp(info->positionCount, 0, 2);
  for (int32_t i = 0; i < count; ++i) {
    const float dx = info->offsets[2 * i], dy = info->offsets[2 * i + 1];
    const float length = std::sqrt(dx * dx + dy * dy);
    const float ux = length > 0 ? dx / length : 0.0f, uy = length > 0 ? dy / length : 0.0f;
    // Offset (3, 4) has length 5; with p = 1, positionScale 0.5 and extra 1 the distance is 2.5 +
    // 1 = 3.5. A zero offset has no direction, so its point is the lever's own position.
    const float distance = length * (1.0f - p + p * info->positionScale) + extra;
    // Along the lever's own x and y axes.
    const float wx = ux * m[0][0] + uy * m[1][0], wy = ux * m[0][1] + uy * m[1][1], wz = ux * m[0][2] + uy * m[1][2];
    points.push_back({m_Position.x + distance * wx, m_Position.y + distance * wy, m_Position.z + distance * wz});
  }
}

// ---------------------------------------------------------------------------
// Replication

int CLeverObject::WriteUpdate() {
  CMapObject::WriteUpdate();
  if (CUpdateHistory* h = m_History.Select(kChannel)) {
    // Something else moved the lever: it stands where it is.
    if (moveTarget != m_Visual[1]) {
      moveTarget = m_Visual[1];
      moveRate = 0;
    }
    uint8_t block[12];
    ToLittle(lock.flags, block);
    ToLittle(lock.keyId, block + 4);
    ToLittle(lock.level, block + 8);
    h->WriteRaw(block, 12);
    // After the 12 lock bytes come 16 of movement and 1 for the unlocked bit; ApplyUpdate must
    // read the same 29 bytes in this order.
    for (float value : {moveStart, moveTarget, moveEnd, moveRate}) {
      uint8_t bytes[4];
      ToLittle(value, bytes);
      h->WriteRaw(bytes, 4);
    }
    const uint8_t unlocked = (m_Flags & kObjArmed) ? 1 : 0;
    h->WriteRaw(&unlocked, 1);
    h->EndUpdate();
  }
  return 1;
}

int CLeverObject::ApplyUpdate(int flag) {
  int result = CMapObject::ApplyUpdate(flag);
  CUpdateHistory* h = m_History.Select(kChannel);
  if (!h) return result;
  uint8_t block[12];
  h->ReadRaw(block, 12);
  float values[4];
  for (float& value : values) {
    uint8_t bytes[4];
    h->ReadRaw(bytes, 4);
    value = FromLittle<float>(bytes);
  }
  uint8_t unlocked = 0;
  h->ReadRaw(&unlocked, 1);
  if (!ChannelConsumed()) result = 0;
  h->EndUpdate();
  lock.flags = FromLittle<uint32_t>(block);
  lock.keyId = FromLittle<int32_t>(block + 4);
  lock.level = FromLittle<int32_t>(block + 8);
  moveStart = values[0];
  moveTarget = values[1];
  moveEnd = values[2];
  moveRate = values[3];
  if (unlocked)
    m_Flags |= kObjArmed;
  else
    m_Flags &= ~kObjArmed;
  // Stepped by the client world, so that it moves every client step.
  if (auto* client = dynamic_cast<CWorldClient*>(GetWorld())) client->AddSteppedObject(this);

  // The client's step counter starts again with every zone it enters, so the
  // server's end of the movement means nothing here.
  const float now = float(StepCounter());
  if (flag == 0) {
    moveEnd = now;  // a newcomer sees the lever where it is going
    SetSecondVisual(moveTarget);
    return result;
  }
  // A rate of 0.1 becomes 10 steps, plus the one extra step that RefileAround adds. The finite
  // test catches rates so small that their reciprocal overflows.
  moveEnd = moveRate > 0 && std::isfinite(1.0f / moveRate) ? now + 1.0f / moveRate + 1.0f : now;
  const SLeverInfo* info = g_leverDatabase.Find(m_FigureName.c_str());
  if (info && moveStart != moveTarget) {
    CWorld* world = GetWorld();
    CWorldBase* base = world ? world->AsWorldBase() : nullptr;
    if (CSoundManager* sound = base ? base->GetSoundManager() : nullptr) {
      const float at[3] = {m_Position.x, m_Position.y, m_Position.z};
      sound->PlaySound3D(info->switchSound.c_str(), 0, at, kSoundNear, kSoundFar, 0, 0);
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Full state

int CLeverObject::Load(CSave& stream) {
  if (!CMapObject::Load(stream)) return 0;
  state = stream.Read<int32_t>();
  stateCount = stream.Read<int32_t>();
  cyclic = stream.Read<int32_t>();
  lock.Load(stream);
  lockLevel = stream.Read<uint8_t>();
  switchable = stream.Read<uint8_t>();
  return stream.ok ? 1 : 0;
}

void CLeverObject::Save(CSave& stream) {
  CMapObject::Save(stream);
  // Load reads these fields in the same order and widths. The move fields are not stored.
  stream.Write<int32_t>(state);
  stream.Write<int32_t>(stateCount);
  stream.Write<int32_t>(cyclic);
  lock.Save(stream);
  stream.Write<uint8_t>(lockLevel);
  stream.Write<uint8_t>(switchable);
}
