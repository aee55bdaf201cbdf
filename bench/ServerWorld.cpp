// The server world's step on a 512 x 512 zone with 2 000 plain objects (the
// static scenery of the object file) and 500 units, in a game zone (mode 1,
// only active units step) and in a zone named on the command line (mode 7,
// every live object steps). The step must stay well inside the 55 ms tick;
// the goal is under 2 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "foundation/Isaac.h"
#include "objects/MapObject.h"
#include "objects/StaticObjects.h"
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

}  // namespace
