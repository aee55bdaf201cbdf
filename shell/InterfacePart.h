#pragma once
// The interface owner in the game: what it asks of the shell and the session
// (IInterfaceHost), and the main loop's view of it (IInterfaceOwnerPart).
#include "interface/I3DCursor.h"
#include "interface/Interface3D.h"
#include "shell/DebugInfoSystem.h"
#include "shell/GameParts.h"

class CDXDirect3D;
class CI3DScreen;
class CI3DSurface;

class CShellInterfaceHost : public IInterfaceHost {
 public:
  void PumpMessages() override;
  void PresentFrame(bool flip, bool drawInterface) override;
  bool IsNetworkGame() override;
  bool IsChatLinkActive() override;
  bool IsPaused() override;
  void SetPaused(bool paused) override;
  void ClearModalFlag() override;
  void LeaveNetworkGame() override;
  bool IsLowVideoMemory() override;
  uint32_t Now() override;
  int KeyAction(int scanCode) override;
  const char* KeyNameOfAction(int actionId) override;
  void LoadKeyBindings() override;
  void SaveKeyBindings() override;
  CTextReader* GetTexts() override;
  CString GetWorkPath() override;
  void ConsolePrint(const char* text) override;
  void SetDebugEntry(const char* name, const char* text) override;
  void DrawDebugInfo() override;
  void SetDebugInfoRect(const SI3DRect& layoutRect) override;
  int PlaySound(const char* name, bool loop) override;
  void StopSound(int handle) override;
  void RequestQuit(int code) override;
  void SetCursorShape(int shape) override;
  void GetCursorPosition(int& x, int& y) override;
};

// The window's pointer for the software cursor.
class CWindowPointer : public ICursorPointer {
 public:
  bool GetPosition(int& x, int& y) override;
  void SetPosition(int x, int y) override;
};

// The debug information panel on the interface owner: its screen, its
// layout and a surface that shows the panel's pixels.
class CInterfaceDebugInfoHost : public CDebugInfoHost {
 public:
  ~CInterfaceDebugInfoHost() override;
  int32_t GetScreenWidth() const override;
  int32_t GetScreenHeight() const override;
  SDebugInfoRect LayoutToScreen(const SDebugInfoRect& rect) const override;
  SDebugInfoRect ScreenToLayout(const SDebugInfoRect& rect) const override;
  void DrawSurface(const plat::SPixelBuffer& pixels, const SDebugInfoRect& panelRect) override;
  // Drops the surface (before the owner goes).
  void Release();

 private:
  CI3DSurface* m_pSurface = nullptr;
};

// Forwards the main loop's calls to g_Interface3D.
class CInterfaceOwnerPart : public IInterfaceOwnerPart {
 public:
  void OnKeyDown(int key, int repeat, int flags) override;
  void OnKeyUp(int key, int repeat, int flags) override;
  void OnChar(int character, int repeat, int flags) override;
  void OnMouseMove(unsigned keys, unsigned x, unsigned y) override;
  void OnLButtonDown(unsigned keys, unsigned x, unsigned y) override;
  void OnLButtonUp(unsigned keys, unsigned x, unsigned y) override;
  void OnLButtonDblClk(unsigned keys, unsigned x, unsigned y) override;
  void OnRButtonDown(unsigned keys, unsigned x, unsigned y) override;
  void OnRButtonUp(unsigned keys, unsigned x, unsigned y) override;
  void OnRButtonDblClk(unsigned keys, unsigned x, unsigned y) override;
  void OnMouseWheel(unsigned keys, unsigned distance, unsigned x, unsigned y) override;
  void PopScreens() override;
  void PopAllScreensIfRequested() override;
  void CancelInput() override;
  bool HasScreen() override;
  bool IsDrawingEnabled() override;
  void Draw() override;
  void DrawFrame() override;
};

// Makes g_Cursor and loads its shapes with the settings' thread and drawing target.
void CreateCursor(CDXDirect3D* device);
// The settings' cursor reload after the window came back.
void ReloadCursor();
void DestroyGameCursor();

// The screens the owner makes by id (the disconnect box too); null for an id
// that names no screen.
CI3DScreen* MakeScreenById(CInterface3D& owner, int id);
// Makes g_Interface3D on the shell's host and creates it on the device.
void CreateInterfaceOwner(CDXDirect3D* device);
// Shuts it down and destroys it.
void DestroyInterfaceOwner();
