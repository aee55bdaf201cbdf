#include "render/ParticleSort.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

struct SKeyed {
  uint32_t key;
  int32_t quad;
};

// One stable bucket pass on byte `shift / 8` of the keys, largest byte first.
void RadixPassByByte(const SKeyed* in, SKeyed* out, int32_t count, int shift) {
  int32_t counts[256] = {};
  for (int32_t i = 0; i < count; ++i) ++counts[(in[i].key >> shift) & 0xFF];
  int32_t starts[256];
  int32_t at = 0;
  for (int b = 255; b >= 0; --b) {
    starts[b] = at;
    at += counts[b];
  }
  for (int32_t i = 0; i < count; ++i) out[starts[(in[i].key >> shift) & 0xFF]++] = in[i];
}

// Merges the runs of `width` of in into out, larger keys first; on equal keys
// the left run's element goes first, so the sort is stable.
void MergePassDescending(const SKeyed* in, SKeyed* out, int32_t count, int32_t width) {
  for (int32_t left = 0; left < count; left += 2 * width) {
    const int32_t middle = std::min(left + width, count), right = std::min(left + 2 * width, count);
    int32_t i = left, j = middle, k = left;
    while (i < middle && j < right) out[k++] = in[j].key > in[i].key ? in[j++] : in[i++];
    while (i < middle) out[k++] = in[i++];
    while (j < right) out[k++] = in[j++];
  }
}

// Scratch that only grows (the particle drawing sorts every frame).
struct SSortScratch {
  std::vector<SKeyed> keys, spare;
  std::vector<STLVertex> vertices;
  std::vector<uint8_t> codes;
  template <class T>
  static T* Room(std::vector<T>& v, size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
  }
};

}  // namespace

int32_t SortParticleQuads(STLVertex* vertices, uint8_t* codes, int32_t quadCount) {
  static SSortScratch scratch;
  SKeyed* keys = SSortScratch::Room(scratch.keys, size_t(std::max(quadCount, 0)));
  SKeyed* spare = SSortScratch::Room(scratch.spare, size_t(std::max(quadCount, 0)));
  int32_t kept = 0;
  for (int32_t q = 0; q < quadCount; ++q) {
    uint32_t key;
    std::memcpy(&key, &vertices[4 * size_t(q)].z, sizeof key);
    if (key & 0x80000000u) continue;
    keys[kept++] = {key, q};
  }
  if (kept > kParticleRadixThreshold) {
    for (int shift = 0; shift < 32; shift += 8) {
      RadixPassByByte(keys, spare, kept, shift);
      std::swap(keys, spare);
    }
  } else {
    for (int32_t width = 1; width < kept; width *= 2) {
      MergePassDescending(keys, spare, kept, width);
      std::swap(keys, spare);
    }
  }
  // Rewrite the batch in the sorted order through a copy of it.
  STLVertex* oldVertices = SSortScratch::Room(scratch.vertices, 4 * size_t(std::max(quadCount, 0)));
  uint8_t* oldCodes = SSortScratch::Room(scratch.codes, 4 * size_t(std::max(quadCount, 0)));
  std::copy(vertices, vertices + 4 * size_t(std::max(quadCount, 0)), oldVertices);
  std::copy(codes, codes + 4 * size_t(std::max(quadCount, 0)), oldCodes);
  for (int32_t i = 0; i < kept; ++i) {
    const size_t from = 4 * size_t(keys[i].quad), to = 4 * size_t(i);
    std::copy(oldVertices + from, oldVertices + from + 4, vertices + to);
    std::copy(oldCodes + from, oldCodes + from + 4, codes + to);
  }
  return kept;
}
