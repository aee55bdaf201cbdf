// Scroll text: lexing of the inline codes, line building, justified and
// plain spacing, scrolling and appending. Measured with the fixed advance of
// the harness: 8 layout units a byte, 16 a line, so a gap is 16 / 3 = 5.
#include <string>
#include <vector>

#include "interface/I3DScrollText.h"
#include "tests/interface/ControlsHarness.h"

namespace {

using itest::ControlsTest;

// Words as drawn: "word@x,y" with the font and colour when asked.
std::vector<std::string> Drawn(const CI3DScrollText& text, bool style = false) {
  std::vector<std::string> out;
  for (const SScrollTextDraw& d : text.LastDraw()) {
    std::string s = d.word + "@" + std::to_string(d.rect.left) + "," + std::to_string(d.rect.top);
    if (style) s += " f" + std::to_string(d.font) + " c" + std::to_string(d.colour);
    out.push_back(s);
  }
  return out;
}

class ScrollTextTest : public ControlsTest {
 protected:
  // A text area 100 wide and 48 high: three lines.
  CI3DScrollText* Make(const char* text) { return Place(new CI3DScrollText(&owner(), text, 0, 0, 114, 48, 1.0f)); }
};

TEST_F(ScrollTextTest, LexemesSplitAtBlanksAndMergeCodesIntoOneStyle) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
  } cases[] = {
      {"  one\ttwo\n", {"one", "two", "\n"}},
      {"a\aF1b", {"a", "\aF1", "b"}},
      {"\aC\x01\x02\x03x", {"\aC\x01\x02\x03", "x"}},
      {"a \aF", {"a"}},  // a code cut short ends the text
      {"a \aC\x01\x02", {"a"}},
      {"\aXy", {"\aX", "y"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> tokens;
    std::string token;
    const std::string text = c.text;
    for (int p = CI3DScrollText::ParseLexeme(text, 0, token); p >= 0; p = CI3DScrollText::ParseLexeme(text, p, token))
      tokens.push_back(token);
    EXPECT_EQ(tokens, c.tokens) << c.text;
  }

  auto* text = Make("a\n\aC\x01\x02\x03\n\aF2b \aQc \aF9d");
  const auto& lex = text->Lexemes();
  ASSERT_EQ(lex.size(), 6u);
  EXPECT_EQ(lex[1].type, SScrollLexeme::kStyle);  // line feeds and the colour merge
  EXPECT_EQ(lex[1].newLine, 1);
  EXPECT_EQ(lex[1].font, 2);
  EXPECT_EQ(lex[1].colour, 0x030201u);
  EXPECT_EQ(lex[3].word, "c");  // the unknown code is dropped, not fatal
  EXPECT_EQ(lex[4].font, 0);    // a digit past 2 means font 0
  EXPECT_EQ(lex[4].newLine, 1);
  EXPECT_EQ(lex[5].word, "d");
}

TEST_F(ScrollTextTest, LinesAreJustifiedExceptAtParagraphEndsAndTheLastLine) {
  auto* text = Make("aaaa bbbb cccc dddd\neeee");
  ASSERT_EQ(text->Lines().size(), 3u);
  EXPECT_EQ(text->GetRange(), 0);
  EXPECT_FALSE(text->Figure(CI3DScrollBar::kThumb)->m_Visible);
  text->Draw();
  EXPECT_EQ(Drawn(*text), (std::vector<std::string>{"aaaa@0,0", "bbbb@68,0", "cccc@0,16", "dddd@37,16", "eeee@0,32"}));

  text->SetSpacingMode(CI3DScrollText::kPlainSpacing);
  text->SetPosition(0);
  text->Draw();
  EXPECT_EQ(Drawn(*text)[1], "bbbb@37,0");

  // A colour code stays in its line and counts as a gap; a font code starts a new line.
  text->SetSpacingMode(CI3DScrollText::kJustified);
  text->SetText("one \aC\x01\x02\x03two three \aF0four");
  text->Draw();
  EXPECT_EQ(Drawn(*text, true), (std::vector<std::string>{"one@0,0 f1 c10999780", "two@50,0 f1 c197121",
                                                          "three@0,16 f1 c197121", "four@0,32 f0 c197121"}));

  // A word wider than the area stands alone.
  text->SetText("wwwwwwwwwwwwwwwwwwww a");
  ASSERT_EQ(text->Lines().size(), 2u);
  EXPECT_EQ(text->Lines()[1].first, 1);
}

TEST_F(ScrollTextTest, ScrollingFindsTheFirstVisibleLineWithTheStyleInForce) {
  auto* text = Make(
      "\aF0\aC\x10\x20\x30"
      "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj");
  ASSERT_EQ(text->Lines().size(), 5u);
  EXPECT_EQ(text->GetRange(), 80 - 48);
  EXPECT_TRUE(text->Figure(CI3DScrollBar::kThumb)->m_Visible);
  struct Case {
    int position;
    std::string first;
  } cases[] = {{0, "aaaa@0,0 f0 c3153936"},
               {16, "aaaa@0,-16 f0 c3153936"},  // the first line ends at 16: drawn above
               {17, "cccc@0,-1 f0 c3153936"},
               {32, "cccc@0,-16 f0 c3153936"}};
  for (const Case& c : cases) {
    text->SetPosition(c.position);
    text->Draw();
    EXPECT_EQ(Drawn(*text, true).at(0), c.first) << c.position;
  }

  text->SetPosition(8);
  text->AppendText("kkkk llll mmmm");
  EXPECT_EQ(text->GetRange(), 112 - 48);
  EXPECT_EQ(text->GetPosition(), 64);
  text->Draw();
  EXPECT_EQ(Drawn(*text).back(), "mmmm@0,32");

  text->ClearLexemes();
  text->SetPosition(0);
  text->Draw();
  EXPECT_TRUE(text->LastDraw().empty());
}

}  // namespace
