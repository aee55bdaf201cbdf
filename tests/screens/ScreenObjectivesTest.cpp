// The objectives screen over a probe screen: where the entrance markers of a
// zone map lie and how they turn, which entrances can be chosen with and
// without the global map's travel times, the journey asked for once, the keys
// and clicks that close it, the town's zone list, and the quest list with its
// order, icons, scrolling, description and places.
#include <gtest/gtest.h>

#include <cmath>

#include "interface/I3DFigure.h"
#include "interface/I3DScrollBar.h"
#include "screens/ScreenObjectives.h"
#include "tests/screens/TravelScreensFixture.h"

namespace {

// Opens the objectives screen on small zones built in each test and checks its entries, hotspots,
// figures and texts, along with the calls and sounds that input causes. Setup hands the screen its
// zone, the travel times and the mode before it is pushed. Fixed controls come first in the figure
// and hotspot lists, 21 and 9 of them, and what depends on the zone or quest follows, which is why
// the tests index from 21 and 9. The quest looked at last lives in a global that survives the
// screen, so it is cleared before each test.
constexpr float kPi = 3.14159265358979323846f;

class ObjectivesTest : public ttest::TravelScreenTest {
 protected:
  // Without this, a quest remembered by an earlier test could be preselected in place of the first
  // one.
  void SetUp() override {
    TravelScreenTest::SetUp();
    g_RememberedQuest.clear();
  }
  // Setup has to come before the push, because opening builds the screen from what it was given.
  // The travel times are handed over by address, so a test keeps its map alive as long as the
  // screen is open.
  CI3DScreenObjectives* Open(const char* zone, const std::map<int32_t, float>* times, int32_t travel,
                             int32_t zoneList = 0) {
    auto* screen = new CI3DScreenObjectives(&owner());
    screen->Setup(zone, times, travel, zoneList);
    owner().PushScreen(screen, false, false);
    return screen;
  }
  // Reads the angle back from a rotation about the z axis alone, where z is sin(a/2) and w is
  // cos(a/2). For a quarter turn both are 0.7071, atan2 gives pi/4, and doubled that is pi/2.
  static float TurnOf(const CI3DFigure& figure) {
    const CQuaternion& q = figure.m_LocalOrientation;
    return 2 * std::atan2(q.z, q.w);
  }

 public:
  // Public, like Click and Key below, because the lambdas in the closing test reach them through
  // an ObjectivesTest reference. A test class derived from the fixture may not use protected
  // members through a reference to its base.
  static SI3DPoint Middle(const CI3DHotspot& spot) {
    return {(spot.m_Rect.left + spot.m_Rect.right) / 2, (spot.m_Rect.top + spot.m_Rect.bottom) / 2};
  }
  // Sends only the button press, without a release: the screen acts on the press.
  void Click(const CI3DHotspot& spot) {
    const SI3DPoint p = Middle(spot);
    owner().OnLButtonDown(0, p.x, p.y);
  }
  // The scan code matters only for keys bound to an action; Enter, Escape and the arrows go by the
  // key code alone.
  void Key(int key, int scan = 0) { owner().OnKeyDown(key, 1, scan); }

 protected:
  // A zone of 10 x 10 cells (320 x 320 units) with one entrance on each side
  // and an unused one between them.
  SScenarioZone& FourSidedZone() {
    SScenarioZone& zone = AddZone("gz1g", "zediv", SScenarioZone::kGame, 10);
    AddExit(zone, "west", 20, 160);    // 0: left of the centre
    AddExit(zone, "east", 300, 150);   // 1: right
    AddExit(zone, "none", 160, 160);   // 2: unused
    AddExit(zone, "north", 170, 300);  // 3: above on the screen
    AddExit(zone, "south", 150, 20);   // 4: below
    return zone;
  }
};

// Checks the step from zone units to screen pixels. The zone's y axis points up and the screen's
// points down, so the northern exit at 300 lands above the centre at 58.75.
TEST_F(ObjectivesTest, EntranceMarkersPointAtTheMapCentreWithTheirHotspotsMovedOutward) {
  FourSidedZone();
  CI3DScreenObjectives* screen = Open("gz1g", nullptr, 0);
  ASSERT_EQ(screen->m_Figures.size(), 21u + 4u) << "the unused entrance gets no marker";
  ASSERT_EQ(screen->m_Hotspots.size(), 9u + 4u);
  struct SCase {
    const char* name;
    int32_t index;
    float x, y, turn;
    SI3DRect spot;
  };
  // x = (cx - 160) / 320 * 300 + 580, y = 190 - (cy - 160) / 320 * 300.
  const SCase cases[] = {
      {"left", 0, 448.75f, 190.0f, kPi / 2, {423, 175, 453, 205}},
      {"right", 1, 711.25f, 199.375f, -kPi / 2, {706, 184, 736, 214}},
      {"above", 3, 589.375f, 58.75f, kPi, {574, 33, 604, 63}},
      {"below", 4, 570.625f, 321.25f, 0, {555, 316, 585, 346}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const SEntranceDesc& entry = screen->m_Entrances[i];
    // The position i in the screen's list and the exit's index drift apart after the unused one: i
    // = 2 has index 3.
    EXPECT_EQ(entry.index, c.index) << "indices count the unused entrance";
    EXPECT_FLOAT_EQ(entry.x, c.x);
    EXPECT_FLOAT_EQ(entry.y, c.y);
    EXPECT_NEAR(TurnOf(*screen->m_Figures[21 + i]), c.turn, 1e-5f);
    EXPECT_EQ(screen->m_Hotspots[9 + i]->m_Rect, c.spot);
  }
  // The map quad fills the 300 x 300 square around (580, 190).
  float x = 0, y = 0, depth = 0;
  screen->m_Figures[CI3DScreenObjectives::kMapFigure]->GetScreenPosition(x, y, depth);
  EXPECT_NEAR(x, 580, 0.01f);
  EXPECT_NEAR(y, 190, 0.01f);
  EXPECT_EQ(screen->GetTutorialName(), std::string("quest_mission"));
}

TEST_F(ObjectivesTest, TheTravelTimesDecideWhichEntrancesCanBeChosenAndTheQuickestIsPreselected) {
  FourSidedZone();
  // The keys are exit indices and not list positions. Exit 0 is missing and so cannot be chosen;
  // exit 3 has the smallest time and sits at list position 2.
  const std::map<int32_t, float> times = {{1, 3.0f}, {3, 1.5f}, {4, 2.0f}};
  CI3DScreenObjectives* screen = Open("gz1g", &times, 1);
  ASSERT_EQ(screen->m_Entrances.size(), 4u);
  EXPECT_EQ(screen->m_Entrances[0].available, 0) << "not in the map";
  EXPECT_EQ(screen->m_Entrances[2].available, 1);
  EXPECT_EQ(screen->m_SelectedEntrance, 2) << "entrance 3 has the smallest time";
  const float base = screen->m_MarkerScale;
  EXPECT_FLOAT_EQ(screen->m_Figures[21 + 2]->GetScale(), 1.2f * base);
  EXPECT_FLOAT_EQ(screen->m_Figures[21 + 0]->m_TextureOffset[0], -0.125f);
  EXPECT_EQ(screen->m_Figures[CI3DScreenObjectives::kCancelFigure]->m_Visible, 1);
  EXPECT_EQ(screen->GetTutorialName(), std::string("quest_global_map"));

  Sounds();
  // A refused click still makes a sound, but the selection and with it the marker sizes stay as
  // they were.
  Click(*screen->m_Hotspots[9 + 0]);
  EXPECT_EQ(Sounds(), std::vector<std::string>{"buttons\\messbox\\cancel.wav"});
  EXPECT_EQ(screen->m_SelectedEntrance, 2) << "an unavailable entrance changes nothing";
  Click(*screen->m_Hotspots[9 + 3]);
  EXPECT_EQ(Sounds(), std::vector<std::string>{"buttons\\objectives\\enter.wav"});
  EXPECT_EQ(screen->m_SelectedEntrance, 3);
  // The marker chosen before goes back to its base size, so only one is enlarged at a time.
  EXPECT_FLOAT_EQ(screen->m_Figures[21 + 2]->GetScale(), base);

  // Headless frames take no time: the chosen marker at full alpha in white,
  // the others at (0.3 + 0.5) x 255 in grey.
  screen->Update();
  EXPECT_EQ(screen->m_Figures[21 + 3]->m_UnlitDiffuse, 0xFFFFFFFFu);
  // 0.8 x 255 is 204, or 0xCC, in the alpha byte; the three 0xC8 bytes are the grey.
  EXPECT_EQ(screen->m_Figures[21 + 0]->m_UnlitDiffuse, 0xCCC8C8C8u);

  // Two Enter presses in one batch: the journey and its time once.
  Key(13);
  Key(13);
  EXPECT_EQ(session.calls, (std::vector<std::string>{"time 2.000000", "travel gz1g 4"}));
}

// With a null times pointer an entrance is available only when the zone behind it is visited:
// state 2 for "north" is enough, state 1 for "east" is not.
TEST_F(ObjectivesTest, WithoutTravelTimesTheVisitedMarkOfTheTargetZoneDecides) {
  FourSidedZone();
  session.vars.Set("z.east", 1.0f);
  session.vars.Set("z.north", 2.0f);
  CI3DScreenObjectives* screen = Open("gz1g", nullptr, 0);
  EXPECT_EQ(screen->m_Entrances[1].available, 0);
  EXPECT_FLOAT_EQ(screen->m_Figures[21 + 1]->m_TextureOffset[0], -0.125f) << "the second icon column";
  EXPECT_EQ(screen->m_Entrances[2].available, 1);
  EXPECT_EQ(screen->m_SelectedEntrance, -1);
  // Clicks an entrance that is available, so the refusal can only come from the mode.
  Click(*screen->m_Hotspots[9 + 2]);
  EXPECT_EQ(screen->m_SelectedEntrance, -1) << "nothing is chosen outside travel mode";

  // Travel mode with no entrance in the map: no OK, and Enter only sounds.
  owner().RequestPop(0);
  Frame();
  // Key 7 belongs to none of the zone's exits, so the map is not empty and yet no entrance can be
  // chosen.
  const std::map<int32_t, float> none = {{7, 1.0f}};
  CI3DScreenObjectives* travel = Open("gz1g", &none, 1);
  EXPECT_EQ(travel->m_Figures[CI3DScreenObjectives::kOkFigure]->m_Visible, 0);
  Sounds();
  Key(13);
  EXPECT_EQ(Sounds(), std::vector<std::string>{"buttons\\tutorial\\ok.wav"});
  EXPECT_TRUE(session.calls.empty());
  // Closed() gives -1 while the screen is still open.
  EXPECT_EQ(Closed(), -1);
}

// The same input means different things by mode: the objectives key closes the screen only when it
// was opened from the mission, and the cancel button only in travel mode. A result of -1 stands
// for a screen that stays open.
TEST_F(ObjectivesTest, KeysAndButtonsCloseTheScreenAsItsOpenerNeeds) {
  FourSidedZone();
  travelHost.bindings[0x18] = CI3DScreenObjectives::kObjectivesAction;
  const std::map<int32_t, float> times = {{1, 1.0f}};
  struct SCase {
    const char* name;
    int32_t travel;
    std::function<void(ObjectivesTest&, CI3DScreenObjectives&)> input;
    int result;
    std::vector<std::string> sounds;
  };
  const SCase cases[] = {
      {"objectives key from the mission",
       0,
       [](ObjectivesTest& t, CI3DScreenObjectives&) { t.Key('O', 0x18); },
       0,
       {"buttons\\messbox\\ok.wav"}},
      {"objectives key in travel mode", 1, [](ObjectivesTest& t, CI3DScreenObjectives&) { t.Key('O', 0x18); }, -1, {}},
      {"Escape in travel mode",
       1,
       [](ObjectivesTest& t, CI3DScreenObjectives&) { t.Key(27); },
       0,
       {"buttons\\messbox\\cancel.wav"}},
      {"Enter from the mission",
       0,
       [](ObjectivesTest& t, CI3DScreenObjectives&) { t.Key(13); },
       0,
       {"buttons\\tutorial\\ok.wav"}},
      {"OK button from the mission",
       0,
       [](ObjectivesTest& t, CI3DScreenObjectives& s) { t.Click(*s.m_Hotspots[0]); },
       0,
       {"buttons\\tutorial\\ok.wav"}},
      {"cancel button from the mission",
       0,
       [](ObjectivesTest& t, CI3DScreenObjectives& s) { t.Click(*s.m_Hotspots[1]); },
       -1,
       {}},
      {"cancel button in travel mode",
       1,
       [](ObjectivesTest& t, CI3DScreenObjectives& s) { t.Click(*s.m_Hotspots[1]); },
       0,
       {"buttons\\messbox\\cancel.wav"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CI3DScreenObjectives* screen = Open("gz1g", c.travel ? &times : nullptr, c.travel);
    // Drops the sounds of opening, so the comparison sees only those of the input.
    Sounds();
    c.input(*this, *screen);
    EXPECT_EQ(Sounds(), c.sounds);
    EXPECT_EQ(Closed(), c.result);
    // A case that leaves the screen open has to remove it here, or the next one would open on top
    // of it.
    if (c.result < 0) {
      owner().RequestPop(0);
      Frame();
    }
  }
  // No way of closing the screen may set off a journey, not even in travel mode.
  EXPECT_TRUE(session.calls.empty());

  Open("nowhere", nullptr, 0);
  EXPECT_EQ(Closed(), 0) << "an unknown zone closes at once";
}

// A zone is listed for the town when it has an active quest, one with state 1, and lies in the
// town's ostel or the game is a network game. Of the zones here a and b qualify, and "far" joins
// them only over the network.
TEST_F(ObjectivesTest, TheTownListsTheQuestZonesOfItsOstelAndTheArrowsWrap) {
  AddZone("town", "zediv", SScenarioZone::kBrief, 4);
  AddZone("a", "zediv", SScenarioZone::kGame, 4);
  AddZone("b", "zediv", SScenarioZone::kGame, 4);
  AddZone("far", "raruv", SScenarioZone::kGame, 4);
  session.vars.Set("q.a.q1", 1.0f);
  session.vars.Set("q.b.q2", 1.0f);
  session.vars.Set("q.b.q3", 2.0f);
  session.vars.Set("q.far.q4", 1.0f);
  session.vars.Set("q.a.q1.sub", 1.0f);  // four parts: no zone
  // q2 belongs to zone b, so b has to come first even though a precedes it in the table.
  owner().m_LastQuestStep = "q2";
  CI3DScreenObjectives* screen = Open("town", nullptr, 0, 1);
  ASSERT_EQ(screen->m_ZoneList.size(), 2u) << "another ostel's zone is left out";
  EXPECT_EQ(screen->m_ZoneName, "b") << "the zone of the last quest step comes first";
  EXPECT_EQ(screen->m_Figures[CI3DScreenObjectives::kNextZone]->m_Visible, 1);
  Click(*screen->m_Hotspots[CI3DScreenObjectives::kNextSpot]);
  // With two zones the next one is also the previous one, so the same name must come back when
  // stepping either way from b.
  const CString next = screen->m_ZoneName;
  Click(*screen->m_Hotspots[CI3DScreenObjectives::kNextSpot]);
  EXPECT_EQ(screen->m_ZoneName, "b") << "wraps after the last zone";
  Click(*screen->m_Hotspots[CI3DScreenObjectives::kPreviousSpot]);
  EXPECT_EQ(screen->m_ZoneName, next) << "and back";
  owner().RequestPop(0);
  Frame();

  travelHost.network = true;
  CI3DScreenObjectives* network = Open("town", nullptr, 0, 1);
  EXPECT_EQ(network->m_ZoneList.size(), 3u) << "any ostel in a network game";
  owner().RequestPop(0);
  Frame();

  // One zone: no arrows, and they do nothing.
  travelHost.network = false;
  // Leaves b with only q3, which is completed, so b drops out and a is the one zone left.
  session.vars.Set("q.b.q2", 0);
  CI3DScreenObjectives* single = Open("town", nullptr, 0, 1);
  ASSERT_EQ(single->m_ZoneList.size(), 1u);
  EXPECT_EQ(single->m_Figures[CI3DScreenObjectives::kNextZone]->m_Visible, 0);
  Click(*single->m_Hotspots[CI3DScreenObjectives::kNextSpot]);
  EXPECT_EQ(single->m_ZoneName, "a");
  owner().RequestPop(0);
  Frame();

  // The sub-objective q.a.q1.sub is still at 1 here. With the quest itself failed it must not keep
  // zone a in the list, so nothing is left and the screen closes.
  session.vars.Set("q.a.q1", 3.0f);
  owner().m_LastQuestStep = "";
  Open("town", nullptr, 0, 1);
  EXPECT_EQ(Closed(), 0) << "no zone to show";
}

// QuestOrder says whether its first quest goes before its second. Two unknown quests give false,
// as a sort needs for equal elements.
TEST_F(ObjectivesTest, QuestsTheDatabaseDoesNotKnowComeFirstThenByDescendingUnsignedOrder) {
  AddQuest("low", 1);
  AddQuest("mid", 500);
  // As a signed number this is the smallest there is and would sort last; read as unsigned it is
  // 2147483648 and beats 500.
  AddQuest("huge", int32_t(0x80000000u));  // above every positive order when compared unsigned
  struct SCase {
    const char* a;
    const char* b;
    bool first;
  };
  const SCase cases[] = {
      {"unknown", "low", true}, {"low", "unknown", false}, {"unknown", "other", false}, {"mid", "low", true},
      {"low", "mid", false},    {"huge", "mid", true},     {"mid", "huge", false},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(CI3DScreenObjectives::QuestOrder(c.a, c.b), c.first) << c.a << " before " << c.b;

  AddZone("gz1g", "zediv", SScenarioZone::kGame, 4);
  for (const char* quest : {"low", "mid", "huge", "unknown"}) session.vars.Set(CString("q.gz1g.") + quest, 1.0f);
  // Its name starts with "q.gz1g" as well, so a prefix compared without the dot would let "alien"
  // into the list.
  session.vars.Set("q.gz1g1.alien", 1.0f);  // another zone sharing the name's start
  CI3DScreenObjectives* screen = Open("gz1g", nullptr, 0);
  EXPECT_EQ(screen->m_QuestNames, (CStringArray{"unknown", "huge", "mid", "low"}));
}

// Eight quests meet five visible rows, which gives the scroll range of 3. The list must move only
// when the current quest would leave the view.
TEST_F(ObjectivesTest, TheListShowsStateIconsAndScrollsToKeepTheCurrentQuestInView) {
  AddZone("gz1g", "zediv", SScenarioZone::kGame, 4);
  // State 1 is active, 2 completed and 3 failed, so q1 and q6 show the completed icon and q2 the
  // failed one.
  const float states[] = {1, 2, 3, 1, 1, 1, 2, 1};
  for (int i = 0; i < 8; ++i) {
    const CString name = "q" + std::to_string(i);
    // The orders fall from 100 to 93, so the sorted list runs from q0 to q7 and a list index
    // equals the number in the name.
    AddQuest(name.c_str(), 100 - i);
    session.vars.Set("q.gz1g." + name, states[i]);
  }
  CI3DScreenObjectives* screen = Open("gz1g", nullptr, 0);
  ASSERT_EQ(screen->m_QuestNames.size(), 8u);
  EXPECT_EQ(screen->m_pScrollBar->GetRange(), 3);
  // Counts visible rows and not quests: after scrolling by one, icon(0) shows the state of q1.
  auto icon = [&](int r) { return screen->m_Figures[size_t(CI3DScreenObjectives::kFirstStateIcon + r)]; };
  EXPECT_EQ(icon(0)->m_Visible, 0) << "active: no icon";
  EXPECT_EQ(icon(1)->m_Visible, 1);
  EXPECT_FLOAT_EQ(icon(1)->m_TextureOffset[0], 0.265625f) << "completed";
  EXPECT_EQ(icon(2)->m_Visible, 1);
  EXPECT_FLOAT_EQ(icon(2)->m_TextureOffset[0], 0.0f) << "failed";

  for (int i = 0; i < 4; ++i) Key(40);
  EXPECT_EQ(screen->m_CurrentQuest, 4);
  EXPECT_EQ(screen->m_ListOffset, 0) << "row five is still in view";
  // The rows show the quests 0 to 4, so the fifth quest fits and the sixth, index 5, moves the
  // list by one.
  Key(40);
  EXPECT_EQ(screen->m_ListOffset, 1) << "one row further";
  EXPECT_EQ(screen->m_pScrollBar->GetPosition(), 1);
  EXPECT_EQ(icon(0)->m_Visible, 1) << "the rows moved: q1 (completed) is on top";
  Key(34);
  EXPECT_EQ(screen->m_CurrentQuest, 7) << "Page Down stops at the last quest";
  // The last quest, 7, stands in the bottom row: 7 - 4 = 3, which is also the end of the bar's
  // range.
  EXPECT_EQ(screen->m_ListOffset, 3);
  Key(33);
  Key(33);
  EXPECT_EQ(screen->m_CurrentQuest, 0);
  EXPECT_EQ(screen->m_ListOffset, 0);
  // Moving the bar does not touch the list by itself; the screen picks the new position up in
  // Update.
  screen->m_pScrollBar->SetPosition(2);
  screen->Update();
  EXPECT_EQ(screen->m_ListOffset, 2) << "the list follows the bar";
  EXPECT_EQ(icon(0)->m_Visible, 1) << "q2 (failed) on top";
  // Back to offset 0, so that the third row holds q2 when it is clicked.
  screen->m_pScrollBar->SetPosition(0);
  screen->Update();
  Click(*screen->m_Hotspots[CI3DScreenObjectives::kFirstRowSpot + 2]);
  EXPECT_EQ(screen->m_CurrentQuest, 2);
  EXPECT_EQ(g_RememberedQuest, "q2");
  owner().RequestPop(0);
  Frame();

  CI3DScreenObjectives* again = Open("gz1g", nullptr, 0);
  EXPECT_EQ(again->m_CurrentQuest, 2) << "the quest looked at last is current again";
}

// Builds the whole description from the quest's text block and compares it as one string, control
// codes included. The block ends at the next "#quest" line, and the "##" line must not show up in
// the rope text.
TEST_F(ObjectivesTest, TheDescriptionCarriesRewardsAndTheKnownSubObjectivesInTheirColours) {
  AddZone("gz1g", "zediv", SScenarioZone::kGame, 4);
  // After the order come the experience and the money. The 150.7 is shown as 150, cut and not
  // rounded.
  AddQuest("bridge", 1, 150.7f, 40.0f);
  texts.PutLines("quest bridge",
                 "Mend the bridge\nThe river is high.\n"
                 "#subobj wood\nWood\nFind timber.\n"
                 "#subobj nails\nNails\nBuy nails.\n"
                 "#subobj rope\nRope\nSteal rope.\n"
                 "## a comment\n"
                 "#subobj tar\nTar\nBoil tar.\n"
                 "#quest next\nNot shown.\n");
  // Wood gets no variable and counts as 0, so it is left out. Nails is completed, rope failed and
  // tar active; tar shows its title without a state word.
  session.vars.Set("q.gz1g.bridge", 1.0f);
  session.vars.Set("q.gz1g.bridge.nails", 2.0f);
  session.vars.Set("q.gz1g.bridge.rope", 3.0f);
  session.vars.Set("q.gz1g.bridge.tar", 1.0f);
  CI3DScreenObjectives* screen = Open("gz1g", nullptr, 0);
  // A colour change is byte 7, the letter C, three raw colour bytes and a space. The literal is
  // split because C is also a hex digit: written together, "\x07C" would be read as one character.
  auto colour = [](int r, int g, int b) { return std::string("\x07") + "C" + char(r) + char(g) + char(b) + " "; };
  const std::string plain = colour(0xE4, 0xD7, 0xA7), title = colour(0xFF, 0xB3, 0x31);
  const std::string expected = plain + "Mend the bridge\r\nThe river is high.\r\n" + "\n " + colour(0xFF, 0xFF, 0xFF) +
                               "obj_cost_exp 150\n " + "obj_cost_money 40\n " +
                               // wood is 0: left out
                               title + "Nails " + colour(0x74, 0xDC, 0x01) + "obj_completed" + "\n \n " + plain +
                               "Buy nails.\r\n" + "\n \n " + title + "Rope " + colour(0xFF, 0x60, 0x48) + "obj_failed" +
                               "\n \n " + plain + "Steal rope.\r\n" + "\n \n " + title + "Tar " + "\n \n " + plain +
                               "Boil tar.\r\n" + "\n \n ";
  EXPECT_EQ(screen->m_Description, expected);
}

// The database and the map text name different second places, (0, 320) and (320, 0), so the
// coordinates show which source was used.
TEST_F(ObjectivesTest, PlacesComeFromTheMapTextAloneAndFromTheDatabaseInANetworkGame) {
  AddZone("gz1g", "zediv", SScenarioZone::kGame, 10);
  SQuestRecord quest;
  quest.name = "bridge";
  quest.questPlaces = {160, 160, 0, 320};
  g_QuestDatabase.AddQuest(quest);
  // The entry for "other" comes first and must be passed over. Within "bridge" the first line is
  // its position and the pairs start after it, with the "##" line between them skipped.
  texts.PutLines("map.txt",
                 "#zone gz1g zediv game\n#quest other\n1 2 3\n5 5\n"
                 "#quest bridge\n10 20 30\n## between\n160 160 320 0 99\n");
  session.vars.Set("q.gz1g.bridge", 1.0f);
  CI3DScreenObjectives* screen = Open("gz1g", nullptr, 0);
  ASSERT_EQ(screen->m_QuestPlaces.size(), 2u) << "an odd last field is dropped";
  EXPECT_EQ(screen->m_QuestPlaces[1], (std::pair<float, float>(320, 0)));
  // The zone has no exits, so the hotspots of the places follow directly after the nine fixed
  // ones.
  ASSERT_EQ(screen->m_Hotspots.size(), 9u + 2u);
  EXPECT_EQ(screen->m_Hotspots[9]->m_Rect, (SI3DRect{570, 180, 590, 200})) << "(160, 160) is the map's middle";
  // (320, 0) is the zone's lower right corner: 160 / 320 * 300 + 580 = 730 and 190 + 150 = 340,
  // with 10 pixels to each side.
  EXPECT_EQ(screen->m_Hotspots[10]->m_Rect, (SI3DRect{720, 330, 740, 350}));
  EXPECT_EQ(screen->m_Figures[21]->m_Colour[1], 0.0f) << "red";
  owner().RequestPop(0);
  Frame();

  travelHost.network = true;
  CI3DScreenObjectives* network = Open("gz1g", nullptr, 0);
  ASSERT_EQ(network->m_QuestPlaces.size(), 2u);
  EXPECT_EQ(network->m_QuestPlaces[1], (std::pair<float, float>(0, 320)));
  // (0, 320) is the opposite corner, at 580 - 150 = 430 and 190 - 150 = 40.
  EXPECT_EQ(network->m_Hotspots[10]->m_Rect, (SI3DRect{420, 30, 440, 50}));
}

}  // namespace
