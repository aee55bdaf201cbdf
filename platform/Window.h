#pragma once
// The game window.

namespace plat {

class CWindow {
 public:
  CWindow() = default;
  ~CWindow();
  CWindow(const CWindow&) = delete;
  CWindow& operator=(const CWindow&) = delete;

  // Opens a hidden window of the client size at the top-left of the display.
  // Without a display (no X or Wayland server) the video system falls back to
  // drawing offscreen. False when no window can be made.
  bool Create(const char* title, int width, int height, bool openGL = false);
  void Show();
  void Minimize();
  void Restore();
  bool IsMinimized() const;
  // Restores the window when it is minimised and raises it above the others,
  // asking the window system for the input focus (which it may refuse).
  void BringToFront();
  // The pointer of the window system is never drawn over the game window; the
  // game draws its own.
  void HideSystemCursor();
  // The pointer in client pixels; false when the window has no pointer.
  bool GetPointerPosition(int& x, int& y) const;
  // Puts the pointer at a client point.
  void WarpPointer(int x, int y);
  // Keeps the pointer inside the window (the game pins it while dragging).
  void PinPointer(bool pinned);
  void Close();
  bool IsOpen() const { return m_Window != nullptr; }
  // The SDL window, for the renderer.
  void* GetNativeHandle() const { return m_Window; }

 private:
  void* m_Window = nullptr;
  bool m_VideoStarted = false;
};

}  // namespace plat
