#pragma once
// The game window, its window procedure and the application's run state.
#include <cstdint>

namespace plat {
class CWindow;
class FrontRequestChannel;
}  // namespace plat

extern char g_WindowTitle[256];
// The game window while it is open, else null.
extern plat::CWindow* g_hWnd;
// While true a quit request or the window's destruction posts the quit message.
extern bool g_AppRunning;
// The window is active; set and cleared by WndProc.
extern bool g_AppActive;
// Set by WndProc on every change of activation; the main loop consumes it.
extern bool g_ActivationChanged;

// Posts the quit message with `code` when the application runs; false otherwise.
bool RequestQuit(int code);
void SetAppRunning(bool running);
bool IsPresentEnabled();

// Opens the game window at (0, 0) with the given client size, shows it, hides
// the system cursor and activates it. 1 on success, 0 when no window can be made.
int CreateGameWindow(int width, int height);
void DestroyGameWindow();

std::int32_t WndProc(plat::CWindow* window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam);
// What the window system does with a message the game leaves alone: Alt+F4
// becomes a close command, a close command a close request, and a close
// request destroys the window.
std::int32_t DefaultWindowProc(plat::CWindow* window, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam);
// Takes every waiting message off the queue and hands it to WndProc untranslated.
void PumpMessages();

// The pipe on which a second start asks this instance to come to the front
// (see ActivatePreviousInstance); null: none.
void SetFrontRequestChannel(plat::FrontRequestChannel* channel);
// Restores and raises the game window when a second start asked for it since
// the last call. The main loop calls it whenever no message waits.
void TakeFrontRequest();

// For tests: the run state as at process start (the window is left alone).
void ResetAppState();
