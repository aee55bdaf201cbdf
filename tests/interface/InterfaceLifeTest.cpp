// The owner's saved state, tutorial table, UI commands, event texts, quest
// variables, screen ids and the block wrap of texts.
#include "tests/interface/InterfaceHarness.h"

#include "foundation/BaseManager.h"
#include "foundation/MemorySave.h"
#include "interface/I3DSurface.h"

namespace {

using namespace itest;

// Feeds the owner bytes, text and numbers, both well-formed and broken, and checks what it takes
// from them. The save cases share FillState, whose values give a block of known layout that can be
// cut or patched at fixed offsets; a separate owner with other starting values then loads it,
// which shows the fields that were really read. The lengths of "camp" and "found" are part of
// those offsets, so changing either string means changing the byte sums below. The other cases use
// the fixture's owner and mostly watch the probe log or its fields.
void FillState(CInterface3D& o) {
  o.m_MissionPanelBytes[0] = 1, o.m_MissionPanelBytes[1] = 2, o.m_MissionPanelBytes[2] = 3;
  o.m_MissionPanelInts[0] = 10, o.m_MissionPanelInts[1] = 20, o.m_MissionPanelInts[2] = 30;
  o.m_CurrentTutorial = "camp";
  o.m_CurrentTutorialPage = 4;
  o.m_LastQuestStep = "found";
}

TEST_F(InterfaceTest, SaveBlockVersions) {
  FillState(owner());
  CMemorySave block;
  owner().Save(block);
  struct SCase {
    int32_t version;
    int32_t int3;
    const char* tutorial;
    int32_t page;
    const char* step;
  };
  // Fields the version does not reach keep the loading owner's values (-1, "old").
  const SCase cases[] = {{70, -1, "old", -1, "old"},
                         {71, 30, "old", -1, "old"},
                         {86, 30, "camp", -1, "old"},
                         {93, 30, "camp", 4, "old"},
                         {95, 30, "camp", 4, "found"}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.version);
    // What an older game wrote: the fields up to its version.
    CMemorySave older;
    // The version travels with the stream, and Load decides by it which fields to expect.
    older.version = c.version;
    CInterface3D writer;
    FillState(writer);
    CMemorySave full;
    writer.Save(full);
    // Three single bytes and two ints make 11. Version 71 adds the third int (15), 86 the pair
    // count and "camp" with its terminator (24), 93 the page (28), and 95 "found" with its
    // terminator (34).
    size_t bytes = 3 + 8;
    if (c.version >= 71) bytes += 4;
    if (c.version >= 86) bytes += 4 + 5;
    if (c.version >= 93) bytes += 4;
    if (c.version >= 95) bytes += 6;
    older.Write(full.GetBuffer(), static_cast<uint32_t>(bytes));
    // Writing left the position at the end, and Load reads from where the stream stands.
    older.Seek(0);

    CInterface3D reader;
    reader.m_MissionPanelInts[2] = -1;
    reader.m_CurrentTutorial = reader.m_LastQuestStep = "old";
    reader.m_CurrentTutorialPage = -1;
    ASSERT_EQ(reader.Load(older), 1);
    // Reading more or fewer bytes than the version holds would put whatever follows in a save out
    // of step.
    EXPECT_EQ(older.GetPosition(), older.GetSize()) << "the whole block read";
    EXPECT_EQ(reader.m_MissionPanelBytes[2], 3);
    EXPECT_EQ(reader.m_MissionPanelInts[1], 20);
    EXPECT_EQ(reader.m_MissionPanelInts[2], c.int3);
    EXPECT_EQ(reader.m_CurrentTutorial, c.tutorial);
    EXPECT_EQ(reader.m_CurrentTutorialPage, c.page);
    EXPECT_EQ(reader.m_LastQuestStep, c.step);
  }
}

TEST_F(InterfaceTest, ABadSaveBlockFailsTheLoadAndChangesNothing) {
  FillState(owner());
  CMemorySave good;
  owner().Save(good);
  const std::vector<uint8_t> bytes(good.GetBuffer(), good.GetBuffer() + good.GetSize());

  auto load = [](const std::vector<uint8_t>& data) {
    CMemorySave stream;
    stream.version = 95;
    stream.Write(data.data(), static_cast<uint32_t>(data.size()));
    stream.Seek(0);
    CInterface3D reader;
    reader.m_LastQuestStep = "kept";
    const int ok = reader.Load(stream);
    // This string is the last field of the block, so a failed load must leave it alone even when
    // everything before it could be read.
    EXPECT_EQ(reader.m_LastQuestStep, ok ? "found" : "kept");
    return ok;
  };
  EXPECT_EQ(load(bytes), 1);
  // Covers each shorter length from 0 to 33 of the 34 bytes; the longest cut lacks nothing but the
  // final terminator and must still fail.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + long(cut));
    EXPECT_EQ(load(shorter), 0) << "cut at " << cut;
  }
  // A pair count beyond the bound, a negative one, one beyond the bytes left.
  for (int32_t pairs : {1025, -1, 100}) {
    std::vector<uint8_t> bad = bytes;
    // The pair count sits at offset 15, after three bytes and three ints. Behind it only 15 bytes
    // remain, so 100 pairs are within the bound of the count but cannot be there. The copy goes
    // through memcpy because the offset is not aligned for an int.
    std::memcpy(bad.data() + 3 + 12, &pairs, 4);
    EXPECT_EQ(load(bad), 0) << pairs;
  }
  // A string longer than 4096 bytes.
  std::vector<uint8_t> longName(bytes.begin(), bytes.begin() + 3 + 16);
  longName.insert(longName.end(), 5000, 'x');
  longName.push_back(0);
  EXPECT_EQ(load(longName), 0);
}

TEST_F(InterfaceTest, TheTutorialTableFile) {
  // A line without a number and an empty line are skipped, a third word is ignored, and extra
  // spaces and "\r" do no harm. For a repeated name the later line wins, so alpha ends as 5.
  const std::string text = "zeta 2\nalpha 1 extra\nlonely\n\nbeta   7\r\nalpha 5\n";
  owner().ReadTutorialTable(text.data(), text.size());
  const std::map<CString, int32_t> expected = {{"alpha", 5}, {"beta", 7}, {"zeta", 2}};
  EXPECT_EQ(owner().m_TutorialTable, expected);
  // The map keeps its names sorted, so the written order does not follow the order of the file
  // read.
  EXPECT_EQ(owner().WriteTutorialTable(), "alpha 5\nbeta 7\nzeta 2\n");
}

TEST_F(InterfaceTest, UICommands) {
  owner().SetScreen(Screen("game"));
  struct SCase {
    const char* command;
    std::vector<std::string> reaches;
  };
  const std::string speaker = std::to_string(NameToKey("elder"));
  // The command word is matched in either case. A say without a speaker passes key 0, and one
  // without a text reaches no screen. EndOfGame reports 1 here, where a direct call to the owner's
  // EndOfGame reports 0.
  const std::vector<SCase> cases = {
      {"SAY greeting", {"game event 0 42 greeting"}},
      {"say greeting elder", {"game event " + speaker + " 42 greeting"}},
      {"say_block farewell", {"game event 0 43 farewell"}},
      {"say", {}},
      {"briefing intro", {"game briefing intro"}},
      {"briefing", {}},
      {"EndOfGame", {"game game over 1"}},
      {"dance now", {}},
      {"", {}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.command);
    ProbeLog().clear();
    owner().OnUICommand(c.command);
    EXPECT_EQ(ProbeLog(), c.reaches);
  }
  owner().OnUICommand(nullptr);
  owner().OnUICommand("tutorial camp");
  // Without a name nothing is queued, so "camp" remains the single entry.
  owner().OnUICommand("tutorial");
  EXPECT_EQ(owner().m_TutorialQueue, std::list<CString>{"camp"});
  owner().OnUICommand("autosave");
  EXPECT_TRUE(owner().m_AutosaveRequest);
}

TEST_F(InterfaceTest, EventTexts) {
  // No text tables: the key stands as the text; a missing "%s" takes no name.
  EXPECT_EQ(FormatEventMessage(3, nullptr), "lmp_player_banned");
  EXPECT_EQ(FormatEventMessage(3, "bob"), "lmp_player_banned");
  EXPECT_EQ(FormatEventMessage(13, nullptr), "");
  EXPECT_EQ(FormatEventMessage(-1, "x"), "");

  // Formatting: the text is no printf format; only its first "%s" takes the
  // name, which loses control bytes and is cut to 64 bytes.
  EXPECT_EQ(FillEventText("%s joined", "bob"), "bob joined");
  // The second "%s", "%d" and "%n" must come out as plain text; handed to printf, they would make
  // it use arguments that were not passed.
  EXPECT_EQ(FillEventText("%s and %s %d %n", "bob"), "bob and %s %d %n");
  // The bytes 0x01, newline and 0x7F drop out, leaving "bob". A hex escape in C++ takes in all hex
  // digits that follow, so a letter from a to f straight after "\x01" would change the byte.
  EXPECT_EQ(FillEventText("[%s]", "b\x01o\nb\x7F"), "[bob]");
  EXPECT_EQ(FillEventText("%s", std::string(100, 'n').c_str()), std::string(64, 'n'));
}

TEST_F(InterfaceTest, QuestVariablesKeepTheLastStepThatReachedOne) {
  owner().SetScreen(Screen("game"));
  owner().OnQuestVariable("q.cave.found", 0.5f);
  EXPECT_EQ(owner().m_LastQuestStep, "");
  owner().OnQuestVariable("q.cave", 1.0f);
  EXPECT_EQ(owner().m_LastQuestStep, "");
  // The step is the third part of the name, "found", and deeper parts are ignored. The calls
  // before it recorded nothing: 0.5 does not reach one, and "q.cave" has no third part.
  owner().OnQuestVariable("q.cave.found.deep", 1.0f);
  EXPECT_EQ(owner().m_LastQuestStep, "found");
  // The screen is told of all three changes, whether or not a step was recorded.
  EXPECT_EQ(Lines("game quest").size(), 3u);
}

TEST_F(InterfaceTest, ScreenIds) {
  owner().ShowScreenById(0);
  EXPECT_EQ(owner().GetScreenCount(), 0);
  for (int id : {-1, 6, 10, 1 << 30}) {
    owner().ShowScreenById(id);
    EXPECT_EQ(owner().GetScreenCount(), 0) << id;
  }
  // No factory, or a factory without that screen: nothing is shown.
  owner().ShowScreenById(1);
  EXPECT_EQ(owner().GetScreenCount(), 0);
  owner().m_ScreenFactory = [this](CInterface3D&, int id) -> CI3DScreen* {
    return id == 5 ? nullptr : Screen("id" + std::to_string(id));
  };
  owner().ShowScreenById(5);
  EXPECT_EQ(owner().GetScreenCount(), 0);
  for (int id : {1, 2, 3, 4, 7, 8, 9}) {
    owner().ShowScreenById(id);
    // The count stays at 1 through all seven ids, because each screen replaces the one before it
    // and is not pushed over it.
    ASSERT_EQ(owner().GetScreenCount(), 1);
    auto* screen = dynamic_cast<CProbeScreen*>(owner().GetTopScreen());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->m_Name, "id" + std::to_string(id));
  }
}

TEST_F(InterfaceTest, BlockTextWrap) {
  // 8 layout units a byte (the hook at 800 x 600).
  auto measure = [this](const std::string& s) { return owner().MeasureText(s.c_str(), 0).x; };
  struct SCase {
    const char* text;
    int limit;
    std::vector<std::string> lines;
  };
  // In the second row "cc" would bring the line to 64 units, past 48, so it wraps, and the space
  // before it stays on the first line. In the third each word is wider than 16: words are not
  // split, and the break made before the first one leaves an empty line in front. Empty text still
  // gives one line.
  const SCase cases[] = {
      {"aa bb", 100, {"aa bb"}},
      {"aa bb cc", 48, {"aa bb ", "cc"}},
      {"aaaaaa bbbbbb cccccc", 16, {"", "aaaaaa ", "bbbbbb ", "cccccc"}},
      {"one\ntwo", 100, {"one", "two"}},
      {"", 100, {""}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WrapTextBlock(c.text, c.limit, measure), c.lines);
  }
}

}  // namespace
