// The server half's dispatch loop, login and handlers. The server trusts no
// client: a malformed, truncated, oversized or out-of-order message drops the
// sender (logged on NET), and orders reach only the sender's own units.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "ai/AISenses.h"
#include "ai/AISettings.h"
#include "ai/UnitAI.h"
#include "foundation/LogChannels.h"
#include "foundation/LzCompressor.h"
#include "foundation/Packet.h"
#include "net/CSLink.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/PartyCheck.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/Unit.h"
#include "objects/UnitDatabase.h"
#include "objects/UnitRoute.h"
#include "objects/UnitServer.h"
#include "rules/PartyRoster.h"
#include "world/ScenarioTable.h"
#include "world/WorldServer.h"

using namespace PlayerPackets;

namespace {

constexpr uint32_t kOutOfPlay = 0x800000;
// The session's pseudo-target of a network game's travel.
constexpr const char* kNetworkGameTarget = "MPGame1";

CWorldServer* ServerWorld(const CGameBase& half) { return dynamic_cast<CWorldServer*>(half.GetWorld()); }

bool IsFinite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// A zone a peer may send a player to: one of the scenario table, or the
// network game's pseudo-target.
bool IsKnownZone(const CString& zone) {
  return zone == kNetworkGameTarget || g_ScenarioTable.FindZone(zone.c_str()) != nullptr;
}

// The message base's text with its number fields filled by a and b in turn;
// any other field stays as written, so a text from a file never steers a
// format.
CString FormatNumbers(const CString& text, int a, int b) {
  const int values[2] = {a, b};
  int next = 0;
  CString out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
    } else if (text[i] == '%' && i + 1 < text.size() && (text[i + 1] == 'd' || text[i + 1] == 'i') && next < 2) {
      out += std::to_string(values[next++]);
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The unit key of the party's first personage, or -1.
int32_t HeroKeyOf(const CPlayer* player) {
  return player && !player->m_Party.m_Personages.empty() ? player->m_Party.m_Personages.front().unitKey : -1;
}

// The goods finished trades moved for the player's hero since its screen
// began, taken once, as parties (only their item lists are read).
struct SCreditedGoods {
  CParty received, given;
  int64_t money = 0, givenMoney = 0;
};
void TakeCreditedGoods(const CPlayer* player, SCreditedGoods& goods) {
  if (!g_pChatServer) return;
  STradeCredit credit = g_pChatServer->TakeTradeCredit(HeroKeyOf(player));
  // A party's managers are made only for items to read: most credits hold none.
  if (!credit.items.empty()) goods.received.Init();
  if (!credit.givenItems.empty()) goods.given.Init();
  for (CMemorySave& item : credit.items) ReadTradeItem(item, goods.received);
  for (CMemorySave& item : credit.givenItems) ReadTradeItem(item, goods.given);
  goods.money = credit.money;
  goods.givenMoney = credit.givenMoney;
}

// Hands an order to the unit's player motivation, which turns it into the
// unit's commands; a unit without one takes no orders.
template <class Order>
void OrderUnit(CUnit* unit, Order&& order) {
  CUnitAI* ai = AIOfUnit(unit);
  if (CUMPlayer* motivation = ai ? ai->GetPlayerMotivation() : nullptr) order(*motivation, *ai);
}

}  // namespace

CMemorySave& CPlayerServer::Incoming() {
  static CMemorySave stream;
  return stream;
}

void CPlayerServer::InstallHandlers() {
  m_Handlers.fill(nullptr);
  m_Handlers[CS_Login] = &CPlayerServer::OnLogin;
  m_Handlers[CS_Leave] = &CPlayerServer::OnLeave;
  m_Handlers[CS_RequestParty] = &CPlayerServer::OnRequestParty;
  m_Handlers[CS_TravelByExit] = &CPlayerServer::OnTravelByExit;
  m_Handlers[CS_EnterScreen] = &CPlayerServer::OnEnterScreen;
  m_Handlers[CS_ReturnToZone] = &CPlayerServer::OnReturnToZone;
  m_Handlers[CS_TravelToZone] = &CPlayerServer::OnTravelToZone;
  m_Handlers[CS_BriefingComplete] = &CPlayerServer::OnBriefingComplete;
  m_Handlers[CS_UploadParty] = &CPlayerServer::OnUploadParty;
  m_Handlers[CS_ZoneLoaded] = &CPlayerServer::OnZoneLoaded;
  m_Handlers[CS_Pause] = &CPlayerServer::OnPause;
  m_Handlers[CS_MoveUnits] = &CPlayerServer::OnMoveUnits;
  m_Handlers[CS_UnitsTarget] = &CPlayerServer::OnUnitsTarget;
  m_Handlers[CS_UnitOrderAtPoint] = &CPlayerServer::OnUnitOrderAtPoint;
  m_Handlers[CS_UnitOrderOnTarget] = &CPlayerServer::OnUnitOrderOnTarget;
  m_Handlers[CS_UnitMode] = &CPlayerServer::OnUnitMode;
  m_Handlers[CS_UnitStance] = &CPlayerServer::OnUnitStance;
  m_Handlers[CS_UnitsUseObject] = &CPlayerServer::OnUnitsUseObject;
  m_Handlers[CS_Reserved55] = &CPlayerServer::OnReserved55;
  m_Handlers[CS_UnitPing] = &CPlayerServer::OnUnitPing;
  m_Handlers[CS_UnitFollow] = &CPlayerServer::OnUnitFollow;
  m_Handlers[CS_UnitsAtPoint] = &CPlayerServer::OnUnitsAtPoint;
  m_Handlers[CS_UnitSwarm] = &CPlayerServer::OnUnitSwarm;
  m_Handlers[CS_ClientState] = &CPlayerServer::OnClientState;
  m_Handlers[CS_PartyUpdate] = &CPlayerServer::OnPartyUpdate;
}

int CPlayerServer::Refuse(const char* what, uint8_t previous, uint8_t current) {
  char text[128];
  std::snprintf(text, sizeof(text), "%s prevID=%x curID=%x", what, previous, current);
  s_LastRefusal = "Dropping player " + (m_Owner ? m_Owner->Describe() : CString("-1")) + ": " + text;
  LogChannel(kLogNet) << s_LastRefusal << std::endl;
  m_State = kClosed;
  ++s_Refusals;
  return 0;
}

bool CPlayerServer::IsOncePerStep(uint8_t id) {
  return id == CS_RequestParty || id == CS_EnterScreen || id == CS_ReturnToZone || id == CS_UnitsUseObject;
}

void CPlayerServer::KeepForNextStep(uint32_t from) {
  CMemorySave& in = Incoming();
  const uint32_t size = in.GetSize();
  m_Backlog.Clear();
  if (from < size) m_Backlog.Write(in.GetBuffer() + from, size - from);
  in.Seek(size);
}

int CPlayerServer::DispatchPackets() {
  if (m_State == kClosed || !m_Owner) return 0;
  CConnection* connection = m_Owner->GetConnection();
  if (!connection) return 0;
  if (m_State == kAwaitingLogin && ++m_LoginSteps > kMaxLoginSteps) return Refuse("Serv no login in time", 255, 255);
  m_StepMessages = 0;
  m_StepOnce = 0;
  CMemorySave& in = Incoming();
  // What the last step left is served first, in order.
  if (m_Backlog.GetSize() > 0) {
    in.Clear();
    in.Write(m_Backlog.GetBuffer(), m_Backlog.GetSize());
    m_Backlog.Clear();
    in.Seek(0);
    in.ok = 1;
    if (!DispatchMessages()) return 0;
  }
  while (m_Backlog.GetSize() == 0 && connection->HasMessages()) {
    // Received by hand: a failed expansion must leave the connection to the
    // player's release, which throws away what the client still sent.
    CPacket packet;
    if (!connection->Receive(packet)) return Refuse("Serv undecodable packet", 255, 255);
    // The plain size is checked before the shared stream takes it.
    uint32_t plain = 0;
    packet.FlushBits();
    if (!CLzCompressor::ReadAnnounced(packet.GetBuffer(), packet.GetSize(), &plain) || plain > kMaxPacketSize)
      return Refuse("Serv packet beyond the size a client sends", 255, 255);
    if (!CPacket::Decompress(packet, m_Decompressor, in)) return Refuse("Serv undecodable packet", 255, 255);
    in.Seek(0);
    in.ok = 1;
    if (!DispatchMessages()) return 0;
  }
  s_MostMessagesInAStep = std::max(s_MostMessagesInAStep, m_StepMessages);
  if (m_Backlog.GetSize() == 0) {
    m_BusySteps = 0;
  } else if (++m_BusySteps > kMaxBusySteps) {
    return Refuse("Serv sends more than it may have served", 255, 255);
  }
  return 1;
}

int CPlayerServer::DispatchMessages() {
  CMemorySave& in = Incoming();
  uint8_t previous = 255;
  const bool remote = IsRemote();
  while (in.GetRemaining() > 0) {
    const uint32_t start = in.GetPosition();
    const uint8_t id = in.Read<uint8_t>();
    // Before the login only the login and an upload are served.
    if (m_State == kAwaitingLogin && id != CS_Login && id != CS_UploadParty) break;
    const uint64_t once = IsOncePerStep(id) ? uint64_t(1) << id : 0;
    if (m_StepMessages >= kMaxMessagesPerStep || (m_StepOnce & once)) {
      KeepForNextStep(start);
      return 1;
    }
    const Handler handler = m_Handlers[id];
    if (!handler) return Refuse("Serv packet has no handler", previous, id);
    ++m_StepMessages;
    m_StepOnce |= once;
    if (!(this->*handler)()) return Refuse("Serv error during parsing command", previous, id);
    if (!in.ok) return Refuse("Serv pkt read error", previous, id);
    // Replies the link could never let wait end the client now, before
    // a flood of requests builds them up.
    s_MostReplyBytesInAStep = std::max(s_MostReplyBytesInAStep, m_Out.GetSize());
    if (remote && m_Out.GetSize() > CCSLink::kMaxWaitingBytes) {
      m_Out.Clear();  // never sent: the drop's own flush stays small
      return Refuse("Serv replies beyond the link's limit", previous, id);
    }
    if (m_State == kClosed) return 0;
    previous = id;
  }
  return 1;
}

bool CPlayerServer::IsRemote() const {
  CConnection* connection = m_Owner ? m_Owner->GetConnection() : nullptr;
  return connection && !dynamic_cast<CLocalConnection*>(connection);
}

// ---------------------------------------------------------------------------
// Login and states

int CPlayerServer::OnLogin() {
  SLoginBody body;
  if (!body.Read(Incoming()) || m_State != kAwaitingLogin || !m_Owner) return 0;
  CWorldServer* world = ServerWorld(*this);
  if (body.version != kProtocolVersion) {
    CString text;
    if (world) text = world->GetMessageBase().GetString("SrvErrMsg", "WrongClientVersion", "");
    WriteId(SC_Error);
    m_Out.WriteString(FormatNumbers(text.substr(0, 255), 1, 0));
    m_State = kClosed;
    return 1;
  }
  if (!SLoginBody::IsWellFormed(body.name) || !SLoginBody::IsWellFormed(body.password)) return 0;
  CParty& party = m_Owner->m_Party;
  switch (world ? world->GetGameKind() : CWorldServer::kGameNone) {
    case CWorldServer::kGameSingle:
      g_PartyRoster.RestoreParty(party);
      party.MarkLocationZones();
      break;
    case CWorldServer::kGameMainMenu: party.Clear(true); break;
    case CWorldServer::kGameHosted:
    case 3:
      if (!g_PartyRoster.LoadStoredParty(m_Owner->m_RosterKey, party)) return 0;
      break;
    default: break;
  }
  WriteId(SC_LoginReply);
  m_Out.Write(m_Owner->GetKey());
  SendParty();
  m_State = kInZone;
  return 1;
}

int CPlayerServer::OnLeave() {
  Disconnect();
  return 1;
}

int CPlayerServer::OnRequestParty() {
  if (!m_Owner) return 0;
  m_Owner->ForgetSent();
  SendParty();
  return 1;
}

int CPlayerServer::OnTravelByExit() {
  int32_t exit = 0;
  if (!ReadField(Incoming(), exit)) return 0;
  CWorldServer* world = ServerWorld(*this);
  CString zone;
  int32_t entry = 0;
  if (!world || !world->GetZoneExit(exit, zone, entry)) return 0;
  GoToZone(zone.c_str(), entry);
  return 1;
}

int CPlayerServer::OnEnterScreen() {
  int32_t screen = 0;
  if (!ReadField(Incoming(), screen) || m_State != kInZone || !m_Owner) return 0;
  m_Owner->m_ScreenId = screen;
  // Trades are credited to this player's hero; one finished while it was in
  // the zone is carried out on the party now, once the zone gave its items
  // back, before the party goes to the screen.
  if (g_pChatServer) g_pChatServer->SetPlayerHero(m_Owner->ChatLink(), HeroKeyOf(m_Owner));
  CWorldServer* world = ServerWorld(*this);
  if (world) world->LeaveZone(m_Owner, world->KeptDeploy(m_Owner));
  if (IsRemote()) {
    SCreditedGoods credited;
    TakeCreditedGoods(m_Owner, credited);
    ApplyTradeCredit(m_Owner->m_Party, credited.received, credited.money, credited.given, credited.givenMoney);
  }
  SendParty();
  SendStartGame(world ? world->m_FrameNumber : 0);
  m_State = kInScreen;
  return 1;
}

int CPlayerServer::OnReturnToZone() {
  if (m_State != kInScreen || !m_Owner) return 0;
  if (IsRemote()) {
    // Back without its party's image: the party the host held goes back
    // into the zone, with the trades finished meanwhile carried out on it.
    SCreditedGoods credited;
    TakeCreditedGoods(m_Owner, credited);
    ApplyTradeCredit(m_Owner->m_Party, credited.received, credited.money, credited.given, credited.givenMoney);
  }
  m_State = kInZone;
  CWorldServer* world = ServerWorld(*this);
  m_Owner->m_ScreenId = world ? world->GetZoneMode() : 0;
  if (world) world->EnterZone(m_Owner, world->KeptDeploy(m_Owner), 1);
  m_Owner->m_DirtyFlags |= CPlayer::kDirtyStart;
  return 1;
}

int CPlayerServer::OnTravelToZone() {
  SZoneBody body;
  if (!body.Read(Incoming())) return 0;
  if (!IsKnownZone(body.zone)) {
    LogChannel(kLogNet) << "Player " << (m_Owner ? m_Owner->Describe() : CString("-1")) << " asked for an unknown zone"
                        << std::endl;
    return 1;
  }
  GoToZone(body.zone.c_str(), body.entry);
  return 1;
}

int CPlayerServer::OnBriefingComplete() {
  CString briefing;
  if (!ReadText(Incoming(), briefing)) return 0;
  // Only the host's own client completes briefings.
  if (IsRemote()) {
    LogChannel(kLogNet) << "Ignored a briefing completion from remote player "
                        << (m_Owner ? m_Owner->Describe() : CString("-1")) << std::endl;
    return 1;
  }
  CWorldServer* world = ServerWorld(*this);
  if (world && m_Owner) world->OnBriefingComplete(world->PlayerNumber(m_Owner), briefing.c_str());
  return 1;
}

int CPlayerServer::OnUploadParty() {
  // The image has no frame: after the login it cannot be skipped. A client
  // uploads once per connection: a second upload ends it before it is read.
  if (m_State != kAwaitingLogin || !m_Owner || ++m_Uploads > kMaxUploads) return 0;
  CParty upload;
  upload.Init();
  if (!upload.Load(Incoming(), true)) return 0;
  // A hero file is the client's own: only what no hero of these rules can
  // be is refused.
  if (const char* fault = CheckUploadedHero(upload)) {
    LogChannel(kLogNet) << "Refused the hero of player " << m_Owner->Describe() << ": " << fault << std::endl;
    return 0;
  }
  if (m_Owner->m_RosterKey == 0) g_PartyRoster.NextPartyId(m_Owner->m_RosterKey);
  CWorldServer* world = ServerWorld(*this);
  while (world && world->GetObject(s_HeroKeyCounter)) ++s_HeroKeyCounter;
  upload.m_Personages.front().unitKey = s_HeroKeyCounter++;
  g_PartyRoster.StoreStoredParty(m_Owner->m_RosterKey, upload);
  return 1;
}

int CPlayerServer::OnZoneLoaded() {
  if (m_State != kZoneSent || !m_Owner) return 0;
  m_State = kInZone;
  if (!m_PartyPlaced) {
    if (CWorldServer* world = ServerWorld(*this)) world->EnterZone(m_Owner, nullptr, 1);
    m_PartyPlaced = 1;
  }
  return 1;
}

int CPlayerServer::OnPause() {
  uint8_t request = 0;
  if (!ReadField(Incoming(), request)) return 0;
  CWorldServer* world = ServerWorld(*this);
  if (!world || !m_Owner) return 1;
  const int paused = request ? 1 : 0;
  if (paused && world->GetGameKind() == CWorldServer::kGameHosted && g_pChatServer) {
    // Only the leader's hero pauses a network game.
    const auto& heroes = m_Owner->m_Party.m_Personages;
    const int32_t leader = g_pChatServer->GetLeaderHeroKey();
    if (heroes.empty() || heroes.front().unitKey != leader) return 1;
    if (CChatPerson* person = g_pChatServer->FindPersonByHeroKey(leader))
      g_pChatServer->BroadcastEvent(12, person->m_PlayerName, nullptr);
  }
  world->SetPaused(paused);
  return 1;
}

void CPlayerServer::GoToZone(const char* zone, int32_t entry) {
  if (m_State != kInZone || !m_Owner) return;
  CWorldServer* world = ServerWorld(*this);
  CParty& party = m_Owner->m_Party;
  const int32_t mode = world ? world->GetZoneMode() : 0;
  if (mode == CWorldServer::kZoneGame || mode == CWorldServer::kZoneBriefing) {
    CUnit* hero = world->GetUnit(HeroKeyOf(m_Owner));
    if (!hero || hero->IsDead()) {
      EndOfGame();
      if (world->GetGameKind() != CWorldServer::kGameHosted) return;
    }
  }
  if (m_PartyPlaced) {
    if (world) world->LeaveZone(m_Owner, nullptr);
    m_PartyPlaced = 0;
  }
  m_State = kClosed;
  party.m_Entry = entry;
  party.m_ZoneName = zone ? zone : "";
  const int32_t kind = world ? world->GetGameKind() : CWorldServer::kGameNone;
  if (kind == CWorldServer::kGameSingle) {
    g_PartyRoster.StoreParty(party);
  } else if (kind == CWorldServer::kGameHosted) {
    if (party.m_Personages.size() == 1) party.m_Personages.front().unitKey = kBaseZoneHeroKey;
    SendParty();
  }
  WriteId(SC_GoToZone);
  SZoneBody{party.m_ZoneName, entry}.Write(m_Out);
  FlushToClient();
}

void CPlayerServer::ResendParty() {
  if (m_State != kInZone || !m_PartyPlaced || !m_Owner) return;
  LogChannel(kLogNet) << "Resending party of player " << m_Owner->Describe() << std::endl;
  // The party as the heroes are now; their items learn their party copies.
  if (CWorldServer* world = ServerWorld(*this)) world->RefreshPartyFromUnits(m_Owner);
  SendParty();
}

void CPlayerServer::GameOver(const char* first, const char* second) {
  EndGame(first ? first : "", second ? second : "");
}

void CPlayerServer::EndOfGame() { EndGame(nullptr, nullptr); }

void CPlayerServer::EndGame(const char* first, const char* second) {
  CWorldServer* world = ServerWorld(*this);
  const int32_t hero = HeroKeyOf(m_Owner);
  if (!world || world->GetGameKind() != CWorldServer::kGameHosted) {
    if (first) {
      WriteId(SC_GameOverText);
      STwoTextsBody{first, second}.Write(m_Out);
    } else {
      WriteId(SC_EndOfGame);
    }
    if (hero != -1 && world && world->GetUnit(hero)) SendUnitEvent(hero, 255);
    return;
  }
  if (!m_Owner) return;
  // A network game goes on: the hero comes back under a new key, poorer and
  // less experienced, and leaves a corpse with its items and the lost money.
  CParty& party = m_Owner->m_Party;
  bool oneHero = party.m_Personages.size() == 1;
  int32_t newHero = hero;
  if (oneHero) {
    const auto penalty = static_cast<int32_t>(std::lround(double(party.m_Money) * g_AISettings.lostMoney));
    party.m_Money -= penalty;
    if (world->GetUnit(hero)) SendUnitEvent(hero, 255);
    if (newHero < 1001000000) newHero += 1000000;
    while (world->GetObject(newHero)) ++newHero;
    std::vector<CItem*> items;
    for (const CItemPtr& item : m_Owner->items) items.push_back(item.Get());
    world->AddCorpseItems(hero, penalty, items);
    m_Owner->ClearItems();
  }
  if (m_PartyPlaced) {
    world->LeaveZone(m_Owner, nullptr);
    m_PartyPlaced = 0;
  }
  // Taken from the zone, the party keeps only the heroes it found there: one
  // whose unit was gone is no longer in it.
  oneHero = party.m_Personages.size() == 1;
  if (oneHero) {
    CPersonage& personage = party.m_Personages.front();
    personage.unitKey = newHero;
    personage.params.ResetBodyPartStates();
    // Only what was earned since creation is at stake: the starting
    // experience of the hero's record is never lost.
    float earned = personage.params.experience + personage.params.experienceSpent;
    if (const SPlayerHeroRecord* record = g_unitDatabase.FindPlayerHero(personage.prototypeName.c_str()))
      earned -= record->experience;
    personage.params.ConsumeExperience(g_AISettings.lostXP * std::max(0.0f, earned));
  }
  SendParty();
  m_ViewPoint.z = kNoCameraTurn;
  if (!m_PartyPlaced) {
    world->EnterZone(m_Owner, nullptr, 1);
    m_PartyPlaced = 1;
  }
  // The new hero knows the dead its old self knew, and that old self.
  CUnit* oldUnit = world->GetUnit(hero);
  CUnit* newUnit = oldUnit && oneHero && newHero != hero ? world->GetUnit(newHero) : nullptr;
  if (newUnit && newUnit->GetServer() && oldUnit->GetServer()) {
    std::vector<CMapObjectPtr>& known = newUnit->GetServer()->ai.m_Senses.m_Corpses;
    auto learn = [&](CMapObject* object) {
      if (std::find(known.begin(), known.end(), object) == known.end()) known.emplace_back() = object;
    };
    for (const CMapObjectPtr& corpse : oldUnit->GetServer()->ai.m_Senses.m_Corpses)
      if (AIAsUnit(corpse.Get())) learn(corpse.Get());
    learn(oldUnit);
  }
}

// ---------------------------------------------------------------------------
// Orders

CUnit* CPlayerServer::OwnUnit(int32_t key, bool allowOutOfPlay, bool allowDead) {
  CWorldServer* world = ServerWorld(*this);
  CUnit* unit = world ? world->GetUnit(key) : nullptr;
  if (!unit) return nullptr;
  // The unit's server half alone decides whose orders it takes (and logs a refusal).
  CUnitServer* half = unit->GetServer();
  if (!half || !half->AcceptsOrderFrom(m_Owner)) return nullptr;
  if (!allowOutOfPlay && (unit->GetFlags() & kOutOfPlay)) return nullptr;
  if (!allowDead && unit->IsDead()) return nullptr;
  return unit;
}

std::vector<CUnit*> CPlayerServer::OwnUnits(const std::vector<int32_t>& keys) {
  std::vector<CUnit*> units;
  const size_t most = m_Owner ? m_Owner->m_Units.Size() : 0;
  for (int32_t key : keys) {
    if (units.size() >= most) break;
    if (CUnit* unit = OwnUnit(key, false, true)) units.push_back(unit);
  }
  return units;
}

int CPlayerServer::GroupOrder(bool together) {
  SUnitsToPointBody body;
  if (!body.Read(Incoming())) return 0;
  if (!IsFinite(body.point)) return 1;
  const std::vector<CUnit*> units = OwnUnits(body.units);
  float cx = 0, cy = 0;
  for (CUnit* unit : units) {
    cx += unit->m_Position.x;
    cy += unit->m_Position.y;
  }
  if (!units.empty()) {
    cx /= float(units.size());
    cy /= float(units.size());
  }
  for (CUnit* unit : units) {
    Vec3 direction = {0, 0, 0};
    if (units.size() > 1) {
      direction = {unit->m_Position.x - cx, unit->m_Position.y - cy, 0};
      const float length = VectorLength(direction);
      if (length > 0) direction.Scale(1.0f / length);
    }
    const bool several = units.size() > 1;
    OrderUnit(unit, [&](CUMPlayer& m, CUnitAI& ai) {
      if (together)
        m.MoveTogether(ai, body.point, several, body.flag != 0, direction);
      else
        m.Move(ai, body.point, several, body.flag != 0, direction);
    });
  }
  return 1;
}

int CPlayerServer::OnMoveUnits() { return GroupOrder(false); }
int CPlayerServer::OnUnitsAtPoint() { return GroupOrder(true); }

int CPlayerServer::OnUnitsTarget() {
  SUnitsTargetBody body;
  if (!body.Read(Incoming())) return 0;
  CWorldServer* world = ServerWorld(*this);
  CMapObject* target = world ? world->FindObject(body.target) : nullptr;
  if (!target) return 1;
  for (CUnit* unit : OwnUnits(body.units))
    OrderUnit(unit, [&](CUMPlayer& m, CUnitAI& ai) { m.Attack(ai, target, body.order, body.flag != 0); });
  return 1;
}

int CPlayerServer::OnUnitOrderAtPoint() {
  SOrderAtPointBody body;
  if (!body.Read(Incoming())) return 0;
  if (!IsFinite(body.point)) return 1;
  if (CUnit* unit = OwnUnit(body.unit))
    OrderUnit(unit, [&](CUMPlayer& m, CUnitAI& ai) { m.UseAt(ai, body.order, body.point, body.flag != 0); });
  return 1;
}

int CPlayerServer::OnUnitOrderOnTarget() {
  SOrderOnTargetBody body;
  if (!body.Read(Incoming())) return 0;
  CWorldServer* world = ServerWorld(*this);
  CMapObject* target = world ? world->FindObject(body.target) : nullptr;
  if (!target) return 1;
  if (CUnit* unit = OwnUnit(body.unit))
    OrderUnit(unit, [&](CUMPlayer& m, CUnitAI& ai) { m.UseOn(ai, body.order, target, body.flag != 0); });
  return 1;
}

int CPlayerServer::OnUnitMode() {
  int32_t key = 0;
  uint8_t choice = 0;
  if (!ReadKeyByte(Incoming(), key, choice)) return 0;
  // The unit's server half takes the choice (a slot it has not, ignored).
  if (CUnit* unit = OwnUnit(key)) unit->GetServer()->SetWeaponToDraw(choice);
  return 1;
}

int CPlayerServer::OnUnitStance() {
  int32_t key = 0;
  uint8_t mode = 0;
  if (!ReadKeyByte(Incoming(), key, mode)) return 0;
  if (mode > 3) return 1;
  // The ordered mode: the unit's rules decide when it can move so.
  if (CUnit* unit = OwnUnit(key, true)) unit->GetServer()->SetMoveMode(mode);
  return 1;
}

namespace {

// The unit of the list that acts: the nearest that can use the object from
// where it stands or from the end of its path there; when none can, the
// nearest of all.
CUnit* ChooseUser(CWorldServer& world, std::vector<CUnit*> units, CMapObject* object, int32_t order) {
  if (units.size() < 2) return units.empty() ? nullptr : units.front();
  SUnitCommand command;
  command.Clear();
  command.SetUseTarget(object, order);
  const Vec3 aim = object->m_Position;
  CUnit* fallback = nullptr;
  while (!units.empty()) {
    auto nearest = units.begin();
    float best = -1;
    for (auto it = units.begin(); it != units.end(); ++it) {
      const Vec3& at = (*it)->m_Position;
      const float dx = at.x - aim.x, dy = at.y - aim.y, dz = at.z - aim.z;
      const float d = dx * dx + dy * dy + dz * dz;
      if (best < 0 || d < best) {
        best = d;
        nearest = it;
      }
    }
    CUnit* unit = *nearest;
    if (!fallback) fallback = unit;
    CUnitServer* half = unit->GetServer();
    if (half && half->CanExecuteCommand(command)) return unit;
    Vec3 from = unit->m_Position;
    SUnitRoute route;
    if (world.m_AIMap.FindPath(unit, aim, route, 1000000.0f, 0))
      from = {route.endPoint[0] * 0.5f, route.endPoint[1] * 0.5f, 0};
    if (half && half->CanExecuteCommandFrom(command, from)) return unit;
    units.erase(nearest);
  }
  return fallback;
}

}  // namespace

int CPlayerServer::OnUnitsUseObject() {
  SUnitsUseObjectBody body;
  if (!body.Read(Incoming())) return 0;
  CWorldServer* world = ServerWorld(*this);
  CMapObject* object = world ? world->FindObject(body.object) : nullptr;
  if (!object) return 1;
  CUnit* chosen = ChooseUser(*world, OwnUnits(body.units), object, body.order);
  if (!chosen) return 1;
  OrderUnit(chosen,
            [&](CUMPlayer& m, CUnitAI& ai) { m.UseObject(ai, object, body.order, body.parameter, body.flag != 0); });
  return 1;
}

int CPlayerServer::OnReserved55() { return 0; }

int CPlayerServer::OnUnitPing() {
  int32_t key = 0, value = 0;
  if (!ReadKeyInt(Incoming(), key, value)) return 0;
  OwnUnit(key, true, true);
  return 1;
}

int CPlayerServer::OnUnitFollow() {
  int32_t key = 0, followed = 0;
  if (!ReadKeyInt(Incoming(), key, followed)) return 0;
  CWorldServer* world = ServerWorld(*this);
  if (CUnit* unit = OwnUnit(key, true, true)) {
    CUnit* target = world ? world->GetUnit(followed) : nullptr;
    OrderUnit(unit, [&](CUMPlayer& m, CUnitAI& ai) { m.SetFollowTarget(ai, target); });
  }
  return 1;
}

int CPlayerServer::OnUnitSwarm() {
  int32_t key = 0;
  uint8_t swarm = 0;
  if (!ReadKeyByte(Incoming(), key, swarm)) return 0;
  if (CUnit* unit = OwnUnit(key, true, true)) unit->SetSwarm(swarm);
  return 1;
}

int CPlayerServer::OnClientState() {
  float x = 0, y = 0;
  if (!ReadField(Incoming(), x) || !ReadField(Incoming(), y)) return 0;
  if (std::isfinite(x) && std::isfinite(y)) {
    m_ViewPoint.x = x;
    m_ViewPoint.y = y;
  }
  return 1;
}

int CPlayerServer::OnPartyUpdate() {
  CMemorySave image;
  if (!ReadLongBlock(Incoming(), image)) return 0;
  if (m_State != kInScreen || !m_Owner) return 1;
  CParty update;
  update.Init();
  if (!update.Load(image, false)) return 0;
  CParty& party = m_Owner->m_Party;
  // The server owns the heroes: no update changes their count or their units.
  if (update.m_Personages.size() != party.m_Personages.size()) return 0;
  for (size_t i = 0; i < party.m_Personages.size(); ++i)
    if (update.m_Personages[i].unitKey != party.m_Personages[i].unitKey) return 0;
  if (IsRemote()) {
    // A remote client brings back no more than the party held, less what
    // finished trades took from it, plus what they handed to it; otherwise
    // the host carries those trades out on its own image of the party.
    SCreditedGoods credited;
    TakeCreditedGoods(m_Owner, credited);
    if (const char* fault =
            CheckPartyUpdate(party, update, credited.received, credited.money, credited.given, credited.givenMoney)) {
      LogChannel(kLogNet) << "Refused the party of player " << m_Owner->Describe() << ": " << fault << std::endl;
      ApplyTradeCredit(party, credited.received, credited.money, credited.given, credited.givenMoney);
      SendParty();
      return 1;
    }
  }
  CGlobalVarTable variables = party.m_Variables;
  image.Seek(0);
  party.Load(image, false);
  party.m_Variables = variables;
  return 1;
}
