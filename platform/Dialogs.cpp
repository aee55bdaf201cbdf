/*
 * Echoes a message to stderr, then takes the answer from the installed hook, else from an SDL box
 * when a display is up, else answers OK at once. The hook and the parent window are shared between
 * threads under one mutex.
 */
#include "platform/Dialogs.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plat {
namespace {

std::mutex g_lock;
MessageBoxHook g_hook;
SDL_Window* g_parent = nullptr;

bool IsHeadlessDriver(const char* driver) {
  return driver && (strcasecmp(driver, "offscreen") == 0 || strcasecmp(driver, "dummy") == 0);
}

bool DisplayIsUp() {
  // Once SDL video runs, its actual driver decides and the environment is not consulted.
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && !IsHeadlessDriver(driver);
  }
  // Before the window exists (start-up warnings) a desktop session still
  // shows the box.
  if (IsHeadlessDriver(std::getenv("SDL_VIDEODRIVER"))) return false;
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

int ShowWithSdl(const char* text, const char* caption, unsigned flags, SDL_Window* parent) {
  Uint32 kind = SDL_MESSAGEBOX_INFORMATION;
  // The icon sits in bits 4 to 7, the buttons in bits 0 to 3: 0x31 gives a warning box with OK and
  // Cancel.
  switch (flags & 0xF0) {
    case kMbIconError: kind = SDL_MESSAGEBOX_ERROR; break;
    case kMbIconWarning: kind = SDL_MESSAGEBOX_WARNING; break;
    default: break;
  }
  SDL_MessageBoxButtonData buttons[2] = {
      {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, kIdOk, "OK"},
      {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kIdCancel, "Cancel"},
  };
  bool withCancel = (flags & 0x0F) == kMbOkCancel;
  // With OK alone, Escape must press it too, as the button that carries that key is left out.
  if (!withCancel) buttons[0].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  SDL_MessageBoxData box{};
  box.flags = kind;
  box.window = parent;
  box.title = caption;
  box.message = text;
  box.numbuttons = withCancel ? 2 : 1;
  box.buttons = buttons;
  int pressed = kIdOk;
  if (SDL_ShowMessageBox(&box, &pressed) != 0) return kIdOk;
  // SDL reports -1 for a box closed without a button, which counts as OK here.
  return pressed == kIdCancel ? kIdCancel : kIdOk;
}

}  // namespace

int ShowMessageBox(const char* text, const char* caption, unsigned flags) {
  text = text ? text : "";
  caption = caption ? caption : "";
  std::fprintf(stderr, "[%s] %s\n", caption, text);
  MessageBoxHook hook;
  SDL_Window* parent;
  {
    // Copies are taken so that the lock is free while the hook or box runs; a hook may then call
    // these functions itself without deadlock.
    std::lock_guard<std::mutex> guard(g_lock);
    hook = g_hook;
    parent = g_parent;
  }
  if (hook) return hook(text, caption, flags);
  if (!DisplayIsUp()) return kIdOk;
  return ShowWithSdl(text, caption, flags, parent);
}

void SetMessageBoxParent(void* window) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_parent = static_cast<SDL_Window*>(window);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
  std::lock_guard<std::mutex> guard(g_lock);
  MessageBoxHook previous = std::move(g_hook);
  g_hook = std::move(hook);
  return previous;
}

}  // namespace plat
