// The saved unit records (logic records and parameter records) on arbitrary
// bytes at any format version: the first four bytes are the stream's
// version, the rest the record.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/MemorySave.h"
#include "objects/UnitLogic.h"
#include "objects/UnitParams.h"
#include "fuzz/FuzzSeeds.h"

namespace {

std::vector<uint8_t> WithVersion(const CMemorySave& record) {
  std::vector<uint8_t> bytes(4);
  std::memcpy(bytes.data(), &record.version, 4);
  bytes.insert(bytes.end(), record.GetBuffer(), record.GetBuffer() + record.GetSize());
  return bytes;
}

}  // namespace

// A logic record and a parameter record as the unit saves them.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CMemorySave logicBytes;
  SGeneralUnitLogic logic;
  logic.Write(logicBytes);
  seeds.Add("logic", WithVersion(logicBytes));
  CMemorySave paramBytes;
  SUnitParams params{};
  params.Reset();
  params.Save(paramBytes);
  seeds.Add("params", WithVersion(paramBytes));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  int32_t version;
  std::memcpy(&version, data, 4);
  CMemorySave bytes;
  bytes.Write(data + 4, uint32_t(size - 4));
  bytes.Seek(0);
  bytes.version = version;
  SGeneralUnitLogic logic;
  if (logic.Read(bytes)) {
    if (bytes.GetPosition() > bytes.GetSize()) __builtin_trap();
    FuzzAccepted("logic");
  }
  // The same bytes as a parameter record, then the rules that read it.
  bytes.Seek(0);
  SUnitParams params{};
  params.Reset();
  if (params.Load(bytes)) {
    FuzzAccepted("params");
    SUnitInfo info;
    params.BuildInfo(nullptr, info);
    params.CurrentHitPoints(params.MaxHitPoints());
    params.PickIntactPart(params.parts[0].kind);
    params.LegFactor();
  }
  return 0;
}
