/*
 * Queues messages for one player's client and keeps that player's units, items, party and
 * connection. The work is split between a CPlayer, which holds the belongings, and its
 * CPlayerSpecific half, which holds the outgoing stream; SetSpecific links the two. A send call
 * writes a message id and then a body into m_Out, and the bytes leave when
 * CPlayerServer::FlushToClient compresses the stream. Sending objects and effects also updates the
 * owner's known lists. On the way out the half must disconnect while the connection and units are
 * still attached; only then are objects and connection released. CPlayerManager creates players,
 * pairs them with halves and broadcasts to them.
 */
#include "net/Player.h"
#include "rules/Effect.h"

#include <algorithm>
#include <new>

#include "ai/AISenses.h"
#include "ai/UnitAI.h"
#include "foundation/ChatConnection.h"
#include "foundation/Isaac.h"
#include "foundation/LogChannels.h"
#include "foundation/Packet.h"
#include "net/CSLink.h"
#include "net/ChatServer.h"
#include "net/NetAddress.h"
#include "rules/PartyRoster.h"
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "world/World.h"
#include "world/WorldBase.h"
#include "world/WorldServer.h"

using namespace PlayerPackets;

// ---------------------------------------------------------------------------
// CPlayerSpecific

CPlayerSpecific::~CPlayerSpecific() = default;

int CPlayerSpecific::Create() {
  Reset();
  return 1;
}

void CPlayerSpecific::Destroy() { Reset(); }

// The coders are reset together with the stream because m_Compressor is reused from one flush to
// the next: a new client must not receive bytes that depend on what an earlier one was sent.
int CPlayerSpecific::Reset() {
  m_State = 0;
  m_Out.Clear();
  m_Compressor.Reset();
  m_Decompressor.Reset();
  return 1;
}

void CPlayerSpecific::RestartResendCountdown() {
  const uint32_t draw = IsaacNext(g_IsaacState);
  // The countdown falls between kResendBase and kResendBase + kResendSpread - 1. Each call takes a
  // draw from the shared g_IsaacState, so an added or removed call shifts the numbers later users
  // of that state get.
  m_ResendCountdown = kResendBase + int32_t(draw % kResendSpread);
}

void CPlayerSpecific::SendZoneData(CMemorySave& block) {
  // Clears only the zone bit, as the state sends below clear only their own. ForgetSent sets every
  // bit again, which marks all of this state as due once more.
  if (m_Owner) m_Owner->m_DirtyFlags &= ~CPlayer::kDirtyZone;
  WriteId(SC_LoadZone);
  WriteShortBlock(m_Out, block);
}

void CPlayerSpecific::SetZoneSent() { m_State = CPlayerServer::kZoneSent; }

void CPlayerSpecific::SendTrackedItems() {
  if (!m_Owner || !m_Owner->m_Party.m_ItemManager) return;
  // Works on a copy of the keys, so the loop does not depend on the player's list staying
  // unchanged. A key without an item in the party's manager is skipped here and stays listed until
  // StepTrackedItems drops it.
  const std::vector<int32_t> keys = m_Owner->m_TrackedItems;
  for (int32_t key : keys)
    if (auto* item = dynamic_cast<CItem*>(m_Owner->m_Party.m_ItemManager->Find(key))) OnItemValue(item);
}

void CPlayerSpecific::SendWeather(uint8_t mode, uint16_t fadeSteps) {
  if (m_Owner) m_Owner->m_DirtyFlags &= ~CPlayer::kDirtyWeather;
  WriteId(SC_Weather);
  m_Out.Write(mode);
  m_Out.Write(fadeSteps);
}

void CPlayerSpecific::SendTimeOfDay(float hour, float hourLength) {
  if (m_Owner) m_Owner->m_DirtyFlags &= ~CPlayer::kDirtyTime;
  WriteId(SC_TimeOfDay);
  m_Out.Write(hour);
  m_Out.Write(hourLength);
}

void CPlayerSpecific::SendWind(const Vec3& direction, float strength) {
  if (m_Owner) m_Owner->m_DirtyFlags &= ~CPlayer::kDirtyWind;
  WriteId(SC_Wind);
  SWindBody{direction, strength}.Write(m_Out);
}

void CPlayerSpecific::SendMaterialLevels(const std::vector<SMaterialLevel>& levels) {
  if (m_Owner) m_Owner->m_DirtyFlags &= ~CPlayer::kDirtyMaterials;
  WriteId(SC_MaterialLevels);
  WriteMaterialLevels(m_Out, levels);
}

void CPlayerSpecific::SendStartGame(int32_t frame) {
  if (m_Owner) m_Owner->m_DirtyFlags &= ~CPlayer::kDirtyStart;
  WriteId(SC_StartGame);
  m_Out.Write(m_Owner ? m_Owner->m_ScreenId : 0);
  m_Out.Write(frame);
}

// Writes a removal for each object passed in, whether or not the client was known to have it.
// ForgetObjects differs: it writes one only for keys found in the known list.
void CPlayerSpecific::SendObjectRemovals(const std::vector<CMapObject*>& objects) {
  for (CMapObject* object : objects) {
    if (m_Owner) m_Owner->m_KnownObjects.Remove(object->GetKey());
    WriteId(SC_ObjectRemove);
    m_Out.Write(object->GetKey());
  }
}

namespace {

// The creation record's fields of a map object.
SObjectCreateBody CreationRecord(CMapObject& object) {
  SObjectCreateBody body;
  body.key = object.GetKey();
  body.kind = object.GetKind();
  body.data = object.GetUserWord();
  body.flags = object.GetFlags();
  for (int i = 0; i < 3; ++i) body.visual[i] = object.GetVisual()[i];
  body.script = object.m_ScriptName;
  body.figure = object.m_FigureName.substr(0, kMaxFigureName);
  // The names the zone gave the object live in its server half; its 3D half
  // on the server draws nothing and knows none.
  if (object.GetHalf() && object.GetHalf()->GetClassId() == CMapObjectServer::kClassId) {
    const auto* half = static_cast<const CMapObjectServer*>(object.GetHalf());
    body.texture = half->textureName.substr(0, kMaxFigureName);
    body.skin = half->skinName.substr(0, kMaxFigureName);
    // The parts the zone chose of the figure: the client loads these alone.
    const size_t count = std::min<size_t>(half->partNames.size(), UINT16_MAX);
    for (size_t i = 0; i < count; ++i) body.parts.push_back(half->partNames[i].substr(0, kMaxFigureName));
  }
  // A unit's value is its sound prototype: the client's unit speaks with it.
  if (auto* unit = dynamic_cast<CUnit*>(&object)) {
    body.unitName = unit->GetName();
    body.unitValue = unit->soundPrototype;
  }
  return body;
}

// Appends the raw bytes without writing a length in front, so the reader has to find the end from
// the content itself. Blocks that need a length go through WriteShortBlock or WriteLongBlock
// instead.
void AppendBlock(CMemorySave& out, CMemorySave& block) { out.Write(block.GetBuffer(), block.GetSize()); }

}  // namespace

void CPlayerSpecific::SendObjects(const std::vector<CMapObject*>& objects) {
  for (CMapObject* object : objects) {
    // Only pending changes are flushed: a second flush in the same step
    // would empty the step block that other players are still to be sent.
    if (object->m_Flags & kObjDirty) object->FlushUpdateAndNotify();
    // Closes a partly filled bit byte left by an earlier write, so the creation message starts on
    // a byte of its own.
    m_Out.FlushBits();
    WriteId(SC_ObjectCreate);
    CreationRecord(*object).Write(m_Out);
    AppendBlock(m_Out, object->BuildFullState());
    // Recorded as known from here on, so that ForgetObjects later tells the client when the object
    // goes.
    if (m_Owner) m_Owner->m_KnownObjects.Add(object);
  }
}

void CPlayerSpecific::SendObjectUpdates(const std::vector<CMapObject*>& objects, int32_t frame) {
  for (CMapObject* object : objects) {
    // Only objects stamped with exactly this frame are sent: at frame 120, one stamped 119 is
    // skipped. The test comes before the flush, so a skipped object keeps its pending changes.
    if (object->m_ChangeStamp != frame) continue;
    // Flushed once a step: every player gets the same step block.
    if (object->m_Flags & kObjDirty) object->FlushUpdateAndNotify();
    WriteId(SC_ObjectUpdate);
    m_Out.Write(object->GetKey());
    AppendBlock(m_Out, object->GetHistory().StepBlock());
  }
}

void CPlayerSpecific::SendEffectRemovals(const std::vector<CEffect*>& effects) {
  for (CEffect* effect : effects) {
    WriteId(SC_ManagedRemove);
    m_Out.Write(effect->GetKey());
    if (m_Owner) m_Owner->m_KnownEffects.Remove(effect->GetKey());
  }
}

void CPlayerSpecific::SendEffectCreations(const std::vector<CEffect*>& effects) {
  for (CEffect* effect : effects) {
    // The state is recorded before FullStateBytes is read, so the client gets the effect as it is
    // now. SendEffectUpdates keeps the same order for ChangeBytes.
    effect->RecordState();
    WriteId(SC_ManagedCreate);
    m_Out.Write(effect->GetKey());
    m_Out.Write(int32_t(effect->GetClassId()));
    AppendBlock(m_Out, effect->FullStateBytes());
    if (m_Owner) m_Owner->m_KnownEffects.Add(effect);
  }
}

void CPlayerSpecific::SendEffectUpdates(const std::vector<CEffect*>& effects, int32_t stamp) {
  for (CEffect* effect : effects) {
    if (effect->m_ChangeStamp != stamp) continue;
    effect->RecordState();
    WriteId(SC_ManagedUpdate);
    m_Out.Write(effect->GetKey());
    AppendBlock(m_Out, effect->ChangeBytes());
  }
}

// Purges objects that are leaving from each list of this half and its owner. m_SentObjects exists
// only in the server half, hence the cast. The client is told only when Remove finds the key, so a
// second call with the same objects writes nothing more.
void CPlayerSpecific::ForgetObjects(const CGoneObjects& gone) {
  if (auto* server = dynamic_cast<CPlayerServer*>(this))
    std::erase_if(server->m_SentObjects, [&](const auto& p) { return gone.Contains(p.Get()); });
  for (CMapObject* object : gone.InOrder()) {
    const int32_t key = object->GetKey();
    if (m_Owner && m_Owner->m_KnownObjects.Remove(key)) {
      WriteId(SC_ObjectRemove);
      m_Out.Write(key);
    }
  }
  auto isGone = [&](int32_t key) { return gone.ContainsKey(key); };
  std::erase_if(m_ScriptGroup, isGone);
  std::erase_if(m_UnitGroup, isGone);
}

void CPlayerSpecific::SendPosition(const Vec3& point, float angle, int32_t view) {
  // The view point follows what the client was last told to look at. SendCamera stores the
  // camera's own position there, not its target.
  m_ViewPoint = point;
  WriteId(SC_LookAt);
  SLookAtBody{point, angle, view}.Write(m_Out);
}

void CPlayerSpecific::SendCamera(const Vec3& position, const Vec3& target, uint8_t fixed) {
  m_ViewPoint = position;
  WriteId(SC_Camera);
  SCameraBody{position, target, fixed}.Write(m_Out);
}

void CPlayerSpecific::SendUnitEvent(int32_t key, int32_t code) {
  WriteId(SC_UnitEvent);
  WriteKeyInt(m_Out, key, code);
}

void CPlayerSpecific::SendHitNumber(int32_t unit, float value) {
  WriteId(SC_HitNumber);
  WriteKeyFloat(m_Out, unit, value);
}

void CPlayerSpecific::SendLevelValues(float value) {
  WriteId(SC_LevelValues);
  m_Out.Write(value);
}

void CPlayerSpecific::SendQuickSlotEmptied(int32_t unit, int32_t slot) {
  WriteId(SC_Unequip);
  WriteKeyInt(m_Out, unit, slot);
}

void CPlayerSpecific::SendUnitSignal(int32_t unit) {
  WriteId(SC_ObjectNotify);
  m_Out.Write(unit);
}

void CPlayerSpecific::SendUnitFlag(uint8_t mode, int32_t unit) {
  WriteId(SC_UnitVisibility);
  m_Out.Write(mode);
  m_Out.Write(unit);
}

void CPlayerSpecific::SendRouteMarks(int32_t unit, CMemorySave* order, float x, float y, int32_t routeMode,
                                     int32_t mark, float lastDot) {
  // A unit key of -1 means there is no unit to mark, and nothing at all is written, not even the
  // message id.
  if (unit == -1) return;
  WriteId(SC_Effect);
  SEffectBody{routeMode, mark, x, y, unit, lastDot}.Write(m_Out);
  if (routeMode != SEffectBody::kNoRoute && order) AppendBlock(m_Out, *order);
}

void CPlayerSpecific::SendMusic(const char* track) {
  WriteId(SC_PlayMusic);
  m_Out.WriteString(track ? track : "");
}

void CPlayerSpecific::SendUICommand(const char* text) {
  WriteId(SC_UICommand);
  m_Out.WriteString(text ? text : "");
}

void CPlayerSpecific::SendWorldValue(int32_t value) {
  WriteId(SC_WorldValue);
  m_Out.Write(uint8_t(0));
  m_Out.Write(value);
}

void CPlayerSpecific::SendVariable(const char* name, float value) {
  // Stored in the owner's party before it is sent, so the server's value and the client's agree
  // and SetVariable compares against the latest one. A null name counts as the empty name.
  if (m_Owner) m_Owner->m_Party.m_Variables.Set(name ? name : "", value);
  WriteId(SC_SetVariable);
  SVariableBody{name ? name : "", value}.Write(m_Out);
}

// Raises a variable but never lowers it: despite its name, `change` is a candidate value and not a
// difference. With 3 stored, a change of 2 sends nothing, while 5 stores and sends 5. Without an
// owner the comparison starts from 0.
void CPlayerSpecific::SetVariable(const char* name, float change) {
  const float current = m_Owner ? m_Owner->m_Party.m_Variables.Get(name ? name : "") : 0.0f;
  const float value = std::max(change, current);
  if (value != current) SendVariable(name, value);
}

void CPlayerSpecific::SendRemoveVariable(const char* name) {
  if (m_Owner) m_Owner->m_Party.m_Variables.Remove(name ? name : "");
  WriteId(SC_RemoveVariable);
  m_Out.WriteString(name ? name : "");
}

void CPlayerSpecific::SendParty() {
  if (!m_Owner) return;
  CMemorySave image;
  m_Owner->m_Party.Save(image, true);
  WriteId(SC_Party);
  WriteLongBlock(m_Out, image);
  // Only the full image restarts the countdown; SendPartyUpdate leaves it running.
  RestartResendCountdown();
}

void CPlayerSpecific::SendPartyUpdate() {
  if (!m_Owner) return;
  CMemorySave image;
  m_Owner->m_Party.Save(image, false);
  WriteId(SC_PartyUpdate);
  WriteLongBlock(m_Out, image);
}

void CPlayerSpecific::CopyOutgoing(CMemorySave& stream) {
  // A bit byte still open belongs to the messages: it is stored first. The
  // copy keeps the stream's own version.
  m_Out.FlushBits();
  stream.CopyFrom(m_Out);
}

void CPlayerSpecific::BuildUnitGroup() {
  // A marker other than -1 makes the script group alone the unit group, for this build only:
  // resetting it sends the next call down the normal path below.
  if (m_GroupMarker != -1) {
    m_UnitGroup = m_ScriptGroup;
    m_GroupMarker = -1;
    return;
  }
  // The player's units with what each perceives, and the dead that any of
  // them noticed, which all of them then know.
  std::vector<int32_t> group = m_ScriptGroup;
  if (m_Owner) {
    std::vector<CMapObjectPtr> noticed;
    for (const auto& entry : m_Owner->m_Units.Map()) {
      group.push_back(entry.first);
      CUnitServer* half = entry.second->GetServer();
      if (!half) continue;
      for (const CMapObjectPtr& seen : half->ai.m_Senses.m_Seen)
        if (seen) group.push_back(seen->GetKey());
      for (const CMapObjectPtr& corpse : half->ai.m_Senses.m_Corpses)
        if (corpse && std::find(noticed.begin(), noticed.end(), corpse) == noticed.end()) noticed.push_back(corpse);
    }
    for (const CMapObjectPtr& corpse : noticed) group.push_back(corpse->GetKey());
    // A second pass is needed because the union is complete only after the first. If one unit
    // noticed corpse 7 and another corpse 9, both hold 7 and 9 afterwards.
    for (const auto& entry : m_Owner->m_Units.Map())
      if (CUnitServer* half = entry.second->GetServer()) half->ai.m_Senses.m_Corpses = noticed;
  }
  // Several units can perceive the same object, and the script group may name it too. Sorting puts
  // equal keys side by side so that unique can drop them: 5, 3, 5 becomes 3, 5.
  std::sort(group.begin(), group.end());
  group.erase(std::unique(group.begin(), group.end()), group.end());
  m_UnitGroup = std::move(group);
}

bool CPlayerSpecific::IsInUnitGroup(const CGameBase* object) const {
  // Searched from end to end because the group is not always sorted: the marker branch of
  // BuildUnitGroup copies the script group in its own order.
  return object && std::find(m_UnitGroup.begin(), m_UnitGroup.end(), object->GetKey()) != m_UnitGroup.end();
}

namespace {

// Whether the unit is in a fight: it strikes with a weapon or a harmful
// spell, or a unit it perceives, hostile to the player of the bit, attacks it.
bool InCombat(CUnit* unit, uint32_t playerBit) {
  CUnitServer* half = unit->GetServer();
  if (!half) return false;
  if (half->IsWeaponStrike()) return true;
  for (const CMapObjectPtr& seen : half->ai.m_Senses.m_Seen) {
    CUnit* watcher = AIAsUnit(seen.Get());
    // Hostile only if the player's bit is set in both masks. With sides 6 and filter 4, bit 4
    // gives 6 & 4 & 4 = 4, which is hostile, while bit 2 gives 0 and the watcher is skipped.
    if (!watcher || !(watcher->hostileSides & watcher->hostileFilter & playerBit)) continue;
    CUnitServer* watcherHalf = watcher->GetServer();
    if (watcherHalf && watcherHalf->ai.GetAggressionTarget() == unit) return true;
  }
  return false;
}

}  // namespace

// Works out the alert level anew for each message: 0 is calm, 1 means some status value of the
// player's units is 2.0 or less, and 2 means a living unit of the group is fighting. Level 2
// replaces 1 and ends the search. The group is taken as BuildUnitGroup left it.
void CPlayerSpecific::SendPlayerUnits(uint8_t paused) {
  m_AlertLevel = 0;
  if (m_Owner)
    for (const auto& entry : m_Owner->m_Units.Map())
      for (float value : entry.second->statusValues)
        if (value <= 2.0f) m_AlertLevel = 1;
  auto* world = dynamic_cast<CWorldServer*>(GetWorld());
  // The id is made unsigned and reduced modulo 32 to keep the shift within the word, even for the
  // id -1 that Clear sets. Id 33 gives bit 1, the value 2, and so shares it with id 1.
  const uint32_t playerBit = 1u << (uint32_t(m_Owner ? m_Owner->GetId() : 0) % 32u);
  for (size_t i = 0; i < m_UnitGroup.size() && m_AlertLevel != 2 && world; ++i) {
    CUnit* unit = world->GetUnit(m_UnitGroup[i]);
    if (unit && !unit->IsDead() && InCombat(unit, playerBit)) m_AlertLevel = 2;
  }
  // A network game's lone hero also sees the corpses it left.
  std::vector<int32_t> extra;
  if (world && m_Owner && world->GetGameKind() == CWorldServer::kGameHosted &&
      m_Owner->m_Party.m_Personages.size() == 1) {
    std::vector<CMapObject*> corpses;
    world->FindCorpsesOf(m_Owner->m_Party.m_Personages.front().unitKey, corpses);
    for (CMapObject* corpse : corpses) extra.push_back(corpse->GetKey());
  }
  WriteId(SC_PlayerUnits);
  SPlayerUnitsBody{paused, m_GroupMarker, m_UnitGroup, m_AlertLevel, extra}.Write(m_Out);
}

// ---------------------------------------------------------------------------
// CPlayerServer

CPlayerServer::CPlayerServer() { InstallHandlers(); }

CPlayerServer::~CPlayerServer() = default;

int CPlayerServer::Reset() {
  CPlayerSpecific::Reset();
  m_SentObjects.clear();
  m_SentEffects.clear();
  m_ViewPoint = {0, 0, 0};
  m_ScriptGroup.clear();
  m_UnitGroup.clear();
  m_GroupMarker = -1;
  m_AlertLevel = 0;
  m_PartyPlaced = 0;
  m_StepMessages = 0;
  m_StepOnce = 0;
  m_Backlog.Clear();
  m_BusySteps = 0;
  m_LoginSteps = 0;
  m_Uploads = 0;
  RestartResendCountdown();
  return 1;
}

// Drops what refers to zone objects but keeps the state, the outgoing stream and the coders, so
// the same client can be served on. Reset is the call for a new client.
void CPlayerServer::ResetLists() {
  m_SentObjects.clear();
  m_SentEffects.clear();
  m_ScriptGroup.clear();
  m_UnitGroup.clear();
  m_ExtraVisible.clear();
}

void CPlayerServer::Disconnect() {
  // The heroes leave the zone with their player: the party takes them back,
  // so no hero stays behind without one. Only in the zone: in a screen the
  // party holds them already, and taking it from the zone again would find
  // none of its heroes there.
  auto* world = dynamic_cast<CWorldServer*>(GetWorld());
  if (m_State == kInZone && m_PartyPlaced && m_Owner && world) {
    world->LeaveZone(m_Owner, nullptr);
    // Cleared once the party is out, so another Disconnect does not take it from the zone again.
    m_PartyPlaced = 0;
    // In a hosted game the client gets its party as it left the zone. This has to be queued ahead
    // of SC_Detach, the last message it is sent.
    if (world->GetGameKind() == CWorldServer::kGameHosted) SendParty();
  }
  // Disconnect may be called more than once: the closed state keeps SC_Detach from being written
  // again, and a later call only flushes.
  if (m_State != kClosed) {
    m_State = kClosed;
    WriteId(SC_Detach);
  }
  FlushToClient();
}

void CPlayerServer::OnItemsGiven(const std::vector<CItem*>& given, int32_t flag) {
  // Outside the zone the client is told nothing, yet AddObjects still adds the items to the
  // player.
  if (m_State != kInZone) return;
  std::vector<CGameBase*> attached;
  for (CItem* item : given)
    if (CGameBase* spell = item->GetSpell()) attached.push_back(spell);
  CMemorySave block;
  // Spells attached to the items go into the block ahead of the items themselves.
  WriteObjectList(attached, block);
  WriteObjectList(given, block);
  WriteId(SC_SessionBlock);
  WriteShortBlock(m_Out, block);
  SAddObjectsBody body;
  // This is the party's whole money at this moment, not the amount given.
  body.money = m_Owner ? m_Owner->m_Party.m_Money : 0;
  body.flag = uint8_t(flag);
  for (CItem* item : given) body.keys.push_back(item->GetKey());
  WriteId(SC_AddObjects);
  body.Write(m_Out);
}

void CPlayerServer::OnItemsCleared() { WriteId(SC_ClearItemsOfPlayer); }

void CPlayerServer::OnItemRemoved(CItem* item) {
  WriteId(SC_RemoveItemOfPlayer);
  m_Out.Write(item->GetKey());
}

void CPlayerServer::OnItemValue(CItem* item) {
  // The item's current value is the charge that recharges (what tracking follows).
  WriteId(SC_AddItemOfPlayer);
  WriteKeyFloat(m_Out, item->GetKey(), item->m_Charge);
}

// Without a connection it returns 0 and keeps the queued bytes. With one, the stream is emptied
// whether or not the send succeeded, so the return value is the only sign of a failure.
int CPlayerServer::FlushToClient() {
  CConnection* connection = m_Owner ? m_Owner->GetConnection() : nullptr;
  if (!connection) return 0;
  // The open bit byte has to be stored before the size is read and the stream is sent, or its bits
  // would miss this flush.
  m_Out.FlushBits();
  const uint32_t size = m_Out.GetSize();
  uint32_t squeezed = 0;
  const bool sent = connection->SendCompressed(m_Out, m_Compressor, &squeezed);
  if (m_Owner->m_LogTraffic)
    LogChannel(kLogNet) << "server to client, size = " << size << " squeezed to " << squeezed << std::endl;
  m_Out.Clear();
  return sent ? 1 : 0;
}

// ---------------------------------------------------------------------------
// CPlayer

CPlayer::CPlayer() = default;

CPlayer::~CPlayer() { Clear(); }

int CPlayer::Create() {
  Clear();
  return 1;
}

void CPlayer::Destroy() { Clear(); }

// The order matters: ReleaseUpload and LetConnectionGo both check whether the half is a server
// half, so the half is released after them. The party is emptied only if it has an item manager.
void CPlayer::Clear() {
  ReleaseUpload();
  m_TrackedItems.clear();
  ReleaseObjects();
  if (m_Party.m_ItemManager) {
    m_Party.Clear(true, true);
    m_Party.Destroy();
  }
  m_DirtyFlags = 0;
  m_Id = -1;
  m_Saved = 0;
  LetConnectionGo();
  if (m_Specific) {
    // The half may live on through other references, so it must lose its pointer to this player
    // first.
    m_Specific->SetOwner(nullptr);
    m_Specific.Release();
  }
  m_GameTimeFrame = -1;
  m_ScreenId = 0;
  m_PreviousScreenId = 0;
  allUnits = false;
}

// Replaces the client behind this player. The old one is dismissed while m_Connection still points
// to it, since the farewell is flushed through that. Resetting the half at the end gives the new
// client an empty stream and fresh coders.
int CPlayer::SetConnection(CConnection* connection) {
  if (m_Connection && m_Specific) m_Specific->Disconnect();
  ReleaseObjects();
  LetConnectionGo();
  ReleaseUpload();
  m_Connection = connection;
  return m_Specific ? m_Specific->Reset() : 1;
}

void CPlayer::LetConnectionGo() {
  if (!m_Connection) return;
  // What a client sent after the server let it go was compressed for the
  // server half's coder: no later reader of the link can use it.
  auto* chat = dynamic_cast<CChatConnection*>(m_Connection.Get());
  if (chat && dynamic_cast<CPlayerServer*>(m_Specific.Get()))
    chat->DisconnectDiscarding();
  else
    m_Connection->Disconnect();
  m_Connection.Release();
}

void CPlayer::ReleaseUpload() {
  // Only a server's player stores what its client uploaded.
  if (m_RosterKey != 0 && dynamic_cast<CPlayerServer*>(m_Specific.Get()))
    g_PartyRoster.m_StoredParties.erase(static_cast<uint32_t>(m_RosterKey));
  m_RosterKey = 0;
}

CString CPlayer::Describe() const { return std::to_string(m_Id) + " " + PeerText(); }

CCSLink* CPlayer::ChatLink() const {
  auto* chat = dynamic_cast<CChatConnection*>(m_Connection.Get());
  auto* link = chat ? dynamic_cast<CCSLink*>(chat->GetLink()) : nullptr;
  return IsLinkObjectAlive(link) ? link : nullptr;
}

// Gives the key followed by the state of the connection in brackets, such as "key 5 (local)" for a
// connection that is not a chat connection. The person's name is looked up only while the chat
// server is live.
CString CPlayer::PeerText() const {
  CString text = "key " + std::to_string(GetKey()) + " (";
  auto* chat = dynamic_cast<CChatConnection*>(m_Connection.Get());
  CCSLink* link = ChatLink();
  if (!m_Connection) {
    text += "no connection";
  } else if (!chat) {
    text += "local";
  } else if (!IsLinkObjectAlive(link)) {
    text += "link gone";
  } else {
    text += AddressToString(link->m_PeerAddress);
    const CChatClientState* state =
        g_pChatServer && g_pChatServer->IsLive() ? g_pChatServer->FindClientState(link) : nullptr;
    text += ", ";
    text += state && IsLinkObjectAlive(state->m_Person) ? state->m_Person->m_PlayerName : CString("no person");
  }
  return text + ")";
}

void CPlayer::SetSpecific(CPlayerSpecific* half) {
  // The old half is cut loose before the new one is stored, so two halves never name this player
  // as their owner through this call.
  if (m_Specific) m_Specific->SetOwner(nullptr);
  m_Specific = half;
  if (half) half->SetOwner(this);
}

// Lets the client go but keeps the half, the party and the stored upload, which Clear would also
// drop. Disconnect comes first because leaving the zone and the last flush need the units and the
// connection.
void CPlayer::Detach() {
  if (m_Connection && m_Specific) m_Specific->Disconnect();
  ReleaseObjects();
  LetConnectionGo();
}

void CPlayer::ReleaseObjects() {
  std::vector<CItemPtr> given;
  // Swapped into a local first, so the player's own list is already empty while the item
  // references are being dropped.
  given.swap(items);
  given.clear();
  m_KnownEffects.RemoveAll();
  m_KnownObjects.RemoveAll();
  // Each detach comes back through RemoveUnit; a unit that does not come
  // back is taken out here so the loop always ends.
  while (!m_Units.Empty()) {
    CUnit* unit = m_Units.Map().begin()->second;
    // Read before the detach, because the player's reference may be the last one and the unit may
    // be gone afterwards.
    const int32_t key = unit->GetKey();
    if (unit->GetPlayer() == this) unit->SetPlayer(nullptr);
    m_Units.Remove(key);
  }
  m_TrackedItems.clear();
  if (m_Specific) m_Specific->ResetLists();
}

// Makes the client due for everything again: known objects and effects are forgotten and all dirty
// bits are set. Units, items and tracked keys stay with the player, unlike in ReleaseObjects.
void CPlayer::ForgetSent() {
  m_KnownEffects.RemoveAll();
  m_KnownObjects.RemoveAll();
  if (m_Specific) m_Specific->ResetLists();
  m_DirtyFlags = -1;
}

void CPlayer::AddUnit(CUnit* unit) {
  // When Add refuses the unit, the half is not notified.
  if (!unit || !m_Units.Add(unit)) return;
  if (m_Specific) m_Specific->OnUnitChanged(unit);
}

void CPlayer::RemoveUnit(CUnit* unit) {
  if (!unit) return;
  // Held across the removal: it may be the last reference.
  unit->AddRef();
  if (m_Units.Remove(unit->GetKey()) && m_Specific) m_Specific->OnUnitChanged(unit);
  unit->Release();
}

void CPlayer::AddObjects(const std::vector<CItem*>& given, int32_t flag) {
  if (m_Specific) m_Specific->OnItemsGiven(given, flag);
  for (CItem* item : given)
    if (item) items.emplace_back(item);
}

void CPlayer::ClearItems() {
  if (m_Specific) m_Specific->OnItemsCleared();
  items.clear();
}

int CPlayer::RemoveItemByKey(int32_t key) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (!*it || (*it)->GetKey() != key) continue;
    // The half is told before the erase, since it reads the item's key and the erase may drop the
    // last reference.
    if (m_Specific) m_Specific->OnItemRemoved(it->Get());
    items.erase(it);
    return 1;
  }
  return 0;
}

namespace {

// Compares only the second quest id of the item. A null item is simply no match, so FindHeldItem
// can pass empty pointers.
bool IsQuestItemOf(const CItem* item, int32_t questId) {
  if (!item || item->GetKind() != 12297) return false;
  const SItemQuestIds ids = item->GetQuestIds();
  return ids.values[1] == questId;
}

}  // namespace

// Takes out the first match among the player's own items only. HasQuestItem also looks at the
// quest items of the units, so it can still answer 1 after this returns 0.
int CPlayer::RemoveQuestItem(int32_t questId) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (!IsQuestItemOf(it->Get(), questId)) continue;
    if (m_Specific) m_Specific->OnItemRemoved(it->Get());
    items.erase(it);
    return 1;
  }
  return 0;
}

// Looks through the player's own items first, then those of each unit, and returns the first
// match. The pointer carries no added reference, so it is good only while the holder keeps the
// item.
CItem* CPlayer::FindHeldItem(bool (*match)(const CItem* item, int32_t value), int32_t value) const {
  for (const CItemPtr& item : items)
    if (match(item.Get(), value)) return item.Get();
  for (const auto& entry : m_Units.Map())
    for (const CItemPtr& item : entry.second->questItems)
      if (match(item.Get(), value)) return item.Get();
  return nullptr;
}

int CPlayer::HasQuestItem(int32_t questId) const { return FindHeldItem(IsQuestItemOf, questId) ? 1 : 0; }

void CPlayer::TrackItem(CItem* item) {
  if (!item) return;
  // An item already tracked is not listed twice, but its value is still sent on each call.
  if (std::find(m_TrackedItems.begin(), m_TrackedItems.end(), item->GetKey()) == m_TrackedItems.end())
    m_TrackedItems.push_back(item->GetKey());
  if (m_Specific) m_Specific->OnItemValue(item);
}

void CPlayer::StepTrackedItems() {
  CItemManager* manager = m_Party.m_ItemManager;
  // A key is dropped when its item is no longer in the party's manager or when Segment returns 0.
  // Without a manager the whole list empties.
  std::erase_if(m_TrackedItems, [&](int32_t key) {
    auto* item = manager ? dynamic_cast<CItem*>(manager->Find(key)) : nullptr;
    return !item || item->Segment() == 0;
  });
  if (m_Specific) m_Specific->ClearUnitGroup();
}

// Units are collected first and detached afterwards, because each SetPlayer(nullptr) comes back
// through RemoveUnit and would change the map while it is being walked.
void CPlayer::DropMarkedUnits(const std::function<bool(CUnit&)>& leaves) {
  std::vector<CUnit*> marked;
  for (const auto& entry : m_Units.Map())
    if (leaves(*entry.second)) marked.push_back(entry.second);
  for (CUnit* unit : marked) unit->SetPlayer(nullptr);
}

// Only the unit of the party's first personage counts as linked. A null object or an empty party
// gives 0.
int CPlayer::IsLinkedObject(const CGameBase* object) const {
  return object && !m_Party.m_Personages.empty() && object->GetKey() == m_Party.m_Personages.front().unitKey;
}

void CPlayer::SetParty(const CParty& party) {
  // The tracked keys belong to items of the party being replaced, so they are dropped before the
  // copy.
  m_TrackedItems.clear();
  m_Party.CopyFrom(party);
}

void CPlayer::ReportBrokenWeapon(int32_t, int32_t) {}

// ---------------------------------------------------------------------------
// CPlayerManager

CPlayerManager::~CPlayerManager() { Destroy(); }

CGameBase* CPlayerManager::CreatePlayer(int32_t) {
  try {
    return new CPlayer;
  } catch (const std::bad_alloc&) {
    // Running out of memory becomes a null result, which NewPlayer checks for.
    return nullptr;
  }
}

// Returns a player with a reference added for the caller, or null if none could be created.
// Without an attached world or a manager for halves the player comes back without a half, so
// callers must expect GetSpecific to be null.
CPlayer* CPlayerManager::NewPlayer() {
  auto* player = static_cast<CPlayer*>(CreateObject(CPlayer::kPlayerKind, -1));
  if (!player) return nullptr;
  CWorld* world = GetAttachedWorld();
  CBaseManager* halves = world ? world->GetSpecificManager() : nullptr;
  auto* half = halves ? dynamic_cast<CPlayerSpecific*>(halves->CreateObject(CPlayerSpecific::kHalfKind, -1)) : nullptr;
  if (half) player->SetSpecific(half);
  player->AddRef();
  player->SetId(0);
  return player;
}

int CPlayerManager::ReKey(CPlayer* player, int32_t key) {
  if (!player) return 0;
  if (player->GetKey() == key) return 1;
  // The new key is checked before anything is touched: if another object holds it, the call
  // returns 0 and the player keeps its old key. Asking for the key it already has succeeds at
  // once.
  if (Find(key)) return 0;
  Unregister(player->GetKey());
  RegisterWithKey(key, player);
  return 1;
}

// Only queues the message in the stream of each player that has a half; it goes out with that
// player's next flush.
void CPlayerManager::BroadcastWorldValue(int32_t value) {
  for (CGameBase* object : GetInstanceList())
    if (auto* player = dynamic_cast<CPlayer*>(object); player && player->GetSpecific())
      player->GetSpecific()->SendWorldValue(value);
}

void CPlayerManager::BroadcastUICommand(const char* text) {
  for (CGameBase* object : GetInstanceList())
    if (auto* player = dynamic_cast<CPlayer*>(object); player && player->GetSpecific())
      player->GetSpecific()->SendUICommand(text);
}
