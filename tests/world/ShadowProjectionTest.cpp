// A shadow laid on what lies under it: the terrain, unless the object stands
// on a bridge, and the bridges its picture reaches.
#include <gtest/gtest.h>

#include <set>

#include "environment/Terrain.h"
#include "render/ShadowProjector.h"
#include "tests/environment/TerrainFixture.h"
#include "world/BridgeManager.h"
#include "world/ShadowProjection.h"

namespace {

TEST(ShadowProjectionTest, AShadowLiesOnTheTerrainOrTheBridgeUnderIt) {
  CTerrainFixture f;
  CTerrain& terrain = f.Load(CTerrainWriter());  // flat at height 0
  ASSERT_TRUE(f.loaded);
  CBridgeManager bridges;
  SBridge* bridge = nullptr;
  // A deck at height 2 over x 10-20, y 10-20.
  ASSERT_EQ(bridges.AddBridge({10, 10, 2}, {20, 10, 2}, {10, 20, 2}, {0, 0, 1}, &bridge), 1);
  bridge->owner = 1;
  bridge->centre = {15, 15, 2};
  bridge->radius = 7.1f;
  // A 4 x 4 picture at height 5 over x 12-16, y 12-16, cast straight down.
  const float quad[16] = {12, 16, 16, 12, 16, 16, 12, 12, 5, 5, 5, 5, 1, 1, 1, 1};
  SPositionBlock block;
  std::copy(quad, quad + 16, &block.x[0]);
  struct SCase {
    Vec3 ground;
    bool testBridge, bridgeMeshes;
    std::set<float> heights;  // of the shadow's vertices
  };
  const SCase cases[] = {
      {{14, 14, 2}, true, true, {2}},     // on the deck: the deck only
      {{14, 14, 2}, true, false, {}},     // on the deck, decks left out: nothing
      {{14, 14, 2}, false, false, {0}},   // the terrain only
      {{30, 30, 0}, true, true, {0, 2}},  // off the deck: both
  };
  for (const SCase& c : cases) {
    CAArray<SPositionBlock> positions;
    CAArray<STexCoord> coords;
    CAArray<uint16_t> indices;
    CShadowProjector projector;
    projector.Begin(&positions, &coords, &indices, block, {0, 0, -1}, {14, 14, 5}, 4);
    const int32_t count =
        ProjectShadowOnGround(projector, quad, &terrain, bridges, c.ground, c.testBridge, c.bridgeMeshes);
    std::set<float> heights;
    for (int32_t k = 0; k < count; ++k) heights.insert(positions[k / 4].z[k % 4]);
    EXPECT_EQ(heights, c.heights) << c.ground.x << " " << c.testBridge << c.bridgeMeshes;
  }
}

}  // namespace
