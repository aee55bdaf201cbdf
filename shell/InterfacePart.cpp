/*
 * Joins the interface to the rest of the game in both directions. Requests from screens go out
 * through the host to the session, sound, key bindings and window, while input and draw calls from
 * the main loop come in through the owner part and are dropped when no interface exists. The
 * cursor and the debug panel get small adapters of the same kind. CreateInterfaceOwner connects
 * the pieces, and DestroyInterfaceOwner takes them apart while the interface that the debug
 * surface was built on still exists.
 */
#include "shell/InterfacePart.h"

#include "audio/SoundManager.h"
#include "foundation/GameSettings.h"
#include "platform/Window.h"
#include "interface/I3DSurface.h"
#include "net/ChatClient.h"
#include "render/DXDirect3D.h"
#include "foundation/TextManager.h"
#include "render/Visualizator.h"
#include "screens/CampScreen.h"
#include "screens/DebugScreen.h"
#include "screens/MainMenu.h"
#include "screens/EndGameScreen.h"
#include "screens/ExchangeScreen.h"
#include "screens/MessageBox.h"
#include "screens/MissionScreen.h"
#include "screens/ScreenGlobalMap.h"
#include "screens/TownScreen.h"
#include "shell/DebugInfoSystem.h"
#include "shell/GameParts.h"
#include "shell/GameTick.h"
#include "shell/GameWindow.h"
#include "screens/TutorialScreen.h"
#include "world/KeyBindings.h"
#include "shell/MainLoop.h"
#include "world/GameSession.h"
#include "world/SessionServices.h"
#include "world/WorldClient.h"

namespace {

CShellInterfaceHost g_ShellInterfaceHost;
// Never destroyed, as the overlay it serves (its destructor releases a surface).
CInterfaceDebugInfoHost& g_DebugInfoHost = *new CInterfaceDebugInfoHost;

// None before start-up made it and after shutdown: the calls do nothing.
CInterface3D* Owner() { return g_Interface3D; }

}  // namespace

// The leading :: reaches the free function; without it the method would call itself without end.
void CShellInterfaceHost::PumpMessages() { ::PumpMessages(); }
void CShellInterfaceHost::PresentFrame(bool flip, bool drawInterface) { ::PresentFrame(flip, drawInterface); }
bool CShellInterfaceHost::IsNetworkGame() { return g_GameSession.IsNetworkGame(); }
bool CShellInterfaceHost::IsChatLinkActive() { return g_pChatClient && g_pChatClient->m_State == CCSClient::kActive; }
bool CShellInterfaceHost::IsPaused() { return g_GameSession.IsPaused(); }
void CShellInterfaceHost::SetPaused(bool paused) { g_GameSession.SetPaused(paused ? 1 : 0); }
void CShellInterfaceHost::ClearModalFlag() { g_GameSession.m_Busy = 0; }
void CShellInterfaceHost::LeaveNetworkGame() {
  g_GameSession.CloseNetwork();
  g_GameSession.RequestMainMenu();
}
bool CShellInterfaceHost::IsLowVideoMemory() { return g_LowVideoMemory; }
// The same clock GameTick reads, so interface times and tick times can be compared.
uint32_t CShellInterfaceHost::Now() { return GameParts().clock(); }
// The table is indexed by scan code, so one outside 0 to kKeyBindingCount - 1 gives -1 without
// touching it.
int CShellInterfaceHost::KeyAction(int scanCode) {
  return scanCode >= 0 && scanCode < kKeyBindingCount ? g_KeyBindings[scanCode] : -1;
}
const char* CShellInterfaceHost::KeyNameOfAction(int actionId) { return FindKeyBinding(actionId); }
void CShellInterfaceHost::LoadKeyBindings() { ::LoadKeyBindings(); }
void CShellInterfaceHost::SaveKeyBindings() { ::SaveKeyBindings(); }
CTextReader* CShellInterfaceHost::GetTexts() { return g_WorldClient.GetTextManager(); }
CString CShellInterfaceHost::GetWorkPath() { return g_GameSession.GetWorkPath(); }
void CShellInterfaceHost::ConsolePrint(const char* text) { SessionServices().ConsolePrint(text); }
void CShellInterfaceHost::SetDebugEntry(const char* name, const char* text) { g_DebugInfoSystem.SetEntry(name, text); }
void CShellInterfaceHost::DrawDebugInfo() { g_DebugInfoSystem.Update(); }
void CShellInterfaceHost::SetDebugInfoRect(const SI3DRect& r) {
  g_DebugInfoSystem.SetRect({r.left, r.top, r.right, r.bottom});
}
int CShellInterfaceHost::PlaySound(const char* name, bool loop) {
  CSoundManager* sound = g_WorldClient.GetSound();
  return sound ? sound->PlaySound(name, 1000, 100, 0, loop ? 1 : 0, 0, 0, 0) : -1;
}
void CShellInterfaceHost::StopSound(int handle) {
  if (CSoundManager* sound = g_WorldClient.GetSound()) sound->StopSound(handle);
}

void CShellInterfaceHost::SetCursorShape(int shape) {
  if (g_Cursor) g_Cursor->SetShape(shape);
}
void CShellInterfaceHost::GetCursorPosition(int& x, int& y) {
  // Both start at 0, so the caller gets defined values even with no cursor.
  x = y = 0;
  if (g_Cursor) g_Cursor->GetPointedPosition(x, y);
}

// False while the window is closed, as g_hWnd is null then; x and y are left untouched in that
// case.
bool CWindowPointer::GetPosition(int& x, int& y) { return g_hWnd && g_hWnd->GetPointerPosition(x, y); }
void CWindowPointer::SetPosition(int x, int y) {
  if (g_hWnd) g_hWnd->WarpPointer(x, y);
}

namespace {

CWindowPointer g_WindowPointer;

void LoadCursorShapes(CDXDirectDraw* directDraw) {
  g_Cursor->LoadShapes(directDraw, g_GameSettings.m_FPSIndependentCursor != 0, false,
                       g_GameSettings.m_DrawingTarget == 0);
}

}  // namespace

void CreateCursor(CDXDirect3D* device) {
  MakeCursor();
  g_Cursor->m_pPointer = &g_WindowPointer;
  // Looks the renderer up at each query, so the answer follows it being made, deactivated or
  // removed after the cursor.
  g_Cursor->m_ReadyQuery = [] { return g_Visualizator && g_Visualizator->IsActive(); };
  LoadCursorShapes(device);
}

void ReloadCursor() {
  if (!g_Cursor) return;
  // The cursor object stays and only its shapes are loaded again; with no renderer the device
  // passed is null.
  g_Cursor->Shutdown();
  LoadCursorShapes(g_Visualizator ? g_Visualizator->GetDevice() : nullptr);
}

void DestroyGameCursor() {
  if (!g_Cursor) return;
  g_Cursor->Shutdown();
  DestroyCursor();
}

void CInterfaceOwnerPart::OnKeyDown(int key, int repeat, int flags) {
  if (Owner()) Owner()->OnKeyDown(key, repeat, flags);
}
void CInterfaceOwnerPart::OnKeyUp(int key, int repeat, int flags) {
  if (Owner()) Owner()->OnKeyUp(key, repeat, flags);
}
void CInterfaceOwnerPart::OnChar(int character, int repeat, int flags) {
  if (Owner()) Owner()->OnChar(character, repeat, flags);
}
// Coordinates are cast to signed here and in the other mouse calls, so 0xFFFFFFFF arrives as -1, a
// point left of or above the origin.
void CInterfaceOwnerPart::OnMouseMove(unsigned keys, unsigned x, unsigned y) {
  if (Owner()) Owner()->OnMouseMove(keys, int(x), int(y));
}
void CInterfaceOwnerPart::OnLButtonDown(unsigned keys, unsigned x, unsigned y) {
  if (Owner()) Owner()->OnLButtonDown(keys, int(x), int(y));
}
void CInterfaceOwnerPart::OnLButtonUp(unsigned keys, unsigned x, unsigned y) {
  if (Owner()) Owner()->OnLButtonUp(keys, int(x), int(y));
}
void CInterfaceOwnerPart::OnLButtonDblClk(unsigned keys, unsigned x, unsigned y) {
  if (Owner()) Owner()->OnLButtonDblClk(keys, int(x), int(y));
}
void CInterfaceOwnerPart::OnRButtonDown(unsigned keys, unsigned x, unsigned y) {
  if (Owner()) Owner()->OnRButtonDown(keys, int(x), int(y));
}
void CInterfaceOwnerPart::OnRButtonUp(unsigned keys, unsigned x, unsigned y) {
  if (Owner()) Owner()->OnRButtonUp(keys, int(x), int(y));
}
void CInterfaceOwnerPart::OnRButtonDblClk(unsigned keys, unsigned x, unsigned y) {
  if (Owner()) Owner()->OnRButtonDblClk(keys, int(x), int(y));
}
// Only the low 16 bits carry the distance: 0xFF88 becomes -120, one notch towards the player,
// where a plain cast to int would give 65416.
void CInterfaceOwnerPart::OnMouseWheel(unsigned keys, unsigned distance, unsigned x, unsigned y) {
  // The wheel word is signed: 120 a notch, negative towards the player.
  if (Owner()) Owner()->OnMouseWheel(keys, static_cast<int16_t>(distance & 0xFFFFu), int(x), int(y));
}
void CInterfaceOwnerPart::PopScreens() {
  if (Owner()) Owner()->PopScreens();
}
void CInterfaceOwnerPart::PopAllScreensIfRequested() {
  if (Owner()) Owner()->PopAllScreensIfRequested();
}
void CInterfaceOwnerPart::CancelInput() {
  if (Owner()) Owner()->CancelInput();
}
bool CInterfaceOwnerPart::HasScreen() { return Owner() && Owner()->GetTopScreen() != nullptr; }
// Answers from the global switch alone, so it can be true while no interface exists; Draw and
// DrawFrame then do nothing.
bool CInterfaceOwnerPart::IsDrawingEnabled() { return g_InterfaceActive != 0; }
void CInterfaceOwnerPart::Draw() {
  if (Owner()) Owner()->Draw();
}
void CInterfaceOwnerPart::DrawFrame() {
  if (Owner()) Owner()->DrawFrame();
}

CInterfaceDebugInfoHost::~CInterfaceDebugInfoHost() { Release(); }

// Without an interface the base class supplies the size, so the panel has one before the interface
// is made and after it goes.
int32_t CInterfaceDebugInfoHost::GetScreenWidth() const {
  return g_Interface3D ? g_Interface3D->GetScreenWidth() : CDebugInfoHost::GetScreenWidth();
}

int32_t CInterfaceDebugInfoHost::GetScreenHeight() const {
  return g_Interface3D ? g_Interface3D->GetScreenHeight() : CDebugInfoHost::GetScreenHeight();
}

SDebugInfoRect CInterfaceDebugInfoHost::LayoutToScreen(const SDebugInfoRect& r) const {
  // The owner's conversion changes an SI3DRect in place, so the edges are copied over and back;
  // the caller's rectangle stays as it was.
  if (!g_Interface3D) return CDebugInfoHost::LayoutToScreen(r);
  SI3DRect rect{r.left, r.top, r.right, r.bottom};
  g_Interface3D->LayoutToScreenRect(rect);
  return {rect.left, rect.top, rect.right, rect.bottom};
}

SDebugInfoRect CInterfaceDebugInfoHost::ScreenToLayout(const SDebugInfoRect& r) const {
  if (!g_Interface3D) return CDebugInfoHost::ScreenToLayout(r);
  SI3DRect rect{r.left, r.top, r.right, r.bottom};
  g_Interface3D->ScreenToLayoutRect(rect);
  return {rect.left, rect.top, rect.right, rect.bottom};
}

void CInterfaceDebugInfoHost::DrawSurface(const plat::SPixelBuffer& pixels, const SDebugInfoRect& panelRect) {
  // No base class fallback here: the surface is built on the interface, so without one the pixels
  // are dropped.
  if (!g_Interface3D) return;
  // One surface of the panel's size, made again when the size changes.
  if (!m_pSurface || m_pSurface->GetWidth() != pixels.width || m_pSurface->GetHeight() != pixels.height) {
    // The old surface is freed first, as the pointer is about to be overwritten. Repeated draws of
    // one size skip this, reuse the surface and only copy the pixels.
    Release();
    m_pSurface = new CI3DSurface(g_Interface3D, 0, 0, pixels.width, pixels.height, 0, false);
  }
  m_pSurface->CopyPixels(pixels);
  // Right and bottom come from the pixel size, not from the panel's far edges: a buffer 200 wide
  // at left 10 ends at 210. The rectangle thus matches the surface one to one.
  m_pSurface->m_ScreenRect = {panelRect.left, panelRect.top, panelRect.left + pixels.width,
                              panelRect.top + pixels.height};
  m_pSurface->Blit();
}

// Deleting null does nothing and the pointer is cleared, so this can run from both the shutdown
// and the destructor.
void CInterfaceDebugInfoHost::Release() {
  delete m_pSurface;
  m_pSurface = nullptr;
}

void CShellInterfaceHost::RequestQuit(int code) { ::RequestQuit(code); }

CI3DScreen* MakeScreenById(CInterface3D& owner, int id) {
  switch (id) {
    case CInterface3D::kDisconnectBoxId:
      return new CI3DScreenMessageBox(&owner, "disconnect", "disconnect_msg", id, CI3DScreenMessageBox::kOkButton,
                                      plat::kTextCenter);
    case CI3DScreenMainMenu::kScreenId: return new CI3DScreenMainMenu(&owner);
    case CI3DScreenDebug::kScreenId: return new CI3DScreenDebug(&owner);
    case CI3DScreenMission::kScreenId: return new CI3DScreenMission(&owner);
    case CI3DScreenBase::kScreenId: return new CI3DScreenBase(&owner);
    case CI3DScreenGlobalMap::kScreenId: return new CI3DScreenGlobalMap(&owner);
    case CI3DScreenCamp::kScreenId: return new CI3DScreenCamp(&owner, false);
    case CI3DScreenEndGame::kScreenId: return new CI3DScreenEndGame(&owner, 0, "Crdt");
    case CI3DScreenExchange::kScreenId: return new CI3DScreenExchange(&owner);
    default: return nullptr;
  }
}

void CreateInterfaceOwner(CDXDirect3D* device) {
  // Must come first: the lines below write through g_Interface3D, which it makes.
  MakeInterface3D(&g_ShellInterfaceHost);
  // Both factories are in place before Create, so a screen asked for during it can be made.
  g_Interface3D->m_ScreenFactory = &MakeScreenById;
  // The mission screen sets the tick's step for its fast mode.
  g_SetMissionTickLength = [](int32_t milliseconds) { g_SegmentLength = milliseconds; };
  g_Interface3D->m_TutorialFactory = &MakeTutorialScreen;
  g_Interface3D->Create(device);
  g_DebugInfoSystem.Create(&g_DebugInfoHost);
}

void DestroyInterfaceOwner() {
  if (!g_Interface3D) return;
  g_Interface3D->Shutdown();
  g_DebugInfoSystem.ReleaseSurfaces();
  // Must precede DestroyInterface3D, because the surface was built on the interface. The host
  // itself is never destroyed, so its destructor does not do this.
  g_DebugInfoHost.Release();
  DestroyInterface3D();
}
