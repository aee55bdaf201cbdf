/*
 * Checks an animated cloud texture from its random layers through the built intensity frames to
 * the 16-bit colours that Step writes. Its random numbers come from one global generator, so a
 * repeatable picture needs that state seeded before anything draws from it. The fixture seeds it
 * for each test and zeroes it afterwards. Most values are compared with a separate calculation or
 * with hand-worked numbers.
 */
#include "foundation/CloudsGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/Isaac.h"

namespace {

struct CloudsTest : ::testing::Test {
  void SetUp() override { SeedGlobal(1); }
  void TearDown() override { std::memset(&g_IsaacState, 0, sizeof g_IsaacState); }

  static void SeedGlobal(uint32_t salt) {
    uint32_t seed[256];
    for (uint32_t i = 0; i < 256; ++i) seed[i] = i * 2654435761u + salt;
    // The state is cleared first so that nothing left from earlier draws can affect the new seed's
    // sequence.
    std::memset(&g_IsaacState, 0, sizeof g_IsaacState);
    IsaacSeed(g_IsaacState, seed);
  }

  static std::vector<uint16_t> Run(uint32_t salt, int calls) {
    SeedGlobal(salt);
    CCloudsGenerator gen(256);
    gen.SetColorTable(119, 248, 2.0f);
    gen.Prime();
    std::vector<uint16_t> out(256 * 256);
    // Each call writes to the same buffer, so the picture returned is the one from the last call.
    for (int i = 0; i < calls; ++i) gen.Step(out.data(), 0.1f);
    return out;
  }
};

}  // namespace

TEST_F(CloudsTest, DeterministicFromAFixedSeed) {
  auto a = Run(7, 40);
  auto b = Run(7, 40);
  auto c = Run(8, 40);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // The picture has both clear sky and clouds.
  bool clear = false, cloud = false;
  // Sets one of the two flags for each texel: 0x0FFF has a zero alpha nibble and counts as clear,
  // anything else as cloud.
  for (uint16_t t : a) (t == 0x0FFF ? clear : cloud) = true;
  EXPECT_TRUE(clear);
  EXPECT_TRUE(cloud);
}

TEST_F(CloudsTest, LayersFollowTheSmoothedHash) {
  CCloudsGenerator gen(256);
  SIsaacState copy = g_IsaacState;
  // The three draws come from a copy, in the order the layer takes them, so the global state is
  // still untouched when GenerateLayer runs.
  uint32_t b = IsaacNext(copy), c = IsaacNext(copy), d = IsaacNext(copy);
  auto raw = [&](int k) {
    // Neighbours wrap over the flat 1024 entries: from k = 0, k - 33 becomes 991.
    k &= 1023;
    uint32_t i = static_cast<uint32_t>(k) / 32, j = static_cast<uint32_t>(k) % 32;
    uint32_t n = i + 57 * j;
    n ^= n << 13;
    return (d + n * (c + n * n * b)) & 0x1FFFFFFFu;
  };
  gen.GenerateLayer(2);
  EXPECT_EQ(g_IsaacState.remaining, copy.remaining);
  for (int k : {0, 1, 31, 32, 500, 1023}) {
    // The weights are 1/16 per corner, 1/8 per side and 1/4 for the centre, which add up to 1. The
    // 29-bit average shifted right by 21 leaves 0 to 255.
    uint32_t corners = raw(k - 33) + raw(k - 31) + raw(k + 31) + raw(k + 33);
    uint32_t sides = raw(k - 32) + raw(k - 1) + raw(k + 1) + raw(k + 32);
    EXPECT_EQ(gen.GetLayer(2)[k], ((corners >> 4) + (sides >> 3) + (raw(k) >> 2)) >> 21) << k;
  }
}

TEST_F(CloudsTest, BuildingAFrameDrawsTwelveResultsAndFillsEveryRow) {
  CCloudsGenerator gen(256);
  std::vector<uint8_t> frame(256 * 256, 0xAB);
  int before = g_IsaacState.remaining;
  for (int s = 0; s < 16; ++s) gen.BuildStep(frame.data(), s);
  // Twelve draws are four layers of three.
  EXPECT_EQ(before - g_IsaacState.remaining, 12);
  for (int y : {0, 31, 32, 255}) {
    for (int x : {0, 7, 8, 255}) EXPECT_EQ(frame[y * 256 + x], gen.RenderTexel(x, y)) << x << "," << y;
  }
  // Step 6 changes nothing.
  std::vector<uint8_t> copy = frame;
  gen.BuildStep(frame.data(), 6);
  EXPECT_EQ(copy, frame);
}

TEST_F(CloudsTest, IntensityOfTheCombinedSum) {
  EXPECT_EQ(CCloudsGenerator::IntensityOfSum(16384 + 7168), 255);
  EXPECT_EQ(CCloudsGenerator::IntensityOfSum(16383 + 7168), 255);  // 16383 >> 6
  // The offset 7168 comes off and the rest is divided by 64, capped at 255: 640 >> 6 = 10.
  EXPECT_EQ(CCloudsGenerator::IntensityOfSum(7168 + 640), 10);
  // Sums below the offset are clear sky, not a wrapped byte (255 and 144).
  EXPECT_EQ(CCloudsGenerator::IntensityOfSum(7168 - 64), 0);
  EXPECT_EQ(CCloudsGenerator::IntensityOfSum(0), 0);
}

TEST_F(CloudsTest, ColourTable) {
  CCloudsGenerator gen(256);
  gen.SetColorTable(248, 119, 2.0f);
  EXPECT_EQ(gen.GetColor(248), 0x0FFF);
  EXPECT_EQ(gen.GetColor(0), 0x0FFF);
  // The top four bits hold the alpha, 199 >> 4 = 12, and the lower twelve stay white.
  EXPECT_EQ(gen.GetColor(250), 12 * 4096 + 4095);  // alpha 199
  EXPECT_EQ(gen.GetColor(255), 15 * 4096 + 4095);
  gen.SetColorTable(255, 119, 2.0f);
  gen.Prime();
  std::vector<uint16_t> out(256 * 256);
  gen.Step(out.data(), 0.3f);
  for (uint16_t t : out) ASSERT_EQ(t, 0x0FFF);  // fully transparent
}

TEST_F(CloudsTest, SpeedTwoAtSixteenCallsPerUnitStepsEveryEighthCall) {
  CCloudsGenerator gen(64);
  gen.SetColorTable(119, 248, 2.0f);
  std::vector<uint16_t> out(64 * 64);
  int steps = 0, last = gen.GetStepIndex();
  std::vector<int> at;
  for (int call = 1; call <= 64; ++call) {
    // Progress per call is 2 * 1/16 = 1/8, exact in binary, so the steps fall on calls 8, 16 and
    // so on to 64 without drift.
    gen.Step(out.data(), 1.0f / 16);
    if (gen.GetStepIndex() != last) {
      at.push_back(call);
      last = gen.GetStepIndex();
      ++steps;
    }
  }
  EXPECT_EQ(steps, 8);
  for (size_t i = 0; i < at.size(); ++i) EXPECT_EQ(at[i], 8 * static_cast<int>(i + 1));
}

TEST_F(CloudsTest, FramesRotateAfterStepFifteen) {
  CCloudsGenerator gen(256);
  gen.SetColorTable(0, 128, 1.0f);
  gen.Prime();
  // A copy is needed, because the steps below go on building frames in the generator's own
  // buffers.
  std::vector<uint8_t> newer(gen.GetNewerFrame(), gen.GetNewerFrame() + 256 * 256);
  std::vector<uint16_t> out(256 * 256);
  for (int i = 0; i < 16; ++i) gen.Step(out.data(), 1.0f);
  EXPECT_EQ(gen.GetStepIndex(), 0);
  EXPECT_EQ(0, std::memcmp(gen.GetOlderFrame(), newer.data(), newer.size()));
}
