// The game as a user runs it: the program in a process of its own, started in
// the sample content's tree.
#include <gtest/gtest.h>

#include <cstdlib>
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

}  // namespace
