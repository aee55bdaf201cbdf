#pragma once
// CDXGeometryProcessor: the transform-and-lighting library, sixteen matrix
// stacks, the matrices the renderer builds, and the test of bounds against
// the view volume. Matrices are sixteen floats row by row for column vectors
// (a point is M (x, y, z, 1), translation in the fourth column); the library
// and the device receive them transposed.
//
// Also here: the screen-space clipper that cuts pre-transformed triangles to
// the screen (the particle drawing uses it).
#include <cstdint>
#include <vector>

#include "foundation/Quaternion.h"
#include "foundation/Vector.h"
#include "platform/Display.h"
#include "render/BoundingVolume.h"
#include "render/DXBase.h"
#include "render/TLPipeline.h"
#include "render/Vertex.h"

// A point transformed without division: (x, y, z, w).
struct SVec4 {
  float x, y, z, w;
};

class CDXGeometryProcessor : public CDXBase {
 public:
  static constexpr int32_t kStackCount = 16;
  // The room each stack is made with; deeper pushes log an overflow line and
  // the stack grows, so callers that pop their own pushes stay balanced.
  static constexpr int32_t kStackRoom = 48;

  // The stacks' roles, as the renderer sets them up.
  enum EStack : int32_t {
    kStackScreenAll = 0,         // S F P (and the view), kept beside 1
    kStackScreen = 1,            // S F P (and the view): draws with screen output
    kStackClip = 2,              // F P (and the view): clip codes and bounds tests
    kStackObject = 3,            // object-to-world of the object being drawn
    kStackClipAll = 5,           // F P (and the view), kept beside 2
    kStackProjection = 6,        // P
    kStackFlipY = 7,             // F
    kStackScreenMapping = 8,     // S
    kStackView = 9,              // the camera's view matrix
    kStackShadow = 10,           // map-object shadow matrices
    kStackProjectedShadow = 14,  // the client world's projected shadows
  };

  // With the transform library found in that folder. The library is a
  // module of this program, so the folder only names where the game would
  // look for it.
  explicit CDXGeometryProcessor(const char* libraryFolder);
  // With a given library (tests hand in their own).
  explicit CDXGeometryProcessor(ITLPipeline* pipeline);
  ~CDXGeometryProcessor() override;

  ITLPipeline* GetPipeline() const { return m_pPipeline; }

  // On an empty stack the matrix is copied in; otherwise the new top is the
  // previous top times the matrix (the new matrix applies first).
  void PushMatrix(const float matrix[16], int32_t stack);
  // Nothing on an empty stack.
  void PopMatrix(int32_t stack);
  // The top of a stack; the identity for an empty one.
  const float* GetTop(int32_t stack) const;
  int32_t GetDepth(int32_t stack) const { return m_Stacks[stack].depth; }
  // Empties every stack (a new viewport rebuilds them).
  void ClearStacks();

  // All zero but (0,0) = c, (1,1) = c aspect, (2,2) = s far / (far - near),
  // (2,3) = -near (2,2), (3,2) = s with c, s the cosine and sine of fov / 2.
  static void MakeProjection(float out[16], float fov, float aspect, float nearZ, float farZ);
  // Pixels from the flipped clip space: halves of the integer width and
  // height (shifted, as integers); the rectangle's left and top are not added.
  static void MakeScreenMatrix(float out[16], const plat::Rect& rect);
  static void MakeFlipY(float out[16]);
  // The inverse of the rigid transform of a world position and orientation:
  // rows 0-2 the orientation's rotated x, y and z axes, each with
  // -(axis . position) in the fourth column. The camera's view matrix.
  static void MakeViewMatrix(float out[16], const Vec3& worldPosition, const CQuaternion& worldOrientation);
  // Projects points along the light direction onto z = 0 (map-object
  // shadows). A light in the ground plane (no z) projects straight down.
  static void MakeShadowMatrix(float out[16], const Vec3& lightDirection);
  // matrix (x, y, z, 1).
  static SVec4 TransformPoint(const float matrix[16], const Vec3& point);
  static void Multiply(float out[16], const float a[16], const float b[16]);
  static void Transpose(float out[16], const float matrix[16]);

  // The bounds against the view volume (the top of stack 2): 0 inside,
  // 1 crossing, 2 outside.
  int ClassifyBounds(const SBoundingVolume& volume) const;
  // Positions (blocks of four) to four floats and a clip code each, by the
  // bounds (none: as for crossing bounds). Inside: screen positions through
  // the top of stack 1, result 0. Crossing: through the top of stack 2 with
  // clip codes, the library's result (0 screen positions, 1 clip space).
  // Outside: 2 and nothing is written.
  int TransformVertices(const float* blocks, float* out, uint8_t* codes, int32_t blockCount,
                        const SBoundingVolume* volume);
  // The same over indexed input: output i is position indices[i].
  int TransformIndexedVertices(const float* blocks, int32_t blockCount, const uint16_t* indices, int32_t indexCount,
                               float* out, uint8_t* codes, const SBoundingVolume* volume);

  // The top of a stack transposed, as the library and the device take it.
  void GetTopTransposed(int32_t stack, float out[16]) const;

 private:
  struct SMatrix {
    alignas(32) float m[16];
  };
  struct SStack {
    std::vector<SMatrix> matrices;
    int32_t depth = 0;
  };
  void InitStacks();
  // Classifies the bounds, then runs inside (with the top of stack 1) or
  // crossing (with the top of stack 2, answering the library's result).
  template <class Inside, class Crossing>
  int TransformByBounds(const SBoundingVolume* volume, Inside inside, Crossing crossing) const;

  ITLPipeline* m_pPipeline = nullptr;
  SStack m_Stacks[kStackCount];
};

// The vertex at t along a to b: positions, reciprocal w and texture
// coordinates linearly, each colour byte as a + round(t (b - a)).
STLVertex LerpTLVertex(const STLVertex& a, const STLVertex& b, float t);

// Cuts one triangle of pre-transformed vertices (indices triangle[0..2],
// clip codes by vertex index) to the screen 0 < x <= width, 0 < y <= height,
// 0 < z <= 1. New vertices are appended at *vertexCount while they fit in
// vertexRoom; the triangles are appended to indicesOut at *indexCount while
// they fit in indexRoom. Result: -1 all outside one plane (nothing added),
// 0 all inside (the three indices added), 1 clipped (a fan of the polygon).
int ClipPolygonToFrustum(STLVertex* vertices, int32_t* vertexCount, int32_t vertexRoom, const uint16_t triangle[3],
                         const uint8_t* codes, float width, float height, uint16_t* indicesOut, int32_t* indexCount,
                         int32_t indexRoom);
