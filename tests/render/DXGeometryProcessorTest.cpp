// The geometry processor: its stacks, the matrices it builds, the bounds
// test, the transform dispatch, and the screen clipper.
#include "render/DXGeometryProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "objects/MEObjectsLoader.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"

namespace {

void Translation(float out[16], float x, float y, float z) {
  const float m[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
  std::copy(m, m + 16, out);
}

void Scale(float out[16], float s) {
  const float m[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1};
  std::copy(m, m + 16, out);
}

// A view volume looking along +z: a right angle of view, near 1, far 100,
// y flipped as the renderer's F P is.
void ViewVolume(CDXGeometryProcessor& gp) {
  float p[16], f[16];
  CDXGeometryProcessor::MakeProjection(p, float(M_PI / 2), 1.0f, 1.0f, 100.0f);
  CDXGeometryProcessor::MakeFlipY(f);
  gp.PushMatrix(f, CDXGeometryProcessor::kStackClip);
  gp.PushMatrix(p, CDXGeometryProcessor::kStackClip);
}

TEST(DXGeometryProcessorTest, PushMultipliesOntoTheTopAndPopReturnsToThePrevious) {
  CDXGeometryProcessor gp(GetTLPipeline());
  float t[16], s[16];
  Translation(t, 1, 2, 3);
  Scale(s, 2);
  gp.PushMatrix(t, 3);
  gp.PushMatrix(s, 3);
  // Previous top times the new: the scale applies first.
  const SVec4 p = CDXGeometryProcessor::TransformPoint(gp.GetTop(3), {1, 1, 1});
  EXPECT_FLOAT_EQ(p.x, 3);
  EXPECT_FLOAT_EQ(p.y, 4);
  EXPECT_FLOAT_EQ(p.z, 5);
  EXPECT_FLOAT_EQ(p.w, 1);
  EXPECT_EQ(gp.GetDepth(3), 2);
  gp.PopMatrix(3);
  EXPECT_FLOAT_EQ(CDXGeometryProcessor::TransformPoint(gp.GetTop(3), {1, 1, 1}).x, 2);
  gp.PopMatrix(3);
  gp.PopMatrix(3);  // on an empty stack: stays empty
  EXPECT_EQ(gp.GetDepth(3), 0);
  EXPECT_EQ(gp.GetDepth(4), 0);  // the other stacks untouched
}

TEST(DXGeometryProcessorTest, StacksGrowPastTheirRoomLoggingEachOverflowAndStayBalanced) {
  plat::TempFolder folder;
  plat::SetWorkPath(folder.GetPath());
  plat::ClearPathCache();
  CDXGeometryProcessor gp(GetTLPipeline());
  float step[16];
  Translation(step, 1, 0, 0);
  for (int i = 0; i < 50; ++i) gp.PushMatrix(step, 10);
  EXPECT_EQ(gp.GetDepth(10), 50);
  EXPECT_FLOAT_EQ(gp.GetTop(10)[3], 50);
  // The pushes beyond the room kept their matrices: popping walks back down.
  for (int i = 0; i < 3; ++i) gp.PopMatrix(10);
  EXPECT_FLOAT_EQ(gp.GetTop(10)[3], 47);
  std::string log;
  ASSERT_TRUE(plat::ReadWholeFile("log.log", log));
  EXPECT_EQ(log, "ALARM! Matrix stack 10 overflow (49)\nALARM! Matrix stack 10 overflow (50)\n");
  gp.ClearStacks();
  EXPECT_EQ(gp.GetDepth(10), 0);
  plat::SetWorkPath("");
}

TEST(DXGeometryProcessorTest, ScreenMatrixHalvesIntegerSidesAndAddsNoCorner) {
  struct SCase {
    plat::Rect rect;
    float halfWidth, halfHeight;
  };
  const SCase cases[] = {
      {{0, 0, 800, 600}, 400, 300},
      {{0, 0, 801, 601}, 400, 300},    // odd sides halve down
      {{10, 20, 811, 621}, 400, 300},  // left and top are not added
      {{0, 0, -3, -5}, -2, -3},        // an inverted rectangle shifts arithmetically
  };
  for (const SCase& c : cases) {
    float m[16];
    CDXGeometryProcessor::MakeScreenMatrix(m, c.rect);
    const float expected[16] = {c.halfWidth, 0, 0, c.halfWidth, 0, -c.halfHeight, 0, c.halfHeight, 0, 0, 1,
                                0,           0, 0, 0,           1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], expected[i]) << c.rect.right << " element " << i;
  }
}

TEST(DXGeometryProcessorTest, ProjectionFlipAndViewMatrices) {
  float p[16];
  CDXGeometryProcessor::MakeProjection(p, 1.0f, 4.0f / 3.0f, 2.0f, 10.0f);
  const float c = std::cos(0.5f), s = std::sin(0.5f);
  const float expected[16] = {c, 0, 0, 0, 0, c * 4.0f / 3.0f, 0, 0, 0, 0, s * 10 / 8, -2 * (s * 10 / 8), 0, 0, s, 0};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(p[i], expected[i]) << i;

  float f[16];
  CDXGeometryProcessor::MakeFlipY(f);
  const SVec4 flipped = CDXGeometryProcessor::TransformPoint(f, {1, 2, 3});
  EXPECT_EQ(flipped.y, -2);
  EXPECT_EQ(flipped.x, 1);

  // The view matrix undoes the object's placement: its position goes to the
  // origin and its rotated axes to the unit axes.
  const CQuaternion q = QuaternionFromAxisAngle({0.3f, -0.5f, 1.0f}, 1.2f);
  const Vec3 at = {5, -7, 2};
  float v[16];
  CDXGeometryProcessor::MakeViewMatrix(v, at, q);
  float r[3][4];
  q.ToRotationMatrix(r);
  for (int axis = 0; axis < 3; ++axis) {
    const SVec4 e = CDXGeometryProcessor::TransformPoint(v, {at.x + r[axis][0], at.y + r[axis][1], at.z + r[axis][2]});
    EXPECT_NEAR(e.x, axis == 0, 1e-5);
    EXPECT_NEAR(e.y, axis == 1, 1e-5);
    EXPECT_NEAR(e.z, axis == 2, 1e-5);
    EXPECT_EQ(e.w, 1);
  }
}

TEST(DXGeometryProcessorTest, ShadowMatrixProjectsAlongTheLightOntoTheGround) {
  struct SCase {
    Vec3 light;
    float e02, e12;
    const char* what;
  };
  const SCase cases[] = {
      {{1, 0, -1}, 1, 0, "along +x"},
      {{0, 2, -2}, 1, 0, "ground part turned onto +x (y > 0)"},
      {{0, -2, -1}, 2, 0, "ground part turned onto +x (y < 0)"},
      {{0, 0, -1}, 0, 0, "straight down"},
      {{3, 4, 0}, 0, 0, "a light in the ground plane projects straight down"},
      {{0, 0, 0}, 0, 0, "no direction at all"},
  };
  for (const SCase& c : cases) {
    float m[16];
    CDXGeometryProcessor::MakeShadowMatrix(m, c.light);
    EXPECT_NEAR(m[2], c.e02, 1e-5) << c.what;
    EXPECT_NEAR(m[6], c.e12, 1e-5) << c.what;
    EXPECT_EQ(m[10], 0) << c.what;
    EXPECT_EQ(m[0], 1) << c.what;
    EXPECT_EQ(m[5], 1) << c.what;
    EXPECT_EQ(m[15], 1) << c.what;
    for (float e : m) EXPECT_TRUE(std::isfinite(e)) << c.what;
  }
}

TEST(DXGeometryProcessorTest, ClassifyBoundsByCubeThenBox) {
  CDXGeometryProcessor gp(GetTLPipeline());
  ViewVolume(gp);
  constexpr uint32_t kCube = SBoundingVolume::kSphereValid, kBox = SBoundingVolume::kBoxValid;
  struct SCase {
    uint32_t flags;
    Vec3 centre;
    float radius;
    Vec3 min, max;
    int expected;
    const char* what;
  };
  const Vec3 small = {-1, -1, -1}, large = {-80, -80, -80}, smallMax = {1, 1, 1}, largeMax = {80, 80, 80};
  const SCase cases[] = {
      {kCube, {0, 0, 50}, 1, small, smallMax, 0, "cube inside"},
      {kCube | kBox, {0, 0, 50}, 1, large, largeMax, 0, "cube inside: its box is not looked at"},
      {kCube, {0, 0, 50}, 80, small, smallMax, 1, "cube crossing, no box"},
      {kCube | kBox, {0, 0, 50}, 80, small, smallMax, 0, "cube crossing, box inside"},
      {kCube | kBox, {0, 0, 50}, 80, large, largeMax, 1, "cube and box crossing"},
      {kCube | kBox, {0, 0, -50}, 1, large, largeMax, 2, "cube behind the eye"},
      {kCube, {0, 0, 200}, 1, small, smallMax, 2, "cube beyond the far plane"},
      {kCube, {-70, 0, 50}, 5, small, smallMax, 2, "cube left of the view"},
      {kBox, {0, 0, 50}, 0, small, smallMax, 0, "box inside"},
      {kBox, {0, 0, 50}, 0, large, largeMax, 1, "box crossing"},
      {kBox, {0, 80, 50}, 0, small, smallMax, 2, "box above the view"},
      {0, {0, 0, -50}, 1, small, smallMax, 1, "no valid bounds"},
  };
  for (const SCase& c : cases) {
    SBoundingVolume v;
    v.flags = c.flags;
    v.centre = c.centre;
    v.radius = c.radius;
    v.min = c.min;
    v.max = c.max;
    EXPECT_EQ(gp.ClassifyBounds(v), c.expected) << c.what;
  }
}

TEST(DXGeometryProcessorTest, TransformVerticesTakesTheStackTheBoundsCallFor) {
  CDXGeometryProcessor gp(GetTLPipeline());
  GetTLPipeline()->SetViewportSize(200, 100);
  ViewVolume(gp);
  // Stack 1 maps straight to pixels: a translation, so a matrix handed over
  // untransposed would show as a wrong w.
  float screen[16];
  Translation(screen, 10, 20, 0);
  gp.PushMatrix(screen, CDXGeometryProcessor::kStackScreen);
  float blocks[16] = {0, 1, 2, 3, 0, 0, 0, 0, 50, 50, 50, 50, 1, 1, 1, 1};
  float out[16];
  uint8_t codes[4];

  SBoundingVolume inside;
  inside.flags = SBoundingVolume::kBoxValid;
  inside.centre = {0, 0, 50};
  inside.min = {-1, -1, -1};
  inside.max = {4, 1, 1};
  EXPECT_EQ(gp.TransformVertices(blocks, out, codes, 1, &inside), 0);
  EXPECT_FLOAT_EQ(out[4], 11);  // the second point, moved by stack 1
  EXPECT_FLOAT_EQ(out[5], 20);
  EXPECT_FLOAT_EQ(out[6], 50);
  EXPECT_FLOAT_EQ(out[7], 1);

  // No bounds: with clip codes through stack 2; all inside gives screen
  // positions (x = (X / W + 1) 100, y = (1 - Y / W) 50).
  EXPECT_EQ(gp.TransformVertices(blocks, out, codes, 1, nullptr), 0);
  EXPECT_NEAR(out[0], 100, 1e-3);
  EXPECT_NEAR(out[4], 100 + 100.0f / 50, 1e-3);
  EXPECT_NEAR(out[5], 50, 1e-3);

  // Crossing: clip space and codes.
  blocks[3] = 80;  // the fourth point leaves the view on the right
  EXPECT_EQ(gp.TransformVertices(blocks, out, codes, 1, nullptr), 1);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[3], 2);

  // Outside: nothing written.
  SBoundingVolume behind = inside;
  behind.centre = {0, 0, -50};
  std::fill(out, out + 16, -7.0f);
  codes[0] = 0x55;
  EXPECT_EQ(gp.TransformVertices(blocks, out, codes, 1, &behind), 2);
  EXPECT_EQ(out[0], -7.0f);
  EXPECT_EQ(codes[0], 0x55);

  // Indexed: output i is the indexed point.
  const uint16_t indices[2] = {2, 0};
  blocks[3] = 3;
  EXPECT_EQ(gp.TransformIndexedVertices(blocks, 1, indices, 2, out, codes, &inside), 0);
  EXPECT_FLOAT_EQ(out[0], 12);
  EXPECT_FLOAT_EQ(out[4], 10);
}

STLVertex V(float x, float y, uint32_t diffuse, float z = 0.5f) { return {x, y, z, 1, diffuse, 0xFF000000u, x, y}; }

float Area(const STLVertex& a, const STLVertex& b, const STLVertex& c) {
  return std::fabs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
}

TEST(DXGeometryProcessorTest, ClipPolygonToFrustumCutsATriangleAtTheScreenCorner) {
  STLVertex vertices[32] = {V(90, 90, 0xFF000000u), V(110, 90, 0xFF0000FFu), V(90, 110, 0xFFFF0000u)};
  const uint8_t codes[3] = {0, 2, 8};  // right, below
  const uint16_t triangle[3] = {0, 1, 2};
  uint16_t indices[64];
  int32_t vertexCount = 3, indexCount = 0;
  EXPECT_EQ(ClipPolygonToFrustum(vertices, &vertexCount, 32, triangle, codes, 100, 100, indices, &indexCount, 64), 1);
  ASSERT_GT(indexCount, 0);
  ASSERT_EQ(indexCount % 3, 0);
  float area = 0;
  for (int32_t i = 0; i < indexCount; i += 3) {
    for (int k = 0; k < 3; ++k) {
      const STLVertex& v = vertices[indices[i + k]];
      EXPECT_LE(v.x, 100);
      EXPECT_LE(v.y, 100);
      EXPECT_NE(indices[i + k], 1);  // the corners outside are not used
      EXPECT_NE(indices[i + k], 2);
    }
    EXPECT_EQ(indices[i], 0);  // a fan from the first kept corner
    area += Area(vertices[indices[i]], vertices[indices[i + 1]], vertices[indices[i + 2]]);
  }
  EXPECT_NEAR(area, 100, 1e-3);  // the 10 x 10 square left of and above the corner
  // The first new corner lies halfway to the right corner: colours by byte.
  EXPECT_FLOAT_EQ(vertices[3].x, 100);
  EXPECT_EQ(vertices[3].diffuse, 0xFF000080u);
  EXPECT_FLOAT_EQ(vertices[3].u, 100);
}

TEST(DXGeometryProcessorTest, ClipPolygonToFrustumKeepsOrDropsWholeTriangles) {
  STLVertex vertices[8] = {V(10, 10, 0), V(20, 10, 0), V(10, 20, 0)};
  const uint16_t triangle[3] = {0, 1, 2};
  uint16_t indices[8];
  int32_t vertexCount = 3, indexCount = 0;
  const uint8_t inside[3] = {0, 0, 0};
  EXPECT_EQ(ClipPolygonToFrustum(vertices, &vertexCount, 8, triangle, inside, 100, 100, indices, &indexCount, 8), 0);
  EXPECT_EQ(indexCount, 3);
  const uint8_t behind[3] = {0x10, 0x11, 0x30};
  EXPECT_EQ(ClipPolygonToFrustum(vertices, &vertexCount, 8, triangle, behind, 100, 100, indices, &indexCount, 8), -1);
  EXPECT_EQ(indexCount, 3);
  EXPECT_EQ(vertexCount, 3);
  // A vertex behind the eye (z -1) is cut away by the near plane.
  vertices[1].z = -1;
  const uint8_t crossing[3] = {0, 0x10, 0};
  indexCount = 0;
  EXPECT_EQ(ClipPolygonToFrustum(vertices, &vertexCount, 8, triangle, crossing, 100, 100, indices, &indexCount, 8), 1);
  for (int32_t i = 0; i < indexCount; ++i) EXPECT_GE(vertices[indices[i]].z, 0);  // new corners on the plane
}

TEST(DXGeometryProcessorTest, LerpTLVertexRoundsEachColourByteHalfToEven) {
  const STLVertex a = {0, 0, 0, 1, 0x00FF0010u, 0xFF000000u, 0, 0};
  const STLVertex b = {2, 4, 1, 0.5f, 0xFF00FF11u, 0x00000000u, 1, 2};
  const STLVertex m = LerpTLVertex(a, b, 0.5f);
  EXPECT_EQ(m.x, 1);
  EXPECT_EQ(m.y, 2);
  EXPECT_EQ(m.rhw, 0.75f);
  EXPECT_EQ(m.v, 1);
  // 127.5 -> 128, -127.5 -> -128, 0.5 -> 0.
  EXPECT_EQ(m.diffuse, 0x807F8010u);
  EXPECT_EQ(m.specular, 0x7F000000u);
}

}  // namespace
