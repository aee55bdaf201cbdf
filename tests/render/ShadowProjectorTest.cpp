/*
 * Feeds hand-computed triangles to a CShadowProjector and checks the clipped list it writes to
 * three arrays: positions in blocks of four, picture coordinates and 16-bit indices. Begin sets
 * the picture mapping and the output arrays, Reserve makes room, AddTriangle clips and appends,
 * and Finish trims the arrays and lets go of them. The arrays must therefore outlive the span from
 * Begin to Finish. The mapping outlasts Finish, which the last test relies on when it calls
 * MayTouch.
 */
#include "render/ShadowProjector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A flat quad on z = 0 from (x0, y0) with side `side`: u runs along x, v along y.
SPositionBlock Quad(float x0, float y0, float side) {
  // Zero-initialising leaves z at 0 in all four lanes. The corners then run (0, 1), (1, 1), (1,
  // 0), (0, 0) for a unit quad, so the picture's origin is the last corner, not the first.
  SPositionBlock q{};
  const float xs[4] = {x0, x0 + side, x0 + side, x0}, ys[4] = {y0 + side, y0 + side, y0, y0};
  for (int k = 0; k < 4; ++k) {
    q.x[k] = xs[k];
    q.y[k] = ys[k];
    q.w[k] = 1;
  }
  return q;
}

struct SOutput {
  CAArray<SPositionBlock> positions;
  CAArray<STexCoord> uv;
  CAArray<uint16_t> indices;

  Vec3 Position(int n) const {
    // Vertex n sits in lane n % 4 of block n / 4: vertex 5 is lane 1 of block 1.
    const SPositionBlock& b = positions[n / 4];
    return {b.x[n % 4], b.y[n % 4], b.z[n % 4]};
  }
  // Twice the signed area of triangle t in picture coordinates.
  float Area2(int t) const {
    // Goes through the indices rather than reading uv in order, so a wrong index shows up as a
    // wrong area or winding.
    const STexCoord a = uv[indices[3 * t]], b = uv[indices[3 * t + 1]], c = uv[indices[3 * t + 2]];
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
  }
};

// The unit picture on the ground, seen from 1 unit above its centre: the
// near plane lies at z = 1.33.
class ShadowProjectorTest : public testing::Test {
 protected:
  // With this unit quad and a light straight down, u equals x and v equals y, which lets the tests
  // compare positions and picture coordinates directly.
  void Begin() {
    projector.Begin(&out.positions, &out.uv, &out.indices, Quad(0, 0, 1), {0, 0, -1}, {0.5f, 0.5f, 1}, 1);
  }
  CShadowProjector projector;
  SOutput out;
};

TEST_F(ShadowProjectorTest, MapsAlongTheDirectionOntoThePicture) {
  // A slanted light: points along the direction keep their picture place,
  // and the height step is the direction over its height.
  projector.Begin(&out.positions, &out.uv, &out.indices, Quad(0, 0, 1), {1, 0, -1}, {0.5f, 0.5f, 1}, 1);
  EXPECT_FLOAT_EQ(projector.m_HeightStep.x, 1.0f);
  EXPECT_FLOAT_EQ(projector.m_HeightStep.z, -1.0f);
  projector.Reserve(1);
  const float h = 0.5f;
  // At height 0.5 the first point has x = -0.3; falling 0.5 along (1, 0, -1) brings it to x = 0.2
  // on the ground. Clipping by world x instead of u would wrongly cut this triangle.
  projector.AddTriangle({0.2f - h, 0.2f, h}, {0.8f - h, 0.2f, h}, {0.2f - h, 0.8f, h});
  projector.Finish();
  ASSERT_EQ(projector.GetVertexCount(), 3);
  EXPECT_NEAR(out.uv[0].u, 0.2f, 1e-6f);
  EXPECT_NEAR(out.uv[1].u, 0.8f, 1e-6f);
  EXPECT_NEAR(out.uv[2].v, 0.8f, 1e-6f);
}

TEST_F(ShadowProjectorTest, ClipsAgainstEachEdgeKeepingWindingAndArea) {
  // The "left" case has area 0.32 and loses a tip of 0.08 at x = 0, leaving 0.24 as a quad, hence
  // two triangles. "Near plane" is cut halfway up, at 1.33 of 2.66, and loses a quarter of 0.18.
  // "Across both sides" leaves a four-cornered shape yet expects three triangles, as when the two
  // pieces from the left cut are each clipped on the right.
  struct SCase {
    const char* what;
    Vec3 p[3];
    int triangles;
    float area;  // kept, in picture units
  } cases[] = {
      {"inside, unchanged", {{0.2f, 0.2f, 0}, {0.8f, 0.2f, 0}, {0.2f, 0.8f, 0}}, 1, 0.18f},
      {"a vertex on the edge counts as inside", {{0, 0.2f, 0}, {0.5f, 0.2f, 0}, {0.5f, 0.8f, 0}}, 1, 0.15f},
      {"left", {{-0.4f, 0.5f, 0}, {0.4f, 0.1f, 0}, {0.4f, 0.9f, 0}}, 2, 0.24f},
      {"right", {{1.4f, 0.5f, 0}, {0.6f, 0.9f, 0}, {0.6f, 0.1f, 0}}, 2, 0.24f},
      {"bottom", {{0.5f, -0.4f, 0}, {0.9f, 0.4f, 0}, {0.1f, 0.4f, 0}}, 2, 0.24f},
      {"top", {{0.5f, 1.4f, 0}, {0.1f, 0.6f, 0}, {0.9f, 0.6f, 0}}, 2, 0.24f},
      {"near plane", {{0.2f, 0.2f, 0}, {0.8f, 0.2f, 0}, {0.5f, 0.8f, 2.66f}}, 2, 0.135f},
      {"one vertex inside", {{0.5f, 0.5f, 0}, {1.5f, 0.4f, 0}, {1.5f, 0.6f, 0}}, 1, 0.025f},
      {"across both sides", {{-1, 0.5f, 0}, {2, 0.2f, 0}, {2, 0.8f, 0}}, 3, 0.3f},
      {"outside", {{1.2f, 0.2f, 0}, {1.8f, 0.2f, 0}, {1.2f, 0.8f, 0}}, 0, 0},
      {"behind the near plane", {{0.2f, 0.2f, 2}, {0.8f, 0.2f, 2}, {0.2f, 0.8f, 2}}, 0, 0},
      {"degenerate", {{0.2f, 0.2f, 0}, {0.5f, 0.5f, 0}, {0.8f, 0.8f, 0}}, 1, 0},
  };
  for (const SCase& c : cases) {
    Begin();
    projector.Reserve(1);
    projector.AddTriangle(c.p[0], c.p[1], c.p[2]);
    projector.Finish();
    ASSERT_EQ(projector.GetIndexCount(), 3 * c.triangles) << c.what;
    ASSERT_EQ(projector.GetVertexCount(), 3 * c.triangles) << c.what;
    // Twice the signed area before clipping; only its sign matters below. It is 0 for the
    // degenerate case, so the winding check passes there whatever comes out.
    const float inputArea2 =
        (c.p[1].x - c.p[0].x) * (c.p[2].y - c.p[0].y) - (c.p[1].y - c.p[0].y) * (c.p[2].x - c.p[0].x);
    float area2 = 0;
    for (int t = 0; t < c.triangles; ++t) {
      const float a = out.Area2(t);
      EXPECT_GE(a * inputArea2, 0) << c.what << ": triangle " << t << " keeps the winding";
      area2 += a;
    }
    // Summing signed areas before taking the absolute value means a flipped piece would also
    // reduce the total.
    EXPECT_NEAR(std::fabs(area2) / 2, c.area, 1e-5f) << c.what;
    for (int n = 0; n < projector.GetVertexCount(); ++n) {
      EXPECT_EQ(out.indices[n], n) << c.what << ": vertices are not shared";
      EXPECT_TRUE(out.uv[n].u >= -1e-6f && out.uv[n].u <= 1 + 1e-6f) << c.what << " u " << out.uv[n].u;
      EXPECT_TRUE(out.uv[n].v >= -1e-6f && out.uv[n].v <= 1 + 1e-6f) << c.what << " v " << out.uv[n].v;
      EXPECT_LE(out.Position(n).z, 1.33f + 1e-5f) << c.what;
      // Positions and picture coordinates stay one mapping.
      EXPECT_NEAR(out.Position(n).x, out.uv[n].u, 1e-5f) << c.what;
      EXPECT_NEAR(out.Position(n).y, out.uv[n].v, 1e-5f) << c.what;
    }
  }
}

TEST_F(ShadowProjectorTest, FinishTrimsAndRepeatsTheFirstVertex) {
  struct SCase {
    int triangles, blocks;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 3}};
  // The block count is 3 x triangles / 4 rounded up: 3 triangles give 9 vertices in 3 blocks, and
  // 4 give 12, which also fill 3 exactly.
  for (const SCase& c : cases) {
    Begin();
    projector.Reserve(8);
    EXPECT_EQ(out.uv.GetSize(), 24);
    EXPECT_EQ(out.positions.GetSize(), 7) << "the reservation: 3 x 8 / 4 + 1 blocks";
    EXPECT_EQ(out.indices.GetSize(), 24);
    for (int t = 0; t < c.triangles; ++t)
      projector.AddTriangle({0.1f + 0.1f * t, 0.1f, 0}, {0.2f + 0.1f * t, 0.1f, 0}, {0.1f + 0.1f * t, 0.2f, 0});
    projector.Finish();
    EXPECT_EQ(out.positions.GetSize(), c.blocks) << c.triangles;
    EXPECT_EQ(out.indices.GetSize(), 3 * c.triangles);
    // Visits just the unused lanes of the last block, such as 6 and 7 for two triangles, and none
    // for zero or four. Exact comparison works because the padding repeats the first vertex's
    // values.
    for (int n = 3 * c.triangles; n < 4 * c.blocks; ++n) {
      EXPECT_EQ(out.Position(n).x, 0.1f) << c.triangles << " lane " << n;
      EXPECT_EQ(out.Position(n).y, 0.1f);
    }
    // The outputs are let go of: adding after Finish writes nothing.
    projector.AddTriangle({0.1f, 0.1f, 0}, {0.2f, 0.1f, 0}, {0.1f, 0.2f, 0});
    EXPECT_EQ(out.indices.GetSize(), 3 * c.triangles);
  }
}

TEST_F(ShadowProjectorTest, GrowsPastItsRoomAndStopsAtTheVertexLimit) {
  Begin();
  projector.Reserve(1);  // far too little room
  // Asks for 90000 vertices, more than the 65536 that 16-bit indices can address.
  const int triangles = 30000;
  for (int t = 0; t < triangles; ++t) projector.AddTriangle({0.2f, 0.2f, 0}, {0.8f, 0.2f, 0}, {0.2f, 0.8f, 0});
  // The integer division rounds down to whole triangles, since a triangle is kept or dropped as a
  // unit.
  const int kept = CShadowProjector::kMaxVertices / 3;
  EXPECT_EQ(projector.GetVertexCount(), 3 * kept);
  EXPECT_EQ(projector.GetDroppedCount(), triangles - kept);
  // A triangle cut in two at the limit is dropped too, and Reserve never
  // asks for room past it.
  projector.Reserve(1000000000);
  EXPECT_LE(out.uv.GetSize(), CShadowProjector::kMaxVertices);
  projector.AddTriangle({-0.4f, 0.5f, 0}, {0.4f, 0.1f, 0}, {0.4f, 0.9f, 0});
  projector.Finish();
  // The last triangle crosses the left edge and becomes two, and each piece counts as dropped,
  // hence the + 2.
  EXPECT_EQ(projector.GetDroppedCount(), triangles - kept + 2);
  ASSERT_EQ(out.indices.GetSize(), 3 * kept);
  EXPECT_EQ(out.indices[3 * kept - 1], 3 * kept - 1);
  EXPECT_EQ(out.positions.GetSize(), (3 * kept + 3) / 4);
  // A new Begin starts counting again.
  Begin();
  // There is no Reserve after this Begin, so AddTriangle has to find its own room.
  projector.AddTriangle({0.2f, 0.2f, 0}, {0.8f, 0.2f, 0}, {0.2f, 0.8f, 0});
  EXPECT_EQ(projector.GetVertexCount(), 3);
  EXPECT_EQ(projector.GetDroppedCount(), 0);
  projector.Finish();
}

TEST(ShadowProjectorReach, MayTouchMeasuresTheRadiusInPictureUnits) {
  // A picture two units wide: one world unit is half a picture unit.
  CShadowProjector projector;
  CAArray<SPositionBlock> positions;
  CAArray<STexCoord> uv;
  CAArray<uint16_t> indices;
  projector.Begin(&positions, &uv, &indices, Quad(0, 0, 2), {0, 0, -1}, {1, 1, 1}, 1);
  projector.Finish();
  EXPECT_FLOAT_EQ(projector.m_UScale, 0.5f);
  const Vec3 right = {2.1f, 1, 0}, top = {1, 2.1f, 50};  // (1.05, 0.5) and (0.5, 1.05)
  // The point lies 0.05 picture units outside. A radius of 0.12 becomes 0.06 and reaches the
  // picture; 0.08 becomes 0.04 and does not.
  EXPECT_TRUE(projector.MayTouch(right, 0.12f));
  EXPECT_FALSE(projector.MayTouch(right, 0.08f));
  EXPECT_TRUE(projector.MayTouch(top, 0.12f)) << "the near plane plays no part";
  EXPECT_FALSE(projector.MayTouch(top, 0.08f));
  EXPECT_FALSE(projector.MayTouch({-0.2f, 1, 0}, 0.08f));
  EXPECT_TRUE(projector.MayTouch({1, 1, 0}, 0));
}

}  // namespace
