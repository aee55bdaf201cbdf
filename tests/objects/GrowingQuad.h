#pragma once
// A figure file for tests of sizes: a quad whose morph values scale it.
#include <cstdint>
#include <vector>

#include "foundation/Vector.h"
#include "tools/FigureFiles.h"

// A unit quad centred on the origin whose first morph value scales it up to
// twice its size, with its surface words and header bounds.
inline std::vector<uint8_t> GrowingQuad(int32_t kind = 0, int32_t param = 0) {
  SFigDesc desc;
  desc.surfaceKind = kind;
  desc.surfaceParam = param;
  for (int v = 0; v < 8; ++v) {
    const float h = (v & 1) ? 1.0f : 0.5f;
    desc.positions.push_back({{-h, -h, -h}, {h, -h, h}, {h, h, -h}, {-h, h, h}});
    desc.bounds.push_back({{0, 0, 0}, {-h, -h, -h}, {h, h, h}, VectorLength({h, h, h})});
  }
  desc.normals.assign(4, {0, 0, 1, 0});
  desc.texCoords.assign(4, {0, 0});
  desc.corners = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  desc.indices = {0, 1, 2, 0, 2, 3};
  return BuildFigFile(desc, '8');
}
