#pragma once
// The mouse device of the game window. Its state is never read (the mouse
// reaches the game through window messages), but the game makes it at
// start-up and acquires it while the window is active; every failure is fatal.
#include <memory>

#include "foundation/ObjectBase.h"
#include "platform/InputDevice.h"

class CInputManager : public CRefCount {
 public:
  CInputManager() = default;
  ~CInputManager() override;

  // Makes the input-device object and the system mouse for the window
  // (standard mouse format, non-exclusive and in the background) and acquires
  // it. True on success; a failure is fatal.
  bool Create(plat::CWindow* window, void* instance);
  // Acquires (a failure is fatal) or unacquires the mouse; false when there is
  // no mouse device.
  bool SetAcquired(bool acquire);
  // Unacquires and lets go of the mouse, then of the input-device object.
  // (The counted base's Release drops a reference, so this has its own name.)
  void ReleaseDevices();

  bool HasMouse() const { return m_Mouse != nullptr; }
  bool IsMouseAcquired() const { return m_Mouse && m_Mouse->IsAcquired(); }

 private:
  std::unique_ptr<plat::CInputSystem> m_DirectInput;
  std::unique_ptr<plat::CMouseDevice> m_Mouse;
};

// The input manager of the game, made empty at start-up and let go at shutdown.
extern CPtr<CInputManager>& g_InputManager;
