/*
 * Builds, combines, applies and converts rotations held as quaternions. The products go through
 * Hamilton, which takes its operands by value, so a result may overwrite one of its own operands.
 * ToMatrix and QuaternionToInverseMatrix take their numbers from ToRotationMatrix, so a change to
 * its layout changes them too. Products and interpolations are not renormalised, and the matrix
 * formulas hold only for unit length.
 */
#include "foundation/Quaternion.h"

#include <cmath>

// Intermediates are carried in double: the inputs are float32, the results are
// rounded back to float32 once.

CQuaternion::CQuaternion(float angle, const Vec3& axis) { SetAxisAngle(axis, angle); }

// Dividing by len inside s normalises the axis. Half the angle is stored because q v q* applies
// the quaternion twice. For axis (0, 0, 2) and angle pi, len is 2 and s is 1/2, which gives z = 1
// and w close to 0.
CQuaternion& CQuaternion::SetAxisAngle(const Vec3& axis, float angle) {
  double ax = axis.x, ay = axis.y, az = axis.z;
  double len = std::sqrt(ax * ax + ay * ay + az * az);
  double half = static_cast<double>(angle) / 2.0;
  double s = std::sin(half) / len;
  w = static_cast<float>(std::cos(half));
  x = static_cast<float>(ax * s);
  y = static_cast<float>(ay * s);
  z = static_cast<float>(az * s);
  return *this;
}

CQuaternion& CQuaternion::SetYawFromDirection(float dx, float dy) {
  constexpr float kHalfPi = 1.57079632679489662f;
  // Direction (1, 0) has atan2 = 0, so the result is a quarter turn, which carries (0, -1) to (1,
  // 0).
  return SetAxisAngle({0, 0, 1}, std::atan2(dy, dx) + kHalfPi);
}

CQuaternion QuaternionFromAxisAngle(const Vec3& axis, float angle) {
  CQuaternion q;
  q.SetAxisAngle(axis, angle);
  return q;
}

namespace {

// Hamilton product p (x) q in double.
CQuaternion Hamilton(double pw, double px, double py, double pz, double qw, double qx, double qy, double qz) {
  return CQuaternion(static_cast<float>(pw * qw - (px * qx + py * qy + pz * qz)),
                     static_cast<float>(pw * qx + qw * px + (py * qz - pz * qy)),
                     static_cast<float>(pw * qy + qw * py + (pz * qx - px * qz)),
                     static_cast<float>(pw * qz + qw * pz + (px * qy - py * qx)));
}

}  // namespace

CQuaternion& CQuaternion::MultiplyInPlace(const CQuaternion& q) {
  *this = Hamilton(q.w, q.x, q.y, q.z, w, x, y, z);
  return *this;
}

CQuaternion& CQuaternion::Multiply(CQuaternion& out, const CQuaternion& a, const CQuaternion& b) {
  out = Hamilton(a.w, a.x, a.y, a.z, b.w, b.x, b.y, b.z);
  return out;
}

Vec3& CQuaternion::Rotate(Vec3& out, const Vec3& v) const {
  double W = w, X = x, Y = y, Z = z;
  double vx = v.x, vy = v.y, vz = v.z;
  // This is q v q* multiplied out, with u the vector part: (w*w - u.u) v + 2w (u x v) + 2 (u.v) u.
  // The inputs are copied first, so out may be v itself.
  double scale = W * W - (X * X + Y * Y + Z * Z);
  double dot2 = 2.0 * (X * vx + Y * vy + Z * vz);
  double cx = Y * vz - Z * vy, cy = Z * vx - X * vz, cz = X * vy - Y * vx;
  out = Vec3{static_cast<float>(scale * vx + 2.0 * W * cx + dot2 * X),
             static_cast<float>(scale * vy + 2.0 * W * cy + dot2 * Y),
             static_cast<float>(scale * vz + 2.0 * W * cz + dot2 * Z)};
  return out;
}

float (*CQuaternion::ToMatrix(float m[][4]) const)[4] {
  float t[3][4];
  ToRotationMatrix(t);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = t[c][r];
  return m;
}

void CQuaternion::ToAxisAngle(Vec3& axis, float& angle) const {
  // The threshold is a float32 comparison, so a vector part of squared length
  // exactly 1e-8f still counts as no turn.
  const float squared = x * x + y * y + z * z;
  if (squared > 1e-8f) {
    double X = x, Y = y, Z = z;
    double len = std::sqrt(X * X + Y * Y + Z * Z);
    // Rounding can leave w slightly beyond 1, where acos would give NaN, so it goes through
    // ClampUnit first.
    angle = static_cast<float>(2.0 * std::acos(static_cast<double>(ClampUnit(w))));
    axis = Vec3{static_cast<float>(X / len), static_cast<float>(Y / len), static_cast<float>(Z / len)};
  } else {
    angle = 0;
    axis = Vec3{1, 0, 0};
  }
}

CQuaternion QuaternionConjugateProduct(const CQuaternion& p, const CQuaternion& q) {
  // For a unit q and p = q (x) r this gives back r, the turn that q must follow to make p. With p
  // equal to q the result is (1, 0, 0, 0).
  return Hamilton(q.w, -static_cast<double>(q.x), -static_cast<double>(q.y), -static_cast<double>(q.z), p.w, p.x, p.y,
                  p.z);
}

Vec3 CQuaternion::GetAxisX() const {
  double W = w, X = x, Y = y, Z = z;
  // At unit length this equals row 0 of ToRotationMatrix; at other lengths the vector is scaled by
  // the squared length.
  return Vec3{static_cast<float>(W * W + X * X - Y * Y - Z * Z), static_cast<float>(2.0 * (X * Y + W * Z)),
              static_cast<float>(2.0 * (X * Z - W * Y))};
}

void CQuaternion::ToRotationMatrix(float m[][4]) const {
  double W = w, X = x, Y = y, Z = z;
  // A quarter turn about z has w = z = 0.7071, so row 0 comes out as (0, 1, 0): the X axis is
  // carried to Y.
  m[0][0] = static_cast<float>(1.0 - 2.0 * (Y * Y + Z * Z));
  m[0][1] = static_cast<float>(2.0 * (X * Y + W * Z));
  m[0][2] = static_cast<float>(2.0 * (X * Z - W * Y));
  m[1][0] = static_cast<float>(2.0 * (X * Y - W * Z));
  m[1][1] = static_cast<float>(1.0 - 2.0 * (X * X + Z * Z));
  m[1][2] = static_cast<float>(2.0 * (Y * Z + W * X));
  m[2][0] = static_cast<float>(2.0 * (X * Z + W * Y));
  m[2][1] = static_cast<float>(2.0 * (Y * Z - W * X));
  m[2][2] = static_cast<float>(1.0 - 2.0 * (X * X + Y * Y));
}

void QuaternionToInverseMatrix(const CQuaternion& q, float m[][4]) {
  // Negating x, y and z flips only the terms that contain W, which is what swaps rows and columns.
  CQuaternion(q.w, -q.x, -q.y, -q.z).ToRotationMatrix(m);
}

Vec3 Matrix3MulVector(const float m[][4], const Vec3& v) {
  double x = v.x, y = v.y, z = v.z;
  Vec3 r;
  r.x = static_cast<float>(m[0][0] * x + m[0][1] * y + m[0][2] * z);
  r.y = static_cast<float>(m[1][0] * x + m[1][1] * y + m[1][2] * z);
  r.z = static_cast<float>(m[2][0] * x + m[2][1] * y + m[2][2] * z);
  return r;
}

CQuaternion QuaternionSlerp(float t, const CQuaternion& p, const CQuaternion& q) {
  double qw = q.w, qx = q.x, qy = q.y, qz = q.z;
  double d = static_cast<double>(p.w) * qw + static_cast<double>(p.x) * qx + static_cast<double>(p.y) * qy +
             static_cast<double>(p.z) * qz;
  // q and -q are the same rotation, so a negative dot product is turned round to take the shorter
  // way.
  if (d < 0) {
    d = -d;
    qw = -qw;
    qx = -qx;
    qy = -qy;
    qz = -qz;
  }
  double s0, s1;
  // Near d = 1 the sine in the divisor approaches 0, so plain linear weights take over. A d that
  // rounding pushed above 1 also lands there and never reaches acos. For d = 0 and t = 0.5, theta
  // is pi / 2 and both weights are 0.7071.
  if (1.0 - d > 0.0001) {
    double theta = std::acos(d);
    double st = std::sin(theta);
    s0 = std::sin((1.0 - t) * theta) / st;
    s1 = std::sin(t * theta) / st;
  } else {
    s0 = 1.0 - t;
    s1 = t;
  }
  return CQuaternion(static_cast<float>(s0 * p.w + s1 * qw), static_cast<float>(s0 * p.x + s1 * qx),
                     static_cast<float>(s0 * p.y + s1 * qy), static_cast<float>(s0 * p.z + s1 * qz));
}
