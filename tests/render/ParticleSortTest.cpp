// The particle depth sort: both of its paths order as a stable sort from the
// farthest, and quads at or behind the eye are dropped.
#include "render/ParticleSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct SBatch {
  std::vector<STLVertex> vertices;
  std::vector<uint8_t> codes;
};

// Quad q has depth z[q] on its first vertex and q in every u, its codes q's
// low byte, so that a quad can be followed through the sort.
SBatch MakeBatch(const std::vector<float>& z) {
  SBatch batch;
  for (size_t q = 0; q < z.size(); ++q) {
    for (int k = 0; k < 4; ++k) {
      const float depth = k == 0 ? z[q] : 0.5f;  // only the first vertex's z counts
      batch.vertices.push_back({float(k), 0, depth, 1, 0xFFFFFFFFu, 0xFF000000u, float(q), float(k)});
      batch.codes.push_back(uint8_t(q + k));
    }
  }
  return batch;
}

// The order a stable descending sort of the kept keys gives.
std::vector<int> Expected(const std::vector<float>& z) {
  std::vector<int> order;
  for (size_t q = 0; q < z.size(); ++q)
    if (!std::signbit(z[q])) order.push_back(int(q));
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return z[size_t(a)] > z[size_t(b)]; });
  return order;
}

TEST(ParticleSortTest, BothPathsEqualAStableSortFromTheFarthest) {
  std::mt19937 random(77);
  // Merge path, its largest batch, the smallest radix batch, a full batch.
  for (int count : {2, 3, 100, 128, 129, 511}) {
    std::vector<float> z;
    for (int q = 0; q < count; ++q) {
      // Few distinct depths, so that ties are common; some behind the eye.
      const int pick = int(random() % 12);
      z.push_back(pick == 0 ? -0.25f : (pick == 1 ? -0.0f : float(pick) / 16.0f));
    }
    SBatch batch = MakeBatch(z);
    const int32_t kept = SortParticleQuads(batch.vertices.data(), batch.codes.data(), count);
    const std::vector<int> expected = Expected(z);
    ASSERT_EQ(kept, int32_t(expected.size())) << count;
    for (int32_t i = 0; i < kept; ++i) {
      const int q = expected[size_t(i)];
      for (int k = 0; k < 4; ++k) {
        const STLVertex& v = batch.vertices[4 * size_t(i) + size_t(k)];
        ASSERT_EQ(v.u, float(q)) << count << " at " << i;
        ASSERT_EQ(v.v, float(k));
        ASSERT_EQ(batch.codes[4 * size_t(i) + size_t(k)], uint8_t(q + k));
      }
    }
  }
}

TEST(ParticleSortTest, KeysCompareAsBitPatternsAndASingleQuadStays) {
  // Large and tiny positive depths order by their bits; nothing kept when
  // everything is behind the eye.
  std::vector<float> z = {1e-30f, 3.0e30f, 0.0f, 1.0f};
  SBatch batch = MakeBatch(z);
  ASSERT_EQ(SortParticleQuads(batch.vertices.data(), batch.codes.data(), 4), 4);
  EXPECT_EQ(batch.vertices[0].u, 1);
  EXPECT_EQ(batch.vertices[4].u, 3);
  EXPECT_EQ(batch.vertices[8].u, 0);
  EXPECT_EQ(batch.vertices[12].u, 2);

  SBatch one = MakeBatch({0.5f});
  EXPECT_EQ(SortParticleQuads(one.vertices.data(), one.codes.data(), 1), 1);
  EXPECT_EQ(one.vertices[0].u, 0);
  SBatch behind = MakeBatch({-1.0f, -0.0f});
  EXPECT_EQ(SortParticleQuads(behind.vertices.data(), behind.codes.data(), 2), 0);
}

}  // namespace
