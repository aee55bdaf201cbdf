// The interface owner: its screen stack with pause and backdrop, pop timing,
// input routing and layout mapping.
#include "tests/interface/InterfaceHarness.h"

#include <algorithm>

#include "foundation/FatalError.h"
#include "interface/I3DConsole.h"

namespace {

using namespace itest;

// Drives the interface owner through screen changes, pops, input and frames, and reads the outcome
// from the owner's fields, the scripted host and the log the probe screens write. Most cases set a
// bottom screen, push others over it and ask for a pop, which does not run at the request:
// PopScreens carries it out, so a Frame() stands between asking and checking. Cases that compare
// the log as a whole depend on when it was last cleared, since setting and pushing screens write
// lines too.
TEST_F(InterfaceTest, PushingOverOneScreenPausesASinglePlayerGameAndPoppingRestoresTheEarlierState) {
  struct SCase {
    bool network, pausedBefore;
    bool pausedUnderBox, pausedAfter;
  };
  // In the first row the push pauses the game and the pop puts back false. In the third the
  // network game runs on under the box. Where the game was paused beforehand, it stays paused both
  // under the box and after it.
  const SCase cases[] = {
      {false, false, true, false},
      {false, true, true, true},
      {true, false, false, false},
      {true, true, true, true},
  };
  // Each round begins with one screen left from the round before; SetScreen replaces it, so the
  // push below is again a push onto a single screen.
  for (const SCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "network " << c.network << " paused " << c.pausedBefore);
    host.network = c.network;
    owner().SetScreen(Screen("game"));
    // Set after SetScreen, which clears the pause; set earlier, the paused rows would start
    // unpaused.
    host.paused = c.pausedBefore;
    owner().PushScreen(Screen("box"), false, false);
    EXPECT_EQ(host.paused, c.pausedUnderBox);
    owner().RequestPop(1);
    Frame();
    EXPECT_EQ(owner().GetScreenCount(), 1);
    EXPECT_EQ(host.paused, c.pausedAfter);
  }
}

TEST_F(InterfaceTest, SetScreenAlwaysUnpausesAndAThirdScreenKeepsThePauseOfTheSecond) {
  host.network = true;
  host.paused = true;
  owner().SetScreen(Screen("game"));
  EXPECT_FALSE(host.paused) << "also in a network game";

  // The push pauses only outside a network game, so the flag has to be down before the menu goes
  // on.
  host.network = false;
  owner().PushScreen(Screen("menu"), false, false);
  EXPECT_TRUE(host.paused);
  host.paused = false;  // something unpaused meanwhile
  owner().PushScreen(Screen("box"), false, false);
  EXPECT_FALSE(host.paused) << "only the push onto one screen pauses";
  owner().RequestPop(0);
  Frame();
  EXPECT_EQ(owner().GetScreenCount(), 2);
  owner().RequestPop(0);
  Frame();
  EXPECT_FALSE(host.paused) << "back to one screen: the state before the first overlay";
}

TEST_F(InterfaceTest, APopAskedInAClickWaitsForTheNextUpdateAndOneAskedInOnChildClosedRunsInTheSameUpdate) {
  CProbeScreen* game = Screen("game");
  owner().SetScreen(game);
  CProbeScreen* menu = Screen("menu");
  owner().PushScreen(menu, false, false);
  CProbeScreen* box = Screen("box");
  owner().PushScreen(box, false, false);
  // The two results tell the requests apart in the log: 7 closes the box and is reported to the
  // menu, whose hook then asks for 9 in the middle of that pop, and 9 is what the game receives.
  box->onClick = [this] { owner().RequestPop(7); };
  menu->onChildClosed = [this] { owner().RequestPop(9); };

  owner().OnLButtonDown(0, 10, 10);
  EXPECT_EQ(owner().GetTopScreen(), box) << "still live in its own click";
  EXPECT_FALSE(Logged("box destroyed"));

  ProbeLog().clear();
  Frame();
  EXPECT_EQ(owner().GetTopScreen(), game);
  // For each popped screen the order is close, destroy, then the report to the screen beneath.
  // OnChildClosed therefore runs when the child is already gone and must not reach for it.
  const std::vector<std::string> expected = {"box close",  "box destroyed",  "menu child closed 7",
                                             "menu close", "menu destroyed", "game child closed 9"};
  std::vector<std::string> got;
  // The frame also updates the top screen; those lines say nothing about the order of the pops and
  // are left out.
  for (const std::string& line : ProbeLog())
    if (line.find("update") == std::string::npos) got.push_back(line);
  EXPECT_EQ(got, expected);
}

TEST_F(InterfaceTest, APopAllAskedByInputDrainedDuringAPushWaitsUntilThePushReturns) {
  CProbeScreen* game = Screen("game");
  owner().SetScreen(game);
  // Input waiting in the queue asks for all screens to go, as a session's
  // zone change does while a push drains the messages.
  host.queued.push_back([this] { owner().PopAllScreens(); });
  // Tries the second way of asking, with the flag raised by hand and the check called directly, so
  // that both ways are refused while the push is still on the call stack.
  host.queued.push_back([this] {
    owner().m_PopAllRequest = 1;
    owner().PopAllScreensIfRequested();
  });
  CProbeScreen* box = Screen("box");
  // The push pumps the host's messages, which runs both queued inputs before it returns.
  // Destroying the game or the box there would leave the push working on deleted screens.
  owner().PushScreen(box, false, false);
  EXPECT_FALSE(Logged("game destroyed")) << "no screen goes while a stack operation runs";
  EXPECT_FALSE(Logged("box destroyed"));
  EXPECT_EQ(owner().GetTopScreen(), box);
  // The refused request is kept as a flag and not lost; the next call made outside a stack
  // operation carries it out.
  EXPECT_TRUE(owner().m_PopAllRequest);

  owner().PopAllScreensIfRequested();
  EXPECT_EQ(owner().GetScreenCount(), 0);
  EXPECT_TRUE(Logged("game destroyed"));
  EXPECT_EQ(g_InterfaceActive, 0);
}

// A failed zone change asks all screens to go and then shows its box: the
// box waits for the screen the next zone sets and lies over it.
TEST_F(InterfaceTest, ABoxPushedWhileAllScreensAreAskedToGoLiesOverTheNextScreen) {
  owner().SetScreen(Screen("game"));
  owner().m_PopAllRequest = 1;
  CProbeScreen* box = Screen("box");
  // With a pop-all pending, true as the second argument holds the box back instead of pushing it.
  // That is why the frame can empty the stack to 0 screens and still leave the box alive.
  owner().PushBox(box, true);
  Frame();
  EXPECT_EQ(owner().GetScreenCount(), 0);
  EXPECT_FALSE(Logged("box destroyed"));
  CProbeScreen* menu = Screen("menu");
  owner().SetScreen(menu);
  // One SetScreen call yields two screens: the menu at index 0 and the waiting box on top of it.
  ASSERT_EQ(owner().GetScreenCount(), 2);
  EXPECT_EQ(owner().GetTopScreen(), box);
  EXPECT_EQ(owner().GetScreen(0), menu);

  // With no pop-all asked the box goes straight over the top.
  CProbeScreen* second = Screen("second box");
  owner().PushBox(second, true);
  EXPECT_EQ(owner().GetTopScreen(), second);

  // With no next screen to come, the screens asked to go go first.
  owner().m_PopAllRequest = 1;
  CProbeScreen* alone = Screen("alone");
  // False means that no next screen is expected, so the pending pop-all runs within this call: the
  // menu and the two boxes go, and the new one is left as the only screen.
  owner().PushBox(alone, false);
  ASSERT_EQ(owner().GetScreenCount(), 1);
  EXPECT_EQ(owner().GetTopScreen(), alone);
  // A request still standing after the push would remove the box in this frame.
  Frame();
  EXPECT_EQ(owner().GetTopScreen(), alone) << "nothing left to take it";
}

TEST_F(InterfaceTest, AScreenThatAsksForAPopDuringThePopDrainIsPoppedInTheSameUpdate) {
  owner().SetScreen(Screen("game"));
  owner().PushScreen(Screen("menu"), false, false);
  owner().PushScreen(Screen("box"), false, false);
  owner().RequestPop(1);
  // Delivered when the messages are pumped during the pop. Both requests must count: three screens
  // less two leave one, and the game is told 2, the result of the menu's pop.
  host.queued.push_back([this] { owner().RequestPop(2); });
  Frame();
  EXPECT_EQ(owner().GetScreenCount(), 1);
  EXPECT_TRUE(Logged("game child closed 2"));
}

TEST_F(InterfaceTest, ANullScreenIsFatal) {
  EXPECT_EQ(FatalTextOf([this] { owner().SetScreen(nullptr); }), "Cannot activate NULL interface screen\n");
  EXPECT_EQ(FatalTextOf([this] { owner().PushScreen(nullptr, false, false); }),
            "Cannot activate NULL interface screen\n");
}

TEST_F(InterfaceTest, StackOperationsSetTheFrameGateTheCursorAndClearTheCapturedHandler) {
  CProbeHandler capture(g_Interface3D, "capture", true);
  owner().m_pCaptured = &capture;
  owner().SetScreen(Screen("game"));
  EXPECT_EQ(g_InterfaceActive, 1);
  // A handler left captured would go on taking mouse messages meant for the new screen.
  EXPECT_EQ(owner().m_pCaptured, nullptr);
  EXPECT_EQ(host.cursorShapes.back(), CInterface3D::kCursorDefault);
  EXPECT_TRUE(Logged("game layout"));
  owner().PopAllScreens();
  EXPECT_EQ(g_InterfaceActive, 0);
  EXPECT_EQ(host.cursorShapes.back(), CInterface3D::kCursorWait) << "wait until the next set";
}

TEST_F(InterfaceTest, BackdropModesFollowPushesFramesAndPops) {
  owner().SetScreen(Screen("game"));
  // The second argument asks for a backdrop and the third for a grey one. No Frame() is needed
  // before the check, because the push draws a frame itself to capture the picture.
  owner().PushScreen(Screen("menu"), true, true);
  EXPECT_EQ(owner().m_BackdropMode, 2) << "captured and greyed in the frame drawn at the push";
  EXPECT_NE(owner().m_pBackdrop, nullptr);

  // A second backdrop does not discard the first: it moves to m_pSavedBackdrop, and the pop moves
  // it back, so the menu regains its grey picture without a new capture.
  owner().PushScreen(Screen("options"), true, false);
  EXPECT_EQ(owner().m_BackdropMode, 4) << "recaptured in colour";
  EXPECT_NE(owner().m_pSavedBackdrop, nullptr);

  owner().RequestPop(0);
  Frame();
  EXPECT_EQ(owner().m_BackdropMode, 2) << "the saved backdrop comes back";
  EXPECT_EQ(owner().m_pSavedBackdrop, nullptr);

  owner().RequestPop(0);
  Frame();
  EXPECT_EQ(owner().m_BackdropMode, 0);
  EXPECT_EQ(owner().m_pBackdrop, nullptr);

  owner().PushScreen(Screen("menu"), true, true);
  // Replacing the stack must release the backdrop as well, though no pop is asked for here.
  owner().SetScreen(Screen("other"));
  EXPECT_EQ(owner().m_BackdropMode, 0);
  EXPECT_EQ(owner().m_pBackdrop, nullptr);
}

TEST_F(InterfaceTest, KeyRouting) {
  CProbeScreen* game = Screen("game");
  owner().SetScreen(game);
  struct SCase {
    const char* what;
    std::function<void()> input;
    std::vector<std::string> reaches;  // probe lines of the case
  };
  // Set in the flags beside the scan code when a held key repeats: 0x1E with it is 0x401E. 'A'
  // still reaches the screen that way, while Ctrl (17) is dropped.
  const int repeatBit = 0x4000;
  // The rows share one owner and run in order. The console row presses its key twice so that the
  // console is closed again for the rows after it, and the Ctrl pressed in the third row is still
  // held when the loop ends.
  const std::vector<SCase> cases = {
      {"a key repeats into the screen", [&] { owner().OnKeyDown('A', 1, 0x1E | repeatBit); }, {"game key 65 1"}},
      {"a held Ctrl is routed once", [&] { owner().OnKeyDown(17, 1, 0x1D | repeatBit); }, {}},
      {"a first Ctrl is routed", [&] { owner().OnKeyDown(17, 1, 0x1D); }, {"game key 17 1"}},
      {"the console key never reaches a screen",
       [&] {
         owner().OnKeyDown(192, 1, 0x29);  // opens the console
         owner().OnKeyDown(192, 1, 0x29);  // and closes it
       },
       {}},
      {"nor as a character", [&] { owner().OnChar('`', 1, 0x29); }, {}},
      {"the start-game key", [&] { owner().OnKeyDown(-1, 13, 0); }, {"game key -1 13"}},
      {"key-up reaches the screen", [&] { owner().OnKeyUp('A', 1, 0x1E); }, {"game keyup 65"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeLog().clear();
    c.input();
    EXPECT_EQ(ProbeLog(), c.reaches);
  }
  EXPECT_TRUE(owner().m_CtrlDown);
  owner().OnKeyUp(17, 1, 0x1D);
  EXPECT_FALSE(owner().m_CtrlDown);
  // Only the two key-downs of the console row toggle it; the '`' character is swallowed without a
  // third toggle.
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), "console toggled"), 2);
}

TEST_F(InterfaceTest, TheConsoleAndTheChatTakeKeysBeforeTheScreenButKeyUpNeverGoesToTheChat) {
  owner().CreateOverlays();
  owner().SetScreen(Screen("game"));
  ProbeLog().clear();
  owner().OnKeyDown(192, 1, 0x29);  // opens the console line
  owner().OnKeyDown('A', 1, 0x1E);
  owner().OnChar('a', 1, 0x1E);
  EXPECT_TRUE(Lines("game").empty());
  // The key-down and the character both go to the console, but only the character adds text, so
  // the line holds one letter.
  EXPECT_EQ(owner().GetConsole()->EditText(), "a");
  // Closes the console again; left open, it would take the keys that are meant to test the chat.
  owner().OnKeyDown(192, 1, 0x29);

  host.network = true;
  owner().ActivateChat();
  owner().OnKeyDown('A', 1, 0x1E);
  owner().OnChar('a', 1, 0x1E);
  EXPECT_TRUE(Lines("game").empty()) << "the chat's edit line takes keys and characters";
  // The screen gets this key-up although the chat took the key-down, so a screen must cope with a
  // release it saw no press for.
  owner().OnKeyUp('A', 1, 0x1E);
  EXPECT_EQ(Lines("game"), std::vector<std::string>{"game keyup 65"});
}

TEST_F(InterfaceTest, TheTutorialKeyOpensTheHintOnlyWhenTheScreenLeftTheKeyUnhandled) {
  CProbeScreen* game = Screen("game");
  game->tutorial = "mission";
  owner().SetScreen(game);
  // The binding is looked up by scan code, the last argument of OnKeyDown, and not by the key code
  // 112.
  host.bindings[0x3B] = CInterface3D::kTutorialAction;
  owner().m_TutorialTable["mission"] = 3;  // seen before: opened again anyway
  std::vector<std::string> hints;
  // Records the request and returns null, so no hint screen covers the game and the second key
  // press meets the same stack.
  owner().m_TutorialFactory = [&hints](CInterface3D&, const CString& name, int32_t page, bool) -> CI3DScreen* {
    hints.push_back(name + " " + std::to_string(page));
    return nullptr;
  };

  owner().OnKeyDown(112, 1, 0x3B);
  EXPECT_EQ(hints, std::vector<std::string>{"mission 3"});

  // This widget marks the key as handled, which is what keeps the owner from going on to the
  // tutorial action.
  game->AddChild(new CProbeWidget(g_Interface3D, "taker", {0, 0, 10, 10}, "key"));
  owner().OnKeyDown(112, 1, 0x3B);
  EXPECT_EQ(hints.size(), 1u) << "handled: no hint";
}

TEST_F(InterfaceTest, TheLeftDoubleClickFlagLastsThroughTheNextButtonUp) {
  owner().SetScreen(Screen("game"));
  owner().OnLButtonDblClk(0, 5, 5);
  EXPECT_TRUE(owner().m_LeftDoubleClick);
  owner().OnLButtonUp(0, 5, 5);
  // The flag falls only after the button-up has been routed; cleared before, the probe would have
  // logged dbl=0.
  EXPECT_TRUE(Logged("game lbu dbl=1")) << "the button-up still sees the double click";
  EXPECT_FALSE(owner().m_LeftDoubleClick);

  owner().OnLButtonDblClk(0, 5, 5);
  owner().OnLButtonDown(0, 5, 5);
  EXPECT_FALSE(owner().m_LeftDoubleClick) << "a button-down clears it";

  // Windows sends the double-click message in place of the second button-down, so it has to count
  // as a press of the right button.
  owner().OnRButtonDblClk(0, 5, 5);
  EXPECT_TRUE(owner().m_RightButtonDown);
  owner().OnRButtonUp(0, 5, 5);
  EXPECT_FALSE(owner().m_RightButtonDown);
}

TEST_F(InterfaceTest, ACapturedHandlerTakesMouseMessagesButNotKeys) {
  owner().SetScreen(Screen("game"));
  CProbeHandler capture(g_Interface3D, "capture", true);
  owner().m_pCaptured = &capture;
  owner().OnLButtonDown(0, 5, 5);
  owner().OnKeyDown('A', 1, 0x1E);
  // The layout line comes from SetScreen. The click shows up only at the captured handler, with no
  // "game lbd", while the key passes it by.
  EXPECT_EQ(ProbeLog(), (std::vector<std::string>{"game layout", "capture lbd", "game key 65 1"}));
  // The handler is a local that dies at the end of this case, before TearDown destroys the owner,
  // so the owner must not keep its address.
  owner().m_pCaptured = nullptr;
}

TEST_F(InterfaceTest, WithoutScreensInputDoesNothingAndTheWheelAnswersZero) {
  owner().OnLButtonDown(0, 1, 1);
  owner().OnKeyDown('A', 1, 0x1E);
  EXPECT_EQ(owner().OnMouseWheel(0, 120, 1, 1), 0);
  owner().SetScreen(Screen("game"));
  EXPECT_EQ(owner().OnMouseWheel(0, 120, 1, 1), 1) << "a screen answers 1 even when nothing took it";
}

TEST_F(InterfaceTest, LayoutMapsToTheScreenByTruncation) {
  // The scale from the 800 x 600 layout is 1.28 on both axes. 799 gives 1022.72, cut to 1022, and
  // back again 798.4, cut to 798: a round trip can lose a unit. The rectangle's values divide
  // evenly and come back unchanged.
  owner().SetScreenSize(1024, 768);
  int x = 799, y = 599;
  owner().LayoutToScreen(x, y);
  EXPECT_EQ(x, 1022);
  EXPECT_EQ(y, 766);
  owner().ScreenToLayout(x, y);
  EXPECT_EQ(x, 798);
  EXPECT_EQ(y, 598);
  SI3DRect r{100, 50, 400, 300};
  owner().LayoutToScreenRect(r);
  EXPECT_EQ(r, (SI3DRect{128, 64, 512, 384}));
  owner().ScreenToLayoutRect(r);
  EXPECT_EQ(r, (SI3DRect{100, 50, 400, 300}));
}

TEST_F(InterfaceTest, NotificationsReachTheTopScreenAndTheSaveStateTheBottomOne) {
  owner().OnUICommand("endofgame");  // no screen: nothing
  owner().SetScreen(Screen("game"));
  owner().PushScreen(Screen("box"), false, false);
  owner().SaveBottomScreenState();
  owner().EndOfGame(nullptr, nullptr);
  owner().NotifyUnitEvent(5, 12);
  EXPECT_EQ(Lines("game save"), std::vector<std::string>{"game save state"});
  EXPECT_TRUE(Logged("box game over 0"));
  // This notification carries no text, and the probe writes "(null)" for that.
  EXPECT_TRUE(Logged("box event 5 12 (null)"));
}

TEST_F(InterfaceTest, TheUpdateServesAutosaveCopiesTheCursorAndOpensTheDisconnectBox) {
  CProbeScreen* game = Screen("game");
  // The probe refuses once and then agrees, so the request must outlive the first frame and end
  // with the second.
  game->autosaveAnswers = 1;
  owner().SetScreen(game);
  owner().OnUICommand("autosave");
  Frame();
  EXPECT_TRUE(owner().m_AutosaveRequest) << "kept while the screen cannot save";
  Frame();
  EXPECT_FALSE(owner().m_AutosaveRequest);

  int boxes = 0;
  owner().m_ScreenFactory = [&](CInterface3D& o, int id) -> CI3DScreen* {
    EXPECT_EQ(id, CInterface3D::kDisconnectBoxId);
    ++boxes;
    return new CProbeScreen(&o, "disconnect");
  };
  // Arms the watch. It acts only once the link is down, and opening the box disarms it, so later
  // frames do not stack up further boxes.
  owner().m_DisconnectWatch = 1;
  host.network = true;
  Frame();
  EXPECT_EQ(boxes, 0) << "the link is up";
  host.chatLinkActive = false;
  ProbeLog().clear();
  Frame();
  EXPECT_EQ(boxes, 1);
  EXPECT_FALSE(owner().m_DisconnectWatch);
  EXPECT_TRUE(Lines("game update").empty()) << "the top screen's update is skipped in that frame";
  // The box's id combined with 1 is the result that makes the owner leave the network game and
  // drop every screen.
  owner().RequestPop(CInterface3D::kDisconnectBoxId | 1);
  Frame();
  EXPECT_EQ(host.log.back(), "leave network game");
  EXPECT_EQ(owner().GetScreenCount(), 0) << "the pop-all follows in the same update";
}

TEST_F(InterfaceTest, WithoutTheMessageBoxALostConnectionReturnsToTheMenuAtOnce) {
  owner().SetScreen(Screen("game"));
  owner().m_DisconnectWatch = 1;
  host.network = true;
  host.chatLinkActive = false;
  // Called without the rest of a frame: with no screen factory set, PopScreens leaves the game and
  // only raises the pop-all request, which the separate call below carries out.
  owner().PopScreens();
  EXPECT_EQ(host.log.back(), "leave network game");
  EXPECT_TRUE(owner().m_PopAllRequest);
  owner().PopAllScreensIfRequested();
  EXPECT_EQ(owner().GetScreenCount(), 0);
}

TEST_F(InterfaceTest, DrawFramePublishesTheSurfaceCountersAndSamplesTheFrameRate) {
  owner().SetScreen(Screen("game"));
  host.now = 100;
  // Three frames at clock 100 count up to 3. The next one, at 501, is 401 ms later, so it starts a
  // new sample: the count returns to 0 and 501 is stored.
  Frame(3);
  EXPECT_EQ(owner().m_FrameCount, 3);
  host.now = 501;
  Frame();
  EXPECT_EQ(owner().m_FrameCount, 0) << "more than 400 ms: a new sample";
  EXPECT_EQ(owner().m_FpsSampleTime, 501u);
  EXPECT_EQ(host.debugEntries.count("surface stored"), 1u);
  EXPECT_EQ(host.debugEntries.count("surface alloc"), 1u);
}

}  // namespace
