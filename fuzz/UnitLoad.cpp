// A unit's saved full state on arbitrary bytes at any format version (the
// first four bytes), loaded into a server unit with both its halves, then
// saved again and walked: nothing may crash, hang or read out of bounds,
// and what loaded saves and loads again.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/MemorySave.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "fuzz/FuzzSeeds.h"

namespace {

CObjectTestWorld& World() {
  static CObjectTestWorld* world = new CObjectTestWorld(true);  // lives until the process ends
  return *world;
}

}  // namespace

// A fresh hero and one that has walked, as the unit saves itself, at the
// version its stream carries.
void FuzzSeeds(CFuzzSeeds& seeds) {
  for (float walked : {0.0f, 10.0f}) {
    auto* unit = static_cast<CUnit*>(World().Make(kCodeHero));
    unit->AddRef();
    unit->PlacePosition({4, 5, 0});
    if (walked > 0) unit->EvaluateWalk(walked);
    CMemorySave state;
    unit->Save(state);
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &state.version, 4);
    bytes.insert(bytes.end(), state.GetBuffer(), state.GetBuffer() + state.GetSize());
    seeds.Add("unit", std::move(bytes));
    unit->Release();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 18)) return 0;
  CObjectTestWorld* world = &World();
  int32_t version;
  std::memcpy(&version, data, 4);
  CMemorySave bytes;
  bytes.Write(data + 4, uint32_t(size - 4));
  bytes.Seek(0);
  bytes.version = version;
  auto* unit = static_cast<CUnit*>(world->Make(kCodeHero));
  unit->AddRef();
  if (unit->Load(bytes)) {
    FuzzAccepted("unit");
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
