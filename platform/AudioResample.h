#pragma once
// Linear-interpolation rate conversion to the mixer's 44100 Hz, shared by the
// voices and by whole-file decoding so both sound the same.
#include <cstdint>

namespace plat {

constexpr int kMixRate = 44100;

struct AudioResampler {
  int32_t cur[2] = {0, 0};  // the source frame at or before the output instant
  int32_t nxt[2] = {0, 0};  // the source frame after it
  uint32_t phase = 0;       // fraction of the way from cur to nxt, in 1/2^32
  uint64_t step = uint64_t(1) << 32;

  void SetRate(int rate) { step = (uint64_t(uint32_t(rate)) << 32) / kMixRate; }
  void Reset() { phase = 0; }
  void Sample(int32_t out[2]) const {
    for (int c = 0; c < 2; ++c) out[c] = cur[c] + int32_t((int64_t(nxt[c] - cur[c]) * int64_t(phase)) >> 32);
  }
  // Moves one output frame on; returns how many source frames were passed.
  uint32_t Advance() {
    uint64_t p = uint64_t(phase) + step;
    phase = uint32_t(p);
    return uint32_t(p >> 32);
  }
};

}  // namespace plat
