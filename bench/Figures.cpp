// Loading one figure (parse, check, blend, views) as the figure classes do:
// an eight-variant file against a single-variant one, copied (kind 66) and
// map-loaded (kind 65, topology used in place). Animating 200 units of 16
// nodes each for one frame (time advanced, tracks evaluated, nodes placed).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/FigureBench.h"
#include "foundation/SmartPtr.h"
#include "objects/StaticObjects.h"
#include "platform/TempFolder.h"
#include "render/AnimationSystem.h"
#include "render/Figure.h"
#include "render/FigureManager.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"

namespace {

template <class Figure>
void LoadRepeatedly(benchmark::State& state, int variants) {
  const std::vector<uint8_t> bytes = BuildFigFile(PartDesc(variants), variants == 8 ? '8' : '1');
  Figure figure;
  for (auto _ : state) {
    figure.Destroy();  // a loaded figure is not read again until cleared
    if (!figure.LoadData(bytes.data(), bytes.size(), 0.3f, 0.6f, 0.9f)) state.SkipWithError("figure refused");
    benchmark::DoNotOptimize(figure.m_Positions.data);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FigureLoadCopied(benchmark::State& state, int variants) { LoadRepeatedly<CFigureLoaded>(state, variants); }
void BM_FigureLoadInPlace(benchmark::State& state, int variants) { LoadRepeatedly<CFigureMapLoaded>(state, variants); }
BENCHMARK_CAPTURE(BM_FigureLoadCopied, Fig8, 8);
BENCHMARK_CAPTURE(BM_FigureLoadCopied, Single, 1);
BENCHMARK_CAPTURE(BM_FigureLoadInPlace, Fig8, 8);
BENCHMARK_CAPTURE(BM_FigureLoadInPlace, Single, 1);

// A model of 16 nodes (a root and three chains of five) whose looping "walk"
// moves and turns every node over 30 keys, in a figures.res of its own.
class CWalkerModel {
 public:
  static constexpr int kNodes = 16;
  CWalkerModel() : m_Saved(g_ResourcesPath) {
    std::vector<std::pair<std::string, std::string>> links = {{"n0", ""}};
    for (int i = 1; i < kNodes; ++i)
      links.push_back({"n" + std::to_string(i), "n" + std::to_string(i <= 3 ? 0 : i - 3)});
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bones;
    STrackSet tracks;
    for (int i = 0; i < kNodes; ++i) {
      const std::string name = "n" + std::to_string(i);
      bones.push_back({name, BuildBoneEntry(std::vector<Vec3>(8, Vec3{0.1f * float(i), 0, 0.2f}))});
      STrackDesc track;
      for (int k = 0; k < 30; ++k) {
        const float a = 0.2f * float(k + i);
        track.rotations.push_back({std::cos(a / 2), 0, 0, std::sin(a / 2)});
        track.positions.push_back({0.01f * float(k), 0, 0});
      }
      tracks.push_back({name, BuildTrack(track)});
    }
    CResWriter writer;
    const std::vector<uint8_t> mod = BuildModelArchive("walker", {}, links), bon = BuildBonesArchive(bones),
                               anm = BuildAnimationsArchive({{"walk", tracks}});
    writer.Add("walker.mod", mod.data(), mod.size());
    writer.Add("walker.bon", bon.data(), bon.size());
    writer.Add("walker.anm", anm.data(), anm.size());
    writer.WriteFile(m_Folder / "figures.res");
    g_ResourcesPath = m_Folder.GetPath();
    m_Adb = BuildAdbTable({{.name = "walk", .flags = 0x80000000u, .duration = 29}});
  }
  ~CWalkerModel() { g_ResourcesPath = m_Saved; }
  const SADEntry* Walk() const { return reinterpret_cast<const SADEntry*>(m_Adb.data() + adb::kHeaderSize); }

 private:
  plat::TempFolder m_Folder{"walker"};
  CString m_Saved;
  std::vector<uint8_t> m_Adb;
};

void BM_AnimateUnits(benchmark::State& state) {
  const CWalkerModel model;
  CFigureManager manager;
  manager.AttachWorld(nullptr);
  const int units = int(state.range(0));
  std::vector<std::unique_ptr<CStone>> owners;
  std::vector<CSmartPtr<CAnimationSystem2>> systems;
  for (int i = 0; i < units; ++i) {
    owners.push_back(std::make_unique<CStone>());
    owners.back()->m_FigureName = "walker";
    CSmartPtr<CAnimationSystem2> system =
        dynamic_cast<CAnimationSystem2*>(manager.CreateObject(kAnimationSystemKind, kKeyNone));
    system->m_Owner = owners.back().get();
    system->LoadSkeleton("walker");
    system->SetAnimation(model.Walk());
    system->SetTime(0.37f * float(i % 29));
    systems.push_back(system);
  }
  if (systems.empty() || int(systems[0]->GetNodes().size()) != CWalkerModel::kNodes) state.SkipWithError("no skeleton");
  for (auto _ : state) {
    for (CAnimationSystem2* system : systems) {
      system->AdvanceTime(0.55f);
      system->Update();
    }
    benchmark::DoNotOptimize(systems.back()->GetNodes().back()->m_Position);
  }
  state.counters["nodes"] = double(units * CWalkerModel::kNodes);
  for (CAnimationSystem2* system : systems) system->m_Owner = nullptr;
  systems.clear();
  manager.Destroy();
}
BENCHMARK(BM_AnimateUnits)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
