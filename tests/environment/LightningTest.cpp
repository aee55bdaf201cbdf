/*
 * Checks the shape, animation, drawing and lifetime of lightning bolts, and the loading of the
 * noise table they use. The fixture gives the manager a fixed random seed and a known noise table.
 * The tests then mostly create a lightning through the manager, set its ends and mode, and draw it
 * into a renderer that records strips and particles for comparison. The noise table is a global
 * shared by the tests, so it is filled again before each one. Bolts are reference counted, and
 * each test gives back the count it took.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "environment/Lightning.h"
#include "foundation/FatalError.h"
#include "platform/TempFolder.h"
#include "tests/environment/RecordingEnvironmentRenderer.h"
#include "tools/LightningNoiseWriter.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"

namespace {

// The random state is declared before the manager, which keeps a pointer to it, so the state is
// destroyed after the manager.
class LightningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string data = LightningNoiseData();
    // The size check comes before the copy because both copies write the whole string into the
    // fixed global table. A failed assertion here leaves SetUp before the table is touched.
    ASSERT_EQ(data.size(), sizeof g_LightningNoise);
    std::memcpy(g_LightningNoise, data.data(), data.size());
    uint32_t words[256];
    // Fixed seed words make every run draw the same numbers, so the tolerances below meet the same
    // bolts each time.
    for (uint32_t i = 0; i < 256; ++i) words[i] = 99 + i;
    IsaacSeed(random, words);
    manager.m_Random = &random;
    ASSERT_EQ(manager.Create(), 1);
    std::memcpy(g_LightningNoise, data.data(), data.size());  // the first Create loads the (missing) archive
  }
  void TearDown() override { manager.Destroy(); }

  // A lightning held by the test, as an effect holds it (the draw list holds another count).
  CLightning* Make() {
    // A failed creation or a wrong type comes back as null without a count taken. Otherwise the
    // caller owns one count and must call Release.
    auto* lightning = dynamic_cast<CLightning*>(manager.CreateObject(0, -1));
    if (lightning) lightning->AddRef();
    return lightning;
  }
  static float Distance(const SLightningPoint& p, const Vec3& q) {
    return VectorLength(Vec3{p.x - q.x, p.y - q.y, p.z - q.z});
  }

  SIsaacState random{};
  CLightningManager manager;
};

TEST_F(LightningTest, BoltPointCountsAndAxesFollowItsLength) {
  const struct {
    float length;
    int points;
    float axis;
  } cases[] = {{0, 48, 0}, {8, 48, 8}, {12, 60, 12}, {15, 72, 15}, {40, 72, 15}, {400, 72, 15}};
  // The axes follow the length up to 15 and stay there, while the point count stays between 48 and
  // 72. The step is the length divided by the count: 12 units over 60 points gives steps of 0.2,
  // and 400 units still use 72 points with longer steps.
  for (const auto& c : cases) {
    SLightningBolt bolt;
    bolt.SetEnds({1, 2, 3}, {1 + c.length, 2, 3});
    EXPECT_EQ(bolt.Count(), c.points) << c.length;
    EXPECT_NEAR(VectorLength(bolt.u), c.axis, 1e-4) << c.length;
    EXPECT_NEAR(VectorLength(bolt.v), c.axis, 1e-4) << c.length;
    EXPECT_NEAR(VectorLength(bolt.step) * float(bolt.Count()), c.length, 1e-3) << c.length;
  }
}

TEST_F(LightningTest, EveryBoltStartsOnItsStartAndEndsNearItsEnd) {
  for (float mode : {2.0f, 0.0f, -1.0f}) {
    CLightning* lightning = Make();
    const Vec3 start{10, 20, 5}, end{16, 25, 9};
    lightning->Setup(start, end, mode, false);
    const SLightningBolt& main = lightning->m_Main;
    ASSERT_GT(main.Count(), 0);
    // The first point is compared exactly, so the noise may not move a bolt off its start.
    EXPECT_EQ(main.points[0].x, start.x) << mode;
    EXPECT_EQ(main.points[0].y, start.y) << mode;
    EXPECT_EQ(main.points[0].z, start.z) << mode;
    const float last = Distance(main.points[main.Count() - 1], end);
    // The step is the length over the point count, so the last point lies about one step short of
    // the end and is not expected to touch it. The upper bound leaves room for the sway.
    EXPECT_GT(last, 0.0f) << mode;
    EXPECT_LT(last, 1.5f) << mode;
    // Strands are compared with their own start, which need not be that of the main bolt.
    for (const SLightningBolt& strand : lightning->m_Strands) {
      EXPECT_EQ(strand.points[0].x, strand.start.x) << mode;
      EXPECT_EQ(strand.points[0].z, strand.start.z) << mode;
    }
    lightning->Release();
  }
}

TEST_F(LightningTest, ALongPauseShiftsTheHistoryAtMost99Times) {
  SLightningBolt bolt;
  bolt.Init(random, {0, 0, 0}, {10, 0, 0}, 0, 1);
  // Taken by value, since the shifts overwrite the history entry it is compared with.
  const SLightningNoise oldest = bolt.x[2];
  bolt.Update(random, 150, 1);
  EXPECT_EQ(bolt.time, 99) << "99 shifts, still lagging";
  EXPECT_NE(std::memcmp(&bolt.x[2], &oldest, sizeof oldest), 0);
  // The second update begins 51 units behind and makes 50 shifts. It stops at 149 because a lag of
  // exactly one unit does not shift.
  bolt.Update(random, 150, 1);
  EXPECT_EQ(bolt.time, 149) << "the next update catches up";
  bolt.Update(random, 149.5f, 1);
  EXPECT_EQ(bolt.time, 149) << "within a unit nothing shifts";
}

TEST_F(LightningTest, ModesSetWidthsWobbleStrandsAndGlows) {
  const struct {
    float mode;
    Vec3 end;
    float mainWidth, wobble;
    size_t glows;
  } cases[] = {
      {2, {10, 0, 0}, 2, 0.05f, 1},        {0, {10, 0, 0}, 4, 0.3f, 2}, {-2, {10, 0, 0}, 3, 0.3f, 0},
      {0, {0, 0, 30}, 4, 0.05f, 2},  // a vertical bolt 30 high sways little whatever its mode
      {-2, {0, 0, -30.005f}, 3, 0.05f, 0},
  };
  // Width and glow count follow the mode even for the vertical bolts, where only the wobble drops
  // to 0.05. The end at -30.005 shows that the height is matched by its size, up or down, with a
  // little slack.
  for (const auto& c : cases) {
    CLightning* lightning = Make();
    lightning->Setup({0, 0, 0}, c.end, c.mode, false);
    EXPECT_EQ(lightning->m_Main.width, c.mainWidth) << c.mode;
    EXPECT_EQ(lightning->m_Wobble, c.wobble) << c.mode;
    CRecordingEnvironmentRenderer renderer;
    EXPECT_EQ(lightning->Draw(renderer), 1);
    EXPECT_EQ(renderer.strips.size(), 7u) << c.mode;
    ASSERT_EQ(renderer.particles.size(), c.glows) << c.mode;
    for (const auto& drawn : renderer.particles) {
      EXPECT_FALSE(drawn.additive);
      const auto& glow = drawn.list;
      ASSERT_EQ(glow.size(), 8u);
      EXPECT_EQ(glow[0].colour, 0xA0FFFFFFu);
      // The fifth glow particle is smaller than the first by the root of 0.75, about 0.87 of its
      // size.
      EXPECT_FLOAT_EQ(glow[4].size, glow[0].size * std::sqrt(1 - 0.25f));
    }
    if (c.mode < 0)
      for (const auto& strip : renderer.strips) EXPECT_EQ(strip.vStart, 0.0f) << "row 0";
    lightning->Release();
  }
}

TEST_F(LightningTest, AStillBoltKeepsItsShapeUntilReaimedAndAnAnimatedOneFlickers) {
  CLightning* still = Make();
  CLightning* live = Make();
  still->Setup({0, 0, 0}, {12, 0, 0}, -1, false);
  live->Setup({0, 0, 0}, {12, 0, 0}, 1, false);
  // Each lightning adds seven strips, and the still one is drawn first. Strips 0 to 6 are
  // therefore the still bolt's and strips 7 to 13 the animated one's.
  CRecordingEnvironmentRenderer first, second;
  still->Draw(first);
  live->Draw(first);
  // Moving the manager's step count on is the only change between the two draws, so any difference
  // in shape comes from time.
  manager.m_Steps = 10;
  still->Draw(second);
  live->Draw(second);
  EXPECT_EQ(first.strips[0].points, second.strips[0].points) << "a still bolt";
  EXPECT_NE(first.strips[7].points, second.strips[7].points) << "an animated bolt";
  // A still bolt ignores time but must be shaped anew when its ends change, or it would keep
  // pointing along x.
  still->SetPoints({0, 0, 0}, {0, 12, 0});
  CRecordingEnvironmentRenderer third;
  still->Draw(third);
  const std::vector<float>& reaimed = third.strips[0].points;
  EXPECT_NEAR(reaimed[reaimed.size() - 3], 12, 1.5f) << "re-aimed and reshaped: the last point's y";
  still->Release();
  live->Release();
}

TEST_F(LightningTest, NonFiniteEndsKeepTheBoltAndARefusedTextureDrawsNothing) {
  CLightning* lightning = Make();
  lightning->Setup({0, 0, 0}, {8, 0, 0}, 1, true);
  EXPECT_STREQ(lightning->m_BoltTexture, "DemonLightning");
  const Vec3 start = lightning->m_Main.start, step = lightning->m_Main.step;
  // One bad end refuses the whole call. The finite end passed with it must not be stored either,
  // which is why both start and step are compared.
  lightning->SetPoints({NAN, 0, 0}, {1, 1, 1});
  lightning->SetPoints({0, 0, 0}, {INFINITY, 1, 1});
  EXPECT_TRUE(VectorEquals(lightning->m_Main.start, start));
  EXPECT_TRUE(VectorEquals(lightning->m_Main.step, step));
  CRecordingEnvironmentRenderer renderer;
  renderer.refuse = true;
  // A refused texture is reported as 0, while a bolt outside the view counts as success. Neither
  // leaves a strip behind.
  EXPECT_EQ(lightning->Draw(renderer), 0);
  EXPECT_TRUE(renderer.strips.empty());
  renderer.refuse = false;
  renderer.view = 2;
  EXPECT_EQ(lightning->Draw(renderer), 1) << "outside the view";
  EXPECT_TRUE(renderer.strips.empty());
  lightning->Release();
}

TEST_F(LightningTest, AHeldBoltIsDrawnEveryFrameAndAReleasedOneOnceMore) {
  CLightning* held = Make();
  CLightning* released = Make();
  held->Setup({0, 0, 0}, {8, 0, 0}, 1, false);
  released->Setup({0, 0, 0}, {8, 0, 0}, 1, false);
  // This leaves the draw list's count as the only one. The next DrawAll still draws the bolt and
  // then lets it go.
  released->Release();
  CRecordingEnvironmentRenderer renderer;
  manager.DrawAll(renderer);
  EXPECT_EQ(renderer.strips.size(), 14u) << "both drawn";
  renderer.strips.clear();
  manager.DrawAll(renderer);
  manager.DrawAll(renderer);
  EXPECT_EQ(renderer.strips.size(), 14u) << "the held one, twice";
  held->Release();
}

TEST_F(LightningTest, DrawingDrawsFromTheLightningsStateOnly) {
  // Copied before the lightning is made, so creation and setup are covered as well as the hundred
  // draws.
  const SIsaacState before = g_IsaacState;
  CLightning* lightning = Make();
  lightning->Setup({0, 0, 0}, {20, 3, 1}, 0, false);
  CRecordingEnvironmentRenderer renderer;
  for (int frame = 0; frame < 100; ++frame) {
    manager.m_Steps = float(frame);
    lightning->Draw(renderer);
  }
  EXPECT_EQ(std::memcmp(&before, &g_IsaacState, sizeof before), 0);
  lightning->Release();
}

TEST_F(LightningTest, TheNoiseTableComesFromTheResourceArchive) {
  plat::TempFolder folder;
  const CString saved = g_ResourcesPath;
  g_ResourcesPath = folder.GetPath();
  const std::string full = LightningNoiseData();

  // A nonzero entry is planted first, so reading 0 afterwards proves that the load cleared the
  // table.
  g_LightningNoise[5] = 1;
  CLightningManager::LoadNoiseTable();
  EXPECT_EQ(g_LightningNoise[5], 0) << "no archive: the table stays zero";

  CResWriter other;
  // An archive that exists but lacks the entry is a fatal error, unlike an archive that is absent.
  other.Add("other.dat", std::string(16, 'x'));
  ASSERT_TRUE(other.WriteFile(folder / "gfx.res"));
  EXPECT_EQ(FatalTextOf([] { CLightningManager::LoadNoiseTable(); }), "Unable to open file gfx.res\\lightning.dat");

  CResWriter shortEntry;
  // The entry is cut to 1608 bytes, which fill table entries 0 to 401 at four bytes each. Entry
  // 402 is the first one past the data.
  shortEntry.Add("lightning.dat", full.substr(0, 1600 + 8));
  ASSERT_TRUE(shortEntry.WriteFile(folder / "gfx.res"));
  CLightningManager::LoadNoiseTable();
  EXPECT_EQ(std::memcmp(g_LightningNoise, full.data(), 1608), 0);
  EXPECT_EQ(g_LightningNoise[402], 0) << "past a short entry the table reads zero";

  CResWriter whole;
  whole.Add("lightning.dat", full);
  ASSERT_TRUE(whole.WriteFile(folder / "gfx.res"));
  CLightningManager::LoadNoiseTable();
  EXPECT_EQ(std::memcmp(g_LightningNoise, full.data(), full.size()), 0);
  g_ResourcesPath = saved;
}

}  // namespace
