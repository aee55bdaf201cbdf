#pragma once
// The player's keyboard shortcuts: keys (by scan code) bound to game actions,
// kept in "config\keyboard.ini" under the work path as lines of a key name, a
// blank and an action name.
#include <cstdint>

// One keyboard key.
struct SKeyDesc {
  int32_t scanCode;      // set-1 scan code; 256 is added for extended keys
  const char* iniName;   // its name in the bindings file
  char displayName[64];  // the system's name of the key, filled when loading
};

// One game action; its command sits at (group, row) in the interface's
// command groups of the game screens.
struct SKeyActionDesc {
  uint8_t id;  // the action's position in g_KeyActionDescs
  const char* name;
  int32_t group;
  int32_t row;
};

inline constexpr int kKeyDescCount = 88;
inline constexpr int kKeyActionCount = 60;  // id 0 is no action
inline constexpr int kKeyBindingCount = 512;

extern SKeyDesc g_KeyDescs[kKeyDescCount];
extern const SKeyActionDesc g_KeyActionDescs[kKeyActionCount];
// Action id per scan code (extended keys at 256 + code); 0 for none. Read and
// written directly by the interface owner and the option screens.
extern uint8_t g_KeyBindings[kKeyBindingCount];

// Fills the display names, unbinds every key and reads the bindings file. A
// missing file leaves every key unbound; lines with fewer than two words or an
// unknown key or action name are skipped.
void LoadKeyBindings();
// Rewrites the bindings file, bound keys in scan-code order; a file that
// cannot be written is left as it was.
void SaveKeyBindings();
// The display name of the lowest-coded key bound to the action, or null.
const char* FindKeyBinding(int actionId);

// The key with this ini name or this scan code, the action with this name
// (names compare without regard to case); null when there is none.
const SKeyDesc* FindKeyDescByName(const char* iniName);
const SKeyDesc* FindKeyDescByScanCode(int32_t scanCode);
const SKeyActionDesc* FindKeyActionByName(const char* name);
