// The players' part of the server step: connections become players, players
// read their packets and wake the units around theirs, their object groups
// are refreshed, and each player is sent what changed for it: world changes,
// then removals, creations and updates of objects and of effects.
#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/ChatConnection.h"
#include "rules/Effect.h"
#include "foundation/GameSettings.h"
#include "foundation/LogChannels.h"
#include "foundation/ObjectSet.h"
#include "net/CSLink.h"
#include "net/ChatServer.h"
#include "net/NetAddress.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/Unit.h"
#include "world/GameSession.h"
#include "world/LinkJoins.h"
#include "world/ServerPlayer.h"
#include "world/WorldServer.h"

namespace {

// Reused for every player, objects and then effects, so that a step
// allocates only when the world grows.
CAArray<CMapObject*> g_Interest, g_Entered, g_Left, g_Stayed, g_Changed;
// These buffers are shared by all players, so the send for one player must be finished before the
// next one starts, and two sends must not run at the same time. They hold bare pointers and own
// nothing.
CAArray<CGameBase*> g_EffectInterest, g_EffectsEntered, g_EffectsLeft, g_EffectsStayed;

// Objects within this distance in x and y of a player's view point concern it.
constexpr float kInterestRange = 100.0f;

// Compares squares to avoid a square root, and ignores height. The limit itself is outside:
// offsets of 60 and 80 give 3600 + 6400 = 10000, which is not less than 100 * 100.
bool Near(const CMapObject* object, const Vec3& view) {
  const float dx = object->m_Position.x - view.x, dy = object->m_Position.y - view.y;
  return dx * dx + dy * dy < kInterestRange * kInterestRange;
}

// The sets are ordered by identity, which follows the heap; what a client is
// told within each list goes by key, so two runs send the same bytes.
template <class T>
void SortByKey(CAArray<T*>& list) {
  // std::sort leaves equal keys in no fixed order, so the repeatable output relies on keys being
  // unique within a list.
  std::sort(list.begin(), list.end(), [](const T* a, const T* b) { return a->GetKey() < b->GetKey(); });
}

// Anything that is not a unit has range 0, so callers that add a margin still get a small radius
// for it: 20 when waking, 5 when looking for seen units.
float SightRangeOf(CMapObject* object, float night) {
  auto* unit = dynamic_cast<CUnit*>(object);
  return unit ? unit->info.SightRange(night) : 0.0f;
}

}  // namespace

// The two classes each carry this constant; if one is changed alone, the build fails here.
static_assert(CWorldServer::kPlayerKind == CPlayer::kPlayerKind);

// Null passes through both casts, so callers may hand in any player pointer, null included, and
// test just the result.
IServerPlayer* ServerPlayerOf(CGameBase* player) {
  auto* owner = dynamic_cast<CPlayer*>(player);
  return owner ? dynamic_cast<IServerPlayer*>(owner->GetSpecific()) : nullptr;
}

// Gives null when there is no manager or it is not a CPlayerManager, so callers must check.
CPlayer* CWorldServer::NewPlayer() {
  auto* players = dynamic_cast<CPlayerManager*>(m_PlayerManager);
  return players ? players->NewPlayer() : nullptr;
}

// A copy of the list, so that a loop can drop players, which detaches them, without upsetting its
// own iteration. The copy adds no references: a pointer is dead once its player has been dropped.
std::vector<CGameBase*> CWorldServer::Players() const {
  std::vector<CGameBase*> players;
  if (m_PlayerManager)
    for (CGameBase* player : m_PlayerManager->GetInstanceList()) players.push_back(player);
  return players;
}

// One server step. A player accepted in the middle of it has missed this step's reading but still
// takes part in the groups and the send.
int CWorldServer::Segment() {
  // 1. Players read; the units around theirs wake. One whose connection
  // ended goes before its units wake anything.
  for (CGameBase* player : Players()) {
    IServerPlayer* server = ServerPlayerOf(player);
    auto* owner = dynamic_cast<CPlayer*>(player);
    CConnection* connection = owner ? owner->GetConnection() : nullptr;
    // The order matters: the pointers are tested before they are used, and ReadPackets runs only
    // on a connection that is still up. A failed read drops the player just as a lost connection
    // does.
    if (!server || !connection || !connection->IsConnected() || !server->ReadPackets()) {
      DropPlayer(player);
      continue;
    }
    std::vector<CMapObject*> units;
    server->GetUnits(units);
    // A sight range of 15 wakes objects within 2 * 15 + 20 = 50. That is 15 more than the radius
    // CollectObjectInterest uses for seen units at the same range, so units tend to be awake
    // before they are shown.
    for (CMapObject* unit : units)
      ActivateObjectsAround(unit->m_Position, 2.0f * SightRangeOf(unit, m_NightFactor) + 20.0f);
  }
  // 2-3. New connections become players.
  if (m_NetDriver) {
    m_NetDriver->Update();
    AcceptConnections(m_NetDriver);
  }
  if (m_ChatNetDriver) {
    // A hosting process first turns its chat server's new peer streams into connections.
    auto* chat = dynamic_cast<CChatNetDriver*>(m_ChatNetDriver.Get());
    // Has to come before AcceptConnections, which empties the driver; otherwise these streams
    // would wait for the next step.
    if (chat && g_pChatServer && g_pChatServer->IsLive()) chat->AcceptStreamConnections(g_pChatServer);
    AcceptConnections(m_ChatNetDriver);
  }
  // 4. The frame's work.
  if (!m_Paused) {
    // A pause stops just this block. Reading, accepting and sending go on, so players stay
    // connected.
    for (CGameBase* player : Players())
      if (IServerPlayer* server = ServerPlayerOf(player)) server->PruneWatched();
    UpdateObjects(0);
  }
  // 5-6. Object groups, with the script's heroes shared by every player
  // without a pending assignment.
  for (CGameBase* player : Players())
    if (IServerPlayer* server = ServerPlayerOf(player)) server->RefreshObjectGroup();
  // Must follow the refresh above, since it reads the refreshed groups and then replaces them.
  ShareHeroesGroup();
  // 7. The send.
  for (CGameBase* player : Players())
    if (!SendPlayerUpdates(player)) DropPlayer(player);
  // Raised after the send because SendPlayerUpdates compares effect stamps with this counter.
  // Raised earlier, it would no longer match effects stamped during the step.
  ++m_StepCounter;
  return 1;
}

// Builds the union of the script's "Heroes" group and the groups of the sharing players. With
// heroes {A} and players holding {B} and {A, C}, both end up with {A, B, C}. A player whose marker
// is 0 or more neither gives nor receives.
void CWorldServer::ShareHeroesGroup() {
  std::vector<CMapObject*> heroes;
  if (CScriptObjectGroup* group = m_WorldScript.FindGlobalGroup("Heroes"))
    for (int i = 0; i < group->Size(); ++i)
      if (CMapObject* object = group->At(i)) heroes.push_back(object);
  std::vector<IServerPlayer*> sharing;
  std::vector<CMapObject*> own;
  for (CGameBase* player : Players()) {
    IServerPlayer* server = ServerPlayerOf(player);
    if (!server || server->GetGroupMarker() >= 0) continue;
    sharing.push_back(server);
    own.clear();
    server->GetObjectGroup(own);
    for (CMapObject* object : own)
      if (std::find(heroes.begin(), heroes.end(), object) == heroes.end()) heroes.push_back(object);
  }
  // A second pass, because the union is complete only after the last player has been visited.
  for (IServerPlayer* server : sharing) server->SetObjectGroup(heroes);
}

namespace {

// The connections each live chat link opened in its current window.
struct SLinkJoins {
  // Holding a reference keeps the link's address from being reused, so the pointer comparison in
  // AdmitLinkJoin cannot mistake a new link for an old one.
  CPtr<IChatLinkStreams> link;
  int32_t windowStart = 0;
  int32_t joins = 0;
};
// Never destroyed: the links it holds would be released at exit.
std::vector<SLinkJoins>& g_LinkJoins = *new std::vector<SLinkJoins>;

}  // namespace

bool AdmitLinkJoin(CConnection* connection, int32_t step) {
  auto* chat = dynamic_cast<CChatConnection*>(connection);
  IChatLinkStreams* link = chat ? chat->GetLink() : nullptr;
  if (!IsLinkObjectAlive(link)) return true;
  // Drops entries of dead links first, which releases them and keeps the list from growing with
  // each link that ever joined.
  std::erase_if(g_LinkJoins, [](const SLinkJoins& joins) { return !IsLinkObjectAlive(joins.link); });
  auto it = std::find_if(g_LinkJoins.begin(), g_LinkJoins.end(),
                         [&](const SLinkJoins& joins) { return joins.link.Get() == link; });
  if (it == g_LinkJoins.end()) it = g_LinkJoins.insert(g_LinkJoins.end(), SLinkJoins{link, step, 0});
  // The step counter starts again with each zone: a window from the future
  // starts again too.
  if (step < it->windowStart || step - it->windowStart >= kJoinWindowSteps) {
    // With a window begun at step 900, a join at step 3 of the next zone starts a new window at 3
    // instead of yielding a negative age.
    it->windowStart = step;
    it->joins = 0;
  }
  // Counts this join before testing it, so number kMaxJoinsPerLink still gets in and the next is
  // refused. Refused joins count too, until the window restarts.
  if (++it->joins <= kMaxJoinsPerLink) return true;
  auto* csLink = dynamic_cast<CCSLink*>(link);
  LogChannel(kLogNet) << "Refused a connection from " << (csLink ? AddressToString(csLink->m_PeerAddress) : "a link")
                      << ": it opened " << kMaxJoinsPerLink << " within " << kJoinWindowSteps << " steps" << std::endl;
  chat->DisconnectDiscarding();
  // Goes beyond the one connection: the peer's whole link is removed from the chat server. Other
  // kinds of link lose just the connection.
  if (csLink && g_pChatServer && g_pChatServer->IsLive()) g_pChatServer->Kick(csLink);
  return false;
}

void CWorldServer::AcceptConnections(CLowLevelNetDriver* driver) {
  if (m_GameKind == 0 || !driver || !m_PlayerManager) return;  // refused: the connections stay with the driver
  CConnectionList connections;
  // From here the local list holds the connections; one that finds no player loses this reference
  // when the function returns.
  driver->TakeConnections(connections);
  for (CPtr<CConnection>& connection : connections) {
    if (!AdmitLinkJoin(connection.Get(), m_StepCounter)) continue;
    CPlayer* player = NewPlayer();  // held by the player manager's list until it is dropped
    IServerPlayer* server = ServerPlayerOf(player);
    // Also null when a player was made but its specific part is no IServerPlayer, which is why
    // player is tested again below.
    if (!server) {
      if (player) player->Release();
      LogChannel(kLogNet) << "No player for a new connection" << std::endl;
      continue;
    }
    server->SetConnection(connection.Get());
    server->SetZoneMode(m_ZoneMode);
    server->ViewPoint() = m_NewPlayerViewPoint;
    // A new player has been told nothing yet, so every kind of change is due. The zone goes first
    // and the other bits wait for it.
    server->PendingChanges() = kChangeAll;
    LogChannel(kLogNet) << "Accepted player " << PlayerNumber(player) << " " << player->PeerText() << std::endl;
  }
}

// The number is a position in the list, not a lasting id: when player 0 is dropped, player 1
// becomes player 0. Returns -1 for a player not in the list.
int32_t CWorldServer::PlayerNumber(const CGameBase* player) const {
  int32_t number = 0;
  if (m_PlayerManager)
    for (CGameBase* each : m_PlayerManager->GetInstanceList()) {
      if (each == player) return number;
      ++number;
    }
  return -1;
}

// Logs first, because the number can be found only while the player is still listed. The caller
// must not use the pointer afterwards.
void CWorldServer::DropPlayer(CGameBase* player) {
  auto* owner = dynamic_cast<CPlayer*>(player);
  LogChannel(kLogNet) << "Disconnecting player " << PlayerNumber(player) << " "
                      << (owner ? owner->PeerText() : CString("(not a player)")) << std::endl;
  if (IServerPlayer* server = ServerPlayerOf(player)) server->SetConnection(nullptr);
  player->Detach();
  player->Release();
}

// Bits are added to those already waiting, so marking the same change twice before a send still
// sends it once.
void CWorldServer::MarkPlayers(uint32_t bits) {
  for (CGameBase* player : Players())
    if (IServerPlayer* server = ServerPlayerOf(player)) server->PendingChanges() |= bits;
}

void CWorldServer::UpdateGameTime(float extraHours) {
  for (CGameBase* player : Players()) {
    IServerPlayer* server = ServerPlayerOf(player);
    if (!server) continue;
    // Each player has its own last frame, so a second call in the same frame adds just extraHours.
    // At a rate of 0.001, going from frame 100 to 160 adds 0.06 hours. The clamp keeps a frame
    // number that went back from subtracting time.
    const int32_t frames = std::max(0, m_FrameNumber - server->GameTimeFrame());
    server->GameTimeFrame() = m_FrameNumber;
    server->SetVariable("gtime", server->GetVariable("gtime") + float(frames) * m_ClockRate + extraHours);
  }
}

void CWorldServer::ForgetInPlayers(const CGoneObjects& gone) {
  for (CGameBase* player : Players())
    if (IServerPlayer* server = ServerPlayerOf(player)) server->ForgetObjects(gone);
}

// Goes by the player's object group, not by what it has been sent. A null object has no followers.
std::vector<IServerPlayer*> CWorldServer::PlayersFollowing(CMapObject* object) const {
  std::vector<IServerPlayer*> following;
  std::vector<CMapObject*> group;
  for (CGameBase* player : Players()) {
    IServerPlayer* server = ServerPlayerOf(player);
    if (!server || !object) continue;
    group.clear();
    server->GetObjectGroup(group);
    if (std::find(group.begin(), group.end(), object) != group.end()) following.push_back(server);
  }
  return following;
}

void CWorldServer::SendUnitEvent(CMapObject* object, int32_t value) {
  for (IServerPlayer* server : PlayersFollowing(object)) server->SendUnitEvent(object, value);
}

void CWorldServer::NotifyObject(CMapObject* object) {
  for (IServerPlayer* server : PlayersFollowing(object)) server->SendObjectNotify(object);
}

void CWorldServer::ReleasePlayersObjects() {
  for (CGameBase* player : Players())
    if (IServerPlayer* server = ServerPlayerOf(player)) server->ReleaseObjects();
}

// Borrows a temporary player as a writer, so the static objects are encoded by the same
// SendObjectCreate that live players get. Its stream must be taken before the player is released.
void CWorldServer::WriteStaticPacket(const std::vector<CMapObject*>& objects) {
  if (!m_PlayerManager) return;
  CPlayer* scribe = NewPlayer();
  IServerPlayer* server = ServerPlayerOf(scribe);
  if (server) {
    for (CMapObject* object : objects) server->SendObjectCreate(object);
    server->TakeStream(m_StaticPacket);
  }
  if (scribe) {
    scribe->Detach();
    scribe->Release();
  }
}

// ---------------------------------------------------------------------------
// The send

void CWorldServer::CollectObjectInterest(CGameBase* player, CAArray<CMapObject*>& out) {
  // Used without a null test: the caller must already have checked ServerPlayerOf, as
  // SendPlayerUpdates does. One object can be added several times, for instance when it is near,
  // in the group and seen.
  IServerPlayer* server = ServerPlayerOf(player);
  const Vec3 view = server->ViewPoint();
  std::vector<CMapObject*> units;
  server->GetUnits(units);
  // Seven entries an object first; the array grows as it fills beyond.
  out.SetSize(std::max(1, 7 * m_AllObjects.GetCount()));
  // Counts the filled entries, since the array's size is just room set aside: 10 objects reserve
  // 70 slots.
  int used = 0;
  auto add = [&out, &used](CMapObject* object) {
    if (used < out.GetSize())
      out[used++] = object;
    else
      out.SetAtGrow(used++, object);
  };
  auto eachOf = [](const CObjectHashMap& map, auto&& visit) {
    for (const auto& entry : map.GetMap()) visit(static_cast<CMapObject*>(entry.second));
  };
  const bool game = m_ZoneMode == kZoneGame;
  // With m_DrawVisibleOnly set, the next branch scans non-units alone, and units get in only
  // through the group, spell, always-sent and seen lists below.
  if (game && !g_GameSettings.m_DrawVisibleOnly) {
    eachOf(m_LiveObjects, [&](CMapObject* object) {
      if (object->GetClassId() != kMagicTrapClassId && Near(object, view)) add(object);
    });
    for (CMapObject* unit : units) add(unit);
  } else if (game) {
    eachOf(m_LiveNonUnits, [&](CMapObject* object) {
      if (object->GetClassId() != kMagicTrapClassId && Near(object, view)) add(object);
    });
  } else if (m_ZoneMode == kZoneBriefing) {
    // A briefing ignores distance but leaves out invisible objects; the distance-based scans do
    // not look at that flag.
    eachOf(m_LiveObjects, [&](CMapObject* object) {
      if (object->GetClassId() != kMagicTrapClassId && !(object->m_Flags & kObjInvisible)) add(object);
    });
  } else {
    eachOf(m_LiveObjects, [&](CMapObject* object) {
      if (object->GetClassId() != kMagicTrapClassId && Near(object, view)) add(object);
    });
  }
  if (game) {
    std::vector<CMapObject*> group;
    server->GetObjectGroup(group);
    for (CMapObject* object : group) add(object);
    // What a spell lets the player see this step.
    std::vector<int32_t>& extra = server->ExtraVisible();
    for (int32_t key : extra)
      if (CMapObject* object = FindObject(key)) add(object);
    // The keys last for one collection, so a lasting effect has to add them again each step.
    extra.clear();
    eachOf(m_AlwaysSent, add);
    std::vector<CUnit*> seen;
    for (CMapObject* unit : units) {
      seen.clear();
      m_AIMap.Objects().CollectObjectsInRadius(unit->m_Position, seen, 2.0f * SightRangeOf(unit, m_NightFactor) + 5.0f);
      for (CUnit* other : seen) add(other);
    }
  }
  // Cuts off the unused slots, which were never filled for this player.
  out.SetSize(used);
}

// A result of 0 makes Segment drop the player; 1 also covers having nothing to send.
int CWorldServer::SendPlayerUpdates(CGameBase* player) {
  IServerPlayer* h = ServerPlayerOf(player);
  if (!h) return 0;
  uint32_t& pending = h->PendingChanges();
  // Each sender clears its bit, so that several changes of a kind go once.
  auto sendOnce = [&pending](uint32_t bit, auto&& send) {
    if (!(pending & bit)) return 1;
    // Cleared before sending, so a failed send is not repeated; the 0 it returns ends the player's
    // connection anyway.
    pending &= ~bit;
    return send() ? 1 : 0;
  };
  const int32_t state = h->GetState();
  if (state == IServerPlayer::kStatePlaying && m_ZoneInPlay) {
    // The zone goes out alone. The state leaves kStatePlaying, so the other pending bits stay set
    // until the player is back in it.
    if (pending & kChangeZone) {
      pending &= ~kChangeZone;
      if (!SendZoneState(player)) return 0;
      h->SetState(IServerPlayer::kStateZoneSent);
      h->SendHeldItems();
      return h->Flush();
    }
    const int weather = sendOnce(kChangeWeather, [&] {
      return h->SendWeather(uint8_t(m_WeatherKind), int16_t(std::lround(m_WeatherStrength)));
    });
    if (!weather) return 0;
    float hour = 0, hourLength = 0;
    GetTimeOfDay(hour, hourLength);
    if (!sendOnce(kChangeTime, [&] { return h->SendTimeOfDay(hour, hourLength); })) return 0;
    if (!sendOnce(kChangeWind, [&] { return h->SendWind(m_WindDirection, m_WindStrength); })) return 0;
    if (pending & kChangeWater) {
      pending &= ~kChangeWater;
      h->SendWaterLevels(m_MaterialLevels);
    }

    CollectObjectInterest(player, g_Interest);
    ObjectSetDiff(h->SentObjects(), g_Interest, g_Entered, g_Left, g_Stayed);
    SortByKey(g_Entered);
    SortByKey(g_Left);
    // Unlike the other lists this one is filled by hand, so the previous player's entries must go
    // first. Object stamps are compared with the frame number, effect stamps with the step
    // counter.
    g_Changed.SetSize(0);
    for (CMapObject* object : g_Stayed)
      if (object->m_ChangeStamp == m_FrameNumber) g_Changed.Add(object);
    SortByKey(g_Changed);
    for (CMapObject* object : g_Left)
      if (!h->SendObjectRemove(object)) return 0;
    for (CMapObject* object : g_Entered)
      if (!h->SendObjectCreate(object)) return 0;
    for (CMapObject* object : g_Changed)
      if (!h->SendObjectUpdate(object)) return 0;

    // Follows the object part because an attached effect's position depends on the player's sent
    // objects.
    CollectEffectInterest(player, g_EffectInterest);
    ObjectSetDiff(h->SentEffects(), g_EffectInterest, g_EffectsEntered, g_EffectsLeft, g_EffectsStayed);
    SortByKey(g_EffectsEntered);
    SortByKey(g_EffectsLeft);
    SortByKey(g_EffectsStayed);
    for (CGameBase* effect : g_EffectsLeft)
      if (!h->SendManagedRemove(effect)) return 0;
    for (CGameBase* effect : g_EffectsEntered)
      if (!h->SendManagedCreate(effect)) return 0;
    for (CGameBase* effect : g_EffectsStayed)
      if (auto* own = dynamic_cast<CEffect*>(effect); own && own->m_ChangeStamp == m_StepCounter)
        if (!h->SendManagedUpdate(effect)) return 0;

    if (m_ZoneMode == kZoneGame && g_GameSession.IsNetworkGame()) h->StepPartyResend();
  }
  if ((state == IServerPlayer::kStatePlaying || state == IServerPlayer::kStateLeaving) && m_ZoneInPlay &&
      !h->SendPlayerUnits())
    return 0;
  // Counts as success without a flush, so a held player is not dropped and a pending start-game
  // bit is kept.
  if (state == IServerPlayer::kStateHeld) return 1;
  // Outside the zone-in-play test, so the start can also be sent while no zone is in play.
  if (state != IServerPlayer::kStateLogin && state != IServerPlayer::kStateZoneSent && (pending & kChangeStartGame)) {
    pending &= ~kChangeStartGame;
    if (!h->SendStartGame()) return 0;
  }
  return h->Flush();
}

void CWorldServer::CollectEffectInterest(CGameBase* player, CAArray<CGameBase*>& out) {
  // Emptied before the early return, so a player without a server half gets an empty list, not the
  // previous player's effects.
  out.SetSize(0);
  IServerPlayer* server = ServerPlayerOf(player);
  if (!server) return;
  const Vec3 view = server->ViewPoint();
  // What the player knows decides where an attached particle is for it.
  static std::vector<int32_t> known;
  known.clear();
  CAArray<CMapObject*>& sent = server->SentObjects();
  for (int i = 0; i < sent.GetSize(); ++i)
    if (sent[i]) known.push_back(sent[i]->GetKey());
  // The sent objects are not in key order, so the keys are sorted before GetPosition receives
  // them.
  std::sort(known.begin(), known.end());
  for (const auto& entry : m_Effects.GetMap()) {
    auto* effect = dynamic_cast<CEffect*>(entry.second);
    if (!effect) continue;
    const Vec3 at = effect->GetPosition(&known);
    const float dx = at.x - view.x, dy = at.y - view.y;
    const float range = effect->GetRange();
    // Strictly inside: an effect at exactly its range reaches nobody.
    if (range * range > dx * dx + dy * dy) out.Add(effect);
  }
}

int CWorldServer::SendZoneState(CGameBase* player) {
  IServerPlayer* h = ServerPlayerOf(player);
  if (!h) return 0;
  // Nothing to do is reported as success, so such a player is not dropped.
  if (h->GetState() != IServerPlayer::kStatePlaying) return 1;
  CMemorySave block;
  WriteZoneEntry(block);
  // Rewinds after writing, so that the block is read from its start.
  block.Seek(0);
  int result = h->SendLoadZone(block);
  if (result && m_Recording) {
    std::vector<CMapObject*> units;
    h->GetUnits(units);
    // While recording, the view is aimed at the player's first unit; without units this is skipped
    // and the load result stands.
    if (!units.empty()) {
      const Vec3 at = units.front()->m_Position;
      result = h->SendLookAt(at.x, at.y, GetGroundHeight(at.x, at.y), m_ZoneMode);
    }
  }
  // Held objects follow only if everything before them succeeded; the first failure is what the
  // caller sees.
  if (result) result = h->SendHeldObjects();
  return result;
}
