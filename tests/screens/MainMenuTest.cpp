// The main menu over a scripted menu zone: its hotspots, the hover
// animations and their sound, the storm's rain and lightning by the zone's
// clock, what each entry opens and what each answer of its boxes does.
#include <gtest/gtest.h>

#include "foundation/Isaac.h"
#include "interface/I3DSurface.h"
#include "render/FigureManager.h"
#include "screens/MainMenu.h"
#include "screens/MenuScreens.h"
#include "screens/MessageBox.h"
#include "screens/SaveLoad.h"
#include "tests/screens/MenuTestHost.h"
#include "world/GameSession.h"
#include "world/SessionServices.h"

namespace {

// The menu zone as the tests script it.
class CScriptedMenu : public CI3DScreenMainMenu {
 public:
  using CI3DScreenMainMenu::CI3DScreenMainMenu;
  float hour = 12;
  // When false, AnimateModel records nothing and reports failure, as for a zone without the model.
  bool hasModel = true;
  bool canDraw = true;
  std::vector<int> animations;
  std::vector<std::pair<int32_t, float>> weather;
  std::vector<uint32_t> strikes;  // the clock at each strike

 protected:
  // The tests move the zone's clock by writing the hour, apart from the host's millisecond clock.
  float ZoneHour() override { return hour; }
  void SetWeather(int32_t kind, float strength) override { weather.emplace_back(kind, strength); }
  // Where the lightning falls is ignored; only the host's time is kept, from which the tests work
  // out the gaps between strikes.
  void StrikeLightning(float, float, float, float, float, float) override { strikes.push_back(m_pOwner->Host().Now()); }
  bool CanDraw() override { return canDraw; }
  // The return value matters to the menu: on false it neither plays the stone sound nor takes the
  // entry as hovered.
  bool AnimateModel(int entry) override {
    if (hasModel) animations.push_back(entry);
    return hasModel;
  }
};

class MainMenuTest : public itest::InterfaceTest {
 protected:
  // Saves the menu rectangles and the three screen makers, which are globals the tests overwrite,
  // so that TearDown can put them back.
  void SetUp() override {
    InterfaceTest::SetUp();
    owner().SetHost(&menuHost);
    SetSessionServices(nullptr);
    saved = g_MenuRects;
    makeCredits = g_MakeCreditsScreen;
    makeHeroes = g_MakeHeroSelectionScreen;
    makeOptions = g_MakeOptionsScreen;
    // Six entries stacked 40 high from (300, 100).
    SMenuRect* rects[] = {&g_MenuRects.newGame, &g_MenuRects.loadGame, &g_MenuRects.exitGame,
                          &g_MenuRects.options, &g_MenuRects.credits,  &g_MenuRects.multiplayer};
    // The order of the pointers is the order of the entries. Entry 4, the credits, gets {300, 260,
    // 500, 300}, since 100 + 40 * 4 is 260.
    for (int i = 0; i < 6; ++i) *rects[i] = {300, 100 + 40 * i, 500, 140 + 40 * i};
  }
  // The globals are restored and the session reset even after a failed test. The base goes last,
  // since it set up the interface the tests ran on.
  void TearDown() override {
    g_MenuRects = saved;
    g_MakeCreditsScreen = makeCredits;
    g_MakeHeroSelectionScreen = makeHeroes;
    g_MakeOptionsScreen = makeOptions;
    g_GameSession.Reset();
    g_InterfaceActive = 0;
    InterfaceTest::TearDown();
  }
  // The hour goes in before SetScreen because the layout reads it to settle m_StartedByDay. The
  // storm goes in afterwards, replacing whatever the layout drew.
  CScriptedMenu* Open(float hour, bool storm) {
    auto* menu = new CScriptedMenu(&owner());
    menu->hour = hour;
    owner().SetScreen(menu);
    menu->m_Storm = storm;
    return menu;
  }
  // The middle line of an entry: entry 4 gives 280, halfway between 260 and 300.
  static int EntryY(int entry) { return 120 + 40 * entry; }

  // The interface is given this host's address in SetUp; as a member it lives until TearDown is
  // through.
  mtest::CMenuHost menuHost;
  SMenuRects saved;
  decltype(g_MakeCreditsScreen) makeCredits = nullptr;
  decltype(g_MakeHeroSelectionScreen) makeHeroes = nullptr;
  decltype(g_MakeOptionsScreen) makeOptions = nullptr;
};

TEST_F(MainMenuTest, LaysOutSixEntriesFromTheMenuRectanglesAndTheVersionCaption) {
  CScriptedMenu* menu = Open(12, false);
  ASSERT_EQ(menu->m_Hotspots.size(), 6u);
  EXPECT_EQ(menu->m_Hotspots[4]->m_Rect, (SI3DRect{300, 260, 500, 300}));
  // -1 stands for no entry, the same number AnimateModel gets when the mouse leaves them all.
  EXPECT_EQ(menu->m_Hovered, -1);
  EXPECT_EQ(menu->m_Handlers.size(), 1u) << "the system keys";
  ASSERT_EQ(menu->m_Surfaces.size(), 1u);
  EXPECT_EQ(menu->m_LayoutRect, (SI3DRect{0, 0, 800, 600}));
  EXPECT_TRUE(menu->m_StartedByDay);
}

TEST_F(MainMenuTest, HoveringAnEntryAnimatesTheModelAndSoundsOncePerChange) {
  CScriptedMenu* menu = Open(12, false);
  // Each row holds the whole list so far, not just the new call, so an animation too many shows up
  // at the move that caused it.
  struct SMove {
    int x, y;
    std::vector<int> animations;  // after the move, in all
    int stones;
  };
  const SMove moves[] = {
      {400, EntryY(0), {0}, 1},            // first entry: its animation
      {410, EntryY(0) + 5, {0}, 1},        // within it: nothing
      {400, EntryY(4), {0, 4}, 2},         // to the credits
      {50, 50, {0, 4, -1}, 3},             // off every entry: the resting one
      {60, 60, {0, 4, -1}, 3},             // still off
      {400, EntryY(5), {0, 4, -1, 5}, 4},  // multiplayer
  };
  for (const SMove& m : moves) {
    // The second move goes to (410, 125), still inside entry 0's 100 to 140, so the list stays
    // {0}. The fourth, (50, 50), lies left of 300 and adds the -1.
    owner().OnMouseMove(0, m.x, m.y);
    EXPECT_EQ(menu->animations, m.animations) << m.x << "," << m.y;
    EXPECT_EQ(menuHost.Count(mtest::kStone), m.stones) << m.x << "," << m.y;
  }

  // A zone without the model: no animation, no sound, the entry not taken.
  menu->hasModel = false;
  // Entry 1 lies under the mouse, but AnimateModel returns false, so the count stays at 4 and the
  // multiplayer entry, 5, stays the hovered one.
  owner().OnMouseMove(0, 400, EntryY(1));
  EXPECT_EQ(menuHost.Count(mtest::kStone), 4);
  EXPECT_EQ(menu->m_Hovered, 5);
}

TEST_F(MainMenuTest, TheStormRainsByTheClockAndLightningOnlyAtNightAtMostEveryTenthOfASecond) {
  // Laid out at 3 at night with a storm, on a clock past 2^31 ms.
  menuHost.now = 0x90000000u;
  CScriptedMenu* night = Open(3, true);
  night->m_Storm = 1;
  // Fixes the night start by hand, so the strikes below do not hang on how the layout judged the
  // hour.
  night->m_StartedByDay = 0;
  // A fixed seed, set after the layout, makes the updates draw the same numbers in each run.
  IsaacSeed(g_IsaacState, std::vector<uint32_t>(256, 7).data());
  // 20000 steps of 10 ms are 200 seconds. Tries at least 110 ms apart make at most 1818, so one in
  // 41 gives about 44 strikes, well above the 5 asked for.
  for (int i = 0; i < 20000; ++i) {
    menuHost.now += 10;
    night->Update();
  }
  ASSERT_GT(night->strikes.size(), 5u) << "about one in 41 tries";
  // The clock moves in steps of 10, so a gap above 100 means at least 110. The times are unsigned,
  // so values past 2^31 subtract correctly.
  for (size_t i = 1; i < night->strikes.size(); ++i)
    EXPECT_GT(night->strikes[i] - night->strikes[i - 1], 100u) << "strike " << i;
  night->canDraw = false;
  const size_t before = night->strikes.size();
  // Another 50 seconds, in which some ten strikes would be due if the renderer could draw.
  for (int i = 0; i < 5000; ++i) {
    menuHost.now += 10;
    night->Update();
  }
  EXPECT_EQ(night->strikes.size(), before) << "not while the renderer cannot draw";

  // Laid out by day: the clock passing midnight brings rain, never lightning.
  CScriptedMenu* day = Open(20, true);
  // The new menu has its own canDraw, which is true again, so the missing lightning below comes
  // from the start by day alone.
  day->m_Storm = 1;
  EXPECT_TRUE(day->m_StartedByDay);
  EXPECT_TRUE(day->weather.empty()) << "no rain by day";
  // Only two of these hours change anything: 0.2 is the first past midnight and 7.1 the first past
  // seven. The others check that nothing comes early or is repeated.
  const float hours[] = {20.5f, 23.9f, 0.2f, 0.6f, 3.0f, 7.1f, 7.5f};
  for (float h : hours) {
    day->hour = h;
    // Each hour is held for 5 seconds of the host's clock, long enough for a repeated call to show
    // up in the list.
    for (int i = 0; i < 500; ++i) {
      menuHost.now += 10;
      day->Update();
    }
  }
  // The hours include 3.0, the one at which the first menu had its strikes.
  EXPECT_TRUE(day->strikes.empty());
  const std::vector<std::pair<int32_t, float>> weather = {{1, 20.0f}, {0, 20.0f}};
  EXPECT_EQ(day->weather, weather) << "rain at 0, clear at 7, once each";

  // Without a storm the clock changes nothing.
  CScriptedMenu* calm = Open(3, false);
  calm->m_Storm = 0;
  calm->weather.clear();  // whatever the layout drew
  // An hour between midnight and seven, when the stormy menu above had rain.
  calm->hour = 0.5f;
  for (int i = 0; i < 500; ++i) {
    menuHost.now += 10;
    calm->Update();
  }
  EXPECT_TRUE(calm->weather.empty());
  EXPECT_TRUE(calm->strikes.empty());
}

TEST_F(MainMenuTest, EntriesOpenTheirScreensAndExitQuitsWithoutAQuestion) {
  CScriptedMenu* menu = Open(12, false);
  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenMainMenu::kNewGame));
  auto* level = dynamic_cast<CI3DLevelMessageBox*>(owner().GetTopScreen());
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->m_ResultBase, 0x20000);
  owner().OnKeyDown(27, 1, 0x01);
  // The key only asks for the box to close; the frame carries it out and hands the answer to the
  // menu.
  Frame();
  EXPECT_EQ(owner().GetTopScreen(), menu) << "Cancel keeps the menu";
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone);

  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenMainMenu::kLoadGame));
  auto* load = dynamic_cast<CI3DScreenSaveLoad*>(owner().GetTopScreen());
  ASSERT_NE(load, nullptr);
  EXPECT_FALSE(load->m_SaveMode);
  EXPECT_EQ(load->m_Opener, EMenuOpener::kMainMenu);
  owner().OnKeyDown(27, 1, 0x01);
  Frame();
  EXPECT_EQ(owner().GetTopScreen(), menu);
  // One click for the new game and one for loading. Closing either with Escape adds none.
  EXPECT_EQ(menuHost.Count(mtest::kMenuOk), 2);

  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenMainMenu::kExitGame));
  EXPECT_EQ(menuHost.quits, std::vector<int>{0});
  EXPECT_EQ(owner().GetTopScreen(), menu) << "no question";
  EXPECT_EQ(menuHost.Count(mtest::kMenuOk), 2) << "exit plays no click";
  EXPECT_EQ(RecordedServices()->Calls("movie").size(), 2u) << "both exit movies";

  // Without the screens they open, credits, multiplayer and options change nothing.
  g_MakeCreditsScreen = [](CInterface3D*, const char*) -> CI3DScreen* { return nullptr; };
  // A maker that returns null stands for a screen that cannot be made. TearDown puts the real
  // makers back.
  g_MakeHeroSelectionScreen = [](CInterface3D*) -> CI3DScreen* { return nullptr; };
  g_MakeOptionsScreen = [](CInterface3D*, EMenuOpener) -> CI3DScreen* { return nullptr; };
  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenMainMenu::kCredits));
  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenMainMenu::kMultiplayer));
  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenMainMenu::kOptions));
  EXPECT_EQ(owner().GetTopScreen(), menu);
  EXPECT_EQ(menu->m_Surfaces.size(), 1u) << "the caption stays";
  // With a screen to open, the multiplayer entry would have paused the world.
  EXPECT_FALSE(menuHost.paused);
}

TEST_F(MainMenuTest, TheCreditsTakeTheCaptionAlongAndTheHeroSelectionPausesTheServerWorld) {
  g_MakeCreditsScreen = [](CInterface3D* o, const char*) -> CI3DScreen* {
    return new itest::CProbeScreen(o, "credits");
  };
  g_MakeHeroSelectionScreen = [](CInterface3D* o) -> CI3DScreen* { return new itest::CProbeScreen(o, "heroes"); };
  CScriptedMenu* menu = Open(12, false);
  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenMainMenu::kCredits));
  EXPECT_NE(owner().GetTopScreen(), menu);
  EXPECT_TRUE(menu->m_Surfaces.empty());
  // The credits close with their own result, and the menu takes the caption back in the frame that
  // delivers it.
  owner().RequestPop(CI3DScreenMainMenu::kCreditsClosed);
  Frame();
  EXPECT_EQ(owner().GetTopScreen(), menu);
  EXPECT_EQ(menu->m_Surfaces.size(), 1u) << "the caption is back";

  // Cleared first, so that the pause found below can only come from the click.
  menuHost.paused = false;
  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenMainMenu::kMultiplayer));
  EXPECT_NE(owner().GetTopScreen(), menu);
  EXPECT_TRUE(menuHost.paused) << "the server world waits while the hero is chosen";
  owner().RequestPop(0);
  Frame();
  EXPECT_FALSE(menuHost.paused) << "and runs again when the menu is back";
}

TEST_F(MainMenuTest, AnswersOfTheBoxesQuitStartANewGameOrLeaveTheMenuAsItWas) {
  struct SCase {
    const char* name;
    // A box's answer is its base plus the button: 0x10001 is OK in the quit box at 0x10000, and
    // 0x20002 is Cancel in the difficulty box at 0x20000.
    int result;
    bool quits;
    int32_t action;
    bool frameGate;
  };
  const SCase cases[] = {
      {"quit OK", 0x10001, true, CGameSession::kNone, true},
      {"quit Cancel", 0x10002, false, CGameSession::kNone, true},
      {"difficulty OK", 0x20001, false, CGameSession::kNewGame, false},
      {"difficulty Cancel", 0x20002, false, CGameSession::kNone, true},
      {"credits closed", int(0xCCCCCCCCu), false, CGameSession::kNone, true},
      {"something else", 0x100001, false, CGameSession::kNone, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptedMenu* menu = Open(12, false);
    menuHost.quits.clear();
    // Set beforehand, so the false expected below has to come from OnChildClosed.
    menuHost.paused = true;
    g_GameSession.m_PendingAction = CGameSession::kNone;
    // The movies are counted for each case alone: the two of quit OK must not turn up where quit
    // Cancel expects none.
    SetSessionServices(nullptr);
    // Hands over the result directly, with no box open, so even results no box gives can be tried.
    menu->OnChildClosed(c.result);
    EXPECT_FALSE(menuHost.paused) << "every answer lets the server world run";
    EXPECT_EQ(menuHost.quits.size(), c.quits ? 1u : 0u);
    EXPECT_EQ(g_GameSession.m_PendingAction, c.action);
    // Not reset between the cases: difficulty Cancel expects it set although difficulty OK just
    // before left it at 0.
    EXPECT_EQ(g_InterfaceActive != 0, c.frameGate);
    const CStringArray movies = RecordedServices()->Calls("movie");
    EXPECT_EQ(movies.size(), c.quits ? 2u : c.action == CGameSession::kNewGame ? 1u : 0u);
    if (c.action == CGameSession::kNewGame) {
      ASSERT_FALSE(movies.empty());
      EXPECT_EQ(movies[0], "movie Intro.bik 0 skippable advances");
    }
    // Even the new game leaves the menu on top; it is only noted as the session's pending action.
    EXPECT_EQ(owner().GetTopScreen(), menu);
  }
}

TEST_F(MainMenuTest, EscapeAsksBeforeQuittingAndTheBoxOkQuits) {
  CScriptedMenu* menu = Open(12, false);
  owner().OnKeyDown(27, 1, 0x01);
  auto* box = dynamic_cast<CI3DScreenMessageBox*>(owner().GetTopScreen());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->m_ResultBase, 0x10000);
  EXPECT_TRUE(menuHost.quits.empty());
  // Enter answers OK, 0x10001, which reaches the menu in the next frame and only then makes it
  // quit.
  owner().OnKeyDown(13, 1, 0x1C);
  Frame();
  EXPECT_EQ(owner().GetTopScreen(), menu);
  EXPECT_EQ(menuHost.quits, std::vector<int>{0});
}

}  // namespace
