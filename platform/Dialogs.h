#pragma once
// Message boxes (the log appenders of the work folder are in LogFiles.h).
#include <functional>

namespace plat {

enum MessageBoxFlags : unsigned {
  kMbOk = 0x0,
  kMbOkCancel = 0x1,
  kMbIconError = 0x10,
  kMbIconWarning = 0x30,
  kMbIconExclamation = 0x30,
};
enum MessageBoxResult : int { kIdOk = 1, kIdCancel = 2 };

// Shows a modal box when a display is up; always echoes the text to stderr.
// Returns kIdOk or kIdCancel. Without a display (no X11 or Wayland display, or
// SDL's offscreen or dummy video driver) nothing blocks and the answer is kIdOk.
int ShowMessageBox(const char* text, const char* caption, unsigned flags);

// The window that boxes are shown over (an SDL_Window*); null for none.
void SetMessageBoxParent(void* window);

// Takes the place of the visible box (the stderr echo stays); its result is
// the answer. Returns the hook it replaces; an empty hook restores the box.
using MessageBoxHook = std::function<int(const char* text, const char* caption, unsigned flags)>;
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Installs a hook for the life of the object (tests).
class ScopedMessageBoxHook {
 public:
  explicit ScopedMessageBoxHook(MessageBoxHook hook) : previous_(SetMessageBoxHook(std::move(hook))) {}
  ~ScopedMessageBoxHook() { SetMessageBoxHook(std::move(previous_)); }
  ScopedMessageBoxHook(const ScopedMessageBoxHook&) = delete;
  ScopedMessageBoxHook& operator=(const ScopedMessageBoxHook&) = delete;

 private:
  MessageBoxHook previous_;
};

}  // namespace plat
