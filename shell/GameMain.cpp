#include "shell/GameMain.h"

#include <cstdio>

int GameMain(int /*argc*/, char** /*argv*/) {
  std::printf("Tessaryn: a role-playing and tactics game of floating islands.\n"
              "This build holds the engine's foundation only; there is no window or game yet.\n");
  return 0;
}
