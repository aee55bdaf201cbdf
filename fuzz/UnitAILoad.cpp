// Saved AI blocks from outside: a unit's AI block at a format version that
// the first byte picks, then three steps and a save again; the AI marks grid
// and the view grid read the same bytes. Every load ends, nothing is read
// beyond the input and nothing grows without bound.
// Input: a version byte (255: the newest format), then the block.
#include <cstdint>
#include <cstdlib>

#include "ai/AIHearing.h"
#include "ai/UnitAI.h"
#include "foundation/MemorySave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const int32_t version = data[0] == 255 ? CSave::kFreshVersion : 60 + data[0] % 60;
  CMemorySave block;
  block.Write(data + 1, uint32_t(size - 1));
  {
    block.Seek(0);
    block.version = version;
    CUnitAI ai;
    if (ai.Load(block, nullptr)) {
      for (int step = 0; step < 3; ++step) ai.ChooseMotivation();
      CMemorySave again;
      again.version = version;
      ai.Save(again);
    }
    ai.Reset();
  }
  block.Seek(0);
  CAIHearing hearing;
  hearing.SizeBuckets(16, 16);
  hearing.Load(block);
  hearing.Expire(int32_t(size));
  block.Seek(0);
  CAIViewGrid grid;
  grid.Load(block, CAIViewGrid::MaxSideFor(256));
  return 0;
}
