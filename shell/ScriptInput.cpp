#include "shell/ScriptInput.h"

#include <cxxabi.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "foundation/StringUtils.h"
#include "interface/I3DChat.h"
#include "interface/I3DScreen.h"
#include "interface/Interface3D.h"
#include "objects/MapObject.h"
#include "platform/Events.h"
#include "world/KeyBindings.h"
#include "world/WorldClient.h"

namespace {

using plat::kButtonLeft;
using plat::kButtonRight;

constexpr const char* kInputVerbs[] = {"click", "dblclick", "rclick",   "drag",        "move",
                                       "key",   "type",     "clickobj", "clickground", "screens"};

// USB HID usages of the modifier keys and of the keys that no binding names.
constexpr uint16_t kHidLeftCtrl = 224, kHidLeftShift = 225, kHidLeftAlt = 226;
struct SNamedKey {
  const char* name;
  uint16_t hid;
};
constexpr SNamedKey kUnboundKeys[] = {{"ESCAPE", 41}, {"ENTER", 40}, {"RETURN", 40}, {"BACKSPACE", 42}};
constexpr uint16_t kHidLetterA = 4, kHidLetterZ = 29;

CStringArray Words(const CString& text) {
  CStringArray words;
  SplitString(text, words, ' ');
  std::erase(words, CString());
  return words;
}

// "ctrl", "shift" and "alt", joined by '|' or '+'.
bool ParseMods(const CString& text, uint16_t& mods) {
  mods = 0;
  CStringArray names;
  CString normal = text;
  std::replace(normal.begin(), normal.end(), '+', '|');
  SplitString(normal, names, '|');
  for (const CString& name : names) {
    if (name == "ctrl")
      mods |= plat::kModCtrl;
    else if (name == "shift")
      mods |= plat::kModShift;
    else if (name == "alt")
      mods |= plat::kModAlt;
    else
      return false;
  }
  return mods != 0;
}

bool ParseFloat(const CString& text, float& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtof(text.c_str(), &end);
  return end != text.c_str() && !*end && !errno && std::isfinite(value);
}

// A decimal number, signed, with nothing after it.
bool IsWholeNumber(const CString& text) {
  char* end = nullptr;
  std::strtol(text.c_str(), &end, 10);
  return !text.empty() && end != text.c_str() && *end == 0;
}

// `count` numbers, then optional modifiers when `modsAllowed`.
bool ParseNumbers(const CStringArray& words, size_t count, bool modsAllowed, float* values, uint16_t& mods) {
  mods = 0;
  if (words.size() < count || words.size() > count + (modsAllowed ? 1 : 0)) return false;
  for (size_t i = 0; i < count; ++i)
    if (!ParseFloat(words[i], values[i])) return false;
  return words.size() == count || ParseMods(words[count], mods);
}

// The HID usage of a key named as "keyboard.ini" names it (or an unbound
// key's name); 0 for an unknown name.
uint16_t KeyUsage(const CString& name) {
  CString upper = name;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (const SNamedKey& key : kUnboundKeys)
    if (upper == key.name) return key.hid;
  const SKeyDesc* desc =
      std::find_if(std::begin(g_KeyDescs), std::end(g_KeyDescs), [&](const SKeyDesc& d) { return upper == d.iniName; });
  if (desc == std::end(g_KeyDescs)) return 0;
  const uint8_t scanCode = uint8_t(desc->scanCode & 0xFF);
  const bool extended = desc->scanCode >= 256;
  for (uint16_t usage = 1; usage < 256; ++usage) {
    const plat::SKeyCodes codes = plat::TranslateKey(usage, 0, 0);
    if (codes.virtualKey && codes.scanCode == scanCode && codes.extended == extended) return usage;
  }
  return 0;
}

// The symbol a key types, as the keyboard layout gives it (letters only:
// they choose the virtual key).
int32_t KeySymbol(uint16_t usage) {
  return usage >= kHidLetterA && usage <= kHidLetterZ ? int32_t('a' + (usage - kHidLetterA)) : 0;
}

void PostKey(uint16_t usage, bool down, uint16_t mods) {
  plat::SKeyInput input;
  input.key = usage;
  input.symbol = KeySymbol(usage);
  input.down = down;
  input.mods = mods;
  plat::MessageQueue().OnKey(input);
}

// The modifier keys go down before what they modify and up after it.
void PostModifiers(uint16_t mods, bool down) {
  uint16_t held = down ? 0 : mods;
  const std::pair<uint16_t, uint16_t> keys[] = {
      {plat::kModCtrl, kHidLeftCtrl}, {plat::kModShift, kHidLeftShift}, {plat::kModAlt, kHidLeftAlt}};
  for (const auto& [mod, usage] : keys) {
    if (!(mods & mod)) continue;
    held = down ? uint16_t(held | mod) : uint16_t(held & ~mod);
    PostKey(usage, down, held);
  }
}

// Layout units to the window's pixels.
void ToWindow(float x, float y, int& wx, int& wy) {
  wx = int(std::lround(x));
  wy = int(std::lround(y));
  if (g_Interface3D) g_Interface3D->LayoutToScreen(wx, wy);
}

void PostMove(int x, int y, uint8_t buttons, uint16_t mods) {
  plat::SMouseMoveInput move;
  move.x = x;
  move.y = y;
  move.buttons = buttons;
  move.mods = mods;
  plat::MessageQueue().OnMouseMove(move);
}

void PostButton(uint8_t button, bool down, uint8_t clicks, int x, int y, uint16_t mods) {
  plat::SMouseButtonInput input;
  input.button = button;
  input.down = down;
  input.clicks = clicks;
  input.x = x;
  input.y = y;
  input.buttons = down ? button : 0;
  input.mods = mods;
  plat::MessageQueue().OnMouseButton(input);
}

// Window pixels: the mouse moves there and clicks (twice for a double click).
void PostClick(uint8_t button, int x, int y, uint16_t mods, bool twice) {
  PostModifiers(mods, true);
  PostMove(x, y, 0, mods);
  PostButton(button, true, 1, x, y, mods);
  PostButton(button, false, 1, x, y, mods);
  if (twice) {
    PostButton(button, true, 2, x, y, mods);
    PostButton(button, false, 2, x, y, mods);
  }
  PostModifiers(mods, false);
}

// The drag moves in steps, as a hand does, so that screens see it move.
constexpr int kDragSteps = 4;

void PostDrag(const float* points) {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  ToWindow(points[0], points[1], x1, y1);
  ToWindow(points[2], points[3], x2, y2);
  PostMove(x1, y1, 0, 0);
  PostButton(kButtonLeft, true, 1, x1, y1, 0);
  for (int step = 1; step <= kDragSteps; ++step)
    PostMove(x1 + (x2 - x1) * step / kDragSteps, y1 + (y2 - y1) * step / kDragSteps, kButtonLeft, 0);
  PostButton(kButtonLeft, false, 1, x2, y2, 0);
}

enum class EObjectPoint { kFound, kNotDrawn, kHidden, kUnderInterface };

// Whether a click at the window point would pick the object first: a unit
// as the screens pick units, by its parts; any other object as a whole.
bool PicksObject(int32_t key, bool unit, int x, int y) {
  const CMapObject* picked = unit ? g_WorldClient.FindUnitAt(x, y) : g_WorldClient.FindObjectAt(x, y);
  return picked && picked->GetKey() == key;
}

// Whether a panel of the top screen would take a click at the window point,
// which then never reaches the world beneath it.
bool UnderInterface(int x, int y) {
  const int count = g_Interface3D ? g_Interface3D->GetScreenCount() : 0;
  CI3DScreen* top = count > 0 ? g_Interface3D->GetScreen(count - 1) : nullptr;
  if (!top) return false;
  return std::any_of(top->m_Children.begin(), top->m_Children.end(),
                     [&](const CI3DObject* child) { return child->m_Visible && child->TakesClickAt(x, y); });
}

// The window point of the client object as last drawn where a click reaches
// it: the pick finds it there and no panel takes the click; of those, the
// one nearest its rectangle's centre, ring by ring.
EObjectPoint ObjectPoint(int32_t key, int& x, int& y) {
  int32_t rect[4] = {};
  const auto drawn =
      std::find_if(g_WorldClient.m_PickList.begin(), g_WorldClient.m_PickList.end(), [key](const SPickRecord& record) {
        return record.key == key && record.rect[2] > record.rect[0] && record.rect[3] > record.rect[1];
      });
  if (drawn == g_WorldClient.m_PickList.end()) return EObjectPoint::kNotDrawn;
  std::copy(drawn->rect, drawn->rect + 4, rect);
  // Only the window's own pixels can be clicked.
  int width = CInterface3D::kLayoutWidth, height = CInterface3D::kLayoutHeight;
  if (g_Interface3D) g_Interface3D->LayoutToScreen(width, height);
  rect[0] = std::max(rect[0], 0);
  rect[1] = std::max(rect[1], 0);
  rect[2] = std::min(rect[2], int32_t(width));
  rect[3] = std::min(rect[3], int32_t(height));
  if (rect[2] <= rect[0] || rect[3] <= rect[1]) return EObjectPoint::kNotDrawn;
  const int cx = (rect[0] + rect[2]) / 2, cy = (rect[1] + rect[3]) / 2;
  const int reach = std::max({cx - rect[0], rect[2] - cx, cy - rect[1], rect[3] - cy});
  const bool unit = g_WorldClient.GetUnit(key) != nullptr;
  bool picked = false;
  for (int ring = 0; ring <= reach; ++ring)
    for (int dy = -ring; dy <= ring; ++dy)
      for (int dx = -ring; dx <= ring; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
        const int px = cx + dx, py = cy + dy;
        if (px < rect[0] || px >= rect[2] || py < rect[1] || py >= rect[3] || !PicksObject(key, unit, px, py)) continue;
        picked = true;
        if (UnderInterface(px, py)) continue;
        x = px;
        y = py;
        return EObjectPoint::kFound;
      }
  return picked ? EObjectPoint::kUnderInterface : EObjectPoint::kHidden;
}

enum class EGroundPoint { kFound, kOffScreen, kUnderInterface };

// The window point whose ground pick lands nearest the zone point, among
// those no panel covers: a coarse grid over the window, then finer grids
// around the best point, so that the game's own picking decides where the
// click lands.
EGroundPoint GroundPoint(float gx, float gy, int& x, int& y) {
  int width = CInterface3D::kLayoutWidth, height = CInterface3D::kLayoutHeight;
  if (g_Interface3D) g_Interface3D->LayoutToScreen(width, height);
  if (!g_WorldClient.GetCamera() || width <= 0 || height <= 0) return EGroundPoint::kOffScreen;
  // The nearest pick of all and the nearest a click would reach.
  float best = INFINITY, bestFree = INFINITY;
  int bestX = 0, bestY = 0, freeX = 0, freeY = 0;
  auto consider = [&](int sx, int sy) {
    if (sx < 0 || sy < 0 || sx >= width || sy >= height) return;
    const Vec3 ground = g_WorldClient.PickGroundPoint(float(sx), float(sy));
    const float d = (ground.x - gx) * (ground.x - gx) + (ground.y - gy) * (ground.y - gy);
    if (!std::isfinite(d)) return;
    if (d < best) {
      best = d;
      bestX = sx;
      bestY = sy;
    }
    if (d < bestFree && !UnderInterface(sx, sy)) {
      bestFree = d;
      freeX = sx;
      freeY = sy;
    }
  };
  constexpr int kCoarse = 16;
  for (int sy = kCoarse / 2; sy < height; sy += kCoarse)
    for (int sx = kCoarse / 2; sx < width; sx += kCoarse) consider(sx, sy);
  for (int spacing = kCoarse / 2; spacing >= 1; spacing /= 2) {
    const int cx = bestX, cy = bestY, fx = freeX, fy = freeY;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        consider(cx + dx * spacing, cy + dy * spacing);
        if (fx != cx || fy != cy) consider(fx + dx * spacing, fy + dy * spacing);
      }
  }
  // A point that is not on the screen is more than a cell from any pick.
  if (!(best <= 1.0f)) return EGroundPoint::kOffScreen;
  if (!(bestFree <= 1.0f)) return EGroundPoint::kUnderInterface;
  x = freeX;
  y = freeY;
  return EGroundPoint::kFound;
}

CString Demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && text ? CString(text.get()) : CString(name);
}

CString ClassOf(CI3DScreen& screen) { return Demangled(typeid(screen).name()); }

}  // namespace

bool IsScriptInputVerb(const CString& verb) {
  return std::any_of(std::begin(kInputVerbs), std::end(kInputVerbs), [&](const char* v) { return verb == v; });
}

bool CheckScriptInput(const CString& verb, const CString& argument, CString& why) {
  const CStringArray words = Words(argument);
  float values[4] = {};
  uint16_t mods = 0;
  bool ok = true;
  if (verb == "click" || verb == "rclick") {
    ok = ParseNumbers(words, 2, true, values, mods);
    why = verb + " X Y, then ctrl, shift or alt (joined by |)";
  } else if (verb == "dblclick" || verb == "move" || verb == "clickground") {
    ok = ParseNumbers(words, 2, false, values, mods);
    why = verb + " X Y";
  } else if (verb == "drag") {
    ok = ParseNumbers(words, 4, false, values, mods);
    why = "drag X1 Y1 X2 Y2";
  } else if (verb == "key") {
    ok = !words.empty() && words.size() <= 2 && KeyUsage(words[0]) != 0 &&
         (words.size() == 1 || ParseMods(words[1], mods));
    why = "key NAME (a key of keyboard.ini, ESCAPE, ENTER or BACKSPACE), then ctrl, shift or alt";
  } else if (verb == "type") {
    ok = !argument.empty();
    why = "type TEXT";
  } else if (verb == "clickobj") {
    ok = !words.empty() && words.size() <= 2 && IsWholeNumber(words[0]) &&
         (words.size() == 1 || ParseMods(words[1], mods));
    why = "clickobj ID, then ctrl, shift or alt";
  } else if (verb == "screens") {
    ok = argument.empty();
    why = "screens takes nothing";
  }
  if (ok) why.clear();
  return ok;
}

bool PostScriptInput(const CString& verb, const CString& argument, CString& why) {
  if (!CheckScriptInput(verb, argument, why)) return false;
  const CStringArray words = Words(argument);
  float values[4] = {};
  uint16_t mods = 0;
  int x = 0, y = 0;
  if (verb == "click" || verb == "rclick" || verb == "dblclick") {
    ParseNumbers(words, 2, verb != "dblclick", values, mods);
    ToWindow(values[0], values[1], x, y);
    PostClick(verb == "rclick" ? kButtonRight : kButtonLeft, x, y, mods, verb == "dblclick");
  } else if (verb == "move") {
    ParseNumbers(words, 2, false, values, mods);
    ToWindow(values[0], values[1], x, y);
    PostMove(x, y, 0, 0);
  } else if (verb == "drag") {
    ParseNumbers(words, 4, false, values, mods);
    PostDrag(values);
  } else if (verb == "key") {
    if (words.size() == 2) ParseMods(words[1], mods);
    const uint16_t usage = KeyUsage(words[0]);
    PostModifiers(mods, true);
    PostKey(usage, true, mods);
    PostKey(usage, false, mods);
    PostModifiers(mods, false);
  } else if (verb == "type") {
    plat::MessageQueue().OnText(argument);
  } else if (verb == "clickobj") {
    if (words.size() == 2) ParseMods(words[1], mods);
    const EObjectPoint found = ObjectPoint(int32_t(std::strtol(words[0].c_str(), nullptr, 10)), x, y);
    if (found != EObjectPoint::kFound) {
      why = "object " + words[0] +
            (found == EObjectPoint::kNotDrawn ? " was not drawn"
             : found == EObjectPoint::kHidden ? " is hidden by others where it was drawn"
                                              : " lies under a panel of the screen");
      return false;
    }
    PostClick(kButtonLeft, x, y, mods, false);
  } else if (verb == "clickground") {
    ParseNumbers(words, 2, false, values, mods);
    const EGroundPoint found = GroundPoint(values[0], values[1], x, y);
    if (found != EGroundPoint::kFound) {
      why = "the ground point " + argument +
            (found == EGroundPoint::kOffScreen ? " is not on the screen" : " lies under a panel of the screen");
      return false;
    }
    PostClick(kButtonLeft, x, y, 0, false);
  }
  return true;
}

CString ScriptScreenClass(int fromTop) {
  if (!g_Interface3D || fromTop < 0 || fromTop >= g_Interface3D->GetScreenCount()) return CString();
  CI3DScreen* screen = g_Interface3D->GetScreen(g_Interface3D->GetScreenCount() - 1 - fromTop);
  return screen ? ClassOf(*screen) : CString();
}

CString DescribeScriptScreens() {
  CString text;
  const int count = g_Interface3D ? g_Interface3D->GetScreenCount() : 0;
  for (int i = 0; i < count; ++i) {
    CI3DScreen* screen = g_Interface3D->GetScreen(i);
    if (!screen) continue;
    const CString about = screen->DescribeForScript();
    text += "screen " + std::to_string(i) + " " + ClassOf(*screen) + (about.empty() ? "" : " " + about) + "\n";
  }
  if (text.empty()) text = "no screens\n";
  // The chat window's lines lie over every screen of a network game.
  if (const CI3DChat* chat = g_Interface3D ? g_Interface3D->GetChat() : nullptr)
    for (const SChatLine& line : chat->Lines()) text += "chat " + line.text + "\n";
  return text;
}
