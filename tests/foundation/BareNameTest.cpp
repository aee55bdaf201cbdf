/*
 * Checks IsBareName against a table of names: 1 to 64 bytes pass unless they hold separators, a
 * colon, control characters, a leading dot or two dots in a row.
 */
#include "foundation/BareName.h"

#include <gtest/gtest.h>

#include <string>

TEST(BareNameTest, AcceptsPlainNamesAndRefusesAnythingThatLeavesItsFolder) {
  struct Case {
    // A std::string, so that the case with a NUL inside keeps its five characters.
    std::string name;
    bool bare;
  };
  const Case cases[] = {
      {"zone1", true},
      {"Save Game 3.sav", true},
      {"a", true},
      {std::string(64, 'x'), true},
      {"name.with.dots", true},
      {"\xC4\xE4 high bytes", true},
      {"", false},
      {std::string(65, 'x'), false},
      {".hidden", false},
      {".", false},
      {"..", false},
      {"a..b", false},
      {"maps/zone1", false},
      {"maps\\zone1", false},
      {"C:zone1", false},
      {"tab\there", false},
      {"line\nfeed", false},
      {std::string("nul\0x", 5), false},
      {"del\x7F", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsBareName(c.name), c.bare) << '"' << c.name << '"';
}
