// The save list as the save screen builds it: 200 save folders, each with
// its description and picture, scanned, described and sorted newest first.
// And a save in zone1 of a new game: the save screen's whole save (the
// picture taken and made small, the two description files, the session's
// save) beside the session's save alone with the same two files.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/SampleGameRun.h"
#include "foundation/MemorySave.h"
#include "interface/Interface3D.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "screens/SaveFolders.h"
#include "screens/SaveLoad.h"
#include "world/GameSession.h"
#include "world/WorldBase.h"

namespace {

void BM_ScanSaves(benchmark::State& state) {
  plat::TempFolder folder("bench-saves");
  const CString savedWorkPath = g_WorkPath;
  g_WorkPath = folder.GetPath();
  plat::MakeFolder(folder / "saves");
  const std::vector<uint8_t> shot(kSaveShotBytes, 0x5A);
  for (int i = 0; i < state.range(0); ++i) {
    const std::string name = "save" + std::to_string(i + 1);
    plat::MakeFolder(folder / ("saves/" + name));
    SSaveEntry entry;
    entry.zoneName = "gz1g";
    entry.ostelName = "zediv";
    entry.saveTime = 1700000000 + (i * 7919) % 1000;  // not in folder order
    entry.displayName = i % 2 ? "" : "Before the gate";
    CMemorySave info;
    entry.WriteInfo(info);
    plat::WriteWholeFile(folder / ("saves/" + name + "/info.sav"), info.GetBuffer(), info.GetSize());
    plat::WriteWholeFile(folder / ("saves/" + name + "/shot.sav"), shot.data(), shot.size());
  }
  MakeInterface3D();
  CI3DScreenSaveLoad screen(g_Interface3D);
  for (auto _ : state) {
    screen.ScanSaves();
    benchmark::DoNotOptimize(screen.m_List.data());
  }
  state.counters["saves"] = double(screen.m_List.size());
  DestroyInterface3D();
  g_WorkPath = savedWorkPath;
}
BENCHMARK(BM_ScanSaves)->Arg(200)->Unit(benchmark::kMillisecond);

double MillisecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_SaveInZone1(benchmark::State& state) {
  for (auto _ : state) {
    double whole = 0, session = 0;
    bool saved = false;
    const int code = RunSampleGame({"-ticks_60"}, [&](std::uint32_t tick) {
      if (tick == 2) g_GameSession.QueueNewGame();
      if (tick != 50) return;
      whole = MillisecondsOf([&] { saved = SaveGameToFolder("savebench1", false); });
      const SSaveEntry entry = DescribeRunningGame("savebench2");
      const std::vector<uint16_t> picture(size_t(kSaveShotWidth) * kSaveShotHeight, 0x7BEF);
      session = MillisecondsOf(
          [&] { saved = g_GameSession.SaveGame("savebench2", SaveDescriptionFiles(entry, picture)) && saved; });
    });
    if (code != 0 || !saved) {
      state.SkipWithError("the game did not start or save");
      return;
    }
    state.counters["whole_ms"] = whole;
    state.counters["session_ms"] = session;
    state.counters["own_share_ms"] = whole - session;
    std::printf("SaveInZone1 whole %.2f ms, the session's save %.2f ms, the screen's own share %.2f ms\n", whole,
                session, whole - session);
  }
}
BENCHMARK(BM_SaveInZone1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
