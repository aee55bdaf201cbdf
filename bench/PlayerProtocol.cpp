// The player protocol: a packet of 200 object updates written by a server
// half, compressed, sent over the in-process pair, expanded and dispatched
// by the client half, against the 55 ms tick; party images saved and loaded
// per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

constexpr int kObjects = 200;

// Two players, one from each world's manager, joined by an in-process connection pair. The
// constructor creates the stones, then sends and dispatches them once, so a benchmark's timed loop
// starts after that first delivery.
struct SPair {
  // Declared first, so it is destroyed last: the destructor body still uses the objects and
  // players.
  CClientWorldFixture fixture;
  CPlayer* server = nullptr;
  CPlayer* client = nullptr;
  std::vector<CMapObject*> objects;

  SPair() {
    if (!fixture.ok) abort();
    server = static_cast<CPlayerManager*>(g_WorldServer.GetPlayerManager())->NewPlayer();
    client = static_cast<CPlayerManager*>(g_WorldClient.GetPlayerManager())->NewPlayer();
    if (!server || !client) abort();
    CPtr<CConnection> serverEnd;
    CPtr<CConnection> clientEnd = CLocalConnection::CreatePair(serverEnd);
    server->SetConnection(serverEnd);
    client->SetConnection(clientEnd);
    for (int i = 0; i < kObjects; ++i) {
      CMapObject* stone = g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeStone);
      if (!stone) abort();
      // This reference is held for the pair's lifetime and given back in the destructor.
      stone->AddRef();
      // Lays the stones out in 10 rows of 20; stone 45 stands at (5, 2).
      stone->PlacePosition({float(i % 20), float(i / 20), 0});
      objects.push_back(stone);
    }
    Half().SendObjects(objects);
    Half().FlushToClient();
    if (!Client().DispatchPackets()) abort();
  }
  ~SPair() {
    for (CMapObject* object : objects) object->Release();
    server->Detach();
    server->Release();
    client->Detach();
    client->Release();
  }
  CPlayerServer& Half() { return *static_cast<CPlayerServer*>(server->GetSpecific()); }
  CPlayerClient& Client() { return *static_cast<CPlayerClient*>(client->GetSpecific()); }
};

void BM_TwoHundredUpdates(benchmark::State& state) {
  SPair pair;
  float value = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    ++g_WorldServer.m_FrameNumber;
    // Moves the parameters on each pass, so an update does not simply repeat the values sent
    // before.
    value += 0.01f;
    const float visual[3] = {value, value, value};
    for (CMapObject* object : pair.objects) {
      object->SetVisualParams(visual);
      object->MarkChanged(1);
    }
    pair.Half().SendObjectUpdates(pair.objects, g_WorldServer.m_FrameNumber);
    // Read after the updates are written and before the flush; the counter reports the last pass's
    // size.
    bytes = pair.Half().Outgoing().GetSize();
    pair.Half().FlushToClient();
    if (!pair.Client().DispatchPackets()) abort();
  }
  state.counters["plain_bytes"] = double(bytes);
  // Inverting the rate gives measured time divided by iterations times 0.055 s. For example, 100
  // passes in 0.11 s give 0.11 / 5.5 = 0.02, or 2% of a tick.
  state.counters["share_of_55ms"] =
      benchmark::Counter(double(state.iterations()) * 0.055, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TwoHundredUpdates)->Unit(benchmark::kMicrosecond);

CParty& BenchParty() {
  // Built on the first call and then shared by the save and load benchmarks.
  static CParty* party = [] {
    auto* p = new CParty;  // lives until the process ends
    p->Init();
    for (const char* name : {"Hero", "Second", "Third", "Fourth"}) p->AddPersonage(name, "Human Hero", name);
    for (int i = 0; i < 50; ++i) p->m_Variables.Set("q.var" + std::to_string(i), float(i));
    p->m_Money = 12345;
    return p;
  }();
  return *party;
}

void BM_PartyImageSave(benchmark::State& state) {
  CParty& party = BenchParty();
  for (auto _ : state) {
    // A new image for each pass, so its construction and growth are part of the time.
    CMemorySave image;
    party.Save(image, true);
    benchmark::DoNotOptimize(image.GetSize());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PartyImageSave);

void BM_PartyImageLoad(benchmark::State& state) {
  CMemorySave image;
  BenchParty().Save(image, true);
  CParty party;
  party.Init();
  for (auto _ : state) {
    // Load reads from the current position, so the image must be rewound after the save and after
    // each earlier load.
    image.Seek(0);
    if (!party.Load(image, true)) abort();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PartyImageLoad);

}  // namespace

// Defines main, which runs the benchmarks registered by every source linked in; a second one in
// the same program would clash.
BENCHMARK_MAIN();
