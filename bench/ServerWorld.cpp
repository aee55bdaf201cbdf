// The server world's step on a 512 x 512 zone with 2 000 plain objects (the
// static scenery of the object file) and 500 units, in a game zone (mode 1,
// only active units step) and in a zone named on the command line (mode 7,
// every live object steps). The step must stay well inside the 55 ms tick;
// the goal is under 2 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foundation/Connection.h"
#include "foundation/Isaac.h"
#include "foundation/LzCompressor.h"
#include "foundation/Packet.h"
#include "objects/MapObject.h"
#include "objects/StaticObjects.h"
#include "tests/world/RecordingPlayer.h"
#include "tests/world/ServerWorldFixture.h"
#include "world/WorldServer.h"

namespace {

constexpr int kPlainObjects = 2000;
constexpr int kUnits = 500;

// A unit for the benchmark: walks a circle when told to, marking its
// placement channel every step it moves.
class CBenchUnit : public CStone {
 public:
  int GetClassId() const override { return CWorldBase::kUnitClassId; }
  int Segment() override {
    if (walking) {
      angle += 0.01f;
      m_Position.x = centre.x + 3.0f * std::cos(angle);
      m_Position.y = centre.y + 3.0f * std::sin(angle);
      MarkChanged(2);
    }
    return 1;
  }
  Vec3 centre = {0, 0, 0};
  float angle = 0;
  bool walking = false;
};

struct SZone {
  CServerWorkFolder work;
  CWorldServer world;
  std::vector<CBenchUnit*> units;
  std::vector<CPtr<CConnection>> clients;

  SZone() {
    CTerrainWriter terrain;  // flat, 512 x 512 units
    terrain.base = "zone";
    terrain.sectionsX = terrain.sectionsY = 16;
    std::vector<CMEObject> plain(kPlainObjects);
    SMobContent content;
    for (int i = 0; i < kPlainObjects; ++i) {
      CMEObject& record = plain[size_t(i)];
      record.id = 10000 + i;
      record.factoryType = kCodeTree + i % 4;
      record.position = {float(i * 37 % 512), float(i * 91 % 512), 0};
      content.records.push_back(&record);
    }
    if (!work.ok || !terrain.WriteFile("maps\\zone.mpr") || !WriteMobFile("maps\\zone.mob", content)) abort();
    world.Create();
    if (!world.NewZone("zone.mpr", "zone.mob", nullptr)) abort();
    world.SetGameKind(CWorldServer::kGameSingle);
    for (int i = 0; i < kUnits; ++i) {
      auto* unit = new CBenchUnit;
      world.GetMapObjectManager()->RegisterWithKey(20000 + i, unit);
      unit->centre = {float(16 + i * 29 % 480), float(16 + i * 53 % 480), 0};
      unit->m_Position = unit->centre;
      world.EnterWorld(unit, true);
      unit->FlushUpdate();
      units.push_back(unit);
    }
  }
  ~SZone() { world.Destroy(); }

  void SetWalking(bool walking) {
    for (CBenchUnit* unit : units) unit->walking = walking;
  }
};

void BM_ServerSegment(benchmark::State& state) {
  SZone zone;
  const int32_t mode = int32_t(state.range(0));
  zone.world.SetZoneMode(mode);
  zone.SetWalking(state.range(1) != 0);
  // In a game zone every unit starts active (a player's units see them all).
  if (mode == CWorldServer::kZoneGame)
    for (CBenchUnit* unit : zone.units) zone.world.ActivateObject(unit);
  for (auto _ : state) {
    if (mode == CWorldServer::kZoneGame && zone.world.m_StepCounter % 100 == 0)
      for (CBenchUnit* unit : zone.units) zone.world.ActivateObject(unit);
    zone.world.Segment();
  }
}
BENCHMARK(BM_ServerSegment)
    ->ArgNames({"mode", "walking"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({7, 0})
    ->Args({7, 1})
    ->Unit(benchmark::kMicrosecond);

// A player that writes what the send pass hands it at the size the player
// protocol writes it (stand-in: the player protocol's server player): a
// creation's full state, an update's step block; each flush counts its bytes
// raw and compressed.
class CBenchPlayer : public CRecordingPlayer {
 public:
  static CGameBase* Make() { return new CBenchPlayer; }
  int SendObjectUpdate(CMapObject* object) override {
    if (object->m_Flags & kObjDirty) object->FlushUpdateAndNotify();
    CMemorySave& block = object->GetHistory().StepBlock();
    stream.Write<int32_t>(object->GetKey());
    stream.Write(block.GetBuffer(), block.GetSize());
    return 1;
  }
  int Flush() override {
    raw += stream.GetSize();
    stream.Seek(0);
    CPacket packet;
    CPacket::Compress(stream, codec, packet);
    compressed += packet.GetSize();
    stream.SetSize(0);
    log.clear();
    return 1;
  }
  void GetUnits(std::vector<CMapObject*>& out) override { out = own; }
  std::vector<CMapObject*> own;  // the bench's units are no CUnit
  uint64_t raw = 0, compressed = 0;
  CLzCompressor codec;
};

// Connects the players (each views from a unit of its own) and serves their
// zone states; the next step is their entry.
std::vector<CBenchPlayer*> Join(SZone& zone, int count) {
  std::vector<CBenchPlayer*> players;
  auto* local = static_cast<CLocalNetDriver*>(zone.world.m_NetDriver.Get());
  for (int i = 0; i < count; ++i) {
    zone.clients.push_back(CLocalConnection::CreatePair(local->ConnectionSlot()));
    zone.world.Segment();
    auto* player = static_cast<CBenchPlayer*>(CRecordingPlayer::Made().back());
    CBenchUnit* unit = zone.units[size_t(i * 97 % kUnits)];
    player->own = {unit};
    player->view = unit->m_Position;
    player->state = IServerPlayer::kStatePlaying;
    players.push_back(player);
  }
  return players;
}

// Bytes per step and client of the send: quiet or with every unit walking.
void BM_ServerSend(benchmark::State& state) {
  CRecordingPlayer::Install(&CBenchPlayer::Make);
  {
    SZone zone;
    zone.world.SetZoneMode(int32_t(state.range(0)));
    const int count = int(state.range(1));
    std::vector<CBenchPlayer*> players = Join(zone, count);
    zone.world.Segment();  // the entries
    zone.SetWalking(state.range(2) != 0);
    for (CBenchPlayer* player : players) player->raw = player->compressed = 0;
    for (auto _ : state) {
      if (zone.world.m_StepCounter % 100 == 0)
        for (CBenchUnit* unit : zone.units) zone.world.ActivateObject(unit);
      zone.world.Segment();
    }
    uint64_t raw = 0, compressed = 0;
    for (CBenchPlayer* player : players) {
      raw += player->raw;
      compressed += player->compressed;
    }
    const double sends = double(state.iterations()) * count;
    state.counters["raw_B_per_client_step"] = double(raw) / sends;
    state.counters["lz_B_per_client_step"] = double(compressed) / sends;
    for (auto& client : zone.clients) client->Disconnect();
  }
  CRecordingPlayer::Uninstall();
}
BENCHMARK(BM_ServerSend)
    ->ArgNames({"mode", "players", "walking"})
    ->Args({1, 1, 0})
    ->Args({1, 1, 1})
    ->Args({1, 4, 0})
    ->Args({1, 4, 1})
    ->Args({7, 1, 1})
    ->Args({7, 4, 1})
    ->Unit(benchmark::kMicrosecond);

// A client's entry: the first send after its zone state, every object near
// its view point created, against the 32 764 bytes of a remote frame.
void BM_ClientEntry(benchmark::State& state) {
  CRecordingPlayer::Install(&CBenchPlayer::Make);
  {
    SZone zone;
    zone.world.SetZoneMode(CWorldServer::kZoneGame);
    uint64_t raw = 0, compressed = 0;
    for (auto _ : state) {
      std::vector<CBenchPlayer*> players = Join(zone, 1);
      players[0]->raw = players[0]->compressed = 0;
      zone.world.Segment();
      raw += players[0]->raw;
      compressed += players[0]->compressed;
      state.PauseTiming();
      zone.world.DropPlayer(players[0]->GetOwner());
      zone.clients.back()->Disconnect();
      zone.clients.pop_back();
      state.ResumeTiming();
    }
    state.counters["raw_B"] = double(raw) / double(state.iterations());
    state.counters["lz_B"] = double(compressed) / double(state.iterations());
    state.counters["remote_frame_B"] = 32764;
  }
  CRecordingPlayer::Uninstall();
}
BENCHMARK(BM_ClientEntry)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
