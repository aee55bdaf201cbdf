/*
 * Compares two vectors component by component within a tolerance, for the scene tests to call.
 */
#pragma once
// What the scene tests share.
#include <gtest/gtest.h>

#include "foundation/Vector.h"

inline void ExpectVec(const Vec3& a, const Vec3& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}
