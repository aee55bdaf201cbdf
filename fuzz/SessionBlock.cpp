// Blocks a host sends a joined client world: the managed-object records of
// the session block, the world block and the water levels. The first byte
// picks the reader; whatever the rest, each ends with 1 or 0, leaves no
// half-made object, and the world goes on stepping.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/FatalError.h"
#include "foundation/MemorySave.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

CClientWorldFixture& Fixture() {
  static auto* fixture = new CClientWorldFixture;  // lives until the process ends
  if (!fixture->ok) abort();
  return *fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  Fixture();
  CMemorySave block;
  if (size > 1) block.Write(data + 1, uint32_t(size - 1));
  block.Seek(0);
  switch (data[0] % 4) {
    case 0: g_WorldClient.ReadSessionBlock(block); break;
    case 1:
      if (!g_WorldClient.ReadWorldBlock(block) && (g_WorldClient.GetItemManager()->GetInstanceCount() != 0 ||
                                                   g_WorldClient.GetSpellManager()->GetInstanceCount() != 0))
        abort();
      break;
    case 2: g_WorldClient.ReadWaterLevels(block); break;
    default: {
      // Records before a refused one stay, each with the reader's use.
      CBaseManager* objects = g_WorldClient.GetMapObjectManager();
      g_WorldClient.ReadManagedObjects(objects, block);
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
