// The unit server on a writer-made 256 x 256 zone with 500 units driven by
// commands: every unit's step when all stand, when all walk between far
// points and when 250 pairs fight (half in melee, half at range), against
// the 55 ms tick and the 2 ms goal; strikes resolved per second (the hit
// frame to the victim's damage); and the worst command check, a player's
// attack order on a unit across the map.
#include <benchmark/benchmark.h>

#include <vector>

#include "ai/Motivations.h"
#include "bench/UnitZone.h"
#include "tests/objects/UnitRulesTestUtil.h"

namespace {

constexpr int kUnits = 500;

// 500 units on the writer-made 256 x 256 zone.
struct SZone : SUnitZone {
  SZone() : SUnitZone(kUnits, HumanRecord()) {}
};

void BM_UnitStep(benchmark::State& state) {
  SZone zone;
  const int mix = int(state.range(0));
  for (int i = 0; i < kUnits; ++i) {
    CUnitServer& s = zone.Server(i);
    if (mix == 1 || mix == 3) {
      // Walkers are a player's, moved through their player motivation: the
      // AI stops a unit on any move it did not send.
      zone.units[size_t(i)]->SetPlayer(&zone.player);
      s.ai.PushUMPlayer();
    } else if (mix == 2) {
      // Pairs: even units attack their odd neighbour, the first half from
      // close by, the second half with a reach of 8.
      if (i % 2 == 0) {
        if (i >= kUnits / 2) s.params.naturalAttack[3] = 8.0f;
        s.CommandAttack(zone.units[size_t(i + 1)], 6, 0, -1);
      }
    }
  }
  if (mix == 1 || mix == 3) {
    zone.Step();
    for (int i = 0; i < kUnits; ++i) {
      CUnitAI& ai = zone.Server(i).ai;
      ai.GetPlayerMotivation()->Move(ai, {float(248 - (i % 25) * 10), float(248 - (i / 25) * 12), 0}, false, 0,
                                     {0, 0, 0});
    }
  }
  // The routes are searched in the first step; mix 3 measures the walk after it.
  if (mix == 3) zone.Step();
  const uint64_t searches = zone.world.m_AIMap.m_PathSearches;
  for (auto _ : state) zone.Step();
  state.counters["findpath_per_step"] =
      double(zone.world.m_AIMap.m_PathSearches - searches) / double(state.iterations());
  // Per iteration and inverted: the time of one step, in milliseconds.
  state.counters["ms_per_step"] =
      benchmark::Counter(1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  const char* const labels[] = {"all idle", "all walking: the step that finds the routes", "250 pairs fighting",
                                "all walking on found routes"};
  state.SetLabel(labels[mix]);
}
BENCHMARK(BM_UnitStep)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_StrikeResolved(benchmark::State& state) {
  SZone zone;
  CUnitServer& attacker = zone.Server(0);
  CUnit* victim = zone.units[1];
  victim->PlacePosition(zone.units[0]->m_Position);
  victim->PlacePosition({victim->m_Position.x + 0.8f, victim->m_Position.y, victim->m_Position.z});
  attacker.order.Set(kCmdAttack, 6, victim, {0, 0, 0}, 0, 0);
  int64_t strikes = 0;
  for (auto _ : state) {
    attacker.PrepareAttack(victim, 1, 0);
    attacker.strike.attack.hitResult = 3.4028235e38f;
    attacker.strike.attack.damage = 0;
    attacker.OnActionEvent(1, 0);
    ++strikes;
  }
  state.SetItemsProcessed(strikes);
}
BENCHMARK(BM_StrikeResolved);

void BM_CheckCommandAcrossTheMap(benchmark::State& state) {
  SZone zone;
  CUnit* unit = zone.units[0];
  unit->SetPlayer(&zone.player);
  CUnitServer& s = zone.Server(0);
  CUnit* far = zone.units[kUnits - 1];
  SUnitCommand command;
  command.Set(kCmdAttack, 6, far, {0, 0, 0}, 0, 0);
  for (auto _ : state) benchmark::DoNotOptimize(s.CheckCommand(command, 2));
  unit->SetPlayer(nullptr);
}
BENCHMARK(BM_CheckCommandAcrossTheMap)->Unit(benchmark::kMicrosecond);

}  // namespace
