/*
 * Writes a small ini file into a temporary folder before each test and reads it back through
 * CIniFile. Section and key lookups ignore case. String lists are appended to the caller's array,
 * while a section's keys replace what the array held.
 */
#include "foundation/IniFile.h"

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/TempFolder.h"

namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text =
        "[Start]\n"
        "Movies= logo.bik , intro movie.bik,,last ,\n"
        "Numbers=1, -2 ,x,99999999999\n"
        "Long=" +
        std::string(1500, 'v') +
        "\n"
        "Empty=\n"
        "[Hours]\n"
        "  Hour06 = 10,20,30\n"
        "Bare line\n"
        "Hour18=1\n";
    ASSERT_TRUE(plat::WriteWholeFile(folder / "Lights.ini", text.data(), text.size()));
    // The name differs in case from the file written above, so the tests pass only if the file is
    // found regardless of case.
    ini.SetPath(folder / "lights.INI");
  }
  plat::TempFolder folder;
  CIniFile ini;
};

TEST_F(IniFileTest, ListsKeepEmptyPiecesAndLoseTheBlanksAroundThem) {
  CStringArray out{"kept"};
  ASSERT_EQ(ini.ReadList("start", "movies", ',', out), 1);
  EXPECT_EQ(out, CStringArray({"kept", "logo.bik", "intro movie.bik", "", "last", ""}));
  EXPECT_EQ(ini.ReadList("Start", "Empty", ',', out), 0);
  EXPECT_EQ(ini.ReadList("Start", "Missing", ',', out), 0);
  EXPECT_EQ(out.size(), 6u);

  CAArray<int> numbers;
  ASSERT_EQ(ini.ReadIntList("Start", "Numbers", numbers), 1);
  ASSERT_EQ(numbers.GetSize(), 4);
  EXPECT_EQ(numbers[1], -2);
  // Text that is not a number reads as 0, and 99999999999 is clamped to the largest int instead of
  // wrapping.
  EXPECT_EQ(numbers[2], 0);
  EXPECT_EQ(numbers[3], 2147483647);
  EXPECT_EQ(ini.ReadIntList("Start", "Empty", numbers), 0);
  EXPECT_EQ(numbers.GetSize(), 4);
}

TEST_F(IniFileTest, StringsAreCutAt1023Characters) {
  EXPECT_EQ(ini.ReadString("Start", "Long", "").size(), 1023u);
  EXPECT_EQ(ini.ReadString("Start", "Missing", "default"), "default");
}

TEST_F(IniFileTest, SectionKeysComeTrimmedInFileOrder) {
  CStringArray keys{"stale"};
  ASSERT_EQ(ini.ReadSectionKeys("HOURS", keys), 1);
  // A line without an equals sign counts as a key with its whole text.
  EXPECT_EQ(keys, CStringArray({"Hour06", "Bare line", "Hour18"}));
  EXPECT_EQ(ini.ReadSectionKeys("Nope", keys), 0);
  EXPECT_TRUE(keys.empty());
}

}  // namespace
