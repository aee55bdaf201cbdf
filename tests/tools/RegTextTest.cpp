/*
 * Runs short settings texts through ParseRegText, first as a round trip in which CRegFile reads
 * back the image the writer built, then as malformed inputs whose exact error message, line number
 * included, is compared.
 */
#include "tools/RegText.h"

#include <gtest/gtest.h>

#include "foundation/RegFile.h"

namespace {

TEST(RegTextTest, EveryTypeReachesTheReader) {
  const std::string text =
      "; AI settings\n"
      "[RPG]\n"
      "MaxLevel = int 30\n"
      "Scale = float -2.5\n"
      "Title = string  The Ostels of Tessaryn \n"
      "[Tables]\n"
      "Steps = ints 1 -2 0x10\n"
      "Weights = floats 0.5 1\n"
      "Names = strings a||c\n"
      "None = strings\n";
  CRegWriter writer;
  std::string error;
  ASSERT_TRUE(ParseRegText(text, writer, &error)) << error;
  const std::vector<uint8_t> image = writer.Build();
  CRegFile reg;
  ASSERT_EQ(reg.Attach(image.data(), image.size()), 1);
  // The text spells these [RPG] and MaxLevel, so the lookup has to ignore case.
  EXPECT_EQ(reg.GetInt("rpg", "maxlevel", 0), 30);
  EXPECT_EQ(reg.GetFloat("RPG", "Scale", 0), -2.5f);
  // Blanks around the value are dropped, those between its words stay.
  EXPECT_EQ(reg.GetString("RPG", "Title", ""), "The Ostels of Tessaryn");
  CAArray<int> ints;
  ASSERT_EQ(reg.GetIntArray("Tables", "Steps", ints), 1);
  EXPECT_EQ(ints.GetSize(), 3);
  EXPECT_EQ(ints[2], 16);
  CStringArray strings;
  ASSERT_EQ(reg.GetStringArray("Tables", "Names", strings), 1);
  EXPECT_EQ(strings, CStringArray({"a", "", "c"}));
  // The array still holds the three names read above, so it ends up empty only if reading a key
  // without values clears it.
  ASSERT_EQ(reg.GetStringArray("Tables", "None", strings), 1);
  EXPECT_TRUE(strings.empty());
}

TEST(RegTextTest, BadLinesAreNamed) {
  struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"Key = int 1\n", "line 1: value before the first section"},
      {"[S]\nKey = int x\n", "line 2: not a number"},
      {"[S]\nKey = int 1 2\n", "line 2: one number expected"},
      {"[S]\n\nKey = bool 1\n", "line 3: unknown type (int, float, string, ints, floats, strings)"},
      {"[S\n", "line 1: section without ']'"},
      {"[S]\njust words\n", "line 2: expected 'key = type value'"},
  };
  for (const auto& c : cases) {
    CRegWriter writer;
    std::string error;
    EXPECT_FALSE(ParseRegText(c.text, writer, &error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
