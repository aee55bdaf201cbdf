// The message box and the difficulty box over a probe screen: where the
// panel, buttons and markers lie, which answer each click and key gives, the
// end-of-game box's OK that quits instead of closing, and the difficulty the
// box's OK stores.
#include <gtest/gtest.h>

#include "foundation/GameSettings.h"
#include "interface/I3DFigure.h"
#include "screens/MessageBox.h"
#include "tests/interface/InterfaceHarness.h"

namespace {

// Notes each request to quit with its code, so a test can go on after the box has asked for it.
class CQuitHost : public itest::CFakeHost {
 public:
  void RequestQuit(int code) override { quits.push_back(code); }
  std::vector<int> quits;
};

class MessageBoxTest : public itest::InterfaceTest {
 protected:
  // The probe screen lies under each box and logs the answer it gets when the box closes, which
  // Answer reads back.
  void SetUp() override {
    InterfaceTest::SetUp();
    owner().SetHost(&quitHost);
    below = Screen("below");
    owner().PushScreen(below, false, false);
  }
  CI3DScreenMessageBox* Push(int32_t base, int32_t buttons) {
    auto* box = new CI3DScreenMessageBox(&owner(), "quit", "quit_msg", base, buttons, 1);
    owner().PushScreen(box, true, true);
    return box;
  }
  // The answer the screen below got, -1 for none; the box is gone with it.
  int Answer() {
    // The log is cleared first so that only this frame's closing counts. The prefix is 19
    // characters long, so the number starts at index 19. It is read as unsigned because answers
    // such as 0xFFFF0002 do not fit an int until cast.
    itest::ProbeLog().clear();
    Frame();
    const std::vector<std::string> lines = Lines("below child closed ");
    return lines.empty() ? -1 : int(std::stoul(lines[0].substr(19)));
  }
  // Hotspots 0 and 1 are the lower buttons, and in the difficulty box 2 and 3 are the easy and
  // hard choices. A lone OK button is 0.
  static SI3DRect Rect(const CI3DObject& box, int i) { return box.m_Hotspots[size_t(i)]->m_Rect; }

  CQuitHost quitHost;
  itest::CProbeScreen* below = nullptr;
};

TEST_F(MessageBoxTest, ThePanelIsCentredAndTheButtonsHangBelowIt) {
  // Headless, texts measure 0: the panel is 60 high around y = 275.
  CI3DScreenMessageBox* both = Push(0x10000, 3);
  EXPECT_EQ(both->m_PanelTop, 245);
  EXPECT_EQ(both->m_PanelBottom, 305);
  // The buttons are 74 by 48, centred 100 to either side of x = 400, and start 26 below the
  // panel's bottom: 305 + 26 = 331. A lone button is centred on 400 itself.
  EXPECT_EQ(Rect(*both, 0), (SI3DRect{263, 331, 337, 379}));
  EXPECT_EQ(Rect(*both, 1), (SI3DRect{463, 331, 537, 379}));
  EXPECT_EQ(both->m_Title, "quit") << "a missing key shows itself";
  ASSERT_EQ(both->m_Figures.size(), 4u) << "panel, frame, two buttons";
  EXPECT_EQ(both->m_Figures[0]->m_UnlitDiffuse, 0xA0000000u);
  owner().RequestPop(0);
  Frame();

  CI3DScreenMessageBox* single = Push(0x30000, CI3DScreenMessageBox::kOkButton);
  EXPECT_EQ(Rect(*single, 0), (SI3DRect{363, 331, 437, 379}));
  EXPECT_EQ(single->m_Hotspots.size(), 1u);
}

TEST_F(MessageBoxTest, ClicksAndKeysAnswerWithTheBaseAndTheButton) {
  struct SCase {
    const char* name;
    int32_t buttons;
    std::function<void(CInterface3D&)> input;
    int answer;
  };
  const SCase cases[] = {
      {"OK", 3, [](CInterface3D& o) { o.OnLButtonDown(0, 300, 350); }, 0x10001},
      {"Cancel", 3, [](CInterface3D& o) { o.OnLButtonDown(0, 500, 350); }, 0x10002},
      {"beside the buttons", 3, [](CInterface3D& o) { o.OnLButtonDown(0, 400, 350); }, -1},
      {"Enter", 3, [](CInterface3D& o) { o.OnKeyDown(13, 1, 0x1C); }, 0x10001},
      {"Escape with OK alone", 1, [](CInterface3D& o) { o.OnKeyDown(27, 1, 0x01); }, 0x10002},
      {"another key", 3, [](CInterface3D& o) { o.OnKeyDown(65, 1, 0x1E); }, -1},
  };
  // The click at (300, 350) falls inside OK's 263 to 337, while (400, 350) falls in the gap before
  // Cancel begins at 463. Escape answers Cancel even when the box has no such button.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CI3DScreenMessageBox* box = Push(0x10000, c.buttons);
    c.input(owner());
    EXPECT_EQ(Answer(), c.answer);
    // An unanswered box is still open and is popped by hand, so the next case again starts with
    // the probe on top.
    if (c.answer == -1) {
      EXPECT_EQ(owner().GetTopScreen(), box) << "still open";
      owner().RequestPop(0);
      Frame();
    }
    EXPECT_EQ(owner().GetTopScreen(), below);
  }
}

TEST_F(MessageBoxTest, TheEndOfGameBoxQuitsOnOkAndClosesOnEscape) {
  CI3DScreenMessageBox* box = Push(CI3DScreenMessageBox::kEndOfGameBase, 3);
  EXPECT_EQ(box->m_Figures.size(), 4u);
  owner().OnKeyDown(13, 1, 0x1C);
  // Answer runs a whole frame, so -1 shows that no closing was pending. The box is still there to
  // take the Escape that follows.
  EXPECT_EQ(Answer(), -1) << "not closed";
  EXPECT_EQ(quitHost.quits, std::vector<int>{0});
  owner().OnKeyDown(27, 1, 0x01);
  EXPECT_EQ(Answer(), int(0xFFFF0002u));
}

TEST_F(MessageBoxTest, TheDifficultyBoxOpensOnHardAndStoresTheChoiceOnlyOnOk) {
  // A value set beforehand, so that a store on Cancel would show.
  g_GameSettings.m_CurrentDifficulty = 7;
  auto* box = new CI3DLevelMessageBox(&owner(), "option_difficulty", "", 0x20000);
  owner().PushScreen(box, true, true);
  EXPECT_EQ(box->m_Level, CI3DLevelMessageBox::kHard);
  ASSERT_NE(box->m_HardMarker, nullptr);
  // A marker shows its state by shifting its texture: the chosen one stands at kCheckedOffset, the
  // other at 0.
  EXPECT_EQ(box->m_HardMarker->m_TextureOffset[0], CI3DLevelMessageBox::kCheckedOffset);
  EXPECT_EQ(box->m_EasyMarker->m_TextureOffset[0], 0.0f);
  // No help, no title height: panel 221-329, choices from 251; captions of
  // 15 bytes at 8 units give an offset of 75.
  EXPECT_EQ(box->m_PanelTop, 221);
  // The squares are 21 by 21, with x = 400 - 75 = 325. The first starts 30 below the panel's top
  // and the second 24 further down.
  EXPECT_EQ(Rect(*box, 2), (SI3DRect{325, 251, 346, 272}));
  EXPECT_EQ(Rect(*box, 3), (SI3DRect{325, 275, 346, 296}));

  owner().OnLButtonDown(0, 330, 260);
  EXPECT_EQ(box->m_Level, CI3DLevelMessageBox::kEasy);
  EXPECT_EQ(box->m_EasyMarker->m_TextureOffset[0], CI3DLevelMessageBox::kCheckedOffset);
  EXPECT_EQ(box->m_HardMarker->m_TextureOffset[0], 0.0f);
  // In the same row as the easy square but right of its edge at 346.
  owner().OnLButtonDown(0, 380, 260);  // the caption: nothing
  EXPECT_EQ(box->m_Level, CI3DLevelMessageBox::kEasy);
  owner().OnKeyDown(27, 1, 0x01);
  EXPECT_EQ(Answer(), 0x20002);
  EXPECT_EQ(g_GameSettings.m_CurrentDifficulty, 7) << "Cancel keeps the difficulty";

  // The first box is gone after Escape, so the choice is made again in a new one.
  box = new CI3DLevelMessageBox(&owner(), "option_difficulty", "", 0x20000);
  owner().PushScreen(box, true, true);
  owner().OnLButtonDown(0, 330, 260);
  // Measured from the panel's bottom: 329 + 30 = 359, which lands in the OK button hanging below.
  owner().OnLButtonDown(0, 300, box->m_PanelBottom + 30);
  EXPECT_EQ(Answer(), 0x20001);
  EXPECT_EQ(g_GameSettings.m_CurrentDifficulty, CI3DLevelMessageBox::kEasy);
}

}  // namespace
