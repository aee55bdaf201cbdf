// The client world on a 512 x 512 zone with 2 000 plain objects and 500
// stepped units: objects per second through the managed-object reader, a
// client step that moves every object (grid moves in) against the 55 ms tick,
// zone entry against the server's NewZone, and SaveGame/LoadGame against the
// bare zone state they wrap. The zone ships its region graph, as the game's
// zones do, and its server holds 500 beasts; a game saved in it keeps four
// zone states of its ostel.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/StaticObjects.h"
#include "platform/Files.h"
#include "rules/PartyRoster.h"
#include "tests/objects/UnitFixture.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/MobWriter.h"
#include "tools/TerrainWriter.h"
#include "tools/ZoneGraphWriter.h"
#include "world/GameSession.h"
#include "world/PartyVars.h"
#include "world/SaveBlock.h"

namespace {

constexpr int kPlainObjects = 2000;
constexpr int kUnits = 500;
// Zones of the ostel whose states a save keeps beside the party's.
const char* const kKeptZones[] = {"gz2g", "gz3g", "gz4g", "gz5g"};

// A stepped object that walks a small circle through the client's grid.
class CBenchWalker : public CStone {
 public:
  int GetClassId() const override { return CWorldBase::kUnitClassId; }
  int Segment() override {
    angle += 0.2f;
    const Vec3 to = {centre.x + 20.0f * std::cos(angle), centre.y + 20.0f * std::sin(angle), 0};
    g_WorldClient.MoveObjectInGrid(this, to);
    return 1;
  }
  Vec3 centre = {0, 0, 0};
  float angle = 0;
};

struct SZone {
  CClientWorldFixture fixture;
  CUnitDatabaseScope units;

  SZone() {
    CTerrainWriter terrain;
    terrain.base = "zone";
    terrain.sectionsX = terrain.sectionsY = 16;
    std::vector<CMEObject> plain(kPlainObjects);
    std::vector<CMEUnit> beasts(kUnits);
    SMobContent content;
    for (int i = 0; i < kPlainObjects; ++i) {
      CMEObject& record = plain[size_t(i)];
      record.id = 10000 + i;
      record.factoryType = kCodeStone;
      record.position = {float(i * 37 % 512), float(i * 91 % 512), 0};
      content.records.push_back(&record);
    }
    for (int i = 0; i < kUnits; ++i) {
      CMEUnit& record = beasts[size_t(i)];
      record.id = 20000 + i;
      record.factoryType = kCodeUnit1;
      record.figureName = "unbeast";
      record.unitPrototype = "Beast";
      record.logicCount = 1;
      record.position = {float(8 + i * 53 % 496), float(8 + i * 97 % 496), 0};
      content.records.push_back(&record);
    }
    if (!fixture.ok || !terrain.WriteFile("maps\\zone.mpr") || !WriteMobFile("maps\\zone.mob", content) ||
        !WriteZoneGraph("maps\\zone.mpr", "res\\", "maps\\zone.grp", nullptr))
      abort();
    g_ScenarioTable.Clear();
    for (const char* name : {"gz1g", "gz2g", "gz3g", "gz4g", "gz5g"}) {
      SScenarioZone zone;
      zone.name = name;
      zone.ostel = "zediv";
      zone.resA = zone.resB = "zone";
      g_ScenarioTable.m_Zones.push_back(zone);
    }
  }
};

SZone& Zone() {
  static auto* zone = new SZone;  // lives until the process ends
  return *zone;
}

void BM_ReadManagedObjects(benchmark::State& state) {
  Zone();
  CMapObjectManager* manager = g_WorldClient.GetMapObjectManager();
  CMapObject* model = manager->CreateMapObject(kCodeStone, 99);
  model->AddRef();
  CMemorySave block;
  for (int i = 0; i < kPlainObjects; ++i) {
    block.Write<uint8_t>(1);
    block.Write<int32_t>(20000 + i);
    block.Write<int32_t>(kCodeStone);
    block.Write<int32_t>(0);
    model->Save(block);
  }
  block.Write<uint8_t>(0);
  model->Release();
  for (auto _ : state) {
    block.Seek(0);
    if (!g_WorldClient.ReadManagedObjects(manager, block)) abort();
    state.PauseTiming();
    for (int i = 0; i < kPlainObjects; ++i) manager->Find(20000 + i)->Release();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPlainObjects);
}
BENCHMARK(BM_ReadManagedObjects)->Unit(benchmark::kMillisecond);

// A client step in which all 2 500 objects move (500 stepped walkers, 2 000
// plain objects moved by their updates); the counter is the share of the 55 ms tick.
void BM_StepMovingEveryObject(benchmark::State& state) {
  Zone();
  CMemorySave packet = ZoneStatePacket("zone.mpr", "zone.mob");
  if (!g_WorldClient.LoadZone(packet)) abort();
  CMapObjectManager* manager = g_WorldClient.GetMapObjectManager();
  std::vector<CMapObject*> plain;
  for (int i = 0; i < kPlainObjects; ++i) {
    CMapObject* object = manager->CreateMapObject(kCodeStone, 30000 + i);
    object->AddRef();
    object->PlacePosition({float(i * 37 % 512), float(i * 91 % 512), 0});
    object->AddRef();
    g_WorldClient.AddObject(object);
    plain.push_back(object);
  }
  std::vector<CBenchWalker*> walkers;
  for (int i = 0; i < kUnits; ++i) {
    auto* walker = new CBenchWalker;
    walker->m_Key = 40000 + i;
    walker->m_Flags |= kObjSpecial;
    walker->centre = {float(20 + i * 13 % 470), float(20 + i * 29 % 470), 0};
    walker->PlacePosition(walker->centre);
    walker->AddRef();
    walker->AddRef();
    g_WorldClient.AddObject(walker);
    walkers.push_back(walker);
  }
  float shift = 0;
  for (auto _ : state) {
    shift = shift > 0 ? -16.0f : 16.0f;
    for (CMapObject* object : plain) {
      const Vec3 to = {object->m_Position.x + shift, object->m_Position.y, 0};
      g_WorldClient.MoveObjectInGrid(object, to);
    }
    g_WorldClient.Segment();
  }
  state.counters["share_of_55ms"] =
      benchmark::Counter(double(state.iterations()) * 0.055, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (CMapObject* object : plain) {
    g_WorldClient.RemoveObject(object->GetKey());
    object->Release();
  }
  for (CBenchWalker* walker : walkers) {
    g_WorldClient.RemoveObject(walker->GetKey());
    --walker->m_RefCount;
    delete walker;
  }
}
BENCHMARK(BM_StepMovingEveryObject)->Unit(benchmark::kMillisecond);

// Zone entry on the client (the static scenery already built by the server)
// beside the server's NewZone of the same files.
void BM_ZoneEntry(benchmark::State& state) {
  Zone();
  g_WorldServer.NewZone("zone.mpr", "zone.mob", "zone");
  for (auto _ : state) {
    CMemorySave packet = ZoneStatePacket("zone.mpr", "zone.mob");
    if (!g_WorldClient.LoadZone(packet)) abort();
  }
}
BENCHMARK(BM_ZoneEntry)->Unit(benchmark::kMillisecond);

void BM_ServerNewZone(benchmark::State& state) {
  Zone();
  for (auto _ : state)
    if (!g_WorldServer.NewZone("zone.mpr", "zone.mob", "zone")) abort();
}
BENCHMARK(BM_ServerNewZone)->Unit(benchmark::kMillisecond);

// A new game in gz1g whose party left the four other zones of its ostel.
void StartGame() {
  g_PartyRoster.NewSinglePlayerGame();
  g_GameSession.m_PendingAction = CGameSession::kNewGame;
  g_GameSession.RunPendingAction();
  if (g_WorldServer.m_ZoneName != "gz1g") abort();
  CMemorySave state;
  g_GameSession.WriteMissionSave(state);
  CParty party;
  g_PartyRoster.RestoreParty(party);
  for (const char* zone : kKeptZones) {
    if (!plat::WriteWholeFile(ZoneStatePath(zone), state.GetBuffer(), state.GetSize())) abort();
    SetPartyVar(party, (CString("zs.") + zone).c_str(), 1);
  }
  g_PartyRoster.StoreParty(party);
}

// The bytes of a save's files.
double SaveBytes(const char* name) {
  const CString folder = CString("saves\\") + name + "\\";
  double bytes = double(plat::GetFileSize(folder + "scenario.sav") + plat::GetFileSize(folder + "mission.sav"));
  for (const char* zone : kKeptZones) bytes += double(plat::GetFileSize(folder + zone + ".sav"));
  return bytes;
}

void BM_SaveGame(benchmark::State& state) {
  Zone();
  StartGame();
  for (auto _ : state)
    if (!g_GameSession.SaveGame("bench")) abort();
  state.counters["bytes"] = SaveBytes("bench");
}
BENCHMARK(BM_SaveGame)->Unit(benchmark::kMillisecond);

void BM_BareSaveZone(benchmark::State& state) {
  Zone();
  StartGame();
  uint32_t bytes = 0;
  for (auto _ : state) {
    CMemorySave file;
    g_GameSession.WriteMissionSave(file);
    bytes = file.GetSize();
  }
  state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_BareSaveZone)->Unit(benchmark::kMillisecond);

void BM_LoadGame(benchmark::State& state) {
  Zone();
  StartGame();
  if (!g_GameSession.SaveGame("bench")) abort();
  for (auto _ : state)
    if (!g_GameSession.LoadGame("bench")) abort();
}
BENCHMARK(BM_LoadGame)->Unit(benchmark::kMillisecond);

void BM_BareLoadSave(benchmark::State& state) {
  Zone();
  StartGame();
  CMemorySave file;
  g_GameSession.WriteMissionSave(file);
  for (auto _ : state) {
    file.Seek(0);
    if (!g_GameSession.LoadMissionSave(file)) abort();
  }
}
BENCHMARK(BM_BareLoadSave)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
