// The controls' costs per use, headless (surfaces without a device draw
// nothing, so these are the layout costs): a scroll text holding a 20 KB log
// laid out again after one appended line (the mission log appends per event),
// the chat window wrapping a 512-byte line, a tool tip's text set, measured
// and drawn again, and the quads of 100 flying
// numbers built for an 800 x 600 frame; and a 640 x 480 movie frame decoded
// and converted into a surface's layout, against its 40 ms frame period.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/OffscreenRenderer.h"
#include "interface/FlyingHitPoints.h"
#include "interface/I3DChat.h"
#include "interface/I3DScrollText.h"
#include "interface/I3DToolTip.h"
#include "interface/Interface3D.h"
#include "platform/Movie.h"
#include "platform/TempFolder.h"
#include "platform/Time.h"
#include "render/Texture.h"
#include "tools/MmpWriter.h"
#include "tools/MovieWriter.h"

namespace {

// A headless owner whose fonts are the real ones.
class COwner {
 public:
  COwner() {
    MakeInterface3D();
    g_Interface3D->SetScreenSize(800, 600);
    g_Interface3D->Create(nullptr);
  }
  ~COwner() { DestroyInterface3D(); }
};

void BM_ScrollTextAppendToLog(benchmark::State& state) {
  COwner owner;
  std::string log;
  for (int i = 0; log.size() < 20000; ++i)
    log += "\aC\x40\xA0\xF0 Event " + std::to_string(i) + ": the hero strikes the wolf for 12 points\n";
  CI3DScrollText text(g_Interface3D, log.c_str(), 10, 10, 400, 300, 1.0f);
  for (auto _ : state) text.AppendText("The wolf flees into the forest.\n");
  state.counters["lexemes"] = double(text.Lexemes().size());
}
BENCHMARK(BM_ScrollTextAppendToLog)->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_ChatAddMessage(benchmark::State& state) {
  COwner owner;
  g_Interface3D->CreateOverlays();
  std::string line;
  while (line.size() < 512) line += "^2word ^7another ";
  line.resize(512);
  for (auto _ : state) g_Interface3D->GetChat()->AddMessage(line.c_str(), 0);
}
BENCHMARK(BM_ChatAddMessage)->Unit(benchmark::kMicrosecond);

void BM_ToolTipRedraw(benchmark::State& state) {
  COwner owner;
  CI3DToolTip tip(g_Interface3D, nullptr, "Sword of the north\nDamage 12 to 18\n\nWeight 4, worth 120 gold", 1, 0);
  for (auto _ : state) {
    tip.SetText("Sword of the north\nDamage 12 to 18\n\nWeight 4, worth 120 gold");
    tip.Redraw();
  }
  state.counters["width"] = double(tip.TextWidth());
}
BENCHMARK(BM_ToolTipRedraw)->Unit(benchmark::kMicrosecond);

void BM_FlyingNumbersQuads(benchmark::State& state) {
  std::vector<STLVertex> vertices;
  size_t built = 0;
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      const SFlyingNumber entry{i + 1, 10 + i, i % 3, 0};
      const CFlyingHitPoints::SAnchor anchor{100 + (i % 10) * 60, 100 + (i / 10) * 40, (i & 1) != 0};
      built += CFlyingHitPoints::BuildQuads(entry, anchor, float(i) * 0.01f, 800, 600, vertices) ? 1 : 0;
    }
    benchmark::DoNotOptimize(vertices.data());
  }
  state.counters["drawn"] = benchmark::Counter(double(built), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FlyingNumbersQuads)->Unit(benchmark::kMicrosecond);

// The numbers as the client world draws them: 100 live entries spread over
// the screen on the real device, with a "numbers" picture of the right size.
class CBenchNumbers : public CFlyingHitPoints {
 protected:
  bool FindAnchor(int32_t id, SAnchor& anchor) override {
    anchor = {100 + (id % 10) * 60, 100 + (id / 10) * 40, (id & 1) != 0};
    return true;
  }
};

void BM_FlyingNumbersDrawn(benchmark::State& state) {
  plat::TempFolder folder("numbersbench");
  UseBenchWorkFolder(folder);
  plat::CWindow window;
  CGameSettings settings;
  if (!StartOffscreenRenderer(window, settings, "numbers bench")) {
    state.SkipWithError("no display");
    return;
  }
  {
    const std::vector<uint8_t> picture =
        WriteMmp(256, 256, std::vector<uint32_t>(256 * 256, 0xFFFFFFFFu), kTexFormat8888, 0);
    CTexture texture;
    texture.LoadMmp(g_Visualizator->GetDevice(), reinterpret_cast<const SMmpHeader*>(picture.data()), picture.size(),
                    0);
    CBenchNumbers numbers;
    numbers.SetTexture(&texture);
    g_GameSettings.m_DrawFlyingHP = 1;
    for (auto _ : state) {
      state.PauseTiming();
      numbers.DropExpired(plat::GetTickMs() + 100000);
      for (int32_t i = 0; i < 100; ++i) numbers.Add(i, 10 + i, i % 3);
      state.ResumeTiming();
      g_Visualizator->BeginFrame();
      numbers.Draw(g_Visualizator);
      EndFrameWithReadBack();
    }
    numbers.SetTexture(nullptr);
  }
  DestroyVisualizator();
}
BENCHMARK(BM_FlyingNumbersDrawn)->Unit(benchmark::kMillisecond);

// Arg 0: 8-8-8-8; 1: 5-6-5. The movie loops, so going back to its start is
// part of the cost.
void BM_MovieFrame(benchmark::State& state) {
  plat::TempFolder folder("moviebench");
  const std::string path = folder / "movie.avi";
  if (!WriteTestMovie(path, 640, 480, 25, 25)) {
    state.SkipWithError("no movie written");
    return;
  }
  plat::Movie movie;
  if (!movie.Open(path, false)) {
    state.SkipWithError(movie.LastError().c_str());
    return;
  }
  const bool wide = state.range(0) == 0;
  std::vector<uint8_t> surface(640 * 480 * (wide ? 4 : 2));
  for (auto _ : state) {
    movie.DoFrame();
    movie.CopyToBuffer(surface.data(), wide ? 640 * 4 : 640 * 2, 480,
                       wide ? plat::MoviePixels::k8888 : plat::MoviePixels::k565);
    movie.NextFrame();
  }
  state.counters["period_ms"] = movie.FramePeriodMs();
}
BENCHMARK(BM_MovieFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
