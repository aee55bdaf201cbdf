// The game tick over the real worlds and game session: a zone change that
// fails leaves the client without a connection while its box is up, and the
// tick returns to the main menu only once the interface clears the busy byte.
#include <gtest/gtest.h>

#include "ShellTestUtil.h"
#include "shell/NetSession.h"
#include "shell/WorldParts.h"
#include "tests/world/ClientWorldFixture.h"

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
