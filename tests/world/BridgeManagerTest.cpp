#include "world/BridgeManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "foundation/Quaternion.h"
#include "render/BoundingVolume.h"

namespace {

// A deck part: the box (0, 0, -0.2) ... (4, 2, 0) in part space, raised by
// its offsets.
SBoundingVolume Deck(float radius = 10.0f) {
  SBoundingVolume part;
  part.min = {0, 0, -0.2f};
  part.max = {4, 2, 0};
  part.centre = {0, 0, 1.5f};
  part.offset = {0, 0, 0.5f};
  part.radius = radius;
  return part;
}

const CQuaternion kUpright = {1, 0, 0, 0};

TEST(BridgeManagerTest, HeightsAndMarginsAroundADeck) {
  CBridgeManager bridges;
  bridges.AddPartBridges(7, Deck(), {10, 20, 1}, kUpright);
  ASSERT_EQ(bridges.Bridges().size(), 1u) << "an upright box: the top face alone";
  // The deck stands at 1 + 2 over the ground: from x 10 to 14, y 20 to 22.
  struct SCase {
    float x, y;
    float walk;  // with ground 0
    bool onBridge;
  } cases[] = {
      {12, 21, 3, true},      {9.6f, 21, 3, false},    // 0.4 outside: still the deck's height
      {9.4f, 21, 0, false},   {14.45f, 21, 3, false},  // 0.6 outside: the ground
      {12, 19.95f, 3, true},  {12, 22.05f, 3, true},   // within the plain test's 0.1
      {12, 22.15f, 3, false},
  };
  for (const SCase& c : cases) {
    EXPECT_FLOAT_EQ(bridges.GetWalkHeight({c.x, c.y, -50}, 0), c.walk) << c.x << " " << c.y;
    EXPECT_EQ(bridges.IsOnBridge(c.x, c.y), c.onBridge) << c.x << " " << c.y;
  }
  // Under the deck a unit still gets the deck's height; above the ground
  // given, the ground wins.
  EXPECT_FLOAT_EQ(bridges.GetWalkHeight({12, 21, -100}, 0), 3);
  EXPECT_FLOAT_EQ(bridges.GetWalkHeight({12, 21, 0}, 5), 5);
  Vec3 normal;
  float height;
  bridges.GetBridgeSurface(12, 21, normal, height);
  EXPECT_FLOAT_EQ(height, 3);
  EXPECT_FLOAT_EQ(normal.z, 1);
  bridges.GetBridgeSurface(30, 30, normal, height);
  EXPECT_EQ(height, 0.0f);
  EXPECT_EQ(normal.z, 1.0f);
  // The radius rejects far points before any projection.
  CBridgeManager small;
  small.AddPartBridges(1, Deck(0.5f), {10, 20, 1}, kUpright);
  EXPECT_FALSE(small.IsOnBridge(12, 21));
}

TEST(BridgeManagerTest, TiltedPlatformsTheHigherOfTwoAndRemovalByOwner) {
  // Tilted about x: 30 degrees leaves the top face walkable, 40 does not.
  for (const auto& [degrees, faces] : {std::pair{30.0f, 1u}, std::pair{40.0f, 0u}}) {
    CBridgeManager bridges;
    const CQuaternion tilt(degrees * std::numbers::pi_v<float> / 180.0f, Vec3{1, 0, 0});
    bridges.AddPartBridges(3, Deck(), {0, 0, 0}, tilt);
    EXPECT_EQ(bridges.Bridges().size(), faces) << degrees;
  }
  CBridgeManager bridges;
  const CQuaternion tilt(30.0f * std::numbers::pi_v<float> / 180.0f, Vec3{1, 0, 0});
  bridges.AddPartBridges(3, Deck(), {0, 0, 0}, tilt);
  // The tilted face rises along y: its height follows the plane.
  const SBridge& ramp = bridges.Bridges().front();
  const float low = bridges.GetWalkHeight({2, -0.8f, 0}, -10), high = bridges.GetWalkHeight({2, 0.5f, 0}, -10);
  EXPECT_GT(high, low);
  EXPECT_NEAR((high - low) / 1.3f, std::tan(30.0f * std::numbers::pi_v<float> / 180.0f), 1e-4);
  EXPECT_EQ(ramp.owner, 3);

  // Two decks over one point: the higher wins in every query.
  CBridgeManager two;
  two.AddPartBridges(1, Deck(), {10, 20, 1}, kUpright);
  two.AddPartBridges(2, Deck(), {10, 20, 4}, kUpright);
  two.AddPartBridges(3, Deck(), {30, 20, 9}, kUpright);
  EXPECT_FLOAT_EQ(two.GetWalkHeight({12, 21, 0}, 0), 6);
  Vec3 normal;
  float height;
  two.GetBridgeSurface(12, 21, normal, height);
  EXPECT_FLOAT_EQ(height, 6);
  // Removing one owner takes exactly its bridges.
  two.RemoveObjectBridges(2);
  EXPECT_EQ(two.Bridges().size(), 2u);
  EXPECT_FLOAT_EQ(two.GetWalkHeight({12, 21, 0}, 0), 3);
  EXPECT_FLOAT_EQ(two.GetWalkHeight({32, 21, 0}, 0), 11);
}

TEST(BridgeManagerTest, FlatAndDegenerateParts) {
  // A part of no thickness: its top face is still a bridge.
  SBoundingVolume flat = Deck();
  flat.min.z = flat.max.z = 0;
  CBridgeManager bridges;
  bridges.AddPartBridges(1, flat, {0, 0, 0}, kUpright);
  ASSERT_EQ(bridges.Bridges().size(), 1u);
  EXPECT_FLOAT_EQ(bridges.GetWalkHeight({2, 1, 0}, 0), 2);
  // A part of no width has edges without direction: no bridge, no NaN.
  SBoundingVolume thin = Deck();
  thin.max.x = thin.min.x;
  bridges.AddPartBridges(2, thin, {0, 0, 0}, kUpright);
  EXPECT_EQ(bridges.Bridges().size(), 1u);
  SBridge* made = nullptr;
  EXPECT_EQ(bridges.AddBridge({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, &made), 0);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(bridges.AddBridge({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0.6f, 0.79f}, &made), 0) << "too steep";
  for (const SBridge& b : bridges.Bridges()) EXPECT_FALSE(std::isnan(b.axisU.x) || std::isnan(b.axisV.y));
}

}  // namespace
