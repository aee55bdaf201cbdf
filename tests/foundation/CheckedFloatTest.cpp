/*
 * Runs a table of floats through a conversion to int that truncates toward zero, clamps to a range
 * and returns a caller-chosen value for what it refuses. NaN and both infinities are refused,
 * while huge finite values clamp.
 */
#include "foundation/CheckedFloat.h"

#include <gtest/gtest.h>

#include <limits>

TEST(CheckedFloatTest, TruncatesClampsAndRefusesWhatIsNoNumber) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
  const struct {
    // A range with low above high is refused as well: 5 in [10, 0] gives -1.
    float value;
    int32_t low, high, refused, expected;
  } cases[] = {
      {0.0456f * 1000, kMin, kMax, -1, 45},
      {-2.9f, kMin, kMax, 0, -2},
      {2.9f, kMin, kMax, 0, 2},
      {1e30f, kMin, kMax, 0, kMax},
      {-1e30f, kMin, kMax, 0, kMin},
      {2147483648.0f, kMin, kMax, 0, kMax},
      {-2147483648.0f, kMin, kMax, 0, kMin},
      {kNaN, kMin, kMax, 7, 7},
      {-kNaN, kMin, kMax, 7, 7},
      {kInf, kMin, kMax, 7, 7},
      {-kInf, kMin, kMax, 7, 7},
      {123456.0f, 0, 9999, -1, 9999},
      {-5.0f, 0, 9999, -1, 0},
      {5.0f, 10, 0, -1, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckedFloatToInt(c.value, c.low, c.high, c.refused), c.expected)
        << c.value << " in [" << c.low << ", " << c.high << "]";
}
