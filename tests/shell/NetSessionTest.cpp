// The shell's hooks into the chat session: the tick's session step and the
// console's chat-layer commands.
#include "shell/NetSession.h"

#include <gtest/gtest.h>

#include <tuple>

#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/MemoryTransport.h"
#include "net/Player.h"
#include "foundation/LogChannels.h"
#include "foundation/MemorySave.h"
#include "interface/I3DScreen.h"
#include "interface/Interface3D.h"
#include "shell/Console.h"
#include "tests/shell/ShellTestUtil.h"
#include "world/SessionServices.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

class NetSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    SetLinkTransportFactory(network.Factory());
    g_LinkServerPort = 0;
    InstallNetSession();
    g_DebugCommandsUnlocked = false;
  }
  void TearDown() override {
    CloseNetSession();
    ResetGameParts();
    SetLinkTransportFactory({});
    g_LinkServerPort = kDefaultServerPort;
    g_LinkRemoteRate = 2500;
    g_LinkLocalRate = 12500;
  }
  // The commands the chat client publishes, as (code, text).
  std::vector<std::pair<int, CString>> Published() {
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
  g_LogFilterMask = 32;
  SessionServices().AddChatMessage("a\x1b[2Jb\nc", 2);
  g_LogFilterMask = 0;
  EXPECT_EQ(console.Take(),
            (CStringArray{"Cannot open file missing.cfg for reading", "Saved slot", "Chat 2: a?[2Jb?c"}));
  CMemorySave state;
  SessionServices().SaveInterface(state);
  state.Seek(0);
  EXPECT_EQ(SessionServices().LoadInterface(state), 1) << "the interface state reads back";
  EXPECT_EQ(SessionServices().LoadInterface(state), 0) << "and is refused when cut short";
  CloseNetSession();
  EXPECT_NE(RecordedServices(), nullptr) << "taken back";
  InstallNetSession();
}

TEST_F(NetSessionTest, RatesAndLeaderCommandsReachTheChatLayer) {
  ExecuteConsoleLine("rate 3000");
  ExecuteConsoleLine("localrate 99");
  EXPECT_EQ(g_LinkRemoteRate, 3000);
  EXPECT_EQ(g_LinkLocalRate, 500);
  ExecuteConsoleLine("kick al");  // no chat client: nothing to send on
  EXPECT_FALSE(GameParts().session->IsNetworkGame());

  g_pChatClient = new CChatClient;
  EXPECT_TRUE(GameParts().session->IsNetworkGame());
  ExecuteConsoleLine("kick al");
  ExecuteConsoleLine("ban \"Bob\"");
  // "net zone" is a debug command, which a network game refuses; its hook:
  EXPECT_TRUE(GetConsoleHost().SendChatCommand(0, "MPGame1"));
  EXPECT_EQ(Published(), (std::vector<std::pair<int, CString>>{{2, "al"}, {3, "bob"}, {0, "MPGame1"}}));
}

// "kick" and "ban" without a name let the host pick the player on the top screen.
TEST_F(NetSessionTest, KickAndBanWithoutANameOpenThePlayerChoiceForTheHost) {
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
  g_pChatServer = new CChatServer(4);
  ExecuteConsoleLine("kick");
  ExecuteConsoleLine("ban");
  EXPECT_EQ(screen->modes, (std::vector<int>{1, 2}));
  EXPECT_TRUE(Published().empty());
  DestroyInterface3D();
}

TEST_F(NetSessionTest, TheTicksSessionStepRunsServerAndClient) {
  g_pChatServer = new CChatServer(4);
  g_pChatClient = new CChatClient;
  const int serverSteps = g_pChatServer->m_StepCounter, clientSteps = g_pChatClient->m_StepCounter;
  GameParts().session->SessionTick();
  GameParts().session->SessionTick();
  EXPECT_EQ(g_pChatServer->m_StepCounter, serverSteps + 2);
  EXPECT_EQ(g_pChatClient->m_StepCounter, clientSteps + 2);
  // A dead endpoint is not stepped.
  g_pChatServer->m_Flags |= CObjectBase::kDead;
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
  EXPECT_EQ(std::make_tuple(first->m_LogTraffic, second->m_LogTraffic, local->m_LogTraffic), std::make_tuple(1, 0, 0));
  ExecuteConsoleLine("net client 1");
  ExecuteConsoleLine("net server 0");
  EXPECT_EQ(std::make_tuple(first->m_LogTraffic, second->m_LogTraffic, local->m_LogTraffic), std::make_tuple(0, 0, 1));
  g_DebugCommandsUnlocked = false;
  for (CPlayer* player : {first, second}) player->Release();
}

}  // namespace
