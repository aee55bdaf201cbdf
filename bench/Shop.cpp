// The camp's restock and the roster's save. A generated database of 100
// weapon, armour and quick item shapes, 20 materials, 60 prototypes, 40 runes
// and 40 templates of each kind, every record sold by every shop.
// BM_CampRestock: the camp sequence (magic, then crafted goods) on the five
// shops of a single-player game; counters: ms against a 16.7 ms frame, the
// live items and spells of the goods' managers afterwards against those the
// goods hold. BM_RosterSave, BM_RosterLoad: that roster with two parties
// through SaveToBlock and LoadFromBlock (bytes, ms).
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "platform/Crt.h"
#include "rules/PartyRoster.h"
#include "tests/rules/RulesTestWorld.h"
#include "tools/ItemDbWriter.h"
#include "tools/SpellDbWriter.h"

namespace {

// Generates spell and item databases in memory, reads them into the game's tables, and times shop
// restocking and roster saving and loading on top of them. An SSetup has to exist before a roster
// is filled, because restocking draws on the tables it reads and saving on the classes it
// registers. BM_CampRestock makes its own roster, while the save and load benchmarks share the one
// BenchRoster fills on first use. Restock is the common step that stocks the shops in both cases.
void ReadGeneratedDatabases() {
  CSpellDbWriter spells;
  const char* kinds[] = {"a", "d", "e", "m", "r", "t", "fe", "ff", "ic", "it"};
  for (int i = 0; i < 40; ++i) {
    // The first ten codes are the bare kinds and later ones gain a letter, which keeps all 40
    // distinct: rune 3 is "m", rune 13 "mb" and rune 39 "itd".
    const std::string code = std::string(kinds[i % 10]) + (i < 10 ? "" : std::string(1, char('a' + i / 10)));
    SSpellRune& rune = spells.AddRune(("rune" + std::to_string(i)).c_str(), code.c_str(), float(i % 7) - 2);
    rune.manaCost = 1;
    rune.complexity = 1 + i % 3;
    rune.shopMask = 0x1F;
  }
  for (int i = 0; i < 60; ++i) {
    const std::string key = "proto" + std::to_string(i);
    SSpellPrototype& p = spells.AddPrototype(("Prototype " + std::to_string(i)).c_str(), key.c_str());
    // Gives 0 to 7, the same eight skills that the limit arrays in Restock cover.
    p.skill = i % 8;
    p.baseManaCost = 5 + i % 10;
    p.baseComplexity = 1 + i % 4;
    for (uint8_t& limit : p.runeLimits) limit = 1;
    p.shopMask = 0x1F;
  }
  for (auto* table : {&spells.scrollTemplates, &spells.weaponTemplates, &spells.armorTemplates})
    for (int i = 0; i < 40; ++i) {
      SSpellTemplate t;
      // Multiplying before the modulo steps through every third prototype and wraps at template
      // 20, so 20 prototypes are used, twice in each table.
      t.prototype = ("proto" + std::to_string(i * 3 % 60)).c_str();
      // The templates name only the ten bare codes. Template 0 requires "a", may take "d" and
      // "fe", and repeats "e"; the modulo by 6 keeps required and repeated runes among the
      // one-letter kinds.
      t.requiredRunes = {kinds[i % 6]};
      t.optionalRunes = {kinds[(i + 1) % 6], kinds[6 + i % 4]};
      t.repeatedRune = kinds[(i + 2) % 6];
      t.shopMask = 0x1F;
      table->push_back(t);
    }
  ReadSpells(spells.Build());

  CItemDbWriter items;
  const char* types[] = {"metal", "wood", "cloth", "stone"};
  for (int i = 0; i < 20; ++i) {
    // The type cycles with i % 4 here and in the shapes below, so each of the four types has five
    // materials and no typed shape is left without one.
    SIDBMaterial& m =
        items.AddMaterial(("Material" + std::to_string(i)).c_str(), types[i % 4], ("m" + std::to_string(i)).c_str());
    m.valuePerUnit = 1 + float(i);
    m.weightFactor = m.durabilityFactor = m.damageFactor = 1;
    m.capacityBonus = i % 3;
    m.chargeBonus = 5;
    m.shopMask = 0x1F;
  }
  for (int i = 0; i < 100; ++i) {
    const std::string n = std::to_string(i);
    SIDBWeaponShape& w = items.AddShape(items.weapons, ("Weapon" + n).c_str(), types[i % 4]);
    SIDBArmorShape& a = items.AddShape(items.armors, ("Armour" + n).c_str(), types[i % 4]);
    // Only indices divisible by 3 get a real material type: Quick0 is metal, Quick3 stone, Quick4
    // none. That makes 34 of the 100.
    SIDBQuickItemShape& q = items.AddShape(items.quickItems, ("Quick" + n).c_str(), i % 3 ? "none" : types[i % 4]);
    // The three shapes live in separate lists but share this base, so one loop can fill the common
    // fields.
    for (SIDBItemGeneralShape* s : {static_cast<SIDBItemGeneralShape*>(&w), static_cast<SIDBItemGeneralShape*>(&a),
                                    static_cast<SIDBItemGeneralShape*>(&q)}) {
      s->baseValue = 10 + float(i % 50) * 3;
      s->materialAmount = 1 + i % 4;
      s->spellCapacity = 2 + i % 6;
      s->maxCharge = 30;
      s->maxDurability = 50;
      s->shopMask = 0x1F;
    }
    q.quickClass = i % 10 == 0 ? 8 : 0;
    // Refers to a prototype by the key given to AddPrototype above, so renaming those keys means
    // changing this too.
    q.spellText = "proto1";
  }
  items.AddShape(items.quickItems, "spell container", "none").category = "scroll";
  struct SLoot {
    const char* name;
    int32_t lootKind, instructionKind;
  };
  for (const SLoot& l : {SLoot{"material", 1, 0}, SLoot{"instruction weapon", 2, 0}, SLoot{"instruction armor", 2, 1},
                         SLoot{"instruction quick item", 2, 2}, SLoot{"prototype", 2, 3}, SLoot{"rune", 2, 4}}) {
    SIDBLootItemShape& shape = items.AddShape(items.loot, l.name, "none");
    shape.lootKind = l.lootKind;
    shape.instructionKind = l.instructionKind;
  }
  ReadItems(items.Build());
}

void Restock(CPartyRoster& roster) {
  // The empty braces zero all eight lower limits, so the accepted range is 0 to 8 for each skill.
  const float lowest[8] = {}, highest[8] = {8, 8, 8, 8, 8, 8, 8, 8};
  for (auto& shop : roster.m_Shops) {
    shop->SetSkillLimits(lowest, highest);
    shop->RestockMagicGoods();
    shop->RestockCraftedGoods();
    shop->m_Restock = 0;
  }
}

// Held as a function-local static by its users, since the benchmark library may call a benchmark
// function several times while it settles on an iteration count. Each function has its own static,
// so the databases can be read more than once in a process.
struct SSetup {
  SSetup() {
    ReadGeneratedDatabases();
    RegisterRosterClasses();
    // Both random generators start from fixed seeds, so the stock does not depend on the time of
    // the run.
    plat::CrtSrand(1);
    uint32_t seed[256] = {};
    IsaacSeed(g_IsaacState, seed);
  }
};

void BM_CampRestock(benchmark::State& state) {
  static SSetup setup;
  CPartyRoster roster;
  roster.NewSinglePlayerGame();
  // The same roster is restocked on every pass, so goods that a restock fails to release would
  // pile up in the managers' counts below.
  for (auto _ : state) Restock(roster);
  // Counted after the timed loop. Live totals come from the managers and held totals from walking
  // the inventories, so live above held means instances that outlast their goods.
  double liveItems = 0, liveSpells = 0, heldItems = 0, heldSpells = 0;
  for (auto& shop : roster.m_Shops)
    for (CParty* goods : {&shop->m_CraftedGoods, &shop->m_MagicGoods}) {
      liveItems += goods->GetItemManager()->GetInstanceCount();
      liveSpells += goods->GetSpellManager()->GetInstanceCount();
      heldItems += double(goods->m_Inventory.size());
      for (const auto& item : goods->m_Inventory) heldSpells += item->GetSpell() != nullptr;
    }
  // An inverted rate is elapsed seconds divided by the value: 100 passes in 0.5 s give 0.5 / 0.1 =
  // 5 ms each.
  state.counters["ms"] = benchmark::Counter(double(state.iterations()) / 1000.0,
                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // The same division with the frame time: 5 ms a pass shows as about 0.3 frames.
  state.counters["frames"] = benchmark::Counter(double(state.iterations()) * 0.0167,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["live_items"] = liveItems;
  state.counters["held_items"] = heldItems;
  state.counters["live_spells"] = liveSpells;
  state.counters["held_spells"] = heldSpells;
}
BENCHMARK(BM_CampRestock)->Unit(benchmark::kMillisecond);

// The restocked roster with two parties.
CPartyRoster& BenchRoster() {
  static SSetup setup;
  static CPartyRoster roster;
  // An empty shop list marks the first call; later calls return the roster already stocked.
  if (roster.m_Shops.empty()) {
    roster.NewSinglePlayerGame();
    roster.m_PartyList.AddParty("second");
    Restock(roster);
  }
  return roster;
}

void BM_RosterSave(benchmark::State& state) {
  CPartyRoster& roster = BenchRoster();
  double bytes = 0;
  for (auto _ : state) {
    CMemorySave block;
    roster.SaveToBlock(block, 116);
    // Copied out on each pass because the block is destroyed at the end of the loop body.
    bytes = block.GetSize();
  }
  state.counters["bytes"] = bytes;
  state.counters["ms"] = benchmark::Counter(double(state.iterations()) / 1000.0,
                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RosterSave)->Unit(benchmark::kMillisecond);

void BM_RosterLoad(benchmark::State& state) {
  CMemorySave block;
  // Saved once outside the timing, with the same 116 that the load passes. The block is not
  // rewound between passes, so LoadFromBlock must find its start itself.
  BenchRoster().SaveToBlock(block, 116);
  CPartyRoster loaded;
  for (auto _ : state)
    if (!loaded.LoadFromBlock(block, 116)) state.SkipWithError("the roster did not load");
  state.counters["bytes"] = block.GetSize();
  state.counters["ms"] = benchmark::Counter(double(state.iterations()) / 1000.0,
                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RosterLoad)->Unit(benchmark::kMillisecond);

}  // namespace
