#pragma once
// The figure the figure fuzz targets' seeds are made from: five vertices,
// two normal blocks, three texture coordinates, three triangles, two pairs
// (and a skipped record in the headerless layout).
#include <vector>

#include "tools/FigureFiles.h"

inline SFigDesc FuzzFigure(int variants) {
  SFigDesc desc;
  for (int k = 0; k < variants; ++k) {
    desc.positions.push_back({{0, 0, float(k)}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 2, 0}});
    desc.bounds.push_back({{0.5f, 1, 0}, {-0.5f, -1, 0}, {0.5f, 1, float(k)}, 1.2f});
  }
  desc.normals = {{0, 0, 1, 0}, {0, 0, 1, 0}};
  desc.texCoords = {{0, 0}, {1, 0}, {1, 1}};
  desc.corners = {{0, 0, 0}, {1, 1, 1}, {2, 1, 2}, {3, 0, 0}, {4, 3, 1}};
  desc.indices = {0, 1, 2, 0, 2, 3, 2, 4, 3};
  desc.pairs = {{0, 0}, {4, 3}};
  desc.skippedRecords = 1;
  return desc;
}
