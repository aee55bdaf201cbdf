// Particles per frame: a zone-like mix of emitters (fire smoke, volcano
// smoke, poison clouds, fireworks, exit shimmer) grown to 1 000 to 50 000
// live particles, one Update and one Draw through the OpenGL device at
// 800 x 600 (headless on Mesa's software renderer), as a share of a 60 Hz
// frame, with the draw calls, blend switches and allocations of a steady
// frame (goal 0); the step alone in nanoseconds per particle against a plain
// array loop of the same arithmetic; lightning: ten bolts animated and drawn
// per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/CountingNew.h"
#include "bench/OffscreenRenderer.h"
#include "environment/Lightning.h"
#include "environment/ParticleManager.h"
#include "environment/ParticleTypes.h"
#include "foundation/GameSettings.h"
#include "foundation/Quaternion.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "platform/Window.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "render/VisualizatorEnvironment.h"
#include "tools/LightningNoiseWriter.h"
#include "tools/MmpWriter.h"

namespace {

// The mix: continuous emitters of a zone, normal and additive.
constexpr int32_t kMix[] = {0x2000, 0x2005, 0x2007, 0x2009, 0x2038};

// A renderer on an 800 x 600 window, a texture manager with a soft round
// atlas under every name of the type table and of the bolts, and a camera 40 above the
// middle of a 128 x 128 field, looking ahead and down.
struct SParticleBench {
  plat::TempFolder folder{"particlebench"};
  plat::CWindow window;
  CGameSettings settings;
  CTextureManager* textures = nullptr;
  CVisualizatorEnvironment adaptor;
  SIsaacState random{};
  Vec3 axis = {0, 0, 0};
  bool ok = false;

  SParticleBench() {
    UseBenchWorkFolder(folder);
    if (!StartOffscreenRenderer(window, settings, "particle bench")) return;
    textures = new CTextureManager;
    textures->AddRef();
    textures->AttachWorld(nullptr);
    textures->SetDevice(g_Visualizator->GetDevice());
    std::vector<uint32_t> texels(32 * 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        const float d = std::hypot(float(x % 8) - 3.5f, float(y % 8) - 3.5f) / 4.0f;
        const uint32_t alpha = uint32_t(255.0f * std::max(0.0f, 1.0f - d));
        texels[size_t(y * 32 + x)] = alpha << 24 | 0xFFFFFF;
      }
    const std::vector<uint8_t> atlas = WriteMmp(32, 32, texels, kTexFormat8888, 0);
    for (int32_t id = kParticleFirstType; id <= kParticleLastType; ++id) {
      const CString path = CString("textures\\") + FindParticleType(id)->atlas + ".mmp";
      if (!plat::FileExists(path.c_str())) plat::WriteWholeFile(path.c_str(), atlas.data(), atlas.size());
    }
    for (const char* bolt : {"Lightning", "SmtgLight", "DemonLightning", "DemonLight"})
      plat::WriteWholeFile((CString("textures\\") + bolt + ".mmp").c_str(), atlas.data(), atlas.size());
    uint32_t words[256];
    for (uint32_t i = 0; i < 256; ++i) words[i] = 7 + 13 * i;
    IsaacSeed(random, words);
    ok = true;
  }

  void BeginView() {
    CDXGeometryProcessor& p = *g_Visualizator->GetGeometryProcessor();
    float view[16];
    const Vec3 eye = {64, 20, 40};
    const CQuaternion turn(-2.4f, Vec3{1, 0, 0});
    CDXGeometryProcessor::MakeViewMatrix(view, eye, turn);
    p.PushMatrix(view, CDXGeometryProcessor::kStackClip);
    p.PushMatrix(view, CDXGeometryProcessor::kStackScreen);
    // The third column of the turn: the axis the draw sorts along.
    const float w = turn.w, x = turn.x, y = turn.y, z = turn.z;
    axis = {2 * (w * y + x * z), 2 * (y * z - w * x), w * w - x * x - y * y + z * z};
  }
  void EndView() {
    CDXGeometryProcessor& p = *g_Visualizator->GetGeometryProcessor();
    p.PopMatrix(CDXGeometryProcessor::kStackScreen);
    p.PopMatrix(CDXGeometryProcessor::kStackClip);
  }

  // Sets the frame's states as the client world's environment pass does.
  void EnvironmentStates() {
    CDXDirect3D& device = *g_Visualizator->GetDevice();
    device.ApplyStateBlock(g_StateBlockTexDiffuse);
    device.SetRenderState(plat::kRsAlphaTestEnable, 0);
    device.SetRenderState(plat::kRsZWriteEnable, 0);
    device.SetRenderState(plat::kRsAlphaBlendEnable, 1);
    device.SetRenderState(plat::kRsSrcBlend, plat::kBlendSrcAlpha);
    device.SetRenderState(plat::kRsDestBlend, plat::kBlendInvSrcAlpha);
  }
};

SParticleBench& TheBench() {
  static SParticleBench* bench = new SParticleBench;
  return *bench;
}

int LiveParticles(CParticleManager& manager) {
  int n = 0;
  for (CGameBase* e : manager.GetInstanceList()) n += static_cast<CParticle*>(e)->Count();
  return n;
}

// Emitters of the mix on a grid ahead of the camera, added and stepped until
// `target` particles live; then 30 more steps to a steady state.
void Populate(CParticleManager& manager, int target) {
  int k = 0;
  while (LiveParticles(manager) < target) {
    CParticle* e = manager.Add(kMix[k % 5]);
    const int cell = k++;
    e->PlacePosition({24.0f + float(cell % 40) * 2.0f, 40.0f + float(cell / 40 % 30) * 2.0f, 0});
    for (int s = 0; s < 10; ++s) manager.Update(0);
  }
  for (int s = 0; s < 30; ++s) manager.Update(0);
}

void BM_ParticleFrame(benchmark::State& state) {
  SParticleBench& b = TheBench();
  if (!b.ok) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  CParticleManager manager;
  manager.m_Random = &b.random;
  manager.m_ViewAxis = &b.axis;
  manager.m_StepFraction = 0.5f;
  b.BeginView();
  Populate(manager, int(state.range(0)));
  for (int k = 0; k < 3; ++k) {  // warm: atlases loaded, arrays grown
    g_Visualizator->BeginFrame();
    b.EnvironmentStates();
    manager.Update(0);
    manager.Draw(b.adaptor);
    EndFrameWithReadBack();
  }
  uint64_t allocations = 0, frames = 0, live = 0, draws = 0, switches = 0;
  for (auto _ : state) {
    g_Visualizator->BeginFrame();
    b.EnvironmentStates();
    const uint64_t before = g_Allocations;
    manager.Update(0);
    manager.Draw(b.adaptor);
    allocations += g_Allocations - before;
    EndFrameWithReadBack();
    live += uint64_t(LiveParticles(manager));
    draws += uint64_t(manager.m_DrawCalls);
    switches += uint64_t(manager.m_BlendSwitches);
    ++frames;
  }
  b.EndView();
  const double n = frames ? double(frames) : 1.0;
  state.counters["particles"] = double(live) / n;
  state.counters["emitters"] = manager.GetInstanceCount();
  state.counters["draw_calls"] = double(draws) / n;
  state.counters["blend_switches"] = double(switches) / n;
  state.counters["allocations_per_frame"] = double(allocations) / n;
  state.counters["share_of_16.7ms"] =
      benchmark::Counter(double(frames) / 60.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleFrame)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The step alone: the time per live particle.
void BM_ParticleStep(benchmark::State& state) {
  SIsaacState random{};
  uint32_t words[256];
  for (uint32_t i = 0; i < 256; ++i) words[i] = 3 + 5 * i;
  IsaacSeed(random, words);
  CParticleManager manager;
  manager.m_Random = &random;
  Populate(manager, int(state.range(0)));
  uint64_t live = 0;
  for (auto _ : state) {
    manager.Update(0);
    live += uint64_t(LiveParticles(manager));
  }
  state.counters["time_per_particle"] =
      benchmark::Counter(double(live), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ParticleStep)->Arg(10000)->Unit(benchmark::kMicrosecond);

// A plain array of particles stepped with the same arithmetic as a smoke
// step (move, slow, grow, fade, next frame, age): the floor the emitter
// step is measured against.
void BM_PlainArrayStep(benchmark::State& state) {
  const size_t count = size_t(state.range(0));
  struct SPlain {
    float x, y, z, size, vx, vy, vz, px, py, pz, psize;
    uint32_t colour, prevColour;
    int32_t frame, prevFrame, life;
  };
  std::vector<SPlain> particles(count);
  for (size_t i = 0; i < count; ++i)
    particles[i] = {float(i), 0, 0, 1, 0.01f, 0.02f, 0.03f, 0, 0, 0, 0, ~0u, 0, 0, 0, int32_t(1000 + i % 50)};
  uint64_t stepped = 0;
  for (auto _ : state) {
    for (SPlain& p : particles) {
      p.px = p.x, p.py = p.y, p.pz = p.z, p.psize = p.size, p.prevColour = p.colour, p.prevFrame = p.frame;
      p.vx *= 0.98f, p.vy *= 0.98f, p.vz = p.vz * 0.98f + 0.002f;
      p.x += p.vx, p.y += p.vy, p.z += p.vz;
      p.size += 0.01f;
      const uint32_t alpha = uint32_t(p.life & 0xFF);
      p.colour = (p.colour & 0xFFFFFF) | alpha << 24;
      p.frame = (p.frame + 1) & 15;
      if (--p.life <= 0) p.life = 1000;
    }
    benchmark::DoNotOptimize(particles.data());
    stepped += count;
  }
  state.counters["time_per_particle"] =
      benchmark::Counter(double(stepped), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainArrayStep)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Ten bolts animated and drawn per frame through the device.
void BM_TenBolts(benchmark::State& state) {
  SParticleBench& b = TheBench();
  if (!b.ok) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  CLightningManager manager;
  manager.m_Random = &b.random;
  manager.Create();
  const std::string noise = LightningNoiseData();
  std::memcpy(g_LightningNoise, noise.data(), std::min(noise.size(), sizeof g_LightningNoise));
  std::vector<CLightning*> bolts;
  for (int i = 0; i < 10; ++i) {
    auto* bolt = dynamic_cast<CLightning*>(manager.CreateObject(0, -1));
    if (!bolt) continue;
    bolt->AddRef();
    const float x = 40.0f + 5.0f * float(i);
    bolt->Setup({x, 60, 20}, {x + 3, 62, 0}, float(i % 3) - 1.0f, i % 2 != 0);
    bolts.push_back(bolt);
  }
  b.BeginView();
  for (auto _ : state) {
    g_Visualizator->BeginFrame();
    b.EnvironmentStates();
    manager.m_Steps += 1;
    manager.DrawAll(b.adaptor);
    EndFrameWithReadBack();
  }
  b.EndView();
  for (CLightning* bolt : bolts) bolt->Release();
  manager.DrawAll(b.adaptor);
  manager.Destroy();
}
BENCHMARK(BM_TenBolts)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
