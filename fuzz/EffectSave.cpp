// Effects' zone records as a save holds them: the first byte picks the kind,
// the next four the save's version, the rest is the record. Any input is
// loaded or refused; lists and names stay bounded.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/MemorySave.h"
#include "fuzz/EffectFuzzFixture.h"
#include "fuzz/FuzzSeeds.h"
#include "rules/Effect.h"

using namespace effectfuzz;

void FuzzSeeds(CFuzzSeeds& seeds) {
  for (size_t i = 0; i < std::size(kKinds); ++i)
    for (int32_t version : {60, 100, 2000000000}) {
      CEffect* effect = MakeSeed(kKinds[i]);
      effect->AddRef();
      effect->SetPosition({10, 20, 1});
      CMemorySave save;
      effect->Save(save);
      std::vector<uint8_t> bytes(5 + save.GetSize());
      bytes[0] = uint8_t(i);
      std::memcpy(&bytes[1], &version, 4);
      std::memcpy(&bytes[5], save.GetBuffer(), save.GetSize());
      seeds.Add("record", bytes);
      effect->Release();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  CEffect* effect = Make(kKinds[data[0] % std::size(kKinds)]);
  if (!effect) __builtin_trap();
  effect->AddRef();
  int32_t version = 0;
  std::memcpy(&version, data + 1, 4);
  CMemorySave stream;
  stream.Write(data + 5, uint32_t(size - 5));
  stream.Seek(0);
  stream.version = version;
  if (effect->Load(stream)) FuzzAccepted("record");
  effect->Release();
  return 0;
}
