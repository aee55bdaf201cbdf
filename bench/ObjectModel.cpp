// Cost of the object model's hot paths: the send pass's object-set diff and
// object recycling through the managers' per-kind pools.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/ObjectSet.h"

namespace {

class CBenchObject : public CGameBase {
 public:
  int Create() override { return 1; }
  void Destroy() override {}
  const char* GetClassName() const override { return "CBenchObject"; }
  int GetClassId() const override { return 0; }
};

class CBenchManager : public CBaseManager {
 public:
  CBenchManager() { Create(); }
  CGameBase* CreateByKind(int32_t kind) override { return kind == 'G' || kind == 'H' ? new CBenchObject : nullptr; }
  const char* GetClassName() const override { return "CBenchManager"; }
  int GetClassId() const override { return 0; }
};

// Two 5000-object sets that share half their objects, alternated each step as
// a player's view moves back and forth.
void BM_ObjectSetDiff(benchmark::State& state) {
  CBenchManager manager;
  std::vector<CGameBase*> objects;
  for (int i = 0; i < 7500; ++i) {
    CGameBase* o = manager.CreateObject('G', -1);
    o->AddRef();
    objects.push_back(o);
  }
  std::mt19937 rng(1);
  CAArray<CGameBase*> views[2];
  for (int v = 0; v < 2; ++v) {
    std::vector<CGameBase*> pick(objects.begin() + v * 2500, objects.begin() + v * 2500 + 5000);
    std::shuffle(pick.begin(), pick.end(), rng);
    for (CGameBase* o : pick) views[v].Add(o);
  }
  CAArray<CGameBase*> old, fresh, entered, left, stayed;
  int step = 0;
  for (auto _ : state) {
    fresh.Copy(views[step++ & 1]);
    ObjectSetDiff(old, fresh, entered, left, stayed);
    benchmark::DoNotOptimize(stayed.GetData());
  }
  state.SetItemsProcessed(state.iterations() * 5000);
  DeletePointerArray(old);
  for (CGameBase* o : objects) o->Release();
}
BENCHMARK(BM_ObjectSetDiff);

// CreateObject then the last Release: the object goes into its pool and the
// next CreateObject of its kind takes it back.
void BM_CreateReleaseThroughPool(benchmark::State& state) {
  CBenchManager manager;
  std::vector<CGameBase*> live;
  for (int i = 0; i < 1000; ++i) {  // a populated manager
    live.push_back(manager.CreateObject('H', -1));
    live.back()->AddRef();
  }
  for (auto _ : state) {
    CGameBase* o = manager.CreateObject('G', -1);
    o->AddRef();
    o->Release();
  }
  state.SetItemsProcessed(state.iterations());
  for (CGameBase* o : live) o->Release();
}
BENCHMARK(BM_CreateReleaseThroughPool);

}  // namespace
