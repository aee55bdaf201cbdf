/*
 * Runs the main loop, the window procedure and the frame presentation against a scripted game, and
 * checks where messages go and what they change. Posted messages wait in a queue; until the first
 * tick input goes to the window procedure, afterwards to the interface owner. Activation messages
 * set global flags which the loop then passes on to the renderer. The fakes record calls, flips
 * and service events, so the tests can compare order as well as counts. The loop ends on a quit
 * message, at the tick limit or through an exception.
 */
#include "shell/MainLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ShellTestUtil.h"
#include "foundation/FatalError.h"

using namespace plat;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

struct MainLoopTest : testing::Test {
  // The limit is a global; left set, it would end the loop of a later test early.
  ~MainLoopTest() override { g_TickLimit = 0; }
  void Post(std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {
    MessageQueue().Post(message, wParam, lParam);
  }
  CScriptedGame game;
};

// A key message's lParam: repeat count 1 in the low word, scan code 0x3E in bits 16 to 23, and bit
// 29 set while Alt is held.
constexpr std::int32_t kAltF4Param = 0x203E0001;

TEST_F(MainLoopTest, BeforeTheFirstTickInputGoesToTheWindowProcedure) {
  Post(WM_KEYDOWN, 'A', 0x001E0001);
  Post(WM_LBUTTONDOWN, MK_LBUTTON, 10 | 20 << 16);
  g_TickLimit = 1;
  EXPECT_EQ(RunMainLoop(), 0);
  EXPECT_THAT(game.owner.calls, IsEmpty());
  EXPECT_EQ(game.owner.screenPops, 1);
  EXPECT_EQ(game.renderer.flips, 1);
}

TEST_F(MainLoopTest, AfterTheFirstTickInputGoesToTheInterfaceOwner) {
  // Posting from the first flip places the key after the first tick, which is when the routing
  // changes. Scan code 0x1E arrives as 30.
  game.renderer.onFlip = [this] {
    if (game.renderer.flips == 1) Post(WM_KEYDOWN, 'A', 0x001E0001);
  };
  g_TickLimit = 2;
  EXPECT_EQ(RunMainLoop(), 0);
  EXPECT_THAT(game.owner.calls, ElementsAre("KeyDown 65 1 30"));
  EXPECT_EQ(game.owner.popAllChecks, 2) << "before and after the message";
}

TEST_F(MainLoopTest, QuitMessageEndsTheLoopWithItsCode) {
  RequestQuit(42);
  EXPECT_EQ(RunMainLoop(), 42);
  SetAppRunning(false);
  EXPECT_FALSE(RequestQuit(1)) << "no quit while the application is marked not running";
  EXPECT_EQ(MessageQueue().Size(), 0u);
}

TEST_F(MainLoopTest, AltF4QuitsBeforeAndAfterTheFirstTick) {
  Post(WM_SYSKEYDOWN, VK_F4, kAltF4Param);  // through the window procedure's close handling
  EXPECT_EQ(RunMainLoop(), 0);

  EXPECT_EQ(DispatchInputMessage(WM_SYSKEYDOWN, VK_F4, kAltF4Param), 1);
  SMessage message;
  // Takes the quit message out, so that the queue is empty for the size check at the end.
  ASSERT_TRUE(MessageQueue().Take(message));
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_THAT(game.owner.calls, IsEmpty());

  // F4 without Alt is an ordinary key; during a movie Alt+F4 posts nothing.
  DispatchInputMessage(WM_SYSKEYDOWN, VK_F4, 0x003E0001);
  EXPECT_THAT(game.owner.calls, ElementsAre("KeyDown 115 1 62"));
  SetAppRunning(false);
  DispatchInputMessage(WM_SYSKEYDOWN, VK_F4, kAltF4Param);
  WndProc(nullptr, WM_SYSKEYDOWN, VK_F4, kAltF4Param);
  EXPECT_EQ(MessageQueue().Size(), 0u);
}

TEST_F(MainLoopTest, DispatchRoutesEachInputMessage) {
  // Key calls carry the key, the repeat count and the high word of lParam as a signed 16-bit
  // number: 0xC010 becomes -16368. Mouse coordinates are unsigned words instead, so a y of 0xFFFF
  // arrives as 65535.
  struct SCase {
    std::uint32_t message, wParam;
    std::int32_t lParam;
    // For the wheel the low word of wParam gives the keys and the high word the unsigned delta,
    // 0xFF88 being 65416. The old wheel message has its delta in wParam itself and reports no
    // keys.
    const char* call;
  } cases[] = {
      {WM_KEYDOWN, 'Q', 0x00100001, "KeyDown 81 1 16"},
      {WM_KEYUP, 'Q', static_cast<std::int32_t>(0xC0100001u), "KeyUp 81 1 -16368"},
      {WM_CHAR, 'q', 0x00100001, "Char 113 1 16"},
      {WM_SYSKEYDOWN, 'Q', 0x20100001, "KeyDown 81 1 8208"},
      {WM_SYSKEYUP, 'Q', static_cast<std::int32_t>(0xE0100001u), "KeyUp 81 1 -8176"},
      {WM_MOUSEMOVE, MK_SHIFT, static_cast<std::int32_t>(0xFFFF0010u), "MouseMove 4 16 65535"},
      {WM_LBUTTONDOWN, 1, 5 | 6 << 16, "LButtonDown 1 5 6"},
      {WM_LBUTTONUP, 0, 5 | 6 << 16, "LButtonUp 0 5 6"},
      {WM_LBUTTONDBLCLK, 1, 5 | 6 << 16, "LButtonDblClk 1 5 6"},
      {WM_RBUTTONDOWN, 2, 5 | 6 << 16, "RButtonDown 2 5 6"},
      {WM_RBUTTONUP, 0, 5 | 6 << 16, "RButtonUp 0 5 6"},
      {WM_RBUTTONDBLCLK, 2, 5 | 6 << 16, "RButtonDblClk 2 5 6"},
      {WM_MOUSEWHEEL, 0xFF880000u | MK_CONTROL, 7 | 8 << 16, "MouseWheel 8 65416 7 8"},
      {kOldMouseWheelMessage, 120, 7 | 8 << 16, "MouseWheel 0 120 7 8"},
  };
  CConsoleCapture capture;
  for (const SCase& c : cases) {
    game.owner.calls.clear();
    EXPECT_EQ(DispatchInputMessage(c.message, c.wParam, c.lParam), 1);
    EXPECT_THAT(game.owner.calls, ElementsAre(c.call)) << std::hex << c.message;
  }
  // Middle buttons and everything else go to the window procedure.
  game.owner.calls.clear();
  DispatchInputMessage(WM_MBUTTONDOWN, MK_MBUTTON, 0);
  DispatchInputMessage(WM_DEADCHAR, '^', 0);
  EXPECT_THAT(game.owner.calls, IsEmpty());
  EXPECT_THAT(capture.lines, ElementsAre("81:-535822335")) << "system key-ups are logged";
}

TEST_F(MainLoopTest, AltTabReleaseDeactivatesTheGame) {
  CConsoleCapture capture;
  DispatchInputMessage(WM_SYSKEYUP, VK_TAB, static_cast<std::int32_t>(0xE00F0001u));
  EXPECT_FALSE(g_AppActive);
  EXPECT_TRUE(g_ActivationChanged);
  EXPECT_THAT(game.owner.calls, IsEmpty());
  // The services are switched off by the dispatch itself, with no pass of the loop.
  EXPECT_THAT(game.services.events, ElementsAre("cursor off", "mouse off", "sounds paused"));
  EXPECT_THAT(capture.lines, ElementsAre("9:-535887871"));
}

TEST_F(MainLoopTest, ActivationDrivesTheRendererAndTheServices) {
  Post(WM_ACTIVATE, WA_INACTIVE, 0);
  g_TickLimit = 1;
  RunMainLoop();
  EXPECT_FALSE(game.renderer.IsActive());
  EXPECT_FALSE(g_ActivationChanged);
  // The tick limit still ends the loop, although no frame is shown.
  EXPECT_EQ(game.renderer.flips, 0) << "no frame while inactive";
  EXPECT_EQ(game.server.segments, 0);

  game.services.events.clear();
  Post(WM_ACTIVATE, WA_CLICKACTIVE, 0);
  RunMainLoop();
  EXPECT_TRUE(game.renderer.IsActive());
  EXPECT_EQ(game.renderer.surfaceRestores, 1);
  EXPECT_EQ(game.owner.inputCancels, 1);
  // The input devices and sounds come back before the frame, whose drawing accounts for the lock
  // and unlock.
  EXPECT_THAT(game.services.events, ElementsAre("mouse on", "cursor on", "sounds resumed", "lock", "unlock"));

  // A minimised window only marks the change.
  game.services.events.clear();
  // The high word of wParam is the minimised flag; it outweighs WA_ACTIVE in the low word.
  EXPECT_EQ(WndProc(nullptr, WM_ACTIVATE, WA_ACTIVE | 1u << 16, 0), 1);
  EXPECT_FALSE(g_AppActive);
  EXPECT_THAT(game.services.events, IsEmpty());
}

TEST_F(MainLoopTest, FailedSurfaceRestoreAndFlipAreFatal) {
  CFatalErrorCapture fatal;
  game.renderer.restoreResult = static_cast<std::int32_t>(0x887601C2u);
  // Makes the loop handle an activation although the application is already active, which leads it
  // to the surface restore.
  g_ActivationChanged = true;
  g_TickLimit = 1;
  try {
    RunMainLoop();
    ADD_FAILURE() << "no fatal error";
  } catch (const SFatalErrorRaised& raised) {
    EXPECT_THAT(raised.text, testing::StartsWith("Can't restore all surfaces (0x887601C2)"));
  }
  game.renderer.flipResult = static_cast<std::int32_t>(0x887601C2u);
  try {
    PresentFrame(true, true);
    ADD_FAILURE() << "no fatal error";
  } catch (const SFatalErrorRaised& raised) {
    EXPECT_THAT(raised.text, testing::StartsWith("Can't flip render surface"));
  }
  EXPECT_EQ(game.services.events.back(), "unlock") << "the cursor lock is let go first";
}

TEST_F(MainLoopTest, PresentFrameDrawsOnlyWhileActiveAndEnabled) {
  PresentFrame(true, false);
  EXPECT_EQ(game.owner.draws, 1);
  EXPECT_EQ(game.owner.frameInfos, 0);
  EXPECT_EQ(game.renderer.flips, 1);
  // The first argument asks for the flip, the second for the frame information; the screen is
  // drawn either way.
  PresentFrame(false, true);
  EXPECT_EQ(game.owner.frameInfos, 1);
  EXPECT_EQ(game.renderer.flips, 1);
  // Three conditions are broken in turn, the former one being restored each time, so that each
  // alone must stop the frame: the drawing switch, the active flag and a missing screen. Draws
  // stay at 2 and flips at 1.
  g_DrawingEnabled = false;
  PresentFrame(true, true);
  g_DrawingEnabled = true;
  g_AppActive = false;
  PresentFrame(true, true);
  g_AppActive = true;
  game.owner.hasScreen = false;
  PresentFrame(true, true);
  EXPECT_EQ(game.owner.draws, 2);
  EXPECT_EQ(game.renderer.flips, 1);
}

TEST_F(MainLoopTest, TheOwnersDrawingSwitchHoldsBackTheFrame) {
  game.owner.drawingEnabled = false;
  PresentFrame(true, true);
  EXPECT_EQ(game.owner.draws, 0) << "switched off before the frame: nothing is drawn";
  game.owner.drawingEnabled = true;
  // A screen that leaves for a new zone switches drawing off as it draws.
  game.owner.onDraw = [this] { game.owner.drawingEnabled = false; };
  PresentFrame(true, true);
  EXPECT_EQ(game.owner.draws, 1);
  EXPECT_EQ(game.renderer.flips, 0) << "its last frame is not shown";
}

TEST_F(MainLoopTest, AnExceptionInTheLoopEndsItWithTheLastMessageParameter) {
  game.renderer.onFlip = [] { throw CGameException("broken"); };
  // The loop takes this message before it reaches the throwing flip, so its wParam of 17 is the
  // last one known and becomes the exit code.
  Post(WM_PAINT, 17, 0);
  EXPECT_EQ(RunMainLoopGuarded(), 17);
}

TEST_F(MainLoopTest, WindowProcedureMessages) {
  CConsoleCapture capture;
  EXPECT_EQ(WndProc(nullptr, WM_SYSCOMMAND, SC_SCREENSAVE, 0), 0);
  // Windows uses the low four bits of a system command itself, so they must be masked off before
  // comparing; the 2 here tests that.
  EXPECT_EQ(WndProc(nullptr, WM_SYSCOMMAND, SC_MONITORPOWER | 2, 0), 0);
  WndProc(nullptr, WM_SYSCOMMAND, SC_NEXTWINDOW, 0);
  EXPECT_THAT(capture.lines, ElementsAre("switch task"));
  EXPECT_EQ(MessageQueue().Size(), 0u);
  EXPECT_EQ(WndProc(nullptr, WM_CLOSE, 0, 0), 0);
  SMessage message;
  ASSERT_TRUE(MessageQueue().Take(message));
  EXPECT_EQ(message.message, WM_QUIT);
}

TEST_F(MainLoopTest, PumpMessagesLeavesTheQuitMessageForTheMainLoop) {
  Post(WM_ACTIVATE, WA_INACTIVE, 0);
  RequestQuit(3);
  Post(WM_ACTIVATE, WA_ACTIVE, 0);
  PumpMessages();
  // Still false, so the activation queued behind the quit message was not handled: pumping stops
  // at the quit and leaves both in the queue.
  EXPECT_FALSE(g_AppActive);
  EXPECT_EQ(MessageQueue().Size(), 2u);
  EXPECT_EQ(RunMainLoop(), 3);
}

}  // namespace
