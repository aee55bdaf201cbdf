/*
 * Exercises a server world on one flat map: its defaults after creation, the kind of game, zone
 * exits, and above all how objects enter the world's maps and leave them. The fixture loads the
 * map straight into the AI map, with no zone load, so the tests can follow objects by counting one
 * grid bucket. Objects are parked as scenery by hand, by moving them from the live maps to the
 * static one. Removal is then tried singly, through CloseGame(), which spares scenery, and through
 * ClearObjects(), which does not.
 */
#include "world/WorldServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/FatalError.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/ServerHalfManager.h"
#include "tests/world/ServerWorldFixture.h"

namespace {

// An object the test owns that counts how often a removal visits it.
class CCountingObject : public CMapObject {
 public:
  explicit CCountingObject(int32_t id) { m_Key = id; }
  const char* GetClassName() const override { return "CCountingObject"; }
  int GetClassId() const override { return 83; }
  // One call covers a whole batch of leaving objects, so visits counts batches and told adds up
  // their sizes.
  void ForgetObjects(const CGoneObjects& gone) override {
    ++visits;
    told += gone.InOrder().size();
  }
  int visits = 0;
  size_t told = 0;
};

class WorldServerTest : public testing::Test {
 protected:
  // The work folder has to be ready before Create(), which fails fatally without its message base
  // file, and the flat map has to be written before the AI map can load it.
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ASSERT_EQ(world.Create(), 1);
    ASSERT_TRUE(CServerWorkFolder::WriteFlatZone("maps\\flat.mpr"));
    ASSERT_EQ(world.m_AIMap.Load("maps\\flat.mpr"), 1);
  }
  // The objects of the AI grid's first bucket (where position (0, 0) lies).
  size_t GridObjects() { return world.m_AIMap.Objects().GetBucket(0, 0).objects.size(); }
  // This also runs after a test that destroyed the world itself and whose second Create() raised
  // an error, so Destroy() must cope with a world that is already down.
  void TearDown() override { world.Destroy(); }

  // A stone under the id, entered into the world.
  CMapObject* Place(int32_t id, const char* script = "") {
    CMapObject* object = world.GetMapObjectManager()->CreateMapObject(kCodeStone, id);
    // The name must be set before the object enters, because a named object is expected in
    // m_AlwaysSent as soon as this helper returns.
    object->SetScriptName(script);
    world.EnterWorld(object, true);
    return object;
  }

  // Declared before the world, so the folder exists first and is destroyed last.
  CServerWorkFolder work;
  CWorldServer world;
};

TEST_F(WorldServerTest, CreateNeedsTheMessageBaseAndSetsTheWorldUp) {
  EXPECT_EQ(world.IsServer(), 1);
  EXPECT_EQ(world.GetClassId(), 8);
  EXPECT_NE(dynamic_cast<CServerSpecificManager*>(world.GetSpecificManager()), nullptr);
  EXPECT_EQ(world.m_WindDirection.x, 1.0f);
  EXPECT_EQ(world.m_WindStrength, 0.4f);
  EXPECT_EQ(world.m_WeatherSetting, 1);
  EXPECT_EQ(world.m_KeepSpecialObjects, 1);
  EXPECT_EQ(world.m_KeepPlainObjects, 1);
  EXPECT_EQ(world.m_LightFactor, 1.0f);
  char text[256];
  int size = sizeof(text);
  world.GetMessageBase().GetStringBuf("SrvErrMsg", "WrongClientVersion", text, &size, "");
  EXPECT_NE(std::string(text).find("%d.%d"), std::string::npos);

  world.Destroy();
  ASSERT_TRUE(plat::DeleteFile("res\\SMessBase.reg"));
  // With the capture in place a fatal error arrives as an exception, so its text can be compared
  // and the test run goes on.
  CFatalErrorCapture capture;
  try {
    world.Create();
    ADD_FAILURE() << "a missing message base is fatal";
  } catch (const SFatalErrorRaised& raised) {
    EXPECT_EQ(raised.text, "CWorldServer::Create.\n Can't opent message base resource \".\\res\\SMessBase.reg\".\n");
  }
}

TEST_F(WorldServerTest, GameKindIsSetOncePerGameAndOnlyAHostedGameGetsTheChatDriver) {
  // The call returns the kind in force, not a success flag: asking for 2 while 1 is set returns 1,
  // and CloseGame() puts it back to 0 so that 2 can be taken.
  EXPECT_EQ(world.SetGameKind(1), 1);
  EXPECT_EQ(world.SetGameKind(2), 1) << "the first value stays";
  EXPECT_FALSE(world.m_ChatNetDriver);
  world.CloseGame();
  EXPECT_EQ(world.GetGameKind(), 0);
  EXPECT_EQ(world.SetGameKind(2), 2);
  EXPECT_TRUE(world.m_ChatNetDriver);
}

TEST_F(WorldServerTest, ZoneExitsAreLookedUpByIndex) {
  SZoneExit exit;
  exit.targetZone = "bz2g";
  exit.entrance = 3;
  world.m_ZoneExits.push_back(exit);
  CString target = "unchanged";
  int32_t entrance = -7;
  // With one exit in the list, 1 is just past the end and -1 just before the start; both must
  // return 0 and leave the target as it was.
  EXPECT_EQ(world.GetZoneExit(1, target, entrance), 0);
  EXPECT_EQ(world.GetZoneExit(-1, target, entrance), 0);
  EXPECT_EQ(target, "unchanged");
  EXPECT_EQ(world.GetZoneExit(0, target, entrance), 1);
  EXPECT_EQ(target, "bz2g");
  EXPECT_EQ(entrance, 3);
}

TEST_F(WorldServerTest, RemovalTakesAnObjectOutOfEveryMapItIsIn) {
  CMapObject* plain = Place(10);
  CMapObject* named = Place(11, "door");
  EXPECT_EQ(world.FindObject(10), plain);
  EXPECT_EQ(world.GetObject(11), named);
  EXPECT_TRUE(world.m_AlwaysSent.Contains(11));
  EXPECT_TRUE(world.m_LiveNonUnits.Contains(10));
  EXPECT_EQ(GridObjects(), 2u);

  // A parked object is in the static map instead of the live ones.
  world.m_LiveObjects.RemoveKey(10);
  world.m_LiveNonUnits.RemoveKey(10);
  world.m_StaticObjects.SetAt(10, plain);
  world.m_LiveObjects.SetAt(99, named);  // a stray entry under the static id stays
  world.RemoveObject(10);
  EXPECT_EQ(world.FindObject(10), nullptr);
  EXPECT_FALSE(world.m_StaticObjects.Contains(10));
  EXPECT_TRUE(world.m_LiveObjects.Contains(99));
  // The entry sits under 99 while the object's own id is 11, so it is taken out by hand before
  // that object goes.
  world.m_LiveObjects.RemoveKey(99);

  world.RemoveObject(11);
  EXPECT_FALSE(world.m_AlwaysSent.Contains(11));
  EXPECT_FALSE(world.m_LiveObjects.Contains(11));
  EXPECT_EQ(GridObjects(), 0u);
  world.RemoveObject(12345);  // not registered: nothing
  EXPECT_EQ(world.m_AllObjects.GetCount(), 0);
}

TEST_F(WorldServerTest, ClosingTheGameKeepsTheStaticScenery) {
  CMapObject* scenery = Place(20);
  // Stones 20 and 21 are made alike; being in m_StaticObjects is what lets 20 outlast CloseGame().
  world.m_LiveObjects.RemoveKey(20);
  world.m_LiveNonUnits.RemoveKey(20);
  world.m_StaticObjects.SetAt(20, scenery);
  Place(21);
  world.SetGameKind(1);
  world.m_ZoneInPlay = 1;
  world.CloseGame();
  EXPECT_EQ(world.FindObject(20), scenery);
  EXPECT_EQ(world.FindObject(21), nullptr);
  EXPECT_EQ(world.m_ZoneInPlay, 0);
  world.ClearObjects();
  EXPECT_EQ(world.FindObject(20), nullptr);
  EXPECT_EQ(world.m_StaticObjects.GetCount(), 0);
}

TEST_F(WorldServerTest, ClearingTheObjectsEmptiesTheAIGridTheMapKeeps) {
  // Another object file over the same map keeps the AI map and its grid.
  Place(30);
  Place(31, "door");
  ASSERT_EQ(GridObjects(), 2u);
  world.ClearObjects();
  EXPECT_EQ(GridObjects(), 0u) << "no entry may outlive its object";
  std::vector<CMapObject*> near;
  world.m_AIMap.Objects().CollectBucketObjects({0, 0, 0}, 40.0f, near);
  EXPECT_TRUE(near.empty());

  // The next object file's objects file in cleanly and leave cleanly.
  CMapObject* again = Place(30);
  EXPECT_TRUE(again->m_Flags & kObjAIFiled);
  EXPECT_EQ(GridObjects(), 1u);
  world.ClearObjects();
  EXPECT_EQ(GridObjects(), 0u);
}

TEST_F(WorldServerTest, TeardownVisitsWhatStaysOnceHoweverManyLeave) {
  // The test owns these objects, so their counters can still be read after the world has let them
  // go.
  std::vector<std::unique_ptr<CCountingObject>> scenery, live;
  for (int32_t id = 1; id <= 2; ++id) {
    scenery.push_back(std::make_unique<CCountingObject>(id));
    world.EnterWorld(scenery.back().get(), false);
    world.m_LiveObjects.RemoveKey(id);
    world.m_LiveNonUnits.RemoveKey(id);
    world.m_StaticObjects.SetAt(id, scenery.back().get());
  }
  for (int32_t id = 100; id < 103; ++id) {
    live.push_back(std::make_unique<CCountingObject>(id));
    world.EnterWorld(live.back().get(), false);
  }
  for (int32_t id = 1000; id < 1400; ++id) Place(id);

  world.CloseGame();
  for (const auto& object : scenery) {
    EXPECT_EQ(object->visits, 1) << "one visit for the whole teardown";
    // The batch is the 3 live counting objects plus the 400 placed stones, 403 in all, told in one
    // call.
    EXPECT_EQ(object->told, 403u);
  }
  for (const auto& object : live) EXPECT_EQ(object->visits, 0) << "what leaves is not told of the others";
  EXPECT_EQ(world.m_AllObjects.GetCount(), 2);
  EXPECT_EQ(world.m_LiveObjects.GetCount(), 0);
  EXPECT_EQ(GridObjects(), 0u);

  // A single removal tells what stays of the one object.
  world.RemoveObject(2);
  // Object 1 stays and hears of object 2 leaving: a second visit, and 403 + 1 = 404 told.
  EXPECT_EQ(scenery[0]->visits, 2);
  EXPECT_EQ(scenery[0]->told, 404u);
  world.ClearObjects();  // before the objects the test owns go
}

}  // namespace
