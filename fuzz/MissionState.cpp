// The mission screen's state in a save game: the first byte picks the version
// it is read at (70, 71, 97, 98), the rest is the state. A state the screen
// takes must write back and read again to the same fields.
#include <cstdint>
#include <cstdlib>

#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"
#include "screens/MissionScreen.h"

namespace {

constexpr int32_t kVersions[] = {70, 71, 97, 98};

int32_t VersionOf(uint8_t first) { return kVersions[first % std::size(kVersions)]; }

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  SMissionState state;
  state.selection = {1000000001, 1000000002};
  state.minimapZoom = 0.25f;
  state.pause = 1;
  state.money = 1200;
  state.log =
      "\x07"
      "C\xEE\xE3\x31 quest\n";
  state.exitPending = 1;
  state.exitIndex = 2;
  CMemorySave block;
  state.Write(block);
  for (uint8_t i = 0; i < std::size(kVersions); ++i)
    seeds.Add("v" + std::to_string(VersionOf(i)), i, block.GetBuffer(), block.GetSize());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  CMemorySave stream;
  stream.Write(data + 1, static_cast<uint32_t>(size - 1));
  stream.Seek(0);
  const int32_t version = VersionOf(data[0]);
  SMissionState state;
  if (!state.Read(stream, version)) return 0;
  if (state.selection.size() > SMissionState::kMaxSelection || state.log.size() > SMissionState::kMaxLogBytes) abort();
  FuzzAccepted(("v" + std::to_string(version)).c_str());
  CMemorySave again;
  state.Write(again);
  again.Seek(0);
  SMissionState copy;
  if (!copy.Read(again, 98)) abort();
  // The log stops at its first zero byte, so it reads back as it was.
  if (copy.selection != state.selection || copy.log != state.log || copy.money != state.money) abort();
  if (version > 97 && (copy.exitIndex != state.exitIndex || copy.exitPending != state.exitPending)) abort();
  return 0;
}
