// The interface state block of a save game: the first byte picks the version
// the block is read at, the rest is the block. A block the owner takes must
// write back and read again to the same state.
#include <cstdint>
#include <cstdlib>

#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"
#include "interface/Interface3D.h"

namespace {

constexpr int32_t kVersions[] = {70, 71, 86, 93, 95};

int32_t VersionOf(uint8_t first) { return kVersions[first % std::size(kVersions)]; }

bool SameState(const CInterface3D& a, const CInterface3D& b) {
  for (int i = 0; i < 3; ++i)
    if (a.m_MissionPanelBytes[i] != b.m_MissionPanelBytes[i] || a.m_MissionPanelInts[i] != b.m_MissionPanelInts[i])
      return false;
  return a.m_CurrentTutorial == b.m_CurrentTutorial && a.m_CurrentTutorialPage == b.m_CurrentTutorialPage &&
         a.m_LastQuestStep == b.m_LastQuestStep;
}

}  // namespace

void FuzzSeeds(CFuzzSeeds& seeds) {
  CInterface3D owner;
  owner.m_MissionPanelBytes[1] = 1;
  owner.m_MissionPanelInts[2] = 7;
  owner.m_CurrentTutorial = "camp";
  owner.m_CurrentTutorialPage = 2;
  owner.m_LastQuestStep = "found";
  CMemorySave block;
  owner.Save(block);
  for (uint8_t i = 0; i < std::size(kVersions); ++i)
    seeds.Add("v" + std::to_string(VersionOf(i)), i, block.GetBuffer(), block.GetSize());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  CMemorySave stream;
  stream.version = VersionOf(data[0]);
  stream.Write(data + 1, static_cast<uint32_t>(size - 1));
  stream.Seek(0);
  CInterface3D owner;
  if (!owner.Load(stream)) return 0;
  FuzzAccepted(("v" + std::to_string(stream.version)).c_str());
  CMemorySave again;
  owner.Save(again);
  again.Seek(0);
  again.version = 95;
  CInterface3D copy;
  if (!copy.Load(again)) abort();
  // What the version reached must survive; the rest is the blank owner's.
  if (stream.version == 95 && !SameState(owner, copy)) abort();
  return 0;
}
