// Units on the wire and on the move. Counters:
// - BM_WriteStepBlocks/BM_ApplyStepBlocks, arg 0 plain stones, arg 1 units:
//   500 objects with one changed channel each (the units' channels 4-13 in
//   turn, the stones' 0-3), bytes_per_step and the time to write the step
//   blocks on the server or apply them on a client; compare the two args.
// - BM_EvaluateOrder: 500 walking units evaluated once each, as one server
//   step does; share_of_2ms is that time over a 2 ms step.
// - BM_RouteForms: the channel-10 bytes of a 30-cell route (as its first
//   full state and as a step block after a new order) against its save form.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/PlainObjectChanges.h"
#include "objects/StaticObjects.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "tests/objects/UnitFixture.h"

namespace {

constexpr int kObjects = 500;

// A 30-cell path from the unit's cell: east, then diagonally, then north.
void LayPath(SUnitRoute& route, const CUnit& unit, int32_t start) {
  route.StartStand(unit);
  route.startTime = start;
  // Cells are half a unit wide, so a unit at (10, 10) starts in cell (20, 20).
  int16_t x = int16_t(unit.m_Position.x * 2), y = int16_t(unit.m_Position.y * 2);
  for (int i = 0; i < 30; ++i) {
    route.route.push_back({x, y, 512, 0});
    if (i < 10)
      ++x;
    else if (i < 20)
      ++x, ++y;
    else
      --y;
  }
  // Each pass stores its cell before stepping on, so from cell (20, 20) the last one stored is
  // (40, 21) while x and y end at (40, 20). The order's point is then (40.5, 20.5), one step past
  // the stored cells.
  route.SetPathOrder(float(x) + 0.5f, float(y) + 0.5f);
}

// Pairs every server object with a client object of the same key and starting state, so that a
// step block flushed on the server can be applied to the partner at the same index. The scene
// holds a reference on each object and gives it back on destruction.
struct SScene {
  CObjectTestWorld server{true};
  CObjectTestWorld client{false};
  std::vector<CMapObject*> serverObjects, clientObjects;
  bool units;

  SScene(int n, bool withUnits) : units(withUnits) {
    const SUnitParams record = FixtureRecord();
    for (int i = 0; i < n; ++i) {
      CMapObject* s = server.Make(units ? kCodeUnit1 : kCodeStone);
      s->AddRef();
      if (units) {
        s->SetUnitParams(&record);
      } else {
        SMapObjectParams p{};
        CMapObjectManager::FillDefaultParams(p);
        s->SetParams(p);
      }
      // Fifty to a row and 4 apart: object 499 stands at 49 * 4 + 10 = 206 in x and 9 * 4 + 10 =
      // 46 in y.
      s->PlacePosition({float(i % 50) * 4 + 10, float(i / 50) * 4 + 10, 0});
      s->MarkChanged(2);
      s->FlushUpdate();
      CMapObject* c = client.Make(units ? kCodeUnit1 : kCodeStone, s->GetKey());
      c->AddRef();
      c->FlushUpdate();
      // The client has to start from the server's state, because the later step blocks carry
      // changes only. The rewind lets it read that state from the first byte.
      CMemorySave full(s->BuildFullState());
      full.Seek(0);
      c->ApplyFullState(full);
      serverObjects.push_back(s);
      clientObjects.push_back(c);
    }
  }
  ~SScene() {
    for (CMapObject* o : serverObjects) o->Release();
    for (CMapObject* o : clientObjects) o->Release();
    ClearClientStandIns();
  }

  void ChangeUnit(CUnit& u, int which, int step) {
    switch (which % 10) {
      case 0: {
        CUnitServer* server = u.GetServer();
        // The part is written directly, so the combat values have to be recalculated afterwards.
        // The hit points run from 5 to 11.
        server->params.parts[1].hitPoints = float(5 + step % 7);
        server->RecalcCombatValues();
        break;
      }
      case 1:
        if (u.weapons[0]) u.RemoveWeapon(0);
        u.SetHiddenFlag(step & 1);
        break;
      case 2: u.SetMoveModes(step % 4, 2); break;
      case 3: u.SetActionState(step % 3); break;
      case 4: u.SetAnimation(uint8_t(step % 20), 254, step, 0); break;
      case 5: u.SetName(step & 1 ? "Brakka" : "Orm"); break;
      case 6:
        LayPath(u.GetServer()->route, u, step);
        u.RestartWalk();
        break;
      case 7: u.SetEnemyMask(uint32_t(step) & 0xFF); break;
      case 8:
        u.statusValues[step % 5] = float(step % 3);
        // The array is written without a setter, so its channel has to be marked by hand.
        u.MarkChanged(12);
        break;
      default: u.SetSwarm(step & 1); break;
    }
  }

  void Change(int step) {
    for (size_t i = 0; i < serverObjects.size(); ++i) {
      // Adding the step moves an object on to the next kind of change each time, and within one
      // step spreads 500 units evenly, 50 to each of the ten kinds.
      const int which = int(i) + step;
      if (units)
        ChangeUnit(static_cast<CUnit&>(*serverObjects[i]), which, step);
      else
        ChangePlainObject(*serverObjects[i], which, step);
    }
  }
};

void BM_WriteStepBlocks(benchmark::State& state) {
  SScene scene(kObjects, state.range(0) != 0);
  int step = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    // Making the changes is kept out of the timing; the flush and the size count are inside it.
    state.PauseTiming();
    scene.Change(++step);
    state.ResumeTiming();
    for (CMapObject* o : scene.serverObjects) {
      o->FlushUpdateAndNotify();
      bytes += o->GetHistory().StepBlock().GetSize();
    }
  }
  state.counters["bytes_per_step"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(BM_WriteStepBlocks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ApplyStepBlocks(benchmark::State& state) {
  SScene scene(kObjects, state.range(0) != 0);
  int step = 0;
  // Holding the blocks here lets all the server's work run with the timer stopped, so that only
  // the client's side is measured.
  std::vector<CMemorySave> blocks(kObjects);
  for (auto _ : state) {
    state.PauseTiming();
    scene.Change(++step);
    for (int i = 0; i < kObjects; ++i) {
      scene.serverObjects[size_t(i)]->FlushUpdateAndNotify();
      blocks[size_t(i)] = scene.serverObjects[size_t(i)]->GetHistory().StepBlock();
      blocks[size_t(i)].Seek(0);
    }
    state.ResumeTiming();
    for (int i = 0; i < kObjects; ++i)
      if (!scene.clientObjects[size_t(i)]->ApplyUpdateFrom(1, blocks[size_t(i)])) state.SkipWithError("refused");
  }
}
BENCHMARK(BM_ApplyStepBlocks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_EvaluateOrder(benchmark::State& state) {
  SScene scene(kObjects, true);
  for (CMapObject* o : scene.serverObjects) {
    auto& u = static_cast<CUnit&>(*o);
    LayPath(u.GetServer()->route, u, 0);
    u.RestartWalk();
  }
  float tick = 0;
  double seconds = 0;
  float sink = 0;
  for (auto _ : state) {
    tick += 1.0f;
    if (tick > 300) tick = 0;  // walks again from the start (the cache restarts)
    // The pass is also timed by hand, because the counter below needs the seconds inside this
    // function.
    const auto start = std::chrono::steady_clock::now();
    for (CMapObject* o : scene.serverObjects) sink += static_cast<CUnit*>(o)->EvaluateWalk(tick).position.x;
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // Using the sum keeps the compiler from dropping the evaluations as dead code.
  benchmark::DoNotOptimize(sink);
  // A mean pass of 1 ms gives 0.001 / 0.002 = 0.5, half of the step.
  state.counters["share_of_2ms"] = benchmark::Counter(seconds / double(state.iterations()) / 0.002);
}
BENCHMARK(BM_EvaluateOrder)->Unit(benchmark::kMicrosecond);

void BM_RouteForms(benchmark::State& state) {
  SScene scene(1, true);
  auto& unit = static_cast<CUnit&>(*scene.serverObjects[0]);
  uint64_t full = 0, step = 0, saved = 0;
  int32_t time = 0;
  for (auto _ : state) {
    // The rising start time makes every pass lay a different order.
    LayPath(unit.GetServer()->route, unit, ++time);
    unit.RestartWalk();
    unit.FlushUpdateAndNotify();
    // The sizes are overwritten on each pass, so the counters report the last pass and not a mean.
    // The block is read after the flush that builds it.
    step = unit.GetHistory().StepBlock().GetSize();
    full = unit.BuildFullState().GetSize();
    CMemorySave save;
    unit.GetServer()->route.Save(save);
    saved = save.GetSize();
  }
  state.counters["channel10_step_bytes"] = double(step);
  state.counters["full_state_bytes"] = double(full);
  state.counters["order_save_bytes"] = double(saved);
}
BENCHMARK(BM_RouteForms)->Unit(benchmark::kMicrosecond);

}  // namespace
