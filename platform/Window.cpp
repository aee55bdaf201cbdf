/*
 * Wraps one SDL window and its share of the SDL video subsystem. Create starts the video system,
 * offscreen if need be, and makes a hidden window that Show reveals; Close undoes both and may be
 * called repeatedly. Most other calls do nothing while no window is open.
 */
#include "platform/Window.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <initializer_list>

namespace plat {

namespace {

SDL_Window* AsSdl(void* window) { return static_cast<SDL_Window*>(window); }

bool StartVideo() {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  const char* driver = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  // With the offscreen driver already chosen there is nothing left to fall back to.
  if (driver != nullptr && SDL_strcmp(driver, "offscreen") == 0) return false;
  std::fprintf(stderr, "No display (%s): drawing offscreen.\n", SDL_GetError());
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// The OpenGL driver stays loaded for the whole run: drivers are not reliably
// unload-safe, and one unloaded at exit leaves its memory to leak checkers as
// leaks they cannot attribute.
void PinGLDriver() {
  static bool pinned = false;
  if (pinned) return;
  pinned = true;
  // RTLD_NODELETE keeps a library mapped even after its last dlclose; one that is not installed is
  // just not pinned.
  for (const char* library : {"libEGL_mesa.so.0", "libGLX_mesa.so.0"}) dlopen(library, RTLD_LAZY | RTLD_NODELETE);
}

}  // namespace

CWindow::~CWindow() { Close(); }

bool CWindow::Create(const char* title, int width, int height, bool openGL) {
  Close();
  if (!StartVideo()) {
    std::fprintf(stderr, "Can't start the video system: %s\n", SDL_GetError());
    return false;
  }
  // SDL counts subsystem starts, so this flag makes Close give back exactly the one start taken
  // here, even when no window follows.
  m_VideoStarted = true;
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
  if (openGL) {
    PinGLDriver();
    flags |= SDL_WINDOW_OPENGL;
  }
  m_Window = SDL_CreateWindow(title, 0, 0, width, height, flags);
  if (m_Window == nullptr) {
    // The error is printed before Close, whose own SDL calls could replace the message.
    std::fprintf(stderr, "Can't create the game window: %s\n", SDL_GetError());
    Close();
    return false;
  }
  return true;
}

void CWindow::Show() {
  if (m_Window) SDL_ShowWindow(AsSdl(m_Window));
}

void CWindow::Minimize() {
  if (m_Window) SDL_MinimizeWindow(AsSdl(m_Window));
}

void CWindow::Restore() {
  if (m_Window) SDL_RestoreWindow(AsSdl(m_Window));
}

bool CWindow::IsMinimized() const {
  return m_Window && (SDL_GetWindowFlags(AsSdl(m_Window)) & SDL_WINDOW_MINIMIZED) != 0;
}

void CWindow::BringToFront() {
  if (!m_Window) return;
  const bool minimised = IsMinimized();
  // A visible window that already has the focus is left alone, without another request to the
  // window system.
  if (!minimised && (SDL_GetWindowFlags(AsSdl(m_Window)) & SDL_WINDOW_INPUT_FOCUS) != 0) return;
  if (minimised) Restore();
  SDL_RaiseWindow(AsSdl(m_Window));
}

void CWindow::HideSystemCursor() {
  if (m_VideoStarted) SDL_ShowCursor(SDL_DISABLE);
}

void CWindow::Close() {
  if (m_Window) SDL_DestroyWindow(AsSdl(m_Window));
  m_Window = nullptr;
  if (m_VideoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  m_VideoStarted = false;
}

bool CWindow::GetPointerPosition(int& x, int& y) const {
  // Without the pointer over this window, x and y are left as the caller had them.
  if (!m_Window || SDL_GetMouseFocus() != AsSdl(m_Window)) return false;
  SDL_GetMouseState(&x, &y);
  return true;
}

void CWindow::WarpPointer(int x, int y) {
  if (m_Window) SDL_WarpMouseInWindow(AsSdl(m_Window), x, y);
}

void CWindow::PinPointer(bool pinned) {
  if (m_Window) SDL_SetWindowGrab(AsSdl(m_Window), pinned ? SDL_TRUE : SDL_FALSE);
}

}  // namespace plat
