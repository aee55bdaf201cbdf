#include "shell/GameWindow.h"

#include <cassert>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "platform/Events.h"
#include "platform/FrontRequest.h"
#include "platform/Window.h"
#include "foundation/FatalError.h"
#include "shell/GameParts.h"
#include "foundation/LogChannels.h"
#include "render/RenderLock.h"

using namespace plat;

char g_WindowTitle[256] = "Tessaryn";
plat::CWindow* g_hWnd = nullptr;
bool g_AppRunning = true;
bool g_AppActive = false;
bool g_ActivationChanged = false;

namespace {

FrontRequestChannel* g_FrontRequests = nullptr;

CWindow& TheWindow() {
  // Never destroyed: a window still open at exit would be closed after the
  // display tables it reaches; shutdown closes it.
  static CWindow& window = *new CWindow;
  return window;
}

std::uint32_t LowWord(std::uint32_t value) { return value & 0xFFFFu; }
std::uint32_t HighWord(std::uint32_t value) { return value >> 16; }

std::int32_t OnActivate(CWindow* window, std::uint32_t wParam) {
  SGameParts& parts = GameParts();
  if (HighWord(wParam) != 0) {  // minimised
    g_AppActive = false;
    g_ActivationChanged = true;
    return 1;
  }
  switch (LowWord(wParam)) {
    case WA_INACTIVE:
      g_AppActive = false;
      g_ActivationChanged = true;
      parts.services->SetCursorVisible(false);
      if (parts.renderer->IsFullScreen() && parts.renderer->RestoreDisplayMode() != 0)
        throw CGameException("Can't restore display mode.\n");
      parts.services->SetMouseAcquired(false);
      parts.services->PauseAllSounds();
      if (window) window->Minimize();
      return 1;
    case WA_ACTIVE:
    case WA_CLICKACTIVE:
      if (window) window->Restore();
      g_AppActive = true;
      g_ActivationChanged = true;
      parts.services->SetMouseAcquired(true);
      if (parts.renderer->IsFullScreen()) {
        parts.renderer->RestoreSurfaces();
        parts.services->ReloadCursor();
      }
      parts.services->SetCursorVisible(true);
      parts.services->ResumeAllSounds();
      parts.interfaceOwner->CancelInput();
      return 1;
    default: return 1;
  }
}

}  // namespace

bool RequestQuit(int code) {
  if (!g_AppRunning) return false;
  MessageQueue().PostQuit(code);
  return true;
}

void SetAppRunning(bool running) { g_AppRunning = running; }

bool IsPresentEnabled() { return true; }

int CreateGameWindow(int width, int height) {
  CWindow& window = TheWindow();
  if (!window.Create(g_WindowTitle, width, height, true)) return 0;
  g_hWnd = &window;
  window.Show();
  window.HideSystemCursor();
  // Showing a window activates it, and the window procedure hears of it at once.
  WndProc(g_hWnd, WM_ACTIVATEAPP, 1, 0);
  WndProc(g_hWnd, WM_ACTIVATE, WA_ACTIVE, 0);
  return 1;
}

void DestroyGameWindow() {
  TheWindow().Close();
  g_hWnd = nullptr;
}

// No AutoPlay query reaches a window on this system, so there is none to refuse.
std::int32_t WndProc(CWindow* window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {
  switch (message) {
    case WM_ACTIVATE: return OnActivate(window, wParam);
    case WM_DESTROY:
      if (g_AppRunning) MessageQueue().PostQuit(0);
      return 1;
    case WM_PAINT: return 1;
    case WM_SETCURSOR:
      if (window) window->HideSystemCursor();
      return 1;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0u) {
        case SC_TASKLIST:
        case SC_NEXTWINDOW:
        case SC_PREVWINDOW: LogChannel(kLogConsole) << "switch task" << std::endl; break;
        case SC_SCREENSAVE:
        case SC_MONITORPOWER: return 0;
        default: break;
      }
      break;
    default: break;
  }
  return DefaultWindowProc(window, message, wParam, lParam);
}

std::int32_t DefaultWindowProc(CWindow* window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {
  switch (message) {
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && (static_cast<std::uint32_t>(lParam) & kKeyAltBit))
        WndProc(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0u) == SC_CLOSE) WndProc(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      // The window stays open until shutdown closes it; the game learns of the
      // close as the window system's destruction notice.
      WndProc(window, WM_DESTROY, 0, 0);
      return 0;
    default: return 0;
  }
}

void SetFrontRequestChannel(FrontRequestChannel* channel) { g_FrontRequests = channel; }

void TakeFrontRequest() {
  if (!g_FrontRequests || !g_FrontRequests->TakeRequest()) return;
  // Said on the console too: a window system may refuse to raise a window for
  // a program the player is not using.
  std::printf("Tessaryn: a second start asked for this window; it comes to the front.\n");
  std::fflush(stdout);
  // The game has one top-level window; the window system then reports the
  // activation, as it does for a click.
  if (g_hWnd) g_hWnd->BringToFront();
}

void PumpMessages() {
  // A message handler may blit or draw text; pumping inside the render lock
  // would also hold off the cursor thread for the whole pump.
  assert(!CRenderLock::HeldByThisThread() && "no message pump inside the render lock");
  // The quit message stays queued for the main loop, which alone ends the game.
  CMessageQueue& queue = MessageQueue();
  SMessage message;
  while (queue.Peek() && queue.Front().message != WM_QUIT) {
    queue.Take(message);
    WndProc(g_hWnd, message.message, message.wParam, message.lParam);
  }
}

void ResetAppState() {
  std::strcpy(g_WindowTitle, "Tessaryn");
  g_AppRunning = true;
  g_AppActive = false;
  g_ActivationChanged = false;
}
