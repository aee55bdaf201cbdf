#pragma once
// The game session's fixture: a client world in a work folder with both rule
// archives and flat zones of stones, and a scenario table of them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "foundation/FatalError.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "platform/Files.h"
#include "rules/PartyRoster.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/SampleRuleDatabases.h"
#include "world/SaveBlock.h"

// Zones gz1g (A) and B of ostel "zediv" (game zones linked both ways), the edge zone
// E, C on another ostel, the main menu, all flat zones of stones.
class GameSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture.ok);
    for (const char* zone : {"zoneA", "zoneB", "zoneE", "zoneC", "ZoneMainMenuNew"}) {
      const CString base = CString("maps\\") + zone;
      ASSERT_TRUE(CServerWorkFolder::WriteFlatZone((base + ".mpr").c_str()));
      ASSERT_TRUE(CServerWorkFolder::WriteFile((base + ".grp").c_str(), CServerWorkFolder::FlatZoneGraph()));
      ASSERT_TRUE(CServerWorkFolder::WriteStoneFile((base + ".mob").c_str(), 0, 1));
    }
    ASSERT_TRUE(WriteSampleDatabaseArchive("res\\database.res"));
    ASSERT_TRUE(WriteSampleNetworkDatabaseArchive("res\\databaseLMP.res"));
    g_ScenarioTable.Clear();
    AddZone("gz1g", "zoneA", "zediv", SScenarioZone::kGame, "B");  // where new games start
    AddZone("B", "zoneB", "zediv", SScenarioZone::kGame, "gz1g");
    AddZone("E", "zoneE", "zediv", SScenarioZone::kEdge, "gz1g");
    AddZone("C", "zoneC", "other", SScenarioZone::kGame, "gz1g");
    g_PartyRoster.Destroy();
    g_PartyRoster.Create();
    g_GameSettings.m_DefaultTimeScale = 1;
    g_WorldClient.SetCamera(&camera);
  }
  void TearDown() override {
    g_WorldClient.SetCamera(nullptr);
    plat::FailNthFileChange(0);
    plat::RefuseExchangeForTests(false);
    g_ScenarioTable.Clear();
    g_PartyRoster.Destroy();
    g_pChatServer = nullptr;
    g_pChatClient = nullptr;
    g_GameSession.Reset();
  }

  static void AddZone(const char* name, const char* files, const char* ostel, int32_t kind, const char* exitTo) {
    SScenarioZone zone;
    zone.name = name;
    zone.ostel = ostel;
    zone.kind = kind;
    zone.resA = zone.resB = files;
    SZoneExit exit;
    exit.targetZone = exitTo;
    exit.deployArea[0] = exit.deployArea[1] = 8;
    exit.deployArea[2] = exit.deployArea[3] = 12;
    exit.removeArea[2] = exit.removeArea[3] = 4;
    zone.exits = {exit};
    g_ScenarioTable.m_Zones.push_back(zone);
  }

  static float RosterVar(const char* name) {
    CParty party;
    g_PartyRoster.RestoreParty(party);
    return PartyVar(party, name);
  }
  static CRecordingSessionServices& Services() { return *RecordedServices(); }
  static int Run(int32_t action, const char* name = "") {
    g_GameSession.m_PendingAction = action;
    g_GameSession.m_Name = name;
    g_GameSession.RunPendingAction();
    return g_WorldServer.GetZoneMode();
  }
  static std::string Read(const CString& path) {
    std::string text;
    plat::ReadWholeFile(path, text);
    return text;
  }
  // New game into A.
  void StartInA() {
    Run(CGameSession::kMainMenu);
    Run(CGameSession::kNewGame);
    ASSERT_EQ(g_WorldServer.m_ZoneName, "gz1g");
  }

  // A new game in A, then travel to B: A's state is kept.
  void PlayInB() {
    StartInA();
    CParty party;
    g_PartyRoster.RestoreParty(party);
    party.m_ZoneName = "B";
    g_PartyRoster.StoreParty(party);
    ASSERT_EQ(Run(CGameSession::kGoToZone, "B"), CWorldServer::kZoneGame);
  }

  CClientWorldFixture fixture;
  CCamera camera;
};

// The file of a kept or saved zone state with its state edited in place (the
// save block opened and written again around it).
inline std::string EditZoneState(const std::string& file, const std::function<void(std::string&)>& edit) {
  CMemorySave whole, content, edited;
  whole.Write(file.data(), uint32_t(file.size()));
  whole.Seek(0);
  EXPECT_TRUE(ReadSaveBlock(content, kSaveTagZone, kZoneStateVersion, kOldestSaveVersion, whole));
  std::string bytes(reinterpret_cast<const char*>(content.GetBuffer()), content.GetSize());
  edit(bytes);
  content.Clear();
  content.Write(bytes.data(), uint32_t(bytes.size()));
  WriteSaveBlock(edited, kSaveTagZone, kZoneStateVersion, content);
  return std::string(reinterpret_cast<const char*>(edited.GetBuffer()), edited.GetSize());
}

// The zone state with its clock's hour and hour length replaced.
inline std::string WithZoneStateClock(const std::string& file, float hour, float length) {
  return EditZoneState(file, [&](std::string& bytes) {
    // After the three names: wind (16 bytes), night factor, five start
    // points, frame, weather kind and strength; then the hour and its length.
    size_t at = 0;
    for (int name = 0; name < 3; ++name) at = bytes.find('\0', at) + 1;
    at += 16 + 4 + 5 * 16 + 4 + 4 + 4;
    ASSERT_LE(at + 8, bytes.size());
    std::memcpy(bytes.data() + at, &hour, 4);
    std::memcpy(bytes.data() + at + 4, &length, 4);
  });
}
