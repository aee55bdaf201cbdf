// Saved AI blocks from outside: a unit's AI block at a format version that
// the first byte picks, loaded into a fixture unit standing in a server world
// next to an enemy, then three world steps and a save again; the AI marks
// grid and the view grid read the same bytes. Every load ends, nothing is read
// beyond the input and nothing grows without bound.
// Input: a version byte (255: the newest format), then the block.
#include <cstdint>
#include <cstdlib>

#include "ai/AIHearing.h"
#include "ai/UnitAI.h"
#include "foundation/MemorySave.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/objects/UnitFixture.h"
#include "tests/world/ServerWorldFixture.h"
#include "world/WorldServer.h"
#include "fuzz/FuzzSeeds.h"

namespace {

// The flat stone zone, open until the process ends.
struct SFuzzZone {
  SFuzzZone() {
    if (!work.ok || !work.MakeStoneZone() || world.Create() != 1 || world.NewZone("zone.mpr", "zone.mob", nullptr) != 1)
      abort();
    world.SetGameKind(CWorldServer::kGameSingle);
  }
  CUnit* Enter(const Vec3& at, int32_t side) {
    auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeHero));
    if (!unit) abort();
    unit->SetUnitParams(&record);
    unit->PlacePosition(at);
    unit->SetSide(side);
    unit->hostileSides = 1u << (1 - side);
    world.EnterWorld(unit, true);
    unit->UpdateMoveLayerAndRadius();
    return unit;
  }

  CUnitDatabaseScope database;
  CServerWorkFolder work;
  CWorldServer world;
  SUnitParams record = FixtureRecord();
};

SFuzzZone& Zone() {
  static SFuzzZone* zone = new SFuzzZone;
  return *zone;
}

}  // namespace

// A unit's AI block at the newest format, fresh and after it has seen an
// enemy for a few steps, as the AI saves itself.
void FuzzSeeds(CFuzzSeeds& seeds) {
  SFuzzZone& zone = Zone();
  CUnit* unit = zone.Enter({10, 10, 0}, 0);
  CUnit* enemy = zone.Enter({13, 10, 0}, 1);
  for (int steps : {0, 5}) {
    for (int step = 0; step < steps; ++step) {
      ++zone.world.m_FrameNumber;
      for (CUnit* u : {unit, enemy}) u->GetServer()->Segment();
      zone.world.StepEffects();
    }
    CMemorySave block;
    unit->GetServer()->ai.Save(block);
    seeds.Add("ai", 255, block.GetBuffer(), block.GetSize());
  }
  for (CUnit* u : {unit, enemy}) zone.world.RemoveObject(u->GetKey());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const int32_t version = data[0] == 255 ? CSave::kFreshVersion : 60 + data[0] % 60;
  CMemorySave block;
  block.Write(data + 1, uint32_t(size - 1));
  {
    SFuzzZone& zone = Zone();
    // Fresh units each time: what one input did to them is not the next's.
    CUnit* unit = zone.Enter({10, 10, 0}, 0);
    CUnit* enemy = zone.Enter({13, 10, 0}, 1);
    block.Seek(0);
    block.version = version;
    CUnitAI& ai = unit->GetServer()->ai;
    if (ai.Load(block, &zone.world)) {
      FuzzAccepted("ai");
      for (int step = 0; step < 3; ++step) {
        ++zone.world.m_FrameNumber;
        for (CUnit* u : {unit, enemy})
          if (u->GetServer()) u->GetServer()->Segment();
        zone.world.StepEffects();
      }
      CMemorySave again;
      again.version = version;
      ai.Save(again);
    }
    for (CUnit* u : {unit, enemy}) zone.world.RemoveObject(u->GetKey());
  }
  block.Seek(0);
  CAIHearing hearing;
  hearing.SizeBuckets(16, 16);
  hearing.Load(block);
  hearing.Expire(int32_t(size));
  block.Seek(0);
  CAIViewGrid grid;
  grid.Load(block, CAIViewGrid::MaxSideFor(256));
  return 0;
}
