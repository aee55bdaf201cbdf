// The save-block reader fed whole files: whatever it accepts must hold the
// content under its checksum (where the version carries one) and read back
// through the writer unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/MemorySave.h"
#include "world/SaveBlock.h"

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
