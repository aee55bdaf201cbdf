// The game session's network games: hosting and joining through the chat
// session, the base zone and the hosted mission, the network game's intro
// state built from the session's briefings and quest variables, and the files
// of the maps folder a host sends.
#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "foundation/BareName.h"
#include "foundation/GameSettings.h"
#include "foundation/LogChannels.h"
#include "foundation/TextManager.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/NetLog.h"
#include "platform/Files.h"
#include "platform/Net.h"
#include "rules/PartyRoster.h"
#include "world/GameSession.h"
#include "world/SaveBlock.h"
#include "world/ScenarioTable.h"
#include "world/SessionServices.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

constexpr int kHostedZonePort = 8000;
constexpr size_t kMaxHostName = 100;
// A client's state on the host when a hosted mission starts (in the zone is 3).
constexpr int32_t kMissionStartState = 6;

bool ServerLive() { return g_pChatServer && g_pChatServer->IsLive(); }
bool ClientLive() { return g_pChatClient && g_pChatClient->IsLive(); }

CChatCAppear* OwnAppearance() { return ClientLive() ? g_pChatClient->m_Appearance.Get() : nullptr; }

// The own appearance takes a state and is published again.
void SetOwnState(int32_t state) {
  if (CChatCAppear* own = OwnAppearance()) {
    own->m_Status = state;
    own->Changed();
  }
}

// The name of the game the chat client runs (its current quest), or "".
CString OwnGameName() {
  return ClientLive() && IsLinkObjectAlive(g_pChatClient->m_CurrentQuest) ? g_pChatClient->m_CurrentQuest->m_QuestName
                                                                          : CString();
}

// The name of the game the chat client joins (the host's zone), or "".
CString JoinedGameName() {
  return ClientLive() && IsLinkObjectAlive(g_pChatClient->m_Zone) ? g_pChatClient->m_Zone->m_ZoneName : CString();
}

void LogRefusedName(const char* what, const CString& name) {
  LogChannel(kLogNet) << "Refused " << what << " \"" << name << "\": no plain name" << std::endl;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hosting and joining

CParty& CGameSession::NetworkHeroParty() {
  if (!m_NetworkHeroParty) {
    m_NetworkHeroParty = std::make_unique<CParty>();
    m_NetworkHeroParty->Init();
  }
  return *m_NetworkHeroParty;
}

void CGameSession::HostGame(const char* serverName, int32_t maxPlayers, int32_t gameKind, const char* password,
                            int closed, int32_t gameValue) {
  LoadMissionQuests();
  g_pNetLog = &LogChannel(kLogNet);
  g_pChatServer = nullptr;
  g_pChatServer = new CChatServer(gameKind);
  g_pChatClient = nullptr;
  g_pChatClient = new CChatClient;
  // The server's own port. Without one another program holds the server
  // port, and connecting there would join its game as if it were ours.
  const uint16_t bound = g_pChatServer->GetSocket().GetBoundPort();
  if (!bound) {
    LogChannel(kLogNet) << "Cannot host: the server port " << g_LinkServerPort << " is not free" << std::endl;
    g_pChatServer = nullptr;
    return;
  }
  ConnectChatClient(LoopbackAddress(bound), password);
  g_pChatClient->m_Appearance->m_HostFlag = 1;
  g_pChatClient->m_Appearance->Changed();
  const CString name = serverName ? serverName : "";
  g_pChatServer->m_ServerName = name.empty() ? CString("Server") : name;
  g_pChatServer->m_MaxPlayers = maxPlayers;
  if (password && *password) g_pChatServer->SetPassword(password);
  g_pChatServer->SetMasterRegistration(closed == 0);
  g_pChatClient->m_Scenario = gameKind;
  g_pChatServer->m_GameValue = gameValue;
  PrepareNetworkPlayer();
}

void CGameSession::JoinGame() {
  g_pNetLog = &LogChannel(kLogNet);
  g_pChatServer = nullptr;
  g_pChatClient = nullptr;
  g_pChatClient = new CChatClient;
  PrepareNetworkPlayer();
}

void CGameSession::ConnectChatClient(const SNetAddress& address, const char* password) {
  if (!g_pChatClient) return;
  std::vector<uint8_t> login(20, 0);
  if (password) std::memcpy(login.data(), password, std::min<size_t>(std::strlen(password), login.size()));
  g_pChatClient->Connect(address, login);
}

void CGameSession::PrepareNetworkPlayer() {
  SelectDatabase(true);
  CParty& heroes = NetworkHeroParty();
  heroes.m_Variables.Clear();
  heroes.RemoveQuestItems();
  CChatCAppear* own = OwnAppearance();
  if (!own) return;
  if (heroes.m_Personages.size() == 1) {
    own->m_PlayerName = heroes.m_Personages.front().displayName;
    own->m_HeroName = heroes.m_Personages.front().prototypeName;
  } else {
    own->m_PlayerName = "Bug";
    own->m_HeroName = "Human Hero";
  }
  own->m_Status = 1;
  own->Changed();
}

// ---------------------------------------------------------------------------
// The base zone and the mission

int CGameSession::StartNetworkGame(const char* name, CString* why) {
  SessionServices().RequestPopAll();
  const CString game = name ? name : "";
  if (!IsBareName(game)) {
    LogRefusedName("network game", game);
    return 0;
  }
  const SScenarioZone* zone = g_ScenarioTable.FindZone(game.c_str());
  if (!zone || zone->kind != SScenarioZone::kGame) return 0;
  g_WorldServer.CloseGame();
  if (plat::FileExists(ZoneStatePath(game))) {
    if (!RestoreZoneState(game, nullptr, why)) return 0;
  } else {
    const CString map = zone->resA + ".mpr", objects = zone->resB + ".mob";
    if (!g_WorldServer.NewZone(map.c_str(), objects.c_str(), game.c_str())) return 0;
    g_WorldServer.SetTimeOfDay(4.0f);
  }
  // Every exit leads back to the base zone.
  std::vector<SZoneExit> exits = zone->exits;
  for (SZoneExit& exit : exits) exit.targetZone = "MPGame1";
  g_WorldServer.SetZoneExits(exits);
  g_WorldServer.SetWeatherSetting(zone->weather);
  g_WorldServer.SetSky(zone->sky);
  g_WorldServer.SetZoneMode(CWorldServer::kZoneGame);
  g_WorldServer.SetGameKind(CWorldServer::kGameHosted);
  g_GameSettings.m_DrawVisibleOnly = 1;

  if (ServerLive()) {
    std::string host;
    if (plat::GetHostName(host)) {
      if (host.size() > kMaxHostName) host.resize(kMaxHostName);
      CChatZone* announced = new CChatZone;
      announced->m_Address = host + ":" + std::to_string(kHostedZonePort);
      announced->m_ZoneName = game;
      g_pChatServer->SetZone(announced);
      g_pChatServer->NotifyAllClients(8, game);
      // The mission's own objects, when it brings a file of them.
      const CString extra = game + ".mob";
      if (plat::FileExists(CWorldServer::MakeZonePath(extra.c_str()))) g_WorldServer.LoadMap(extra.c_str());
    }
  }
  return 1;
}

void CGameSession::BeginHostedGame(const char* name) {
  const CString game = name ? name : "";
  if (!game.empty() && !IsBareName(game)) {
    LogRefusedName("hosted game", game);
    return;
  }
  ClearFolder(g_WorkPath + "saves\\current\\");
  m_HostedGameName = game;
  if (ServerLive() && !ClientLive() && !game.empty()) StartNetworkGame(game.c_str());
}

CString CGameSession::GetNetworkBaseZone() const {
  switch (g_pChatClient ? g_pChatClient->m_Scenario : 0) {
    case 1: return "bz2mpg";
    case 2: return "bz3mpg";
    case 3: return "bz4mpg";
    default: return "bz1mpg";
  }
}

void CGameSession::StartNetworkBase() {
  g_PartyRoster.NewMultiplayerGame();
  CParty& heroes = NetworkHeroParty();
  if (heroes.m_Personages.size() == 1) heroes.m_Personages.front().unitKey = kBaseZoneHeroKey;
  const CString base = GetNetworkBaseZone();
  heroes.m_ZoneName = base;
  SetPartyVar(heroes, "z.MPGame1", 1);
  g_PartyRoster.StoreParty(heroes);
  m_PendingAction = kGoToZone;
  m_Name = base;
  m_Autoplay = 0;
  m_InMission = 0;
  SetOwnState(1);
  SessionServices().SetNetworkGameFlag(true);
}

void CGameSession::ToggleMission() {
  if (!IsNetworkGame()) return;
  if (m_InMission) {
    SetOwnState(1);
    SessionServices().RequestPopAll();
    if (CPlayerClient* player = g_WorldClient.GetPlayerClient())
      player->SendTravelToZone(GetNetworkBaseZone().c_str(), 0);
    if (ServerLive()) {
      if (g_pChatServer->m_Zone) g_pChatServer->NotifyAllClients(9, g_pChatServer->m_Zone->m_ZoneName);
      g_pChatServer->SetZone(nullptr);
    }
    m_InMission = 0;
    return;
  }
  // A hosted mission starts: every client is out of the game until it
  // reports itself in the zone again, so no link of an earlier mission
  // carries a game connection into this one.
  if (ServerLive())
    for (CObj<CChatPerson>& person : g_pChatServer->m_Persons)
      if (IsLinkObjectAlive(person)) {
        person->m_Status = kMissionStartState;
        person->Changed();
      }
  CParty party;
  CPlayer* first = ServerFirstPlayer();
  if (first && !first->m_Party.m_Personages.empty()) {
    g_WorldServer.RefreshPartyFromUnits(first);  // the heroes as they are now
    party.CopyFrom(first->m_Party);
  } else
    party.CopyFrom(NetworkHeroParty());
  party.m_ZoneName = m_HostedGameName;
  SetOwnState(3);
  if (ServerLive()) {
    m_PendingAction = kHost;
    m_Name = m_HostedGameName;
  } else {
    const CString joined = JoinedGameName();
    if (joined.empty()) {
      m_InMission = 1;
      return;
    }
    party.m_ZoneName = joined;
    m_PendingAction = kJoin;
    m_Name = joined;
  }
  if (!m_Party) m_Party = std::make_unique<CParty>();
  m_Party->CopyFrom(party);
  m_InMission = 1;
}

void CGameSession::UpdateMissionVariable() {
  if (!ClientLive()) return;
  CParty* party = GetParty();
  if (!party) return;
  bool closed;
  if (!ServerLive())
    closed = !JoinedGameName().empty();
  else if (!m_InMission)
    closed = !OwnGameName().empty();
  else
    closed = g_WorldServer.FindPlayer(1) == nullptr;  // at most one player
  SetPartyVar(*party, "z.MPGame1", closed ? 0.0f : 1.0f);
}

CString CGameSession::GetNetworkGameQuestText() {
  CString game = OwnGameName();
  if (game.empty() && ServerLive() && g_pChatServer->m_Zone) game = g_pChatServer->m_Zone->m_ZoneName;
  CTextManager* texts = g_WorldClient.GetTextManager();
  if (game.empty() || !texts || !texts->OpenText(("quest " + game).c_str())) return CString();
  CString line;
  texts->ReadLine(line, 0);
  texts->CloseText();
  return line;
}

// ---------------------------------------------------------------------------
// The intro state of a network game

void CGameSession::StartNetworkIntro() {
  if (!IsNetworkGame()) return;
  UnloadMissionTexts();
  CParty* party = GetParty();
  CGlobalVarTable known;
  if (party) {
    known = party->m_Variables;
    const float constructor = PartyVar(*party, "constr.current");
    party->m_Variables.Clear();
    SetPartyVar(*party, "constr.current", constructor);
  }
  const CString own = OwnGameName();
  if (!own.empty()) LoadMissionText(own.c_str());

  static const char* const kIntroVariables[] = {"b.smith.constr_1", "b.Shopper.constr_3", "b.kuzn.constr_4",
                                                "b.golem.constr_5"};
  static const char* const kIntros[] = {"intro_1", "intro_2", "intro_3", "intro_4"};
  const int32_t kind = g_pChatClient->m_Scenario;
  const CString intro = kind >= 0 && kind < 4 ? kIntros[kind] : "";
  if (party) {
    if (!intro.empty()) SetPartyVar(*party, kIntroVariables[kind], 1);
    for (const char* suffix : {"q", "k"}) {
      const CString variable = MakeBriefingVariable((intro + suffix).c_str());
      SetPartyVar(*party, variable.c_str(), std::max(PartyVar(*party, variable.c_str()), 1.0f));
    }
  }
  for (const CPtr<CChatAvailableBriefing>& briefing : g_pChatClient->m_Briefings)
    if (IsLinkObjectAlive(briefing)) MarkBriefingHeard(briefing->m_Name.c_str());

  std::vector<SQuestEntry> entries;
  for (const CPtr<CChatGlobalVar>& variable : g_pChatClient->m_Variables) {
    if (!IsLinkObjectAlive(variable)) continue;
    entries.push_back({variable->m_Name, variable->m_Value, uint32_t(variable->m_Serial)});
    const CString& name = variable->m_Name;
    if (name.compare(0, 2, "q.") != 0) continue;
    const size_t end = name.find('.', 2);
    ReadQuestRegistry(name.substr(2, end == CString::npos ? CString::npos : end - 2).c_str());
  }
  // In play: the local player is in the mission.
  const bool inPlay = g_WorldClient.GetLocalPlayerState() == CWorldClient::kStateMission;
  SequenceQuestVariables(entries, inPlay);
  // A shared variable whose change still waits for its turn keeps the value
  // the party knew before the clearing above: a refresh while an entry is
  // missing must not take from the party what it had (a person's topics
  // vanished until the session's next change).
  if (party && inPlay)
    for (const SQuestEntry& entry : entries)
      if (entry.sequence > m_QuestNext && known.Get(entry.name) != 0)
        SetPartyVar(*party, entry.name.c_str(), known.Get(entry.name));
  UpdateMissionVariable();
}

void CGameSession::RefreshPartyData() {
  if (!IsNetworkGame() || !m_NetworkWorldLink) return;
  CParty& heroes = NetworkHeroParty();
  if (CParty* party = GetParty()) heroes.CopyFrom(*party);
  g_PartyRoster.StoreParty(heroes);
  if (!m_NetworkHeroFile.empty() && !heroes.SaveToFile(g_WorkPath + "mp\\", m_NetworkHeroFile))
    LogChannel(kLogNet) << "Hero file not written: " << plat::GetLastFileError() << std::endl;
  StartNetworkIntro();
}

void CGameSession::RefreshNetworkIntro() {
  if (!IsNetworkGame()) return;
  StartNetworkIntro();
  if (CChatCAppear* own = OwnAppearance(); own && own->m_Status == 3) SetOwnState(0);
}

// ---------------------------------------------------------------------------
// Maps files, the mission's end, leaving and chat commands

bool CGameSession::MapsFileExists(const char* name) {
  const CString file = name ? name : "";
  return IsBareName(file) && plat::FileExists(CWorldBase::GetMapsPath() + file);
}

bool CGameSession::WriteMapsFile(const char* name, const std::vector<uint8_t>& bytes) {
  const CString file = name ? name : "";
  if (!IsBareName(file)) {
    LogRefusedName("maps file", file);
    return false;
  }
  return WriteMapFileSafely(CWorldBase::GetMapsPath(), file, bytes);
}

bool CGameSession::EndNetworkMission(const char* name) {
  // The running quest ends; the hosted game's zone stays for its players
  // until the leader collects the reward.
  return ServerLive() && g_pChatServer->OfferQuestCompletion(name ? name : "");
}

void CGameSession::LeaveGame(int32_t exit) {
  if (IsNetworkGame()) {
    ToggleMission();
    return;
  }
  if (CPlayerClient* player = g_WorldClient.GetPlayerClient()) player->SendTravelByExit(exit);
}

void CGameSession::SendChatCommand(const char* text) {
  if (IsNetworkGame()) g_pChatClient->SendCommand(1, text ? text : "");
}
