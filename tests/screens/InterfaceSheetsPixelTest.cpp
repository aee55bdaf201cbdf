// Screens over the sample's interface sheets on the real device: each gets
// every sheet it and its widgets ask for, and figures show the rectangles
// their tables give.
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "screens/ExchangeScreen.h"
#include "screens/HeroSelection.h"
#include "screens/MessageBox.h"
#include "screens/OptionsScreen.h"
#include "screens/SaveLoad.h"
#include "screens/ScreenObjectives.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/interface/MissingInterfaceTextures.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/screens/CampFixture.h"
#include "tests/screens/ExchangeTestLink.h"
#include "tests/screens/SessionScreenFixture.h"
#include "tests/screens/SheetColours.h"
#include "tests/screens/TravelScreensFixture.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

// The camp fixture in a client world whose texture archive holds the sheets.
class CampSheets : public ctest::CampTest {
 protected:
  // The sheets are opened before the camp fixture sets up, so that whatever it creates can already
  // find them. A failed ASSERT leaves SetUp at once, and the test body is then not run.
  void SetUp() override {
    ASSERT_TRUE(client.ok);
    ASSERT_TRUE(OpenSampleSheets(settings));
    CampTest::SetUp();
  }
  // Takes things down in reverse order, the camp fixture first and the visualizator last. The
  // client and the settings are members and outlive both steps.
  void TearDown() override {
    CampTest::TearDown();
    DestroyVisualizator();
  }

  CClientWorldFixture client;
  CGameSettings settings;
};

TEST_F(CampSheets, EveryModeGetsItsSheetsAndTheModeButtonsShowTheirRectangles) {
  // Recording starts before the screen opens, so names asked for while it opens count as well as
  // those each mode asks for.
  CMissingInterfaceTextures missing;
  SetVar("constr.current", 3);
  Open();
  // Walks the modes by number. A mode that was not taken would ask for no sheets and leave the
  // missing list empty for the wrong reason, hence the ASSERT after each change.
  for (int mode = CI3DScreenCamp::kModeWeapons; mode <= CI3DScreenCamp::kModeRepair; ++mode) {
    camp->SetMode(mode);
    ASSERT_EQ(camp->m_Mode, mode);
  }
  for (const std::string& name : missing.Names()) ADD_FAILURE() << "missing " << name;
  // Read once after the walk, so each wanted sheet must still be held with the last mode showing,
  // whichever mode brought it in.
  const std::set<std::string> held = HeldTextures(*camp);
  std::vector<std::string> wanted = {"campinfo", "campslots", "modifiers2", "Inventory01", "Inventory02"};
  // Five tables of four pictures each add 20 names, camp1 to constrspell4, to the five single
  // sheets above.
  for (const char* table : {"camp", "trade", "repair", "constritem", "constrspell"})
    for (int q = 1; q <= 4; ++q) wanted.push_back(table + std::to_string(q));
  for (const std::string& name : wanted) EXPECT_TRUE(held.count(name)) << name;

  // The walk ended in the repair mode, so the screen goes back to the weapons before the colours
  // are read.
  camp->SetMode(CI3DScreenCamp::kModeWeapons);
  // Each row pairs a figure with a sheet and a rectangle given as left, top, right, bottom. Mode
  // 0's button takes 40 by 30 from (2, 193); mode 4's begins at 43, just past the first one's
  // right edge at 42.
  ExpectSheetColours({
      {"mode 0", camp->m_pFigures[2], "campinfo", {2, 193, 42, 223}},
      {"mode 4", camp->m_pFigures[6], "campinfo", {43, 193, 83, 223}},
      {"quit", camp->m_pFigures[9], "campinfo", {125, 224, 165, 254}},
      {"accept", camp->m_pFigures[0], "campinfo", {165, 172, 205, 212}},
  });
}

// The objectives screen in a client world whose texture archive holds the
// sheets; its zone has no map picture.
class ObjectivesSheets : public ttest::TravelScreenTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client.ok);
    ASSERT_TRUE(OpenSampleSheets(settings));
    TravelScreenTest::SetUp();
  }
  void TearDown() override {
    TravelScreenTest::TearDown();
    DestroyVisualizator();
  }

  CClientWorldFixture client;
  CGameSettings settings;
};

TEST_F(ObjectivesSheets, TheScreenGetsItsSheetsAndItsButtonsShowTheirRectangles) {
  CMissingInterfaceTextures missing;
  SScenarioZone& zone = AddZone("gz1g", "zediv", SScenarioZone::kGame, 10);
  zone.mapsA = "";
  AddExit(zone, "west", 20, 160);
  auto* screen = new CI3DScreenObjectives(&owner());
  // Names the zone added above, so the zone and its exit have to exist before this call.
  screen->Setup("gz1g", nullptr, 1, 0);
  owner().PushScreen(screen, false, false);
  for (const std::string& name : missing.Names()) ADD_FAILURE() << "missing " << name;
  const std::set<std::string> held = HeldTextures(*screen);
  for (const char* name : {"saveload", "cross", "Scrollbar"}) EXPECT_TRUE(held.count(name)) << name;
  // OK and cancel are both 74 by 48 and the two zone buttons both 29 by 20, so a swapped pair
  // would agree in size and only the place on the sheet tells them apart.
  ExpectSheetColours({
      {"OK", screen->m_Figures[CI3DScreenObjectives::kOkFigure], "saveload", {81, 2, 155, 50}},
      {"cancel", screen->m_Figures[CI3DScreenObjectives::kCancelFigure], "saveload", {160, 2, 234, 50}},
      {"previous zone", screen->m_Figures[CI3DScreenObjectives::kPreviousZone], "saveload", {2, 114, 31, 134}},
      {"next zone", screen->m_Figures[CI3DScreenObjectives::kNextZone], "saveload", {33, 114, 62, 134}},
  });
}

// The exchange screen with the sample's rules: the faces strip's sheet too.
TEST(ExchangeSheets, TheScreenGetsItsSheetsAndItsButtonsShowTheirRectangles) {
  CClientWorldFixture client;
  ASSERT_TRUE(client.ok);
  CGameSettings settings;
  ASSERT_TRUE(OpenSampleSheets(settings));
  itest::CFakeHost host;
  MakeInterface3D(&host);
  // Needs both the visualizator's device and the interface made on the line before, so it can come
  // no earlier.
  g_Interface3D->Create(g_Visualizator->GetDevice());
  ReadSampleRuleDatabases();
  CScriptedLink link;
  // Pointers into the link's own six parties: the same list serves to initialise them here and to
  // clear them at the end.
  const std::vector<CParty*> parties = {&link.party,         &link.own,         &link.partner,
                                        &link.recordedParty, &link.recordedOwn, &link.recordedPartner};
  for (CParty* p : parties) p->Init();
  SetExchangeLink(&link);
  {
    // The inner scope ends the recorder and the set of held textures before the interface is
    // destroyed.
    CMissingInterfaceTextures missing;
    auto* screen = new CI3DScreenExchange(g_Interface3D);
    g_Interface3D->PushScreen(screen, false, false);
    // One update runs before the missing names are read, so whatever it asks for is counted too.
    screen->Update();
    for (const std::string& name : missing.Names()) ADD_FAILURE() << "missing " << name;
    const std::set<std::string> held = HeldTextures(*screen);
    for (const char* name : {"campinfo", "InventoryM01", "Inventory01"}) EXPECT_TRUE(held.count(name)) << name;
    ExpectSheetColours({
        {"accept", screen->m_Figures[0], "campinfo", {165, 172, 205, 212}},
        {"withdraw", screen->m_Figures[1], "campinfo", {165, 214, 205, 254}},
    });
  }
  // The interface goes first, while the link, the parties and the databases its screen worked with
  // still exist. The visualizator goes last because the interface was created on its device.
  DestroyInterface3D();
  SetExchangeLink(nullptr);
  for (CParty* p : parties) p->Clear(true);
  g_SpellDatabase.Reset();
  g_ItemDatabase.Reset();
  DestroyVisualizator();
}

// Screens over a game session whose client world's texture archive holds
// the sheets.
class SessionSheets : public SessionScreenTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenSampleSheets(settings));
    SessionScreenTest::SetUp();
  }
  void TearDown() override {
    SessionScreenTest::TearDown();
    DestroyVisualizator();
  }

  CGameSettings settings;
};

TEST_F(SessionSheets, TheHeroSelectionsListAndANewHeroGetTheirSheetsAndThePictureQuartersShowTheirRectangles) {
  CMissingInterfaceTextures missing;
  auto* screen = new CI3DScreenChoosePers(g_Interface3D);
  g_Interface3D->PushScreen(screen, false, false);
  ASSERT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeList);
  const std::set<std::string> held = HeldTextures(*screen);
  for (const char* name : {"saveload", "campinfo", "campm1", "campm2", "campm3", "campm4"})
    EXPECT_TRUE(held.count(name)) << name;
  // A reference, not a copy: after NewHero the same indexes read the screen's current figures.
  const std::vector<CI3DFigure*>& figures = screen->m_Numbered;
  // An ASSERT, because the rows below index as far as figure 15.
  ASSERT_EQ(figures.size(), 19u);
  // The list shows the picture squeezed to the right: the quarters' inner
  // halves cut off.
  ExpectSheetColours({
      {"left lower button", figures[0], "saveload", {81, 2, 155, 50}},
      {"right lower button", figures[1], "saveload", {160, 2, 234, 50}},
      {"quarter 1", figures[3], "campm1", {83, 28, 228, 228}},
      {"quarter 2", figures[4], "campm2", {28, 28, 173, 228}},
      {"quarter 3", figures[5], "campm3", {83, 28, 228, 228}},
      {"quarter 4", figures[6], "campm4", {28, 28, 173, 228}},
      {"menu line", figures[15], "saveload", {122, 108, 252, 127}},
  });
  // The new hero's mode shows the quarters whole, 200 wide from 28 to 228, where the list showed
  // 145: quarters 1 and 3 began at 83, and 2 and 4 ended at 173.
  screen->NewHero();
  ASSERT_EQ(screen->m_Mode, CI3DScreenChoosePers::kModeAppearance);
  // One quarter of each kind of cut is enough here: 1 had lost its left side and 4 its right.
  ExpectSheetColours({
      {"whole quarter 1", figures[3], "campm1", {28, 28, 228, 228}},
      {"whole quarter 4", figures[6], "campm4", {28, 28, 228, 228}},
      {"middle button", figures[7], "campinfo", {84, 152, 124, 192}},
      {"left button", figures[8], "campinfo", {2, 152, 42, 192}},
      {"right button", figures[9], "campinfo", {43, 152, 83, 192}},
  });
  for (const std::string& name : missing.Names()) ADD_FAILURE() << "missing " << name;
}

// The menus' screens on their common sheet: none asks for a picture the
// sample does not paint.
TEST_F(SessionSheets, TheOptionsSaveLoadAndMessageBoxGetTheirSheets) {
  // The settings are global, so a copy is taken before the screens open and put back at the end.
  const CGameSettings saved = g_GameSettings;
  CMissingInterfaceTextures missing;
  std::vector<CI3DScreen*> screens;
  // Keeps each pointer as well, because the three screens stay stacked and are checked together
  // once all are open.
  auto push = [&](CI3DScreen* screen) {
    g_Interface3D->PushScreen(screen, false, false);
    screens.push_back(screen);
  };
  push(new CI3DScreenOptions(g_Interface3D));
  auto* load = new CI3DScreenSaveLoad(g_Interface3D);
  // Set before the push, so that the screen opens for loading.
  load->m_SaveMode = false;
  push(load);
  push(new CI3DScreenMessageBox(g_Interface3D, "quit", "quit_msg", 0x10000, 2, 0));
  for (const std::string& name : missing.Names()) ADD_FAILURE() << "missing " << name;
  for (CI3DScreen* screen : screens) EXPECT_TRUE(HeldTextures(*screen).count("saveload"));
  g_GameSettings = saved;
}

}  // namespace
