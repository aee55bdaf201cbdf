#include "render/TLPipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "render/Light.h"

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Position blocks holding the points in order, the last block padded with the last point.
std::vector<float> Blocks(const std::vector<Vec3>& points) {
  const size_t blocks = (points.size() + 3) / 4;
  std::vector<float> out(blocks * 16, 1.0f);
  for (size_t n = 0; n < blocks * 4; ++n) {
    const Vec3& p = points[std::min(n, points.size() - 1)];
    out[n / 4 * 16 + n % 4] = p.x;
    out[n / 4 * 16 + 4 + n % 4] = p.y;
    out[n / 4 * 16 + 8 + n % 4] = p.z;
  }
  return out;
}

// A clip-space vertex (x, y, z, w in the position's four floats).
STLVertex Clip(float x, float y, float z, float w, uint32_t diffuse = 0xFF000000) {
  return {x, y, z, w, diffuse, 0xFF000000, 0, 0};
}

// Twice the signed area of a triangle of clip-space vertices, seen after the divide.
float Area(const STLVertex& a, const STLVertex& b, const STLVertex& c) {
  const float ax = a.x / a.rhw, ay = a.y / a.rhw, bx = b.x / b.rhw, by = b.y / b.rhw, cx = c.x / c.rhw,
              cy = c.y / c.rhw;
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

TEST(TLPipelineTest, ClipCodesMarkEachSideWhatIsBehindAndNaN) {
  const struct {
    float x, y, z, w;
    uint8_t code;
    const char* what;
  } cases[] = {
      {0, 0, 0.5f, 1, 0x00, "inside"},
      {1, -1, 1, 1, 0x00, "on the right, bottom and far planes"},
      {-1.5f, 0, 0.5f, 1, 0x01, "left"},
      {1.5f, 0, 0.5f, 1, 0x02, "right"},
      {0, -1.5f, 0.5f, 1, 0x04, "below"},
      {0, 1.5f, 0.5f, 1, 0x08, "above"},
      {0, 0, -0.25f, 1, 0x10, "before the near plane"},
      {0, 0, -0.0f, 1, 0x10, "negative zero depth has its sign bit"},
      {0, 0, 1.5f, 1, 0x20, "past the far plane"},
      {-2, 2, 2, 1, 0x29, "three sides at once"},
      {0, 0, 0, -1, 0x2F, "behind the eye"},
      {0.5f, 0, 0, 0, 0x02, "at the eye plane"},
      {0, 0, 0.5f, kNaN, 0x2A, "a NaN w"},
      {kNaN, 0, 0.5f, 1, 0x02, "a NaN x"},
  };
  for (const auto& c : cases) EXPECT_EQ(CTLPipeline::ClipCode(c.x, c.y, c.z, c.w), c.code) << c.what;
}

TEST(TLPipelineTest, TransformClipAnswersInsidePartlyOrOutsideOnePlane) {
  CTLPipeline tl;
  tl.SetViewportSize(640, 480);
  const struct {
    std::vector<Vec3> points;
    int result;
  } cases[] = {
      {{{0, 0, 0.5f}, {1, 1, 0}, {-1, -1, 1}, {0.5f, -0.5f, 0.25f}}, 0},
      {{{0, 0, 0.5f}, {3, 0, 0.5f}}, 1},
      {{{-3, 0, 0.5f}, {3, 0, 0.5f}}, 1},  // outside two different planes
      {{{3, 0, 0.5f}, {2, 5, 0.5f}, {4, -1, 2}}, 2},
      {{{0, 0, -1}, {0, 0, -2}}, 2},
  };
  for (const auto& c : cases) {
    const std::vector<float> blocks = Blocks(c.points);
    const int32_t count = int32_t(blocks.size() / 16);
    std::vector<float> out(size_t(count) * 16);
    std::vector<uint8_t> codes(size_t(count) * 4);
    EXPECT_EQ(tl.TransformClip(kIdentity, blocks.data(), out.data(), codes.data(), count), c.result);
    std::vector<float> pointOut(c.points.size() * 4);
    std::vector<float> points;
    for (const Vec3& p : c.points) points.insert(points.end(), {p.x, p.y, p.z, 123.0f});
    EXPECT_EQ(tl.TransformPointsClip(kIdentity, points.data(), pointOut.data(), codes.data(), int32_t(c.points.size())),
              c.result);
    if (c.result == 1) {
      EXPECT_EQ(out[0], c.points[0].x) << "partly outside stays in clip space";
      EXPECT_EQ(out[3], 1.0f);
    }
  }
}

TEST(TLPipelineTest, InsidePointsComeOutAsScreenPositions) {
  CTLPipeline tl;
  tl.SetViewportSize(641, 480);  // odd widths halve as integers, as the screen matrix does
  // Transposed: x gains 0.5 (translation in m[12]) and W is 2.
  float m[16];
  std::memcpy(m, kIdentity, sizeof(m));
  m[12] = 0.5f;
  m[15] = 2.0f;
  const std::vector<float> blocks = Blocks({{0.5f, 1, 1}, {-2.5f, -2, 0}});
  float out[4 * 4];
  uint8_t codes[4];
  ASSERT_EQ(tl.TransformClip(m, blocks.data(), out, codes, 1), 0);
  const float first[4] = {(0.5f + 1) * 320, (1 - 0.5f) * 240, 0.5f, 0.5f};
  const float second[4] = {0, 480, 0, 0.5f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(out[i], first[i]) << i;
    EXPECT_FLOAT_EQ(out[4 + i], second[i]) << i;
  }

  // Without clip codes the matrix maps to the screen itself: only the divide.
  tl.Transform(m, blocks.data(), out, 1);
  const float divided[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], divided[i]) << i;

  // Indexed input picks the points; an index past the blocks lies outside.
  const uint16_t indices[3] = {1, 0, 9};
  EXPECT_EQ(tl.TransformIndexedClip(m, blocks.data(), 1, indices, 2, out, codes), 0);
  EXPECT_FLOAT_EQ(out[0], 0);
  EXPECT_FLOAT_EQ(out[4], first[0]);
  EXPECT_EQ(tl.TransformIndexedClip(m, blocks.data(), 1, indices, 3, out, codes), 1);
  EXPECT_EQ(codes[2], 0x3F);

  // Clip-space vertices projected later land where the inside ones did.
  STLVertex v[2] = {Clip(1, 1, 1, 2), Clip(0, 0, 0, 0)};
  tl.ProjectVertices(v, 2);
  EXPECT_FLOAT_EQ(v[0].x, first[0]);
  EXPECT_FLOAT_EQ(v[0].y, first[1]);
  EXPECT_FLOAT_EQ(v[0].rhw, 0.5f);
  EXPECT_EQ(v[1].rhw, 0.0f) << "W = 0 divides by nothing";
  STLVertex rain = Clip(1, 1, 1, 2, 0x12345678);
  tl.PrepareVertices(&rain, 1);
  EXPECT_FLOAT_EQ(rain.x, first[0]);
  EXPECT_EQ(rain.diffuse, 0xFFFFFFFFu);
  EXPECT_EQ(rain.specular, 0xFF000000u);

  // Shadow projection: no divide, scaled and moved into the bitmap.
  float projected[16];
  tl.ProjectPositions(m, blocks.data(), projected, 1, {10, -10, 32, 32});
  EXPECT_FLOAT_EQ(projected[0], 1.0f * 10 + 32);
  EXPECT_FLOAT_EQ(projected[1], 1.0f * -10 + 32);
}

TEST(TLPipelineTest, ClipTrianglesKeepsWindingAndStaysInside) {
  CTLPipeline tl;
  const struct {
    std::vector<STLVertex> vertices;
    int triangles;  // expected out; -1: some, how many not worked out by hand
    const char* what;
  } cases[] = {
      {{Clip(0, 0, 0.5f, 1), Clip(0.5f, 0, 0.5f, 1), Clip(0, 0.5f, 0.5f, 1)}, 1, "inside"},
      {{Clip(2, 0, 0.5f, 1), Clip(3, 0, 0.5f, 1), Clip(2, 1, 0.5f, 1)}, 0, "outside the right plane"},
      {{Clip(0, 0, 0.5f, 1), Clip(2, 0, 0.5f, 1), Clip(0, 0.5f, 0.5f, 1)}, 2, "one corner right"},
      {{Clip(0, 0, 0.5f, 1), Clip(0, 0.5f, 0.5f, 1), Clip(2, 0, 0.5f, 1)}, 2, "the same, wound the other way"},
      {{Clip(0, 0, 0.5f, 1), Clip(0.2f, 0, -2, -2), Clip(0, 0.5f, 0.5f, 1)}, -1, "one corner behind the eye"},
      {{Clip(-9, -9, 0.5f, 1), Clip(9, -9, 0.5f, 1), Clip(0, 9, 0.5f, 1)}, 2, "round the whole view: the square"},
      {{Clip(0, 2, 0.5f, 1), Clip(-2, -1.5f, 0.5f, 1), Clip(2, -1.5f, 0.5f, 1)}, 4, "a hexagon of new corners"},
      {{Clip(-0.5f, 0, -0.5f, 1), Clip(0.5f, 0, 1.5f, 1), Clip(0, 0.5f, 0.5f, 1)}, -1, "through near and far"},
  };
  for (const auto& c : cases) {
    std::vector<STLVertex> v = c.vertices;
    v.resize(30);
    std::vector<uint8_t> codes(30, 0xEE);
    for (size_t i = 0; i < 3; ++i) codes[i] = CTLPipeline::ClipCode(v[i].x, v[i].y, v[i].z, v[i].rhw);
    const uint16_t in[3] = {0, 1, 2};
    std::vector<uint16_t> out(30);
    int32_t vertexCount = 3, indexCount = 3;
    EXPECT_EQ(tl.ClipTriangles(v.data(), codes.data(), in, out.data(), &vertexCount, &indexCount, 30, 30), 1);
    if (c.triangles < 0)
      EXPECT_GE(indexCount, 3) << c.what;
    else
      EXPECT_EQ(indexCount, 3 * c.triangles) << c.what;
    const bool inFront = c.vertices[0].rhw > 0 && c.vertices[1].rhw > 0 && c.vertices[2].rhw > 0;
    const float original = Area(c.vertices[0], c.vertices[1], c.vertices[2]);
    for (int32_t i = 3; i < vertexCount; ++i) EXPECT_EQ(codes[size_t(i)], 0) << c.what;
    for (int32_t t = 0; t < indexCount; t += 3) {
      const STLVertex &a = v[out[size_t(t)]], &b = v[out[size_t(t) + 1]], &d = v[out[size_t(t) + 2]];
      for (const STLVertex* p : {&a, &b, &d}) {
        const float eps = 1e-4f * std::fabs(p->rhw);
        EXPECT_GT(p->rhw, 0) << c.what;
        EXPECT_LE(std::fabs(p->x), p->rhw + eps) << c.what;
        EXPECT_LE(std::fabs(p->y), p->rhw + eps) << c.what;
        EXPECT_GE(p->z, -eps) << c.what;
        EXPECT_LE(p->z, p->rhw + eps) << c.what;
      }
      const float area = Area(a, b, d);
      if (inFront && area != 0) EXPECT_EQ(area > 0, original > 0) << c.what << ": triangle " << t / 3;
    }
  }
}

TEST(TLPipelineTest, ClipTrianglesNeverWritesPastItsRoom) {
  CTLPipeline tl;
  // A triangle over the view whose corners all lie outside it: a hexagon of
  // six new corners and four triangles.
  const std::vector<STLVertex> big = {Clip(0, 2, 0.5f, 1), Clip(-2, -1.5f, 0.5f, 1), Clip(2, -1.5f, 0.5f, 1)};
  const uint16_t in[6] = {0, 1, 2, 0, 1, 2};
  const struct {
    int32_t vertexRoom, indexRoom, vertices, indices, result;
  } cases[] = {
      {20, 30, 3 + 12, 24, 1},  // both copies fit
      {12, 30, 3 + 6, 12, 0},   // the second copy's corners do not
      {20, 14, 3 + 6, 12, 0},   // nor its triangles
      {5, 30, 3, 0, 0},         // not even the first
  };
  for (const auto& c : cases) {
    std::vector<STLVertex> v = big;
    v.resize(size_t(c.vertexRoom));  // exact sizes: a write past them is caught
    std::vector<uint8_t> codes(size_t(c.vertexRoom));
    for (size_t i = 0; i < 3; ++i) codes[i] = CTLPipeline::ClipCode(v[i].x, v[i].y, v[i].z, v[i].rhw);
    std::vector<uint16_t> out(size_t(c.indexRoom));
    int32_t vertexCount = 3, indexCount = 6;
    EXPECT_EQ(
        tl.ClipTriangles(v.data(), codes.data(), in, out.data(), &vertexCount, &indexCount, c.vertexRoom, c.indexRoom),
        c.result)
        << c.vertexRoom << " " << c.indexRoom;
    EXPECT_EQ(vertexCount, c.vertices);
    EXPECT_EQ(indexCount, c.indices);
    for (int32_t i = 0; i < indexCount; ++i) EXPECT_LT(out[size_t(i)], vertexCount);
  }
}

TEST(TLPipelineTest, ClippedCornersInterpolateColoursAndTextureCoordinates) {
  CTLPipeline tl;
  std::vector<STLVertex> v = {Clip(0, 0, 0.5f, 1, 0xFF000000), Clip(2, 0, 0.5f, 1, 0xFFFF0000),
                              Clip(0, 0.5f, 0.5f, 1, 0xFF000000)};
  v[1].u = 1.0f;
  v.resize(10);
  std::vector<uint8_t> codes = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint16_t in[3] = {0, 1, 2};
  uint16_t out[10];
  int32_t vertexCount = 3, indexCount = 3;
  ASSERT_EQ(tl.ClipTriangles(v.data(), codes.data(), in, out, &vertexCount, &indexCount, 10, 10), 1);
  ASSERT_EQ(vertexCount, 5);
  // The edge from (0, 0) to (2, 0) leaves at x = 1, halfway.
  const STLVertex& cut = v[3].y == 0 ? v[3] : v[4];
  EXPECT_FLOAT_EQ(cut.x, 1.0f);
  EXPECT_FLOAT_EQ(cut.u, 0.5f);
  EXPECT_EQ(cut.diffuse, 0xFF800000u);
}

TEST(TLPipelineTest, LightVerticesLightsFacingNormalsOnly) {
  CTLPipeline tl;
  tl.SetAmbient(0.1f, 0.1f, 0.1f);
  CMaterial white;
  white.m_Desc.diffuse = {1, 1, 1, 0.8f};
  CLight sun;
  sun.SetDirectional({0.5f, 0.5f, 0.5f}, {0, 0, -1});
  sun.m_FigureDirection = {0, 0, 1};  // the sun is overhead
  sun.UpdateColor(white, 1.0f);
  tl.SetLight(&sun);
  CLight lamp;
  lamp.SetColorAndPosition({1, 0, 0}, {0, 0, 2});  // red
  lamp.SetRange(4);
  lamp.UpdateColor(white, 1.0f);
  CLight* lights[] = {&lamp};

  const std::vector<float> positions = Blocks({{0, 0, 0}, {0, 0, -3}});
  const std::vector<float> normals = Blocks({{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 0, 1}});
  const STLLightingPair pairs[] = {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {0, 9}, {7, 0}};
  const float emissive[3] = {0, 0, 0.05f};
  uint32_t colours[4] = {0, 0, 0, 0};
  tl.LightVertices(positions.data(), 1, normals.data(), 1, colours, pairs, 6, lights, 1, emissive);
  // Alpha 0.8 of the material; ambient 0.1 (+ 0.05 blue emissive); the sun
  // adds 0.5 facing up; the lamp 2 above adds 0.75 red (1 - 4/16) facing it,
  // nothing facing away, 0.75 edge-on (facing factor 0 + 1), and nothing 5
  // away, past its range.
  const uint32_t expected[4] = {
      0xCCFF99A6,  // up: r min(0.1 + 0.5 + 0.75, 1), g 0.6, b 0.65
      0xCC1A1A26,  // down: ambient and emissive only
      0xCCD91A26,  // sideways: 0.1 + 0.75 red
      0xCC9999A6,  // up but out of the lamp's range: ambient, sun and emissive
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(colours[i], expected[i]) << "normal " << i;
}

TEST(TLPipelineTest, ParticleQuadsRunTopLeftClockwiseOnTheScreen) {
  CTLPipeline tl;
  tl.SetViewportSize(200, 200);
  float projection[16];
  std::memcpy(projection, kIdentity, sizeof(projection));
  projection[0] = 2.0f;  // the quad's width on the screen follows the projection's x scale
  tl.SetProjection(projection);
  const float particles[8] = {0, 0, 0.5f, 0.1f, 0, 0, 0.5f, 0.2f};
  STLVertex v[8] = {};
  for (STLVertex& vertex : v) vertex.diffuse = 0xFF123456;
  uint8_t codes[8];
  ASSERT_EQ(tl.BuildParticleQuads(kIdentity, particles, v, codes, 2), 0);
  const float corners[4][2] = {{80, 90}, {120, 90}, {120, 110}, {80, 110}};  // TL, TR, BR, BL
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(v[k].x, corners[k][0]) << k;
    EXPECT_FLOAT_EQ(v[k].y, corners[k][1]) << k;
    EXPECT_FLOAT_EQ(v[k].z, 0.5f);
    EXPECT_EQ(v[k].diffuse, 0xFF123456u) << "the caller's colours stay";
  }
  EXPECT_FLOAT_EQ(v[4].x, 60.0f) << "twice the size";
  // Both drawn triangles wind the same way, counter-clockwise on a y-down
  // screen, so clockwise culling keeps them.
  auto cross = [&](int a, int b, int c) {
    return (v[b].x - v[a].x) * (v[c].y - v[a].y) - (v[b].y - v[a].y) * (v[c].x - v[a].x);
  };
  EXPECT_LT(cross(0, 2, 1), 0);
  EXPECT_LT(cross(0, 3, 2), 0);

  // A particle near the edge crosses it; one behind the eye is marked for dropping.
  const float edge[4] = {0.95f, 0, 0.5f, 0.1f};
  EXPECT_EQ(tl.BuildParticleQuads(kIdentity, edge, v, codes, 1), 1);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(codes[1], 0x02);
  float behind[16];
  std::memcpy(behind, kIdentity, sizeof(behind));
  behind[15] = -1.0f;
  EXPECT_EQ(tl.BuildParticleQuads(behind, particles, v, codes, 1), 2);
  EXPECT_LT(v[0].z, 0.0f);
}

TEST(TLPipelineTest, VertexFogFallsLinearlyFromStartToEnd) {
  CTLPipeline tl;
  tl.SetFogRange(10, 20);
  float projection[16] = {};
  projection[11] = 0.5f;  // W is half the depth
  tl.SetProjection(projection);
  const struct {
    float depth;
    uint32_t alpha;
  } cases[] = {{5, 255}, {10, 255}, {15, 128}, {17.5f, 64}, {20, 0}, {40, 0}};
  for (const auto& c : cases) {
    STLVertex v = {0, 0, 0.5f, 1.0f / (c.depth * 0.5f), 0xFFFFFFFF, 0x12345678, 0, 0};
    tl.ApplyVertexFog(&v, 1);
    EXPECT_EQ(v.specular >> 24, c.alpha) << c.depth;
    EXPECT_EQ(v.specular & 0xFFFFFF, 0x345678u) << "the specular colour stays";
  }
  STLVertex atTheEye = {0, 0, 0, 0, 0, 0xFF000000, 0, 0};
  tl.ApplyVertexFog(&atTheEye, 1);
  EXPECT_EQ(atTheEye.specular >> 24, 0u);
}

TEST(TLPipelineTest, ComputeBoundsFillsTheFourteenWordRecord) {
  CTLPipeline tl;
  SBoundingVolume volume;
  volume.flags = 5u << 3;  // a part's AI bits
  volume.offset = {7, 8, 9};
  const std::vector<float> blocks = Blocks({{1, 2, 3}, {-3, 4, 5}, {1, 0, -1}, {2, 2, 2}, {0, 1, 1}});
  tl.ComputeBounds(&volume, blocks.data(), 2);
  uint32_t words[14];
  static_assert(sizeof(words) == sizeof(volume));
  std::memcpy(words, &volume, sizeof(words));
  float f[14];
  std::memcpy(f, words, sizeof(f));
  EXPECT_EQ(words[0], (5u << 3) | 3u) << "box and sphere valid, the rest kept";
  const float expected[13] = {-0.5f, 2, 2, std::sqrt(2.5f * 2.5f + 2 * 2 + 3 * 3), -2.5f, -2, -3, 2.5f, 2, 3, 7, 8, 9};
  for (int i = 0; i < 13; ++i) EXPECT_FLOAT_EQ(f[i + 1], expected[i]) << "word " << i + 1;
  EXPECT_FLOAT_EQ(volume.BoxMin().x, -3);
  EXPECT_FLOAT_EQ(volume.BoxMax().z, 5);

  const SBoundingVolume before = volume;
  tl.ComputeBounds(&volume, blocks.data(), 0);
  EXPECT_EQ(std::memcmp(&before, &volume, sizeof(volume)), 0) << "no blocks, no change";
}

}  // namespace
