#include "objects/VectorQuantizer.h"

#include <gtest/gtest.h>

namespace {

std::vector<Vec3> Quantize(const std::vector<Vec3>& in, int levels) {
  std::vector<Vec3> out;
  QuantizeVectors(in, out, levels);
  return out;
}

TEST(VectorQuantizerTest, QuantizedRepresentatives) {
  const float q63 = 63 * 0.007874016f;
  // One input moves to its quantized value.
  auto one = Quantize({{0.5f, 0.5f, 0.5f}}, 2);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_FLOAT_EQ(one[0].x, q63);
  EXPECT_NEAR(one[0].x, 0.496063f, 1e-6);
  // Three distinct keys under two levels stay three, lower side of a split first.
  auto three = Quantize({{0.5f, 0, 0}, {0, 0, 0}, {1, 0, 0}}, 2);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_FLOAT_EQ(three[0].x, 0.0f);
  EXPECT_FLOAT_EQ(three[1].x, q63);
  EXPECT_FLOAT_EQ(three[2].x, 1.0f);
  // Equal keys merge and weigh: three of 0 and one of 1 in one box (levels 1
  // splits 2 points into 2 boxes, so use a third point to share a box).
  auto weighted = Quantize({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 1);
  ASSERT_EQ(weighted.size(), 2u);
  EXPECT_FLOAT_EQ(weighted[0].x, 0.0f);  // the lower box: the triple point alone
  EXPECT_FLOAT_EQ(weighted[1].x, 1.0f);
  EXPECT_FLOAT_EQ(weighted[1].y, 0.5f);
  auto pulled = Quantize({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, 0);
  ASSERT_EQ(pulled.size(), 1u);
  EXPECT_FLOAT_EQ(pulled[0].x, 0.25f);
  // Negative components wrap through the 10-bit field and decode back.
  auto negative = Quantize({{-0.5f, 0, 0}}, 1);
  ASSERT_EQ(negative.size(), 1u);
  EXPECT_FLOAT_EQ(negative[0].x, -q63);
}

TEST(VectorQuantizerTest, LevelsZeroIsThePlainMeanAndEmptyInputAppendsNothing) {
  auto mean = Quantize({{0, 0, 0}, {1, 1, 1}}, 0);
  ASSERT_EQ(mean.size(), 1u);
  EXPECT_EQ(mean[0].x, 0.5f);
  EXPECT_EQ(mean[0].z, 0.5f);
  for (int levels : {0, 1, 2}) EXPECT_TRUE(Quantize({}, levels).empty()) << levels;
  std::vector<Vec3> out = {{9, 9, 9}};
  QuantizeVectors({{0.25f, 0, 0}}, out, 2);
  EXPECT_EQ(out.size(), 2u);  // appended, not cleared
}

TEST(VectorQuantizerTest, AtMostTwoToTheLevelsBoxes) {
  std::vector<Vec3> in;
  for (int i = 0; i < 200; ++i) in.push_back({float(i % 13) / 13, float(i % 7) / 7, float(i % 5) / 5});
  for (int levels = 1; levels <= 4; ++levels) EXPECT_EQ(Quantize(in, levels).size(), size_t(1) << levels);
}

TEST(VectorQuantizerTest, SplitAxisPrefersXOnATieAndZOnlyWhenStrictlyWider) {
  // Two points a and b: the split puts the one with the smaller value of the
  // chosen axis first; true when that is a.
  auto aFirst = [](SWeightedPoint a, SWeightedPoint b) {
    std::vector<CVectorBox> boxes;
    CVectorBox box = {a, b};
    SplitBox(box, boxes);
    return boxes.size() == 2 && boxes[0][0].x == a.x && boxes[0][0].y == a.y && boxes[0][0].z == a.z;
  };
  EXPECT_TRUE(aFirst({0, 1, 1, 1}, {1, 0, 0, 1}));   // all extents 1: x
  EXPECT_TRUE(aFirst({1, 0, 0, 1}, {0, 2, 0, 1}));   // y wider than x
  EXPECT_TRUE(aFirst({1, 1, 0, 1}, {0, 0, 2, 1}));   // z strictly wider than both
  EXPECT_FALSE(aFirst({1, 0, 0, 1}, {0, 1, 1, 1}));  // z only equal: x again
  std::vector<CVectorBox> boxes;
  CVectorBox single = {{1, 2, 3, 1}};
  SplitBox(single, boxes);
  ASSERT_EQ(boxes.size(), 1u);  // a one-point box comes back unchanged
  CVectorBox empty;
  SplitBox(empty, boxes);
  EXPECT_EQ(boxes.size(), 1u);
}

TEST(VectorQuantizerTest, NearestTakesTheEarliestOfEquals) {
  const std::vector<Vec3> list = {{0, 0, 0}, {2, 0, 0}, {-2, 0, 0}, {1, 1, 1}};
  EXPECT_EQ(NearestVector(list, {1.9f, 0, 0}).x, 2.0f);
  EXPECT_EQ(NearestVector(list, {0, 0, 0}).x, 0.0f);
  EXPECT_EQ(NearestVector({{2, 0, 0}, {-2, 0, 0}}, {0, 0, 0}).x, 2.0f);
}

TEST(TrianglePlaneTest, NormalAndDistance) {
  const Vec3 v[] = {{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 5}, {2, 0, 0}, {3, 3, 3}};
  struct SCase {
    int32_t index[3];
    Vec3 normal;
    float d;
  } cases[] = {
      {{0, 1, 2}, {0, 0, 1}, 0},   // the unit case
      {{0, 3, 2}, {0, 0, 0}, 0},   // not degenerate but checked below
      {{1, 1, 2}, {0, 0, 0}, 0},   // two equal vertices
      {{1, 2, 4}, {0, 0, 0}, 0},   // on one line
      {{0, 1, 9}, {0, 0, 0}, 0},   // an index beyond the list
      {{-1, 1, 2}, {0, 0, 0}, 0},  // a negative index
  };
  for (const SCase& c : cases) {
    Vec3 n = {7, 7, 7};
    float d = 7;
    TrianglePlane(c.index, v, 6, n, d);
    if (c.index[1] == 3) {
      // The plane through (0,1,0), (0,0,5), (1,0,0) holds all three points.
      EXPECT_NEAR(VectorLength(n), 1.0f, 1e-6);
      for (int i : {0, 3, 2}) EXPECT_NEAR(n.x * v[i].x + n.y * v[i].y + n.z * v[i].z, d, 1e-5);
      continue;
    }
    EXPECT_TRUE(VectorEquals(n, c.normal)) << c.index[0] << c.index[1] << c.index[2];
    EXPECT_EQ(d, c.d);
  }
  // Raised by 2: the distance follows.
  const Vec3 raised[] = {{0, 1, 2}, {0, 0, 2}, {1, 0, 2}};
  const int32_t index[3] = {0, 1, 2};
  Vec3 n;
  float d;
  TrianglePlane(index, raised, 3, n, d);
  EXPECT_EQ(d, 2.0f);
}

}  // namespace
