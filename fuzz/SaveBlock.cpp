// The save-block reader fed whole files: whatever it accepts must hold the
// content under its checksum (where the version carries one) and read back
// through the writer unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/MemorySave.h"
#include "world/SaveBlock.h"
#include "fuzz/FuzzSeeds.h"

// Blocks of the block writer under each tag: empty and with content.
void FuzzSeeds(CFuzzSeeds& seeds) {
  for (int32_t tag : {kSaveTagZone, kSaveTagScenario, kSaveTagHeroParty}) {
    for (uint32_t n : {0u, 100u}) {
      CMemorySave content, file;
      for (uint32_t i = 0; i < n; ++i) content.Write(uint8_t(i * 7));
      content.Seek(0);
      WriteSaveBlock(file, tag, kSaveVersion, content);
      seeds.Add("block", file.GetBuffer(), file.GetSize());
    }
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CMemorySave file;
  if (size) file.Write(data, static_cast<uint32_t>(size));
  file.Seek(0);

  // Any tag the input names, so the body is reached.
  const int32_t tag = size >= 4 ? CSave::FromLittle<int32_t>(data) : kSaveTagZone;
  CMemorySave result;
  if (!ReadSaveBlock(result, tag, kSaveVersion, kOldestSaveVersion, file)) {
    if (result.GetSize() != 0) abort();
    return 0;
  }
  FuzzAccepted("block");
  const int32_t highest = tag == kSaveTagZone ? kZoneStateVersion : kSaveVersion;
  if (result.GetPosition() != 0 || result.version < kOldestSaveVersion || result.version > highest) abort();
  const int32_t version = result.version;
  if (version > 107 && SaveBlockChecksum(result.GetBuffer(), result.GetSize()) != CSave::FromLittle<uint32_t>(data + 8))
    abort();

  CMemorySave again;
  WriteSaveBlock(again, tag, kSaveVersion, result);
  again.Seek(0);
  CMemorySave back;
  if (!ReadSaveBlock(back, tag, kSaveVersion, kOldestSaveVersion, again) || back.GetSize() != result.GetSize() ||
      (back.GetSize() && std::memcmp(back.GetBuffer(), result.GetBuffer(), back.GetSize()) != 0))
    abort();
  return 0;
}
