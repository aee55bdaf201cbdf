// The save and load screen over a game in a work folder: the list as the
// folders make it (order, names, the new save's number), which row is
// selected, typing a name, saving with and without the overwrite question,
// a save that fails, deleting and loading.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>

#include "foundation/MemorySave.h"
#include "interface/I3DFigure.h"
#include "interface/I3DScrollBar.h"
#include "interface/Interface3D.h"
#include "platform/Files.h"
#include "screens/MessageBox.h"
#include "screens/SaveLoad.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/screens/SaveGameFixture.h"
#include "tests/world/GameSessionFixture.h"

namespace {

// The game's renderer has no device here: a presented frame is only counted.
class CCountingHost : public itest::CFakeHost {
 public:
  void PresentFrame(bool, bool) override { ++presents; }
};

// Input goes in through the interface, as the player's would, and a closing screen's result is
// read back from the log of the probe screen at the bottom of the stack. That result only turns up
// after Frame() has run the pop step, so a test presses keys first and calls Frame() afterwards.
class SaveLoadTest : public GameSessionTest {
 protected:
  void SetUp() override {
    GameSessionTest::SetUp();
    itest::ProbeLog().clear();
    MakeInterface3D(&host);
    g_Interface3D->SetScreenSize(800, 600);
    g_Interface3D->SetMeasureHook(8, 16);  // 8 layout units a byte
    // The free-space probe is a global function pointer that one test replaces. It is kept here
    // and put back in TearDown so the replacement cannot leak into later tests.
    probe = g_SaveFreeSpaceProbe;
    below = new itest::CProbeScreen(g_Interface3D, "below");
    g_Interface3D->PushScreen(below, false, false);
  }
  void TearDown() override {
    g_SaveFreeSpaceProbe = probe;
    DestroyInterface3D();
    itest::ProbeLog().clear();
    GameSessionTest::TearDown();
  }
  CInterface3D& owner() { return *g_Interface3D; }
  // A game in A whose party has reached the client.
  void Start() {
    StartInA();
    // Must follow StartInA: the helper asserts that the client has a local player before it copies
    // the party in. The 30.5 hours are what the new row is later expected to show.
    GivePartyToClient(30.5f);
  }
  // Builds a description with the real writer, then patches it into an older version by setting
  // the version byte and cutting the tail. Repeated calls for one folder rewrite its file. A
  // failed ASSERT leaves only this helper, not the calling test.
  static void WriteInfo(const char* folder, int64_t time, const char* name, int version = 3) {
    ASSERT_TRUE(plat::MakeFolder("saves"));
    ASSERT_TRUE(plat::MakeFolder(CString("saves\\") + folder));
    SSaveEntry entry;
    entry.zoneName = "gz1g";
    entry.ostelName = "zediv";
    entry.saveTime = time;
    entry.displayName = name;
    CMemorySave stream;
    entry.WriteInfo(stream);
    std::vector<uint8_t> bytes(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
    bytes[4] = uint8_t(version);
    // The 6 and 5 are "zediv" and "gz1g" plus one byte each, so changing either name above means
    // changing these sizes too. The time passed in is lost by the cut.
    if (version == 1) bytes.resize(12 + 6 + 5);  // up to the zone name
    if (version == 2) bytes.resize(12 + 6 + 5 + 4);
    ASSERT_TRUE(plat::WriteWholeFile(CString("saves\\") + folder + "\\info.sav", bytes.data(), bytes.size()));
  }
  CI3DScreenSaveLoad* Open(bool save) {
    auto* screen = new CI3DScreenSaveLoad(g_Interface3D);
    // The mode has to be set before the push: the constructor does not receive it, and the list
    // that tests read straight after Open has its extra row only when saving.
    screen->m_SaveMode = save;
    owner().PushScreen(screen, true, true);
    return screen;
  }
  static std::vector<std::string> Folders(const CI3DScreenSaveLoad& screen) {
    std::vector<std::string> out;
    for (const SSaveEntry& e : screen.m_List) out.push_back(e.folderName);
    return out;
  }
  // The per-frame update; the result the screen below got, -1 for none.
  int Frame() {
    // Cleared first so that a result logged by an earlier update cannot be taken for this one's.
    itest::ProbeLog().clear();
    owner().PopScreens();
    for (const std::string& line : itest::ProbeLog())
      if (line.rfind("below child closed ", 0) == 0) return std::stoi(line.substr(19));
    return -1;
  }
  // Null unless a message box is the top screen, so a null check tells both whether a box opened
  // and whether it is in front.
  CI3DScreenMessageBox* Box() { return dynamic_cast<CI3DScreenMessageBox*>(owner().GetTopScreen()); }
  // Sends characters without key-downs, while Key sends key-downs without characters. The cast
  // keeps bytes above 127 from arriving as negative codes.
  void Type(const std::string& text) {
    for (char c : text) owner().OnChar(uint8_t(c), 1, 0);
  }
  void Key(int key) { owner().OnKeyDown(key, 1, 0); }
  // Reads the description back from disk rather than from the screen's list, so it shows what was
  // really written, for example "Gate|gz1g".
  static std::string Info(const char* folder) {
    SSaveEntry entry;
    return ReadSaveInfo(folder, entry) ? entry.displayName + "|" + entry.zoneName : "none";
  }

  CCountingHost host;
  itest::CProbeScreen* below = nullptr;
  bool (*probe)(const char*, uint64_t&) = nullptr;
};

TEST_F(SaveLoadTest, TheListIsNewestFirstWithTheNewSaveNumberedAboveTheHighest) {
  WriteInfo("save12", 2000, "");
  WriteInfo("saveq", 3000, "");
  WriteInfo("save3", 5000, "", 1);  // no time: last
  // 0x80000001 is just past the largest signed 32-bit value; a time narrowed to 32 bits would turn
  // negative and sort this save last instead of first.
  WriteInfo("save4", 0x80000001ll, "after 2038");
  WriteInfo("save99999999999", 1000, "too big a number");
  ASSERT_TRUE(plat::MakeFolder("saves\\save5"));  // no description
  const uint8_t byte = 0;
  ASSERT_TRUE(plat::WriteWholeFile("saves\\save70", &byte, 1)) << "a file, not a folder";

  CI3DScreenSaveLoad* screen = Open(true);
  const std::vector<std::string> order = Folders(*screen);
  ASSERT_EQ(order.size(), 7u);
  // The new row is save13 because 12 is the highest number that counts: save99999999999 is too big
  // and save70 is not a folder. The new row comes before even the newest save.
  const std::vector<std::string> dated = {"save13", "save4", "saveq", "save12", "save99999999999"};
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 5), dated);
  // Both of these have time 0, so their order between themselves is left open and either one
  // passes.
  const std::vector<std::string> undated(order.begin() + 5, order.end());
  EXPECT_TRUE(undated == (std::vector<std::string>{"save3", "save5"}) ||
              undated == (std::vector<std::string>{"save5", "save3"}));
  auto entry = [&](const char* folder) {
    for (const SSaveEntry& e : screen->m_List)
      if (e.folderName == folder) return e;
    return SSaveEntry();
  };
  EXPECT_EQ(entry("saveq").displayName, "save_quick");
  EXPECT_EQ(entry("save12").displayName, "save_camp") << "the zone's title (none in the tables)";
  EXPECT_EQ(entry("save4").displayName, "after 2038");
  EXPECT_EQ(entry("save5").displayName, "Error Save");
  EXPECT_EQ(entry("save5").invalid, 1);
  EXPECT_EQ(entry("save3").saveTime, 0);
  EXPECT_EQ(screen->m_Selected, 0);
  EXPECT_EQ(screen->m_EditText, screen->m_List[0].displayName);
  EXPECT_FALSE(screen->m_Editing);
  EXPECT_EQ(screen->m_Hotspots.size(), 3u + 16u);
  // Rows are 24 high from y 108, and the row hotspots follow three others. Index 18 is therefore
  // row 15, from 108 + 15 * 24 = 468 to 492.
  EXPECT_EQ(screen->m_Hotspots[18]->m_Rect, (SI3DRect{108, 468, 370, 492}));
}

TEST_F(SaveLoadTest, EmptySaveListsAndTheRowLoadingPreselects) {
  CI3DScreenSaveLoad* save = Open(true);
  EXPECT_EQ(Folders(*save), std::vector<std::string>{"save1"});
  Key(27);
  EXPECT_EQ(Frame(), CI3DScreenSaveLoad::kCancelled);

  struct SCase {
    int saves;
    int selected;
    bool selection;
  };
  // The saves pile up from case to case, each adding one folder. With a single save the selected
  // index is 1, one past the end of the list, and that is how "no selection" comes about.
  for (const SCase c : {SCase{0, 0, false}, SCase{1, 1, false}, SCase{2, 1, true}, SCase{3, 1, true}}) {
    SCOPED_TRACE(c.saves);
    for (int i = 0; i < c.saves; ++i) WriteInfo(("save" + std::to_string(i + 1)).c_str(), 100 + i, "");
    CI3DScreenSaveLoad* load = Open(false);
    EXPECT_EQ(int(load->m_List.size()), c.saves) << "no new row";
    EXPECT_EQ(load->m_Selected, c.selected);
    EXPECT_EQ(load->HasSelection(), c.selection) << "the second-newest; none with a single save";
    Key(27);
    EXPECT_EQ(Frame(), CI3DScreenSaveLoad::kCancelled);
  }
}

TEST_F(SaveLoadTest, PagingKeepsTheSelectionAmongTheSixteenVisibleRows) {
  // Times fall as the numbers rise, so save1 is the newest and row i holds save(i + 1). Twenty
  // rows with sixteen shown leave a scroll range of 4.
  for (int i = 1; i <= 20; ++i) WriteInfo(("save" + std::to_string(i)).c_str(), 1000 - i, "");
  CI3DScreenSaveLoad* screen = Open(false);
  ASSERT_NE(screen->m_pScrollBar, nullptr);
  EXPECT_EQ(screen->m_pScrollBar->GetRange(), 4);
  struct SStep {
    int key, selected, first;
  };
  // Opening for load selects row 1. Page Down adds 16, giving 17, and the view scrolls just far
  // enough to show it: 17 - 15 = 2. The next one stops at the last row, 19. Page Up from there
  // gives 3, which becomes the first row shown.
  const SStep steps[] = {{34, 17, 2}, {34, 19, 4}, {40, 19, 4}, {33, 3, 3}, {38, 2, 2}, {33, 0, 0}, {38, 0, 0}};
  for (const SStep& step : steps) {
    Key(step.key);
    EXPECT_EQ(screen->m_Selected, step.selected) << step.key;
    EXPECT_EQ(screen->m_FirstVisible, step.first) << step.key;
    EXPECT_EQ(screen->m_pScrollBar->GetPosition(), step.first) << step.key;
  }
  // A row hotspot picks among the rows shown: after Page Down they begin at 1.
  Key(34);
  owner().OnLButtonDown(0, 200, 108 + 5);
  EXPECT_EQ(screen->m_Selected, screen->m_FirstVisible);
  EXPECT_EQ(screen->m_List[size_t(screen->m_Selected)].folderName, "save2") << "newest first";
}

TEST_F(SaveLoadTest, TheFirstKeyReplacesTheNameWhichStaysShortEnoughToFitAndReservedNamesStay) {
  WriteInfo("saveq", 3000, "");
  CI3DScreenSaveLoad* screen = Open(true);
  Type("A");
  EXPECT_TRUE(screen->m_Editing);
  EXPECT_EQ(screen->m_EditText, "A") << "the first key replaces the name";
  Type(std::string(30, 'b'));
  EXPECT_EQ(screen->m_EditText, "A" + std::string(21, 'b')) << "22 bytes measure 176, a 23rd 184";
  // Delete at the start removes the "A", leaving 21 letters. Right then puts the caret at 1, and
  // Backspace removes the letter before it: 20 letters, caret back at 0.
  Key(36);  // Home
  Key(46);  // Delete
  Key(39);  // Right
  Key(8);   // Backspace
  EXPECT_EQ(screen->m_EditText, std::string(20, 'b'));
  EXPECT_EQ(screen->m_Caret, 0);
  owner().m_CtrlDown = 1;
  Type("c");
  owner().m_CtrlDown = 0;
  EXPECT_EQ(screen->m_EditText.size(), 20u) << "not with Ctrl held";
  // Tab, Enter and Escape can also arrive as characters; they must not end up in the name.
  for (int key : {9, 13, 27}) owner().OnChar(key, 1, 0);
  EXPECT_EQ(screen->m_EditText.size(), 20u);

  // Narrow letters: the length decides.
  owner().SetMeasureHook(2, 16);
  // At 2 units a byte, all 70 bytes would measure 140, less than the 176 accepted above, so width
  // cannot be what stops the typing here.
  Type(std::string(50, 'd'));
  EXPECT_EQ(screen->m_EditText.size(), CI3DScreenSaveLoad::kMaxNameLength);
  EXPECT_GE(screen->m_CaretX, 0);

  // The quick save's row keeps its name.
  Key(40);  // Down
  EXPECT_EQ(screen->m_Selected, 1);
  EXPECT_FALSE(screen->m_Editing) << "a new row drops the typed name";
  Type("x");
  Key(8);
  EXPECT_FALSE(screen->m_Editing);
  EXPECT_EQ(screen->m_EditText, "save_quick");
  EXPECT_EQ(screen->m_CaretX, -1) << "no caret on a reserved row";
}

TEST_F(SaveLoadTest, SavingWritesTheNewRowAtOnceAndAnOldRowOnlyAfterTheOverwriteQuestion) {
  Start();
  // The picture of the game behind the screen goes with the save.
  owner().m_Thumbnail.resize(size_t(kSaveShotWidth) * kSaveShotHeight);
  // The factor is odd, so the 16-bit values do not repeat within 65536 pixels, and a shifted or
  // cut picture would fail the comparison.
  for (size_t i = 0; i < owner().m_Thumbnail.size(); ++i) owner().m_Thumbnail[i] = uint16_t(i * 40503u);
  const std::vector<uint16_t> thumbnail = owner().m_Thumbnail;
  CI3DScreenSaveLoad* screen = Open(true);
  EXPECT_EQ(screen->m_ShownPicture, thumbnail) << "the new row shows the game";
  EXPECT_EQ(screen->m_List[0].zoneName, "gz1g");
  EXPECT_EQ(screen->m_List[0].gameHours, 30.5f);
  Type("Gate");
  Key(13);
  EXPECT_EQ(Frame(), CI3DScreenSaveLoad::kDone);
  EXPECT_EQ(Info("save1"), "Gate|gz1g");
  EXPECT_TRUE(plat::FileExists("saves\\save1\\scenario.sav"));
  std::vector<uint16_t> shot;
  ASSERT_TRUE(ReadSaveShot("save1", shot));
  EXPECT_EQ(shot, thumbnail);

  // Over save1: the question first; Cancel writes nothing.
  screen = Open(true);
  ASSERT_EQ(Folders(*screen), (std::vector<std::string>{"save2", "save1"}));
  owner().OnLButtonDown(0, 200, 108 + 24 + 5);  // the second row
  EXPECT_EQ(screen->m_Selected, 1);
  EXPECT_EQ(screen->m_EditText, "Gate");
  // Removing this file makes it a marker: it is back only if the save was really written, which
  // tells Cancel from OK below.
  ASSERT_TRUE(plat::DeleteFile("saves\\save1\\scenario.sav"));
  Key(13);
  ASSERT_NE(Box(), nullptr);
  EXPECT_EQ(Box()->m_ResultBase, CI3DScreenSaveLoad::kOverwriteBase);
  Key(27);
  EXPECT_EQ(Frame(), -1);
  EXPECT_FALSE(plat::FileExists("saves\\save1\\scenario.sav")) << "Cancel wrote nothing";
  EXPECT_EQ(owner().GetTopScreen(), screen);
  Key(13);
  Key(13);  // the box's OK: written, and both close in one update
  EXPECT_EQ(Frame(), CI3DScreenSaveLoad::kDone);
  EXPECT_TRUE(plat::FileExists("saves\\save1\\scenario.sav"));
  EXPECT_EQ(Info("save1"), "Gate|gz1g") << "the row keeps its name without editing";
  EXPECT_FALSE(plat::FolderExists("saves\\save2"));
}

TEST_F(SaveLoadTest, AFailedSaveIsSaidAndKeepsTheOldSaveWholeAndNoSpaceAsksNothingOfTheDisc) {
  Start();
  WriteInfo("save1", 1000, "Old");
  ASSERT_TRUE(plat::WriteWholeFile("saves\\save1\\scenario.sav", "old", 3));
  CI3DScreenSaveLoad* screen = Open(true);
  // Selects the old row and calls the write directly, which skips the overwrite question.
  // ResetEditText brings the edit text in line with the row set by hand.
  screen->m_Selected = 1;
  screen->ResetEditText();
  // Makes the second file change fail, in the middle of the save. The hook is global, so it is
  // switched off with 0 right after the write.
  plat::FailNthFileChange(2);
  screen->WriteSelected();
  plat::FailNthFileChange(0);
  ASSERT_NE(Box(), nullptr);
  EXPECT_EQ(Box()->m_Title, "save_failed");
  // The box names the file and the reason under its own text.
  const CString& body = Box()->m_Body;
  EXPECT_EQ(body.find("save_failed_msg\n"), 0u) << body;
  EXPECT_NE(body.find(".save1.new"), CString::npos) << body;
  EXPECT_NE(body.find(": failed by the test hook"), CString::npos) << body;
  EXPECT_EQ(Info("save1"), "Old|gz1g");
  EXPECT_EQ(Read("saves\\save1\\scenario.sav"), "old");
  Key(13);
  EXPECT_EQ(Frame(), CI3DScreenSaveLoad::kDone) << "the box's OK gives the save up";

  g_SaveFreeSpaceProbe = [](const char*, uint64_t& bytes) {
    bytes = 1000;
    return true;
  };
  Open(true);
  Key(13);
  ASSERT_NE(Box(), nullptr);
  EXPECT_EQ(Box()->m_Title, "no_disc_space");
  EXPECT_EQ(Box()->m_Hotspots.size(), 1u);
  EXPECT_FALSE(plat::FolderExists("saves\\save2"));
}

TEST_F(SaveLoadTest, DeletingAsksFirstAndMovesTheSelectionUpFromTheEnd) {
  WriteInfo("save1", 100, "one");
  WriteInfo("save2", 200, "two");
  WriteInfo("save3", 300, "three");
  CI3DScreenSaveLoad* screen = Open(false);
  // Loading preselects row 1 of save3, save2, save1, so one Down reaches the last row. Once that
  // row is deleted, index 2 no longer exists and the selection moves to 1.
  Key(40);  // Down: the oldest
  EXPECT_EQ(screen->m_Selected, 2);
  owner().OnLButtonDown(0, 400, 550);  // Delete
  ASSERT_NE(Box(), nullptr);
  EXPECT_EQ(Box()->m_ResultBase, CI3DScreenSaveLoad::kDeleteBase);
  Key(27);
  // The box leaves the stack only in this update; the next click on Delete is meant for the screen
  // beneath it.
  Frame();
  EXPECT_TRUE(plat::FolderExists("saves\\save1"));
  owner().OnLButtonDown(0, 400, 550);
  Key(13);
  Frame();
  EXPECT_FALSE(plat::FolderExists("saves\\save1"));
  EXPECT_EQ(Folders(*screen), (std::vector<std::string>{"save3", "save2"}));
  EXPECT_EQ(screen->m_Selected, 1);

  // In save mode the new row cannot be deleted.
  Key(27);
  Frame();
  screen = Open(true);
  owner().OnLButtonDown(0, 400, 550);
  EXPECT_EQ(owner().GetTopScreen(), screen);
}

TEST_F(SaveLoadTest, LoadingQueuesAValidRowOnlyAndDatesAreLocalTime) {
  Start();
  WriteInfo("save1", 100, "one");
  ASSERT_TRUE(plat::MakeFolder("saves\\save2"));  // no description
  CI3DScreenSaveLoad* screen = Open(false);
  // Cleared so that finding kNone after the double click on the invalid row proves that nothing
  // was queued.
  g_GameSession.m_PendingAction = CGameSession::kNone;
  ASSERT_EQ(screen->m_List[1].folderName, "save2");
  owner().OnLButtonDblClk(0, 200, 108 + 24 + 5);
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone) << "an invalid row cannot be loaded";
  owner().OnLButtonDblClk(0, 200, 108 + 5);
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kLoadGame);
  EXPECT_EQ(g_GameSession.m_Name, "save1");
  EXPECT_EQ(Frame(), -1) << "the screen stays until the session replaces it";
  g_GameSession.m_PendingAction = CGameSession::kNone;

  const char* tz = std::getenv("TZ");
  // Copied because setenv may invalidate the text getenv returned; afterwards the pointer only
  // tells whether the variable was set at all.
  const std::string oldTz = tz ? tz : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library read TZ again; the same is needed after the old value is restored.
  tzset();
  EXPECT_EQ(FormatSaveTime(0), "01/01, 00:00");
  EXPECT_EQ(FormatSaveTime(0x80000001ll), "19/01, 03:14") << "after 2038";
  if (tz)
    setenv("TZ", oldTz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // The hours come from the save's description: what is no number or out of
  // range shows as a time, not as undefined arithmetic.
  const struct {
    float hours;
    const char* shown;
  } times[] = {{30.5f, "save_day  2,  6:30"},
               {std::numeric_limits<float>::quiet_NaN(), "save_day  1,  0:00"},
               {std::numeric_limits<float>::infinity(), "save_day  1,  0:00"},
               {-5.0f, "save_day  1,  0:00"},
               {1e30f, "save_day  1491309,  2:07"}};
  // 30.5 hours is one full day plus 6.5, hence day 2, 6:30. The huge value stops at 2147483647
  // minutes, the largest signed 32-bit number: 1491308 days, 2 hours and 7 minutes, with days
  // counted from 1.
  for (const auto& t : times) EXPECT_EQ(FormatGameTime(t.hours), t.shown) << t.hours;
}

TEST_F(SaveLoadTest, WhileTheButtonSlidesInTheScreenTakesNoInput) {
  WriteInfo("save1", 100, "one");
  auto* screen = new CI3DScreenSaveLoad(g_Interface3D);
  screen->m_Sliding = true;
  owner().PushScreen(screen, true, true);
  EXPECT_EQ(screen->m_Slide, 0.0f);
  Key(27);
  owner().OnLButtonDown(0, 600, 550);  // Cancel
  Type("x");
  EXPECT_EQ(Frame(), -1);
  EXPECT_FALSE(screen->m_Editing);

  // Eased in: slow at both ends, the button rising 150 units for loading
  // and 80 for saving.
  struct SCase {
    bool save;
    float t, y;
  };
  // The button starts at 700. A quarter of the way through, it has risen 2 * 0.25 * 0.25 = 0.125
  // of 150, or 18.75. At three quarters the curve is mirrored: 1 - 0.125 = 0.875 of 80, or 70.
  for (const SCase& c : {SCase{false, 0, 700}, SCase{false, 0.25f, 681.25f}, SCase{false, 0.5f, 625},
                         SCase{false, 1, 550}, SCase{true, 0.75f, 630}, SCase{true, 1, 620}}) {
    screen->m_SaveMode = c.save;
    EXPECT_FLOAT_EQ(screen->ModelY(c.t), c.y) << c.save << " " << c.t;
  }
  // Half a second by the clock, however the frames fall.
  for (int i = 0; i < 49; ++i) {
    host.now += 10;
    owner().PopScreens();
  }
  EXPECT_TRUE(screen->m_Sliding);
  host.now += 11;
  owner().PopScreens();
  EXPECT_FALSE(screen->m_Sliding);
  Key(27);
  EXPECT_EQ(Frame(), CI3DScreenSaveLoad::kCancelled);
}

}  // namespace
