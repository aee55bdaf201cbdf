/*
 * Builds flat textured meshes from layout rectangles and texels, places them in view space and
 * draws them. The builders share one path: BeginGeometry empties m_Mesh, the Set calls size and
 * fill its arrays, the placement and scale follow, ShiftHalfTexel runs once and ResetGeometry
 * hands the arrays to the figure's views. A triangle names corners, and a corner names a position
 * and a texture coordinate, so points can be shared while texels differ. Draw reads placement,
 * scale, colour and texture at each call, so changing those needs no rebuild.
 */
#include "interface/I3DFigure.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/FatalError.h"
#include "render/DXGeometryProcessor.h"
#include "render/FigureHalf.h"
#include "render/Visualizator.h"

namespace {

constexpr float kPi = 3.1415927f;
// Corner and position indices are 16-bit: a build needing more is refused.
constexpr int32_t kMaxIndex = 65535;

// Resizes a figure stream to `n` elements, keeping what fits, zeroing the rest.
template <class T>
void ResizeStream(CFigStream<T>& stream, int32_t n) {
  // Survivors are copied out before Clear empties the stream: growing four entries to eight keeps
  // the four and adds four zeros.
  n = std::max(n, 0);
  std::vector<T> items(size_t(n), T{});
  const int32_t kept = std::min(n, stream.Count());
  if (kept > 0) std::memcpy(items.data(), stream.Data(), sizeof(T) * size_t(kept));
  stream.Clear();
  if (n > 0) stream.Use(reinterpret_cast<const uint8_t*>(items.data()), n, false);
}

}  // namespace

CI3DFigure::CI3DFigure() { Init(); }

// Detached here because members die before the base class, which would otherwise still hold a dead
// pointer. A half supplied from elsewhere stays attached.
CI3DFigure::~CI3DFigure() {
  // The own half goes after the figure has let it go.
  if (m_OwnHalf && GetClientSpecific() == m_OwnHalf.get()) Set3DClientSpecific(nullptr);
}

int CI3DFigure::Init() {
  CFigure::Init();
  m_Mesh.Clear();
  m_pMaterial = nullptr;
  m_pTexture = nullptr;
  for (int i = 0; i < 16; ++i) m_ScaleMatrix[i] = i % 5 == 0 ? 1.0f : 0.0f;
  std::fill(m_Colour, m_Colour + 3, 1.0f);
  std::fill(m_SecondColour, m_SecondColour + 3, 0.0f);
  PlaceOrientation(CQuaternion{1, 0, 0, 0});
  PlacePosition({0, 0, 10});
  m_UnlitDiffuse = m_UnlitSpecular = 0xFF000000u;
  m_Visible = 1;
  return 1;
}

void CI3DFigure::Clear() {
  m_pMaterial = nullptr;
  m_pTexture = nullptr;
  CFigureLoaded::Clear();
}

// Multiplying by depth cancels the perspective division, so a layout point keeps its place on the
// screen whatever the depth: (400, 300) gives x = y = 0 and (800, 300) gives x = kHalfWidth *
// depth, the right edge.
void CI3DFigure::SetScreenPosition(float x, float y, float depth) {
  PlacePosition({(x * kLayoutUnit - 1.0f) * kHalfWidth * depth, (y * kLayoutUnit - 0.75f) * kHalfWidth * depth, depth});
}

// Inverts SetScreenPosition, where 0.75 * 400 gives the 300 added here. Depth 0 has no projection
// and answers 0 for both.
void CI3DFigure::GetScreenPosition(float& x, float& y, float& depth) const {
  const Vec3& p = m_LocalPosition;
  depth = p.z;
  if (p.z == 0) {
    x = y = 0;
    return;
  }
  x = (p.x / p.z / kHalfWidth + 1.0f) * 400.0f;
  y = p.y / p.z / kHalfWidth * 400.0f + 300.0f;
}

// Overwrites all three axes, so SetScaleY has to come after this and after a builder.
void CI3DFigure::SetScale(float s) { m_ScaleMatrix[0] = m_ScaleMatrix[5] = m_ScaleMatrix[10] = s; }

void CI3DFigure::SetScaleY(float s) { m_ScaleMatrix[5] = s; }

// Undoes the builders' division by scale: v layout units become v * depth * kHalfWidth / 400, the
// step SetScreenPosition uses. Both need the same depth, or the mesh no longer covers its
// rectangle.
void CI3DFigure::SetReferenceScale(float depth, float scale) { SetScale(scale * depth * kHalfWidth * kLayoutUnit); }

void CI3DFigure::PlaceAtMiddle(float left, float top, float right, float bottom, float depth) {
  PlacePosition({((left + right) * 0.00125f - 1.0f) * kHalfWidth * depth,
                 ((top + bottom) * 0.00125f - 0.75f) * kHalfWidth * depth, depth});
}

int CI3DFigure::Draw(CVisualizator* renderer) {
  if (!m_Visible) return 1;
  if (!renderer || !renderer->SetTexture(0, m_pTexture)) FatalError("CI3DFigure::Draw.\n SetTexture failed.\n");
  // A figure made outside a world's figure manager has no drawing half yet.
  if (!GetClientSpecific()) {
    if (!m_OwnHalf) {
      m_OwnHalf = std::make_unique<CFigureClientSpecific>();
      m_OwnHalf->Create();
    }
    Set3DClientSpecific(m_OwnHalf.get());
  }
  UpdateLocalMatrix();
  CDXGeometryProcessor* processor = renderer->GetGeometryProcessor();
  constexpr int32_t kStacks[] = {CDXGeometryProcessor::kStackClip, CDXGeometryProcessor::kStackScreen};
  if (processor) {
    for (int32_t stack : kStacks) processor->PushMatrix(&m_Matrix[0][0], stack);
    // The scale goes on after the placement so that it acts on the mesh about its own origin and
    // leaves the position alone. Each stack then holds two extra matrices, matched by the two pops
    // below.
    for (int32_t stack : kStacks) processor->PushMatrix(m_ScaleMatrix, stack);
  }
  // The ambient light is the renderer's, shared with later drawing, so the figure's colour
  // replaces it for this draw only.
  const uint32_t ambient = renderer->GetAmbientColor();
  renderer->SetAmbientRGB(m_Colour[0] * 255.0f, m_Colour[1] * 255.0f, m_Colour[2] * 255.0f);
  const int drawn = renderer->GetFigureScreenRect(this, 0, 0, 0, 255, nullptr);
  renderer->SetAmbientColor(ambient);
  if (!drawn) FatalError("CI3DFigure::Draw.\n CFigure::Draw failed.\n");
  if (processor)
    for (int32_t stack : kStacks) {
      processor->PopMatrix(stack);
      processor->PopMatrix(stack);
    }
  return 1;
}

// The views still refer to the old arrays until ResetGeometry runs, so the builders end there even
// when they build nothing.
void CI3DFigure::BeginGeometry() {
  m_Mesh.Clear();
  // One normal block: four normals (0, 0, 1) with w 1.
  m_Mesh.normals.SetSize(16);
  for (int i = 0; i < 16; ++i) m_Mesh.normals[i] = i < 8 ? 0.0f : 1.0f;
  m_Diffuse.SetSize(4);
  m_Specular.SetSize(4);
}

// A block is 16 floats: four x, four y, four z, four w. Only added blocks get x and y zeroed. For
// n points (n + 3) / 4 blocks are needed, so 5 points take 2 and leave three slots at the origin.
void CI3DFigure::SetPositionBlockCount(int32_t n) {
  n = std::max(n, 0);
  const int32_t had = m_Mesh.PositionBlockCount();
  m_Mesh.positions.SetSize(n * 16);
  float* blocks = m_Mesh.positions.GetData();
  for (int32_t b = 0; b < n; ++b)
    for (int i = 0; i < 4; ++i) {
      if (b >= had) blocks[b * 16 + i] = blocks[b * 16 + 4 + i] = 0.0f;  // unused slots stay at the origin
      blocks[b * 16 + 8 + i] = 0.0f;
      blocks[b * 16 + 12 + i] = 1.0f;
    }
}

void CI3DFigure::SetUVCount(int32_t n) { ResizeStream(m_Mesh.texCoords, n); }

void CI3DFigure::SetIndexCount(int32_t n) { ResizeStream(m_Mesh.indices, n); }

void CI3DFigure::SetCornerCount(int32_t n) {
  ResizeStream(m_Mesh.corners, n);
  SFigCorner* corners = m_Mesh.corners.Owned();
  for (int32_t i = 0; i < m_Mesh.corners.Count(); ++i) corners[i].normal = 0;
}

// Has to run last: the views take raw pointers and counts, and a later resize can move the storage
// under them.
void CI3DFigure::ResetGeometry() {
  m_Positions.Set(m_Mesh.positions.GetData(), m_Mesh.PositionBlockCount());
  m_Normals.Set(m_Mesh.normals.GetData(), m_Mesh.NormalBlockCount());
  m_TexCoords.Set(m_Mesh.texCoords.Data(), m_Mesh.texCoords.Count());
  m_Corners.Set(m_Mesh.corners.Data(), m_Mesh.corners.Count());
  m_Pairs.Set(m_Mesh.pairs.Data(), m_Mesh.pairs.Count());
  m_Indices.Set(m_Mesh.indices.Data(), m_Mesh.indices.Count());
  m_Diffuse.SetSize(m_Normals.count * 4);
  m_Specular.SetSize(m_Normals.count * 4);
  // The drawing culls by the bounds: they follow the built positions.
  m_Volume = SBoundingVolume{};
  RecomputeBounds();
}

// Texel rows count downwards and v upwards, hence 1 - y: texel (64, 64) gives (0.25, 0.75).
void CI3DFigure::SetTexel(int32_t i, float x, float y) {
  m_Mesh.texCoords.Owned()[i] = {x * kTexel, 1.0f - y * kTexel};
}

// Adds to the stored values, so it runs once, after the last SetTexel; a second run would make it
// a whole texel. (0.25, 0.75) becomes (0.251953125, 0.748046875).
void CI3DFigure::ShiftHalfTexel() {
  SFigTexCoord* uv = m_Mesh.texCoords.Owned();
  for (int32_t i = 0; i < m_Mesh.texCoords.Count(); ++i) {
    uv[i].u += kHalfTexel;
    uv[i].v -= kHalfTexel;
  }
}

// The order top-left, bottom-left, top-right, bottom-right is what the builders' corners and
// triangles rely on. The count becomes four, dropping any further coordinates.
void CI3DFigure::SetTexelRect(float texLeft, float texTop, float texRight, float texBottom) {
  SetUVCount(4);
  SetTexel(0, texLeft, texTop);
  SetTexel(1, texLeft, texBottom);
  SetTexel(2, texRight, texTop);
  SetTexel(3, texRight, texBottom);
}

void CI3DFigure::SetPosition(int32_t i, float x, float y) {
  float* block = m_Mesh.positions.GetData() + (i / 4) * 16;
  block[i % 4] = x;
  block[4 + i % 4] = y;
}

void CI3DFigure::SetCorner(int32_t i, int32_t position, int32_t texCoord) {
  m_Mesh.corners.Owned()[i] = {uint16_t(position), 0, uint16_t(texCoord)};
}

// The arguments number corners, not positions. The casts drop high bits silently, so the builders
// with variable counts check against kMaxIndex first.
void CI3DFigure::SetTriangle(int32_t i, int32_t a, int32_t b, int32_t c) {
  uint16_t* indices = m_Mesh.indices.Owned() + 3 * i;
  indices[0] = uint16_t(a);
  indices[1] = uint16_t(b);
  indices[2] = uint16_t(c);
}

void CI3DFigure::BuildQuad(float depth, float scale, float left, float top, float right, float bottom, int32_t texLeft,
                           int32_t texTop, int32_t texRight, int32_t texBottom) {
  // A mirrored picture reads the texel columns to the left of its bounds.
  if (texLeft > texRight) {
    // Texels 64 to 0 become 63 to -1.
    --texLeft;
    --texRight;
  }
  const float w = right - left, h = bottom - top;
  BeginGeometry();
  SetCornerCount(4);
  for (int32_t i = 0; i < 4; ++i) SetCorner(i, i, i);
  SetTexelRect(float(texLeft), float(texTop), float(texRight), float(texBottom));
  SetIndexCount(6);
  SetTriangle(0, 0, 1, 2);
  SetTriangle(1, 1, 3, 2);
  SetPositionBlockCount(1);
  SetPosition(0, -w / 2 / scale, -h / 2 / scale);
  SetPosition(1, -w / 2 / scale, h / 2 / scale);
  SetPosition(2, w / 2 / scale, -h / 2 / scale);
  SetPosition(3, w / 2 / scale, h / 2 / scale);
  PlaceAtMiddle(left, top, right, bottom, depth);
  SetReferenceScale(depth, scale);
  ShiftHalfTexel();
  ResetGeometry();
}

void CI3DFigure::BuildTiles(float depth, float scale, float left, float top, float right, float bottom, int32_t texLeft,
                            int32_t texTop, int32_t texRight, int32_t texBottom, int32_t columns, int32_t rows) {
  BeginGeometry();
  // Counted in 64 bits so that large arguments cannot overflow before the check: 128 x 128 cells
  // need 65536 corners and are refused, 127 x 129 need 65532 and pass.
  const int64_t points = (int64_t(columns) + 1) * (int64_t(rows) + 1);
  const int64_t cells = int64_t(columns) * int64_t(rows);
  if (columns <= 0 || rows <= 0 || points > kMaxIndex || 4 * cells > kMaxIndex) {
    ResetGeometry();
    return;
  }
  const float w = right - left, h = bottom - top;
  SetCornerCount(int32_t(4 * cells));
  for (int32_t j = 0; j < rows; ++j)
    for (int32_t i = 0; i < columns; ++i) {
      // k numbers the cell, g its top-left grid point. Cells share points but not corners, as one
      // point shows a different texel in each cell. With 3 columns, cell (1, 1) has k = 4 and g =
      // 5, so corners 16 to 19 use points 5, 9, 6 and 10.
      const int32_t k = j * columns + i, g = j * (columns + 1) + i;
      SetCorner(4 * k, g, 0);
      SetCorner(4 * k + 1, g + columns + 1, 1);
      SetCorner(4 * k + 2, g + 1, 2);
      SetCorner(4 * k + 3, g + columns + 2, 3);
    }
  SetTexelRect(float(texLeft), float(texTop), float(texRight), float(texBottom));
  SetIndexCount(int32_t(6 * cells));
  for (int32_t k = 0; k < int32_t(cells); ++k) {
    SetTriangle(2 * k, 4 * k, 4 * k + 1, 4 * k + 2);
    SetTriangle(2 * k + 1, 4 * k + 1, 4 * k + 3, 4 * k + 2);
  }
  // The first point is the origin, so slots left over in the last block coincide with it and do
  // not widen the bounds.
  SetPositionBlockCount(int32_t((points + 3) / 4));
  for (int32_t j = 0; j <= rows; ++j)
    for (int32_t i = 0; i <= columns; ++i)
      SetPosition(j * (columns + 1) + i, float(i) * w / float(columns) / scale, float(j) * h / float(rows) / scale);
  SetScreenPosition(left, top, depth);
  SetReferenceScale(depth, scale);
  ShiftHalfTexel();
  ResetGeometry();
}

void CI3DFigure::BuildStrip(float depth, float scale, float left, float top, float right, float bottom, float width,
                            int32_t texLeft, int32_t texTop, int32_t texRight, int32_t texBottom) {
  const float hw = (right - left) / 2, hh = (bottom - top) / 2;
  const float iw = hw - width, ih = hh - width;
  BeginGeometry();
  SetCornerCount(16);
  // Even positions are outer, odd ones inner, so side b takes the pair of its own corner and that
  // of the next; the modulo closes the band, side 3 using 6, 7, 0 and 1.
  for (int32_t b = 0; b < 4; ++b)
    for (int32_t i = 0; i < 4; ++i) SetCorner(4 * b + i, (2 * b + i) % 8, i);
  SetTexelRect(float(texLeft), float(texTop), float(texRight), float(texBottom));
  SetIndexCount(24);
  for (int32_t b = 0; b < 4; ++b) {
    SetTriangle(2 * b, 4 * b, 4 * b + 1, 4 * b + 2);
    SetTriangle(2 * b + 1, 4 * b + 1, 4 * b + 3, 4 * b + 2);
  }
  SetPositionBlockCount(2);
  // Outer and inner point of each corner, clockwise from the top-left.
  const float outer[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  const float inner[4][2] = {{-iw, -ih}, {iw, -ih}, {iw, ih}, {-iw, ih}};
  for (int32_t c = 0; c < 4; ++c) {
    SetPosition(2 * c, outer[c][0] / scale, outer[c][1] / scale);
    SetPosition(2 * c + 1, inner[c][0] / scale, inner[c][1] / scale);
  }
  PlaceAtMiddle(left, top, right, bottom, depth);
  SetReferenceScale(depth, scale);
  ShiftHalfTexel();
  ResetGeometry();
}

void CI3DFigure::BuildFrame(float depth, float scale, float left, float top, float right, float bottom, float width,
                            int32_t texLeft, int32_t texTop, int32_t texRight, int32_t texBottom) {
  const float w = right - left, h = bottom - top;
  const float hw = w / 2, hh = h / 2, iw = hw - width, ih = hh - width;
  BeginGeometry();
  SetCornerCount(8);
  for (int32_t i = 0; i < 8; ++i) SetCorner(i, i, i);
  // A rectangle without width or height has no inset to map.
  const float insetU = w != 0 ? width * float(texRight - texLeft) / w : 0.0f;
  const float insetV = h != 0 ? width * float(texBottom - texTop) / h : 0.0f;
  SetTexelRect(float(texLeft), float(texTop), float(texRight), float(texBottom));
  // Grows the outer four to eight; SetTexelRect after this would cut them again. The inset is
  // proportional: width 10 on 200 units showing 64 texels gives 3.2 texels.
  SetUVCount(8);
  SetTexel(4, float(texLeft) + insetU, float(texTop) + insetV);
  SetTexel(5, float(texLeft) + insetU, float(texBottom) - insetV);
  SetTexel(6, float(texRight) - insetU, float(texTop) + insetV);
  SetTexel(7, float(texRight) - insetU, float(texBottom) - insetV);
  // Corners 0 to 3 are the outer ring and 4 to 7 the inner. Each two triangles form a side, in the
  // order top, right, bottom, left, and the middle stays open.
  static constexpr int32_t kTriangles[8][3] = {{0, 4, 2}, {4, 6, 2}, {2, 6, 3}, {6, 7, 3},
                                               {3, 7, 1}, {7, 5, 1}, {1, 5, 0}, {5, 4, 0}};
  SetIndexCount(24);
  for (int32_t t = 0; t < 8; ++t) SetTriangle(t, kTriangles[t][0], kTriangles[t][1], kTriangles[t][2]);
  SetPositionBlockCount(2);
  const float extents[2][2] = {{hw, hh}, {iw, ih}};
  for (int32_t ring = 0; ring < 2; ++ring) {
    const float x = extents[ring][0] / scale, y = extents[ring][1] / scale;
    SetPosition(4 * ring, -x, -y);
    SetPosition(4 * ring + 1, -x, y);
    SetPosition(4 * ring + 2, x, -y);
    SetPosition(4 * ring + 3, x, y);
  }
  PlaceAtMiddle(left, top, right, bottom, depth);
  SetReferenceScale(depth, scale);
  ShiftHalfTexel();
  ResetGeometry();
}

void CI3DFigure::BuildDisc(float depth, float scale, float centreX, float centreY, float radius, int32_t count,
                           int32_t texCentreX, int32_t texCentreY, int32_t texRadius) {
  BeginGeometry();
  if (count <= 0 || count > kMaxIndex) {
    ResetGeometry();
    return;
  }
  SetCornerCount(count);
  SetUVCount(count);
  for (int32_t j = 0; j < count; ++j) {
    const float a = 2.0f * kPi * float(j) / float(count);
    SetCorner(j, j, j);
    SetTexel(j, float(texCentreX) + float(texRadius) * std::cos(a), float(texCentreY) + float(texRadius) * std::sin(a));
  }
  SetIndexCount(3 * std::max(count - 2, 0));
  // The fan starts at corner 0. Angles grow clockwise on the screen, so j + 1 comes before j to
  // keep the winding of the quads: five corners give (0, 2, 1), (0, 3, 2) and (0, 4, 3).
  for (int32_t j = 1; j <= count - 2; ++j) SetTriangle(j - 1, 0, j + 1, j);
  SetPositionBlockCount((count + 3) / 4);
  for (int32_t j = 0; j < count; ++j) {
    const float a = 2.0f * kPi * float(j) / float(count);
    SetPosition(j, radius / scale * std::cos(a), radius / scale * std::sin(a));
  }
  SetScreenPosition(centreX, centreY, depth);
  SetReferenceScale(depth, scale);
  ShiftHalfTexel();
  ResetGeometry();
}

void CI3DFigure::BuildRing(float depth, float scale, float centreX, float centreY, float outerRadius, int32_t count,
                           float width, int32_t texLeft, int32_t texTop, int32_t texRight, int32_t texBottom) {
  BeginGeometry();
  if (count <= 0 || 4 * int64_t(count) > kMaxIndex) {
    ResetGeometry();
    return;
  }
  const int32_t points = 2 * count;
  SetCornerCount(4 * count);
  // Segments share end points but not corners, since each shows the whole texel rectangle. The
  // modulo joins the last to the first: with count 4, segment 3 uses points 6, 7, 0 and 1.
  for (int32_t i = 0; i < count; ++i)
    for (int32_t c = 0; c < 4; ++c) SetCorner(4 * i + c, (2 * i + c) % points, c);
  SetTexelRect(float(texLeft), float(texTop), float(texRight), float(texBottom));
  SetIndexCount(6 * count);
  for (int32_t i = 0; i < count; ++i) {
    SetTriangle(2 * i, 4 * i, 4 * i + 1, 4 * i + 2);
    SetTriangle(2 * i + 1, 4 * i + 1, 4 * i + 3, 4 * i + 2);
  }
  SetPositionBlockCount((points + 3) / 4);
  const float outer = outerRadius / scale, inner = (outerRadius - width) / scale;
  for (int32_t i = 0; i < count; ++i) {
    const float a = 2.0f * kPi * float(i) / float(count);
    SetPosition(2 * i, outer * std::cos(a), outer * std::sin(a));
    SetPosition(2 * i + 1, inner * std::cos(a), inner * std::sin(a));
  }
  SetScreenPosition(centreX, centreY, depth);
  SetReferenceScale(depth, scale);
  ShiftHalfTexel();
  ResetGeometry();
}

// Point a is the origin, and the other two are stored relative to it. Corner 3 is in no triangle;
// its position fills the block and coincides with a, so it does not widen the bounds.
void CI3DFigure::BuildTriangle(float depth, float scale, float ax, float ay, float bx, float by, float cx, float cy,
                               float au, float av, float bu, float bv, float cu, float cv) {
  BeginGeometry();
  SetCornerCount(4);
  for (int32_t i = 0; i < 4; ++i) SetCorner(i, i, i);
  SetUVCount(4);
  SetTexel(0, au, av);
  SetTexel(1, bu, bv);
  SetTexel(2, cu, cv);
  SetTexel(3, 0, 0);
  SetIndexCount(3);
  SetTriangle(0, 0, 1, 2);
  SetPositionBlockCount(1);
  SetPosition(0, 0, 0);
  SetPosition(1, (bx - ax) / scale, (by - ay) / scale);
  SetPosition(2, (cx - ax) / scale, (cy - ay) / scale);
  SetPosition(3, 0, 0);
  SetScreenPosition(ax, ay, depth);
  SetReferenceScale(depth, scale);
  ShiftHalfTexel();
  ResetGeometry();
}
