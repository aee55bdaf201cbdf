#pragma once
// What the environment effects (lightning, rain and snow) draw with: the
// renderer's texture, view test, matrices, transform library and draw
// operations, seen through one small interface so that the effects are
// tested on a recording renderer and drawn on the real one through an
// adaptor.
#include <cstdint>

#include "foundation/Vector.h"
#include "render/BoundingVolume.h"
#include "render/Vertex.h"

class CSkyFigure;
class ITLPipeline;

class IEnvironmentRenderer {
 public:
  // A camera-facing textured quad: its centre, size, colour (0xAARRGGBB)
  // and atlas rectangle, (u0, v0) at its top left corner.
  struct SParticle {
    Vec3 centre;
    float size;
    uint32_t colour;
    float u0, v0, u1, v1;
  };
  virtual ~IEnvironmentRenderer() = default;
  // Sets the named texture (loaded when needed) as texture 0; false when it cannot.
  virtual bool SetTexture(const char* name) = 0;
  // 0 inside, 1 crossing, 2 outside the view.
  virtual int ClassifyBounds(const SBoundingVolume& bounds) = 0;
  // Points of four floats (x, y, z, unused).
  virtual void DrawLightningStrip(const float* points, int count, float width, int mode, float uLength, float vStart,
                                  float vLength) = 0;
  // Drawn with additive blending or the normal one; false when the draw failed.
  virtual bool DrawParticles(bool additive, const SParticle* particles, int count) = 0;
  // The blend factors of the draws that follow (5, 2: additive; 5, 6: normal).
  virtual void SetAlphaBlend(int /*source*/, int /*destination*/) {}
  virtual Vec3 CameraPosition() = 0;
  // The transform library and the world-to-clip matrix of world stack 2's
  // top (transposed, as the library takes it).
  virtual ITLPipeline& Pipeline() = 0;
  virtual const float* WorldToClip() = 0;
  // An indexed triangle list of screen vertices.
  virtual bool DrawTLIndexed(STLVertex* vertices, int count, const uint16_t* indices, int indexCount) = 0;
  // A world-space mesh of one colour (the ground prints) with texture 0:
  // position blocks of four x, four y, four z and four w (vertex n is lane
  // n mod 4 of block n / 4), a (u, v) pair for every lane of every block
  // (spare lanes repeat vertex 0); transformed through world stack 2's top
  // and drawn at scale 1. False when the draw failed.
  virtual bool TransformAndDraw(const float* /*blocks*/, const float* /*texCoords*/, int /*vertexCount*/,
                                const uint16_t* /*indices*/, int /*indexCount*/, uint32_t /*diffuse*/,
                                uint32_t /*specular*/) {
    return true;
  }
  // The sky figure drawn alone (alpha 255, no screen rectangle) with texture
  // 0 under its matrix (rows for column vectors), pushed on world stacks 2
  // and 1 for the draw. False when the draw failed.
  virtual bool DrawSkyFigure(CSkyFigure& /*figure*/, const float /*matrix*/[16]) { return true; }
};
