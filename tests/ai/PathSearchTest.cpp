#include <gtest/gtest.h>

#include "tests/ai/AITestUtil.h"

namespace {

class PathSearchTest : public testing::Test {
 protected:
  CAIWorkFolder work;
  CAIMap map;
};

TEST_F(PathSearchTest, Smoke) {
  LoadTerrain(map, FlatTerrain(2, 2));
  auto unit = MakeUnit(10, 10);
  ASSERT_TRUE(map.Objects().AddObject(unit.get()));
  SUnitRoute route;
  ASSERT_TRUE(map.FindPath(unit.get(), {50, 40, 0}, route, 1000000.0f, 0));
  EXPECT_EQ(route.chunk.size(), 32u);
  EXPECT_GT(route.routeCost, 0);
}

}  // namespace
