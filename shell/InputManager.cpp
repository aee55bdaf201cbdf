/*
 * Builds and tears down the mouse device in dependency order: the input object comes first because
 * it makes the mouse, and it goes last. A negative result code counts as failure at each step of
 * Create.
 */
#include "shell/InputManager.h"

#include "foundation/FatalError.h"

// Never destroyed: a manager still held at exit would let its devices go
// after the platform's tables are gone; shutdown releases it.
CPtr<CInputManager>& g_InputManager = *new CPtr<CInputManager>;

CInputManager::~CInputManager() { ReleaseDevices(); }

bool CInputManager::Create(plat::CWindow* window, void* /*instance: no module handle here*/) {
  // Lets go of devices from an earlier Create, so calling it again starts afresh.
  ReleaseDevices();
  int32_t result = plat::CInputSystem::Create(m_DirectInput);
  if (result < 0) FatalDXError(result, "Can't create direct input object\n");
  result = m_DirectInput->CreateSystemMouse(m_Mouse);
  if (result < 0) FatalDXError(result, "Can't create direct input device for mouse\n");
  result = m_Mouse->SetStandardMouseFormat();
  if (result < 0) FatalDXError(result, "Can't set data format for mouse device\n");
  result = m_Mouse->SetCooperativeLevel(window, plat::kInputNonExclusive | plat::kInputBackground);
  if (result < 0) FatalDXError(result, "Can't set cooperative level for mouse device\n");
  result = m_Mouse->Acquire();
  if (result < 0) FatalDXError(result, "Can't acquire mouse device\n");
  return true;
}

bool CInputManager::SetAcquired(bool acquire) {
  if (!m_Mouse) return false;
  if (acquire) {
    const int32_t result = m_Mouse->Acquire();
    if (result < 0) FatalDXError(result, "Can't acquire mouse device\n");
  } else {
    m_Mouse->Unacquire();
  }
  return true;
}

void CInputManager::ReleaseDevices() {
  if (m_Mouse) {
    // The mouse is given up before its device is destroyed; with no mouse this is skipped, so a
    // second call does nothing.
    m_Mouse->Unacquire();
    m_Mouse.reset();
  }
  m_DirectInput.reset();
}
