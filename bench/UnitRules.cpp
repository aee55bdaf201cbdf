// The unit rules and rule databases. Counters:
// - step_share: what 500 units take of a 2 ms server step for Recalculate and
//   BuildInfo each, and for one blow (TakeAttack) each;
// - the database reads of generated files (1000 prototypes, 200 levers, 200
//   phrase records) beside a bare walk over the same bytes (every table
//   block and record block entered, no field read);
// - QuantizeVectors over 10 000 triples.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "objects/AckDatabase.h"
#include "objects/LeverDatabase.h"
#include "objects/UnitDatabase.h"
#include "objects/VectorQuantizer.h"
#include "tests/objects/UnitRulesTestUtil.h"
#include "tools/RuleDatabaseWriter.h"

namespace {

constexpr int kUnits = 500;
// The 2 ms server step in nanoseconds, the unit in which PerStep sums its time.
constexpr double kStepNs = 2e6;

// 500 named units with a weapon and two armour pieces each, effects on some.
struct SArmy {
  // The units' slots point at elements of swords, caps and mails. Members are destroyed in reverse
  // order, so units, declared later, goes before the items it refers to.
  CPerkFixture perks;
  CItemFixture itemRecords;
  std::vector<CItemWeapon> swords;
  std::vector<CItemArmor> caps, mails;
  std::vector<std::unique_ptr<SUnitFixture>> units;
  std::vector<SUnitParams> params;

  // The item vectors get their full size here and must not grow afterwards, since the addresses of
  // their elements are handed to the units.
  SArmy() : swords(kUnits), caps(kUnits), mails(kUnits) {
    for (int i = 0; i < kUnits; ++i) {
      auto f = std::make_unique<SUnitFixture>(i % 2 == 0);
      CItemWeapon* sword = &swords[size_t(i)];
      CItemArmor* cap = &caps[size_t(i)];
      CItemArmor* mail = &mails[size_t(i)];
      MakeWeapon(*sword, 1);
      MakeArmour(*cap, 0);
      MakeArmour(*mail, 1);
      // At 1e9 neighbouring floats are 64 apart, so taking a few points off leaves the value
      // unchanged. However many iterations run, small wear cannot alter the items.
      for (CItem* item : {static_cast<CItem*>(sword), static_cast<CItem*>(cap), static_cast<CItem*>(mail)})
        item->m_Durability = item->m_MaxDurability = 1e9f;
      for (CItemArmor* armour : {cap, mail}) {
        for (float& p : armour->m_FirstProtection) p = 1;
      }
      f->unit.weapons[0] = sword;
      f->unit.equipment[0] = cap;
      f->unit.equipment[1] = mail;
      // Units 0, 3, 6 up to 498 carry the effect, 167 of the 500.
      if (i % 3 == 0) {
        CSpellEffect e = {};
        e.kind = 29;
        e.strength = 20;
        f->unit.m_Effects.push_back(e);
      }
      SUnitParams p = HumanRecord();
      // Level 1 goes to a different one of 26 perk indices from unit to unit: unit 0 and unit 26
      // share index 0.
      p.perkLevel[i % 26] = 1;
      // RebuildArmor is given the unit, so it comes after the equipment slots are filled.
      p.RebuildArmor(&f->unit);
      f->Derived().maxHitPoints = 30;
      // f is null after this move, so whatever reaches the unit through it has to come earlier.
      units.push_back(std::move(f));
      params.push_back(p);
    }
  }
  // The items are vector elements rather than heap objects of their own, so the slots let go of
  // them here, while both sides still exist.
  ~SArmy() {
    for (auto& f : units) {
      for (CItemPtr& item : f->unit.weapons) item.Release();
      for (CItemPtr& item : f->unit.equipment) item.Release();
    }
  }
};

// One call of body is one server step for all kUnits units. The time is summed by hand because
// both counters are derived from it: a mean of 1 000 000 ns per call gives a step_share of 0.5 and
// 2000 ns per unit.
template <class Body>
void PerStep(benchmark::State& state, Body body) {
  double ns = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    body();
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["step_share"] = ns / double(state.iterations()) / kStepNs;
  state.counters["ns_per_unit"] = ns / double(state.iterations()) / kUnits;
}

void BM_RecalculateAndSummary(benchmark::State& state) {
  SArmy army;
  SUnitInfo info;
  PerStep(state, [&] {
    for (int i = 0; i < kUnits; ++i) {
      // Each unit is recalculated and then summarised before the next one, so the step's time
      // covers the pair. info is reused, and DoNotOptimize below keeps each summary from being
      // dropped.
      army.params[size_t(i)].Recalculate(army.units[size_t(i)]->Derived(), &army.units[size_t(i)]->unit);
      army.params[size_t(i)].BuildInfo(&army.units[size_t(i)]->unit, info);
      benchmark::DoNotOptimize(info);
    }
  });
}
BENCHMARK(BM_RecalculateAndSummary);

void BM_TakeAttack(benchmark::State& state) {
  SArmy army;
  g_LogFilterMask = 0;  // the trace lines of the RPG channel are not shown
  SAttackInfo blow;
  blow.Init();
  for (float& share : blow.damageShare) share = 0.1f;
  blow.damage = 0.5f;
  blow.backstabPower = 1;
  // round lives outside the lambda and is captured by reference, so it counts steps across the
  // whole run.
  int round = 0;
  PerStep(state, [&] {
    // All units are hit on the same part within a step, and the part cycles through 0 to 6 from
    // step to step.
    blow.bodyPart = round++ % 7;
    for (int i = 0; i < kUnits; ++i) {
      SUnitParams& p = army.params[size_t(i)];
      benchmark::DoNotOptimize(p.TakeAttack(&army.units[size_t(i)]->unit, army.units[size_t(i)]->Derived(), blow,
                                            army.units[size_t(i)]->unit.weapons[0].Get()));
      // round was already incremented above, so the first reset falls in the 50th step, for every
      // unit just after its blow. This keeps body part states from building up over the whole run;
      // the reset's cost is inside the measured time.
      if (round % 50 == 0) p.ResetBodyPartStates();
    }
  });
}
BENCHMARK(BM_TakeAttack);

// --- databases -------------------------------------------------------------

std::vector<uint8_t> GeneratedUnits() {
  CUnitDatabase db;
  for (int k = 0; k < 20; ++k) {
    SUnitKind kind;
    kind.name = "kind" + std::to_string(k);
    kind.soundNames = {"a", "b", "c"};
    for (auto& part : kind.bodyParts) part.partTypeName = "flesh";
    db.kinds.push_back(kind);
  }
  for (int i = 0; i < 1000; ++i) {
    SUnitPrototype p;
    p.name = "prototype " + std::to_string(i);
    // The remainder keeps the name among the 20 kinds written above, so each kind serves 50
    // prototypes.
    p.kindName = "kind" + std::to_string(i % 20);
    p.armourList = {"cap.iron", "mail.iron"};
    p.spellList = {"heal"};
    p.firstWeapon = "sword.iron";
    p.firstPool = float(i);
    db.prototypes.push_back(p);
  }
  return WriteUnitDatabase(db);
}

std::vector<uint8_t> GeneratedLevers() {
  CLeverDatabase db;
  for (int i = 0; i < 200; ++i) {
    SLeverInfo info;
    info.figureName = "lever" + std::to_string(i);
    info.switchSound = "levers\\switch.wav";
    db.Records().push_back(info);
  }
  return WriteLeverDatabase(db);
}

std::vector<uint8_t> GeneratedAcks() {
  CAckDatabase db;
  for (int i = 0; i < 200; ++i) {
    SAckRecord record;
    record.name = "unit" + std::to_string(i);
    // Seven lists of two equal entries make 14 entries a record, 2800 in the whole file.
    for (uint8_t tag : {10, 11, 12, 13, 20, 28, 41}) {
      SAckEntry e;
      e.soundName = "voices\\" + std::to_string(i) + ".wav";
      e.value = 50;
      record.lists[tag] = {e, e};
    }
    (i % 3 == 0 ? db.kindPhrases : db.unitPhrases).push_back(record);
  }
  return WriteAckDatabase(db);
}

// Enters every table block and every record block in it by occurrence, as
// the readers do, without reading a field.
void Walk(CTagStream& s) {
  for (uint8_t table = 1; table <= 5; ++table) {
    // A table number that cannot be entered is skipped without EndBlock, which is called only
    // after a successful BeginBlock. One loop over 1 to 5 can therefore serve all three databases.
    if (!s.BeginBlock(table)) continue;
    const int count = s.CountTags(1);
    // Occurrences count from 1, so the loop includes count itself.
    for (int k = 1; k <= count; ++k) {
      s.SetOccurrence(k);
      if (s.BeginBlock(1)) s.EndBlock();
    }
    // The occurrence was left at the last record's number. It goes back to 1 so that this
    // selection does not carry over beyond the table.
    s.SetOccurrence(1);
    s.EndBlock();
  }
}

// Loads and walks share this loop, so opening and closing the stream costs both alike. What a load
// takes beyond its walk is the reading of fields and the building and freeing of the database.
template <class Read>
void ReadBench(benchmark::State& state, const std::vector<uint8_t>& bytes, Read read) {
  CMemorySave source;
  source.Write(bytes.data(), uint32_t(bytes.size()));
  for (auto _ : state) {
    // Writing left the position at the end of the data, and each pass reads to some later point,
    // so every iteration rewinds first.
    source.Seek(0);
    CTagStream stream;
    stream.Open(source, true);
    read(stream);
    stream.Close();
  }
  state.counters["bytes"] = double(bytes.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_LoadUnits(benchmark::State& state) {
  ReadBench(state, GeneratedUnits(), [](CTagStream& s) {
    // The database is local to the pass, so each iteration fills an empty one, and its
    // construction, Link and destruction are timed too.
    CUnitDatabase db;
    db.Serialize(s);
    db.Link();
    benchmark::DoNotOptimize(db.prototypes.data());
  });
}
void BM_WalkUnits(benchmark::State& state) {
  ReadBench(state, GeneratedUnits(), [](CTagStream& s) { Walk(s); });
}
void BM_LoadLevers(benchmark::State& state) {
  ReadBench(state, GeneratedLevers(), [](CTagStream& s) {
    CLeverDatabase db;
    db.Read(s, CLeverDatabase::kSection);
    benchmark::DoNotOptimize(db.Records().data());
  });
}
void BM_WalkLevers(benchmark::State& state) {
  ReadBench(state, GeneratedLevers(), [](CTagStream& s) { Walk(s); });
}
void BM_LoadAcks(benchmark::State& state) {
  ReadBench(state, GeneratedAcks(), [](CTagStream& s) {
    CAckDatabase db;
    db.Serialize(s);
    benchmark::DoNotOptimize(db.unitPhrases.data());
  });
}
void BM_WalkAcks(benchmark::State& state) {
  ReadBench(state, GeneratedAcks(), [](CTagStream& s) { Walk(s); });
}
BENCHMARK(BM_LoadUnits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkUnits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadLevers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkLevers)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadAcks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkAcks)->Unit(benchmark::kMicrosecond);

void BM_QuantizeVectors(benchmark::State& state) {
  std::vector<Vec3> in;
  uint32_t x = 12345;
  for (int i = 0; i < 10000; ++i) {
    // The seed is fixed and unsigned arithmetic wraps modulo 2^32, so every run quantizes the same
    // vectors.
    x = x * 1664525u + 1013904223u;
    // Each component takes one of the upper three bytes of x, the lowest being left out. Dividing
    // by 255 maps it to 0..1: a byte of 51 becomes 0.2.
    in.push_back({float(x >> 8 & 0xFF) / 255.0f, float(x >> 16 & 0xFF) / 255.0f, float(x >> 24) / 255.0f});
  }
  std::vector<Vec3> out;
  for (auto _ : state) {
    // clear() keeps the vector's capacity, so later passes can reuse the storage of the first.
    out.clear();
    QuantizeVectors(in, out, 2);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_QuantizeVectors)->Unit(benchmark::kMicrosecond);

}  // namespace
