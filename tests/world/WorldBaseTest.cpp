/*
 * Checks the world base class through a minimal concrete subclass: what creating it builds, what
 * destroying it lets go, how objects are looked up, how the clock runs and how paths are formed.
 * The fixture creates a fresh world before each of its tests, and small fake objects record
 * detaches and deletion so that ownership can be seen from outside. The clock tests write the
 * frame number, rate and offset straight into the world and read the hour back. The path test
 * stands apart from the fixture because it changes a global setting before its own world is
 * created.
 */
#include "world/WorldBase.h"

#include "rules/Effect.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/BaseManager.h"
#include "foundation/Isaac.h"
#include "foundation/GameSettings.h"
#include "net/Player.h"
#include "objects/Unit.h"
#include "render/FigureManager.h"

namespace {

// Height queries answer 0 everywhere, so no test depends on terrain.
class CTestWorld : public CWorldBase {
 public:
  const char* GetClassName() const override { return "CTestWorld"; }
  int GetClassId() const override { return 0; }
  float GetCellHeight(float, float) override { return 0; }
  float GetGroundHeight(float, float) override { return 0; }
  float GetCellWalkHeight(float, float) override { return 0; }
  float GetWalkHeight(float, float) override { return 0; }
};

// A map object of a given class id; counts its detaches.
class CClassObject : public CGameBase {
 public:
  explicit CClassObject(int classId) : m_ClassId(classId) {}
  int Create() override { return 1; }
  void Destroy() override {}
  void Detach() override { ++detaches; }
  const char* GetClassName() const override { return "CClassObject"; }
  int GetClassId() const override { return m_ClassId; }
  int detaches = 0;

 private:
  int m_ClassId;
};

// Writes to the caller's flag from its destructor, which shows the moment the last reference goes.
// The flag is held by reference and must outlive the probe.
class CCountedProbe : public CRefCount {
 public:
  explicit CCountedProbe(bool& deleted) : m_Deleted(deleted) {}
  ~CCountedProbe() override { m_Deleted = true; }

 private:
  bool& m_Deleted;
};

class WorldBaseTest : public testing::Test {
 protected:
  // A fatal assertion here makes Google Test skip the test body, so no test runs on a world that
  // failed to create.
  void SetUp() override { ASSERT_EQ(world.Create(), 1); }
  // The hour after `frames` frames from frame 0 at the given rate and offset.
  float HourAt(int32_t frame, float rate, float offset) {
    world.m_FrameNumber = frame;
    world.m_ClockRate = rate;
    world.m_HourOffset = offset;
    return world.GetHour();
  }
  CTestWorld world;
};

}  // namespace

TEST_F(WorldBaseTest, CreateBuildsAttachedManagersAndTheLocalDriver) {
  CBaseManager* managers[] = {world.GetPlayerManager(), world.GetMapObjectManager(), world.GetFigureManager(),
                              world.GetEffectManager(), world.GetSpellManager(),     world.GetItemManager()};
  for (CBaseManager* m : managers) {
    // Fatal, because the next lines dereference the pointer.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetAttachedWorld(), &world) << m->GetClassName();
    // A count of 1 means the world is the sole holder, so letting go of a manager deletes it.
    EXPECT_EQ(m->GetRefCount(), 1) << m->GetClassName();
  }
  EXPECT_STREQ(world.GetPlayerManager()->GetClassName(), "CPlayerManager");
  EXPECT_EQ(world.GetPlayerManager()->GetClassId(), 46);
  EXPECT_EQ(world.GetItemManager()->GetClassId(), 47);
  EXPECT_STREQ(world.GetItemManager()->GetResourceName(), "items");
  EXPECT_EQ(world.GetEffectManager()->GetClassId(), 50);
  ASSERT_NE(world.GetItemConstructor(), nullptr);
  ASSERT_NE(world.GetSpellConstructor(), nullptr);

  ASSERT_NE(world.m_NetDriver.Get(), nullptr);
  EXPECT_FALSE(world.m_NetDriver->IsRemote());
  EXPECT_EQ(world.m_ChatNetDriver.Get(), nullptr);
  EXPECT_EQ(world.m_WindDirection.x, 1.0f);
  EXPECT_EQ(world.m_WindDirection.y, 0.0f);
  EXPECT_EQ(world.m_WindStrength, 0.0f);
  EXPECT_EQ(world.m_Paused, 0);
  EXPECT_EQ(world.IsServer(), 0);
  EXPECT_EQ(world.AsWorldBase(), &world);
  EXPECT_NE(g_IsaacState.seeded, 0);
}

TEST_F(WorldBaseTest, ObjectsReachTheirWorldAndUnitsAreFoundById) {
  CMapObjectManager* objects = world.GetMapObjectManager();
  auto* unit = new CUnit;
  auto* tree = new CClassObject(82);
  // Shows that a matching class id is not enough: GetUnit(13) must give null although the object
  // exists and reports the unit id.
  auto* impostor = new CClassObject(CWorldBase::kUnitClassId);  // class 80 but no unit
  objects->RegisterWithKey(10, unit);
  objects->RegisterWithKey(11, tree);
  objects->RegisterWithKey(13, impostor);

  EXPECT_EQ(unit->GetWorld(), &world);
  EXPECT_EQ(world.GetObject(11), tree);
  EXPECT_EQ(world.GetUnit(10), unit);
  EXPECT_EQ(world.GetUnit(11), nullptr);
  EXPECT_EQ(world.GetUnit(12), nullptr);
  EXPECT_EQ(world.GetUnit(13), nullptr);

  // Never registered with a manager, so it has no way to reach a world.
  CClassObject loose(80);
  EXPECT_EQ(loose.GetWorld(), nullptr);
}

TEST_F(WorldBaseTest, DestroyDetachesSpellsAndReleasesWhatItHolds) {
  auto* spell = new CClassObject(5);
  world.GetSpellManager()->RegisterWithKey(1, spell);
  spell->AddRef();  // someone else keeps it

  bool attachedGone = false;
  world.SetAttachedObject(new CCountedProbe(attachedGone));
  EXPECT_EQ(world.GetAttachedObject()->GetRefCount(), 1);

  world.InstallChatNetDriver();
  // This extra reference keeps the driver in memory after the world lets go, so that IsDead can
  // still be asked below.
  CPtr<CLowLevelNetDriver> observer(world.m_ChatNetDriver.Get());

  // The spell is still referenced when its manager goes down, so a handler that does nothing
  // stands in during Destroy. The previous one is put back at once because the handler is shared
  // by all managers.
  CBaseManager::HeldInstanceHandler previous = CBaseManager::SetHeldInstanceHandler([](CBaseManager&, CGameBase&) {});
  world.Destroy();
  CBaseManager::SetHeldInstanceHandler(previous);

  EXPECT_EQ(spell->detaches, 1);
  EXPECT_TRUE(attachedGone);
  EXPECT_EQ(world.GetAttachedObject(), nullptr);
  EXPECT_EQ(world.GetSpellManager(), nullptr);
  EXPECT_EQ(world.GetPlayerManager(), nullptr);
  EXPECT_EQ(world.m_NetDriver.Get(), nullptr);
  EXPECT_EQ(world.m_ChatNetDriver.Get(), nullptr);
  // The chat driver was let go by its owner while observed: dead.
  EXPECT_TRUE(observer->IsDead());
  spell->Release();  // orphaned: the last release deletes it
}

// Unlike the driver built by Create, the chat driver reports itself as remote.
TEST_F(WorldBaseTest, ChatDriverInstallAndDrop) {
  world.InstallChatNetDriver();
  ASSERT_NE(world.m_ChatNetDriver.Get(), nullptr);
  EXPECT_TRUE(world.m_ChatNetDriver->IsRemote());
  world.DropChatNetDriver();
  EXPECT_EQ(world.m_ChatNetDriver.Get(), nullptr);
}

TEST_F(WorldBaseTest, HourFromFrameRateAndOffset) {
  struct Case {
    int32_t frame;
    float rate, offset, hour;
  };
  // The hour is offset + frame * rate, wrapped into 0 to 24. For example, 20 + 300 * 0.1 = 50,
  // which wraps twice to 2, and 23 + 900 / 900 = 24 must read as 0, not 24.
  const Case cases[] = {
      {0, 0.0f, 7.5f, 7.5f},  // a standing clock keeps its offset
      {123456, 0.0f, 7.5f, 7.5f},     {30, 1.0f / 30, 13.5f, 14.5f}, {300, 0.1f, 20.0f, 2.0f},  // wraps at 24
      {900, 1.0f / 900, 23.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    EXPECT_NEAR(HourAt(c.frame, c.rate, c.offset), c.hour, 1e-4);
  }
}

TEST_F(WorldBaseTest, SetHourLengthKeepsTheHourAndSetsTheRate) {
  world.m_FrameNumber = 1234;
  world.SetTimeOfDay(13.5f);
  EXPECT_NEAR(world.GetHour(), 13.5f, 1e-4);

  // At frame 1234 a rate of 1/30 alone amounts to about 41.13 hours, so the offset has to change
  // along with the rate or the hour would jump away from 13.5.
  world.SetHourLength(2.0f);
  EXPECT_NEAR(world.GetHour(), 13.5f, 1e-3);
  EXPECT_FLOAT_EQ(world.m_ClockRate, 1.0f / 30);
  world.m_FrameNumber += 1;
  EXPECT_NEAR(world.GetHour(), 13.5f + 1.0f / 30, 1e-3);
  // Together with the single frame above this makes 30 frames, exactly one hour at this rate: 13.5
  // becomes 14.5.
  world.m_FrameNumber += 29;
  EXPECT_NEAR(world.GetHour(), 14.5f, 1e-3);

  float hour = 0, length = 0;
  world.GetTimeOfDay(hour, length);
  EXPECT_NEAR(length, 2.0f, 1e-5);

  // A negative length takes the default time scale: one hour per 900 frames.
  world.SetHourLength(-1.0f);
  EXPECT_FLOAT_EQ(world.m_ClockRate, 1.0f / 900);
  EXPECT_NEAR(world.GetHour(), 14.5f, 1e-3);

  // Zero stops the clock where it stands; its hour length reads 0.
  world.SetHourLength(0.0f);
  EXPECT_EQ(world.m_ClockRate, 0.0f);
  world.m_FrameNumber += 5000;
  world.GetTimeOfDay(hour, length);
  EXPECT_NEAR(hour, 14.5f, 1e-3);
  EXPECT_EQ(length, 0.0f);

  // A time scale setting of 0 stands the clock instead of running it at infinity.
  const int32_t scale = g_GameSettings.m_DefaultTimeScale;
  g_GameSettings.m_DefaultTimeScale = 0;
  world.SetHourLength(-1.0f);
  // Put back before the checks, since the setting is global and later tests read it too.
  g_GameSettings.m_DefaultTimeScale = scale;
  EXPECT_EQ(world.m_ClockRate, 0.0f);
  EXPECT_NEAR(world.GetHour(), 14.5f, 1e-3);
}

TEST_F(WorldBaseTest, NightFactorAndNightTime) {
  struct Case {
    float hour;
    float factor;
    int night;
  };
  // The factor is 1 until 8, drops straight to 0, then climbs from 20 by a quarter per hour: at
  // 21.9 it is 1.9 / 4 = 0.475. Night time is a separate test that holds from 22 until just before
  // 6, so at 6 the factor is still 1 while night is already over.
  const Case cases[] = {
      {0.0f, 1.0f, 1},  {5.9f, 1.0f, 1},   {6.0f, 1.0f, 0},    {7.9f, 1.0f, 0},  {8.0f, 0.0f, 0},   {12.0f, 0.0f, 0},
      {20.0f, 0.0f, 0}, {21.0f, 0.25f, 0}, {21.9f, 0.475f, 0}, {22.0f, 0.5f, 1}, {23.0f, 0.75f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hour);
    // With a rate of 0 the hour equals the offset, so only the world's state matters here and the
    // result is dropped.
    HourAt(0, 0.0f, c.hour);
    EXPECT_NEAR(world.GetNightFactor(), c.factor, 1e-5);
    EXPECT_EQ(world.IsNightTime(), c.night);
  }
}

TEST(WorldPathsTest, StartPathAndMapsPath) {
  SetStartPath();
  // Fatal, because the check of the second-last character would index out of range on a shorter
  // path.
  ASSERT_GE(g_StartPath.size(), 2u);
  EXPECT_EQ(g_StartPath.back(), '\\');
  // The closing backslash must not follow a forward slash.
  EXPECT_NE(g_StartPath[g_StartPath.size() - 2], '/');

  CTestWorld world;
  g_GameSettings.m_WorkPath = "C:\\game\\";
  world.Create();
  EXPECT_EQ(CWorldBase::GetMapsPath(), "C:\\game\\maps\\");
  // The setting outlives this test, so it is left at the current directory for whatever runs next.
  g_GameSettings.m_WorkPath = ".\\";
}
