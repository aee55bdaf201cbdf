#pragma once
// Orientations as unit quaternions stored (w, x, y, z), and the rotation
// matrices built from them (three rows of four floats; the fourth float of a
// row is never written).
#include "foundation/Vector.h"

struct CQuaternion {
  float w, x, y, z;

  CQuaternion() = default;
  constexpr CQuaternion(float w_, float x_, float y_, float z_) : w(w_), x(x_), y(y_), z(z_) {}
  // Rotation by angle (radians) about axis; the axis need not be normalised.
  CQuaternion(float angle, const Vec3& axis);

  CQuaternion& SetAxisAngle(const Vec3& axis, float angle);
  // The turn about the z axis by atan2(dy, dx) + pi / 2: it points the facing
  // of a unit or figure (its negated Y axis) along the ground direction.
  CQuaternion& SetYawFromDirection(float dx, float dy);
  // This becomes q (x) this: q is applied after this.
  CQuaternion& MultiplyInPlace(const CQuaternion& q);
  Vec3 GetAxisX() const;
  // Row k is the image of the k-th unit axis.
  void ToRotationMatrix(float m[][4]) const;

  // out = a (x) b, not normalised. Returns out.
  static CQuaternion& Multiply(CQuaternion& out, const CQuaternion& a, const CQuaternion& b);
  // out = q v q*; a quaternion that is not of unit length also scales. Returns out.
  Vec3& Rotate(Vec3& out, const Vec3& v) const;
  // Column k is the image of the k-th unit axis (the transpose of
  // ToRotationMatrix); only the 3x3 block is written. Returns m.
  float (*ToMatrix(float m[][4]) const)[4];
  // Angle in [0, 2 pi]; without a turn, axis (1, 0, 0) and angle 0.
  void ToAxisAngle(Vec3& axis, float& angle) const;
};

CQuaternion QuaternionFromAxisAngle(const Vec3& axis, float angle);
// q* (x) p.
CQuaternion QuaternionConjugateProduct(const CQuaternion& p, const CQuaternion& q);
// From p (t = 0) to q (t = 1) along the shorter arc.
CQuaternion QuaternionSlerp(float t, const CQuaternion& p, const CQuaternion& q);
// (row0 . v, row1 . v, row2 . v): the inverse rotation of v for a matrix of ToRotationMatrix.
Vec3 Matrix3MulVector(const float m[][4], const Vec3& v);
// The matrix of q*, the transpose of q.ToRotationMatrix.
void QuaternionToInverseMatrix(const CQuaternion& q, float m[][4]);
