/*
 * Keeps stacks of 4x4 matrices, builds projection, screen, view and shadow matrices, and sends
 * vertices through the transform pipeline. Matrices are stored by rows and multiply column
 * vectors, with the translation in elements 3, 7 and 11; the pipeline receives them transposed.
 * The vertex transforms first classify a bounding volume, so that geometry wholly outside is
 * skipped, geometry wholly inside takes the kStackScreen matrix without clip codes, and the rest
 * takes the kStackClip matrix with codes. Triangles that cross the screen's bounds can then be cut
 * by ClipPolygonToFrustum.
 */
#include "render/DXGeometryProcessor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "objects/MEObjectsLoader.h"
#include "platform/Crt.h"

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void SetIdentity(float out[16]) { std::memcpy(out, kIdentity, sizeof kIdentity); }

}  // namespace

CDXGeometryProcessor::CDXGeometryProcessor(const char* /*libraryFolder*/) : m_pPipeline(GetTLPipeline()) {
  InitStacks();
}

CDXGeometryProcessor::CDXGeometryProcessor(ITLPipeline* pipeline) : m_pPipeline(pipeline) { InitStacks(); }

CDXGeometryProcessor::~CDXGeometryProcessor() = default;

void CDXGeometryProcessor::InitStacks() {
  // Room is reserved up front, so the storage does not move until a stack grows deeper than
  // kStackRoom.
  for (SStack& stack : m_Stacks) stack.matrices.reserve(kStackRoom);
}

void CDXGeometryProcessor::PushMatrix(const float matrix[16], int32_t stack) {
  SStack& s = m_Stacks[stack];
  SMatrix top;
  // Each entry holds the full product down to the bottom of the stack. The new matrix is the
  // right-hand factor, so it acts on a point before those pushed earlier. The product is built in
  // a local because the argument may itself point into the stack, which the resize below could
  // move.
  if (s.depth == 0)
    std::memcpy(top.m, matrix, sizeof top.m);
  else
    Multiply(top.m, s.matrices[size_t(s.depth - 1)].m, matrix);
  ++s.depth;
  // Passing kStackRoom is only logged; the vector grows and the push still succeeds.
  if (s.depth > kStackRoom) WriteLog("ALARM! Matrix stack %d overflow (%d)", stack, s.depth);
  if (size_t(s.depth) > s.matrices.size()) s.matrices.resize(size_t(s.depth));
  s.matrices[size_t(s.depth - 1)] = top;
}

void CDXGeometryProcessor::PopMatrix(int32_t stack) {
  // Popping an empty stack does nothing. The storage is kept and overwritten by the next push.
  if (m_Stacks[stack].depth > 0) --m_Stacks[stack].depth;
}

const float* CDXGeometryProcessor::GetTop(int32_t stack) const {
  const SStack& s = m_Stacks[stack];
  // An empty stack reads as the identity. The pointer leads into the stack's storage, so it should
  // not be kept across a push.
  return s.depth > 0 ? s.matrices[size_t(s.depth - 1)].m : kIdentity;
}

void CDXGeometryProcessor::ClearStacks() {
  for (SStack& stack : m_Stacks) stack.depth = 0;
}

void CDXGeometryProcessor::GetTopTransposed(int32_t stack, float out[16]) const { Transpose(out, GetTop(stack)); }

// Both scales carry the factor sin(fov/2), as does w = s * z, so dividing by w turns cos into the
// cotangent; fov spans the x axis. Depth maps nearZ to 0 and farZ to 1: with 1 and 101, z = 101
// gives s * 1.01 * 100 = 101s over w = 101s. nearZ and farZ must differ.
void CDXGeometryProcessor::MakeProjection(float out[16], float fov, float aspect, float nearZ, float farZ) {
  std::fill(out, out + 16, 0.0f);
  const float c = std::cos(fov / 2), s = std::sin(fov / 2);
  out[0] = c;
  out[5] = c * aspect;
  out[10] = s * farZ / (farZ - nearZ);
  out[11] = -nearZ * out[10];
  out[14] = s;
}

// Maps -1..1 to pixels and turns y downwards; the offsets sit in the w column so that they survive
// the later division by w. For 640 by 480, (-1, 1) goes to (0, 0) and (1, -1) to (640, 480). Only
// the rectangle's size counts, not its position.
void CDXGeometryProcessor::MakeScreenMatrix(float out[16], const plat::Rect& rect) {
  std::fill(out, out + 16, 0.0f);
  const int32_t halfWidth = (rect.right - rect.left) >> 1;
  const int32_t halfHeight = (rect.bottom - rect.top) >> 1;
  out[0] = out[3] = float(halfWidth);
  out[7] = float(halfHeight);
  out[5] = -float(halfHeight);
  out[10] = out[15] = 1;
}

void CDXGeometryProcessor::MakeFlipY(float out[16]) {
  SetIdentity(out);
  out[5] = -1;
}

void CDXGeometryProcessor::MakeViewMatrix(float out[16], const Vec3& p, const CQuaternion& orientation) {
  float axes[3][4];
  orientation.ToRotationMatrix(axes);  // row k: the rotated k-th axis
  for (int row = 0; row < 3; ++row) {
    const float* a = axes[row];
    out[row * 4 + 0] = a[0];
    out[row * 4 + 1] = a[1];
    out[row * 4 + 2] = a[2];
    // Minus the position measured along this axis, so that p itself lands on the origin.
    out[row * 4 + 3] = -(a[0] * p.x + a[1] * p.y + a[2] * p.z);
  }
  out[12] = out[13] = out[14] = 0;
  out[15] = 1;
}

// Flattens points onto z = 0 along the light. Only the light's slope enters the matrix, since its
// heading is first turned to +x. Direction (3, 4, -5) has a ground length of 5 and becomes (5, 0,
// -5), so out[2] is 1 and a point at height 2 moves 2 along x.
void CDXGeometryProcessor::MakeShadowMatrix(float out[16], const Vec3& direction) {
  // Turn the direction about z until its ground part lies on +x.
  float dx = direction.x, dy = direction.y;
  const float dz = direction.z;
  const float ground = std::sqrt(dx * dx + dy * dy);
  if (ground > 0) {
    // Rounding can push the quotient slightly past 1, where acos would give NaN, hence the clamp.
    const float angle = std::acos(ClampUnit(dx / ground));
    // About -z when y > 0 (clockwise seen from above), else about +z.
    const float turn = dy > 0 ? -angle : angle;
    const float c = std::cos(turn), s = std::sin(turn);
    const float x = c * dx - s * dy, y = s * dx + c * dy;
    dx = x;
    dy = y;
  }
  SetIdentity(out);
  out[10] = 0;
  // A light in the ground plane would throw shadows to infinity: drop them
  // straight down instead.
  if (dz != 0) {
    out[2] = -dx / dz;
    out[6] = -dy / dz;
  }
}

// The result is homogeneous: w is returned and not divided out.
SVec4 CDXGeometryProcessor::TransformPoint(const float m[16], const Vec3& p) {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11], m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15]};
}

// The product is gathered in a local, so out may be the same array as a or b.
void CDXGeometryProcessor::Multiply(float out[16], const float a[16], const float b[16]) {
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                     a[i * 4 + 3] * b[3 * 4 + j];
  std::memcpy(out, r, sizeof r);
}

void CDXGeometryProcessor::Transpose(float out[16], const float m[16]) {
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[j * 4 + i] = m[i * 4 + j];
  std::memcpy(out, r, sizeof r);
}

// Returns 2 for wholly outside, 0 for wholly inside, and 1 when the volume crosses a plane or has
// no valid shape.
int CDXGeometryProcessor::ClassifyBounds(const SBoundingVolume& volume) const {
  float m[16];
  GetTopTransposed(kStackClip, m);
  // The eight corners' clip codes: 2 when all lie outside one plane, 0 when
  // all lie inside, -1 when they cross.
  auto test = [&](const Vec3& lo, const Vec3& hi) {
    float points[8][4], out[8][4];
    uint8_t codes[8];
    for (int k = 0; k < 8; ++k) {
      points[k][0] = (k & 1) ? hi.x : lo.x;
      points[k][1] = (k & 2) ? hi.y : lo.y;
      points[k][2] = (k & 4) ? hi.z : lo.z;
      points[k][3] = 1;
    }
    m_pPipeline->TransformPointsClip(m, &points[0][0], &out[0][0], codes, 8);
    // A bit survives in andCodes only if all eight corners are outside that same plane. Four
    // corners with code 1 and four with code 2 give 0 there and 3 in orCodes, which counts as
    // crossing.
    uint8_t andCodes = 0x3F, orCodes = 0;
    for (uint8_t code : codes) {
      andCodes &= code;
      orCodes |= code;
    }
    if (andCodes & 0x3F) return 2;
    return orCodes == 0 ? 0 : -1;
  };
  const Vec3& c = volume.centre;
  // The sphere is tested through the cube around it. If that cube crosses, the box may still
  // settle the matter.
  if (volume.flags & SBoundingVolume::kSphereValid) {
    const float r = volume.radius;
    const int result = test({c.x - r, c.y - r, c.z - r}, {c.x + r, c.y + r, c.z + r});
    if (result >= 0) return result;
  }
  if (volume.flags & SBoundingVolume::kBoxValid) {
    const int result = test(volume.BoxMin(), volume.BoxMax());
    return result >= 0 ? result : 1;
  }
  return 1;
}

template <class Inside, class Crossing>
int CDXGeometryProcessor::TransformByBounds(const SBoundingVolume* volume, Inside inside, Crossing crossing) const {
  // Without a volume nothing can be ruled out, so the vertices are treated as crossing.
  const int bounds = volume != nullptr ? ClassifyBounds(*volume) : 1;
  // Neither callback runs here, so the caller's output and codes are left unwritten.
  if (bounds == 2) return 2;
  float m[16];
  if (bounds == 0) {
    GetTopTransposed(kStackScreen, m);
    // This path fills no clip codes, so after a result of 0 the codes array must not be read.
    inside(m);
    return 0;
  }
  GetTopTransposed(kStackClip, m);
  return crossing(m);
}

int CDXGeometryProcessor::TransformVertices(const float* blocks, float* out, uint8_t* codes, int32_t blockCount,
                                            const SBoundingVolume* volume) {
  return TransformByBounds(
      volume, [&](const float* m) { m_pPipeline->Transform(m, blocks, out, blockCount); },
      [&](const float* m) { return m_pPipeline->TransformClip(m, blocks, out, codes, blockCount); });
}

int CDXGeometryProcessor::TransformIndexedVertices(const float* blocks, int32_t blockCount, const uint16_t* indices,
                                                   int32_t indexCount, float* out, uint8_t* codes,
                                                   const SBoundingVolume* volume) {
  return TransformByBounds(
      volume, [&](const float* m) { m_pPipeline->TransformIndexed(m, blocks, blockCount, indices, indexCount, out); },
      [&](const float* m) {
        return m_pPipeline->TransformIndexedClip(m, blocks, blockCount, indices, indexCount, out, codes);
      });
}

// Each colour byte is blended on its own so that nothing carries into its neighbour: from 100 to
// 200 at t = 0.25 gives 125.
STLVertex LerpTLVertex(const STLVertex& a, const STLVertex& b, float t) {
  auto colour = [t](uint32_t ca, uint32_t cb) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const int32_t va = int32_t((ca >> shift) & 0xFF), vb = int32_t((cb >> shift) & 0xFF);
      const int32_t v = va + plat::RoundToInt(t * float(vb - va));
      out |= uint32_t(v & 0xFF) << shift;
    }
    return out;
  };
  return {a.x + t * (b.x - a.x),       a.y + t * (b.y - a.y),        a.z + t * (b.z - a.z),
          a.rhw + t * (b.rhw - a.rhw), colour(a.diffuse, b.diffuse), colour(a.specular, b.specular),
          a.u + t * (b.u - a.u),       a.v + t * (b.v - a.v)};
}

namespace {

// The screen planes in the clipper's order: the coordinate and whether a
// vertex on the kept side lies at or below the bound (else strictly above).
struct SScreenPlane {
  int coordinate;  // 0 x, 1 y, 2 z
  bool below;
};
constexpr SScreenPlane kScreenPlanes[6] = {{0, true}, {0, false}, {1, false}, {1, true}, {2, true}, {2, false}};

float Coordinate(const STLVertex& v, int coordinate) { return coordinate == 0 ? v.x : (coordinate == 1 ? v.y : v.z); }

}  // namespace

// Returns -1 when all three corners are outside one plane, 0 when no cutting was needed, and 1
// after cutting, even if nothing was left. New corners are appended to vertices, and vertexCount
// and indexCount grow accordingly.
int ClipPolygonToFrustum(STLVertex* vertices, int32_t* vertexCount, int32_t vertexRoom, const uint16_t triangle[3],
                         const uint8_t* codes, float width, float height, uint16_t* indicesOut, int32_t* indexCount,
                         int32_t indexRoom) {
  const uint8_t c0 = codes[triangle[0]], c1 = codes[triangle[1]], c2 = codes[triangle[2]];
  if ((c0 & c1 & c2) & 0x3F) return -1;
  if (((c0 | c1 | c2) & 0x3F) == 0) {
    // A triangle is added whole or not at all.
    if (*indexCount + 3 > indexRoom) return 0;
    std::copy(triangle, triangle + 3, indicesOut + *indexCount);
    *indexCount += 3;
    return 0;
  }
  // A convex polygon gains at most one corner per plane, so a triangle cut by six planes needs no
  // more than 9 places.
  constexpr int kWork = 32;
  uint16_t polygon[kWork], next[kWork];
  int n = 3;
  std::copy(triangle, triangle + 3, polygon);
  // Runs parallel to kScreenPlanes; the two must keep the same order.
  const float bounds[6] = {width, 0, 0, height, 1, 0};
  for (int p = 0; p < 6 && n > 0; ++p) {
    const SScreenPlane plane = kScreenPlanes[p];
    const float bound = bounds[p];
    auto kept = [&](const STLVertex& v) {
      const float c = Coordinate(v, plane.coordinate);
      // A corner exactly on a lower bound counts as outside and is replaced by a new vertex at the
      // same place.
      return plane.below ? c <= bound : c > bound;
    };
    int m = 0;
    for (int i = 0; i < n && m < kWork; ++i) {
      const uint16_t ia = polygon[i], ib = polygon[(i + 1) % n];
      const STLVertex& a = vertices[ia];
      const STLVertex& b = vertices[ib];
      const bool keepA = kept(a), keepB = kept(b);
      if (keepA) next[m++] = ia;
      if (keepA == keepB || m >= kWork) continue;
      const float ca = Coordinate(a, plane.coordinate), cb = Coordinate(b, plane.coordinate);
      // The corners lie on opposite sides, so for finite values the divisor is not zero. With
      // bound 640 and x running from 600 to 680, t is 40 / 80 = 0.5.
      const float t = (bound - ca) / (cb - ca);
      if (t >= 0 && t <= 1) {
        if (*vertexCount >= vertexRoom || *vertexCount > 0xFFFF) continue;  // no room: the corner is lost
        vertices[*vertexCount] = LerpTLVertex(a, b, t);
        next[m++] = uint16_t((*vertexCount)++);
      } else {
        next[m++] = ib;
      }
    }
    std::copy(next, next + m, polygon);
    n = m;
  }
  // Emits the polygon as a fan around its first corner: five corners give (0,1,2), (0,2,3) and
  // (0,3,4). It stops before a triangle that would not fit whole.
  for (int i = 2; i < n && *indexCount + 3 <= indexRoom; ++i) {
    indicesOut[(*indexCount)++] = polygon[0];
    indicesOut[(*indexCount)++] = polygon[i - 1];
    indicesOut[(*indexCount)++] = polygon[i];
  }
  return 1;
}
