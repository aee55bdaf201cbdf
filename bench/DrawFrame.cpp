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
//
// Beside each scene, its floor: the scene's last frame as the device drew it,
// recorded and drawn again by a bare program (the same calls, triangles,
// binds and texture sizes, one trivial textured shader, depth test) straight
// after the game in the same run; the game's tick over the floor's is the
// frame's overhead over what the rasteriser needs. Game and floor alternate
// for a few rounds, as other work on the machine moves both. The floor also
// counts the frame's fragments per screen pixel (its overdraw). A last run of
// each scene splits its frame into the main thread's waits for the
// rasteriser, the present pass and the main thread's own work, beside the
// floor's wait for the rasteriser.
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
#include "interface/I3DSurface.h"
#include "objects/Unit.h"
#include "platform/Display.h"
#include "platform/DrawFloor.h"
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
constexpr int kRounds = 3;           // game and floor, one after the other
constexpr double kFloorGoal = 1.35;  // game over floor

struct SFrameFigures {
  double median = 0, p95 = 0;
  int frames = 0;
  double drawCalls = 0, triangles = 0, binds = 0;  // per frame
  int units = 0;                                   // in the client world at the end
  std::string passes;                              // the passes the last frame drew
  double startupMs = 0;                            // to the first presented frame
  plat::FloorFrame lastFrame;                      // the draws of the frame after the timed ones
  plat::DisplayTraffic traffic;                    // over the timed ticks
  // Interface drawing contexts over the timed ticks: converted and reused on
  // opening, written back and left unchanged on closing.
  int64_t dcConverted = 0, dcReused = 0, dcWritten = 0, dcUnchanged = 0;
};

struct SScene {
  bool newGame = false;    // zone1 after a new game; else the main menu
  int extraUnits = 0;      // more units around the hero
  uint32_t passesOff = 0;  // client world passes switched off
  bool timeParts = false;  // waits around the present to time the frame's parts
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

int CountClientUnits() {
  int units = 0;
  for (CMapObject* object : g_WorldClient.GetObjectList()) units += dynamic_cast<CUnit*>(object) != nullptr;
  return units;
}

void Percentiles(std::vector<double> times, double* median, double* p95) {
  std::sort(times.begin(), times.end());
  *median = times.empty() ? 0 : times[times.size() / 2];
  *p95 = times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 95 / 100)];
}

// Runs the game in the sample's tree and times the ticks after the warm-up;
// empty figures when it did not start.
SFrameFigures RunScene(const SScene& scene) {
  // DRAWFRAME_BEFORE=1 measures the frame without the savings that keep the
  // picture the same (blits drawn by the rasteriser), for a before and after.
  plat::GLDisplayOptions options = plat::GetGLDisplayOptions();
  options.leanFrame = std::getenv("DRAWFRAME_BEFORE") == nullptr;
  options.timeFrameParts = scene.timeParts;
  plat::SetGLDisplayOptions(options);
  // One more tick after the timed ones, its draws recorded for the floor.
  constexpr uint32_t kLastTimed = kWarmTicks + kTimedTicks + 1;
  std::vector<std::string> args = {"-ticks_" + std::to_string(kLastTimed + 1)};
  if (scene.newGame) args.push_back("-script_newgame.txt");
  std::vector<double> times;
  SFrameFigures figures;
  double calls = 0, triangles = 0, binds = 0;
  auto start = std::chrono::steady_clock::now();
  auto last = start;
  plat::DisplayTraffic trafficBefore;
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
        if (tick > kLastTimed) plat::RecordDeviceDraws(nullptr);
        if (tick == uint32_t(kWarmTicks)) {
          trafficBefore = plat::GetDisplayTraffic();
          figures.dcConverted = -CI3DSurface::s_DCConverted;
          figures.dcReused = -CI3DSurface::s_DCReused;
          figures.dcWritten = -CI3DSurface::s_DCWritten;
          figures.dcUnchanged = -CI3DSurface::s_DCUnchanged;
        }
        if (tick == kLastTimed) {
          figures.traffic = plat::GetDisplayTraffic().Since(trafficBefore);
          figures.dcConverted += CI3DSurface::s_DCConverted;
          figures.dcReused += CI3DSurface::s_DCReused;
          figures.dcWritten += CI3DSurface::s_DCWritten;
          figures.dcUnchanged += CI3DSurface::s_DCUnchanged;
        }
        if (tick > uint32_t(kWarmTicks) && tick <= kLastTimed) {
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
        if (tick == kLastTimed) plat::RecordDeviceDraws(&figures.lastFrame);
        last = std::chrono::steady_clock::now();
      },
      [&](const std::string& work) {
        if (scene.newGame) {
          static const char kScript[] = "1 seed 7\n2 newgame\n";
          plat::WriteWholeFile(work + "/newgame.txt", kScript, sizeof kScript - 1);
        }
        start = std::chrono::steady_clock::now();
      });
  plat::RecordDeviceDraws(nullptr);
  g_WorldClient.m_Flags = flags;
  options.timeFrameParts = false;
  plat::SetGLDisplayOptions(options);
  if (code != 0 || times.empty()) {
    std::fprintf(stderr, "DrawFrame: the game ended with %d after %zu timed ticks\n", code, times.size());
    return {};
  }
  figures.frames = int(times.size());
  Percentiles(times, &figures.median, &figures.p95);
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
  // One-pixel read-backs that end each timed frame are the bench's own.
  const double n = f.frames ? double(f.frames) : 1.0;
  const plat::DisplayTraffic& t = f.traffic;
  std::printf(
      "DrawFrame %-16s per frame: %.2f texture uploads (%.0f KB), %.2f back-buffer read-backs (%.0f pixels) "
      "besides the bench's own, %.2f back-buffer writes (%.0f pixels)\n",
      scene, double(t.uploads) / n, double(t.uploadBytes) / n / 1024.0, double(t.readBacks) / n - 1.0,
      double(t.readBackPixels) / n - 1.0, double(t.writeBacks) / n, double(t.writeBackPixels) / n);
  std::printf(
      "DrawFrame %-16s per frame: interface surfaces %.2f converted, %.2f unchanged and not converted; %.2f written "
      "back, %.2f unchanged and not written (nor uploaded)\n",
      scene, double(f.dcConverted) / n, double(f.dcReused) / n, double(f.dcWritten) / n, double(f.dcUnchanged) / n);
  state.counters["interface_converted"] = double(f.dcConverted) / n;
  state.counters["interface_unchanged"] = double(f.dcUnchanged) / n;
  state.counters["uploads"] = double(t.uploads) / n;
  state.counters["back_buffer_writes"] = double(t.writeBacks) / n;
}

// Rounds of the scene and its floor; prints each round and returns the
// last round's game figures.
SFrameFigures RunSceneBesideFloor(benchmark::State& state, const char* name, const SScene& scene) {
  SFrameFigures f;
  std::vector<double> ratios;
  for (int round = 1; round <= kRounds; ++round) {
    f = RunScene(scene);
    Report(state, name, f);
    plat::FloorFigures floor;
    if (!plat::RunDrawFloor(f.lastFrame, kTimedTicks, &floor)) {
      std::printf("DrawFrame %-16s no floor: %zu draws recorded\n", name, f.lastFrame.draws.size());
      continue;
    }
    double floorMedian = 0, floorP95 = 0, floorWait = 0, unused = 0;
    Percentiles(floor.frameMs, &floorMedian, &floorP95);
    Percentiles(floor.waitMs, &floorWait, &unused);
    const double ratio = floorMedian > 0 ? f.median / floorMedian : 0;
    ratios.push_back(ratio);
    std::printf(
        "DrawFrame %-16s round %d: game median %6.2f p95 %6.2f ms; floor median %6.2f p95 %6.2f ms; game/floor "
        "%.2f (p95 %.2f), goal %.2f: %s; floor per frame %u draw calls %u triangles %u binds, %zu textures; "
        "fragments per pixel %.2f, %.2f past the depth test; the floor waits %.2f ms a frame for the rasteriser\n",
        name, round, f.median, f.p95, floorMedian, floorP95, ratio, floorP95 > 0 ? f.p95 / floorP95 : 0, kFloorGoal,
        ratio <= kFloorGoal ? "met" : "missed", floor.drawCalls, floor.triangles, floor.binds,
        f.lastFrame.textureSizes.size(), floor.fragmentsPerPixel, floor.passedPerPixel, floorWait);
    state.counters["floor_median_ms"] = floorMedian;
    state.counters["floor_p95_ms"] = floorP95;
    state.counters["fragments_per_pixel"] = floor.fragmentsPerPixel;
  }
  // One more run splits the frame: the main thread's waits for the
  // rasteriser (read-backs, the frame's end), the present pass, and the rest,
  // the main thread's own work (the game, its draw calls, the interface).
  SScene timed = scene;
  timed.timeParts = true;
  const SFrameFigures parts = RunScene(timed);
  if (parts.frames > 0) {
    const plat::DisplayTraffic& t = parts.traffic;
    const double n = double(parts.frames);
    const double wait = t.readBackMs / n, pass = t.presentPassMs / n, copy = t.frontCopyMs / n;
    std::printf(
        "DrawFrame %-16s frame split (waits added to time it): median %.2f ms; waits for the rasteriser and "
        "read-backs %.2f ms (of them the copy of the shown frame kept for the cursor thread %.2f ms); present pass "
        "%.2f ms; the rest, the main thread's own work, %.2f ms\n",
        name, parts.median, wait, copy, pass, parts.median - wait - pass);
    state.counters["wait_ms"] = wait;
    state.counters["present_pass_ms"] = pass;
  }
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    state.counters["game_over_floor"] = ratios[ratios.size() / 2];
    std::printf("DrawFrame %-16s game/floor over %zu rounds: lowest %.2f, median %.2f, highest %.2f\n", name,
                ratios.size(), ratios.front(), ratios[ratios.size() / 2], ratios.back());
  }
  return f;
}

void BM_MainMenuFrame(benchmark::State& state) {
  for (auto _ : state) {
    const SFrameFigures f = RunSceneBesideFloor(state, "main menu", {});
    state.counters["startup_ms"] = f.startupMs;
    std::printf("DrawFrame start-up to the first presented main-menu frame %.0f ms (goal under 1000 ms: %s)\n",
                f.startupMs, f.frames && f.startupMs < 1000 ? "met" : "missed");
  }
}
BENCHMARK(BM_MainMenuFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Zone1Frame(benchmark::State& state) {
  for (auto _ : state) RunSceneBesideFloor(state, "zone1", {true, 0, 0});
}
BENCHMARK(BM_Zone1Frame)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Zone1With50UnitsFrame(benchmark::State& state) {
  for (auto _ : state) RunSceneBesideFloor(state, "zone1 +50 units", {true, kExtraUnits, 0});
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
