/*
 * Takes messages off the queue one at a time and, once it is empty, runs a game tick and shows a
 * frame if that tick returned true. The same result decides where later messages go: to
 * DispatchInputMessage after a true tick, otherwise straight to WndProc. Dispatching gives keys
 * and mouse to the interface owner and leaves the rest to the window procedure. A pending
 * activation change is handled before the tick, so the surfaces are restored before anything is
 * drawn on them.
 */
#include "shell/MainLoop.h"

#include <mutex>
#include <ostream>
#include <utility>

#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "foundation/FatalError.h"
#include "shell/GameParts.h"
#include "shell/GameTick.h"
#include "shell/GameWindow.h"
#include "foundation/LogChannels.h"
#include "interface/I3DCursor.h"
#include "render/RenderLock.h"

using namespace plat;

std::uint32_t g_TickLimit = 0;

namespace {

// Kept outside RunMainLoop so that RunMainLoopGuarded can still return it once an exception has
// left the loop.
std::uint32_t g_LastMessageParam = 0;
std::uint32_t g_LoopTicks = 0;
std::function<void(std::uint32_t)> g_TickHook;

void OnActivationChanged() {
  SGameParts& parts = GameParts();
  if (g_AppActive) {
    if (parts.renderer->IsCreated()) {
      std::int32_t result;
      {
        // The lock covers the restore alone and is released before FatalDXError can run.
        std::lock_guard lock(g_RenderLock);
        result = parts.renderer->RestoreAllSurfaces();
      }
      if (result != 0) FatalDXError(result, "Can't restore all surfaces");
    }
    parts.renderer->SetActive(true);
    if (g_hWnd) g_hWnd->HideSystemCursor();
  } else {
    parts.renderer->SetActive(false);
    parts.services->InvalidateScreen();
  }
  // Until this is cleared, the loop calls the function again on each pass with an empty queue.
  g_ActivationChanged = false;
}

// lParam packs x into the low 16 bits and y into the high 16, both read unsigned: 0x00640032 gives
// x 50 and y 100.
unsigned PointX(std::int32_t lParam) { return static_cast<std::uint32_t>(lParam) & 0xFFFFu; }
unsigned PointY(std::int32_t lParam) { return static_cast<std::uint32_t>(lParam) >> 16; }
int KeyLow(std::int32_t lParam) { return static_cast<int>(static_cast<std::uint32_t>(lParam) & 0xFFFFu); }
// Unlike PointY this keeps the sign, so a set bit 31 makes the result negative: 0xC0010000 gives
// -16383.
int KeyHigh(std::int32_t lParam) { return static_cast<std::int16_t>(static_cast<std::uint32_t>(lParam) >> 16); }
bool AltBit(std::int32_t lParam) { return (static_cast<std::uint32_t>(lParam) & kKeyAltBit) != 0; }

// The routed messages; false for the ones the window procedure takes.
bool RouteInput(IInterfaceOwnerPart& owner, std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {
  int key = static_cast<int>(wParam);
  switch (message) {
    case WM_KEYDOWN: owner.OnKeyDown(key, KeyLow(lParam), KeyHigh(lParam)); return true;
    case WM_KEYUP: owner.OnKeyUp(key, KeyLow(lParam), KeyHigh(lParam)); return true;
    case WM_CHAR: owner.OnChar(key, KeyLow(lParam), KeyHigh(lParam)); return true;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F4 && AltBit(lParam))
        RequestQuit(0);
      else
        owner.OnKeyDown(key, KeyLow(lParam), KeyHigh(lParam));
      return true;
    case WM_SYSKEYUP:
      LogChannel(kLogConsole) << wParam << ":" << lParam << std::endl;
      if (wParam == VK_TAB && AltBit(lParam)) {
        // Releasing Tab with Alt held is turned into a deactivation: the low word 0 means
        // inactive, the high word carries the minimised state, so a minimised window sends
        // 0x10000.
        std::uint32_t minimised = g_hWnd && g_hWnd->IsMinimized() ? 1u : 0u;
        WndProc(g_hWnd, WM_ACTIVATE, minimised << 16, 0);
      } else {
        owner.OnKeyUp(key, KeyLow(lParam), KeyHigh(lParam));
      }
      return true;
    case WM_MOUSEMOVE:
      if (g_Cursor) g_Cursor->PointerMoved(PointX(lParam), PointY(lParam));
      owner.OnMouseMove(wParam, PointX(lParam), PointY(lParam));
      return true;
    case WM_LBUTTONDOWN: owner.OnLButtonDown(wParam, PointX(lParam), PointY(lParam)); return true;
    case WM_LBUTTONUP: owner.OnLButtonUp(wParam, PointX(lParam), PointY(lParam)); return true;
    case WM_LBUTTONDBLCLK: owner.OnLButtonDblClk(wParam, PointX(lParam), PointY(lParam)); return true;
    case WM_RBUTTONDOWN: owner.OnRButtonDown(wParam, PointX(lParam), PointY(lParam)); return true;
    case WM_RBUTTONUP: owner.OnRButtonUp(wParam, PointX(lParam), PointY(lParam)); return true;
    case WM_RBUTTONDBLCLK: owner.OnRButtonDblClk(wParam, PointX(lParam), PointY(lParam)); return true;
    case WM_MOUSEWHEEL: owner.OnMouseWheel(wParam & 0xFFFFu, wParam >> 16, PointX(lParam), PointY(lParam)); return true;
    case kOldMouseWheelMessage: owner.OnMouseWheel(0, wParam, PointX(lParam), PointY(lParam)); return true;
    default: return false;
  }
}

}  // namespace

std::int32_t DispatchInputMessage(std::uint32_t message, std::uint32_t wParam, std::int32_t lParam) {
  IInterfaceOwnerPart& owner = *GameParts().interfaceOwner;
  // This list has to match the one in RouteInput, whose result is ignored here: a message listed
  // only here would be dropped and still return 1.
  switch (message) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MOUSEWHEEL:
    case kOldMouseWheelMessage:
      // Requested pops are done on both sides of the message: before it, so that it does not go to
      // screens due to close, and after it, so that a request made by the handler does not wait
      // for the next input.
      owner.PopAllScreensIfRequested();
      RouteInput(owner, message, wParam, lParam);
      owner.PopAllScreensIfRequested();
      return 1;
    default: return WndProc(g_hWnd, message, wParam, lParam);
  }
}

void PresentFrame(bool flip, bool drawFrameInfo) {
  SGameParts& parts = GameParts();
  // A screen may switch drawing off while it draws: then nothing is shown.
  auto drawing = [&] { return g_AppActive && g_DrawingEnabled && parts.interfaceOwner->IsDrawingEnabled(); };
  if (!drawing()) return;
  if (!parts.interfaceOwner->HasScreen()) {
    // Without a screen nothing paces the loop, so the sleep keeps it from spinning.
    SleepMs(50);
    return;
  }
  if (!parts.renderer->BeginFrame()) return;
  parts.interfaceOwner->Draw();
  parts.renderer->EndFrame();
  if (drawFrameInfo) parts.interfaceOwner->DrawFrame();
  if (flip && drawing()) {
    parts.services->LockCursor();
    parts.services->DrawCursor();
    std::int32_t result = parts.renderer->Flip();
    // Unlocked before the result is checked, so the cursor is not left locked when FatalDXError
    // runs.
    parts.services->UnlockCursor();
    if (result != 0) FatalDXError(result, "Can't flip render surface");
  }
}

int RunMainLoop() {
  CMessageQueue& queue = MessageQueue();
  bool ticked = false;
  g_LoopTicks = 0;
  for (;;) {
    if (queue.Peek()) {
      SMessage message;
      queue.Take(message);
      g_LastMessageParam = message.wParam;
      if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
      // Characters were made as the messages were queued, so nothing is left to translate.
      if (ticked)
        DispatchInputMessage(message.message, message.wParam, message.lParam);
      else
        WndProc(g_hWnd, message.message, message.wParam, message.lParam);
      // Going back to the queue empties it before the next tick, so ticks wait as long as messages
      // keep coming.
      continue;
    }
    TakeFrontRequest();
    if (g_ActivationChanged) OnActivationChanged();
    ticked = GameTick();
    if (ticked) {
      GameParts().interfaceOwner->PopScreens();
      PresentFrame(true, true);
    }
    ++g_LoopTicks;
    if (g_TickHook) g_TickHook(g_LoopTicks);
    // The test comes after the hook, so a limit set by the hook counts in the same pass. Equality
    // asks once, not on each later pass, and the loop goes on until WM_QUIT is taken.
    if (g_LoopTicks == g_TickLimit && g_TickLimit != 0) RequestQuit(0);
  }
}

std::uint32_t GetMainLoopTicks() { return g_LoopTicks; }

void SetMainLoopTickHook(std::function<void(std::uint32_t)> hook) { g_TickHook = std::move(hook); }

std::function<void(std::uint32_t)> GetMainLoopTickHook() { return g_TickHook; }

int RunMainLoopGuarded() {
  try {
    return RunMainLoop();
  } catch (...) {
    ShowMessageBox("General Game Error", "ERROR", kMbOk | kMbIconExclamation);
    return static_cast<int>(g_LastMessageParam);
  }
}
