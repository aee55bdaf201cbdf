// Saved games from disk: the first byte picks the file ("scenario.sav" of a
// save folder, "mission.sav", or a zone state of saves\current\ entered by
// travel), the rest is its content. Whatever the bytes, the load ends in a
// zone (the saved one or the main menu), never in a fatal error.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzSeeds.h"
#include "net/Party.h"
#include "net/Player.h"
#include "platform/Files.h"
#include "rules/PartyRoster.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/ZoneFiles.h"
#include "world/GameSession.h"

namespace {

// A game saved with a hero in its kit in the roster's party and in the
// party of the zone's player, so that the saves carry heroes and items.
struct SFixture {
  CUnitDatabaseScope units;
  CClientWorldFixture world;
  SFixture() {
    // Both zones come with their region graph (the main menu's is the flat
    // zone's): built at each entry, it would take most of an input's time.
    if (!world.ok || !WriteMainMenuZone("") || !world.work.MakeStoneZone() ||
        !CServerWorkFolder::WriteFile("maps\\ZoneMainMenuNew.grp", CServerWorkFolder::FlatZoneGraph()))
      abort();
    ReadSampleRuleDatabases();
    SScenarioZone zone;
    zone.name = "gz1g";
    zone.ostel = "zediv";
    zone.resA = zone.resB = "zone";
    g_ScenarioTable.m_Zones.push_back(zone);
    g_PartyRoster.NewSinglePlayerGame();
    CParty party;
    g_PartyRoster.RestoreParty(party);
    CPersonage* hero = party.AddPersonage("", "Human Hero", "Hero");
    if (!hero || !party.ApplyHeroTemplate(*hero)) abort();
    g_PartyRoster.StoreParty(party);
    g_GameSession.m_PendingAction = CGameSession::kNewGame;
    g_GameSession.RunPendingAction();
    CPlayer* player = g_WorldServer.GetPlayerManager()->NewPlayer();
    if (!player) abort();
    player->m_Party.CopyFrom(party);
    if (!g_GameSession.SaveGame("fuzz")) abort();
  }
};

SFixture& Fixture() {
  static auto* fixture = new SFixture;  // lives until the process ends
  return *fixture;
}

const char* const kLabels[3] = {"scenario", "mission", "zone"};

void AddFile(CFuzzSeeds& seeds, int which, const CString& path) {
  std::vector<uint8_t> bytes;
  if (!plat::ReadWholeFile(path, bytes)) abort();
  seeds.Add(kLabels[which], uint8_t(which), bytes.data(), bytes.size());
}

}  // namespace

// The fixture's own save, as the session wrote it, and the zone state it
// keeps when the party leaves the zone.
void FuzzSeeds(CFuzzSeeds& seeds) {
  Fixture();
  AddFile(seeds, 0, "saves\\fuzz\\scenario.sav");
  AddFile(seeds, 1, "saves\\fuzz\\mission.sav");
  CParty party;
  g_PartyRoster.RestoreParty(party);
  if (!g_GameSession.SaveZoneState(party)) abort();
  AddFile(seeds, 2, ZoneStatePath("gz1g"));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  Fixture();
  const int which = data[0] % 3;
  const char* path = which == 0 ? "saves\\fuzz\\scenario.sav" : which == 1 ? "saves\\fuzz\\mission.sav" : nullptr;
  if (path) {
    std::vector<uint8_t> saved;
    plat::ReadWholeFile(path, saved);
    plat::WriteWholeFile(path, data + 1, size - 1);
    g_GameSession.m_PendingAction = CGameSession::kLoadGame;
    g_GameSession.m_Name = "fuzz";
    g_GameSession.RunPendingAction();
    plat::WriteWholeFile(path, saved.data(), saved.size());
  } else {
    plat::WriteWholeFile(ZoneStatePath("gz1g"), data + 1, size - 1);
    CParty party;
    g_PartyRoster.RestoreParty(party);
    party.m_ZoneName = "gz1g";
    SetPartyVar(party, "zs.gz1g", 1);
    g_PartyRoster.StoreParty(party);
    g_GameSession.m_Busy = 0;
    g_GameSession.m_PendingAction = CGameSession::kGoToZone;
    g_GameSession.m_Name = "gz1g";
    g_GameSession.RunPendingAction();
  }
  if (g_WorldServer.m_ZoneInPlay != 0 && g_WorldServer.GetZoneMode() != CWorldServer::kZoneMainMenu &&
      !g_GameSession.m_Busy)
    FuzzAccepted(kLabels[which]);
  if (g_WorldServer.m_ZoneInPlay == 0 && g_WorldServer.GetZoneMode() != CWorldServer::kZoneMainMenu &&
      !g_GameSession.m_Busy)
    abort();  // never a world without a zone, unless the failure box is up
  g_GameSession.m_Busy = 0;
  return 0;
}
