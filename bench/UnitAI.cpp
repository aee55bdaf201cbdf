// The unit AI's step without a world: units of their own on a square, their
// nearby lists filled by distance as the object grid would, then the senses
// step alone (density growing with the count on one square, and constant on
// squares growing with it) and the whole choice of 250 guards against 250.
// Reports the time per unit and the nearby-list length; no line-of-sight
// costs are included (there is no map).
// Then 500 units in a server world on a writer-made 256 x 256 zone: idle
// guards and sentries, patrols, 250 against 250 with blows and fireballs, and
// a ranged side stepping back from a melee side. Each mix reports the whole
// unit step (the AI runs inside it) and the AI alone (senses, choice and act of
// every unit on the state the fight has reached), per step and per unit, with
// the path searches they ask for, against the 2 ms server-step goal. Last the
// senses step in a world for 100, 500, 2 000 and 5 000 units, on the 256 x 256
// zone (density growing with the count) and on zones growing with the count
// (64, 128, 256 and 512 units a side): time per unit, nearby-list length and sight
// lines per unit.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ai/Motivations.h"
#include "ai/UnitAI.h"
#include "bench/UnitZone.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/ai/UnitAITestUtil.h"
#include "tests/objects/UnitRulesTestUtil.h"

namespace {

struct SBenchUnit {
  SBenchUnit() {
    unit.Create();
    unit.SetHalf(&server);
  }
  ~SBenchUnit() {
    ai.Reset();
    unit.Destroy();
  }
  CUnitServer server;
  CUnit unit;
  CUnitAI& ai = server.ai;
};

// Two sides mixed over a square of the side, each unit's nearby list the
// units within its sight of 12.
struct SBenchField {
  SBenchField(int count, float side, bool guards) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> at(0.0f, side);
    for (int i = 0; i < count; ++i) {
      auto& u = units.emplace_back(std::make_unique<SBenchUnit>());
      u->unit.side = i % 2;
      u->unit.hostileSides = 1u << (1 - i % 2);
      u->unit.PlacePosition({at(random), at(random), 0});
      SetSenseValues(u->server, {12.0f, 1.0f, 3.0f, 1.0f, 0.5f, 2.0f});
      if (guards) u->ai.MakeGuard(u->unit.m_Position, 5.0f);
    }
    for (auto& u : units) {
      u->ai.m_Senses.m_ScanCountdown = 1 << 30;
      for (auto& o : units) {
        if (o == u) continue;
        const float dx = o->unit.m_Position.x - u->unit.m_Position.x, dy = o->unit.m_Position.y - u->unit.m_Position.y;
        if (dx * dx + dy * dy < 144.0f) u->ai.m_Senses.m_Nearby.emplace_back() = &o->unit;
      }
      nearby += double(u->ai.m_Senses.m_Nearby.size());
    }
    nearby /= double(count);
  }
  ~SBenchField() {
    for (auto& u : units) u->ai.Reset();
    units.clear();
  }
  std::vector<std::unique_ptr<SBenchUnit>> units;
  double nearby = 0;
};

void SensesStep(benchmark::State& state, bool growingMap) {
  const int count = int(state.range(0));
  const float side = growingMap ? 128.0f * std::sqrt(float(count) / 100.0f) : 128.0f;
  SBenchField field(count, side, false);
  for (auto _ : state)
    for (auto& u : field.units) u->ai.StepSenses();
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["nearby"] = field.nearby;
  state.counters["per_unit"] =
      benchmark::Counter(double(state.iterations() * count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SensesStepOneMap(benchmark::State& state) { SensesStep(state, false); }
void BM_SensesStepGrowingMap(benchmark::State& state) { SensesStep(state, true); }
BENCHMARK(BM_SensesStepOneMap)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SensesStepGrowingMap)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

// 250 guards against 250: senses, choice and act of every unit, one server step.
void BM_ChooseMotivation500Guards(benchmark::State& state) {
  SBenchField field(500, 90.0f, true);
  for (auto _ : state)
    for (auto& u : field.units) u->ai.ChooseMotivation();
  state.SetItemsProcessed(state.iterations() * 500);
  state.counters["nearby"] = field.nearby;
  state.counters["step_goal_ms"] = 2.0;
}
BENCHMARK(BM_ChooseMotivation500Guards)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// In a world

constexpr int kWorldUnits = 500;
enum EMix { kIdle, kPatrols, kFight, kRangedStepBack };
const char* const kMixLabels[] = {"idle guards and sentries", "patrols", "250 against 250, blows and fireballs",
                                  "a ranged side stepping back"};

// The zone of a mix, its units set up and stepped `warm` times so that the
// mix is under way. The sides stand in two halves, rows 6 apart, 4 across the
// gap between them: close enough to see each other where they are enemies.
struct SAIZone : SUnitZone {
  SAIZone(int mix, int warm)
      : SUnitZone(kWorldUnits, HumanRecord(), [](int i, CUnit& unit) {
          const int32_t side = i < kWorldUnits / 2 ? 0 : 1;
          unit.SetSide(side);
          unit.PlacePosition({float(8 + (i % 25) * 10), float((i / 25) * 6 + (side ? 8 : 4)), 0});
          // A man-sized body, whose eyes see over the ground.
          unit.m_Bounds.half = {0.3f, 0.3f, 0.9f};
          unit.m_Bounds.centre = {0, 0, 0.9f};
          unit.UpdateMoveLayerAndRadius();
        }) {
    for (int i = 0; i < kWorldUnits; ++i) {
      CUnit* unit = units[size_t(i)];
      CUnitServer& s = Server(i);
      const bool enemies = mix == kFight || mix == kRangedStepBack;
      unit->hostileSides = enemies ? 1u << (1 - unit->side) : 0;
      SetSenseValues(s, {12.0f, 1.0f, 3.0f, 1.0f, -1.0f, 2.0f});  // all round
      CUnitAI& ai = s.ai;
      const Vec3 at = unit->m_Position;
      if (mix == kPatrols) {
        ai.ClearMotivations();
        CUMPatrol* patrol = ai.PushUMPatrol();
        patrol->AddPoint(at);
        patrol->AddPoint({at.x + 6.0f, at.y, 0});
        ai.PushReactions();
      } else if (i % 3 == 0) {
        ai.MakeSentry(at);
      } else {
        ai.MakeGuard(at, 4.0f);
      }
      if (mix == kFight && i % 10 == 0) {
        CItem* scroll = world.CreateSpellScroll("fireball");
        if (scroll) unit->AddSpell(scroll);
        if (SMapObjectParams* derived = s.Derived()) derived->mana = 1000;
      }
      if (mix == kRangedStepBack && unit->side == 0) s.params.naturalAttack[3] = 8.0f;
      ai.m_SpellCaster.Rebuild(unit);
    }
    world.SetZoneMode(CWorldServer::kZoneGame);
    for (int k = 0; k < warm; ++k) Step();
  }
};

void Report(benchmark::State& state, uint64_t searches, int mix) {
  // The time column is the time of one step.
  const double steps = double(state.iterations());
  state.counters["us_per_unit"] =
      benchmark::Counter(steps * kWorldUnits * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["findpath_per_step"] = double(searches) / steps;
  state.counters["step_goal_ms"] = 2.0;
  state.SetLabel(kMixLabels[mix]);
}

// The whole unit step of every unit, the AI inside it.
void BM_UnitStepWithAI(benchmark::State& state) {
  const SFireballRules rules;
  const int mix = int(state.range(0));
  SAIZone zone(mix, 20);
  const uint64_t before = zone.world.m_AIMap.m_PathSearches;
  for (auto _ : state) zone.Step();
  Report(state, zone.world.m_AIMap.m_PathSearches - before, mix);
}
BENCHMARK(BM_UnitStepWithAI)->DenseRange(kIdle, kRangedStepBack)->Unit(benchmark::kMillisecond);

// Senses, choice and act of every unit, on the state 20 steps have reached.
void BM_AIStep(benchmark::State& state) {
  const SFireballRules rules;
  const int mix = int(state.range(0));
  SAIZone zone(mix, 20);
  const uint64_t before = zone.world.m_AIMap.m_PathSearches;
  for (auto _ : state)
    for (int i = 0; i < kWorldUnits; ++i) {
      CUnitAI& ai = zone.Server(i).ai;
      ai.StepSenses();
      ai.ChooseMotivation();
    }
  Report(state, zone.world.m_AIMap.m_PathSearches - before, mix);
}
BENCHMARK(BM_AIStep)->DenseRange(kIdle, kRangedStepBack)->Unit(benchmark::kMillisecond);

// Units spread at random over the zone, two sides hostile to each other, each
// seeing 12 all round.
void SensesInWorld(benchmark::State& state, bool growingMap) {
  const int count = int(state.range(0));
  const int sections = growingMap ? (count <= 100 ? 2 : count <= 500 ? 4 : count <= 2000 ? 8 : 16) : 8;
  const float side = float(sections * 32);
  std::mt19937 random(11);
  std::uniform_real_distribution<float> at(2.0f, side - 2.0f);
  SUnitZone zone(
      count, HumanRecord(),
      [&](int i, CUnit& unit) {
        unit.PlacePosition({at(random), at(random), 0});
        unit.SetSide(i % 2);
        unit.m_Bounds.half = {0.3f, 0.3f, 0.9f};
        unit.m_Bounds.centre = {0, 0, 0.9f};
        unit.UpdateMoveLayerAndRadius();
      },
      sections);
  for (int i = 0; i < count; ++i) {
    CUnit* unit = zone.units[size_t(i)];
    unit->hostileSides = 1u << (1 - unit->side);
    SetSenseValues(zone.Server(i), {12.0f, 1.0f, 3.0f, 1.0f, -1.0f, 2.0f});
    zone.Server(i).ai.MakeSentry(unit->m_Position);
  }
  const uint64_t before = zone.world.m_AIMap.m_LineFactors;
  double nearby = 0;
  for (auto _ : state)
    for (int i = 0; i < count; ++i) zone.Server(i).ai.StepSenses();
  for (int i = 0; i < count; ++i) nearby += double(zone.Server(i).ai.m_Senses.m_Nearby.size());
  const double steps = double(state.iterations());
  state.counters["us_per_unit"] =
      benchmark::Counter(steps * count * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["nearby"] = nearby / count;
  state.counters["lines_per_unit"] = double(zone.world.m_AIMap.m_LineFactors - before) / (steps * count);
}

void BM_SensesInWorldOneMap(benchmark::State& state) { SensesInWorld(state, false); }
void BM_SensesInWorldGrowingMap(benchmark::State& state) { SensesInWorld(state, true); }
BENCHMARK(BM_SensesInWorldOneMap)->Arg(100)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SensesInWorldGrowingMap)->Arg(100)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
