// Zone exits as a host's zone-state packet carries them: a counted list read
// whole or refused, never allocating past the bytes it came with.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/MemorySave.h"
#include "world/ScenarioTable.h"
#include "fuzz/FuzzSeeds.h"

// Exit lists of the writer: none, and two exits.
void FuzzSeeds(CFuzzSeeds& seeds) {
  for (size_t n : {size_t(0), size_t(2)}) {
    std::vector<SZoneExit> exits(n);
    for (size_t i = 0; i < n; ++i) {
      exits[i].targetZone = ("zone" + std::to_string(i + 2)).c_str();
      exits[i].passTime = 2;
      exits[i].removeArea[2] = exits[i].removeArea[3] = 5;
      exits[i].entrance = int32_t(i);
      exits[i].hasDeployAngle = 1;
    }
    CMemorySave stream;
    WriteZoneExits(stream, exits);
    seeds.Add("exits", stream.GetBuffer(), stream.GetSize());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  CMemorySave stream;
  if (size) stream.Write(data, uint32_t(size));
  stream.Seek(0);
  std::vector<SZoneExit> exits;
  if (!ReadZoneExits(stream, exits)) {
    if (!exits.empty()) abort();
    return 0;
  }
  if (exits.size() > size / SZoneExit::kMinWireSize) abort();
  FuzzAccepted("exits");
  CMemorySave again;
  WriteZoneExits(again, exits);
  again.Seek(0);
  std::vector<SZoneExit> reread;
  if (!ReadZoneExits(again, reread) || reread.size() != exits.size()) abort();
  return 0;
}
