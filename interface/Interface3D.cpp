/*
 * Keeps a stack of screens and gives the top one its input, updates, drawing and game events.
 * Screens ask for a pop through flags, and PopScreens carries it out later, so a screen is not
 * deleted inside its own handler. Push, set and pop pump window messages while they run;
 * m_StackDepth marks that time, and a pop-all asked for then waits. m_BackdropMode links the stack
 * to the frame: PushScreen asks for a picture, CaptureBackdrop takes it in DrawFrame, Draw shows
 * it and PopScreens drops it.
 */
#include "interface/Interface3D.h"

#include <cstdio>
#include <ostream>

#include "environment/Dib.h"
#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "interface/I3DChat.h"
#include "interface/I3DConsole.h"
#include "interface/I3DScreen.h"
#include "interface/I3DSurface.h"
#include "platform/Files.h"
#include "platform/Time.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"

uint8_t g_InterfaceActive = 0;
CInterface3D* g_Interface3D = nullptr;

namespace {

// Scan codes (the low nine bits of the key flags) the owner acts on.
constexpr int kScanLeftCtrl = 0x1D, kScanRightCtrl = 0x11D;
constexpr int kScanLeftShift = 0x2A, kScanRightShift = 0x36;
// The right Ctrl and Alt codes are the left ones plus 0x100, the extended-key bit; the right Shift
// has a code of its own.
constexpr int kScanLeftAlt = 0x38, kScanRightAlt = 0x138;
constexpr int kScanConsole = 0x29;
constexpr int kScanScrollLock = 0x46;
// This bit is set in a key-down message when the key was already down, as in auto-repeat.
constexpr int kRepeatBit = 0x4000;

// Render states of the interface: blending by source alpha, alpha test at 128.
constexpr uint32_t kStateAlphaTest = 15, kStateSrcBlend = 19, kStateDestBlend = 20, kStateAlphaRef = 24,
                   kStateAlphaBlend = 27;

// Counts a stack operation for its whole run, so that a pop-all asked for
// meanwhile waits until the outermost one is over.
class CStackOperation {
 public:
  explicit CStackOperation(int& depth) : m_Depth(depth) { ++m_Depth; }
  ~CStackOperation() { --m_Depth; }
  CStackOperation(const CStackOperation&) = delete;
  CStackOperation& operator=(const CStackOperation&) = delete;

 private:
  int& m_Depth;
};

}  // namespace

uint32_t IInterfaceHost::Now() { return plat::GetTickMs(); }

CInterface3D::CInterface3D(IInterfaceHost* host) { SetHost(host); }

CInterface3D::~CInterface3D() {
  // Screens left on the stack are destroyed without their close steps.
  while (!m_Screens.empty()) DestroyTop();
  // A box that was still waiting for the next SetScreen never reached the stack, so the loop above
  // did not delete it.
  delete m_pBoxAfterNextSet;
  DestroyBackdrops();
  delete m_pFpsSurface;
  m_pFpsSurface = nullptr;
  DestroyOverlays();
}

// Null selects a default host, made once and kept, so m_pHost always points to a host. A host
// passed in is not owned and must outlive its use here.
void CInterface3D::SetHost(IInterfaceHost* host) {
  if (host) {
    m_pHost = host;
    return;
  }
  if (!m_DefaultHost) m_DefaultHost = std::make_unique<IInterfaceHost>();
  m_pHost = m_DefaultHost.get();
}

// Both sizes stay at 1 or more because ScreenToLayout divides by them.
void CInterface3D::SetScreenSize(int width, int height) {
  m_ScreenWidth = width > 0 ? width : 1;
  m_ScreenHeight = height > 0 ? height : 1;
}

// --- screen stack ---

void CInterface3D::SetCursorShape(int shape) { m_pHost->SetCursorShape(shape); }

// A modifier held across a screen change counts as up from here on: OnKeyDown ignores its repeats,
// so the flag returns only with a new press.
void CInterface3D::ClearInputFlags() {
  m_CtrlDown = m_ShiftDown = m_AltDown = 0;
  m_LeftDoubleClick = 0;
  m_RightButtonDown = 0;
}

void CInterface3D::Drain() { m_pHost->PumpMessages(); }

// The screen goes on the stack before CreateLayout and the drain, so messages handled there
// already find it on top. The capture is dropped after the drain, so that a handler that held the
// mouse until then does not keep it from the new screen.
void CInterface3D::ActivateScreen(CI3DScreen* screen) {
  if (!screen) FatalError("Cannot activate NULL interface screen\n");
  m_Screens.push_back(screen);
  if (m_pDevice) {
    m_pDevice->SetRenderState(kStateAlphaBlend, 1);
    m_pDevice->SetRenderState(kStateAlphaTest, 1);
    m_pDevice->SetRenderState(kStateSrcBlend, 5);
    m_pDevice->SetRenderState(kStateDestBlend, 6);
    m_pDevice->SetRenderState(kStateAlphaRef, 128);
  }
  g_InterfaceActive = 1;
  screen->CreateLayout();
  Drain();
  m_pCaptured = nullptr;
  SetCursorShape(kCursorDefault);
}

void CInterface3D::PushScreen(CI3DScreen* screen, bool capture, bool keep) {
  CStackOperation operation(m_StackDepth);
  SetCursorShape(kCursorWait);
  if (capture && !keep) {
    // Mode 3 asks CaptureBackdrop for a picture of its own for this screen. The frame is presented
    // before the old top is hidden below, so that the picture can still show it.
    m_BackdropMode = 3;
    m_pHost->PresentFrame(false, true);
  }
  // One screen on the stack means that this push lays the first overlay over it. The pause state
  // is read before the game is paused, and PopScreens puts it back when one screen is left.
  // Further overlays find two or more screens and leave the remembered value alone.
  if (m_Screens.size() == 1) {
    m_PausedBeforeOverlay = m_pHost->IsPaused() ? 1 : 0;
    if (!m_pHost->IsNetworkGame()) m_pHost->SetPaused(true);
    if (capture && keep) {
      // Mode 1 asks for the grey picture and its thumbnail.
      m_BackdropMode = 1;
      m_pHost->PresentFrame(false, true);
    }
  }
  ClearInputFlags();
  if (CI3DScreen* top = GetTopScreen()) {
    static_cast<CI3DHandler*>(top)->OnCancel();
    top->Show(false);
  }
  ActivateScreen(screen);
}

void CInterface3D::SetScreen(CI3DScreen* screen) {
  CStackOperation operation(m_StackDepth);
  if (m_PopAllRequest) {
    // The request is used up here; left pending, it would take the new screen at the next Draw or
    // PopScreens.
    m_PopAllRequest = 0;
    PopAllNow();
  }
  SetCursorShape(kCursorWait);
  DestroyBackdrops();
  m_BackdropMode = 0;
  m_PausedBeforeOverlay = 0;
  m_pHost->SetPaused(false);
  // PopAllScreens would not do here: this operation is already counted, so it would merely set the
  // request again and the new screen would go with the old ones.
  PopAllNow();
  ActivateScreen(screen);
  if (CI3DScreen* box = m_pBoxAfterNextSet) {
    // Ownership passes to the stack with the push, so the pointer is cleared first. The stack now
    // holds just the new screen, so the box freezes a picture of it and pauses a single-player
    // game.
    m_pBoxAfterNextSet = nullptr;
    PushScreen(box, true, true);
  }
}

// Takes over the box: it is deleted when popped from the stack, or while waiting, when a later box
// replaces it or the owner is destroyed.
void CInterface3D::PushBox(CI3DScreen* box, bool screenFollows) {
  // Without a next screen to lay it over, the box would wait for good: a
  // pending pop-all goes first, so that it cannot take the box.
  if (!screenFollows) PopAllScreensIfRequested();
  if (!m_PopAllRequest) {
    PushScreen(box, true, true);
    return;
  }
  // Pushed now, the pending pop-all or the next zone's screen would take it
  // before anyone saw it. A later box replaces one still waiting.
  delete m_pBoxAfterNextSet;
  m_pBoxAfterNextSet = box;
}

void CInterface3D::ShowDisconnectBox() {
  if (!m_ScreenFactory) {
    m_PopAllRequest = 1;
    m_pHost->LeaveNetworkGame();
    return;
  }
  // No screen of a next zone comes after a lost game to lay the box over.
  PushBox(m_ScreenFactory(*this, kDisconnectBoxId), false);
}

// Nothing is popped yet, so a screen can call this from its own handler. Two calls before the next
// PopScreens make one pop, with the later result.
void CInterface3D::RequestPop(int result) {
  m_PopResult = result;
  m_PopRequest = 1;
}

// The stack must not be empty. The screen leaves the stack before it is deleted, so its destructor
// sees the one below as the top.
void CInterface3D::DestroyTop() {
  CI3DScreen* top = m_Screens.back();
  m_Screens.pop_back();
  delete top;
}

void CInterface3D::PopAllScreens() {
  // Inside a push, set or pop a screen's handler may be on the call stack:
  // the pop-all waits for the outermost operation to return.
  if (InStackOperation()) {
    // The request is picked up by the next SetScreen, Draw or PopScreens.
    m_PopAllRequest = 1;
    return;
  }
  CStackOperation operation(m_StackDepth);
  PopAllNow();
}

// Callers hold a CStackOperation, since the drain can run handlers that ask for stack changes. The
// screens underneath are closed in turn without being shown again or told that the one above has
// closed.
void CInterface3D::PopAllNow() {
  SetCursorShape(kCursorWait);
  while (!m_Screens.empty()) {
    CI3DScreen* top = m_Screens.back();
    static_cast<CI3DHandler*>(top)->OnCancel();
    top->Close();
    DestroyTop();
  }
  ClearInputFlags();
  Drain();
  g_InterfaceActive = 0;
}

void CInterface3D::PopAllScreensIfRequested() {
  if (!m_PopAllRequest || InStackOperation()) return;
  // Cleared before the pop, so a request made while the screens close stays pending for the next
  // call.
  m_PopAllRequest = 0;
  PopAllScreens();
}

void CInterface3D::PopScreens() {
  {
    // The inner block ends this operation before the pending pop-all is looked at further down;
    // while it is counted, PopAllScreensIfRequested returns at once.
    CStackOperation operation(m_StackDepth);
    while (m_PopRequest) {
      // Cleared at the start of the pass: a pop asked for by Close, the drain or OnChildClosed
      // sets it again and gets a pass of its own.
      m_PopRequest = 0;
      SetCursorShape(kCursorWait);
      ClearInputFlags();
      if (CI3DScreen* top = GetTopScreen()) {
        static_cast<CI3DHandler*>(top)->OnCancel();
        top->Close();
        DestroyTop();
      }
      Drain();
      // Mode 4 means that the popped screen had its own picture. The one set aside comes back in
      // mode 2; with none set aside, the mode is 0. So an overlay in mode 2 with a captured screen
      // above it goes from 4 to 2 here, and to 0 when it closes itself.
      if (m_BackdropMode == 4) {
        delete m_pBackdrop;
        m_pBackdrop = m_pSavedBackdrop;
        m_pSavedBackdrop = nullptr;
        m_BackdropMode = m_pBackdrop ? 2 : 0;
        if (m_pBackdrop) m_pBackdrop->Restore(true);
      }
      // The last overlay has gone. A game that was paused before it opened stays paused, since the
      // remembered state is restored rather than the pause simply lifted.
      if (m_Screens.size() == 1) {
        delete m_pBackdrop;
        m_pBackdrop = nullptr;
        m_Thumbnail.clear();
        m_BackdropMode = 0;
        if (!m_pHost->IsNetworkGame()) m_pHost->SetPaused(m_PausedBeforeOverlay != 0);
        m_PausedBeforeOverlay = 0;
      }
      if (CI3DScreen* top = GetTopScreen()) {
        // The parent hears of the result after the backdrop and pause are settled, so a new
        // overlay that it pushes from OnChildClosed starts from a clean state.
        top->Show(true);
        top->OnChildClosed(m_PopResult);
      }
      m_pHost->ClearModalFlag();
      // The disconnect box closed with result 1, which is 0x990001 here. The pop-all waits for the
      // end of the block and then runs in this same call.
      if (m_PopResult == (kDisconnectBoxId | 1)) {
        m_PopAllRequest = 1;
        m_pHost->LeaveNetworkGame();
      }
      m_pCaptured = nullptr;
      SetCursorShape(kCursorDefault);
    }
    if (m_AutosaveRequest) {
      // The request stays set until a top screen's Autosave returns true, so it is tried again at
      // each call.
      if (CI3DScreen* top = GetTopScreen())
        if (top->Autosave()) m_AutosaveRequest = 0;
    }
  }
  PopAllScreensIfRequested();
  m_pHost->GetCursorPosition(m_CursorX, m_CursorY);
  if (m_DisconnectWatch && m_pHost->IsNetworkGame() && !m_pHost->IsChatLinkActive()) {
    // Cleared before the box opens, so one lost connection is reported once, until the watch is
    // set again. The top screen misses its Update in this frame.
    m_DisconnectWatch = 0;
    LogChannel(kLogEvent) << "Connection lost" << std::endl;
    ShowDisconnectBox();
  } else if (CI3DScreen* top = GetTopScreen()) {
    top->Update();
  }
  // The chat window runs on in the frame that opens the disconnect box.
  if (m_pChat) m_pChat->Update();
}

// --- input ---

void CInterface3D::SendMouse(void (CI3DHandler::*operation)(uint32_t, int, int), uint32_t keys, int x, int y) {
  CI3DHandler* target = m_pCaptured;
  if (!target) target = GetTopScreen();
  if (target) (target->*operation)(keys, x, y);
}

void CInterface3D::OnLButtonDown(uint32_t keys, int x, int y) {
  m_LeftDoubleClick = 0;
  SendMouse(&CI3DHandler::OnLButtonDown, keys, x, y);
}

void CInterface3D::OnLButtonUp(uint32_t keys, int x, int y) {
  // The flag is cleared after the handler, so the release that ends a double click still sees it
  // as 1.
  SendMouse(&CI3DHandler::OnLButtonUp, keys, x, y);
  m_LeftDoubleClick = 0;
}

void CInterface3D::OnMouseMove(uint32_t keys, int x, int y) { SendMouse(&CI3DHandler::OnMouseMove, keys, x, y); }

void CInterface3D::OnRButtonDown(uint32_t keys, int x, int y) {
  m_RightButtonDown = 1;
  SendMouse(&CI3DHandler::OnRButtonDown, keys, x, y);
}

void CInterface3D::OnRButtonUp(uint32_t keys, int x, int y) {
  m_RightButtonDown = 0;
  SendMouse(&CI3DHandler::OnRButtonUp, keys, x, y);
}

void CInterface3D::OnLButtonDblClk(uint32_t keys, int x, int y) {
  m_LeftDoubleClick = 1;
  SendMouse(&CI3DHandler::OnLButtonDblClk, keys, x, y);
}

void CInterface3D::OnRButtonDblClk(uint32_t keys, int x, int y) {
  // Windows sends the second press of a double click as this message in place of a button-down, so
  // the flag must be set here too.
  m_RightButtonDown = 1;
  SendMouse(&CI3DHandler::OnRButtonDblClk, keys, x, y);
}

int CInterface3D::OnMouseWheel(uint32_t keys, int delta, int x, int y) {
  if (m_pCaptured) return m_pCaptured->OnMouseWheel(keys, delta, x, y);
  if (CI3DScreen* top = GetTopScreen()) return static_cast<CI3DHandler*>(top)->OnMouseWheel(keys, delta, x, y);
  return 0;
}

bool CInterface3D::IsConsoleOpen() { return m_pConsole ? m_pConsole->IsOpen() : m_pHost->IsConsoleOpen(); }

bool CInterface3D::ChatTakesKeys() { return m_pChat && m_pChat->IsActive() && m_pHost->IsNetworkGame(); }

// Modifier flags are kept up to date first, even with the console open. After the console and
// screenshot keys, a key goes to the first taker: the open console, the active chat in a network
// game, then the top screen. Modifiers pass on with their first press alone: flags 0x411D give
// scan code 0x11D with the repeat bit, and return early.
void CInterface3D::OnKeyDown(int key, int repeat, int flags) {
  const int scan = flags & 0x1FF;
  const bool repeated = (flags & kRepeatBit) != 0;
  switch (scan) {
    case kScanLeftCtrl:
    case kScanRightCtrl:
      if (repeated) return;
      m_CtrlDown = 1;
      break;
    case kScanLeftShift:
    case kScanRightShift:
      if (repeated) return;
      m_ShiftDown = 1;
      break;
    case kScanLeftAlt:
    case kScanRightAlt:
      if (repeated) return;
      m_AltDown = 1;
      break;
    case kScanConsole:
      if (m_pConsole)
        m_pConsole->SetOpen(!m_pConsole->IsOpen());
      else
        m_pHost->ToggleConsole();
      return;
    case kScanScrollLock: TakeScreenshot(); return;
    default: break;
  }
  if (IsConsoleOpen()) {
    if (m_pConsole)
      m_pConsole->OnKeyDown(key);
    else
      m_pHost->ConsoleKeyDown(key, repeat, flags);
    return;
  }
  if (ChatTakesKeys()) {
    m_pChat->OnKeyDown(key, repeat, flags);
    return;
  }
  CI3DScreen* top = GetTopScreen();
  if (!top) return;
  CI3DHandler& handler = *top;
  handler.OnKeyDown(key, repeat, flags);
  // The screen may have been replaced meanwhile; only a live top is asked.
  if (GetTopScreen() == top && !handler.m_Handled && m_pHost->KeyAction(scan) == kTutorialAction)
    ShowTutorialForScreen(true);
}

void CInterface3D::OnChar(int character, int repeat, int flags) {
  // The key that opens or closes the console also yields a character, which would otherwise be
  // typed into the line just opened.
  if ((flags & 0x1FF) == kScanConsole) return;
  if (IsConsoleOpen()) {
    if (m_pConsole)
      m_pConsole->OnChar(character);
    else
      m_pHost->ConsoleChar(character, repeat, flags);
    return;
  }
  if (ChatTakesKeys()) {
    m_pChat->OnChar(character, repeat, flags);
    return;
  }
  if (CI3DScreen* top = GetTopScreen()) static_cast<CI3DHandler*>(top)->OnChar(character, repeat, flags);
}

void CInterface3D::OnKeyUp(int key, int repeat, int flags) {
  // 16, 17 and 18 are the Windows virtual keys for Shift, Ctrl and Alt, whichever side was
  // released. They are handled before the console check, so a release is noticed while the console
  // is open.
  if (key == 16) m_ShiftDown = 0;
  if (key == 17) m_CtrlDown = 0;
  if (key == 18) m_AltDown = 0;
  if (IsConsoleOpen()) {
    if (m_pConsole)
      m_pConsole->OnKeyUp(key);
    else
      m_pHost->ConsoleKeyUp(key, repeat, flags);
    return;
  }
  if (CI3DScreen* top = GetTopScreen()) static_cast<CI3DHandler*>(top)->OnKeyUp(key, repeat, flags);
}

void CInterface3D::CancelInput() {
  ClearInputFlags();
  if (CI3DScreen* top = GetTopScreen()) static_cast<CI3DHandler*>(top)->OnCancel();
}

void CInterface3D::TakeScreenshot() {
  if (!m_pDevice || !m_pDevice->GetBackBuffer()) return;
  CDib* dib = m_pDevice->GetBackBuffer()->CopyToDib();
  if (!dib) {
    LogChannel(kLogEvent) << "Screenshot: the picture could not be taken" << std::endl;
    return;
  }
  // The first free number: no earlier run's picture is replaced.
  char name[32];
  // The search goes on from the last number used: with shot0000.bmp to shot0002.bmp present and
  // the counter at 0, it stops at 3. The counter moves past a number only after a successful
  // write, so a failed one is tried again.
  for (;; ++m_ShotCounter) {
    std::snprintf(name, sizeof(name), "shot%.4d.bmp", m_ShotCounter);
    if (!plat::FileExists(name) || m_ShotCounter >= 9999) break;
  }
  if (!dib->Write(name))
    LogChannel(kLogEvent) << "Screenshot: cannot write " << name << std::endl;
  else
    ++m_ShotCounter;
  delete dib;
}

// --- layout ---

void CInterface3D::LayoutToScreen(int& x, int& y) const {
  // The product is formed in 64 bits so that large coordinates do not overflow. Division
  // truncates, so a round trip can lose a unit: on a screen 1024 wide, 401 becomes 513, and 513
  // maps back to 400.
  x = static_cast<int>(int64_t(x) * m_ScreenWidth / kLayoutWidth);
  y = static_cast<int>(int64_t(y) * m_ScreenHeight / kLayoutHeight);
}

// Edges are mapped one by one rather than as a position and size, so rectangles that touch in the
// layout still touch on the screen.
void CInterface3D::LayoutToScreenRect(SI3DRect& rect) const {
  LayoutToScreen(rect.left, rect.top);
  LayoutToScreen(rect.right, rect.bottom);
}

// The mapping has no offset, so it serves for sizes as well as points; MeasureText uses it that
// way.
void CInterface3D::ScreenToLayout(int& x, int& y) const {
  x = static_cast<int>(int64_t(x) * kLayoutWidth / m_ScreenWidth);
  y = static_cast<int>(int64_t(y) * kLayoutHeight / m_ScreenHeight);
}

void CInterface3D::ScreenToLayoutRect(SI3DRect& rect) const {
  ScreenToLayout(rect.left, rect.top);
  ScreenToLayout(rect.right, rect.bottom);
}

// --- notifications ---

void CInterface3D::NotifyItemsPickedUp(int32_t a, int32_t b, int32_t c) {
  // Like the other notifications to the top screen, this one is dropped when the stack is empty,
  // and screens underneath do not hear of it.
  if (CI3DScreen* top = GetTopScreen()) top->OnItemsPickedUp(a, b, c);
}
void CInterface3D::NotifyUnitAppeared(CUnit* unit) {
  if (CI3DScreen* top = GetTopScreen()) top->OnUnitAppeared(unit);
}
void CInterface3D::NotifyUnitDisappeared(CUnit* unit) {
  if (CI3DScreen* top = GetTopScreen()) top->OnUnitDisappeared(unit);
}
void CInterface3D::EndOfGame(const char* a, const char* b) {
  if (CI3DScreen* top = GetTopScreen()) top->OnGameOver(0, a, b);
}
void CInterface3D::NotifyUnitEvent(int32_t objectKey, int code) {
  if (CI3DScreen* top = GetTopScreen()) top->OnUnitEvent(objectKey, code, nullptr);
}
void CInterface3D::NotifyPlayerListChanged(bool changed) {
  if (CI3DScreen* top = GetTopScreen()) top->OnPlayerListChanged(changed);
}
void CInterface3D::NotifyExchangeChanged(int32_t a, int32_t b, int32_t c) {
  if (CI3DScreen* top = GetTopScreen()) top->OnExchangeChanged(a, b, c);
}
void CInterface3D::SaveBottomScreenState() {
  // The state belongs to the first screen on the stack, whatever overlays lie over it.
  if (!m_Screens.empty()) m_Screens.front()->SaveState();
}

// --- frame ---

void CInterface3D::ApplyInterfaceStateBlock() {
  if (m_pDevice) m_pDevice->ApplyStateBlock(g_StateBlockTexDiffuse);
}

bool CInterface3D::Draw() {
  // Screens asked to go are removed first, so they are not drawn once more.
  PopAllScreensIfRequested();
  // Mode 1 is left out, so that an old picture does not get into the one about to be taken. The
  // backdrop goes under the top screen and the fader over both.
  if (m_BackdropMode >= 2 && m_BackdropMode <= 4 && m_pBackdrop) m_pBackdrop->Blit();
  if (CI3DScreen* top = GetTopScreen()) top->Draw();
  if (m_pFader) m_pFader->Draw(g_Visualizator);
  return true;
}

// With little video memory the picture is stored at 400 x 300, a quarter of the pixels, and
// stretched over the whole layout. The caller owns the surface.
CI3DSurface* CInterface3D::MakeBackdrop() {
  if (m_pHost->IsLowVideoMemory()) {
    auto* backdrop = new CI3DSurface(this, 0, 0, 400, 300, CI3DSurface::kStretch | CI3DSurface::kVisible, false);
    backdrop->SetRect(0, 0, kLayoutWidth, kLayoutHeight);
    return backdrop;
  }
  return new CI3DSurface(this, 0, 0, kLayoutWidth, kLayoutHeight, CI3DSurface::kVisible, true);
}

void CInterface3D::CaptureBackdrop() {
  if (m_BackdropMode == 1) {
    if (!m_pBackdrop) m_pBackdrop = MakeBackdrop();
    m_pBackdrop->GrabScreen();
    // The thumbnail is copied before the picture turns grey, so it keeps the colours.
    m_Thumbnail = m_pBackdrop->Copy(256, 192);
    m_pBackdrop->MakeGrey();
    m_BackdropMode = 2;
  } else if (m_BackdropMode == 3) {
    // The present picture is set aside for PopScreens to bring back. One place is kept for it, so
    // a picture set aside earlier is deleted.
    if (m_pBackdrop) {
      m_pBackdrop->Restore(false);
      delete m_pSavedBackdrop;
      m_pSavedBackdrop = m_pBackdrop;
    }
    m_pBackdrop = MakeBackdrop();
    m_pBackdrop->GrabScreen();
    m_BackdropMode = 4;
  }
}

void CInterface3D::DestroyBackdrops() {
  delete m_pBackdrop;
  m_pBackdrop = nullptr;
  delete m_pSavedBackdrop;
  m_pSavedBackdrop = nullptr;
}

void CInterface3D::DrawFrame() {
  m_pHost->SetDebugEntry("surface stored", std::to_string(CI3DSurface::s_StoredBytes).c_str());
  m_pHost->SetDebugEntry("surface alloc", std::to_string(CI3DSurface::s_AllocBytes).c_str());
  if (CI3DScreen* top = GetTopScreen()) {
    top->BlitSurfaces();
    top->DrawTooltips();
  }
  if (m_pScreenMessage) m_pScreenMessage->Blit();
  // The picture is taken after the screens and the message but before the chat, debug text, frame
  // rate and console, which therefore stay out of it.
  CaptureBackdrop();
  if (m_pChat && m_pHost->IsNetworkGame() && m_Screens.size() == 1) m_pChat->BlitSurfaces();
  m_pHost->DrawDebugInfo();
  ++m_FrameCount;
  const uint32_t now = m_pHost->Now();
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF9C to 100 gives 200.
  const uint32_t elapsed = now - m_FpsSampleTime;
  // The rate is averaged over more than 400 ms so that the figure can be read: 30 frames in 500 ms
  // show as 60.0. The sample restarts even while the display is off, so switching it on does not
  // average over a long past.
  if (elapsed > 400) {
    if (m_pFpsSurface) {
      char rate[32];
      std::snprintf(rate, sizeof(rate), "%.1f", double(m_FrameCount) * 1000.0 / double(elapsed));
      m_pFpsSurface->Clear();
      m_pFpsSurface->DrawText("FPS:", {0, 0, 60, 18}, 1, 0xFFFFFF, plat::kTextLeft, true);
      m_pFpsSurface->DrawText(rate, {0, 0, 60, 18}, 1, 0xFFFFFF, plat::kTextRight, true);
    }
    m_FpsSampleTime = now;
    m_FrameCount = 0;
  }
  if (m_pFpsSurface) m_pFpsSurface->Blit();
  if (m_pConsole && m_pConsole->IsOpen()) m_pConsole->Blit();
}

void CInterface3D::EnableFpsDisplay(bool on) {
  if (on && !m_pFpsSurface)
    m_pFpsSurface = new CI3DSurface(this, 730, 10, 800, 28, CI3DSurface::kColorKey | CI3DSurface::kVisible, true);
  if (!on) {
    delete m_pFpsSurface;
    m_pFpsSurface = nullptr;
  }
}

// --- text ---

plat::CFont* CInterface3D::GetFont(int index) {
  // An index out of range falls back to font 0, so the result is never null.
  if (index < 0 || index >= kFontCount) index = 0;
  return &m_Fonts[index];
}

// Measures in screen pixels, then converts to layout units, truncating. With a hook of 8 by 16,
// "abcd" is 32 by 16 pixels, or 16 by 8 units on a 1600 x 1200 screen. A null text counts as
// empty.
SI3DPoint CInterface3D::MeasureText(const char* text, int font) {
  const std::string_view view = text ? text : "";
  int width, height;
  if (m_MeasureAdvance > 0) {
    width = static_cast<int>(view.size()) * m_MeasureAdvance;
    height = m_MeasureHeight;
  } else {
    const plat::CFont& f = *GetFont(font);
    width = f.MeasureWidth(view);
    height = f.GetHeight();
  }
  ScreenToLayout(width, height);
  return {width, height};
}

// --- globals ---

CInterface3D* MakeInterface3D(IInterfaceHost* host) {
  // The earlier owner and its screens are destroyed first, so pointers to them end here.
  DestroyInterface3D();
  g_Interface3D = new CInterface3D(host);
  return g_Interface3D;
}

void DestroyInterface3D() {
  delete g_Interface3D;
  g_Interface3D = nullptr;
  // The destructor deletes remaining screens without PopAllNow, which would have cleared this
  // flag, so it is cleared here.
  g_InterfaceActive = 0;
}
