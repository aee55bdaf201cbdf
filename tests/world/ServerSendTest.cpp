/*
 * Checks what the server world sends its players in a step, in which order, and which players it
 * drops or lets wake units. The players are recording ones that log each send by name. StartZone
 * loads the zone and Connect offers an in-process connection, then steps the world so that it
 * becomes a player. A test sets the player's state, units or group, steps the world and compares
 * the log; a player stays at the zone state until the test moves it to playing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/Connection.h"
#include "foundation/GameSettings.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/StaticObjects.h"
#include "objects/Unit.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "tests/world/RecordingPlayer.h"
#include "tests/world/ServerWorldFixture.h"
#include "world/ScenarioTable.h"
#include "world/WorldServer.h"

namespace {

using Lines = std::vector<std::string>;

// A map object of a chosen class id for the interest rules (units in the AI
// object grid).
class CClassedObject : public CUnit {
 public:
  // Names CMapObject's Create outright, so no override of it further down the class tree runs.
  explicit CClassedObject(int classId) : m_ClassId(classId) { CMapObject::Create(); }
  const char* GetClassName() const override { return "CClassedObject"; }
  int GetClassId() const override { return m_ClassId; }
  // Moves by the step when set, as a walking unit marks its placement.
  int Segment() override {
    // Without a step the object marks no change, which lets a test expect that no update is sent
    // for it.
    if (step.x != 0 || step.y != 0) {
      PlacePosition({m_Position.x + step.x, m_Position.y + step.y, m_Position.z});
      MarkChanged(2);
    }
    return 1;
  }
  Vec3 step = {0, 0, 0};

 private:
  int m_ClassId;
};

class ServerSendTest : public testing::Test {
 protected:
  // The recording players are installed before the world is created. Their list is shared by all
  // tests, so it is emptied on the way in and out.
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    CRecordingPlayer::Install();
    CRecordingPlayer::Made().clear();
    ASSERT_EQ(world.Create(), 1);
  }
  // Clients hang up before the world goes, and the recording players are uninstalled only after
  // it. The draw setting is global and is changed by the interest test, so it is put back to 1.
  void TearDown() override {
    for (CPtr<CConnection>& client : clients) client->Disconnect();
    world.Destroy();
    CRecordingPlayer::Uninstall();
    CRecordingPlayer::Made().clear();
    g_GameSettings.m_DrawVisibleOnly = 1;
  }

  // The stone zone in play for one game kind 1 player; its first send done.
  CRecordingPlayer* StartZone(int32_t zoneMode = 2) {
    // EXPECT is used since this function returns a value, and gtest's ASSERT works only in
    // functions that return void.
    EXPECT_TRUE(work.MakeStoneZone(2));
    EXPECT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
    world.SetZoneMode(zoneMode);
    world.SetGameKind(CWorldServer::kGameSingle);
    return Connect();
  }

  // The step that accepts the connection also sends the zone state and serves the players already
  // there. Returns null when that step made no player. The client's end is kept in clients, the
  // latest at the back.
  CRecordingPlayer* Connect() {
    auto* local = static_cast<CLocalNetDriver*>(world.m_NetDriver.Get());
    clients.push_back(CLocalConnection::CreatePair(local->ConnectionSlot()));
    const size_t before = CRecordingPlayer::Made().size();
    world.Segment();
    return CRecordingPlayer::Made().size() > before ? CRecordingPlayer::Made().back() : nullptr;
  }

  // Registers the object under a chosen key, so expected lines can be written out: an object
  // placed with id 500 shows up as "Create 500".
  CClassedObject* Place(int32_t id, int classId, float x, float y, const char* scriptName = "") {
    auto* object = new CClassedObject(classId);
    object->PlacePosition({x, y, 0});
    object->m_ScriptName = scriptName;
    world.GetMapObjectManager()->RegisterWithKey(id, object);
    world.EnterWorld(object, classId != CWorldServer::kMagicTrapClassId);
    return object;
  }

  // Sorts by number and drops duplicates, so neither the order nor repeats in the collected set
  // matter. Sorting the texts instead would put "10" before "9".
  static Lines Keys(const CAArray<CMapObject*>& set) {
    std::vector<int32_t> keys;
    for (CMapObject* object : set) keys.push_back(object->GetKey());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    Lines lines;
    for (int32_t key : keys) lines.push_back(std::to_string(key));
    return lines;
  }

  CServerWorkFolder work;
  CWorldServer world;
  std::vector<CPtr<CConnection>> clients;
};

TEST_F(ServerSendTest, ANewClientGetsTheZoneStateAloneThenEachWorldChangeOnceInOrder) {
  CRecordingPlayer* player = StartZone();
  ASSERT_NE(player, nullptr);
  EXPECT_NE(player->connection.Get(), nullptr);
  EXPECT_EQ(player->LastSend(), (Lines{"LoadZone", "HeldObjects", "HeldItems", "Flush"}));
  EXPECT_EQ(player->state, IServerPlayer::kStateZoneSent);

  // The zone state block.
  CMemorySave& block = player->zoneState;
  block.Seek(0);
  // The block holds the number of the step that wrote it, and the world has since counted on by
  // one. The reads below must keep the order in which the block was written.
  EXPECT_EQ(block.Read<int32_t>(), world.m_FrameNumber - 1);
  EXPECT_EQ(block.ReadCString(), world.m_MapPath);
  EXPECT_EQ(block.ReadCString(), world.m_ObjectFilePath);
  std::vector<SZoneExit> exits;
  EXPECT_TRUE(ReadZoneExits(block, exits));
  EXPECT_EQ(block.Read<int32_t>(), world.m_CaveSky);

  // Held in state 4 until the client reports the zone loaded.
  world.Segment();
  EXPECT_EQ(player->LastSend(), (Lines{"Flush"}));

  player->state = IServerPlayer::kStatePlaying;
  world.SetWeather(1, 20.0f);
  // Two settings before one step leave a single Weather line; 20.4 shows as 20 in the log.
  world.SetWeather(1, 20.4f);
  world.SetWind({0, 1, 0}, 0.5f);
  world.Segment();
  // The two special stones (101, 103) are live; the plain ones static.
  EXPECT_EQ(player->LastSend(), (Lines{"Weather 1 20", "Time", "Wind", "Water", "Create 101", "Create 103", "Units",
                                       "StartGame", "Flush"}));
  world.Segment();
  EXPECT_EQ(player->LastSend(), (Lines{"Units", "Flush"})) << "each change went once";
}

TEST_F(ServerSendTest, RemovalsThenCreationsThenUpdatesOfChangedObjects) {
  CRecordingPlayer* player = StartZone();
  player->state = IServerPlayer::kStatePlaying;
  CClassedObject* walker = Place(400, 83, 15, 15);
  // The first step creates the objects at the client; the second has nothing new to tell, and that
  // is the one looked at.
  world.Segment();
  world.Segment();
  EXPECT_EQ(player->LastSend(), (Lines{"Units", "Flush"})) << "an unchanged object is not updated";

  Place(500, 83, 30, 30);
  CMapObject* far = world.FindObject(103);
  // At x 300 the stone is more than 100 away from the view point, the limit the interest test pins
  // down.
  far->PlacePosition({300, far->m_Position.y, far->m_Position.z});  // out of sight
  walker->step = {0.5f, 0, 0};
  world.Segment();
  EXPECT_EQ(player->LastSend(), (Lines{"Remove 103", "Create 500", "Update 400", "Units", "Flush"}));

  // A removed object leaves the player's sets as it goes, and is not removed twice.
  walker->step = {0, 0, 0};
  world.RemoveObject(500);
  // The removal is written by RemoveObject itself, before any step. The next send still lists it
  // once, as it follows the previous Flush.
  EXPECT_EQ(player->log.back(), "Remove 500");
  world.Segment();
  EXPECT_EQ(player->LastSend(), (Lines{"Remove 500", "Units", "Flush"}));
}

TEST_F(ServerSendTest, WhatEachStateSendsAndAFailedWriteDropsThePlayer) {
  struct SCase {
    int32_t state;
    const char* failOn;
    Lines sent;
    bool dropped;
  };
  // Each row gives a new player a state and a write that fails. A failing Units ends the send on
  // the spot, so StartGame and Flush are missing; a failing Flush comes after everything else was
  // written. Both drop the player.
  const SCase cases[] = {
      {IServerPlayer::kStateLogin, "", {"Flush"}, false},
      {IServerPlayer::kStatePlaying, "", {"Create 101", "Create 103", "Units", "StartGame", "Flush"}, false},
      {IServerPlayer::kStateLeaving, "", {"Units", "StartGame", "Flush"}, false},
      {IServerPlayer::kStateHeld, "Flush", {}, false},  // neither flushed nor dropped
      {IServerPlayer::kStateZoneSent, "", {"Flush"}, false},
      {IServerPlayer::kStatePlaying, "Flush", {"Create 101", "Create 103", "Units", "StartGame", "Flush"}, true},
      {IServerPlayer::kStatePlaying, "Units", {"Create 101", "Create 103", "Units"}, true},
  };
  CRecordingPlayer* first = StartZone();
  // A held player is not flushed, so this failure does not strike. It would show if the state were
  // ever served.
  first->failOn = "Flush";
  first->state = IServerPlayer::kStateHeld;
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " " + c.failOn);
    CRecordingPlayer* player = Connect();
    ASSERT_NE(player, nullptr);
    player->state = c.state;
    // Set by hand so that states which send world changes have one to send; login and zone-sent
    // leave it unsent.
    player->pending = CWorldServer::kChangeStartGame;
    player->failOn = c.failOn;
    player->log.clear();
    const int count = world.GetPlayerManager()->GetInstanceCount();
    world.Segment();
    Lines sent = player->log;
    if (c.dropped) {
      // Dropping ends the log with Detach. It is taken off so that the table lists only what was
      // sent.
      ASSERT_EQ(sent.back(), "Detach");
      sent.pop_back();
    }
    // Creations go in the sent set's order, which is by address.
    auto creations = std::find_if(sent.begin(), sent.end(), [](const std::string& l) { return l.rfind("Create", 0); });
    std::sort(sent.begin(), creations);
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(world.GetPlayerManager()->GetInstanceCount(), count - (c.dropped ? 1 : 0));
    if (!c.dropped) {
      // Parks the player like the first one, so it stays connected but sends nothing during the
      // later rows.
      player->state = IServerPlayer::kStateHeld;
      player->failOn = "Flush";
    }
  }
}

TEST_F(ServerSendTest, ThePlayersPartOfAPausedStep) {
  CRecordingPlayer* player = StartZone();
  world.SetPaused(1);
  // Connect runs a whole step below, so an equal number afterwards shows that a paused step does
  // not advance the frame.
  const int32_t frame = world.m_FrameNumber;
  CRecordingPlayer* late = Connect();
  ASSERT_NE(late, nullptr) << "a paused world accepts";
  EXPECT_EQ(late->LastSend().front(), "LoadZone") << "and sends";
  EXPECT_EQ(world.m_FrameNumber, frame);

  // A player that cannot read is dropped in the same step.
  player->readOk = false;
  player->log.clear();
  world.Segment();
  // Detach alone means that the player was dropped before the sending part; the late one remains
  // as the single player.
  EXPECT_EQ(player->log, (Lines{"Detach"}));
  EXPECT_EQ(world.GetPlayerManager()->GetInstanceCount(), 1);
}

TEST_F(ServerSendTest, UnitEventsAndNoticesGoToThePlayersFollowingTheObject) {
  CRecordingPlayer* follower = StartZone();
  CRecordingPlayer* other = Connect();
  CClassedObject* unit = Place(300, 80, 10, 10);
  follower->group = {unit};
  follower->log.clear();
  other->log.clear();
  // These calls write at once, without a step. The null object must be passed over without a line.
  world.SendUnitEvent(unit, 7);
  world.NotifyObject(unit);
  world.NotifyObject(nullptr);
  EXPECT_EQ(follower->log, (Lines{"UnitEvent 300 7", "Notify 300"}));
  EXPECT_TRUE(other->log.empty());
}

// Whole buckets wake (which ones: ServerStepTest): this zone is two buckets
// a side, so a unit anywhere in it wakes, however far it stands.
TEST_F(ServerSendTest, APlayersUnitsWakeTheUnitsAroundThem) {
  CRecordingPlayer* player = StartZone(CWorldServer::kZoneGame);
  CClassedObject* own = Place(300, 80, 10, 10);
  CClassedObject* near = Place(301, 80, 14, 10);
  CClassedObject* far = Place(302, 80, 31, 31);  // beyond twice its sight plus 20
  // Units listed here are what makes the player wake its surroundings; the three objects are
  // otherwise idle.
  player->units.push_back(own);
  world.Segment();
  EXPECT_TRUE(world.m_ActiveObjects.Contains(own->GetKey()));
  EXPECT_TRUE(world.m_ActiveObjects.Contains(near->GetKey()));
  EXPECT_TRUE(world.m_ActiveObjects.Contains(far->GetKey()));
}

// A player whose connection ended is dropped at the step's start: its units
// wake nothing, and the step goes on without it.
TEST_F(ServerSendTest, APlayerWhoseConnectionEndedIsDroppedBeforeItsUnitsWakeAnything) {
  CRecordingPlayer* player = StartZone(CWorldServer::kZoneGame);
  CClassedObject* own = Place(300, 80, 10, 10);
  CClassedObject* near = Place(301, 80, 14, 10);
  player->units.push_back(own);
  // This is the client's end of the connection StartZone made. The server learns of it in the next
  // step.
  clients.back()->Disconnect();
  player->log.clear();
  world.Segment();
  EXPECT_EQ(player->log, (Lines{"Detach"}));
  EXPECT_EQ(world.GetPlayerManager()->GetInstanceCount(), 0);
  EXPECT_FALSE(world.m_ActiveObjects.Contains(near->GetKey()));
}

TEST_F(ServerSendTest, GameTimeCountsHoursPerPlayer) {
  CRecordingPlayer* player = StartZone();
  world.m_ClockRate = 0.5f;
  player->gameTimeFrame = world.m_FrameNumber - 4;
  player->gtime = 1.0f;
  world.UpdateGameTime(2.0f);
  // Four frames at 0.5 hours each plus the 2 hours passed in: 1 + 2 + 2 = 5.
  EXPECT_FLOAT_EQ(player->gtime, 1.0f + 4 * 0.5f + 2.0f);
  EXPECT_EQ(player->gameTimeFrame, world.m_FrameNumber);
  player->gameTimeFrame = world.m_FrameNumber + 10;  // never backwards
  // The stamp lies 10 frames ahead; counting it would take 5 hours off and leave 0, so the time
  // has to stay at 5.
  world.UpdateGameTime(0);
  EXPECT_FLOAT_EQ(player->gtime, 5.0f);
}

TEST_F(ServerSendTest, InterestByZoneModeDistanceGroupScriptNameAndSight) {
  CRecordingPlayer* player = StartZone();
  // The two live stones would otherwise turn up in the results beside the objects placed here.
  world.RemoveObject(101);
  world.RemoveObject(103);
  // The flat zone's AI grid covers (0, 0) to (32, 32): the sight query
  // finds units there only.
  player->view = {130, 20, 0};
  Place(1, 83, 130 - 99.9f, 20);   // near
  Place(2, 83, 130 - 100.0f, 20);  // exactly 100 away: out
  Place(3, CWorldServer::kMagicTrapClassId, 131, 20);
  Place(4, 83, 132, 20)->m_Flags |= kObjInvisible;
  CClassedObject* ownFar = Place(5, 80, 10, 10);
  Place(6, 80, 128, 22);  // a unit near the view point
  Place(7, 80, 12, 10);   // a unit beside the player's far unit
  CClassedObject* grouped = Place(8, 83, 20, 25);
  Place(9, 83, 5, 25, "Gate");
  player->units.push_back(ownFar);
  player->group = {grouped};

  struct SCase {
    int32_t zoneMode;
    int drawVisibleOnly;
    Lines keys;
  };
  // The main menu goes by distance alone: 1, 4 and 6 are less than 100 from the view point. The
  // briefing takes everything but the trap and the invisible 4. The game adds the player's own
  // unit 5, the grouped 8 and the named 9; with the draw setting on, 6 falls out, being near the
  // view point but not in sight, while 7 stays, 2 away from unit 5.
  const SCase cases[] = {
      {CWorldServer::kZoneGame, 0, {"1", "4", "5", "6", "7", "8", "9"}},
      {CWorldServer::kZoneGame, 1, {"1", "4", "5", "7", "8", "9"}},  // units only by sight or group
      {CWorldServer::kZoneBriefing, 1, {"1", "2", "5", "6", "7", "8", "9"}},
      {CWorldServer::kZoneMainMenu, 1, {"1", "4", "6"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.zoneMode * 10 + c.drawVisibleOnly);
    world.SetZoneMode(c.zoneMode);
    g_GameSettings.m_DrawVisibleOnly = c.drawVisibleOnly;
    CAArray<CMapObject*> interest;
    world.CollectObjectInterest(player->GetOwner(), interest);
    EXPECT_EQ(Keys(interest), c.keys);
  }
}

TEST_F(ServerSendTest, ALateJoinerSeesEveryObjectInPlace) {
  CRecordingPlayer* first = StartZone();
  first->state = IServerPlayer::kStatePlaying;
  CMapObject* moved = world.FindObject(101);
  ASSERT_NE(moved, nullptr);
  for (int i = 0; i < 5; ++i) world.Segment();
  moved->PlacePosition({12.5f, 21.0f, 3.0f});
  // Moved after the first player already had it, so the late joiner must get the present place and
  // not the one from the zone's file.
  moved->MarkChanged(2);
  for (int i = 0; i < 5; ++i) world.Segment();

  CRecordingPlayer* late = Connect();
  ASSERT_NE(late, nullptr);
  late->state = IServerPlayer::kStatePlaying;
  // Drops what joining wrote, so the stream holds only the records of the next step.
  late->stream.SetSize(0);
  world.Segment();

  // Every creation record, read against empty states, and the static
  // packet's: each object where the server has it.
  CObjectTestWorld client(false);
  // Reads records of key, size and bytes until the end, rebuilds each object from its bytes alone
  // and compares its place with the server's. The count catches an empty or short stream, which
  // would pass the loop without a single comparison.
  auto check = [this, &client](CMemorySave& records, size_t expected) {
    records.Seek(0);
    size_t count = 0;
    while (records.GetPosition() < records.GetSize()) {
      const int32_t key = records.Read<int32_t>();
      const uint32_t size = records.Read<uint32_t>();
      ASSERT_TRUE(records.ok);
      std::vector<uint8_t> bytes(size);
      records.Read(bytes.data(), size);
      // Each record gets a block of its own, so reading its state cannot run on into the next
      // record.
      CMemorySave block;
      block.Write(bytes.data(), size);
      block.Seek(0);
      CMapObject* copy = client.Make(kCodeStone, key);
      ASSERT_NE(copy, nullptr);
      copy->AddRef();
      copy->FlushUpdate();
      EXPECT_EQ(copy->ApplyFullState(block), 1);
      CMapObject* original = world.FindObject(key);
      ASSERT_NE(original, nullptr);
      EXPECT_EQ(copy->m_Position.x, original->m_Position.x) << key;
      EXPECT_EQ(copy->m_Position.y, original->m_Position.y) << key;
      copy->Release();
      ++count;
    }
    EXPECT_EQ(count, expected);
  };
  check(late->stream, 2);
  // The static packet uses the same record layout, so the same check serves for the two plain
  // stones.
  check(world.m_StaticPacket, 2);
}

}  // namespace
