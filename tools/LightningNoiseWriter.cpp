/*
 * Sums four sine waves per curve. One generator state runs through all the curves, so adding,
 * dropping or reordering a draw changes the curves that follow it.
 */
#include "tools/LightningNoiseWriter.h"

#include <cmath>
#include <cstdint>
#include <cstring>

std::string LightningNoiseData() {
  constexpr int kCurves = 32, kPoints = 400, kWaves = 4;
  constexpr double kTwoPi = 6.283185307179586;
  uint32_t state = 20261215u;
  auto next = [&state] {  // a small LCG: the curves need not be random, only varied
    state = state * 1664525u + 1013904223u;
    return double(state >> 8) / double(1u << 24);
  };
  std::string data(size_t(kCurves) * kPoints * 4, '\0');
  for (int c = 0; c < kCurves; ++c) {
    const bool jitter = c >= 16;
    double cycles[kWaves], phase[kWaves], weight[kWaves];
    for (int w = 0; w < kWaves; ++w) {
      const double pick = next();
      // Cycles over the whole curve: 0.5 to 4 for a slow one, 6 to 36 for jitter; a pick of 0.5
      // gives 2.25 or 21.
      cycles[w] = jitter ? 6 + 30 * pick : 0.5 + 3.5 * pick;
      phase[w] = kTwoPi * next();
      weight[w] = (jitter ? 0.35 : 1.0) / (1 + w);
    }
    for (int i = 0; i < kPoints; ++i) {
      double value = 0;
      for (int w = 0; w < kWaves; ++w) value += weight[w] * std::sin(kTwoPi * cycles[w] * i / kPoints + phase[w]);
      const float f = float(value);
      std::memcpy(&data[(size_t(c) * kPoints + i) * 4], &f, 4);
    }
  }
  return data;
}
