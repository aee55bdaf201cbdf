// Zone exits as a host's zone-state packet carries them: a counted list read
// whole or refused, never allocating past the bytes it came with.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/MemorySave.h"
#include "world/ScenarioTable.h"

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
  CMemorySave again;
  WriteZoneExits(again, exits);
  again.Seek(0);
  std::vector<SZoneExit> reread;
  if (!ReadZoneExits(again, reread) || reread.size() != exits.size()) abort();
  return 0;
}
