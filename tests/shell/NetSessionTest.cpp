// The shell's hooks into the chat session: the tick's session step and the
// console's chat-layer commands.
#include "shell/NetSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <tuple>

#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/MemoryTransport.h"
#include "net/Player.h"
#include "objects/AckDatabase.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "platform/Paths.h"
#include "shell/DebugInfoSystem.h"
#include "shell/VisualizatorPart.h"
#include "foundation/Connection.h"
#include "foundation/LogChannels.h"
#include "foundation/MemorySave.h"
#include "interface/I3DScreen.h"
#include "interface/Interface3D.h"
#include "shell/Console.h"
#include "tests/shell/ShellTestUtil.h"
#include "world/GameSession.h"
#include "world/SessionServices.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

// Fixture for tests of the shell's session hooks. It routes links through an in-memory network and
// starts with the debug commands locked. The transport factory, server port and link rates are
// process-wide globals, so TearDown puts them back for the tests that follow.
class NetSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    SetLinkTransportFactory(network.Factory());
    g_LinkServerPort = 0;
    InstallNetSession();
    g_DebugCommandsUnlocked = false;
  }
  void TearDown() override {
    // The chat endpoints a test creates in the globals are not deleted by the tests themselves.
    // Cleanup is left to these two calls, made while the memory transport is still installed.
    CloseNetSession();
    ResetGameParts();
    SetLinkTransportFactory({});
    g_LinkServerPort = kDefaultServerPort;
    // The "rate" and "localrate" commands write these two globals, so a test that runs them would
    // otherwise leak its values into the next one.
    g_LinkRemoteRate = 2500;
    g_LinkLocalRate = 12500;
  }
  // The commands the chat client publishes, as (code, text).
  std::vector<std::pair<int, CString>> Published() {
    // Walks the client's timed publications and keeps those that are chat commands; other
    // published objects fail the cast and are skipped. Nothing is taken off the list, so a second
    // call returns the earlier commands again.
    std::vector<std::pair<int, CString>> out;
    for (auto& [left, object] : g_pChatClient->m_TimedPublications)
      if (auto* c = dynamic_cast<CChatCCmd*>(object.Get())) out.emplace_back(c->m_Code, c->m_Text);
    return out;
  }
  CMemoryNetwork network;
};

// The running game's session services: console lines run on the console,
// messages go to its channel, a peer's chat line to the NET channel without
// its control characters, and nothing is kept per call.
TEST_F(NetSessionTest, TheShellsSessionServicesReachTheConsoleAndKeepNothing) {
  EXPECT_EQ(RecordedServices(), nullptr) << "the recording stand-in is out";
  CConsoleCapture console;
  SessionServices().RunConsoleLine("exec missing.cfg");
  SessionServices().ConsolePrint("Saved slot");
  SessionServices().AddChatMessage("hidden", 1);  // NET is filtered out
  // With this mask the NET channel passes, so the same kind of call that printed nothing above now
  // gives a line. The escape character and the newline each become "?", which turns "a\x1b[2Jb\nc"
  // into "a?[2Jb?c".
  g_LogFilterMask = 32;
  SessionServices().AddChatMessage("a\x1b[2Jb\nc", 2);
  g_LogFilterMask = 0;
  EXPECT_EQ(console.Take(),
            (CStringArray{"Cannot open file missing.cfg for reading", "Saved slot", "Chat 2: a?[2Jb?c"}));
  CMemorySave state;
  SessionServices().SaveInterface(state);
  // The first load starts at the beginning and consumes the saved state. The second starts where
  // the first stopped, with nothing left to read, and so must return 0.
  state.Seek(0);
  EXPECT_EQ(SessionServices().LoadInterface(state), 1) << "the interface state reads back";
  EXPECT_EQ(SessionServices().LoadInterface(state), 0) << "and is refused when cut short";
  CloseNetSession();
  EXPECT_NE(RecordedServices(), nullptr) << "taken back";
  // Installed again so that TearDown closes a session that is open, as it does after the other
  // tests.
  InstallNetSession();
}

TEST_F(NetSessionTest, RatesAndLeaderCommandsReachTheChatLayer) {
  ExecuteConsoleLine("rate 3000");
  ExecuteConsoleLine("localrate 99");
  EXPECT_EQ(g_LinkRemoteRate, 3000);
  // A rate below the lower limit is raised to it instead of being refused: 99 becomes 500.
  EXPECT_EQ(g_LinkLocalRate, 500);
  ExecuteConsoleLine("kick al");  // no chat client: nothing to send on
  EXPECT_FALSE(GameParts().session->IsNetworkGame());

  // The existence of the chat client is what turns IsNetworkGame true; no connection is made here.
  g_pChatClient = new CChatClient;
  EXPECT_TRUE(GameParts().session->IsNetworkGame());
  ExecuteConsoleLine("kick al");
  ExecuteConsoleLine("ban \"Bob\"");
  // "net zone" is a debug command, which a network game refuses; its hook:
  EXPECT_TRUE(GetConsoleHost().SendChatCommand(0, "MPGame1"));
  // Kick is published as code 2, ban as 3 and the zone command as 0. The typed name "Bob" arrives
  // without its quotes and in lower case, while "MPGame1" keeps its capitals because it was handed
  // to the hook directly, not typed on the console.
  EXPECT_EQ(Published(), (std::vector<std::pair<int, CString>>{{2, "al"}, {3, "bob"}, {0, "MPGame1"}}));
}

// "kick" and "ban" without a name let the host pick the player on the top screen.
TEST_F(NetSessionTest, KickAndBanWithoutANameOpenThePlayerChoiceForTheHost) {
  // Stands in for the top screen and records each mode it is asked for, in order, so the test can
  // tell a kick choice (1) from a ban choice (2).
  class CModeScreen : public CI3DScreen {
   public:
    using CI3DScreen::CI3DScreen;
    void SetMode(int mode) override { modes.push_back(mode); }
    std::vector<int> modes;
  };
  MakeInterface3D();
  auto* screen = new CModeScreen(g_Interface3D);
  g_Interface3D->PushScreen(screen, false, false);
  g_pChatClient = new CChatClient;
  ExecuteConsoleLine("kick");
  EXPECT_TRUE(screen->modes.empty()) << "only the host picks";
  // A chat server in this process is what makes the player the host. The same "kick" that did
  // nothing with a client alone now reaches the screen.
  g_pChatServer = new CChatServer(4);
  ExecuteConsoleLine("kick");
  ExecuteConsoleLine("ban");
  EXPECT_EQ(screen->modes, (std::vector<int>{1, 2}));
  EXPECT_TRUE(Published().empty());
  // The base fixture does not remove the interface, so a test that makes one has to destroy it
  // itself.
  DestroyInterface3D();
}

TEST_F(NetSessionTest, TheTicksSessionStepRunsServerAndClient) {
  g_pChatServer = new CChatServer(4);
  g_pChatClient = new CChatClient;
  // The counters are compared with their values at this point, so steps counted during
  // construction would not matter.
  const int serverSteps = g_pChatServer->m_StepCounter, clientSteps = g_pChatClient->m_StepCounter;
  GameParts().session->SessionTick();
  GameParts().session->SessionTick();
  EXPECT_EQ(g_pChatServer->m_StepCounter, serverSteps + 2);
  EXPECT_EQ(g_pChatClient->m_StepCounter, clientSteps + 2);
  // A dead endpoint is not stepped.
  g_pChatServer->m_Flags |= CObjectBase::kDead;
  // The server object still exists but carries the dead flag, so its counter must stay at the
  // value reached after two ticks.
  GameParts().session->SessionTick();
  EXPECT_EQ(g_pChatServer->m_StepCounter, serverSteps + 2);
}

TEST_F(NetSessionTest, NetTrafficReachesTheLocalPlayerAndTheServersFirst) {
  CClientWorldFixture f;
  ASSERT_TRUE(f.ok);
  CPlayer* first = g_WorldServer.GetPlayerManager()->NewPlayer();
  CPlayer* second = g_WorldServer.GetPlayerManager()->NewPlayer();
  CPlayer* local = g_WorldClient.GetLocalPlayer();
  ASSERT_TRUE(first && second && local);
  g_DebugCommandsUnlocked = true;
  ExecuteConsoleLine("net server 1");
  // The tuple reads first server player, second server player, local player. "net server" touches
  // the first server player alone, and the checks below show that the client switch is independent
  // of it.
  EXPECT_EQ(std::make_tuple(first->m_LogTraffic, second->m_LogTraffic, local->m_LogTraffic), std::make_tuple(1, 0, 0));
  ExecuteConsoleLine("net client 1");
  ExecuteConsoleLine("net server 0");
  EXPECT_EQ(std::make_tuple(first->m_LogTraffic, second->m_LogTraffic, local->m_LogTraffic), std::make_tuple(0, 0, 1));
  g_DebugCommandsUnlocked = false;
  for (CPlayer* player : {first, second}) player->Release();
}

// The debug commands of a game on this machine: a client world, a server
// world with one player (its server half) and the console unlocked.
class NetConsoleTest : public NetSessionTest {
 protected:
  // The base SetUp runs first, so the session hooks are in place before the player is made. A
  // failed assertion here ends SetUp, and the test body is then not run.
  void SetUp() override {
    NetSessionTest::SetUp();
    ASSERT_TRUE(world.ok);
    first = g_WorldServer.NewPlayer();
    ASSERT_NE(first, nullptr);
    first->m_Party.Init();
    g_DebugCommandsUnlocked = true;
  }
  void TearDown() override {
    g_DebugCommandsUnlocked = false;
    // "join" and "server" leave a queued action, a name and a party in this global session, which
    // must not reach the next test.
    g_GameSession.Reset();
    NetSessionTest::TearDown();
  }
  // Runs one console line and returns what it printed. The capture is emptied by each call, so an
  // empty array means the command gave no answer.
  CStringArray Run(const CString& line) {
    ExecuteConsoleLine(line);
    return console.Take();
  }
  // Reads a file through the same path resolution the game uses. A file that cannot be opened
  // gives an empty string, so a comparison with expected text fails instead of crashing.
  static CString ReadFile(const CString& name) {
    std::ifstream file(plat::ResolvePath(name));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // As a member, the client world is built before either SetUp runs and destroyed after both
  // TearDowns, so it is there for the whole test.
  CClientWorldFixture world;
  CPlayer* first = nullptr;
  CConsoleCapture console;
};

TEST_F(NetConsoleTest, CommandsNamingAPlayerWithoutAServerHalfAnswerWrongPlayerNumber) {
  CPlayer* second = g_WorldServer.NewPlayer();
  ASSERT_NE(second, nullptr);
  // Player number 1 now exists but has no server half, while 7 and -1 name no player. All of these
  // must get the same answer, without the missing half being used.
  second->SetSpecific(nullptr);  // a player without its server half
  for (const char* line : {"listvar 1", "listvar 7", "loadvar 1 vars.txt", "give 1 money 5", "give -1 exp 5"})
    EXPECT_EQ(Run(line), CStringArray{"Wrong player number"}) << line;
  EXPECT_EQ(Run("listvar 0"), CStringArray{}) << "the first player has no variables yet";
}

TEST_F(NetConsoleTest, LoadVarSetsAndSendsTheVariablesThatListVarDumps) {
  // Covers three line shapes: a name with a value, a lone word that is skipped, and a line whose
  // third word is ignored, so "q.beta 4 extra" sets 4.
  ASSERT_TRUE(CClientWorkFolder::WriteText("vars.txt", "q.alpha 2.5\nlonely\nq.beta 4 extra\n"));
  const uint32_t sent = first->GetSpecific()->Outgoing().GetSize();
  EXPECT_EQ(Run("loadvar 0 vars.txt"), CStringArray{});
  EXPECT_EQ(first->m_Party.m_Variables.Get("q.alpha"), 2.5f);
  EXPECT_EQ(first->m_Party.m_Variables.Get("q.beta"), 4.0f);
  EXPECT_EQ(first->m_Party.m_Variables.GetCount(), 2u) << "a line of one word sets nothing";
  EXPECT_GT(first->GetSpecific()->Outgoing().GetSize(), sent) << "and the client is told";

  CStringArray listed = Run("listvar 0 dump.txt");
  // The order in which variables are listed is not fixed. The console lines are therefore sorted
  // before the comparison, and the dump file is accepted in either order. The file uses "name
  // value" without the equals sign, the form "loadvar" reads.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (CStringArray{"q.alpha = 2.5", "q.beta = 4"}));
  CString dump = ReadFile("dump.txt");
  EXPECT_TRUE(dump == "q.alpha 2.5\nq.beta 4\n" || dump == "q.beta 4\nq.alpha 2.5\n") << dump;

  // Typed file names stay in the work folder.
  EXPECT_EQ(Run("loadvar 0 ../vars.txt"),
            CStringArray{"Cannot open file ../vars.txt for reading: not a plain file name"});
  EXPECT_EQ(Run("loadvar 0 missing.txt"), CStringArray{"Cannot open file missing.txt for reading"});
}

TEST_F(NetConsoleTest, GiveAddsMoneyOrSharesExperienceAndSendsTheParty) {
  first->m_Party.m_Personages.resize(3);
  for (CPersonage& personage : first->m_Party.m_Personages) personage.params.experience = 100;
  // The expected value goes through AddExperience itself, so the test doesn't depend on how that
  // method treats the amount. The 10 is one share: 30 points divided among three personages.
  SUnitParams expected = first->m_Party.m_Personages[0].params;
  expected.AddExperience(10.0f);
  const int32_t money = first->m_Party.m_Money;
  const uint32_t sent = first->GetSpecific()->Outgoing().GetSize();

  EXPECT_EQ(Run("give 0 money 25"), CStringArray{});
  EXPECT_EQ(first->m_Party.m_Money, money + 25);
  const uint32_t afterMoney = first->GetSpecific()->Outgoing().GetSize();
  EXPECT_GT(afterMoney, sent) << "the party goes again";
  EXPECT_EQ(Run("give 0 exp 30"), CStringArray{});
  for (const CPersonage& personage : first->m_Party.m_Personages)
    EXPECT_FLOAT_EQ(personage.params.experience, expected.experience) << "a third each";
  EXPECT_GT(first->GetSpecific()->Outgoing().GetSize(), afterMoney);
  EXPECT_EQ(Run("give 0 gold 1"), CStringArray{"Give what?"});
  // Typed amounts cannot wrap the money or take it below nothing.
  Run("give 0 money 2147483647");
  // A second maximum amount on top of the first would overflow 32 bits, so the sum has to stop at
  // 2147483647. In the other direction, 2147483647 - 2147483648 would be -1, and the money has to
  // stop at 0.
  Run("give 0 money 2147483647");
  EXPECT_EQ(first->m_Party.m_Money, 2147483647);
  Run("give 0 money -2147483648");
  Run("give 0 money -2147483648");
  EXPECT_EQ(first->m_Party.m_Money, 0);
}

TEST_F(NetConsoleTest, JoinAndServerQueueTheSessionsActionWithAOnePersonageParty) {
  struct SCase {
    const char* line;
    CStringArray answer;
    int32_t action;
    const char* name;
    const char* hero;
  };
  const SCase cases[] = {
      {"join far.host", {}, CGameSession::kJoin, "far.host", "Hercules"},
      {"server mpgame1", {"Starting up a server"}, CGameSession::kHost, "mpgame1", "Serv"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.line);
    // Cleared before each case, so a pending action found afterwards was set by this command and
    // not left by the one before.
    g_GameSession.m_PendingAction = CGameSession::kNone;
    EXPECT_EQ(Run(c.line), c.answer);
    EXPECT_EQ(g_GameSession.m_PendingAction, c.action);
    EXPECT_EQ(g_GameSession.m_Name, c.name);
    ASSERT_TRUE(g_GameSession.m_Party);
    ASSERT_EQ(g_GameSession.m_Party->m_Personages.size(), 1u);
    EXPECT_EQ(g_GameSession.m_Party->m_Personages[0].displayName, c.hero);
  }
  g_GameSession.m_PendingAction = CGameSession::kNone;
  // A wrong number of words is answered with the usage text and must queue nothing, which the
  // cleared action above makes visible.
  EXPECT_EQ(Run("join a b"), CStringArray{"Join has 1 parameter, server name"});
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone);
}

TEST_F(NetConsoleTest, ShowSwitchesTheClientWorldsDebugFlagsAndClearsThePanel) {
  const int32_t flags = g_WorldClient.m_DebugFlags;
  EXPECT_EQ(flags, CWorldClient::kDebugFps | CWorldClient::kDebugRenderInfo | CWorldClient::kDebugWorldData);
  // Feeds figures to the debug panel as a drawn frame would. Whether an entry appears depends on
  // the client world's debug flags, so switching a flag off has to both remove the entry already
  // shown and block new ones.
  CDebugInfoFrameSink sink;
  sink.SetFrameInfo("FPS", "60");
  sink.SetFrameInfo("num verts", "12");
  ASSERT_EQ(g_DebugInfoSystem.GetEntries().count("FPS"), 1u);

  Run("show fps off");
  Run("show render_info off");
  EXPECT_EQ(g_WorldClient.m_DebugFlags, CWorldClient::kDebugWorldData);
  EXPECT_EQ(g_DebugInfoSystem.GetEntries().count("FPS"), 0u);
  EXPECT_EQ(g_DebugInfoSystem.GetEntries().count("num verts"), 0u) << "the renderer's counts go with render_info";
  sink.SetFrameInfo("FPS", "60");
  EXPECT_EQ(g_DebugInfoSystem.GetEntries().count("FPS"), 0u) << "and stay away while switched off";

  Run("show managers on");
  Run("show fps on");
  EXPECT_EQ(g_WorldClient.m_DebugFlags,
            CWorldClient::kDebugWorldData | CWorldClient::kDebugManagers | CWorldClient::kDebugFps);
  sink.SetFrameInfo("FPS", "60");
  EXPECT_EQ(g_DebugInfoSystem.GetEntries().count("FPS"), 1u);
  const CStringArray managers = GetConsoleHost().GetClientManagerNames();
  ASSERT_EQ(managers.size(), 5u);
  EXPECT_EQ(managers[0], "CTextureManager");
  // Puts an entry on the panel for each manager name, so that "show managers off" has something to
  // remove under exactly those names.
  for (const CString& name : managers) g_DebugInfoSystem.SetEntry(name, "1");
  Run("show managers off");
  for (const CString& name : managers) EXPECT_EQ(g_DebugInfoSystem.GetEntries().count(name), 0u) << name;
  // The panel and the flags are globals that outlive the test, so both are put back by hand.
  g_DebugInfoSystem.RemoveEntry("FPS");
  g_WorldClient.m_DebugFlags = flags;
}

TEST_F(NetConsoleTest, LootAllPartyResendDisconnectAndLastFpsReachTheWorlds) {
  auto* corpse = dynamic_cast<CUnit*>(g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeUnit1, 4242));
  ASSERT_NE(corpse, nullptr);
  g_WorldServer.EnterWorld(corpse, true);
  // The unit is placed in the world first and then marked dead, which gives "lootall" a body to
  // search. The object's disappearance shows that the loot step ran on the server.
  corpse->SetDead(1);
  EXPECT_EQ(Run("lootall"), CStringArray{"Looting..."});
  EXPECT_EQ(g_WorldServer.FindObject(4242), nullptr) << "searched by the first player and removed";

  // The first player's half resends only with its party placed in the zone.
  CPlayerSpecific* half = first->GetSpecific();
  // Both conditions for a resend are set directly, since no real zone entry takes place here. The
  // growth of the outgoing stream is the evidence that the party was sent.
  half->SetState(CPlayerServer::kInZone);
  half->m_PartyPlaced = 1;
  const uint32_t sent = half->Outgoing().GetSize();
  Run("partyresend");
  EXPECT_GT(half->Outgoing().GetSize(), sent);

  // Gives the local player one end of a local connection pair, so that "disconnect" has something
  // to drop; the check before the command makes sure it was really attached.
  CLocalConnection* end = CLocalConnection::CreatePair(world.work.serverEnd);
  world.LocalPlayer().SetConnection(end);
  ASSERT_NE(world.LocalPlayer().GetConnection(), nullptr);
  Run("disconnect");
  EXPECT_EQ(world.LocalPlayer().GetConnection(), nullptr);

  EXPECT_EQ(Run("lastfps"), CStringArray{"Current FPS: 0"}) << "no frame drawn yet";
}

TEST_F(NetConsoleTest, GenerateAcksWritesEveryPhraseWithATextIntoTheWorkFolder) {
  // The phrase database is global, so the test works on it after taking a copy and puts the copy
  // back at the end. The checks in between do not stop the test, so the restore is reached even if
  // one fails.
  const CAckDatabase kept = g_ackDatabase;
  SAckRecord unit, extra;
  // "hero_hm" has no text and must be missing from the output. Each remaining phrase gives a
  // "#say" line with its name and then its text, the unit phrases before the extra ones.
  unit.lists[1] = {SAckEntry{0, "hero_yes", "Yes, lord.", "", 0}, SAckEntry{0, "hero_hm", "", "", 0}};
  extra.lists[3] = {SAckEntry{0, "wolf_growl", "Grrr", "", 0}};
  g_ackDatabase.unitPhrases = {unit};
  g_ackDatabase.kindPhrases.clear();
  g_ackDatabase.extraPhrases = {extra};
  EXPECT_EQ(Run("generateacks"), CStringArray{});
  EXPECT_EQ(ReadFile("scenack.txt"), "#say hero_yes\nYes, lord.\n#say wolf_growl\nGrrr\n");
  g_ackDatabase = kept;
}

}  // namespace
