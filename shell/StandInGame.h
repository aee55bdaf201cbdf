#pragma once
// Stand-in for the interface owner, so that the window, the message loop and
// the tick run before it exists. It is replaced by the real part when built.
#include "shell/GameParts.h"

// Stands in for the interface owner: one screen that draws nothing.
class CStandInInterfaceOwner : public IInterfaceOwnerPart {
 public:
  bool HasScreen() override { return true; }
};

struct SStandInGame {
  CStandInInterfaceOwner interfaceOwner;

  // Puts these parts into GameParts(); the others keep their idle defaults.
  void Install();
};
