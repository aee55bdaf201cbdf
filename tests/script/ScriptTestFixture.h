#pragma once
// A zone script over the recording world, with player 0.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ScriptTestWorld.h"

class ScriptFixture : public testing::Test {
 protected:
  ScriptFixture() {
    world.scripts.push_back(&script);
    world.AddPlayer(0);
  }

  // Compiles, failing the test with the error record when it does not.
  void Load(const CString& text) { ASSERT_TRUE(script.Compile(text, "test")) << script.FormatError(); }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) script.RunThreads();
  }
  // What ConsoleFloat and ConsoleString printed since the last call.
  std::vector<CString> Printed() {
    std::vector<CString> out;
    for (const CString& line : world.calls)
      if (line.rfind("Console ", 0) == 0) out.push_back(line.substr(8));
    world.calls.clear();
    return out;
  }

  CScriptTestWorld world;
  CScript script{world, "zone"};
};
