// The sample content: how long the sample builder takes and how large the
// tree is; the game's start from process start-up to the main-menu zone
// stepping (one tick); and the same with a new game, whose difference is the
// zone change into zone1.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/GameSettings.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/TempFolder.h"
#include "shell/GameMain.h"
#include "tools/SampleContent.h"

namespace {

void BM_SampleBuilder(benchmark::State& state) {
  plat::TempFolder folder("sample-bench");
  std::string error;
  for (auto _ : state)
    if (!WriteSampleContent(folder / "tree", &error)) state.SkipWithError(error.c_str());
  double files = 0, bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "tree")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    bytes += double(entry.file_size());
  }
  state.counters["files"] = files;
  state.counters["bytes"] = bytes;
}
BENCHMARK(BM_SampleBuilder)->Unit(benchmark::kMillisecond);

// A sample tree as the game's work folder, the settings store in a folder of
// its own with the product key.
class CGameFolder {
 public:
  CGameFolder() {
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    std::string error;
    ok = WriteSampleContent(folder / "game", &error) && plat::RegCreateKey(g_ProductKeyPath);
    plat::SetWorkPath(folder / "game/");
    plat::ClearPathCache();
  }
  ~CGameFolder() {
    plat::SetWorkPath("");
    plat::ClearPathCache();
  }
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "tessaryn");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    g_GameSettings = CGameSettings();
    return GameMain(int(args.size()), argv.data());
  }
  plat::TempFolder folder{"game-bench"};
  bool ok = false;
};

// Start-up, the main-menu zone loaded and stepped once, shutdown.
void BM_StartToMainMenu(benchmark::State& state) {
  CGameFolder game;
  if (!game.ok) state.SkipWithError("no sample tree");
  for (auto _ : state)
    if (game.Run({"-ticks_1"}) != 0) state.SkipWithError("the game failed");
}
BENCHMARK(BM_StartToMainMenu)->Unit(benchmark::kMillisecond);

// The same run with a new game after the first tick: the zone change from the
// main menu into zone1 is the difference to BM_StartToMainMenu.
void BM_StartAndNewGameInZone1(benchmark::State& state) {
  CGameFolder game;
  const std::string script = "1 newgame\n";
  if (!game.ok || !plat::WriteWholeFile(game.folder / "game/newgame.txt", script.data(), script.size()))
    state.SkipWithError("no sample tree");
  for (auto _ : state)
    if (game.Run({"-ticks_2", "-script_newgame.txt"}) != 0) state.SkipWithError("the game failed");
}
BENCHMARK(BM_StartAndNewGameInZone1)->Unit(benchmark::kMillisecond);

}  // namespace
