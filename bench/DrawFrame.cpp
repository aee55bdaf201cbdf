// Frame time of the game as a user runs it: the real start-up in this
// process on the sample content, every main-loop tick stepped and drawn
// through the renderer and presented, 800 x 600. Scenes: the main-menu zone
// (its camera path over the menu model), and zone1 opened from the command
// line seen from above its middle. Each tick's time, from the end of one
// present to the end of the next, is recorded; the median and 95th
// percentile go against 16.7 ms (60 frames a second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/SampleGameRun.h"
#include "render/Camera.h"

namespace {

constexpr int kWarmTicks = 30;  // start-up, the zone's first frames
constexpr int kTimedTicks = 300;

struct SFrameFigures {
  double median = 0, p95 = 0;
  int frames = 0;
};

// Runs the game in the sample's tree with the arguments and times the ticks
// after the warm-up; empty figures when it did not start.
SFrameFigures RunScene(const std::vector<std::string>& sceneArgs, bool placeCamera) {
  std::vector<std::string> args = {"-ticks_" + std::to_string(kWarmTicks + kTimedTicks + 1)};
  args.insert(args.end(), sceneArgs.begin(), sceneArgs.end());
  std::vector<double> times;
  auto last = std::chrono::steady_clock::now();
  const int code = RunSampleGame(args, [&](std::uint32_t tick) {
    const auto now = std::chrono::steady_clock::now();
    if (placeCamera && tick == 2) g_Camera.PlaceAt({48, 20, 30}, {48, 48, 8});
    if (tick > uint32_t(kWarmTicks)) times.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  if (code != 0 || times.empty()) {
    std::fprintf(stderr, "DrawFrame: the game ended with %d after %zu timed ticks\n", code, times.size());
    return {};
  }
  std::sort(times.begin(), times.end());
  SFrameFigures figures;
  figures.frames = int(times.size());
  figures.median = times[times.size() / 2];
  figures.p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  return figures;
}

void Report(benchmark::State& state, const char* scene, const SFrameFigures& f) {
  state.counters["median_ms"] = f.median;
  state.counters["p95_ms"] = f.p95;
  state.counters["frames"] = f.frames;
  std::printf("DrawFrame %-10s frames %4d median %7.2f ms  p95 %7.2f ms  goal 16.7 ms: %s (%u hardware threads)\n",
              scene, f.frames, f.median, f.p95, f.frames && f.p95 <= 16.7 ? "met" : "missed",
              std::thread::hardware_concurrency());
}

void BM_MainMenuFrame(benchmark::State& state) {
  for (auto _ : state) Report(state, "main menu", RunScene({}, false));
}
BENCHMARK(BM_MainMenuFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Zone1Frame(benchmark::State& state) {
  for (auto _ : state) Report(state, "zone1", RunScene({"zone1.mob", "zone1.mpr"}, true));
}
BENCHMARK(BM_Zone1Frame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
