#pragma once
// Three-component vector of positions and directions, in game units.

#include <cmath>

struct Vec3 {
  float x, y, z;

  Vec3& Scale(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
};

inline float VectorLength(const Vec3& v) {
  double x = v.x, y = v.y, z = v.z;
  return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

// Limits x to [-1, 1], so that an arc cosine of a rounded dot product stays defined.
inline float ClampUnit(float x) { return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x); }

inline bool VectorEquals(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
