// Material level lists from a host: read into a list and applied to a
// loaded terrain; a bad list is refused before anything is allocated.
// Input: the list's bytes as the packet carries them.
#include <cstdint>
#include <vector>

#include "environment/MaterialLevelList.h"
#include "environment/Terrain.h"
#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"
#include "tools/TerrainWriter.h"

void FuzzSeeds(CFuzzSeeds& seeds) {
  CMaterialLevelList list;
  list.SetTarget(0, 2.5f, 4);
  list.SetTarget(1, -1.0f, 1);
  list.SetTarget(70, 3.0f, 2);
  CMemorySave out;
  list.Write(out);
  seeds.Add("levels", static_cast<const uint8_t*>(out.GetBuffer()), out.GetSize());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CTerrain* terrain = [] {
    CTerrainWriter w;
    w.materialTypes = {2, 4};
    w.liquid = [](int, int) { return 3.0f; };
    w.liquidMaterial = [](int tx, int) { return uint16_t(tx % 3); };
    auto* t = new CTerrain;
    t->Create();
    if (t->LoadImage(w.Build(), "levels", "", 0) != 1) abort();
    return t;
  }();
  if (size > (1u << 20)) return 0;
  CMemorySave in;
  in.Write(data, uint32_t(size));
  in.Seek(0);
  CMaterialLevelList list;
  if (list.LoadAndApply(in, terrain)) {
    terrain->GetSector(0, 0, CSector::kBuilt, true);
    list.Step();
    FuzzAccepted("levels");
  }
  return 0;
}
