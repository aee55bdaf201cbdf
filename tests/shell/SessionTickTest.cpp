// The game tick over the real worlds and game session: a zone change that
// fails leaves the client without a connection while its box is up, and the
// tick returns to the main menu only once the interface clears the busy byte;
// in a network game that box shows over what is left of the zone's screens.
#include <gtest/gtest.h>

#include "ShellTestUtil.h"
#include "interface/I3DScreen.h"
#include "interface/Interface3D.h"
#include "screens/MessageBox.h"
#include "shell/InterfacePart.h"
#include "shell/NetSession.h"
#include "shell/ShellSessionServices.h"
#include "shell/WorldParts.h"
#include "tests/world/ClientWorldFixture.h"
#include "tests/world/GameSessionFixture.h"

TEST(SessionTickTest, ALostConnectionWaitsWhileTheZoneChangeFailureIsShown) {
  CClientWorldFixture world;
  ASSERT_TRUE(world.ok);
  ASSERT_TRUE(CServerWorkFolder::WriteFlatZone("maps\\ZoneMainMenuNew.mpr"));
  ASSERT_TRUE(CServerWorkFolder::WriteFile("maps\\ZoneMainMenuNew.grp", CServerWorkFolder::FlatZoneGraph()));
  ASSERT_TRUE(CServerWorkFolder::WriteStoneFile("maps\\ZoneMainMenuNew.mob", 0, 1));
  CScriptedGame game;
  CServerWorldPart server;
  CClientWorldPart client;
  InstallNetSession();
  GameParts().serverWorld = &server;
  GameParts().clientWorld = &client;
  ASSERT_TRUE(game.TickAfter(0));

  g_GameSession.RequestMainMenu();
  game.TickAfter(55);
  ASSERT_EQ(g_WorldServer.GetZoneMode(), CWorldServer::kZoneMainMenu);
  ASSERT_FALSE(g_WorldClient.IsConnectionLost());

  // A zone missing from the table: the box, busy, the old zone closed and
  // with it the player the client was connected to.
  g_GameSession.QueueGoToZone("Nowhere");
  game.TickAfter(55);
  ASSERT_EQ(g_GameSession.m_Busy, 1);
  g_WorldClient.GetLocalPlayer()->GetConnection()->Disconnect();
  ASSERT_TRUE(g_WorldClient.IsConnectionLost());
  for (int i = 0; i < 3; ++i) game.TickAfter(55);
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone) << "no main menu while the box is up";
  EXPECT_TRUE(g_WorldClient.IsConnectionLost());

  // The interface pops its screens: the next tick finds the lost connection.
  g_GameSession.m_Busy = 0;
  game.TickAfter(55);
  EXPECT_EQ(g_WorldServer.GetZoneMode(), CWorldServer::kZoneMainMenu);
  EXPECT_FALSE(g_WorldClient.IsConnectionLost());
  CloseNetSession();
  g_GameSession.Reset();
}

namespace {

// The session over the shell's own services and interface owner, in a
// network game (a live chat client).
class NetworkZoneFailureTest : public GameSessionTest {
 protected:
  void SetUp() override {
    GameSessionTest::SetUp();
    MakeInterface3D(&host);
    SetSessionServices(&services);
    g_pChatClient = new CChatClient;
  }
  void TearDown() override {
    SetSessionServices(nullptr);
    DestroyInterface3D();
    GameSessionTest::TearDown();
  }
  CShellInterfaceHost host;
  CShellSessionServices services;
};

}  // namespace

// No zone's screen comes after a failure in a network game: the box goes over
// what is left once the zone's screens have gone, and stays until its OK,
// which frees the session for the tick's answer to the lost connection.
TEST_F(NetworkZoneFailureTest, TheBoxShowsOverWhatIsLeftAndItsOkFreesTheSession) {
  const struct {
    const char* what;
    void (*queue)();
  } cases[] = {
      {"the host's mission",
       [] {
         CParty party;
         party.Init();
         g_GameSession.QueueHost("Nowhere", party);
       }},
      {"a zone travelled to", [] { g_GameSession.QueueGoToZone("Nowhere"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_Interface3D->SetScreen(new CI3DScreen(g_Interface3D));
    c.queue();
    g_GameSession.RunPendingAction();
    ASSERT_EQ(g_GameSession.m_Busy, 1);
    for (int frame = 0; frame < 2; ++frame) {
      g_Interface3D->PopAllScreensIfRequested();
      g_Interface3D->PopScreens();
      const auto* box = dynamic_cast<CI3DScreenMessageBox*>(g_Interface3D->GetTopScreen());
      ASSERT_NE(box, nullptr) << "frame " << frame;
      EXPECT_EQ(box->m_TitleKey, "error_zone_1");
      EXPECT_EQ(g_Interface3D->GetScreenCount(), 1) << "the zone's screen is gone";
      EXPECT_EQ(g_GameSession.m_Busy, 1);
    }
    g_Interface3D->OnKeyDown(13, 0, 0x1C);
    g_Interface3D->PopScreens();
    EXPECT_EQ(g_Interface3D->GetScreenCount(), 0);
    EXPECT_EQ(g_GameSession.m_Busy, 0);
    EXPECT_TRUE(g_GameSession.IsNetworkGame()) << "the network game stays";
  }
}
