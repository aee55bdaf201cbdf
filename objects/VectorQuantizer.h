#pragma once
// Two small pieces of geometry of the map-object side, in 32-bit floats:
// - the vector quantizer, a median cut over quantized values that reduces a
//   list of triples to at most 2^levels representatives (the map-object
//   reader gives the plain objects of one figure at most four distinct
//   visual parameter sets this way);
// - the plane of a mesh triangle: its unit normal and distance.
#include <cstdint>
#include <vector>

#include "foundation/Vector.h"

// A distinct quantized value and how many inputs had it.
struct SWeightedPoint {
  float x, y, z;
  int32_t weight;
};
using CVectorBox = std::vector<SWeightedPoint>;

// Appends at most 2^levels representatives of `vectors` to `out` (not
// cleared); levels 0 gives the plain mean. Nothing is appended without input.
void QuantizeVectors(const std::vector<Vec3>& vectors, std::vector<Vec3>& out, int32_t levels);
// The element of the non-empty list nearest to v (the earliest of equals).
Vec3 NearestVector(const std::vector<Vec3>& list, const Vec3& v);
// Splits a box at the median of its widest component and appends the halves.
void SplitBox(CVectorBox& box, std::vector<CVectorBox>& boxes);
// The weighted mean of a box's points.
Vec3 WeightedCentroid(const CVectorBox& box);

// The plane of triangle (i0, i1, i2): the unit normal of
// (v[i2] - v[i1]) x (v[i0] - v[i1]), (0, 0, 0) for a degenerate triangle,
// and d = normal . v[i1]. An index outside the vertex list gives the
// degenerate answer.
void TrianglePlane(const int32_t index[3], const Vec3* vertices, int32_t vertexCount, Vec3& normal, float& d);
