// A unit's saved full state on arbitrary bytes at any format version (the
// first four bytes), loaded into a server unit with both its halves, then
// saved again and walked: nothing may crash, hang or read out of bounds,
// and what loaded saves and loads again.
#include <cstdint>
#include <cstring>

#include "foundation/MemorySave.h"
#include "tests/objects/MapObjectRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 18)) return 0;
  static CObjectTestWorld* world = new CObjectTestWorld(true);
  int32_t version;
  std::memcpy(&version, data, 4);
  CMemorySave bytes;
  bytes.Write(data + 4, uint32_t(size - 4));
  bytes.Seek(0);
  bytes.version = version;
  auto* unit = static_cast<CUnit*>(world->Make(kCodeHero));
  unit->AddRef();
  if (unit->Load(bytes)) {
    unit->EvaluateWalk(10.0f);
    unit->EvaluateWalk(1000.0f);
    CMemorySave again;  // saved and read at the current version
    unit->Save(again);
    again.Seek(0);
    auto* copy = static_cast<CUnit*>(world->Make(kCodeHero));
    copy->AddRef();
    if (!copy->Load(again)) __builtin_trap();
    copy->Release();
  }
  unit->Release();
  return 0;
}
