// A mission archive ("maps\<title>.mq") from outside, taken the way the host
// takes a mission: its texts added to the text manager, its quest records and
// scenario table read, the mission list built from the maps folder, and the
// texts let go again. Any bytes end in a loaded mission or a refusal, never a
// crash, hang or unbounded allocation.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzSeeds.h"
#include "platform/Files.h"
#include "rules/QuestDatabase.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/QuestFixtures.h"
#include "world/ScenarioTable.h"

namespace {

CClientWorldFixture& Fixture() {
  static auto* fixture = new CClientWorldFixture;  // lives until the process ends
  if (!fixture->ok) abort();
  return *fixture;
}

void Forget() {
  g_GameSession.UnloadMissionTexts();
  g_GameSession.m_ReadMissions.clear();
  g_GameSession.m_Missions.clear();
  g_QuestDatabase.Clear();
}

}  // namespace

// Archives of the mission fixture writer: a quest with its places, and one
// without.
void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.Add("mission", MissionArchiveFixture("fz", QuestRegFixture("fuzz", {"zone1", "12.5 8"}).Build()).Build());
  seeds.Add("mission", MissionArchiveFixture("fz", QuestRegFixture("q", {}).Build()).Build());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  Fixture();
  if (!plat::WriteWholeFile("maps\\fz.mq", data, size)) abort();
  const CScenarioTable table = g_ScenarioTable;
  g_GameSession.ReadQuestRegistry("fz");
  if (!g_GameSession.m_ReadMissions.empty() && !g_QuestDatabase.m_Quests.empty()) FuzzAccepted("mission");
  g_GameSession.LoadMissionQuests();
  CStringArray titles;
  for (int32_t kind = 0; kind < 4; ++kind) g_GameSession.PickMissions(titles, kind, "fz");
  g_ScenarioTable = table;  // what the mission added goes with it
  Forget();
  return 0;
}
