// Effect states as a host sends them: the first byte picks the kind, the
// rest is the creation record's state, then an update's. Any input is read
// or refused; nothing crashes, loops or allocates without bound.
#include <cstdint>
#include <vector>

#include "foundation/MemorySave.h"
#include "fuzz/EffectFuzzFixture.h"
#include "fuzz/FuzzSeeds.h"
#include "rules/Effect.h"

using namespace effectfuzz;

void FuzzSeeds(CFuzzSeeds& seeds) {
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    CEffect* effect = MakeSeed(kKinds[i]);
    effect->AddRef();
    effect->SetPosition({10, 20, 1});
    effect->SetVelocity({0.5f, 0, 0});
    effect->RecordState();
    CMemorySave& bytes = effect->FullStateBytes();
    seeds.Add("state", uint8_t(i), bytes.GetBuffer(), bytes.GetSize());
    effect->Release();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CEffect* effect = Make(kKinds[data[0] % std::size(kKinds)]);
  if (!effect) __builtin_trap();
  effect->AddRef();
  CMemorySave stream;
  stream.Write(data + 1, uint32_t(size - 1));
  stream.Seek(0);
  if (effect->ApplyState(0, stream)) {
    FuzzAccepted("state");
    // What is left reads as an update against the state just taken.
    if (stream.GetPosition() < stream.GetSize()) effect->ApplyState(1, stream);
  }
  effect->Release();
  return 0;
}
