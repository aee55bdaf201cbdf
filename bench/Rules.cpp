// Items and spells. Counters: the time of CreateItem by name with a spell text
// and of CreateItemOfKind of the same weapon (their ratio is the price of the
// name's parsing and the spell's building); LoadItemDatabase of 2000 records
// (us_per_record); the spell and item managers' save and load of 10 000 items,
// half of them with spells (bytes, us_per_item).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "foundation/MemorySave.h"
#include "rules/ItemManager.h"
#include "rules/SpellManager.h"
#include "tests/rules/RulesTestWorld.h"

namespace {

// Times item creation, item database loading and the save and load of items against a small rules
// world. SWorld reads the sample rule databases, creates the world and destroys it again when the
// benchmark function returns. The database benchmark does without SWorld and works on
// g_ItemDatabase directly, the same global whichever benchmark runs.
struct SWorld {
  CRulesTestWorld world;
  SWorld() {
    ReadSampleRuleDatabases();
    world.Create();
  }
  ~SWorld() { world.Destroy(); }
};

void BM_CreateItemByName(benchmark::State& state) {
  SWorld w;
  CItemManager& items = *w.world.GetItemManager();
  for (auto _ : state) {
    // The smart pointer goes out of scope at the end of each pass, so the measured time includes
    // giving the item up as well as making it.
    CSmartPtr<CItem> item = items.CreateItem("sword.iron [fireball{a;d}]");
    benchmark::DoNotOptimize(item.Get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateItemByName);

void BM_CreateItemOfKind(benchmark::State& state) {
  SWorld w;
  CItemManager& items = *w.world.GetItemManager();
  for (auto _ : state) {
    CSmartPtr<CItem> item = items.CreateItemOfKind(kItemKindWeapon, 0, 0, -1);
    benchmark::DoNotOptimize(item.Get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateItemOfKind);

void BM_LoadItemDatabase(benchmark::State& state) {
  constexpr int kRecords = 2000;
  CItemDbWriter w = SampleItems();
  // Cut to one material, the list is then filled up to 200, numbered from 1 to 199. The four
  // shapes added per round make up the rest: 450 rounds of 4 give 1800, and 200 + 1800 = 2000.
  w.materials.resize(1);
  for (int i = static_cast<int>(w.materials.size()); i < 200; ++i)
    w.AddMaterial("material" + std::to_string(i), "metal", "m" + std::to_string(i));
  int n = 200;
  for (int i = 0; n < kRecords; ++i, n += 4) {
    const std::string name = std::to_string(i);
    w.AddShape(w.weapons, "weapon" + name, "metal").minDamage = 3;
    w.AddShape(w.armors, "armor" + name, "metal").layerOrder = 1;
    w.AddShape(w.quickItems, "quick" + name, "none").spellText = "heal";
    w.AddShape(w.loot, "loot" + name, "none").lootKind = 2;
  }
  const std::vector<uint8_t> bytes = w.Build();
  for (auto _ : state) {
    // The image is filled anew in each pass, so writing the bytes and emptying the database are
    // timed along with the read.
    CMemorySave image;
    image.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    image.Seek(0);
    g_ItemDatabase.Reset();
    g_ItemDatabase.Read(image);
    benchmark::DoNotOptimize(g_ItemDatabase.weapons.Size());
  }
  state.counters["records"] = kRecords;
  state.counters["bytes"] = static_cast<double>(bytes.size());
  // Seconds per record, scaled to microseconds.
  state.counters["us_per_record"] =
      benchmark::Counter(kRecords * 1e-6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // Leaves none of the generated records behind in the global database.
  g_ItemDatabase.Reset();
}
BENCHMARK(BM_LoadItemDatabase)->Unit(benchmark::kMillisecond);

void BM_SaveAndLoadItems(benchmark::State& state) {
  constexpr int kItems = 10000;
  SWorld w;
  // Holds a reference to each item for the whole run, so that every save pass sees the same 10
  // 000.
  std::vector<CSmartPtr<CItem>> held;
  held.reserve(kItems);
  for (int i = 0; i < kItems; ++i)
    held.emplace_back(w.world.GetItemManager()->CreateItem(i % 2 ? "sword.iron [fireball{a;d}]" : "cap.iron"));
  double saveSeconds = 0, loadSeconds = 0;
  uint32_t bytes = 0;
  for (auto _ : state) {
    using Clock = std::chrono::steady_clock;
    CMemorySave zone;
    const auto t0 = Clock::now();
    w.world.GetSpellManager()->Save(zone);
    w.world.GetSpellManager()->SaveStates(zone);
    w.world.GetItemManager()->Save(zone);
    w.world.GetItemManager()->SaveStates(zone);
    const auto t1 = Clock::now();
    bytes = zone.GetSize();
    // The receiving world is built between t1 and t2, so its cost falls in neither sum.
    CRulesTestWorld fresh;
    fresh.Create();
    zone.Seek(0);
    const auto t2 = Clock::now();
    // The four loads follow the order of the four saves, since all of them share one stream read
    // from its start.
    fresh.GetSpellManager()->Load(zone);
    fresh.GetSpellManager()->LoadStates(zone);
    fresh.GetItemManager()->Load(zone);
    fresh.GetItemManager()->LoadStates(zone);
    const auto t3 = Clock::now();
    saveSeconds += std::chrono::duration<double>(t1 - t0).count();
    loadSeconds += std::chrono::duration<double>(t3 - t2).count();
    fresh.GetItemManager()->ReleaseListed();
    fresh.GetSpellManager()->ReleaseListed();
    fresh.Destroy();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["bytes"] = bytes;
  state.counters["bytes_per_item"] = static_cast<double>(bytes) / kItems;
  // Average per run and item in microseconds: 0.5 s over 10 runs is 0.05 s a run, or 5 us for each
  // of 10 000 items.
  state.counters["save_us_per_item"] = saveSeconds / runs / kItems * 1e6;
  state.counters["load_us_per_item"] = loadSeconds / runs / kItems * 1e6;
  // Drops the references while the world they came from still stands; w is destroyed only on
  // return.
  held.clear();
}
BENCHMARK(BM_SaveAndLoadItems)->Unit(benchmark::kMillisecond);

}  // namespace
