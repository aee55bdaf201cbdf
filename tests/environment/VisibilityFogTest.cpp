/*
 * Drives a fog effect through its manager step by step and checks how its puffs fade, where they
 * stand and what gets drawn. A test flags map cells with SetCells, lets Segment move the fading on
 * by one step, then reads the puffs from the fog itself or from a recording renderer. The manager
 * draws from the fixture's own generator, seeded with fixed words so that runs repeat. The fog
 * pointer stands for one reference, which TearDown gives back before the manager is destroyed.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "environment/VisibilityFog.h"
#include "tests/environment/RecordingEnvironmentRenderer.h"

namespace {

class VisibilityFogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint32_t words[256];
    for (uint32_t i = 0; i < 256; ++i) words[i] = 5 + i;
    IsaacSeed(random, words);
    manager.m_Random = &random;
    ASSERT_EQ(manager.Create(), 1);
    fog = manager.CreateFog();
    ASSERT_NE(fog, nullptr);
    fog->AddRef();  // the effect's reference
  }
  void TearDown() override {
    if (fog) fog->Release();
    manager.Destroy();
  }
  // An empty 0 by 0 grid carries no flags, which is how the tests unflag whatever was set before.
  static SFogGrid Grid(int32_t x0, int32_t y0, int32_t width, int32_t height, uint8_t flag = 1) {
    SFogGrid grid{x0, y0, width, height, {}};
    grid.flags.assign(size_t(width) * size_t(height), flag);
    return grid;
  }
  // The key adds x to y shifted up by 16 with unsigned wraparound, so negative cells work: (-3,
  // -2) gives 0xFFFE0000 + 0xFFFFFFFD = 0xFFFDFFFD. A cell without a puff makes at() throw.
  const SFogPuff& Puff(int32_t x, int32_t y) { return fog->m_Puffs.at((uint32_t(y) << 16) + uint32_t(x)); }

  SIsaacState random{};
  CVisFogManager manager;
  CVisibilityFog* fog = nullptr;
};

TEST_F(VisibilityFogTest, PuffsFadeInTowardOneAndOutByHalvesUntilTheyGo) {
  fog->SetCells(Grid(4, 6, 1, 1));
  for (float alpha : {0.5f, 0.75f, 0.875f}) {
    manager.Segment();
    EXPECT_FLOAT_EQ(Puff(4, 6).alpha, alpha);
  }
  fog->SetCells(Grid(0, 0, 0, 0));
  for (float alpha : {0.4375f, 0.21875f, 0.109375f, 0.0546875f, 0.02734375f, 0.013671875f}) {
    manager.Segment();
    EXPECT_FLOAT_EQ(Puff(4, 6).alpha, alpha);
  }
  manager.Segment();
  EXPECT_TRUE(fog->m_Puffs.empty()) << "below 0.01 the puff goes";

  // From one step's flag the puff goes on the sixth step after it.
  fog->SetCells(Grid(1, 1, 1, 1));
  manager.Segment();
  fog->SetCells(Grid(0, 0, 0, 0));
  // From 0.5 five halvings leave 0.015625, still above 0.01; the sixth gives 0.0078.
  for (int step = 1; step <= 5; ++step) {
    manager.Segment();
    EXPECT_EQ(fog->m_Puffs.size(), 1u) << step;
  }
  manager.Segment();
  EXPECT_TRUE(fog->m_Puffs.empty());
}

TEST_F(VisibilityFogTest, AReflaggedPuffKeepsItsPlaceAndNewPuffsDrawFromTheClientsState) {
  const SIsaacState rules = g_IsaacState;
  fog->SetCells(Grid(-3, -2, 3, 2));
  ASSERT_EQ(fog->m_Puffs.size(), 6u);
  EXPECT_EQ(std::memcmp(&rules, &g_IsaacState, sizeof rules), 0) << "the rules' generator is untouched";
  // A copy, because Puff returns a reference into the map, whose entry changes with the steps
  // below.
  const SFogPuff first = Puff(-3, -2);
  EXPECT_EQ(first.cellX, -3);
  EXPECT_GE(first.x, (-3 - 0.25f) * 0.5f);
  EXPECT_LT(first.x, (-3 + 0.25f) * 0.5f);
  EXPECT_FLOAT_EQ(first.z, 0.5f) << "no world: ground 0";
  EXPECT_LT(first.frame, 15);
  manager.Segment();
  fog->SetCells(Grid(0, 0, 0, 0));
  manager.Segment();
  fog->SetCells(Grid(-3, -2, 1, 1));
  const SFogPuff again = Puff(-3, -2);
  EXPECT_EQ(again.x, first.x);
  EXPECT_EQ(again.y, first.y);
  EXPECT_TRUE(again.active);
  EXPECT_FALSE(Puff(-2, -2).active);
}

TEST_F(VisibilityFogTest, AReleasedFogStaysUntilItsLastPuffFaded) {
  fog->SetCells(Grid(0, 0, 2, 1));
  manager.Segment();
  fog->Release();
  fog = nullptr;
  // Borrowed back from the manager without a reference, so it must be null again before TearDown
  // could release it.
  fog = manager.m_Fogs.front();
  fog->SetCells(Grid(0, 0, 0, 0));
  int steps = 0;
  // The cap of 20 turns a fog that stays for good into a failed count rather than an endless loop.
  while (!manager.m_Fogs.empty() && steps < 20) {
    manager.Segment();
    ++steps;
  }
  EXPECT_EQ(steps, 6);
  fog = nullptr;
}

TEST_F(VisibilityFogTest, PuffsDrawAsFramesOfTheAtlasAndBigFogsAreCulled) {
  CRecordingEnvironmentRenderer renderer;
  EXPECT_EQ(manager.Draw(renderer), 1);
  fog->SetCells(Grid(10, 20, 1, 1));
  manager.Segment();
  ASSERT_EQ(manager.Draw(renderer), 1);
  ASSERT_EQ(renderer.particles.size(), 1u);
  const auto& drawn = renderer.particles[0].list[0];
  EXPECT_FALSE(renderer.particles[0].additive);
  EXPECT_EQ(drawn.colour, 0x80FFFFFFu) << "alpha 0.5";
  EXPECT_EQ(drawn.size, 0.4f);
  // The atlas is read four frames to a row with v running downward from 1: frame 6 gives u0 0.5,
  // v0 0.75 and v1 0.5.
  const int k = Puff(10, 20).frame;
  EXPECT_EQ(drawn.u0, float(k % 4) * 0.25f);
  EXPECT_EQ(drawn.v0, 1 - float(k / 4) * 0.25f);
  EXPECT_EQ(drawn.v1, drawn.v0 - 0.25f);
  EXPECT_EQ(renderer.textures.back(), "VisionFog");

  renderer.view = 2;  // everything outside the view
  renderer.particles.clear();
  manager.Draw(renderer);
  EXPECT_EQ(renderer.particles.size(), 1u) << "a small fog is never culled";
  // 110 * 110 is 12,100 puffs, just over the limit.
  fog->SetCells(Grid(0, 0, 110, 110));
  renderer.particles.clear();
  manager.Draw(renderer);
  EXPECT_TRUE(renderer.particles.empty()) << "above 12 000 puffs the bounds cull";
  EXPECT_TRUE(fog->m_BoundsValid);
  renderer.refuse = true;
  EXPECT_EQ(manager.Draw(renderer), 0) << "no texture";
}

}  // namespace
