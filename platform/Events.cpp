/*
 * Turns SDL input and window events into Windows-style messages and keeps them in a first-in,
 * first-out queue. Take goes through Peek, which pumps SDL only when the queue is empty; the pump
 * repacks each event it handles and passes it to a handler, which posts the resulting messages.
 * Keys are looked up in a table built at compile time and indexed by HID usage. Two pieces of
 * state link separate events: the parameter of the last key press, which later characters reuse,
 * and the set of held mouse buttons.
 */
#include "platform/Events.h"

#include "platform/Display.h"

#include "platform/CodePage.h"

#include <SDL.h>

#include <algorithm>
#include <array>

namespace plat {

namespace {

// A virtualKey of 0 marks a usage with no row, so a real row must never use it.
struct SKeyRow {
  std::uint16_t key;  // HID usage
  std::uint8_t virtualKey;
  std::uint8_t scanCode;
  bool extended;
  std::uint8_t numLockOffKey;  // keypad keys: the virtual key while NumLock is off
};

// HID usage -> virtual key and set-1 scan code, positions of a US keyboard.
constexpr SKeyRow kKeyRows[] = {
    // Letters: the virtual key comes from the layout's symbol when it has one.
    {4, 'A', 0x1E, false, 0},
    {5, 'B', 0x30, false, 0},
    {6, 'C', 0x2E, false, 0},
    {7, 'D', 0x20, false, 0},
    {8, 'E', 0x12, false, 0},
    {9, 'F', 0x21, false, 0},
    {10, 'G', 0x22, false, 0},
    {11, 'H', 0x23, false, 0},
    {12, 'I', 0x17, false, 0},
    {13, 'J', 0x24, false, 0},
    {14, 'K', 0x25, false, 0},
    {15, 'L', 0x26, false, 0},
    {16, 'M', 0x32, false, 0},
    {17, 'N', 0x31, false, 0},
    {18, 'O', 0x18, false, 0},
    {19, 'P', 0x19, false, 0},
    {20, 'Q', 0x10, false, 0},
    {21, 'R', 0x13, false, 0},
    {22, 'S', 0x1F, false, 0},
    {23, 'T', 0x14, false, 0},
    {24, 'U', 0x16, false, 0},
    {25, 'V', 0x2F, false, 0},
    {26, 'W', 0x11, false, 0},
    {27, 'X', 0x2D, false, 0},
    {28, 'Y', 0x15, false, 0},
    {29, 'Z', 0x2C, false, 0},
    // Digits 1 ... 9, 0.
    {30, '1', 0x02, false, 0},
    {31, '2', 0x03, false, 0},
    {32, '3', 0x04, false, 0},
    {33, '4', 0x05, false, 0},
    {34, '5', 0x06, false, 0},
    {35, '6', 0x07, false, 0},
    {36, '7', 0x08, false, 0},
    {37, '8', 0x09, false, 0},
    {38, '9', 0x0A, false, 0},
    {39, '0', 0x0B, false, 0},
    {40, VK_RETURN, 0x1C, false, 0},
    {41, VK_ESCAPE, 0x01, false, 0},
    {42, VK_BACK, 0x0E, false, 0},
    {43, VK_TAB, 0x0F, false, 0},
    {44, VK_SPACE, 0x39, false, 0},
    {45, VK_OEM_MINUS, 0x0C, false, 0},
    {46, VK_OEM_PLUS, 0x0D, false, 0},
    {47, VK_OEM_4, 0x1A, false, 0},
    {48, VK_OEM_6, 0x1B, false, 0},
    {49, VK_OEM_5, 0x2B, false, 0},
    {50, VK_OEM_5, 0x2B, false, 0},
    {51, VK_OEM_1, 0x27, false, 0},
    {52, VK_OEM_7, 0x28, false, 0},
    {53, VK_OEM_3, 0x29, false, 0},
    {54, VK_OEM_COMMA, 0x33, false, 0},
    {55, VK_OEM_PERIOD, 0x34, false, 0},
    {56, VK_OEM_2, 0x35, false, 0},
    {57, VK_CAPITAL, 0x3A, false, 0},
    // F1 ... F12.
    {58, VK_F1 + 0, 0x3B, false, 0},
    {59, VK_F1 + 1, 0x3C, false, 0},
    {60, VK_F1 + 2, 0x3D, false, 0},
    {61, VK_F1 + 3, 0x3E, false, 0},
    {62, VK_F1 + 4, 0x3F, false, 0},
    {63, VK_F1 + 5, 0x40, false, 0},
    {64, VK_F1 + 6, 0x41, false, 0},
    {65, VK_F1 + 7, 0x42, false, 0},
    {66, VK_F1 + 8, 0x43, false, 0},
    {67, VK_F1 + 9, 0x44, false, 0},
    {68, VK_F1 + 10, 0x57, false, 0},
    {69, VK_F1 + 11, 0x58, false, 0},
    // Windows reports Pause with 0x45 and no prefix, and NumLock with 0x45 and the prefix.
    {70, VK_SNAPSHOT, 0x37, true, 0},
    {71, VK_SCROLL, 0x46, false, 0},
    {72, VK_PAUSE, 0x45, false, 0},
    {73, VK_INSERT, 0x52, true, 0},
    {74, VK_HOME, 0x47, true, 0},
    {75, VK_PRIOR, 0x49, true, 0},
    {76, VK_DELETE, 0x53, true, 0},
    {77, VK_END, 0x4F, true, 0},
    {78, VK_NEXT, 0x51, true, 0},
    {79, VK_RIGHT, 0x4D, true, 0},
    {80, VK_LEFT, 0x4B, true, 0},
    {81, VK_DOWN, 0x50, true, 0},
    {82, VK_UP, 0x48, true, 0},
    {83, VK_NUMLOCK, 0x45, true, 0},
    // Keypad.
    {84, VK_DIVIDE, 0x35, true, 0},
    {85, VK_MULTIPLY, 0x37, false, 0},
    {86, VK_SUBTRACT, 0x4A, false, 0},
    {87, VK_ADD, 0x4E, false, 0},
    {88, VK_RETURN, 0x1C, true, 0},
    {89, VK_NUMPAD0 + 1, 0x4F, false, VK_END},
    {90, VK_NUMPAD0 + 2, 0x50, false, VK_DOWN},
    {91, VK_NUMPAD0 + 3, 0x51, false, VK_NEXT},
    {92, VK_NUMPAD0 + 4, 0x4B, false, VK_LEFT},
    {93, VK_NUMPAD0 + 5, 0x4C, false, VK_CLEAR},
    {94, VK_NUMPAD0 + 6, 0x4D, false, VK_RIGHT},
    {95, VK_NUMPAD0 + 7, 0x47, false, VK_HOME},
    {96, VK_NUMPAD0 + 8, 0x48, false, VK_UP},
    {97, VK_NUMPAD0 + 9, 0x49, false, VK_PRIOR},
    {98, VK_NUMPAD0 + 0, 0x52, false, VK_INSERT},
    {99, VK_DECIMAL, 0x53, false, VK_DELETE},
    {100, VK_OEM_102, 0x56, false, 0},
    {101, VK_APPS, 0x5D, true, 0},
    // Modifiers: key messages carry the side-neutral virtual key.
    {224, VK_CONTROL, 0x1D, false, 0},
    {225, VK_SHIFT, 0x2A, false, 0},
    {226, VK_MENU, 0x38, false, 0},
    {227, VK_LWIN, 0x5B, true, 0},
    {228, VK_CONTROL, 0x1D, true, 0},
    {229, VK_SHIFT, 0x36, false, 0},
    {230, VK_MENU, 0x38, true, 0},
    {231, VK_RWIN, 0x5C, true, 0},
};

// One more than the highest usage listed, 231. A row with a higher usage would index past the
// array during constant evaluation and stop the build.
constexpr std::size_t kKeyTableSize = 232;

// Spreads the rows out so that a lookup is a single index. Usages without a row, such as 0 to 3
// and 102 to 223, stay all zero; if a usage were listed twice, the later row would win.
constexpr std::array<SKeyRow, kKeyTableSize> BuildKeyTable() {
  std::array<SKeyRow, kKeyTableSize> table{};
  for (const SKeyRow& row : kKeyRows) table[row.key] = row;
  return table;
}
constexpr std::array<SKeyRow, kKeyTableSize> kKeyTable = BuildKeyTable();

// Packs x into the low and y into the high 16 bits. The masks keep a negative x from spilling into
// y: (-1, 2) becomes 0x0002FFFF, and a reader has to sign-extend each half.
std::int32_t PointParam(std::int32_t x, std::int32_t y) {
  std::uint32_t packed = (static_cast<std::uint32_t>(x) & 0xFFFFu) | (static_cast<std::uint32_t>(y) & 0xFFFFu) << 16;
  return static_cast<std::int32_t>(packed);
}

// Builds the key-state word of the mouse messages from buttons, Shift and Ctrl; the other
// modifiers are left out.
std::uint32_t MouseKeyState(std::uint8_t buttons, std::uint16_t mods) {
  std::uint32_t state = 0;
  if (buttons & kButtonLeft) state |= MK_LBUTTON;
  if (buttons & kButtonRight) state |= MK_RBUTTON;
  if (buttons & kButtonMiddle) state |= MK_MBUTTON;
  if (mods & kModShift) state |= MK_SHIFT;
  if (mods & kModCtrl) state |= MK_CONTROL;
  return state;
}

}  // namespace

// Returns empty codes for a usage outside the table or without a row, which callers recognise by
// virtualKey being 0. The range test has to come first, since it guards the index.
SKeyCodes TranslateKey(std::uint16_t key, std::int32_t symbol, std::uint16_t mods) {
  if (key >= kKeyTableSize || kKeyTable[key].virtualKey == 0) return {};
  const SKeyRow& row = kKeyTable[key];
  // The scan code and extended flag follow the physical key, whatever happens to the virtual key
  // below. Where the layout puts 'a' on usage 20, the result is virtual key 'A' with scan code
  // 0x10. A symbol outside 'a' to 'z' leaves the row's letter in place.
  SKeyCodes codes{row.virtualKey, row.scanCode, row.extended};
  // Usage 89 is VK_NUMPAD1 with NumLock on and VK_END with it off. It stays non-extended, which
  // still tells it apart from the separate End key.
  if (row.numLockOffKey != 0 && !(mods & kModNumLock)) codes.virtualKey = row.numLockOffKey;
  // A letter key names the letter the layout puts on it.
  if (row.virtualKey >= 'A' && row.virtualKey <= 'Z' && symbol >= 'a' && symbol <= 'z')
    codes.virtualKey = static_cast<std::uint8_t>(symbol - 'a' + 'A');
  return codes;
}

// Posts the key message first and then, for a press that is not a system key, the control
// character it types. Keys without codes are dropped.
void CMessageQueue::OnKey(const SKeyInput& input) {
  SKeyCodes codes = TranslateKey(input.key, input.symbol, input.mods);
  if (codes.virtualKey == 0) return;
  bool alt = (input.mods & kModAlt) != 0;
  bool ctrl = (input.mods & kModCtrl) != 0;
  bool isAltKey = codes.virtualKey == VK_MENU;
  // Alt, F10 and keys pressed with Alt (without Ctrl) are system keys.
  bool system = !ctrl && (alt || isAltKey || codes.virtualKey == VK_F10);
  // Set while Alt is held, and for the press of Alt itself, but clear when Alt is released. F10
  // alone is a system key with this bit clear. Holding Ctrl makes any key an ordinary one, so the
  // bit is clear then too.
  bool altBit = system && (input.down ? (alt || isAltKey) : (alt && !isAltKey));

  // The repeat count in the low word is always 1, because each repeat posts a message of its own.
  // A first press of A without modifiers gives 0x001E0001.
  std::uint32_t lParam = 1u | static_cast<std::uint32_t>(codes.scanCode) << 16;
  if (codes.extended) lParam |= kKeyExtendedBit;
  if (altBit) lParam |= kKeyAltBit;
  // A released key was down before, and so was one that repeats.
  if (!input.down || input.repeat) lParam |= kKeyPreviousBit;
  if (!input.down) lParam |= kKeyTransitionBit;

  std::uint32_t message = input.down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  Post(message, codes.virtualKey, static_cast<std::int32_t>(lParam));
  if (!input.down) return;
  // Stored before the system-key return, so that any press, system or not, supplies the parameter
  // for text that follows it.
  m_LastKeyDownParam = static_cast<std::int32_t>(lParam);
  if (system) return;

  // The characters that keys type without text input: control characters.
  int character = 0;
  switch (codes.virtualKey) {
    case VK_BACK: character = 8; break;
    case VK_TAB: character = 9; break;
    case VK_RETURN: character = 13; break;
    case VK_ESCAPE: character = 27; break;
    default:
      // Ctrl+C gives 'C' - 'A' + 1 = 3. Ctrl with Alt is excluded, since layouts with AltGr use
      // that pair to type ordinary characters.
      if (ctrl && !alt && codes.virtualKey >= 'A' && codes.virtualKey <= 'Z') character = codes.virtualKey - 'A' + 1;
  }
  // Repeats get this far too, so a held Backspace keeps posting character 8.
  if (character != 0) Post(WM_CHAR, static_cast<std::uint32_t>(character), m_LastKeyDownParam);
}

// Posts one message per byte of the converted text, so a character that takes two bytes in the
// code page arrives as two. The unsigned type keeps bytes above 127 in the range 128 to 255
// instead of turning them negative.
void CMessageQueue::OnText(std::string_view utf8) {
  for (unsigned char byte : Utf8ToCodePage(utf8)) Post(WM_CHAR, byte, m_LastKeyDownParam);
}

void CMessageQueue::OnMouseMove(const SMouseMoveInput& input) {
  Post(WM_MOUSEMOVE, MouseKeyState(input.buttons, input.mods), PointParam(input.x, input.y));
}

void CMessageQueue::OnMouseButton(const SMouseButtonInput& input) {
  std::uint32_t base;
  switch (input.button) {
    case kButtonLeft: base = WM_LBUTTONDOWN; break;
    case kButtonRight: base = WM_RBUTTONDOWN; break;
    case kButtonMiddle: base = WM_MBUTTONDOWN; break;
    // An unknown button posts nothing, as there is no base message for it.
    default: return;
  }
  // The second click of a pair is a double click, the third a new single one.
  std::uint32_t offset = !input.down ? 1 : (input.clicks >= 2 && input.clicks % 2 == 0) ? 2 : 0;
  // Works because Windows numbers down, up and double click in a row for each button: a left press
  // with clicks at 2 becomes WM_LBUTTONDOWN + 2, which is WM_LBUTTONDBLCLK.
  Post(base + offset, MouseKeyState(input.buttons, input.mods), PointParam(input.x, input.y));
}

void CMessageQueue::OnMouseWheel(const SMouseWheelInput& input) {
  if (input.notches == 0) return;
  // 273 * 120 is 32760, just within a signed 16-bit value; 274 notches would give 32880 and read
  // back as negative.
  std::int32_t delta = std::clamp(input.notches, -273, 273) * WHEEL_DELTA;  // fits in 16 bits
  // The mask keeps the sign within the high half: one notch down is -120, stored as 0xFF88.
  std::uint32_t wParam = MouseKeyState(input.buttons, input.mods) | (static_cast<std::uint32_t>(delta) & 0xFFFFu) << 16;
  Post(WM_MOUSEWHEEL, wParam, PointParam(input.x, input.y));
}

// Gaining focus announces the application before the window, and losing it goes in the opposite
// order.
void CMessageQueue::OnWindow(EWindowChange change) {
  switch (change) {
    case EWindowChange::kFocusGained:
      Post(WM_ACTIVATEAPP, 1, 0);
      Post(WM_ACTIVATE, WA_ACTIVE, 0);
      break;
    case EWindowChange::kFocusLost:
      Post(WM_ACTIVATE, WA_INACTIVE, 0);
      Post(WM_ACTIVATEAPP, 0, 0);
      break;
    // The high word carries the minimized flag. WA_INACTIVE is 0, so the whole parameter is
    // 0x10000.
    case EWindowChange::kMinimized: Post(WM_ACTIVATE, WA_INACTIVE | 1u << 16, 0); break;
    case EWindowChange::kClose: Post(WM_CLOSE, 0, 0); break;
  }
}

void CMessageQueue::Post(std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {
  m_Messages.push_back({message, wParam, lParam});
}

// The quit message queues behind whatever is already waiting, so earlier messages are still taken
// first. A negative exit code keeps its bits: -1 is stored as 0xFFFFFFFF.
void CMessageQueue::PostQuit(int exitCode) { Post(WM_QUIT, static_cast<std::uint32_t>(exitCode), 0); }

// New events are fetched only once the queue has run dry. False therefore means that a fresh pump
// brought nothing either.
bool CMessageQueue::Peek() {
  if (m_Messages.empty()) PumpWindowSystem();
  return !m_Messages.empty();
}

// When nothing is waiting, the caller's message is left unchanged.
bool CMessageQueue::Take(SMessage& message) {
  if (!Peek()) return false;
  message = m_Messages.front();
  m_Messages.pop_front();
  return true;
}

// Drops only the queued messages. The held buttons and the last key parameter remain, and events
// still inside SDL arrive with the next pump.
void CMessageQueue::Clear() { m_Messages.clear(); }

namespace {

std::uint16_t ModsFromSdl(unsigned sdlMods) {
  std::uint16_t mods = 0;
  if (sdlMods & KMOD_SHIFT) mods |= kModShift;
  if (sdlMods & KMOD_CTRL) mods |= kModCtrl;
  if (sdlMods & KMOD_ALT) mods |= kModAlt;
  if (sdlMods & KMOD_NUM) mods |= kModNumLock;
  if (sdlMods & KMOD_CAPS) mods |= kModCapsLock;
  return mods;
}

// Reads SDL's mask of several buttons at once, while ButtonFromSdl maps a single button number.
// Both ignore the extra side buttons.
std::uint8_t ButtonsFromSdl(std::uint32_t state) {
  std::uint8_t buttons = 0;
  if (state & SDL_BUTTON_LMASK) buttons |= kButtonLeft;
  if (state & SDL_BUTTON_RMASK) buttons |= kButtonRight;
  if (state & SDL_BUTTON_MMASK) buttons |= kButtonMiddle;
  return buttons;
}

std::uint8_t ButtonFromSdl(std::uint8_t button) {
  switch (button) {
    case SDL_BUTTON_LEFT: return kButtonLeft;
    case SDL_BUTTON_RIGHT: return kButtonRight;
    case SDL_BUTTON_MIDDLE: return kButtonMiddle;
    default: return 0;
  }
}

}  // namespace

void CMessageQueue::PumpWindowSystem() {
  // Before video is started, or after it is shut down, nothing is pumped, but messages posted
  // directly can still be taken.
  if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
  // Blits of other threads onto the front buffer reach the window here.
  ShowChangedFrontBuffers();
  SDL_Event event;
  // Empties SDL's whole queue in one call, so a single Peek may leave many messages waiting.
  while (SDL_PollEvent(&event)) {
    switch (event.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        SKeyInput input;
        // SDL numbers its keyboard scancodes by HID usage, so the value can index kKeyTable
        // directly.
        input.key = static_cast<std::uint16_t>(event.key.keysym.scancode);
        SDL_Keycode sym = event.key.keysym.sym;
        // Key codes with this mask stand for keys without a character; 0 makes TranslateKey keep
        // the table's virtual key.
        input.symbol = (sym & SDLK_SCANCODE_MASK) ? 0 : sym;
        input.down = event.type == SDL_KEYDOWN;
        input.repeat = event.key.repeat != 0;
        input.mods = ModsFromSdl(event.key.keysym.mod);
        OnKey(input);
        break;
      }
      case SDL_TEXTINPUT: OnText(event.text.text); break;
      case SDL_MOUSEMOTION: {
        SMouseMoveInput input;
        input.x = event.motion.x;
        input.y = event.motion.y;
        input.buttons = ButtonsFromSdl(event.motion.state);
        input.mods = ModsFromSdl(SDL_GetModState());
        OnMouseMove(input);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        SMouseButtonInput input;
        input.button = ButtonFromSdl(event.button.button);
        // Leaves before m_HeldButtons is touched, so an unmapped button does not alter the held
        // set.
        if (input.button == 0) break;
        input.down = event.type == SDL_MOUSEBUTTONDOWN;
        input.clicks = event.button.clicks;
        input.x = event.button.x;
        input.y = event.button.y;
        // Updated before posting, so a press reports its own button as held and a release does
        // not. With right held, pressing left reports both and releasing left reports right alone.
        m_HeldButtons = input.down ? (m_HeldButtons | input.button) : (m_HeldButtons & ~input.button);
        input.buttons = m_HeldButtons;
        input.mods = ModsFromSdl(SDL_GetModState());
        OnMouseButton(input);
        break;
      }
      case SDL_MOUSEWHEEL: {
        SMouseWheelInput input;
        // SDL reports flipped scrolling with opposite signs; negating it gives both settings the
        // same direction.
        input.notches = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        int x = 0, y = 0;
        // The position is the pointer's at the time of pumping, not one stored with the wheel
        // event.
        SDL_GetMouseState(&x, &y);
        input.x = x;
        input.y = y;
        input.buttons = m_HeldButtons;
        input.mods = ModsFromSdl(SDL_GetModState());
        OnMouseWheel(input);
        break;
      }
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED: OnWindow(EWindowChange::kFocusGained); break;
          case SDL_WINDOWEVENT_FOCUS_LOST: OnWindow(EWindowChange::kFocusLost); break;
          case SDL_WINDOWEVENT_MINIMIZED: OnWindow(EWindowChange::kMinimized); break;
          default: break;
        }
        break;
      case SDL_QUIT:  // the window's close box, or an interrupt signal
        // Posts WM_CLOSE, not WM_QUIT, so whoever reads the queue decides whether to end.
        OnWindow(EWindowChange::kClose);
        break;
      default: break;
    }
  }
}

// The queue is built on the first call, and every caller shares that one instance.
CMessageQueue& MessageQueue() {
  static CMessageQueue queue;
  return queue;
}

}  // namespace plat
