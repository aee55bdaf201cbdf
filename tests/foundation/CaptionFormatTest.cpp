#include "foundation/CaptionFormat.h"

#include <gtest/gtest.h>

TEST(CaptionFormatTest, FillsOnlyTheExpectedConversions) {
  struct {
    const char* format;
    const char* want;
  } twoTexts[] = {
      {"%s: %s", "Sword: Blade"},
      {"%s", "Sword"},                           // fewer conversions than values
      {"%s %s %s", "Sword Blade %s"},            // more conversions than values
      {"%n%s %x %p %s", "%nSword %x %p Blade"},  // nothing but %s is taken
      {"100%% %s", "100% Sword"},
      {"%-7s|%7s|%.3s", "Sword  |  Blade|%.3s"},
      {"%999999999s %s", "%999999999s Sword"},  // absurd widths stay text
      {"%d %s", "%d Sword"},                    // a number conversion does not take a text
      {"trailing %", "trailing %"},
      {"", ""},
  };
  for (const auto& c : twoTexts) EXPECT_EQ(FormatCaption(c.format, {"Sword", "Blade"}), c.want) << c.format;
  EXPECT_EQ(FormatCaption("%s %s (%d)", {"Potion", "Healing", int32_t{12}}), "Potion Healing (12)");
  EXPECT_EQ(FormatCaption("%s x%03d %5i %-4d|", {"Arrow", int32_t{7}, int32_t{-3}, int32_t{5}}),
            "Arrow x007    -3 5   |");
  EXPECT_EQ(FormatCaption("%s %s", {nullptr, "b"}), " b");
}
