/*
 * Puts a screen on top of a probe screen and turns what it does into strings a case can compare.
 * SetUp installs the session and host before it pushes the probe, and a case then fills the global
 * zone and quest tables through the static helpers. Calls to the session land in one list and
 * sounds in another, each in call order. Those tables outlive a case, so they are cleared on both
 * sides of it.
 */
#pragma once
// What the objectives and global map tests share: a fake session that keeps
// party variables and records travel, texts served from memory, a host that
// records sounds and serves the texts, and a probe screen below the screen
// under test that reports what it got back.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/GlobalVarTable.h"
#include "rules/QuestDatabase.h"
#include "screens/ScreenSession.h"
#include "tests/foundation/MemoryTexts.h"
#include "tests/interface/InterfaceHarness.h"
#include "world/ScenarioTable.h"

namespace ttest {

class CFakeSession : public IScreenSession {
 public:
  CGlobalVarTable vars;
  CString zone;
  int32_t previousScreen = 0;
  bool interfaceBlock = false;
  // Numbers go in through std::to_string, so floats carry six decimals: AddTravelTime(1.5f) leaves
  // "time 1.500000".
  std::vector<std::string> calls;

  float GetPartyVar(const char* name) override { return vars.Get(name); }
  void GetClientPartyVarsByPrefix(const char* prefix, CGlobalVarTable& table) override {
    vars.CollectByPrefix(prefix, table);
  }
  CString GetPartyZone() override { return zone; }
  int32_t GetPreviousScreenId() override { return previousScreen; }
  void AddTravelTime(float hours) override { calls.push_back("time " + std::to_string(hours)); }
  // Only recorded: the party zone stays as the case set it, so a case that needs the arrival must
  // change `zone` itself.
  void TravelToZone(const char* z, int32_t entrance) override {
    calls.push_back(std::string("travel ") + z + " " + std::to_string(entrance));
  }
  void SendEnterZone(int32_t screen) override { calls.push_back("enter " + std::to_string(screen)); }
  void SetConstructorVariable(float value) override { calls.push_back("constr " + std::to_string(value)); }
  void SetWeather(int32_t kind, float strength) override {
    calls.push_back("weather " + std::to_string(kind) + " " + std::to_string(strength));
  }
  void StopMusicNow() override { calls.push_back("music stop"); }
  void SetClearColour(uint32_t) override {}
  // Reading consumes the flag: after one true the next call gives false until a case sets it
  // again. WriteInterfaceWord leaves it alone.
  bool TakeInterfaceBlock() override {
    const bool was = interfaceBlock;
    interfaceBlock = false;
    return was;
  }
  void WriteInterfaceWord(int32_t value) override { calls.push_back("block " + std::to_string(value)); }
  bool SaveToFolder(const char* folder, bool presentFirst) override {
    calls.push_back(std::string("save ") + folder + (presentFirst ? " presented" : ""));
    return true;
  }
  void LoadFromFolder(const char* folder) override { calls.push_back(std::string("load ") + folder); }
};

class CTravelHost : public itest::CFakeHost {
 public:
  CMemoryTexts* texts = nullptr;
  std::vector<std::string> sounds;
  CTextReader* GetTexts() override { return texts; }
  int PlaySound(const char* name, bool loop) override {
    sounds.push_back(std::string(name) + (loop ? " loop" : ""));
    // The handle is the list's length after the push, and stops are entries too: play, stop, play
    // hands out 1 and then 3. Sounds() empties the list, so handles start again at 1 after it.
    return int(sounds.size());
  }
  void StopSound(int handle) override { sounds.push_back("stop " + std::to_string(handle)); }
};

class TravelScreenTest : public itest::InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    travelHost.texts = &texts;
    owner().SetHost(&travelHost);
    SetScreenSession(&session);
    g_ScenarioTable.Clear();
    // Cases hold references to zones while they add more.
    g_ScenarioTable.m_Zones.reserve(64);
    g_QuestDatabase.Clear();
    below = Screen("below");
    owner().PushScreen(below, false, false);
  }
  void TearDown() override {
    // The base goes down first, while the session is still installed, so a call made on the way
    // down still finds it. The pointer must be cleared afterwards because the session dies with
    // the fixture.
    InterfaceTest::TearDown();
    SetScreenSession(nullptr);
    g_ScenarioTable.Clear();
    g_QuestDatabase.Clear();
  }
  // The result the screen below got at the next frame, -1 for none.
  int Closed() {
    // Dropping older lines first means only a close during this one frame counts; a result from an
    // earlier frame is lost.
    itest::ProbeLog().clear();
    Frame();
    const std::vector<std::string> lines = Lines("below child closed ");
    // The prefix is 19 characters long, so "below child closed 2" gives 2. With several closes in
    // the frame the first one counts.
    return lines.empty() ? -1 : std::stoi(lines[0].substr(19));
  }
  // The reference holds while the table stays within the 64 zones SetUp reserves; growing past
  // that would move them.
  static SScenarioZone& AddZone(const char* name, const char* ostel, int32_t kind, int32_t cells) {
    SScenarioZone& zone = g_ScenarioTable.m_Zones.emplace_back();
    zone.name = name;
    zone.ostel = ostel;
    zone.kind = kind;
    zone.mapsX = zone.mapsY = cells;
    zone.mapsA = "map_" + CString(name);
    return zone;
  }
  // An exit to `target` whose deploy area is a 20 x 20 square around (x, y).
  static SZoneExit& AddExit(SScenarioZone& zone, const char* target, float x, float y, int32_t entry = 0,
                            float passTime = 0) {
    SZoneExit& exit = zone.exits.emplace_back();
    exit.targetZone = target;
    exit.entrance = entry;
    exit.passTime = passTime;
    // Low corner, then high corner: (50, 60) gives {40, 50, 60, 70}. The remove area is the same
    // square.
    const float area[4] = {x - 10, y - 10, x + 10, y + 10};
    std::copy(area, area + 4, exit.deployArea);
    std::copy(area, area + 4, exit.removeArea);
    return exit;
  }
  static void AddQuest(const char* name, int32_t order, float exp = 0, float money = 0) {
    SQuestRecord quest;
    quest.name = name;
    quest.order = order;
    quest.exp = exp;
    quest.money = money;
    g_QuestDatabase.AddQuest(quest);
  }
  // Sounds since the last call.
  std::vector<std::string> Sounds() {
    std::vector<std::string> out;
    out.swap(travelHost.sounds);
    return out;
  }

  CFakeSession session;
  CMemoryTexts texts;
  CTravelHost travelHost;
  itest::CProbeScreen* below = nullptr;
};

}  // namespace ttest
