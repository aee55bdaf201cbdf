// The draw operations of the renderer on a device and its geometry
// processor: 3D line strips, lightning strips, particles, the ground arrow,
// screen rectangles, polylines and sprites.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/DrawTypes.h"
#include "render/ParticleSort.h"

namespace {

// Stage 0 drawing the vertex colours alone (or back to texture x diffuse).
void Stage0Operations(CDXDirect3D& device, uint32_t operation) {
  // Colour and alpha switch together. With stage 0 disabled the bound texture has no influence and
  // the interpolated diffuse passes through, so callers need not unbind it.
  device.SetTextureStageState(0, plat::kTssColorOp, operation);
  device.SetTextureStageState(0, plat::kTssAlphaOp, operation);
}

// A line strip in the vertex colours with flat shading; stage 0 and the
// shading back to texture x diffuse and Gouraud after.
void DrawFlatLineStrip(CDXDirect3D& device, const STLLineVertex* vertices, uint32_t count) {
  // The states set afterwards are fixed values, not the ones found on entry, so a caller that runs
  // with other shading or stage operations must set them again.
  device.SetRenderState(plat::kRsShadeMode, plat::kShadeFlat);
  Stage0Operations(device, plat::kTopDisable);
  device.DrawPrimitive(plat::kPrimLineStrip, kFVFTLLineVertex, vertices, count, 0);
  Stage0Operations(device, plat::kTopModulate);
  device.SetRenderState(plat::kRsShadeMode, plat::kShadeGouraud);
}

// Source and destination blend set for the time of a draw, then restored.
class CBlendScope {
 public:
  CBlendScope(CDXDirect3D& device, bool active, uint32_t source, uint32_t destination)
      : m_Device(device), m_Active(active) {
    if (!m_Active) return;
    // The current factors must be read before the new ones are set, since the destructor puts back
    // exactly these.
    m_Source = device.GetRenderState(plat::kRsSrcBlend);
    m_Destination = device.GetRenderState(plat::kRsDestBlend);
    device.SetRenderState(plat::kRsSrcBlend, source);
    device.SetRenderState(plat::kRsDestBlend, destination);
  }
  ~CBlendScope() {
    // An inactive scope saved nothing and its factors are still 0, so restoring here would
    // overwrite the caller's blending.
    if (!m_Active) return;
    m_Device.SetRenderState(plat::kRsSrcBlend, m_Source);
    m_Device.SetRenderState(plat::kRsDestBlend, m_Destination);
  }
  CBlendScope(const CBlendScope&) = delete;
  CBlendScope& operator=(const CBlendScope&) = delete;

 private:
  CDXDirect3D& m_Device;
  bool m_Active;
  uint32_t m_Source = 0, m_Destination = 0;
};

// Work arrays that only grow (the particles and the lightning draw every frame).
template <class T>
T* Room(std::vector<T>& buffer, size_t count) {
  // Growing may move the storage, so a pointer from an earlier call on the same buffer is stale
  // after a larger request. Elements past the current request hold leftovers, so callers go by
  // their own counts.
  if (buffer.size() < count) buffer.resize(count);
  return buffer.data();
}

// The part of a lightning strip being emitted: vertices and triangles.
class CLightningEmitter {
 public:
  CLightningEmitter(float halfWidth, float v0, float v1, STLVertex* out, uint16_t* indices)
      : m_HalfWidth(halfWidth), m_V0(v0), m_V1(v1), m_Out(out), m_Indices(indices) {}

  // Emits the pair of strip vertices of point v across the screen direction
  // (dx, dy), joined to the previous pair unless this starts a run.
  void EmitStripPair(const STLVertex& v, float u, float dx, float dy, bool startsRun) {
    // Dividing by the direction's length makes the offset (d dy, -d dx) exactly halfWidth * rhw *
    // 15 long, so the strip narrows with distance. With halfWidth 1, rhw 0.1 and direction (3, 4),
    // d is 0.3 and the offset (1.2, -0.9), length 1.5. The direction must not be zero; callers
    // filter it with UsableDirection.
    const float d = m_HalfWidth * v.rhw * 15.0f / std::sqrt(dx * dx + dy * dy);
    STLVertex a = v, b = v;
    a.x = v.x + d * dy, a.y = v.y - d * dx, a.u = u, a.v = m_V0;
    b.x = v.x - d * dy, b.y = v.y + d * dx, b.u = u, b.v = m_V1;
    const uint16_t first = uint16_t(m_VertexCount);
    m_Out[m_VertexCount++] = a;
    m_Out[m_VertexCount++] = b;
    // The first pair of a run adds vertices but no triangles, which leaves a gap between it and
    // the run before.
    if (startsRun) return;
    // Relies on the previous pair lying directly before this one in the output. For first = 2 the
    // triangles are 0, 1, 2 and 2, 1, 3, which share the edge 1-2.
    const uint16_t previous = uint16_t(first - 2);
    const uint16_t triangles[6] = {previous, uint16_t(previous + 1), first,
                                   first,    uint16_t(previous + 1), uint16_t(first + 1)};
    std::copy(triangles, triangles + 6, m_Indices + m_IndexCount);
    m_IndexCount += 6;
  }

  int32_t m_VertexCount = 0, m_IndexCount = 0;

 private:
  float m_HalfWidth, m_V0, m_V1;
  STLVertex* m_Out;
  uint16_t* m_Indices;
};

// Whether a screen direction can orient a strip pair (ends that project to
// one point give none).
bool UsableDirection(float dx, float dy) {
  const float length2 = dx * dx + dy * dy;
  // The comparison is false for zero and for NaN, and isfinite drops infinity, so the division in
  // EmitStripPair gets a usable length.
  return length2 > 0 && std::isfinite(length2);
}

}  // namespace

namespace drawops {

// True is also the answer when nothing is drawn, for an empty strip or one partly out of view. The
// work arrays are static and shared by successive calls.
bool DrawLineStrip(CDXGeometryProcessor& processor, CDXDirect3D& device, const SLineStrip3D& strip) {
  const int32_t blocks = strip.m_Blocks.GetSize();
  if (blocks == 0) return true;
  static std::vector<float> screen;
  static std::vector<uint8_t> codes;
  static std::vector<STLLineVertex> vertices;
  // Counts whole blocks, padding included: five points take two blocks and give eight vertices.
  // The last three repeat the fifth point, so they add only segments of no length.
  const size_t count = 4 * size_t(blocks);
  float m[16];
  processor.GetTopTransposed(CDXGeometryProcessor::kStackClip, m);
  const int result = processor.GetPipeline()->TransformClip(m, &strip.m_Blocks.GetData()->x[0], Room(screen, 4 * count),
                                                            Room(codes, count), blocks);
  // A strip with any point outside the view is not drawn at all.
  if (result != 0) return true;
  STLLineVertex* out = Room(vertices, count);
  for (size_t i = 0; i < count; ++i) {
    const float* p = &screen[4 * i];
    // The strip's colour carries no alpha, so full opacity is forced in.
    out[i] = {p[0], p[1], p[2], p[3], strip.m_Colour | 0xFF000000u, 0xFF000000u};
  }
  DrawFlatLineStrip(device, out, uint32_t(count));
  return true;
}

bool DrawLightningStrip(CDXGeometryProcessor& processor, CDXDirect3D& device, const SLightningStrip& strip) {
  const int32_t n = strip.pointCount;
  // Fewer than two points make no segment, and the texture step below divides by n - 1.
  if (strip.mode == SLightningStrip::kNone || n < 2) return true;
  static std::vector<float> screen;
  static std::vector<uint8_t> codes;
  static std::vector<STLVertex> points, emitted;
  static std::vector<uint16_t> indices;
  float* transformed = Room(screen, 4 * size_t(n));
  uint8_t* pointCodes = Room(codes, size_t(n));
  ITLPipeline* pipeline = processor.GetPipeline();
  float m[16];
  // Stays 0 when no clip codes are asked for. Both the projection and the skipping test depend on
  // 1, so the unwritten codes are never read in that mode.
  int result = 0;
  if (strip.mode == SLightningStrip::kTransformClip) {
    processor.GetTopTransposed(CDXGeometryProcessor::kStackClip, m);
    result = pipeline->TransformPointsClip(m, strip.points, transformed, pointCodes, n);
    if (result == 2) return true;
  } else {
    processor.GetTopTransposed(CDXGeometryProcessor::kStackScreen, m);
    pipeline->TransformPoints(m, strip.points, transformed, n);
  }

  STLVertex* v = Room(points, size_t(n));
  for (int32_t i = 0; i < n; ++i) {
    const float* p = transformed + 4 * size_t(i);
    const bool end = i == 0 || i == n - 1;
    // The first and last points get zero alpha, so under the source-alpha blend below the strip
    // fades out towards both ends.
    v[i] = {p[0], p[1], p[2], p[3], end ? 0x00FFFFFFu : 0xFFFFFFFFu, 0xFF000000u, 0, 0};
  }
  // Result 1 leaves the points in clip space; they must be projected before the loop measures
  // screen directions between them.
  if (result == 1) pipeline->ProjectVertices(v, n);
  auto skipped = [&](int32_t segment) {
    // A segment is dropped only when both its ends carry a clip code; with one end inside it is
    // kept whole.
    return result == 1 && pointCodes[segment] != 0 && pointCodes[segment + 1] != 0;
  };

  // Spreads uLength evenly over the segments: length 2 over five points steps by 0.5. A length of
  // 0 gives every point the same u, 0.875.
  const float uStep = strip.uLength / float(n - 1);
  const float uStart = strip.uLength == 0 ? 0.875f : 0.0f;
  // Two vertices a point are enough even for a broken strip: a run ends at the end point of its
  // last segment, and the next starts at a later point, so no point is emitted twice. Each segment
  // adds at most six indices.
  CLightningEmitter emitter(strip.halfWidth, strip.vStart, strip.vStart + strip.vLength, Room(emitted, 2 * size_t(n)),
                            Room(indices, 6 * size_t(n)));
  // The last usable direction: a segment whose ends project to one point
  // reuses it, or is skipped while there is none.
  float lastDx = 0, lastDy = 0;
  bool haveDirection = false, inRun = false;
  for (int32_t s = 0; s + 1 < n; ++s) {
    if (skipped(s)) {
      // Ending the run makes the next drawn segment start with a fresh pair, so no triangle
      // bridges the gap.
      inRun = false;
      continue;
    }
    float dx = v[s + 1].x - v[s].x, dy = v[s + 1].y - v[s].y;
    if (UsableDirection(dx, dy)) {
      lastDx = dx, lastDy = dy, haveDirection = true;
    } else if (haveDirection) {
      dx = lastDx, dy = lastDy;
    } else {
      inRun = false;
      continue;
    }
    // Only a run's first segment emits its start point. Later segments join to the pair their
    // predecessor emitted at the shared point.
    if (!inRun) emitter.EmitStripPair(v[s], uStart + uStep * float(s), dx, dy, true);
    inRun = true;
    // The segment's end takes the direction on to the next point, the
    // strip's last point the direction from the one before.
    const int32_t b = s + 1;
    if (b + 1 < n) {
      const float nx = v[b + 1].x - v[b].x, ny = v[b + 1].y - v[b].y;
      // Changes only the direction of this pair; lastDx and lastDy keep the segment's own
      // direction as the fallback for the next one.
      if (UsableDirection(nx, ny)) dx = nx, dy = ny;
    }
    emitter.EmitStripPair(v[b], uStart + uStep * float(b), dx, dy, false);
  }
  // Returns before the blend factors are touched when every segment was skipped.
  if (emitter.m_IndexCount == 0) return true;
  // The scope lasts until the function returns, so the factors are restored after the draw below.
  CBlendScope blend(device, true, plat::kBlendSrcAlpha, plat::kBlendOne);
  return device.DrawTLIndexed(emitted.data(), uint32_t(emitter.m_VertexCount), indices.data(),
                              uint32_t(emitter.m_IndexCount));
}

bool DrawParticles(CDXGeometryProcessor& processor, CDXDirect3D& device, bool additive, const float* positions,
                   const SParticleToDraw* particles, int32_t count) {
  static std::vector<STLVertex> vertices;
  static std::vector<uint8_t> codes;
  static std::vector<uint16_t> indices;
  // Room for a batch's corners and for what the screen clipper adds: each
  // triangle gains at most two corners a plane.
  constexpr int32_t kVertexRoom = 4 * kParticleBatch + 2 * kParticleBatch * 12;
  // Ten triangles for each one clipped. Cutting a triangle by six planes leaves at most nine
  // corners, a fan of seven.
  constexpr int32_t kIndexRoom = 2 * kParticleBatch * 3 * 10;
  STLVertex* v = Room(vertices, kVertexRoom);
  uint8_t* c = Room(codes, kVertexRoom);
  uint16_t* idx = Room(indices, kIndexRoom);
  const float width = float(device.GetBackBuffer()->GetWidth());
  const float height = float(device.GetBackBuffer()->GetHeight());
  float m[16];
  processor.GetTopTransposed(CDXGeometryProcessor::kStackClip, m);
  // One scope covers all batches and also restores the factors on the early return. Without
  // additive drawing it leaves the caller's blending as it is.
  CBlendScope blend(device, additive, plat::kBlendSrcAlpha, plat::kBlendOne);
  for (int32_t first = 0; first < count; first += kParticleBatch) {
    int32_t quads = std::min(kParticleBatch, count - first);
    for (int32_t q = 0; q < quads; ++q) {
      const SParticleToDraw& particle = particles[first + q];
      const SParticleTexRect r = particle.rect != nullptr ? *particle.rect : SParticleTexRect{0, 0, 1, 1};
      // The corners run round the rectangle: (u0, v0), (u1, v0), (u1, v1), (u0, v1). The index
      // pattern below splits the quad along corners 0 and 2.
      const float u[4] = {r.u0, r.u1, r.u1, r.u0}, vv[4] = {r.v0, r.v0, r.v1, r.v1};
      for (int k = 0; k < 4; ++k) v[4 * q + k] = {0, 0, 0, 0, particle.diffuse, 0xFF000000u, u[k], vv[k]};
    }
    const int result = processor.GetPipeline()->BuildParticleQuads(m, positions + 4 * size_t(first), v, c, quads);
    // Additive blending gives the same sum in any order, so only the other particles are sorted.
    // This has to precede the index building, which uses the vertex order and the quad count it
    // leaves.
    if (!additive) quads = SortParticleQuads(v, c, quads);
    if (result == 2) continue;
    // Counting starts after the batch's own corners, because the clipper appends its new vertices
    // from there.
    int32_t vertexCount = 4 * quads, indexCount = 0;
    for (int32_t q = 0; q < quads; ++q) {
      const uint16_t i = uint16_t(4 * q);
      const uint16_t triangles[2][3] = {{i, uint16_t(i + 2), uint16_t(i + 1)}, {i, uint16_t(i + 3), uint16_t(i + 2)}};
      for (const auto& triangle : triangles) {
        if (result == 0) {
          std::copy(triangle, triangle + 3, idx + indexCount);
          indexCount += 3;
        } else {
          // The result can be ignored: a triangle outside adds no indices, and the others advance
          // the counts themselves.
          ClipPolygonToFrustum(v, &vertexCount, kVertexRoom, triangle, c, width, height, idx, &indexCount, kIndexRoom);
        }
      }
    }
    // The first failed draw ends the call, so later batches are not drawn.
    if (!device.DrawTLIndexed(v, uint32_t(vertexCount), idx, uint32_t(indexCount))) return false;
  }
  return true;
}

bool DrawGroundArrow(CDXDirect3D& device, const Vec3& p, float s, const Vec3& side, const Vec3& direction) {
  // The arrow lies flat at 0.3 above p; the z parts of side and direction are not used.
  const float z = p.z + 0.3f;
  // Each corner as p + (along the side) n + (along the direction) d: the
  // outer corners, the inner corners, two padding positions at p.
  const float a = 2 * s / 3, b = 1.4f * s / 3;
  const float along[8][2] = {{s, a}, {-s, a}, {0, -5 * s / 3}, {a, b}, {-a, b}, {0, -4 * s / 3}, {0, 0}, {0, 0}};
  float blocks[32];
  for (int i = 0; i < 8; ++i) {
    float* block = blocks + 16 * (i / 4);
    // Writes the four-lane layout: corner 5 goes to lane 1 of the second block, its x at
    // blocks[17] and its y at blocks[21].
    block[i % 4] = p.x + along[i][0] * side.x + along[i][1] * direction.x;
    block[4 + i % 4] = p.y + along[i][0] * side.y + along[i][1] * direction.y;
    block[8 + i % 4] = i < 6 ? z : p.z;
    block[12 + i % 4] = 1;
  }
  const float texCoords[16] = {};
  // Two triangles for each side of the outline, between outer corners 0-2 and inner corners 3-5,
  // leaving the middle open. The padding positions 6 and 7 are not indexed.
  static constexpr uint16_t kIndices[18] = {0, 4, 3, 0, 1, 4, 1, 5, 4, 1, 2, 5, 2, 3, 5, 2, 0, 3};
  device.TransformAndDraw(blocks, texCoords, 2, kIndices, 18, 0x8000FF00u, 0xFF000000u, nullptr, 1.0f);
  return true;
}

int FillRect(CDXDirect3D& device, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t alpha, bool outline) {
  // Only reversed corners are refused; equal ones pass and the answer is 1.
  if (x2 < x1 || y2 < y1) return 0;
  // The interface passes -1 for opaque.
  const uint32_t a = alpha < 0 || alpha > 255 ? 255u : uint32_t(alpha);
  // With an outline the fill shrinks by a pixel on each side, so x from 10 to 20 is filled from 11
  // to 19 and the line keeps the border.
  const float o = outline ? 1.0f : 0.0f, e = outline ? -1.0f : 0.0f;
  const float l = float(x1), t = float(y1), r = float(x2), btm = float(y2);
  // Only alpha is set, so the fill is black at the given opacity: 128 gives 0x80000000.
  const uint32_t fill = a << 24;
  const STLLineVertex quad[4] = {{l + o, t + o, 0, 1, fill, 0xFF000000u},
                                 {l + o, btm + e, 0, 1, fill, 0xFF000000u},
                                 {r + e, btm + e, 0, 1, fill, 0xFF000000u},
                                 {r + e, t + o, 0, 1, fill, 0xFF000000u}};
  static constexpr uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
  device.SetTexture(0, nullptr);
  device.SetRenderState(plat::kRsZBias, 0);
  device.DrawIndexedPrimitive(plat::kPrimTriangleList, kFVFTLLineVertex, quad, 4, kIndices, 6, 0);
  if (outline) {
    // The fifth vertex repeats the first to close the strip into a loop.
    const STLLineVertex loop[5] = {{l, t, 0, 1, 0xFFFFFFFFu, 0xFF000000u},
                                   {l, btm, 0, 1, 0xFFFFFFFFu, 0xFF000000u},
                                   {r, btm, 0, 1, 0xFFFFFFFFu, 0xFF000000u},
                                   {r, t, 0, 1, 0xFFFFFFFFu, 0xFF000000u},
                                   {l, t, 0, 1, 0xFFFFFFFFu, 0xFF000000u}};
    // Fill and outline share depth 0, so the bias favours the outline; it goes back to 0
    // afterwards.
    device.SetRenderState(plat::kRsZBias, 1);
    DrawFlatLineStrip(device, loop, 5);
    device.SetRenderState(plat::kRsZBias, 0);
  }
  return 1;
}

int DrawPolyline(CDXDirect3D& device, const SScreenPoint* points, int32_t count, uint32_t colour) {
  if (count < 2) return 0;
  static std::vector<STLLineVertex> vertices;
  STLLineVertex* v = Room(vertices, size_t(count));
  for (int32_t i = 0; i < count; ++i)
    v[i] = {float(points[i].x), float(points[i].y), 0, 1, colour | 0xFF000000u, 0xFF000000u};
  // The shading mode can stay as it is, since all vertices have the same colour.
  Stage0Operations(device, plat::kTopDisable);
  device.DrawPrimitive(plat::kPrimLineStrip, kFVFTLLineVertex, v, uint32_t(count), 0);
  Stage0Operations(device, plat::kTopModulate);
  return 1;
}

bool DrawSpriteQuad(CDXDirect3D& device, float x, float y, float width, float height) {
  // Strip order is top left, bottom left, top right, bottom right, with the whole of the currently
  // bound texture across it.
  const STLVertex strip[4] = {{x, y, 0.9f, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 0},
                              {x, y + height, 0.9f, 1, 0xFFFFFFFFu, 0xFF000000u, 0, 1},
                              {x + width, y, 0.9f, 1, 0xFFFFFFFFu, 0xFF000000u, 1, 0},
                              {x + width, y + height, 0.9f, 1, 0xFFFFFFFFu, 0xFF000000u, 1, 1}};
  return device.DrawPrimitive(plat::kPrimTriangleStrip, kFVFTLVertex, strip, 4, 0);
}

}  // namespace drawops

int32_t SLineStrip3D::AddPoint(const Vec3& point) {
  // A block is added only when the count is a multiple of four, so m_Count and the number of
  // blocks must change together.
  if (m_Count % 4 == 0) m_Blocks.SetSize(m_Blocks.GetSize() + 1);
  SBlock& block = m_Blocks[m_Blocks.GetSize() - 1];
  // Filling to the block's end keeps the unused lanes valid for transforming. The third point
  // fills lanes 2 and 3, and the fourth then overwrites lane 3.
  for (int lane = m_Count % 4; lane < 4; ++lane) {
    block.x[lane] = point.x;
    block.y[lane] = point.y;
    block.z[lane] = point.z;
    block.w[lane] = 1.0f;
  }
  return ++m_Count;
}

bool SLineStrip3D::Draw(CDXGeometryProcessor* processor, CDXDirect3D* device) const {
  // Both pointers are dereferenced unchecked, so neither may be null.
  return drawops::DrawLineStrip(*processor, *device, *this);
}
