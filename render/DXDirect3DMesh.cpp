// The device's mesh paths: positions transformed (and clipped) in software by
// the geometry processor's library, assembled into pre-transformed vertices
// and drawn.
#include <algorithm>
#include <cfloat>
#include <memory>
#include <utility>

#include "platform/Crt.h"
#include "render/DXDirect3D.h"

namespace {

// A work array that only grows: the mesh paths run every frame, so the
// largest mesh seen sets the size once.
template <class T>
class CGrowBuffer {
 public:
  T* Reserve(size_t count) {
    if (count > m_Size) {
      m_Data = std::make_unique<T[]>(count);
      m_Size = count;
    }
    return m_Data.get();
  }

 private:
  std::unique_ptr<T[]> m_Data;
  size_t m_Size = 0;
};

// The process's one set of work buffers (only the main thread draws).
struct SMeshBuffers {
  CGrowBuffer<float> screen;         // four floats per position
  CGrowBuffer<uint8_t> codes;        // per position
  CGrowBuffer<STLVertex> vertices;   // per corner, ten times that when clipping
  CGrowBuffer<uint8_t> cornerCodes;  // per vertex of the clipped list
  CGrowBuffer<uint16_t> indices;     // the clipped triangle list
};
SMeshBuffers& Buffers() {
  static SMeshBuffers buffers;
  return buffers;
}

// One vertex per corner: the position by its position index (four floats),
// the colours by its colour index, the texture coordinates (shifted when a
// shift is set) by its texture-coordinate index.
void BuildCornerVertices(const SMeshDesc& mesh, const float* positions, STLVertex* out) {
  const bool shifted = mesh.uShift != 0 || mesh.vShift != 0;
  for (int32_t i = 0; i < mesh.cornerCount; ++i) {
    const uint16_t* corner = mesh.corners + 3 * size_t(i);
    const float* p = positions + 4 * size_t(corner[0]);
    const float* uv = mesh.texCoords + 2 * size_t(corner[2]);
    STLVertex& v = out[i];
    v.x = p[0];
    v.y = p[1];
    v.z = p[2];
    v.rhw = p[3];
    v.diffuse = mesh.diffuse[corner[1]];
    v.specular = mesh.specular[corner[1]];
    v.u = uv[0];
    v.v = uv[1];
    if (shifted) {
      v.u += mesh.uShift;
      v.v += mesh.vShift;
    }
  }
}

}  // namespace

void CDXDirect3D::SetGeometryProcessor(CDXGeometryProcessor* processor) { m_pGeometryProcessor = processor; }

bool CDXDirect3D::DrawTLIndexed(STLVertex* vertices, uint32_t count, const uint16_t* indices, uint32_t indexCount) {
  if (m_VertexFog) m_pGeometryProcessor->GetPipeline()->ApplyVertexFog(vertices, int32_t(count));
  return DrawIndexedPrimitive(plat::kPrimTriangleList, kFVFTLVertex, vertices, count, indices, indexCount, 0);
}

bool CDXDirect3D::DrawTLIndexedTwoPass(CDXDirectDrawSurface* texture1, CDXDirectDrawSurface* texture2, uint32_t type,
                                       uint32_t fvf, const void* vertices, uint32_t count, const uint16_t* indices,
                                       uint32_t indexCount, uint32_t flags) {
  SetTexture(0, texture1);
  if (!DrawIndexedPrimitive(type, fvf, vertices, count, indices, indexCount, flags)) return false;
  SetRenderState(plat::kRsSrcBlend, plat::kBlendSrcAlpha);
  SetRenderState(plat::kRsDestBlend, plat::kBlendInvSrcAlpha);
  SetRenderState(plat::kRsAlphaBlendEnable, 1);
  SetTexture(0, texture2);
  SetTextureStageState(0, plat::kTssTexCoordIndex, 0);
  return DrawIndexedPrimitive(type, fvf, vertices, count, indices, indexCount, flags);
}

namespace {

// The bounds of x and y of the points (of those whose clip code is 0, when
// codes are given), each rounded as the FPU does; point(i) gives x and y.
// Without any such point nothing was measured: the rectangle is all zero, as
// for a draw that records none. The untouched extremes would round to the
// most negative integer and make the rectangle reach the screen's corner,
// and so the object of an empty part would be picked far from where it is.
template <class Point>
plat::Rect ScreenBounds(int32_t count, const uint8_t* codes, Point point) {
  float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
  bool measured = false;
  for (int32_t i = 0; i < count; ++i) {
    if (codes != nullptr && codes[i] != 0) continue;
    const auto [x, y] = point(size_t(i));
    minX = std::min(minX, x);
    minY = std::min(minY, y);
    maxX = std::max(maxX, x);
    maxY = std::max(maxY, y);
    measured = true;
  }
  if (!measured) return {0, 0, 0, 0};
  return {plat::RoundToInt(minX), plat::RoundToInt(minY), plat::RoundToInt(maxX), plat::RoundToInt(maxY)};
}

}  // namespace

void CDXDirect3D::SetLastScreenRect(const STLVertex* vertices, int32_t count, const uint8_t* codes) {
  m_LastScreenRect =
      ScreenBounds(count, codes, [vertices](size_t i) { return std::pair(vertices[i].x, vertices[i].y); });
}

void CDXDirect3D::SetLastScreenRect(const float* positions, int32_t count, const uint8_t* codes) {
  m_LastScreenRect =
      ScreenBounds(count, codes, [positions](size_t i) { return std::pair(positions[4 * i], positions[4 * i + 1]); });
}

int CDXDirect3D::DrawMesh(const SMeshDesc& mesh) {
  return DrawMeshWith(mesh, [this](STLVertex* vertices, uint32_t count, const uint16_t* indices, uint32_t indexCount) {
    DrawWithEffect(plat::kPrimTriangleList, kFVFTLVertex, vertices, count, indices, indexCount, 0);
  });
}

int CDXDirect3D::DrawMeshTwoPass(CDXDirectDrawSurface* texture1, CDXDirectDrawSurface* texture2,
                                 const SMeshDesc& mesh) {
  return DrawMeshWith(mesh, [&](STLVertex* vertices, uint32_t count, const uint16_t* indices, uint32_t indexCount) {
    DrawTLIndexedTwoPass(texture1, texture2, plat::kPrimTriangleList, kFVFTLVertex, vertices, count, indices,
                         indexCount, 0);
  });
}

template <class Draw>
int CDXDirect3D::DrawMeshWith(const SMeshDesc& mesh, Draw draw) {
  ITLPipeline* pipeline = m_pGeometryProcessor->GetPipeline();
  SMeshBuffers& buffers = Buffers();
  const size_t positionCount = 4 * size_t(std::max(mesh.positionBlockCount, 0));
  float* screen = buffers.screen.Reserve(4 * positionCount);
  uint8_t* codes = buffers.codes.Reserve(positionCount);
  float m[16];
  int result = 0;
  if (mesh.flags & SMeshDesc::kClip) {
    m_pGeometryProcessor->GetTopTransposed(CDXGeometryProcessor::kStackClip, m);
    result = pipeline->TransformClip(m, mesh.positions, screen, codes, mesh.positionBlockCount);
  } else {
    m_pGeometryProcessor->GetTopTransposed(CDXGeometryProcessor::kStackScreen, m);
    pipeline->Transform(m, mesh.positions, screen, mesh.positionBlockCount);
  }
  if (result == 2) return 2;

  if (mesh.flags & SMeshDesc::kConstantColour) {
    // Unlit meshes take the ambient colour: the caller's colours are overwritten.
    for (int32_t i = 0; i < mesh.colourCount; ++i) {
      mesh.diffuse[i] = m_UnlitFillColor;
      mesh.specular[i] = uint32_t(mesh.alpha) << 24;
    }
  }

  const int32_t corners = std::max(mesh.cornerCount, 0);
  const int32_t indexCount = std::max(mesh.indexCount, 0);
  if (result == 0) {
    if (mesh.flags & SMeshDesc::kScreenRect) SetLastScreenRect(screen, int32_t(positionCount), nullptr);
    STLVertex* vertices = buffers.vertices.Reserve(size_t(corners));
    BuildCornerVertices(mesh, screen, vertices);
    if (m_VertexFog) pipeline->ApplyVertexFog(vertices, corners);
    draw(vertices, uint32_t(corners), mesh.indices, uint32_t(indexCount));
    return 1;
  }

  // Crossing: the library cuts the triangles, appending the new corners.
  const int32_t vertexRoom = 10 * corners, indexRoom = 10 * indexCount;
  STLVertex* vertices = buffers.vertices.Reserve(size_t(vertexRoom));
  uint8_t* cornerCodes = buffers.cornerCodes.Reserve(size_t(vertexRoom));
  uint16_t* clipped = buffers.indices.Reserve(size_t(indexRoom));
  BuildCornerVertices(mesh, screen, vertices);
  for (int32_t i = 0; i < corners; ++i) cornerCodes[i] = codes[mesh.corners[3 * size_t(i)]];
  int32_t vertexCount = corners, clippedCount = indexCount;
  pipeline->ClipTriangles(vertices, cornerCodes, mesh.indices, clipped, &vertexCount, &clippedCount, vertexRoom,
                          indexRoom);
  if (vertexCount == 0 || clippedCount == 0) {
    // Nothing left to draw: no rectangle of an earlier mesh stays behind.
    if (mesh.flags & SMeshDesc::kScreenRect) m_LastScreenRect = {0, 0, 0, 0};
    return 1;
  }
  pipeline->ProjectVertices(vertices, vertexCount);
  if (m_VertexFog) pipeline->ApplyVertexFog(vertices, vertexCount);
  if (mesh.flags & SMeshDesc::kScreenRect) SetLastScreenRect(vertices, vertexCount, cornerCodes);
  draw(vertices, uint32_t(vertexCount), clipped, uint32_t(clippedCount));
  return 1;
}

int CDXDirect3D::TransformAndDraw(const float* blocks, const float* texCoords, int32_t blockCount,
                                  const uint16_t* indices, int32_t indexCount, uint32_t diffuse, uint32_t specular,
                                  const SBoundingVolume* volume, float zScale) {
  SMeshBuffers& buffers = Buffers();
  const int32_t count = 4 * std::max(blockCount, 0);
  indexCount = std::max(indexCount, 0);
  float* screen = buffers.screen.Reserve(4 * size_t(count));
  uint8_t* codes = buffers.codes.Reserve(size_t(count));
  const int result = m_pGeometryProcessor->TransformVertices(blocks, screen, codes, blockCount, volume);
  if (result == 2) return 2;

  const int32_t room = result == 0 ? count : 10 * count;
  STLVertex* vertices = buffers.vertices.Reserve(size_t(room));
  for (int32_t i = 0; i < count; ++i) {
    const float* p = screen + 4 * size_t(i);
    vertices[i] = {p[0], p[1], p[2], p[3], diffuse, specular, texCoords[2 * size_t(i)], texCoords[2 * size_t(i) + 1]};
  }
  int32_t vertexCount = count, drawnIndices = indexCount;
  const uint16_t* drawn = indices;
  if (result != 0) {
    ITLPipeline* pipeline = m_pGeometryProcessor->GetPipeline();
    uint8_t* vertexCodes = buffers.cornerCodes.Reserve(size_t(room));
    std::copy(codes, codes + count, vertexCodes);
    uint16_t* clipped = buffers.indices.Reserve(10 * size_t(indexCount));
    pipeline->ClipTriangles(vertices, vertexCodes, indices, clipped, &vertexCount, &drawnIndices, room,
                            10 * indexCount);
    if (vertexCount == 0 || drawnIndices == 0) return 0;
    pipeline->ProjectVertices(vertices, vertexCount);
    drawn = clipped;
  }
  if (zScale != 1.0f)
    for (int32_t i = 0; i < vertexCount; ++i) vertices[i].z *= zScale;
  DrawWithEffect(plat::kPrimTriangleList, kFVFTLVertex, vertices, uint32_t(vertexCount), drawn, uint32_t(drawnIndices),
                 0);
  return 0;
}
