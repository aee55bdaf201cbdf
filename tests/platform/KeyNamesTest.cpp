/*
 * Looks up key names from packed key data, with the scan code in bits 16 to 23 and the extended
 * flag in bit 24. Name makes the call and checks the returned length against the text, so each
 * table row tests both.
 */
#include "platform/KeyNames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Name(int32_t keyData, int size = 64) {
  // The starting text would show through if an unknown key left the buffer unwritten. A size above
  // 64 would overstate the buffer.
  char buffer[64] = "unchanged";
  const int length = plat::GetKeyNameText(keyData, buffer, size);
  EXPECT_EQ(length, static_cast<int>(std::string(buffer).size()));
  return buffer;
}

TEST(KeyNamesTest, NamesByScanCodeAndExtendedFlag) {
  struct SCase {
    int32_t scanCode;
    const char* name;
  };
  // 0x1C is Enter; with 0x100 added, the shift by 16 sets bit 24 and gives Num Enter.
  const SCase cases[] = {
      {0x01, "Esc"},
      {0x02, "1"},
      {0x0B, "0"},
      {0x0D, "="},
      {0x10, "Q"},
      {0x1C, "Enter"},
      {0x2B, "\\"},
      {0x37, "Num *"},
      {0x39, "Space"},
      {0x3B, "F1"},
      {0x44, "F10"},
      {0x45, "Pause"},
      {0x47, "Num 7"},
      {0x53, "Num Del"},
      {0x57, "F11"},
      {0x58, "F12"},
      {0x100 | 0x1C, "Num Enter"},
      {0x100 | 0x35, "Num /"},
      {0x100 | 0x45, "Num Lock"},
      {0x100 | 0x47, "Home"},
      {0x100 | 0x53, "Delete"},
      {0x100 | 0x38, "Right Alt"},
      {0x00, ""},
      {0x55, ""},
      {0x59, ""},
      {0x7F, ""},
      {0x100 | 0x10, ""},
  };
  for (const SCase& c : cases) EXPECT_EQ(Name(c.scanCode << 16), c.name) << c.scanCode;
  // Bits outside the scan code and the extended flag do not count.
  EXPECT_EQ(Name((0x3B << 16) | 1 | (1 << 25) | (1 << 30)), "F1");
}

TEST(KeyNamesTest, CutsToTheBuffer) {
  EXPECT_EQ(Name(0x3A << 16, 5), "Caps");
  EXPECT_EQ(Name(0x3A << 16, 1), "");
  char untouched = 'x';
  // With size 0 there is no room even for a terminator, so nothing is written.
  EXPECT_EQ(plat::GetKeyNameText(0x3A << 16, &untouched, 0), 0);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
