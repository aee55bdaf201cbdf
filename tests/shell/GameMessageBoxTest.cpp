#include "shell/GameMessageBox.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/GameSettings.h"
#include "platform/Dialogs.h"
#include "render/Visualizator.h"
#include "tests/render/DXTestFixture.h"

namespace {

// The renderer on the recording display, in full screen or in a window; the
// box a hook that notes what the display had been told when it showed.
class GameMessageBoxTest : public DXLayerTest {
 protected:
  void TearDown() override { DestroyVisualizator(); }
  void CreateRenderer(bool fullscreen) {
    settings.m_ScreenWidth = 800;
    settings.m_ScreenHeight = 600;
    settings.m_VideoColorDepthInBits = 16;
    settings.m_VideoZBufferDepthInBits = 16;
    settings.m_FullScreen = fullscreen ? 1 : 0;
    settings.m_DrawingTarget = -1;
    MakeVisualizator()->Create(&window, &settings);
  }
  void MakeRenderer(bool fullscreen) {
    CreateRenderer(fullscreen);
    ASSERT_TRUE(g_Visualizator->IsCreated());
    rec.log.clear();
  }
  // What the display is told about its mode while `show` runs, the box's
  // place among it as "box".
  std::vector<std::string> DisplayCallsOf(const std::function<void()>& show) {
    rec.log.clear();
    plat::ScopedMessageBoxHook hook([&](const char*, const char*, unsigned) {
      rec.Log("box");
      return plat::kIdCancel;
    });
    show();
    std::vector<std::string> calls;
    for (const std::string& line : rec.log)
      if (line == "box" || line == "FlipToGDISurface" || line == "ReturnFromGDISurface" ||
          line == "RestoreDisplayMode" || line.rfind("SetDisplayMode", 0) == 0)
        calls.push_back(line);
    rec.log.clear();
    return calls;
  }
  std::vector<std::string> Around(const char* text, int (*box)(const char*, unsigned) = &GameMessageBox) {
    return DisplayCallsOf([&] { EXPECT_EQ(box(text, plat::kMbOkCancel), plat::kIdCancel); });
  }

  CGameSettings settings;
};

TEST_F(GameMessageBoxTest, AFullscreenDisplayGivesWayToTheBoxAndComesBackAfter) {
  using testing::ElementsAre;
  EXPECT_THAT(Around("no renderer"), ElementsAre("box"));
  MakeRenderer(false);
  EXPECT_THAT(Around("in a window"), ElementsAre("box"));
  DestroyVisualizator();
  MakeRenderer(true);
  EXPECT_THAT(Around("over full screen"), ElementsAre("FlipToGDISurface", "box", "ReturnFromGDISurface"));

  // A display that cannot give way is a fatal error.
  rec.failures["FlipToGDISurface"] = plat::kDxFail;
  EXPECT_THAT(FatalTextOf([] { GameMessageBox("refused", plat::kMbOk); }),
              testing::StartsWith("Can't flip to GDI surface."));
  rec.failures.clear();
  rec.log.clear();
  EXPECT_THAT(Around("again"), ElementsAre("FlipToGDISurface", "box", "ReturnFromGDISurface"))
      << "the failed box left nothing behind";
}

// The fatal box comes last: the process ends after it without the window's
// teardown, so the desktop gets its display mode back there and then. The
// out-of-memory notice leaves the game going, back in full screen.
TEST_F(GameMessageBoxTest, AFatalBoxOverFullScreenGivesTheDesktopItsModeBack) {
  using testing::ElementsAre;
  InstallGameMessageBoxes();
  const FatalMessageBox fatal = SetFatalMessageBox(nullptr);
  const FatalMessageBox outOfMemory = SetOutOfMemoryMessageBox(nullptr);
  ASSERT_EQ(fatal, &FatalGameMessageBox);
  ASSERT_EQ(outOfMemory, &GameMessageBox);
  MakeRenderer(true);
  EXPECT_THAT(Around("fatal", fatal), ElementsAre("FlipToGDISurface", "box", "RestoreDisplayMode"));
  EXPECT_THAT(Around("memory", outOfMemory), ElementsAre("FlipToGDISurface", "box", "ReturnFromGDISurface"));
  DestroyVisualizator();
  MakeRenderer(false);
  EXPECT_THAT(Around("fatal in a window", fatal), ElementsAre("box"));
}

// The fatal box, as the shell's sink shows it; the test goes on after it.
void ShowFatalBoxAndGoOn(const char* text) {
  FatalGameMessageBox(text, plat::kMbIconError);
  throw SFatalErrorRaised{text};
}

// A fatal error while the device is made, after full screen was set: the box
// shows at the desktop, which keeps its own mode after it.
TEST_F(GameMessageBoxTest, AFatalErrorWhileTheDeviceIsMadeGivesTheDesktopItsModeBack) {
  using testing::ElementsAre;
  const FatalErrorSink previous = SetFatalErrorSink(&ShowFatalBoxAndGoOn);
  // The display's back buffer, then the device on it.
  for (const char* failing : {"GetAttachedSurface", "CreateDevice"}) {
    SCOPED_TRACE(failing);
    rec.failures = {{failing, plat::kDxFail}};
    std::string text;
    std::vector<std::string> calls = DisplayCallsOf([&] {
      try {
        CreateRenderer(true);
      } catch (const SFatalErrorRaised& raised) {
        text = raised.text;
      }
    });
    EXPECT_THAT(text, testing::StartsWith("Can't ")) << "made no device";
    // A device given up on may give the mode back once more as it goes.
    if (calls.size() > 4) calls.resize(4);
    EXPECT_THAT(calls, ElementsAre("SetDisplayMode 800 600 16 0", "FlipToGDISurface", "box", "RestoreDisplayMode"));
    DestroyVisualizator();
  }
  rec.failures.clear();
  SetFatalErrorSink(previous);
}

}  // namespace
