// Delta coding cost of one server step: 1000 objects, each with one changed
// channel. Counters: step_bytes_per_step (the blocks clients that follow every
// step receive) and since_ref_bytes_per_step (blocks for clients that hold only
// the reference state), summed over all objects.
#include "foundation/UpdateHistory.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

struct SObject {
  Vec3 pos;
  Vec3 dir{1, 0, 0};
  int32_t hp = 100;
  int32_t state = 0;
  CUpdateHistorySet set{4};
};

void WriteChannel(CUpdateHistory& h, int k, const SObject& o) {
  switch (k) {
    case 0: h.WritePosition(o.pos); break;
    case 1: h.WriteVectorHalf(o.dir); break;
    case 2: h.Write(o.hp); break;
    default:
      h.Write(o.state);
      h.WriteHalfFloat(float(o.state) * 0.5f);
      break;
  }
}

void Send(SObject& o, bool step) {
  o.set.SetMode(step);
  for (int k = 0; k < 4; ++k)
    if (CUpdateHistory* h = o.set.Select(k)) {
      WriteChannel(*h, k, o);
      h->EndUpdate();
    }
  o.set.Commit();
}

void BM_UpdateStep1000Objects(benchmark::State& state) {
  std::mt19937 rng(1);
  std::vector<SObject> objects(1000);
  for (SObject& o : objects) {
    o.pos = {float(rng() % 500), float(rng() % 500), float(rng() % 100)};
    Send(o, false);
  }
  double stepBytes = 0, sinceBytes = 0;
  int64_t steps = 0;
  for (auto _ : state) {
    for (SObject& o : objects) {
      const int k = int(rng() % 4);
      switch (k) {
        case 0:
          o.pos.x += 0.25f;
          o.pos.y -= 0.125f;
          break;
        case 1: o.dir = {float(rng() % 100) / 100.0f, 0.5f, 0.0f}; break;
        case 2: o.hp -= 1; break;
        default: o.state += 1; break;
      }
      o.set.MarkDirty(k);
      Send(o, true);
      stepBytes += o.set.StepBlock().GetSize();
      sinceBytes += o.set.SinceReferenceBlock().GetSize();
    }
    ++steps;
  }
  state.counters["step_bytes_per_step"] = stepBytes / double(steps);
  state.counters["since_ref_bytes_per_step"] = sinceBytes / double(steps);
}
BENCHMARK(BM_UpdateStep1000Objects);

}  // namespace
