/*
 * Runs the game through GameMain for a set number of ticks in a temporary work folder, and checks
 * its exit code, message boxes, recorded steps and what it leaves behind. The fixture gives each
 * test its own settings store, sample content and product key, and afterwards puts the
 * process-wide state back. Tests that must look at a running game install a main loop tick hook
 * before the run and copy out what they need, since the worlds are gone when GameMain returns.
 * Other tests call single start-up functions directly, such as those for the command line, the
 * system messages, the disk space and the check of the scenario table.
 */
#include "shell/Startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "bench/SampleGameRun.h"
#include "environment/TerrainPrints.h"
#include "ai/AISettings.h"
#include "foundation/RegistryKey.h"
#include "net/ChatClient.h"
#include "net/ChatServer.h"
#include "net/MemoryTransport.h"
#include "platform/CodePage.h"
#include "platform/Dialogs.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/FrontRequest.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "render/Camera.h"
#include "platform/Registry.h"
#include "platform/TempFolder.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "shell/GameMain.h"
#include "foundation/GameSettings.h"
#include "shell/GameWindow.h"
#include "shell/InputManager.h"
#include "shell/MainLoop.h"
#include "world/ScenarioTable.h"
#include "foundation/LogChannels.h"
#include "tools/AIInfoWriter.h"
#include "world/WorldClient.h"
#include "objects/MapObjectManager.h"
#include "tools/MobWriter.h"
#include "tools/RegWriter.h"
#include "tools/SampleContent.h"
#include "tools/TerrainWriter.h"
#include "tools/ZoneGraphWriter.h"

namespace {

// One message box as the hook received it. The strings are copied, so they stay readable after the
// call that showed the box.
struct SBox {
  std::string text, caption;
  unsigned flags;
};

// A fresh settings store and work folder, the game installed, and every
// message box answered by `answer` and recorded.
class StartupTest : public ::testing::Test {
 protected:
  // The settings store is redirected before anything touches it; otherwise the key made below
  // would land in the store of whoever runs the tests. The work path and its folders have to exist
  // before the sample content is written into them.
  void SetUp() override {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) savedConfig = old;
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    plat::SetWorkPath(folder / "work/");
    plat::MakeFolder(folder / "work/");
    plat::MakeFolder(folder / "work/res");
    // Paths looked up in an earlier test's work folder must not be found again in this one.
    plat::ClearPathCache();
    // The sample content with its main-menu zone only.
    const std::vector<std::string> menuOnly = {"ZoneMainMenuNew"};
    std::string error;
    ASSERT_TRUE(WriteSampleContent(folder / "work/", &error, &menuOnly)) << error;
    // This key is what marks the game as installed. Without it a run ends at the installation
    // check.
    ASSERT_TRUE(plat::RegCreateKey(g_ProductKeyPath));
    // The databases, the start-up state and the settings are globals that survive a run, so each
    // test starts them afresh.
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
    ResetStartupState();
    g_GameSettings = CGameSettings();
  }
  void TearDown() override {
    // The trace is a pointer to an array local to the test, which is gone by now, so it is cleared
    // before anything else can record a step.
    SetStartupTrace(nullptr);
    SetDiskFreeProbe(nullptr);
    ResetStartupState();
    g_GameSettings = CGameSettings();
    plat::SetWorkPath("");
    plat::ClearPathCache();
    // An empty XDG_CONFIG_HOME counts as unset by the XDG rules, so both cases are put back as
    // unset.
    if (savedConfig.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  }
  // Takes the arguments by value, because GameMain gets writable char pointers into them and they
  // must live until it returns. The program name goes in first; inserting it after the pointers
  // were taken could move the strings. The closing null follows C's rule for argv and is not part
  // of the count.
  int RunGame(std::vector<std::string> args) {
    args.insert(args.begin(), "tessaryn");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return GameMain(static_cast<int>(args.size()), argv.data());
  }

  plat::TempFolder folder;
  std::string savedConfig;
  // What the hook returns for each box. It is read when the box comes up, so a test can change it
  // between two calls.
  int answer = plat::kIdOk;
  std::vector<SBox> boxes;
  // Declared after `boxes` and `answer`, which it uses, and so destroyed before them.
  plat::ScopedMessageBoxHook hook{[this](const char* text, const char* caption, unsigned flags) {
    boxes.push_back({text, caption, flags});
    return answer;
  }};
};

// The game looks for config/ai.reg relative to the folder it is started from, so the test has to
// change the folder of the whole process for the run.
TEST_F(StartupTest, ReadsTheAISettingsFromTheStartFolder) {
  CRegWriter w;
  w.SetFloat("Logic", "SwarmRadius", 13.0f);
  w.SetFloat("LMP", "Lost XP", 0.3f);
  ASSERT_TRUE(plat::MakeFolder(folder / "work/config"));
  ASSERT_TRUE(w.WriteFile(folder / "work/config/ai.reg"));
  const std::string old = plat::GetCurrentFolder();
  ASSERT_EQ(::chdir((folder / "work").c_str()), 0);
  const int code = RunGame({"-ticks_1", "-devicetarget_2"});
  // Goes back before the first expectation, so that later tests do not run from a folder that is
  // about to vanish.
  ASSERT_EQ(::chdir(old.c_str()), 0);
  // The settings are copied and the global set back to its defaults before anything is checked, so
  // no later test sees these values.
  const SAISettings read = g_AISettings;
  g_AISettings = SAISettings();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(read.swarmRadius, 13.0f);
  EXPECT_EQ(read.lostXP, 0.3f);
  // A value the file does not name keeps its default.
  EXPECT_EQ(read.guardRadius, 10.0f);
}

TEST_F(StartupTest, CommandLineTakesEachTokenByTheFirstRuleThatMatches) {
  // Arrays rather than literals, because argv holds pointers to writable characters.
  char program[] = "tessaryn";
  char a[] = "x.cam.scr  -NOCAM";
  char b[] = "start.scr";
  char c[] = "zone.mpr";
  char d[] = "zone.mob";
  char e[] = "-moviepath_frames";
  char f[] = "-benchmark_";
  char g[] = "-devicetarget_2";
  char h[] = "-ticks_5";
  char* argv[] = {program, a, b, c, d, e, f, g, h, nullptr};
  const CStringArray tokens = SplitCommandLine(9, argv);
  // The program name gives no token. The first argument splits into "x.cam.scr", an empty piece
  // and "-NOCAM", and the other seven give one each: 3 + 7 = 10.
  ASSERT_EQ(tokens.size(), 10u) << "a run of two blanks leaves an empty piece";
  EXPECT_EQ(tokens[1], "");
  ParseCommandLine(tokens);
  EXPECT_EQ(g_StartScript, "start.scr") << "a token with .cam is taken by the .cam rule";
  EXPECT_EQ(g_StartMap, "zone.mpr");
  EXPECT_EQ(g_StartMapObjects, "zone.mob");
  // The path is joined with file names later, so a backslash is added when the argument ends
  // without one.
  EXPECT_EQ(g_MovieFramePath, "frames\\");
  EXPECT_EQ(g_GameSettings.m_CreateOutputInfo, 1);
  // With nothing after the underscore the frame count is 0, while the output is still switched on.
  EXPECT_EQ(g_GameSettings.m_NumberOfFrames, 0);
  EXPECT_EQ(g_GameSettings.m_DrawingTarget, 2);

  // "-benchmark_-12x" is read as far as it is a number, giving -12. "-MOVIEPATH_x" leaves the path
  // alone, because that option is matched by case.
  ParseCommandLine({"-moviepath_c:\\cap\\", "-benchmark_-12x", "-MOVIEPATH_x", "later.scr"});
  EXPECT_EQ(g_MovieFramePath, "c:\\cap\\") << "a trailing backslash is kept, not doubled";
  EXPECT_EQ(g_GameSettings.m_NumberOfFrames, -12);
  EXPECT_EQ(g_StartScript, "later.scr") << "a later token replaces the earlier";
}

// The two built-in messages and the file are never mixed: a file that cannot supply both is
// ignored as a whole.
TEST_F(StartupTest, SystemMessagesComeFromTheFileOnlyWhenItHoldsThemAll) {
  const std::string path = folder / "work/res/sysmsg.txt";
  LoadSystemMessages();
  ASSERT_EQ(g_SystemMessages.size(), 2u) << "missing file";
  EXPECT_STREQ(GetSystemMessage(1), "Not enough free disk space - play on your own risk!");

  plat::MakeFolder(folder / "work/res");
  const std::string shortText = "Only one line";
  ASSERT_TRUE(plat::WriteWholeFile(path, shortText.data(), shortText.size()));
  LoadSystemMessages();
  // The file does have a first line, yet the built-in text is used, because the second is not
  // there.
  EXPECT_STREQ(GetSystemMessage(0), "This Game requires DX7 in order to run!") << "short file";
  EXPECT_STREQ(GetSystemMessage(1), "Not enough free disk space - play on your own risk!");

  // Blanks and carriage returns around a line are trimmed, and a line beyond the required two is
  // kept.
  const std::string full = "  Old system \r\nLow disk\r\nThird";
  ASSERT_TRUE(plat::WriteWholeFile(path, full.data(), full.size()));
  LoadSystemMessages();
  ASSERT_EQ(g_SystemMessages.size(), 3u);
  EXPECT_STREQ(GetSystemMessage(0), "Old system");
  EXPECT_STREQ(GetSystemMessage(1), "Low disk");
  // An index past the end gives an empty text, so a caller needs no range check.
  EXPECT_STREQ(GetSystemMessage(5), "");
}

TEST_F(StartupTest, SystemMessagesAreReadOnlyFromRegularFilesOfSaneSize) {
  plat::MakeFolder(folder / "work/res");
  const std::string path = folder / "work/res/sysmsg.txt";
  // One byte over the limit, and nothing but newlines: there are more than enough lines, so only
  // the size can be the reason to refuse it.
  const std::string manyLines(kMaxStartupTextBytes + 1, '\n');
  ASSERT_TRUE(plat::WriteWholeFile(path, manyLines.data(), manyLines.size()));
  LoadSystemMessages();
  ASSERT_EQ(g_SystemMessages.size(), 2u) << "too large";
  EXPECT_STREQ(GetSystemMessage(0), "This Game requires DX7 in order to run!");
  // mkfifo fails when the path exists, so the large file has to go first.
  ASSERT_TRUE(plat::DeleteFile(path));
  // Opening a pipe for reading normally waits for a writer. A loader that did so would hang the
  // start here.
  ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
  LoadSystemMessages();  // returns at once: nobody writes into the pipe
  EXPECT_EQ(g_SystemMessages.size(), 2u) << "a pipe";
}

TEST_F(StartupTest, MalformedTickCountsAreRefusedWithAUsageLine) {
  // The cases are zero, no digits, no number, a negative one, 2^32 as the first value too large, a
  // trailing letter, and a number too long for 64 bits as well.
  for (const char* bad : {"-ticks_0", "-ticks_", "-ticks_abc", "-ticks_-1", "-ticks_4294967296", "-ticks_5x",
                          "-ticks_99999999999999999999999"}) {
    CStringArray trace;
    SetStartupTrace(&trace);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunGame({bad}), kExitUsage) << bad;
    EXPECT_NE(testing::internal::GetCapturedStderr().find("usage"), std::string::npos) << bad;
    // The count is checked before the first start-up step is recorded, so a refused start has
    // touched nothing.
    EXPECT_TRUE(trace.empty()) << bad;
    EXPECT_EQ(g_TickLimit, 0u);
  }
  std::uint32_t limit = 0;
  char name[] = "tessaryn", big[] = "-ticks_4294967295", other[] = "-nocam";
  char* argv[] = {name, big, other};
  // 4294967295 is the largest value 32 bits hold and is still accepted, one below the refused case
  // above.
  ASSERT_TRUE(ParseTickLimit(3, argv, limit));
  EXPECT_EQ(limit, 4294967295u);
  // A count of 1 hides the option from the parser. The limit is then set to 0 and does not keep
  // the value from the call before.
  ASSERT_TRUE(ParseTickLimit(1, argv, limit));
  EXPECT_EQ(limit, 0u) << "no count: interactive";
}

// Goes through the settings store, since a bad size reaches the game from there at the next start.
TEST_F(StartupTest, AStoredSizeNoDisplayGivesFallsBackToAWindowAndIsRepaired) {
  CGameSettings stored;
  stored.m_ScreenWidth = 99999;
  stored.m_ScreenHeight = 99999;
  ASSERT_TRUE(stored.SaveToRegistry(g_ProductKeyPath));
  testing::internal::CaptureStderr();
  // The bad size costs the player a warning and not the start: the run goes its full three ticks.
  EXPECT_EQ(RunGame({"-ticks_3"}), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("using 800x600 windowed"), std::string::npos);
  EXPECT_EQ(GetMainLoopTicks(), 3u);
  // Read into a fresh object, so the values come from the store: the size fallen back to was also
  // saved, and the next start has nothing to repair.
  CGameSettings repaired;
  repaired.LoadFromRegistry(g_ProductKeyPath);
  EXPECT_EQ(repaired.m_ScreenWidth, 800);
  EXPECT_EQ(repaired.m_ScreenHeight, 600);
}

TEST_F(StartupTest, AFailedSettingsSaveAtQuitIsOneWarningLine) {
  // Another process holds the store while the game runs.
  const int fd = ::open((folder / "config/tessaryn/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes the test fail at once when the lock is taken, where a plain lock would wait.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // Shortens the wait for the lock, so the test need not sit through the usual one. The old value
  // is put back below, before the first check that can leave the test.
  const uint32_t wait = plat::SetRegLockWaitMs(20);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunGame({"-ticks_2"}), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  plat::SetRegLockWaitMs(wait);
  ::close(fd);
  const size_t at = err.find("the settings were not saved");
  ASSERT_NE(at, std::string::npos) << err;
  // Searching on from one character past the first hit proves that the warning comes only once.
  EXPECT_EQ(err.find("the settings were not saved", at + 1), std::string::npos);
  EXPECT_NE(err.find("registry.lock", at), std::string::npos) << err;
}

TEST(ExitCodeTest, TheShellSeesTheLowByteOfTheGamesExitCodes) {
  // What the README promises: 0xDEAD shows as 173, -1 as 255.
  for (auto [code, seen] : {std::pair{kExitNotInstalled, 173}, std::pair{-1, 255}, std::pair{kExitUsage, 2}}) {
    // The cut to one byte happens when a process ends and its parent collects the status, so a
    // real child is needed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit leaves out the exit handlers and the stream buffers copied from the parent, which
    // would otherwise run or be written twice.
    if (child == 0) _exit(code);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The system keeps the low 8 bits: 0xDEAD ends in 0xAD, which is 173, and -1 is all ones, so
    // 255.
    EXPECT_EQ(WEXITSTATUS(status), seen) << code;
  }
}

// Without the product key the player gets the box, and the installer a line
// naming the store and, when it holds lines that are no key or value, that.
TEST_F(StartupTest, MissingProductKeyEndsWithDeadAndTellsThePlayer) {
  // Takes away the key that SetUp made, while the store itself stays sound.
  ASSERT_TRUE(plat::RegDeleteKey(g_ProductKeyPath));
  CStringArray trace;
  SetStartupTrace(&trace);
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunGame({"-ticks_5"}), 0xDEAD);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "To play the game, please install it properly.");
  EXPECT_EQ(boxes[0].caption, "Error");
  // The installation check is the last step recorded, so nothing after it has run.
  EXPECT_EQ(trace.back(), "installation");
  EXPECT_FALSE(plat::RegKeyExists(g_ProductKeyPath)) << "a refused start writes no settings";
  EXPECT_EQ(g_TickLimit, 0u);
  // Ends before the closing quote of the key, so that both forms of the message can be matched;
  // the check for the damaged store adds the quote and the words that follow.
  const std::string named = "the settings store \"" + plat::RegStorePath() + "\" has no key \"" + g_ProductKeyPath;
  EXPECT_NE(err.find(named), std::string::npos) << err;
  // A sound store without the key must not be called damaged, or the installer would be sent after
  // the wrong cause.
  EXPECT_EQ(err.find("damaged"), std::string::npos) << err;

  // A store of random bytes.
  std::string noise(4096, 0);
  uint32_t x = 12345;
  // A simple generator with a fixed seed: the bytes look random but are the same in each run, so a
  // failure can be repeated. The unsigned product wraps by the rules of the language, and the top
  // byte is taken.
  for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(plat::WriteWholeFile(plat::RegStorePath(), noise.data(), noise.size()));
  // The boxes are cleared so that the count below is that of the second run alone.
  boxes.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunGame({"-ticks_5"}), 0xDEAD);
  err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "To play the game, please install it properly.");
  EXPECT_NE(err.find(named + "\": it is damaged, "), std::string::npos) << err;
  EXPECT_NE(err.find("neither a key nor a value (the first is line 1)"), std::string::npos) << err;
}

TEST_F(StartupTest, ASecondInstanceInTheSameWorkFolderIsRefused) {
  // The test holds the lock and the pipe as the running game does.
  plat::InstanceLock first;
  // Both are needed: the lock makes the second start give way, and the pipe carries its request to
  // the first.
  ASSERT_TRUE(first.Acquire(kInstanceLockFile));
  plat::FrontRequestChannel firstWindow;
  ASSERT_TRUE(firstWindow.Open(kInstanceFrontFile)) << firstWindow.GetError();
  testing::internal::CaptureStderr();
  EXPECT_EQ(RunGame({"-ticks_5"}), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  // The request waits in the pipe until it is read, so it can be taken after the second start has
  // already ended.
  EXPECT_TRUE(firstWindow.TakeRequest()) << "the running game is asked to come to the front";
  EXPECT_NE(err.find("already running in this work folder; its window was asked to come to the front"),
            std::string::npos)
      << err;
  // The second start says so on the error stream only; the player gets no box to close.
  EXPECT_TRUE(boxes.empty());
  // Both must be given up here, or the next run would be refused as well.
  firstWindow.Close();
  first.Release();
  EXPECT_EQ(RunGame({"-ticks_5"}), 0) << "the lock goes with its holder";
  plat::InstanceLock after;
  // Taking the lock is the proof that the finished run no longer holds it.
  EXPECT_TRUE(after.Acquire(kInstanceLockFile)) << "the game releases the lock when it ends";
  EXPECT_FALSE(plat::FrontRequestChannel::Send(kInstanceFrontFile)) << "and removes its pipe";
}

TEST_F(StartupTest, TheRunningGameTakesASecondStartsRequestToComeToTheFront) {
  // Starts at -1, so a hook that never ran cannot pass for the expected 0.
  int asked = -1;
  SetMainLoopTickHook([&](std::uint32_t tick) {
    // By the second tick the game holds its lock and pipe, and with a limit of 5 there are ticks
    // left in which the loop can read the request.
    if (tick != 2) return;
    // What a second start does while this game runs.
    plat::InstanceLock second;
    // The lock object is separate from the game's own, so this meets the held lock as a second
    // process would.
    asked = ActivatePreviousInstance(second);
  });
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  const int code = RunGame({"-ticks_5"});
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  // The hook refers to a local of this test, so it is taken out before that goes.
  SetMainLoopTickHook(nullptr);
  EXPECT_EQ(code, 0) << "the request does not disturb the game";
  EXPECT_EQ(asked, 0) << "the second start finds the first";
  EXPECT_NE(err.find("its window was asked to come to the front"), std::string::npos) << err;
  EXPECT_NE(out.find("a second start asked for this window; it comes to the front"), std::string::npos) << out;
}

TEST_F(StartupTest, DiskSpaceWarnsBelowThreeHundredMebibytes) {
  LoadSystemMessages();
  // The limit itself is still enough; the warning starts one byte below it, as the call with
  // kLowDiskSpaceBytes - 1 shows.
  EXPECT_EQ(CheckDiskSpace(kLowDiskSpaceBytes), 1);
  EXPECT_EQ(CheckDiskSpace(std::nullopt), 1) << "an unknown amount gives no warning";
  EXPECT_TRUE(boxes.empty());
  // Zero bytes free is a known amount and warns, unlike the unknown amount above, so the two must
  // not share a value.
  EXPECT_EQ(CheckDiskSpace(0), 1) << "an empty disk warns";
  ASSERT_EQ(boxes.size(), 1u);
  boxes.clear();
  EXPECT_EQ(CheckDiskSpace(kLowDiskSpaceBytes - 1), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Not enough free disk space - play on your own risk!");
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(boxes[0].flags, unsigned(plat::kMbOkCancel | plat::kMbIconExclamation));
  answer = plat::kIdCancel;
  // A result of 1 means play on and 0 means stop. Only Cancel gives 0, so a low disk by itself
  // does not end the start.
  EXPECT_EQ(CheckDiskSpace(1), 0);
}

TEST_F(StartupTest, CancellingTheDiskWarningEndsWithDeadBeforeTheWindow) {
  // A fixed answer makes the warning certain, whatever the disk of the machine running the tests
  // has free.
  SetDiskFreeProbe([](const char*) -> std::optional<std::uint64_t> { return 1024; });
  answer = plat::kIdCancel;
  CStringArray trace;
  SetStartupTrace(&trace);
  EXPECT_EQ(RunGame({"-ticks_5"}), 0xDEAD);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Warning");
  EXPECT_EQ(trace.back(), "disk space");
  // The folders are made in a step after the disk check, so a cancelled start leaves none behind.
  EXPECT_FALSE(plat::FolderExists(folder / "work/saves"));

  boxes.clear();
  answer = plat::kIdOk;
  // The probe still reports 1024 bytes, so the warning comes again and only the answer differs.
  EXPECT_EQ(RunGame({"-ticks_5"}), 0) << "OK plays on";
  EXPECT_EQ(boxes.size(), 1u);
}

// The steps, named as GameMain records them, with the stand-ins in their places.
bool IsStandIn(const std::string& step) { return step.find("(stand-in") != std::string::npos; }

// A change to the order of GameMain's steps has to be made here too: the recorded list is compared
// entry by entry.
TEST_F(StartupTest, StartsAndShutsDownInOrderAndMakesTheWorkFolders) {
  g_GameSettings.m_ScreenWidth = 640;  // kept: the store holds no value yet
  CStringArray trace;
  SetStartupTrace(&trace);
  // Driver index 2 goes round the list of the one display driver to it.
  // Two steps: the camera has not yet left its deploy point for the zone's own.
  EXPECT_EQ(RunGame({"-ticks_2", "-devicetarget_2"}), 0);
  EXPECT_EQ(GetMainLoopTicks(), 2u);

  std::vector<std::string> real;
  for (const std::string& step : trace)
    if (!IsStandIn(step)) real.push_back(step);
  // "gamma" stands here twice, once when the renderer has been set up and again after the start
  // map. The shutdown steps begin after "main loop".
  const std::vector<std::string> expected = {"system messages",
                                             "DirectX probe",
                                             "class factories",
                                             "command line",
                                             "single instance",
                                             "installation",
                                             "start path",
                                             "AI settings",
                                             "settings loaded",
                                             "out-of-memory handler",
                                             "worlds created",
                                             "camera attached",
                                             "disk space",
                                             "input manager",
                                             "work folders",
                                             "window",
                                             "camera position",
                                             "renderer created",
                                             "video memory",
                                             "gamma",
                                             "audio",
                                             "start movies",
                                             "perks",
                                             "quests",
                                             "units",
                                             "spells",
                                             "items",
                                             "levers",
                                             "acknowledgement phrases",
                                             "ground prints",
                                             "mouse device",
                                             "client world resources",
                                             "cursor",
                                             "interface owner",
                                             "scenario tables",
                                             "start map",
                                             "gamma",
                                             "main loop",
                                             "texture cache files removed",
                                             "interface owner shut down",
                                             "cursor shut down",
                                             "input manager released",
                                             "gamma reset",
                                             "renderer destroyed",
                                             "settings saved",
                                             "camera cleared",
                                             "party roster emptied",
                                             "worlds destroyed",
                                             "out-of-memory handler removed"};
  EXPECT_EQ(real, expected);
  EXPECT_NE(g_SpellDatabase.FindPrototype("heal"), nullptr) << "spells come from res\\database.res";
  EXPECT_NE(g_PrintsTables.FindBlood("grass"), nullptr) << "ground prints come from res\\database.res";
  EXPECT_NE(g_ItemDatabase.FindWeaponShape("sword"), nullptr) << "items come from res\\database.res";
  // Gives the place of the first step whose name begins with the prefix, so a name with something
  // added is still found. An absent step gives -1; that the steps are present is proved by the
  // comparison with the full list above.
  auto at = [&](const char* prefix) {
    for (std::size_t i = 0; i < trace.size(); ++i)
      if (trace[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  };
  // The pairs below repeat the orderings that matter, so a failure names the two steps and not
  // just two long lists.
  EXPECT_LT(at("worlds created"), at("disk space"));
  EXPECT_LT(at("window"), at("renderer created"));
  EXPECT_LT(at("audio"), at("perks"));
  EXPECT_LT(at("perks"), at("quests"));
  EXPECT_LT(at("quests"), at("units"));
  EXPECT_LT(at("items"), at("levers"));
  EXPECT_LT(at("acknowledgement phrases"), at("ground prints"));
  EXPECT_LT(at("scenario tables"), at("start map"));
  EXPECT_LT(at("start map"), at("main loop"));
  EXPECT_LT(at("renderer destroyed"), at("settings saved"));
  // The game camera took its limits from the settings, stood at the deploy point and left the world at shutdown.
  EXPECT_EQ(g_Camera.m_Settings, &g_GameSettings);
  // The world is destroyed at shutdown, so a camera still attached would point at freed memory.
  EXPECT_EQ(g_Camera.GetWorld(), nullptr);
  EXPECT_EQ(g_Camera.m_Position.x, g_GameSettings.m_CameraDefaultXDeploy);

  for (const char* name : {"saves", "mp", "textures"}) EXPECT_TRUE(plat::FolderExists(folder / "work/" + name)) << name;
  // Loaded into a fresh object, so the values checked are those in the store and not those in
  // memory.
  CGameSettings stored;
  stored.LoadFromRegistry(g_ProductKeyPath);
  EXPECT_EQ(stored.m_DrawingTarget, 2) << "a command-line preset is saved when the store held no value";
  EXPECT_EQ(stored.m_ScreenWidth, 640) << "saved at shutdown";
  EXPECT_EQ(g_hWnd, nullptr);
  EXPECT_EQ(g_InputManager.Get(), nullptr) << "released at shutdown";
}

TEST_F(StartupTest, AnObjectFileOnTheCommandLineLoadsAZoneIntoTheServerWorld) {
  // The zone as the tools write it: terrain, AI information, an object file
  // with scenery and a scripted object.
  plat::MakeFolder(folder / "work/maps");
  CTerrainWriter terrain;
  // The base is the file's name without its extension, shared by the terrain, the graph and the
  // object file.
  terrain.base = "zone1";
  ASSERT_TRUE(terrain.WriteFile(folder / "work/maps/zone1.mpr"));
  ASSERT_TRUE(CAIInfoWriter::Sample().WriteFile(folder / "work/res/aiinfo.res"));
  std::string why;
  // The graph is worked out from the terrain and the files in the res folder, so those are written
  // first.
  ASSERT_TRUE(
      WriteZoneGraph(folder / "work/maps/zone1.mpr", folder / "work/res/", folder / "work/maps/zone1.grp", &why))
      << why;
  // The content keeps pointers into this vector, so it gets its full size here and must not grow
  // afterwards.
  std::vector<CMEObject> records(3);
  SMobContent content;
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].id = int32_t(100 + i);
    records[i].factoryType = kCodeTree + int32_t(i);
    // Places the three objects 5 units apart along x, at 10, 15 and 20.
    records[i].position = {10.0f + 5.0f * float(i), 12.0f, 0};
    records[i].figureName = "tree01";  // a model of the sample's figures.res
    content.records.push_back(&records[i]);
  }
  // Only the third carries a script, so plain and scripted objects both make the way to the
  // client.
  records[2].scriptName = "gate";
  ASSERT_TRUE(WriteMobFile(folder / "work/maps/zone1.mob", content));
  CStringArray trace;
  SetStartupTrace(&trace);
  // What the client world shows at the last tick: it joined the server's zone.
  bool inPlay = false;
  std::vector<int32_t> shown;
  SetMainLoopTickHook([&](std::uint32_t tick) {
    // The last tick of the run, which gives the client the most time to log in and receive the
    // objects. Later is too late, because the worlds are destroyed before RunGame returns.
    if (tick != 1000) return;
    inPlay = g_WorldClient.IsInPlay();
    for (int32_t key : {100, 101, 102})
      if (g_WorldClient.GetObject(key)) shown.push_back(key);
  });
  EXPECT_EQ(RunGame({"zone1.mob", "zone1.mpr", "-ticks_1000"}), 0);
  SetMainLoopTickHook(nullptr);
  EXPECT_NE(std::find(trace.begin(), trace.end(), "start map"), trace.end());
  EXPECT_TRUE(inPlay) << "the client logged in";
  EXPECT_EQ(shown, (std::vector<int32_t>{100, 101, 102})) << "the zone's objects reached the client";
}

// The "Font CharSet" setting chooses the code page the game runs on: under
// "japanese" a player's name of two-byte characters keeps every one of them
// in a session the running game holds.
TEST_F(StartupTest, TheFontCharSetSettingChoosesTheCodePageOfTheRunningGame) {
  CRegistryKey settings;
  ASSERT_EQ(settings.Create(kRegistryCurrentUser, g_ProductKeyPath), 1);
  // Stored before the start, since the code page is chosen while the game starts.
  ASSERT_EQ(settings.SetString("Game Specific Settings", "Font CharSet", "japanese"), 1);
  const CString given = "\x83\x5E\x83\x8D\x83\x45";  // its first trail byte is "^"
  int page = 0;
  CString shown;
  SetMainLoopTickHook([&](std::uint32_t tick) {
    // The session is held inside a tick, because the setting must be seen at work in the running
    // game and not after its end.
    if (tick != 1) return;
    page = plat::CurrentCodePage();
    CMemoryNetwork network;
    // Set before the server and the client are made, so that both are connected in memory and no
    // real socket is needed.
    SetLinkTransportFactory(network.Factory());
    // Port 0 leaves the choice of a free port to the transport; the client then asks the server's
    // socket which one it got.
    g_LinkServerPort = 0;
    g_pChatServer = new CChatServer(4);
    g_pChatClient = new CChatClient;
    g_pChatClient->m_Appearance->m_PlayerName = given;
    g_pChatClient->Connect(LoopbackAddress(g_pChatServer->GetSocket().GetBoundPort()), {});
    // At most 640 steps of 1/64 second, which is 10 seconds of simulated time. The loop ends as
    // soon as the server knows the player, so a failed login costs little and cannot hang.
    for (int i = 0; i < 640 && g_pChatServer->m_Persons.empty(); ++i) {
      g_pChatServer->Update(1.0 / 64);
      g_pChatClient->Update(1.0 / 64);
    }
    // When nobody arrived, the name stays empty and the comparison at the end fails, with no
    // access to an empty list.
    if (!g_pChatServer->m_Persons.empty()) shown = g_pChatServer->m_Persons.front()->m_PlayerName;
    // Client and server go while the network they use still exists; it is destroyed at the end of
    // this hook.
    g_pChatClient = nullptr;
    g_pChatServer = nullptr;
    SetLinkTransportFactory({});
    g_LinkServerPort = kDefaultServerPort;
  });
  EXPECT_EQ(RunGame({"-ticks_2"}), 0);
  SetMainLoopTickHook(nullptr);
  // The code page belongs to the whole process, so it is set back before the checks and for the
  // tests that follow.
  plat::SelectCodePage("english");
  // 932 is the Windows code page for Japanese.
  EXPECT_EQ(page, 932);
  EXPECT_EQ(shown, given);
}

TEST_F(StartupTest, RunsAThousandTicksHeadlessAndEndsWithZero) {
  EXPECT_EQ(RunGame({"-ticks_1000"}), 0);
  EXPECT_EQ(GetMainLoopTicks(), 1000u);
  EXPECT_EQ(g_hWnd, nullptr) << "the window is closed again";
  // Zero stands for no limit, so a finished run does not pass its count on to the next start in
  // this process.
  EXPECT_EQ(g_TickLimit, 0u);
  // Messages left over would be handled by the next run in this process as if they were its own.
  EXPECT_EQ(plat::MessageQueue().Size(), 0u);
}

}  // namespace

// A scenario table without the zone where a new game starts is named at
// start-up, on the console, not first at a new game.
TEST(ScenarioCheckTest, ATableWithoutTheNewGamesZoneIsNamed) {
  // The table is global and is replaced below, so a copy is kept and put back before the
  // expectations.
  const CScenarioTable saved = g_ScenarioTable;
  CString logged;
  // The sink refers to `logged`, so the earlier one must be back in place before this test
  // returns.
  const ConsolePrintSink previous = SetConsolePrintSink([&](const CString& text) { logged += text; });
  g_ScenarioTable.Clear();
  g_ScenarioTable.m_Zones.emplace_back().name = "ez1";
  CheckScenarioTable();
  const CString without = logged;
  logged.clear();
  // The other case is deliberate: zone names are compared without regard to it, so this satisfies
  // the check for "gz1g".
  g_ScenarioTable.m_Zones.emplace_back().name = "GZ1G";
  CheckScenarioTable();
  SetConsolePrintSink(previous);
  g_ScenarioTable = saved;
  EXPECT_EQ(without,
            "The scenario table of \"map.txt\" has no zone \"gz1g\", where a new game starts: the text is "
            "missing, cut or damaged\n");
  EXPECT_EQ(logged, "");
}

// A "map.txt" cut between two zones passes the check of the new game's zone:
// the exits of its zones that lead to a zone it no longer holds name it at
// start-up, each missing zone once, not first when the party travels. The
// network games' zones of "map-LMP.txt" lead to the hosted mission, which is
// no zone of the table, and the end of the game has no zone record.
TEST(ScenarioCheckTest, ExitsOfMapTxtToZonesTheTableLacksAreNamed) {
  const CScenarioTable saved = g_ScenarioTable;
  CString logged;
  const ConsolePrintSink previous = SetConsolePrintSink([&](const CString& text) { logged += text; });
  // Builds a zone with one exit for each target. The exits carry nothing but the target's name.
  auto zone = [](const char* name, std::vector<const char*> targets) {
    SScenarioZone z;
    z.name = name;
    for (const char* target : targets) z.exits.emplace_back().targetZone = target;
    return z;
  };
  g_ScenarioTable.Clear();
  // Traced in order: "ez1" is there, "bz1g" is not, and an exit without a target is passed over.
  // In the second zone "GZ1G" is found whatever its case, "bz1g" is already named, "bz2g" is new
  // and "EndOfGame" is exempt. That leaves "bz1g" and "bz2g".
  g_ScenarioTable.m_Zones = {zone("gz1g", {"ez1", "bz1g", ""}), zone("ez1", {"GZ1G", "bz1g", "bz2g", "EndOfGame"})};
  // The first two zones are the campaign's. The network zone added next lies past this count, so
  // its exit to "MPGame1" is not checked.
  g_ScenarioTable.m_CampaignZoneCount = 2;
  g_ScenarioTable.m_Zones.push_back(zone("bz1mpg", {"MPGame1"}));
  CheckScenarioTable();
  const CString cut = logged;
  logged.clear();
  // These zones also lie past the campaign count, yet they settle the exits: only the campaign's
  // exits are checked, but their targets are looked for in the whole table.
  g_ScenarioTable.m_Zones.push_back(zone("bz1g", {"gz1g"}));
  g_ScenarioTable.m_Zones.push_back(zone("bz2g", {}));
  CheckScenarioTable();
  SetConsolePrintSink(previous);
  g_ScenarioTable = saved;
  EXPECT_EQ(cut,
            "The scenario table of \"map.txt\" has no zone \"bz1g\", \"bz2g\", where exits of its zones lead: the "
            "text is cut or damaged\n");
  EXPECT_EQ(logged, "");
}

// Every start in one process reads the scenario texts again (the pixel
// tests, the benchmarks): the second start finds the sample whole, as the
// first does.
TEST(ScenarioCheckTest, TheSampleStartedTwiceInOneProcessIsWhole) {
  CString logged;
  const ConsolePrintSink previous = SetConsolePrintSink([&](const CString& text) { logged += text; });
  for (int start = 1; start <= 2; ++start) {
    // Cleared for each start, so a complaint is charged to the start that made it.
    logged.clear();
    EXPECT_EQ(RunSampleGame({"-ticks_2"}, [](std::uint32_t) {}), 0) << "start " << start;
    // Both warnings of the check begin with these words, so one search rules out either.
    EXPECT_EQ(logged.find("The scenario table of"), CString::npos) << "start " << start << ":\n" << logged;
    // The table must hold zones beyond the campaign's as well. Equal numbers would mean that the
    // network games' zones were absent or had been counted as part of the campaign.
    EXPECT_LT(g_ScenarioTable.m_CampaignZoneCount, g_ScenarioTable.m_Zones.size()) << "start " << start;
  }
  SetConsolePrintSink(previous);
}
