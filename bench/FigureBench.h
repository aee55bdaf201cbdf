/*
 * Builds a figure description in memory, so that benchmarks need no art files; positions and
 * bounds are given once per variant, while normals, texture coordinates and triangles are shared
 * by them all.
 */
#pragma once
// The part figure the figure benchmarks read.
#include <vector>

#include "tools/FigureFiles.h"

// A 64-vertex, 32-triangle part with `variants` variants.
inline SFigDesc PartDesc(int variants) {
  SFigDesc desc;
  for (int v = 0; v < variants; ++v) {
    std::vector<Vec3> vertices;
    for (int i = 0; i < 64; ++i) vertices.push_back({float(i % 8) + 0.1f * float(v), float(i / 8), float(v)});
    desc.positions.push_back(vertices);
    desc.bounds.push_back({});
  }
  desc.normals.assign(64, {0, 0, 1, 0});
  for (int i = 0; i < 64; ++i) desc.texCoords.push_back({float(i % 8) / 8, float(i / 8) / 8});
  for (uint16_t i = 0; i < 64; ++i) desc.corners.push_back({i, i, i});
  for (uint16_t i = 0; i < 64; ++i) desc.pairs.push_back({i, i});
  // The modulo wraps the last triangle: t = 31 takes 62, 63 and 0.
  for (uint16_t t = 0; t < 32; ++t)
    for (uint16_t k = 0; k < 3; ++k) desc.indices.push_back(uint16_t((t * 2 + k) % 64));
  return desc;
}
