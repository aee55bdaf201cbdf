// A unit server's saved block on arbitrary bytes at a format version the
// first four bytes pick, loaded into a fixture unit, then three steps and a
// save: nothing may crash, hang, allocate without bound or read out of
// bounds, and what loaded saves and loads again.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/MemorySave.h"
#include "objects/UnitServer.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "fuzz/FuzzSeeds.h"

// A fresh hero's server half and one that walked and holds a target, as the
// half saves itself, at the version its stream carries.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CObjectTestWorld world(true);
  for (bool walked : {false, true}) {
    auto* unit = static_cast<CUnit*>(world.Make(kCodeHero));
    unit->AddRef();
    unit->PlacePosition({4, 5, 0});
    if (walked) unit->EvaluateWalk(10.0f);
    CMemorySave state;
    unit->GetServer()->Save(state);
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &state.version, 4);
    bytes.insert(bytes.end(), state.GetBuffer(), state.GetBuffer() + state.GetSize());
    seeds.Add("server", std::move(bytes));
    unit->Release();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 18)) return 0;
  // A world of its own per input, so that a finding replays alone: units of
  // earlier inputs would stay in a shared one.
  auto world = std::make_unique<CObjectTestWorld>(true);
  int32_t version;
  std::memcpy(&version, data, 4);
  CMemorySave bytes;
  bytes.Write(data + 4, uint32_t(size - 4));
  bytes.Seek(0);
  bytes.version = version;
  auto* unit = static_cast<CUnit*>(world->Make(kCodeHero));
  unit->AddRef();
  CUnitServer* server = unit->GetServer();
  if (server && server->Load(bytes)) {
    FuzzAccepted("server");
    for (int step = 0; step < 3; ++step) {
      // The test world is no server world: the step's parts run directly.
      server->StepCommands();
      server->ActionStep();
      server->AnimationStep();
    }
    CMemorySave again;
    again.version = version;
    server->Save(again);
    again.Seek(0);
    again.version = version;
    auto* copy = static_cast<CUnit*>(world->Make(kCodeHero));
    copy->AddRef();
    if (!copy->GetServer() || !copy->GetServer()->Load(again)) __builtin_trap();
    copy->Release();
  }
  unit->Release();
  return 0;
}
