// The global map over a probe screen: the zones, quests and towns it lists
// from the scenario table and the party's variables, the route search that
// prices the journey, picking zones from a region picture, the clicks that
// travel, open the objectives screen or enter the camp, the automatic save on
// a fresh arrival, and the quick save and load keys.
#include <gtest/gtest.h>

#include "foundation/GameSettings.h"
#include "interface/I3DCursor.h"
#include "interface/I3DFigure.h"
#include "render/Figure.h"
#include "screens/ScreenGlobalMap.h"
#include "screens/ScreenObjectives.h"
#include "tests/screens/TravelScreensFixture.h"

namespace {

// Drives the global map screen headless and checks it through its public fields and through what
// the fakes record: session calls, sounds and logged lines. A test first fills the scenario table,
// the party's variables and the map text, mostly through Ostel(), and only then opens the screen,
// because opening is when the lists are built. Input goes through the owner as raw mouse and key
// messages, except in the tests that call FindRoute or HoverColouring directly. Sounds() hands
// over what was recorded since the last call, so tests drain it before the step they measure.
// Closing takes two steps, RequestPop and then Frame.
class GlobalMapTest : public ttest::TravelScreenTest {
 protected:
  // Switches the automatic save on whatever the process-wide setting was, so that a test expecting
  // "save saveb presented" does not depend on the tests before it.
  void SetUp() override {
    TravelScreenTest::SetUp();
    savedAutosave = g_GameSettings.m_Autosave;
    g_GameSettings.m_Autosave = 1;
  }
  // Puts back the globals that outlive a test: the autosave setting, and the escape menu factory
  // that the key test installs. Left in place, they would carry over into later tests.
  void TearDown() override {
    g_GameSettings.m_Autosave = savedAutosave;
    g_MakeEscapeMenu = nullptr;
    TravelScreenTest::TearDown();
  }
  // The ostel with the party in "start": game zones a (open), b (not known),
  // a zone without a figure, an edge zone, and the town beyond "start".
  void Ostel(const char* name) {
    SScenarioOstel& ostel = g_ScenarioTable.m_Ostels.emplace_back();
    ostel.name = name;
    const char* figures[4] = {"pm", "mb", "qm", "model"};
    for (int i = 0; i < 4; ++i) ostel.strings[i] = figures[i];
    auto zone = [&](const char* zoneName, int32_t kind, const char* figure) -> SScenarioZone& {
      // The index is taken before AddZone runs, when the table's size is still the position the
      // new zone is about to get. Swapping the two lines would make each entry point one zone too
      // far.
      ostel.zones.push_back(int32_t(g_ScenarioTable.m_Zones.size()));
      SScenarioZone& z = AddZone(zoneName, name, kind, 4);
      z.figure = figure;
      return z;
    };
    SScenarioZone& start = zone("start", SScenarioZone::kGame, "f_start");
    zone("a", SScenarioZone::kGame, "f_a");
    zone("b", SScenarioZone::kGame, "f_b");
    zone("nofig", SScenarioZone::kGame, "");
    zone("edge1", SScenarioZone::kEdge, "f_edge");
    zone("town", SScenarioZone::kBrief, "f_town");
    AddExit(start, "a", 0, 0, 0, 1.0f);
    AddExit(start, "town", 0, 0, 0, 1.0f);
    session.zone = "start";
    // The variable "z.<zone>" holds the zone's state: 2 is visited, 1 is open, and an unset one
    // such as z.b reads as 0, not known.
    session.vars.Set("z.start", 2);
    session.vars.Set("z.a", 1);
    session.vars.Set("z.town", 2);
    // Both layouts of a position are covered: "start" has its numbers on the line after
    // "#position", the town on the same line. The quest entry stands below the town's zone line
    // although the tests use "bridge" as a quest of zone a, so it has to be found by its name
    // alone.
    texts.PutLines("map.txt", "#zone start " + std::string(name) +
                                  " game\n#position\n1.5 -2 0.25\n"
                                  "#zone town " +
                                  std::string(name) +
                                  " brief\n#position 3 4 5\n"
                                  "#quest bridge\n7 8 9\n100 100\n");
  }
  // The screen belongs to the owner once pushed; tests close it with RequestPop and Frame and must
  // not delete it.
  CI3DScreenGlobalMap* Open() {
    auto* map = new CI3DScreenGlobalMap(&owner());
    owner().PushScreen(map, false, false);
    return map;
  }
  // Paints a zone's grey code into the region picture over a layout rectangle.
  static void Paint(CI3DScreenGlobalMap& map, int zone, const SI3DRect& rect) {
    // The region picture has half the layout's resolution, so a rectangle from 100 to 200 fills
    // the pixels 50 to 99. The grey code is 24 plus 16 per zone: zone 1 gives 40 and zone 2 gives
    // 56. Index 14 gives 248, the last that fits into a byte.
    for (int y = rect.top / 2; y < rect.bottom / 2; ++y)
      for (int x = rect.left / 2; x < rect.right / 2; ++x)
        map.m_Region[size_t(y) * CI3DScreenGlobalMap::kRegionWidth + size_t(x)] = uint8_t(24 + 16 * zone);
  }
  static SI3DPoint Middle(const CI3DHotspot& spot) {
    return {(spot.m_Rect.left + spot.m_Rect.right) / 2, (spot.m_Rect.top + spot.m_Rect.bottom) / 2};
  }

  // The setting found at SetUp, kept until TearDown restores it.
  int32_t savedAutosave = 0;
};

// One open quest, one town and three zones are expected out of a table and variables that also
// hold near misses for each list: a zone without a figure, an edge zone, a finished quest, a
// sub-objective, and a zone whose name merely begins with "a".
TEST_F(GlobalMapTest, ListsTheOstelsGameZonesOpenQuestsAndReachableTowns) {
  Ostel("isle");
  session.vars.Set("q.a.bridge", 1);
  session.vars.Set("q.a.done", 2);        // not open
  session.vars.Set("q.a.bridge.sub", 1);  // a sub-objective
  session.vars.Set("q.a1.alien", 1);      // another zone's name start
  // Game time counts in hours: 49.5 is two full days and 1.5 hours, which reads as day 3, 1:30.
  session.vars.Set("gtime", 49.5f);
  CI3DScreenGlobalMap* map = Open();
  ASSERT_EQ(map->m_ZoneCount, 3) << "game zones with a figure";
  EXPECT_EQ(map->m_Zones[0].name, "start");
  EXPECT_EQ(map->m_Zones[0].state, 2);
  EXPECT_EQ(map->m_Zones[1].state, 1);
  EXPECT_EQ(map->m_Zones[2].state, 0);
  EXPECT_EQ(map->m_Zones[1].caption, "zone a") << "a missing caption shows its key";
  ASSERT_EQ(map->m_QuestCount, 1);
  EXPECT_EQ(map->m_Quests[0].quest, "bridge");
  EXPECT_EQ(map->m_Quests[0].zone, 1);
  EXPECT_EQ(map->m_Quests[0].position[2], 9.0f) << "the line after its \"#quest\" entry";
  ASSERT_EQ(map->m_BaseCount, 1);
  EXPECT_EQ(map->m_Bases[0].name, "town");
  EXPECT_EQ(map->m_Bases[0].position[1], 4.0f);
  EXPECT_EQ(map->m_Zones[0].base, 0) << "a visited zone leads to its town";
  EXPECT_EQ(map->m_Zones[1].base, -1);
  // Three zones, one quest and one town make the five markers.
  EXPECT_EQ(map->m_MarkerTotal, 5);
  EXPECT_EQ(map->m_PartyPosition[0], 1.5f);
  EXPECT_EQ(map->m_PartyPosition[1], -2.0f);
  EXPECT_EQ(map->m_DateText, "save_day  3,  1:30");
  EXPECT_EQ(map->m_OstelCaption, "ostel isle");
  ASSERT_EQ(map->m_Hotspots.size(), 4u);
  EXPECT_FALSE(map->m_Hotspots[3]->m_Rect.IsEmpty());
  EXPECT_EQ(map->m_pCampButton->m_Visible, 1);
  EXPECT_EQ(map->GetTutorialName(), std::string("global_map"));
  EXPECT_EQ(session.calls, (std::vector<std::string>{"weather 0 0.000000", "music stop", "save saveb presented"}))
      << "shown first: the back buffer holds the region picture's grey codes";
  EXPECT_EQ(Sounds(), std::vector<std::string>{"buttons\\globalmap\\wind.wav loop"});
  // The request alone does not close the screen; the following frame carries it out. Since the
  // wind's start was already drained above, only the stop is left to see.
  owner().RequestPop(0);
  Frame();
  EXPECT_EQ(Sounds(), std::vector<std::string>{"stop 1"}) << "the wind stops with the screen";
}

// Checks FindRoute against a graph with a loop, two ways to the same entry, two entries of the
// same target, and three kinds of zone that block the way. The result is the entry chosen for the
// target, or -1, and m_RouteTimes maps each reachable entry to its cheapest time.
TEST_F(GlobalMapTest, TheRouteSearchPricesEachEntryByTheZonesCrossedOnTheWay) {
  // start -> c (visited game zone, 2 h) -> t2, t3; start -> e (edge, 1 h) -> t3;
  // c <-> g loops back; u (open, not visited), x (closed edge) and y (unknown
  // town) cannot be crossed.
  auto zone = [](const char* name, int32_t kind, float state, ttest::CFakeSession& s) -> SScenarioZone& {
    s.vars.Set(CString("z.") + name, state);
    return AddZone(name, "isle", kind, 4);
  };
  SScenarioZone& start = zone("start", SScenarioZone::kGame, 2, session);
  zone("a", SScenarioZone::kGame, 1, session);
  SScenarioZone& c = zone("c", SScenarioZone::kGame, 2, session);
  SScenarioZone& e = zone("e", SScenarioZone::kEdge, 0, session);
  SScenarioZone& g = zone("g", SScenarioZone::kGame, 2, session);
  SScenarioZone& u = zone("u", SScenarioZone::kGame, 1, session);
  SScenarioZone& x = zone("x", SScenarioZone::kEdge, 1, session);
  SScenarioZone& y = zone("y", SScenarioZone::kBrief, 0, session);
  // The targets stay at state 0: a zone need not be known to be found as a destination, only to be
  // crossed.
  for (const char* target : {"t2", "t3", "t4"}) zone(target, SScenarioZone::kGame, 0, session);
  AddExit(start, "a", 0, 0, 0, 1);
  AddExit(start, "ghost", 0, 0, 0, 1);  // not in the table
  // The last argument of an exit is its time, and a route adds up all its exits except the final
  // one. Hence t2 through c costs 2 and not 2 + 5, and t2 through c and g costs 2 + 1 = 3,
  // although g's own exit to t2 is free.
  AddExit(start, "c", 0, 0, 0, 2);
  AddExit(start, "e", 0, 0, 0, 1);
  AddExit(start, "u", 0, 0, 0, 1);
  AddExit(start, "x", 0, 0, 0, 1);
  AddExit(start, "y", 0, 0, 0, 1);
  AddExit(c, "start", 0, 0, 0, 1);
  AddExit(c, "g", 0, 0, 0, 1);
  AddExit(c, "t2", 0, 0, 1, 5);
  AddExit(c, "t3", 0, 0, 0, 9);
  AddExit(g, "c", 0, 0, 0, 1);
  AddExit(g, "t2", 0, 0, 1, 0);
  // This exit leads to entry 1 of t3 while c leads to entry 0, so both stay in the result: entry 0
  // at 2 hours through c, entry 1 at 1 hour through e.
  AddExit(e, "t3", 0, 0, 1, 4);
  // Each blocked zone gets an exit to t4, which has no other way in. If any of the three could be
  // crossed, t4 would be found.
  for (SScenarioZone* blocked : {&u, &x, &y}) AddExit(*blocked, "t4", 0, 0, 0, 1);
  session.zone = "start";

  struct SCase {
    const char* target;
    int result;
    std::map<int32_t, float> times;
  };
  const SCase cases[] = {
      {"a", 0, {{0, -1.0f}}},             // next to the party: no travel time
      {"c", 0, {{0, -1.0f}}},             // the way back from g costs more
      {"t2", 0, {{1, 2.0f}}},             // c's pass time; through g costs 3
      {"t3", 0, {{0, 2.0f}, {1, 1.0f}}},  // each entry by its own route
      {"t4", -1, {}},                     // only behind zones that cannot be crossed
      {"nowhere", -1, {}},
  };
  // This map is never pushed, so no owner takes it over and the test deletes it itself.
  auto* map = new CI3DScreenGlobalMap(&owner());
  // One map serves all cases in turn, so each search has to drop the times of the one before: t4
  // must come out empty right after t3 has stored two entries. The stack must be empty again
  // whether or not the target was found.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(map->FindRoute(c.target), c.result);
    EXPECT_EQ(map->m_RouteTimes, c.times);
    EXPECT_TRUE(map->m_RouteStack.empty());
  }
  delete map;
}

// The step limit has to end a search that would otherwise try every path through the grid, and
// what was found before the limit has to stand.
TEST_F(GlobalMapTest, ATableWithTooManyPathsStopsTheSearchInsteadOfHangingTheClick) {
  // 7 x 7 visited zones, each open to its four neighbours: far more paths
  // than the search walks.
  constexpr int kSide = 7;
  auto name = [](int x, int y) { return "g" + std::to_string(x) + "_" + std::to_string(y); };
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      SScenarioZone& zone = AddZone(name(x, y).c_str(), "isle", SScenarioZone::kGame, 4);
      session.vars.Set(CString("z.") + zone.name, 2);
    }
  // The exits come in a second pass that looks each zone up again by name, so no zone is added to
  // the table while a reference to another is in use.
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      SScenarioZone& zone = *g_ScenarioTable.FindZone(name(x, y).c_str());
      if (x > 0) AddExit(zone, name(x - 1, y).c_str(), 0, 0, 0, 1);
      if (x + 1 < kSide) AddExit(zone, name(x + 1, y).c_str(), 0, 0, 0, 1);
      if (y > 0) AddExit(zone, name(x, y - 1).c_str(), 0, 0, 0, 1);
      if (y + 1 < kSide) AddExit(zone, name(x, y + 1).c_str(), 0, 0, 0, 1);
    }
  session.zone = name(0, 0);
  CI3DScreenGlobalMap map(&owner());
  // A target that does not exist gives the search nothing to find, so it runs until the limit. The
  // counter ends one above kMaxRouteSteps, at the step that was refused.
  EXPECT_EQ(map.FindRoute("nowhere"), -1);
  EXPECT_EQ(map.m_RouteSteps, CI3DScreenGlobalMap::kMaxRouteSteps + 1);
  EXPECT_TRUE(map.m_RouteStack.empty());
  // The target is a direct neighbour of the corner the party stands in, so its entry carries -1,
  // the mark for no travel time.
  EXPECT_EQ(map.FindRoute(name(1, 0).c_str()), 0) << "found on the way";
  EXPECT_EQ(map.m_RouteTimes.at(0), -1.0f);
}

// Follows the mouse from a region pixel to its zone, and from there to what a click does: nothing
// for an unknown zone, the objectives screen for an open one, the journey itself for a town, and
// the camp for its button.
TEST_F(GlobalMapTest, PointingNamesAZoneOnceAndClicksTravelOpenTheObjectivesOrEnterTheCamp) {
  Ostel("isle");
  CI3DScreenGlobalMap* map = Open();
  Paint(*map, 1, {100, 100, 200, 200});  // a
  Paint(*map, 2, {300, 100, 400, 200});  // b, not known
  // Drains the wind that started with the screen, so that the next check sees only the pointing
  // sound.
  Sounds();
  owner().OnMouseMove(0, 150, 150);
  owner().OnMouseMove(0, 160, 150);
  EXPECT_EQ(Sounds(), std::vector<std::string>{"buttons\\globalmap\\zone.wav"}) << "once for the same zone";
  EXPECT_TRUE(map->m_pDescBack->m_Visible);
  owner().OnMouseMove(0, 350, 150);
  EXPECT_FALSE(map->m_pDescBack->m_Visible) << "an unknown zone has no description";
  EXPECT_TRUE(Sounds().empty());

  owner().OnLButtonDown(0, 350, 150);
  EXPECT_EQ(owner().GetTopScreen(), map) << "an unknown zone ignores clicks";
  EXPECT_TRUE(Sounds().empty());

  owner().OnLButtonDown(0, 150, 150);
  auto* objectives = dynamic_cast<CI3DScreenObjectives*>(owner().GetTopScreen());
  ASSERT_NE(objectives, nullptr);
  EXPECT_EQ(objectives->m_ZoneName, "a");
  EXPECT_EQ(objectives->m_TravelMode, 1);
  // The objectives screen holds the address of the map's own route times and not a copy. The map
  // must therefore outlive it and must not search again while it is open.
  EXPECT_EQ(objectives->m_EntranceTimes, &map->m_RouteTimes);
  EXPECT_EQ(map->m_RouteTimes, (std::map<int32_t, float>{{0, -1.0f}}));
  owner().RequestPop(0);
  Frame();
  ASSERT_EQ(owner().GetTopScreen(), map);

  session.calls.clear();
  // The town's hotspot is computed when the screen opens, so the click point is read from it
  // instead of being written down as numbers.
  const SI3DPoint town = Middle(*map->m_Hotspots[CI3DScreenGlobalMap::kFirstBaseSpot]);
  owner().OnLButtonDown(0, town.x, town.y);
  // The time is passed on before the journey. It is -1 because the town is an exit of the zone the
  // party stands in.
  EXPECT_EQ(session.calls, (std::vector<std::string>{"time -1.000000", "travel town 0"}))
      << "next to the party: the session ignores the negative time";

  session.calls.clear();
  Sounds();
  owner().OnLButtonDown(0, 60, 550);
  // Screen 5 is the camp, the same number the autosave test uses for arriving from it.
  EXPECT_EQ(session.calls, (std::vector<std::string>{"constr 0.000000", "enter 5"}));
  EXPECT_EQ(Sounds(), std::vector<std::string>{"buttons\\globalmap\\transit.wav"});
}

TEST_F(GlobalMapTest, OnZedivAVisitedZoneStandsForItsTownAndATownBehindOtherEntriesCostsNothing) {
  Ostel("zediv");
  // The town is entered only by its second entrance from here.
  g_ScenarioTable.FindZone("start")->exits[1].entrance = 1;
  CI3DScreenGlobalMap* map = Open();
  ASSERT_EQ(map->m_ZoneBaseLinks, 1);
  Paint(*map, 0, {100, 100, 200, 200});  // start, visited, with its town
  owner().OnLButtonDown(0, 150, 150);
  // The calls made on opening are still in the list, so only the last two are read.
  EXPECT_EQ(session.calls.back(), "travel town 0");
  EXPECT_EQ(session.calls[session.calls.size() - 2], "time 0.000000") << "no time stored for entry 0";
}

TEST_F(GlobalMapTest, TheRightButtonTurnsTheMapByTheDragAndReleasingAsksForANewRegionPicture) {
  Ostel("isle");
  CI3DScreenGlobalMap* map = Open();
  // The picture is up to date after opening, so the 1 expected further down can only come from
  // releasing the button.
  ASSERT_EQ(map->m_RegionDirty, 0);
  owner().OnRButtonDown(0, 400, 300);
  EXPECT_EQ(map->m_Dragging, 1);
  owner().OnMouseMove(0, 430, 320);
  // Only the horizontal part counts: 30 pixels right give 30/300 = 0.1, and the 20 pixels down
  // change nothing.
  EXPECT_NEAR(map->m_TurnAngle, 0.1f, 1e-5f) << "a layout pixel turns by 1/300 radians";
  // From 430 back to 370 is -60 pixels or -0.2 radians, which takes 0.1 to -0.1. A full turn is
  // added to stay in range.
  owner().OnMouseMove(0, 370, 300);
  EXPECT_NEAR(map->m_TurnAngle, 2 * 3.14159265f - 0.1f, 1e-4f) << "kept within 0 to 2 pi";
  owner().OnRButtonUp(0, 370, 300);
  EXPECT_EQ(map->m_Dragging, 0);
  EXPECT_EQ(map->m_RegionDirty, 1);

  // Holding a turn button names nothing; letting go asks for a new picture.
  map->m_RegionDirty = 0;
  owner().OnLButtonDown(0, 760, 560);
  EXPECT_EQ(map->m_TurnDirection, -1);
  owner().OnLButtonUp(0, 760, 560);
  EXPECT_EQ(map->m_TurnDirection, 0);
  EXPECT_EQ(map->m_RegionDirty, 1);
}

// With a cursor present, the drag takes its motion from the pointer instead of the message's
// point. A fake pointer stands in for the mouse; it is declared before the cursor that holds its
// address and so outlives it.
TEST_F(GlobalMapTest, TheRightButtonDragHidesAndPinsTheCursorAndPutsItBackWhereTheDragBegan) {
  struct CFakePointer : ICursorPointer {
    int x = 400, y = 300;
    bool GetPosition(int& px, int& py) override {
      px = x, py = y;
      return true;
    }
    void SetPosition(int px, int py) override { x = px, y = py; }
  } pointer;
  CI3DCursor cursor;
  cursor.m_Clock = [] { return 0u; };
  cursor.m_pPointer = &pointer;
  cursor.Init(nullptr, 1, false);
  cursor.m_ScreenRect = {0, 0, 800, 600};
  cursor.AddShape(std::make_unique<SCursorShape>());
  cursor.StartThread();
  // Lets the cursor take over the pointer's starting point (400, 300) before the drag begins, as
  // that is the point it has to return to.
  cursor.UpdatePosition();
  g_Cursor = &cursor;
  Ostel("isle");
  CI3DScreenGlobalMap* map = Open();
  owner().OnRButtonDown(0, 400, 300);
  EXPECT_EQ(cursor.m_Visible, 0);
  EXPECT_EQ(cursor.m_Relative, 1);
  // The pinned pointer reports only its motion: 30 pixels right turn by
  // 30/300 radians whatever point the message names.
  pointer.x += 30;
  cursor.UpdatePosition();
  owner().OnMouseMove(0, 400, 300);
  EXPECT_NEAR(map->m_TurnAngle, 0.1f, 1e-5f);
  EXPECT_EQ(pointer.x, 400) << "the pointer stays pinned";
  // Moves the pointer once more before the release, so that the final check of (400, 300) has a
  // displacement to undo.
  pointer.x += 50, pointer.y += 40;
  cursor.UpdatePosition();
  owner().OnRButtonUp(0, 400, 300);
  EXPECT_EQ(map->m_Dragging, 0);
  EXPECT_EQ(cursor.m_Visible, 1);
  EXPECT_EQ(cursor.m_Relative, 0);
  EXPECT_EQ(pointer.x, 400);
  EXPECT_EQ(pointer.y, 300);
  // The global is cleared before the local cursor is shut down and destroyed, because the screen
  // is still open and is torn down only later.
  g_Cursor = nullptr;
  cursor.Shutdown();
}

// HoverColouring takes a zone index and a town index, with -1 for none. Visited, open and unknown
// zones each answer differently, and on zediv a highlighted town passes half its colour, (0, 0.5,
// 0), to the visited zone that leads to it.
TEST_F(GlobalMapTest, HoveringColoursTheZoneByItsStateAndOnZedivItsTownWithIt) {
  Ostel("zediv");
  CI3DScreenGlobalMap* map = Open();
  // Without the world's figure files the zones and the town get empty figures.
  for (CI3DFigure*& figure : map->m_ZoneFigures) figure = map->AddFigure(nullptr);
  map->m_BaseFigures[0] = map->AddFigure(nullptr);
  auto colour = [](const CI3DFigure* f) { return std::vector<float>(f->m_Colour, f->m_Colour + 3); };
  const std::vector<float> white{1, 1, 1}, green{0, 1, 0}, grey{0.5f, 0.5f, 0.5f}, darkGreen{0, 0.5f, 0};
  map->HoverColouring(-1, 0);  // the town, found from "start"
  EXPECT_EQ(colour(map->m_BaseFigures[0]), green);
  EXPECT_EQ(colour(map->m_ZoneFigures[0]), darkGreen) << "its visited zone at half the highlight";
  EXPECT_EQ(colour(map->m_ZoneFigures[1]), white) << "open, not hovered";
  map->HoverColouring(1, -1);
  EXPECT_EQ(colour(map->m_ZoneFigures[1]), green);
  EXPECT_EQ(colour(map->m_ZoneFigures[0]), grey) << "visited, not hovered";
  EXPECT_EQ(colour(map->m_BaseFigures[0]), white);
  map->HoverColouring(2, -1);
  EXPECT_EQ(colour(map->m_ZoneFigures[2]), white) << "a zone not known takes no highlight";
  EXPECT_EQ(map->m_ZoneFigures[2]->m_Flags & CFigure::kUnlit, 0u);
}

TEST_F(GlobalMapTest, NoCampHidesTheButtonAndIgnoresItsClicks) {
  Ostel("isle");
  // Has to be set before the screen opens, which is when the button's visibility is decided.
  session.vars.Set("i.nocamp", 1);
  CI3DScreenGlobalMap* map = Open();
  EXPECT_EQ(map->m_pCampButton->m_Visible, 0);
  EXPECT_EQ(map->GetTutorialName(), std::string("global_map_nocamp"));
  session.calls.clear();
  owner().OnLButtonDown(0, 60, 550);
  EXPECT_TRUE(session.calls.empty());
}

// The first case meets all the conditions for a save, and each of the others changes exactly one
// of them, so a failure names the condition that is not honoured.
TEST_F(GlobalMapTest, OnlyAFreshArrivalSavesAutomatically) {
  struct SCase {
    const char* name;
    int32_t previousScreen;
    bool loaded;
    int32_t setting;
    bool saves;
  };
  const SCase cases[] = {
      {"fresh arrival", 1, false, 1, true},
      {"from the camp", 5, false, 1, false},
      {"after a load", 1, true, 1, false},
      {"setting off", 1, false, 0, false},
  };
  Ostel("isle");
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    session.calls.clear();
    session.previousScreen = c.previousScreen;
    session.interfaceBlock = c.loaded;
    g_GameSettings.m_Autosave = c.setting;
    CI3DScreenGlobalMap* map = Open();
    // Opening records weather and music calls even without a save, so the list is never empty
    // here; the save, if there is one, comes last.
    EXPECT_EQ(session.calls.back() == "save saveb presented", c.saves);
    EXPECT_FALSE(session.interfaceBlock) << "a waiting block is emptied";
    map->SaveState();
    EXPECT_EQ(session.calls.back(), "block 0") << "the map's own state in a save";
    owner().RequestPop(0);
    Frame();
  }
}

TEST_F(GlobalMapTest, KeysSaveAndLoadTheQuickSlotAndEscapeOpensTheMenu) {
  Ostel("isle");
  // Actions are bound by scan code, the third argument of OnKeyDown, and not by the key code in
  // the first. Escape below needs no binding, because it is recognised by its key code 27.
  travelHost.bindings[0x3F] = CI3DScreenGlobalMap::kQuickSaveAction;
  travelHost.bindings[0x40] = CI3DScreenGlobalMap::kQuickLoadAction;
  g_MakeEscapeMenu = [](CInterface3D* o) -> CI3DScreen* { return new itest::CProbeScreen(o, "menu"); };
  Open();
  session.calls.clear();
  owner().OnKeyDown(0x74, 1, 0x3F);
  owner().OnKeyDown(0x75, 1, 0x40);
  EXPECT_EQ(session.calls, (std::vector<std::string>{"save saveq", "load saveq"}));
  owner().OnKeyDown(27, 1, 0x01);
  EXPECT_TRUE(Logged("menu layout"));
}

}  // namespace
