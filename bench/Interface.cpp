// The interface's drawing on the OpenGL device at 800 x 600 (32-bit), through
// the game's renderer, headless on Mesa's software renderer unless the
// environment says otherwise. Each frame ends with a one-pixel read-back so
// that the drawing is finished inside the iteration.
// - a frame of 20 panel figures (quads of 120 x 80 layout units) and 10 text
//   surfaces of 200 x 300 pixels, against the same frame empty;
// - one 200 x 300 surface rebuilt: cleared and 15 shadowed lines drawn;
// - a presented frame with the cursor drawn by the main thread alone (mode
//   1) and with the cursor thread running, the front buffer kept and shown
//   at each pump (mode 2); the pointer moves every frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/GameSettings.h"
#include "foundation/ObjectBase.h"
#include "interface/I3DCursor.h"
#include "interface/I3DFigure.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "platform/Display.h"
#include "platform/Window.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "tests/interface/CursorFixtures.h"

namespace {

constexpr int32_t kWidth = 800, kHeight = 600;

struct SBench {
  plat::CWindow window;
  bool ok = false;

  SBench() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (!window.Create("interface bench", kWidth, kHeight, true)) return;
    CGameSettings settings;
    settings.m_ScreenWidth = kWidth;
    settings.m_ScreenHeight = kHeight;
    settings.m_VideoColorDepthInBits = 32;
    settings.m_VideoZBufferDepthInBits = 24;
    settings.m_FullScreen = 0;
    settings.m_DrawingTarget = -1;
    MakeVisualizator()->Create(&window, &settings);
    if (!g_Visualizator->IsCreated()) return;
    g_Visualizator->SetActive(true);
    MakeInterface3D();
    g_Interface3D->Create(g_Visualizator->GetDevice());
    ok = true;
  }

  static void Finish() {
    plat::SurfaceDesc desc;
    plat::Rect one{0, 0, 1, 1};
    plat::ISurface* back = g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface();
    if (back->Lock(&one, &desc, plat::kLockReadOnly) == plat::kDxOk) back->Unlock(&one);
  }
};

SBench& TheBench() {
  static SBench bench;
  return bench;
}

void BeginInterfaceFrame() {
  g_Visualizator->BeginFrame();
  g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
}

struct SPanels {
  std::vector<std::unique_ptr<CI3DFigure>> figures;
  std::vector<std::unique_ptr<CI3DSurface>> surfaces;

  SPanels() {
    for (int i = 0; i < 20; ++i) {
      auto figure = std::make_unique<CI3DFigure>();
      const float x = float(i % 5) * 150 + 20, y = float(i / 5) * 140 + 20;
      figure->BuildQuad(10.0f, 1.0f, x, y, x + 120, y + 80, 0, 0, 255, 255);
      figure->m_Colour[1] = 0.5f;
      figures.push_back(std::move(figure));
    }
    for (int i = 0; i < 10; ++i) {
      const int x = (i % 4) * 200, y = (i / 4) * 200;
      auto surface =
          std::make_unique<CI3DSurface>(g_Interface3D, x, y, x + 200, y + 300, CI3DSurface::kColorKey, false);
      surface->Clear();
      surface->DrawText("Panel text", {0, 0, 200, 40}, 1, 0xA7D7E4, 0, true);
      surfaces.push_back(std::move(surface));
    }
  }
};

void BM_InterfaceFrame(benchmark::State& state) {
  if (!TheBench().ok) return state.SkipWithError("no OpenGL display");
  const bool drawn = state.range(0) != 0;
  SPanels panels;
  for (auto _ : state) {
    BeginInterfaceFrame();
    if (drawn)
      for (auto& figure : panels.figures) figure->Draw(g_Visualizator);
    g_Visualizator->EndFrame();
    if (drawn)
      for (auto& surface : panels.surfaces) surface->Blit();
    SBench::Finish();
  }
}
// Mesa draws on threads of its own: wall time is the frame's cost.
BENCHMARK(BM_InterfaceFrame)->ArgName("panels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SurfaceRebuild(benchmark::State& state) {
  if (!TheBench().ok) return state.SkipWithError("no OpenGL display");
  CI3DSurface surface(g_Interface3D, 100, 100, 300, 400, CI3DSurface::kColorKey, false);
  for (auto _ : state) {
    surface.Clear();
    surface.GetDC();
    for (int line = 0; line < 15; ++line)
      surface.DrawText("A line of shadowed body text", {4, line * 20, 196, line * 20 + 20}, 0, 0xA7D7E4, 0, true);
    surface.ReleaseDC();
  }
}
BENCHMARK(BM_SurfaceRebuild)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CursorFrame(benchmark::State& state) {
  if (!TheBench().ok) return state.SkipWithError("no OpenGL display");
  const int mode = int(state.range(0));
  cursortest::CAtomicPointer pointer;
  CI3DCursor cursor;
  cursor.m_pPointer = &pointer;
  CDXDirect3D* device = g_Visualizator->GetDevice();
  cursor.Init(device, mode, false);
  const std::vector<uint8_t> picture = cursortest::Picture(48, 1, 0xFFFFFF);
  cursor.AddShape(picture.data(), picture.size(), 0, 0, true);
  cursor.StartThread();
  int frame = 0;
  for (auto _ : state) {
    pointer.x = (frame * 13) % (kWidth - 48);
    pointer.y = (frame * 7) % (kHeight - 48);
    ++frame;
    BeginInterfaceFrame();
    g_Visualizator->EndFrame();
    cursor.Lock();
    cursor.Draw();
    device->Present();
    cursor.Unlock();
    plat::ShowChangedFrontBuffers();
  }
  state.counters["thread redraws"] = double(cursor.m_ThreadRedraws.load());
  cursor.Shutdown();
}
BENCHMARK(BM_CursorFrame)->ArgName("mode")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
