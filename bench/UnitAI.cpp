// The unit AI's step without a world: units of their own on a square, their
// nearby lists filled by distance as the object grid would, then the senses
// step alone (density growing with the count on one square, and constant on
// squares growing with it) and the whole choice of 250 guards against 250.
// Reports the time per unit and the nearby-list length; no line-of-sight
// costs are included (there is no map).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ai/UnitAI.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/ai/UnitAITestUtil.h"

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
      u->unit.m_Position = {at(random), at(random), 0};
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

}  // namespace
