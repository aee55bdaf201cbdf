// ISAAC draws per second, raw and through the range helpers.
#include <benchmark/benchmark.h>

#include <cstring>

#include "foundation/Isaac.h"

namespace {

// The fixed seed gives each benchmark the same sequence on every run. The state is cleared first
// because the local starts uninitialised.
SIsaacState Seeded() {
  SIsaacState s;
  std::memset(&s, 0, sizeof s);
  uint32_t seed[256];
  // The product wraps modulo 2^32, so i = 2 gives 1013904226; the odd multiplier keeps all 256
  // words distinct.
  for (uint32_t i = 0; i < 256; ++i) seed[i] = i * 2654435761u;
  IsaacSeed(s, seed);
  return s;
}

void BM_IsaacNext(benchmark::State& state) {
  SIsaacState s = Seeded();
  // DoNotOptimize keeps the compiler from dropping the unused draw.
  for (auto _ : state) benchmark::DoNotOptimize(IsaacNext(s));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsaacNext);

void BM_RandomInt(benchmark::State& state) {
  SIsaacState s = Seeded();
  for (auto _ : state) benchmark::DoNotOptimize(RandomInt(s, -50, 50));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomInt);

void BM_RandomFloat(benchmark::State& state) {
  SIsaacState s = Seeded();
  for (auto _ : state) benchmark::DoNotOptimize(RandomFloat(s, 0.0f, 1.0f));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomFloat);

}  // namespace
