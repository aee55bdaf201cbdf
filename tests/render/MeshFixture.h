#pragma once
// A screen-aligned quad mesh and the matrices that put game positions on the
// pixels they name, for tests of the device's mesh paths on the recording
// and the OpenGL devices.
#include <cstdint>
#include <vector>

#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"

namespace meshtest {

// Stack 1 the identity (positions are pixels already) and stack 2 the clip
// space of a width x height screen, so that both mesh paths land a position
// on the same pixel.
inline void PixelStacks(CDXGeometryProcessor& gp, int32_t width, int32_t height) {
  gp.ClearStacks();
  gp.GetPipeline()->SetViewportSize(width, height);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  gp.PushMatrix(identity, CDXGeometryProcessor::kStackScreen);
  const float hw = float(width / 2), hh = float(height / 2);
  const float clip[16] = {1 / hw, 0, 0, -1, 0, -1 / hh, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
  gp.PushMatrix(clip, CDXGeometryProcessor::kStackClip);
}

// One quad (x0, y0) - (x1, y1) at depth z: positions in one block, four
// corners naming position, colour and texture coordinate i, two triangles
// running clockwise on the screen.
struct SQuadMesh {
  float positions[16];
  uint32_t diffuse[4];
  uint32_t specular[4];
  float texCoords[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  uint16_t corners[12] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
  uint16_t indices[6] = {0, 1, 2, 0, 2, 3};

  SQuadMesh(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f)
      : positions{x0, x1, x1, x0, y0, y0, y1, y1, z, z, z, z, 1, 1, 1, 1},
        diffuse{colour, colour, colour, colour},
        specular{0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u} {}

  SMeshDesc Desc(uint32_t flags) {
    SMeshDesc mesh;
    mesh.positions = positions;
    mesh.positionBlockCount = 1;
    mesh.colourCount = 4;
    mesh.diffuse = diffuse;
    mesh.specular = specular;
    mesh.texCoords = texCoords;
    mesh.texCoordCount = 4;
    mesh.corners = corners;
    mesh.cornerCount = 4;
    mesh.indices = indices;
    mesh.indexCount = 6;
    mesh.flags = flags;
    return mesh;
  }
};

}  // namespace meshtest
