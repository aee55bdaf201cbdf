/*
 * Maps world triangles into the unit square of a projected picture and cuts them to it. Begin
 * derives two axes and their offsets, so that u and v each cost one dot product and one addition.
 * A triangle then passes through Map, the recursive Clip and Append, which stores the surviving
 * pieces as unshared vertices. Counters and array pointers carry the state from Begin to Finish,
 * and Reserve merely sizes the arrays ahead. The three arrays must be given together or not at
 * all, since the later steps test the positions pointer alone.
 */
#include "render/ShadowProjector.h"

#include <algorithm>
#include <cmath>

namespace {

float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 Scaled(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

Vec3 Corner(const SPositionBlock& quad, int k) { return {quad.x[k], quad.y[k], quad.z[k]}; }

// The quad edge with its part along the direction taken out, scaled so that
// its dot product with the edge vector is 1.
Vec3 PictureAxis(Vec3 edge, const Vec3& direction) {
  // With the part along the direction gone, all points on one projection ray get the same u and v.
  // An edge (4, 0, 0) under direction (0, 0, -1) gives the axis (0.25, 0, 0): four units across
  // advance u by 1.
  edge = Sub(edge, Scaled(direction, Dot(direction, edge)));
  return Scaled(edge, 1.0f / Dot(edge, edge));
}

constexpr int kStages = 5;

}  // namespace

void CShadowProjector::Begin(CAArray<SPositionBlock>* positions, CAArray<STexCoord>* texCoords,
                             CAArray<uint16_t>* indices, const SPositionBlock& quad, const Vec3& direction,
                             const Vec3& point, float size) {
  Vec3 d = direction;
  const float length = std::sqrt(Dot(d, d));
  if (length > 0) d = Scaled(d, 1.0f / length);
  m_Direction = d;
  const Vec3 q3 = Corner(quad, 3);
  m_UAxis = PictureAxis(Sub(Corner(quad, 2), q3), d);
  m_VAxis = PictureAxis(Sub(Corner(quad, 0), q3), d);
  // Dividing by |d.z| makes the z part 1 or -1: (0.6, 0, -0.8) becomes (0.75, 0, -1), a sideways
  // shift of 0.75 per unit of height.
  m_HeightStep = Scaled(d, 1.0f / std::fabs(d.z));
  m_Origin = q3;
  m_UOffset = -Dot(q3, m_UAxis);
  m_VOffset = -Dot(q3, m_VAxis);
  // An axis's length is the most its coordinate can change per world unit, which lets MayTouch
  // turn a radius into a margin in u or v.
  m_UScale = std::sqrt(Dot(m_UAxis, m_UAxis));
  m_VScale = std::sqrt(Dot(m_VAxis, m_VAxis));
  m_Point = point;
  // The direction has to be normalised by now, or 0.33 x size would not be a world distance. At
  // the point itself the near distance comes out as 0.33 x size.
  m_NearOffset = -Dot(d, Sub(point, Scaled(d, 0.33f * size)));

  m_Positions = positions;
  m_TexCoords = texCoords;
  m_Indices = indices;
  if (m_Positions) m_Positions->SetSize(0);
  if (m_TexCoords) m_TexCoords->SetSize(0);
  if (m_Indices) m_Indices->SetSize(0);
  m_VertexCount = m_IndexCount = m_Dropped = 0;
}

bool CShadowProjector::MayTouch(const Vec3& centre, float radius) const {
  const float v = Dot(m_VAxis, centre) + m_VOffset;
  // With an axis length of 0.25, a radius of 2 is a margin of 0.5: a centre at v = 1.4 may still
  // reach the picture, one at 1.6 cannot. Near a corner the answer may be true for a sphere that
  // just misses.
  if (v - radius * m_VScale > 1 || v + radius * m_VScale < 0) return false;
  const float u = Dot(m_UAxis, centre) + m_UOffset;
  return !(u - radius * m_UScale > 1 || u + radius * m_UScale < 0);
}

void CShadowProjector::Reserve(int32_t n) {
  if (!m_Positions || n < 0) return;
  // No room is worth making past the vertex limit.
  const int64_t vertices = std::min<int64_t>(int64_t(m_VertexCount) + 3 * int64_t(n), kMaxVertices);
  // Append writes one index per vertex, so both counts share one limit.
  const int64_t indices = std::min<int64_t>(int64_t(m_IndexCount) + 3 * int64_t(n), kMaxVertices);
  m_TexCoords->SetSize(int(vertices));
  // Rounds up to cover a partly filled block: 6 vertices need 2 blocks. A multiple of 4 gets one
  // spare block, which Finish trims.
  m_Positions->SetSize(int(vertices / 4 + 1));
  m_Indices->SetSize(int(indices));
}

// u and v are linear in the position, which is why Clip may interpolate them together with x, y
// and z.
CShadowProjector::SWorkVertex CShadowProjector::Map(float x, float y, float z) const {
  const Vec3 p = {x, y, z};
  return {x, y, z, Dot(m_UAxis, p) + m_UOffset, Dot(m_VAxis, p) + m_VOffset};
}

void CShadowProjector::AddTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2) {
  STriangle triangle = {{Map(p0.x, p0.y, p0.z), Map(p1.x, p1.y, p1.z), Map(p2.x, p2.y, p2.z)}};
  Clip(0, triangle);
}

void CShadowProjector::AddTriangleFromVertices(const float* v0, const float* v1, const float* v2) {
  STriangle triangle = {{Map(v0[0], v0[1], v0[2]), Map(v1[0], v1[1], v1[2]), Map(v2[0], v2[1], v2[2])}};
  Clip(0, triangle);
}

// Cuts by one plane per stage and passes what is left to the next. A cut leaves one or two
// triangles, so one input yields at most 2^5 = 32 pieces. The triangle t is overwritten on the
// way.
void CShadowProjector::Clip(int stage, STriangle& t) {
  if (stage == kStages) {
    Append(t);
    return;
  }
  float d[3];
  for (int i = 0; i < 3; ++i) {
    const SWorkVertex& v = t.v[i];
    switch (stage) {
      case 0: d[i] = m_Direction.x * v.x + m_Direction.y * v.y + m_Direction.z * v.z + m_NearOffset; break;
      case 1: d[i] = v.u; break;
      case 2: d[i] = v.v; break;
      case 3: d[i] = 1.0f - v.u; break;
      default: d[i] = 1.0f - v.v; break;
    }
  }
  const bool in0 = d[0] >= 0, in1 = d[1] >= 0, in2 = d[2] >= 0;
  if (in0 && in1 && in2) {
    Clip(stage + 1, t);
    return;
  }
  if (!in0 && !in1 && !in2) return;
  // The crossing on the edge from vertex a to vertex b, all five values
  // interpolated.
  auto cross = [&](int a, int b) {
    const SWorkVertex& va = t.v[a];
    const SWorkVertex& vb = t.v[b];
    // One end is inside and the other outside, so the divisor is not zero. Distances 1 and -3 give
    // 0.75 of a plus 0.25 of b.
    const float da = d[a], db = d[b], k = 1.0f / (db - da);
    return SWorkVertex{(db * va.x - da * vb.x) * k, (db * va.y - da * vb.y) * k, (db * va.z - da * vb.z) * k,
                       (db * va.u - da * vb.u) * k, (db * va.v - da * vb.v) * k};
  };
  // Copies, because t is overwritten below. The crossings read t as well, so where two triangles
  // result they are taken before the assignment.
  const SWorkVertex v0 = t.v[0], v1 = t.v[1], v2 = t.v[2];
  STriangle second;
  bool two = true;
  if (in0 && !in1 && !in2) {
    t = {{v0, cross(0, 1), cross(0, 2)}};
    two = false;
  } else if (in1 && !in0 && !in2) {
    t = {{cross(0, 1), v1, cross(1, 2)}};
    two = false;
  } else if (in2 && !in0 && !in1) {
    t = {{cross(0, 2), cross(1, 2), v2}};
    two = false;
  } else if (in0 && in1) {
    const SWorkVertex i02 = cross(0, 2), i12 = cross(1, 2);
    // The part left is the quad v0, v1, i12, i02, split along v1 to i02. Here as in the other
    // cases the corners keep the winding of the input.
    t = {{v0, v1, i02}};
    second = {{v1, i12, i02}};
  } else if (in0 && in2) {
    const SWorkVertex i01 = cross(0, 1), i12 = cross(1, 2);
    t = {{v0, i12, v2}};
    second = {{v0, i01, i12}};
  } else {
    const SWorkVertex i01 = cross(0, 1), i02 = cross(0, 2);
    t = {{i02, v1, v2}};
    second = {{v1, i02, i01}};
  }
  Clip(stage + 1, t);
  if (two) Clip(stage + 1, second);
}

void CShadowProjector::Append(const STriangle& t) {
  if (!m_Positions) return;
  // Drops the piece whole, so the arrays hold complete triangles. The count stops at 65535 (21845
  // triangles), and m_Dropped counts clipped pieces rather than input triangles.
  if (m_VertexCount + 3 > kMaxVertices) {
    ++m_Dropped;
    return;
  }
  const int32_t vertices = m_VertexCount + 3;
  if (m_TexCoords->GetSize() < vertices) m_TexCoords->SetSize(vertices);
  if (m_Positions->GetSize() < (vertices + 3) / 4) m_Positions->SetSize((vertices + 3) / 4);
  if (m_Indices->GetSize() < m_IndexCount + 3) m_Indices->SetSize(m_IndexCount + 3);
  for (const SWorkVertex& v : t.v) {
    SPositionBlock& block = (*m_Positions)[m_VertexCount / 4];
    const int lane = m_VertexCount % 4;
    block.x[lane] = v.x;
    block.y[lane] = v.y;
    block.z[lane] = v.z;
    block.w[lane] = 1.0f;
    (*m_TexCoords)[m_VertexCount] = {v.u, v.v};
    (*m_Indices)[m_IndexCount] = uint16_t(m_VertexCount & 0xFFFF);
    ++m_VertexCount;
    ++m_IndexCount;
  }
}

void CShadowProjector::Finish() {
  if (m_Positions) {
    const int32_t blocks = (m_VertexCount + 3) / 4;
    m_Positions->SetSize(blocks);
    // With 6 vertices, lanes 2 and 3 of block 1 are spare. Code that walks whole blocks, as
    // CTLPipeline::ComputeBounds does, then meets a real point there and its result is unchanged.
    if (m_VertexCount % 4 != 0) {
      SPositionBlock& last = (*m_Positions)[blocks - 1];
      const SPositionBlock& first = (*m_Positions)[0];
      for (int lane = m_VertexCount % 4; lane < 4; ++lane) {
        last.x[lane] = first.x[0];
        last.y[lane] = first.y[0];
        last.z[lane] = first.z[0];
        last.w[lane] = 1.0f;
      }
    }
    m_Indices->SetSize(m_IndexCount);
  }
  // From here Reserve and Append return early until the next Begin, while the counts stay
  // readable.
  m_Positions = nullptr;
  m_TexCoords = nullptr;
  m_Indices = nullptr;
}
