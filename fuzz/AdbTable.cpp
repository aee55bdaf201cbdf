// A figure's .adb table from outside (an entry of the rule archive), read in
// place through a map-object manager: lookups by name and by flags, and an
// object of that figure picking its records. Nothing is read past the entry.
// Input: uint32 flags to look for, then the table.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSeeds.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"

namespace {

std::vector<uint8_t> WithFlags(uint32_t flags, const std::vector<uint8_t>& table) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &flags, 4);
  bytes.insert(bytes.end(), table.begin(), table.end());
  return bytes;
}

}  // namespace

// Tables of the figure-file writer: records told apart by name, by flags and
// by chance.
void FuzzSeeds(CFuzzSeeds& seeds) {
  const uint32_t slot3 = AdbFlags(1, 3);
  seeds.Add("table", WithFlags(0x00041000, BuildAdbTable({{"Leaf", 0x00041000, 50}, {"slot3", slot3, 100}}, 1, 2, 5)));
  seeds.Add("table",
            WithFlags(slot3, BuildAdbTable({{"a", slot3, 100}, {"b", slot3, 50}, {"c", AdbFlags(2, 1, 1, 1, 3), 10}})));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 18)) return 0;
  uint32_t flags;
  std::memcpy(&flags, data, 4);
  CResWriter writer;
  writer.Add("fz.adb", data + 4, size - 4);
  if (!writer.WriteFile(FuzzFolder() / "database.res")) abort();
  const CString saved = g_ResourcesPath;
  g_ResourcesPath = FuzzFolder().GetPath();
  {
    CMapObjectManager manager;
    manager.Create();
    g_ResourcesPath = saved;
    const uint8_t* byFlags = manager.FindAdbRecordByFlags("fz", flags);
    const uint8_t* byName = manager.FindAdbRecordByName("fz", "Leaf");
    CMapObject* object = manager.CreateMapObject(kCodeStone);
    if (!object) abort();
    object->AddRef();
    object->SetFigureName("fz");
    if (object->GetAdbTable()) FuzzAccepted("table");
    for (int i = 0; i < 4; ++i) object->GetAdbRecord(i);
    object->PickAdbRecord(flags);
    object->PickAdbRecordExact(flags);
    object->GetAdbSpeedFactor(0.5f);
    (void)byFlags;
    (void)byName;
    object->Release();
    manager.Destroy();
  }
  return 0;
}
