#pragma once
// A figure listed by hand for the figure tests.
#include <vector>

#include "tools/FigureFiles.h"

namespace figtest {

// A unit quad in the z = 0 plane, listed by hand: four vertices, one normal
// block, four texture coordinates, four corners, two triangles, four pairs.
// Variant k moves every vertex by k in x and 10 k in z (so rows and variants
// are told apart), and its header bounds likewise.
inline SFigDesc Quad(int variants) {
  SFigDesc desc;
  desc.surfaceParam = 7;
  desc.surfaceKind = 13;
  const std::vector<Vec3> base = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  for (int k = 0; k < variants; ++k) {
    std::vector<Vec3> list;
    for (const Vec3& v : base) list.push_back({v.x + float(k), v.y, v.z + 10.0f * float(k)});
    desc.positions.push_back(list);
    SFigHeaderBounds b;
    b.centre = {0.5f + float(k), 0.5f, 10.0f * float(k)};
    b.min = {-0.5f, -0.5f - float(k), 0};
    b.max = {0.5f, 0.5f, float(k)};
    b.radius = 0.75f + float(k);
    desc.bounds.push_back(b);
  }
  desc.normals = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
  desc.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  desc.corners = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  desc.indices = {0, 1, 2, 0, 2, 3};
  desc.pairs = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  return desc;
}

}  // namespace figtest
