// The renderer's draw operations on the recording device: what each hands to
// the device, the states it sets and leaves, and its answers.
#include <gmock/gmock.h>

#include <cmath>

#include "RecordingMeshFixture.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/DrawTypes.h"

using testing::ElementsAre;

namespace {

class DrawOperationsTest : public RecordingMeshTest {
 protected:
  uint32_t StageState(uint32_t state) {
    uint32_t value = 0;
    device->GetDevice()->GetTextureStageState(0, state, &value);
    return value;
  }
};

// Particles at pixel positions (x, y), depth z, size in clip units.
struct SParticles {
  // Four floats a particle, kept in step with particles: entry i of one belongs to entry i of the
  // other.
  std::vector<float> positions;
  std::vector<SParticleToDraw> particles;
  // Each particle holds the address of this member, so an SParticles must outlive the draw call
  // and must not be copied or moved after Add.
  SParticleTexRect rect{0.25f, 0.5f, 0.75f, 1.0f};
  void Add(float x, float y, float z, float size, uint32_t colour = 0xFFFFFFFFu) {
    positions.insert(positions.end(), {x, y, z, size});
    particles.push_back({colour, &rect});
  }
};

// 512 is one more than a batch holds, so the draws carry 511 particles and 1. A particle is a quad
// of 4 vertices and 6 indices: 2044 and 3066 in the first draw, 4 and 6 in the second, where the
// indices start again at 0.
TEST_F(DrawOperationsTest, ParticlesGoInBatchesOf511WithTheirColourAndTextureCorners) {
  SParticles p;
  // The grid runs from (100, 100) to at most (590, 200), well inside the screen, so clipping takes
  // nothing away and the counts stay exact.
  for (int i = 0; i < 512; ++i) p.Add(100 + float(i % 50) * 10, 100 + float(i / 50) * 10, 0.5f, 0.005f, 0xFF00FF00u);
  EXPECT_TRUE(drawops::DrawParticles(*gp, *device, true, p.positions.data(), p.particles.data(), 512));
  ASSERT_EQ(rec.draws.size(), 2u);
  EXPECT_EQ(rec.draws[0].vertexCount, 511u * 4);
  EXPECT_EQ(rec.draws[0].indices.size(), 511u * 6);
  EXPECT_EQ(rec.draws[1].vertexCount, 4u);
  EXPECT_THAT(rec.draws[1].indices, ElementsAre(0, 2, 1, 0, 3, 2));
  const SRecording::SDraw& last = rec.draws[1];
  const float u[4] = {0.25f, 0.75f, 0.75f, 0.25f}, v[4] = {0.5f, 0.5f, 1.0f, 1.0f};
  for (int k = 0; k < 4; ++k) {
    const STLVertex corner = last.At<STLVertex>(size_t(k));
    EXPECT_EQ(corner.u, u[k]);
    EXPECT_EQ(corner.v, v[k]);
    EXPECT_EQ(corner.diffuse, 0xFF00FF00u);
    EXPECT_EQ(corner.specular, 0xFF000000u);
  }
  // Additive: the blend is source alpha, one for the draws and put back after.
  EXPECT_THAT(rec.Calls("SetRenderState"),
              ElementsAre("SetRenderState 19 5", "SetRenderState 20 2", "SetRenderState 19 0", "SetRenderState 20 0"));
}

// Alpha blending needs the farther quad drawn first, so the particle at depth 0.75 takes vertices
// 0 to 3 and the one at 0.25 takes 4 to 7. The one at -0.5 gets no vertices: two quads make 8
// vertices and 12 indices.
TEST_F(DrawOperationsTest, BlendedParticlesDrawFarthestFirstAndDropThoseBehindTheEye) {
  SParticles p;
  p.Add(100, 100, 0.25f, 0.005f, 0xFF000001u);
  p.Add(200, 100, -0.5f, 0.005f, 0xFF000002u);  // behind the eye
  p.Add(300, 100, 0.75f, 0.005f, 0xFF000003u);
  EXPECT_TRUE(drawops::DrawParticles(*gp, *device, false, p.positions.data(), p.particles.data(), 3));
  ASSERT_EQ(rec.draws.size(), 1u);
  const SRecording::SDraw& draw = rec.draws[0];
  EXPECT_EQ(draw.vertexCount, 8u);
  EXPECT_EQ(draw.At<STLVertex>(0).diffuse, 0xFF000003u);
  EXPECT_EQ(draw.At<STLVertex>(4).diffuse, 0xFF000001u);
  EXPECT_EQ(draw.indices.size(), 12u);
  EXPECT_TRUE(rec.Calls("SetRenderState").empty());  // no blend change when not additive

  // Additive: neither sorted nor dropped, but the screen clipper cuts the
  // one behind the eye away.
  rec.draws.clear();
  EXPECT_TRUE(drawops::DrawParticles(*gp, *device, true, p.positions.data(), p.particles.data(), 3));
  ASSERT_EQ(rec.draws.size(), 1u);
  EXPECT_EQ(rec.draws[0].At<STLVertex>(0).diffuse, 0xFF000001u);
  EXPECT_EQ(rec.draws[0].indices.size(), 12u);
  // The clipped particle is looked for through the indices, because its vertices may still lie in
  // the buffer while no triangle uses them.
  for (uint16_t index : rec.draws[0].indices) EXPECT_NE(rec.draws[0].At<STLVertex>(index).diffuse, 0xFF000002u);

  // A batch wholly outside is not drawn.
  SParticles away;
  away.Add(5000, 100, 0.5f, 0.005f);
  rec.draws.clear();
  EXPECT_TRUE(drawops::DrawParticles(*gp, *device, true, away.positions.data(), away.particles.data(), 1));
  EXPECT_TRUE(rec.draws.empty());
}

TEST_F(DrawOperationsTest, AParticleAtTheScreenCornerIsCutToTheScreen) {
  SParticles p;
  // The whole quad would run from (-8, -6) to (8, 6), so only its lower right quarter is on the
  // screen.
  p.Add(0, 0, 0.5f, 0.02f);  // corners 8 pixels each way around the top-left corner
  EXPECT_TRUE(drawops::DrawParticles(*gp, *device, true, p.positions.data(), p.particles.data(), 1));
  ASSERT_EQ(rec.draws.size(), 1u);
  const SRecording::SDraw& draw = rec.draws[0];
  ASSERT_FALSE(draw.indices.empty());
  // Clipping may split the quad into various triangles, so the test sums areas instead of
  // expecting certain indices. Half the absolute cross product of two edges is a triangle's area
  // whatever its winding. The uncut quad would give 16 x 12 = 192, the visible quarter gives 48.
  float area = 0;
  for (size_t i = 0; i < draw.indices.size(); i += 3) {
    STLVertex t[3];
    for (int k = 0; k < 3; ++k) {
      t[k] = draw.At<STLVertex>(draw.indices[i + size_t(k)]);
      EXPECT_GE(t[k].x, 0);
      EXPECT_GE(t[k].y, 0);
      // Texture coordinates follow the cut: the visible quarter of the quad.
      EXPECT_GE(t[k].u, 0.5f - 1e-4f);
      // The cut runs through the middle of the texture rect: u starts at (0.25 + 0.75) / 2 = 0.5
      // and v at (0.5 + 1) / 2 = 0.75.
      EXPECT_GE(t[k].v, 0.75f - 1e-4f);
    }
    area += std::fabs((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y)) / 2;
  }
  EXPECT_NEAR(area, 8 * 6, 1e-2);  // 0.02 clip units: 8 pixels across, 6 down
}

// A strip's points at pixel positions, four floats each.
std::vector<float> Points(std::initializer_list<std::pair<float, float>> xy) {
  std::vector<float> points;
  for (const auto& [x, y] : xy) points.insert(points.end(), {x, y, 0.5f, 1});
  return points;
}

SLightningStrip Strip(const std::vector<float>& points, int32_t mode, float uLength) {
  SLightningStrip strip;
  // The strip only points into the vector, which must stay alive and unresized until the draw is
  // done.
  strip.points = points.data();
  strip.pointCount = int32_t(points.size() / 4);
  strip.mode = mode;
  strip.halfWidth = 1;
  strip.uLength = uLength;
  strip.vStart = 0.25f;
  strip.vLength = 0.5f;
  return strip;
}

// Two points make two vertex pairs joined by two triangles. Across the line v runs from vStart
// 0.25 to vStart + vLength = 0.75; along it u runs from 0 to uLength. The first and last pairs get
// alpha 0, which here means all four vertices.
TEST_F(DrawOperationsTest, ALightningStripOfTwoPointsIsOneQuadWithTransparentEnds) {
  const std::vector<float> points = Points({{100, 100}, {200, 100}});
  EXPECT_TRUE(drawops::DrawLightningStrip(*gp, *device, Strip(points, SLightningStrip::kTransform, 1)));
  ASSERT_EQ(rec.draws.size(), 1u);
  const SRecording::SDraw& draw = rec.draws[0];
  EXPECT_EQ(draw.vertexCount, 4u);
  EXPECT_THAT(draw.indices, ElementsAre(0, 1, 2, 2, 1, 3));
  // 15 pixels (half width x reciprocal w x 15) either side of the line.
  const STLVertex a = draw.At<STLVertex>(0), b = draw.At<STLVertex>(1), c = draw.At<STLVertex>(2);
  EXPECT_FLOAT_EQ(a.x, 100);
  EXPECT_FLOAT_EQ(a.y, 85);
  EXPECT_FLOAT_EQ(b.y, 115);
  EXPECT_EQ(a.v, 0.25f);
  EXPECT_EQ(b.v, 0.75f);
  EXPECT_EQ(a.u, 0);
  EXPECT_EQ(c.u, 1);
  EXPECT_FLOAT_EQ(c.x, 200);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(draw.At<STLVertex>(i).diffuse, 0x00FFFFFFu);
  EXPECT_THAT(rec.Calls("SetRenderState"),
              ElementsAre("SetRenderState 19 5", "SetRenderState 20 2", "SetRenderState 19 0", "SetRenderState 20 0"));
}

TEST_F(DrawOperationsTest, LightningStripCases) {
  struct SCase {
    const char* what;
    std::vector<float> points;
    int32_t mode;
    float uLength;
    uint32_t vertices, indices;
    // Point i has u = uLength x i / (points - 1), counted over the input points, so a skipped
    // point leaves a gap instead of shifting the rest: with length 2, three points less the first
    // keep u 1 and 2. Length 0 is the exception, with one fixed u throughout.
    std::vector<float> u;  // of each pair
  };
  // A point that is kept gives 2 vertices and a drawn segment 6 indices. The split strip therefore
  // has 8 vertices but 12 indices, its middle segment being left out, while the strip with a
  // repeated later point draws all three segments, 18 indices, although one has no length.
  const SCase cases[] = {
      {"three points, opaque middle", Points({{100, 100}, {200, 100}, {300, 150}}), 0, 2, 6, 12, {0, 1, 2}},
      {"no u length samples u 0.875",
       Points({{100, 100}, {200, 100}, {300, 150}}),
       0,
       0,
       6,
       12,
       {0.875f, 0.875f, 0.875f}},
      {"mode 2 draws nothing", Points({{100, 100}, {200, 100}}), 2, 1, 0, 0, {}},
      {"one point draws nothing", Points({{100, 100}}), 0, 1, 0, 0, {}},
      {"all outside one edge", Points({{-100, 100}, {-200, 100}}), 1, 1, 0, 0, {}},
      // Segment 1-2 has both ends off screen: two runs, its u step still taken.
      {"a segment outside splits the strip",
       Points({{100, 100}, {-50, 100}, {-60, 200}, {100, 200}}),
       1,
       3,
       8,
       12,
       {0, 1, 2, 3}},
      // The first two points project to one: no direction yet, skipped.
      {"a first segment of one point is skipped", Points({{100, 100}, {100, 100}, {200, 100}}), 0, 2, 4, 6, {1, 2}},
      // A later one reuses the direction before it.
      {"a later segment of one point keeps the direction",
       Points({{100, 100}, {200, 100}, {200, 100}, {300, 100}}),
       0,
       3,
       8,
       18,
       {0, 1, 2, 3}},
  };
  for (const SCase& c : cases) {
    rec.draws.clear();
    EXPECT_TRUE(drawops::DrawLightningStrip(*gp, *device, Strip(c.points, c.mode, c.uLength))) << c.what;
    if (c.vertices == 0) {
      EXPECT_TRUE(rec.draws.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(rec.draws.size(), 1u) << c.what;
    const SRecording::SDraw& draw = rec.draws[0];
    EXPECT_EQ(draw.vertexCount, c.vertices) << c.what;
    EXPECT_EQ(draw.indices.size(), c.indices) << c.what;
    // The count check above does not stop the test when it fails, so the second condition keeps a
    // strip with too few vertices from being read past its end.
    for (size_t pair = 0; pair < c.u.size() && 2 * pair + 1 < draw.vertexCount; ++pair) {
      const STLVertex a = draw.At<STLVertex>(2 * pair), b = draw.At<STLVertex>(2 * pair + 1);
      EXPECT_FLOAT_EQ(a.u, c.u[pair]) << c.what << " pair " << pair;
      // A segment of no length has no direction of its own; dividing by that length would give NaN
      // or infinity, which shows up here.
      EXPECT_TRUE(std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y)) << c.what;
      // The pair straddles its point, 15 pixels each way.
      EXPECT_NEAR(std::hypot(a.x - b.x, a.y - b.y), 30, 1e-3) << c.what << " pair " << pair;
    }
  }
}

TEST_F(DrawOperationsTest, GroundArrowCornersAndTriangles) {
  // Side along +y, direction along +x; their z parts are not used.
  EXPECT_TRUE(drawops::DrawGroundArrow(*device, {100, 200, 0.2f}, 30, {0, 1, 7}, {1, 0, 5}));
  ASSERT_EQ(rec.draws.size(), 1u);
  const SRecording::SDraw& draw = rec.draws[0];
  EXPECT_EQ(draw.vertexCount, 8u);
  // Vertices 0 to 2 form an outer triangle and 3 to 5 an inner one. The six triangles fill the
  // band between them and leave the middle open; vertices 6 and 7 are in the buffer but not
  // indexed.
  EXPECT_THAT(draw.indices, ElementsAre(0, 4, 3, 0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 3, 5, 2, 0, 3));
  // With centre (100, 200) and size 30, corner 0 lies 20 along the direction and 30 along the
  // side, at (120, 230); corner 2 lies 50 against the direction, at (50, 200). The depth 0.2
  // passed in reaches just the two centre vertices; the corners get 0.5.
  const float expected[8][3] = {{120, 230, 0.5f}, {120, 170, 0.5f}, {50, 200, 0.5f},  {114, 220, 0.5f},
                                {114, 180, 0.5f}, {60, 200, 0.5f},  {100, 200, 0.2f}, {100, 200, 0.2f}};
  for (size_t i = 0; i < 8; ++i) {
    const STLVertex v = draw.At<STLVertex>(i);
    EXPECT_NEAR(v.x, expected[i][0], 1e-3) << i;
    EXPECT_NEAR(v.y, expected[i][1], 1e-3) << i;
    EXPECT_NEAR(v.z, expected[i][2], 1e-6) << i;
    EXPECT_EQ(v.diffuse, 0x8000FF00u);
    EXPECT_EQ(v.specular, 0xFF000000u);
    EXPECT_EQ(v.u, 0);
  }
}

TEST_F(DrawOperationsTest, FillRectBoundsOpacityAndAnswers) {
  struct SCase {
    int32_t x1, y1, x2, y2, alpha;
    bool outline;
    int answer;
    float left, top, right, bottom;
    uint32_t fill;
  };
  // A right or bottom edge before its opposite answers 0, while equal edges still count as a
  // rectangle. An outline moves each side of the fill in by 1, so x from 10 to 10 becomes 11 to 9
  // and the edges change places. The outline itself keeps the bounds passed in.
  const SCase cases[] = {
      {10, 20, 30, 40, 128, false, 1, 10, 20, 30, 40, 0x80000000u},
      {10, 20, 30, 40, -1, true, 1, 11, 21, 29, 39, 0xFF000000u},    // -1 is opaque; the fill inside the outline
      {10, 20, 10, 40, 255, false, 1, 10, 20, 10, 40, 0xFF000000u},  // zero width still draws
      {10, 20, 10, 40, 255, true, 1, 11, 21, 9, 39, 0xFF000000u},    // inverted fill inside its outline
      {10, 20, 9, 40, 255, false, 0, 0, 0, 0, 0, 0},
      {10, 20, 30, 19, 255, true, 0, 0, 0, 0, 0, 0},
  };
  for (const SCase& c : cases) {
    rec.draws.clear();
    EXPECT_EQ(drawops::FillRect(*device, c.x1, c.y1, c.x2, c.y2, c.alpha, c.outline), c.answer);
    if (c.answer == 0) {
      EXPECT_TRUE(rec.draws.empty());
      continue;
    }
    ASSERT_EQ(rec.draws.size(), c.outline ? 2u : 1u);
    const SRecording::SDraw& fill = rec.draws[0];
    EXPECT_EQ(fill.fvf, 0xC4u);
    EXPECT_THAT(fill.indices, ElementsAre(0, 1, 2, 0, 2, 3));
    const STLLineVertex v0 = fill.At<STLLineVertex>(0), v2 = fill.At<STLLineVertex>(2);
    EXPECT_EQ(v0.x, c.left);
    EXPECT_EQ(v0.y, c.top);
    EXPECT_EQ(v2.x, c.right);
    EXPECT_EQ(v2.y, c.bottom);
    EXPECT_EQ(fill.At<STLLineVertex>(1).x, c.left);
    EXPECT_EQ(fill.At<STLLineVertex>(3).y, c.top);
    EXPECT_EQ(v0.diffuse, c.fill);
    if (!c.outline) continue;
    const SRecording::SDraw& loop = rec.draws[1];
    EXPECT_EQ(loop.type, plat::kPrimLineStrip);
    ASSERT_EQ(loop.vertexCount, 5u);
    EXPECT_EQ(loop.At<STLLineVertex>(0).x, float(c.x1));
    EXPECT_EQ(loop.At<STLLineVertex>(2).x, float(c.x2));
    EXPECT_EQ(loop.At<STLLineVertex>(2).y, float(c.y2));
    EXPECT_EQ(loop.At<STLLineVertex>(4).y, float(c.y1));
    EXPECT_EQ(loop.At<STLLineVertex>(1).diffuse, 0xFFFFFFFFu);
  }
}

TEST_F(DrawOperationsTest, FillRectUnbindsTheTextureAndLeavesStage0AtModulate) {
  CPtr<CDXDirectDrawSurface> texture = new CDXDirectDrawSurface(device.Get(), 8, 8);
  device->SetTexture(0, texture);
  // Both operations start at something other than modulate, so finding modulate afterwards is
  // FillRect's own doing. The caller's operations are not put back; code that draws next has to
  // set what it needs.
  device->SetTextureStageState(0, plat::kTssColorOp, plat::kTopSelectArg1);
  device->SetTextureStageState(0, plat::kTssAlphaOp, plat::kTopAdd);
  rec.log.clear();
  EXPECT_EQ(drawops::FillRect(*device, 0, 0, 10, 10, 255, true), 1);
  EXPECT_EQ(rec.Calls("SetTexture 0").size(), 1u);
  EXPECT_EQ(rec.Calls("SetTexture 0")[0], "SetTexture 0 #0");
  EXPECT_EQ(StageState(plat::kTssColorOp), plat::kTopModulate);
  EXPECT_EQ(StageState(plat::kTssAlphaOp), plat::kTopModulate);
  EXPECT_EQ(device->GetRenderState(plat::kRsShadeMode), plat::kShadeGouraud);
  EXPECT_EQ(device->GetRenderState(plat::kRsZBias), 0u);
  // The outline is drawn flat and biased towards the eye, with stage 0 off.
  std::vector<std::string> around;
  for (const std::string& line : rec.log)
    if (line.rfind("SetRenderState", 0) == 0 || line.rfind("SetTextureStageState", 0) == 0 ||
        line.rfind("Draw", 0) == 0)
      around.push_back(line);
  // State 47 is the depth bias and 9 the shade mode (1 flat, 2 Gouraud); stage states 1 and 4 are
  // the colour and alpha operations (1 disable, 4 modulate). The fill comes first without bias,
  // then the outline with bias 1 on top of it, and the last four calls set the states left for
  // later draws.
  EXPECT_THAT(around, ElementsAre("SetRenderState 47 0", "DrawIndexedPrimitive 4 0xC4 4 6 0x0", "SetRenderState 47 1",
                                  "SetRenderState 9 1", "SetTextureStageState 0 1 1", "SetTextureStageState 0 4 1",
                                  "DrawPrimitive 3 0xC4 5 0x0", "SetTextureStageState 0 1 4",
                                  "SetTextureStageState 0 4 4", "SetRenderState 9 2", "SetRenderState 47 0"));
  // Without a texture bound there is nothing to unbind.
  rec.log.clear();
  EXPECT_EQ(drawops::FillRect(*device, 0, 0, 10, 10, 255, false), 1);
  EXPECT_TRUE(rec.Calls("SetTexture").empty());
}

TEST_F(DrawOperationsTest, PolylineAndLineStrip) {
  const SScreenPoint points[3] = {{1, 2}, {30, 40}, {50, 6}};
  EXPECT_EQ(drawops::DrawPolyline(*device, points, 1, 0x123456u), 0);
  EXPECT_TRUE(rec.draws.empty());
  EXPECT_EQ(drawops::DrawPolyline(*device, points, 3, 0x123456u), 1);
  ASSERT_EQ(rec.draws.size(), 1u);
  EXPECT_EQ(rec.draws[0].type, plat::kPrimLineStrip);
  EXPECT_EQ(rec.draws[0].vertexCount, 3u);
  EXPECT_EQ(rec.draws[0].At<STLLineVertex>(1).x, 30);
  // The top byte is forced to 0xFF, so a colour given without alpha comes out opaque.
  EXPECT_EQ(rec.draws[0].At<STLLineVertex>(2).diffuse, 0xFF123456u);
  EXPECT_EQ(StageState(plat::kTssColorOp), plat::kTopModulate);

  // A 3D strip: five points, the last block padded with copies of the fifth.
  SLineStrip3D strip;
  strip.m_Colour = 0x00FF8000u;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(strip.AddPoint({100.0f + float(i) * 10, 300, 0.5f}), i + 1);
  EXPECT_EQ(strip.m_Blocks.GetSize(), 2);
  // A block holds four points. The fifth opens a second block and fills all its places, so the
  // last x there is 100 + 4 x 10 = 140.
  EXPECT_EQ(strip.m_Blocks[1].x[3], 140);
  rec.draws.clear();
  EXPECT_TRUE(strip.Draw(gp, device));
  ASSERT_EQ(rec.draws.size(), 1u);
  EXPECT_EQ(rec.draws[0].vertexCount, 8u);  // padding copies included
  EXPECT_FLOAT_EQ(rec.draws[0].At<STLLineVertex>(7).x, 140);
  EXPECT_EQ(rec.draws[0].At<STLLineVertex>(0).diffuse, 0xFFFF8000u);
  // One point outside the view: nothing at all.
  strip.AddPoint({-5, 300, 0.5f});
  rec.draws.clear();
  EXPECT_TRUE(strip.Draw(gp, device));
  EXPECT_TRUE(rec.draws.empty());
}

}  // namespace
