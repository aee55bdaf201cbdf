// The credits: the script's lines, standing pages that last their frames,
// scrolling pages with their caption that last until they have scrolled out,
// and the two ways out (the main menu's credits pop themselves, the end of the
// campaign asks for the main menu), at the end or on a click or key.
#include <gtest/gtest.h>

#include <vector>

#include "audio/MusicSystem.h"
#include "foundation/GameSettings.h"
#include "interface/I3DSurface.h"
#include "interface/RichText.h"
#include "screens/EndGameScreen.h"
#include "tests/screens/SessionScreenFixture.h"
#include "tools/ResWriter.h"
#include "world/WorldClient.h"

namespace {

// Checks the credits in two stages: the parser alone, on script text handed to it directly, then
// the screen, fed by a small archive that the fixture writes before a test makes one. The screen
// tests set the clock by hand: At puts in a frame number and the next Draw acts on it, so a page
// changes only after both. Leaving takes a further Frame, which carries out the pop and brings the
// screen below back to the top.
TEST(CreditsScriptTest, LinesAreStandingOrScrollingPagesWithTheirWords) {
  // Five lines carry text or not in every way that matters: both line endings, a blank line that
  // must yield no entry, a line short of its leading word, one with a fifth word and one with a
  // first word alone. Hence four entries.
  const std::string script = "#scroll 1.5 a.rtf Thanks\r\n\r\n5 b.rtf\nwait 3 c.rtf cap extra\n#scroll";
  const std::list<SCreditsEntry> entries = ParseCreditsScript(script.data(), script.size());
  ASSERT_EQ(entries.size(), 4u);
  auto it = entries.begin();
  EXPECT_TRUE(it->scrolls);
  EXPECT_FLOAT_EQ(it->value, 1.5f);
  EXPECT_EQ(it->page, "a.rtf");
  EXPECT_EQ(it->caption, "Thanks");
  ++it;
  EXPECT_FALSE(it->scrolls);
  EXPECT_FLOAT_EQ(it->value, 0) << "the first word is a number here: the second is the value";
  // b.rtf has been used up as the value, so no third word is left for the page.
  EXPECT_EQ(it->page, "");
  ++it;
  EXPECT_FALSE(it->scrolls) << "any first word but #scroll stands";
  EXPECT_FLOAT_EQ(it->value, 3);
  // The caption is the fourth word alone; the fifth, "extra", is not joined to it.
  EXPECT_EQ(it->caption, "cap");
  ++it;
  EXPECT_TRUE(it->scrolls);
  EXPECT_EQ(it->page, "") << "absent words are empty";

  // Numbers no page has are held to a range, and what is no number is 0.
  const std::string odd = "#scroll nan a.rtf\n#scroll 1e30 a.rtf\nstand -inf b.rtf\nstand -3e9 b.rtf\n";
  std::vector<float> values;
  for (const SCreditsEntry& entry : ParseCreditsScript(odd.data(), odd.size())) values.push_back(entry.value);
  // An infinity counts as no number and gives 0, while a finite value out of range is clamped:
  // 1e30 to 1e6 and -3e9 to -1e6.
  EXPECT_EQ(values, (std::vector<float>{0, 1e6f, 0, -1e6f}));
}

class EndGameScreenTest : public SessionScreenTest {
 protected:
  void SetUp() override {
    SessionScreenTest::SetUp();
    CResWriter archive;
    archive.Add("credits.scr", std::string("stand 5 a.rtf\n#scroll 2 b.rtf Thanks\n"));
    archive.Add("a.rtf", std::string("{\\rtf1 First page}"));
    archive.Add("b.rtf", std::string("{\\rtf1 Second page}"));
    // The archive has to be on disk before a test makes its screen, since the entries are expected
    // as soon as the screen is pushed.
    ASSERT_TRUE(archive.WriteFile(std::string(g_GameSettings.m_ResourcesPath) + "outro.res"));
  }
  static void At(int32_t frame) { g_WorldClient.m_FrameNumber = frame; }
};

TEST_F(EndGameScreenTest, PagesStandForTheirFramesOrScrollWithACaptionThenTheCreditsEnd) {
  auto* credits = new CI3DScreenEndGame(g_Interface3D, 1, "Titles");
  g_Interface3D->PushScreen(credits, true, true);
  ASSERT_EQ(credits->m_Entries.size(), 2u);
  // Drawn at frame 1 with a value of 5, the first page ends at 1 + 5 = 6: the draw at 5 falls
  // short of that, the one at 7 is past it and turns the page.
  At(1);
  credits->Draw();
  EXPECT_TRUE(credits->m_pPage->IsVisible());
  EXPECT_FALSE(credits->m_pCaption->IsVisible());
  EXPECT_FLOAT_EQ(credits->m_NextPageTime, 6.0f) << "a standing page lasts its frames";
  At(5);
  credits->Draw();
  EXPECT_FLOAT_EQ(credits->m_NextPageTime, 6.0f);
  At(7);
  credits->Draw();
  EXPECT_TRUE(credits->m_pCaption->IsVisible());
  EXPECT_FLOAT_EQ(credits->m_pPage->Speed(), 2.0f);
  // A scrolling page has no end frame. The 0 stands for none, so a draw at frame 50 must not take
  // it as long past.
  EXPECT_FLOAT_EQ(credits->m_NextPageTime, 0);
  At(50);
  credits->Draw();
  EXPECT_FALSE(credits->m_Finished) << "a scrolling page lasts until it stops";
  // Halts the text by hand instead of drawing until it has scrolled out. The frame stays at 50, so
  // the halt alone ends the page.
  credits->m_pPage->SetScroll(0, false);
  credits->Draw();
  EXPECT_TRUE(credits->m_Finished);
  Frame();
  EXPECT_EQ(Top(), below);
  EXPECT_TRUE(BelowGot(CI3DScreenEndGame::kCreditsClosed)) << "no movie: the credits end with the last page";
}

TEST_F(EndGameScreenTest, AKeyOrClickEndsTheCreditsAtOnce) {
  const struct {
    int32_t creditsMode;
    std::function<void()> input;
  } cases[] = {
      {1, [] { g_Interface3D->OnKeyDown(' ', 1, 0x39); }},
      {0, [] { g_Interface3D->OnKeyDown(27, 1, 0x01); }},
      {0, [] { g_Interface3D->OnLButtonDown(0, 400, 300); }},
  };
  for (const auto& c : cases) {
    // Without this reset the kMainMenu left by the second case would let the third pass whatever
    // its click did.
    g_GameSession.m_PendingAction = CGameSession::kNone;
    itest::ProbeLog().clear();
    auto* credits = new CI3DScreenEndGame(g_Interface3D, c.creditsMode, c.creditsMode ? "Titles" : "Crdt");
    g_Interface3D->PushScreen(credits, true, true);
    // At frame 1 the first page still has until frame 6 and the second is yet to come, so an end
    // seen now is due to the input.
    At(1);
    credits->Draw();
    c.input();
    Frame();
    if (c.creditsMode) {
      EXPECT_TRUE(BelowGot(CI3DScreenEndGame::kCreditsClosed));
    } else {
      EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kMainMenu) << "the end of the campaign leads to the menu";
      // In this mode the credits ask the session for the menu but stay on the stack, so the test
      // pops them itself before the next round.
      g_Interface3D->RequestPop(0);
      Frame();
    }
    EXPECT_EQ(Top(), below);
  }
}

TEST_F(EndGameScreenTest, TheEndOfTheCampaignStopsTheMusicTheMenusCreditsLeaveItPlaying) {
  CMusicSystem* music = g_WorldClient.GetMusicSystem();
  ASSERT_NE(music, nullptr);
  for (const int32_t creditsMode : {0, 1}) {
    SCOPED_TRACE(creditsMode);
    // Started anew in each round because the first round stops it. Mode 4 is what this call
    // leaves, so 4 after the push means the music was not touched and 0 that it was stopped.
    music->PlayMainMenu();
    auto* credits = new CI3DScreenEndGame(g_Interface3D, creditsMode, creditsMode ? "Titles" : "Crdt");
    g_Interface3D->PushScreen(credits, true, true);
    // Stopped, the music system starts no track of its own over the pages.
    EXPECT_EQ(music->GetMode(), creditsMode ? 4 : 0);
    g_Interface3D->RequestPop(0);
    Frame();
  }
}

}  // namespace
