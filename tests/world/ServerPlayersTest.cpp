#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/world/ClientWorldFixture.h"
#include "world/ServerPlayer.h"
#include "world/WorldServer.h"

namespace {

// The server world's players are the player protocol's: a client world's
// player logs in over the in-process pair and the server world's step serves it.
class ServerPlayersTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.work.MakeStoneZone());
    ASSERT_EQ(g_WorldServer.NewZone("zone.mpr", "zone.mob", "zone"), 1);
    g_WorldServer.SetZoneMode(CWorldServer::kZoneMainMenu);
    g_WorldServer.SetGameKind(CWorldServer::kGameSingle);
    client = static_cast<CPlayerManager*>(g_WorldClient.GetPlayerManager())->NewPlayer();
    ASSERT_NE(client, nullptr);
    auto* local = static_cast<CLocalNetDriver*>(g_WorldServer.m_NetDriver.Get());
    client->SetConnection(CLocalConnection::CreatePair(local->ConnectionSlot()));
  }
  void TearDown() override {
    if (client) {
      client->Detach();
      client->Release();
    }
  }

  CPlayerClient& C() { return *static_cast<CPlayerClient*>(client->GetSpecific()); }
  // A client step, a server step, and the client reads what came.
  void Step() {
    C().Segment();
    g_WorldServer.Segment();
    ASSERT_EQ(C().DispatchPackets(), 1) << C().m_Failure;
  }

  CClientWorldFixture f;
  CPlayer* client = nullptr;
};

TEST_F(ServerPlayersTest, ARealPlayerIsSentTheZoneAndThenItsObjectsInPlace) {
  CMapObject* stone = g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeStone);
  ASSERT_NE(stone, nullptr);
  stone->PlacePosition({8, 9, 0.5f});
  g_WorldServer.EnterWorld(stone, true);

  Step();  // the connection becomes a player
  ASSERT_EQ(g_WorldServer.Players().size(), 1u);
  CGameBase* player = g_WorldServer.Players().front();
  IServerPlayer* server = ServerPlayerOf(player);
  ASSERT_NE(server, nullptr) << "the player's server half answers the send pass";
  Step();  // the login is read; the zone state goes out alone
  EXPECT_EQ(server->GetState(), IServerPlayer::kStateZoneSent);
  EXPECT_EQ(C().GetState(), CPlayerClient::kInZone);
  EXPECT_EQ(g_WorldClient.GetObject(stone->GetKey()), nullptr) << "the first send is the zone state alone";

  C().SendZoneLoaded();
  Step();  // playing: the objects near the view point are created
  EXPECT_EQ(server->GetState(), IServerPlayer::kStatePlaying);
  auto* copy = dynamic_cast<CMapObject*>(g_WorldClient.GetObject(stone->GetKey()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetKind(), stone->GetKind());
  EXPECT_EQ(copy->m_Position.x, 8.0f);
  EXPECT_EQ(copy->m_Position.y, 9.0f);
  const CAArray<CMapObject*>& sent = server->SentObjects();
  EXPECT_NE(std::find(sent.begin(), sent.end(), stone), sent.end());

  // A removal reaches the client; a dropped player lets its connection go.
  g_WorldServer.RemoveObject(stone->GetKey());
  Step();
  EXPECT_EQ(g_WorldClient.GetObject(stone->GetKey()), nullptr);
  g_WorldServer.DropPlayer(player);
  EXPECT_TRUE(g_WorldServer.Players().empty());
  EXPECT_FALSE(client->GetConnection()->IsConnected());
}

TEST_F(ServerPlayersTest, InAGameZoneAClientIsSentItsUnitsAndWhatTheySeeInPlace) {
  g_WorldServer.SetZoneMode(CWorldServer::kZoneGame);
  auto unitAt = [](float x, float y) {
    auto* unit = dynamic_cast<CUnit*>(g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeHero));
    EXPECT_NE(unit, nullptr);
    unit->PlacePosition({x, y, 0.5f});
    g_WorldServer.EnterWorld(unit, true);
    return unit;
  };
  CUnit* own = unitAt(20, 20);
  CUnit* neighbour = unitAt(21.5f, 20);
  ASSERT_TRUE(own && neighbour);

  Step();  // the connection becomes a player, whose unit is `own`
  ASSERT_EQ(g_WorldServer.Players().size(), 1u);
  auto* player = static_cast<CPlayer*>(g_WorldServer.Players().front());
  own->SetPlayer(player);
  Step();  // the login; the zone state
  C().SendZoneLoaded();
  Step();  // the entry
  for (CUnit* unit : {own, neighbour}) {
    auto* copy = dynamic_cast<CUnit*>(g_WorldClient.GetObject(unit->GetKey()));
    ASSERT_NE(copy, nullptr) << unit->GetKey();
    EXPECT_EQ(copy->m_Position.x, unit->m_Position.x);
    EXPECT_EQ(copy->m_Position.y, unit->m_Position.y);
  }
  // What the unit's step changes reaches the client: told to sneak, the
  // hero changes its mode in its step.
  ASSERT_NE(own->GetServer(), nullptr);
  own->GetServer()->SetMoveMode(1);
  Step();
  Step();
  EXPECT_EQ(own->moveMode, 1);
  EXPECT_EQ(static_cast<CUnit*>(g_WorldClient.GetObject(own->GetKey()))->moveMode, 1);
  own->SetPlayer(nullptr);
  g_WorldServer.DropPlayer(player);
}

// The process may end while the server world still holds a player whose
// client is gone (a fuzz target ends after a loaded game): the end is clean.
TEST_F(ServerPlayersTest, TheProcessEndsCleanWhileAPlayerIsStillHeld) {
  Step();  // the connection becomes a player
  ASSERT_EQ(g_WorldServer.Players().size(), 1u);
  EXPECT_EXIT(
      {
        client->Detach();  // the client's end goes: what the server sends now fails
        client->Release();
        client = nullptr;
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
