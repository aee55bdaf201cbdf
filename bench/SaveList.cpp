// The save list as the save screen builds it: 200 save folders, each with
// its description and picture, scanned, described and sorted newest first.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/MemorySave.h"
#include "interface/Interface3D.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "screens/SaveLoad.h"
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

}  // namespace
