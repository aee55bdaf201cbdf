/*
 * Checks how a CBase3D keeps two frames, a local one and a world one, each a position plus a
 * quaternion. Callers set the local frame, and UpdateWorldTransform combines it with a parent's
 * frame to give the world one, while the Place methods write both at once. Two matrices come out
 * of this: UpdateLocalMatrix fills the stored m_Matrix from the local frame for column vectors,
 * and GetWorldMatrix fills a caller's array from the world frame for row vectors. The turning
 * tests change only the local orientation and read the result back through its Y and Z axes.
 * Expected values come from plain vector arithmetic or from CQuaternion itself.
 */
#include "render/Base3D.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/MemorySave.h"

namespace {

constexpr float kPi = 3.14159265358979f;

class CPlaced : public CBase3D {
 public:
  int Create() override { return 1; }
  void Destroy() override {}
  const char* GetClassName() const override { return "CPlaced"; }
  int GetClassId() const override { return 0; }
};

// Records that the parent step goes through the virtual slot.
class CChild : public CPlaced {
 public:
  // Forwards to the base so the world orientation is still computed and can be checked next to the
  // call count.
  void SetParentOrientation(const CQuaternion& parent) override {
    ++calls;
    CBase3D::SetParentOrientation(parent);
  }
  int calls = 0;
};

void ExpectNear(const Vec3& a, const Vec3& b, float eps = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Compares component by component, so q and -q count as different although they describe the same
// rotation.
void ExpectNear(const CQuaternion& a, const CQuaternion& b) {
  EXPECT_NEAR(a.w, b.w, 1e-5f);
  EXPECT_NEAR(a.x, b.x, 1e-5f);
  EXPECT_NEAR(a.y, b.y, 1e-5f);
  EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// Exact comparison, meant for values that are only stored or copied. Computed orientations go
// through ExpectNear instead.
bool Equal(const CQuaternion& a, const CQuaternion& b) { return a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

TEST(Base3DTest, FreshObjectHasIdentityFramesAndItsMatrixCarriesTheLocalPosition) {
  CPlaced o;
  EXPECT_TRUE(Equal(o.m_LocalOrientation, {1, 0, 0, 0}));
  EXPECT_TRUE(Equal(o.m_Orientation, {1, 0, 0, 0}));
  o.m_LocalPosition = {1, 2, 3};
  o.UpdateLocalMatrix();
  const float expected[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {0, 0, 1, 3}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(o.m_Matrix[r][c], expected[r][c]) << r << "," << c;
  // The matrix maps a local point (column vector) into the parent frame.
  o.PlaceOrientation(QuaternionFromAxisAngle({0, 0, 1}, kPi / 2));
  o.UpdateLocalMatrix();
  const Vec3 p{1, 0, 0};
  Vec3 got{o.m_Matrix[0][0] * p.x + o.m_Matrix[0][1] * p.y + o.m_Matrix[0][2] * p.z + o.m_Matrix[0][3],
           o.m_Matrix[1][0] * p.x + o.m_Matrix[1][1] * p.y + o.m_Matrix[1][2] * p.z + o.m_Matrix[1][3],
           o.m_Matrix[2][0] * p.x + o.m_Matrix[2][1] * p.y + o.m_Matrix[2][2] * p.z + o.m_Matrix[2][3]};
  // The quarter turn about z takes (1, 0, 0) to (0, 1, 0), and adding the local position (1, 2, 3)
  // gives (1, 3, 3).
  ExpectNear(got, {1, 3, 3});
}

TEST(Base3DTest, ParentRuleRotatesTheLocalPositionByTheParentNotByTheNewWorldOrientation) {
  struct Case {
    CQuaternion parent;
    Vec3 parentPosition;
    CQuaternion local;
    Vec3 localPosition;
  };
  const CQuaternion quarterZ = QuaternionFromAxisAngle({0, 0, 1}, kPi / 2);
  const CQuaternion quarterX = QuaternionFromAxisAngle({1, 0, 0}, kPi / 2);
  const Case cases[] = {
      {{1, 0, 0, 0}, {0, 0, 0}, quarterX, {1, 2, 3}},  // no parent: world = local
      {quarterZ, {10, 0, 0}, {1, 0, 0, 0}, {1, 0, 0}},
      {quarterZ, {0, 5, 1}, quarterX, {0, 1, 0}},  // a local turn must not move the child
  };
  for (const Case& c : cases) {
    CChild o;
    o.m_LocalOrientation = c.local;
    o.m_LocalPosition = c.localPosition;
    o.UpdateWorldTransform(c.parent, c.parentPosition);
    EXPECT_EQ(o.calls, 1);
    CQuaternion world;
    // The parent goes on the left: the local rotation applies first, then the parent's.
    CQuaternion::Multiply(world, c.parent, c.local);
    ExpectNear(o.m_Orientation, world);
    Vec3 rotated;
    c.parent.Rotate(rotated, c.localPosition);
    // In the third case the parent turns (0, 1, 0) into (-1, 0, 0), so the child sits at (-1, 5,
    // 1). Rotating by the new world orientation would give (0, 0, 1) and put it at (0, 5, 2).
    ExpectNear(o.m_Position,
               {rotated.x + c.parentPosition.x, rotated.y + c.parentPosition.y, rotated.z + c.parentPosition.z});
    // The local frame is what the object keeps.
    EXPECT_TRUE(Equal(o.m_LocalOrientation, c.local));
  }
  // Worked case: a child one unit along x of a parent turned a quarter about z sits along y.
  CChild o;
  o.m_LocalPosition = {1, 0, 0};
  o.m_LocalOrientation = quarterX;
  o.UpdateWorldTransform(quarterZ, {10, 0, 0});
  ExpectNear(o.m_Position, {10, 1, 0});
}

TEST(Base3DTest, TransformSaveHoldsTheLocalFrameIn28BytesAndLoadLeavesTheRest) {
  CPlaced a;
  a.m_LocalPosition = {1.5f, -2, 3};
  a.m_LocalOrientation = {0.5f, 0.5f, -0.5f, 0.5f};
  // The world frame gets values unlike the local ones, so saving the wrong frame would show in the
  // words read back.
  a.m_Position = {100, 100, 100};
  a.m_Orientation = {0, 1, 0, 0};
  CMemorySave stream;
  a.SaveTransform(stream);
  // Three position floats and four quaternion floats at 4 bytes each make 28. A wrong size ends
  // the test here, since the reads below rely on it.
  ASSERT_EQ(stream.GetSize(), 28u);
  float words[7];
  stream.Seek(0);
  for (float& w : words) stream.Read(w);
  const float expected[7] = {1.5f, -2, 3, 0.5f, 0.5f, -0.5f, 0.5f};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(words[i], expected[i]);

  CPlaced b;
  // Marker values in the world position and the matrix show whether loading writes anything beyond
  // the local frame.
  b.m_Position = {7, 8, 9};
  b.m_Matrix[1][2] = 42;
  stream.Seek(0);
  b.LoadTransform(stream);
  EXPECT_TRUE(VectorEquals(b.m_LocalPosition, a.m_LocalPosition));
  EXPECT_TRUE(Equal(b.m_LocalOrientation, a.m_LocalOrientation));
  EXPECT_TRUE(VectorEquals(b.m_Position, {7, 8, 9}));
  EXPECT_TRUE(Equal(b.m_Orientation, {1, 0, 0, 0}));
  EXPECT_EQ(b.m_Matrix[1][2], 42.0f);
}

TEST(Base3DTest, CopyTakesBothFramesButNotTheMatrix) {
  CPlaced a, b;
  a.m_LocalPosition = {1, 2, 3};
  a.m_Position = {4, 5, 6};
  a.m_LocalOrientation = {0, 0, 1, 0};
  a.m_Orientation = {0, 0, 0, 1};
  a.UpdateLocalMatrix();
  // The half turn about y in a gives its matrix -1 in this cell, so a copied matrix would replace
  // the 42.
  b.m_Matrix[0][0] = 42;
  b.Copy(a);
  EXPECT_TRUE(VectorEquals(b.m_LocalPosition, {1, 2, 3}));
  EXPECT_TRUE(VectorEquals(b.m_Position, {4, 5, 6}));
  EXPECT_TRUE(Equal(b.m_LocalOrientation, {0, 0, 1, 0}));
  EXPECT_TRUE(Equal(b.m_Orientation, {0, 0, 0, 1}));
  EXPECT_EQ(b.m_Matrix[0][0], 42.0f);
}

TEST(Base3DTest, WorldMatrixIsRowVectorFormOfTheWorldFrame) {
  CPlaced o;
  o.m_Orientation = QuaternionFromAxisAngle({1, 1, 0}, 0.7f);
  o.m_Position = {3, -4, 5};
  o.m_LocalOrientation = {0, 1, 0, 0};  // the local frame plays no part
  float m[4][4];
  // Filling the array first proves that the last column is really written and does not hold 0 and
  // 1 by luck.
  for (auto& row : m)
    for (float& e : row) e = 42;
  EXPECT_EQ(o.GetWorldMatrix(m), m);
  EXPECT_EQ(m[0][3], 0.0f);
  EXPECT_EQ(m[1][3], 0.0f);
  EXPECT_EQ(m[2][3], 0.0f);
  EXPECT_EQ(m[3][3], 1.0f);
  const Vec3 p{0.5f, 2, -1};
  // With a row vector the translation sits in the last row, whereas m_Matrix above carries it in
  // the last column.
  Vec3 got{p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
           p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
           p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
  Vec3 rotated;
  o.m_Orientation.Rotate(rotated, p);
  ExpectNear(got, {rotated.x + 3, rotated.y - 4, rotated.z + 5});
}

TEST(Base3DTest, AxesAreTheColumnsOfTheLocalRotation) {
  for (const CQuaternion& q : {CQuaternion{1, 0, 0, 0}, QuaternionFromAxisAngle({0, 0, 1}, kPi / 2),
                               QuaternionFromAxisAngle({1, -2, 0.5f}, 2.5f)}) {
    CPlaced o;
    o.SetOrientation(q);
    EXPECT_TRUE(Equal(o.m_Orientation, {1, 0, 0, 0}));  // the world frame is not touched
    Vec3 y, z, ey, ez;
    // The getters return the vector passed in, which lets a call stand directly inside an
    // expression.
    EXPECT_EQ(&o.GetAxisY(y), &y);
    EXPECT_EQ(&o.GetAxisZ(z), &z);
    q.Rotate(ey, {0, 1, 0});
    q.Rotate(ez, {0, 0, 1});
    ExpectNear(y, ey);
    ExpectNear(z, ez);
  }
}

TEST(Base3DTest, TurnTowardAndAlignUpWithPointTheZAxisAlongTheDirection) {
  for (auto turn : {&CBase3D::TurnToward, &CBase3D::AlignUpWith}) {
    for (const Vec3& d : {Vec3{1, 0, 0}, Vec3{0, -3, 0}, Vec3{1, 1, 1}, Vec3{0, 2, -0.5f}}) {
      CPlaced o;
      // Starting from a tilted orientation shows that the turn works from the current axes, not
      // just from identity.
      o.SetOrientation(QuaternionFromAxisAngle({0, 1, 1}, 0.4f));
      (o.*turn)(d);
      Vec3 z;
      o.GetAxisZ(z);
      const float len = VectorLength(d);
      // The direction need not have unit length: (0, -3, 0) must give the axis (0, -1, 0).
      ExpectNear(z, {d.x / len, d.y / len, d.z / len}, 1e-4f);
    }
    // Along the Z axis already (or straight against it, or no direction): no turn.
    for (const Vec3& d : {Vec3{0, 0, 5}, Vec3{0, 0, -1}, Vec3{0, 0, 0}}) {
      // A fresh object has its Z axis at (0, 0, 1), so none of these directions defines a unique
      // axis to turn about.
      CPlaced o;
      (o.*turn)(d);
      EXPECT_TRUE(Equal(o.m_LocalOrientation, {1, 0, 0, 0}));
    }
  }
}

TEST(Base3DTest, YawTowardTurnsTheFacingAboutTheUpAxisOntoTheLevelDirection) {
  struct {
    CQuaternion start;
    Vec3 direction;
  } const cases[] = {
      {{1, 0, 0, 0}, {1, 2, 5}},
      {{1, 0, 0, 0}, {0, 3, 0}},  // straight behind: a half turn
      {QuaternionFromAxisAngle({0, 0, 1}, 0.7f), {-2, 1, -1}},
      {QuaternionFromAxisAngle({1, 0.5f, 0}, 0.5f), {1, 1, 1}},  // a tilted object keeps its up axis
  };
  for (const auto& c : cases) {
    CPlaced o;
    o.SetOrientation(c.start);
    Vec3 up, y, z;
    // The up axis is read before the turn, because it both defines the level plane and must come
    // out unchanged.
    o.GetAxisZ(up);
    const float along = c.direction.x * up.x + c.direction.y * up.y + c.direction.z * up.z;
    // Removes the part of the direction along the up axis. For (1, 2, 5) with up (0, 0, 1), along
    // is 5 and level is (1, 2, 0), so the facing becomes about (0.447, 0.894, 0).
    const Vec3 level = {c.direction.x - along * up.x, c.direction.y - along * up.y, c.direction.z - along * up.z};
    const float length = VectorLength(level);
    o.YawToward(c.direction);
    o.GetAxisY(y);
    // The object faces along its negative Y axis, hence the signs.
    ExpectNear({-y.x, -y.y, -y.z}, {level.x / length, level.y / length, level.z / length}, 1e-4f);
    ExpectNear(o.GetAxisZ(z), up, 1e-4f);
  }
  // Smooth: 0.4 of the quarter turn from -Y onto +X.
  CPlaced o;
  o.YawTowardSmooth({1, 0, 0}, true);
  Vec3 y;
  o.GetAxisY(y);
  // This is 36 degrees, so the facing moves from (0, -1, 0) to about (0.588, -0.809, 0).
  const float turned = 0.4f * 3.14159265f / 2;
  ExpectNear({-y.x, -y.y, -y.z}, {std::sin(turned), -std::cos(turned), 0}, 1e-4f);
  // Along the up axis there is nothing left to face.
  CPlaced still;
  // The level part of this direction is zero and cannot be normalised, so the orientation must
  // stay exactly as it was.
  still.YawToward({0, 0, -3});
  EXPECT_TRUE(Equal(still.m_LocalOrientation, {1, 0, 0, 0}));
}

TEST(Base3DTest, PlacementWritesBothFrames) {
  CPlaced o;
  o.Place({1, 2, 3}, QuaternionFromAxisAngle({0, 0, 1}, 1));
  // Replaces the position in both frames and leaves the orientation from Place alone.
  o.PlacePosition({4, 5, 6});
  EXPECT_TRUE(VectorEquals(o.m_LocalPosition, o.m_Position));
  EXPECT_TRUE(Equal(o.m_LocalOrientation, o.m_Orientation));
  // So the transform save of a parentless object is its placement.
  CMemorySave stream;
  o.SaveTransform(stream);
  stream.Seek(0);
  // The first saved word is the local x, which is 4 from PlacePosition and no longer 1 from Place.
  EXPECT_EQ(stream.Read<float>(), 4.0f);
}
