// Network games of the game session on the in-memory network (ephemeral
// ports, nothing leaves the process): hosting into the base zone and the
// mission and back, joining through the chat link or falling back to the
// base zone, the intro state from the session's objects, and what a host may
// name.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "net/MemoryTransport.h"
#include "net/NetLog.h"
#include "tests/world/GameSessionFixture.h"
#include "world/SessionChatGame.h"

namespace {

// Base zone bz1mpg (a briefing zone) and the mission quest1 (a game zone,
// with an object file of its own), besides the session fixture's zones.
class NetworkSessionTest : public GameSessionTest {
 protected:
  void SetUp() override {
    GameSessionTest::SetUp();
    for (const char* zone : {"zoneBase", "zoneQ"}) {
      const CString base = CString("maps\\") + zone;
      ASSERT_TRUE(CServerWorkFolder::WriteFlatZone((base + ".mpr").c_str()));
      ASSERT_TRUE(CServerWorkFolder::WriteFile((base + ".grp").c_str(), CServerWorkFolder::FlatZoneGraph()));
      ASSERT_TRUE(CServerWorkFolder::WriteStoneFile((base + ".mob").c_str(), 0, 1));
    }
    ASSERT_TRUE(CServerWorkFolder::WriteStoneFile("maps\\quest1.mob", 10, 1));
    AddZone("bz1mpg", "zoneBase", "zediv", SScenarioZone::kBrief, "quest1");
    AddZone("quest1", "zoneQ", "zediv", SScenarioZone::kGame, "bz1mpg");
    SetLinkTransportFactory(network.Factory());
    g_LinkServerPort = 0;
    g_pNetLog = &log;
    InstallSessionChatGame();
  }
  void TearDown() override {
    RemoveSessionChatGame();
    remote = nullptr;
    g_pChatServer = nullptr;
    g_pChatClient = nullptr;
    g_pNetLog = nullptr;
    SetLinkTransportFactory({});
    g_LinkServerPort = kDefaultServerPort;
    GameSessionTest::TearDown();
  }

  // Steps the chat endpoints until done() holds, at most 10 s of session time.
  bool Settle(const std::function<bool()>& done) {
    for (int i = 0; i < 640 && !done(); ++i) {
      if (g_pChatServer) g_pChatServer->Update(1.0 / 64);
      if (remote) remote->Update(1.0 / 64);
      if (g_pChatClient) g_pChatClient->Update(1.0 / 64);
    }
    return done();
  }
  static CChatCAppear& Own() { return *g_pChatClient->m_Appearance; }
  static CPlayerClient& Player() { return *g_WorldClient.GetPlayerClient(); }
  static float LocalVar(const char* name) { return g_GameSession.GetPartyVar(name); }

  CMemoryNetwork network;
  std::ostringstream log;
  // A host in another process, for the joining tests.
  CPtr<CChatServer> remote;
};

}  // namespace

TEST_F(NetworkSessionTest, AHostGoesFromTheBaseZoneIntoItsMissionAndBack) {
  g_GameSession.HostGame("", 4, 0, "", 1, 77);
  EXPECT_EQ(g_pChatServer->m_ServerName, "Server");
  EXPECT_EQ(g_pChatServer->m_MaxPlayers, 4);
  EXPECT_EQ(g_pChatServer->m_GameValue, 77);
  EXPECT_EQ(Own().m_HostFlag, 1);
  EXPECT_EQ(Own().m_HeroName, "Human Hero") << "a hero party without one hero";
  EXPECT_EQ(CurrentRuleArchive(), "databaseLMP.res");

  // The own client logs in: the way into the base zone is queued.
  ASSERT_TRUE(Settle([] { return g_pChatClient->m_State == CCSClient::kActive; }));
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kGoToZone);
  EXPECT_EQ(g_GameSession.m_Name, "bz1mpg");
  EXPECT_TRUE(Services().networkGameFlag);
  g_GameSession.RunPendingAction();
  EXPECT_EQ(g_WorldServer.m_ZoneName, "bz1mpg");
  EXPECT_EQ(g_WorldServer.GetZoneMode(), CWorldServer::kZoneBriefing);

  // The leader starts the quest; leaving the base zone hosts its mission.
  g_pChatServer->StartQuest("quest1");
  EXPECT_EQ(g_GameSession.m_HostedGameName, "quest1");
  g_GameSession.LeaveGame(0);
  EXPECT_EQ(Own().m_Status, 3);
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kHost);
  g_GameSession.RunPendingAction();
  EXPECT_EQ(g_WorldServer.m_ZoneName, "quest1");
  EXPECT_EQ(g_WorldServer.GetGameKind(), CWorldServer::kGameHosted);
  EXPECT_EQ(g_WorldServer.GetZoneMode(), CWorldServer::kZoneGame);
  for (const SZoneExit& exit : g_WorldServer.GetZoneExits()) EXPECT_EQ(exit.targetZone, "MPGame1");
  EXPECT_NE(g_WorldServer.GetObject(110), nullptr) << "the mission's own objects";
  ASSERT_TRUE(g_pChatServer->m_Zone);
  EXPECT_EQ(g_pChatServer->m_Zone->m_ZoneName, "quest1");
  EXPECT_EQ(g_pChatServer->m_Zone->m_Address.substr(g_pChatServer->m_Zone->m_Address.size() - 5), ":8000");
  EXPECT_EQ(Player().m_UploadParty, 1);
  EXPECT_EQ(g_WorldClient.GetLocalPlayer()->m_Party.m_ZoneName, "quest1");
  EXPECT_FALSE(g_WorldClient.IsConnectionLost());

  // The world script reports the quest's goal reached: its completion is
  // offered, and the hosted game runs on for the players in it.
  EXPECT_FALSE(g_GameSession.EndNetworkMission("quest2"));
  EXPECT_TRUE(g_GameSession.EndNetworkMission("quest1"));
  EXPECT_TRUE(g_pChatServer->IsBriefingAvailable("quest1_3"));
  EXPECT_EQ(g_pChatServer->m_CurrentQuest.Get(), nullptr);
  ASSERT_TRUE(g_pChatServer->m_Zone);
  EXPECT_EQ(g_pChatServer->m_Zone->m_ZoneName, "quest1");

  // Travel out of the hosted mission keeps its state for the next start.
  g_GameSession.LeaveGame(0);
  EXPECT_EQ(Own().m_Status, 1);
  EXPECT_EQ(g_pChatServer->m_Zone.Get(), nullptr);
  EXPECT_EQ(WrittenIds(Player()).back(), CS_TravelToZone);
  g_GameSession.QueueGoToZone("bz1mpg");
  g_GameSession.RunPendingAction();
  EXPECT_TRUE(plat::FileExists(ZoneStatePath("quest1")));
  EXPECT_EQ(g_GameSession.StartNetworkGame("quest1"), 1);
  EXPECT_NE(g_WorldServer.GetObject(100), nullptr) << "restored";

  // A kept state whose clock cannot run is refused, naming the file and why.
  const std::string kept = WithZoneStateClock(Read(ZoneStatePath("quest1")), 12.0f, 1e-45f);
  ASSERT_TRUE(plat::WriteWholeFile(ZoneStatePath("quest1"), kept.data(), kept.size()));
  Services().calls.clear();
  CParty party;
  party.Init();
  g_GameSession.QueueHost("quest1", party);
  g_GameSession.RunPendingAction();
  const CStringArray printed = Services().Calls("print");
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].find("print Zone not entered: the hosted game's zone \"quest1\" cannot be built: "
                            "saves\\current\\quest1.sav: its zone state was refused: its clock cannot run"),
            0u)
      << printed[0];
}

// Starting a hosted mission puts every client of the session out of the
// game until it reports itself in the zone again: a link is not taken into
// the new mission's game on the word of an earlier one.
TEST_F(NetworkSessionTest, AHostedMissionStartsWithEveryClientOutOfTheGame) {
  g_GameSession.HostGame("", 4, 0, "", 1, 0);
  ASSERT_TRUE(Settle([] { return g_pChatClient->m_State == CCSClient::kActive; }));
  g_GameSession.RunPendingAction();
  ASSERT_EQ(g_WorldServer.m_ZoneName, "bz1mpg");
  ASSERT_TRUE(
      Settle([] { return g_pChatServer->m_Persons.size() == 1 && g_pChatServer->m_Persons.front()->m_Status == 1; }));
  CChatPerson& person = *g_pChatServer->m_Persons.front();
  const CCSLink* link = g_pChatServer->FindLinkOfPerson(&person);
  person.m_Status = 3;  // as an earlier mission left it
  ASSERT_TRUE(g_pChatServer->IsLinkInGame(link));
  const int32_t change = person.m_ChangeNumber;

  g_pChatServer->StartQuest("quest1");
  g_GameSession.LeaveGame(0);
  EXPECT_EQ(person.m_Status, 6);
  EXPECT_GT(person.m_ChangeNumber, change) << "published anew";
  EXPECT_FALSE(g_pChatServer->IsLinkInGame(link));
  // Its client says it is in the zone: in the game again.
  EXPECT_TRUE(Settle([&] { return person.m_Status == 3; }));
  EXPECT_TRUE(g_pChatServer->IsLinkInGame(link));
}

TEST_F(NetworkSessionTest, TheMissionTakesTheServerPlayersPartyWhenItHasHeroes) {
  g_GameSession.HostGame("", 4, 0, "", 1, 0);
  ASSERT_TRUE(Settle([] { return g_pChatClient->m_State == CCSClient::kActive; }));
  g_GameSession.RunPendingAction();
  ASSERT_EQ(g_WorldServer.m_ZoneName, "bz1mpg");
  g_pChatServer->StartQuest("quest1");
  CPlayer* made = nullptr;
  CPlayer* first = ServerFirstPlayer();
  if (!first) first = made = g_WorldServer.GetPlayerManager()->NewPlayer();
  ASSERT_NE(first, nullptr);
  first->m_Party.Init();
  first->m_Party.m_Personages.emplace_back().displayName = "Ayla";
  first->m_Party.m_Money = 31;
  CItem* held = g_WorldServer.CreateItemByName("cap.iron");
  ASSERT_NE(held, nullptr);
  first->AddObjects({held}, 0);
  g_GameSession.LeaveGame(0);
  if (made) made->Release();
  CParty* party = g_GameSession.m_Party.get();
  ASSERT_NE(party, nullptr);
  ASSERT_EQ(party->m_Personages.size(), 1u);
  EXPECT_EQ(party->m_Personages[0].displayName, "Ayla");
  EXPECT_EQ(party->m_Money, 31);
  EXPECT_EQ(party->m_Inventory.size(), 1u) << "refreshed from the world first: the item held there";
  EXPECT_EQ(party->m_ZoneName, "quest1") << "bound for the hosted game";
}

// A session can start while the main menu's login is still on its way: the
// empty party that world sends must not become the network hero's.
TEST_F(NetworkSessionTest, AMainMenuPartyStillOnItsWayLeavesTheHeroAlone) {
  Run(CGameSession::kMainMenu);
  auto answered = [] {
    auto* player = dynamic_cast<CPlayer*>(g_WorldServer.FindPlayer(0));
    auto* half = player ? dynamic_cast<CPlayerServer*>(player->GetSpecific()) : nullptr;
    return half && half->GetState() != CPlayerServer::kAwaitingLogin;
  };
  for (int i = 0; i < 8 && !answered(); ++i) {
    g_WorldClient.Segment();
    g_WorldServer.Segment();
  }
  ASSERT_TRUE(answered()) << "the login's answer is on its way";
  ASSERT_FALSE(g_WorldClient.IsInPlay());
  g_GameSession.NetworkHeroParty().AddPersonage("hero", "Human Hero", "Hero");
  g_GameSession.HostGame("", 4, 0, "", 1, 0);
  ASSERT_TRUE(Settle([] { return g_pChatClient->m_State == CCSClient::kActive; }));
  ASSERT_EQ(g_GameSession.m_PendingAction, CGameSession::kGoToZone);

  g_WorldClient.Segment();  // the main menu's answer and its empty party
  EXPECT_TRUE(g_WorldClient.IsInPlay());
  ASSERT_EQ(g_GameSession.NetworkHeroParty().m_Personages.size(), 1u);
  EXPECT_EQ(g_GameSession.NetworkHeroParty().m_Personages.front().prototypeName, "Human Hero");
  g_GameSession.RunPendingAction();
  EXPECT_EQ(g_WorldServer.m_ZoneName, "bz1mpg") << "the base zone, not the main menu party's none";
}

// Another game holds the server port: hosting makes no game and joins
// nobody, rather than logging into the other game as if it were its own.
TEST_F(NetworkSessionTest, AHostWhosePortIsTakenJoinsNobody) {
  remote = new CChatServer(0);
  g_LinkServerPort = remote->GetSocket().GetBoundPort();
  ASSERT_NE(g_LinkServerPort, 0);
  g_GameSession.HostGame("Mine", 4, 0, "", 1, 0);
  EXPECT_EQ(g_pChatServer.Get(), nullptr);
  ASSERT_NE(g_pChatClient.Get(), nullptr);
  EXPECT_FALSE(Settle([] { return g_pChatClient->m_State != CCSClient::kIdle; })) << "it never connects";
  EXPECT_TRUE(remote->m_Persons.empty()) << "the other game saw no login";
}

TEST_F(NetworkSessionTest, PasswordsAreCutToTwentyBytesOnBothEnds) {
  g_GameSession.HostGame("Mine", 4, 2, "abcdefghijklmnopqrstuvwxyz", 1, 0);
  EXPECT_EQ(g_pChatClient->m_LoginData.size(), 20u);
  EXPECT_TRUE(Settle([] { return g_pChatClient->m_State == CCSClient::kActive; })) << "the host's own login";
  EXPECT_EQ(g_GameSession.GetNetworkBaseZone(), "bz3mpg");
}

TEST_F(NetworkSessionTest, AJoiningClientConnectsThroughTheLinkOrFallsBackToTheBase) {
  remote = new CChatServer(0);
  CChatZone* zone = new CChatZone;
  zone->m_ZoneName = "quest1";
  remote->SetZone(zone);
  g_GameSession.JoinGame();
  EXPECT_EQ(g_pChatServer.Get(), nullptr);
  ASSERT_TRUE(g_GameSession.IsNetworkGame());

  // Without a link the join falls back to the base zone, queued for the next frame.
  CParty party;
  party.Init();
  g_GameSession.QueueJoin("quest1", party);
  g_GameSession.RunPendingAction();
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kGoToZone);
  EXPECT_EQ(g_GameSession.m_Name, "bz1mpg");
  g_GameSession.RunPendingAction();
  EXPECT_EQ(g_WorldServer.m_ZoneName, "bz1mpg");

  g_GameSession.ConnectChatClient(LoopbackAddress(remote->GetSocket().GetBoundPort()), "");
  ASSERT_TRUE(Settle([] { return g_pChatClient->m_State == CCSClient::kActive && g_pChatClient->m_Zone; }));
  g_GameSession.UpdateMissionVariable();
  EXPECT_EQ(LocalVar("z.MPGame1"), 0.0f) << "closed while a game is joined";
  g_GameSession.LeaveGame(0);
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kJoin);
  EXPECT_EQ(g_GameSession.m_Name, "quest1");
  g_GameSession.RunPendingAction();
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone) << "joined, no fallback";
  EXPECT_FALSE(g_WorldClient.IsConnectionLost()) << "a chat connection over the link";
  EXPECT_EQ(Player().m_UploadParty, 1);
  EXPECT_EQ(g_WorldClient.GetLocalPlayer()->m_Party.m_ZoneName, "quest1");
}

TEST_F(NetworkSessionTest, HostedGamesAndFilesTakeOnlyPlainNames) {
  g_GameSession.HostGame("", 4, 0, "", 1, 0);
  for (const char* name : {"..\\quest1", "a/b", ".hidden", "c:x"}) {
    SCOPED_TRACE(name);
    g_GameSession.BeginHostedGame("quest1");
    g_GameSession.BeginHostedGame(name);
    EXPECT_EQ(g_GameSession.m_HostedGameName, "quest1") << "refused, nothing changed";
    EXPECT_EQ(g_GameSession.StartNetworkGame(name), 0);
    EXPECT_FALSE(g_GameSession.WriteMapsFile(name, {1, 2, 3}));
    EXPECT_FALSE(g_GameSession.MapsFileExists(name));
  }
  EXPECT_TRUE(g_GameSession.WriteMapsFile("x.mq", {1, 2, 3}));
  EXPECT_TRUE(g_GameSession.MapsFileExists("x.mq"));
  g_GameSession.BeginHostedGame("");
  EXPECT_EQ(g_GameSession.m_HostedGameName, "") << "an empty name forgets the game";

  // A game that is no game zone of the table fails as an unbuildable zone;
  // the network session and the zone mode stay as they were.
  ASSERT_TRUE(g_GameSession.IsNetworkGame());
  const int32_t mode = g_WorldServer.GetZoneMode();
  CParty party;
  party.Init();
  g_GameSession.QueueHost("bz1mpg", party);
  g_GameSession.RunPendingAction();
  EXPECT_EQ(g_GameSession.m_Busy, 1);
  EXPECT_EQ(Services().Calls("box"), CStringArray{"box error_zone_1 error_zone_2 now"}) << "no zone's screen follows";
  EXPECT_TRUE(g_GameSession.IsNetworkGame());
  EXPECT_NE(g_pChatServer.Get(), nullptr);
  EXPECT_EQ(g_WorldServer.GetZoneMode(), mode);
}

TEST(NetworkBaseZoneTest, FollowsTheGameKindOfTheChatClient) {
  const std::pair<int32_t, const char*> cases[] = {{0, "bz1mpg"}, {1, "bz2mpg"}, {2, "bz3mpg"},
                                                   {3, "bz4mpg"}, {4, "bz1mpg"}, {-1, "bz1mpg"}};
  CMemoryNetwork network;
  SetLinkTransportFactory(network.Factory());
  g_pChatClient = new CChatClient;
  for (const auto& [kind, zone] : cases) {
    g_pChatClient->m_Scenario = kind;
    EXPECT_EQ(g_GameSession.GetNetworkBaseZone(), zone) << kind;
  }
  g_pChatClient = nullptr;
  EXPECT_EQ(g_GameSession.GetNetworkBaseZone(), "bz1mpg");
  SetLinkTransportFactory({});
}

TEST_F(NetworkSessionTest, TheMissionVariableFollowsHostJoinerAndMission) {
  g_pChatClient = new CChatClient;
  auto with = [](bool server, bool inMission, bool zone, bool quest) {
    g_pChatServer = server ? new CChatServer(0) : nullptr;
    g_GameSession.m_InMission = inMission;
    g_pChatClient->m_Zone = zone ? new CChatZone : nullptr;
    if (zone) g_pChatClient->m_Zone->m_ZoneName = "quest1";
    g_pChatClient->m_CurrentQuest = quest ? new CChatCurrentQuest : nullptr;
    if (quest) g_pChatClient->m_CurrentQuest->m_QuestName = "quest1";
    g_GameSession.UpdateMissionVariable();
    return LocalVar("z.MPGame1");
  };
  EXPECT_EQ(with(false, false, true, false), 0.0f) << "a joiner with a joined game";
  EXPECT_EQ(with(false, false, false, true), 1.0f) << "a joiner without one";
  EXPECT_EQ(with(true, false, false, true), 0.0f) << "a host outside the mission with its game";
  EXPECT_EQ(with(true, false, true, false), 1.0f) << "a host outside the mission without one";
  EXPECT_EQ(with(true, true, false, true), 0.0f) << "a host alone in the mission";
}

TEST_F(NetworkSessionTest, TheIntroStateComesFromTheSessionsBriefingsAndVariables) {
  g_pChatClient = new CChatClient;
  g_pChatClient->m_Scenario = 1;
  // In the base zone: out of play, though the client half is in the zone.
  Player().SetState(CPlayerClient::kInZone);
  g_WorldClient.GetLocalPlayer()->m_ScreenId = CWorldClient::kStateTown;
  CParty& party = *g_GameSession.GetParty();
  SetPartyVar(party, "constr.current", 3);
  SetPartyVar(party, "stale", 1);
  for (const char* name : {"welcome", "quest1_2"}) {
    CChatAvailableBriefing* briefing = new CChatAvailableBriefing;
    briefing->m_Name = name;
    g_pChatClient->m_Briefings.emplace_back(briefing);
  }
  int32_t serial = 0;
  for (const char* name : {"q.quest1.door", "plain"}) {
    CChatGlobalVar* variable = new CChatGlobalVar;
    variable->m_Name = name;
    variable->m_Value = 2;
    variable->m_Serial = serial++;
    g_pChatClient->m_Variables.emplace_back(variable);
  }
  g_GameSession.StartNetworkIntro();
  EXPECT_EQ(LocalVar("constr.current"), 3.0f) << "kept";
  EXPECT_EQ(LocalVar("stale"), 0.0f) << "cleared";
  EXPECT_EQ(LocalVar("b.Shopper.constr_3"), 1.0f) << "the intro of game kind 1";
  EXPECT_EQ(LocalVar("b.elder.intro_2q"), 1.0f);
  EXPECT_EQ(LocalVar("b.elder.intro_2k"), 1.0f);
  EXPECT_EQ(LocalVar("b.elder.welcome"), 1.0f) << "heard";
  EXPECT_EQ(LocalVar("b.elder.quest1_2"), 1.0f);
  EXPECT_EQ(LocalVar("q.quest1.door"), 2.0f) << "written while out of play";
  EXPECT_EQ(LocalVar("plain"), 2.0f);
  EXPECT_EQ(g_GameSession.m_QuestSeen, 1u);
  EXPECT_EQ(g_GameSession.m_QuestNext, 0u) << "out of play the sequence starts again";
  EXPECT_EQ(LocalVar("z.MPGame1"), 1.0f) << "the mission variable follows";
}

TEST_F(NetworkSessionTest, AVariableWhoseChangeWaitsItsTurnKeepsTheValueThePartyKnew) {
  g_pChatClient = new CChatClient;
  g_pChatClient->m_Scenario = 0;
  // In play: in the mission, with a screen asked for and not yet shown.
  g_WorldClient.GetLocalPlayer()->m_ScreenId = CWorldClient::kStateMission;
  Player().SetState(CPlayerClient::kInScreen);
  CParty& party = *g_GameSession.GetParty();
  const auto share = [](const char* name, float value, int32_t serial) {
    for (const CPtr<CChatGlobalVar>& variable : g_pChatClient->m_Variables)
      if (variable->m_Name == name) {
        variable->m_Value = value;
        variable->m_Serial = serial;
        return;
      }
    CChatGlobalVar* variable = new CChatGlobalVar;
    variable->m_Name = name;
    variable->m_Value = value;
    variable->m_Serial = serial;
    g_pChatClient->m_Variables.emplace_back(variable);
  };
  // The party knows the elder's topics and the door, entries 8 to 10.
  share("b.elder.welcome", 1, 8);
  share("b.elder.constr_1", 1, 9);
  share("q.quest1.door", 1, 10);
  g_GameSession.m_QuestNext = g_GameSession.m_QuestSeen = 8;
  g_GameSession.StartNetworkIntro();
  ASSERT_EQ(g_GameSession.m_QuestNext, 11u);
  EXPECT_EQ(LocalVar("b.elder.welcome"), 1.0f);
  EXPECT_EQ(LocalVar("b.elder.constr_1"), 1.0f);

  // The session sets them again, and entry 11 never comes (another
  // variable's, changed since): the newer entries wait their turn, and the
  // party keeps what it knew of them meanwhile.
  share("b.elder.welcome", 1, 12);
  share("b.elder.constr_1", 1, 13);
  share("q.quest1.door", 2, 14);
  share("q.quest1.gate", 1, 15);
  g_GameSession.StartNetworkIntro();
  EXPECT_EQ(g_GameSession.m_QuestNext, 11u);
  EXPECT_EQ(LocalVar("b.elder.welcome"), 1.0f);
  EXPECT_EQ(LocalVar("b.elder.constr_1"), 1.0f);
  EXPECT_EQ(LocalVar("q.quest1.door"), 1.0f) << "the new value waits its turn";
  EXPECT_EQ(LocalVar("q.quest1.gate"), 0.0f) << "what the party never knew waits too";
  EXPECT_EQ(LocalVar("b.elder.intro_1k"), 1.0f) << "the intro is set as ever";

  // The next refresh finds the party far behind and applies the rest.
  g_GameSession.StartNetworkIntro();
  EXPECT_EQ(g_GameSession.m_QuestNext, 16u);
  EXPECT_EQ(LocalVar("q.quest1.door"), 2.0f);
  EXPECT_EQ(LocalVar("q.quest1.gate"), 1.0f);
  EXPECT_EQ(party.m_Variables.Get("b.elder.constr_1"), 1.0f);
}
