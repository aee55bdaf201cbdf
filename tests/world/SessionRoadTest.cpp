#include <gtest/gtest.h>

#include "tests/world/GameSessionFixture.h"

namespace {

// The client's zone entry from what the server built (what the server sends a
// joining player), checked against the server's zone.
void EnterClient() {
  CMemorySave body;
  g_WorldServer.WriteZoneEntry(body);
  body.Seek(0);
  ASSERT_EQ(g_WorldClient.LoadZone(body), 1);
  EXPECT_FALSE(g_WorldClient.IsConnectionLost());
  EXPECT_EQ(g_WorldClient.m_ObjectPath, g_WorldServer.m_ObjectFilePath);
  const auto& client = g_WorldClient.GetZoneExits();
  const auto& server = g_WorldServer.GetZoneExits();
  ASSERT_EQ(client.size(), server.size());
  for (size_t i = 0; i < client.size(); ++i) EXPECT_EQ(client[i].targetZone, server[i].targetZone);
}

}  // namespace

TEST_F(GameSessionTest, TheRoadFromTheMainMenuThroughTravelToASaveAndItsLoad) {
  Run(CGameSession::kMainMenu);
  EnterClient();
  Run(CGameSession::kNewGame);
  ASSERT_EQ(g_WorldServer.m_ZoneName, "gz1g");
  EnterClient();

  auto travel = [](const char* zone, float hour) {
    CParty party;
    g_PartyRoster.RestoreParty(party);
    party.m_ZoneName = zone;
    party.m_Entry = 0;
    SetPartyVar(party, "gtime", hour);
    g_PartyRoster.StoreParty(party);
    Run(CGameSession::kGoToZone, zone);
    ASSERT_EQ(g_WorldServer.m_ZoneName, zone);
    EnterClient();
  };
  travel("B", 10);
  travel("gz1g", 12);
  EXPECT_EQ(g_GameSession.m_CatchUpSteps, 200) << "two hours away made up";

  for (int i = 0; i < 3; ++i) g_WorldServer.Segment();
  const int32_t saved = g_WorldServer.m_FrameNumber;
  ASSERT_EQ(g_GameSession.SaveGame("road"), 1);
  for (int i = 0; i < 3; ++i) g_WorldServer.Segment();
  ASSERT_NE(g_WorldServer.m_FrameNumber, saved);
  Run(CGameSession::kLoadGame, "road");
  ASSERT_EQ(g_WorldServer.m_ZoneName, "gz1g");
  EXPECT_EQ(g_WorldServer.GetGameKind(), CWorldServer::kGameSingle);
  EXPECT_EQ(g_WorldServer.m_FrameNumber, saved) << "the saved state";
  EnterClient();
}
