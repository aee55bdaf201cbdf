// The work the display spares a frame (blits drawn by the rasteriser, the
// present without an identity ramp's look-ups, interface text neither
// converted nor sent when unchanged) changes no pixel: in the main menu,
// zone1 after a new game, and zone1 with more units around the hero, the same
// moment is drawn and presented with the savings on, off and on again, and
// the back buffers and the frames shown on the window are compared whole.
// The moment is one of game time, however fast the machine draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/SampleGameRun.h"
#include "platform/Display.h"
#include "platform/Time.h"
#include "render/DXDirect3D.h"
#include "render/DXDirectDrawSurface.h"
#include "render/Visualizator.h"
#include "shell/MainLoop.h"

namespace {

struct SDrawn {
  std::vector<uint32_t> back, shown;
};

// The current moment drawn and presented once more; its back buffer and the
// frame the window showed.
SDrawn DrawAgain(bool lean) {
  plat::GLDisplayOptions options = plat::GetGLDisplayOptions();
  options.leanFrame = lean;
  plat::SetGLDisplayOptions(options);
  PresentFrame(true, true);
  SDrawn drawn;
  uint32_t width = 0, height = 0;
  plat::GetLastPresentedFrame(&drawn.shown, &width, &height);
  CDXDirect3D* device = g_Visualizator ? g_Visualizator->GetDevice() : nullptr;
  plat::ISurface* back = device && device->GetBackBuffer() ? device->GetBackBuffer()->GetSurface() : nullptr;
  plat::SurfaceDesc desc;
  if (!back || back->Lock(nullptr, &desc, plat::kLockWait | plat::kLockReadOnly) != plat::kDxOk) return drawn;
  for (uint32_t y = 0; y < desc.height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(desc.pixels) + y * desc.pitch);
    drawn.back.insert(drawn.back.end(), row, row + desc.width);
  }
  back->Unlock(nullptr);
  return drawn;
}

size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return a.size() + b.size();
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// The clock of the frame's timed work (objects relit every "LightingFreq"
// milliseconds, the flying hit numbers, the interface's animations, the
// cursor thread's steps): the game's steps, as the tick limit runs them, so
// that the three draws of one moment see one time however slow the machine.
std::uint32_t StepClock() { return 100000u + GetMainLoopTicks() * 55u; }

struct SLeanScene {
  const char* name;
  bool newGame;
  int extraUnits;
};

}  // namespace

TEST(LeanFramePixelTest, TheSavingsChangeNoPixelOfTheThreeScenes) {
  const SLeanScene scenes[] = {{"main menu", false, 0}, {"zone1", true, 0}, {"zone1 +50 units", true, 50}};
  const plat::GLDisplayOptions saved = plat::GetGLDisplayOptions();
  plat::GLDisplayOptions capture = saved;
  capture.capturePresented = true;
  plat::SetGLDisplayOptions(capture);
  constexpr uint32_t kUnitsAt = 22, kCompareAt = 30;
  struct SStepClock {
    SStepClock() { plat::SetTickSource(&StepClock); }
    ~SStepClock() { plat::SetTickSource(nullptr); }
  } const stepClock;
  for (const SLeanScene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    SDrawn on, off, again;
    std::vector<std::string> args = {"-ticks_" + std::to_string(kCompareAt + 1)};
    if (scene.newGame) args.push_back("-script_newgame.txt");
    const int code = RunSampleGame(
        args,
        [&](std::uint32_t tick) {
          if (tick == kUnitsAt && scene.extraUnits) AddUnitsAroundHero(scene.extraUnits);
          if (tick != kCompareAt) return;
          on = DrawAgain(true);
          off = DrawAgain(false);
          again = DrawAgain(true);
          plat::SetGLDisplayOptions(capture);
        },
        [&](const std::string& work) {
          if (!scene.newGame) return;
          static const char kScript[] = "1 seed 7\n2 newgame\n";
          plat::WriteWholeFile(work + "/newgame.txt", kScript, sizeof kScript - 1);
        });
    ASSERT_EQ(code, 0);
    ASSERT_EQ(on.back.size(), 800u * 600u);
    ASSERT_EQ(on.shown.size(), 800u * 600u);
    // The same moment drawn twice alike is the measure of any difference.
    const size_t alike = Differing(on.back, again.back);
    EXPECT_EQ(alike, 0u) << "the same moment drawn twice the same way differs";
    EXPECT_LE(Differing(on.back, off.back), alike);
    EXPECT_LE(Differing(on.shown, off.shown), Differing(on.shown, again.shown));
  }
  plat::SetGLDisplayOptions(saved);
}
