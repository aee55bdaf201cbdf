#include <gtest/gtest.h>

#include <cstring>

#include "objects/MapObject.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "tests/world/GameSessionFixture.h"
#include "world/ServerPlayer.h"

namespace {

// The bytes of an object's full state, which carry every replicated channel.
std::string FullState(CMapObject& object) {
  CMemorySave& block = object.BuildFullState();
  return std::string(reinterpret_cast<const char*>(block.GetBuffer()), block.GetSize());
}

// A client's unit holds no items: its half keeps the appearance codes that
// channel 5 brought. They must be the server's; lent the server's items, the
// copy must then write the server's full state byte for byte.
std::string ClientFullState(CMapObject& copy, CMapObject& object) {
  auto* unit = dynamic_cast<CUnit*>(&object);
  auto* copyUnit = dynamic_cast<CUnit*>(&copy);
  if (!unit || !copyUnit) return FullState(copy);
  auto* half = dynamic_cast<CUnitClientSpecific*>(copyUnit->half.Get());
  EXPECT_NE(half, nullptr) << object.GetKey();
  if (!half) return FullState(copy);
  for (int i = 0; i < CUnit::kWeaponSlots; ++i)
    EXPECT_EQ(half->weaponCodes[i], PackedItemType(unit->weapons[size_t(i)].Get()))
        << object.GetKey() << " weapon " << i;
  for (int i = 0; i < CUnit::kEquipmentSlots; ++i) {
    const bool hidden = i == 0 && (unit->m_Flags & kUnitHelmetHidden);
    const int32_t code = hidden ? -1 : PackedItemType(unit->equipment[size_t(i)].Get());
    EXPECT_EQ(half->armourCodes[i], code) << object.GetKey() << " equipment " << i;
  }
  const auto weapons = copyUnit->weapons, equipment = copyUnit->equipment;
  copyUnit->weapons = unit->weapons;
  copyUnit->equipment = unit->equipment;
  copy.GetHistory().MarkDirty(5);  // a full state built this step is stale
  std::string state = FullState(copy);
  copyUnit->weapons = weapons;
  copyUnit->equipment = equipment;
  copy.GetHistory().MarkDirty(5);
  return state;
}

// The game tick's steps, client then server, until the joined client has
// loaded the zone the server sent and has read the objects sent after it.
// The client then holds every object the server keeps for it (key, place,
// state), and no server object that is not in the server's zone.
void JoinClient() {
  for (int i = 0; i < 8; ++i) {
    g_WorldClient.Segment();
    g_WorldServer.Segment();
  }
  g_WorldClient.Segment();
  ASSERT_TRUE(g_WorldClient.IsInPlay());
  ASSERT_FALSE(g_WorldClient.IsConnectionLost());
  const std::vector<CGameBase*> players = g_WorldServer.Players();
  ASSERT_EQ(players.size(), 1u) << "the joined client's player alone";
  IServerPlayer* server = ServerPlayerOf(players.front());
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->GetState(), IServerPlayer::kStatePlaying) << "the zone was loaded";

  EXPECT_EQ(g_WorldClient.m_ObjectPath, g_WorldServer.m_ObjectFilePath);
  const auto& clientExits = g_WorldClient.GetZoneExits();
  const auto& serverExits = g_WorldServer.GetZoneExits();
  ASSERT_EQ(clientExits.size(), serverExits.size());
  for (size_t i = 0; i < clientExits.size(); ++i) EXPECT_EQ(clientExits[i].targetZone, serverExits[i].targetZone);

  const CAArray<CMapObject*>& sent = server->SentObjects();
  EXPECT_GT(sent.GetSize(), 0) << "the zone's stones are near the view point";
  for (CMapObject* object : sent) {
    auto* copy = dynamic_cast<CMapObject*>(g_WorldClient.GetObject(object->GetKey()));
    ASSERT_NE(copy, nullptr) << object->GetKey();
    EXPECT_EQ(copy->GetKind(), object->GetKind());
    EXPECT_EQ(copy->m_Position.x, object->m_Position.x) << object->GetKey();
    EXPECT_EQ(copy->m_Position.y, object->m_Position.y) << object->GetKey();
    EXPECT_EQ(ClientFullState(*copy, *object), FullState(*object)) << object->GetKey();
  }
  for (CMapObject* copy : g_WorldClient.GetObjectList()) {
    if (copy->GetKey() <= 0) continue;  // the client's own
    auto* object = dynamic_cast<CMapObject*>(g_WorldServer.GetObject(copy->GetKey()));
    ASSERT_NE(object, nullptr) << copy->GetKey() << " is no object of the server's zone";
    EXPECT_EQ(copy->m_Position.x, object->m_Position.x) << copy->GetKey();
  }
}

}  // namespace

TEST_F(GameSessionTest, TheRoadFromTheMainMenuThroughTravelToASaveAndItsLoad) {
  // The sample rule tables read afresh, whatever an earlier case left: the
  // hero then carries the kit of its prototype.
  g_GameSession.SelectDatabase(true);
  g_GameSession.SelectDatabase(false);
  Run(CGameSession::kMainMenu);
  JoinClient();
  Run(CGameSession::kNewGame);
  ASSERT_EQ(g_WorldServer.m_ZoneName, "gz1g");
  JoinClient();
  bool armed = false;
  for (CMapObject* object : ServerPlayerOf(g_WorldServer.Players().front())->SentObjects())
    if (auto* unit = dynamic_cast<CUnit*>(object)) armed |= unit->weapons[0].Get() != nullptr;
  EXPECT_TRUE(armed) << "a unit with items was sent";

  auto travel = [](const char* zone, float hour) {
    CParty party;
    g_PartyRoster.RestoreParty(party);
    party.m_ZoneName = zone;
    party.m_Entry = 0;
    SetPartyVar(party, "gtime", hour);
    g_PartyRoster.StoreParty(party);
    Run(CGameSession::kGoToZone, zone);
    ASSERT_EQ(g_WorldServer.m_ZoneName, zone);
    JoinClient();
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
  JoinClient();
}
