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
#include "bench/OffscreenRenderer.h"
#include "environment/Terrain.h"
#include "objects/MapObjectManager.h"
#include "render/DXGeometryProcessor.h"
#include "render/Light.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/SampleContent.h"
#include "tools/TerrainWriter.h"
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
  // Declared before the figure and so destroyed after it, because a figure loaded in place goes on
  // using these bytes. Any count other than 8 is written as the single-variant kind.
  const std::vector<uint8_t> bytes = BuildFigFile(PartDesc(variants), variants == 8 ? '8' : '1');
  Figure figure;
  for (auto _ : state) {
    // The clearing is timed together with the load; on the first pass the figure is still empty.
    figure.Destroy();  // a loaded figure is not read again until cleared
    if (!figure.LoadData(bytes.data(), bytes.size(), 0.3f, 0.6f, 0.9f)) state.SkipWithError("figure refused");
    benchmark::DoNotOptimize(figure.m_Positions.data);
  }
  state.SetItemsProcessed(state.iterations());
}

// BENCHMARK_CAPTURE registers a plain function with extra arguments, so each figure class gets its
// own wrapper around the template.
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
  // The old path is copied before the body changes the global, and the destructor puts it back.
  // While this object lives, figures are looked up in its own folder.
  CWalkerModel() : m_Saved(g_ResourcesPath) {
    std::vector<std::pair<std::string, std::string>> links = {{"n0", ""}};
    // Nodes 1 to 3 hang from the root and each later one from the node three before it, so one
    // chain is n1, n4, n7, n10, n13.
    for (int i = 1; i < kNodes; ++i)
      links.push_back({"n" + std::to_string(i), "n" + std::to_string(i <= 3 ? 0 : i - 3)});
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bones;
    STrackSet tracks;
    for (int i = 0; i < kNodes; ++i) {
      const std::string name = "n" + std::to_string(i);
      bones.push_back({name, BuildBoneEntry(std::vector<Vec3>(8, Vec3{0.1f * float(i), 0, 0.2f}))});
      STrackDesc track;
      for (int k = 0; k < 30; ++k) {
        // The angle is shifted by the node's number, so nodes differ at the same key: node 5
        // starts at 1 radian. Halved in the line below, it gives a unit quaternion about z with
        // the real part first.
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
    AddSampleMenus(writer);  // every figure manager reads the menus' rectangles
    writer.WriteFile(m_Folder / "figures.res");
    // Set only once the archive is written; a manager made after this finds it.
    g_ResourcesPath = m_Folder.GetPath();
    // The name must match the track set "walk" above, and 29 is the index of the last of the 30
    // keys.
    m_Adb = BuildAdbTable({{.name = "walk", .flags = 0x80000000u, .duration = 29}});
  }
  ~CWalkerModel() { g_ResourcesPath = m_Saved; }
  // Points at the table's one entry, just past the header. It points into m_Adb, so it is valid
  // only as long as the model.
  const SADEntry* Walk() const { return reinterpret_cast<const SADEntry*>(m_Adb.data() + adb::kHeaderSize); }

 private:
  plat::TempFolder m_Folder{"walker"};
  CString m_Saved;
  std::vector<uint8_t> m_Adb;
};

void BM_AnimateUnits(benchmark::State& state) {
  // Comes before the manager, which reads figures.res through the path this object sets, and is
  // destroyed after it.
  const CWalkerModel model;
  CFigureManager manager;
  manager.AttachWorld(nullptr);
  const int units = int(state.range(0));
  // The systems hold plain pointers to these stones, so the stones are declared first and outlive
  // them.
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
    // Starts the units at 29 different times from 0 to 10.36, so that they do not all evaluate the
    // same keys.
    system->SetTime(0.37f * float(i % 29));
    systems.push_back(system);
  }
  // Only the first system is checked, since all load the same skeleton. After the error the timed
  // loop does not run, but the cleanup below still does.
  if (systems.empty() || int(systems[0]->GetNodes().size()) != CWalkerModel::kNodes) state.SkipWithError("no skeleton");
  for (auto _ : state) {
    for (CAnimationSystem2* system : systems) {
      // A step that is not whole makes most times fall between two keys, and the 29-long walk
      // takes about 53 frames to pass.
      system->AdvanceTime(0.55f);
      system->Update();
    }
    benchmark::DoNotOptimize(systems.back()->GetNodes().back()->m_Position);
  }
  state.counters["nodes"] = double(units * CWalkerModel::kNodes);
  // Owners are detached and the references dropped before the manager is destroyed, so no system
  // is left holding a stone or outliving its manager.
  for (CAnimationSystem2* system : systems) system->m_Owner = nullptr;
  systems.clear();
  manager.Destroy();
}
BENCHMARK(BM_AnimateUnits)->Arg(200)->Unit(benchmark::kMicrosecond);

// A frame of 100 units of 20 parts each, every part read in place from one
// shared figure, in a client world over flat ground: each unit drawn lit by
// the sun and two point lights and its shadow rendered, projected and drawn
// (a unit's shadow is rendered again every frame), at 800 x 600 on Mesa's
// software OpenGL, against a 16.7 ms frame.
void BM_DrawUnitsLitAndShadowed(benchmark::State& state) {
  CClientWorldFixture fixture;
  if (!fixture.ok) return state.SkipWithError("no client world");
  plat::CWindow window;
  CGameSettings settings;
  // Clears a renderer that may already be there, so that the offscreen one takes its place in
  // g_Visualizator.
  DestroyVisualizator();
  if (!StartOffscreenRenderer(window, settings, "units bench")) return state.SkipWithError("no display");
  // A full copy, put back after the run so that the shadow settings do not leak into other
  // benchmarks.
  const CGameSettings saved = g_GameSettings;
  g_GameSettings.m_ShadowQuality = 1;
  g_GameSettings.m_UnitShadow = 1;
  CLight sun;
  sun.m_Record.type = CLight::kDirectional;
  sun.m_Record.direction = {0.3f, 0.2f, -1};
  // The renderer is given the address of a local light, so it is taken away again before this
  // function ends.
  g_Visualizator->SetLight(&sun);
  CTerrainWriter ground;
  ground.sectionsX = ground.sectionsY = 2;
  // Flat at height 1, the same z at which the units are placed below.
  ground.ground = [](int, int) { return 1.0f; };
  if (!ground.WriteFile("maps\\units.mpr") || g_WorldClient.GetTerrain()->Load("maps\\units.mpr", "zediv", 0) != 1)
    return state.SkipWithError("no ground");
  g_WorldClient.GetTextureManager()->SetDevice(g_Visualizator->GetDevice());
  CBaseManager* lights = g_WorldClient.GetLightManager();
  for (int i = 0; i < 2; ++i)
    if (auto* light = dynamic_cast<CLight*>(lights->CreateObject(49, kKeyNone))) {
      // The lights stand at x = 12 and x = 28, 4 high, and with a range of 12 they cover different
      // parts of the crowd.
      light->SetColorAndPosition({1.0f, 0.6f, 0.3f}, {float(12 + 16 * i), 16, 4});
      light->SetRange(12);
    }

  // One buffer feeds all 2000 part loads. The parts use it in place, so it has to stay unchanged
  // for as long as they are drawn.
  const std::vector<uint8_t> shared = BuildFigFile(PartDesc(8), '8');
  CFigureManager* figures = g_WorldClient.GetFigureManager();
  std::vector<CMapObject*> units;
  for (int u = 0; u < 100; ++u) {
    CMapObject* unit = g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeHero, kKeyNone);
    if (!unit) return state.SkipWithError("no unit");
    unit->AddRef();  // the world's count
    // Ten by ten units 2.5 apart, from (4, 4) to (26.5, 26.5).
    unit->PlacePosition({float(4 + (u % 10) * 2.5f), float(4 + (u / 10) * 2.5f), 1});
    g_WorldClient.AddObject(unit);
    for (int p = 0; p < 20; ++p) {
      CFigure* part = figures->CreateFigure("", ("p" + std::to_string(p)).c_str(), 0);
      if (!part || !part->LoadData(shared.data(), shared.size(), 0.2f, 0.4f, 0.6f))
        return state.SkipWithError("part refused");
      // Parts of 8 x 8 x 1 scaled into a body about 1 x 1 x 2.
      part->Place({-0.5f, -0.5f, 0.1f * float(p)}, {1, 0, 0, 0});
      unit->AddPart(part);
    }
    // The bounds are filled in by hand, as the parts are attached directly. Centre 1 and half
    // height 1 span z from 0 to 2, negHalf has to mirror half, and the radius comes to about 5.74.
    unit->m_Bounds.centre = {0, 0, 1};
    unit->m_Bounds.half = {4, 4, 1};
    unit->m_Bounds.negHalf = {-4, -4, -1};
    unit->m_Bounds.radius = VectorLength(unit->m_Bounds.half);
    unit->m_Bounds.flags = 3;
    unit->m_Flags |= kObjFigureLoaded;  // nothing is pending
    units.push_back(unit);
  }

  CDXGeometryProcessor& geometry = *g_Visualizator->GetGeometryProcessor();
  float view[16];
  CDXGeometryProcessor::MakeViewMatrix(view, {16, -4, 24}, CQuaternion(-2.5f, Vec3{1, 0, 0}));
  // Both stacks get the same view, and each push has its pop after the loop, in reverse order.
  geometry.PushMatrix(view, CDXGeometryProcessor::kStackClip);
  geometry.PushMatrix(view, CDXGeometryProcessor::kStackScreen);
  for (auto _ : state) {
    g_Visualizator->BeginFrame();
    // All bodies are drawn before the first shadow, in two passes over the same units.
    for (CMapObject* unit : units) unit->Draw(nullptr);
    for (CMapObject* unit : units) unit->DrawShadow(nullptr);
    EndFrameWithReadBack();
  }
  geometry.PopMatrix(CDXGeometryProcessor::kStackScreen);
  geometry.PopMatrix(CDXGeometryProcessor::kStackClip);
  state.counters["parts"] = double(units.size() * 20);
  // Adds up each unit's own count over all frames, so one shadow per unit and frame reads as 100.
  // It has to be read before the units are removed below.
  int64_t shadows = 0;
  for (CMapObject* unit : units)
    if (auto* half = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D())) shadows += half->m_ShadowRenders;
  state.counters["shadows/frame"] = double(shadows) / double(state.iterations());
  for (CMapObject* unit : units) g_WorldClient.RemoveObject(unit->GetKey());
  g_Visualizator->SetLight(nullptr);
  g_GameSettings = saved;
  // Runs while the window and settings declared above still exist.
  DestroyVisualizator();
}
BENCHMARK(BM_DrawUnitsLitAndShadowed)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
