/*
 * Checks how paths with backslashes, drive roots and loose letter case turn into native paths. The
 * first two tests look only at path text. The fixture tests build a real tree in a temporary
 * folder, make it the work path, and compare each result with the spelling on disk. The work path
 * is shared state set through free functions, so the fixture sets it before a test and clears it
 * afterwards. The last two tests change the tree between lookups, so a name learned earlier must
 * not outlive a change on disk.
 */
#include "platform/Paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Files.h"
#include "platform/TempFolder.h"

namespace fs = std::filesystem;

TEST(PathTextTest, BackslashesBecomeSlashes) {
  EXPECT_EQ(plat::ResolvePath("maps\\zone1.mob").find('\\'), std::string::npos);
}

// A ".." is refused only as a whole component: "a..b" and "..x\y" pass. "a\..\b" fails although it
// would come out as "b", still inside the folder, because the check does not balance the climbs.
TEST(PathTextTest, ContainedPathsStayBelowTheirFolder) {
  struct Case {
    const char* path;
    bool contained;
  } cases[] = {
      {"Slot 1", true},
      {"saves\\Slot1\\game.sav", true},
      {"a..b", true},
      {"..x\\y", true},
      {"", false},
      {"..", false},
      {"a\\..\\b", false},
      {"a/../b", false},
      {"a\\..", false},
      {"\\root", false},
      {"/etc/passwd", false},
      {"C:\\x", false},
      {"c:x", false},
      {"line\nbreak", false},
      {"tab\t", false},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::IsContainedPath(c.path), c.contained) << c.path;
}

namespace {

// A work folder of its own with a few mixed-case files in it.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty path would select the current folder, so the test stops before the work path is
    // set.
    ASSERT_FALSE(temp_.GetPath().empty());
    plat::SetWorkPath(temp_.GetPath());
    Touch("Maps/Zone1/Terrain.MPR");
    Touch("Config/ai.reg");
  }
  // Puts the work path back to the current folder, so that later tests do not resolve against this
  // test's tree.
  void TearDown() override { plat::SetWorkPath(""); }

  // Creates the file with the standard library in exactly this spelling, bypassing the platform
  // layer, which therefore learns of it only by looking at the disk.
  void Touch(const std::string& relative) {
    fs::path path = temp_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
  std::string At(const std::string& relative) const { return temp_ / relative; }

  plat::TempFolder temp_;
};

}  // namespace

TEST_F(PathsTest, WorkPathIsAbsoluteWithTrailingSlash) {
  EXPECT_EQ(plat::GetWorkPath(), temp_.GetPath());
  // The argument has the wrong case, a backslash and no final slash; the stored path must have all
  // three put right.
  plat::SetWorkPath(temp_ / "maps\\ZONE1");
  EXPECT_EQ(plat::GetWorkPath(), At("Maps/Zone1/"));
  plat::SetWorkPath("");
  EXPECT_EQ(plat::GetWorkPath(), plat::GetCurrentFolder());
  EXPECT_EQ(plat::GetCurrentFolder().back(), '/');
}

TEST_F(PathsTest, ResolvesAgainstTheRealFileSystem) {
  // The path ends in a slash, so the first parent_path() only strips that: "/t/x/" gives "/t/x",
  // and the second gives "/t".
  const std::string parent = fs::path(temp_.GetPath()).parent_path().parent_path().string() + "/";
  struct Case {
    std::string content;
    std::string expected;
  } cases[] = {
      {"maps\\zone1\\terrain.mpr", At("Maps/Zone1/Terrain.MPR")},
      {"MAPS/Zone1\\TERRAIN.mpr", At("Maps/Zone1/Terrain.MPR")},
      {".\\config\\AI.REG", At("Config/ai.reg")},
      {"maps\\\\zone1\\.\\terrain.mpr", At("Maps/Zone1/Terrain.MPR")},
      {"config\\..\\MAPS\\zone1\\..\\Zone1\\terrain.mpr", At("Maps/Zone1/Terrain.MPR")},
      {"maps\\", At("Maps/")},
      {"", temp_.GetPath()},
      // A missing component keeps the rest as written.
      {"maps\\zone1\\New\\Saved.sav", At("Maps/Zone1/New/Saved.sav")},
      {"maps\\Zone2\\x.mob", At("Maps/Zone2/x.mob")},
      {"saves\\current\\", At("saves/current/")},
      // Drive roots map onto the work path.
      {"C:\\maps\\zone1\\terrain.mpr", At("Maps/Zone1/Terrain.MPR")},
      {"d:/CONFIG/ai.reg", At("Config/ai.reg")},
      {"C:\\", temp_.GetPath()},
      {"\\maps\\zone1", At("Maps/Zone1")},
      // The parent of a drive root is the root.
      {"C:\\..\\..\\maps\\zone1", At("Maps/Zone1")},
      {"\\..\\..\\x.txt", At("x.txt")},
      {"c:..\\Config\\ai.reg", At("Config/ai.reg")},
      // A leading ".." climbs above the work path.
      {"..\\x.txt", parent + "x.txt"},
      // Native absolute paths are resolved too.
      {temp_.GetPath() + "maps\\ZONE1\\terrain.mpr", At("Maps/Zone1/Terrain.MPR")},
      {"/", "/"},
      {"/..\\..", "/"},
  };
  // A leading backslash means the root of a drive and lands on the work path, while a leading
  // slash is the native root: "\..\..\x.txt" ends in the work folder, but "/..\.." stays "/".
  for (const Case& c : cases) EXPECT_EQ(plat::ResolvePath(c.content), c.expected) << c.content;
}

TEST_F(PathsTest, ExactSpellingWinsOverCaseVariants) {
  Touch("data/a.txt");
  // The two folders differ only in case, so this needs a case-sensitive file system. 'D' (0x44)
  // sorts before 'd' (0x64), which is why "DATA" finds "Data".
  Touch("Data/b.txt");
  EXPECT_EQ(plat::ResolvePath("data\\a.txt"), At("data/a.txt"));
  EXPECT_EQ(plat::ResolvePath("Data\\b.txt"), At("Data/b.txt"));
  // Without an exact spelling the first variant in byte order is taken.
  EXPECT_EQ(plat::ResolvePath("DATA\\B.TXT"), At("Data/b.txt"));
}

TEST_F(PathsTest, SeesFilesMadeAfterTheFolderWasIndexed) {
  // Looks into the folder first, so the later lookups cannot succeed merely because it is being
  // scanned for the first time.
  ASSERT_EQ(plat::ResolvePath("maps\\ZONE1\\terrain.mpr"), At("Maps/Zone1/Terrain.MPR"));
  // Made behind the layer's back: found by a re-scan on the miss.
  Touch("Maps/Zone1/Late.TXT");
  Touch("Maps/Zone1/Deep/Er.bin");
  EXPECT_EQ(plat::ResolvePath("maps\\zone1\\late.txt"), At("Maps/Zone1/Late.TXT"));
  EXPECT_EQ(plat::ResolvePath("maps\\zone1\\DEEP\\er.BIN"), At("Maps/Zone1/Deep/Er.bin"));
  // Made through the layer.
  ASSERT_TRUE(plat::MakeFolder("MAPS\\zone1\\Saves\\Slot1"));
  ASSERT_TRUE(plat::WriteWholeFile("maps\\zone1\\saves\\slot1\\Game.SAV", "ab", 2));
  EXPECT_EQ(plat::ResolvePath("Maps\\Zone1\\SAVES\\SLOT1\\game.sav"), At("Maps/Zone1/Saves/Slot1/Game.SAV"));
  // Asks the disk itself, to show that the lower-case write went into the existing folders and the
  // file kept its given spelling.
  EXPECT_TRUE(fs::exists(At("Maps/Zone1/Saves/Slot1/Game.SAV")));
}

TEST_F(PathsTest, ForgetsNamesThatWentAway) {
  ASSERT_EQ(plat::ResolvePath("maps\\zone1\\terrain.mpr"), At("Maps/Zone1/Terrain.MPR"));
  fs::rename(At("Maps/Zone1/Terrain.MPR"), At("Maps/Zone1/TERRAIN.mpr"));
  EXPECT_EQ(plat::ResolvePath("maps\\zone1\\terrain.mpr"), At("Maps/Zone1/TERRAIN.mpr"));
  // Renames a parent, which makes the remembered spelling of everything below it stale as well.
  fs::rename(At("Maps"), At("MAPS"));
  EXPECT_EQ(plat::ResolvePath("maps\\zone1\\terrain.mpr"), At("MAPS/Zone1/TERRAIN.mpr"));
  // Through the layer: a rename that only changes the letter case.
  ASSERT_TRUE(plat::RenamePath("maps\\zone1", "maps\\ZONE1"));
  // The new name also matches the old folder when case is ignored, so the rename must use the
  // target's spelling as given and not fold it back to "Zone1".
  EXPECT_EQ(plat::ResolvePath("maps\\zone1\\terrain.mpr"), At("MAPS/ZONE1/TERRAIN.mpr"));
}
