#include "shell/StandInScreens.h"

#include "interface/Interface3D.h"
#include "render/Camera.h"
#include "render/DXDirect3D.h"
#include "screens/MissionScreen.h"
#include "shell/GameTick.h"
#include "shell/InterfacePart.h"
#include "world/GameSession.h"
#include "world/WorldClient.h"

CWorldStandInScreen::CWorldStandInScreen(CInterface3D* owner, int id, CDXDirect3D* device)
    : CI3DStandInScreen(owner, id), m_pDevice(device) {
  // A game zone's camera is no longer on the menu's path.
  if (CCamera* camera = g_WorldClient.GetCamera()) camera->m_Flags &= ~CCamera::kOnPath;
}

bool CWorldStandInScreen::Draw() {
  g_GameSession.DrawWorld();
  // The interface draws over the world: nothing of it may hide behind the
  // world's depths. A failure is fatal in the device.
  if (m_pDevice) m_pDevice->Clear(0, nullptr, plat::kClearZBuffer, 0, 1.0f, 0);
  return CI3DStandInScreen::Draw();
}

void InstallStandInScreens(CDXDirect3D* device) {
  if (!g_Interface3D) return;
  // The mission screen sets the tick's step for its fast mode.
  g_SetMissionTickLength = [](int32_t milliseconds) { g_SegmentLength = milliseconds; };
  g_Interface3D->m_ScreenFactory = [device](CInterface3D& owner, int id) -> CI3DScreen* {
    if (CI3DScreen* screen = MakeScreenById(owner, id)) return screen;
    return new CWorldStandInScreen(&owner, id, device);
  };
}
