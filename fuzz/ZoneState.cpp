// Zone states from save files into a small zone of stones: the first byte
// picks the record's version (70 to 117), the rest is the record. Whatever
// the bytes, the load ends with 1 or with 0 and a closed world, and the
// world stays usable: it saves, steps and loads its own record again.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "foundation/MemorySave.h"
#include "net/Party.h"
#include "net/Player.h"
#include "fuzz/FuzzSeeds.h"
#include "objects/MapObject.h"
#include "rules/Item.h"
#include "rules/ItemManager.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/world/ServerWorldFixture.h"
#include "tests/world/ZoneStateFixture.h"
#include "world/SaveBlock.h"
#include "world/WorldServer.h"

namespace {

struct SFixture {
  SFixture() {
    ReadSampleRuleDatabases();
    if (!work.ok || !work.MakeStoneZone(2) || !world.Create()) abort();
  }
  // A player whose party holds a hero in its kit, made again when a closed
  // game dropped it: records carry its block, and a loaded record's block is
  // read into it.
  void EnsurePlayer() {
    if (world.GetPlayerManager()->GetInstanceCount() > 0) return;
    CPlayer* player = world.NewPlayer();
    if (!player) abort();
    player->m_Party.Init();
    CPersonage* hero = player->m_Party.AddPersonage("", "Human Hero", "Hero");
    if (!hero || !player->m_Party.ApplyHeroTemplate(*hero)) abort();
  }
  CUnitDatabaseScope units;
  CServerWorkFolder work;
  CWorldServer world;
};

SFixture& Fixture() {
  static auto* fixture = new SFixture;  // lives until the process ends
  return *fixture;
}

void AddRecord(CFuzzSeeds& seeds, const char* label, CWorldServer& world) {
  CMemorySave record;
  if (!world.SaveZone(record)) abort();
  seeds.Add(label, uint8_t(kZoneStateVersion - 70), record.GetBuffer(), record.GetSize());
}

}  // namespace

// The fixture's own zone saved by the world, its player's block with it: as
// loaded, then with a second object file, moved and scripted objects,
// effects, units, items, water, start points, relations and the clock changed.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CWorldServer& world = Fixture().world;
  if (world.NewZone("zone.mpr", "zone.mob", "z1") != 1) abort();
  Fixture().EnsurePlayer();
  AddRecord(seeds, "zone", world);
  if (!ChangeStoneZone(world)) abort();
  for (int32_t id : {200000001, 5000}) {
    CMapObject* unit = world.GetMapObjectManager()->CreateMapObject(kCodeHero, id);
    if (!unit) abort();
    unit->PlacePosition({8.0f + float(id % 7), 8.0f, 0});
    world.EnterWorld(unit, true);
  }
  auto* charging = static_cast<CItem*>(world.GetItemManager()->CreateObject(kItemKindQuick, 555));
  auto* loot = static_cast<CItem*>(world.GetItemManager()->CreateObject(kItemKindLoot, 556));
  if (!charging || !loot) abort();
  charging->m_MaxCharge = 10;
  charging->m_ChargeRate = 0.01f;
  charging->SetOrigin(new CItemSrcInfo(9001));
  world.AddSteppedItem(charging);
  world.AddCorpseItems(101, 30, {loot});
  world.SetTimeOfDay(13.5f);
  world.UpdateObjects(0);
  AddRecord(seeds, "changed", world);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  CWorldServer& world = Fixture().world;
  CMemorySave record;
  if (size > 1) record.Write(data + 1, uint32_t(size - 1));
  record.Seek(0);
  record.version = 70 + data[0] % 48;
  Fixture().EnsurePlayer();
  const int loaded = world.LoadSave(record, nullptr);
  if (loaded) FuzzAccepted(world.m_LoadedObjectFiles.empty() ? "zone" : "changed");
  if (!loaded && (world.m_ZoneInPlay != 0 || world.m_LiveObjects.GetCount() != 0)) abort();
  if (loaded) {
    world.UpdateObjects(0);
    CMemorySave again;
    if (!world.SaveZone(again)) return 0;
    again.Seek(0);
    again.version = kZoneStateVersion;
    if (!world.LoadSave(again, nullptr)) abort();
  }
  return 0;
}
