// Caption lookups through the text manager: found, missing, and the item line
// that takes three lookups and a format.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/TextManager.h"
#include "platform/TempFolder.h"
#include "rules/ItemManager.h"
#include "tests/rules/RulesTestWorld.h"
#include "tools/TextArchiveWriter.h"

namespace {

// dir is declared before tm, so it is built first and destroyed last: the folder holding the
// archive outlives the manager that opened it.
struct Fixture {
  plat::TempFolder dir{"bench-texts"};
  CTextManager tm;

  Fixture() {
    CTextArchiveWriter w;
    for (int i = 0; i < 4000; ++i) w.AddCaption("caption_" + std::to_string(i), "Caption text " + std::to_string(i));
    w.AddCaption("format_item1", "%s: %s");
    w.AddCaption("item_weapon", "Weapon");
    w.AddLines("weapon sword iron", {"Iron Sword", "A sharp blade."});
    std::string path = dir / "texts.res";
    w.WriteFile(path);
    tm.AddArchive(path.c_str());
  }
};

// The static is built on the first call, which each benchmark makes ahead of its timed loop, so
// writing and opening the archive is never measured.
Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_FindString(benchmark::State& state) {
  Fixture& f = Shared();
  CString out;
  int i = 0;
  std::string keys[16];
  // The keys are 250 apart, from caption_0 to caption_3750, so all 16 are among the 4000 written.
  // Building them here keeps string formatting out of the timing.
  for (int k = 0; k < 16; ++k) keys[k] = "caption_" + std::to_string(k * 250);
  for (auto _ : state) {
    // The mask wraps the index to 0..15, which matches the 16 keys.
    benchmark::DoNotOptimize(f.tm.FindString(keys[i++ & 15].c_str(), out));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindString);

void BM_FindStringMissing(benchmark::State& state) {
  Fixture& f = Shared();
  CString out;
  for (auto _ : state) benchmark::DoNotOptimize(f.tm.FindString("no_such_caption", out));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindStringMissing);

void BM_FormatItemLine(benchmark::State& state) {
  Fixture& f = Shared();
  ReadSampleRuleDatabases();
  CRulesTestWorld world;
  world.Create();
  {
    // The inner block ends the sword's life before world.Destroy() runs.
    CSmartPtr<CItem> sword = world.GetItemManager()->CreateItem("sword.iron");
    CString line;
    for (auto _ : state) benchmark::DoNotOptimize(f.tm.FormatItemLine(*sword, line));
  }
  world.Destroy();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatItemLine);

}  // namespace
