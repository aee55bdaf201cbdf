#pragma once
// The controls' tests: an interface test with a renderer whose last frame
// time the case sets (the time step of held arrows, tool tips and faders).
#include "render/Visualizator.h"
#include "tests/interface/InterfaceHarness.h"

namespace itest {

class CFrameClock : public CVisualizatorD3D {
 public:
  void SetFrameTime(uint32_t milliseconds) { m_LastFrameTime = milliseconds; }
};

class ControlsTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    clock = new CFrameClock;
    g_Visualizator = clock;
    game = Screen("game");
    owner().SetScreen(game);
  }
  void TearDown() override {
    InterfaceTest::TearDown();
    DestroyVisualizator();
  }
  // Owned by the screen from here on.
  template <class T>
  T* Place(T* child) {
    game->AddChild(child);
    return child;
  }

  CFrameClock* clock = nullptr;
  CProbeScreen* game = nullptr;
};

}  // namespace itest
