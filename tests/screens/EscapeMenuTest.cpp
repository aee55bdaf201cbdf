// The escape menu over a probe game screen, its stone in a client world: the
// model's hover animations (none for saving and loading in a network game),
// what each entry opens, and which answers close the menu or lead back to
// the main menu.
#include <gtest/gtest.h>

#include "interface/I3DScreenModel.h"
#include "render/FigureManager.h"
#include "screens/EscapeMenu.h"
#include "screens/MessageBox.h"
#include "screens/SaveLoad.h"
#include "tests/interface/StoneFigures.h"
#include "tests/screens/MenuTestHost.h"
#include "tests/world/ClientWorldFixture.h"
#include "world/GameSession.h"

namespace {

// Drives an escape menu over a probe game screen by mouse, key and child answers, and watches the
// animation its stone plays, the sounds the menu host counts, and the result the game screen logs
// when the menu closes. The fixture swaps the global menu rectangles for a known column, so that
// EntryY can turn an entry number into a point to hover or click. Closing waits for the next
// frame, which Closed runs before it reads the log; a test that goes on after a close must make
// and push a new menu.
class EscapeMenuTest : public itest::InterfaceTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ok);
    ASSERT_TRUE(stones::InstallStones());
    InterfaceTest::SetUp();
    owner().SetHost(&menuHost);
    // The rectangles are global and outlive the fixture, so the real ones are kept here for
    // TearDown to put back.
    saved = g_MenuRects;
    // The order must match the entry numbers passed to EntryY, or a click meant for one entry
    // would land on another.
    SMenuRect* rects[] = {&g_MenuRects.escSaveGame, &g_MenuRects.escLoadGame, &g_MenuRects.escResumeGame,
                          &g_MenuRects.escExitMM, &g_MenuRects.escOptions};
    // Strips of 200 by 40 stacked without gaps: entry 0 spans y 100 to 140 and entry 4 spans 260
    // to 300. They are set before the menu is made, so it cannot pick up the real ones.
    for (int i = 0; i < 5; ++i) *rects[i] = {300, 100 + 40 * i, 500, 140 + 40 * i};
    game = Screen("game");
    owner().PushScreen(game, false, false);
    menu = new CI3DScreenEscapeMenu(&owner());
    owner().PushScreen(menu, true, true);
  }
  void TearDown() override {
    g_MenuRects = saved;
    g_GameSession.Reset();
    InterfaceTest::TearDown();
  }
  // The middle of an entry's strip: entry 1 spans 140 to 180 and gives 160.
  static int EntryY(int entry) { return 120 + 40 * entry; }
  std::string Playing() const { return stones::Playing(*menu->m_pModel); }
  // The result the game screen got when the menu closed; -1 while it is open.
  int Closed() {
    // Clears the log first, so that only a close in the coming frame counts and not one from an
    // earlier call.
    itest::ProbeLog().clear();
    Frame();
    const std::vector<std::string> lines = Lines("game child closed ");
    // The prefix "game child closed " is 18 characters long; the number after it is the result.
    return lines.empty() ? -1 : std::stoi(lines[0].substr(18));
  }

  CClientWorldFixture world;
  mtest::CMenuHost menuHost;
  SMenuRects saved;
  itest::CProbeScreen* game = nullptr;
  CI3DScreenEscapeMenu* menu = nullptr;
};

TEST_F(EscapeMenuTest, OpensWithTheModelsMovementAndAnimatesTheHoveredEntry) {
  ASSERT_NE(menu->m_pModel, nullptr);
  CObject3D* stone = menu->m_pModel->GetObject();
  ASSERT_NE(stone, nullptr);
  EXPECT_EQ(stone->m_FigureName, "unmoco1");
  auto* half = dynamic_cast<CObject3DClientSpecific*>(stone->GetHalf3D());
  ASSERT_NE(half, nullptr);
  EXPECT_EQ(half->m_TextureName, "escMenu00");
  EXPECT_EQ(half->m_SkinName, "escMenu00labels");
  // Below the bottom edge at (400, 700), depth 4.8, upright.
  EXPECT_NEAR(stone->m_Position.y, 0.48157462f * 4.8f, 1e-5f);
  EXPECT_FLOAT_EQ(stone->m_Position.z, 4.8f);
  EXPECT_NEAR(stone->m_Orientation.x, 0.70710677f, 1e-5f);
  EXPECT_EQ(Playing(), "anim2") << "the opening movement, animation 1";
  EXPECT_EQ(menuHost.Count("buttons\\menu\\shift.wav"), 1);
  ASSERT_EQ(menu->m_Hotspots.size(), 5u);

  // The third point lies in the same entry as the second, and the last two lie outside the column:
  // a move that changes no entry must not start anything again.
  const std::pair<int, int> moves[] = {{400, EntryY(CI3DScreenEscapeMenu::kSaveGame)},
                                       {400, EntryY(CI3DScreenEscapeMenu::kLoadGame)},
                                       {405, EntryY(CI3DScreenEscapeMenu::kLoadGame) + 3},
                                       {400, EntryY(CI3DScreenEscapeMenu::kExitMM)},
                                       {50, 50},
                                       {60, 50}};
  for (const bool network : {false, true}) {
    SCOPED_TRACE(network ? "network game" : "single player");
    // Both rounds use the same open menu, so it has to ask the host as the mouse moves and not
    // keep an answer from when it was made.
    menuHost.network = network;
    // Puts a known record, anim1, on the stone. In a network game the first three moves must leave
    // it there, which shows that saving and loading start nothing.
    menu->m_pModel->PlayAnimation(0);
    menuHost.sounds.clear();
    menu->m_Hovered = -1;
    // The entry's animation n plays the record of index n + 1; leaving the
    // entries plays the resting one.
    const std::vector<std::string> expected =
        network ? std::vector<std::string>{"anim1", "anim1", "anim1", "anim7", "rest", "rest"}
                : std::vector<std::string>{"anim3", "anim4", "anim4", "anim7", "rest", "rest"};
    for (size_t i = 0; i < std::size(moves); ++i) {
      owner().OnMouseMove(0, moves[i].first, moves[i].second);
      EXPECT_EQ(Playing(), expected[i]) << "move " << i;
    }
    // Single player sounds once each for save, load and exit, the move within load adding none; a
    // network game sounds for exit alone.
    EXPECT_EQ(menuHost.Count(mtest::kStone), network ? 1 : 3) << "leaving the entries is silent";
  }
}

TEST_F(EscapeMenuTest, SaveAndLoadOpenTheSaveScreenOutsideNetworkGamesOnly) {
  menuHost.network = true;
  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenEscapeMenu::kSaveGame));
  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenEscapeMenu::kLoadGame));
  // Checked after both clicks, as a screen opened by either would now cover the menu.
  EXPECT_EQ(owner().GetTopScreen(), menu);
  EXPECT_EQ(menuHost.Count(mtest::kMenuOk), 2) << "the click sounds all the same";

  menuHost.network = false;
  for (const bool save : {true, false}) {
    owner().OnLButtonDown(0, 400, EntryY(save ? CI3DScreenEscapeMenu::kSaveGame : CI3DScreenEscapeMenu::kLoadGame));
    auto* screen = dynamic_cast<CI3DScreenSaveLoad*>(owner().GetTopScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->m_SaveMode, save);
    EXPECT_TRUE(screen->m_Sliding);
    EXPECT_EQ(screen->m_Opener, EMenuOpener::kGame);
    if (save) {
      // Leaving the save screen closes the menu too: back in the game.
      owner().RequestPop(CI3DScreenSaveLoad::kCancelled);
      // A single call of Frame covers both steps: the save screen's answer reaches the menu, which
      // then closes in turn and gives the game 0.
      EXPECT_EQ(Closed(), 0);
      EXPECT_EQ(owner().GetTopScreen(), game);
      return;
    }
  }
}

TEST_F(EscapeMenuTest, AnswersOfItsChildrenCloseItOrLeaveForTheMainMenu) {
  struct SCase {
    const char* name;
    int result;
    bool closes;
    bool mainMenu;
  };
  // The first two results are the quit box's base, 0x10000, plus 1 for OK and 2 for Cancel. Both
  // answers of the save screen close the menu alike, and a result from an unknown base must change
  // nothing.
  const SCase cases[] = {
      {"quit OK", 0x10001, false, true},
      {"quit Cancel", 0x10002, false, false},
      {"save screen cancelled", 0x100001, true, false},
      {"save screen done", 0x100002, true, false},
      {"options closed", 0x110001, true, false},
      {"something else", 0x20001, false, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    g_GameSession.m_PendingAction = CGameSession::kNone;
    // The answer is handed over directly, with no child opened, so each case tests the menu's
    // response alone.
    menu->OnChildClosed(c.result);
    EXPECT_EQ(g_GameSession.m_PendingAction, c.mainMenu ? CGameSession::kMainMenu : CGameSession::kNone);
    // After OK in the quit box the menu only leaves a request with the session and stays open,
    // hence -1 there too.
    EXPECT_EQ(Closed(), c.closes ? 0 : -1);
    if (c.closes) {
      // The closed menu is off the stack, so the next case needs a fresh one to answer to.
      menu = new CI3DScreenEscapeMenu(&owner());
      owner().PushScreen(menu, true, true);
    }
  }
}

TEST_F(EscapeMenuTest, ResumeAndEscapeCloseItAndTheQuitEntryAsksFirst) {
  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenEscapeMenu::kExitMM));
  auto* box = dynamic_cast<CI3DScreenMessageBox*>(owner().GetTopScreen());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->m_ResultBase, 0x10000);
  // Escape goes to the box on top, where it means Cancel; the menu below must not take the same
  // key as its own close.
  owner().OnKeyDown(27, 1, 0x01);
  Frame();
  EXPECT_EQ(owner().GetTopScreen(), menu) << "Cancel leaves the menu open";

  owner().OnLButtonDown(0, 400, EntryY(CI3DScreenEscapeMenu::kResumeGame));
  EXPECT_EQ(Closed(), 0);
  // Resume has closed the first menu, so Escape is tried on a new one; both ways give the game the
  // same result, 0.
  menu = new CI3DScreenEscapeMenu(&owner());
  owner().PushScreen(menu, true, true);
  owner().OnKeyDown(27, 1, 0x01);
  EXPECT_EQ(Closed(), 0);
}

}  // namespace
