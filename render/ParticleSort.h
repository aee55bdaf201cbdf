#pragma once
// The depth sort of a batch of particle quads: farthest first, so that
// blended particles cover what lies behind them.
#include <cstdint>

#include "render/Vertex.h"

// Each quad (four vertices, four clip-code bytes) is keyed by the bit
// pattern of its first vertex's z. Quads whose key has the sign bit set (at
// or behind the eye) are dropped; the rest are ordered by key from largest to
// smallest, equal keys keeping their order: above 128 quads by four byte-wise
// bucket passes, else by a bottom-up merge sort. The vertices and codes are
// rewritten in that order; the result is the number of quads kept.
int32_t SortParticleQuads(STLVertex* vertices, uint8_t* codes, int32_t quadCount);

// The quad count above which the bucket passes are used.
constexpr int32_t kParticleRadixThreshold = 128;
