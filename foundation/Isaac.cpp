/*
 * Produces random numbers with the ISAAC generator, plus two small helpers that draw from the C
 * library's generator instead. Seeding spreads 256 words over the state's memory and runs the
 * first refill; IsaacNext then hands out the results one by one and refills when they run out. The
 * range functions each take exactly one IsaacNext value. Seed before drawing, since IsaacNext does
 * not test the seeded flag.
 */
#include "foundation/Isaac.h"

#include <cstring>

#include "platform/Crt.h"
#include "platform/Random.h"

SIsaacState g_IsaacState;

namespace {

// Memory word addressed by the byte offset v & 0x3FC.
inline uint32_t At(const uint32_t* mm, uint32_t v) { return mm[(v & 0x3FC) >> 2]; }

// Changes all eight arguments in place, and each step uses values the earlier ones have just
// changed, so the order of the lines is part of the result.
#define ISAAC_MIX(a, b, c, d, e, f, g, h) \
  {                                       \
    a ^= b << 11;                         \
    d += a;                               \
    b += c;                               \
    b ^= c >> 2;                          \
    e += b;                               \
    c += d;                               \
    c ^= d << 8;                          \
    f += c;                               \
    d += e;                               \
    d ^= e >> 16;                         \
    g += d;                               \
    e += f;                               \
    e ^= f << 10;                         \
    h += e;                               \
    f += g;                               \
    f ^= g >> 4;                          \
    a += f;                               \
    g += h;                               \
    g ^= h << 8;                          \
    b += g;                               \
    h += a;                               \
    h ^= a >> 9;                          \
    c += h;                               \
    a += b;                               \
  }

}  // namespace

// Replaces all 256 results but leaves s.remaining alone; the caller must reset it.
void IsaacRefill(SIsaacState& s) {
  uint32_t* mm = s.memory;
  uint32_t* r = s.results;
  uint32_t a = s.a;
  uint32_t b = s.b + (++s.c);
  for (int i = 0; i < 256; ++i) {
    switch (i & 3) {
      case 0: a ^= a << 13; break;
      case 1: a ^= a >> 6; break;
      case 2: a ^= a << 2; break;
      default: a ^= a >> 16; break;
    }
    uint32_t x = mm[i];
    // The word half the table away: for i = 10 it is word 138, not yet rewritten in this pass, and
    // for i = 200 it is word 72, already new.
    a += mm[(i + 128) & 255];
    uint32_t y = At(mm, x) + a + b;
    mm[i] = y;
    b = At(mm, y >> 8) + x;
    r[i] = b;
  }
  s.a = a;
  s.b = b;
}

void IsaacSeed(SIsaacState& s, const uint32_t seed[256]) {
  // The seed may be s.results itself, hence memmove.
  std::memmove(s.results, seed, sizeof s.results);
  s.a = s.b = s.c = 0;
  uint32_t a, b, c, d, e, f, g, h;
  a = b = c = d = e = f = g = h = 0x9E3779B9u;
  for (int i = 0; i < 4; ++i) ISAAC_MIX(a, b, c, d, e, f, g, h);
  // After the first pass the early memory words depend only on the early seed words. The second
  // pass feeds the memory back in with a to h carried over, so late seed words reach the early
  // ones too.
  for (int pass = 0; pass < 2; ++pass) {
    const uint32_t* src = pass == 0 ? s.results : s.memory;
    for (int i = 0; i < 256; i += 8) {
      a += src[i];
      b += src[i + 1];
      c += src[i + 2];
      d += src[i + 3];
      e += src[i + 4];
      f += src[i + 5];
      g += src[i + 6];
      h += src[i + 7];
      ISAAC_MIX(a, b, c, d, e, f, g, h);
      s.memory[i] = a;
      s.memory[i + 1] = b;
      s.memory[i + 2] = c;
      s.memory[i + 3] = d;
      s.memory[i + 4] = e;
      s.memory[i + 5] = f;
      s.memory[i + 6] = g;
      s.memory[i + 7] = h;
    }
  }
  IsaacRefill(s);
  s.remaining = 256;
  s.seeded = 1;
}

void IsaacSeedFromDisk(SIsaacState& s) {
  // Keeps a seed that was set earlier, including one given explicitly through IsaacSeed.
  if (s.seeded) return;
  // The seed comes from the system's random source rather than from files of
  // the player's drive: nothing depends on where the seed comes from.
  uint32_t seed[256];
  std::memcpy(seed, s.results, sizeof seed);
  plat::FillRandomBytes(seed, sizeof seed);
  IsaacSeed(s, seed);
}

uint32_t IsaacNext(SIsaacState& s) {
  if (s.remaining <= 0 || s.remaining > 256) {
    IsaacRefill(s);
    s.remaining = 256;
  }
  // Results go out from index 255 down to 0.
  return s.results[--s.remaining];
}

uint32_t RandomUpTo(SIsaacState& s, uint32_t n) {
  uint32_t r = IsaacNext(s);
  // n + 1 wraps to 0 for the full range: every result is in range.
  return n == 0xFFFFFFFFu ? r : r % (n + 1);
}

int32_t RandomInt(SIsaacState& s, int32_t lo, int32_t hi) {
  uint32_t r = IsaacNext(s);
  if (hi < lo) return lo;
  // Unsigned arithmetic avoids signed overflow, and the full 32-bit range wraps to 0. For lo = -2
  // and hi = 3 the span is 6, so r = 10 gives offset 4 and the result 2.
  uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo) + 1u;
  uint32_t off = span == 0 ? r : r % span;
  return static_cast<int32_t>(static_cast<uint32_t>(lo) + off);
}

float RandomFloat(SIsaacState& s, float lo, float hi) {
  uint32_t r = IsaacNext(s);
  double l = lo, h = hi;
  // Both ends can come up: r = 0 gives lo and the largest r gives hi.
  return static_cast<float>(l + (h - l) * static_cast<double>(r) / 4294967295.0);
}

int32_t RandomBelow(int32_t n) {
  if (n < 1) return 0;
  const int64_t r = plat::CrtRand();
  // The product needs 64 bits for large n. With n = 6, r = 16384 gives 3, while r = 32767 gives 6,
  // which the final remainder turns into 0.
  return static_cast<int32_t>(int64_t(n) * r / 32767 % n);
}

// Gives 1 when n is below 1.
int32_t RandomOneTo(int32_t n) { return RandomBelow(n) + 1; }
