#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "foundation/DataStream.h"
#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "foundation/FileSave.h"
#include "world/SessionServices.h"
#include "foundation/MappedResource.h"
#include "foundation/RegFile.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "tests/world/ServerWorldFixture.h"
#include "objects/MEObjectsLoader.h"
#include "tools/ChunkWriter.h"
#include "platform/Files.h"
#include "platform/Ini.h"
#include "platform/Paths.h"
#include "world/WorldServer.h"

namespace {

// The stone zone of the fixture: one plain and one special stone per file.
class ZoneLoadingTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ASSERT_EQ(world.Create(), 1);
    ASSERT_TRUE(work.MakeStoneZone());
  }
  void TearDown() override { world.Destroy(); }
  static void WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(CServerWorkFolder::WriteFile(path, bytes)) << path;
  }
  // What the game wrote to "log.log" so far.
  static std::string LogText() {
    std::string text;
    plat::ReadWholeFile("log.log", text);
    return text;
  }
  bool IsStatic(int32_t id) { return world.m_StaticObjects.Contains(id) && !world.m_LiveObjects.Contains(id); }
  bool IsLive(int32_t id) { return world.m_LiveObjects.Contains(id) && world.FindObject(id) != nullptr; }

  // The object files set the wind when they are read outside a restore.
  void ForgetWind() { world.SetWind({0, 0, 0}, 0.0f); }
  bool FileWasRead() const { return world.m_WindStrength != 0.0f; }

  CServerWorkFolder work;
  CWorldServer world;
};

// Each kind of file the game reads, with a pipe, a folder, a device or a file
// larger than its format holds in its place: refused at once (a clear error,
// fatal for the game's own content), never a hang or a read without end.
TEST_F(ZoneLoadingTest, EveryKindOfFileRefusesWhatIsNoRegularFileOfItsSize) {
  struct SKind {
    const char* name;
    const char* path;  // where the reader looks
    uint64_t bound;
    std::function<bool()> read;
  } kinds[] = {
      {"zone map", "maps\\bad.mpr", plat::kMaxFileBytes, [] { return CAIMap().Load("maps\\bad.mpr") != 0; }},
      {"object file", "maps\\bad.mob", plat::kMaxFileBytes, [] { return CGameMOBFile().Open("maps\\bad.mob"); }},
      {"AI graph", "maps\\bad.grp", CAIGraph::kMaxBytes,
       [this] {
         CMemorySave graph;
         return world.LoadAIGraph("bad.mpr", "", graph);
       }},
      {"archive", "res\\bad.res", plat::kMaxFileBytes,
       [] { return CMappedResource().OpenResource("res\\bad.res", 0) != 0; }},
      {"keyed file", "res\\bad.reg", plat::kMaxFileBytes, [] { return CRegFile().Open("res\\bad.reg") != 0; }},
      {"settings file", "bad.ini", plat::kMaxIniBytes,
       [] {
         char text[8];
         return plat::ReadProfileSection("Game", text, sizeof(text), "bad.ini") != 0;
       }},
      {"data stream", "bad.dat", plat::kMaxFileBytes,
       [] {
         CFileStream stream;
         stream.Open("bad.dat", "rb", 0);
         return true;
       }},
      {"save block file", "bad.sav", plat::kMaxFileBytes, [] { return CFileSave().Open("bad.sav", CFileSave::kRead); }},
  };
  for (const SKind& kind : kinds) {
    const std::string at = plat::ResolvePath(kind.path);
    const std::function<void()> plant[] = {
        [&] { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); },
        [&] { std::filesystem::create_directory(at); },
        [&] { std::filesystem::create_symlink("/dev/zero", at); },
        [&] {
          std::ofstream(at).close();
          ASSERT_EQ(truncate(at.c_str(), off_t(kind.bound + 1)), 0);  // sparse
        },
    };
    const char* const planted[] = {"pipe", "folder", "device", "oversize"};
    for (int i = 0; i < 4; ++i) {
      std::filesystem::remove_all(at);
      plant[i]();
      plat::ClearPathCache();
      bool read = false;
      CFatalErrorCapture capture;
      try {
        read = kind.read();
      } catch (const SFatalErrorRaised&) {
      } catch (const SFileIOError&) {
      }
      EXPECT_FALSE(read) << kind.name << ": " << planted[i];
    }
    std::filesystem::remove_all(at);
  }
}

TEST_F(ZoneLoadingTest, TheKeepFlagsDecideWhatTheObjectFileMakes) {
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
  EXPECT_TRUE(IsStatic(100)) << "a new zone parks its plain objects";
  EXPECT_TRUE(IsLive(101));
  EXPECT_EQ(world.m_ZoneName, "z1");
  EXPECT_EQ(world.m_ZoneReady, 1);
  EXPECT_EQ(world.m_ZoneInPlay, 1);
  CMapObject* scenery = world.FindObject(100);
  CMapObject* special = world.FindObject(101);

  // The same files again: the scenery stays, special objects are made anew,
  // the AI map is not loaded again.
  special->PlacePosition({99.0f, special->m_Position.y, special->m_Position.z});
  world.m_Diplomacy.Set(1, 2, CDiplomacy::kHostile, 0);
  world.m_AIMap.Cell(20, 20).spare = 77;
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
  EXPECT_EQ(world.FindObject(100), scenery);
  EXPECT_TRUE(IsStatic(100));
  ASSERT_TRUE(IsLive(101));
  EXPECT_EQ(world.FindObject(101)->m_Position.x, 11.0f) << "made again from its record";
  EXPECT_EQ(world.m_AIMap.Cell(20, 20).spare, 77) << "not loaded again";
  EXPECT_EQ(world.m_Diplomacy.Get(1, 2), CDiplomacy::kNeutral);

  // A saved zone over the same file: nothing special is made, the scenery stays.
  CMemorySave graph;
  RecordedServices()->loadingStages.clear();  // the reading pass shows its progress
  ASSERT_EQ(world.LoadZoneContents("zone.mpr", "zone.mob", graph, 1), 1);
  EXPECT_TRUE(RecordedServices()->loadingStages.empty()) << "keeping neither, the file is not read";
  EXPECT_EQ(world.FindObject(100), scenery);
  EXPECT_EQ(world.FindObject(101), nullptr);

  // A saved zone over another file: only its plain objects, parked.
  world.m_Diplomacy.Set(3, 4, CDiplomacy::kHostile, 0);
  ASSERT_EQ(world.LoadZoneContents("zone.mpr", "other.mob", graph, 1), 1);
  EXPECT_FALSE(RecordedServices()->loadingStages.empty());
  EXPECT_EQ(world.FindObject(100), nullptr) << "the other file's scenery replaces the old";
  EXPECT_TRUE(IsStatic(110));
  EXPECT_EQ(world.FindObject(111), nullptr);
  EXPECT_EQ(world.m_Diplomacy.Get(3, 4), CDiplomacy::kNeutral) << "relations come from the save";
  EXPECT_EQ(world.m_KeepPlainObjects, 1);
  EXPECT_EQ(world.m_KeepSpecialObjects, 1);

  // Closing the game keeps the backdrop's scenery only.
  world.CloseGame();
  EXPECT_TRUE(IsStatic(110));
}

TEST_F(ZoneLoadingTest, MissingZoneFilesGiveZeroAndTheGraphComesFromChunkOrFile) {
  EXPECT_EQ(world.NewZone("nothere.mpr", "zone.mob", nullptr), 0);
  EXPECT_EQ(world.NewZone("zone.mpr", "nothere.mob", nullptr), 0);

  // No chunk and no .grp: the zone cannot be built. The box says what the
  // game says; the log line before it names the file looked for.
  ASSERT_TRUE(plat::DeleteFile("maps\\zone.grp"));
  EXPECT_EQ(FatalTextOf([&] { world.NewZone("zone.mpr", "zone.mob", nullptr); }),
            "CWorldServer::LoadMap.\n Can't load AIGraph.\n");
  EXPECT_THAT(LogText(), ::testing::HasSubstr("no AI graph: neither the object file holds one nor \""));
  EXPECT_THAT(LogText(), ::testing::HasSubstr("zone.grp\" can be read"));
  // Zone files a host names are refused instead.
  world.Reset();
  EXPECT_EQ(world.PrepareStaticScenery("zone.mpr", "zone.mob"), -1);

  // An empty graph: the AI map builds it from the map.
  WriteFile("maps\\zone.grp", {});
  world.Reset();
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
  ASSERT_EQ(world.m_AIMap.Graph().Width(), 8);
  EXPECT_EQ(world.m_AIMap.Graph().Color(3, 2, 2), 1) << "coloured by the rebuild";
  CMemorySave built;
  world.m_AIMap.WriteGraph(built);
  EXPECT_EQ(std::vector<uint8_t>(built.GetBuffer(), built.GetBuffer() + built.GetSize()),
            CServerWorkFolder::FlatZoneGraph());

  // Graph data for the zone's map, its first colour marked.
  auto graphBytes = [&](int16_t mark) {
    std::vector<uint8_t> bytes = CServerWorkFolder::FlatZoneGraph();
    bytes[8 + 8 * 16 + 8] = uint8_t(mark);  // layer 0, row 0: edges, representatives, then colours
    return bytes;
  };
  const std::vector<uint8_t> fromFile = graphBytes(3), fromChunk = graphBytes(9);

  // A .grp beside the map.
  WriteFile("maps\\zone.grp", fromFile);
  world.Reset();
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
  EXPECT_EQ(world.m_AIMap.Graph().Color(0, 0, 0), 3);

  // The object file's own chunk wins over the .grp.
  CChunkWriter mob;
  mob.Begin(kMobContentChunk);  // the objects' chunk comes first
  mob.End();
  mob.Data(0x31415926, fromChunk.data(), fromChunk.size());
  ASSERT_TRUE(mob.WriteFile("maps\\zone.mob"));
  world.Reset();
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
  EXPECT_EQ(world.m_AIMap.Graph().Color(0, 0, 0), 9);

  // Graph data that does not fit the map fails the zone, naming the file
  // the graph came from: the object file's chunk, or a cut .grp.
  const std::vector<uint8_t> broken(fromFile.begin(), fromFile.end() - 1);
  CChunkWriter shortMob;
  shortMob.Begin(kMobContentChunk);
  shortMob.End();
  shortMob.Data(0x31415926, broken.data(), broken.size());
  ASSERT_TRUE(shortMob.WriteFile("maps\\zone.mob"));
  world.Reset();
  auto fault = [&] { return FatalTextOf([&] { world.NewZone("zone.mpr", "zone.mob", nullptr); }); };
  EXPECT_EQ(fault(), "CWorldServer::NewZone()\n Can't load map.\n");
  EXPECT_THAT(LogText(), ::testing::MatchesRegex("(.|\n)*the AI graph of \".*zone.mob\" is damaged\n"));
  ASSERT_TRUE(CServerWorkFolder::WriteStoneFile("maps\\zone.mob", 0, 1));
  WriteFile("maps\\zone.grp", broken);
  world.Reset();
  EXPECT_EQ(fault(), "CWorldServer::NewZone()\n Can't load map.\n");
  EXPECT_THAT(LogText(), ::testing::MatchesRegex("(.|\n)*the AI graph of \".*zone.grp\" is damaged\n"));
}

TEST_F(ZoneLoadingTest, LoadMapAddsAnObjectFileOnceAndAMissingOneIsFatal) {
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", nullptr), 1);
  ForgetWind();
  EXPECT_EQ(world.LoadMap("other.mob"), 1);
  EXPECT_TRUE(FileWasRead());
  ForgetWind();
  EXPECT_EQ(world.LoadMap("other.mob"), 1);
  EXPECT_FALSE(FileWasRead()) << "a file is added once";
  EXPECT_TRUE(IsStatic(100));
  EXPECT_TRUE(IsLive(110)) << "a later file's objects stay live";

  // The zone's own object file, missing or damaged: fatal with the file; what
  // is wrong goes to the log line before.
  EXPECT_THAT(FatalTextOf([&] { world.LoadMap("gone.mob"); }),
              ::testing::MatchesRegex("CWorldServer::LoadMapObjects\\(\\)\nUnable to read file \".*gone.mob\"\n"));
  EXPECT_THAT(LogText(), ::testing::MatchesRegex("(.|\n)*The object file \".*gone.mob\": .+\n"));
  ASSERT_TRUE(plat::WriteWholeFile("maps\\junk.mob", "junk", 4));
  EXPECT_THAT(FatalTextOf([&] { world.LoadMap("junk.mob"); }),
              ::testing::MatchesRegex("CWorldServer::LoadMapObjects\nUnable to read file \".*junk.mob\"\n"));
  EXPECT_THAT(LogText(), ::testing::HasSubstr("junk.mob\": its chunk tree is damaged"));

  // An empty one reads as no objects; the console says so, at the default filter.
  ASSERT_TRUE(plat::WriteWholeFile("maps\\empty.mob", "", 0));
  CString logged;
  const ConsolePrintSink previous = SetConsolePrintSink([&](const CString& text) { logged += text; });
  const int32_t filter = g_LogFilterMask;
  g_LogFilterMask = 0;
  int loaded = 0;
  const std::string fatal = FatalTextOf([&] { loaded = world.LoadMap("empty.mob"); });
  g_LogFilterMask = filter;
  SetConsolePrintSink(previous);
  EXPECT_EQ(fatal, "");
  EXPECT_EQ(loaded, 1);
  EXPECT_THAT(logged, ::testing::MatchesRegex("The object file \".*empty.mob\" is empty: the zone has no objects\n"));
}

TEST_F(ZoneLoadingTest, ZoneScriptsAreReadPlainOrScrambled) {
  struct SCase {
    bool scrambled;
    const char* text;
  } cases[] = {{false, "GlobalVars( q : float ) WorldScript( q = 3 Sleep(1) )"},
               {true, "GlobalVars( q : float ) WorldScript( q = 4 Sleep(1) )"}};
  for (const SCase& c : cases) {
    CChunkWriter mob;
    mob.Begin(0xA000);
    if (c.scrambled)
      mob.ScrambledString(0xACCEECCB, 12345, c.text);
    else
      mob.Data(0xACCEECCA, c.text, std::strlen(c.text) + 1);
    mob.End();
    ASSERT_TRUE(mob.WriteFile("maps\\brief.mob"));
    world.LoadZoneScript("brief.mob");
    // The script was reset, compiled the text and ran its first step.
    const CScript& script = world.m_WorldScript;
    EXPECT_EQ(script.GetCompileCounter(), 1);
    EXPECT_EQ(script.GetError().code, 0) << script.FormatError();
    EXPECT_EQ(script.GetThreadCount(), 1u);
    ASSERT_EQ(script.GetGlobals().floatValues.size(), 1u);
    EXPECT_EQ(script.GetGlobals().floatValues[0], c.scrambled ? 4.0f : 3.0f);
  }
  world.LoadZoneScript("zone.mob");
  EXPECT_EQ(world.m_WorldScript.GetCompileCounter(), 1) << "no script chunk compiles an empty text";
  EXPECT_EQ(world.m_WorldScript.GetThreadCount(), 0u);
  EXPECT_TRUE(world.m_WorldScript.GetGlobals().floatValues.empty());
}

TEST_F(ZoneLoadingTest, ExitsAndLoadingMovies) {
  std::vector<SZoneExit> exits(4);
  exits[0].targetZone = "bz2g";
  exits[1].targetZone = "";  // skipped
  exits[2].targetZone = "none";
  exits[2].entrance = -1;  // accepted
  exits[3].targetZone = "bz3g";
  exits[3].entrance = -2;  // skipped and logged, not fatal
  world.SetZoneExits(exits);
  ASSERT_EQ(world.m_ZoneExits.size(), 2u);
  EXPECT_EQ(world.m_ZoneExits[1].targetZone, "none");

  g_ScenarioTable.Clear();
  for (const char* ostel : {"zediv2", "raruv", "vaziveduz", "jigran", "other"}) {
    SScenarioZone zone;
    zone.name = CString("z.") + ostel;
    zone.ostel = ostel;
    g_ScenarioTable.m_Zones.push_back(zone);
  }
  SScenarioZone gz;
  gz.name = "GZ1G";
  gz.ostel = "raruv";
  g_ScenarioTable.m_Zones.push_back(gz);
  struct SCase {
    const char* zone;
    const char* movie;
  } cases[] = {{"z.zediv2", "progres2.bik"}, {"z.raruv", "progres3.bik"}, {"z.vaziveduz", "progres4.bik"},
               {"z.jigran", "progres5.bik"}, {"z.other", "progres.bik"},  {"unknown", "progres.bik"},
               {"gz1g", "progres1.bik"},     {"Bz7G", "progres1.bik"}};
  for (const SCase& c : cases) {
    world.SelectLoadingMovie(c.zone);
    EXPECT_EQ(g_LoadingMovieName, c.movie) << c.zone;
  }
  world.SelectLoadingMovie(nullptr);
  EXPECT_EQ(g_LoadingMovieName, "progres.bik");
  g_ScenarioTable.Clear();
}

TEST_F(ZoneLoadingTest, StaticSceneryFromTheHostTakesPlainNamesOnly) {
  for (const char* bad : {"..\\zone.mob", "c:\\zone.mob", "maps\\..\\zone.mob", "sub\\zone.mob"})
    EXPECT_EQ(world.PrepareStaticScenery("zone.mpr", bad), -1) << bad;
  EXPECT_EQ(world.PrepareStaticScenery("zone.mpr", "gone.mob"), -1);
  ASSERT_EQ(world.PrepareStaticScenery("maps\\zone.mpr", "zone.mob"), 1);
  EXPECT_GT(world.m_StaticPacket.GetSize(), 0u) << "the scenery's creation records";
  EXPECT_EQ(world.m_AllObjects.GetCount(), 0) << "a world that runs no zone keeps none of it";
  EXPECT_EQ(world.m_ZoneName, "");
  EXPECT_EQ(world.PrepareStaticScenery("maps\\zone.mpr", "zone.mob"), 1) << "read again";
}

// A game closed in a zone of its own files leaves no trace of it but the
// backdrop's scenery: not its name either.
TEST_F(ZoneLoadingTest, ClosingAGameForgetsTheZonesName) {
  ASSERT_EQ(world.NewZone("zone.mpr", "zone.mob", "z1"), 1);
  EXPECT_EQ(world.m_ZoneName, "z1");
  world.CloseGame();
  EXPECT_EQ(world.m_ZoneName, "");
  EXPECT_TRUE(IsStatic(100));
}

}  // namespace
