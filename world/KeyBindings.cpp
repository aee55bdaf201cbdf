/*
 * Keeps one action id per scan code and converts that table to and from text lines. Two fixed
 * tables supply the names: g_KeyDescs links scan codes to key names, g_KeyActionDescs links ids to
 * action names. LoadKeyBindings looks names up to fill g_KeyBindings, and SaveKeyBindings goes the
 * other way, from codes and ids back to names. FindKeyBinding answers which key triggers an
 * action, with a display name that is filled in only by LoadKeyBindings, so loading has to come
 * first.
 */
#include "world/KeyBindings.h"

#include <cstring>

#include "foundation/StringUtils.h"
#include "foundation/Types.h"
#include "platform/Files.h"
#include "platform/KeyNames.h"
#include "world/WorldBase.h"

namespace {

// Leaves out the terminator, which is why the call that fills displayName adds one.
constexpr int kMaxDisplayName = 31;

const char kBindingsFile[] = "config\\keyboard.ini";

CString BindingsPath() { return g_WorkPath + kBindingsFile; }

// The words of a line, split at blanks and tabs.
CStringArray Words(const CString& line) {
  CStringArray words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    // Trailing blanks bring i to the end of the line with nothing behind them; this test keeps
    // that from adding an empty word.
    if (end > i) words.push_back(line.substr(i, end - i));
    i = end;
  }
  return words;
}

}  // namespace

// Each scan code also serves as an index into g_KeyBindings, so it must stay below
// kKeyBindingCount. Extended keys share the low code of another key: KP_SLASH is 256 + 53, where
// 53 alone is "/".
SKeyDesc g_KeyDescs[kKeyDescCount] = {
    {2, "1", {}},          {3, "2", {}},          {4, "3", {}},
    {5, "4", {}},          {6, "5", {}},          {7, "6", {}},
    {8, "7", {}},          {9, "8", {}},          {10, "9", {}},
    {11, "0", {}},         {12, "-", {}},         {13, "+", {}},
    {15, "TAB", {}},       {16, "Q", {}},         {17, "W", {}},
    {18, "E", {}},         {19, "R", {}},         {20, "T", {}},
    {21, "Y", {}},         {22, "U", {}},         {23, "I", {}},
    {24, "O", {}},         {25, "P", {}},         {26, "[", {}},
    {27, "]", {}},         {30, "A", {}},         {31, "S", {}},
    {32, "D", {}},         {33, "F", {}},         {34, "G", {}},
    {35, "H", {}},         {36, "J", {}},         {37, "K", {}},
    {38, "L", {}},         {39, ";", {}},         {40, "'", {}},
    {43, "\\", {}},        {44, "Z", {}},         {45, "X", {}},
    {46, "C", {}},         {47, "V", {}},         {48, "B", {}},
    {49, "N", {}},         {50, "M", {}},         {51, ",", {}},
    {52, ".", {}},         {53, "/", {}},         {55, "KP_STAR", {}},
    {57, "SPACE", {}},     {58, "CAPSLOCK", {}},  {59, "F1", {}},
    {60, "F2", {}},        {61, "F3", {}},        {62, "F4", {}},
    {63, "F5", {}},        {64, "F6", {}},        {65, "F7", {}},
    {66, "F8", {}},        {67, "F9", {}},        {68, "F10", {}},
    {69, "PAUSE", {}},     {71, "KP_HOME", {}},   {72, "KP_UP", {}},
    {73, "KP_PGUP", {}},   {74, "KP_MINUS", {}},  {75, "KP_LEFT", {}},
    {76, "KP_CENTER", {}}, {77, "KP_RIGHT", {}},  {78, "KP_PLUS", {}},
    {79, "KP_END", {}},    {80, "KP_DOWN", {}},   {81, "KP_PGDN", {}},
    {82, "KP_INS", {}},    {83, "KP_DEL", {}},    {87, "F11", {}},
    {88, "F12", {}},       {309, "KP_SLASH", {}}, {325, "KP_NUMLOCK", {}},
    {327, "HOME", {}},     {328, "UP", {}},       {329, "PGUP", {}},
    {331, "LEFT", {}},     {333, "RIGHT", {}},    {335, "END", {}},
    {336, "DOWN", {}},     {337, "PGDN", {}},     {338, "INS", {}},
    {339, "DEL", {}},
};

// A row's position must equal its id, since SaveKeyBindings indexes this table by id; a row moved
// out of place would save bindings under the wrong action name. Row 0 has a null name, so searches
// by name must pass over it.
const SKeyActionDesc g_KeyActionDescs[kKeyActionCount] = {
    {0, nullptr, 0, 0},
    {1, "pause", 3, 4},
    {2, "decel", 3, 3},
    {3, "accel", 3, 2},
    {4, "obj", 3, 6},
    {5, "camera_up", 6, 1},
    {6, "camera_down", 6, 2},
    {7, "camera_left", 6, 3},
    {8, "camera_right", 6, 4},
    {9, "camera_zoom_in", 6, 5},
    {10, "camera_zoom_out", 6, 6},
    {11, "camera_track", 6, 0},
    {12, "camera_norm", 6, 8},
    {13, "camera1", 6, 9},
    {14, "camera2", 6, 10},
    {15, "camera3", 6, 11},
    {16, "camera4", 6, 12},
    {17, "cs_head", 9, 0},
    {18, "cs_body", 9, 1},
    {19, "cs_rleg", 9, 2},
    {20, "cs_lleg", 9, 3},
    {21, "cs_rhand", 9, 4},
    {22, "cs_lhand", 9, 5},
    {23, "crawl", 5, 7},
    {24, "sneak", 5, 6},
    {25, "walk", 5, 5},
    {26, "run", 5, 4},
    {27, "swarm", 5, 2},
    {28, "follow", 5, 0},
    {29, "use_science", 5, 1},
    {30, "spell1", 8, 0},
    {31, "spell2", 8, 1},
    {32, "spell3", 8, 2},
    {33, "spell4", 8, 3},
    {34, "spell5", 8, 4},
    {35, "spell6", 8, 5},
    {36, "spell7", 8, 6},
    {37, "spell8", 8, 7},
    {38, "weapon1", 7, 0},
    {39, "weapon2", 7, 1},
    {40, "weapon3", 7, 2},
    {41, "weapon4", 7, 3},
    {42, "item1", 7, 5},
    {43, "item2", 7, 6},
    {44, "item3", 7, 7},
    {45, "item4", 7, 8},
    {46, "w_info1", 10, 3},
    {47, "w_info2", 10, 4},
    {48, "w_info3", 10, 5},
    {49, "w_info4", 10, 6},
    {50, "w_text1", 10, 0},
    {51, "w_text2", 10, 1},
    {52, "w_minimap", 10, 8},
    {53, "quicksave", 3, 8},
    {54, "quickload", 3, 9},
    {55, "select1", 4, 0},
    {56, "select2", 4, 1},
    {57, "select3", 4, 2},
    {58, "select_all", 4, 4},
    {59, "tutorial_script", 10, 10},
};

// A key holds one action at most, while several keys may hold the same action.
uint8_t g_KeyBindings[kKeyBindingCount];

const SKeyDesc* FindKeyDescByName(const char* iniName) {
  if (!iniName) return nullptr;
  for (const SKeyDesc& key : g_KeyDescs)
    if (EqualNoCase(key.iniName, iniName)) return &key;
  return nullptr;
}

// Not every code below kKeyBindingCount has a row: 14, for one, yields null, so callers have to
// test the result.
const SKeyDesc* FindKeyDescByScanCode(int32_t scanCode) {
  for (const SKeyDesc& key : g_KeyDescs)
    if (key.scanCode == scanCode) return &key;
  return nullptr;
}

const SKeyActionDesc* FindKeyActionByName(const char* name) {
  if (!name) return nullptr;
  for (const SKeyActionDesc& action : g_KeyActionDescs)
    if (action.id != 0 && EqualNoCase(action.name, name)) return &action;
  return nullptr;
}

void LoadKeyBindings() {
  for (SKeyDesc& key : g_KeyDescs) {
    // The scan code goes to bits 16 and up, so 256 becomes the extended-key bit.
    plat::GetKeyNameText(key.scanCode << 16, key.displayName, kMaxDisplayName + 1);
  }
  std::memset(g_KeyBindings, 0, sizeof g_KeyBindings);

  CString text;
  if (!plat::ReadWholeFile(BindingsPath(), text)) return;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line may lack a newline; it then runs to the end of the text, and start moves past
    // the end, which stops the loop.
    if (end == CString::npos) end = text.size();
    CString line = text.substr(start, end - start);
    start = end + 1;
    // Words does not split at '\r', so with a CRLF ending it would stick to the action name and
    // the lookup would fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const CStringArray words = Words(line);
    if (words.size() < 2) continue;
    const SKeyDesc* key = FindKeyDescByName(words[0].c_str());
    const SKeyActionDesc* action = FindKeyActionByName(words[1].c_str());
    // "P pause" stores 1 at index 25. When a key appears on several lines the last valid one wins,
    // and words after the second are ignored.
    if (key && action) g_KeyBindings[key->scanCode] = action->id;
  }
}

void SaveKeyBindings() {
  CString text;
  for (int scanCode = 0; scanCode < kKeyBindingCount; ++scanCode) {
    const uint8_t id = g_KeyBindings[scanCode];
    // Other code writes this table directly, so an id beyond the action table is skipped before it
    // is used as an index below.
    if (id == 0 || id >= kKeyActionCount) continue;
    const SKeyDesc* key = FindKeyDescByScanCode(scanCode);
    // A binding on a code without a row in g_KeyDescs has no name to write and is left out of the
    // file.
    if (!key) continue;
    text += key->iniName;
    text += ' ';
    text += g_KeyActionDescs[id].name;
    text += '\n';
  }
  plat::WriteWholeFile(BindingsPath(), text.data(), text.size());
}

const char* FindKeyBinding(int actionId) {
  if (actionId <= 0 || actionId >= kKeyActionCount) return nullptr;
  for (int scanCode = 0; scanCode < kKeyBindingCount; ++scanCode) {
    // The scan goes upwards: an action on codes 25 and 69 reports 25. The pointer returned refers
    // to the entry in g_KeyDescs, whose text the next load rewrites.
    if (g_KeyBindings[scanCode] != actionId) continue;
    if (const SKeyDesc* key = FindKeyDescByScanCode(scanCode)) return key->displayName;
  }
  return nullptr;
}
