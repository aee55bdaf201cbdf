#pragma once
// The random generator of the game rules: Bob Jenkins' ISAAC over 256 words.
// One global state serves the whole program; results of a batch are used from
// the last to the first.
#include <cstdint>

struct SIsaacState {
  int32_t seeded;     // non-zero once seeded
  int32_t remaining;  // results of the batch not yet used
  uint32_t results[256];
  uint32_t memory[256];
  uint32_t a, b, c;
};

extern SIsaacState g_IsaacState;

// Computes the next 256 results.
void IsaacRefill(SIsaacState& state);
// Seeds from the 256 words given (the reference initialisation with a seed)
// and marks the state seeded.
void IsaacSeed(SIsaacState& state, const uint32_t seed[256]);
// Seeds once from the system's random source; nothing when already seeded.
void IsaacSeedFromDisk(SIsaacState& state);

// The next result.
uint32_t IsaacNext(SIsaacState& state);
// An integer in 0 ... n.
uint32_t RandomUpTo(SIsaacState& state, uint32_t n);
// An integer in lo ... hi; lo when hi < lo.
int32_t RandomInt(SIsaacState& state, int32_t lo, int32_t hi);
// A real in [lo, hi], both ends possible.
float RandomFloat(SIsaacState& state, float lo, float hi);

// The rules' draws from the C library's rand (R, 0 ... 32767) rather than
// ISAAC: n x R / 32767 modulo n, so 0 ... n - 1 with R = 32767 giving 0, in
// integer arithmetic. 0 for n below 1.
int32_t RandomBelow(int32_t n);
// 1 ... n from the same draw: RandomBelow(n) + 1; 1 for n below 1.
int32_t RandomOneTo(int32_t n);
