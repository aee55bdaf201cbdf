// Tool tips on a hotspot (states on the frame clock, measuring, placement,
// the key hint) and the rich-text surface (reading, layout, the fit report
// and the scroll ending by itself).
#include <string>
#include <vector>

#include "foundation/GameSettings.h"
#include "interface/I3DToolTip.h"
#include "interface/RichText.h"
#include "tests/interface/ControlsHarness.h"
#include "world/WorldClient.h"

namespace {

class ToolTipTest : public itest::ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    g_GameSettings.m_ToolTipTime = 0.5f;
    clock->SetFrameTime(250);
    widget = Place(new itest::CProbeWidget(&owner(), "w", {0, 0, 800, 600}));
    hotspot = widget->AddHotspot();
    hotspot->SetRect(0, 0, 800, 600);
  }
  void TearDown() override {
    g_GameSettings.m_ToolTipTime = 0.5f;
    ControlsTest::TearDown();
  }
  // Frames with the cursor at a layout point until the state stops changing
  // or n frames passed; the states seen.
  std::vector<int> Frames(CI3DToolTip& tip, int x, int y, int n) {
    std::vector<int> states;
    for (int i = 0; i < n; ++i) {
      hotspot->UpdateTooltip(x, y);
      states.push_back(tip.m_State);
    }
    return states;
  }

  itest::CProbeWidget* widget = nullptr;
  CI3DHotspot* hotspot = nullptr;
};

TEST_F(ToolTipTest, ATipWaitsItsTimeShowsAndGoesWhenTheCursorLeaves) {
  CI3DToolTip& tip = *hotspot->SetTooltip("Open\n\nthe door", 1, 0);
  // The widest line, its slack of 3 and the text's margins of 6 on either
  // side: the text rectangle holds the whole of "the door".
  EXPECT_EQ(tip.TextWidth(), 64 + 3 + 12);  // the empty middle line is measured as "w"
  EXPECT_EQ(tip.TextHeight(), 3 * 16 + 8);
  // 0.5 s at 0.25 s a frame: two frames waiting, then appearing, then shown.
  EXPECT_EQ(Frames(tip, 100, 100, 5), (std::vector<int>{1, 1, 2, 4, 4}));
  EXPECT_TRUE(hotspot->IsTooltipShown());
  EXPECT_EQ(tip.m_Surfaces.size(), 1u);
  hotspot->m_Rect = {0, 0, 10, 10};
  EXPECT_EQ(Frames(tip, 100, 100, 1), (std::vector<int>{0}));  // gone at the next update
  EXPECT_TRUE(tip.m_Surfaces.empty());

  g_GameSettings.m_ToolTipTime = 0;
  EXPECT_EQ(Frames(tip, 5, 5, 4), (std::vector<int>{0, 0, 0, 0}));
  g_GameSettings.m_ToolTipTime = 0.5f;
  CI3DToolTip& empty = *hotspot->SetTooltip("", 0, 0);
  EXPECT_EQ(Frames(empty, 5, 5, 4), (std::vector<int>{0, 0, 0, 0}));

  // A new text is measured again.
  CI3DToolTip& other = *hotspot->SetTooltip("ab", 0, 0);
  other.SetText("a longer line\nb");
  EXPECT_EQ(other.TextWidth(), 13 * 8 + 3 + 12);
  EXPECT_EQ(other.TextHeight(), 2 * 16 + 8);
}

TEST_F(ToolTipTest, TheBoxStaysInsideTheLayoutAndMakesRoomForTheKeyHint) {
  host.keyNames[7] = "F1";
  struct Case {
    int x, y;
    SI3DRect box;
  } cases[] = {
      {100, 100, {124, 124, 232, 180}},  // 108 wide: "Open  ( F1 )" and 12
      {780, 100, {692, 124, 800, 180}},  // moved left to end at 800
      {100, 590, {124, 534, 232, 590}},  // above the cursor
      {780, 590, {692, 534, 800, 590}},
  };
  for (const Case& c : cases) {
    CI3DToolTip& tip = *hotspot->SetTooltip("Open\n\nthe door", 1, 7);
    Frames(tip, c.x, c.y, 3);
    ASSERT_EQ(tip.m_State, CI3DToolTip::kAppearing);
    EXPECT_EQ(tip.KeyHintWidth(), 12 * 8 + 12);
    EXPECT_EQ(tip.LineText(0), "Open  ( F1 )");
    EXPECT_EQ(tip.Box(), c.box) << c.x << "," << c.y;
  }
  // Without a bound key there is no hint.
  CI3DToolTip& plain = *hotspot->SetTooltip("Open", 0, 9);
  Frames(plain, 100, 100, 3);
  EXPECT_EQ(plain.KeyHintWidth(), 0);
  EXPECT_EQ(plain.LineText(0), "Open");
}

// --- rich text ---

TEST(RichTextTest, TheReaderKeepsParagraphsAlignmentRunsAndColours) {
  const std::string rtf =
      "{\\rtf1\\ansi{\\fonttbl{\\f0 Times New Roman;}}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
      "{\\*\\generator hidden;}\\pard\\qc\\fs48 Title\\par\\pard\\b Bold \\b0 plain \\cf1 red\\line next\\par"
      "\\qr\\unknown42 right\\'e9 \\{x\\}\\par}";
  SRichDocument doc;
  ASSERT_TRUE(ParseRichText(rtf.data(), rtf.size(), doc));
  ASSERT_EQ(doc.paragraphs.size(), 3u);
  EXPECT_EQ(doc.paragraphs[0].align, SRichParagraph::kCentre);
  ASSERT_EQ(doc.paragraphs[0].runs.size(), 1u);
  EXPECT_EQ(doc.paragraphs[0].runs[0].text, "Title");
  EXPECT_EQ(doc.paragraphs[0].runs[0].halfPoints, 48);
  const auto& runs = doc.paragraphs[1].runs;
  EXPECT_EQ(doc.paragraphs[1].align, SRichParagraph::kLeft);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "Bold ");
  EXPECT_TRUE(runs[0].bold);
  EXPECT_EQ(runs[1].text, "plain ");
  EXPECT_EQ(runs[2].text, "red\nnext");
  EXPECT_EQ(runs[2].colour, 0x0000FFu);
  EXPECT_EQ(doc.paragraphs[2].align, SRichParagraph::kRight);
  EXPECT_EQ(doc.paragraphs[2].runs[0].text, "right\xe9 {x}");
  EXPECT_EQ(doc.characters, 5 + 19 + 10 + 3);

  std::string deep(100, '{');
  EXPECT_FALSE(ParseRichText(deep.data(), deep.size(), doc));
  const std::string cut = "{\\rtf1 a\\'4";  // a code cut short
  ASSERT_TRUE(ParseRichText(cut.data(), cut.size(), doc));
  EXPECT_EQ(doc.paragraphs[0].runs[0].text, "a");
}

class RichTextSurfaceTest : public itest::InterfaceTest {
 protected:
  float now = 0;
  CI3DTetxRTF* Make(int height) {
    auto* text = new CI3DTetxRTF(&owner(), {0, 0, 400, height});
    text->m_Clock = [this] { return now; };
    surfaces.emplace_back(text);
    return text;
  }
  std::vector<std::unique_ptr<CI3DTetxRTF>> surfaces;
  void TearDown() override {
    surfaces.clear();
    InterfaceTest::TearDown();
  }
};

TEST_F(RichTextSurfaceTest, LinesAreAlignedInThePageAndSizedByTheirFonts) {
  CI3DTetxRTF& text = *Make(300);
  const std::string rtf = "{\\rtf1\\qc\\fs48 Big\\par\\ql\\fs20 small\\par\\qr right\\par}";
  ASSERT_TRUE(text.Load(rtf.data(), rtf.size()));
  const auto& lines = text.Layout().Lines();
  ASSERT_EQ(lines.size(), 3u);
  const SRichPiece& big = lines[0].pieces.at(0);
  EXPECT_GT(big.width, 0);
  EXPECT_EQ(big.x, (400 - big.width) / 2);
  EXPECT_EQ(lines[1].pieces.at(0).x, 0);
  const SRichPiece& right = lines[2].pieces.at(0);
  EXPECT_EQ(right.x + right.width, 400);
  EXPECT_GT(lines[0].height, lines[1].height);
  EXPECT_EQ(lines[1].y, lines[0].height);
  EXPECT_EQ(lines[2].firstChar, 4 + 6);

  // Words wrap at blanks; a word wider than the page breaks.
  const std::string wide = "{\\rtf1 " + std::string(200, 'm') + "\\par end\\par}";
  ASSERT_TRUE(text.Load(wide.data(), wide.size()));
  ASSERT_GE(text.Layout().Lines().size(), 3u);
  for (const SRichLine& line : text.Layout().Lines())
    for (const SRichPiece& piece : line.pieces) EXPECT_LE(piece.x + piece.width, 400);
  EXPECT_EQ(text.Layout().Lines().back().pieces.back().text, "end");
}

TEST_F(RichTextSurfaceTest, TheFitReportAndTheScrollThatEndsByItself) {
  CI3DTetxRTF& text = *Make(100);  // 1500 twips high; laid out to 166 pixels
  std::string rtf = "{\\rtf1\\fs24 ";
  for (int i = 0; i < 40; ++i) rtf += "line " + std::to_string(10 + i) + "\\par ";
  rtf += "}";
  ASSERT_TRUE(text.Load(rtf.data(), rtf.size()));
  const auto& lines = text.Layout().Lines();
  ASSERT_EQ(lines.size(), 40u);
  const int32_t unfit = text.Redraw();
  size_t firstOut = 0;
  while (lines[firstOut].y + lines[firstOut].height <= 166) ++firstOut;
  EXPECT_EQ(unfit, lines[firstOut].firstChar);
  EXPECT_EQ(text.EndOffset(), 0);

  text.SetScroll(100.0f, true);  // 100 twips a second, from below
  EXPECT_EQ(text.VerticalOffset(), -1500);
  bool seen = false;
  int frames = 0;
  for (; text.Speed() != 0 && frames < 10000; ++frames) {
    now += 1.0f;
    text.Blit();
    seen = seen || !text.DrawnLines().empty();
  }
  ASSERT_NE(text.Speed(), 100.0f);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(text.DrawnLines().empty()) << "stopped once the text left the top";
  const int32_t total = lines.back().y + lines.back().height;
  EXPECT_GT(text.VerticalOffset(), total * 15 - 1500 - 1000);
}

// The credits scroll in the game's own time: a speed in twips per client
// frame, however fast or slow the frames are drawn.
TEST_F(RichTextSurfaceTest, TheScrollFollowsTheClientFrameTime) {
  auto* text = new CI3DTetxRTF(&owner(), {0, 0, 400, 100});
  surfaces.emplace_back(text);
  const std::string rtf = "{\\rtf1\\fs24 line\\par}";
  ASSERT_TRUE(text->Load(rtf.data(), rtf.size()));
  const int32_t frames = g_WorldClient.m_FrameNumber;
  const float fraction = g_WorldClient.m_StepFraction;
  g_WorldClient.m_StepFraction = 0;
  text->SetScroll(30.0f, true);
  g_WorldClient.m_FrameNumber = frames + 10;
  g_WorldClient.m_StepFraction = 0.5f;
  text->Blit();
  EXPECT_EQ(text->VerticalOffset(), -1500 + 315);
  g_WorldClient.m_FrameNumber = frames;
  g_WorldClient.m_StepFraction = fraction;
}

}  // namespace
