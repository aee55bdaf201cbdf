// The town screen's frame on the offscreen renderer at 800 x 600 with six
// people about and a person's topic list open: the screen's update, the
// hover that runs with every drawn frame, and its panels, the topic rows and
// the scroll bar drawn. The world behind it is not drawn: the time is the
// interface's.
#include <benchmark/benchmark.h>

#include <string>

#include "OffscreenRenderer.h"
#include "interface/Interface3D.h"
#include "screens/TownScreen.h"
#include "tests/screens/QuietTown.h"

namespace {

struct STown {
  STown() {
    if (!StartOffscreenRenderer(window, settings, "town")) return;
    started = true;
    SetTownWorld(&world);
    MakeInterface3D();
    g_Interface3D->SetScreenSize(800, 600);
    CUnit* leader = nullptr;
    for (int i = 0; i < 6; ++i) {
      const std::string name = "person" + std::to_string(i);
      CUnit& unit = world.AddPerson(name.c_str(), {float(10 + 3 * i), 10, 0});
      if (!leader) leader = &unit;
      for (int t = 0; t < 6; ++t) world.vars.Set("b." + name + ".topic" + std::to_string(t), 1);
      world.texts["pers " + name] = "Person " + std::to_string(i);
    }
    for (int t = 0; t < 6; ++t) world.texts["briefing topic" + std::to_string(t)] = "A topic of the town";
    town = new CI3DScreenBase(g_Interface3D);
    g_Interface3D->PushScreen(town, false, false);
    town->m_pLeader = leader;
    town->m_LeaderKey = leader->GetKey();
    town->TalkTo(world.people[1].get());
    ready = town->m_State == CI3DScreenBase::kTopics;
  }
  ~STown() {
    if (!started) return;
    DestroyInterface3D();
    SetTownWorld(nullptr);
    DestroyVisualizator();
  }
  void Frame() {
    town->Update();
    town->OnMouseMove(0, 300, 470);
    g_Visualizator->BeginFrame();
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    town->Draw();
    EndFrameWithReadBack();
  }

  plat::CWindow window;
  CGameSettings settings;
  CQuietTown world;
  CI3DScreenBase* town = nullptr;
  bool started = false;
  bool ready = false;
};

void BM_TownFrameWithTopics(benchmark::State& state) {
  STown town;
  if (!town.ready) return state.SkipWithError("no display");
  for (auto _ : state) town.Frame();
}
BENCHMARK(BM_TownFrameWithTopics)->Unit(benchmark::kMillisecond);

}  // namespace
