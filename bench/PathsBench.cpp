// Cost of resolving content paths through the folder index.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Paths.h"
#include "platform/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A work folder with one folder of 1000 textures, last changed a minute ago
// (so that misses need no re-scan).
struct Content {
  Content() {
    fs::create_directories(temp / "Textures");
    for (int i = 0; i < 1000; ++i) std::ofstream(temp / ("Textures/Tex" + std::to_string(i) + ".MMP")) << "x";
    fs::last_write_time(temp / "Textures", fs::file_time_type::clock::now() - std::chrono::minutes(1));
    plat::SetWorkPath(temp.GetPath());
  }
  ~Content() { plat::SetWorkPath(""); }
  plat::TempFolder temp{"tessaryn-bench"};
};

Content& Shared() {
  static Content content;
  return content;
}

void BM_ResolveExactSpelling(benchmark::State& state) {
  Shared();
  for (auto _ : state) benchmark::DoNotOptimize(plat::ResolvePath("Textures\\Tex500.MMP"));
}
BENCHMARK(BM_ResolveExactSpelling);

void BM_ResolveOtherCase(benchmark::State& state) {
  Shared();
  for (auto _ : state) benchmark::DoNotOptimize(plat::ResolvePath("textures\\tex500.mmp"));
}
BENCHMARK(BM_ResolveOtherCase);

void BM_ResolveMissingInLargeFolder(benchmark::State& state) {
  Shared();
  for (auto _ : state) benchmark::DoNotOptimize(plat::ResolvePath("textures\\missing.mmp"));
}
BENCHMARK(BM_ResolveMissingInLargeFolder);

}  // namespace
