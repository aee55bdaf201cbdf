/*
 * Transforms points by a matrix, classifies them against the view volume, and clips, projects,
 * fogs and lights the resulting vertices. A small source function hides how points are stored, so
 * two shared templates serve plain, blocked and indexed input. A batch wholly inside goes to the
 * screen at once; a partly outside one stays in clip space for ClipTriangles and then
 * ProjectVertices, with fog applied after projection. Viewport, projection, fog range, ambient
 * colour and light are kept between calls, so they have to be set before the operations that read
 * them.
 */
#include "render/TLPipeline.h"

#include <algorithm>
#include <cmath>

#include "render/Light.h"

namespace {

struct SClip {
  float x, y, z, w;
};

// The point's own w is taken as 1, so m[12] to m[15] are added unscaled.
SClip Apply(const float m[16], float x, float y, float z) {
  return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
          x * m[2] + y * m[6] + z * m[10] + m[14], x * m[3] + y * m[7] + z * m[11] + m[15]};
}

// Point n of position blocks.
void BlockPoint(const float* blocks, int32_t n, float& x, float& y, float& z) {
  // Point 6 is lane 2 of block 1, so its x, y and z are floats 18, 22 and 26.
  const float* b = blocks + size_t(n / 4) * 16;
  const int lane = n % 4;
  x = b[lane];
  y = b[4 + lane];
  z = b[8 + lane];
}

void Put(float* out, const SClip& c) {
  out[0] = c.x;
  out[1] = c.y;
  out[2] = c.z;
  out[3] = c.w;
}

// The divide that makes a screen position of an already screen-mapped point.
void Divide(float* out, const SClip& c) {
  // Unlike ToScreen this applies no viewport scale, because the matrix already contains it.
  if (c.w == 0) {
    Put(out, {c.x, c.y, c.z, 0});
    return;
  }
  const float rhw = 1.0f / c.w;
  Put(out, {c.x * rhw, c.y * rhw, c.z * rhw, rhw});
}

// A bit left in the AND means one plane has every point outside. Points outside different planes,
// say codes 1 and 2, give OR 3 but AND 0: the shape may still cross the view, so the answer is 1.
int ResultOf(uint8_t orCodes, uint8_t andCodes) { return andCodes ? 2 : (orCodes ? 1 : 0); }

// Clamping first keeps the result within a byte. Halves round up, so 0.5 (127.5) becomes 128.
uint8_t ColourByte(float c) { return uint8_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); }

uint32_t PackColour(const CLight::SColour& c) {
  return uint32_t(ColourByte(c.a)) << 24 | uint32_t(ColourByte(c.r)) << 16 | uint32_t(ColourByte(c.g)) << 8 |
         ColourByte(c.b);
}

// Linear interpolation of two clip-space vertices; colours byte by byte.
uint32_t LerpColour(uint32_t a, uint32_t b, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = float((a >> shift) & 0xFF), cb = float((b >> shift) & 0xFF);
    // Worked in floats so that a falling channel is handled too: 200 to 100 at t = 0.25 gives 175.
    const long c = std::lround(ca + t * (cb - ca));
    out |= uint32_t(std::clamp(c, 0L, 255L)) << shift;
  }
  return out;
}

// Holds for clip-space vertices, where the rhw field still carries W and all values vary linearly
// along an edge. After the divide, a straight blend of u and v would no longer be right in
// perspective.
STLVertex Lerp(const STLVertex& a, const STLVertex& b, float t) {
  return {a.x + t * (b.x - a.x),
          a.y + t * (b.y - a.y),
          a.z + t * (b.z - a.z),
          a.rhw + t * (b.rhw - a.rhw),
          LerpColour(a.diffuse, b.diffuse, t),
          LerpColour(a.specular, b.specular, t),
          a.u + t * (b.u - a.u),
          a.v + t * (b.v - a.v)};
}

// Signed distance of a clip-space vertex to clip plane p (inside >= 0), in
// the order of the clip code's bits.
float PlaneDistance(const STLVertex& v, int plane) {
  // These are not true lengths, but ClipByPlane needs just the sign and the ratio of two distances
  // to the same plane.
  switch (plane) {
    case 0: return v.rhw + v.x;
    case 1: return v.rhw - v.x;
    case 2: return v.rhw + v.y;
    case 3: return v.rhw - v.y;
    case 4: return v.z;
    default: return v.rhw - v.z;
  }
}

// A clipped polygon: a triangle cut by six planes has at most nine corners.
constexpr int kMaxPolygon = 9;

struct SCorner {
  STLVertex vertex;
  int32_t index;  // the input vertex, or -1 for a new one
};

// Cuts the polygon by one plane (Sutherland-Hodgman); n in and out.
int ClipByPlane(const SCorner* in, int n, SCorner* out, int plane) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const SCorner& a = in[i];
    // The wrap to corner 0 closes the polygon.
    const SCorner& b = in[(i + 1) % n];
    const float da = PlaneDistance(a.vertex, plane), db = PlaneDistance(b.vertex, plane);
    const bool aIn = da >= 0, bIn = db >= 0;
    // The corner goes out before the crossing on the edge that leaves it, which keeps the
    // polygon's order and so its winding.
    if (aIn && m < kMaxPolygon) out[m++] = a;
    if (aIn == bIn || m >= kMaxPolygon) continue;
    // A NaN corner gives no crossing: the edge to it is dropped.
    const float t = da / (da - db);
    // Distances 3 and -1 give t = 3 / 4, three quarters of the way from a to b. The range test
    // also fails for a NaN.
    if (t >= 0 && t <= 1) out[m++] = {Lerp(a.vertex, b.vertex, t), -1};
  }
  return m;
}

// The inputs of the transforms: point i as (x, y, z), or false when the
// input names no point.
auto PointSource(const float* points) {
  return [points](int32_t i, float& x, float& y, float& z) {
    x = points[4 * i];
    y = points[4 * i + 1];
    z = points[4 * i + 2];
    return true;
  };
}

auto BlockSource(const float* blocks, int32_t blockCount) {
  return [blocks, blockCount](int32_t n, float& x, float& y, float& z) {
    // Two blocks hold points 0 to 7, so 8 is refused before any memory is read.
    if (n >= blockCount * 4) return false;
    BlockPoint(blocks, n, x, y, z);
    return true;
  };
}

auto IndexedSource(const float* blocks, int32_t blockCount, const uint16_t* indices) {
  return [blocks, blockCount, indices](int32_t i, float& x, float& y, float& z) {
    if (indices[i] >= blockCount * 4) return false;
    BlockPoint(blocks, indices[i], x, y, z);
    return true;
  };
}

}  // namespace

uint8_t CTLPipeline::ClipCode(float x, float y, float z, float w) {
  // With a = W + X, the test 2W >= a is the same as W >= X. For X = 3 and W = 2, a is 5 and 4 >= 5
  // fails, so bit 1 is set.
  const float a = w + x, b = w + y;
  uint8_t code = 0;
  if (std::signbit(a)) code |= 1;
  // Written as a negated comparison so that a NaN, for which it is false, counts as outside.
  if (!(2 * w >= a)) code |= 2;
  if (std::signbit(b)) code |= 4;
  if (!(2 * w >= b)) code |= 8;
  // The sign bit is also set for -0, which PlaneDistance treats as inside. Such a triangle takes
  // the clipping path, but this plane cuts nothing off it.
  if (std::signbit(z)) code |= 16;
  if (!(w >= z)) code |= 32;
  return code;
}

// Replaces W by its reciprocal in place, so it must run once per vertex. In a 640 x 480 viewport,
// X = 1, Y = 1, W = 2 lands at x = 1.5 x 320 = 480 and y = 0.5 x 240 = 120.
void CTLPipeline::ToScreen(float& x, float& y, float& z, float& w) const {
  if (w == 0) return;  // reciprocal w 0, the position left as it is
  const float rhw = 1.0f / w;
  x = (x * rhw + 1.0f) * m_HalfWidth;
  y = (1.0f - y * rhw) * m_HalfHeight;
  z = z * rhw;
  w = rhw;
}

template <class Source>
int CTLPipeline::TransformWithCodes(const float matrix[16], Source source, int32_t count, float* out,
                                    uint8_t* codes) const {
  // The AND starts with all six plane bits, and each point can only clear some of them.
  uint8_t orCodes = 0, andCodes = 0x3F;
  for (int32_t i = 0; i < count; ++i) {
    float x, y, z;
    if (source(i, x, y, z)) {
      const SClip c = Apply(matrix, x, y, z);
      Put(out + 4 * i, c);
      codes[i] = ClipCode(c.x, c.y, c.z, c.w);
    } else {
      Put(out + 4 * i, {0, 0, 0, 0});
      // An unreadable point counts as outside every plane. That alone keeps the batch from result
      // 0, so its zero output is not taken for a screen position.
      codes[i] = 0x3F;
    }
    orCodes |= codes[i];
    andCodes &= codes[i];
  }
  // Without this an empty batch would answer 2, as the AND still holds its starting bits.
  if (count <= 0) return 0;
  const int result = ResultOf(orCodes, andCodes);
  // The projection waits for the last code, so that a batch is either all screen positions or all
  // clip space, never a mixture.
  if (result == 0)
    for (int32_t i = 0; i < count; ++i) ToScreen(out[4 * i], out[4 * i + 1], out[4 * i + 2], out[4 * i + 3]);
  return result;
}

template <class Source>
void CTLPipeline::TransformToScreen(const float matrix[16], Source source, int32_t count, float* out) {
  for (int32_t i = 0; i < count; ++i) {
    float x, y, z;
    if (source(i, x, y, z))
      Divide(out + 4 * i, Apply(matrix, x, y, z));
    else
      Put(out + 4 * i, {0, 0, 0, 0});
  }
}

void CTLPipeline::SetViewportSize(int32_t width, int32_t height) {
  // An odd size loses its half pixel: 641 gives 320.
  m_HalfWidth = float(width >> 1);
  m_HalfHeight = float(height >> 1);
}

// Keeps the pointer, not a copy. The light must outlive its use here, and changes to it show in
// the next LightVertices call.
void CTLPipeline::SetLight(const CLight* light) { m_Light = light; }

void CTLPipeline::SetAmbient(float r, float g, float b) {
  m_Ambient[0] = r;
  m_Ambient[1] = g;
  m_Ambient[2] = b;
}

void CTLPipeline::SetProjection(const float matrix[16]) { std::copy(matrix, matrix + 16, m_Projection); }

void CTLPipeline::SetFogRange(float start, float end) {
  m_FogStart = start;
  m_FogEnd = end;
}

void CTLPipeline::ComputeBounds(SBoundingVolume* out, const float* blocks, int32_t blockCount) {
  if (!out || !blocks || blockCount <= 0) return;
  // Starting from the infinities lets the first point set both corners. All four lanes of each
  // block count, so spare lanes must hold a point that belongs to the shape.
  Vec3 lo = {INFINITY, INFINITY, INFINITY}, hi = {-INFINITY, -INFINITY, -INFINITY};
  for (int32_t n = 0; n < blockCount * 4; ++n) {
    float x, y, z;
    BlockPoint(blocks, n, x, y, z);
    lo = {std::min(lo.x, x), std::min(lo.y, y), std::min(lo.z, z)};
    hi = {std::max(hi.x, x), std::max(hi.y, y), std::max(hi.z, z)};
  }
  out->centre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
  out->min = {lo.x - out->centre.x, lo.y - out->centre.y, lo.z - out->centre.z};
  out->max = {hi.x - out->centre.x, hi.y - out->centre.y, hi.z - out->centre.z};
  // Corners (0, 0, 0) and (4, 4, 2) give the centre (2, 2, 1), the max offset (2, 2, 1) and a
  // radius of 3.
  out->radius = VectorLength(out->max);
  out->flags |= SBoundingVolume::kSphereValid | SBoundingVolume::kBoxValid;
}

int CTLPipeline::TransformPointsClip(const float matrix[16], const float* points, float* out, uint8_t* codes,
                                     int32_t count) {
  return TransformWithCodes(matrix, PointSource(points), count, out, codes);
}

int CTLPipeline::TransformClip(const float matrix[16], const float* blocks, float* out, uint8_t* codes,
                               int32_t blockCount) {
  // A negative block count becomes no points.
  return TransformWithCodes(matrix, BlockSource(blocks, blockCount), std::max(blockCount, 0) * 4, out, codes);
}

void CTLPipeline::TransformPoints(const float matrix[16], const float* points, float* out, int32_t count) {
  TransformToScreen(matrix, PointSource(points), count, out);
}

void CTLPipeline::Transform(const float matrix[16], const float* blocks, float* out, int32_t blockCount) {
  TransformToScreen(matrix, BlockSource(blocks, blockCount), std::max(blockCount, 0) * 4, out);
}

int CTLPipeline::TransformIndexedClip(const float matrix[16], const float* blocks, int32_t blockCount,
                                      const uint16_t* indices, int32_t indexCount, float* out, uint8_t* codes) {
  return TransformWithCodes(matrix, IndexedSource(blocks, blockCount, indices), indexCount, out, codes);
}

void CTLPipeline::TransformIndexed(const float matrix[16], const float* blocks, int32_t blockCount,
                                   const uint16_t* indices, int32_t indexCount, float* out) {
  TransformToScreen(matrix, IndexedSource(blocks, blockCount, indices), indexCount, out);
}

// Offsets the four corners in clip space from one transformed centre. They share its Z and W, so
// the quad faces the camera, and the divide by W shrinks it with distance. SetProjection has to
// have been given the projection that the matrix contains.
int CTLPipeline::BuildParticleQuads(const float matrix[16], const float* particles, STLVertex* vertices, uint8_t* codes,
                                    int32_t count) {
  // Clip-space size of one world unit at unit depth, from the projection's
  // diagonal; clip y grows upwards on the screen.
  const float sx = std::fabs(m_Projection[0]), sy = std::fabs(m_Projection[5]);
  static constexpr float kCornerX[4] = {-1, 1, 1, -1};
  static constexpr float kCornerY[4] = {1, 1, -1, -1};
  uint8_t orCodes = 0, andCodes = 0x3F;
  for (int32_t i = 0; i < count; ++i) {
    const float* p = particles + 4 * i;
    const SClip c = Apply(matrix, p[0], p[1], p[2]);
    const float size = p[3];
    for (int k = 0; k < 4; ++k) {
      STLVertex& v = vertices[4 * i + k];
      // A size of 2 with a projection scale of 1.5 moves the corner 3 units; at W = 6 that is half
      // of the viewport's half width. The scales are absolute values, so a flipped projection does
      // not swap the corners.
      v.x = c.x + kCornerX[k] * size * sx;
      v.y = c.y + kCornerY[k] * size * sy;
      v.z = c.z;
      v.rhw = c.w;
      // Taken before ToScreen, which overwrites the clip-space values the code depends on.
      const uint8_t code = ClipCode(v.x, v.y, v.z, v.rhw);
      codes[4 * i + k] = code;
      orCodes |= code;
      andCodes &= code;
      if (c.w > 0) {
        ToScreen(v.x, v.y, v.z, v.rhw);
      } else {
        // x and y remain in clip space here, so nothing should use them as pixels.
        v.z = -1.0f;
        v.rhw = 0.0f;
      }
    }
  }
  return count > 0 ? ResultOf(orCodes, andCodes) : 0;
}

// Each point is computed in full before it is stored, so source and out may be the same array.
void CTLPipeline::TransformByMatrix(const float matrix[16], const float* source, float* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    Put(out + 4 * i, Apply(matrix, source[4 * i], source[4 * i + 1], source[4 * i + 2]));
}

void CTLPipeline::ProjectPositions(const float matrix[16], const float* blocks, float* out, int32_t blockCount,
                                   const STLProjection& projection) {
  for (int32_t n = 0; n < blockCount * 4; ++n) {
    float x, y, z;
    BlockPoint(blocks, n, x, y, z);
    const SClip c = Apply(matrix, x, y, z);
    // Writes two floats per point, so out needs room for 8 x blockCount floats.
    out[2 * n] = c.x * projection.scaleX + projection.offsetX;
    out[2 * n + 1] = c.y * projection.scaleY + projection.offsetY;
  }
}

void CTLPipeline::PrepareVertices(STLVertex* vertices, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    STLVertex& v = vertices[i];
    ToScreen(v.x, v.y, v.z, v.rhw);
    v.diffuse = 0xFFFFFFFF;
    v.specular = 0xFF000000;
  }
}

// For vertices still in clip space, such as those ClipTriangles leaves. Vertices already on the
// screen would be divided a second time.
void CTLPipeline::ProjectVertices(STLVertex* vertices, int32_t count) {
  for (int32_t i = 0; i < count; ++i) ToScreen(vertices[i].x, vertices[i].y, vertices[i].z, vertices[i].rhw);
}

// Reads the reciprocal w, so the vertices have to be projected first.
void CTLPipeline::ApplyVertexFog(STLVertex* vertices, int32_t count) {
  // W is the projection's sine times the view depth.
  const float s = m_Projection[11];
  const float span = m_FogEnd - m_FogStart;
  for (int32_t i = 0; i < count; ++i) {
    STLVertex& v = vertices[i];
    float depth = INFINITY;
    // A vertex at or behind the eye keeps the infinite depth and so counts as beyond the fog's
    // end.
    if (v.rhw > 0) depth = s != 0 ? (1.0f / v.rhw) / std::fabs(s) : 1.0f / v.rhw;
    float f;
    // With fog from 100 to 300, a depth of 150 gives 150 / 200 = 0.75 and an alpha of 191. When
    // the end is not past the start, fog switches on abruptly at the start, and the division by
    // the span is never reached.
    if (depth <= m_FogStart)
      f = 1.0f;
    else if (depth >= m_FogEnd || !(span > 0))
      f = 0.0f;
    else
      f = (m_FogEnd - depth) / span;
    // Replaces the alpha byte and leaves the specular colour alone.
    v.specular = (v.specular & 0x00FFFFFF) | uint32_t(ColourByte(f)) << 24;
  }
}

// Needs clip-space vertices, since the distances read W from the rhw field. Input vertices stay
// where they are and new ones go after them, so indices already handed out remain valid.
int CTLPipeline::ClipTriangles(STLVertex* vertices, uint8_t* codes, const uint16_t* indicesIn, uint16_t* indicesOut,
                               int32_t* vertexCount, int32_t* indexCount, int32_t vertexRoom, int32_t indexRoom) {
  const int32_t inVertices = *vertexCount, inIndices = *indexCount;
  // 16-bit indices can name no vertex past 65535.
  const int32_t room = std::min(vertexRoom, int32_t(65536));
  int32_t nv = inVertices, ni = 0;
  int result = 1;
  // An incomplete triple at the end is ignored.
  for (int32_t t = 0; t + 2 < inIndices; t += 3) {
    const uint16_t tri[3] = {indicesIn[t], indicesIn[t + 1], indicesIn[t + 2]};
    if (tri[0] >= inVertices || tri[1] >= inVertices || tri[2] >= inVertices) continue;
    const uint8_t c0 = codes[tri[0]], c1 = codes[tri[1]], c2 = codes[tri[2]];
    if (c0 & c1 & c2) continue;
    if ((c0 | c1 | c2) == 0) {
      if (ni + 3 > indexRoom) {
        result = 0;
        // Goes on instead of stopping, because a later triangle that needs less room may still
        // fit.
        continue;
      }
      std::copy(tri, tri + 3, indicesOut + ni);
      ni += 3;
      continue;
    }
    // Two buffers that change roles after each plane, since a cut cannot read and write the same
    // polygon.
    SCorner a[kMaxPolygon], b[kMaxPolygon];
    for (int k = 0; k < 3; ++k) a[k] = {vertices[tri[k]], tri[k]};
    int n = 3;
    SCorner* cur = a;
    SCorner* next = b;
    for (int plane = 0; plane < 6 && n > 0; ++plane) {
      // Planes that all three corners are inside are skipped: new corners lie between old ones, so
      // they cannot fall outside such a plane.
      if (!((c0 | c1 | c2) & (1 << plane))) continue;
      n = ClipByPlane(cur, n, next, plane);
      std::swap(cur, next);
    }
    if (n < 3) continue;
    int fresh = 0;
    // Room is checked for the finished polygon before anything is written, so a triangle is stored
    // whole or not at all. Five corners make three triangles and need nine indices. Corners that a
    // later plane cut away take up no vertex.
    for (int k = 0; k < n; ++k) fresh += cur[k].index < 0;
    if (nv + fresh > room || ni + 3 * (n - 2) > indexRoom) {
      result = 0;
      continue;
    }
    uint16_t polygon[kMaxPolygon];
    for (int k = 0; k < n; ++k) {
      if (cur[k].index >= 0) {
        polygon[k] = uint16_t(cur[k].index);
      } else {
        vertices[nv] = cur[k].vertex;
        codes[nv] = 0;
        polygon[k] = uint16_t(nv++);
      }
    }
    // Fans out from corner 0: four corners give (p0, p1, p2) and (p0, p2, p3).
    for (int k = 2; k < n; ++k) {
      indicesOut[ni++] = polygon[0];
      indicesOut[ni++] = polygon[k - 1];
      indicesOut[ni++] = polygon[k];
    }
  }
  *vertexCount = nv;
  *indexCount = ni;
  return result;
}

void CTLPipeline::LightVertices(const float* positionBlocks, int32_t positionBlockCount, const float* normalBlocks,
                                int32_t normalBlockCount, uint32_t* colours, const STLLightingPair* pairs,
                                int32_t pairCount, CLight* const* lights, int32_t lightCount, const float emissive[3]) {
  float alpha = 1.0f;
  if (m_Light)
    alpha = m_Light->m_EffectiveDiffuse.a;
  else if (lightCount > 0 && lights[0])
    alpha = lights[0]->m_EffectiveDiffuse.a;
  // Ambient and emissive are the same for all pairs, so they are added once. The cap holds their
  // sum at 1: 0.4 and 0.8 give 1.
  const CLight::SColour base = {std::min(m_Ambient[0] + emissive[0], 1.0f), std::min(m_Ambient[1] + emissive[1], 1.0f),
                                std::min(m_Ambient[2] + emissive[2], 1.0f), alpha};
  for (int32_t i = 0; i < pairCount; ++i) {
    const STLLightingPair pair = pairs[i];
    // The colour slot of a skipped pair keeps what it held. When several pairs name the same
    // normal, the last one processed decides its colour.
    if (pair.position >= positionBlockCount * 4 || pair.normal >= normalBlockCount * 4) continue;
    Vec3 p, n;
    BlockPoint(positionBlocks, pair.position, p.x, p.y, p.z);
    BlockPoint(normalBlocks, pair.normal, n.x, n.y, n.z);
    CLight::SColour c = base;
    // A directional light shines along the opposite of its direction towards it.
    auto directional = [&](const CLight* light) {
      const Vec3& towards = light->m_FigureDirection;
      c = CLight::AddDirectionalWith(light->m_EffectiveDiffuse, {-towards.x, -towards.y, -towards.z}, 1.0f, c, n);
    };
    // This light comes on top of the list, so one that is also in the list is added twice.
    if (m_Light) directional(m_Light);
    for (int32_t l = 0; l < lightCount; ++l) {
      const CLight* light = lights[l];
      if (!light) continue;
      if (light->m_Record.type == CLight::kDirectional) {
        directional(light);
        continue;
      }
      // Light positions and position blocks must be in the same frame for this difference to mean
      // anything.
      const Vec3 d = {light->m_Position.x - p.x, light->m_Position.y - p.y, light->m_Position.z - p.z};
      const float distance = VectorLength(d);
      // A light exactly at the vertex has no direction, and the zero vector avoids dividing by
      // zero.
      const Vec3 towards = distance > 0 ? Vec3{d.x / distance, d.y / distance, d.z / distance} : Vec3{0, 0, 0};
      c = CLight::AddPointWith(light->m_EffectiveDiffuse, light->m_InvRangeSquared, 1.0f, c, towards, n, distance);
    }
    c.a = alpha;  // the contributions clear alpha; the lit colour keeps the material's
    // Indexed by normal rather than by pair, so colours needs a slot for each normal named.
    colours[pair.normal] = PackColour(c);
  }
}

// Built on the first call and shared by all callers, so a setting made by one stays in force for
// the next.
ITLPipeline* GetTLPipeline() {
  static CTLPipeline pipeline;
  return &pipeline;
}
