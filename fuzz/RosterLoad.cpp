// A save file's roster block, over the sample rule databases: any bytes must
// end in a loaded roster or a refusal that leaves the roster as it was,
// never a crash, a leak or an unbounded allocation.
#include <cstdint>
#include <cstdlib>

#include "foundation/MemorySave.h"
#include "fuzz/FuzzSeeds.h"
#include "rules/PartyRoster.h"
#include "tests/rules/RulesTestWorld.h"

namespace {

// A real roster's block, so that every run also reads a whole one.
CMemorySave& SampleBlock() {
  static CMemorySave block = [] {
    CPartyRoster roster;
    roster.NewSinglePlayerGame();
    const float lowest[8] = {}, highest[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    for (auto& shop : roster.m_Shops) {
      shop->SetSkillLimits(lowest, highest);
      shop->RestockMagicGoods();
      shop->RestockCraftedGoods();
    }
    CMemorySave out;
    roster.SaveToBlock(out, 116);
    return out;
  }();
  return block;
}

void LoadDatabases() {
  static const bool loaded = (ReadSampleRuleDatabases(), RegisterRosterClasses(), true);
  (void)loaded;
}

}  // namespace

// A new game's roster with stocked shops, as the roster saves it.
void FuzzSeeds(CFuzzSeeds& seeds) {
  LoadDatabases();
  const CMemorySave& block = SampleBlock();
  seeds.Add("roster", block.GetBuffer(), block.GetSize());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  LoadDatabases();
  static bool sampleRead = false;
  if (!sampleRead) {
    CPartyRoster roster;
    if (!roster.LoadFromBlock(SampleBlock(), 116)) std::abort();
    sampleRead = true;
  }
  CPartyRoster roster;
  roster.m_PartyList.AddParty("kept");
  CMemorySave block;
  if (size) block.Write(data, static_cast<uint32_t>(size));
  if (!roster.LoadFromBlock(block, 116)) {
    if (roster.m_PartyList.m_Parties.size() != 1 || roster.m_PartyList.m_Parties[0]->m_Name != "kept") std::abort();
    return 0;
  }
  FuzzAccepted("roster");
  // What loaded can be saved again.
  CMemorySave again;
  roster.SaveToBlock(again, 116);
  return 0;
}
