// The saved unit records on arbitrary bytes at any format version: the first
// four bytes are the stream's version, the rest the record.
#include <cstdint>
#include <cstring>

#include "foundation/MemorySave.h"
#include "objects/UnitLogic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  int32_t version;
  std::memcpy(&version, data, 4);
  CMemorySave bytes;
  bytes.Write(data + 4, uint32_t(size - 4));
  bytes.Seek(0);
  bytes.version = version;
  SGeneralUnitLogic logic;
  if (logic.Read(bytes) && bytes.GetPosition() > bytes.GetSize()) __builtin_trap();
  return 0;
}
