#pragma once
// STAND-IN until the game screens land: every screen id without its own
// screen yet gets one without a layout that draws the world behind it, as the
// screens do: the session draws the client world, then the depth buffer is
// cleared for the interface.
#include "interface/StandInScreen.h"

class CDXDirect3D;

class CWorldStandInScreen : public CI3DStandInScreen {
 public:
  CWorldStandInScreen(CInterface3D* owner, int id, CDXDirect3D* device);
  bool Draw() override;

 private:
  CDXDirect3D* m_pDevice;
};

// Makes the interface owner build the screens that are built and a stand-in
// for every other screen id.
void InstallStandInScreens(CDXDirect3D* device);
