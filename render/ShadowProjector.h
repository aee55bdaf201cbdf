#pragma once
// The projected-texture clipper: turns world triangles into the textured
// triangles of a picture projected along a direction onto them (an object's
// shadow cast onto the ground and the figures below it). The caller sets the
// projection up once (Begin), feeds triangles, and draws the three output
// arrays after Finish. Each triangle is mapped to picture coordinates (u, v)
// and cut against five planes: a near plane and the picture's four edges.
#include <cstdint>

#include "foundation/AArray.h"
#include "foundation/Vector.h"
#include "render/PositionBlock.h"

class CShadowProjector {
 public:
  // Vertices appended per Begin at most: indices are 16-bit.
  static constexpr int32_t kMaxVertices = 65536;

  CShadowProjector() = default;

  // Sets a projection up and empties the three outputs. The quad's corner k
  // is lane k of the block; u runs from corner 3 (0) to corner 2 (1), v from
  // corner 3 (0) to corner 0 (1). The near plane lies 0.33 x size behind the
  // point, seen along the direction.
  void Begin(CAArray<SPositionBlock>* positions, CAArray<STexCoord>* texCoords, CAArray<uint16_t>* indices,
             const SPositionBlock& quad, const Vec3& direction, const Vec3& point, float size);
  // Whether a sphere can reach the picture (the near plane plays no part).
  bool MayTouch(const Vec3& centre, float radius) const;
  // Makes room for n more triangles.
  void Reserve(int32_t n);
  // Maps, clips and appends one triangle. The outputs grow when the room
  // Reserve made runs out; a triangle that would pass kMaxVertices is dropped.
  void AddTriangle(const Vec3& p0, const Vec3& p1, const Vec3& p2);
  // The same from records whose first three floats are x, y, z.
  void AddTriangleFromVertices(const float* v0, const float* v1, const float* v2);
  // Trims the outputs (the last position block's spare lanes repeat vertex 0)
  // and lets go of them.
  void Finish();

  int32_t GetVertexCount() const { return m_VertexCount; }
  int32_t GetIndexCount() const { return m_IndexCount; }
  // Triangles dropped at the vertex limit since Begin.
  int32_t GetDroppedCount() const { return m_Dropped; }

  // The projection, kept after Finish until the next Begin. The terrain reads
  // the height step (the horizontal shift per unit of height along the
  // direction) and the origin to find the cells under the quad.
  Vec3 m_UAxis = {0, 0, 0};
  Vec3 m_VAxis = {0, 0, 0};
  Vec3 m_Direction = {0, 0, 0};
  Vec3 m_Origin = {0, 0, 0};
  Vec3 m_HeightStep = {0, 0, 0};
  Vec3 m_Point = {0, 0, 0};
  float m_UOffset = 0, m_VOffset = 0, m_NearOffset = 0;
  float m_UScale = 0, m_VScale = 0;

 private:
  // x, y, z, u, v.
  struct SWorkVertex {
    float x, y, z, u, v;
  };
  struct STriangle {
    SWorkVertex v[3];
  };

  SWorkVertex Map(float x, float y, float z) const;
  void Clip(int stage, STriangle& triangle);
  void Append(const STriangle& triangle);

  CAArray<SPositionBlock>* m_Positions = nullptr;
  CAArray<STexCoord>* m_TexCoords = nullptr;
  CAArray<uint16_t>* m_Indices = nullptr;
  int32_t m_VertexCount = 0;
  int32_t m_IndexCount = 0;
  int32_t m_Dropped = 0;
};
