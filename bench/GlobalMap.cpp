// The global map's work per click and per turn:
// - the route search over a 40-zone scenario table (a ring of visited zones
//   with a shortcut every fifth zone) to the zone opposite the party, and
//   over a 7 x 7 grid of visited zones whose paths run past the search's
//   bound (the bound's cost);
// - the region picture at 800 x 600 on the OpenGL device (headless on Mesa's
//   software renderer): 15 zone quads drawn flat, read back halved, then a
//   pick.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/OffscreenRenderer.h"
#include "foundation/GlobalVarTable.h"
#include "interface/I3DFigure.h"
#include "interface/Interface3D.h"
#include "screens/ScreenGlobalMap.h"
#include "screens/ScreenSession.h"
#include "world/ScenarioTable.h"

namespace {

class CBenchSession : public IScreenSession {
 public:
  CGlobalVarTable vars;
  CString zone;
  float GetPartyVar(const char* name) override { return vars.Get(name); }
  void GetClientPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table) override {
    vars.CollectByPrefix(prefix, table);
  }
  CString GetPartyZone() override { return zone; }
  int32_t GetPreviousScreenId() override { return 5; }
  void SetWeather(int32_t, float) override {}
  void StopMusicNow() override {}
  void SetClearColour(uint32_t) override {}
  bool TakeInterfaceBlock() override { return false; }
};

SScenarioZone& AddZone(CBenchSession& session, const std::string& name) {
  SScenarioZone& zone = g_ScenarioTable.m_Zones.emplace_back();
  zone.name = name;
  zone.ostel = "isle";
  session.vars.Set("z." + name, 2);
  return zone;
}

void AddExit(SScenarioZone& zone, const std::string& target, float passTime) {
  SZoneExit& exit = zone.exits.emplace_back();
  exit.targetZone = target;
  exit.passTime = passTime;
}

// Times the search from the party's zone to the target over the table made.
void TimeRouteSearch(benchmark::State& state, const char* target) {
  MakeInterface3D();
  {
    CI3DScreenGlobalMap map(g_Interface3D);
    for (auto _ : state) benchmark::DoNotOptimize(map.FindRoute(target));
    state.counters["zones searched"] = double(map.m_RouteSteps);
  }
  DestroyInterface3D();
  g_ScenarioTable.Clear();
  SetScreenSession(nullptr);
}

void BM_RouteSearchRing(benchmark::State& state) {
  CBenchSession session;
  SetScreenSession(&session);
  g_ScenarioTable.Clear();
  constexpr int kZones = 40;
  auto name = [](int i) { return "z" + std::to_string((i + kZones) % kZones); };
  g_ScenarioTable.m_Zones.reserve(kZones);
  for (int i = 0; i < kZones; ++i) AddZone(session, name(i));
  for (int i = 0; i < kZones; ++i) {
    SScenarioZone& zone = g_ScenarioTable.m_Zones[size_t(i)];
    AddExit(zone, name(i + 1), 1.0f);
    AddExit(zone, name(i - 1), 1.0f);
    if (i % 5 == 0) AddExit(zone, name(i + 10), 3.0f);
  }
  session.zone = "z0";
  TimeRouteSearch(state, "z20");
}
BENCHMARK(BM_RouteSearchRing)->Unit(benchmark::kMillisecond);

void BM_RouteSearchPastTheBound(benchmark::State& state) {
  CBenchSession session;
  SetScreenSession(&session);
  g_ScenarioTable.Clear();
  constexpr int kSide = 7;
  auto name = [](int x, int y) { return "g" + std::to_string(x) + "_" + std::to_string(y); };
  g_ScenarioTable.m_Zones.reserve(kSide * kSide);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) AddZone(session, name(x, y));
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      SScenarioZone& zone = g_ScenarioTable.m_Zones[size_t(y * kSide + x)];
      if (x > 0) AddExit(zone, name(x - 1, y), 1);
      if (x + 1 < kSide) AddExit(zone, name(x + 1, y), 1);
      if (y > 0) AddExit(zone, name(x, y - 1), 1);
      if (y + 1 < kSide) AddExit(zone, name(x, y + 1), 1);
    }
  session.zone = name(0, 0);
  TimeRouteSearch(state, "nowhere");
}
BENCHMARK(BM_RouteSearchPastTheBound)->Unit(benchmark::kMillisecond);

// Presents as the shell does: the interface's figures into the back buffer.
class CDrawingHost : public IInterfaceHost {
 public:
  void PresentFrame(bool, bool) override {
    if (!g_Visualizator->BeginFrame()) return;
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    g_Interface3D->Draw();
    g_Visualizator->EndFrame();
  }
};

void BM_RegionPictureAndPick(benchmark::State& state) {
  plat::CWindow window;
  CGameSettings settings;
  if (!StartOffscreenRenderer(window, settings, "global map bench")) {
    state.SkipWithError("no display");
    return;
  }
  CBenchSession session;
  SetScreenSession(&session);
  g_ScenarioTable.Clear();
  SScenarioOstel& ostel = g_ScenarioTable.m_Ostels.emplace_back();
  ostel.name = "isle";
  g_ScenarioTable.m_Zones.reserve(CI3DScreenGlobalMap::kMaxPickedZones);
  for (int i = 0; i < CI3DScreenGlobalMap::kMaxPickedZones; ++i) {
    ostel.zones.push_back(i);
    AddZone(session, "z" + std::to_string(i)).figure = "f";
  }
  session.zone = "z0";
  CDrawingHost host;
  MakeInterface3D(&host);
  g_Interface3D->Create(g_Visualizator->GetDevice());
  auto* map = new CI3DScreenGlobalMap(g_Interface3D);
  g_Interface3D->PushScreen(map, false, false);
  // A row of 15 quads stands in for the zone figures of the ostel model.
  for (int i = 0; i < CI3DScreenGlobalMap::kMaxPickedZones; ++i) {
    CI3DFigure* figure = map->AddFigure(nullptr);
    const float left = 10.0f + 52.0f * float(i);
    figure->BuildQuad(10, 100, left, 100, left + 50, 500, 0, 0, 0, 0);
    map->m_ZoneFigures[size_t(i)] = figure;
  }
  int picked = 0;
  for (auto _ : state) {
    map->m_RegionDirty = 1;
    map->Update();
    picked = map->ZoneAt(10 + 52 * 7 + 25, 300);
    benchmark::DoNotOptimize(picked);
  }
  state.counters["picked"] = picked;
  DestroyInterface3D();
  DestroyVisualizator();
  g_ScenarioTable.Clear();
  SetScreenSession(nullptr);
}
BENCHMARK(BM_RegionPictureAndPick)->Unit(benchmark::kMillisecond);

}  // namespace
