// Blocks a host sends a joined client world: the managed-object records of
// the session block, the world block and the water levels. The first byte
// picks the reader; whatever the rest, each ends with 1 or 0, leaves no
// half-made object, and the world goes on stepping.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/FatalError.h"
#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"
#include "net/Player.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "rules/Item.h"
#include "rules/ItemManager.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

CClientWorldFixture& Fixture() {
  static auto* fixture = new CClientWorldFixture;  // lives until the process ends
  if (!fixture->ok) abort();
  return *fixture;
}

const char* const kLabels[4] = {"session", "world", "water", "objects"};

}  // namespace

// The server's own blocks: its managers' records (an item that charges) as
// the session and world blocks carry them, and the water levels of a server
// half's message.
void FuzzSeeds(CFuzzSeeds& seeds) {
  Fixture();
  CBaseManager* items = g_WorldServer.GetItemManager();
  CBaseManager* spells = g_WorldServer.GetSpellManager();
  auto* item = static_cast<CItem*>(items->CreateObject(kItemKindQuick, 555));
  if (!item) abort();
  item->AddRef();
  item->m_MaxCharge = 10;
  CMemorySave session, world;
  WriteObjectListEnd(session);  // no spells
  WriteObjectEntry(*item, session);
  WriteObjectListEnd(session);
  seeds.Add(kLabels[0], uint8_t(0), session.GetBuffer(), session.GetSize());
  spells->Save(world);
  items->Save(world);
  spells->SaveStates(world);
  items->SaveStates(world);
  seeds.Add(kLabels[1], uint8_t(1), world.GetBuffer(), world.GetSize());
  CPlayerServer half;
  half.SendMaterialLevels({{7, 3, 1.5f, 0.25f}, {8, 0, 2.0f, 0}});
  CMemorySave& water = half.Outgoing();
  seeds.Add(kLabels[2], uint8_t(2), water.GetBuffer() + 1, water.GetSize() - 1);  // after the message id
  CMapObject* stone = g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeStone);
  if (!stone) abort();
  stone->AddRef();
  CMemorySave objects;
  WriteObjectEntry(*stone, objects);
  WriteObjectListEnd(objects);
  stone->Release();
  seeds.Add(kLabels[3], uint8_t(3), objects.GetBuffer(), objects.GetSize());
  item->Release();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  Fixture();
  CMemorySave block;
  if (size > 1) block.Write(data + 1, uint32_t(size - 1));
  block.Seek(0);
  switch (data[0] % 4) {
    case 0:
      if (g_WorldClient.ReadSessionBlock(block)) FuzzAccepted(kLabels[0]);
      break;
    case 1:
      if (g_WorldClient.ReadWorldBlock(block)) {
        if (size > 1) FuzzAccepted(kLabels[1]);
      } else if (g_WorldClient.GetItemManager()->GetInstanceCount() != 0 ||
                 g_WorldClient.GetSpellManager()->GetInstanceCount() != 0) {
        abort();
      }
      break;
    case 2:
      if (g_WorldClient.ReadWaterLevels(block)) FuzzAccepted(kLabels[2]);
      break;
    default: {
      // Records before a refused one stay, each with the reader's use.
      CBaseManager* objects = g_WorldClient.GetMapObjectManager();
      if (g_WorldClient.ReadManagedObjects(objects, block)) FuzzAccepted(kLabels[3]);
      std::vector<CGameBase*> read;
      CBaseManagerIterator it;
      for (CGameBase* object = it.Start(objects); object; object = it.Next()) read.push_back(object);
      for (CGameBase* object : read)
        if (object->GetRefCount() == 1) object->Release();
      if (objects->GetInstanceCount() != 0) abort();
      break;
    }
  }
  g_WorldClient.ReleaseItemsAndSpells();
  g_WorldClient.Segment();
  return 0;
}
