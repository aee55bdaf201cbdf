// The full-state Load of a lever, a torch, a mechanical and a magic trap (the
// first byte picks one) on arbitrary bytes, as a zone state hands them over:
// a load ends with 1 or 0, never reads out of bounds, never allocates more
// than the bytes can hold, and the object stays usable (it saves again).
#include <cstdint>
#include <cstdlib>

#include "foundation/MemorySave.h"
#include "objects/MapObjectManager.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "fuzz/FuzzSeeds.h"

namespace {

CObjectTestWorld& Server() {
  static CObjectTestWorld* server = new CObjectTestWorld(true);
  return *server;
}
const int32_t kCodes[4] = {kCodeLever, kCodeTorch, kCodeTrap, kCodeMagicTrap};

}  // namespace

// Each object's own state as it saves it.
void FuzzSeeds(CFuzzSeeds& seeds) {
  for (uint8_t kind = 0; kind < 4; ++kind) {
    CMapObject* object = Server().Make(kCodes[kind]);
    if (!object) abort();
    object->AddRef();
    CMemorySave state;
    state.version = 116;
    object->Save(state);
    seeds.Add("state", kind, state.GetBuffer(), state.GetSize());
    object->Release();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  CMapObject* object = Server().Make(kCodes[data[0] & 3]);
  if (!object) abort();
  object->AddRef();
  CMemorySave stream;
  if (size > 1) stream.Write(data + 1, uint32_t(size - 1));
  stream.Seek(0);
  stream.version = 116;
  if (object->Load(stream)) FuzzAccepted("state");
  CMemorySave again;
  object->Save(again);
  object->Release();
  return 0;
}
