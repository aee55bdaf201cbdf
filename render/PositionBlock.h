#pragma once
// The block form of positions and normals that the transform library takes
// directly: four points to a 64-byte block, point n in lane n mod 4 of block
// n / 4; w is 1.
#include <cstddef>
#include <type_traits>

struct SPositionBlock {
  float x[4], y[4], z[4], w[4];
};
static_assert(sizeof(SPositionBlock) == 64 && offsetof(SPositionBlock, z) == 32);
static_assert(std::is_trivially_copyable_v<SPositionBlock>);

// A texture coordinate pair.
struct STexCoord {
  float u, v;
};
static_assert(sizeof(STexCoord) == 8);
