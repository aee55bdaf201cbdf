#pragma once
// Input and window events as Windows-style messages.
//
// The game reads its keyboard and mouse from window messages, so the pump turns
// every SDL event into the messages a Windows window would receive, with the
// same ids and parameter layouts (32-bit wParam and lParam). The translation
// works on plain input records, so it runs and is tested without a display.
#include <cstdint>
#include <deque>
#include <string_view>

namespace plat {

// Message ids.
inline constexpr std::uint32_t WM_NULL = 0x0000;
inline constexpr std::uint32_t WM_DESTROY = 0x0002;
inline constexpr std::uint32_t WM_ACTIVATE = 0x0006;
inline constexpr std::uint32_t WM_PAINT = 0x000F;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t WM_ACTIVATEAPP = 0x001C;
inline constexpr std::uint32_t WM_SETCURSOR = 0x0020;
inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t WM_KEYUP = 0x0101;
inline constexpr std::uint32_t WM_CHAR = 0x0102;
inline constexpr std::uint32_t WM_DEADCHAR = 0x0103;
inline constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr std::uint32_t WM_SYSCHAR = 0x0106;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr std::uint32_t WM_MBUTTONDBLCLK = 0x0209;
inline constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;

// WM_ACTIVATE low words.
inline constexpr std::uint32_t WA_INACTIVE = 0;
inline constexpr std::uint32_t WA_ACTIVE = 1;
inline constexpr std::uint32_t WA_CLICKACTIVE = 2;

// WM_SYSCOMMAND commands (compared after masking with 0xFFF0).
inline constexpr std::uint32_t SC_CLOSE = 0xF060;
inline constexpr std::uint32_t SC_NEXTWINDOW = 0xF040;
inline constexpr std::uint32_t SC_PREVWINDOW = 0xF050;
inline constexpr std::uint32_t SC_TASKLIST = 0xF130;
inline constexpr std::uint32_t SC_SCREENSAVE = 0xF140;
inline constexpr std::uint32_t SC_MONITORPOWER = 0xF170;

// Mouse-message key state (wParam).
inline constexpr std::uint32_t MK_LBUTTON = 0x01;
inline constexpr std::uint32_t MK_RBUTTON = 0x02;
inline constexpr std::uint32_t MK_SHIFT = 0x04;
inline constexpr std::uint32_t MK_CONTROL = 0x08;
inline constexpr std::uint32_t MK_MBUTTON = 0x10;

// One notch of the wheel.
inline constexpr int WHEEL_DELTA = 120;

// Virtual-key codes that are not their own character.
inline constexpr std::uint8_t VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D;
inline constexpr std::uint8_t VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13;
inline constexpr std::uint8_t VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20;
inline constexpr std::uint8_t VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24;
inline constexpr std::uint8_t VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28;
inline constexpr std::uint8_t VK_SNAPSHOT = 0x2C, VK_INSERT = 0x2D, VK_DELETE = 0x2E;
inline constexpr std::uint8_t VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D;
inline constexpr std::uint8_t VK_NUMPAD0 = 0x60;  // VK_NUMPAD1 ... VK_NUMPAD9 follow
inline constexpr std::uint8_t VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D;
inline constexpr std::uint8_t VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F;
inline constexpr std::uint8_t VK_F1 = 0x70;  // VK_F2 ... VK_F12 follow
inline constexpr std::uint8_t VK_F4 = 0x73, VK_F10 = 0x79;
inline constexpr std::uint8_t VK_NUMLOCK = 0x90, VK_SCROLL = 0x91;
inline constexpr std::uint8_t VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC;
inline constexpr std::uint8_t VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF;
inline constexpr std::uint8_t VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC;
inline constexpr std::uint8_t VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE, VK_OEM_102 = 0xE2;

// Bits of a key message's lParam.
inline constexpr std::uint32_t kKeyExtendedBit = 1u << 24;
inline constexpr std::uint32_t kKeyAltBit = 1u << 29;
inline constexpr std::uint32_t kKeyPreviousBit = 1u << 30;
inline constexpr std::uint32_t kKeyTransitionBit = 1u << 31;

struct SMessage {
  std::uint32_t message = WM_NULL;
  std::uint32_t wParam = 0;
  std::int32_t lParam = 0;
};

// Modifier and lock state at the time of an event.
enum InputMods : std::uint16_t {
  kModShift = 1,
  kModCtrl = 2,
  kModAlt = 4,
  kModNumLock = 8,
  kModCapsLock = 16,
};
// Mouse buttons held.
enum MouseButtons : std::uint8_t { kButtonLeft = 1, kButtonRight = 2, kButtonMiddle = 4 };

// A physical key went down or up. `key` is the key's USB HID usage (what SDL
// calls its scan code); `symbol` is the character the keyboard layout gives
// the key (lower case for letters), 0 when none.
struct SKeyInput {
  std::uint16_t key = 0;
  std::int32_t symbol = 0;
  bool down = true;
  bool repeat = false;
  std::uint16_t mods = 0;
};
// `buttons` is the set held after the event; `clicks` counts quick clicks at
// one spot (1 single, 2 double, ...).
struct SMouseButtonInput {
  std::uint8_t button = kButtonLeft;
  bool down = true;
  std::uint8_t clicks = 1;
  std::int32_t x = 0, y = 0;
  std::uint8_t buttons = 0;
  std::uint16_t mods = 0;
};
struct SMouseMoveInput {
  std::int32_t x = 0, y = 0;
  std::uint8_t buttons = 0;
  std::uint16_t mods = 0;
};
// `notches` > 0 turns away from the player.
struct SMouseWheelInput {
  std::int32_t notches = 0;
  std::int32_t x = 0, y = 0;
  std::uint8_t buttons = 0;
  std::uint16_t mods = 0;
};
enum class EWindowChange { kFocusGained, kFocusLost, kMinimized, kClose };

// A key's codes as Windows reports them.
struct SKeyCodes {
  std::uint8_t virtualKey = 0;  // 0: the key is unknown
  std::uint8_t scanCode = 0;    // set-1 make code
  bool extended = false;        // the E0 prefix
};
// The codes of the key with HID usage `key` under the given modifiers (NumLock
// selects the keypad's digits or its cursor keys); `symbol` as in SKeyInput.
SKeyCodes TranslateKey(std::uint16_t key, std::int32_t symbol, std::uint16_t mods);

// The message queue of the game window's thread. The On... calls turn input
// into messages and append them; the pump feeds SDL's events through them.
class CMessageQueue {
 public:
  void OnKey(const SKeyInput& input);
  // Typed text (UTF-8): one WM_CHAR per byte in the game's code page (a
  // double-byte character gives two), carrying the lParam of the key that typed it.
  void OnText(std::string_view utf8);
  void OnMouseMove(const SMouseMoveInput& input);
  void OnMouseButton(const SMouseButtonInput& input);
  void OnMouseWheel(const SMouseWheelInput& input);
  void OnWindow(EWindowChange change);

  void Post(std::uint32_t message, std::uint32_t wParam, std::int32_t lParam);
  // WM_QUIT with the exit code in wParam.
  void PostQuit(int exitCode);

  // Pumps the window system when nothing waits; true when a message waits.
  bool Peek();
  // The first waiting message; only valid after Peek() returned true.
  const SMessage& Front() const { return m_Messages.front(); }
  // Takes the first message; false when none waits.
  bool Take(SMessage& message);
  std::size_t Size() const { return m_Messages.size(); }
  void Clear();

  // Turns every waiting SDL event into messages (nothing while no window is open).
  void PumpWindowSystem();

 private:
  std::deque<SMessage> m_Messages;
  std::int32_t m_LastKeyDownParam = 1;  // for WM_CHAR
  std::uint8_t m_HeldButtons = 0;
};

// The queue of the main thread.
CMessageQueue& MessageQueue();

}  // namespace plat
