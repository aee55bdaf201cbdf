// The device's mesh paths on the recording device: what reaches the draw
// call for meshes inside, crossing and outside the view.
#include <gmock/gmock.h>

#include "RecordingMeshFixture.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"

using testing::ElementsAre;

namespace {

using meshtest::SQuadMesh;

using DXDirect3DMeshTest = RecordingMeshTest;

TEST_F(DXDirect3DMeshTest, AMeshInsideDrawsOneVertexPerCornerWithItsColourAndShiftedCoordinates) {
  SQuadMesh quad(100, 50, 300, 250, 0xFF102030u);
  quad.diffuse[2] = 0x80FFFFFFu;
  quad.corners[4] = 2;  // corner 1 takes colour 2
  SMeshDesc mesh = quad.Desc(SMeshDesc::kScreenRect);
  mesh.uShift = 0.25f;
  EXPECT_EQ(device->DrawMesh(mesh), 1);
  ASSERT_EQ(rec.draws.size(), 1u);
  const SRecording::SDraw& draw = rec.draws[0];
  EXPECT_EQ(draw.type, plat::kPrimTriangleList);
  EXPECT_EQ(draw.fvf, 0x1C4u);
  EXPECT_EQ(draw.vertexCount, 4u);
  EXPECT_THAT(draw.indices, ElementsAre(0, 1, 2, 0, 2, 3));
  const STLVertex v1 = draw.At<STLVertex>(1);
  EXPECT_EQ(v1.x, 300);
  EXPECT_EQ(v1.y, 50);
  EXPECT_EQ(v1.z, 0.5f);
  EXPECT_EQ(v1.rhw, 1);
  EXPECT_EQ(v1.diffuse, 0x80FFFFFFu);
  EXPECT_EQ(v1.u, 1.25f);
  EXPECT_EQ(v1.v, 0);
  EXPECT_EQ(draw.At<STLVertex>(3).diffuse, 0xFF102030u);
  EXPECT_EQ(device->m_LastScreenRect.left, 100);
  EXPECT_EQ(device->m_LastScreenRect.top, 50);
  EXPECT_EQ(device->m_LastScreenRect.right, 300);
  EXPECT_EQ(device->m_LastScreenRect.bottom, 250);
}

TEST_F(DXDirect3DMeshTest, ClippingPathsAnswerOutsideClippedAwayOrCut) {
  // Every corner beyond the right edge: 2, nothing drawn.
  SQuadMesh right(900, 50, 1000, 250, 0xFFFFFFFFu);
  EXPECT_EQ(device->DrawMesh(right.Desc(SMeshDesc::kClip)), 2);
  // Without clipping the same mesh is drawn as it stands.
  EXPECT_EQ(device->DrawMesh(right.Desc(0)), 1);
  EXPECT_EQ(rec.draws.size(), 1u);
  rec.draws.clear();

  // Two triangles, each outside a different edge: the mesh crosses the view
  // but clipping leaves nothing, which still answers 1.
  SQuadMesh apart(-500, 100, 1300, 200, 0xFFFFFFFFu);
  apart.positions[1] = -400;  // corner 1 left of the screen with corner 0
  apart.positions[2] = 1200;  // corners 2 and 3 right of it
  apart.positions[3] = 1300;
  apart.indices[0] = 0, apart.indices[1] = 1, apart.indices[2] = 1;  // 0, 1, 1 and 2, 3, 2
  apart.indices[3] = 2, apart.indices[4] = 3, apart.indices[5] = 2;
  EXPECT_EQ(device->DrawMesh(apart.Desc(SMeshDesc::kClip)), 1);
  EXPECT_TRUE(rec.draws.empty());

  // Across the left edge: cut at x = 0, the screen rectangle taken only from
  // the corners inside and the new ones.
  SQuadMesh across(-100, 50, 300, 250, 0xFFFFFFFFu);
  EXPECT_EQ(device->DrawMesh(across.Desc(SMeshDesc::kClip | SMeshDesc::kScreenRect)), 1);
  ASSERT_EQ(rec.draws.size(), 1u);
  const SRecording::SDraw& draw = rec.draws[0];
  EXPECT_GT(draw.vertexCount, 4u);
  for (uint16_t index : draw.indices) {
    const STLVertex v = draw.At<STLVertex>(index);
    EXPECT_GE(v.x, -1e-3f);
    EXPECT_NEAR(v.u, (v.x + 100) / 400, 1e-5);  // coordinates follow the cut
  }
  EXPECT_EQ(device->m_LastScreenRect.left, 0);
  EXPECT_EQ(device->m_LastScreenRect.right, 300);
  EXPECT_EQ(device->m_LastScreenRect.bottom, 250);
}

// A draw that measures nothing on the screen records the all-zero rectangle
// (what a part's view keeps when nothing was recorded), neither the extremes'
// overflow, which would reach the screen's corner, nor an earlier mesh's.
TEST_F(DXDirect3DMeshTest, AMeshWithNothingOnTheScreenRecordsTheEmptyRectangle) {
  const auto rect = [&] {
    const plat::Rect r = device->m_LastScreenRect;
    return std::vector<int32_t>{r.left, r.top, r.right, r.bottom};
  };
  SQuadMesh quad(100, 50, 300, 250, 0xFFFFFFFFu);
  ASSERT_EQ(device->DrawMesh(quad.Desc(SMeshDesc::kScreenRect)), 1);
  ASSERT_THAT(rect(), ElementsAre(100, 50, 300, 250));

  // No vertex at all: an empty part of a figure.
  SQuadMesh empty(10, 10, 20, 20, 0xFFFFFFFFu);
  SMeshDesc none = empty.Desc(SMeshDesc::kScreenRect);
  none.positionBlockCount = 0;
  none.cornerCount = 0;
  none.indexCount = 0;
  EXPECT_EQ(device->DrawMesh(none), 1);
  EXPECT_THAT(rect(), ElementsAre(0, 0, 0, 0));

  // Clipping leaves nothing of a mesh that crosses the view.
  ASSERT_EQ(device->DrawMesh(quad.Desc(SMeshDesc::kScreenRect)), 1);
  SQuadMesh apart(-500, 100, 1300, 200, 0xFFFFFFFFu);
  apart.positions[1] = -400;
  apart.positions[2] = 1200;
  apart.positions[3] = 1300;
  apart.indices[0] = 0, apart.indices[1] = 1, apart.indices[2] = 1;
  apart.indices[3] = 2, apart.indices[4] = 3, apart.indices[5] = 2;
  EXPECT_EQ(device->DrawMesh(apart.Desc(SMeshDesc::kClip | SMeshDesc::kScreenRect)), 1);
  EXPECT_THAT(rect(), ElementsAre(0, 0, 0, 0));
}

TEST_F(DXDirect3DMeshTest, ConstantColourOverwritesTheCallersColoursWithTheFillColour) {
  device->m_UnlitFillColor = 0xFF323232u;
  SQuadMesh quad(10, 10, 20, 20, 0xFFABCDEFu);
  SMeshDesc mesh = quad.Desc(SMeshDesc::kConstantColour);
  mesh.alpha = 0x40;
  EXPECT_EQ(device->DrawMesh(mesh), 1);
  // The arrays themselves are written, so the next draw of them sees it too.
  EXPECT_THAT(quad.diffuse, ElementsAre(0xFF323232u, 0xFF323232u, 0xFF323232u, 0xFF323232u));
  EXPECT_THAT(quad.specular, ElementsAre(0x40000000u, 0x40000000u, 0x40000000u, 0x40000000u));
  EXPECT_EQ(rec.draws.at(0).At<STLVertex>(0).diffuse, 0xFF323232u);
  // An outside mesh answers before the colours are touched.
  SQuadMesh outside(900, 10, 950, 20, 0xFFABCDEFu);
  EXPECT_EQ(device->DrawMesh(outside.Desc(SMeshDesc::kConstantColour | SMeshDesc::kClip)), 2);
  EXPECT_EQ(outside.diffuse[0], 0xFFABCDEFu);
}

TEST_F(DXDirect3DMeshTest, TwoPassDrawsTheSecondTextureBlendedOverTheFirst) {
  CPtr<CDXDirectDrawSurface> first = new CDXDirectDrawSurface(device.Get(), 8, 8);
  CPtr<CDXDirectDrawSurface> second = new CDXDirectDrawSurface(device.Get(), 8, 8);
  const int32_t a = RecordedSurfaceId(first->GetSurface()), b = RecordedSurfaceId(second->GetSurface());
  rec.log.clear();
  SQuadMesh quad(10, 10, 20, 20, 0xFFFFFFFFu);
  EXPECT_EQ(device->DrawMeshTwoPass(first, second, quad.Desc(0)), 1);
  EXPECT_THAT(rec.log, ElementsAre("SetTexture 0 #" + std::to_string(a), "DrawIndexedPrimitive 4 0x1C4 4 6 0x0",
                                   "SetRenderState 19 5", "SetRenderState 20 6", "SetRenderState 27 1",
                                   "SetTexture 0 #" + std::to_string(b), "SetTextureStageState 0 11 0",
                                   "DrawIndexedPrimitive 4 0x1C4 4 6 0x0"));
}

TEST_F(DXDirect3DMeshTest, TransformAndDrawGivesEveryVertexTheOneColourAndScalesDepth) {
  // Three points of a triangle and a padding point.
  const float blocks[16] = {100, 200, 100, 0, 100, 100, 300, 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1};
  const float uv[8] = {0, 0, 1, 0, 0, 1, 0, 0};
  const uint16_t indices[3] = {0, 1, 2};
  SBoundingVolume inside;
  inside.flags = SBoundingVolume::kBoxValid;
  inside.centre = {400, 300, 0.5f};
  inside.min = {-350, -250, -0.1f};
  inside.max = {350, 250, 0.1f};
  EXPECT_EQ(device->TransformAndDraw(blocks, uv, 1, indices, 3, 0x8000FF00u, 0xFF000000u, &inside, 0.5f), 0);
  ASSERT_EQ(rec.draws.size(), 1u);
  const STLVertex v = rec.draws[0].At<STLVertex>(1);
  EXPECT_EQ(v.x, 200);
  EXPECT_EQ(v.z, 0.25f);
  EXPECT_EQ(v.diffuse, 0x8000FF00u);
  EXPECT_EQ(v.specular, 0xFF000000u);
  EXPECT_EQ(v.u, 1);
  EXPECT_EQ(rec.draws[0].vertexCount, 4u);

  // Bounds outside: 2 and no draw; no bounds and crossing: clipped.
  SBoundingVolume outside = inside;
  outside.centre.x = 2000;
  EXPECT_EQ(device->TransformAndDraw(blocks, uv, 1, indices, 3, 0x8000FF00u, 0xFF000000u, &outside, 1), 2);
  EXPECT_EQ(rec.draws.size(), 1u);
  const float across[16] = {-100, 200, -100, 0, 100, 100, 300, 0, 0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1};
  EXPECT_EQ(device->TransformAndDraw(across, uv, 1, indices, 3, 0x8000FF00u, 0xFF000000u, nullptr, 1), 0);
  ASSERT_EQ(rec.draws.size(), 2u);
  for (uint16_t index : rec.draws[1].indices) EXPECT_GE(rec.draws[1].At<STLVertex>(index).x, -1e-3f);
}

TEST_F(DXDirect3DMeshTest, VertexFogMarksTheSpecularAlphaBeforeTheDraw) {
  GetTLPipeline()->SetFogRange(10, 20);
  const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0};  // W = depth
  GetTLPipeline()->SetProjection(projection);
  STLVertex vertices[3] = {{0, 0, 0.5f, 1 / 5.0f, 0xFFFFFFFFu, 0xFF000000u, 0, 0},
                           {9, 0, 0.5f, 1 / 15.0f, 0xFFFFFFFFu, 0xFF000000u, 0, 0},
                           {0, 9, 0.5f, 1 / 40.0f, 0xFFFFFFFFu, 0xFF000000u, 0, 0}};
  const uint16_t indices[3] = {0, 1, 2};
  device->m_VertexFog = true;
  EXPECT_TRUE(device->DrawTLIndexed(vertices, 3, indices, 3));
  ASSERT_EQ(rec.draws.size(), 1u);
  EXPECT_EQ(rec.draws[0].At<STLVertex>(0).specular >> 24, 255u);
  EXPECT_NEAR(double(rec.draws[0].At<STLVertex>(1).specular >> 24), 128, 1);
  EXPECT_EQ(rec.draws[0].At<STLVertex>(2).specular >> 24, 0u);
  GetTLPipeline()->SetFogRange(0, 0);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GetTLPipeline()->SetProjection(identity);
}

}  // namespace
