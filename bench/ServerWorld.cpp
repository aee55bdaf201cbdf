// The server world's step and send on a 512 x 512 zone with 2 000 plain
// objects (the static scenery of the object file) and 500 units (100 to 5 000
// in the crowd cases), in a game
// zone (mode 1, only active units step, a client is sent what its units see)
// and in a zone named on the command line (mode 7, every live object steps,
// a client is sent everything near its view point). The step must stay well
// inside the 55 ms tick; the goal is under 2 ms.
//
// The clients are the far ends of in-process pairs served by the world's own
// player halves: each logs in, reports the zone loaded and counts what it
// receives, compressed as it travels and expanded; each views from a unit of
// its own, its view following it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <vector>

#include "ai/Motivations.h"
#include "bench/LoopbackClients.h"
#include "bench/UnitZone.h"
#include "foundation/Connection.h"
#include "foundation/LzCompressor.h"
#include "foundation/Packet.h"
#include "net/PlayerPackets.h"
#include "tests/objects/UnitRulesTestUtil.h"
#include "tools/MobWriter.h"
#include "world/NetDriver.h"
#include "world/ServerPlayerHalf.h"

namespace {

using namespace PlayerPackets;

constexpr int kPlainObjects = 2000;
constexpr int kUnits = 500;

// The object file's scenery: trees and rocks spread over the map.
SMobContent PlainScenery(std::deque<CMEObject>& plain) {
  SMobContent content;
  for (int i = 0; i < kPlainObjects; ++i) {
    CMEObject& record = plain.emplace_back();
    record.id = 10000 + i;
    record.factoryType = kCodeTree + i % 4;
    record.position = {float(i * 37 % 512), float(i * 91 % 512), 0};
    content.records.push_back(&record);
  }
  return content;
}

// Spread over the map; past the first 480 each round of 480 is shifted, so
// that no two units share a place.
void PlaceUnit(int i, CUnit& unit) {
  const int round = i / 480;
  unit.PlacePosition({float(16 + (i * 29 + round * 7) % 480), float(16 + (i * 53 + round * 3) % 480), 0});
}

struct SZone {
  explicit SZone(int units = kUnits) : zone{units, HumanRecord(), PlaceUnit, 16, PlainScenery(plain)} {}
  std::deque<CMEObject> plain;
  SUnitZone zone;
  CWorldServer& world = zone.world;

  // In a game zone only active units step: a player's units keep waking
  // those around them, here every unit.
  void WakeAll() {
    if (world.GetZoneMode() == CWorldServer::kZoneGame)
      for (CUnit* unit : zone.units) world.ActivateObject(unit);
  }
  // Every unit is sent across the map by its player's orders; the first step
  // searches the routes.
  void WalkAll() {
    for (CUnit* unit : zone.units) {
      if (!unit->GetPlayer()) unit->SetPlayer(&zone.player);
      unit->GetServer()->ai.PushUMPlayer();
    }
    WakeAll();
    world.Segment();
    for (CUnit* unit : zone.units) {
      CUnitAI& ai = unit->GetServer()->ai;
      const Vec3 to = {512.0f - unit->m_Position.x, 512.0f - unit->m_Position.y, 0};
      ai.GetPlayerMotivation()->Move(ai, to, false, 0, {0, 0, 0});
    }
    world.Segment();
  }
};

using SClient = SLoopbackClient;

void Join(SZone& zone, SClient& client, int unitIndex) {
  unitIndex %= int(zone.zone.units.size());
  JoinLoopbackClient(zone.world, client, zone.zone.units[size_t(unitIndex)]);
}

void BM_ServerSegment(benchmark::State& state) {
  SZone zone;
  zone.world.SetZoneMode(int32_t(state.range(0)));
  if (state.range(1)) zone.WalkAll();
  zone.WakeAll();
  for (auto _ : state) {
    if (zone.world.m_StepCounter % 100 == 0) zone.WakeAll();
    zone.world.Segment();
  }
}
BENCHMARK(BM_ServerSegment)
    ->ArgNames({"mode", "walking"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({7, 0})
    ->Args({7, 1})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(400);

// The step with its clients, and the bytes per step and client: quiet or
// with every unit walking.
// One step with its clients' reports before and their reading after; kept
// out of line so that an instruction count can be taken of it alone.
[[gnu::noinline]] void StepWithClients(SZone& zone, std::vector<SClient>& clients) {
  if (zone.world.m_StepCounter % 100 == 0) zone.WakeAll();
  for (SClient& client : clients) client.ReportView();
  zone.world.Segment();
  for (SClient& client : clients) client.Drain();
}

void BM_ServerSend(benchmark::State& state) {
  SZone zone(int(state.range(3)));
  zone.world.SetZoneMode(int32_t(state.range(0)));
  const int count = int(state.range(1));
  std::vector<SClient> clients(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) Join(zone, clients[size_t(i)], i * 97 % kUnits);
  zone.world.Segment();  // the entries
  if (state.range(2)) zone.WalkAll();
  zone.WakeAll();
  for (SClient& client : clients) {
    client.Drain();
    client.raw = client.compressed = 0;
  }
  const CAIMap& map = zone.world.m_AIMap;
  const uint64_t searches = map.m_PathSearches, lines = map.m_LineFactors;
  for (auto _ : state) StepWithClients(zone, clients);
  const double steps = double(state.iterations());
  // What a crowd multiplies: route searches (first searches, re-plans of
  // blocked units and the next piece of a partial route) and sight lines.
  state.counters["findpath_per_step"] = double(map.m_PathSearches - searches) / steps;
  state.counters["lines_per_step"] = double(map.m_LineFactors - lines) / steps;
  uint64_t raw = 0, compressed = 0;
  for (SClient& client : clients) {
    raw += client.raw;
    compressed += client.compressed;
  }
  const double sends = double(state.iterations()) * count;
  state.counters["raw_B_per_client_step"] = double(raw) / sends;
  state.counters["lz_B_per_client_step"] = double(compressed) / sends;
  double known = 0;
  for (SClient& client : clients)
    known += double(static_cast<CServerPlayerHalf*>(client.player->GetSpecific())->SentObjects().GetSize());
  state.counters["objects_known_at_end"] = known / count;
  for (SClient& client : clients) client.Leave(zone.world);
}
BENCHMARK(BM_ServerSend)
    ->ArgNames({"mode", "players", "walking", "units"})
    ->Args({1, 1, 0, 500})
    ->Args({1, 1, 1, 500})
    ->Args({1, 4, 0, 500})
    ->Args({1, 4, 1, 500})
    ->Args({7, 1, 0, 500})
    ->Args({7, 1, 1, 500})
    ->Args({7, 4, 1, 500})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(400);

// Crowds of 100, 2 000 and 5 000 units (500 above) walking across the map,
// four clients, in a game zone and in mode 7; fewer steps for the large ones.
BENCHMARK(BM_ServerSend)
    ->ArgNames({"mode", "players", "walking", "units"})
    ->ArgsProduct({{1, 7}, {4}, {1}, {100}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(400);
BENCHMARK(BM_ServerSend)
    ->ArgNames({"mode", "players", "walking", "units"})
    ->ArgsProduct({{1, 7}, {4}, {1}, {2000}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(100);
BENCHMARK(BM_ServerSend)
    ->ArgNames({"mode", "players", "walking", "units"})
    ->ArgsProduct({{1, 7}, {4}, {1}, {5000}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(30);

// A client's entry: the first send after it reported the zone loaded, every
// object it is to know of created, against the 32 764 bytes of a remote
// frame.
void BM_ClientEntry(benchmark::State& state) {
  SZone zone;
  zone.world.SetZoneMode(int32_t(state.range(0)));
  zone.WakeAll();
  uint64_t raw = 0, compressed = 0;
  int joined = 0;
  for (auto _ : state) {
    state.PauseTiming();
    SClient client;
    Join(zone, client, joined++ * 97 % kUnits);
    client.raw = client.compressed = 0;
    state.ResumeTiming();
    zone.world.Segment();
    state.PauseTiming();
    client.Drain();
    raw += client.raw;
    compressed += client.compressed;
    client.Leave(zone.world);
    state.ResumeTiming();
  }
  state.counters["raw_B"] = double(raw) / double(state.iterations());
  state.counters["lz_B"] = double(compressed) / double(state.iterations());
  state.counters["remote_frame_B"] = 32764;
}
BENCHMARK(BM_ClientEntry)->ArgName("mode")->Arg(1)->Arg(7)->Unit(benchmark::kMicrosecond)->Iterations(20);

// The end of a game: every live unit leaves the world at once (zone travel
// and every load pass through it). The objects per second stay flat as the
// count grows.
void BM_CloseGame(benchmark::State& state) {
  SUnitZone zone{0, HumanRecord(), nullptr, 16};
  const SUnitParams record = HumanRecord();
  const int count = int(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < count; ++i) {
      auto* unit = dynamic_cast<CUnit*>(zone.world.GetMapObjectManager()->CreateMapObject(kCodeHero));
      if (!unit) abort();
      PlaceUnit(i, *unit);
      unit->SetUnitParams(&record);
      unit->SetSide(i % 2);
      zone.world.EnterWorld(unit, true);
    }
    state.ResumeTiming();
    zone.world.CloseGame();
  }
  state.SetItemsProcessed(int64_t(count) * int64_t(state.iterations()));  // objects per second
}
BENCHMARK(BM_CloseGame)
    ->ArgName("objects")
    ->Arg(500)
    ->Arg(2000)
    ->Arg(8000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
