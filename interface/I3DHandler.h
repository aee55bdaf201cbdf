#pragma once
// CI3DHandler: the receiver of the interface's mouse and keyboard messages.
// A handler that consumes a message sets its handled flag; the router clears
// the flag before each call and stops at the first handler that set it.
#include <cstdint>

class CInterface3D;

class CI3DHandler {
 public:
  explicit CI3DHandler(CInterface3D* owner) : m_pOwner(owner) {}
  CI3DHandler(const CI3DHandler&) = delete;
  CI3DHandler& operator=(const CI3DHandler&) = delete;

  // Slot order is part of the design; keep it.
  virtual ~CI3DHandler() = default;
  virtual void OnCancel() {}
  // Coordinates are screen pixels; keys is the message's key state.
  virtual void OnLButtonDown(uint32_t /*keys*/, int /*x*/, int /*y*/) {}
  virtual void OnLButtonUp(uint32_t /*keys*/, int /*x*/, int /*y*/) {}
  virtual void OnMouseMove(uint32_t /*keys*/, int /*x*/, int /*y*/) {}
  virtual void OnRButtonDown(uint32_t /*keys*/, int /*x*/, int /*y*/) {}
  virtual void OnRButtonUp(uint32_t /*keys*/, int /*x*/, int /*y*/) {}
  virtual void OnLButtonDblClk(uint32_t keys, int x, int y) { OnLButtonDown(keys, x, y); }
  virtual void OnRButtonDblClk(uint32_t keys, int x, int y) { OnRButtonDown(keys, x, y); }
  // flags: the high word of the key message's lParam (scan code in bits 0-7,
  // extended bit 8, previous-state bit 14).
  virtual void OnKeyDown(int /*key*/, int /*repeat*/, int /*flags*/) {}
  virtual void OnChar(int /*character*/, int /*repeat*/, int /*flags*/) {}
  virtual void OnKeyUp(int /*key*/, int /*repeat*/, int /*flags*/) {}
  virtual int OnMouseWheel(uint32_t /*keys*/, int /*delta*/, int /*x*/, int /*y*/) { return 0; }

  CInterface3D* m_pOwner;
  uint8_t m_Handled = 0;
};
