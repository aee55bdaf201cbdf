#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every case leaves the program's page as it found it.
struct CodePageTest : ::testing::Test {
  void TearDown() override { plat::SelectCodePage("english"); }
};

}  // namespace

TEST_F(CodePageTest, SettingNamesChooseThePage) {
  struct {
    const char* name;
    int page;
  } cases[] = {{"english", 1252}, {"English", 1252},
               {"russian", 1251}, {"polish", 1250},
               {"japanese", 932}, {"korean", 949},
               {"chinese", 936},  {"chinese-traditional", 950},
               {".1251", 1251},   {"Czech_Czech Republic.1250", 1250},
               {"klingon", 1252}, {"", 1252}};
  for (const auto& c : cases) EXPECT_EQ(plat::SelectCodePage(c.name), c.page) << c.name;
  EXPECT_EQ(plat::CurrentCodePage(), 1252);
}

TEST_F(CodePageTest, LeadBytesOnlyInDoubleBytePages) {
  plat::SelectCodePage("english");
  EXPECT_FALSE(plat::IsLeadByte(0x82));
  plat::SelectCodePage("japanese");
  EXPECT_TRUE(plat::IsLeadByte(0x82));
  EXPECT_TRUE(plat::IsLeadByte(0xE0));
  EXPECT_FALSE(plat::IsLeadByte(0xA0));  // half-width katakana are single bytes
  EXPECT_FALSE(plat::IsLeadByte('A'));
  const char text[] =
      "\x82\xA0"
      "a\x82";
  const char* end = text + 4;
  EXPECT_EQ(plat::CharLength(text, end), 2);
  EXPECT_EQ(plat::CharLength(text + 2, end), 1);
  EXPECT_EQ(plat::CharLength(text + 3, end), 1);  // a lead byte at the end stays inside the text
}

TEST_F(CodePageTest, CaseFollowsThePage) {
  plat::SelectCodePage("english");
  EXPECT_EQ(plat::CharUpper('q'), 'Q');
  EXPECT_EQ(plat::CharUpper(0xE9), 0xC9);  // e acute
  EXPECT_EQ(plat::CharLower(0x8A), 0x9A);  // S caron
  EXPECT_EQ(plat::CharUpper(0xF7), 0xF7);  // division sign
  plat::SelectCodePage("russian");
  EXPECT_EQ(plat::CharUpper(0xE0), 0xC0);  // a
  EXPECT_EQ(plat::CharLower(0xA8), 0xB8);  // yo
  plat::SelectCodePage("japanese");
  EXPECT_EQ(plat::CharUpper(0xE0), 0xE0);
  EXPECT_EQ(plat::CharUpper('z'), 'Z');
  plat::SelectCodePage("klingon");  // an unknown locale folds ASCII only
  EXPECT_EQ(plat::CharUpper(0xE9), 0xE9);
}

TEST_F(CodePageTest, ConvertsForDisplay) {
  plat::SelectCodePage("english");
  EXPECT_EQ(plat::CodePageToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(plat::Utf8ToCodePage("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(plat::Utf8ToCodePage("x\xE2\x98\x83y"), "x?y");  // no such character in the page
  plat::SelectCodePage("russian");
  EXPECT_EQ(plat::CodePageToUtf8("\xC4\xE0"), "\xD0\x94\xD0\xB0");
  plat::SelectCodePage("japanese");
  EXPECT_EQ(plat::CodePageToUtf8("\x82\xA0"), "\xE3\x81\x82");  // hiragana a
  EXPECT_EQ(plat::CodePageToUtf8("ok\x82"), "ok\xEF\xBF\xBD");  // cut-off character
}

// Walking text by DecodeChar meets the same characters the display shows:
// a lead byte that pairs with nothing is one replacement character and the
// byte after it stands on its own.
TEST_F(CodePageTest, CharactersAreDecodedAsTheDisplayShowsThem) {
  const auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
    return out;
  };
  const struct {
    const char* page;
    std::string text;
    size_t characters;
  } cases[] = {
      {"english", "Al:\xA0x\x81", 6},
      {"russian", "\xC4\xE0:", 3},
      {"japanese", "\x83\x5E\x83\x8D\x81\x46\x81\x40", 4},
      {"japanese", "a\x83: b\x83", 6},  // 0x83 pairs with neither ':' nor the end
      {"chinese", "\xA3\xBA\xA1\xA1", 2},
  };
  for (const auto& c : cases) {
    plat::SelectCodePage(c.page);
    std::string shown;
    size_t characters = 0;
    const char* end = c.text.data() + c.text.size();
    for (const char* p = c.text.data(); p < end; ++characters) {
      char32_t code = 0;
      p += plat::DecodeChar(p, end, &code);
      shown += utf8(code);
    }
    EXPECT_EQ(shown, plat::CodePageToUtf8(c.text)) << c.page << " " << c.text;
    EXPECT_EQ(characters, c.characters) << c.page << " " << c.text;
  }
}
