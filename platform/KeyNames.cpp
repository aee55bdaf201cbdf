/*
 * Turns the packed data of a key message into a key name by table lookup. GetKeyNameText unpacks
 * the scan code and the prefix flag, FindName picks the table, and the text is then cut to the
 * caller's buffer. The tables are constant and nothing is kept between calls.
 */
#include "platform/KeyNames.h"

#include <cstring>

namespace plat {
namespace {

// By set-1 scan code, without and with the E0 prefix; null: no name.
constexpr const char* kPlainNames[0x59] = {
    nullptr,       "Esc",   "1",     "2",       "3",           "4",     "5",     "6",     "7",         "8",
    "9",           "0",     "-",     "=",       "Backspace",   "Tab",   "Q",     "W",     "E",         "R",
    "T",           "Y",     "U",     "I",       "O",           "P",     "[",     "]",     "Enter",     "Ctrl",
    "A",           "S",     "D",     "F",       "G",           "H",     "J",     "K",     "L",         ";",
    "'",           "`",     "Shift", "\\",      "Z",           "X",     "C",     "V",     "B",         "N",
    "M",           ",",     ".",     "/",       "Right Shift", "Num *", "Alt",   "Space", "Caps Lock", "F1",
    "F2",          "F3",    "F4",    "F5",      "F6",          "F7",    "F8",    "F9",    "F10",       "Pause",
    "Scroll Lock", "Num 7", "Num 8", "Num 9",   "Num -",       "Num 4", "Num 5", "Num 6", "Num +",     "Num 1",
    "Num 2",       "Num 3", "Num 0", "Num Del", "Sys Req",     nullptr, "\\",    "F11",   "F12",
};

struct SExtendedName {
  uint8_t scanCode;
  const char* name;
};
constexpr SExtendedName kExtendedNames[] = {
    {0x1C, "Num Enter"}, {0x1D, "Right Ctrl"},   {0x35, "Num /"},         {0x37, "Prnt Scrn"},
    {0x38, "Right Alt"}, {0x45, "Num Lock"},     {0x46, "Break"},         {0x47, "Home"},
    {0x48, "Up"},        {0x49, "Page Up"},      {0x4B, "Left"},          {0x4D, "Right"},
    {0x4F, "End"},       {0x50, "Down"},         {0x51, "Page Down"},     {0x52, "Insert"},
    {0x53, "Delete"},    {0x5B, "Left Windows"}, {0x5C, "Right Windows"}, {0x5D, "Application"},
};

// The plain table is indexed by the code itself, so codes from 0x59 up must be turned away first.
// The prefix selects another key: 0x1C is "Enter" without it and "Num Enter" with it.
const char* FindName(uint32_t scanCode, bool extended) {
  if (!extended) return scanCode < sizeof kPlainNames / sizeof *kPlainNames ? kPlainNames[scanCode] : nullptr;
  for (const SExtendedName& entry : kExtendedNames)
    if (entry.scanCode == scanCode) return entry.name;
  return nullptr;
}

}  // namespace

int GetKeyNameText(int32_t keyData, char* buffer, int size) {
  if (!buffer || size <= 0) return 0;
  const uint32_t data = static_cast<uint32_t>(keyData);
  const char* name = FindName((data >> 16) & 0xFF, (data >> 24) & 1);
  const size_t length = name ? std::strlen(name) : 0;
  // One byte stays reserved for the zero. With keyData 0x011C0000 and size 4, "Num Enter" has 9
  // characters, 3 are copied, and the caller gets "Num" and 3.
  const size_t copied = length < static_cast<size_t>(size - 1) ? length : static_cast<size_t>(size - 1);
  // Without a name the pointer is null, which memcpy must not be given even for zero bytes.
  if (copied) std::memcpy(buffer, name, copied);
  buffer[copied] = '\0';
  return static_cast<int>(copied);
}

}  // namespace plat
