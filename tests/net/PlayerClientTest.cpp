#include <gtest/gtest.h>

#include "foundation/UpdateHistory.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/UnitRoute.h"
#include "tests/world/ClientWorldFixture.h"

using namespace PlayerPackets;

namespace {

// A server player in the server world and the local player of the client
// world, joined by the in-process pair.
class PlayerClientTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.ok);
    // The server runs the zone it sends, as a host does: the client's zone
    // entry then finds the server's files already loaded.
    ASSERT_TRUE(f.work.MakeStoneZone());
    ASSERT_EQ(g_WorldServer.NewZone("zone.mpr", "zone.mob", "zone"), 1);
    server = static_cast<CPlayerManager*>(g_WorldServer.GetPlayerManager())->NewPlayer();
    client = static_cast<CPlayerManager*>(g_WorldClient.GetPlayerManager())->NewPlayer();
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(dynamic_cast<CPlayerServer*>(server->GetSpecific()), nullptr);
    ASSERT_NE(dynamic_cast<CPlayerClient*>(client->GetSpecific()), nullptr);
    CPtr<CConnection> serverEnd;
    CPtr<CConnection> clientEnd = CLocalConnection::CreatePair(serverEnd);
    server->SetConnection(serverEnd);
    client->SetConnection(clientEnd);
    CPlayerClient::s_Notices.clear();
  }
  void TearDown() override {
    for (CMapObject* object : objects) object->Release();
    if (server) {
      server->Detach();
      server->Release();
    }
    if (client) {
      client->Detach();
      client->Release();
    }
  }

  CPlayerServer& S() { return *static_cast<CPlayerServer*>(server->GetSpecific()); }
  CPlayerClient& C() { return *static_cast<CPlayerClient*>(client->GetSpecific()); }
  // One client step, one server step, and the client reads the answer.
  void Exchange() {
    C().Segment();
    ASSERT_EQ(S().DispatchPackets(), 1);
    ASSERT_EQ(S().FlushToClient(), 1);
    ASSERT_EQ(C().DispatchPackets(), 1) << C().m_Failure;
  }
  void LogIn() {
    Exchange();
    ASSERT_EQ(S().GetState(), CPlayerServer::kInZone);
    ASSERT_EQ(C().GetState(), CPlayerClient::kInZone);
  }
  CMapObject* Stone(Vec3 at) {
    CMapObject* stone = g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeStone);
    EXPECT_NE(stone, nullptr);
    stone->AddRef();
    stone->m_Position = at;
    objects.push_back(stone);
    return stone;
  }

  CClientWorldFixture f;
  CPlayer* server = nullptr;
  CPlayer* client = nullptr;
  std::vector<CMapObject*> objects;
};

TEST_F(PlayerClientTest, AClientLogsInFollowsTheZoneAndReportsItLoaded) {
  LogIn();
  EXPECT_EQ(client->GetKey(), server->GetKey()) << "both worlds name the player alike";

  // The zone, then creations, updates and removals.
  CMemorySave zone = ZoneStatePacket("zone.mpr", "zone.mob");
  S().SendZoneData(zone);
  S().SetZoneSent();
  CMapObject* stone = Stone({8, 8, 0});
  S().SendObjects({stone});
  ASSERT_EQ(S().FlushToClient(), 1);
  ASSERT_EQ(C().DispatchPackets(), 1) << C().m_Failure;
  auto* copy = dynamic_cast<CMapObject*>(g_WorldClient.GetObject(stone->GetKey()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetKind(), stone->GetKind());
  EXPECT_EQ(client->m_KnownObjects.Find(stone->GetKey()), copy);

  C().SendZoneLoaded();
  C().Segment();
  ASSERT_EQ(S().DispatchPackets(), 1);
  EXPECT_EQ(S().GetState(), CPlayerServer::kInZone);
  EXPECT_EQ(S().m_PartyPlaced, 1);

  const float visual[3] = {0.5f, 0.25f, 2.0f};
  stone->SetVisualParams(visual);
  stone->MarkChanged(1);
  S().SendObjectUpdates({stone}, stone->m_ChangeStamp);
  ASSERT_EQ(S().FlushToClient(), 1);
  ASSERT_EQ(C().DispatchPackets(), 1) << C().m_Failure;
  EXPECT_EQ(copy->GetVisual()[2], 2.0f);

  S().SendObjectRemovals({stone});
  ASSERT_EQ(S().FlushToClient(), 1);
  ASSERT_EQ(C().DispatchPackets(), 1) << C().m_Failure;
  EXPECT_EQ(g_WorldClient.GetObject(stone->GetKey()), nullptr);
  EXPECT_TRUE(client->m_KnownObjects.Empty());
}

TEST_F(PlayerClientTest, AnUploadedPartyGoesBeforeTheLogin) {
  client->m_Party.Init();
  client->m_Party.AddPersonage("Hero", "Human Hero", "Hercules");
  C().m_UploadParty = 1;
  LogIn();
  EXPECT_NE(server->m_RosterKey, 0);
}

TEST_F(PlayerClientTest, ABadPacketFromTheHostEndsTheConnectionNotTheProgram) {
  LogIn();
  S().Outgoing().Write(uint8_t(SC_Error));  // no entry in the client's table
  ASSERT_EQ(S().FlushToClient(), 1);
  EXPECT_EQ(C().DispatchPackets(), 0);
  EXPECT_NE(C().m_Failure.find("Packet has no handler prevID=ff curID=11"), std::string::npos) << C().m_Failure;
  EXPECT_FALSE(client->GetConnection()->IsConnected());
}

TEST_F(PlayerClientTest, NamesFromTheHostStayInTheirFolder) {
  LogIn();
  S().SendMusic("..\\..\\secret");
  S().SendMusic("Battle1");
  CMemorySave& out = S().Outgoing();
  out.Write(uint8_t(SC_GoToZone));
  SZoneBody{"..\\evil", 0}.Write(out);
  ASSERT_EQ(S().FlushToClient(), 1);
  ASSERT_EQ(C().DispatchPackets(), 1);
  EXPECT_EQ(CPlayerClient::s_Notices, (std::vector<CString>{"music Battle1.mp3"}));
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone);
}

TEST_F(PlayerClientTest, AnEffectCarriesTheRouteOrderThatFollowsIt) {
  LogIn();
  SUnitRoute route;
  route.SetPathOrder(10, 12);
  CMemorySave order;
  {
    CUpdateHistory history;
    history.Restart(true);
    route.Write(history);
    history.EndUpdate();
    order = history.ReferenceDifference();
  }
  S().SendRouteMarks(5, &order, 1, 2, 0, 1, 3);
  S().SendRouteMarks(5, nullptr, 1, 2, SEffectBody::kNoRoute, 0, 0);
  S().SendWorldValue(9);
  ASSERT_EQ(S().FlushToClient(), 1);
  ASSERT_EQ(C().DispatchPackets(), 1) << C().m_Failure;
  EXPECT_EQ(g_WorldClient.GetWorldValue(), 9) << "the effects' bodies were read exactly";
}

}  // namespace
