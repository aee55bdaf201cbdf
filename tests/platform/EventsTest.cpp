/*
 * Checks how keyboard, text, mouse and window events become Win32-style messages. Each queue test
 * feeds events to a CMessageQueue, empties it with Drain and compares message numbers, wParam and
 * the bit fields of lParam, in order. The key table drives TranslateKey and the queue with the
 * same input, so both must agree on the codes. Text depends on the selected code page, which is
 * state shared by the whole program.
 */
#include "platform/Events.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <vector>

using namespace plat;

namespace {

// Takes messages oldest first until the queue is empty, so a test can also call it just to discard
// what came before. Size is checked first so that Take isn't called on an empty queue.
std::vector<SMessage> Drain(CMessageQueue& queue) {
  std::vector<SMessage> messages;
  SMessage message;
  while (queue.Size() > 0 && queue.Take(message)) messages.push_back(message);
  return messages;
}

// A key release sets bit 31 and makes lParam negative; the unsigned form can be compared with hex
// constants and shifted without sign extension.
std::uint32_t Bits(std::int32_t lParam) { return static_cast<std::uint32_t>(lParam); }

// One row of expected codes. The scan number folds the E0 prefix into bit 8, which tells apart
// keys that share a code: KP_HOME is 71 and HOME is 256 + 71 = 327.
struct SBoundKey {
  const char* name;     // the key's name in the key-binding file
  std::uint16_t usage;  // USB HID usage of the key
  int scan;             // set-1 scan code, 256 added for the E0 prefix
  std::uint8_t vk;      // with NumLock on
};

// Every key the key bindings know.
const SBoundKey kBoundKeys[] = {
    {"1", 30, 2, '1'},
    {"2", 31, 3, '2'},
    {"3", 32, 4, '3'},
    {"4", 33, 5, '4'},
    {"5", 34, 6, '5'},
    {"6", 35, 7, '6'},
    {"7", 36, 8, '7'},
    {"8", 37, 9, '8'},
    {"9", 38, 10, '9'},
    {"0", 39, 11, '0'},
    {"-", 45, 12, VK_OEM_MINUS},
    {"+", 46, 13, VK_OEM_PLUS},
    {"TAB", 43, 15, VK_TAB},
    {"Q", 20, 16, 'Q'},
    {"W", 26, 17, 'W'},
    {"E", 8, 18, 'E'},
    {"R", 21, 19, 'R'},
    {"T", 23, 20, 'T'},
    {"Y", 28, 21, 'Y'},
    {"U", 24, 22, 'U'},
    {"I", 12, 23, 'I'},
    {"O", 18, 24, 'O'},
    {"P", 19, 25, 'P'},
    {"[", 47, 26, VK_OEM_4},
    {"]", 48, 27, VK_OEM_6},
    {"A", 4, 30, 'A'},
    {"S", 22, 31, 'S'},
    {"D", 7, 32, 'D'},
    {"F", 9, 33, 'F'},
    {"G", 10, 34, 'G'},
    {"H", 11, 35, 'H'},
    {"J", 13, 36, 'J'},
    {"K", 14, 37, 'K'},
    {"L", 15, 38, 'L'},
    {";", 51, 39, VK_OEM_1},
    {"'", 52, 40, VK_OEM_7},
    {"\\", 49, 43, VK_OEM_5},
    {"Z", 29, 44, 'Z'},
    {"X", 27, 45, 'X'},
    {"C", 6, 46, 'C'},
    {"V", 25, 47, 'V'},
    {"B", 5, 48, 'B'},
    {"N", 17, 49, 'N'},
    {"M", 16, 50, 'M'},
    {",", 54, 51, VK_OEM_COMMA},
    {".", 55, 52, VK_OEM_PERIOD},
    {"/", 56, 53, VK_OEM_2},
    {"KP_STAR", 85, 55, VK_MULTIPLY},
    {"SPACE", 44, 57, VK_SPACE},
    {"CAPSLOCK", 57, 58, VK_CAPITAL},
    {"F1", 58, 59, 0x70},
    {"F2", 59, 60, 0x71},
    {"F3", 60, 61, 0x72},
    {"F4", 61, 62, 0x73},
    {"F5", 62, 63, 0x74},
    {"F6", 63, 64, 0x75},
    {"F7", 64, 65, 0x76},
    {"F8", 65, 66, 0x77},
    {"F9", 66, 67, 0x78},
    {"F10", 67, 68, 0x79},
    {"PAUSE", 72, 69, VK_PAUSE},
    {"KP_HOME", 95, 71, 0x67},
    {"KP_UP", 96, 72, 0x68},
    {"KP_PGUP", 97, 73, 0x69},
    {"KP_MINUS", 86, 74, VK_SUBTRACT},
    {"KP_LEFT", 92, 75, 0x64},
    {"KP_CENTER", 93, 76, 0x65},
    {"KP_RIGHT", 94, 77, 0x66},
    {"KP_PLUS", 87, 78, VK_ADD},
    {"KP_END", 89, 79, 0x61},
    {"KP_DOWN", 90, 80, 0x62},
    {"KP_PGDN", 91, 81, 0x63},
    {"KP_INS", 98, 82, 0x60},
    {"KP_DEL", 99, 83, VK_DECIMAL},
    {"F11", 68, 87, 0x7A},
    {"F12", 69, 88, 0x7B},
    {"KP_SLASH", 84, 309, VK_DIVIDE},
    {"KP_NUMLOCK", 83, 325, VK_NUMLOCK},
    {"HOME", 74, 327, VK_HOME},
    {"UP", 82, 328, VK_UP},
    {"PGUP", 75, 329, VK_PRIOR},
    {"LEFT", 80, 331, VK_LEFT},
    {"RIGHT", 79, 333, VK_RIGHT},
    {"END", 77, 335, VK_END},
    {"DOWN", 81, 336, VK_DOWN},
    {"PGDN", 78, 337, VK_NEXT},
    {"INS", 73, 338, VK_INSERT},
    {"DEL", 76, 339, VK_DELETE},
};

TEST(KeyTranslationTest, EveryBoundKeyHasItsVirtualKeyAndScanCode) {
  // Pins the table's size, so a row that is dropped or added by accident fails here.
  ASSERT_EQ(std::size(kBoundKeys), 88u);
  for (const SBoundKey& key : kBoundKeys) {
    SCOPED_TRACE(key.name);
    // The key symbol is passed as 0, so the virtual key has to come from the usage alone. NumLock
    // is on because the table lists the keypad's digit codes.
    SKeyCodes codes = TranslateKey(key.usage, 0, kModNumLock);
    EXPECT_EQ(codes.virtualKey, key.vk);
    EXPECT_EQ(codes.scanCode + (codes.extended ? 256 : 0), key.scan);

    // The key message carries the same codes in lParam's bits 16-24.
    CMessageQueue queue;
    queue.OnKey({key.usage, 0, true, false, kModNumLock});
    std::vector<SMessage> messages = Drain(queue);
    ASSERT_FALSE(messages.empty());
    // The key message is looked at by index because some keys, such as TAB, also queue a character
    // message after it.
    EXPECT_EQ(messages[0].message, key.vk == 0x79 ? WM_SYSKEYDOWN : WM_KEYDOWN);  // F10 is a system key
    EXPECT_EQ(messages[0].wParam, key.vk);
    // Nine bits are compared: the scan code in bits 16-23 and the extended flag in bit 24. UP
    // gives 0x148, which is 328.
    EXPECT_EQ((Bits(messages[0].lParam) >> 16) & 0x1FF, static_cast<std::uint32_t>(key.scan));
  }
}

TEST(KeyTranslationTest, KeypadFollowsNumLockAndLettersFollowTheLayout) {
  // With NumLock off the keypad gives navigation keys, and its 5 gives VK_CLEAR. The last row,
  // KP_STAR, keeps its code in either state.
  struct SCase {
    std::uint16_t usage;
    std::uint8_t vkNumLockOff;
  } cases[] = {{95, VK_HOME}, {96, VK_UP}, {93, VK_CLEAR}, {98, VK_INSERT}, {99, VK_DELETE}, {85, VK_MULTIPLY}};
  for (const SCase& c : cases) {
    SKeyCodes codes = TranslateKey(c.usage, 0, 0);
    EXPECT_EQ(codes.virtualKey, c.vkNumLockOff) << c.usage;
    EXPECT_FALSE(codes.extended) << "keypad keys never carry the prefix";
  }
  // On a French layout the key in the Q position types 'a': the virtual key is 'A', the scan code stays 0x10.
  SKeyCodes azerty = TranslateKey(20, 'a', 0);
  EXPECT_EQ(azerty.virtualKey, 'A');
  EXPECT_EQ(azerty.scanCode, 0x10);
  // Usages without a key, whether 0 or far out of range, translate to virtual key 0.
  EXPECT_EQ(TranslateKey(0, 0, 0).virtualKey, 0);
  EXPECT_EQ(TranslateKey(60000, 0, 0).virtualKey, 0);
}

TEST(KeyMessagesTest, LParamBitsForPressRepeatAndRelease) {
  CMessageQueue queue;
  queue.OnKey({4, 'a', true, false, 0});   // A down
  queue.OnKey({4, 'a', true, true, 0});    // auto-repeat
  queue.OnKey({4, 'a', false, false, 0});  // up
  queue.OnKey({82, 0, true, false, 0});    // Up arrow
  std::vector<SMessage> m = Drain(queue);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].message, WM_KEYDOWN);
  // The low word is the repeat count 1, and 0x1E in bits 16-23 is A's scan code, 30. The
  // auto-repeat below adds bit 30, the key was already down, and the release adds bit 31 as well,
  // which gives 0xC0.
  EXPECT_EQ(Bits(m[0].lParam), 0x001E0001u);
  EXPECT_EQ(Bits(m[1].lParam), 0x401E0001u);
  EXPECT_EQ(m[2].message, WM_KEYUP);
  EXPECT_EQ(Bits(m[2].lParam), 0xC01E0001u);
  // 0x148 is the scan code 0x48 with the extended bit 24 in front, since the arrow key has the E0
  // prefix.
  EXPECT_EQ(Bits(m[3].lParam), 0x01480001u);
}

TEST(KeyMessagesTest, AltMakesSystemKeys) {
  CMessageQueue queue;
  queue.OnKey({226, 0, true, false, kModAlt});             // Alt down
  queue.OnKey({61, 0, true, false, kModAlt});              // F4 with Alt
  queue.OnKey({61, 0, false, false, kModAlt});             // F4 up with Alt
  queue.OnKey({226, 0, false, false, 0});                  // Alt up
  queue.OnKey({67, 0, true, false, 0});                    // F10 alone
  queue.OnKey({4, 'a', true, false, kModCtrl | kModAlt});  // AltGr-style chord: a normal key
  std::vector<SMessage> m = Drain(queue);
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(m[0].message, WM_SYSKEYDOWN);
  EXPECT_EQ(m[0].wParam, VK_MENU);
  // 0x20 is bit 29, set while Alt is held, and 0x38 is the scan code of Alt. Releasing F4 under
  // Alt sets bits 31, 30 and 29 together, hence the 0xE0 further down.
  EXPECT_EQ(Bits(m[0].lParam), 0x20380001u);
  EXPECT_EQ(m[1].message, WM_SYSKEYDOWN);
  EXPECT_EQ(m[1].wParam, VK_F4);
  EXPECT_EQ(Bits(m[1].lParam), 0x203E0001u);
  EXPECT_EQ(m[2].message, WM_SYSKEYUP);
  EXPECT_EQ(Bits(m[2].lParam), 0xE03E0001u);
  EXPECT_EQ(m[3].message, WM_SYSKEYUP);
  // Alt's own release arrives with no modifier left, so bit 29 is clear, yet it still counts as a
  // system key.
  EXPECT_EQ(Bits(m[3].lParam), 0xC0380001u);
  EXPECT_EQ(m[4].message, WM_SYSKEYDOWN);
  // F10 is a system key by itself, without the Alt bit.
  EXPECT_EQ(Bits(m[4].lParam) & kKeyAltBit, 0u);
  EXPECT_EQ(m[5].message, WM_KEYDOWN);
}

TEST(CharMessagesTest, TextInGameCodePageWithTheKeysParam) {
  CMessageQueue queue;
  queue.OnKey({8, 'e', true, false, 0});
  // Discards the key message of E but leaves its lParam in the queue's memory; the characters
  // below carry it, with scan code 0x12.
  Drain(queue);
  queue.OnText("e\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD");  // e, e-acute, euro sign, a CJK character
  std::vector<SMessage> m = Drain(queue);
  ASSERT_EQ(m.size(), 4u);
  for (const SMessage& message : m) {
    EXPECT_EQ(message.message, WM_CHAR);
    EXPECT_EQ(Bits(message.lParam), 0x00120001u);
  }
  EXPECT_EQ(m[0].wParam, 'e');
  EXPECT_EQ(m[1].wParam, 0xE9u);
  // The expected bytes are those of Windows code page 1252, where the euro sign is 0x80. The CJK
  // character has no place there and becomes a question mark.
  EXPECT_EQ(m[2].wParam, 0x80u);
  EXPECT_EQ(m[3].wParam, static_cast<std::uint32_t>('?'));

  // Broken UTF-8 never reads past the end and still types something.
  queue.OnText("\xC3");
  queue.OnText("\xE2\x82");
  EXPECT_GE(Drain(queue).size(), 2u);
}

TEST(CharMessagesTest, ControlKeysTypeControlCharacters) {
  struct SCase {
    std::uint16_t usage;
    std::uint16_t mods;
    std::uint32_t character;
  } cases[] = {{42, 0, 8}, {43, 0, 9}, {40, 0, 13}, {88, 0, 13}, {41, 0, 27}, {6, kModCtrl, 3}};
  // The rows are Backspace, Tab, Enter, keypad Enter, Escape and Ctrl+C, which types 3 because C
  // is the third letter. The character follows its key message and shares its lParam.
  for (const SCase& c : cases) {
    CMessageQueue queue;
    queue.OnKey({c.usage, 0, true, false, c.mods});
    std::vector<SMessage> m = Drain(queue);
    ASSERT_EQ(m.size(), 2u) << c.usage;
    EXPECT_EQ(m[1].message, WM_CHAR);
    EXPECT_EQ(m[1].wParam, c.character);
    EXPECT_EQ(m[1].lParam, m[0].lParam);
  }
  CMessageQueue queue;
  queue.OnKey({4, 'a', true, false, 0});  // printable keys type through text input only
  EXPECT_EQ(Drain(queue).size(), 1u);
}

TEST(CharMessagesTest, ADoubleByteCharacterGivesTwoMessages) {
  SelectCodePage("japanese");
  CMessageQueue queue;
  queue.OnText("\xE3\x81\x82");  // hiragana a: 0x82 0xA0 in code page 932
  // Switched back before the checks, so that a failed assertion can't leave later tests in the
  // Japanese code page. It also shows that the bytes are fixed when the text arrives, not when the
  // messages are taken.
  SelectCodePage("english");
  std::vector<SMessage> m = Drain(queue);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].wParam, 0x82u);
  EXPECT_EQ(m[1].wParam, 0xA0u);
}

TEST(MouseMessagesTest, PositionKeyStateAndDoubleClicks) {
  CMessageQueue queue;
  queue.OnMouseMove({640, 480, kButtonLeft, kModShift});
  queue.OnMouseMove({-3, 5, 0, 0});
  queue.OnMouseButton({kButtonLeft, true, 1, 10, 20, kButtonLeft, 0});
  queue.OnMouseButton({kButtonLeft, false, 1, 10, 20, 0, 0});
  queue.OnMouseButton({kButtonLeft, true, 2, 10, 20, kButtonLeft, 0});
  queue.OnMouseButton({kButtonLeft, true, 3, 10, 20, kButtonLeft, 0});
  // The fields are the button, whether it went down, the click count, x, y, the buttons held and
  // the modifiers.
  queue.OnMouseButton({kButtonRight, true, 2, 1, 2, kButtonRight | kButtonLeft, kModCtrl});
  queue.OnMouseButton({kButtonRight, false, 2, 1, 2, kButtonLeft, 0});
  queue.OnMouseButton({kButtonMiddle, true, 1, 1, 2, kButtonMiddle, 0});
  std::vector<SMessage> m = Drain(queue);
  ASSERT_EQ(m.size(), 9u);
  EXPECT_EQ(m[0].message, WM_MOUSEMOVE);
  EXPECT_EQ(m[0].wParam, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(Bits(m[0].lParam), 640u | 480u << 16);
  // Each coordinate is a signed 16-bit half: -3 is 0xFFFD in the low word and 5 sits in the high
  // word.
  EXPECT_EQ(Bits(m[1].lParam), 0x0005FFFDu);
  EXPECT_EQ(m[2].message, WM_LBUTTONDOWN);
  EXPECT_EQ(m[2].wParam, MK_LBUTTON);
  EXPECT_EQ(Bits(m[2].lParam), 10u | 20u << 16);
  EXPECT_EQ(m[3].message, WM_LBUTTONUP);
  EXPECT_EQ(m[3].wParam, 0u);
  EXPECT_EQ(m[4].message, WM_LBUTTONDBLCLK);
  // A click count of 2 gives the double-click message, while a third press is a plain button-down
  // again. A release with count 2 is a plain button-up too.
  EXPECT_EQ(m[5].message, WM_LBUTTONDOWN);
  EXPECT_EQ(m[6].message, WM_RBUTTONDBLCLK);
  EXPECT_EQ(m[6].wParam, MK_LBUTTON | MK_RBUTTON | MK_CONTROL);
  EXPECT_EQ(m[7].message, WM_RBUTTONUP);
  EXPECT_EQ(m[8].message, WM_MBUTTONDOWN);
  EXPECT_EQ(m[8].wParam, MK_MBUTTON);
}

TEST(MouseMessagesTest, WheelDeltaInTheHighWord) {
  CMessageQueue queue;
  queue.OnMouseWheel({1, 100, 200, 0, 0});
  queue.OnMouseWheel({-2, 100, 200, kButtonRight, 0});
  queue.OnMouseWheel({0, 0, 0, 0, 0});
  queue.OnMouseWheel({100000, 0, 0, 0, 0});
  std::vector<SMessage> m = Drain(queue);
  // Four events give three messages, because a turn of 0 queues nothing.
  ASSERT_EQ(m.size(), 3u);
  EXPECT_EQ(m[0].message, WM_MOUSEWHEEL);
  // One notch is 120 in the high word, so two notches the other way are -240. The low word holds
  // the buttons.
  EXPECT_EQ(m[0].wParam, 120u << 16);
  EXPECT_EQ(Bits(m[0].lParam), 100u | 200u << 16);
  EXPECT_EQ(static_cast<std::int16_t>(m[1].wParam >> 16), -240);
  EXPECT_EQ(m[1].wParam & 0xFFFF, MK_RBUTTON);
  // 100000 * 120 is far beyond the 16 bits of the delta, so the value has to be limited before it
  // is stored.
  EXPECT_GT(static_cast<std::int16_t>(m[2].wParam >> 16), 0) << "a huge turn must not wrap to a negative delta";
}

TEST(WindowMessagesTest, ActivationAndClose) {
  CMessageQueue queue;
  queue.OnWindow(EWindowChange::kFocusGained);
  queue.OnWindow(EWindowChange::kFocusLost);
  queue.OnWindow(EWindowChange::kMinimized);
  queue.OnWindow(EWindowChange::kClose);
  queue.PostQuit(7);
  std::vector<SMessage> m = Drain(queue);
  // Gaining and losing focus give two messages each, in mirrored order: the application message
  // comes first on gain and last on loss. The other three inputs give one each.
  ASSERT_EQ(m.size(), 7u);
  EXPECT_EQ(m[0].message, WM_ACTIVATEAPP);
  EXPECT_EQ(m[0].wParam, 1u);
  EXPECT_EQ(m[1].message, WM_ACTIVATE);
  EXPECT_EQ(m[1].wParam, WA_ACTIVE);
  EXPECT_EQ(m[2].message, WM_ACTIVATE);
  EXPECT_EQ(m[2].wParam, WA_INACTIVE);
  EXPECT_EQ(m[3].message, WM_ACTIVATEAPP);
  EXPECT_EQ(m[3].wParam, 0u);
  EXPECT_EQ(m[4].message, WM_ACTIVATE);
  EXPECT_EQ(m[4].wParam >> 16, 1u) << "minimised";
  EXPECT_EQ(m[5].message, WM_CLOSE);
  EXPECT_EQ(m[6].message, WM_QUIT);
  EXPECT_EQ(m[6].wParam, 7u);
}

}  // namespace
