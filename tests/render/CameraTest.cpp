#include "render/Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "environment/Terrain.h"
#include "foundation/GameSettings.h"
#include "foundation/MemorySave.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "platform/TempFolder.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/CameraPathWriter.h"
#include "tools/TerrainWriter.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Limits chosen so that every range is visible in a few steps.
CGameSettings CameraSettings() {
  CGameSettings s = g_GameSettings;
  s.m_CameraMinLimitDistanceToCarrier = 5;
  s.m_CameraMinDistanceToCarrier = 10;
  s.m_CameraMaxDistanceToCarrier = 40;
  s.m_CameraMaxLimitDistanceToCarrier = 50;
  s.m_CameraDefaultDistanceToCarrier = 20;
  s.m_CameraDefaultMinPitch = 10;
  s.m_CameraDefaultMaxPitch = 80;
  s.m_CameraMinHeight = 1;
  s.m_CameraMaxHeight = 5;
  s.m_CameraTerrainSensetiveArea = 2;
  s.m_CameraDefaultXDeploy = 20;
  s.m_CameraDefaultYDeploy = 20;
  s.m_CameraDefaultHeight = 3;
  return s;
}

Vec3 AxisZ(const CCamera& c) {
  Vec3 z;
  c.GetAxisZ(z);
  return z;
}

class CameraZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture.ok);
    // A flat 64 x 64 zone at height 1.
    CTerrainWriter w;
    w.sectionsX = w.sectionsY = 2;
    w.maxHeight = 10;
    w.ground = [](int, int) { return 1.0f; };
    ASSERT_TRUE(w.WriteFile(folder / "flat.mpr"));
    ASSERT_EQ(g_WorldClient.GetTerrain()->Load((folder / "flat.mpr").c_str(), "zediv", 0), 1);
    camera.Attach(&settings, 1, 2000, 2 * kPi / 7);
    camera.SetFixed(false);
    g_WorldClient.SetCamera(&camera);
  }
  void TearDown() override { g_WorldClient.SetCamera(nullptr); }

  CMapObject* Stone(int32_t key, Vec3 at) {
    CMapObject* object = g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeStone, key);
    object->AddRef();
    object->PlacePosition(at);
    g_WorldClient.AddObject(object);
    return object;
  }

  CClientWorldFixture fixture;
  plat::TempFolder folder{"camerazone"};
  CGameSettings settings = CameraSettings();
  CCamera camera;
};

}  // namespace

TEST(CameraTest, SpeedsRiseAtOnceAndEaseDownWhileZoomEasesBothWays) {
  CCamera c;
  c.SetTurnSpeed(0.2f);
  c.SetTurnSpeed(0.5f);
  EXPECT_EQ(c.m_Turn.current, 0.5f) << "a faster turn takes effect at once";
  c.SetTiltSpeed(-0.3f);
  EXPECT_EQ(c.m_Tilt.current, -0.3f);
  c.SetTurnSpeed(0);
  EXPECT_EQ(c.m_Turn.current, 0.5f) << "a slower one eases";
  float previous = 0.5f;
  int steps = 0;
  while (c.m_Turn.current != 0 && steps < 100) {
    c.Update(1);
    ++steps;
    if (c.m_Turn.current != 0) {
      EXPECT_NEAR(c.m_Turn.current, previous * 2 / 3, 1e-6f) << "a third of the gap per step";
      EXPECT_GE(std::fabs(previous), 0.003f) << "it snaps once the speed is under 0.003";
      previous = c.m_Turn.current;
    }
  }
  EXPECT_EQ(c.m_Turn.current, 0.0f);
  EXPECT_LT(std::fabs(previous), 0.003f);
  c.SetZoomSpeed(3);
  EXPECT_EQ(c.m_ZoomSpeed.current, 0.0f) << "zoom eases up too";
  c.Update(1);
  EXPECT_EQ(c.m_ZoomSpeed.current, 1.0f);
  c.Update(10);  // one long step would pass the request: it stops there
  EXPECT_EQ(c.m_ZoomSpeed.current, 3.0f);
}

TEST_F(CameraZoneTest, FollowsATargetUntilAScrollAndSpringsBackFromItsZoomLimits) {
  CMapObject* stone = Stone(1000000001, {30, 20, 1});
  camera.m_LookAt = {20, 20, 3};
  camera.SetTargetKey(stone->GetKey());
  camera.Update(1);
  EXPECT_NEAR(camera.m_LookAt.x, 22.0f, 1e-4f) << "a fifth of the gap per update";
  EXPECT_NEAR(camera.m_LookAt.z, 3.0f, 1e-4f) << "a tenth of the height gap: target z 1 + offset 2";
  camera.Update(1);
  EXPECT_NEAR(camera.m_LookAt.x, 23.6f, 1e-4f);
  // The camera orbits the look-at point at the zoom, above the ground.
  const Vec3 z = AxisZ(camera);
  EXPECT_NEAR(camera.m_Position.x, camera.m_LookAt.x - camera.m_Zoom * z.x, 1e-3f);
  EXPECT_GT(camera.m_Position.z, 1.0f + settings.m_CameraMinHeight);

  camera.Scroll(1, 0);
  camera.Update(1);
  EXPECT_EQ(camera.GetTargetKey(), -1) << "a scroll ends the following";
  const float x = camera.m_LookAt.x;
  camera.StopMotion();
  for (int i = 0; i < 60; ++i) camera.Update(1);
  EXPECT_EQ(camera.m_ScrollVelocity.x, 0.0f);
  EXPECT_GT(camera.m_LookAt.x, x) << "the scroll eases out instead of stopping dead";
  const float stopped = camera.m_LookAt.x;
  camera.Update(1);
  EXPECT_EQ(camera.m_LookAt.x, stopped) << "and then it stays";

  // Zoom: inside the limits it springs back over steps; past a limit it is cut at once.
  camera.m_Zoom = 7;
  camera.Update(1);
  EXPECT_NEAR(camera.m_Zoom, 7 + (10 - 7) * 1.1f / 5, 1e-4f);
  camera.m_Zoom = 3;
  camera.Update(1);
  EXPECT_GE(camera.m_Zoom, 5.0f);
  EXPECT_LT(camera.m_Zoom, 10.0f);
  camera.m_Zoom = 45;
  camera.Update(1);
  EXPECT_NEAR(camera.m_Zoom, 45 - (45 - 40) * 1.1f / 10, 1e-4f);
  camera.m_Zoom = 60;
  camera.Update(1);
  EXPECT_LE(camera.m_Zoom, 50.0f);
  g_WorldClient.RemoveObject(stone->GetKey());  // it held the one reference
}

TEST_F(CameraZoneTest, ShakesFadeWithDistanceAndLastThirtyStepsASecond) {
  camera.m_LookAt = {20, 20, 3};
  struct Case {
    float distance;
    bool kept;
    float amplitude;
  };
  for (const Case& c : {Case{5, true, 2.0f}, Case{15, true, 2.0f * 5 / 12}, Case{20, false, 0}, Case{25, false, 0}}) {
    camera.m_Shakes.clear();
    camera.AddShake({20 + c.distance, 20, 0}, 0.5f, 2.0f, 0.1f);
    ASSERT_EQ(camera.m_Shakes.size(), c.kept ? 1u : 0u) << c.distance;
    if (!c.kept) continue;
    EXPECT_NEAR(camera.m_Shakes[0].amplitude, c.amplitude, 1e-5f) << c.distance;
    EXPECT_EQ(camera.m_Shakes[0].duration, 15.0f);
  }
  // A shake lifts the camera by its amplitude at first and leaves when its time is up.
  camera.AddShake({20, 20, 0}, 1, 2.0f, 0.1f);
  camera.Update(1);
  const float shaken = camera.m_Position.z;
  camera.m_Shakes.clear();
  camera.Update(0);
  EXPECT_NEAR(shaken - camera.m_Position.z, 2.0f, 1e-3f);
  camera.AddShake({20, 20, 0}, 0.1f, 1.0f, 0);
  for (int i = 0; i < 3; ++i) camera.Update(1);
  EXPECT_TRUE(camera.m_Shakes.empty());
}

// Objects near the camera lift it by their weighted tops, at most
// "CameraMaxHeight" over the ground and then "CameraMinHeight" more; a lifted
// camera keeps its x and y and looks down more steeply at the same point.
TEST_F(CameraZoneTest, ObjectsNearTheCameraLiftItAndItStillLooksAtTheSamePoint) {
  camera.m_LookAt = {32, 40, 3};
  camera.m_Pitch = 5 * kPi / 180;
  camera.Update(1);
  const Vec3 free = camera.m_Position;
  ASSERT_NEAR(free.z, 3 + 20 * std::sin(camera.m_Pitch), 1e-3f) << "nothing near: the orbit stands";
  struct SCase {
    float away;  // along x from the camera
    Vec3 centre, half;
    float z;  // the camera's height then; 0 for unlifted
  };
  const float weight = 1 - 0.1f * (6 - std::sqrt(2.0f));
  const SCase cases[] = {
      {0, {0, 0, 10}, {1, 1, 10}, 1 + 5 + 1},      // a tower: the lift is capped
      {6, {0, 0, 5}, {1, 1, 5}, weight * 11 + 1},  // six away: weighted by its edge's distance
      {0, {0, 0, 0.5f}, {1, 1, 0.5f}, 0},          // lower than the camera needs
      {0, {0, 0, 10}, {1, 1, 150}, 0},             // too big to count
      {12, {0, 0, 10}, {1, 1, 10}, 0},             // its edge is over ten away
  };
  int32_t key = 1000000101;
  for (const SCase& c : cases) {
    CMapObject* object = Stone(key, {free.x + c.away, free.y, 1});
    object->m_Bounds.centre = c.centre;
    object->m_Bounds.half = c.half;
    camera.Update(1);
    const float z = c.z != 0 ? c.z : free.z;
    EXPECT_NEAR(camera.m_Position.z, z, 1e-3f) << "object " << c.away << " away, half height " << c.half.z;
    EXPECT_NEAR(camera.m_Position.x, free.x, 1e-4f);
    EXPECT_NEAR(camera.m_Position.y, free.y, 1e-4f);
    const Vec3 to = {camera.m_LookAt.x - camera.m_Position.x, camera.m_LookAt.y - camera.m_Position.y,
                     camera.m_LookAt.z - camera.m_Position.z};
    const float length = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z);
    const Vec3 axis = AxisZ(camera);
    EXPECT_NEAR((to.x * axis.x + to.y * axis.y + to.z * axis.z) / length, 1, 1e-5f) << "it looks at the look-at point";
    g_WorldClient.RemoveObject(key++);  // it held the one reference
  }
}

TEST(CameraTest, MendedCornersOfTheViewAndTheScroll) {
  // Looking straight along -y turns half round instead of along +y.
  CCamera c;
  ASSERT_TRUE(c.LookAlong({0, -2, 0}));
  Vec3 z = AxisZ(c);
  EXPECT_NEAR(z.x, 0, 1e-5f);
  EXPECT_NEAR(z.y, -1, 1e-5f);
  EXPECT_NEAR(z.z, 0, 1e-5f);
  ASSERT_TRUE(c.LookAlong({0, 1, 0}));
  EXPECT_NEAR(AxisZ(c).y, 1, 1e-5f);
  ASSERT_TRUE(c.LookAlong({3, -4, -5}));
  z = AxisZ(c);
  const float n = std::sqrt(50.0f);
  EXPECT_NEAR(z.x, 3 / n, 1e-5f);
  EXPECT_NEAR(z.y, -4 / n, 1e-5f);
  EXPECT_NEAR(z.z, -5 / n, 1e-5f);
  EXPECT_FALSE(c.LookAlong({0, 0, 1e-10f}));

  // A zoom range that is no range scrolls at the base factor, not at 0/0.
  CGameSettings s = CameraSettings();
  s.m_CameraMinDistanceToCarrier = s.m_CameraMaxDistanceToCarrier = 20;
  CCamera flat;
  flat.Attach(&s, 1, 2000, 1);
  flat.SetFixed(false);
  flat.m_LookAt = {100, 100, 0};
  flat.m_ScrollVelocity = flat.m_ScrollRequested = {1, 0, 0};
  flat.Update(1);
  EXPECT_NEAR(flat.m_LookAt.x, 100.2f, 1e-4f);

  // Without a terrain the ground is at 0 and the look-at point is not held in.
  CCamera bare;
  bare.SetLookAtPoint({-50, 700, 9});
  EXPECT_EQ(bare.m_LookAt.z, bare.m_HeightOffset);
  bare.MoveLookAt({-10, 10, 0});
  EXPECT_EQ(bare.m_LookAt.x, -60.0f);
  EXPECT_EQ(bare.m_LookAt.y, 710.0f);
}

TEST(CameraTest, SavesRoundTripAtBothVersionsAndABadRecordChangesNothing) {
  CGameSettings s = CameraSettings();
  CCamera a;
  a.Attach(&s, 1, 2000, 1);
  a.m_LookAt = {5, 6, 7};
  a.m_Zoom = 33;
  a.m_Pitch = 0.6f;
  a.m_Yaw = QuaternionFromAxisAngle({0, 0, 1}, 1.25f);
  a.m_Turn = {0.1f, 0.2f, 0.3f};
  a.m_Views[5].zoom = 12;
  a.m_Views[1].zoom = 13;
  a.SetTargetKey(77);
  for (int32_t version : {110, CSave::kFreshVersion}) {
    CMemorySave stream;
    stream.version = version;
    a.Save(stream);
    ASSERT_EQ(stream.GetSize(), CCamera::kSaveHeadSize + 4 * sizeof(SCameraView));
    if (version <= 110) {
      // Old saves carry all eight views.
      stream.Seek(CCamera::kSaveHeadSize);
      CMemorySave eight;
      eight.Write(stream.GetBuffer(), CCamera::kSaveHeadSize);
      for (int i = 0; i < 8; ++i)
        for (float f : {a.m_Views[i].zoom, a.m_Views[i].orientation.w, a.m_Views[i].orientation.x,
                        a.m_Views[i].orientation.y, a.m_Views[i].orientation.z, a.m_Views[i].pitch})
          eight.Write<float>(f);
      stream = std::move(eight);
      stream.version = version;
    }
    stream.Seek(0);
    CCamera b;
    ASSERT_EQ(b.Load(stream), 1) << version;
    EXPECT_TRUE(VectorEquals(b.m_LookAt, a.m_LookAt));
    EXPECT_EQ(b.m_Zoom, 33.0f);
    EXPECT_EQ(b.m_Pitch, 0.6f);
    EXPECT_EQ(b.m_Yaw.z, a.m_Yaw.z);
    EXPECT_EQ(b.m_Turn.requested, 0.2f);
    EXPECT_EQ(b.m_Views[5].zoom, 12.0f);
    EXPECT_EQ(b.m_Views[1].zoom, version <= 110 ? 13.0f : 30.0f) << "views 0-3 live in the settings now";
    EXPECT_EQ(b.GetTargetKey(), 77);
    EXPECT_EQ(stream.GetRemaining(), 0u);
  }

  // Short, or with a value that is no number: refused, and nothing taken.
  CMemorySave full;
  a.Save(full);
  for (uint32_t cut : {0u, 4u, CCamera::kSaveHeadSize, full.GetSize() - 1}) {
    CMemorySave stream;
    stream.Write(full.GetBuffer(), cut);
    stream.Seek(0);
    CCamera b;
    EXPECT_EQ(b.Load(stream), 0) << cut;
    EXPECT_EQ(b.m_Zoom, 30.0f) << cut;
    EXPECT_EQ(b.GetTargetKey(), -1) << cut;
  }
  for (uint32_t at : {4u, 40u, CCamera::kSaveHeadSize + 4}) {
    CMemorySave stream;
    stream.Write(full.GetBuffer(), full.GetSize());
    stream.Seek(at);
    stream.Write<float>(NAN);
    stream.Seek(0);
    CCamera b;
    EXPECT_EQ(b.Load(stream), 0) << at;
    EXPECT_EQ(b.m_Zoom, 30.0f) << at;
    EXPECT_EQ(b.m_LookAt.x, 10.0f) << at;
  }
}

TEST(CameraTest, PlayPathInterpolatesInsideThePairThatHoldsNow) {
  CCamera c;
  const CQuaternion half = QuaternionFromAxisAngle({0, 0, 1}, kPi / 2);
  c.m_PathKeys.Add({0, 0, {0, 0, 0}, {1, 0, 0, 0}});
  c.m_PathKeys.Add({10, 0, {10, 0, 0}, half});
  c.m_PathKeys.Add({10, 0, {20, 0, 0}, half});  // equal times: t is 0 inside
  c.m_PathKeys.Add({20, 0, {40, 0, 0}, {1, 0, 0, 0}});
  EXPECT_EQ(c.PlayPath(0), 0) << "not playing";
  c.StartPath(100);
  EXPECT_EQ(c.m_PathTimeOffset, 100.0f);
  struct Case {
    float now;
    int result;
    float x;
    int index;
  };
  const Case cases[] = {{100, 1, 0, 0},  {105, 1, 5, 0},  {110, 1, 10, 0},
                        {112, 1, 24, 2}, {125, 0, 40, 3},  // ran past the last pair: the last pose, and the flag goes
                        {130, 0, 40, 3}};
  for (const Case& k : cases) {
    if (k.now == 130) {
      EXPECT_EQ(c.GetFlags() & CCamera::kOnPath, 0u);
      c.m_Flags |= CCamera::kOnPath;  // at the last key with the flag still set: the last pose, no end
    }
    EXPECT_EQ(c.PlayPath(k.now), k.result) << k.now;
    EXPECT_NEAR(c.m_Position.x, k.x, 1e-4f) << k.now;
    EXPECT_EQ(c.m_PathIndex, k.index) << k.now;
  }
  EXPECT_NE(c.GetFlags() & CCamera::kOnPath, 0u);
  // Halfway through the first pair the orientation is halfway round.
  c.StartPath(0);
  c.PlayPath(5);
  EXPECT_NEAR(c.m_Orientation.z, std::sin(kPi / 8), 1e-5f);

  // Recording appends the pose only while its flag is set.
  CCamera r;
  r.RecordPathKey(1);
  EXPECT_EQ(r.m_PathKeys.GetSize(), 0);
  r.m_Flags |= CCamera::kRecordingPath;
  r.PlacePosition({1, 2, 3});
  r.RecordPathKey(4);
  ASSERT_EQ(r.m_PathKeys.GetSize(), 1);
  EXPECT_EQ(r.m_PathKeys[0].time, 4.0f);
  EXPECT_TRUE(VectorEquals(r.m_PathKeys[0].position, {1, 2, 3}));
}

TEST_F(CameraZoneTest, PathFilesLoadWholeKeysOnlyAndRefuseNamesOutsideTheirFolder) {
  ASSERT_TRUE(plat::MakeFolder("camera"));
  std::vector<uint8_t> bytes = WriteCameraPath({{2, 1, 2, 3, 1, 0, 0, 0}, {4, 5, 6, 7, 1, 0, 0, 0}});
  bytes.resize(bytes.size() + 20, 0xFF);  // a partial third key
  ASSERT_TRUE(plat::WriteWholeFile("camera\\walk.cam", bytes.data(), bytes.size()));
  ASSERT_TRUE(plat::WriteWholeFile("short.cam", bytes.data(), 36));
  ASSERT_TRUE(plat::WriteWholeFile("camera\\cut.cam", bytes.data(), 35));
  EXPECT_EQ(camera.GoToPathStart(), 0) << "no keys yet";
  // Each refusal names the file and what is wrong with it.
  const struct {
    const char* name;
    const char* why;
  } refused[] = {{"..\\short.cam", "\"..\\short.cam\" is no plain camera path name"},
                 {"missing.cam", "missing.cam"},
                 {"cut.cam", "cut.cam: 35 bytes hold no whole key of 36"}};
  for (const auto& r : refused) {
    CString why;
    EXPECT_EQ(camera.LoadPath(r.name, 0, &why), 0) << r.name;
    EXPECT_NE(why.find(r.why), CString::npos) << r.name << ": " << why;
  }
  ASSERT_EQ(camera.LoadPath("walk.cam", 0), 1);
  ASSERT_EQ(camera.m_PathKeys.GetSize(), 2);
  EXPECT_EQ(camera.m_PathKeys[1].time, 4.0f);
  EXPECT_TRUE(VectorEquals(camera.m_PathKeys[1].position, {5, 6, 7}));
  EXPECT_EQ(camera.LoadPath("cut.cam", 0), 0) << "under one key";
  EXPECT_EQ(camera.m_PathKeys.GetSize(), 2) << "a failed load keeps the keys";
  EXPECT_EQ(camera.GoToPathStart(), 1);
  EXPECT_TRUE(VectorEquals(camera.m_Position, {1, 2, 3}));
  // While it plays, the update only places the listener.
  camera.StartPath(0);
  const Vec3 at = camera.m_LookAt;
  camera.Scroll(5, 5);
  camera.Update(1);
  EXPECT_TRUE(VectorEquals(camera.m_LookAt, at));
  EXPECT_TRUE(VectorEquals(camera.GetViewPoint(), camera.m_Position));
}
