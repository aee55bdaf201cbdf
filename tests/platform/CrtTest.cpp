#include "platform/Crt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/Threads.h"

TEST(CrtTest, RandRepeatsTheRunTimeSequence) {
  struct Case {
    uint32_t seed;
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
  plat::CrtSrand(777);
  int inThread = -1;
  plat::Thread thread;
  ASSERT_TRUE(thread.Start([&] { inThread = plat::CrtRand(); }));
  thread.Join();
  EXPECT_EQ(inThread, 41);  // a fresh thread draws as after srand(1)
}

TEST(CrtTest, RoundsHalvesToEvenAndTruncatesTowardZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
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
