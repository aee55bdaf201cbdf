#include "foundation/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

CQuaternion Mul(const CQuaternion& p, const CQuaternion& q) {  // Hamilton product p (x) q
  return CQuaternion(p.w * q.w - (p.x * q.x + p.y * q.y + p.z * q.z), p.w * q.x + q.w * p.x + (p.y * q.z - p.z * q.y),
                     p.w * q.y + q.w * p.y + (p.z * q.x - p.x * q.z), p.w * q.z + q.w * p.z + (p.x * q.y - p.y * q.x));
}

Vec3 Rotate(const CQuaternion& q, const Vec3& v) {
  CQuaternion r = Mul(Mul(q, CQuaternion(0, v.x, v.y, v.z)), CQuaternion(q.w, -q.x, -q.y, -q.z));
  return Vec3{r.x, r.y, r.z};
}

void ExpectNear(const Vec3& a, const Vec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

}  // namespace

TEST(QuaternionTest, AxisAngleFormsAgreeAndNormaliseTheAxis) {
  Vec3 axis{0, 0, 5};
  CQuaternion a(kPi / 2, axis);
  CQuaternion b = QuaternionFromAxisAngle(axis, kPi / 2);
  CQuaternion c;
  c.SetAxisAngle(axis, kPi / 2);
  EXPECT_NEAR(a.w, std::cos(kPi / 4), 1e-6f);
  EXPECT_NEAR(a.z, std::sin(kPi / 4), 1e-6f);
  EXPECT_EQ(a.x, 0.0f);
  EXPECT_EQ(a.w, b.w);
  EXPECT_EQ(a.z, b.z);
  EXPECT_EQ(a.w, c.w);
  EXPECT_EQ(a.z, c.z);
}

TEST(QuaternionTest, RotationAxesAndMatrixAgree) {
  CQuaternion q = QuaternionFromAxisAngle(Vec3{0, 0, 1}, kPi / 2);
  ExpectNear(q.GetAxisX(), Vec3{0, 1, 0});
  ExpectNear(Rotate(q, Vec3{1, 0, 0}), Vec3{0, 1, 0});
  float m[3][4];
  m[0][3] = m[1][3] = m[2][3] = 42.0f;
  q.ToRotationMatrix(m);
  EXPECT_EQ(m[0][3], 42.0f);  // the fourth float of each row is left alone
  ExpectNear(Vec3{m[0][0], m[0][1], m[0][2]}, Vec3{0, 1, 0});
  ExpectNear(Vec3{m[1][0], m[1][1], m[1][2]}, Vec3{-1, 0, 0});
  // Matrix3MulVector undoes the rotation; the inverse matrix is the transpose.
  ExpectNear(Matrix3MulVector(m, Vec3{0, 1, 0}), Vec3{1, 0, 0});
  float inv[3][4];
  QuaternionToInverseMatrix(q, inv);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(inv[r][c], m[c][r], 1e-6f);
}

TEST(QuaternionTest, MultiplyAppliesTheArgumentAfterThis) {
  CQuaternion aboutZ = QuaternionFromAxisAngle(Vec3{0, 0, 1}, kPi / 2);
  CQuaternion aboutX = QuaternionFromAxisAngle(Vec3{1, 0, 0}, kPi / 2);
  CQuaternion q = aboutZ;
  q.MultiplyInPlace(aboutX);  // first about z, then about x
  // x -> y (about z) -> z (about x)
  ExpectNear(Rotate(q, Vec3{1, 0, 0}), Vec3{0, 0, 1});
  // q* (x) q is the identity
  CQuaternion id = QuaternionConjugateProduct(q, q);
  EXPECT_NEAR(id.w, 1.0f, 1e-6f);
  EXPECT_NEAR(id.x, 0.0f, 1e-6f);
}

TEST(QuaternionTest, SlerpEndsMidpointAndOppositeSign) {
  CQuaternion p(1, 0, 0, 0);
  CQuaternion q = QuaternionFromAxisAngle(Vec3{0, 0, 1}, kPi / 2);
  CQuaternion r0 = QuaternionSlerp(0, p, q), r1 = QuaternionSlerp(1, p, q), rm = QuaternionSlerp(0.5f, p, q);
  EXPECT_NEAR(r0.w, 1.0f, 1e-6f);
  EXPECT_NEAR(r1.z, q.z, 1e-6f);
  CQuaternion half = QuaternionFromAxisAngle(Vec3{0, 0, 1}, kPi / 4);
  EXPECT_NEAR(rm.w, half.w, 1e-6f);
  EXPECT_NEAR(rm.z, half.z, 1e-6f);
  CQuaternion neg(-q.w, -q.x, -q.y, -q.z);
  for (float t : {0.0f, 0.3f, 1.0f}) {
    CQuaternion s = QuaternionSlerp(t, q, neg);
    EXPECT_NEAR(s.w, q.w, 1e-6f);
    EXPECT_NEAR(s.z, q.z, 1e-6f);
  }
}

// Unit and non-unit quaternions; the operations must agree with q v q* and with
// each other for every one of them.
const CQuaternion kCases[] = {
    {1, 0, 0, 0},
    QuaternionFromAxisAngle(Vec3{0, 0, 1}, kPi / 2),
    QuaternionFromAxisAngle(Vec3{1, -2, 0.5f}, 2.5f),
    QuaternionFromAxisAngle(Vec3{0, 1, 0}, -0.3f),
    {2, 0.5f, -1, 0.25f},  // not of unit length: Rotate scales by |q|^2
};

TEST(QuaternionTest, MultiplyRotateAndMatrixAgreeWithTheConjugateForm) {
  const Vec3 v{0.3f, -1.7f, 2.2f};
  for (const CQuaternion& a : kCases)
    for (const CQuaternion& b : kCases) {
      CQuaternion ab;
      EXPECT_EQ(&CQuaternion::Multiply(ab, a, b), &ab);
      // a x b rotates by b first, then by a.
      Vec3 got;
      EXPECT_EQ(&ab.Rotate(got, v), &got);
      Vec3 expected = Rotate(a, Rotate(b, v));
      EXPECT_NEAR(got.x, expected.x, 1e-3f);
      EXPECT_NEAR(got.y, expected.y, 1e-3f);
      EXPECT_NEAR(got.z, expected.z, 1e-3f);
      // The output may be one of the operands.
      CQuaternion alias = a;
      CQuaternion::Multiply(alias, alias, b);
      EXPECT_EQ(alias.w, ab.w);
      EXPECT_EQ(alias.z, ab.z);
    }
  for (const CQuaternion& q : kCases) {
    Vec3 got;
    q.Rotate(got, v);
    ExpectNear(got, Rotate(q, v));
    // ToMatrix: column k is the image of axis k, the transpose of ToRotationMatrix; row 3 and column 3 untouched.
    float m[4][4];
    for (auto& row : m)
      for (float& e : row) e = 42.0f;
    EXPECT_EQ(q.ToMatrix(m), m);
    float t[3][4];
    q.ToRotationMatrix(t);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(m[r][3], 42.0f);
      EXPECT_EQ(m[3][r], 42.0f);
      for (int c = 0; c < 3; ++c) EXPECT_EQ(m[r][c], t[c][r]);
    }
    if (std::fabs(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z - 1) < 1e-5f) {
      Vec3 image = Rotate(q, Vec3{0, 1, 0});
      ExpectNear(Vec3{m[0][1], m[1][1], m[2][1]}, image);
    }
  }
}

TEST(QuaternionTest, ToAxisAngleUndoesSetAxisAngleAndFallsBackWithoutATurn) {
  struct Case {
    Vec3 axis;
    float angle;
  };
  for (const Case& c : {Case{{0, 0, 1}, 1.0f}, Case{{1, 1, 0}, 3.0f}, Case{{0, -1, 0}, 0.25f}, Case{{3, 0, 4}, 6.0f}}) {
    Vec3 axis;
    float angle = -1;
    QuaternionFromAxisAngle(c.axis, c.angle).ToAxisAngle(axis, angle);
    const float len = VectorLength(c.axis);
    EXPECT_NEAR(angle, c.angle, 1e-4f);
    ExpectNear(axis, Vec3{c.axis.x / len, c.axis.y / len, c.axis.z / len});
  }
  // No vector part (or one too short to carry an axis): axis x, angle 0.
  for (const CQuaternion& q : {CQuaternion{1, 0, 0, 0}, CQuaternion{-1, 0, 0, 0}, CQuaternion{1, 0, 0.9e-4f, 0}}) {
    Vec3 axis{9, 9, 9};
    float angle = 9;
    q.ToAxisAngle(axis, angle);
    EXPECT_EQ(angle, 0.0f);
    EXPECT_TRUE(VectorEquals(axis, Vec3{1, 0, 0}));
  }
  // Just above the threshold the axis is kept; a w rounded past 1 still gives an angle.
  Vec3 axis;
  float angle;
  CQuaternion{1.0000001f, 0, 0, 1.1e-4f}.ToAxisAngle(axis, angle);
  EXPECT_TRUE(VectorEquals(axis, Vec3{0, 0, 1}));
  EXPECT_EQ(angle, 0.0f);
}

TEST(QuaternionTest, YawFromDirectionPointsTheFacingAlongTheDirection) {
  // The facing is the negated Y axis; the turn is atan2(dy, dx) + pi / 2, so a
  // direction straight along -x turns by 3 pi / 2, not by -pi / 2 (the same
  // rotation, stored with the other sign).
  struct SCase {
    float dx, dy, angle;
  };
  const SCase cases[] = {
      {0, -1, 0}, {1, 0, kPi / 2}, {0, 1, kPi}, {-1, 0, 3 * kPi / 2}, {3, 4, std::atan2(4.0f, 3.0f) + kPi / 2}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
    CQuaternion q(0.3f, 0.1f, 0.2f, 0.4f);
    EXPECT_EQ(&q.SetYawFromDirection(c.dx, c.dy), &q);
    EXPECT_NEAR(q.w, std::cos(c.angle / 2), 1e-6f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_NEAR(q.z, std::sin(c.angle / 2), 1e-6f);
    const float length = std::sqrt(c.dx * c.dx + c.dy * c.dy);
    ExpectNear(Rotate(q, Vec3{0, -1, 0}), Vec3{c.dx / length, c.dy / length, 0});
  }
}

TEST(VectorTest, ScaleLengthClampEquals) {
  Vec3 v{3, 4, 0};
  EXPECT_EQ(VectorLength(v), 5.0f);
  v.Scale(2);
  EXPECT_TRUE(VectorEquals(v, Vec3{6, 8, 0}));
  EXPECT_FALSE(VectorEquals(v, Vec3{6, 8, 1e-7f}));
  EXPECT_EQ(ClampUnit(1.0000001f), 1.0f);
  EXPECT_EQ(ClampUnit(-3.0f), -1.0f);
  EXPECT_EQ(ClampUnit(0.25f), 0.25f);
}
