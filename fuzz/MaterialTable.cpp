// A material entry (.mat) on arbitrary bytes: the record after the name when
// the entry holds it whole, the default description otherwise; never a read
// past the entry.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "render/Material.h"
#include "tools/MaterialWriter.h"

void FuzzSeeds(CFuzzSeeds& seeds) {
  SMaterialDesc d = CMaterialManager::DefaultDesc();
  const std::string entry = MatEntry("metal", d);
  seeds.AddText("entry", entry);
  for (const SSampleSeed& material : SampleMaterials()) seeds.Add("entry", material.bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  // An exact-size copy, so that a read past the entry shows.
  std::vector<uint8_t> bytes(data, data + size);
  const SMaterialDesc got = CMaterialManager::ReadMatEntry(bytes.data(), bytes.size());
  const size_t nameLength = size >= 2 ? size_t(data[0]) | size_t(data[1]) << 8 : 0;
  if (size >= 2 && size - 2 >= nameLength + sizeof(SMaterialDesc)) {
    if (std::memcmp(&got, data + 2 + nameLength, sizeof got) != 0) __builtin_trap();
    FuzzAccepted("entry");
  } else {
    const SMaterialDesc def = CMaterialManager::DefaultDesc();
    if (std::memcmp(&got, &def, sizeof got) != 0) __builtin_trap();
  }
  return 0;
}
