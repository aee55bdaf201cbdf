/*
 * Compares the batched ISAAC generator word for word with a plain reference, then checks the
 * helpers that turn raw results into ranges. Seeding leaves a full batch of 256 results ready.
 * IsaacNext hands them out from index 255 down, and a draw with none remaining refills the batch
 * first. The helpers draw from the same state, so a second copy of it can predict their values.
 */
#include "foundation/Isaac.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// An independent, plain transcription of the published ISAAC generator
// (per-word form with explicit modulo indexing) to check the batched one.
struct RefIsaac {
  uint32_t mm[256]{}, rsl[256]{}, aa = 0, bb = 0, cc = 0;

  void Generate() {
    cc = cc + 1;
    bb = bb + cc;
    for (int i = 0; i < 256; ++i) {
      // x keeps the old word, because mm[i] is overwritten before x goes into bb.
      uint32_t x = mm[i];
      switch (i % 4) {
        case 0: aa = aa ^ (aa << 13); break;
        case 1: aa = aa ^ (aa >> 6); break;
        case 2: aa = aa ^ (aa << 2); break;
        case 3: aa = aa ^ (aa >> 16); break;
      }
      // The pass works in place: for i below 128 this reads a word not yet rewritten, from 128 on
      // one already renewed, such as word 72 for i = 200.
      aa = mm[(i + 128) % 256] + aa;
      uint32_t y = mm[(x >> 2) % 256] + aa + bb;
      mm[i] = y;
      bb = mm[(y >> 10) % 256] + x;
      rsl[i] = bb;
    }
  }

  static void Mix(uint32_t v[8]) {
    uint32_t &a = v[0], &b = v[1], &c = v[2], &d = v[3], &e = v[4], &f = v[5], &g = v[6], &h = v[7];
    a ^= b << 11;
    d += a;
    b += c;
    b ^= c >> 2;
    e += b;
    c += d;
    c ^= d << 8;
    f += c;
    d += e;
    d ^= e >> 16;
    g += d;
    e += f;
    e ^= f << 10;
    h += e;
    f += g;
    f ^= g >> 4;
    a += f;
    g += h;
    g ^= h << 8;
    b += g;
    h += a;
    h ^= a >> 9;
    c += h;
    a += b;
  }

  void Init(const uint32_t seed[256]) {
    uint32_t v[8];
    for (auto& w : v) w = 0x9e3779b9u;
    for (int i = 0; i < 4; ++i) Mix(v);
    for (int i = 0; i < 256; i += 8) {
      for (int k = 0; k < 8; ++k) v[k] += seed[i + k];
      Mix(v);
      for (int k = 0; k < 8; ++k) mm[i + k] = v[k];
    }
    // In the first pass a seed word can affect only its own block and later ones. This second pass
    // carries the mixed state round, so that seed[255] also reaches mm[0].
    for (int i = 0; i < 256; i += 8) {
      for (int k = 0; k < 8; ++k) v[k] += mm[i + k];
      Mix(v);
      for (int k = 0; k < 8; ++k) mm[i + k] = v[k];
    }
    Generate();
  }
};

SIsaacState Seeded(const uint32_t seed[256]) {
  SIsaacState s;
  std::memset(&s, 0, sizeof s);
  IsaacSeed(s, seed);
  return s;
}

}  // namespace

TEST(IsaacTest, DrawsFollowTheReferenceFromIndex255Down) {
  uint32_t seeds[3][256];
  for (int i = 0; i < 256; ++i) {
    seeds[0][i] = 0;
    seeds[1][i] = static_cast<uint32_t>(i) * 2654435761u;
    seeds[2][i] = 0xFFFFFFFFu - static_cast<uint32_t>(i);
  }
  for (auto& seed : seeds) {
    SIsaacState s = Seeded(seed);
    EXPECT_EQ(s.seeded, 1);
    EXPECT_EQ(s.remaining, 256);
    RefIsaac ref;
    ref.Init(seed);
    for (int batch = 0; batch < 6; ++batch) {
      for (int i = 255; i >= 0; --i) ASSERT_EQ(IsaacNext(s), ref.rsl[i]) << "batch " << batch << " index " << i;
      // Init has already produced batch 0, so the reference advances only after a batch is used
      // up; IsaacNext refills on its own at the next draw.
      ref.Generate();
    }
  }
}

TEST(IsaacTest, ZeroSeedGivesThePublishedVector) {
  // The published test vector: a zero seed, results printed after one further
  // generation past the initialisation, first word first.
  uint32_t zero[256] = {};
  SIsaacState s = Seeded(zero);
  IsaacRefill(s);
  const uint32_t expected[8] = {0xf650e4c8, 0xe448e96d, 0x98db2fb4, 0xf5fad54f,
                                0x433f1afb, 0xedec154a, 0xd8370487, 0x46ca4f9a};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.results[i], expected[i]) << i;
}

TEST(IsaacTest, The257thDrawRefills) {
  uint32_t seed[256];
  for (int i = 0; i < 256; ++i) seed[i] = static_cast<uint32_t>(i + 1);
  SIsaacState s = Seeded(seed);
  uint32_t first[256];
  std::memcpy(first, s.results, sizeof first);
  for (int i = 0; i < 256; ++i) IsaacNext(s);
  EXPECT_EQ(s.remaining, 0);
  // Drawing only lowers remaining; the results stay as they are until the refill.
  EXPECT_EQ(0, std::memcmp(first, s.results, sizeof first));
  uint32_t next = IsaacNext(s);
  EXPECT_EQ(s.remaining, 255);
  EXPECT_NE(0, std::memcmp(first, s.results, sizeof first));
  EXPECT_EQ(next, s.results[255]);
}

TEST(IsaacTest, SeedingTwiceLeavesTheStateAlone) {
  SIsaacState s;
  std::memset(&s, 0, sizeof s);
  IsaacSeedFromDisk(s);
  ASSERT_EQ(s.seeded, 1);
  SIsaacState copy = s;
  IsaacSeedFromDisk(s);
  EXPECT_EQ(0, std::memcmp(&copy, &s, sizeof s));
  // The system source gives a state that is not the all-zero seed's.
  uint32_t zero[256] = {};
  SIsaacState z = Seeded(zero);
  EXPECT_NE(0, std::memcmp(z.memory, s.memory, sizeof s.memory));
}

TEST(IsaacTest, HelpersStayInRangeAndNeverDivideByZero) {
  uint32_t seed[256];
  for (int i = 0; i < 256; ++i) seed[i] = static_cast<uint32_t>(i * 7919);
  SIsaacState s = Seeded(seed);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(RandomUpTo(s, 0), 0u);
    EXPECT_EQ(RandomInt(s, 5, 5), 5);
    uint32_t u = RandomUpTo(s, 6);
    EXPECT_LE(u, 6u);
    int32_t v = RandomInt(s, -3, 4);
    EXPECT_GE(v, -3);
    EXPECT_LE(v, 4);
    float f = RandomFloat(s, -2.0f, 3.0f);
    EXPECT_GE(f, -2.0f);
    EXPECT_LE(f, 3.0f);
    // Full and empty ranges.
    RandomUpTo(s, 0xFFFFFFFFu);
    // This span holds 2^32 values, a count that wraps to 0 in 32 bits, as 0xFFFFFFFF + 1 does
    // above, so a plain modulo would divide by zero.
    RandomInt(s, INT32_MIN, INT32_MAX);
    EXPECT_EQ(RandomInt(s, 9, 2), 9);
  }
}

TEST(IsaacTest, HelpersMapTheRawResult) {
  uint32_t seed[256] = {};
  SIsaacState s = Seeded(seed);
  SIsaacState t = s;
  uint32_t r = IsaacNext(t);
  EXPECT_EQ(RandomUpTo(s, 9), r % 10);
  r = IsaacNext(t);
  // Both bounds are included, so the span is 5 + 5 + 1 = 11: a remainder of 0 gives -5 and 10
  // gives 5.
  EXPECT_EQ(RandomInt(s, -5, 5), -5 + static_cast<int32_t>(r % 11));
  r = IsaacNext(t);
  // Over the full range the raw word is only offset: r = 0 gives INT32_MIN and r = 0xFFFFFFFF
  // wraps to INT32_MAX.
  EXPECT_EQ(RandomInt(s, INT32_MIN, INT32_MAX), static_cast<int32_t>(0x80000000u + r));
  // Both ends of RandomFloat are reachable.
  s.results[s.remaining - 1] = 0;
  EXPECT_EQ(RandomFloat(s, 0.0f, 1.0f), 0.0f);
  // Index remaining - 1 is the slot the next draw returns, so a word planted there becomes the raw
  // result.
  s.results[s.remaining - 1] = 0xFFFFFFFFu;
  EXPECT_EQ(RandomFloat(s, 0.0f, 1.0f), 1.0f);
  // Each helper takes exactly one result.
  EXPECT_EQ(s.remaining, 256 - 5);
}
