// The game as a user runs it: the program in a process of its own, started in
// the sample content's tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Net.h"
#include "platform/Registry.h"
#include "platform/TempFolder.h"
#include "foundation/BaseManager.h"
#include "foundation/GameSettings.h"
#include "foundation/MappedResource.h"
#include "foundation/RegistryKey.h"
#include "tests/RunProgram.h"
#include "tests/shell/SampleRoad.h"
#include "tests/shell/ScreenPictures.h"
#include "tools/ResWriter.h"
#include "tools/SampleContent.h"

namespace {

// The product key in the current settings store, and frames of 320 x 240:
// every frame is drawn, and these runs step hundreds of them in two or three
// processes at once under the sanitizers. Shadows and the border fade as the
// run command installs them.
bool InstallGame() {
  const std::string general = std::string(g_ProductKeyPath) + "\\General Settings";
  const std::string shadows = std::string(g_ProductKeyPath) + "\\Shadow Settings";
  static const char kResolution[] = "320x240";
  const std::string terrain = std::string(g_ProductKeyPath) + "\\Terrain Settings";
  const uint32_t quality = 1;
  const float fade = 8.0f;
  return plat::RegCreateKey(g_ProductKeyPath) && plat::RegCreateKey(general) &&
         plat::RegSetValue(general, "VideoResolution", plat::kRegString, kResolution, sizeof kResolution) &&
         plat::RegCreateKey(shadows) && plat::RegSetValue(shadows, "ShadowQuality", plat::kRegDword, &quality, 4) &&
         plat::RegCreateKey(terrain) && plat::RegSetValue(terrain, "BorderFogDistance", plat::kRegBinary, &fade, 4);
}

class SampleGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the main-menu zone: these runs never leave the main menu.
    const std::vector<std::string> menuOnly = {"ZoneMainMenuNew"};
    std::string error;
    ASSERT_TRUE(WriteSampleContent(folder / "game", &error, &menuOnly)) << error;
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) savedConfig = old;
    ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    ASSERT_TRUE(InstallGame());
  }
  void TearDown() override {
    if (savedConfig.empty())
      ::unsetenv("XDG_CONFIG_HOME");
    else
      ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
  }
  // `game` names the work folder and the settings store under the test's folder.
  SProgramRun RunGame(const std::vector<std::string>& args, const std::string& game = "game") {
    return RunProgram("tessaryn", args, folder / game,
                      {"XDG_CONFIG_HOME=" + folder / (game == "game" ? "config" : game + "-config"),
                       "SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy"});
  }
  // One change of the content: the file (with `entry`, only that entry of
  // the archive) missing, or holding what `change` makes of its bytes.
  struct SChange {
    const char* file;
    const char* entry = nullptr;
    std::function<std::string(const std::string&)> change = nullptr;  // empty: missing
  };
  // Runs `run` with every change made, in order (several may change one
  // archive); everything is put back afterwards.
  void WithChanges(const std::vector<SChange>& changes, const std::function<void()>& run, size_t from = 0) {
    if (from == changes.size()) return run();
    const SChange& c = changes[from];
    const std::string path = folder / "game/" + c.file, kept = path + ".kept" + std::to_string(from);
    ASSERT_TRUE(plat::RenamePath(path, kept)) << c.file;
    bool written = true;
    if (c.entry) {
      written = WriteArchiveChanged(kept, path, c.entry, c.change);
    } else if (c.change) {
      std::string bytes;
      written = plat::ReadWholeFile(kept, bytes, 1u << 30);
      bytes = c.change(bytes);
      written = written && plat::WriteWholeFile(path, bytes.data(), bytes.size());
    }
    EXPECT_TRUE(written) << c.file << " " << (c.entry ? c.entry : "");
    if (written) WithChanges(changes, run, from + 1);
    if (c.entry || c.change) EXPECT_TRUE(plat::DeleteFile(path)) << c.file;
    ASSERT_TRUE(plat::RenamePath(kept, path)) << c.file;
  }
  // Runs `run` with the file missing; with `entry`, with the archive
  // `file` missing only that entry; with `text`, with the file holding that
  // text. Everything is put back afterwards.
  void WithFileChanged(const char* file, const char* entry, const char* text, const std::function<void()>& run) {
    SChange c{file, entry};
    if (text) c.change = [text](const std::string&) { return std::string(text); };
    WithChanges({c}, run);
  }
  // The archive `from` with the entry missing (`change` empty) or holding
  // what `change` makes of it, written to `to`; false when it has no such
  // entry.
  static bool WriteArchiveChanged(const std::string& from, const std::string& to, const std::string& entry,
                                  const std::function<std::string(const std::string&)>& change) {
    CMappedResource archive;
    if (!archive.OpenResource(from.c_str(), 0)) return false;
    CStringArray names;
    archive.ListEntryNames(names, nullptr);
    CResWriter copy;
    bool found = false;
    for (const std::string& name : names) {
      int size = 0;
      void* data = archive.GetEntry(name.c_str(), &size);
      if (!data) return false;
      if (name != entry)
        copy.Add(name, data, size_t(size));
      else if (change)
        copy.Add(name, change(std::string(static_cast<const char*>(data), size_t(size))));
      found = found || name == entry;
      archive.CloseFile(data);
    }
    return found && copy.WriteFile(to);
  }
  // "host.txt" in the host's folder and "join.txt" in the joiner's, the two
  // games at once.
  void RunHostAndJoiner(SProgramRun& host, SProgramRun& joiner) {
    std::thread hosting([&] { host = RunGame({"-ticks_100000", "-script_host.txt"}, "host"); });
    joiner = RunGame({"-ticks_100000", "-script_join.txt"}, "joiner");
    hosting.join();
  }
  // The sample for a host and a joiner, each with a settings store of its
  // own: no hint opens over the screens the roads wait for.
  void WriteTwoPlayersGames() {
    std::string error;
    for (const char* game : {"host", "joiner"}) {
      ASSERT_TRUE(WriteSampleContent(folder / game, &error)) << error;
      ::setenv("XDG_CONFIG_HOME", (folder / (std::string(game) + "-config")).c_str(), 1);
      ASSERT_TRUE(InstallGame());
      CRegistryKey settings;
      ASSERT_EQ(settings.Create(kRegistryCurrentUser, g_ProductKeyPath), 1);
      ASSERT_EQ(settings.SetInt("Game Specific Settings", "ShowTutorial", 0), 1);
      ASSERT_EQ(settings.SetString("Game Specific Settings", "DebugAccessWord", "Open-Sesame"), 1);
    }
  }
  void WriteScript(const std::string& game, const std::string& name, const std::string& script) {
    ASSERT_TRUE(plat::WriteWholeFile(folder / game + "/" + name, script.data(), script.size()));
  }

  plat::TempFolder folder{"game"};
  std::string savedConfig;
};

TEST_F(SampleGameTest, StartsIntoTheMainMenuZoneAndStepsIt) {
  const SProgramRun run = RunGame({"-ticks_40"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Each tick of an unattended run is one step of the server and the client.
  EXPECT_NE(run.output.find("40 server and 40 client segments run"), std::string::npos) << run.output;
}

// The root's first table block made longer than the root: the width bit of
// a one-byte length flipped, or the top bit of a four-byte one.
std::string FlipFirstTableLength(std::string bytes) {
  const size_t root = (bytes[1] & 1) ? 5 : 2;
  if (bytes[root + 1] & 1)
    bytes[root + 4] = char(bytes[root + 4] ^ 0x80);
  else
    bytes[root + 1] = char(bytes[root + 1] ^ 0x01);
  return bytes;
}
std::string Garbage(const std::string& bytes) { return std::string(bytes.size(), '\x5A'); }
// A change to a file or entry that then holds `text`.
std::function<std::string(const std::string&)> Holding(const char* text) {
  return [text](const std::string&) { return std::string(text); };
}

TEST_F(SampleGameTest, EachRequiredFileMissingIsFatalAndNamed) {
  const struct {
    SChange change;
    const char* message;
  } cases[] = {
      {{"res/SMessBase.reg"}, "Can't opent message base resource \".\\res\\SMessBase.reg\"."},
      {{"res/texts.res"}, "Unable to open file \".\\res\\texts.res\""},
      {{"res/textsLmp.res"}, "Unable to open file \".\\res\\textsLmp.res\""},
      {{"res/music.reg"}, "Unable to open file \".\\res\\music.reg\": "},
      {{"res/music.reg", nullptr, Holding("\xFB\x3E\xAB\x45\x01\x01")},  // a keyed file cut after its header
       "Unable to open file \".\\res\\music.reg\": its section table runs past its end"},
      {{"res/sfx.res"}, "Can't open sound archive \".\\res\\sfx.res\"."},
      {{"res/database.res"}, "Can't open database file \".\\res\\database.res\""},
      {{"res/aiinfo.res"}, "Unable to read file aiinfo.res"},
      {{"maps/ZoneMainMenuNew.mpr"}, "Can't load map \"ZoneMainMenuNew.mpr\"."},
      {{"maps/ZoneMainMenuNew.mob"}, "Can't load map \"ZoneMainMenuNew.mob\"."},
      // The cursor's pictures: the first and the last shape loaded, and one
      // that is there but damaged.
      {{"res/textures.res", "cursor_default.mmp"}, "Can't find cursor picture \"cursor_default.mmp\" in .\\res\\"},
      {{"res/textures.res", "cursor_steal.mmp"}, "Can't find cursor picture \"cursor_steal.mmp\" in .\\res\\"},
      {{"res/textures.res", "cursor_default.mmp", Garbage},
       "Can't load picture to surface.\nCursor picture \"cursor_default.mmp\" in .\\res\\"},
  };

  for (const auto& c : cases)
    WithChanges({c.change}, [&] {
      const SProgramRun run = RunGame({"-ticks_5"});
      const std::string what = std::string(c.change.file) + " " + (c.change.entry ? c.change.entry : "");
      EXPECT_EQ(run.exitCode, 255) << what << "\n" << run.output;
      EXPECT_NE(run.output.find(c.message), std::string::npos) << what << "\n" << run.output;
    });
  EXPECT_EQ(RunGame({"-ticks_5"}).exitCode, 0) << "every file back in place";

  // A zone named on the command line: the message names the file that is missing.
  const struct {
    const char *map, *objects, *missing;
  } zones[] = {{"ZoneMainMenuNew.mpr", "gone.mob", "gone.mob"}, {"gone.mpr", "ZoneMainMenuNew.mob", "gone.mpr"}};
  for (const auto& zone : zones) {
    const SProgramRun run = RunGame({"-ticks_5", zone.objects, zone.map});
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_NE(run.output.find(std::string("Can't load map \"") + zone.missing + "\"."), std::string::npos)
        << run.output;
  }

  // A start script that cannot be read or compiled: the script system's text and line.
  const std::string twice = "WorldScript() \n\nWorldScript()";
  ASSERT_TRUE(plat::MakeFolder(folder / "game/Scripts"));
  ASSERT_TRUE(plat::WriteWholeFile(folder / "game/Scripts/twice.scr", twice.data(), twice.size()));
  const struct {
    const char *script, *message;
  } scripts[] = {{"gone.scr", "Unable to read file \".\\Scripts\\gone.scr\", line 0"},
                 {"twice.scr", "Only one WorldScript() per file allowed, line 3"}};
  for (const auto& script : scripts) {
    const SProgramRun run = RunGame({"-ticks_5", "ZoneMainMenuNew.mob", "ZoneMainMenuNew.mpr", script.script});
    EXPECT_EQ(run.exitCode, 255) << run.output;
    EXPECT_NE(run.output.find(script.message), std::string::npos) << run.output;
  }
}

// A texture, a figure, a sound, a text or a movie that is missing is left
// out, and the game goes on.
TEST_F(SampleGameTest, EachOptionalFileMissingLetsTheGameGoOn) {
  const struct {
    const char* file;
    const char* entry;  // only that entry of the archive is missing
    const char* text;   // the file holds this instead
  } cases[] = {
      {"res/textures.res", "ZoneMainMenuNew000.mmp", nullptr},  // the menu zone's terrain page
      {"res/figures.res", "nask0sky.fig", nullptr},             // the sky's figure
      {"stream/mainmenu.mp3", nullptr, nullptr},                // the menu's music
      {"res/texts.res", "string version_name", nullptr},        // the menu's version caption
      // A start-up movie that is not there.
      {"config/movie.ini", nullptr, "[Start]\nmovies=Intro.bik\n"},
  };
  for (const auto& c : cases)
    WithFileChanged(c.file, c.entry, c.text, [&] {
      const SProgramRun run = RunGame({"-ticks_5"});
      EXPECT_EQ(run.exitCode, 0) << c.file << " " << (c.entry ? c.entry : "") << "\n" << run.output;
      EXPECT_NE(run.output.find("5 server and 5 client segments run"), std::string::npos) << c.file << "\n"
                                                                                          << run.output;
    });
}

// Files the game goes on without, or with in part, missing or damaged a few
// at a time: each is named once with what is wrong on the console, which
// reaches the standard error at the default filters (the server and the
// client world both load the main menu's model).
TEST_F(SampleGameTest, DamagedOrMissingFilesTheGameGoesOnWithAreNamed) {
  auto half = [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); };
  // Cut inside the line of the zone where a new game starts.
  auto cutMap = [](const std::string& map) { return map.substr(0, map.find("#zone gz1g") + 8); };
  // Cut at the line where the town's zone begins: every line left is whole.
  auto cutBeforeTown = [](const std::string& map) { return map.substr(0, map.find("#zone bz1g")); };
  const struct {
    std::vector<SChange> changes;
    std::vector<const char*> named;
  } runs[] = {
      {{{"config/LightsZediv.ini"}, {"camera/MainMenu.cam"}},
       {"The lights of the open zones: ", "LightsZediv.ini: ", "The main menu's camera path: ", "MainMenu.cam: "}},
      {{{"config/LightsZediv.ini", nullptr, Holding("\n")},
        {"camera/MainMenu.cam", nullptr, Holding("")},
        {"maps/ZoneMainMenuNew.mob", nullptr, Holding("")},
        {"res/texts.res", "map.txt", cutMap},
        // Rule databases are read as far as they are whole.
        {"res/database.res", "units.udb", FlipFirstTableLength},
        {"res/database.res", "spells.sdb", Holding("")},
        {"res/database.res", "items.idb", FlipFirstTableLength},
        {"res/database.res", "perks.pdb", half}},
       {"LightsZediv.ini: no colour in a section [sunlight]", "MainMenu.cam: 0 bytes hold no whole key",
        "ZoneMainMenuNew.mob\" is empty: the zone has no objects",
        "The scenario table of \"map.txt\" has no zone \"gz1g\"",
        "The rule database \"units.udb\" of \".\\res\\database.res\" is damaged: ",
        "The rule database \"spells.sdb\" of \".\\res\\database.res\" is empty",
        "The rule database \"items.idb\" of \".\\res\\database.res\" is damaged: ",
        "The rule database \"perks.pdb\" of \".\\res\\database.res\" is damaged: "}},
      {{{"res/texts.res", "map.txt", cutBeforeTown}, {"res/figures.res", "menumodel.bon"}},
       {"The scenario table of \"map.txt\" has no zone \"bz1g\", where exits of its zones lead",
        "Can't find bone file \"menumodel.bon\" for the skeleton of \"menumodel\""}},
  };
  for (const auto& r : runs)
    WithChanges(r.changes, [&] {
      const SProgramRun run = RunGame({"-ticks_5"});
      EXPECT_EQ(run.exitCode, 0) << r.changes[0].file << "\n" << run.output;
      EXPECT_NE(run.output.find("5 server and 5 client segments run"), std::string::npos) << run.output;
      for (const char* line : r.named) {
        const size_t at = run.output.find(line);
        EXPECT_NE(at, std::string::npos) << line << "\n" << run.output;
        if (at != std::string::npos)
          EXPECT_EQ(run.output.find(line, at + 1), std::string::npos) << "named twice: " << line << "\n" << run.output;
      }
    });
}

// A click on the town's elder once the elder would talk, both in one tick: a
// person busy with an order of its own ignores the click.
std::string ClickElder(int tick) {
  const std::string at = std::to_string(tick), key = std::to_string(NameToKey("elder"));
  return at + " wait talkable " + key + " 240\n" + at + " clickobj " + key + "\n";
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

// The client world's line of the "state" step after `marker`.
std::string ClientLine(const std::string& output, const std::string& marker) {
  const size_t at = output.find(marker);
  if (at == std::string::npos) return "";
  const size_t line = output.find("\nclient ", at);
  if (line == std::string::npos || line > output.find("\nscript ", at)) return "";
  return output.substr(line + 1, output.find('\n', line + 1) - line - 1);
}

// Whether the block lists object `id` within half a metre of (x, y): a unit
// whose AI may turn and step (it notices the heroes) stays near its place.
bool StandsNear(const std::string& block, int id, float x, float y, float within = 0.5f) {
  const std::string line = "  " + std::to_string(id) + " class ";
  const size_t at = block.find(line);
  float ox = 0, oy = 0;
  return at != std::string::npos && std::sscanf(block.c_str() + at + line.size(), "%*d at %f %f", &ox, &oy) == 2 &&
         std::hypot(ox - x, oy - y) < within;
}

// A "hero" line of a state block (the first, or the nth from 0): the hero's
// key, where it stands and its hit points.
struct SHeroLine {
  bool found = false;
  int key = 0;
  float x = 0, y = 0;
  int hp = 0;
  float DistanceTo(float px, float py) const { return std::hypot(x - px, y - py); }
};
SHeroLine HeroLine(const std::string& block, int nth = 0, const std::string& prefix = "hero ") {
  SHeroLine line;
  size_t at = block.rfind(prefix, 0) == 0 ? 0 : block.find("\n" + prefix);
  for (int i = 0; i < nth && at != std::string::npos; ++i) at = block.find("\n" + prefix, at + 1);
  if (at == std::string::npos) return line;
  at = block.find(prefix, at);
  line.found = std::sscanf(block.c_str() + at + prefix.size(), "%d at %f %f %*f hp %d", &line.key, &line.x, &line.y,
                           &line.hp) == 4;
  return line;
}

// The way a player goes through the game, as far as the game goes yet, by
// an unattended script: the main menu, a new game in the first zone, a save
// and its load giving the same zone, the hero's walk on an order to where a
// beast of the zone comes upon it and fights, travel to the town, quit.
TEST_F(SampleGameTest, ANewGameIsSavedLoadedAndTravelsToTheTown) {
  std::string error;
  ASSERT_TRUE(WriteSampleContent(folder / "game", &error)) << error;
  const std::string script =
      "// the road, the same in every run\n"
      "5 state\n"
      "5 seed 25\n"
      "5 newgame\n"
      "30 state\n"
      "30 save road1\n"
      "40 load road1\n"
      "41 state\n"
      "45 order 40 34\n"
      "140 state\n"
      "400 state\n"
      "1600 state\n"
      "1650 state\n"
      "1700 state\n"
      "1750 state\n"
      "1800 state\n"
      "1810 zone bz1g\n"
      "1840 state\n"
      "1840 screenshot town.bmp\n"
      "1850 quit 0\n";
  ASSERT_TRUE(plat::WriteWholeFile(folder / "game/road.txt", script.data(), script.size()));
  const SProgramRun run = RunGame({"-ticks_2000", "-script_road.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  EXPECT_EQ(Block(run.output, "script 5: state").rfind("zone  mode 2 kind 4", 0), 0u) << run.output;
  const std::string before = Block(run.output, "script 30: state");
  EXPECT_EQ(before.rfind("zone gz1g mode 1 kind 1 objects 18\n", 0), 0u) << "the zone's and the hero" << run.output;
  // The hunted beast walks its rounds down towards the deploy area.
  EXPECT_TRUE(StandsNear(before, 201, 30, 24, 2)) << "a beast at the near end of its rounds\n" << before;
  EXPECT_NE(before.find("  122 class 93 at 46.000 65.000"), std::string::npos) << "the door, a lever";
  EXPECT_NE(run.output.find("saved road1"), std::string::npos);
  // Read before any step of the loaded zone, so units that walk keep their places.
  EXPECT_EQ(Block(run.output, "script 41: state"), before) << "the loaded zone is the saved one";
  // The zone's calm music starts 90 client steps after the entry and plays
  // for ten seconds of the stream's own time (long enough for the steps
  // between, each drawing a frame), from the sample's stream folder.
  EXPECT_EQ(ClientLine(run.output, "script 140: state").rfind("client in play music mode 1 playing calm", 0), 0u)
      << run.output;
  // The hero walks to the point of its order, where the patrolling beast
  // comes upon it; the hero, which swarms, fights it, and the young beast of
  // the hunt falls there.
  const SHeroLine loaded = HeroLine(Block(run.output, "script 41: state"));
  const SHeroLine walking = HeroLine(Block(run.output, "script 400: state"));
  ASSERT_TRUE(loaded.found && walking.found) << run.output;
  EXPECT_LT(walking.DistanceTo(40, 34) + 2.0f, loaded.DistanceTo(40, 34)) << "on its way";
  auto beastHp = [](const std::string& block) {
    const size_t at = block.find("  201 class ");
    int hp = -1;
    if (at != std::string::npos) std::sscanf(block.c_str() + at, "  201 class %*d at %*f %*f %*f hp %d", &hp);
    return hp;
  };
  const int beastWhole = beastHp(Block(run.output, "script 400: state"));
  int beastLowest = beastWhole;
  for (const char* tick : {"1600", "1650", "1700", "1750", "1800"}) {
    const std::string block = Block(run.output, std::string("script ") + tick + ": state");
    const SHeroLine fought = HeroLine(block);
    ASSERT_TRUE(fought.found) << tick;
    EXPECT_LT(fought.DistanceTo(40, 34), 6.0f) << "arrived by " << tick;
    EXPECT_TRUE(StandsNear(block, 201, fought.x, fought.y, 3.0f)) << "fighting the beast at " << tick;
    beastLowest = std::min(beastLowest, beastHp(block));
  }
  EXPECT_GT(beastWhole, 0);
  EXPECT_EQ(beastLowest, 0) << "killed\n" << run.output;
  const std::string town = Block(run.output, "script 1840: state");
  EXPECT_EQ(town.rfind("zone bz1g mode 3 kind 1 objects 4\n", 0), 0u) << "the town's three and the hero" << run.output;
  EXPECT_TRUE(StandsNear(town, NameToKey("elder"), 16, 18)) << "the town's elder under its name's key\n" << town;
  EXPECT_TRUE(plat::FileExists(folder / "game/saves/current/gz1g.sav")) << "the zone left is kept";
  EXPECT_NE(run.output.find("1852 server and"), std::string::npos)
      << "quit after tick 1850\n"
      << run.output.substr(run.output.size() - std::min<size_t>(run.output.size(), 300));
  // The camera frames the town round the hero, as travel by the map does:
  // the void beyond the zone (the colour at the picture's top right corner,
  // away from the pointer) is its edge, not most of the picture.
  const SFrame shot = ReadScreenshot(folder / "game/town.bmp");
  ASSERT_FALSE(shot.pixels.empty());
  const uint32_t beyond = shot.At(shot.width - 2, 1);
  const auto outside = std::count_if(shot.pixels.begin(), shot.pixels.end(), [&](uint32_t p) { return p == beyond; });
  EXPECT_LT(double(outside), 0.4 * double(shot.pixels.size())) << "the camera looks past the zone's corner";
}

// The town as a player meets it: the elder offers the welcome briefing and
// the workshop; the briefing, skipped with Escape, ends with its rewards in
// the text and is not offered again; the workshop opens the camp with shop 1.
TEST_F(SampleGameTest, TheTownsElderBriefsTheHeroAndOpensTheWorkshop) {
  std::string error;
  ASSERT_TRUE(WriteSampleContent(folder / "game", &error)) << error;
  CRegistryKey settings;
  ASSERT_EQ(settings.Create(kRegistryCurrentUser, g_ProductKeyPath), 1);
  ASSERT_EQ(settings.SetString("Game Specific Settings", "DebugAccessWord", "Open-Sesame"), 1);
  std::string script = ShowMissingContentSteps("OPEN-SESAME") +
                       "5 seed 25\n"
                       "5 newgame\n"
                       "30 zone bz1g\n"
                       "31 wait screen CI3DScreenBase 240\n"
                       "31 wait var b.elder.welcome 1 120\n";
  script += ClickElder(40);
  script +=
      "41 screens\n"
      "42 click 300 452\n"
      "43 key ESCAPE\n"
      "44 key ESCAPE\n"
      "45 screens\n"
      "47 wait var b.elder.welcome 2 120\n"
      "48 screens\n";
  script += ClickElder(50);
  script +=
      "51 screens\n"
      "52 click 300 452\n"
      // The camp's hint for its first mode, once; Escape closes it.
      "53 wait screen CI3DScreenTutorial 240\n"
      "54 key ESCAPE\n"
      "55 wait screen CI3DScreenCamp 240\n"
      "56 quit 0\n";
  WriteScript("game", "town.txt", script);
  const SProgramRun run = RunGame({"-ticks_100000", "-script_town.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(Listed(MissingContent(run.output)), "") << "the sample lacks what the screens asked for";
  const auto town = [&](const char* marker) {
    const std::string stack = Block(run.output, marker);
    const size_t at = stack.find("CI3DScreenBase");
    return at == std::string::npos ? std::string() : stack.substr(at, stack.find('\n', at) - at);
  };
  EXPECT_NE(town("script 41: screens").find("state 1 topics welcome=Welcome to Zediv; constr_1=The workshop; goodbye"),
            std::string::npos)
      << run.output;
  // Escape skips the walk, then the phrases: the text ends with the rewards.
  const std::string ending = town("script 45: screens");
  for (const char* line : {"The Elder: / Welcome to Zediv, traveller.", "into your hands. /",
                           "Experience gained: 100 / Gold received: 50 / Item received: "})
    EXPECT_NE(ending.find(line), std::string::npos) << line << "\n" << ending;
  EXPECT_EQ(town("script 48: screens").rfind("CI3DScreenBase state 0 ", 0), 0u) << run.output;
  EXPECT_NE(town("script 51: screens").find("state 1 topics constr_1=The workshop; goodbye"), std::string::npos)
      << "a heard briefing is not offered again\n"
      << run.output;
}

// The one-process road, as a player goes through the game by its screens:
// the main menu's new game on the easy level; zone1 with the hero selected
// and the arrival save; the hunted beast attacked and the quest won; a quick
// save, a save under a typed name from the escape menu, a walk undone by the
// quick load; out through the exit's box to the global map with its save;
// the camp, where the new game's spare weapon is put on; the town by its
// marker, the elder's briefing skipped with Escape and its workshop, where an
// item is bought; a second typed save; back to the main menu, that save
// loaded there, and the game left through the quit box with the settings'
// files written. Movies and hints are off; the cursor has its thread.
// The hot spots a "screens" line lists after "entries ": each "NAME left top
// right bottom", separated by "; ".
std::vector<std::pair<std::string, SLayoutBox>> EntryBoxes(const std::string& line) {
  std::vector<std::pair<std::string, SLayoutBox>> boxes;
  const size_t from = line.find(" entries ");
  if (from == std::string::npos) return boxes;
  std::string list = line.substr(from + 9);
  for (size_t at = 0; at < list.size();) {
    size_t end = list.find("; ", at);
    if (end == std::string::npos) end = list.size();
    char name[64] = {};
    SLayoutBox box;
    if (std::sscanf(list.substr(at, end - at).c_str(), "%63s %d %d %d %d", name, &box.left, &box.top, &box.right,
                    &box.bottom) == 5)
      boxes.emplace_back(name, box);
    at = end + 2;
  }
  return boxes;
}

// Every picture a road took under `shots`, into the gallery as PREFIX-NAME;
// the pictures by name.
std::map<std::string, SFrame> RoadPictures(const std::string& shots, const std::string& prefix) {
  std::map<std::string, SFrame> pictures;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(shots, error)) {
    if (entry.path().extension() != ".bmp") continue;
    const std::string name = entry.path().stem().string();
    SFrame& frame = pictures[name];
    frame = ReadScreenshot(entry.path().string());
    EXPECT_FALSE(frame.pixels.empty()) << entry.path();
    AddToGallery(frame, prefix + "-" + name);
  }
  return pictures;
}

// Each entry of a menu shows where its hot spot lies: text or a drawn word
// makes sharp steps of brightness there.
void ExpectEntriesDrawn(const SFrame& menu, const std::string& line, const char* what) {
  const auto boxes = EntryBoxes(line);
  EXPECT_FALSE(boxes.empty()) << what << ": no hot spots in " << line;
  for (const auto& [name, box] : boxes) {
    const SPictureMeasure m = Measure(menu, box);
    EXPECT_GE(m.edgeShare, 0.02) << "gallery: " << what << " entry " << name
                                 << " is not drawn where its hot spot lies (" << Describe(m) << ")";
  }
}

// The settings of a road whose pictures are measured: 32-bit colour, and,
// for the gallery that people look at, 800 x 600.
void DrawRoadForPictures() {
  CRegistryKey settings;
  ASSERT_EQ(settings.Create(kRegistryCurrentUser, g_ProductKeyPath), 1);
  if (!GalleryFolder().empty()) ASSERT_EQ(settings.SetString("General Settings", "VideoResolution", "800x600"), 1);
  ASSERT_EQ(settings.SetInt("General Settings", "VideoColorDepthInBits", 32), 1);
}

TEST_F(SampleGameTest, TheRoadFromTheMainMenuThroughZone1TheMapCampAndTownToTheQuitBox) {
  std::string error;
  ASSERT_TRUE(WriteSampleContent(folder / "game", &error)) << error;
  CRegistryKey settings;
  ASSERT_EQ(settings.Create(kRegistryCurrentUser, g_ProductKeyPath), 1);
  ASSERT_EQ(settings.SetInt("General Settings", "Video", 0), 1);
  ASSERT_EQ(settings.SetInt("General Settings", "FPSIndependentCursor", 1), 1);
  ASSERT_EQ(settings.SetInt("Game Specific Settings", "ShowTutorial", 0), 1);
  ASSERT_EQ(settings.SetInt("Game Specific Settings", "Autosave", 1), 1);
  ASSERT_EQ(settings.SetString("Game Specific Settings", "DebugAccessWord", "Open-Sesame"), 1);
  // Points are the layouts' own (the screens' lines give them); the mouse is
  // brought back to the middle after each click in the world, where it
  // scrolls nothing.
  const std::string script = ShowMissingContentSteps("OPEN-SESAME") +
                             "1 wait screen CI3DScreenMainMenu 240\n"
                             "1 seed 25\n"
                             "2 screens\n"
                             "2 screenshot shots/01-main-menu.bmp\n"
                             "3 click 660 160\n"
                             "4 wait screen CI3DLevelMessageBox 240\n"
                             "5 click 375 264\n"
                             "6 screens\n"
                             "6 screenshot shots/02-difficulty.bmp\n"
                             "7 click 300 397\n"
                             "8 wait screen CI3DScreenMission 240\n"
                             "8 wait var q.gz1g.hunt 1 120\n"
                             "8 wait var kit.spare 1 240\n"
                             // The zone's arrival opens the campaign's map.
                             "8 wait var z.gz1g 2 120\n"
                             "8 wait var z.bz1g 2 120\n"
                             "9 screens\n"
                             "10 screenshot shots/03-zone1-new-game.bmp\n"
                             // The unit panel's statistics page of the hero.
                             "11 key F8\n"
                             "12 screenshot shots/04-hero-statistics.bmp\n"
                             "13 key F6\n"
                             // The world held still: as the settings draw it, then twice
                             // without the shadow pass (which stays off: turning it on
                             // would draw what the settings leave out).
                             "14 pause on\n"
                             "16 screenshot shots/shadows-as-set.bmp\n"
                             "16 draw shadows off\n"
                             "17 screenshot shots/05-zone1-without-shadows.bmp\n"
                             "18 screenshot shots/without-shadows-again.bmp\n"
                             "19 pause off\n"
                             // Towards the beast's rounds, until it is on the screen.
                             "30 clickground 22 20\n"
                             "31 move 400 300\n"
                             "31 wait hero 22 20 600\n"
                             "32 clickground 27 23\n"
                             "33 move 400 300\n"
                             "33 wait hero 27 23 600\n"
                             "35 clickobj 201\n"
                             "36 move 400 300\n"
                             "36 wait var q.gz1g.hunt 2 600\n"
                             "37 screens\n"
                             "37 screenshot shots/06-hunt-won.bmp\n"
                             "38 key F5\n"
                             "40 state\n"
                             "41 key ESCAPE\n"
                             "42 wait screen CI3DScreenEscapeMenu 120\n"
                             "43 screens\n"
                             "43 screenshot shots/07-escape-menu.bmp\n"
                             "44 click 400 200\n"
                             "45 wait screen CI3DScreenSaveLoad 120\n"
                             // The stone slides in before it takes input.
                             "90 screens\n"
                             "90 screenshot shots/08-save.bmp\n"
                             "91 type road one\n"
                             "92 screens\n"
                             "93 key ENTER\n"
                             "94 wait screen CI3DScreenMission 120\n"
                             "96 clickground 20 16\n"
                             "97 move 400 300\n"
                             "97 wait hero 20 16 600\n"
                             "98 state\n"
                             "99 key F9\n"
                             "102 state\n"
                             "103 screens\n"
                             "104 clickground 16 12\n"
                             "104 move 400 300\n"
                             "104 wait hero 16 12 600\n"
                             "105 clickground 5 5\n"
                             "105 move 400 300\n"
                             "105 wait screen CI3DScreenMessageBox 600\n"
                             "106 screens\n"
                             "106 screenshot shots/09-leave-box.bmp\n"
                             "107 key ENTER\n"
                             "108 wait screen CI3DScreenGlobalMap 240\n"
                             "109 screens\n"
                             "109 screenshot shots/10-global-map.bmp\n"
                             "110 state\n"
                             // The camp button; the spare weapon, first in the pack, put on.
                             "111 click 61 555\n"
                             "112 wait screen CI3DScreenCamp 240\n"
                             "113 screens\n"
                             "113 screenshot shots/11-camp.bmp\n"
                             "114 click 100 550\n"
                             "115 screens\n"
                             // Back to the map, and on to the town by its marker, the house
                             // the slopes' second exit shows.
                             "116 key ESCAPE\n"
                             "117 wait screen CI3DScreenGlobalMap 240\n"
                             "118 screens\n"
                             "119 click 498 218\n"
                             "120 wait screen CI3DScreenBase 240\n"
                             "120 wait var b.elder.welcome 1 120\n"
                             "122 screenshot shots/12-town.bmp\n" +
                             // The elder: the welcome briefing once the partners stand in place
                             // and its first phrase shows, skipped, then the workshop.
                             ClickElder(130) +
                             "131 screens\n"
                             "131 screenshot shots/13-town-topics.bmp\n"
                             "132 click 300 452\n"
                             "133 wait shows \"state 3\" 60\n"
                             "134 screenshot shots/14-briefing.bmp\n"
                             "134 key ESCAPE\n"
                             "135 screens\n"
                             "135 screenshot shots/15-briefing-skipped.bmp\n"
                             // Enter ends the skipped briefing.
                             "136 key ENTER\n"
                             "137 wait var b.elder.welcome 2 120\n" +
                             ClickElder(140) +
                             "141 screens\n"
                             "142 click 300 452\n"
                             "143 wait screen CI3DScreenCamp 240\n"
                             "144 screens\n"
                             "144 screenshot shots/16-workshop.bmp\n"
                             // The first item of the shop's stock bought.
                             "145 click 100 50\n"
                             "146 screens\n"
                             "147 click 32 470\n"
                             "148 screens\n"
                             "149 key ESCAPE\n"
                             "150 wait screen CI3DScreenBase 240\n"
                             // A save under a typed name, once the screen has slid in.
                             "152 key ESCAPE\n"
                             "153 wait screen CI3DScreenEscapeMenu 240\n"
                             "154 click 400 200\n"
                             "155 wait screen CI3DScreenSaveLoad 240\n"
                             "155 wait shows \"sliding 0\" 60\n"
                             "157 type Road Two\n"
                             "158 screens\n"
                             "158 screenshot shots/17-save-typed.bmp\n"
                             "159 key ENTER\n"
                             "160 wait screen CI3DScreenBase 240\n"
                             "161 screens\n"
                             "161 state\n"
                             // To the main menu through the quit box.
                             "162 key ESCAPE\n"
                             "163 wait screen CI3DScreenEscapeMenu 240\n"
                             "164 click 400 400\n"
                             "165 wait screen CI3DScreenMessageBox 240\n"
                             "166 screens\n"
                             "167 key ENTER\n"
                             "168 wait screen CI3DScreenMainMenu 240\n"
                             "169 screens\n"
                             // The typed save loaded from the main menu: the newest, the first row
                             // (once the screen has slid in).
                             "170 click 660 210\n"
                             "171 wait screen CI3DScreenSaveLoad 240\n"
                             "171 wait shows \"sliding 0\" 60\n"
                             "173 screens\n"
                             "173 screenshot shots/18-load.bmp\n"
                             "174 click 239 120\n"
                             "175 key ENTER\n"
                             "176 wait screen CI3DScreenBase 240\n"
                             "176 wait var b.elder.constr_1 1 120\n"
                             "177 screens\n"
                             "177 state\n" +
                             // What the save kept of the purchase: the workshop again.
                             ClickElder(187) +
                             "188 click 300 452\n"
                             "189 wait screen CI3DScreenCamp 240\n"
                             "190 screens\n"
                             "191 key ESCAPE\n"
                             "192 wait screen CI3DScreenBase 240\n"
                             "193 key ESCAPE\n"
                             "194 wait screen CI3DScreenEscapeMenu 240\n"
                             "195 click 400 400\n"
                             "196 wait screen CI3DScreenMessageBox 240\n"
                             "197 key ENTER\n"
                             "198 wait screen CI3DScreenMainMenu 240\n"
                             // The credits: the first page stands, the second scrolls in.
                             "199 click 660 360\n"
                             "199 wait screen CI3DScreenEndGame 240\n"
                             "230 screenshot shots/19-credits.bmp\n"
                             "360 screenshot shots/20-credits-scrolling.bmp\n"
                             "361 key ESCAPE\n"
                             "362 wait screen CI3DScreenMainMenu 240\n"
                             // Escape, and OK in the quit box, end the program.
                             "369 key ESCAPE\n"
                             "370 wait screen CI3DScreenMessageBox 240\n"
                             "371 screens\n"
                             "371 screenshot shots/21-quit-box.bmp\n"
                             "372 key ENTER\n"
                             "900 quit 9\n";
  WriteScript("game", "road.txt", script);
  DrawRoadForPictures();
  std::filesystem::create_directories(folder / "game/shots");
  // The settings' files the game writes at its end: the key bindings over
  // the sample's (made old here), the tutorial's table anew.
  const std::filesystem::path bindings = folder / "game/config/keyboard.ini";
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24);
  std::filesystem::last_write_time(bindings, old);
  ASSERT_FALSE(plat::FileExists(folder / "game/config/tutorial.ini"));
  const SProgramRun run = RunGame({"-ticks_100000", "-script_road.txt"});
  // The gallery keeps the pictures of a road that failed too.
  std::map<std::string, SFrame> pictures = RoadPictures(folder / "game/shots", "road");
  EXPECT_GT(std::filesystem::last_write_time(bindings), old);
  std::string tutorial;
  EXPECT_TRUE(plat::ReadWholeFile(folder / "game/config/tutorial.ini", tutorial));
  // Each screen's hint is marked as offered once, although none opened
  // (the setting is off): the map's and the two camp modes'.
  for (const char* line : {"global_map 0\n", "camp_weapons 0\n", "camp_item_trade 0\n"})
    EXPECT_NE(tutorial.find(line), std::string::npos) << line << tutorial;
  EXPECT_EQ(Listed(MissingContent(run.output)), "") << "the sample lacks what the screens asked for";
  ASSERT_EQ(run.exitCode, 0) << "the quit box answered, not the script's quit\n" << run.output;
  // The line of the stack's screen of that class after the marker.
  const auto screen = [&](const char* marker, const std::string& name) {
    const std::string stack = Block(run.output, marker);
    const size_t at = stack.find(" " + name + " ");
    return at == std::string::npos ? std::string() : stack.substr(at + 1, stack.find('\n', at) - at - 1);
  };
  const auto screens = [&](const char* tick) { return Block(run.output, std::string("script ") + tick + ": screens"); };
  // The top screen's line without its place: "CLASS about".
  const auto top = [&](const char* tick) {
    const std::string stack = screens(tick);
    const size_t last = stack.rfind("\nscreen ", stack.size() - 2);
    const size_t at = last == std::string::npos ? 0 : last + 1;
    const size_t name = stack.find(' ', stack.find(' ', at) + 1) + 1;
    return stack.substr(name, stack.find('\n', name) - name);
  };
  // Its class alone, for the screens whose description another test reads.
  const auto topClass = [&](const char* tick) {
    const std::string line = top(tick);
    return line.substr(0, line.find(' '));
  };
  // A "state" step's zone, hero and object lines, without what the log
  // channels printed between the steps.
  const auto state = [&](const char* tick) {
    const std::string block = Block(run.output, std::string("script ") + tick + ": state");
    std::string lines;
    for (size_t at = 0, end; at < block.size(); at = end + 1) {
      end = block.find('\n', at);
      if (end == std::string::npos) end = block.size();
      const std::string line = block.substr(at, end - at);
      if (line.rfind("zone ", 0) == 0 || line.rfind("hero ", 0) == 0 || line.rfind("  ", 0) == 0) lines += line + "\n";
    }
    return lines;
  };

  // The main menu, the level's box, zone1.
  EXPECT_EQ(screen("script 2: screens", "CI3DScreenMainMenu")
                .rfind("CI3DScreenMainMenu hovered -1 entries NewGame 560 140 760 180;", 0),
            0u)
      << run.output;
  {
    // The buttons lie where the box's model projects them: an optimised
    // build, or the gallery's larger window, may round a projected edge a
    // pixel or two further.
    const std::string box = screen("script 6: screens", "CI3DLevelMessageBox");
    int ok[4] = {}, cancel[4] = {}, levelX = 0, levelY = 0;
    const size_t at = box.find("title option_difficulty buttons OK ");
    ASSERT_NE(at, std::string::npos) << run.output;
    ASSERT_EQ(
        std::sscanf(box.c_str() + at,
                    "title option_difficulty buttons OK %d %d %d %d Cancel %d %d %d %d level easy easy %d %d", &ok[0],
                    &ok[1], &ok[2], &ok[3], &cancel[0], &cancel[1], &cancel[2], &cancel[3], &levelX, &levelY),
        10)
        << box;
    const int wantOk[4] = {263, 373, 337, 421}, wantCancel[4] = {463, 373, 537, 421};
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(ok[i], wantOk[i], 2) << box;
      EXPECT_NEAR(cancel[i], wantCancel[i], 2) << box;
    }
    EXPECT_NEAR(levelX, 365, 2) << box;
    EXPECT_NEAR(levelY, 254, 2) << box;
  }
  const std::string hero = std::to_string(1000011214);
  EXPECT_EQ(
      screen("script 9: screens", "CI3DScreenMission").rfind("CI3DScreenMission selected " + hero + " pending 0 ", 0),
      0u)
      << "the hero preselected\n"
      << run.output;
  EXPECT_NE(run.output.find("Saved savea"), std::string::npos) << run.output;

  // The beast is dead, the hunt won: the log's last line says so.
  const std::string won = screen("script 37: screens", "CI3DScreenMission");
  EXPECT_NE(won.find(" log Quest completed: The beast of the slopes"), std::string::npos) << run.output;
  const std::string quickSaved = state("40");
  const size_t beast = quickSaved.find("  201 class 80 ");
  ASSERT_NE(beast, std::string::npos) << quickSaved;
  EXPECT_NE(quickSaved.substr(beast, quickSaved.find('\n', beast) - beast).find(" hp 0 "), std::string::npos)
      << quickSaved;
  EXPECT_NE(run.output.find("Saved saveq"), std::string::npos) << run.output;

  // The first typed save.
  EXPECT_NE(screen("script 43: screens", "CI3DScreenEscapeMenu").find("SaveGame 300 180 500 220"), std::string::npos)
      << run.output;
  EXPECT_NE(screen("script 90: screens", "CI3DScreenSaveLoad")
                .find("save sliding 0 selected 0 text - rows save1=The Windy Slopes; saveq=Quick save; savea="),
            std::string::npos)
      << run.output;
  EXPECT_NE(screen("script 92: screens", "CI3DScreenSaveLoad").find(" text road one rows "), std::string::npos)
      << run.output;
  std::string info, shot;
  ASSERT_TRUE(plat::ReadWholeFile(folder / "game/saves/save1/info.sav", info, 4096));
  EXPECT_NE(info.find("road one"), std::string::npos) << "the typed name";
  ASSERT_TRUE(plat::ReadWholeFile(folder / "game/saves/save1/shot.sav", shot, 1 << 20));
  EXPECT_EQ(shot.size(), 98304u) << "256 x 192 pixels of 16 bits";

  // The walk is undone by the quick load: the zone as quick-saved, the hunt
  // still won, the hero selected again.
  EXPECT_NE(state("98"), quickSaved) << "walked away";
  EXPECT_EQ(state("102"), quickSaved) << run.output;
  const std::string loaded = screen("script 103: screens", "CI3DScreenMission");
  EXPECT_EQ(loaded.rfind("CI3DScreenMission selected " + hero + " pending 0 ", 0), 0u) << run.output;
  EXPECT_NE(loaded.find(" log Quest completed: The beast of the slopes"), std::string::npos) << run.output;

  // Out through the exit's box to the global map.
  EXPECT_EQ(screen("script 106: screens", "CI3DScreenMessageBox")
                .rfind("CI3DScreenMessageBox title leave_zone buttons OK ", 0),
            0u)
      << run.output;
  EXPECT_EQ(screen("script 109: screens", "CI3DScreenGlobalMap")
                .rfind("CI3DScreenGlobalMap ostel Zediv party 0.0 0.0 0.0 zones gz1g=2 ", 0),
            0u)
      << "the pass's place, the slopes visited\n"
      << run.output;
  EXPECT_NE(run.output.find("Saved saveb"), std::string::npos) << run.output;
  EXPECT_TRUE(plat::FileExists(folder / "game/saves/saveb/info.sav"));

  // The camp from the map has no workshop: the weapons mode; the hero holds
  // its own sword, the new game's spare one lies in the pack until it is put
  // on beside it.
  EXPECT_EQ(top("113"),
            "CI3DScreenCamp mode 0 shop no hero 0 weapons Iron sword; quick -; party Iron sword; money 0 price 0 "
            "accept 0")
      << run.output;
  EXPECT_EQ(top("115"),
            "CI3DScreenCamp mode 0 shop no hero 0 weapons Iron sword, Iron sword; quick -; party -; money 0 price 0 "
            "accept 0")
      << run.output;
  EXPECT_EQ(topClass("118"), "CI3DScreenGlobalMap") << "the camp left for the map\n" << run.output;
  EXPECT_EQ(top("131").rfind(
                "CI3DScreenBase state 1 topics welcome=Welcome to Zediv; constr_1=The workshop; goodbye=Goodbye", 0),
            0u)
      << run.output;
  const std::string briefed = top("135");
  for (const char* line : {"The Elder: / Welcome to Zediv, traveller.", "into your hands. /",
                           "Experience gained: 100 / Gold received: 50 / Item received: Armour: Iron cap /"})
    EXPECT_NE(briefed.find(line), std::string::npos) << line << "\n" << briefed;
  EXPECT_EQ(top("141").rfind("CI3DScreenBase state 1 topics constr_1=The workshop; goodbye=Goodbye", 0), 0u)
      << run.output;
  // The workshop of shop 1 trades items; the briefing's purse pays for the
  // sword, the first of the stock. The spare sword put on in the camp is
  // still in the hero's hand, the briefing's cap in the pack.
  const std::string shop = top("144");
  EXPECT_EQ(shop.rfind("CI3DScreenCamp mode 4 shop yes hero 0 weapons Iron sword, Iron sword; quick -; party Iron cap; "
                       "money 50 stock Iron sword, ",
                       0),
            0u)
      << shop;
  const std::string picked = top("146");
  EXPECT_NE(picked.find("; buy Iron sword; price 26 accept 1"), std::string::npos) << picked;
  const std::string bought = top("148");
  EXPECT_NE(bought.find(" party Iron cap, Iron sword; money 24 "), std::string::npos) << bought;
  EXPECT_NE(bought.find("; buy -; price 0 accept 0"), std::string::npos) << bought;

  // The second typed name went into a save folder of its own.
  EXPECT_EQ(topClass("158"), "CI3DScreenSaveLoad") << run.output;
  std::string second;
  ASSERT_TRUE(plat::ReadWholeFile(folder / "game/saves/save2/info.sav", second)) << run.output;
  EXPECT_NE(second.find("Road Two"), std::string::npos);
  EXPECT_EQ(topClass("166"), "CI3DScreenMessageBox") << "the quit box over the escape menu\n" << run.output;
  EXPECT_EQ(topClass("169"), "CI3DScreenMainMenu") << run.output;
  EXPECT_EQ(topClass("173"), "CI3DScreenSaveLoad") << "over the main menu\n" << run.output;
  // The saved game comes back in the town with the purchase kept.
  EXPECT_EQ(top("177"), "CI3DScreenBase state 0") << run.output;
  const std::string saved = state("161");
  EXPECT_EQ(saved.rfind("zone bz1g mode 3 kind 1 objects 4\n", 0), 0u) << saved;
  EXPECT_EQ(state("177"), saved) << run.output;
  EXPECT_NE(top("190").find(" party Iron cap, Iron sword; money 24 "), std::string::npos) << run.output;
  EXPECT_EQ(topClass("371"), "CI3DScreenMessageBox") << "the quit box over the main menu\n" << run.output;

  // The gallery: each picture measured for what a player must see.
  ExpectEntriesDrawn(pictures["01-main-menu"], screen("script 2: screens", "CI3DScreenMainMenu"), "main menu");
  ExpectEntriesDrawn(pictures["07-escape-menu"], screen("script 43: screens", "CI3DScreenEscapeMenu"), "escape menu");
  // The zone after a new game is lit: bright enough, and not one flat shade.
  const SPictureMeasure zone = Measure(pictures["03-zone1-new-game"], {200, 120, 600, 480});
  EXPECT_GE(zone.mean, 60) << "gallery: zone1 after a new game is dark (" << Describe(zone) << ")";
  EXPECT_GE(zone.spread, 40) << "gallery: zone1 after a new game is flat (" << Describe(zone) << ")";
  // The town is drawn: no black expanse, a spread of shades.
  const SPictureMeasure town = Measure(pictures["12-town"]);
  EXPECT_LE(town.blackShare, 0.25) << "gallery: the town is mostly black (" << Describe(town) << ")";
  EXPECT_GE(town.spread, 40) << "gallery: the town is flat (" << Describe(town) << ")";
  // The road's zone keeps moving between two frames (a third of the pixels
  // of a paused zone change), more than shadows do: the road only reports
  // the shadow pass's share. Zone1ScreenshotPixelTest measures the shadows
  // on a still zone.
  const int unshadowed = CountDifferent(pictures["shadows-as-set"], pictures["05-zone1-without-shadows"]);
  const int moved = CountDifferent(pictures["05-zone1-without-shadows"], pictures["without-shadows-again"]);
  std::printf("gallery: %d pixels differ without the shadow pass, %d between two frames without it\n", unshadowed,
              moved);
  // The briefing's first phrase in its box under the scene.
  const SPictureMeasure briefing = Measure(pictures["14-briefing"], {165, 426, 635, 570});
  EXPECT_GE(briefing.edgeShare, 0.003) << "gallery: the briefing shows no text (" << Describe(briefing) << ")";
  // The credits: the standing page's text, then the scrolling page well
  // into the upper part of the page's box, not only its top rows at the bottom edge.
  const SPictureMeasure page = Measure(pictures["19-credits"], {10, 150, 790, 450});
  EXPECT_GE(page.edgeShare, 0.003) << "gallery: the credits' first page is not drawn (" << Describe(page) << ")";
  const SPictureMeasure scrolled = Measure(pictures["20-credits-scrolling"], {10, 150, 790, 330});
  EXPECT_GE(scrolled.edgeShare, 0.001) << "gallery: the scrolling credits stay at the bottom edge ("
                                       << Describe(scrolled) << ")";
  EXPECT_EQ(Listed(ClippedTexts(run.output)), "") << "gallery: texts wider or taller than their boxes";
}

// The console of the running game: the settings' access word unlocks the
// debug commands (never echoed), "filter" and script lines then work;
// "autoexec.cfg" runs on a new game and on every load; a refused load says
// why on stderr and in "state", and its box reaches stderr too.
TEST_F(SampleGameTest, TheConsoleUnlocksWithTheSettingsWordAndAutoexecRunsOnNewGamesAndLoads) {
  std::string error;
  ASSERT_TRUE(WriteSampleContent(folder / "game", &error)) << error;
  CRegistryKey settings;
  ASSERT_EQ(settings.Create(kRegistryCurrentUser, g_ProductKeyPath), 1);
  ASSERT_EQ(settings.SetString("Game Specific Settings", "DebugAccessWord", "Open-Sesame"), 1);
  WriteScript("game", "autoexec.cfg", "lastfps\n");
  WriteScript("game", "console.txt",
              "1 console help\n"
              "1 console OPEN-SESAME\n"
              "1 console filter event\n"
              "1 console filter\n"
              "2 console #Add(1, 2)\n"
              "3 newgame\n"
              "20 save s1\n"
              "22 load nosuch\n"
              "24 state\n"
              "26 load s1\n"
              "28 state\n"
              "30 quit 0\n");
  const SProgramRun run = RunGame({"-ticks_40", "-script_console.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::string& out = run.output;
  auto count = [&](const std::string& text) {
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Unknown command"), 1u) << "help is locked before the word\n" << out;
  EXPECT_EQ(count("Activated!"), 1u) << out;
  std::string lower = out;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(lower.find("sesame"), std::string::npos) << "the access word is never echoed\n" << out;
  EXPECT_NE(out.find("AI: off\nEVENT: on\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n3\n"), std::string::npos) << "#Add(1, 2)\n" << out;
  EXPECT_EQ(count("Current FPS:"), 3u) << "autoexec.cfg: the new game and both loads\n" << out;
  const std::string why = "saves\\nosuch\\scenario.sav cannot be read";
  EXPECT_NE(out.find("Game not loaded: " + why), std::string::npos) << out;
  EXPECT_NE(Block(out, "script 24: state").find("load refused: " + why), std::string::npos) << out;
  EXPECT_NE(out.find("Tessaryn: The way is blocked: This zone could not be entered."), std::string::npos) << out;
  EXPECT_NE(out.find("Loaded s1"), std::string::npos) << out;
  EXPECT_EQ(Block(out, "script 28: state").find("load refused"), std::string::npos) << "a load clears it";
}

TEST_F(SampleGameTest, AScriptWithABadLineIsRefusedBeforeTheGameStarts) {
  for (const char* bad : {"five state\n",         "5 fly\n",           "9 state\n5 state\n",  "5 save\n",
                          "5 host 0\n",           "5 host\n",          "5 wait players\n",    "5 wait fly 2\n",
                          "5 wait players 2 0\n", "5 wait play 1 2\n", "5 wait heroes two\n", "5 wait hero 3\n",
                          "5 wait hero 3 nan\n",  "5 seed\n",          "5 seed -1\n",         "5 connect\n",
                          "5 order 3\n",          "5 order 3 x\n",     "5 order nan 2\n",     "5 order 1 2 3\n",
                          "5 flood fly 2\n",      "5 flood chat 0\n",  "5 flood requests\n",  "5 wait dropped x\n",
                          "5 draw units\n",       "5 draw fog off\n",  "5 draw sky dim\n",    "5 pause\n",
                          "5 pause 1\n",          "5 sleep 0\n",       "5 sleep 60001\n"}) {
    ASSERT_TRUE(plat::WriteWholeFile(folder / "game/bad.txt", bad, std::strlen(bad)));
    const SProgramRun run = RunGame({"-ticks_5", "-script_bad.txt"});
    EXPECT_EQ(run.exitCode, 2) << bad;
    EXPECT_NE(run.output.find("bad.txt line"), std::string::npos) << run.output;
  }
  EXPECT_EQ(RunGame({"-ticks_5", "-script_missing.txt"}).exitCode, 2);
}

// The script's input reaches the screens as a player's would: a click on the
// main menu's options (layout units, on a window of 320 x 240), Escape back,
// the credits and Enter to end them, Escape for the quit question, Enter to
// answer it.
TEST_F(SampleGameTest, ScriptedClicksAndKeysDriveTheScreens) {
  WriteScript("game", "input.txt",
              "1 wait screen CI3DScreenMainMenu 240\n"
              "2 click 660 310\n"
              // The options' hint, the first time; Escape closes it.
              "3 wait screen CI3DScreenTutorial 240\n"
              "3 screens\n"
              "3 key ESCAPE\n"
              "3 wait screen CI3DScreenOptions 240\n"
              "4 key ESCAPE\n"
              "5 wait screen CI3DScreenMainMenu 240\n"
              "5 click 660 360\n"
              "5 wait screen CI3DScreenEndGame 240\n"
              "5 screens\n"
              "5 key ENTER\n"
              "5 wait screen CI3DScreenMainMenu 240\n"
              "6 key ESCAPE\n"
              "7 wait screen CI3DScreenMessageBox 240\n"
              "8 screens\n"
              "9 key ENTER\n"
              "30 quit 9\n");
  const SProgramRun run = RunGame({"-ticks_100000", "-script_input.txt"});
  EXPECT_EQ(run.exitCode, 0) << "the quit question answered, not the script's quit\n" << run.output;
  const std::string stack = Block(run.output, "script 8: screens");
  EXPECT_NE(stack.find("screen 0 CI3DScreenMainMenu"), std::string::npos) << stack;
  EXPECT_NE(stack.find("screen 1 CI3DScreenMessageBox"), std::string::npos) << stack;
  EXPECT_NE(Block(run.output, "script 3: screens")
                .find("screen 2 CI3DScreenTutorial options page 1 of 1: Options / Settings\n"),
            std::string::npos)
      << "the options' hint over the options\n"
      << run.output;
  // The credits over the main menu, from the sample's pages.
  EXPECT_NE(Block(run.output, "script 5: screens").find("screen 1 CI3DScreenEndGame credits Titles pages "),
            std::string::npos)
      << run.output;
}

// A new game starts with the camera on the hero, wherever the main menu's
// camera flight had got to: the hero is drawn, a click on it takes, and a
// click on the ground beside it sends it walking there.
TEST_F(SampleGameTest, ANewGameFramesTheHeroAndAGroundClickWalksIt) {
  std::string error;
  ASSERT_TRUE(WriteSampleContent(folder / "game", &error)) << error;
  WriteScript("game", "start.txt",
              "5 seed 25\n"
              "5 newgame\n"
              "30 state\n"
              "31 clickobj 1000011214\n"
              "32 clickground 18 12\n"
              "300 state\n"
              "301 quit 0\n");
  const SProgramRun run = RunGame({"-ticks_100000", "-script_start.txt"});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const SHeroLine start = HeroLine(Block(run.output, "script 30: state"));
  ASSERT_TRUE(start.found && start.key == 1000011214) << run.output;
  EXPECT_LT(start.DistanceTo(14, 14), 0.5f) << "the zone's entrance\n" << run.output;
  EXPECT_EQ(run.output.find("was not drawn"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("is not on the screen"), std::string::npos) << run.output;
  EXPECT_LT(HeroLine(Block(run.output, "script 300: state")).DistanceTo(18, 12), 0.5f) << run.output;
}

// A port no one listens on now, on loopback.
uint16_t FreePort() {
  plat::UdpSocket probe;
  return probe.Open(true, 0) ? probe.GetBoundPort() : 0;
}

// A hosted game on loopback: one process hosts and meets a second in the
// network base zone; the leader names the mission and the host runs it, the
// joiner follows into it over the session's link and its hero enters the
// host's zone; the joiner orders it to a point and the host sees it walk
// there; the host ends the game, the joiner sees it go, and both quit with 0.
// The processes run unpaced, so they meet only at the scripts' waits.
TEST_F(SampleGameTest, OneProcessHostsAndASecondJoinsOnLoopback) {
  std::string error;
  ASSERT_TRUE(WriteSampleContent(folder / "host", &error)) << error;
  ASSERT_TRUE(WriteSampleContent(folder / "joiner", &error)) << error;
  ::setenv("XDG_CONFIG_HOME", (folder / "joiner-config").c_str(), 1);
  ASSERT_TRUE(InstallGame());
  ::setenv("XDG_CONFIG_HOME", (folder / "host-config").c_str(), 1);
  ASSERT_TRUE(InstallGame());
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  WriteScript("host", "host.txt",
              "1 host " + std::to_string(port) +
                  "\n"
                  "1 wait players 2 240\n"
                  "1 wait zone bz1mpg\n"
                  "2 state\n"
                  "3 mission mp1\n"
                  "3 wait mission mp1\n"
                  "4 leave\n"
                  "4 wait zone mp1\n"
                  "10 state\n"
                  "10 wait heroes 2 240\n"
                  "11 state\n"
                  "11 wait hero 18 28 480\n"
                  "12 state\n"
                  // The joiner orders its hero on once it has seen it arrive.
                  "12 wait hero 22 28 480\n"
                  "13 quit 0\n");
  WriteScript("joiner", "join.txt",
              "1 connect " + address +
                  "\n"
                  "1 wait players 2 240\n"
                  "1 wait zone bz1mpg\n"
                  "2 state\n"
                  "2 wait game mp1 240\n"
                  "3 leave\n"
                  "4 wait play 240\n"
                  "5 state\n"
                  "6 order 18 28\n"
                  "6 wait hero 18 28 480\n"
                  "7 state\n"
                  "7 order 22 28\n"
                  "7 wait players 0 600\n"
                  "8 state\n"
                  "9 quit 0\n");

  SProgramRun host, joiner;
  RunHostAndJoiner(host, joiner);

  EXPECT_EQ(joiner.exitCode, 0) << joiner.output;
  EXPECT_EQ(host.exitCode, 0) << host.output;
  EXPECT_NE(host.output.find("hosting on port " + std::to_string(port)), std::string::npos) << host.output;
  for (const SProgramRun* run : {&host, &joiner}) {
    EXPECT_NE(Block(run->output, "script 2: state").find("zone bz1mpg mode 3"), std::string::npos)
        << "both step the base zone\n"
        << run->output;
  }
  // The joiner enters the mission on its own time, so its hero may already
  // stand there when the host first looks: the zone's objects and the host's
  // hero, and at most the joined hero the later steps follow.
  const std::string mission = Block(host.output, "script 10: state");
  const SHeroLine hostFirst = HeroLine(mission, 0), joinedFirst = HeroLine(mission, 1);
  ASSERT_TRUE(hostFirst.found) << mission;
  EXPECT_EQ(mission.rfind(std::string("zone mp1 mode 1 kind 2 objects ") + (joinedFirst.found ? "19" : "18") + "\n", 0),
            0u)
      << "the zone's and the host's hero" << host.output;
  EXPECT_FALSE(HeroLine(mission, 2).found) << mission;
  EXPECT_TRUE(StandsNear(mission, 201, 30, 24, 2)) << "zone1's beast, at the near end of its rounds\n" << mission;
  EXPECT_NE(mission.find(" game mp1 world connected"), std::string::npos) << host.output;

  // The joined hero enters the host's zone beside the host's own, and walks
  // to the point of the joiner's order; the host's hero stays.
  const std::string entered = Block(host.output, "script 11: state");
  EXPECT_EQ(entered.rfind("zone mp1 mode 1 kind 2 objects 19\n", 0), 0u) << host.output;
  const SHeroLine own = HeroLine(entered, 0), joined = HeroLine(entered, 1);
  ASSERT_TRUE(own.found && joined.found) << "two heroes\n" << entered;
  EXPECT_FALSE(HeroLine(entered, 2).found) << entered;
  EXPECT_EQ(hostFirst.key, own.key) << mission;
  if (joinedFirst.found) EXPECT_EQ(joinedFirst.key, joined.key) << mission;
  // The joiner's play begins once its client world shows its hero, so its
  // look just before the order is where the walk starts (the host's own look
  // may come after the order).
  const SHeroLine start = HeroLine(Block(joiner.output, "script 5: state"), 0, "own hero ");
  ASSERT_TRUE(start.found) << "the joiner's hero is shown before it is ordered\n" << joiner.output;
  EXPECT_EQ(start.key, joined.key) << joiner.output;
  const std::string walked = Block(host.output, "script 12: state");
  const SHeroLine ownLater = HeroLine(walked, 0), joinedLater = HeroLine(walked, 1);
  ASSERT_TRUE(ownLater.found && joinedLater.found) << walked;
  EXPECT_EQ(joinedLater.key, joined.key);
  EXPECT_LT(joinedLater.DistanceTo(18, 28), 2.0f) << walked;
  EXPECT_LT(joinedLater.DistanceTo(18, 28) + 5.0f, start.DistanceTo(18, 28)) << "it walked there\n" << joiner.output;
  EXPECT_EQ(ownLater.key, own.key);
  EXPECT_LT(ownLater.DistanceTo(own.x, own.y), 0.5f) << "the host's hero had no order";

  // The joiner's own server world is closed: its client world is the host's,
  // and shows the hero the host made for it.
  const std::string joinedState = Block(joiner.output, "script 5: state");
  EXPECT_NE(joinedState.find("mode 0 kind 0"), std::string::npos) << joiner.output;
  EXPECT_NE(joinedState.find("network joined players 2 game mp1 world connected"), std::string::npos) << joiner.output;
  // The joiner sees its own hero walk: its client world's copy reaches the
  // point of the order.
  const SHeroLine arrived = HeroLine(Block(joiner.output, "script 7: state"), 0, "own hero ");
  ASSERT_TRUE(arrived.found) << joiner.output;
  EXPECT_EQ(arrived.key, joined.key);
  EXPECT_LT(arrived.DistanceTo(18, 28), 2.0f) << joiner.output;
  const std::string left = Block(joiner.output, "script 8: state");
  EXPECT_NE(left.find("network joined players 0"), std::string::npos) << "the host has gone\n" << joiner.output;
  EXPECT_EQ(HeroLine(left, 0, "own hero ").key, joined.key) << joiner.output;

  // Nobody hosts there any more: the joiner gives up waiting and says so.
  WriteScript("joiner", "alone.txt", "1 connect " + address + "\n1 wait players 2 1\n2 quit 0\n");
  const SProgramRun alone = RunGame({"-ticks_100000", "-script_alone.txt"}, "joiner");
  EXPECT_EQ(alone.exitCode, 3) << alone.output;
  EXPECT_NE(alone.output.find("gave up waiting for players 2 1"), std::string::npos) << alone.output;
}

// A host and an honest joiner play on loopback while a third process joins
// and floods the host with thousands of costly requests in one packet and
// with chat lines: the host serves the flooder a bounded
// number of messages a step, drops it within a second naming its address,
// and its hero leaves with it; the joiner stays, its hero walks where it is
// ordered, and all three quit with 0.
TEST_F(SampleGameTest, AHostServesAnHonestJoinerWhileAThirdProcessFloodsIt) {
  std::string error;
  for (const char* game : {"host", "joiner", "flooder"}) {
    ASSERT_TRUE(WriteSampleContent(folder / game, &error)) << error;
    ::setenv("XDG_CONFIG_HOME", (folder / (std::string(game) + "-config")).c_str(), 1);
    ASSERT_TRUE(InstallGame());
  }
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  WriteScript("host", "host.txt",
              "1 console filter net\n"
              "1 host " +
                  std::to_string(port) +
                  "\n"
                  "1 wait players 3 240\n"
                  "1 wait zone bz1mpg\n"
                  "3 mission mp1\n"
                  "3 wait mission mp1\n"
                  "4 leave\n"
                  "4 wait zone mp1\n"
                  "10 wait dropped 1 480\n"
                  "11 wait hero 18 28 480\n"
                  "11 wait heroes 2 240\n"
                  "12 state\n"
                  "13 quit 0\n");
  const std::string joining = "1 connect " + address +
                              "\n"
                              "1 wait players 3 240\n"
                              "1 wait zone bz1mpg\n"
                              "2 wait game mp1 240\n"
                              "3 leave\n"
                              "4 wait play 240\n";
  WriteScript("joiner", "join.txt",
              joining +
                  "6 order 18 28\n"
                  "6 wait players 0 600\n"
                  "7 state\n"
                  "8 quit 0\n");
  WriteScript("flooder", "flood.txt",
              joining +
                  "5 flood requests 2000\n"
                  "5 flood chat 2000\n"
                  "6 wait players 0 600\n"
                  "7 quit 0\n");

  SProgramRun host, flooder;
  std::thread hosting([&] { host = RunGame({"-ticks_100000", "-script_host.txt"}, "host"); });
  std::thread flooding([&] { flooder = RunGame({"-ticks_100000", "-script_flood.txt"}, "flooder"); });
  const SProgramRun joiner = RunGame({"-ticks_100000", "-script_join.txt"}, "joiner");
  hosting.join();
  flooding.join();

  EXPECT_EQ(host.exitCode, 0) << host.output;
  EXPECT_EQ(joiner.exitCode, 0) << joiner.output;
  EXPECT_EQ(flooder.exitCode, 0) << flooder.output;
  // The flooder is dropped for its packets, named by its address; its hero
  // left the zone with it: the host's and the joiner's remain.
  const std::string played = Block(host.output, "script 12: state");
  const size_t drop = played.find(" last Dropping player 0 key ");
  ASSERT_NE(drop, std::string::npos) << played;
  const std::string dropLine = played.substr(drop, played.find('\n', drop) - drop);
  EXPECT_NE(dropLine.find(" (127.0.0.1:"), std::string::npos) << dropLine;
  // Which fault ends it depends on where the flood finds its player: a
  // request out of order, or more than it may be served.
  // Every process's person is "Hero": a later one takes a suffix.
  EXPECT_TRUE(std::regex_search(dropLine, std::regex(", Hero(\\([0-9]+\\))?\\): Serv "))) << "the person named\n"
                                                                                          << dropLine;
  EXPECT_EQ(played.rfind("zone mp1 mode 1 kind 2 ", 0), 0u) << host.output;
  ASSERT_TRUE(HeroLine(played, 0).found && HeroLine(played, 1).found) << played;
  EXPECT_FALSE(HeroLine(played, 2).found) << played;
  EXPECT_TRUE(HeroLine(played, 0).DistanceTo(18, 28) < 2.0f || HeroLine(played, 1).DistanceTo(18, 28) < 2.0f)
      << "the joiner's hero walked where it was ordered\n"
      << played;
  // The host's step stayed bounded: the most messages one player was served
  // in one step, and the reply bytes they queued.
  int most = -1, replies = -1, dropped = -1;
  const size_t costs = played.find("host step most messages ");
  ASSERT_NE(costs, std::string::npos) << played;
  ASSERT_EQ(std::sscanf(played.c_str() + costs, "host step most messages %d reply bytes %d dropped %d", &most, &replies,
                        &dropped),
            3)
      << played;
  EXPECT_GE(most, 1);
  EXPECT_LE(most, 256) << "at most kMaxMessagesPerStep";
  EXPECT_LE(replies, 64767) << "within the link's waiting-byte limit";
  EXPECT_GE(dropped, 1);
  // The joiner stayed in the game to its end.
  const std::string left = Block(joiner.output, "script 7: state");
  EXPECT_NE(left.find("network joined players 0"), std::string::npos) << "the host has gone\n" << joiner.output;
}

// The main menu's "Multiplayer", then a new hero: its name typed, the
// statistics as they start (75 points), the starting equipment as offered;
// the connection screen's port. `face`: a click on a face of the two strips,
// or nothing for the first male face.
std::string MakeHeroSteps(const std::string& portText, const std::string& name, const std::string& face) {
  return ShowMissingContentSteps("OPEN-SESAME") + "1 port " + portText +
         "\n"
         "1 wait screen CI3DScreenMainMenu 480\n"
         "2 click 660 260\n"
         "2 wait screen CI3DScreenChoosePers 240\n"
         "3 click 245 124\n" +
         face +
         "4 screens\n"
         "4 screenshot shots/01-new-hero.bmp\n"
         "5 type " +
         name +
         "\n"
         "6 key ENTER\n"
         "7 screens\n"
         "7 screenshot shots/02-new-hero-skills-and-perks.bmp\n"
         "8 key ENTER\n"
         "9 screens\n"
         "9 screenshot shots/03-heroes.bmp\n";
}

// From tick 10 to 28, the host's hero from the hero list into its town with
// a potion in its pack and 13 gold: the potion and the sword go from the
// hero into the pack in the camp, the game is hosted, and the town's
// workshop buys the sword.
std::string HostIntoTheTownSteps() {
  return "10 click 245 196\n"
         "10 wait screen CI3DScreenCamp 240\n"
         "11 click 750 50\n"
         "11 click 50 50\n"
         "12 screens\n"
         "12 screenshot shots/04-camp-from-the-heroes.bmp\n"
         "13 click 760 475\n"
         "13 wait screen CI3DScreenChoosePers 240\n"
         "14 screens\n"
         "15 key ENTER\n"
         "15 wait screen CI3DScreenConnection 240\n"
         "16 screens\n"
         "16 screenshot shots/05-connection.bmp\n"
         "17 key ENTER\n"
         "17 wait screen CI3DScreenBase 480\n"
         "18 wait players 2 480\n"
         "19 screens\n"
         "19 screenshot shots/06-town-two-faces.bmp\n"
         // The town's workshop buys the sword: a network hero's purse.
         "19 wait var b.elder.constr_1 1 120\n" +
         ClickElder(20) +
         "21 screens\n"
         "21 screenshot shots/07-elder-topics.bmp\n"
         "22 click 300 524\n"
         "22 wait screen CI3DScreenCamp 240\n"
         "23 screens\n"
         "23 screenshot shots/08-workshop.bmp\n"
         "24 click 200 550\n"
         "25 screens\n"
         "26 click 32 470\n"
         "27 screens\n"
         "28 key ESCAPE\n"
         "28 wait screen CI3DScreenBase 240\n";
}

// From tick 10 to 21, the joiner's hero from the hero list into the host's
// town: the host's address typed into the book, its game joined.
std::string JoinerIntoTheTownSteps(const std::string& portText) {
  return "10 key ENTER\n"
         "10 wait screen CI3DScreenConnection 240\n"
         "11 screens\n"
         "11 screenshot shots/04-connection.bmp\n"
         "12 click 356 550\n"
         "13 type 127.0.0.1:" +
         portText +
         "\n"
         "14 key ENTER\n"
         // The host's game, found at the address typed into the book; the row
         // lists the game before the host's own player counts in it.
         "15 wait shows \"Aldric 1/6 ostel 0 at 127.0.0.1:" +
         portText +
         " listed\" 60\n"
         "16 screens\n"
         "16 screenshot shots/05-connection-game-found.bmp\n"
         "17 click 239 144\n"
         "18 screens\n"
         "19 key ENTER\n"
         "19 wait screen CI3DScreenBase 480\n"
         "20 wait players 2 480\n"
         "21 screens\n"
         "21 screenshot shots/06-town-two-faces.bmp\n";
}

// The screen of the stack's `index` in the block of the "screens" step at `tick`.
std::string ScreenLine(const SProgramRun& run, int tick, int index = 0) {
  const std::string block = Block(run.output, "script " + std::to_string(tick) + ": screens");
  const std::string line = "screen " + std::to_string(index) + " ";
  const size_t at = block.rfind(line, 0) == 0 ? 0 : block.find("\n" + line);
  if (at == std::string::npos) return std::string();
  const size_t begin = block.find(line, at);
  return block.substr(begin + line.size(), block.find('\n', begin) - begin - line.size());
}

// A network game as two players meet in it, through the screens alone: each
// goes from the main menu to the hero selection and makes a hero (a hero and
// a heroine), the host re-dresses its hero in the camp to have a potion and
// a sword in its pack, and each goes on to the connection screen; one hosts,
// the other adds the host's address to its address book and joins the game
// it lists. In the host's town each sees both faces; the host sells the
// sword in the town's workshop; a chat line typed on the joiner reaches the
// host's chat window; each clicks the other's face, and on the exchange
// screen the host offers the potion and more gold than it has, which it
// cannot accept; with less gold both accept, and each party holds what it
// had with the goods traded; the joiner gives the potion back, accepting
// first this time; both quit with 0.
TEST_F(SampleGameTest, TwoPlayersMeetInTheTownChatAndTradeThroughTheScreens) {
  ASSERT_NO_FATAL_FAILURE(WriteTwoPlayersGames());
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  const std::string portText = std::to_string(port);
  WriteScript("host", "host.txt",
              MakeHeroSteps(portText, "Aldric", "") + HostIntoTheTownSteps() +
                  "30 wait shows hello 480\n"
                  "31 screens\n"
                  "31 screenshot shots/09-chat.bmp\n"
                  "32 click 716 40\n"
                  "33 screens\n"
                  "34 wait screen CI3DScreenExchange 480\n"
                  "35 screens\n"
                  "35 screenshot shots/10-exchange.bmp\n"
                  "36 click 100 550\n"
                  "37 click 100 358\n"
                  "37 type 99\n"
                  "38 screens\n"
                  "39 click 32 470\n"
                  "40 screens\n"
                  "41 key BACKSPACE\n"
                  "41 key BACKSPACE\n"
                  "41 type 10\n"
                  // The joiner's offer stands once it says so.
                  "42 wait shows \"Brenna: ready\" 120\n"
                  "43 screens\n"
                  "44 click 32 470\n"
                  "45 screens\n"
                  "45 screenshot shots/11-exchange-accepted.bmp\n"
                  "46 wait screen CI3DScreenBase 480\n"
                  "47 screens\n"
                  "47 screenshot shots/12-town-after-the-trade.bmp\n"
                  // The joiner gives back the potion with 4 gold and accepts
                  // first: the host takes them once it sees them accepted.
                  "48 wait shows offer-theirs 600\n"
                  "49 click 716 40\n"
                  "50 wait screen CI3DScreenExchange 480\n"
                  "51 wait shows \"partner money 4 items initqi2item x1 accepted 1\" 120\n"
                  "52 screens\n"
                  "53 click 32 470\n"
                  "54 wait screen CI3DScreenBase 480\n"
                  "55 screens\n"
                  "56 wait players 1 480\n"
                  "57 quit 0\n");
  WriteScript("joiner", "join.txt",
              MakeHeroSteps(portText, "Brenna", "3 click 100 550\n") + JoinerIntoTheTownSteps(portText) +
                  "22 key ENTER\n"
                  "23 type hello host\n"
                  "24 key ENTER\n"
                  "25 screens\n"
                  "25 screenshot shots/07-chat.bmp\n"
                  "26 wait shows offer-theirs 600\n"
                  "27 click 716 40\n"
                  "28 wait screen CI3DScreenExchange 480\n"
                  "29 screens\n"
                  "29 screenshot shots/08-exchange-offered.bmp\n"
                  "30 key ENTER\n"
                  "31 type ready\n"
                  "32 key ENTER\n"
                  "33 wait shows \"accepted 1\" 120\n"
                  "34 screens\n"
                  "34 screenshot shots/09-exchange-accepted.bmp\n"
                  "35 click 32 470\n"
                  "36 wait screen CI3DScreenBase 480\n"
                  "37 screens\n"
                  "38 click 716 40\n"
                  "39 wait screen CI3DScreenExchange 480\n"
                  "40 click 100 550\n"
                  "41 click 100 358\n"
                  "41 type 4\n"
                  // The host's offer as soon as it shows: the host's screen
                  // opening after must not take the acceptance back.
                  "42 wait shows \"partner money 0 items - accepted 0\" 120\n"
                  "43 screens\n"
                  "44 click 32 470\n"
                  "45 wait screen CI3DScreenBase 480\n"
                  "46 screens\n"
                  "47 quit 0\n");

  for (const char* game : {"host", "joiner"}) {
    ::setenv("XDG_CONFIG_HOME", (folder / (std::string(game) + "-config")).c_str(), 1);
    DrawRoadForPictures();
    std::filesystem::create_directories(folder / game + "/shots");
  }
  SProgramRun host, joiner;
  RunHostAndJoiner(host, joiner);
  std::map<std::string, SFrame> hosted = RoadPictures(folder / "host/shots", "host");
  std::map<std::string, SFrame> joined = RoadPictures(folder / "joiner/shots", "joiner");
  EXPECT_EQ(Listed(MissingContent(host.output)), "") << "the sample lacks what the host's screens asked for";
  EXPECT_EQ(Listed(MissingContent(joiner.output)), "") << "the sample lacks what the joiner's screens asked for";
  ASSERT_EQ(host.exitCode, 0) << host.output;
  ASSERT_EQ(joiner.exitCode, 0) << joiner.output;
  EXPECT_EQ(Listed(MissingContent(host.output)), "") << "the host's screens asked for it";
  EXPECT_EQ(Listed(MissingContent(joiner.output)), "") << "the joiner's screens asked for it";
  // The chat lines of a "screens" step's block.
  const auto chat = [](const SProgramRun& run, int tick) {
    const std::string block = Block(run.output, "script " + std::to_string(tick) + ": screens");
    return block.substr(std::min(block.find("chat "), block.size()));
  };

  // One Enter a step of the making: the equipment, then the list.
  EXPECT_EQ(ScreenLine(host, 7, 1).rfind("CI3DScreenChoosePers mode 11 heroes 0 ", 0), 0u) << host.output;
  EXPECT_EQ(ScreenLine(host, 9, 1).rfind("CI3DScreenChoosePers mode 9 heroes 1 selected 0; hero Aldric ", 0), 0u)
      << host.output;
  // The joiner chose the first female face: the heroine's kit and voices.
  EXPECT_NE(ScreenLine(joiner, 4, 1).find("mode 10 heroes 0 selected -1; hero Human Heroine prototype Human Heroine"),
            std::string::npos)
      << joiner.output;
  EXPECT_NE(ScreenLine(joiner, 9, 1).find("; hero Brenna prototype Human Heroine "), std::string::npos)
      << joiner.output;
  // The camp took the host's sword and potion off into the pack.
  EXPECT_NE(ScreenLine(host, 14, 1).find("; weapons -; quick -; "), std::string::npos) << host.output;
  // The joiner's address book found the host's game, named by the host's hero.
  EXPECT_NE(ScreenLine(joiner, 16, 2).find("; row 1 Aldric 1/6 ostel 0 at 127.0.0.1:" + portText + " listed"),
            std::string::npos)
      << joiner.output;
  EXPECT_NE(ScreenLine(joiner, 18, 2).find("rows 2 selected 1 "), std::string::npos) << joiner.output;
  // Both in the host's town, each seeing both faces, its own first.
  EXPECT_EQ(ScreenLine(host, 19),
            "CI3DScreenBase state 0 faces 2: Aldric status 1, Brenna status 1; party money 0 items "
            "initqi2item x1, initwesw1weapon x1;")
      << host.output;
  EXPECT_EQ(ScreenLine(joiner, 21),
            "CI3DScreenBase state 0 faces 2: Brenna status 1, Aldric status 1; party money 0 items -;")
      << joiner.output;
  // The elder opens with the network game's two briefings, each under its title.
  EXPECT_EQ(
      ScreenLine(host, 21).rfind("CI3DScreenBase state 1 topics intro_1k=What the town knows; intro_1q=The hall's "
                                 "task; welcome=Welcome to Zediv; constr_1=The workshop; goodbye=Goodbye ",
                                 0),
      0u)
      << host.output;
  EXPECT_EQ(chat(host, 31), "chat Brenna has joined the game.\nchat Brenna: hello host\n") << host.output;
  EXPECT_NE(chat(joiner, 29).find("chat Aldric offers a trade.\n"), std::string::npos) << joiner.output;
  EXPECT_NE(ScreenLine(host, 33).find("Brenna status 1 offer-ours;"), std::string::npos) << host.output;

  // The town's workshop (the last topic after the briefings) bought the
  // sword: the host's purse for the trade.
  EXPECT_EQ(
      ScreenLine(host, 23).rfind("CI3DScreenCamp mode 4 shop yes hero 0 weapons -; quick -; party Healing potion, "
                                 "Iron sword; money 0 ",
                                 0),
      0u)
      << host.output;
  EXPECT_NE(ScreenLine(host, 25).find("; party Healing potion; money 0 "), std::string::npos) << host.output;
  EXPECT_NE(ScreenLine(host, 25).find(" price -13 accept 1"), std::string::npos) << host.output;
  EXPECT_NE(ScreenLine(host, 27).find("; party Healing potion; money 13 "), std::string::npos) << host.output;

  // The exchange: the potion and 99 gold the host does not have, which it
  // cannot accept; with 10 of its 13 gold it accepts, and so does the joiner.
  EXPECT_EQ(ScreenLine(host, 35),
            "CI3DScreenExchange party money 13 items initqi2item x1; offer money 0 items - accepted 0; partner money 0 "
            "items - accepted 0")
      << host.output;
  EXPECT_NE(ScreenLine(host, 38).find("; offer money 99 items initqi2item x1 accepted 0;"), std::string::npos)
      << host.output;
  EXPECT_NE(ScreenLine(host, 40).find("; offer money 99 items initqi2item x1 accepted 0;"), std::string::npos)
      << "more gold than the party has is not accepted\n"
      << host.output;
  EXPECT_NE(ScreenLine(host, 45).find("; offer money 10 items initqi2item x1 accepted 1;"), std::string::npos)
      << host.output;
  EXPECT_EQ(ScreenLine(joiner, 34),
            "CI3DScreenExchange party money 0 items -; offer money 0 items - accepted 0; partner money 10 items "
            "initqi2item x1 accepted 1")
      << joiner.output;
  // Back in the town, each party changed by the goods traded.
  EXPECT_NE(ScreenLine(host, 47).find("; party money 3 items -;"), std::string::npos) << host.output;
  EXPECT_NE(ScreenLine(joiner, 37).find("; party money 10 items initqi2item x1;"), std::string::npos) << joiner.output;
  // The joiner gives the host the potion back with 4 gold, accepting first:
  // in the town the host holds no player for the joiner, and takes goods of
  // the rules.
  EXPECT_EQ(ScreenLine(joiner, 43),
            "CI3DScreenExchange party money 10 items -; offer money 4 items initqi2item x1 accepted 0; partner money 0 "
            "items - accepted 0")
      << joiner.output;
  EXPECT_NE(ScreenLine(host, 55).find("; party money 7 items initqi2item x1;"), std::string::npos) << host.output;
  EXPECT_NE(ScreenLine(joiner, 46).find("; party money 6 items -;"), std::string::npos) << joiner.output;

  // The gallery: each picture measured for what a player must see.
  // The new hero's perks to choose, in the right column of the perks sheet.
  const SPictureMeasure perks = Measure(hosted["02-new-hero-skills-and-perks"], {422, 135, 540, 230});
  EXPECT_GE(perks.edgeShare, 0.01) << "gallery: no perks to choose for a new hero (" << Describe(perks) << ")";
  const SPictureMeasure town = Measure(hosted["06-town-two-faces"]);
  EXPECT_LE(town.blackShare, 0.25) << "gallery: the town is mostly black (" << Describe(town) << ")";
  EXPECT_GE(town.spread, 40) << "gallery: the town is flat (" << Describe(town) << ")";
  // Each player's face shows that player's hero: the viewer's own face and
  // the other player's are unlike in colour (one hero twice differs only by
  // where the head stands).
  for (auto* pictures : {&hosted, &joined}) {
    const double apart = ColourDistance((*pictures)["06-town-two-faces"], {744, 0, 800, 72}, {688, 0, 744, 72});
    EXPECT_GE(apart, 0.25) << "gallery: the " << (pictures == &hosted ? "host" : "joiner")
                           << "'s town shows one hero in both faces (colour distance " << apart << ")";
  }
  EXPECT_EQ(Listed(ClippedTexts(host.output)), "") << "gallery: the host's texts wider or taller than their boxes";
  EXPECT_EQ(Listed(ClippedTexts(joiner.output)), "") << "gallery: the joiner's texts wider or taller than their boxes";
}

// The two players' trades again and again through the screens, the potion
// and a gold piece going each way in turn and each side accepting first in
// turn, with a pause longer than the link's 150 seconds, after which an
// object's number may come back, before every other trade: every trade
// completes, each party holding what it had with the goods traded. A one-off
// check of many minutes, mostly asleep: it runs only when
// TESSARYN_TRADE_LOOP gives the number of trades
// (TESSARYN_TRADE_LOOP=8 ctest -R TradeAgainAndAgain; TESSARYN_PROGRAM_DIR
// picks the game).
TEST_F(SampleGameTest, TwoPlayersTradeAgainAndAgainWithLongPauses) {
  const char* wanted = std::getenv("TESSARYN_TRADE_LOOP");
  if (!wanted) GTEST_SKIP() << "TESSARYN_TRADE_LOOP gives the number of trades";
  const int trades = std::clamp(std::atoi(wanted), 1, 100);
  ASSERT_NO_FATAL_FAILURE(WriteTwoPlayersGames());
  const uint16_t port = FreePort();
  ASSERT_NE(port, 0);
  const std::string portText = std::to_string(port);
  // A script from tick 30 on, a step a tick.
  struct SScript {
    std::string text;
    int tick = 30;
    void Add(const std::string& step) { text += std::to_string(tick++) + " " + step + "\n"; }
  } host, joiner;
  // The link's lines on the standard error: what a trade that hangs waits for.
  for (SScript* s : {&host, &joiner}) s->Add("console filter net");
  std::vector<int> hostLooks, joinerLooks;
  for (int i = 0; i < trades; ++i) {
    const bool hostGives = i % 2 == 0, giverFirst = i / 2 % 2 == 0;
    SScript& giver = hostGives ? host : joiner;
    SScript& taker = hostGives ? joiner : host;
    for (SScript* s : {&giver, &taker}) {
      s->Add("wait screen CI3DScreenBase 120");
      // Three sleeps of 55 s: 161 s of the session's clock (1024 ms a second).
      if (i % 2 == 1)
        for (int k = 0; k < 3; ++k) s->Add("sleep 55000");
    }
    giver.Add("click 716 40");
    taker.Add("wait shows offer-theirs 180");
    taker.Add("click 716 40");
    for (SScript* s : {&giver, &taker}) s->Add("wait screen CI3DScreenExchange 120");
    giver.Add("click 100 550");
    giver.Add("click 100 358");
    giver.Add("type 1");
    giver.Add("wait shows \"offer money 1 items initqi2item x1 accepted 0\" 120");
    if (giverFirst) {
      giver.Add("wait shows \"partner money 0 items - accepted 0\" 120");
      giver.Add("click 32 470");
      taker.Add("wait shows \"partner money 1 items initqi2item x1 accepted 1\" 120");
      taker.Add("click 32 470");
    } else {
      taker.Add("wait shows \"partner money 1 items initqi2item x1 accepted 0\" 120");
      taker.Add("click 32 470");
      giver.Add("wait shows \"partner money 0 items - accepted 1\" 120");
      giver.Add("click 32 470");
    }
    for (SScript* s : {&giver, &taker}) {
      s->Add("wait screen CI3DScreenBase 120");
      (s == &host ? hostLooks : joinerLooks).push_back(s->tick);
      s->Add("screens");
    }
  }
  joiner.Add("quit 0");
  host.Add("wait players 1 120");
  host.Add("quit 0");
  WriteScript("host", "host.txt", MakeHeroSteps(portText, "Aldric", "") + HostIntoTheTownSteps() + host.text);
  WriteScript("joiner", "join.txt",
              MakeHeroSteps(portText, "Brenna", "3 click 100 550\n") + JoinerIntoTheTownSteps(portText) + joiner.text);
  for (const char* game : {"host", "joiner"}) std::filesystem::create_directories(folder / game + "/shots");
  SProgramRun hostRun, joinerRun;
  RunHostAndJoiner(hostRun, joinerRun);
  // Each trade counts once both towns show its goods moved.
  int completed = 0;
  for (int i = 0; i < trades; ++i) {
    const bool hostGave = i % 2 == 0;
    const std::string hostTown = ScreenLine(hostRun, hostLooks[size_t(i)]);
    const std::string joinerTown = ScreenLine(joinerRun, joinerLooks[size_t(i)]);
    const bool moved = hostTown.find(hostGave ? "; party money 12 items -;"
                                              : "; party money 13 items initqi2item x1;") != std::string::npos &&
                       joinerTown.find(hostGave ? "; party money 1 items initqi2item x1;"
                                                : "; party money 0 items -;") != std::string::npos;
    EXPECT_TRUE(moved) << "trade " << i + 1 << "\nhost: " << hostTown << "\njoiner: " << joinerTown;
    completed += moved ? 1 : 0;
  }
  std::printf("trades completed: %d of %d\n", completed, trades);
  EXPECT_EQ(hostRun.exitCode, 0) << hostRun.output;
  EXPECT_EQ(joinerRun.exitCode, 0) << joinerRun.output;
}
}  // namespace
