/*
 * Pins the pseudo-random sequence and the double-to-integer conversions to exact values. The
 * random tests compare draws with a table and depend on generator state, so each sequence starts
 * from an explicit seed or on a new thread. The conversion tests keep no state: one checks
 * rounding and truncation against a table of edge cases, the other checks rounding against a
 * slower formula over thousands of values.
 */
#include "platform/Crt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "platform/Threads.h"

TEST(CrtTest, RandRepeatsTheRunTimeSequence) {
  struct Case {
    uint32_t seed;
    // A -1 marks a position with no expected value. The loop makes no draw for it, so such entries
    // have to come last or later values would be compared one draw early.
    int first[5];
  } cases[] = {
      {1, {41, 18467, 6334, 26500, 19169}},
      {0, {38, 7719, 21238, 2437, 8855}},
      {12345, {7584, 19164, 25795, -1, -1}},
  };
  for (const Case& c : cases) {
    plat::CrtSrand(c.seed);
    for (int expected : c.first)
      if (expected >= 0) EXPECT_EQ(plat::CrtRand(), expected) << "seed " << c.seed;
  }
  // Always 15 bits.
  plat::CrtSrand(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) {
    int r = plat::CrtRand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, plat::kCrtRandMax);
  }
}

TEST(CrtTest, RandStateIsPerThreadAndStartsAtOne) {
  // Seeding this thread with 777 first shows that the new thread does not inherit the state. Its
  // 41 is the first draw listed for seed 1 above.
  plat::CrtSrand(777);
  int inThread = -1;
  plat::Thread thread;
  ASSERT_TRUE(thread.Start([&] { inThread = plat::CrtRand(); }));
  // The join has to come before the comparison, since the other thread writes inThread.
  thread.Join();
  EXPECT_EQ(inThread, 41);  // a fresh thread draws as after srand(1)
}

TEST(CrtTest, RoundsHalvesToEvenAndTruncatesTowardZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The result for NaN and for values out of range is also the smallest int32, so a caller cannot
  // tell it from a true -2147483648.
  const int32_t indefinite = std::numeric_limits<int32_t>::min();
  struct Case {
    double value;
    int32_t rounded;
    int32_t truncated;
  } cases[] = {
      {0.0, 0, 0},
      {0.5, 0, 0},
      {1.5, 2, 1},
      {2.5, 2, 2},
      {3.5, 4, 3},
      {2.4999999, 2, 2},
      {2.5000001, 3, 2},
      {-0.5, 0, 0},
      {-1.5, -2, -1},
      {-2.5, -2, -2},
      {-3.5, -4, -3},
      {-2.7, -3, -2},
      {1e-30, 0, 0},
      {2147483647.0, 2147483647, 2147483647},
      {2147483647.4, 2147483647, 2147483647},
      {2147483647.5, indefinite, 2147483647},
      {2147483648.0, indefinite, indefinite},
      {-2147483648.0, indefinite, indefinite},  // the smallest int32 itself
      {-2147483648.5, indefinite, indefinite},
      {-2147483648.9, indefinite, indefinite},
      {-2147483649.5, indefinite, indefinite},
      {1e20, indefinite, indefinite},
      {nan, indefinite, indefinite},
      {INFINITY, indefinite, indefinite},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plat::RoundToInt(c.value), c.rounded) << c.value;
    EXPECT_EQ(plat::TruncToInt(c.value), c.truncated) << c.value;
  }
  // Floats go through unchanged.
  EXPECT_EQ(plat::RoundToInt(6.5f), 6);
  EXPECT_EQ(plat::TruncToInt(-6.9f), -6);
}

// The rounding without floor and fmod gives what the plain formula gives on
// ties, on the window's edges, off them, on NaN and infinities, and on a
// spread of values of every magnitude.
TEST(CrtTest, RoundingMatchesThePlainFormula) {
  auto plain = [](double value) -> int32_t {
    // Written as a negated range test so that NaN, which fails both comparisons, is caught here.
    // The low bound is included because -2147483648.5 ties to the even -2147483648; the high one
    // is excluded because 2147483647.5 would round to 2147483648, which does not fit.
    if (!(value >= -2147483648.5 && value < 2147483647.5)) return std::numeric_limits<int32_t>::min();
    double floor = std::floor(value);
    const double fraction = value - floor;
    // A tie moves up only from an odd floor: 2.5 has floor 2 and stays 2, 3.5 has floor 3 and
    // becomes 4, and -1.5 has floor -2 and stays -2.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(floor, 2.0) != 0.0)) floor += 1.0;
    return static_cast<int32_t>(floor);
  };
  const double big = 2147483648.0;
  std::vector<double> values = {0.0,
                                -0.0,
                                0.49999999999999994,
                                -0.49999999999999994,
                                big - 0.5,
                                big + 0.5,
                                -big - 0.5,
                                -big + 0.5,
                                big - 1.5,
                                -big - 1.5,
                                big,
                                -big,
                                std::nextafter(big - 0.5, 0.0),
                                std::nextafter(-big - 0.5, 0.0),
                                std::nextafter(-big - 0.5, -1e300),
                                std::numeric_limits<double>::denorm_min(),
                                std::numeric_limits<double>::max(),
                                std::numeric_limits<double>::lowest(),
                                std::numeric_limits<double>::quiet_NaN(),
                                -std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(),
                                4503599627370496.5,
                                -4503599627370496.5};
  // Each tie is joined by its nearest doubles on both sides, which must round by distance and not
  // by evenness.
  for (int k = -40; k <= 40; ++k) {
    values.push_back(k + 0.5);
    values.push_back(std::nextafter(k + 0.5, 1e300));
    values.push_back(std::nextafter(k + 0.5, -1e300));
  }
  // Alternates ties and whole numbers, 1000000.5, 3000002, 9000006.5 and so on, up to 729000546.5.
  for (double t = 1e6 + 0.5; t < big; t = t * 3.0 + 0.5) {
    values.push_back(t);
    values.push_back(-t);
  }
  // The constant seed repeats the same engine output on each run. The wide range passes the int32
  // limits on both sides, so refused values are drawn too.
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> wide(-3e9, 3e9), narrow(-600.0, 600.0);
  for (int i = 0; i < 20000; ++i) {
    values.push_back(wide(random));
    values.push_back(narrow(random));
    values.push_back(std::round(narrow(random) * 2.0) / 2.0);     // ties and whole numbers
    values.push_back(2.0 * double(float(narrow(random))) - 0.5);  // a cell of a float point
  }
  for (double value : values) ASSERT_EQ(plat::RoundToInt(value), plain(value)) << value;
}
