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
