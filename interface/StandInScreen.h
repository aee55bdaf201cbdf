#pragma once
// Stand-in for a screen of the server's screen ids whose own screen is not
// built yet: it keeps its id and draws nothing, so the world's clear colour
// shows as before.
#include "interface/I3DScreen.h"

class CI3DStandInScreen : public CI3DScreen {
 public:
  CI3DStandInScreen(CInterface3D* owner, int id) : CI3DScreen(owner), m_Id(id) {}
  int m_Id;
};
