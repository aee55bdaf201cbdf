// Map-object replication and full state. Counters: bytes_per_step (the step
// blocks of 1000 objects with one changed channel each) and the time per step
// to write them on the server and to apply them on a client; the full-state
// save and load of 10 000 objects with bytes per object.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/PlainObjectChanges.h"
#include "objects/StaticObjects.h"
#include "tests/objects/MapObjectRoundTrip.h"

namespace {

// Measures map objects on their way from a server world to a client world, and their full state
// through a stream. A scene holds the objects of both worlds in the same order and under the same
// keys. Change alters the server's objects, flushing writes each one's step block into its
// history, and the client object at the same index applies that block. Making the changes is kept
// out of the timing.
constexpr int kObjects = 1000;

struct SScene {
  CObjectTestWorld server{true};
  CObjectTestWorld client{false};
  std::vector<CMapObject*> serverObjects, clientObjects;

  explicit SScene(int n) {
    for (int i = 0; i < n; ++i) {
      // Objects stand in rows of 500: number 750 is at (250, 1).
      CMapObject* s = server.Make(kCodeStone);
      s->AddRef();
      SMapObjectParams p{};
      CMapObjectManager::FillDefaultParams(p);
      s->SetParams(p);
      s->PlacePosition({float(i % 500), float(i / 500), 0});
      s->MarkChanged(2);
      s->FlushUpdate();
      // The server object's key is passed on, so that both worlds know the pair by one key.
      CMapObject* c = client.Make(kCodeStone, s->GetKey());
      c->AddRef();
      c->FlushUpdate();
      serverObjects.push_back(s);
      clientObjects.push_back(c);
    }
  }
  // Runs before the two worlds are destroyed, so the references taken in the constructor are given
  // back while the worlds still exist.
  ~SScene() {
    for (CMapObject* o : serverObjects) o->Release();
    for (CMapObject* o : clientObjects) o->Release();
  }

  // One changed channel per object, rotating through the four.
  void Change(int step) {
    // Adding the index to the step makes neighbours change different channels within one step.
    for (size_t i = 0; i < serverObjects.size(); ++i) ChangePlainObject(*serverObjects[i], int(i) + step, step);
  }
};

void BM_WriteStepBlocks(benchmark::State& state) {
  SScene scene(kObjects);
  int step = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    scene.Change(step++);
    state.ResumeTiming();
    for (CMapObject* o : scene.serverObjects) {
      o->FlushUpdateAndNotify();
      // Adds up the blocks of all 1000 objects; the counter divides by the number of steps.
      bytes += o->GetHistory().StepBlock().GetSize();
    }
  }
  state.counters["bytes_per_step"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(BM_WriteStepBlocks)->Unit(benchmark::kMicrosecond);

void BM_ApplyStepBlocks(benchmark::State& state) {
  SScene scene(kObjects);
  int step = 0;
  std::vector<CMemorySave> blocks(kObjects);
  for (auto _ : state) {
    state.PauseTiming();
    scene.Change(step++);
    for (int i = 0; i < kObjects; ++i) {
      scene.serverObjects[size_t(i)]->FlushUpdateAndNotify();
      // Each block is kept in a stream of its own and rewound, so that the timed loop only reads.
      blocks[size_t(i)] = scene.serverObjects[size_t(i)]->GetHistory().StepBlock();
      blocks[size_t(i)].Seek(0);
    }
    state.ResumeTiming();
    for (int i = 0; i < kObjects; ++i)
      if (!scene.clientObjects[size_t(i)]->ApplyUpdateFrom(1, blocks[size_t(i)])) state.SkipWithError("refused");
  }
}
BENCHMARK(BM_ApplyStepBlocks)->Unit(benchmark::kMicrosecond);

void BM_FullStateSaveLoad(benchmark::State& state) {
  constexpr int kSaved = 10000;
  SScene scene(0);
  std::vector<CMapObject*> objects, loaded;
  // Both lists have the same length and type, because the stream is read back strictly in the
  // order it was written.
  for (int i = 0; i < kSaved; ++i) {
    CMapObject* o = scene.server.Make(kCodeTree);
    o->SetFigureName("oak");
    o->AddSpellEffect({12, 16, 100, 1.0f, 0, 0});
    objects.push_back(o);
    loaded.push_back(scene.server.Make(kCodeTree));
  }
  uint64_t bytes = 0;
  for (auto _ : state) {
    // A new stream each time, so its growth is part of the measured cost.
    CMemorySave stream;
    for (CMapObject* o : objects) o->Save(stream);
    stream.Seek(0);
    for (CMapObject* o : loaded)
      if (!o->Load(stream)) state.SkipWithError("load failed");
    bytes = stream.GetSize();
  }
  state.counters["bytes_per_object"] = benchmark::Counter(double(bytes) / kSaved);
}
BENCHMARK(BM_FullStateSaveLoad)->Unit(benchmark::kMillisecond);

}  // namespace
