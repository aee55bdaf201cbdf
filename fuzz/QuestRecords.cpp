// A mission's quest.reg comes from a host: any image must end in added
// records or a refusal, never a crash, a hang or a read out of bounds, and
// the records read must hold only paired places.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "rules/QuestDatabase.h"
#include "fuzz/FuzzSeeds.h"
#include "tools/QuestFixtures.h"

// A mission's quest.reg as the fixture writer makes it.
void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.Add("quest", QuestRegFixture("fuzz", {"zone1", "12.5 8", "zone2", "3 4"}).Build());
  seeds.Add("quest", QuestRegFixture("q", {}).Build());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that the sanitizer sees every byte read past it.
  std::unique_ptr<uint8_t[]> image(new uint8_t[size ? size : 1]);
  if (size) std::memcpy(image.get(), data, size);
  g_QuestDatabase.Clear();
  if (!ReadQuestRecords(image.get(), size)) {
    if (!g_QuestDatabase.m_Quests.empty() || !g_QuestDatabase.m_Briefings.empty()) std::abort();
    return 0;
  }
  if (g_QuestDatabase.m_Quests.size() != 1 || g_QuestDatabase.m_Briefings.empty()) std::abort();
  FuzzAccepted("quest");
  if (g_QuestDatabase.m_Quests[0].questPlaces.size() % 2) std::abort();
  // The same image again adds nothing.
  ReadQuestRecords(image.get(), size);
  if (g_QuestDatabase.m_Quests.size() != 1) std::abort();
  return 0;
}
