#pragma once
// Units on a writer-made flat zone (256 x 256 units unless asked otherwise) in
// a server world, for the unit server's and the unit AI's benchmarks.
#include <cstdlib>
#include <functional>
#include <vector>

#include "net/Player.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/world/ServerWorldFixture.h"
#include "tools/ZoneGraphWriter.h"
#include "world/WorldServer.h"

struct SUnitZone {
  // Gives unit i its place, side and shape before it enters the world; by
  // default a grid 10 apart in x and 12 in y, the sides alternating.
  using PlaceFn = std::function<void(int i, CUnit& unit)>;

  // The zone is `sections` x `sections` sections of 32 units; its object
  // file holds `content`.
  SUnitZone(int count, const SUnitParams& record, const PlaceFn& place = nullptr, int sections = 8,
            SMobContent content = SMobContent()) {
    CTerrainWriter terrain;
    terrain.base = "zone";
    terrain.sectionsX = terrain.sectionsY = sections;
    if (!work.ok || !terrain.WriteFile("maps\\zone.mpr") || !WriteMobFile("maps\\zone.mob", content) ||
        !WriteZoneGraph("maps\\zone.mpr", "res\\", "maps\\zone.grp", nullptr))
      abort();
    world.Create();
    if (!world.NewZone("zone.mpr", "zone.mob", nullptr)) abort();
    world.SetGameKind(CWorldServer::kGameSingle);
    for (int i = 0; i < count; ++i) {
      auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeHero));
      if (!unit) abort();
      unit->PlacePosition({float(8 + (i % 25) * 10), float(8 + (i / 25) * 12), 0});
      unit->SetUnitParams(&record);
      unit->SetSide(i % 2);
      if (place) place(i, *unit);
      world.EnterWorld(unit, true);
      unit->FlushUpdate();
      units.push_back(unit);
    }
  }
  ~SUnitZone() {
    for (CUnit* unit : units) unit->SetPlayer(nullptr);
    world.Destroy();
  }

  CUnitServer& Server(int i) { return *units[size_t(i)]->GetServer(); }

  void Step() {
    ++world.m_FrameNumber;
    for (CUnit* unit : units) unit->GetServer()->Segment();
    world.StepEffects();
  }

  CServerWorkFolder work;
  CWorldServer world;
  std::vector<CUnit*> units;
  CPlayer player;
};
