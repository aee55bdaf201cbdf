#pragma once
// STAND-IN until the game screens land: every screen id but the mission's gets a screen without
// a layout that draws the world behind it, as the screens do: the session
// draws the client world, then the depth buffer is cleared for the interface.
// The main menu's (id 2) also sets the terrain's edge fade to 6.0 and puts
// the camera at the start of "MainMenu.cam" while it is shown.
#include "interface/StandInScreen.h"

class CDXDirect3D;

class CWorldStandInScreen : public CI3DStandInScreen {
 public:
  static constexpr int kMainMenuId = 2;
  static constexpr float kMainMenuEdgeFade = 6.0f;

  CWorldStandInScreen(CInterface3D* owner, int id, CDXDirect3D* device);
  bool Draw() override;
  void Close() override;

 private:
  CDXDirect3D* m_pDevice;
  float m_SavedEdgeFade = -1;  // the fade before the menu; below 0: none kept
};

// Makes the interface owner build these for every screen id.
void InstallStandInScreens(CDXDirect3D* device);
