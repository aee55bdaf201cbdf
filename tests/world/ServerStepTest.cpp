/*
 * Steps a server world by hand and checks what changes from frame to frame: which objects are
 * stepped, when idle units leave the active set and what wakes them, when a removal lands, and how
 * weather and wind behave. The fixture loads a flat map straight into the AI map and leaves the
 * zone mode to the tests, because outside game zones the live objects are stepped and in them the
 * active ones. CSteppedObject counts its steps and can run test code inside them. Segment runs a
 * whole frame, while UpdateObjects runs just the object pass.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>

#include "foundation/Connection.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/world/ServerWorldFixture.h"
#include "tools/TerrainWriter.h"
#include "world/WorldServer.h"

namespace {

// A map object of a chosen class id that counts its steps and may run a
// test's code in them; a unit to the AI object grid.
class CSteppedObject : public CUnit {
 public:
  explicit CSteppedObject(int classId) : m_ClassId(classId) { CMapObject::Create(); }
  const char* GetClassName() const override { return "CSteppedObject"; }
  // Tests pass 80 where the world should see a unit and 83 where it should not; the C++ type is
  // CUnit in both cases.
  int GetClassId() const override { return m_ClassId; }
  int Segment() override {
    ++steps;
    if (onStep) onStep(*this);
    return 1;
  }
  int steps = 0;
  std::function<void(CSteppedObject&)> onStep;

 private:
  int m_ClassId;
};

class ServerStepTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ASSERT_EQ(world.Create(), 1);
    ASSERT_TRUE(CServerWorkFolder::WriteFlatZone("maps\\flat.mpr"));
    ASSERT_EQ(world.m_AIMap.Load("maps\\flat.mpr"), 1);
  }
  void TearDown() override { world.Destroy(); }

  CSteppedObject* Place(int32_t id, int classId, const Vec3& at = {}) {
    auto* object = new CSteppedObject(classId);
    object->m_Position = at;
    world.GetMapObjectManager()->RegisterWithKey(id, object);
    world.EnterWorld(object, true);
    return object;
  }

  CServerWorkFolder work;
  // A deque, because the units keep pointers to these halves and adding at its end moves none of
  // them. Declared before the world, they also outlive it.
  std::deque<CUnitServer> halves;  // the server halves of units a test gives one
  CWorldServer world;
};

TEST_F(ServerStepTest, APausedWorldKeepsItsFrameAndMovesNothing) {
  CSteppedObject* stone = Place(5, 83);
  world.SetZoneMode(2);
  world.Segment();
  EXPECT_EQ(world.m_FrameNumber, 1);
  EXPECT_EQ(stone->steps, 1) << "outside game zones every live object steps";
  // The two paused segments bring the step counter from 1 to 3, while the frame number stays at 1
  // and the object is not stepped.
  world.SetPaused(1);
  world.Segment();
  world.Segment();
  EXPECT_EQ(world.m_FrameNumber, 1);
  EXPECT_EQ(world.m_StepCounter, 3) << "the step counter runs on";
  EXPECT_EQ(stone->steps, 1);
}

TEST_F(ServerStepTest, WithoutAGameKindNewConnectionsStayWithTheDriver) {
  auto* local = static_cast<CLocalNetDriver*>(world.m_NetDriver.Get());
  CPtr<CConnection> client = CLocalConnection::CreatePair(local->ConnectionSlot());
  world.Segment();
  CConnectionList taken;
  local->TakeConnections(taken);
  EXPECT_EQ(taken.size(), 1u);
  client->Disconnect();
}

TEST_F(ServerStepTest, GameZoneUnitsStayActiveFor128To143IdleFrames) {
  world.SetZoneMode(CWorldServer::kZoneGame);
  std::vector<CSteppedObject*> units;
  for (int32_t id = 1000; id < 1032; ++id) units.push_back(Place(id, 80));
  CSteppedObject* stone = Place(2000, 83);
  for (CSteppedObject* unit : units) world.ActivateObject(unit);
  world.ActivateObject(stone);
  std::vector<int> lastStep(units.size(), -1);
  for (int frame = 1; frame <= 200; ++frame) {
    world.UpdateObjects(0);
    for (size_t i = 0; i < units.size(); ++i)
      if (world.m_ActiveObjects.Contains(units[i]->GetKey())) lastStep[i] = frame;
  }
  std::set<int> seen;
  for (size_t i = 0; i < units.size(); ++i) {
    // A unit is also stepped in the frame that drops it, hence the 1: with a spread of 0 it is
    // last seen active after frame 127 and has made 128 steps.
    EXPECT_EQ(units[i]->steps, lastStep[i] + 1) << "stepped in every frame it was active";
    EXPECT_GE(units[i]->steps, 128);
    EXPECT_LE(units[i]->steps, 143);
    EXPECT_EQ(units[i]->steps, 128 + CWorldServer::ActivitySpread(units[i]));
    seen.insert(units[i]->steps);
  }
  EXPECT_GE(seen.size(), 8u) << "expiries spread over the 16 frames";
  EXPECT_EQ(stone->steps, 200) << "active objects that are not units have no counter";

  // A player's unit nearby wakes them again.
  world.ActivateObjectsAround({0, 0, 0}, 10.0f);
  // The 32 woken units and the stone, which never left the set.
  EXPECT_EQ(world.m_ActiveObjects.GetCount(), 33);
}

// Around a point the units of whole buckets wake: the buckets (16 units
// wide) that the grid's table lists for a thirty-second of the radius, with
// no distance test.
TEST_F(ServerStepTest, UnitsWakeByTheBucketsOfAThirtySecondOfTheRadius) {
  world.SetZoneMode(CWorldServer::kZoneGame);
  CTerrainWriter wide;  // 64 units: four buckets a side
  wide.base = "flat";
  wide.sectionsX = wide.sectionsY = 2;
  ASSERT_TRUE(wide.WriteFile("maps\\wide.mpr"));
  world.m_AIMap.Reset();
  ASSERT_EQ(world.m_AIMap.Load("maps\\wide.mpr"), 1);
  ASSERT_EQ(world.m_AIMap.Objects().Columns(), 4);
  // The bucket follows from x / 16: the points lie in bucket 0, 40 in bucket 2, and 50 and 56 in
  // bucket 3. So the unit at 50 stays asleep though it is 35 from its point and the radius is 45,
  // while the first one at 40 wakes from nearly 40 away with a radius of 16.
  struct SCase {
    Vec3 point;
    float radius, x, y;
    bool wakes;
  } cases[] = {
      {{1, 1, 0}, 16, 40, 8, true},    // two buckets on, far outside the radius
      {{1, 1, 0}, 16, 56, 8, false},   // three buckets on
      {{15, 8, 0}, 45, 50, 8, false},  // within the radius, but three buckets on
      {{15, 8, 0}, 45, 40, 40, true},  // two buckets on in x and in y
  };
  int32_t id = 5000;
  for (const SCase& c : cases) {
    // Entering the world does not make a unit active, so what the set holds afterwards comes from
    // the call under test.
    Place(++id, 80, {c.x, c.y, 0});
    world.ActivateObjectsAround(c.point, c.radius);
    EXPECT_EQ(world.m_ActiveObjects.Contains(id), c.wakes) << c.x << " " << c.y << " from " << c.point.x;
    world.RemoveObject(id);
  }
}

// Far from every player a unit rests only when its server half does: a walk
// or a fight goes on to its end.
TEST_F(ServerStepTest, AUnitStaysActiveWhileItsServerHalfIsBusy) {
  world.SetZoneMode(CWorldServer::kZoneGame);
  // Any one of the three states can keep a unit busy: casting has a resting action and turning a
  // resting order, and both stay active. A waiting stand does not count as work.
  struct SCase {
    const char* what;
    int32_t order, next, action;
    bool busy;
  } cases[] = {
      {"standing", kCmdStand, kCmdNone, kActionStand, false},
      {"stopped", kCmdStand, kCmdNone, kActionStopped, false},
      {"walking", kCmdMove, kCmdNone, kActionRoute, true},
      {"fighting", kCmdAttack, kCmdNone, kActionStrike, true},
      {"casting", kCmdUseOn, kCmdNone, kActionStand, true},
      {"a command waiting", kCmdStand, kCmdMove, kActionStand, true},
      {"a stand waiting", kCmdNone, kCmdStand, kActionStand, false},
      {"turning", kCmdStand, kCmdNone, kActionTurn, true},
      {"holding", kCmdHold, kCmdNone, kActionStand, false},
      {"a looped animation", kCmdAnimLoop, kCmdNone, kActionAnimLoop, false},
  };
  std::vector<CSteppedObject*> units;
  for (const SCase& c : cases) {
    CSteppedObject* unit = Place(int32_t(3000 + units.size()), 80);
    CUnitServer& half = halves.emplace_back();
    unit->SetHalf(&half);
    half.order.state = c.order;
    half.next.state = c.next;
    half.action = c.action;
    world.ActivateObject(unit);
    units.push_back(unit);
  }
  // More than twice the longest idle count of 143, so a unit that may rest has left the set by
  // then.
  for (int frame = 0; frame < 300; ++frame) world.UpdateObjects(0);
  for (size_t i = 0; i < units.size(); ++i)
    EXPECT_EQ(world.m_ActiveObjects.Contains(units[i]->GetKey()), cases[i].busy) << cases[i].what;

  // Done: each rests within its next 128 to 143 frames.
  for (CUnitServer& half : halves) {
    half.order.state = kCmdStand;
    half.next.state = kCmdNone;
    half.action = kActionStand;
  }
  for (int frame = 0; frame < 144; ++frame) world.UpdateObjects(0);
  EXPECT_EQ(world.m_ActiveObjects.GetCount(), 0);
  // The halves belong to the fixture, so the units let go of them before TearDown destroys the
  // world.
  for (CSteppedObject* unit : units) unit->SetHalf(static_cast<CUnitSpecific*>(nullptr));
}

TEST_F(ServerStepTest, ARemovalAskedInItsOwnStepLandsAtThePassEnd) {
  world.SetZoneMode(2);
  CSteppedObject* first = Place(1, 83);
  CSteppedObject* second = Place(2, 83);
  bool presentInOwnStep = false;
  first->onStep = [&](CSteppedObject& self) {
    // The flag only marks the object; the pass takes it out at its end. After that the test looks
    // it up by key and no longer uses its pointer, which may be dangling.
    self.m_Flags |= kObjRemove;
    presentInOwnStep = world.FindObject(1) == &self;
  };
  bool firstPresentLater = false;
  second->onStep = [&](CSteppedObject&) { firstPresentLater = world.FindObject(1) != nullptr; };
  world.UpdateObjects(0);
  EXPECT_TRUE(presentInOwnStep);
  EXPECT_TRUE(firstPresentLater) << "still in the maps for the rest of the pass";
  EXPECT_EQ(world.FindObject(1), nullptr);
  EXPECT_FALSE(world.m_LiveObjects.Contains(1));
  EXPECT_EQ(second->steps, 1);
}

TEST_F(ServerStepTest, WeatherChangesOnlyInGameZonesAndNeverTwiceWithinTenRuns) {
  world.SetZoneMode(2);
  for (int run = 0; run < 3000; ++run) world.UpdateWeather();
  EXPECT_EQ(world.m_WeatherKind, 0);

  world.SetZoneMode(CWorldServer::kZoneGame);
  world.SetWeatherSetting(2);
  // Starting at -100 lets a first change in run 0 pass the test for a gap of 10.
  int changes = 0, lastChange = -100, previousKind = 0;
  for (int run = 0; run < 20000; ++run) {
    world.UpdateWeather();
    if (world.m_WeatherKind == previousKind) continue;
    EXPECT_GE(run - lastChange, 10) << run;
    EXPECT_TRUE(world.m_WeatherKind == 0 || world.m_WeatherKind == 2);
    // Holds for both directions: when the weather ends, the strength is still 40 while kind and
    // light go back.
    EXPECT_EQ(world.m_WeatherStrength, 40.0f);
    EXPECT_EQ(world.m_LightFactor, world.m_WeatherKind ? 0.9f : 1.0f);
    previousKind = world.m_WeatherKind;
    lastChange = run;
    ++changes;
  }
  EXPECT_GT(changes, 10);

  // Switching the setting off ends the weather.
  world.SetWeather(2, 40.0f);
  // Takes effect at once, without a run of UpdateWeather, and puts the strength at 20. SetWeather
  // comes before it because the loop may have ended in clear weather.
  world.SetWeatherSetting(0);
  EXPECT_EQ(world.m_WeatherKind, 0);
  EXPECT_EQ(world.m_WeatherStrength, 20.0f);
}

TEST_F(ServerStepTest, RainStrikesLightningThroughTheWeatherScript) {
  world.SetZoneMode(CWorldServer::kZoneGame);
  world.SetWeatherSetting(0);
  // Has to follow the setting: switching that to 0 ends the weather, as the test before shows, and
  // would take this rain away.
  world.SetWeather(1, 20.0f);
  world.m_FrameNumber = 21;
  world.UpdateWeather();
  // The text compiled in the weather script, and ran its first step.
  const CScript& script = world.m_WeatherScript;
  EXPECT_EQ(script.GetCompileCounter(), 1);
  EXPECT_EQ(script.GetError().code, 0) << script.FormatError();
  // The source names the compiled text even when there is no error.
  EXPECT_EQ(script.GetError().source, "lightning");
  EXPECT_TRUE(script.IsRunning());
  EXPECT_EQ(world.m_LastLightningFrame, 21);
  world.UpdateWeather();
  EXPECT_EQ(script.GetCompileCounter(), 1) << "not again within 20 frames";
}

TEST_F(ServerStepTest, WindStrengthIsClamped) {
  world.SetWind({0, 1, 0}, 1.7f);
  EXPECT_EQ(world.m_WindStrength, 1.0f);
  world.SetWind({0, 1, 0}, -0.2f);
  EXPECT_EQ(world.m_WindStrength, 0.0f);
  // Six decimals are written, even when they are zeros.
  EXPECT_EQ(FormatScriptFloat(-2.5f), "-2.500000");
}

}  // namespace
