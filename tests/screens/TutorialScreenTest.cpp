// Tutorial hints: opened once per screen by themselves and always by the
// key, paged with Enter and the buttons, the page reached remembered in the
// table or (queued hints) in the current page; the box from "#position" or
// from the height of its paragraphs, sixteen pictures at most, pulsing frames.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include "foundation/GameSettings.h"
#include "foundation/TextReader.h"
#include "interface/I3DFigure.h"
#include "screens/TutorialScreen.h"
#include "tests/foundation/MemoryTexts.h"
#include "tests/interface/InterfaceHarness.h"

namespace {

class CTextHost : public itest::CFakeHost {
 public:
  CTextReader* GetTexts() override { return &texts; }
  CMemoryTexts texts;
};

class TutorialScreenTest : public itest::InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    owner().SetHost(&textHost);
    owner().m_TutorialFactory = &MakeTutorialScreen;
    showTutorial = g_GameSettings.m_ShowTutorial;
    g_GameSettings.m_ShowTutorial = 1;
    textHost.bindings[0x3B] = CInterface3D::kTutorialAction;
    Texts()["tutorial camp"] =
        "t_camp\r\n## a comment\r\n#screen\r\nh_one\r\n#text\r\np_one\r\n"
        "#screen\r\nh_two\r\n#position 100 80 300\r\n#rectangle 10 20 110 60\r\n"
        "#screen\r\nh_three\r\n#position 100 100 500 3\r\n#text pic\r\np_one\r\n";
    Texts()["tutor t_camp"] = "The camp\r\n";
    Texts()["tutor h_one"] = "First";
    Texts()["tutor h_two"] = "Second";
    game = Screen("game");
    game->tutorial = "camp";
    owner().SetScreen(game);
  }
  void TearDown() override {
    g_GameSettings.m_ShowTutorial = showTutorial;
    InterfaceTest::TearDown();
  }
  std::map<std::string, std::string>& Texts() { return textHost.texts.texts; }
  CI3DScreenTutorial* Hint() { return dynamic_cast<CI3DScreenTutorial*>(owner().GetTopScreen()); }

  CTextHost textHost;
  itest::CProbeScreen* game = nullptr;
  int32_t showTutorial = 0;
};

TEST_F(TutorialScreenTest, AHintOpensOnceByItselfAndTheKeyReopensItWhereItWasClosed) {
  owner().ShowTutorialForScreen(false);
  CI3DScreenTutorial* hint = Hint();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(hint->m_Title, "The camp");
  EXPECT_EQ(hint->m_Pages, (std::vector<CString>{"First", "Second", "h_three"})) << "a missing text shows its key";
  EXPECT_EQ(hint->m_Page, 0);
  EXPECT_FALSE(hint->m_Figures[2]->m_Visible) << "no previous button on the first page";

  owner().OnKeyDown(13, 1, 0x1C);
  EXPECT_EQ(hint->m_Page, 1);
  owner().OnLButtonDown(0, hint->m_Hotspots[2]->m_Rect.left + 1, hint->m_Hotspots[2]->m_Rect.top + 1);
  EXPECT_EQ(hint->m_Page, 2);
  EXPECT_FALSE(hint->m_Figures[4]->m_Visible) << "no next button on the last page";
  owner().OnKeyDown(13, 1, 0x1C);  // Enter on the last page closes
  Frame();
  EXPECT_EQ(owner().GetTopScreen(), game);
  EXPECT_EQ(owner().m_TutorialTable["camp"], 2);

  owner().ShowTutorialForScreen(false);
  EXPECT_EQ(owner().GetTopScreen(), game) << "seen: not again by itself";
  owner().OnKeyDown(112, 1, 0x3B);
  ASSERT_NE(Hint(), nullptr);
  EXPECT_EQ(Hint()->m_Page, 2) << "the key reopens it on the page it was closed on";
  owner().OnKeyDown(112, 1, 0x3B);  // the key closes it too
  Frame();
  EXPECT_EQ(owner().GetTopScreen(), game);

  // With the setting off nothing opens by itself; the key still works.
  g_GameSettings.m_ShowTutorial = 0;
  game->tutorial = "other";
  Texts()["tutorial other"] = "t\r\n#screen\r\nh\r\n";
  owner().ShowTutorialForScreen(false);
  EXPECT_EQ(owner().GetTopScreen(), game);
  owner().ShowTutorialForScreen(true);
  EXPECT_NE(Hint(), nullptr);
}

TEST_F(TutorialScreenTest, TheBoxFollowsItsPositionOrItsParagraphs) {
  std::string many = "t\r\n#screen\r\nh\r\n";
  for (int i = 0; i < 17; ++i) many += "#text pic\r\np\r\n";
  Texts()["tutorial many"] = many;
  auto* hint = new CI3DScreenTutorial(&owner(), "many", 0, false);
  owner().PushScreen(hint, true, false);
  // The default box grows with its paragraphs: sixteen pictures of 80, then a
  // paragraph without its picture (headless texts measure no lines).
  EXPECT_EQ(hint->m_Box, (SI3DRect{200, 50, 600, 50 + 110 + 16 * 80}));
  EXPECT_EQ(hint->m_Pictures.size(), 16u);
  EXPECT_EQ(hint->m_Indents.front(), 90);
  EXPECT_EQ(hint->m_Indents.back(), 15) << "the seventeenth picture is not placed";
  owner().RequestPop(0);
  Frame();

  // A fixed box: its lines decide the height; no pictures, indent kept.
  hint = new CI3DScreenTutorial(&owner(), "camp", 2, false);
  owner().PushScreen(hint, true, false);
  EXPECT_EQ(hint->m_Box, (SI3DRect{100, 100, 500, 100 + 110 + 3 * 16}));
  EXPECT_TRUE(hint->m_Pictures.empty());
  EXPECT_EQ(hint->m_Indents, std::vector<int>{90});

  // A narrow position is widened to 300, and the page's frame pulses.
  owner().OnLButtonDown(0, hint->m_Hotspots[0]->m_Rect.left + 1, hint->m_Hotspots[0]->m_Rect.top + 1);
  EXPECT_EQ(hint->m_Page, 1);
  EXPECT_EQ(hint->m_Box.left, 100);
  EXPECT_EQ(hint->m_Box.right, 400);
  ASSERT_EQ(hint->m_PulsingFrames.size(), 1u);
  EXPECT_EQ(CI3DScreenTutorial::PulseColour(0), 0xFFFF0000u) << "opaque red";
  EXPECT_EQ(CI3DScreenTutorial::PulseColour(float(std::numbers::pi / 5)), 0x00505050u) << "transparent grey";
}

TEST_F(TutorialScreenTest, QueuedHintsKeepTheirPageAndAMissingHintClosesAtOnce) {
  owner().SetScreen(Screen("mission"));
  Texts()["tutorial q1"] = "t\r\n#screen\r\nh1\r\n#screen\r\nh2\r\n";
  owner().m_TutorialQueue = {"q1", "q2"};
  owner().ShowQueuedTutorial(false);
  ASSERT_NE(Hint(), nullptr);
  EXPECT_EQ(owner().m_CurrentTutorial, "q1");
  EXPECT_TRUE(Hint()->m_FromQueue);
  owner().OnKeyDown(13, 1, 0x1C);
  owner().OnKeyDown(27, 1, 0x01);
  Frame();
  EXPECT_EQ(owner().m_CurrentTutorialPage, 1);
  EXPECT_TRUE(owner().m_TutorialTable.find("q1") == owner().m_TutorialTable.end());

  // With the setting off the next hint leaves the queue unseen; the key opens it.
  g_GameSettings.m_ShowTutorial = 0;
  owner().ShowQueuedTutorial(false);
  EXPECT_EQ(Hint(), nullptr);
  EXPECT_EQ(owner().m_CurrentTutorial, "q2");
  EXPECT_TRUE(owner().m_TutorialQueue.empty());
  owner().ShowQueuedTutorial(true);
  ASSERT_NE(Hint(), nullptr) << "pushed, then it asks to leave: q2 has no entry";
  Frame();
  EXPECT_EQ(Hint(), nullptr);
}

}  // namespace
