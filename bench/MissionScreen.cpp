// The mission screen's own work per frame, headless (no device): the update
// of the screen and its panels with six heroes selected over a scripted
// world, the hover that runs with every drawn frame, the minimap's window
// rebuilt from the camera and clipped to the zone, and one line appended to
// a 20 KB combat log. On the software device: a frame of the screen with all
// its panels open, against an empty frame, for the interface's share; and
// the sample's zone1 as a user plays it, its frames with the panels and
// without them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/OffscreenRenderer.h"
#include "bench/SampleGameRun.h"

#include "interface/Interface3D.h"
#include "objects/Unit.h"
#include "screens/MissionPanels.h"
#include "screens/MissionScreen.h"
#include "world/GameSession.h"

namespace {

// Six heroes present, nothing under the cursor, the camera over a 256 x 256 zone.
class CBenchWorld : public IMissionWorld {
 public:
  bool IsNetworkGame() override { return false; }
  CPlayerClient* GetPlayerClient() override { return nullptr; }
  CMapObject* PickObjectAt(int, int) override { return nullptr; }
  CMapObject* FindObjectAt(int, int) override { return nullptr; }
  Vec3 PickScreenPoint(int, int) override { return {40, 40, 0}; }
  int HitZoneExit(const Vec3&, int32_t*) override { return 0; }
  CUnit* GetClientUnit(int32_t) override { return nullptr; }
  bool IsClientPaused() override { return false; }
  void SelectObject(CMapObject* object) override { object->m_Flags |= CI3DScreenMission::kSelected; }
  void ClearSelection() override {}
  void SetCameraTarget(int32_t) override {}
  void SetCameraFixedPoint(bool) override {}
  void DrawWorld() override {}
  void StopSounds() override {}
  void ResumeTerrainSounds() override {}
  void SetTickLength(int32_t) override {}
  CString GetNamedText(const char*) override { return CString(); }
  void ListNamedTexts(const char*, std::vector<CString>& out) override { out.clear(); }
  void GetPlayerItems(std::vector<CItem*>& out) override { out.clear(); }
  void GetZoneSize(float& width, float& height) override { width = height = 256; }
  void GetCameraGround(float& x, float& y, float& hx, float& hy) override {
    x = 20;
    y = 30;
    hx = 0;
    hy = 1;
  }
  float RandomUnit() override { return 0.5f; }
  CParty* GetParty() override { return nullptr; }
  float GetPartyVar(const char*) override { return 0; }
};

struct SBench {
  CBenchWorld world;
  std::vector<std::unique_ptr<CUnit>> heroes;
  CI3DScreenMission* mission = nullptr;
  bool drawn = false;

  // drawn: on the software device, the interface created over it.
  explicit SBench(bool onDevice = false) {
    if (onDevice) {
      if (!StartOffscreenRenderer(window, settings, "mission screen")) return;
      drawn = true;
    }
    SetMissionWorld(&world);
    g_InterfaceBlock.Clear();
    MakeInterface3D();
    if (drawn) g_Interface3D->Create(g_Visualizator->GetDevice());
    g_Interface3D->SetScreenSize(800, 600);
    mission = new CI3DScreenMission(g_Interface3D);
    g_Interface3D->PushScreen(mission, false, false);
    for (int i = 0; i < 6; ++i) {
      heroes.push_back(std::make_unique<CUnit>());
      CUnit& hero = *heroes.back();
      hero.m_Key = 1000 + i;
      hero.m_Flags = kObjInUnitGroup | CI3DScreenMission::kSelected;
      hero.m_Stats.hitPoints = hero.m_Stats.maxHitPoints = 100;
      mission->OnUnitAppeared(&hero);
    }
  }
  ~SBench() {
    DestroyInterface3D();
    SetMissionWorld(nullptr);
    if (drawn) DestroyVisualizator();
  }
  // One frame; with the interface, the screen updated and drawn.
  double Frame(bool withInterface) {
    const auto start = std::chrono::steady_clock::now();
    g_Visualizator->BeginFrame();
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    if (withInterface) {
      mission->Update();
      g_Interface3D->Draw();
    }
    EndFrameWithReadBack();
    if (withInterface) g_Interface3D->DrawFrame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  plat::CWindow window;
  CGameSettings settings;
};

// Median and 95th percentile of frames with and without the interface.
void BM_MissionPanelsFrame(benchmark::State& state) {
  SBench bench(true);
  if (!bench.drawn) return state.SkipWithError("no display");
  std::vector<double> with, without;
  for (auto _ : state) {
    with.push_back(bench.Frame(true));
    without.push_back(bench.Frame(false));
  }
  auto at = [](std::vector<double> v, size_t percent) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, v.size() * percent / 100)];
  };
  const double median = at(with, 50) - at(without, 50), p95 = at(with, 95) - at(without, 95);
  state.counters["interface_median_ms"] = median;
  state.counters["interface_p95_ms"] = p95;
  std::printf("MissionPanelsFrame: the interface's share median %.2f ms, p95 %.2f ms of a frame (goal 4 ms of 16.7)\n",
              median, p95);
}
BENCHMARK(BM_MissionPanelsFrame)->Iterations(300)->Unit(benchmark::kMillisecond);

// Ticks of a new game in zone1 after its arrival, drawn with or without the
// mission screen's panels: median and 95th percentile in ms.
std::pair<double, double> Zone1Frames(bool panels) {
  constexpr uint32_t kWarm = 60, kTimed = 300;
  std::vector<double> times;
  auto last = std::chrono::steady_clock::now();
  g_MissionPanelsShown = panels;
  RunSampleGame({"-ticks_" + std::to_string(kWarm + kTimed + 1)}, [&](uint32_t tick) {
    const auto now = std::chrono::steady_clock::now();
    if (tick == 2) g_GameSession.QueueNewGame();
    if (tick > kWarm) times.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  });
  g_MissionPanelsShown = true;
  std::sort(times.begin(), times.end());
  if (times.empty()) return {0, 0};
  return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 95 / 100)]};
}

void BM_Zone1PanelsShare(benchmark::State& state) {
  for (auto _ : state) {
    const auto [withMedian, withP95] = Zone1Frames(true);
    const auto [worldMedian, worldP95] = Zone1Frames(false);
    state.counters["frame_median_ms"] = withMedian;
    state.counters["panels_median_ms"] = withMedian - worldMedian;
    state.counters["panels_p95_ms"] = withP95 - worldP95;
    std::printf(
        "Zone1PanelsShare: frames median %.2f ms (p95 %.2f), the panels' share median %.2f ms, p95 %.2f ms "
        "(goal 4 ms of 16.7)\n",
        withMedian, withP95, withMedian - worldMedian, withP95 - worldP95);
  }
}
BENCHMARK(BM_Zone1PanelsShare)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MissionUpdateAndHover(benchmark::State& state) {
  SBench bench;
  for (auto _ : state) {
    bench.mission->Update();
    bench.mission->OnMouseMove(0, 400, 300);
  }
}
BENCHMARK(BM_MissionUpdateAndHover);

void BM_MinimapWindow(benchmark::State& state) {
  SBench bench;
  CI3DObjectMap& map = *bench.mission->GetMap();
  for (auto _ : state) {
    map.Update();
    benchmark::DoNotOptimize(map.m_Polygon.data());
  }
}
BENCHMARK(BM_MinimapWindow);

void BM_LogLineOn20KB(benchmark::State& state) {
  SBench bench;
  CI3DObjectOutput& output = *bench.mission->GetOutput();
  const CString line =
      "\x07"
      "C\xEE\xE3\x31 combat_get_quest The Wolves\x07"
      "C\xE4\xD7\xA7\n";
  CString log;
  while (log.size() < 20 * 1024) log += line;
  for (auto _ : state) {
    state.PauseTiming();
    output.m_Log = log;
    output.ShowPage();
    state.ResumeTiming();
    output.AppendText(line);
  }
}
BENCHMARK(BM_LogLineOn20KB);

}  // namespace

BENCHMARK_MAIN();
