#pragma once
// The pre-transformed vertices every 3D drawing hands to the device. Their
// byte layout is what the device reads, so it is fixed and asserted.
#include <cstddef>
#include <cstdint>

// Vertex format codes of the two layouts (position with reciprocal w,
// diffuse, specular, and one texture set for the larger).
constexpr uint32_t kFVFTLVertex = 0x1C4;
constexpr uint32_t kFVFTLLineVertex = 0xC4;

// 32 bytes: screen x, y in pixels, z in 0..1, reciprocal w; colours as
// 0xAARRGGBB (stored B, G, R, A in memory); texture coordinates. The fog
// factor travels in the specular colour's alpha (255 = no fog).
struct STLVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  uint32_t specular;
  float u, v;
};

// 24 bytes: the same without texture coordinates (lines, flat rectangles).
struct STLLineVertex {
  float x, y, z, rhw;
  uint32_t diffuse;
  uint32_t specular;
};

static_assert(sizeof(STLVertex) == 32);
static_assert(offsetof(STLVertex, rhw) == 12);
static_assert(offsetof(STLVertex, diffuse) == 16);
static_assert(offsetof(STLVertex, specular) == 20);
static_assert(offsetof(STLVertex, u) == 24);
static_assert(offsetof(STLVertex, v) == 28);
static_assert(sizeof(STLLineVertex) == 24);
static_assert(offsetof(STLLineVertex, diffuse) == 16);
static_assert(offsetof(STLLineVertex, specular) == 20);
