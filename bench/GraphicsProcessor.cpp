// The 2D graphics library's per-texel work on a 256 x 256 level: DXT decoding
// (DXT1 into 5-6-5, DXT3 into 4-4-4-4), A8R8G8B8 to 16 bits, packed-picture
// layering and mip halving. bytes_per_second counts the 32-bit pixels' bytes
// (4 per pixel) of the level, so the figures compare across operations.
#include "render/GraphicsProcessor.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "platform/SysInfo.h"

namespace {

constexpr int32_t kSide = 256;
constexpr size_t kPixels = size_t(kSide) * kSide;

// Built on the first call and then shared by all the benchmarks here, so whatever state it keeps
// carries over from one to the next.
CGraphicsProcessor& Processor() {
  static CGraphicsProcessor gp;
  return gp;
}

// The fixed seed gives the same bytes on every run, so timings can be compared. Each draw yields
// 32 bits, of which the low 8 are kept.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) b = uint8_t(rng());
  return bytes;
}

// Call it after the timing loop, when the iteration count is final. Each iteration counts 256 *
// 256 * 4 = 262144 bytes, whatever the buffers' real sizes.
void Count(benchmark::State& state) { state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPixels) * 4); }

void BM_DecodeDXT(benchmark::State& state) {
  const int32_t mode = int32_t(state.range(0));
  // The size depends on the mode. Random blocks hold their two end colours in either order, so the
  // DXT1 data mixes four-colour and three-colour blocks.
  const std::vector<uint8_t> src = RandomBytes(CGraphicsProcessor::DXTLevelBytes(mode, kSide, kSide), 1);
  std::vector<uint16_t> dest(kPixels);
  for (auto _ : state) {
    Processor().DecodeDXT(dest.data(), src.data(), src.size(), mode, kSide, kSide);
    benchmark::DoNotOptimize(dest.data());
  }
  Count(state);
}
BENCHMARK(BM_DecodeDXT)->Arg(kDXT1To565)->Arg(kDXT2To4444)->Arg(kDXT3To4444);

void BM_ConvertPixels(benchmark::State& state) {
  const int32_t mode = int32_t(state.range(0));
  const std::vector<uint8_t> src = RandomBytes(kPixels * 4, 2);
  std::vector<uint16_t> dest(kPixels);
  for (auto _ : state) {
    Processor().ConvertPixels(dest.data(), src.data(), mode, kPixels);
    benchmark::DoNotOptimize(dest.data());
  }
  Count(state);
}
BENCHMARK(BM_ConvertPixels)->Arg(kPixel565)->Arg(kPixel4444);

void BM_UnpackPNT(benchmark::State& state) {
  const std::vector<uint8_t> src = RandomBytes(kPixels * 4, 3);
  const std::vector<uint8_t> base = RandomBytes(kPixels * 4, 4);
  // Filled once, outside the loop: later passes work on what the previous one left, and no copying
  // is timed.
  std::vector<uint8_t> dest = base;
  for (auto _ : state) {
    Processor().UnpackPNT(dest.data(), src.data(), src.size(), kPixels, int(state.range(0)));
    benchmark::DoNotOptimize(dest.data());
  }
  Count(state);
}
BENCHMARK(BM_UnpackPNT)->Arg(0)->Arg(1);

void BM_HalveMip(benchmark::State& state) {
  const std::vector<uint8_t> src = RandomBytes(kPixels * 4, 5);
  // Enough for the halved level: 128 * 128 pixels of 4 bytes are 65536, which equals kPixels.
  std::vector<uint8_t> dest(kPixels);
  for (auto _ : state) {
    Processor().HalveMip(dest.data(), src.data(), kSide / 2);
    benchmark::DoNotOptimize(dest.data());
  }
  Count(state);
}
BENCHMARK(BM_HalveMip);

}  // namespace
