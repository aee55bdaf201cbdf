#pragma once
// A bare screen for looking at a zone: only the client world is drawn, and
// the system keys, the debug actions and the free camera take the input.
#include "interface/I3DScreen.h"

class CI3DScreenDebug : public CI3DScreen {
 public:
  static constexpr int kScreenId = 7;

  explicit CI3DScreenDebug(CInterface3D* owner) : CI3DScreen(owner) {}

  bool Draw() override;
  void CreateLayout() override;
  void Close() override;
};
