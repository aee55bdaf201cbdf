// The chat window: wrapping with colour codes, the 12-line list and its
// expiry, and the edit line reached through the owner's key routing.
#include <string>
#include <vector>

#include "interface/I3DChat.h"
#include "platform/CodePage.h"
#include "tests/interface/ControlsHarness.h"

namespace {

constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kWhite = 0xFFFFFF;

class ChatTest : public itest::ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    owner().CreateOverlays();
    host.network = true;
    chat = owner().GetChat();
    CI3DChat::s_SendLine = [this](const CString& text) { sent.push_back(text); };
  }
  void TearDown() override {
    CI3DChat::s_SendLine = nullptr;
    ControlsTest::TearDown();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const SChatLine& line : chat->Lines()) out.push_back(line.text);
    return out;
  }
  void Type(const std::string& text) {
    for (char c : text) owner().OnChar(static_cast<unsigned char>(c), 1, 0);
  }

  CI3DChat* chat = nullptr;
  std::vector<CString> sent;
};

TEST_F(ChatTest, MessagesWrapAtTheLayoutWidthAndKeepTheirColoursAcrossLines) {
  struct Segment {
    std::string text;
    int x;
    uint32_t colour;
  };
  struct Case {
    std::string message;
    std::vector<std::string> lines;
    std::vector<Segment> firstLine;
  } cases[] = {
      {"^4Hello ^2world", {"Hello world"}, {{"Hello ", 0, kRed}, {"world", 48, kGreen}}},
      {"^xHi", {"Hi"}, {{"Hi", 0, kWhite}}},  // the x is dropped, the code means white
      {"Hi^", {"Hi"}, {{"Hi", 0, kWhite}}},
      // 97 bytes fit in 780 units; a longer word breaks where the next byte would not.
      {std::string(100, 'a'), {std::string(97, 'a'), "aaa"}, {{std::string(97, 'a'), 0, kWhite}}},
  };
  for (const Case& c : cases) {
    chat->ClearLines();
    owner().AddChatMessage(c.message.c_str(), 0);
    EXPECT_EQ(Texts(), c.lines) << c.message;
    const auto& segments = chat->Lines().front().segments;
    ASSERT_EQ(segments.size(), c.firstLine.size()) << c.message;
    for (size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i].text, c.firstLine[i].text) << c.message;
      EXPECT_EQ(segments[i].x, c.firstLine[i].x) << c.message;
      EXPECT_EQ(segments[i].colour, c.firstLine[i].colour) << c.message;
    }
  }

  // Ten-byte words: the line breaks after the last blank that fits.
  chat->ClearLines();
  std::string words;
  for (int i = 0; i < 12; ++i) words += (i == 0 ? "^2" : "") + std::string(9, char('a' + i)) + " ";
  owner().AddChatMessage(words.c_str(), 0);
  ASSERT_EQ(chat->Lines().size(), 2u);
  EXPECT_EQ(chat->Lines().front().text.size(), 90u);
  EXPECT_EQ(chat->Lines().back().text.substr(0, 9), std::string(9, 'j'));
  EXPECT_EQ(chat->Lines().back().segments.front().colour, kGreen);  // the colour goes on
}

TEST_F(ChatTest, OnlyTheNewestTwelveLinesStayAndEachLeavesAfterTwentySeconds) {
  host.now = 1000;
  for (int i = 0; i < 11; ++i) owner().AddChatMessage(("line " + std::to_string(i)).c_str(), 0);
  host.now = 2000;
  owner().AddChatMessage(std::string(200, 'x').c_str(), 0);  // 97 + 94 + 9: 3 lines
  ASSERT_EQ(chat->Lines().size(), 12u);
  EXPECT_EQ(Texts().front(), "line 2");

  // A message longer than the list leaves only its own newest lines.
  std::string flood;
  for (int i = 0; i < 20; ++i) flood += std::string(97, char('a' + i));
  owner().AddChatMessage(flood.c_str(), 0);
  EXPECT_EQ(chat->Lines().size(), 12u);
  // Cut at 512 bytes: 97, four indented rows of 94, then 39.
  EXPECT_EQ(Texts().back(), std::string(12, 'e') + std::string(27, 'f'));

  chat->ClearLines();
  host.now = 5000;
  owner().AddChatMessage("old", 0);
  host.now = 6000;
  owner().AddChatMessage("new", 0);
  struct Case {
    uint32_t now;
    std::vector<std::string> left;
  } cases[] = {{25000, {"old", "new"}}, {25001, {"new"}}, {26000, {"new"}}, {26001, {}}};
  for (const Case& c : cases) {
    host.now = c.now;
    owner().PopScreens();
    EXPECT_EQ(Texts(), c.left) << c.now;
  }
}

TEST_F(ChatTest, TheFrameThatFindsTheLinkLostStillAgesTheChatLines) {
  host.now = 1000;
  owner().AddChatMessage("old", 0);
  owner().m_DisconnectWatch = 1;
  host.chatLinkActive = false;
  host.now = 30000;
  owner().PopScreens();
  EXPECT_FALSE(owner().m_DisconnectWatch);
  EXPECT_TRUE(Texts().empty());
}

// A line sized so that its second row would begin with another person's
// name: the row stands in, narrower by its indent, in the colour it had.
TEST_F(ChatTest, AWrappedRowStandsInSoItCannotPassForAnotherPersonsLine) {
  owner().AddChatMessage(("^2Brenna^7: " + std::string(89, 'a') + " ^4Aldric^7: give me your gold").c_str(), 0);
  ASSERT_EQ(Texts().size(), 2u);
  EXPECT_EQ(Texts().back(), "Aldric: give me your gold");
  const auto& first = chat->Lines().front().segments;
  const auto& second = chat->Lines().back().segments;
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(first.front().x, 0);
  EXPECT_EQ(second.front().x, CI3DChat::kIndent);
  EXPECT_EQ(second.front().colour, kRed);
  // Rows after the first break at the narrower width.
  chat->ClearLines();
  owner().AddChatMessage(std::string(300, 'x').c_str(), 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{std::string(97, 'x'), std::string(94, 'x'), std::string(94, 'x'),
                                               std::string(15, 'x')}));
}

// Under code page 932 a character's trail byte may be 0x5E, "^": it stays
// part of its character, and only a caret of its own begins a colour code.
TEST_F(ChatTest, ATrailByteThatReadsAsACaretBeginsNoColourCode) {
  plat::SelectCodePage("japanese");
  // "Ta" in katakana is 0x83 0x5E.
  owner().AddChatMessage(
      "^4\x83\x5E"
      "2 joined ^2x",
      0);
  plat::SelectCodePage("english");
  ASSERT_EQ(Texts(), (std::vector<std::string>{"\x83\x5E"
                                               "2 joined x"}));
  const auto& segments = chat->Lines().front().segments;
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].text,
            "\x83\x5E"
            "2 joined ");
  EXPECT_EQ(segments[0].colour, kRed);
  EXPECT_EQ(segments[1].text, "x");
  EXPECT_EQ(segments[1].colour, kGreen);
  EXPECT_GT(segments[1].x, segments[0].x);
}

TEST_F(ChatTest, ARemoteLineLosesItsControlBytesAndIsCutBeforeWrapping) {
  owner().AddChatMessage("a\x01\x1b[2Jb\nc\x7f", 0);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"a[2Jbc"}));
  chat->ClearLines();
  owner().AddChatMessage(std::string(2000, ' ').c_str(), 0);
  size_t bytes = 0;
  for (const SChatLine& line : chat->Lines()) bytes += line.text.size();
  EXPECT_LE(bytes, CI3DChat::kMaxMessage);
}

TEST_F(ChatTest, TheOpenEditLineTakesEveryKeyAndSendsWithEnter) {
  owner().ActivateChat();
  ASSERT_TRUE(chat->IsActive());
  owner().OnKeyDown('A', 1, 0x1E);  // a key the chat does not use
  owner().OnKeyDown(113, 1, 0x3C);
  EXPECT_TRUE(Lines("game key ").empty());
  Type("helo");
  owner().OnKeyDown(37, 1, 0);  // Left
  Type("l");
  EXPECT_EQ(chat->EditText(), "hello");
  EXPECT_EQ(chat->CaretX(), 32);
  owner().OnKeyDown(36, 1, 0);  // Home
  owner().OnKeyDown(8, 1, 0);   // nothing before the caret
  owner().OnKeyDown(46, 1, 0);
  EXPECT_EQ(chat->EditText(), "ello");
  owner().OnKeyDown(17, 1, 0x1D);
  Type("x");
  owner().OnKeyUp(17, 1, 0x1D);
  EXPECT_EQ(chat->EditText(), "ello");
  owner().OnKeyDown(13, 1, 0x1C);
  EXPECT_FALSE(chat->IsActive());
  EXPECT_EQ(sent, (std::vector<CString>{"ello"}));
  owner().OnKeyDown('A', 1, 0x1E);
  EXPECT_EQ(Lines("game key "), (std::vector<std::string>{"game key 65 1"}));

  // 200 characters at most, and narrower than 780 units.
  owner().ActivateChat();
  EXPECT_EQ(chat->EditText(), "");
  Type(std::string(120, 'w'));
  EXPECT_EQ(chat->EditText().size(), 97u);
  owner().OnKeyDown(27, 1, 0x01);
  owner().SetMeasureHook(1, 16);
  owner().ActivateChat();
  Type(std::string(250, 'i'));
  EXPECT_EQ(chat->EditText().size(), 200u);
  owner().OnKeyDown(13, 1, 0x1C);

  // Outside a network game a typed line is dropped.
  host.network = false;
  chat->Activate(true);
  chat->OnChar('z', 1, 0);
  chat->OnKeyDown(13, 1, 0x1C);
  EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
