// The environment effects' work per frame: full rain, full snow, 12 000
// vision-fog puffs and 200 ground prints. They draw through a renderer that
// takes their vertices and draws nothing (the real transform library, the
// view of an 800 x 600 screen), so the figures are the effects' own cost.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "environment/EnvironmentRenderer.h"
#include "environment/Terrain.h"
#include "environment/TerrainPrints.h"
#include "environment/VisibilityFog.h"
#include "environment/Weather.h"
#include "platform/TempFolder.h"
#include "render/TLPipeline.h"
#include "tools/TerrainWriter.h"
#include "world/WorldClient.h"

namespace {

// Takes every draw and keeps only counts.
class CCountingRenderer : public IEnvironmentRenderer {
 public:
  // 0.5236 radians is half of 60 degrees, which makes f about 1.73 on the vertical axis and f /
  // aspect about 1.30 on the horizontal one.
  CCountingRenderer() {
    // A perspective view down the y axis from (64, 0, 20), 60 degrees wide.
    const float f = 1.0f / std::tan(0.5236f), aspect = 800.0f / 600.0f;
    // These two distances along y land on depth 0 and 1: at y = 1 the third row gives 0, and at y
    // = 200 it gives 200, which the divide by w = 200 turns into 1.
    const float n = 1.0f, far = 200.0f;
    // Written row by row for column vectors. The fourth row copies y into w, so y is the viewing
    // distance, and the last column moves the camera's x of 64 and z of 20 to the middle of the
    // screen.
    const float view[16] = {
        f / aspect, 0, 0, -64 * f / aspect, 0, 0, f, -20 * f, 0, (far) / (far - n), 0, -n * far / (far - n), 0,
        1,          0, 0};
    // The library takes the matrix transposed.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) matrix[c * 4 + r] = view[r * 4 + c];
  }
  bool SetTexture(const char*) override { return true; }
  // The same answer for every volume, so the result does not vary with where an effect lies.
  int ClassifyBounds(const SBoundingVolume&) override { return 1; }
  void DrawLightningStrip(const float*, int, float, int, float, float, float) override {}
  // Adds particles, while the two vertex draws below add vertices, so the unit of `drawn` depends
  // on which call an effect makes.
  bool DrawParticles(bool, const SParticle*, int count) override {
    drawn += count;
    return true;
  }
  // Must stay the same point that the constructor builds into the matrix, or effects would face
  // one camera and be projected by another.
  Vec3 CameraPosition() override { return {64, 0, 20}; }
  ITLPipeline& Pipeline() override { return *GetTLPipeline(); }
  const float* WorldToClip() override { return matrix; }
  bool DrawTLIndexed(STLVertex*, int count, const uint16_t*, int) override {
    drawn += count;
    return true;
  }
  bool TransformAndDraw(const float*, const float*, int count, const uint16_t*, int, uint32_t, uint32_t) override {
    drawn += count;
    return true;
  }

  float matrix[16];
  // Summed over the whole run, hence 64 bits: 12 000 a frame passes the 32-bit signed limit before
  // 200 000 frames.
  int64_t drawn = 0;
};

void Weather(benchmark::State& state, int32_t mode) {
  CCountingRenderer renderer;
  CWeather weather;
  weather.Init(&g_WorldClient);
  weather.SetRainSnow(mode, 0);
  weather.SetWind({1, 0, 0}, 0.2f);
  // Both modes start from the same frame, whatever an earlier benchmark left in the shared client
  // world.
  g_WorldClient.m_FrameNumber = 1000;
  for (auto _ : state) {
    weather.Draw(renderer);
    ++g_WorldClient.m_FrameNumber;
  }
  state.counters["vertices/frame"] = benchmark::Counter(double(renderer.drawn) / double(state.iterations()));
  weather.Reset();
}

void BM_FullRain(benchmark::State& state) { Weather(state, CWeather::kRain); }
void BM_FullSnow(benchmark::State& state) { Weather(state, CWeather::kSnow); }

void BM_FogPuffs12000(benchmark::State& state) {
  // A fixed seed repeats the same random numbers in each run. The manager keeps a pointer to this
  // state, so it is declared first and outlives the manager.
  SIsaacState random{};
  uint32_t words[256] = {};
  IsaacSeed(random, words);
  CVisFogManager manager;
  manager.m_Random = &random;
  manager.Create();
  CVisibilityFog* fog = manager.CreateFog();
  fog->AddRef();
  // 120 x 100 cells, all set, give the 12 000 puffs of the benchmark's name.
  SFogGrid grid{0, 0, 120, 100, std::vector<uint8_t>(120 * 100, 1)};
  fog->SetCells(grid);
  // Segment runs only here, outside the timed loop, so the loop measures drawing alone on a fog
  // that no longer changes.
  for (int i = 0; i < 40; ++i) manager.Segment();  // faded in
  CCountingRenderer renderer;
  for (auto _ : state) benchmark::DoNotOptimize(manager.Draw(renderer));
  state.counters["puffs/frame"] = benchmark::Counter(double(renderer.drawn) / double(state.iterations()));
  fog->Release();
  manager.Destroy();
}

// 200 prints on rolling ground: drawn each frame (projected once), and
// projected again every frame (the cost of growing pools).
CTerrain& PrintsTerrain() {
  // Folder and terrain are made on the first call and kept until the process ends, so the second
  // run of the benchmark reuses them. The folder comes first because the terrain's initializer
  // writes its file there.
  static plat::TempFolder* folder = new plat::TempFolder("printsbench");
  static CTerrain* terrain = [] {
    CTerrainWriter w;
    w.sectionsX = w.sectionsY = 4;
    w.maxHeight = 20;
    // Heights stay between 4 and 12, well under the maxHeight of 20.
    w.ground = [](int x, int y) { return 8.0f + 4.0f * std::sin(float(x) * 0.13f) * std::cos(float(y) * 0.07f); };
    const std::string path = *folder / "prints.mpr";
    w.WriteFile(path);
    auto* t = new CTerrain;
    t->Create();
    t->Load(path.c_str(), "zediv", 0);
    return t;
  }();
  return *terrain;
}

std::vector<std::unique_ptr<CTerrainPrints>> TwoHundredPrints() {
  std::vector<std::unique_ptr<CTerrainPrints>> prints;
  for (int i = 0; i < 200; ++i) {
    // Twenty columns by ten rows: print 0 lies at (10, 10) and print 199 at (110.7, 97.3).
    const float x = 10.0f + float(i % 20) * 5.3f, y = 10.0f + float(i / 20) * 9.7f;
    // The three kinds take turns, which gives 67 blood, 67 foot and 66 fire prints.
    if (i % 3 == 0)
      prints.push_back(std::make_unique<CBloodPrints>(x, y, 0.8f, 1.2f, 0.8f, 600, 100, i, 0x01FFFFFF, 0, 0, 0.1f * i));
    else if (i % 3 == 1)
      prints.push_back(std::make_unique<CFootPrints>(x, y, 0.15f, 0.3f, 0.2f * i, 0.5f, 300, 50, i, i, 1, -1));
    else
      prints.push_back(std::make_unique<CFirePrints>(x, y, 1.0f, 1.0f, 0.3f * i, 0.9f, 500, 100, i & 3));
  }
  return prints;
}

void BM_Prints200(benchmark::State& state) {
  CTerrainPrintGround ground(&PrintsTerrain());
  std::vector<std::unique_ptr<CTerrainPrints>> prints = TwoHundredPrints();
  CCountingRenderer renderer;
  const bool rebuild = state.range(0) != 0;
  for (auto _ : state)
    for (auto& print : prints) {
      // Drops the mark of the earlier projection so that Draw does it again. With argument 0 the
      // projection happens in the first pass only, and its cost is spread over all iterations.
      if (rebuild) print->m_Built = 0;
      print->Draw(renderer, ground);
    }
  state.counters["vertices/frame"] = benchmark::Counter(double(renderer.drawn) / double(state.iterations()));
}

BENCHMARK(BM_FullRain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullSnow)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FogPuffs12000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Prints200)->Arg(0)->Arg(1)->ArgName("projectEveryFrame")->Unit(benchmark::kMicrosecond);

}  // namespace
