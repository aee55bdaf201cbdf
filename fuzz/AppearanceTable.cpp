// The appearance table of a zone state on arbitrary bytes: nothing may
// crash or read out of bounds, and a refused block leaves both lists empty.
#include <cstdint>
#include <vector>

#include "foundation/MemorySave.h"
#include "objects/AppearanceTable.h"
#include "fuzz/FuzzSeeds.h"

// The table's own writing: the empty table (a zone without units).
void FuzzSeeds(CFuzzSeeds& seeds) {
  CMemorySave block;
  CAppearanceTable().Write(block);
  seeds.Add("table", block.GetBuffer(), block.GetSize());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  CMemorySave stream;
  if (size) stream.Write(data, uint32_t(size));
  stream.Seek(0);
  std::vector<SAppearanceSetEx> extended;
  std::vector<SAppearanceSet> plain;
  if (!CAppearanceTable::Read(stream, extended, plain)) {
    if (!extended.empty() || !plain.empty()) __builtin_trap();
    return 0;
  }
  FuzzAccepted("table");
  for (const SAppearanceSet& look : plain)
    if (look.armour.size() > 7 || look.weapons.size() > 4) __builtin_trap();
  return 0;
}
