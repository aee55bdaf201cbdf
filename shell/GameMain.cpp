#include "shell/GameMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Events.h"
#include "shell/GameParts.h"
#include "shell/GameTick.h"
#include "shell/GameWindow.h"
#include "shell/MainLoop.h"
#include "shell/StandInGame.h"

namespace {

// Client size until the settings record supplies VideoResolution.
constexpr int kDefaultWidth = 800;
constexpr int kDefaultHeight = 600;

// "-ticks_N": run N ticks, then quit with 0, drawing unpaced. For unattended runs.
std::uint32_t ParseTickLimit(int argc, char** argv) {
  std::uint32_t limit = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-ticks_", 7) == 0) limit = static_cast<std::uint32_t>(std::strtoul(argv[i] + 7, nullptr, 10));
  }
  return limit;
}

}  // namespace

int GameMain(int argc, char** argv) {
  g_TickLimit = ParseTickLimit(argc, argv);
  std::printf("Tessaryn: a role-playing and tactics game of floating islands.\n"
              "The worlds, renderer and interface are stand-ins; the window shows nothing yet.%s\n",
              g_TickLimit ? "" : " Close the window or press Alt+F4 to quit.");
  std::fflush(stdout);

  SStandInGame standIns;
  standIns.renderer.pacing = g_TickLimit == 0;
  standIns.Install();
  ResetGameTick();
  plat::MessageQueue().Clear();

  if (!CreateGameWindow(kDefaultWidth, kDefaultHeight)) {
    ResetGameParts();
    return 0;
  }
  int exitCode = RunMainLoopGuarded();
  DestroyGameWindow();
  std::printf("Tessaryn: %llu server and %llu client segments run.\n",
              static_cast<unsigned long long>(standIns.serverWorld.segments),
              static_cast<unsigned long long>(standIns.clientWorld.segments));
  ResetGameParts();
  g_TickLimit = 0;
  return exitCode;
}
