#pragma once
// The main loop: window messages to the interface owner, and the game tick
// and a frame whenever the queue is empty.
#include <cstdint>
#include <functional>

// Runs until the quit message arrives; returns its exit code.
int RunMainLoop();
// RunMainLoop behind the catch-all: an exception shows "General Game Error"
// and ends the loop with the parameter of the last message taken.
int RunMainLoopGuarded();

// Routes one input message; 1 when routed, else the window procedure's result.
std::int32_t DispatchInputMessage(std::uint32_t message, std::uint32_t wParam, std::int32_t lParam);
// Draws and shows one frame.
void PresentFrame(bool flip, bool drawFrameInfo);

// The older wheel message, with the distance in wParam.
inline constexpr std::uint32_t kOldMouseWheelMessage = 0xCC54;

// After this many ticks the loop asks to quit (0: never). For unattended runs.
extern std::uint32_t g_TickLimit;
// Ticks run by the last (or the running) main loop.
std::uint32_t GetMainLoopTicks();
// Called after every tick with the count of ticks run (an unattended run's
// script); an empty hook: none.
void SetMainLoopTickHook(std::function<void(std::uint32_t)> hook);
// The hook set now (a caller that sets its own may run this one too).
std::function<void(std::uint32_t)> GetMainLoopTickHook();
