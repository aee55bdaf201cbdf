#pragma once
// The records callers build for the renderer's draw operations: 3D line
// strips, lightning strips, particles and screen points.
#include <cstdint>

#include "foundation/AArray.h"
#include "foundation/Vector.h"

class CDXGeometryProcessor;
class CDXDirect3D;

// A 3D line strip (a figure's debug box and the like). Positions are kept in
// blocks of four points (x0..x3, y0..y3, z0..z3, w0..w3).
struct SLineStrip3D {
  struct SBlock {
    float x[4], y[4], z[4], w[4];
  };

  int32_t m_Marker = -1;  // set to -1 by the builders
  CAArray<SBlock> m_Blocks;
  int32_t m_Count = 0;
  uint32_t m_Colour = 0;  // 0x00RRGGBB
  int32_t m_Extra = 0;

  // Stores the point at the end (w 1), fills the rest of its block with
  // copies of it, and answers the new count.
  int32_t AddPoint(const Vec3& point);
  // Draws the strip when every point lies inside the view; else nothing.
  bool Draw(CDXGeometryProcessor* processor, CDXDirect3D* device) const;
};

// A lightning strip, passed by value.
struct SLightningStrip {
  // Draw modes: 0 transform without clip codes, 1 with clip codes, 2 none.
  static constexpr int32_t kTransform = 0;
  static constexpr int32_t kTransformClip = 1;
  static constexpr int32_t kNone = 2;

  const float* points = nullptr;  // four floats a point
  int32_t pointCount = 0;
  float halfWidth = 1.0f;
  int32_t mode = kTransform;
  float uLength = 0.0f;
  float vStart = 0.0f;
  float vLength = 1.0f;
};

// The texture rectangle of a particle.
struct SParticleTexRect {
  float u0, v0, u1, v1;
};

// One particle to draw: its colour and texture rectangle (the position list
// travels beside it, four floats a particle: x, y, z, size).
struct SParticleToDraw {
  uint32_t diffuse = 0;  // 0xAARRGGBB
  const SParticleTexRect* rect = nullptr;
};

// A point on the screen in pixels.
struct SScreenPoint {
  int32_t x, y;
};

// Particles are drawn in batches of this many.
constexpr int32_t kParticleBatch = 511;

// The draw operations on a device and its geometry processor (the
// renderer's operations hand them its own).
namespace drawops {

// The strip through the top of stack 2, in its colour, only when every point
// lies inside the view.
bool DrawLineStrip(CDXGeometryProcessor& processor, CDXDirect3D& device, const SLineStrip3D& strip);
// A band of textured quads along the points, its ends transparent, added
// onto the frame (source alpha, one).
bool DrawLightningStrip(CDXGeometryProcessor& processor, CDXDirect3D& device, const SLightningStrip& strip);
// Camera-facing quads in batches; unless additive, each batch sorted from
// the farthest; clipped to the screen when they cross its edge.
bool DrawParticles(CDXGeometryProcessor& processor, CDXDirect3D& device, bool additive, const float* positions,
                   const SParticleToDraw* particles, int32_t count);
// The flat green frame of a triangle 0.3 above the point, pointing along
// the direction (x and y of side and direction only).
bool DrawGroundArrow(CDXDirect3D& device, const Vec3& point, float size, const Vec3& side, const Vec3& direction);
// A black rectangle of that opacity (-1: opaque), with a white outline
// when asked; 0 when x2 < x1 or y2 < y1.
int FillRect(CDXDirect3D& device, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t alpha, bool outline);
// A line strip through the points in the colour; 0 with fewer than 2.
int DrawPolyline(CDXDirect3D& device, const SScreenPoint* points, int32_t count, uint32_t colour);
// The texture bound to stage 0 over width x height pixels from (x, y),
// texel (0, 0) at (x, y).
bool DrawSpriteQuad(CDXDirect3D& device, float x, float y, float width, float height);

}  // namespace drawops
