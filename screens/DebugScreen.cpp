#include "screens/DebugScreen.h"

#include "foundation/Quaternion.h"
#include "interface/I3DHandlers.h"
#include "render/Camera.h"
#include "world/GameSession.h"
#include "world/WorldClient.h"

void CI3DScreenDebug::CreateLayout() {
  AddHandler(new CI3DHandlerSystemKeys(m_pOwner));
  AddHandler(new CI3DHandlerDebugActions(m_pOwner));
  AddHandler(new CI3DHandlerNewCamera(m_pOwner));
  CCamera* camera = g_WorldClient.GetCamera();
  if (!camera) return;
  // Free: the camera follows its rules and the camera handler.
  camera->m_Flags &= ~CCamera::kFixed;
  camera->SetLookAtPoint({30, 30, 0});
  camera->SetOrientation(QuaternionFromAxisAngle({1, 0, 0}, 3.14159265f / 180 * 225));
}

bool CI3DScreenDebug::Draw() {
  // The zone alone: nothing of the interface is drawn.
  g_GameSession.DrawWorld();
  return true;
}

void CI3DScreenDebug::Close() {
  if (CCamera* camera = g_WorldClient.GetCamera()) camera->m_Flags |= CCamera::kFixed;
}
