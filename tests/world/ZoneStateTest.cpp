/*
 * Saves a world's zone to a record in memory, loads it into a second world and compares the two.
 * Save() rewinds the record and gives it a version, because loading reads from the current
 * position and picks the fields by that number. Scenery comes back from the zone files and live
 * objects from the record, so both worlds work over the same folder. Further tests load records
 * written by hand for older versions, and damaged ones, which must be refused with the target
 * world left closed. The restored worlds are local to the tests, which destroy them themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/FatalError.h"
#include "foundation/MemorySave.h"
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/MapObjectManager.h"
#include "platform/Files.h"
#include "rules/Item.h"
#include "rules/ItemManager.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "tests/script/ScriptTestWorld.h"
#include "tests/world/RecordingPlayer.h"
#include "tests/world/ServerWorldFixture.h"
#include "tests/world/ZoneStateFixture.h"
#include "world/SaveBlock.h"
#include "world/WorldServer.h"

namespace {

class ZoneStateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ASSERT_TRUE(work.MakeStoneZone(2));
    ASSERT_EQ(world.Create(), 1);
  }
  void TearDown() override {
    world.Destroy();
    ClearClientStandIns();
  }

  // The record of the world, at the current zone-state version.
  CMemorySave Save(CWorldServer& from) {
    CMemorySave record;
    // An ASSERT cannot be used here, since it returns without a value and this helper has to
    // return the record.
    EXPECT_EQ(from.SaveZone(record), 1);
    record.Seek(0);
    record.version = kZoneStateVersion;
    return record;
  }
  // Parked scenery is not looked at: a refused load has to end with no zone in play and no live
  // objects, but may leave the static map filled.
  bool IsClosed(CWorldServer& w) { return w.m_ZoneInPlay == 0 && w.m_LiveObjects.GetCount() == 0; }

  CServerWorkFolder work;
  CWorldServer world;
};

TEST_F(ZoneStateTest, AZoneRoundTripsWithItsMapsAndPendingChanges) {
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
  // These changes make the world differ from what the zone files alone would give, so a field that
  // the record fails to carry shows up below.
  ASSERT_TRUE(ChangeStoneZone(world));
  world.SetHourLength(2.0f);
  world.SetTimeOfDay(13.5f);
  CMemorySave record = Save(world);

  CWorldServer restored;
  ASSERT_EQ(restored.Create(), 1);
  ASSERT_EQ(restored.LoadSave(record, nullptr), 1);
  EXPECT_EQ(record.GetPosition(), record.GetSize()) << "the whole record is read";
  EXPECT_EQ(restored.m_ZoneName, "z1");
  EXPECT_EQ(restored.GetZoneMode(), CWorldServer::kZoneGame);
  EXPECT_EQ(restored.m_FrameNumber, 321);
  EXPECT_EQ(restored.m_WindStrength, 0.75f);
  EXPECT_NEAR(restored.GetHour(), 13.5f, 1e-4);
  EXPECT_EQ(restored.m_StartPoints[2].frame, 40);
  EXPECT_EQ(restored.m_Diplomacy.Get(2, 3), CDiplomacy::kHostile);
  ASSERT_EQ(restored.m_MaterialLevels.Size(), 1u);
  // The fixture's water level {7, 3, 1.5, 0.25} is recognised here by its last value.
  EXPECT_EQ(restored.m_MaterialLevels.m_Records[0].step, 0.25f);
  // The list holds files added by LoadMap(); the zone's own object file is not among them.
  EXPECT_EQ(restored.m_LoadedObjectFiles, CStringArray{"other.mob"});

  // Scenery from the files, live objects from the record.
  for (int32_t id : {100, 102}) EXPECT_TRUE(restored.m_StaticObjects.Contains(id)) << id;
  // 101 is a special stone of the zone's own file. 110 and 111 came with the second file, whose
  // objects stay live even when plain, so they too are restored from the record.
  for (int32_t id : {101, 110, 111}) EXPECT_TRUE(restored.m_LiveObjects.Contains(id)) << id;
  // 103 still stands in the zone's object file, so loading must not make it again from there after
  // it was removed in play.
  EXPECT_EQ(restored.FindObject(103), nullptr);
  EXPECT_TRUE(restored.m_AlwaysSent.Contains(101));
  EXPECT_TRUE(restored.m_ActiveObjects.Contains(101)) << "objects that are not units are made active";
  CMapObject* back = restored.FindObject(101);
  EXPECT_EQ(back->m_Position.x, 33.0f);
  EXPECT_EQ(back->m_ScriptName, "door");
  ASSERT_EQ(back->m_Effects.size(), 1u);
  EXPECT_EQ(back->m_Effects[0].remaining, 50);
  // 0xA has bits 1 and 3 set, so the comparison also requires bits 0 and 2 to be clear.
  EXPECT_EQ(back->GetChangeMask() & 0xF, 0xA) << "the channels written since the rebase and the unsent one";
  restored.Destroy();
}

TEST_F(ZoneStateTest, UnitsWhosePlaceIsNoLongerFreeMoveOrGoByTheirId) {
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
  struct SCase {
    int32_t id;
    Vec3 at;
    bool blocked;
    bool kept;
  };
  // The three units are created with the same code, so the id decides what happens on a blocked
  // place: 200000001 is moved and 100000000 is removed. 5000 stands free and must be left exactly
  // where it is.
  const SCase cases[] = {
      {200000001, {8, 8, 0}, true, true},  // a hero moves to a free cell
      {100000000, {16, 8, 0}, true, false},
      {5000, {24, 28, 0}, false, true},
  };
  for (const SCase& c : cases) {
    CMapObject* unit = world.GetMapObjectManager()->CreateMapObject(kCodeHero, c.id);
    ASSERT_NE(unit, nullptr);
    unit->PlacePosition(c.at);
    world.EnterWorld(unit, true);
    int cx = 0, cy = 0;
    ASSERT_TRUE(world.m_AIMap.PointToCell(c.at.x, c.at.y, cx, cy));
    // The 3 by 3 cells around the unit are closed after it has entered, which leaves it standing
    // where it could no longer be placed.
    if (c.blocked)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) world.m_AIMap.Cell(cx + dx, cy + dy).pass = 0;
    EXPECT_EQ(world.m_AIMap.IsPlaceFree(unit), !c.blocked) << c.id;
  }
  world.PlacementCheck();
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.id);
    CMapObject* unit = world.FindObject(c.id);
    ASSERT_EQ(unit != nullptr, c.kept);
    if (!unit) continue;
    EXPECT_TRUE(world.m_AIMap.IsPlaceFree(unit));
    // Both sides are booleans: a surviving unit must have moved if its place was blocked, and must
    // not have moved otherwise.
    EXPECT_EQ(unit->m_Position.x != c.at.x || unit->m_Position.y != c.at.y, c.blocked);
  }
}

TEST_F(ZoneStateTest, ItemsKeepTheirStepsOriginsAndCorpses) {
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
  auto* charging = static_cast<CItem*>(world.GetItemManager()->CreateObject(kItemKindQuick, 555));
  auto* loot = static_cast<CItem*>(world.GetItemManager()->CreateObject(kItemKindLoot, 556));
  ASSERT_TRUE(charging && loot);
  // A charge of 1 out of 10 leaves the item part way, and the rate and limit are plain fields that
  // the record has to carry for it to go on.
  charging->m_Charge = 1;
  charging->m_MaxCharge = 10;
  charging->m_ChargeRate = 0.01f;
  charging->SetOrigin(new CItemSrcInfo(9001));
  // The two items reach the record by different routes, one through the stepped list and one
  // through a corpse's entry, which keeps its money beside its items.
  world.AddSteppedItem(charging);
  world.AddCorpseItems(101, 30, {loot});
  CMemorySave record = Save(world);

  CWorldServer restored;
  ASSERT_EQ(restored.Create(), 1);
  ASSERT_EQ(restored.LoadSave(record, nullptr), 1);
  ASSERT_EQ(restored.m_SteppedItems.size(), 1u);
  CItem* back = restored.m_SteppedItems[0];
  EXPECT_EQ(back->GetKey(), 555);
  EXPECT_EQ(back->m_MaxCharge, 10.0f);
  ASSERT_TRUE(back->m_SrcInfo);
  EXPECT_EQ(back->m_SrcInfo->m_PartyItemId, 9001);
  ASSERT_EQ(restored.m_CorpseItems.size(), 1u);
  EXPECT_EQ(restored.m_CorpseItems.front().money, 30);
  ASSERT_EQ(restored.m_CorpseItems.front().items.size(), 1u);
  EXPECT_EQ(restored.m_CorpseItems.front().items[0]->GetKey(), 556);
  restored.Destroy();
}

TEST_F(ZoneStateTest, TheGraphTravelsAsItsDifferenceAndASizeChangeSavesNothing) {
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
  CMemorySave unchanged = Save(world);
  // The graph changes after the load (as objects change the map): a colour.
  auto graphByte = [](CWorldServer& w) {
    // The graph is written out afresh and one byte of it serves as the probe, so worlds are
    // compared by what their AI maps hold now.
    CMemorySave graph;
    w.m_AIMap.WriteGraph(graph);
    return graph.GetBuffer()[300];
  };
  const uint8_t original = graphByte(world);
  CMemorySave graph;
  world.m_AIMap.WriteGraph(graph);
  graph.GetBuffer()[300] = uint8_t(original + 9);
  graph.Seek(0);
  // The changed graph goes to the AI map alone. m_LoadedGraph stays as the zone load left it, and
  // it is the base that SaveZone() takes the difference from.
  ASSERT_EQ(world.m_AIMap.LoadGraph(graph), 1);
  CMemorySave changed = Save(world);
  EXPECT_LE(changed.GetSize(), unchanged.GetSize() + 3) << "one changed byte costs a group";

  CWorldServer restored;
  ASSERT_EQ(restored.Create(), 1);
  ASSERT_EQ(restored.LoadSave(unchanged, nullptr), 1);
  EXPECT_EQ(graphByte(restored), original);
  // The same world loads a second record over the first, so the earlier zone and its graph have to
  // be replaced, not added to.
  ASSERT_EQ(restored.LoadSave(changed, nullptr), 1);
  EXPECT_EQ(graphByte(restored), original + 9);
  restored.Destroy();

  // With a base one byte shorter than the current graph no difference can be taken; SaveZone()
  // must return 0 before it has written anything.
  world.m_LoadedGraph.SetSize(world.m_LoadedGraph.GetSize() - 1);
  CMemorySave none;
  EXPECT_EQ(world.SaveZone(none), 0);
  EXPECT_EQ(none.GetSize(), 0u);
}

// A record written by hand as a given version wrote it: no objects, one
// water level, one loaded object file.
CMemorySave HandRecord(int32_t version) {
  CMemorySave r;
  // The order is object file, map, zone name. No length stands before a string, so the record's
  // first bytes are the object file's name, which the damaged records below rely on.
  r.WriteString("zone.mob");
  r.WriteString("zone.mpr");
  r.WriteString("old");
  for (float v : {0.0f, 1.0f, 0.0f, 0.5f, 0.25f}) r.Write<float>(v);
  // Five start points of 16 bytes: a used flag padded to 4 bytes, a frame and two floats. Slot 2
  // alone is in use, with frame 7.
  for (int i = 0; i < 5; ++i) {
    const uint8_t used[4] = {uint8_t(i == 2), 0, 0, 0};
    r.Write(used, 4);
    r.Write<int32_t>(i == 2 ? 7 : 0);
    r.Write<float>(3.0f);
    r.Write<float>(4.0f);
  }
  r.Write<int32_t>(500);
  r.Write<int32_t>(2);
  r.Write<float>(40.0f);
  r.Write<float>(13.5f);
  // The hour length is an int up to version 75 and a float after it. Both forms hold 2, so the
  // reader must arrive at the same length from either.
  if (version <= 75)
    r.Write<int32_t>(2);
  else
    r.Write<float>(2.0f);
  if (version > 115) r.Write<int32_t>(480);
  r.Write<int32_t>(1);
  // 15: the zone's graph unchanged. 16-21.
  const std::vector<uint8_t>& graph = CServerWorkFolder::FlatZoneGraph();
  CMemorySave base, same;
  base.Write(graph.data(), uint32_t(graph.size()));
  same.Write(graph.data(), uint32_t(graph.size()));
  // Both copies are rewound because writing left them at their ends; with equal contents the
  // difference records no change.
  base.Seek(0);
  same.Seek(0);
  r.WriteDiff(base, same);
  // Empty sections from here on: -1 closes a list that runs until its end mark, while 0 is the
  // count of a list that states its length.
  r.Write<int32_t>(-1);
  for (int i = 0; i < 3; ++i) r.Write<int32_t>(0);
  r.Write<int32_t>(-1);
  for (int i = 0; i < 3; ++i) {
    r.Write<int32_t>(kStateStreamEnd);
    r.Write<uint8_t>(0);
  }
  r.Write<int32_t>(-1);
  r.Write<uint8_t>(0);
  r.Write<uint8_t>(0);  // no AI marks
  // 22-28: the script block of an empty script as that version wrote it.
  {
    CScriptTestWorld scriptWorld;
    CScript script(scriptWorld, "zone");
    // The script writes its block in the layout of the record's version, so the version is set for
    // this block and put back to the fresh one afterwards.
    r.version = version;
    script.Save(r);
    r.version = CSave::kFreshVersion;
  }
  CDiplomacy relations;
  relations.Set(1, 4, CDiplomacy::kHostile, 0);
  relations.Save(r);
  r.Write<int32_t>(2);
  r.Write<int32_t>(1);
  // From version 78 on there is a count followed by 16 bytes for a water level, so a version 75
  // record restores none and a version 84 record restores one.
  if (version > 77) {
    r.Write<int32_t>(1);
    r.Write<int32_t>(5);
    r.Write<int32_t>(10);
    r.Write<float>(1.5f);
    r.Write<float>(0.1f);
  }
  r.Write<int32_t>(-1);
  if (version >= kZoneStateVersion) r.Write<int32_t>(0);
  r.Write<uint8_t>(0);
  // These conditions have to match the loader's. A field written for the wrong version shifts what
  // follows it, and the check that the record was read to its end would then fail.
  if (version > 84) r.Write<int32_t>(-1);
  if (version > 95) {
    r.Write<int32_t>(1);
    r.WriteString("extra.mob");
  }
  if (version > 109) r.Write<int32_t>(0);
  r.Seek(0);
  r.version = version;
  return r;
}

TEST_F(ZoneStateTest, OlderRecordsReadByTheirVersion) {
  // Most versions sit right at a change of layout: 75 is the last with an int hour length, 84 the
  // last without the list end written above 84, 109 the last without the final count, and 115 the
  // last without the lightning frame. 117 carries that frame, 480.
  struct SCase {
    int32_t version;
    size_t waterLevels;
    size_t loadedFiles;
    int32_t lastLightning;
  } cases[] = {{75, 0, 0, 0}, {84, 1, 0, 0}, {88, 1, 0, 0}, {109, 1, 1, 0}, {115, 1, 1, 0}, {117, 1, 1, 480}};
  for (const SCase& c : cases) {
    CMemorySave record = HandRecord(c.version);
    CWorldServer restored;
    ASSERT_EQ(restored.Create(), 1);
    ASSERT_EQ(restored.LoadSave(record, nullptr), 1) << c.version;
    EXPECT_EQ(record.GetPosition(), record.GetSize()) << c.version;
    EXPECT_EQ(restored.m_ZoneName, "old");
    EXPECT_EQ(restored.m_FrameNumber, 500);
    EXPECT_EQ(restored.m_StartPoints[2].frame, 7);
    float hour = 0, length = 0;
    restored.GetTimeOfDay(hour, length);
    EXPECT_NEAR(length, 2.0f, 1e-5) << c.version << ": 2 as an int or a float";
    EXPECT_NEAR(hour, 13.5f, 1e-4);
    EXPECT_EQ(restored.m_Diplomacy.Get(1, 4), CDiplomacy::kHostile);
    EXPECT_EQ(restored.m_WeatherSetting, 2);
    EXPECT_EQ(restored.m_CaveSky, 1);
    EXPECT_EQ(restored.m_MaterialLevels.Size(), c.waterLevels) << c.version;
    EXPECT_EQ(restored.m_LoadedObjectFiles.size(), c.loadedFiles) << c.version;
    EXPECT_EQ(restored.m_LastLightningFrame, c.lastLightning) << c.version;
    restored.Destroy();
  }
}

TEST_F(ZoneStateTest, PlayerBlocksGoToThePlayersInOrderWhateverTheirCount) {
  // This has to come before the first player is made, because Of() is then used on what
  // NewPlayer() returns.
  CRecordingPlayer::Install();
  auto addPlayer = [](CWorldServer& w) { return CRecordingPlayer::Of(w.NewPlayer()); };
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
  world.m_FrameNumber = 77;
  // The pairs cover a block with no player to take it, equal numbers, a second block that must be
  // read past, and a second player who must receive nothing.
  const struct { int saved, loaded; } cases[] = {{1, 0}, {1, 1}, {2, 1}, {1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.saved) + " -> " + std::to_string(c.loaded));
    while (world.GetPlayerManager()->GetInstanceCount() < c.saved) addPlayer(world);
    while (world.GetPlayerManager()->GetInstanceCount() > c.saved)
      world.DropPlayer(world.GetPlayerManager()->GetInstanceList().back());
    // The values differ by position, 10 for the first player and 11 for the second, so blocks
    // handed out in the wrong order would be noticed.
    for (int i = 0; i < c.saved; ++i) CRecordingPlayer::Of(world.FindPlayer(i))->blockValue = 10 + i;
    CMemorySave record = Save(world);

    CWorldServer restored;
    ASSERT_EQ(restored.Create(), 1);
    std::vector<CRecordingPlayer*> players;
    for (int i = 0; i < c.loaded; ++i) players.push_back(addPlayer(restored));
    ASSERT_EQ(restored.LoadSave(record, nullptr), 1);
    EXPECT_EQ(record.GetPosition(), record.GetSize()) << "the fields after the blocks stay in place";
    EXPECT_EQ(restored.m_FrameNumber, 77);
    for (int i = 0; i < c.loaded; ++i) {
      const std::vector<std::string> expected =
          i < c.saved ? std::vector<std::string>{"Block " + std::to_string(10 + i)} : std::vector<std::string>{};
      EXPECT_EQ(players[size_t(i)]->log, expected) << i;
      if (i < c.saved) EXPECT_EQ(players[size_t(i)]->gameTimeFrame, 77);
    }
    restored.Destroy();
  }
  // The world still holds recording players, so it goes down before they are uninstalled;
  // TearDown() then destroys it a second time.
  world.Destroy();
  CRecordingPlayer::Uninstall();
}

// The zone state has no room for the frame of the last area placed (the AI
// map's dynamic data is its hearing alone): a loaded zone counts every route
// as planned before its load, so a route planned before an area placed
// before the save is still warned of it, and one planned after is not.
TEST_F(ZoneStateTest, ALoadedZoneWarnsEveryRoutePlannedBeforeItsLoad) {
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
  world.m_FrameNumber = 500;  // an area placed at 450 warned routes planned before it
  CMemorySave record = Save(world);
  CWorldServer restored;
  ASSERT_EQ(restored.Create(), 1);
  ASSERT_EQ(restored.LoadSave(record, nullptr), 1);
  // The comparison is strict: the tick must lie above 400 and no higher than 500, so a route
  // planned in the very frame of the load is not warned.
  const int32_t plannedBeforeTheArea = 400, plannedAfterTheLoad = 500;
  EXPECT_LT(plannedBeforeTheArea, restored.m_AIMap.AreaPlacedTick());
  EXPECT_FALSE(plannedAfterTheLoad < restored.m_AIMap.AreaPlacedTick());
  restored.Destroy();
}

TEST_F(ZoneStateTest, ABadRecordIsRefusedAndLeavesTheWorldClosed) {
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
  CMemorySave good = Save(world);

  // Cut anywhere: refused.
  for (uint32_t cut = 0; cut < good.GetSize(); cut += 11) {
    CMemorySave shorter;
    shorter.Write(good.GetBuffer(), cut);
    shorter.Seek(0);
    shorter.version = kZoneStateVersion;
    CWorldServer target;
    ASSERT_EQ(target.Create(), 1);
    EXPECT_EQ(target.LoadSave(shorter, nullptr), 0) << cut;
    EXPECT_TRUE(IsClosed(target)) << cut;
    target.Destroy();
  }

  // The edits overwrite bytes in place and keep the record's length, so the fields after them stay
  // where they were and the refusal is due to the named fault.
  struct SCase {
    const char* what;
    std::function<void(CMemorySave&)> edit;
  } cases[] = {
      {"a path out of the maps folder", [](CMemorySave& r) { std::memcpy(r.GetBuffer(), "..\\", 3); }},
      {"a map that is no terrain archive",
       [](CMemorySave& r) {
         // The object file stands where the map should: opening it as an
         // archive would be fatal.
         const std::string bytes(reinterpret_cast<const char*>(r.GetBuffer()), r.GetSize());
         const size_t at = bytes.find("zone.mpr");
         ASSERT_NE(at, std::string::npos);
         std::memcpy(r.GetBuffer() + at, "zone.mob", 8);
       }},
      {"an object file that is the map", [](CMemorySave& r) { std::memcpy(r.GetBuffer(), "zone.mpr", 8); }},
      {"a map-object file name on no map-object file",
       [](CMemorySave& r) {
         std::string terrain;
         ASSERT_TRUE(plat::ReadWholeFile("maps\\zone.mpr", terrain));
         // The file has an object file's name but a terrain archive's bytes, so checking the name
         // is not enough. The name has 8 characters, like the one it replaces.
         ASSERT_TRUE(plat::WriteWholeFile("maps\\junk.mob", terrain.data(), terrain.size()));
         std::memcpy(r.GetBuffer(), "junk.mob", 8);
       }},
      {"a state of an unknown object",
       [](CMemorySave& r) {
         // The first live object's id in field 18 (after its 16 entries).
         const uint8_t* b = r.GetBuffer();
         // The first -1 followed by 0 is taken as the end of field 16. Three counts of 4 bytes
         // come after it, so with the -1 at offset 1000 the id to change is at 1016. The bytes are
         // copied out because an offset need not be aligned.
         for (uint32_t at = 0; at + 8 <= r.GetSize(); ++at) {
           int32_t a, next;
           std::memcpy(&a, b + at, 4);
           std::memcpy(&next, b + at + 4, 4);
           if (a == -1 && next == 0) {  // end of field 16, then the effect list's count 0
             uint32_t field18 = at + 4 + 12;
             const int32_t bad = 4242;
             std::memcpy(r.GetBuffer() + field18, &bad, 4);
             return;
           }
         }
       }},
      {"a huge water level count",
       [](CMemorySave& r) {
         // Water levels follow the relations (256 bytes) and two ints; easier
         // to find from the end: count sits before -1 (28), 0 (29), the
         // paused byte, -1 (31), 1 file count, "other.mob"... none here.
         const uint32_t tail = 4 + 4 + 1 + 4 + 4 + 4;  // 28, 29, 30, 31, 32, 33
         // The fields behind the count take 21 bytes, so the count starts 25 bytes before the end.
         // The value is positive, so a test for negative counts would pass it, and at 16 bytes an
         // entry it asks for 2 to the power of 34 bytes, which is 0 when cut to 32 bits.
         const int32_t huge = 0x40000000;
         std::memcpy(r.GetBuffer() + r.GetSize() - tail - 4, &huge, 4);
       }},
  };
  for (const SCase& c : cases) {
    // Working on a copy keeps the good record whole, so the faults do not add up from case to
    // case.
    CMemorySave bad(good);
    c.edit(bad);
    bad.Seek(0);
    bad.version = kZoneStateVersion;
    CWorldServer target;
    ASSERT_EQ(target.Create(), 1);
    EXPECT_EQ(target.LoadSave(bad, nullptr), 0) << c.what;
    EXPECT_TRUE(IsClosed(target)) << c.what;
    target.Destroy();
  }
}

// A damaged save naming a figure the game's content lacks, or a part its
// object's figure has no node of (the lock builder's fatal error), is
// refused as any other bad record, naming it; the game goes on.
TEST_F(ZoneStateTest, ASaveNamingAFigureOrPartTheGameLacksIsRefused) {
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
  // The stone is in neither object file, so the target world can learn of it from the record
  // alone.
  CMapObject* stone = world.GetMapObjectManager()->CreateMapObject(kCodeStone, 5000);
  ASSERT_NE(stone, nullptr);
  stone->PlacePosition({12.0f, 8.0f, 0});
  world.EnterWorld(stone, true);
  auto* half = dynamic_cast<CMapObjectServer*>(stone->GetHalf());
  ASSERT_NE(half, nullptr);
  const struct {
    const char* figure;
    const char* part;
    const char* refusal;
  } cases[] = {
      {"", "gone", "figure \"\" is not in the game"},
      {"unhuma", "hr.00", "part \"hr.00\" is not in its figure \"unhuma\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    // Only the record names them: the world keeps the stone as it came.
    stone->m_FigureName = c.figure;
    half->partNames = {c.part};
    CMemorySave bad = Save(world);
    stone->m_FigureName.clear();
    half->partNames.clear();
    CWorldServer target;
    ASSERT_EQ(target.Create(), 1);
    // Starting at -1 tells a load that returned 0 from one that never returned. The empty fatal
    // text shows that the refusal came as a return value and not as a fatal error.
    int loaded = -1;
    EXPECT_EQ(FatalTextOf([&] { loaded = target.LoadSave(bad, nullptr); }), "");
    EXPECT_EQ(loaded, 0);
    // The reason is searched for inside the refusal text, so other words may stand around it as
    // long as the figure or part is named.
    EXPECT_NE(target.m_LastRefusal.find(c.refusal), std::string::npos) << target.m_LastRefusal;
    EXPECT_TRUE(IsClosed(target));
    target.Destroy();
  }
}

}  // namespace
