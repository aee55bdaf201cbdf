#pragma once
// Screens over a game session: the session fixture's work folder and rule
// archives, a fresh interface owner on a scripted host, and a probe screen
// below the screen under test that logs the result it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/interface/InterfaceHarness.h"
#include "tests/world/GameSessionFixture.h"

class SessionScreenTest : public GameSessionTest {
 protected:
  void SetUp() override {
    GameSessionTest::SetUp();
    MakeInterface3D(&host);
    g_Interface3D->SetScreenSize(800, 600);
    below = new itest::CProbeScreen(g_Interface3D, "below");
    g_Interface3D->PushScreen(below, false, false);
  }
  void TearDown() override {
    DestroyInterface3D();
    itest::ProbeLog().clear();
    GameSessionTest::TearDown();
  }
  // Requested pops run, then the top screen's frame update.
  static void Frame() {
    g_Interface3D->PopScreens();
    if (CI3DScreen* top = g_Interface3D->GetTopScreen()) top->Update();
  }
  static CI3DScreen* Top() { return g_Interface3D->GetTopScreen(); }
  static void Key(int key, int scan) { g_Interface3D->OnKeyDown(key, 1, scan); }
  // The screen below got this result.
  static bool BelowGot(int result) {
    const std::string line = "below child closed " + std::to_string(result);
    return std::find(itest::ProbeLog().begin(), itest::ProbeLog().end(), line) != itest::ProbeLog().end();
  }

  itest::CFakeHost host;
  itest::CProbeScreen* below = nullptr;
};
