// Frame time of the game as a user runs it: the real start-up in this
// process on the sample content, every main-loop tick stepped and drawn
// through the renderer and presented, 800 x 600, 32-bit colour. Scenes: the
// main-menu zone (its camera path over the menu model); zone1 after a new
// game from the hero's camera; the same with 50 more units around the hero.
// Each tick's time, from the end of one frame to the end of the next, is
// recorded; every frame ends with its present and a read-back of one pixel,
// which waits for the rasteriser to finish it. The median and 95th
// percentile go against 16.7 ms (60 frames a second). Per frame: draw calls,
// triangles and texture binds. Per pass of zone1: the median frame time
// with the pass switched off, taken from the whole frame's. And the
// start-up to the first presented main-menu frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/SampleGameRun.h"
#include "objects/Unit.h"
#include "platform/Display.h"
#include "render/DXDirect3D.h"
#include "render/DXDirectDrawSurface.h"
#include "render/Visualizator.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

namespace {

constexpr int kWarmTicks = 60;  // start-up, a new game's load, the zone's first frames
constexpr int kTimedTicks = 300;
constexpr int kExtraUnits = 50;
constexpr double kGoalMs = 16.7;

struct SFrameFigures {
  double median = 0, p95 = 0;
  int frames = 0;
  double drawCalls = 0, triangles = 0, binds = 0;  // per frame
  int units = 0;                                   // in the client world at the end
  std::string passes;                              // the passes the last frame drew
  double startupMs = 0;                            // to the first presented frame
};

struct SScene {
  bool newGame = false;    // zone1 after a new game; else the main menu
  int extraUnits = 0;      // more units around the hero
  uint32_t passesOff = 0;  // client world passes switched off
};

// The read-back of one pixel: the frame is finished when it returns.
void FinishFrame() {
  CDXDirect3D* device = g_Visualizator ? g_Visualizator->GetDevice() : nullptr;
  plat::ISurface* back = device && device->GetBackBuffer() ? device->GetBackBuffer()->GetSurface() : nullptr;
  if (!back) return;
  plat::Rect pixel{0, 0, 1, 1};
  plat::SurfaceDesc desc;
  if (back->Lock(&pixel, &desc, plat::kLockWait | plat::kLockReadOnly) == plat::kDxOk) back->Unlock(&pixel);
}

// Beasts in rings around the first hero of the server's zone.
void AddUnitsAroundHero(int count) {
  const CUnit* hero = nullptr;
  for (const auto& entry : g_WorldServer.m_AllObjects.GetMap())
    if (auto* unit = dynamic_cast<CUnit*>(entry.second); unit && unit->GetPlayer()) hero = unit;
  if (!hero) return;
  for (int i = 0; i < count; ++i) {
    const float angle = float(i) * 6.2831853f / 10.0f, radius = 3.0f + 1.5f * float(i / 10);
    const Vec3 at = {hero->m_Position.x + radius * std::cos(angle), hero->m_Position.y + radius * std::sin(angle),
                     hero->m_Position.z};
    if (CUnit* unit = g_WorldServer.CreateSingleHero(900000 + i, "Beast", "", at)) g_WorldServer.ActivateObject(unit);
  }
}

int CountClientUnits() {
  int units = 0;
  for (CMapObject* object : g_WorldClient.GetObjectList()) units += dynamic_cast<CUnit*>(object) != nullptr;
  return units;
}

// Runs the game in the sample's tree and times the ticks after the warm-up;
// empty figures when it did not start.
SFrameFigures RunScene(const SScene& scene) {
  std::vector<std::string> args = {"-ticks_" + std::to_string(kWarmTicks + kTimedTicks + 1)};
  if (scene.newGame) args.push_back("-script_newgame.txt");
  std::vector<double> times;
  SFrameFigures figures;
  double calls = 0, triangles = 0, binds = 0;
  auto start = std::chrono::steady_clock::now();
  auto last = start;
  // The client world outlives the run: the passes come back on after it.
  const uint32_t flags = g_WorldClient.m_Flags;
  const int code = RunSampleGame(
      args,
      [&](std::uint32_t tick) {
        FinishFrame();
        const auto now = std::chrono::steady_clock::now();
        if (tick == 1) figures.startupMs = std::chrono::duration<double, std::milli>(now - start).count();
        if (tick == uint32_t(kWarmTicks) - 5) g_WorldClient.m_Flags &= ~scene.passesOff;
        if (scene.extraUnits && tick == uint32_t(kWarmTicks) - 20) AddUnitsAroundHero(scene.extraUnits);
        if (tick > uint32_t(kWarmTicks)) {
          times.push_back(std::chrono::duration<double, std::milli>(now - last).count());
          if (const CDXDirect3D* device = g_Visualizator ? g_Visualizator->GetDevice() : nullptr) {
            calls += device->m_SceneDrawCalls;
            triangles += device->m_SceneTriangles;
            binds += device->m_SceneTextureBinds;
          }
        }
        if (tick == uint32_t(kWarmTicks + kTimedTicks)) {
          figures.units = CountClientUnits();
          figures.passes = g_WorldClient.m_LastPasses;
        }
        last = std::chrono::steady_clock::now();
      },
      [&](const std::string& work) {
        if (scene.newGame) {
          static const char kScript[] = "1 seed 7\n2 newgame\n";
          plat::WriteWholeFile(work + "/newgame.txt", kScript, sizeof kScript - 1);
        }
        start = std::chrono::steady_clock::now();
      });
  g_WorldClient.m_Flags = flags;
  if (code != 0 || times.empty()) {
    std::fprintf(stderr, "DrawFrame: the game ended with %d after %zu timed ticks\n", code, times.size());
    return {};
  }
  std::sort(times.begin(), times.end());
  figures.frames = int(times.size());
  figures.median = times[times.size() / 2];
  figures.p95 = times[std::min(times.size() - 1, times.size() * 95 / 100)];
  figures.drawCalls = calls / double(times.size());
  figures.triangles = triangles / double(times.size());
  figures.binds = binds / double(times.size());
  return figures;
}

void PrintMachine() {
  static bool printed = false;
  if (printed) return;
  printed = true;
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("DrawFrame: %u hardware threads; llvmpipe threads %s\n", std::thread::hardware_concurrency(),
              threads ? threads : "not set (llvmpipe takes one per core)");
}

void Report(benchmark::State& state, const char* scene, const SFrameFigures& f) {
  PrintMachine();
  state.counters["median_ms"] = f.median;
  state.counters["p95_ms"] = f.p95;
  state.counters["frames"] = f.frames;
  state.counters["draw_calls"] = f.drawCalls;
  state.counters["triangles"] = f.triangles;
  state.counters["texture_binds"] = f.binds;
  std::printf(
      "DrawFrame %-16s frames %4d median %7.2f ms  p95 %7.2f ms  goal %.1f ms: %s; per frame %6.0f draw calls "
      "%8.0f triangles %5.0f texture binds; %d units; start-up to the first frame %.0f ms\n",
      scene, f.frames, f.median, f.p95, kGoalMs, f.frames && f.p95 <= kGoalMs ? "met" : "missed", f.drawCalls,
      f.triangles, f.binds, f.units, f.startupMs);
}

void BM_MainMenuFrame(benchmark::State& state) {
  for (auto _ : state) {
    const SFrameFigures f = RunScene({});
    Report(state, "main menu", f);
    state.counters["startup_ms"] = f.startupMs;
    std::printf("DrawFrame start-up to the first presented main-menu frame %.0f ms (goal under 1000 ms: %s)\n",
                f.startupMs, f.frames && f.startupMs < 1000 ? "met" : "missed");
  }
}
BENCHMARK(BM_MainMenuFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Zone1Frame(benchmark::State& state) {
  for (auto _ : state) Report(state, "zone1", RunScene({true, 0, 0}));
}
BENCHMARK(BM_Zone1Frame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Zone1With50UnitsFrame(benchmark::State& state) {
  for (auto _ : state) Report(state, "zone1 +50 units", RunScene({true, kExtraUnits, 0}));
}
BENCHMARK(BM_Zone1With50UnitsFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// The passes of zone1's frame: the whole frame's median less the median with
// the pass off. The water is drawn with the ground and goes with it.
void BM_Zone1PassTimes(benchmark::State& state) {
  struct SPass {
    const char* name;
    uint32_t flags;
  };
  const SPass passes[] = {{"sky", CWorldClient::kPassSky},
                          {"ground and water", CWorldClient::kPassTerrain},
                          {"objects", CWorldClient::kPassScenery},
                          {"units", CWorldClient::kPassUnits},
                          {"environment", CWorldClient::kPassEnvironment}};
  for (auto _ : state) {
    const SFrameFigures whole = RunScene({true, 0, 0});
    for (const SPass& pass : passes) {
      const SFrameFigures without = RunScene({true, 0, pass.flags});
      const double ms = whole.median - without.median;
      state.counters[std::string(pass.name) + "_ms"] = ms;
      std::printf(
          "DrawFrame zone1 pass %-16s %6.2f ms (frame %.2f ms without it, %.2f ms whole; %.0f draw calls "
          "without it, %.0f whole; passes drawn %s, whole %s)\n",
          pass.name, ms, without.median, whole.median, without.drawCalls, whole.drawCalls, without.passes.c_str(),
          whole.passes.c_str());
    }
  }
}
BENCHMARK(BM_Zone1PassTimes)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
