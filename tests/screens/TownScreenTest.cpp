// The town screen over a scripted world: the people's news marks, leaving by
// the exit, ground clicks in open and caged towns, the topic table, the
// workshops, the briefing's staging (spots, camera, walking), its text with
// voices and rewards, and the players' faces strip of network games.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/GlobalVarTable.h"
#include "interface/I3DScrollBar.h"
#include "interface/Interface3D.h"
#include "net/Party.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "rules/PartyRoster.h"
#include "rules/QuestDatabase.h"
#include "rules/Shop.h"
#include "screens/TownFaces.h"
#include "screens/TownScreen.h"
#include "tests/objects/UnitFixture.h"
#include "tests/screens/QuietTown.h"
#include "tests/screens/TravelScreensFixture.h"
#include "world/ScenarioTable.h"

namespace {

std::string Str(const Vec3& v) {
  char text[96];
  std::snprintf(text, sizeof(text), "%.2f,%.2f,%.2f", double(v.x), double(v.y), double(v.z));
  return text;
}

// The worlds as the town sees them, scripted; every call that acts is logged.
class CTownFake : public CQuietTown {
 public:
  // A unit's stand as the town reads it back. The Y axis points out of the unit's back: whoever
  // faces (1,0,0) has axisY (-1,0,0).
  struct SPlace {
    Vec3 position, axisY;
  };

  // --- the mission screen's seam ---
  CUnit* GetClientUnit(int32_t id) override {
    // A key with no unit in the list gives null, which is how a person that is not in the zone
    // looks to the town.
    for (CUnit* unit : units)
      if (unit->GetKey() == id) return unit;
    return nullptr;
  }
  CParty* GetParty() override { return &party; }
  CString GetExitTargetName(int32_t) override { return exitTarget; }
  int ClientQuery(const std::vector<int32_t>&, int32_t) override { return leaderInExit; }
  int HitZoneExit(const Vec3&, int32_t* index) override {
    *index = 0;
    return overExit;
  }
  // The ground point is a tenth of the screen point, so the fixture's click at 400,300 lands on
  // 40.00,30.00,0.00.
  Vec3 PickScreenPoint(int x, int y) override { return {float(x) / 10, float(y) / 10, 0}; }
  void LeaveGame(int32_t exit) override {
    Log("leave " + std::to_string(exit));
    // The gate is copied during the call itself, because its value after the frame would not tell
    // what it was when the zone was left. It stays -1 if no leave was made.
    gateAtLeave = g_InterfaceActive;
  }
  void SetCameraTarget(int32_t key) override { Log("follow " + std::to_string(key)); }
  void ReturnToMainMenu() override { Log("main menu"); }
  bool SaveGame(const char* folder, bool) override {
    Log(std::string("save ") + folder);
    return true;
  }
  void LoadGame(const char* folder) override { Log(std::string("load ") + folder); }
  void SendChatCommand(int32_t code, const CString& text) override {
    Log("command " + std::to_string(code) + " " + text);
  }

  // --- the town's seam ---
  void GetSessionPersons(std::vector<STownPerson>& out) override {
    out = persons;
    // The offer mark is worked out anew on the copy from proposedTo, so a weOffer set by a test in
    // persons has no effect, while its theyOffer comes through unchanged.
    for (STownPerson& p : out) p.weOffer = p.number == proposedTo;
  }
  void ProposeTrade(int32_t number) override {
    proposedTo = number;
    Log("propose " + std::to_string(number));
  }
  void CancelTrade() override {
    proposedTo = -1;
    Log("withdraw");
  }
  bool HasAgreedExchange() override { return agreed; }
  CUnitServer* GetServerUnit(int32_t key) override {
    auto it = servers.find(key);
    return it == servers.end() ? nullptr : it->second;
  }
  CString GetPartyZone() override { return zone; }
  void SendUnitFlag(uint8_t mode, int32_t key) override {
    Log("flag " + std::to_string(mode) + " " + std::to_string(key));
  }
  void SendCamera(const Vec3& position, const Vec3& target, uint8_t fixed) override {
    Log("camera " + Str(position) + " at " + Str(target) + " " + std::to_string(fixed));
  }
  void SendPosition(const Vec3& point) override { Log("position " + Str(point)); }
  void SetUnitHeight(int32_t key, float z) override {
    Log("height " + std::to_string(key) + " " + std::to_string(int(z)));
  }
  void CompleteBriefing(const char* variable) override { Log(std::string("complete ") + variable); }
  void GetCameraView(Vec3& position, Vec3& ahead) override {
    // A fixed view, looking one unit along Y. It is distinct from the briefing's shots, so a
    // camera line with these numbers can be told as the view being put back.
    position = {1, 2, 3};
    ahead = {1, 3, 3};
  }
  void PlayTownMusic(const char* ostel) override { Log(std::string("music ") + ostel); }
  int32_t PlayVoice(const char* path) override {
    Log(std::string("voice ") + path);
    // Without a playing voice the call fails with -1 and a phrase runs on its timer. With one it
    // gives a handle, and IsVoicePlaying keeps saying yes until the test clears the flag.
    return voicePlaying ? 7 : -1;
  }
  bool IsVoicePlaying(int32_t) override { return voicePlaying; }
  float FrameTime() override { return frame; }
  // The bound is ignored, so a test has to choose a draw that is valid for the caller.
  int32_t RandomBelow(int32_t) override { return folderDraw; }
  void GetLocalObjectKeys(std::vector<int32_t>& out) override {
    out.clear();
    for (CUnit* unit : units) out.push_back(unit->GetKey());
  }
  void GetQuestItemLines(std::vector<CString>& out) override { out = {"Key of the gate"}; }
  CString ItemLineByName(const char* name) override { return CString("item ") + name; }
  const SBriefingRecord* FindBriefingRecord(const char* name) override {
    // The one record answers to its own name alone; a briefing of another name finds none and gets
    // no reward lines. The pointer is to the fake's member and lives as long as the fake.
    return record.name == name ? &record : nullptr;
  }
  bool GetUnitPlace(int32_t key, Vec3& position, Vec3& axisY) override {
    auto it = places.find(key);
    // The outputs are left untouched when the unit has no place.
    if (it == places.end()) return false;
    position = it->second.position;
    axisY = it->second.axisY;
    return true;
  }
  bool IsHumanMale(int32_t) override { return false; }
  void PlaceUnit(int32_t key, const Vec3& position, const Vec3& facing) override {
    Log("place " + std::to_string(key) + " " + Str(position) + " facing " + Str(facing));
    // Placing takes effect at once, unlike walking: the new place is stored, with the facing
    // turned into a Y axis by negating it.
    places[key] = {position, {-facing.x, -facing.y, 0}};
  }
  void CommandMove(int32_t key, const Vec3& point, bool run) override {
    // The order is only logged and the unit's place does not change. A walker therefore arrives
    // when the test writes its place, and otherwise stays on its way for ever.
    Log(std::string(run ? "run " : "walk ") + std::to_string(key) + " " + Str(point));
  }
  void CommandTurn(int32_t key, const Vec3&) override { Log("turn " + std::to_string(key)); }
  void StopAction(int32_t key) override { Log("stop " + std::to_string(key)); }
  void SetLips(int32_t key, bool moving) override {
    Log("lips " + std::to_string(key) + (moving ? " moving" : " rest"));
  }
  bool WalksInTown(int32_t key) override { return servers.count(key) != 0; }

  void Log(const std::string& line) { log.push_back(line); }
  // The log lines that begin with the prefix, taken out of the log.
  std::vector<std::string> Take(const std::string& prefix) {
    std::vector<std::string> out, rest;
    // A search held to position 0 makes this a test of the beginning, not of a match somewhere in
    // the line.
    for (const std::string& line : log) (line.rfind(prefix, 0) == 0 ? out : rest).push_back(line);
    log = rest;
    return out;
  }

  bool voicePlaying = false;
  bool agreed = false;
  int leaderInExit = 0;
  int overExit = 0;
  int gateAtLeave = -1;  // the interface's present gate as the zone was left
  int32_t folderDraw = 0;
  int32_t proposedTo = -1;
  float frame = 0.1f;
  CString zone = "bz1g";
  CString exitTarget = "gz1g";
  CParty party;
  // Borrowed pointers: the units and the server units belong to the fixture, which has to outlive
  // the use of them.
  std::vector<CUnit*> units;
  std::map<int32_t, CUnitServer*> servers;
  std::map<int32_t, SPlace> places;
  SBriefingRecord record;
  std::vector<std::string> log;
};

// Three people on a scripted world. The hero leads the party at the origin facing +Y, the elder
// stands at 10,0,0 facing -X, and the smith at 20,20,0. Tests set variables, texts and zone fields
// first, then call Open, and read the outcome from the world's log and the town's state.
class TownScreenTest : public ttest::TravelScreenTest {
 protected:
  void SetUp() override {
    TravelScreenTest::SetUp();
    // The fake is installed before a town is opened, since the screen reaches the world through it
    // from its first moment.
    SetTownWorld(&world);
    g_PartyRoster.Destroy();
    g_PartyRoster.Create();
    MakePerson(hero, "hero", {0, 0, 0}, {0, -1, 0});
    MakePerson(elder, "elder", {10, 0, 0}, {1, 0, 0});
    MakePerson(smith, "smith", {20, 20, 0}, {0, 1, 0});
    CPersonage leader;
    leader.unitKey = hero.GetKey();
    world.party.m_Personages.push_back(leader);
    // This is the zone the fake reports as the party's, and the first in the table: tests that
    // change m_Zones[0] change the town they are about to open.
    AddZone("bz1g", "zediv", SScenarioZone::kBrief, 1);
    // The first line of a person's text is the name shown; the second must not turn up in
    // captions.
    world.texts["pers elder"] = "Old Ben\nthe elder";
  }
  void TearDown() override {
    // The base fixture is torn down while the fake is still installed, so calls to the town's
    // world made on the way still have an answer.
    TravelScreenTest::TearDown();
    SetTownWorld(nullptr);
    g_PartyRoster.Destroy();
  }
  void MakePerson(CUnit& unit, const char* name, const Vec3& at, const Vec3& axisY) {
    // The key comes from the name, so a name in a script or a variable such as b.elder.brief1
    // leads to this unit.
    unit.m_Key = NameToKey(name);
    unit.m_Position = at;
    servers.emplace_back(std::make_unique<CUnitServer>());
    servers.back()->order.state = kCmdStand;
    // The map holds a plain pointer to the object behind the unique_ptr, which stays where it is
    // when the vector grows.
    world.servers[unit.m_Key] = servers.back().get();
    world.places[unit.m_Key] = {at, axisY};
    world.units.push_back(&unit);
  }
  // The town on the stack with the hero shown.
  CI3DScreenBase* Open() {
    town = new CI3DScreenBase(&owner());
    owner().PushScreen(town, false, false);
    // The leader's appearing is what starts a briefing of the zone itself, so a test with such a
    // variable finds it already running when Open returns.
    town->OnUnitAppeared(&hero);
    // The music lines are saved before the log is cleared. Other calls made while opening are lost
    // to the test, which then sees just what its own steps cause.
    music = world.Take("music");
    world.log.clear();
    return town;
  }
  void Update(int frames = 1) {
    // The town is updated directly, and each round counts for world.frame seconds, 0.1 unless the
    // test changes it.
    for (int i = 0; i < frames; ++i) town->Update();
  }
  void Click(CUnit* on) {
    // The unit stays under the cursor after the click, so later clicks and moves meet it again
    // until another is set.
    world.under = on;
    owner().OnLButtonDown(0, 400, 300);
    owner().OnLButtonUp(0, 400, 300);
  }
  void Key(int key, int scan) { owner().OnKeyDown(key, 1, scan); }
  void AddBriefing(const char* name, const std::string& script) {
    world.texts["briefing " + std::string(name)] = script;
  }

  CTownFake world;
  CUnit hero, elder, smith;
  std::vector<std::unique_ptr<CUnitServer>> servers;
  CI3DScreenBase* town = nullptr;
  std::vector<std::string> music;
};

// The first byte is a literal of its own because a hex escape takes in as many hex digits as
// follow: joined to the C it would read as the single byte 7C. This mark stands before a speaker's
// name.
constexpr char kSpeaker[] =
    "\x07"
    "C\xFF\xB3\x31 ";
// Stands before the words of a phrase spoken with moving lips.
constexpr char kPhrase[] =
    "\x07"
    "C\xE4\xD7\xA7 ";
// Stands before the words of a phrase that follows #nolips.
constexpr char kNarration[] =
    "\x07"
    "C\xA8\xA8\xA8 ";
// Stands before each reward line. No phrase uses it, so its first place in a text is where the
// rewards begin.
constexpr char kReward[] =
    "\x07"
    "C\xFF\xFF\xFF ";

TEST_F(TownScreenTest, PeopleWithBriefingsAreMarkedAsNewsAndPeopleWithWorkshopsAloneAreNot) {
  world.vars.Set("b.elder.brief1", 1);
  world.vars.Set("b.smith.constr_1", 1);
  // Three ways to be no news: a value of 2 instead of 1 for the hero, a workshop topic alone for
  // the smith, and a person without a unit, who gets no flag line at all.
  world.vars.Set("b.hero.done", 2);
  world.vars.Set("b.nobody.brief2", 1);
  Open();
  Update();
  std::vector<std::string> flags = world.Take("flag ");
  // Both sides are sorted because the order of the flags depends on the units' keys, which say
  // nothing about the rule under test.
  std::sort(flags.begin(), flags.end());
  const std::vector<std::string> expected = {"flag 1 " + std::to_string(elder.GetKey()),
                                             "flag 2 " + std::to_string(hero.GetKey()),
                                             "flag 2 " + std::to_string(smith.GetKey())};
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(flags, sorted);
}

TEST_F(TownScreenTest, TheExitLeavesOnceAndNeverWhileItsZoneIsClosed) {
  Open();
  world.leaderInExit = 1;
  // A value of 1 closes the target zone, and 0 opens it again. The leader stands in the exit all
  // the while, so the closed zone is what holds it back.
  world.vars.Set("z.gz1g", 1);
  Update(3);
  EXPECT_TRUE(world.Take("leave").empty()) << "the target zone is closed";
  world.exitTarget = "none";
  world.vars.Set("z.gz1g", 0);
  Update(3);
  EXPECT_TRUE(world.Take("leave").empty()) << "an exit to nowhere";
  world.exitTarget = "gz1g";
  Update(5);
  EXPECT_EQ(world.Take("leave"), std::vector<std::string>{"leave 0"}) << "one leave, not one a frame";
  EXPECT_EQ(world.gateAtLeave, 0) << "no frame of the town is presented once it is left";
  // Out of the exit and in again: a new leave.
  world.leaderInExit = 0;
  // One frame with the leader outside is needed for the next entry to count as new; without it the
  // town would still take the exit as left.
  Update();
  world.leaderInExit = 1;
  Update(2);
  EXPECT_EQ(world.Take("leave").size(), 1u);
}

TEST_F(TownScreenTest, TheCursorShowsExitsAndPeopleToTalkToWithTheirNames) {
  world.vars.Set("b.elder.brief1", 1);
  Open();
  // Gives the last shape set since the previous call and forgets it. -1 means none was set, so an
  // expected 0 proves that the plain cursor was really asked for.
  const auto shape = [this] {
    const int last = travelHost.cursorShapes.empty() ? -1 : travelHost.cursorShapes.back();
    travelHost.cursorShapes.clear();
    return last;
  };
  world.overExit = 1;
  town->OnMouseMove(0, 100, 100);
  EXPECT_EQ(shape(), CI3DScreenBase::kCursorExit);
  world.vars.Set("z.gz1g", 1);
  town->OnMouseMove(0, 100, 100);
  EXPECT_EQ(shape(), 0) << "a closed exit";
  // The pointer is still over the closed exit here; the person under it decides the shape.
  world.under = &elder;
  town->OnMouseMove(0, 400, 300);
  EXPECT_EQ(shape(), CI3DScreenBase::kCursorTalk);
  EXPECT_EQ(town->m_PersonNames[elder.GetKey()], "Old Ben");
  world.under = &smith;
  town->OnMouseMove(0, 400, 300);
  EXPECT_EQ(shape(), 0) << "nothing to talk about";
}

TEST_F(TownScreenTest, TheObjectivesKeyOpensThemOnlyForAQuestOfThisOstel) {
  travelHost.bindings[0x18] = CI3DScreenBase::kObjectivesKey;
  // This zone's ostel is "other" while the town's is "zediv", so the quest set below counts as far
  // away in single play.
  AddZone("gz9", "other", SScenarioZone::kGame, 1);
  Open();
  world.vars.Set("q.gz9.far", 1);
  Key('O', 0x18);
  EXPECT_EQ(owner().GetTopScreen(), town) << "a quest of another ostel";
  world.network = true;
  Key('O', 0x18);
  EXPECT_NE(owner().GetTopScreen(), town) << "any zone in a network game";
}

TEST_F(TownScreenTest, GroundClicksWalkOrRunTheLeaderExceptInACagedTown) {
  Open();
  Click(nullptr);
  EXPECT_EQ(world.Take("walk"),
            std::vector<std::string>{"walk " + std::to_string(hero.GetKey()) + " 40.00,30.00,0.00"});
  // The double-click mark is set just round the direct call, so that the clicks after it are plain
  // ones.
  owner().m_LeftDoubleClick = 1;
  town->OnLButtonDblClk(0, 400, 300);
  owner().m_LeftDoubleClick = 0;
  EXPECT_EQ(world.Take("run"), std::vector<std::string>{"run " + std::to_string(hero.GetKey()) + " 40.00,30.00,0.00"});
  // A dead unit counts as ground.
  smith.dead = 1;
  Click(&smith);
  EXPECT_EQ(world.Take("walk").size(), 1u);
  smith.dead = 0;

  // The cage is set before the town is opened anew, because the screen takes it over from the
  // zone's record into m_Cage when it opens.
  g_ScenarioTable.m_Zones[0].cage = 1;
  owner().PopScreens();
  world.vars.Set("b.elder.brief1", 1);
  Open();
  Click(nullptr);
  EXPECT_TRUE(world.Take("walk").empty());
  Click(&elder);
  EXPECT_EQ(town->m_State, CI3DScreenBase::kTopics);
  EXPECT_TRUE(world.Take("stop").empty()) << "talking in a caged town does not stop the leader";
}

TEST_F(TownScreenTest, TheTopicTableEndsWithTheWorkshopAndGoodbyeAndSortsInNetworkGames) {
  // The mixed case is deliberate data: a sort by bytes would put Charlie and Delta before alpha,
  // and the network list must not.
  for (const char* topic : {"Delta", "alpha", "Charlie", "bravo", "echo"})
    world.vars.Set(std::string("b.elder.") + topic, 1);
  world.vars.Set("b.elder.constr_3", 1);
  // Neither of these may be listed: one has the value 0 and the other belongs to another person.
  world.vars.Set("b.elder.unheard", 0);
  world.vars.Set("b.smith.other", 1);
  Open();
  // A person that is busy is not talked to.
  world.servers[elder.GetKey()]->next.state = kCmdMove;
  Click(&elder);
  EXPECT_EQ(town->m_State, CI3DScreenBase::kIdle);
  world.servers[elder.GetKey()]->next.state = kCmdNone;

  Click(&elder);
  ASSERT_EQ(town->m_State, CI3DScreenBase::kTopics);
  EXPECT_EQ(world.Take("stop"), std::vector<std::string>{"stop " + std::to_string(hero.GetKey())});
  // Single play keeps the order of the variable table.
  CStringArray table;
  CGlobalVarTable briefings;
  world.vars.CollectByPrefix("b.elder.", briefings);
  briefings.ForEach([&](const auto& name, float value) {
    // The prefix "b.elder." is eight characters long, so what is left is the bare topic name.
    const CString topic = CString(name).substr(8);
    if (value == 1 && topic.rfind("constr", 0) != 0) table.push_back(topic);
  });
  table.push_back("constr_3");
  table.push_back("goodbye");
  EXPECT_EQ(town->m_Topics, table);
  EXPECT_EQ(town->GetTopicBar()->GetRange(), 2) << "seven rows, five shown";

  // Goodbye closes the list.
  town->m_FirstTopic = 2;
  // The rows are 24 high from 440 down, so this point is in row 4. With the list scrolled by 2 it
  // hits entry 6, the last of the seven, which is goodbye.
  owner().OnLButtonDown(0, 300, 440 + 24 * 4 + 5);
  EXPECT_EQ(town->m_State, CI3DScreenBase::kIdle);

  world.network = true;
  town->BuildTopics(elder.GetKey());
  // Letter case is ignored in the order, the workshop still comes after the sorted topics, and the
  // network list has no goodbye row.
  EXPECT_EQ(town->m_Topics, (CStringArray{"alpha", "bravo", "Charlie", "Delta", "echo", "constr_3"}));
}

TEST_F(TownScreenTest, AWorkshopTopicOpensTheCampOnlyForAWorkshopThatExists) {
  auto shop = std::make_unique<CShop>();
  shop->m_Id = 3;
  g_PartyRoster.m_Shops.push_back(std::move(shop));
  // The second case is a well-formed number without a shop in the roster. The last three have no
  // number right after the underscore, or no underscore, and must not be read as some shop.
  const struct {
    const char* topic;
    bool opens;
  } cases[] = {{"constr_3", true}, {"constr_4", false}, {"constr", false}, {"constr_x3", false}, {"constr_", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.topic);
    world.vars.Clear();
    world.vars.Set(std::string("b.smith.") + c.topic, 1);
    // Each case starts from an empty stack and a new town, so nothing chosen in the case before
    // can carry over.
    owner().PopAllScreens();
    Open();
    Click(&smith);
    ASSERT_EQ(town->m_State, CI3DScreenBase::kTopics);
    // Cleared after the topic list is open, so the calls compared below are those of the click on
    // the topic.
    session.calls.clear();
    owner().OnLButtonDown(0, 300, 450);
    EXPECT_EQ(town->m_State, CI3DScreenBase::kIdle);
    const std::vector<std::string> opened = {"constr 3.000000", "enter 5"};
    EXPECT_EQ(session.calls, c.opens ? opened : std::vector<std::string>());
  }
  EXPECT_EQ(CI3DScreenBase::WorkshopNumber("constr_12"), 12);
  EXPECT_EQ(CI3DScreenBase::WorkshopNumber("constr_99999999999"), -1) << "too long for a number";
}

TEST_F(TownScreenTest, TheBoxesAnswersLeaveOnceOrGoBackToTheMainMenu) {
  Open();
  // The same answer given twice must leave once: the second comes while the first leave is still
  // pending.
  town->OnChildClosed(0x10001);
  town->OnChildClosed(0x10001);
  EXPECT_EQ(world.Take("leave"), std::vector<std::string>{"leave 0"});
  town->OnGameOver(0, nullptr, nullptr);
  EXPECT_EQ(Sounds(), std::vector<std::string>{"buttons\\gameover.wav"});
  EXPECT_NE(owner().GetTopScreen(), town) << "the game-over box";
  town->OnChildClosed(0x20002);
  EXPECT_EQ(world.Take("main menu").size(), 1u);
  EXPECT_EQ(owner().m_PopAllRequest, 1);
}

TEST_F(TownScreenTest, TheTownPlaysItsOstelsMusicAndZedivWithoutARecord) {
  g_ScenarioTable.m_Zones[0].ostel = "hills";
  g_ScenarioTable.m_Zones[0].cage = 1;
  Open();
  EXPECT_EQ(music, std::vector<std::string>{"music hills"});
  EXPECT_EQ(town->m_Cage, 1);
  owner().PopAllScreens();
  world.zone = "nowhere";
  world.log.clear();
  // Pushed by hand without the leader appearing, which shows that the music starts with the push
  // itself. The zone has no record here, so both the ostel and the cage fall back to their
  // defaults.
  town = new CI3DScreenBase(&owner());
  owner().PushScreen(town, false, false);
  EXPECT_EQ(world.Take("music"), std::vector<std::string>{"music zediv"});
  EXPECT_EQ(town->m_Cage, 0);
}

TEST_F(TownScreenTest, SaveStateWritesOneZeroWord) {
  Open();
  session.calls.clear();
  town->SaveState();
  EXPECT_EQ(session.calls, std::vector<std::string>{"block 0"});
}

// A briefing goes from the topic list through kWalking and kBriefing to kEnding, where its rewards
// are shown and it waits for a key, then back to kIdle. Choose brings it to the walking and Arrive
// to the first phrase. Scripts have to be set before Choose.
class TownBriefingTest : public TownScreenTest {
 protected:
  void SetUp() override {
    TownScreenTest::SetUp();
    world.vars.Set("b.elder.brief1", 1);
    // The title and the ## line do not reach the shown text, and the two phrases cover both kinds
    // of speech: one with a voice number and moving lips, one with neither.
    AddBriefing("brief1",
                "The elder's word\n##not a directive\n#show elder\n#show hero\n#camera 0\n#phrase elder 1\n"
                "Welcome.\nBe quick.\n#nolips\n#phrase hero\nHe nods.\n");
    world.record.name = "brief1";
    // The fraction is dropped and not rounded: 100.7 is shown as 100, where rounding would give
    // 101.
    world.record.exp = 100.7f;
    world.record.money = 50;
    world.record.giveItems = {"sword"};
    // A quest is shown by the first line of the text for its last name part, here "Find the ring".
    // The second entry is no quest variable and must add no line.
    world.record.giveQuests = {"q.bz1g.ring", "notaquest"};
    world.texts["quest ring"] = "Find the ring\nIt is lost.";
  }
  // The elder's topic chosen: the partners walk into place.
  void Choose() {
    Open();
    Click(&elder);
    ASSERT_EQ(town->m_State, CI3DScreenBase::kTopics);
    // A point in the first row. The elder's single briefing stands there, ahead of goodbye.
    owner().OnLButtonDown(0, 300, 450);
    ASSERT_EQ(town->m_State, CI3DScreenBase::kWalking);
  }
  // The leader arrives at its spot and turns: the briefing begins.
  void Arrive() {
    // The leader's spot 2.5 before the elder, facing +X towards it. It fits scripts in which the
    // elder, at 10,0,0, is the first partner.
    world.places[hero.GetKey()] = {{7.5f, 0, 0}, {-1, 0, 0}};
    Update(2);
    // A script with one phrase is already in kEnding at this point, hence "at least" and not
    // "equal".
    ASSERT_GE(town->m_State, CI3DScreenBase::kBriefing);
  }
  // The text as it has gathered at the end: both phrases under their speakers' names, then the
  // rewards in the order experience, money, items, quests. The hero has no person text, so the
  // bare name heads its phrase.
  static std::string ExpectedText() {
    return std::string(kSpeaker) + "Old Ben:\n" + kPhrase + "Welcome.\nBe quick.\n" + kSpeaker + "hero:\n" +
           kNarration + "He nods.\n" + kReward + "brief_get_exp 100\n" + kReward + "brief_get_money 50\n" + kReward +
           "brief_get_item item sword\n" + kReward + "brief_get_quest Find the ring\n";
  }
};

TEST_F(TownBriefingTest, PartnersTakeTheirSpotsAndTheCameraFollowsTheSpeakers) {
  AddBriefing("brief1", "Title\n#show elder\n#show smith\n#show hero\n#phrase elder 2\nHello.\n#phrase hero\nYes.\n");
  Choose();
  const std::string h = std::to_string(hero.GetKey()), s = std::to_string(smith.GetKey());
  // The elder keeps its place; the leader stands 2.5 before it against its Y
  // axis; the second partner at the middle turned by a right angle.
  EXPECT_EQ(world.Take("walk"),
            (std::vector<std::string>{"walk " + h + " 7.50,0.00,0.00", "walk " + s + " 8.75,-1.25,0.00"}));
  EXPECT_EQ(town->m_Facing[2].y, 1.0f) << "the second partner faces the middle";
  // The smith is put on its spot as well, facing +Y to the middle. The briefing waits for both
  // walkers, and Arrive moves the leader alone.
  world.places[smith.GetKey()] = {{8.75f, -1.25f, 0}, {0, -1, 0}};
  Arrive();
  EXPECT_EQ(world.Take("turn"), (std::vector<std::string>{"turn " + h, "turn " + s}));
  // The first phrase: the middle from three times the distance.
  EXPECT_EQ(world.Take("camera"), std::vector<std::string>{"camera 8.75,-7.50,1.50 at 8.75,0.00,0.00 1"});
  // The first phrase's heights are thrown away, so that the check below sees those of the second
  // alone.
  world.Take("height");
  Key(32, 0x39);
  // The leader from -30 degrees at 4, the elder below the scene.
  EXPECT_EQ(world.Take("camera"), std::vector<std::string>{"camera 10.96,2.00,1.50 at 7.50,0.00,0.00 1"});
  // The order counts: the heights are first set back to 0 and then the elder is lowered. The other
  // way round it would end up in the picture.
  EXPECT_EQ(world.Take("height"),
            (std::vector<std::string>{"height " + h + " 0", "height " + std::to_string(elder.GetKey()) + " 0",
                                      "height " + std::to_string(elder.GetKey()) + " -100"}));
}

TEST_F(TownBriefingTest, EscapeWhileWalkingPlacesThePartnersAndBegins) {
  Choose();
  // During the walk Escape skips just the walk. The briefing still begins with its first phrase,
  // and a further key is needed to get through it.
  Key(27, 1);
  EXPECT_EQ(world.Take("place"), std::vector<std::string>{"place " + std::to_string(hero.GetKey()) +
                                                          " 7.50,0.00,0.00 facing 1.00,0.00,0.00"});
  EXPECT_EQ(town->m_State, CI3DScreenBase::kBriefing);
  EXPECT_TRUE(town->m_Walkers.empty());
}

TEST_F(TownBriefingTest, AFreeCameraStandsOnTheShotsSubjectOrOnTheMiddle) {
  // After the shot's number come the angle, the distance and the height. For "2 0 2 1" the camera
  // stands 2 from the leader's spot at 7.50, towards the elder, and 1 high: 9.50,0.00,1.00. It
  // looks at the subject's own position.
  const struct {
    const char* camera;
    const char* expected;
  } cases[] = {
      {"#camera 3 90 2 1", "camera 10.00,2.00,1.00 at 10.00,0.00,0.00 1"},  // the first partner
      {"#camera 2 0 2 1", "camera 9.50,0.00,1.00 at 7.50,0.00,0.00 1"},     // the leader
      {"#camera 7 0 3 2", "camera 8.75,-3.00,2.00 at 8.75,0.00,0.00 1"},    // the middle
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.camera);
    AddBriefing("brief1", std::string("T\n#show elder\n") + c.camera + "\n#phrase elder\nHm.\n");
    owner().PopAllScreens();
    Choose();
    Arrive();
    EXPECT_EQ(world.Take("camera"), std::vector<std::string>{c.expected});
  }
}

TEST_F(TownBriefingTest, ACagedTownKeepsTheLeaderInPlace) {
  g_ScenarioTable.m_Zones[0].cage = 1;
  Choose();
  const std::string h = std::to_string(hero.GetKey()), e = std::to_string(elder.GetKey());
  // The roles are turned round: the leader's spot is where it already stands, and the elder comes
  // to it, 2.5 ahead along +Y, the way the leader faces.
  EXPECT_EQ(world.Take("walk"),
            (std::vector<std::string>{"walk " + h + " 0.00,0.00,0.00", "walk " + e + " 0.00,2.50,0.00"}));
}

TEST_F(TownBriefingTest, PhrasesCollectTheirTextVoicesAndRewardsAndTheEndCompletesTheBriefing) {
  Choose();
  Arrive();
  // The path is made from the briefing's name and the number given in the #phrase line.
  EXPECT_EQ(world.Take("voice"), std::vector<std::string>{"voice t\\briefing\\brief1\\1.mp3"});
  // Paced by its timer: 0.05 s a byte and a second for the first phrase.
  const float expected = 0.05f * float(std::strlen(kSpeaker) + std::strlen("Old Ben:\n") + std::strlen(kPhrase) +
                                       std::strlen("Welcome.\nBe quick.\n")) +
                         1.0f;
  EXPECT_FLOAT_EQ(town->m_PhraseTimer, expected);
  world.folderDraw = 1;
  // One frame longer than the timer, so a single update ends the first phrase and brings up the
  // last, which puts the town in kEnding.
  world.frame = expected + 0.1f;
  Update();
  EXPECT_EQ(town->m_State, CI3DScreenBase::kEnding);
  EXPECT_TRUE(world.Take("voice").empty()) << "the second phrase has no voice number";
  EXPECT_EQ(town->m_Text, ExpectedText());
  // The shots of the phrases are dropped, leaving the camera's return as the one line to compare.
  world.Take("camera");
  Key(27, 1);
  EXPECT_EQ(town->m_State, CI3DScreenBase::kIdle);
  EXPECT_EQ(world.Take("complete"), std::vector<std::string>{"complete b.elder.brief1"});
  // This is the view GetCameraView gives, sent with a 0 at the end where the shots have a 1.
  EXPECT_EQ(world.Take("camera"), std::vector<std::string>{"camera 1.00,2.00,3.00 at 1.00,3.00,3.00 0"})
      << "the camera goes back where it was";
}

TEST_F(TownBriefingTest, EscapeRunsTheRestWithoutVoicesAndTheSameText) {
  world.voicePlaying = true;
  Choose();
  Arrive();
  EXPECT_EQ(world.Take("voice").size(), 1u);
  Update(5);
  EXPECT_EQ(town->m_State, CI3DScreenBase::kBriefing) << "waits for the voice";
  // One Escape takes in everything that is left: the remaining phrase and the rewards are added to
  // the text, and no further voice is started.
  Key(27, 1);
  EXPECT_EQ(town->m_State, CI3DScreenBase::kEnding);
  EXPECT_TRUE(world.Take("voice").empty());
  EXPECT_EQ(town->m_Text, ExpectedText());
}

TEST_F(TownBriefingTest, TheLastSpeakersLipsMoveUntilItsPhrasesTimeIsUp) {
  AddBriefing("brief1", "T\n#show elder\n#phrase elder\nFarewell.\n");
  Choose();
  Arrive();
  ASSERT_EQ(town->m_State, CI3DScreenBase::kEnding);
  const std::string e = std::to_string(elder.GetKey());
  // The briefing is in kEnding as soon as its single phrase starts, yet the lips have to go on for
  // the phrase's time.
  EXPECT_EQ(world.Take("lips " + e), std::vector<std::string>{"lips " + e + " moving"});
  Update();
  EXPECT_TRUE(world.Take("lips " + e).empty()) << "a frame into the phrase";
  // Ten seconds in one frame is longer than this short phrase takes at 0.05 s a byte, so the next
  // update brings the lips to rest.
  world.frame = 10;
  Update();
  EXPECT_EQ(world.Take("lips " + e), std::vector<std::string>{"lips " + e + " rest"});
}

TEST_F(TownBriefingTest, ASpeakerTheZoneDoesNotShowIsCalledByItsPersonName) {
  // The herald has a person text, whose first line is used, and the ghost has none, so its name
  // from the script is shown as it is.
  world.texts["pers herald"] = "The Herald\nof the king";
  AddBriefing("brief1", "T\n#show elder\n#phrase herald\nHear ye.\n#phrase ghost\nBoo.\n");
  Choose();
  Arrive();
  // Moves on to the second phrase without waiting for the first one's time.
  town->RunBriefing(false);
  EXPECT_EQ(
      town->m_Text.substr(0, town->m_Text.find(kReward)),
      std::string(kSpeaker) + "The Herald:\n" + kPhrase + "Hear ye.\n" + kSpeaker + "ghost:\n" + kPhrase + "Boo.\n");
}

TEST_F(TownBriefingTest, ABriefingNameThatIsNoBareNameIsPacedWithoutAVoice) {
  world.vars.Clear();
  // The phrase does have a voice number, so it is the colon in the name that keeps a path from
  // being made. The timer then paces the phrase as it does when no voice plays.
  world.vars.Set("b.elder.x:y", 1);
  AddBriefing("x:y", "T\n#show elder\n#phrase elder 3\nHi.\n");
  Choose();
  Arrive();
  EXPECT_TRUE(world.Take("voice").empty());
  EXPECT_GT(town->m_PhraseTimer, 1.0f);
}

TEST_F(TownBriefingTest, PartnersThatNeverArriveArePlacedAfterThirtySeconds) {
  Choose();
  world.frame = 10;
  // Three frames of 10 seconds make exactly 30, which is not yet too long. The fourth passes the
  // limit and the leader is placed just as Escape would place it.
  Update(3);
  EXPECT_EQ(town->m_State, CI3DScreenBase::kWalking);
  EXPECT_TRUE(world.Take("place").empty());
  Update();
  EXPECT_EQ(world.Take("place"), std::vector<std::string>{"place " + std::to_string(hero.GetKey()) +
                                                          " 7.50,0.00,0.00 facing 1.00,0.00,0.00"});
  EXPECT_EQ(town->m_State, CI3DScreenBase::kBriefing);
}

TEST_F(TownBriefingTest, ABriefingOfTheZoneStartsWhenTheLeaderIsShownAndEndsLookingAtIt) {
  // The variable carries the zone's name where a person's would stand, which makes it a briefing
  // of the zone. Open alone brings it to its end state, with no walk in between.
  world.vars.Set("b.bz1g.intro", 1);
  AddBriefing("intro", "Intro\n#show elder\n#phrase elder\nYou came.\n");
  Open();
  EXPECT_EQ(town->m_State, CI3DScreenBase::kEnding) << "one phrase: its end waits for the player";
  EXPECT_EQ(town->m_Text, std::string(kSpeaker) + "Old Ben:\n" + kPhrase + "You came.\n");
  world.log.clear();
  Key(32, 0x39);
  EXPECT_EQ(town->m_State, CI3DScreenBase::kIdle);
  EXPECT_EQ(world.Take("complete"), std::vector<std::string>{"complete b.bz1g.intro"});
  EXPECT_EQ(world.Take("position").size(), 1u);
  EXPECT_FALSE(town->m_StartedByGame);
}

TEST_F(TownBriefingTest, AMissingScriptOrOneWithoutPartnersOrPhrasesEndsAtOnce) {
  Open();
  // No text exists under this name. The next script has a text, but its one partner is not in the
  // zone. Both leave the town idle.
  town->StartBriefing("nothing");
  EXPECT_EQ(town->m_State, CI3DScreenBase::kIdle);
  AddBriefing("alone", "Alone\n#show nobody\n#phrase nobody\nHm.\n");
  town->StartBriefing("alone");
  EXPECT_EQ(town->m_State, CI3DScreenBase::kIdle);
  // With a partner but no phrase the briefing does take place: it goes straight to its end, and
  // the rewards of the record are still shown.
  AddBriefing("brief1", "Silent\n#show elder\n");
  town->StartBriefing("brief1");
  EXPECT_EQ(town->m_State, CI3DScreenBase::kEnding);
  EXPECT_EQ(town->m_Text, std::string(kReward) + "brief_get_exp 100\n" + kReward + "brief_get_money 50\n" + kReward +
                              "brief_get_item item sword\n" + kReward + "brief_get_quest Find the ring\n");
}

class TownFacesTest : public TownScreenTest {
 protected:
  void SetUp() override {
    // The network flag is set before a town is opened, as the strip of faces belongs to network
    // games.
    TownScreenTest::SetUp();
    world.network = true;
  }
  void Players(int count) {
    // Player i has the number 10 + i and the status i. The first one is the own person, so face 0
    // is the player's own.
    world.persons.clear();
    for (int i = 0; i < count; ++i) {
      STownPerson& p = world.persons.emplace_back();
      p.number = 10 + i;
      p.name = "player" + std::to_string(i);
      p.status = i;
    }
  }
  // Ten pixels in from the face's left edge and half way down its 80, well inside the face's area.
  void ClickFace(int k) { owner().OnLButtonDown(0, CI3DBaseFaces::FaceLeft(k) + 10, 40); }
};

TEST_F(TownFacesTest, FacesStandRightToLeftFourToATexture) {
  for (int count : {1, 4, 5}) {
    SCOPED_TRACE(count);
    Players(count);
    owner().PopAllScreens();
    Open();
    CI3DBaseFaces* faces = town->GetFaces();
    ASSERT_NE(faces, nullptr);
    ASSERT_EQ(faces->FaceCount(), count);
    // Faces are 56 wide and go leftwards from the right edge of the 800-wide screen: face 0 covers
    // 744 to 800, face 1 688 to 744.
    for (int k = 0; k < count; ++k)
      EXPECT_EQ(faces->m_Hotspots[size_t(k)]->m_Rect, (SI3DRect{744 - 56 * k, 0, 800 - 56 * k, 80}));
    // Four faces fill one texture, so the fifth opens a second.
    EXPECT_EQ(faces->TextureCount(), count > 4 ? 2 : 1);
    // Without head models each face shows its own quarter of the sheet.
    ASSERT_EQ(faces->m_Figures.size(), size_t(count));
    EXPECT_EQ(faces->m_Figures.back()->m_pTexture, faces->FaceSheet());
    std::vector<std::pair<float, float>> corners;
    for (CI3DFigure* figure : faces->m_Figures) {
      // The first corner is enough to tell the quarters of the sheet apart.
      const SFigTexCoord& uv = figure->TexCoordData()[0];
      corners.emplace_back(uv.u, uv.v);
    }
    // Two faces may share a quarter just when their places differ by a multiple of four: face 4
    // takes the quarter of face 0, on the other texture.
    for (int k = 0; k < count; ++k)
      for (int j = 0; j < k; ++j) EXPECT_EQ(corners[size_t(k)] == corners[size_t(j)], k % 4 == j % 4) << k << " " << j;
  }
  world.persons.clear();
  town->OnPlayerListChanged(true);
  EXPECT_EQ(town->GetFaces()->FaceCount(), 0) << "without a live own person";
}

// A person's head is named by its prototype's hair number, as the mission's
// and the item screens' heads are.
TEST_F(TownFacesTest, AFaceTakesItsHeadFromTheHairNumber) {
  CUnitDatabaseScope scope(OneHeroUnits("unhuma", "Human Hero", 2, 7));
  Players(1);
  world.persons[0].prototype = "Human Hero";
  // The capture starts before the town is opened, because the heads are asked for during the
  // opening.
  CLogCapture capture;
  Open();
  const std::string log = capture.Text();
  ASSERT_EQ(town->GetFaces()->FaceCount(), 1);
  // No head is in the test's archives: the one asked for is named missing.
  EXPECT_NE(log.find("\"infaunhumame3face\""), std::string::npos) << log;
}

// The strip shows a player the head and face the mission shows: the head by
// the hero's head (hair) number, the picture by its face (skin) number.
TEST(TownFaces, AHeroShowsTheHeadAndPictureTheMissionsFacesShow) {
  CUnitDatabaseScope scope(HeroineUnits());
  CString figure, picture;
  CI3DBaseFaces::FaceNamesOf("Human Heroine", figure, picture);
  EXPECT_EQ(figure, "infaunhufeme2face");
  EXPECT_EQ(picture, "facef03");
  // Both strings still hold the heroine's names here, which proves that an unknown prototype
  // empties them instead of leaving them as they were.
  CI3DBaseFaces::FaceNamesOf("nobody", figure, picture);
  EXPECT_EQ(figure, "");
  EXPECT_EQ(picture, "");
}

TEST_F(TownFacesTest, AClickProposesThenWithdrawsAndThePickModesKickOrBan) {
  Players(3);
  Open();
  ClickFace(0);
  EXPECT_TRUE(world.log.empty()) << "the own face does nothing";
  ClickFace(1);
  // The first click made the fake report an offer to number 11, so the same click now takes it
  // back.
  ClickFace(1);
  EXPECT_EQ(world.log, (std::vector<std::string>{"propose 11", "withdraw"}));
  world.log.clear();
  // Mode 1 sends command 4 and mode 2 command 5, each with the number of the player clicked. One
  // pick ends the mode, so it is set again for the next.
  town->SetMode(1);
  ClickFace(2);
  town->SetMode(2);
  ClickFace(1);
  EXPECT_EQ(world.log, (std::vector<std::string>{"command 4 12", "command 5 11"}));
  EXPECT_EQ(town->m_PickMode, 0);

  // In a pick mode only Escape counts among the keys, and the cursor picks.
  town->SetMode(1);
  Key('A', 0x1E);
  EXPECT_EQ(town->m_PickMode, 1);
  town->OnMouseMove(0, 400, 300);
  EXPECT_EQ(travelHost.cursorShapes.back(), CI3DScreenBase::kCursorPick);
  Key(27, 1);
  EXPECT_EQ(town->m_PickMode, 0);
  EXPECT_EQ(owner().GetTopScreen(), town) << "Escape only left the pick mode";

  // The offer is written straight into the fake, which marks player 11 when asked for the persons.
  // Each player then has two lines, the status and the state of the exchange, the latter empty if
  // there is none.
  world.proposedTo = 11;
  world.persons[2].theyOffer = true;
  town->GetFaces()->Update();
  EXPECT_EQ(town->GetFaces()->LastLines(), (CStringArray{"lmp_status_zone", "", "lmp_status_base", "lmp_exch_we_offer",
                                                         "lmp_status_camp", "lmp_exch_they_offer"}));
  session.calls.clear();
  world.agreed = true;
  town->GetFaces()->Update();
  // The agreement stays in force in the fake, and each update asks for the exchange screen again,
  // hence two equal calls.
  town->GetFaces()->Update();
  EXPECT_EQ(session.calls, (std::vector<std::string>{"enter 9", "enter 9"}));
}

}  // namespace
