// The game as a user runs it: the program in a process of its own, started in
// the sample content's tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/TempFolder.h"
#include "foundation/GameSettings.h"
#include "tests/RunProgram.h"
#include "tools/SampleContent.h"

namespace {

class SampleGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the main-menu zone: these runs never leave the main menu.
    const std::vector<std::string> menuOnly = {"ZoneMainMenuNew"};
    std::string error;
    ASSERT_TRUE(WriteSampleContent(folder / "game", &error, &menuOnly)) << error;
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) savedConfig = old;
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ASSERT_TRUE(plat::RegCreateKey(g_ProductKeyPath));
  }
  void TearDown() override {
    if (savedConfig.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  }
  SProgramRun RunGame(const std::vector<std::string>& args) {
    return RunProgram("tessaryn", args, folder / "game",
                      {"XDG_CONFIG_HOME=" + folder / "config", "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
  }

  plat::TempFolder folder{"game"};
  std::string savedConfig;
};

TEST_F(SampleGameTest, StartsIntoTheMainMenuZoneAndStepsIt) {
  const SProgramRun run = RunGame({"-ticks_40"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Each tick of an unattended run is one step of the server and the client.
  EXPECT_NE(run.output.find("39 server and 39 client segments run"), std::string::npos) << run.output;
}

TEST_F(SampleGameTest, EachRequiredFileMissingIsFatalAndNamed) {
  const struct {
    const char* file;
    const char* message;
  } cases[] = {
      {"res/SMessBase.reg", "Can't opent message base resource \".\\res\\SMessBase.reg\"."},
      {"res/texts.res", "Unable to open file \".\\res\\texts.res\""},
      {"res/textsLmp.res", "Unable to open file \".\\res\\textsLmp.res\""},
      {"res/music.reg", "Unable to open file \"music.reg\""},
      {"res/sfx.res", "Can't open sound archive \".\\res\\sfx.res\"."},
      {"res/database.res", "Can't open database file \".\\res\\database.res\""},
      {"res/aiinfo.res", "Unable to read file aiinfo.res"},
      {"maps/ZoneMainMenuNew.mpr", "Can't load map \"ZoneMainMenuNew.mpr\"."},
      {"maps/ZoneMainMenuNew.mob", "Can't load map \"ZoneMainMenuNew.mob\"."},
  };

  for (const auto& c : cases) {
    const std::string path = folder / "game/" + c.file, kept = path + ".kept";
    ASSERT_TRUE(plat::RenamePath(path, kept)) << c.file;
    const SProgramRun run = RunGame({"-ticks_5"});
    EXPECT_EQ(run.exitCode, 255) << c.file << "\n" << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << c.file << "\n" << run.output;
    ASSERT_TRUE(plat::RenamePath(kept, path)) << c.file;
  }
  EXPECT_EQ(RunGame({"-ticks_5"}).exitCode, 0) << "every file back in place";
}

// The server world's part of a "state" step's output: the lines after
// `marker` up to the next script line, without the client world's line.
std::string Block(const std::string& output, const std::string& marker) {
  size_t at = output.find(marker);
  if (at == std::string::npos) return "";
  at = output.find('\n', at) + 1;
  std::string block;
  for (size_t end; at < output.size() && output.compare(at, 7, "script ") != 0; at = end + 1) {
    end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    if (output.compare(at, 7, "client ") != 0) block += output.substr(at, end - at + 1);
  }
  return block;
}

// The way a player goes through the game, as far as the game goes yet, by
// an unattended script: the main menu, a new game in the first zone, a save
// and its load giving the same zone, travel to the town, quit.
TEST_F(SampleGameTest, ANewGameIsSavedLoadedAndTravelsToTheTown) {
  std::string error;
  ASSERT_TRUE(WriteSampleContent(folder / "game", &error)) << error;
  const std::string script =
      "// the road\n"
      "5 state\n"
      "5 newgame\n"
      "30 state\n"
      "30 save road1\n"
      "40 load road1\n"
      "70 state\n"
      "70 zone bz1g\n"
      "100 state\n"
      "110 quit 0\n";
  ASSERT_TRUE(plat::WriteWholeFile(folder / "game/road.txt", script.data(), script.size()));
  const SProgramRun run = RunGame({"-ticks_1000", "-script_road.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  EXPECT_EQ(Block(run.output, "script 5: state").rfind("zone  mode 2 kind 4", 0), 0u) << run.output;
  const std::string before = Block(run.output, "script 30: state");
  EXPECT_EQ(before.rfind("zone gz1g mode 1 kind 1 objects 17\n", 0), 0u) << run.output;
  EXPECT_NE(before.find("  201 class 80 at 44.000 30.000"), std::string::npos) << "a beast where the zone puts it";
  EXPECT_NE(before.find("  122 class 93 at 46.000 65.000"), std::string::npos) << "the door, a lever";
  EXPECT_NE(run.output.find("saved road1"), std::string::npos);
  EXPECT_EQ(Block(run.output, "script 70: state"), before) << "the loaded zone is the saved one";
  const std::string town = Block(run.output, "script 100: state");
  EXPECT_EQ(town.rfind("zone bz1g mode 3 kind 1 objects 2\n", 0), 0u) << run.output;
  EXPECT_NE(town.find("  311 class 80 at 16.000 18.000"), std::string::npos) << "the town's elder";
  EXPECT_TRUE(plat::FileExists(folder / "game/saves/current/gz1g.sav")) << "the zone left is kept";
  EXPECT_NE(run.output.find("111 server and"), std::string::npos) << "quit after tick 110";
}

TEST_F(SampleGameTest, AScriptWithABadLineIsRefusedBeforeTheGameStarts) {
  for (const char* bad : {"five state\n", "5 fly\n", "9 state\n5 state\n", "5 save\n"}) {
    ASSERT_TRUE(plat::WriteWholeFile(folder / "game/bad.txt", bad, std::strlen(bad)));
    const SProgramRun run = RunGame({"-ticks_5", "-script_bad.txt"});
    EXPECT_EQ(run.exitCode, 2) << bad;
    EXPECT_NE(run.output.find("bad.txt line"), std::string::npos) << run.output;
  }
  EXPECT_EQ(RunGame({"-ticks_5", "-script_missing.txt"}).exitCode, 2);
}

}  // namespace
