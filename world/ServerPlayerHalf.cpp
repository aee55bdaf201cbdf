/*
 * Answers the server world's step and send pass for one player by forwarding each question to the
 * owning CPlayer and each decision to packet writers inherited from the protocol classes. The
 * owner can be absent, so methods that need it test for it first and fall back to doing nothing,
 * an empty result or a placeholder field. Two arrays of references record what the client was told
 * of; the destructor and both reset paths give them up, and ForgetObjects thins out the object
 * one. The zone block is written and read in one fixed field order, and loading changes the
 * player's fields only after the whole block has been accepted.
 */
#include "world/ServerPlayerHalf.h"
#include "rules/Effect.h"

#include <algorithm>

#include "foundation/ObjectSet.h"
#include "objects/MapObject.h"
#include "objects/Unit.h"
#include "world/WorldServer.h"

namespace {

// Limits of a player's zone block, far above what a player holds.
constexpr int32_t kMaxWatched = 100000;

// Stands in for the player's fields while the half has no player.
int32_t g_NoOwnerFlags = 0;
// GameTimeFrame returns a reference, so it needs a real variable even without a player. All
// ownerless halves share this one, so its value means nothing.
int32_t g_NoOwnerFrame = 0;

// Null when the half has no world or the world is not a CWorldServer, so callers test the result.
CWorldServer* ServerWorld(const CGameBase& half) { return dynamic_cast<CWorldServer*>(half.GetWorld()); }

// The comparison keeps the unsigned subtraction from wrapping: position 12 in a stream of 10 bytes
// gives 0, not 4294967294.
uint32_t Left(CSave& stream) {
  const uint32_t size = stream.GetSize(), position = stream.GetPosition();
  return position < size ? size - position : 0;
}

}  // namespace

CServerPlayerHalf::~CServerPlayerHalf() { ReleaseSent(); }

void CServerPlayerHalf::ReleaseSent() {
  DeletePointerArray(m_Sent);
  DeletePointerArray(m_SentManaged);
}

int CServerPlayerHalf::Reset() {
  ReleaseSent();
  m_Deploy.clear();
  return CPlayerServer::Reset();
}

// Also reached when the owner releases its objects, so the sent sets go together with the base's
// lists.
void CServerPlayerHalf::ResetLists() {
  ReleaseSent();
  CPlayerServer::ResetLists();
}

void CServerPlayerHalf::SetConnection(CConnection* connection) {
  if (m_Owner) m_Owner->SetConnection(connection);
}

void CServerPlayerHalf::SetZoneMode(int32_t mode) {
  if (m_Owner) m_Owner->m_ScreenId = mode;
}

// The tests run left to right, so packets are dispatched only with a player and a connection. A
// missing one gives the same false as a failed dispatch.
bool CServerPlayerHalf::ReadPackets() { return m_Owner && m_Owner->GetConnection() && DispatchPackets() != 0; }

void CServerPlayerHalf::PruneWatched() {
  if (m_Owner) m_Owner->StepTrackedItems();
}

void CServerPlayerHalf::RefreshObjectGroup() { BuildUnitGroup(); }

// The group is stored as keys and looked up again on each call, so an object that has left the
// world is skipped instead of being returned as a dead pointer. Without a server world the result
// is empty.
void CServerPlayerHalf::GetObjectGroup(std::vector<CMapObject*>& group) {
  group.clear();
  CWorldServer* world = ServerWorld(*this);
  if (!world) return;
  for (int32_t key : m_UnitGroup)
    if (CMapObject* object = world->FindObject(key)) group.push_back(object);
}

// Keeps keys, not pointers, and takes no references. Each entry must be non-null because its key
// is read here.
void CServerPlayerHalf::SetObjectGroup(const std::vector<CMapObject*>& group) {
  m_UnitGroup.clear();
  for (CMapObject* object : group) m_UnitGroup.push_back(object->GetKey());
}

void CServerPlayerHalf::GetUnits(std::vector<CMapObject*>& units) {
  units.clear();
  if (m_Owner)
    for (const auto& entry : m_Owner->m_Units.Map()) units.push_back(entry.second);
}

// Compacts the array in place and keeps its order, which the sorted set depends on. With A, B, C
// sent and B gone, A stays in slot 0, B is released, C moves to slot 1 and the size becomes 2.
void CServerPlayerHalf::ForgetObjects(const CGoneObjects& gone) {
  int kept = 0;
  for (int i = 0; i < m_Sent.GetSize(); ++i)
    if (gone.Contains(m_Sent[i]))
      m_Sent[i]->Release();
    else
      m_Sent[kept++] = m_Sent[i];
  // The slots past kept hold pointers already moved down or released, so they are cut off without
  // another release.
  m_Sent.SetSize(kept);
  CPlayerSpecific::ForgetObjects(gone);
}

void CServerPlayerHalf::ReleaseObjects() {
  if (m_Owner)
    m_Owner->ReleaseObjects();  // comes back through ResetLists
  else
    ResetLists();
}

int32_t& CServerPlayerHalf::GameTimeFrame() { return m_Owner ? m_Owner->m_GameTimeFrame : g_NoOwnerFrame; }

float CServerPlayerHalf::GetVariable(const char* name) {
  return m_Owner ? m_Owner->m_Party.m_Variables.Get(name ? name : "") : 0.0f;
}

void CServerPlayerHalf::SetVariable(const char* name, float value) { SendVariable(name, value); }

uint32_t& CServerPlayerHalf::PendingChanges() {
  // The player's dirty flags are the world-change bits.
  static_assert(uint32_t(CPlayer::kDirtyZone) == CWorldServer::kChangeZone &&
                uint32_t(CPlayer::kDirtyWeather) == CWorldServer::kChangeWeather &&
                uint32_t(CPlayer::kDirtyTime) == CWorldServer::kChangeTime &&
                uint32_t(CPlayer::kDirtyWind) == CWorldServer::kChangeWind &&
                uint32_t(CPlayer::kDirtyStart) == CWorldServer::kChangeStartGame &&
                uint32_t(CPlayer::kDirtyMaterials) == CWorldServer::kChangeWater);
  // The signed and unsigned forms of one integer type may alias, so the world sets and clears bits
  // directly in the player's own field.
  return reinterpret_cast<uint32_t&>(m_Owner ? m_Owner->m_DirtyFlags : g_NoOwnerFlags);
}

// ---------------------------------------------------------------------------
// The zone block

void CServerPlayerHalf::SaveZoneBlock(CSave& stream) {
  // The order of the writes below is the format: id, party, zone mode, item keys, flag byte, then
  // the watched count and keys. LoadZoneBlock must read in the same order.
  if (!m_Owner) return;
  CPlayer& player = *m_Owner;
  stream.Write<int32_t>(player.GetId());
  player.m_Party.Save(stream, true);
  stream.Write<int32_t>(player.m_ScreenId);
  // Only keys are stored, and empty slots are left out; loading finds the items again through the
  // item manager.
  std::vector<int32_t> items;
  for (const CItemPtr& item : player.items)
    if (item) items.push_back(item->GetKey());
  WriteIdList(stream, items);
  stream.Write<uint8_t>(player.m_Saved);
  stream.Write<int32_t>(int32_t(player.m_TrackedItems.size()));
  for (int32_t key : player.m_TrackedItems) stream.Write<int32_t>(key);
}

// Everything is read into locals first, so a block refused halfway leaves the player's fields as
// they were.
int CServerPlayerHalf::LoadZoneBlock(CSave& stream) {
  CWorldServer* world = ServerWorld(*this);
  if (!m_Owner || !world) return 0;
  CPlayer& player = *m_Owner;
  int32_t id = 0;
  if (!stream.Read(id)) return 0;
  CParty party;
  party.Init();
  if (!party.Load(stream, true)) return 0;
  int32_t screen = 0;
  std::vector<int32_t> itemKeys;
  uint8_t flag = 0;
  if (!stream.Read(screen) || !ReadIdList(stream, itemKeys) || !stream.Read(flag)) return 0;
  // Blocks up to version 72 carry one more byte, and those up to 69 also an id list. Both are read
  // only to move the stream past them: version 71 skips the byte, version 69 skips both.
  if (stream.version <= 72) {
    uint8_t dropped = 0;
    if (!stream.Read(dropped)) return 0;
    std::vector<int32_t> scriptGroup;
    if (stream.version <= 69 && !ReadIdList(stream, scriptGroup)) return 0;
  }
  // Stays empty for version 84 and below, which then clears the player's watched list.
  std::vector<int32_t> watched;
  if (stream.version > 84) {
    int32_t count = 0;
    // Checked before the resize, so a bad count cannot cause a huge allocation. A count of 10
    // needs 40 bytes and is refused with 39 left; once it passes, the key reads below have enough
    // bytes.
    if (!stream.Read(count) || count < 0 || count > kMaxWatched || uint64_t(count) * 4 > Left(stream)) return 0;
    watched.resize(size_t(count));
    for (int32_t& key : watched) stream.Read(key);
  }
  player.SetId(id);
  player.SetParty(party);
  player.m_ScreenId = screen;
  player.items.clear();
  CBaseManager* manager = world->GetItemManager();
  // A key that the manager does not know, or that belongs to no CItem, is dropped without failing
  // the load.
  for (int32_t key : itemKeys)
    if (auto* item = manager ? dynamic_cast<CItem*>(manager->Find(key)) : nullptr) player.items.emplace_back(item);
  player.m_Saved = flag;
  player.m_TrackedItems = watched;
  // The restored heroes are in the zone already.
  SendParty();
  SetPartyPlaced(1);
  return 1;
}

// ---------------------------------------------------------------------------
// The send pass's writers

int CServerPlayerHalf::SendLoadZone(CMemorySave& block) {
  SendZoneData(block);
  return 1;
}

int CServerPlayerHalf::SendLookAt(float x, float y, float z, int32_t zoneMode) {
  SendPosition({x, y, z}, 0.0f, zoneMode);
  return 1;
}

int CServerPlayerHalf::SendHeldObjects() {
  // No player counts as success, since 0 would make the world drop the player.
  if (!m_Owner) return 1;
  std::vector<CItem*> held;
  for (const CItemPtr& item : m_Owner->items)
    if (item) held.push_back(item.Get());
  OnItemsGiven(held, 0);
  return 1;
}

int CServerPlayerHalf::SendHeldItems() {
  SendTrackedItems();
  return 1;
}

int CServerPlayerHalf::SendWeather(uint8_t kind, int16_t strength) {
  // The cast keeps the bits, so a strength of -1 is passed on as 65535.
  CPlayerSpecific::SendWeather(kind, uint16_t(strength));
  return 1;
}

int CServerPlayerHalf::SendTimeOfDay(float hour, float hourLength) {
  // The base name is required: this class has a function with the same name and arguments, and an
  // unqualified call would call itself.
  CPlayerSpecific::SendTimeOfDay(hour, hourLength);
  return 1;
}

int CServerPlayerHalf::SendWind(const Vec3& direction, float strength) {
  CPlayerSpecific::SendWind(direction, strength);
  return 1;
}

int CServerPlayerHalf::SendWaterLevels(const CMaterialLevelList& levels) {
  std::vector<PlayerPackets::SMaterialLevel> out;
  out.reserve(levels.Size());
  for (const SMaterialLevel& level : levels.m_Records)
    out.push_back({level.material, level.stepsLeft, level.level, level.step});
  SendMaterialLevels(out);
  return 1;
}

int CServerPlayerHalf::SendObjectRemove(CMapObject* object) {
  SendObjectRemovals({object});
  return 1;
}

int CServerPlayerHalf::SendObjectCreate(CMapObject* object) {
  SendObjects({object});
  return 1;
}

int CServerPlayerHalf::SendObjectUpdate(CMapObject* object) {
  SendObjectUpdates({object}, object->m_ChangeStamp);
  return 1;
}

// Only effects travel as managed objects; anything else is a fault of the
// caller and fails the send.
int CServerPlayerHalf::SendManagedRemove(CGameBase* effect) {
  // A null effect also fails the cast, so it returns 0 like any other object that is not an
  // effect.
  auto* own = dynamic_cast<CEffect*>(effect);
  if (own) SendEffectRemovals({own});
  return own ? 1 : 0;
}

int CServerPlayerHalf::SendManagedCreate(CGameBase* effect) {
  auto* own = dynamic_cast<CEffect*>(effect);
  if (own) SendEffectCreations({own});
  return own ? 1 : 0;
}

int CServerPlayerHalf::SendManagedUpdate(CGameBase* effect) {
  auto* own = dynamic_cast<CEffect*>(effect);
  if (own) SendEffectUpdates({own}, own->m_ChangeStamp);
  return own ? 1 : 0;
}

void CServerPlayerHalf::StepPartyResend() {
  // A count of 1 drops to 0 and is acted on in the same call. It stops at 0, so a resend held back
  // by danger goes out on the first call after the alert level returns to 0.
  if (m_ResendCountdown > 0) --m_ResendCountdown;
  // Due, it waits while a unit of the player is in danger.
  if (m_ResendCountdown > 0 || m_AlertLevel != 0) return;
  // With no placed party in the zone there is nothing to resend, so a new countdown starts instead
  // of this test repeating on every step.
  if (!m_PartyPlaced || m_State != kInZone) {
    RestartResendCountdown();
    return;
  }
  ResendParty();
}

int CServerPlayerHalf::SendPlayerUnits() {
  CWorldServer* world = ServerWorld(*this);
  CPlayerSpecific::SendPlayerUnits(world && world->IsPaused() ? 1 : 0);
  return 1;
}

int CServerPlayerHalf::SendStartGame() {
  CWorldServer* world = ServerWorld(*this);
  CPlayerSpecific::SendStartGame(world ? world->m_FrameNumber : 0);
  return 1;
}

int CServerPlayerHalf::SendUnitEvent(CMapObject* object, int32_t value) {
  CPlayerSpecific::SendUnitEvent(object->GetKey(), value);
  return 1;
}

int CServerPlayerHalf::SendObjectNotify(CMapObject* object) {
  SendUnitSignal(object->GetKey());
  return 1;
}

void CServerPlayerHalf::TakeStream(CMemorySave& out) {
  // The copy must come before the clear, or the unflushed bytes would be lost; the clear keeps
  // them from going out twice.
  CopyOutgoing(out);
  m_Out.Clear();
}
