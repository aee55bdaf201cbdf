#pragma once
// The game as a user runs it, in this process: the sample content written
// into a folder of its own, the product key and the window's size and colour
// depth in a private settings store, and the real start-up with the
// arguments. The hook sees every main-loop tick.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "foundation/GameSettings.h"
#include "objects/Unit.h"
#include "platform/Registry.h"
#include "platform/TempFolder.h"
#include "shell/GameMain.h"
#include "shell/MainLoop.h"
#include "tools/SampleContent.h"
#include "world/WorldServer.h"

// The window the game opens: its size and colour depth.
struct SSampleGameDisplay {
  int width = 800, height = 600;
  std::uint32_t bits = 32;
};

// The game's exit code, or -1 when it could not be started. `prepare` may
// write further files into the game's folder and settings into the store
// before the start.
inline int RunSampleGame(std::vector<std::string> args, const std::function<void(std::uint32_t)>& hook,
                         const std::function<void(const std::string&)>& prepare = {},
                         const SSampleGameDisplay& display = {}) {
  plat::TempFolder folder("samplegame");
  const std::string work = folder / "game";
  std::string error;
  if (!WriteSampleContent(work, &error)) {
    std::fprintf(stderr, "the sample content: %s\n", error.c_str());
    return -1;
  }
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = oldConfig ? oldConfig : "";
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  const std::string general = std::string(g_ProductKeyPath) + "\\General Settings";
  const std::string resolution = std::to_string(display.width) + "x" + std::to_string(display.height);
  plat::RegCreateKey(g_ProductKeyPath);
  plat::RegCreateKey(general);
  plat::RegSetValue(general, "VideoResolution", plat::kRegString, resolution.c_str(), resolution.size() + 1);
  plat::RegSetValue(general, "VideoColorDepthInBits", plat::kRegDword, &display.bits, sizeof display.bits);
  if (prepare) prepare(work);

  args.insert(args.begin(), "tessaryn");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  SetMainLoopTickHook(hook);
  char oldFolder[4096] = {};
  const bool moved = ::getcwd(oldFolder, sizeof oldFolder) && ::chdir(work.c_str()) == 0;
  const int code = moved ? GameMain(static_cast<int>(args.size()), argv.data()) : -1;
  if (moved && ::chdir(oldFolder) != 0) std::fprintf(stderr, "cannot return to %s\n", oldFolder);
  SetMainLoopTickHook(nullptr);
  if (savedConfig.empty())
    ::unsetenv("XDG_CONFIG_HOME");
  else
    ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  return code;
}

// Beasts in rings around the first hero of the server's zone.
inline void AddUnitsAroundHero(int count) {
  const CUnit* hero = nullptr;
  for (const auto& entry : g_WorldServer.m_AllObjects.GetMap())
    if (auto* unit = dynamic_cast<CUnit*>(entry.second); unit && unit->GetPlayer()) hero = unit;
  if (!hero) return;
  for (int i = 0; i < count; ++i) {
    const float angle = float(i) * 6.2831853f / 10.0f, radius = 3.0f + 1.5f * float(i / 10);
    const Vec3 at = {hero->m_Position.x + radius * std::cos(angle), hero->m_Position.y + radius * std::sin(angle),
                     hero->m_Position.z};
    if (CUnit* unit = g_WorldServer.CreateSingleHero(900000 + i, "Beast", "", at)) g_WorldServer.ActivateObject(unit);
  }
}
