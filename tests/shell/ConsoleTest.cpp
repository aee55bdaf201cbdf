/*
 * Feeds lines to ExecuteConsoleLine and compares three things: the lines printed, what a recording
 * host was told, and globals such as g_LogFilterMask. The fixture installs the host, a fresh work
 * folder and locked debug commands before each test, and undoes them afterwards because that state
 * is shared by the whole process. The log channel tests at the end use no fixture, only a console
 * capture, so they set the filter mask themselves.
 */
#include "shell/Console.h"
#include "platform/Paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "ShellTestUtil.h"
#include "shell/ConsoleHost.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// A host with server players 0 and 1, each with script variables.
struct SPlayersHost : CRecordingConsoleHost {
  // The player is checked before players[player] is touched, because operator[] would create an
  // entry for an unknown number. The map's order makes the listing come out sorted by name.
  bool ListPlayerVariables(int player, std::vector<std::pair<CString, float>>& variables) override {
    if (!HasServerPlayer(player)) return false;
    variables.assign(players[player].begin(), players[player].end());
    return true;
  }
  bool HasServerPlayer(int player) override { return player == 0 || player == 1; }
  void SetPlayerVariable(int player, const CString& name, float value) override { players[player][name] = value; }
  void GivePartyMoney(int player, int amount) override {
    given.push_back("money " + std::to_string(player) + " " + std::to_string(amount));
  }
  void GivePartyExperience(int player, int amount) override {
    given.push_back("exp " + std::to_string(player) + " " + std::to_string(amount));
  }
  // Fills in an error text whatever the result is. The script test sets scriptResult to 0 to have
  // that text printed as "Script error: bad".
  int RunWorldScript(const CString& script, CString& error) override {
    scripts.push_back(script);
    error = "bad";
    return scriptResult;
  }
  bool SendChatCommand(int code, const CString& text) override {
    chat.push_back(std::to_string(code) + " " + text);
    return true;
  }
  bool CanChoosePlayer() override { return true; }
  void OpenPlayerChoice(int value) override { choices.push_back(value); }
  // The phrase in the middle has no text, so the generateacks test can tell skipping one phrase
  // from stopping at it.
  void VisitAckPhrases(const std::function<void(const CString&, const CString&)>& visit) override {
    visit("hello1", "Hello there");
    visit("silent", "");
    visit("bye", "Farewell");
  }
  // Player 1 starts without variables, so after loadvar its map holds exactly what the files
  // supplied.
  std::map<int, std::map<CString, float>> players{{0, {{"q.alpha", 1.5f}}}, {1, {}}};
  CStringArray given, scripts, chat;
  std::vector<int> choices;
  int scriptResult = 1;
};

class ConsoleTest : public testing::Test {
 protected:
  // The generator is static and seeded once per process, so each test draws a new folder name and
  // parallel runs do not share files. The globals are reset here too, since the log channel tests
  // or another suite may have changed them.
  ConsoleTest() {
    static std::mt19937_64 random{std::random_device{}()};
    folder = std::filesystem::temp_directory_path() / ("console-test-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    // File commands take plain names in the work folder.
    plat::SetWorkPath(folder.string() + "/");
    SetConsoleHost(&host);
    g_DebugCommandsUnlocked = false;
    g_LogFilterMask = 0;
  }
  // This body runs before the members are destroyed, so the console lets go of the host while it
  // still exists. The access word source is cleared here because some tests install one.
  ~ConsoleTest() override {
    SetConsoleHost(nullptr);
    plat::SetWorkPath("");
    SetDebugAccessWordSource(nullptr);
    g_DebugCommandsUnlocked = false;
    g_LogFilterMask = 0;
    std::filesystem::remove_all(folder);
  }
  // Take also empties the capture, so even a call whose result is ignored keeps its output out of
  // the next expectation.
  CStringArray Run(const CString& line) {
    ExecuteConsoleLine(line);
    return console.Take();
  }
  // The unlocking lasts for the rest of the test, so later plain Run calls are unlocked as well.
  CStringArray RunUnlocked(const CString& line) {
    g_DebugCommandsUnlocked = true;
    return Run(line);
  }
  std::string PathOf(const std::string& name) { return (folder / name).string(); }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // command reads it.
  void WriteFile(const std::string& name, const std::string& text) { std::ofstream(PathOf(name)) << text; }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(PathOf(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  CScriptedGame game;
  CConsoleCapture console;
  SPlayersHost host;
  std::filesystem::path folder;
};

// A locked command gets the same answer as a word the console does not know, and has no effect:
// the mask stays 0.
TEST_F(ConsoleTest, DebugCommandsStayLockedWithoutAnAccessWord) {
  EXPECT_THAT(Run("help"), ElementsAre("Unknown command"));
  EXPECT_THAT(Run("filter ai"), ElementsAre("Unknown command"));
  EXPECT_EQ(g_LogFilterMask, 0);
  SetDebugAccessWordSource([] { return CString(); });
  EXPECT_THAT(Run("\"\""), ElementsAre("Unknown command"));
  EXPECT_FALSE(g_DebugCommandsUnlocked);
}

// The whole word must match, so "open" fails, but case does not count. ElementsAre compares the
// complete output, which shows that the typed word is not printed.
TEST_F(ConsoleTest, TheAccessWordFromTheSettingsUnlocksWithoutBeingEchoed) {
  SetDebugAccessWordSource([] { return CString("Open-Sesame"); });
  EXPECT_THAT(Run("open"), ElementsAre("Unknown command"));
  EXPECT_THAT(Run("OPEN-SESAME"), ElementsAre("Activated!"));
  EXPECT_TRUE(g_DebugCommandsUnlocked);
  EXPECT_THAT(Run("help").front(), "Commands are:");
  EXPECT_THAT(Run("nosuchcommand"), ElementsAre("Unknown command"));
}

// Quotes make "Big Bob" one argument, still lower-cased. A kick without a name sends no chat
// command but opens the player choice with value 1. A line of blanks gives no answer, not even
// "Unknown command".
TEST_F(ConsoleTest, WordsAreLowerCasedAndQuotesKeepBlanks) {
  RunUnlocked("FILTER AI");
  EXPECT_EQ(g_LogFilterMask, 1);
  EXPECT_THAT(Run("   "), IsEmpty());
  Run("kick \"Big Bob\"");
  Run("BAN Carl");
  Run("kick");
  EXPECT_THAT(host.chat, ElementsAre("2 big bob", "3 carl"));
  EXPECT_THAT(host.choices, ElementsAre(1));
}

// The first character picks the wrapping: "@" passes the rest of the line on as it is, "#" puts it
// in ConsoleFloat and "$" in ConsoleString. The odd blanks in the expected texts are part of the
// exact match.
TEST_F(ConsoleTest, ScriptLinesKeepTheirCaseAndNeedUnlockingOutsideNetworkGames) {
  Run("@Spawn Unit 3");
  EXPECT_THAT(host.scripts, IsEmpty());
  g_DebugCommandsUnlocked = true;
  Run("@Spawn Unit 3");
  Run("#GetValue X");
  Run("$Name");
  EXPECT_THAT(host.scripts, ElementsAre("WorldScript(Spawn Unit 3)", "WorldScript( ConsoleFloat( GetValue X ))",
                                        "WorldScript( ConsoleString( Name  ))"));
  host.scriptResult = 0;
  EXPECT_THAT(Run("@Broken"), ElementsAre("Script error: bad"));
  host.networkGame = true;
  EXPECT_THAT(Run("@Spawn"), IsEmpty());
  // Three scripts from above plus "@Broken" make four, so "@Spawn" in the network game never
  // reached the host.
  EXPECT_EQ(host.scripts.size(), 4u);
}

// Even when unlocked, a debug command in a network game prints nothing and changes nothing, while
// "rate" still takes effect.
TEST_F(ConsoleTest, DebugCommandsAreSilentInANetworkGameButPublicOnesRun) {
  host.networkGame = true;
  EXPECT_THAT(RunUnlocked("filter ai"), IsEmpty());
  EXPECT_EQ(g_LogFilterMask, 0);
  EXPECT_THAT(Run("rate 3000"), IsEmpty());
  EXPECT_EQ(host.remoteRate, 3000);
}

// Each word posts one message, so the count of 2 relies on the queue being empty when the test
// begins.
TEST_F(ConsoleTest, QuitAndExitPostTheQuitMessage) {
  Run("QUIT");
  Run("exit");
  EXPECT_EQ(plat::MessageQueue().Size(), 2u);
}

// Each row starts from the mask the row before it left, so the order matters: 1 for ai, 1 + 32 =
// 33 with net, 33 + 4 = 37 with graphics, 37 - 1 = 36 without ai. "all" sets 255, which is more
// than the six listed channels add up to (63).
TEST_F(ConsoleTest, FilterCommand) {
  g_DebugCommandsUnlocked = true;
  struct SCase {
    const char* line;
    std::int32_t mask;
  } steps[] = {{"filter ai", 1},    {"filter net on", 33}, {"filter graphics 1", 37}, {"filter ai off", 36},
               {"filter all", 255}, {"filter all off", 0}, {"filter rpg", 8},         {"filter none", 0}};
  for (const SCase& step : steps) {
    EXPECT_THAT(Run(step.line), IsEmpty()) << step.line;
    EXPECT_EQ(g_LogFilterMask, step.mask) << step.line;
  }
  EXPECT_THAT(Run("filter bogus"), ElementsAre("Invalid parameters"));
  EXPECT_THAT(Run("filter ai maybe"), ElementsAre("Invalid parameters"));
  // The mask is 0 here, as the last row left it and the two refused lines must not have changed
  // it, so just AI and NET may be listed as on.
  Run("filter ai");
  Run("filter net on");
  EXPECT_THAT(Run("filter"),
              ElementsAre("AI: on", "EVENT: off", "GRAPHICS: off", "RPG: off", "UNITACKS: off", "NET: on"));
}

// An empty answer means the command runs without printing. For the days rows, 25 January 1978 to 1
// July 2000 is 22 * 365 = 8030 days, plus 5 leap days up to January 2000, plus 158 days to July,
// which gives 8193. Month 13 and arguments that are not eight digits long get the usage text.
TEST_F(ConsoleTest, CommandAnswers) {
  g_DebugCommandsUnlocked = true;
  struct SCase {
    const char* line;
    CStringArray answer;
  } cases[] = {
      {"debuginfo", {"Invalid debug info position"}},
      {"debuginfo middle", {"Invalid debug info position"}},
      {"console", {"Invalid console position"}},
      {"history", {"Invalid parameters"}},
      {"show fps", {"Invalid number of parameters for command \"show\""}},
      {"show clouds on", {"Invalid parameters in command 'show'"}},
      {"show fps maybe", {}},
      {"listvar", {"usage: listvar [Nplayer] <[output file name]>"}},
      {"listvar 7", {"Wrong player number"}},
      {"listvar 0", {"q.alpha = 1.5"}},
      {"loadvar 0", {"usage: loadvar [N player] [input file name]"}},
      {"loadvar 5 x.txt", {"Wrong player number"}},
      {"lastfps", {"Current FPS: 0"}},
      {"give 0", {"IMPORTANT: use only from global map", "give [NPlayer] money [NMoney]", "give [NPlayer] exp [NExp]"}},
      {"give 9 money 5", {"Wrong player number"}},
      {"give 0 gold 5", {"Give what?"}},
      {"give 0 money", {"Give what?"}},
      {"fadeout", {"FADEOUT nMillSec"}},
      {"fadeout 300", {"Ok"}},
      {"join", {"Join has 1 parameter, server name"}},
      {"join a b", {"Join has 1 parameter, server name"}},
      {"server", {"Join has 1 parameter, map name"}},
      {"server mymap", {"Starting up a server"}},
      {"memusage", {}},
      {"lootall", {"Looting..."}},
      {"net",
       {"net client 0/1 - show client traffic", "net server 0/1 - show server traffic",
        "net time 0/1   - show client time counting info"}},
      {"net bogus 1",
       {"net client 0/1 - show client traffic", "net server 0/1 - show server traffic",
        "net time 0/1   - show client time counting info"}},
      {"fps", {"Invalid number of parameters for command \"FPS\""}},
      {"fps sometimes", {}},
      {"rate", {"Rate has one parameter - connection rate in bytes per second"}},
      {"localrate 1 2", {"LocalRate has one parameter - connection rate in bytes per second"}},
      {"exec", {"usage: exec<ute> [input file name]"}},
      {"days 1978 2000",
       {"usage: days [ddmmyyyy] [DDMMYYYY]", "ddmmyyyy - date of birth", "DDMMYYYY - current date",
        "example:", "> days 25011978 01072000", "Your age: 8192 days"}},
      {"days 25131978 01072000",
       {"usage: days [ddmmyyyy] [DDMMYYYY]", "ddmmyyyy - date of birth", "DDMMYYYY - current date",
        "example:", "> days 25011978 01072000", "Your age: 8192 days"}},
      {"days 25011978 01072000", {"Your age: 8193 days"}},
      {"days 01011900 02011900", {"Your age: 1 days"}},
  };
  for (const SCase& c : cases) EXPECT_EQ(Run(c.line), c.answer) << c.line;
  // The frame time is in milliseconds: 1000 / 20 = 50.
  host.lastFrameTime = 20.0f;
  EXPECT_THAT(Run("lastfps"), ElementsAre("Current FPS: 50"));
}

// Checks what reaches the host rather than what is printed. Rectangles are left, top, right,
// bottom on an 800 x 600 layout, so "console b" is the full width of the lowest quarter. Arguments
// arrive lower-cased, as "join alpha" shows.
TEST_F(ConsoleTest, CommandEffects) {
  g_DebugCommandsUnlocked = true;
  Run("debuginfo rt");
  EXPECT_EQ(host.debugInfoRect, (SConsoleRect{510, 10, 790, 290}));
  Run("console Center");
  EXPECT_EQ(host.consoleRect, (SConsoleRect{200, 150, 600, 450}));
  Run("console b");
  EXPECT_EQ(host.consoleRect, (SConsoleRect{0, 450, 800, 600}));
  Run("history 40");
  EXPECT_EQ(host.consoleHistory, 40);
  Run("fadeout 300");
  EXPECT_EQ(host.fadeMilliseconds, 300);
  Run("give 1 money 250");
  Run("give 0 exp 90");
  EXPECT_THAT(host.given, ElementsAre("money 1 250", "exp 0 90"));
  Run("join Alpha");
  EXPECT_EQ(host.queued, "join alpha");
  Run("net client 1");
  Run("net server 2");
  Run("net time 1");
  Run("net zone hello");
  EXPECT_EQ(host.clientTraffic, 1);
  EXPECT_EQ(host.serverTraffic, 2);
  EXPECT_TRUE(g_ShowClientSpeed);
  EXPECT_THAT(host.chat, ElementsAre("0 hello"));
  Run("fps on");
  EXPECT_TRUE(host.frameRateShown);

  // Rates are clamped, not refused: 100 becomes 500 and 999999 becomes 100000. Rows run in order
  // and each command changes one rate, so the other column repeats its earlier value. The local
  // rate stays at 12500 until the first localrate row raises 1 to 500.
  struct SRate {
    const char* line;
    int remote, local;
  } rates[] = {{"rate 100", 500, 12500},
               {"rate 999999", 100000, 12500},
               {"rate 3000", 3000, 12500},
               {"localrate 1", 3000, 500},
               {"localrate 20000", 3000, 20000}};
  for (const SRate& r : rates) {
    Run(r.line);
    EXPECT_EQ(host.remoteRate, r.remote) << r.line;
    EXPECT_EQ(host.localRate, r.local) << r.line;
  }
}

// The three lines together must remove exactly these four entries, in this order, and leave just
// bits 1 and 4 set.
TEST_F(ConsoleTest, ShowSwitchesDebugFlagsAndDropsPanelEntries) {
  g_DebugCommandsUnlocked = true;
  Run("show render_info off");
  Run("show world_data 0");
  Run("show managers on");
  EXPECT_EQ(host.clientDebugFlags, 1 | 4);
  EXPECT_THAT(host.removedDebugEntries,
              ElementsAre("triangles submitted", "vertices submitted", "Last Event", "World Time"));
}

TEST_F(ConsoleTest, ListVarWritesAndLoadVarReadsAVariableFile) {
  g_DebugCommandsUnlocked = true;
  host.players[0]["q.beta"] = -2.0f;
  EXPECT_THAT(Run("listvar 0 vars.txt"), ElementsAre("q.alpha = 1.5", "q.beta = -2"));
  EXPECT_EQ(ReadFile("vars.txt"), "q.alpha 1.5\nq.beta -2\n");
  WriteFile("more.txt", "q.gamma 7.25\nlonely\n  q.delta   3  extra\n");
  EXPECT_THAT(Run("loadvar 1 vars.txt"), IsEmpty());
  Run("loadvar 1 more.txt");
  EXPECT_EQ(host.players[1],
            (std::map<CString, float>{{"q.alpha", 1.5f}, {"q.beta", -2.0f}, {"q.gamma", 7.25f}, {"q.delta", 3.0f}}));
  EXPECT_THAT(Run("loadvar 1 missing.txt"), ElementsAre("Cannot open file missing.txt for reading"));
}

// The names cover a parent folder, a subfolder, a backslash, a leading dot and a drive prefix. A
// refused output file does not stop listvar, which still prints the variables after the error.
TEST_F(ConsoleTest, FileCommandsTakeOnlyPlainNamesInTheWorkFolder) {
  g_DebugCommandsUnlocked = true;
  for (const CString& name : {"../escape.txt", "sub/vars.txt", "..\\up.txt", ".hidden", "c:vars.txt"}) {
    EXPECT_THAT(Run("loadvar 0 " + name),
                ElementsAre("Cannot open file " + name + " for reading: not a plain file name"));
    EXPECT_THAT(Run("exec " + name), ElementsAre("Cannot open file " + name + " for reading: not a plain file name"));
    EXPECT_THAT(Run("listvar 0 " + name),
                ElementsAre("Cannot open file " + name + " for writing: not a plain file name", "q.alpha = 1.5"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "escape.txt"));
}

// This command takes its folder from the host's workPath, which therefore has to be set here. The
// phrase without text leaves no "#say" line.
TEST_F(ConsoleTest, GenerateAcksWritesPhrasesWithText) {
  g_DebugCommandsUnlocked = true;
  host.workPath = folder.string() + "/";
  Run("generateacks");
  EXPECT_EQ(ReadFile("scenack.txt"), "#say hello1\nHello there\n#say bye\nFarewell\n");
}

// Debug commands stay locked here, so exec, rate, localrate and fps work without the access word.
// The inner file ends its line with CR LF, and the CR must not spoil the number. "fps on" comes
// after the nested exec, which shows that the outer file goes on once the inner one is done.
TEST_F(ConsoleTest, ExecRunsFilesThatMayNest) {
  WriteFile("inner.txt", "rate 700\r\n");
  WriteFile("outer.txt", "localrate 800\nexec \"inner.txt\"\n\nfps on\n");
  EXPECT_THAT(Run("exec outer.txt"), IsEmpty());
  EXPECT_EQ(host.localRate, 800);
  EXPECT_EQ(host.remoteRate, 700);
  EXPECT_TRUE(host.frameRateShown);
  EXPECT_THAT(Run("execute absent.txt"), ElementsAre("Cannot open file absent.txt for reading"));
}

// All four names pass the plain name check, so they get the shorter message that a missing file
// gets. exec and loadvar must both refuse them.
TEST_F(ConsoleTest, CommandFilesThatAreNoRegularFilesOfTheirSizeAreRefusedAtOnce) {
  g_DebugCommandsUnlocked = true;
  ASSERT_EQ(mkfifo(PathOf("pipe.txt").c_str(), 0644), 0);  // a blocking open would wait for a writer
  std::filesystem::create_directory(PathOf("folder.txt"));
  std::filesystem::create_symlink("/dev/zero", PathOf("zero.txt"));  // would read without end
  // truncate needs an existing file, so an empty one is made first. It is then stretched to one
  // byte over the limit without writing that much data.
  std::ofstream(PathOf("huge.txt")).close();
  ASSERT_EQ(truncate(PathOf("huge.txt").c_str(), off_t(Console::kMaxCommandFileBytes + 1)), 0);
  for (const CString& name : {"pipe.txt", "folder.txt", "zero.txt", "huge.txt"}) {
    EXPECT_THAT(Run("exec " + name), ElementsAre("Cannot open file " + name + " for reading"));
    EXPECT_THAT(Run("loadvar 1 " + name), ElementsAre("Cannot open file " + name + " for reading"));
  }
}

TEST_F(ConsoleTest, ExecFilesNestToABoundedDepth) {
  // A file that executes itself stops at the bound instead of exhausting the stack.
  WriteFile("loop.txt", "rate 600\nexec loop.txt\n");
  // Every level runs its rate line and then nests once more. Just the level that hits the bound
  // reports it, so a single answer comes back while the outer files end quietly.
  CStringArray answers = Run("exec loop.txt");
  EXPECT_THAT(answers, ElementsAre("Cannot execute file loop.txt: command files nested too deeply"));
  EXPECT_EQ(host.remoteRate, 600);
  WriteFile("once.txt", "rate 900\n");
  Run("exec once.txt");
  EXPECT_EQ(host.remoteRate, 900) << "the depth is given back after each file";
}

// Channel 0 is shown by bit 1 of the mask. Channels 6 and 7 need no bit of their own: mask 1 shows
// them although bits 64 and 128 are clear. With mask 0, kLogAnyCategory is hidden but kLogConsole
// still gets through.
TEST(LogChannelsTest, FilterDecidesWhichChannelsReachTheConsole) {
  CConsoleCapture capture;
  g_LogFilterMask = 0;
  LogChannel(kLogAI) << "ai line" << std::endl;
  LogChannel(kLogAnyCategory) << "any line" << std::endl;
  LogChannel(kLogConsole) << "console line" << std::endl;
  EXPECT_THAT(capture.Take(), ElementsAre("console line"));

  g_LogFilterMask = 1;
  for (int channel = kLogAI; channel < kLogChannelCount; ++channel)
    LogChannel(static_cast<ELogChannel>(channel)) << "channel " << channel << std::endl;
  EXPECT_THAT(capture.Take(), ElementsAre("channel 0", "channel 6", "channel 7"));
  for (int channel = kLogAI; channel < kLogChannelCount; ++channel)
    EXPECT_EQ(IsLogChannelShown(static_cast<ELogChannel>(channel)), channel == 0 || channel >= 6) << channel;
  g_LogFilterMask = 0;
  EXPECT_FALSE(IsLogChannelShown(kLogAnyCategory));
  EXPECT_TRUE(IsLogChannelShown(kLogConsole));
}

TEST(LogChannelsTest, AFilteredChannelDiscardsItsTextEveryTime) {
  CConsoleCapture capture;
  g_LogFilterMask = 0;
  // Far more than the 1024-character put area, written while filtered: every
  // time the area fills, its text is dropped, and none of it shows later.
  LogChannel(kLogNet) << std::string(3000, 'x') << std::endl;
  // Without std::endl nothing is flushed at the end. 5000 characters fill the area four times and
  // leave roughly 900 in it, which come out in front of "shown" once the channel is switched on.
  LogChannel(kLogNet) << std::string(5000, 'z');
  g_LogFilterMask = 32;
  LogChannel(kLogNet) << "shown" << std::endl;
  // Reset before the checks, because a failing ASSERT_EQ leaves the test at once and would hand
  // the mask on to later tests.
  g_LogFilterMask = 0;
  CStringArray lines = capture.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], testing::EndsWith("shown"));
  EXPECT_EQ(lines[0].find('x'), CString::npos);
  EXPECT_LT(lines[0].size(), 1024u) << "only what the put area still held";
}

// 2500 characters overflow the 1024-character area twice, yet they must arrive as one line. Just a
// newline in the text starts a new one.
TEST(LogChannelsTest, LongTextOfAShownChannelArrivesWhole) {
  CConsoleCapture capture;
  std::string longText(2500, 'y');
  LogChannel(kLogConsole) << longText << "!" << std::endl;
  EXPECT_THAT(capture.Take(), ElementsAre(longText + "!"));
  LogChannel(kLogConsole) << "two\nlines" << std::endl;
  EXPECT_THAT(capture.Take(), ElementsAre("two", "lines"));
}

}  // namespace
