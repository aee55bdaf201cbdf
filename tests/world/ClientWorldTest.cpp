/*
 * Exercises the client world with a renderer that has no device: lighting, exits, the object grid
 * and step, server blocks, zone entry, ground prints and picking. The fixture makes a work folder
 * and creates the global server and client worlds for each of its tests. Most tests call the
 * client world directly or give it packets written by hand. The tests that need a host connect the
 * two worlds through the in-process driver, then alternate client steps with dispatching and
 * flushing on the server's half. Settings, print tables, the chat client and the session services
 * are process-wide, so tests that swap one in usually put it back before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "audio/MusicSystem.h"
#include "environment/Terrain.h"
#include "render/Material.h"
#include "audio/SoundManager.h"
#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "objects/AckDatabase.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/StaticObjects.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "net/ChatClient.h"
#include "render/FigureManager.h"
#include "render/Texture.h"
#include "render/Light.h"
#include "rules/Effect.h"
#include "rules/Item.h"
#include "tests/rules/RulesTestWorld.h"
#include "world/NetDriver.h"
#include "render/DXGeometryProcessor.h"
#include "tests/world/ClientWorldFixture.h"
#include "platform/Crt.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"
#include "tools/TerrainWriter.h"

namespace {

// Loads a writer-made terrain of sections x sections whose ground follows
// the function into the client world.
void LoadTerrain(int sections, float maxHeight, std::function<float(float, float)> ground) {
  // The folder and the counter live as long as the process, so successive calls write t0.mpr,
  // t1.mpr and so on. A later terrain therefore does not overwrite a file that an earlier one was
  // loaded from.
  static plat::TempFolder folder("clientterrain");
  static int files = 0;
  CTerrainWriter w;
  w.sectionsX = w.sectionsY = sections;
  w.maxHeight = maxHeight;
  // The writer asks for heights at whole grid points. The function is captured by value because
  // the writer keeps its own callable.
  w.ground = [ground](int x, int y) { return ground(float(x), float(y)); };
  const std::string path = folder / ("t" + std::to_string(files++) + ".mpr");
  // An ASSERT needs a function returning void and leaves just this helper. The calling test is
  // marked as failed but goes on to its next line.
  ASSERT_TRUE(w.WriteFile(path));
  ASSERT_EQ(g_WorldClient.GetTerrain()->Load(path.c_str(), "zediv", 0), 1);
}

// GoogleTest builds a new object for each test, so the fixture member destroys and recreates both
// worlds between tests. Worlds are reached through the globals. The helpers below differ mainly in
// who owns the reference to an object they return.
class ClientWorldTest : public ::testing::Test {
 protected:
  // The fixture's constructor cannot report a failure itself; it leaves ok false when the work
  // folder could not be written. A fatal failure here keeps the test body from running on worlds
  // that were not created.
  void SetUp() override { ASSERT_TRUE(fixture.ok); }

  // A stone of the client world under the key, at a position (special ones are stepped).
  CMapObject* Stone(int32_t key, Vec3 at = {8, 8, 0}, bool special = false) {
    // The stone comes back with one reference taken for the caller. Added passes that reference on
    // to the world; a test that keeps the stone out of the world has to release it itself, as the
    // managed-block test does with its model.
    CMapObject* object = g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeStone, key);
    object->AddRef();
    object->PlacePosition(at);
    // The flag has to be there before AddObject runs, because that call is where a special stone
    // gets its place in the stepped list.
    if (special) object->m_Flags |= kObjSpecial;
    return object;
  }
  CMapObject* Added(int32_t key, Vec3 at = {8, 8, 0}, bool special = false) {
    CMapObject* object = Stone(key, at, special);
    // From here the world holds the reference taken in Stone. The returned pointer is borrowed and
    // good only while the world keeps the object, so a test must not release it as its own.
    g_WorldClient.AddObject(object);
    return object;
  }
  static size_t CellCount(CObjectGrid& grid, int32_t c, int32_t r) { return grid.Cell(c, r).size(); }

  // A stone zone on the server side and this client logged into it over the
  // in-process link; nothing set when a step fails.
  struct SLocalLink {
    // The driver belongs to the server world, the player is the one made for the client on the
    // host's side, and the half is that player's own server part. Tests finish with Detach and
    // Release on the player.
    CLocalNetDriver* driver = nullptr;
    CPlayer* server = nullptr;
    CPlayerServer* half = nullptr;
  };
  SLocalLink ConnectToStoneZone() {
    SLocalLink link;
    // The zone files must exist before NewZone reads them, which the short circuit ensures. On a
    // failure all three pointers are still null, so callers need to test only the half.
    if (!fixture.work.MakeStoneZone() || g_WorldServer.NewZone("zone.mpr", "zone.mob", "zone") != 1) return link;
    link.driver = static_cast<CLocalNetDriver*>(g_WorldServer.m_NetDriver.Get());
    // The client connects first, and the server's player then takes its end from the driver's
    // connection slot. A test that connects again after a lost connection keeps the same order.
    g_WorldClient.ConnectLocal(link.driver);
    link.server = static_cast<CPlayerManager*>(g_WorldServer.GetPlayerManager())->NewPlayer();
    // An empty link is returned rather than the partly filled one, so the driver is not left set
    // beside a null player.
    if (!link.server) return {};
    link.server->SetConnection(link.driver->ConnectionSlot());
    link.half = static_cast<CPlayerServer*>(link.server->GetSpecific());
    return link;
  }

  CClientWorldFixture fixture{false};  // the tests write their own figures
};

}  // namespace

// ---------------------------------------------------------------------------
// Lights

TEST_F(ClientWorldTest, LightSectionsInterpolateFromTheKeyBeforeInFileOrder) {
  // A case is one whole section, the hour looked up after reading it, and the red value expected
  // there. An expected 7 means that the reader left the entry as it was.
  struct SCase {
    const char* file;
    int hour;
    float expected;  // red, x 255
  };
  // Each key fills the hours between the previous key in the file and itself. Between 60 at hour 6
  // and 255 at hour 12, hour 9 gets 157.5. With hour10=100 as the first key the start is entry 0,
  // which still holds 7, so hour 7 gets 7 + 93 * 0.7 = 72.1. After hour04=40, the key hour06=60
  // starts from hour 4 and gives 50 at hour 5.
  const SCase cases[] = {
      {"[s]\nhour00=0,0,0\nhour06=60,60,60\nhour12=255,255,255\n", 3, 30},
      {"[s]\nhour00=0,0,0\nhour06=60,60,60\nhour12=255,255,255\n", 9, 157.5f},
      {"[s]\nhour00=0,0,0\nhour06=60,60,60\nhour12=255,255,255\n", 15, 7},  // untouched after the last key
      {"[s]\nhourxx=90,90,90\n", 0, 90},                                    // no digits: hour 0
      {"[s]\nhour=40,40,40\n", 0, 40},                                      // four characters: hour 0
      {"[s]\nhour10=100,0,0\nhour04=40,0,0\n", 7, 72.1f},                   // from entry 0 as it stood
      {"[s]\nhour10=100,0,0\nhour04=40,0,0\n", 11, 7},                      // a smaller hour interpolates nothing
      {"[s]\nhour10=100,0,0\nhour04=40,0,0\nhour06=60,0,0\n", 5, 50},
      {"[s]\nhour30=255,255,255\nhour-1=255,0,0\n", 0, 7},  // outside 0-23: ignored
      {"[s]\nhour05=9,9\n", 5, 7},                          // fewer than three numbers: ignored
  };
  for (const SCase& c : cases) {
    ASSERT_TRUE(CClientWorkFolder::WriteText("config\\L.ini", c.file));
    SLightTable table;
    // The fill value is neither zero nor a colour used in the sections, so an entry the reader
    // skipped can be told from one it set to black.
    for (auto& entry : table)
      for (float& v : entry) v = 7 / 255.0f;
    ReadLightSection("config\\L.ini", "s", table);
    EXPECT_NEAR(table[c.hour][0] * 255.0f, c.expected, 0.01f) << c.file << " hour " << c.hour;
  }
}

// A lights file that is missing, not a file, empty, cut or damaged is
// refused, naming the file and what is wrong.
TEST_F(ClientWorldTest, AnUnusableLightsFileIsRefusedNamingItsFault) {
  const std::string whole = CClientWorkFolder::kLights;
  // The cuts are counted from the end of the lights text, which closes with "hour00=0,0,255" and a
  // newline. Dropping 5 characters leaves "hour00=0,0", two numbers. Dropping 12 leaves "hou", a
  // key without a value.
  const struct {
    const char* name;
    std::string text;  // "<folder>": a folder in its place
    const char* fault;
  } cases[] = {
      {"missing", "", ""},
      {"folder", "<folder>", ""},
      {"empty", "", "no colour in a section [sunlight]"},
      {"cut in a value", whole.substr(0, whole.size() - 5), "the key \"hour00\" of [sky] is not three numbers"},
      {"cut in a key", whole.substr(0, whole.size() - 12), "the key \"hou\" of [sky] is not three numbers"},
      {"cut before a section", whole.substr(0, whole.find("[sky]")), "no colour in a section [sky]"},
      {"two numbers", "[sunlight]\nhour00=1,2\n[ambient]\nhour00=1,2,3\n[sky]\nhour00=1,2,3\n",
       "the key \"hour00\" of [sunlight] is not three numbers"},
  };
  for (const auto& c : cases) {
    // The case before may have left a folder under this name, which could not be written over as a
    // file. The standard library does not go through the platform layer, so the path is resolved
    // by hand.
    std::filesystem::remove_all(plat::ResolvePath("config\\Lz.ini"));
    if (c.text == "<folder>")
      ASSERT_TRUE(plat::MakeFolder("config\\Lz.ini"));
    else if (std::string(c.name) != "missing")
      ASSERT_TRUE(CClientWorkFolder::WriteText("config\\Lz.ini", c.text));
    // The path was removed behind the platform layer's back, so whatever that layer remembers
    // about it is dropped before the load looks it up again.
    plat::ClearPathCache();
    CString fault;
    EXPECT_EQ(g_WorldClient.LoadLightsConfig("Lz.ini", &fault), 0) << c.name;
    EXPECT_NE(fault.find("Lz.ini"), CString::npos) << c.name << ": " << fault;
    EXPECT_NE(fault.find(c.fault), CString::npos) << c.name << ": " << fault;
  }
  ASSERT_TRUE(CClientWorkFolder::WriteText("config\\Lz.ini", whole));
  // The text starts out non-empty to show that a successful load clears it. A caller can reuse one
  // string for several loads without reading an old fault.
  CString fault = "x";
  EXPECT_EQ(g_WorldClient.LoadLightsConfig("Lz.ini", &fault), 1);
  EXPECT_EQ(fault, "");

  // Without them, or with a section of no colours, the client world is
  // made all the same and the console names the file and its fault.
  for (const char* text : {static_cast<const char*>(nullptr), "[sunlight]\n[ambient]\nhour00=1,2,3\n"}) {
    if (text)
      ASSERT_TRUE(CClientWorkFolder::WriteText("config\\LightsZediv.ini", text));
    else
      ASSERT_TRUE(plat::DeleteFile("config\\LightsZediv.ini"));
    // The console output is collected while the world is created a second time over the existing
    // one. The old sink goes back before the expectations, so their own output is not captured by
    // a lambda that refers to a local string.
    CString logged;
    const ConsolePrintSink previous = SetConsolePrintSink([&](const CString& line) { logged += line; });
    const std::string fatal = FatalTextOf([] { g_WorldClient.Create(); });
    SetConsolePrintSink(previous);
    EXPECT_EQ(fatal, "");
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // logged text begins with the phrase.
    EXPECT_EQ(logged.rfind("The lights of the open zones: ", 0), 0u) << logged;
    EXPECT_NE(logged.find("LightsZediv.ini"), std::string::npos) << logged;
    EXPECT_NE(logged.find(text ? "no colour in a section [sunlight]" : "LightsZediv.ini: "), std::string::npos)
        << logged;
  }
  // The unbroken file is put back and the world created once more, so the test ends with a client
  // world that has its light tables.
  ASSERT_TRUE(CClientWorkFolder::WriteText("config\\LightsZediv.ini", whole));
  g_WorldClient.Create();
}

// The tables rise by 0.01 an hour, so an interpolated value shows which two records it came from.
// The last three arguments are the fog start by day, the fog start by night and the far clip
// distance, here 100, 20 and 300.
TEST_F(ClientWorldTest, DayLightFollowsTheHour) {
  SLightTable sun = {}, ambient = {}, sky = {};
  for (int h = 0; h < 24; ++h) {
    sun[h][0] = float(h) / 100.0f;
    sky[h][2] = float(h) / 100.0f;
  }
  ambient[5][0] = 0.5f;
  auto at = [&](float h, bool cave = false) { return ComputeDayLight(h, cave, sun, ambient, sky, 100, 20, 300); };
  // Between the night's 20 and the day's 100 lie 80 units. A quarter of them gives 20 + 20 = 40 at
  // hour 3, and half of them gives 60 at hour 20.
  EXPECT_FLOAT_EQ(at(3).fogStart, 40) << "a quarter of the way from night to day";
  EXPECT_FLOAT_EQ(at(20).fogStart, 60) << "half way back";
  EXPECT_FLOAT_EQ(at(12).fogStart, 100);
  EXPECT_FLOAT_EQ(at(23).fogStart, 20);
  EXPECT_FLOAT_EQ(at(12).fogEnd, 300);
  // The direction points from the light down to the ground, so the arcsine of its negated z is the
  // height of the light above the horizon in degrees. At midnight it stands at 75 degrees, not
  // below the horizon.
  auto elevation = [&](float h) { return std::asin(-at(h).direction.z) * 180.0f / 3.14159265f; };
  EXPECT_NEAR(elevation(12), 60, 0.01f);
  EXPECT_NEAR(elevation(4), 30, 0.01f);
  EXPECT_NEAR(elevation(20), 30, 0.01f);
  EXPECT_NEAR(elevation(0), 75, 0.01f);
  // Hour 23.5 lies between the last record, 0.23, and the first, 0, which gives 0.115. The tables
  // are read as a ring, with no hole before midnight.
  EXPECT_NEAR(at(23.5f).sun[0], 0.115f, 1e-5f) << "records 23 and 0";
  EXPECT_NEAR(at(23.5f).sky[2], 0.115f, 1e-5f);
  EXPECT_NEAR(at(10).ambient[0], 0.8f * 0.10f, 1e-6f) << "a zero record derives ambient from the sun";
  // Record 6 holds zero and goes into the blend as zero: half of 0.5 is 0.25. Had its ambient been
  // derived from the sun first, 0.8 * 0.06 would have raised the result to 0.274. The derivation
  // therefore applies to a result of zero, not to a single empty record in a blend.
  EXPECT_NEAR(at(5.5f).ambient[0], 0.25f, 1e-6f) << "blended from record 5 to 6";
  // Hour 13 would give a sun of 0.13 outside. In a cave the hour does not matter: the first sun
  // record holds, fog starts at the day distance, and the light falls at 45 degrees, z being minus
  // the square root of one half.
  const SDayLight cave = at(13, true);
  EXPECT_EQ(cave.sun[0], 0.0f) << "a cave takes the first records";
  EXPECT_FLOAT_EQ(cave.fogStart, 100);
  EXPECT_FLOAT_EQ(cave.direction.z, -0.70710677f);
  EXPECT_EQ(at(13, true).sun[0], at(2, true).sun[0]);
}

TEST_F(ClientWorldTest, TheSkyComesFromItsFigureFileAndTakesTheHoursColours) {
  // The sky is made again because its figure is looked up during CreateSky. The missing figure is
  // not an error, and the material exists without it.
  g_WorldClient.DestroySky();
  g_WorldClient.CreateSky();
  EXPECT_EQ(g_WorldClient.GetSky().m_Figure, nullptr) << "without nask0sky.fig the sky stays empty";
  EXPECT_NE(g_WorldClient.GetSky().m_Material, nullptr);

  // A dome of one vertex block high above, facing down.
  SFigDesc dome;
  // The fourth vertex lies at height 0, on the horizon, while the first is the top of the dome.
  // The colour checks further down use these two to see full alpha above and none at the edge.
  dome.positions = {{{0, 0, 10}, {5, 0, 8}, {0, 5, 8}, {5, 5, 0}}};
  dome.bounds = {SFigHeaderBounds{}};
  dome.normals.assign(4, {0, 0, -1, 0});
  dome.texCoords.assign(4, {0, 0});
  dome.corners = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  dome.pairs = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  // One triangle is enough to make a figure. The fourth vertex belongs to no triangle but still
  // receives its colour.
  dome.indices = {0, 1, 2};
  CResWriter figures;
  const std::vector<uint8_t> file = BuildFigFile(dome);
  figures.Add("nask0sky.fig", file.data(), file.size());
  ASSERT_TRUE(figures.WriteFile("res/figures.res"));
  // The figure manager opens its archives with the world.
  ASSERT_TRUE(g_WorldClient.GetFigureManager()->OpenArchive("res\\figures.res"));
  // Adding the archive does not change a sky that already exists, so it is destroyed and created
  // again to find the figure.
  g_WorldClient.DestroySky();
  g_WorldClient.CreateSky();
  CSkyFigure* sky = g_WorldClient.GetSky().m_Figure;
  ASSERT_NE(sky, nullptr);
  EXPECT_EQ(sky->GetKey(), -666);
  EXPECT_EQ(sky->GetKind(), 68);
  EXPECT_EQ(sky->GetFlags() & 0x10, 0x10u);

  // Each hour's sky colour reaches the dome's vertices.
  g_WorldClient.m_ClockRate = 1.0f;
  // With a clock rate of 1 and no offset the frame number is the hour itself, so frames 0 and 12
  // stand for midnight and noon.
  g_WorldClient.m_HourOffset = 0;
  for (int32_t hour : {0, 12}) {
    SCOPED_TRACE(hour);
    g_WorldClient.m_FrameNumber = hour;
    g_WorldClient.UpdateLighting();
    // The expected colour is computed from the world's own tables and settings with the same
    // arguments the update needs. The test then compares what reached the vertices, not the light
    // formula, which has its own test.
    const SDayLight light = ComputeDayLight(float(hour), false, g_WorldClient.m_SunTable, g_WorldClient.m_AmbientTable,
                                            g_WorldClient.m_SkyTable, g_GameSettings.m_FogDayStartDistance,
                                            g_GameSettings.m_FogNightStartDistance, g_GameSettings.m_FarClipDistance);
    // Colours are cut down to whole bytes, not rounded, after clamping. The packed form has alpha
    // in the top byte, then red, green and blue.
    auto byte = [](float v) { return uint32_t(std::clamp(v * 255.0f, 0.0f, 255.0f)); };
    const uint32_t rgb = byte(light.sky[0]) << 16 | byte(light.sky[1]) << 8 | byte(light.sky[2]);
    EXPECT_EQ(sky->m_Diffuse[0], 0xFF000000u | rgb);
    EXPECT_EQ(sky->m_Diffuse[3], rgb) << "on the horizon: no glow";
  }
  // Two updates with different hours set the colours once each, counting from the creation of the
  // figure.
  EXPECT_EQ(sky->m_ColourSets, 2);
  // A cave zone's sky stands still.
  g_WorldClient.GetSky().SetTexture("Sky01", false);
  EXPECT_EQ(g_WorldClient.GetSky().m_Rotating, 0);
  g_WorldClient.DestroySky();
}

TEST_F(ClientWorldTest, LightingUpdateFeedsTheRendererAndRelightsOncePerHour) {
  CTerrain* terrain = g_WorldClient.GetTerrain();
  g_WorldClient.CreateSky();
  g_WorldClient.m_ClockRate = 0.5f;  // two frames an hour
  // The hour of the last relight is a static member and outlives the world of an earlier test. A
  // value that is no hour makes the first update below relight whatever ran before.
  CWorldClient::s_LastRelightHour = -1;
  // Creating the world may already have lit the terrain, so the checks count from the present
  // number rather than from zero.
  const int32_t relights = terrain->m_SunLightSets;
  g_WorldClient.m_FrameNumber = 24;  // 12 o'clock
  g_WorldClient.UpdateLighting();
  EXPECT_EQ(g_Visualizator->GetClearColor(), 0xFF000000u) << "the sky file gives hour 0 only";
  EXPECT_NEAR(g_Visualizator->GetLight()->m_Record.diffuse.r, 1.0f, 1e-6f);
  EXPECT_EQ(terrain->m_SunLightSets, relights + 1);
  g_WorldClient.m_FrameNumber = 25;  // 12:30
  g_WorldClient.UpdateLighting();
  EXPECT_EQ(terrain->m_SunLightSets, relights + 1) << "within the hour";
  g_WorldClient.m_FrameNumber = 26;
  g_WorldClient.UpdateLighting();
  EXPECT_EQ(terrain->m_SunLightSets, relights + 2);
  // At half an hour a frame, frame 48 is hour 24, which wraps to 0. Relighting goes by a changed
  // hour, not by a larger one; otherwise the terrain would keep its evening light after midnight.
  g_WorldClient.m_FrameNumber = 48;  // midnight: the day wrapped
  g_WorldClient.UpdateLighting();
  EXPECT_EQ(terrain->m_SunLightSets, relights + 3);
  EXPECT_EQ(CWorldClient::s_LastRelightHour, 0);
  EXPECT_EQ(g_Visualizator->GetClearColor(), 0xFF0000FFu);
  // Frame 60 is hour 30, or 6 in the morning, so a relight would be due. Only the cleared flag
  // holds it back.
  g_Visualizator->m_Flags &= ~CVisualizator::kCreated;
  g_WorldClient.m_FrameNumber = 60;
  g_WorldClient.UpdateLighting();
  EXPECT_EQ(terrain->m_SunLightSets, relights + 3) << "nothing while the renderer is not ready";
}

// The mask has one group of bits for each input, and an unknown value leaves its group empty,
// except for the weather, which falls back to a default bit. The cases mix the groups so that a
// bit put into the wrong one shows.
TEST(SituationMaskTest, CombinesMoveWeatherPlaceAndTime) {
  struct SCase {
    int32_t move;
    const char* lights;
    float hour;
    bool cave;
    int32_t weather;
    int32_t mask;
  };
  // Move modes 0 to 3 give 8, 4, 2 and 1, and mode 4 gives none. The lights name is matched with
  // its case, so "Zediv" sets no bit where "zediv" sets 0x10. Hours from 6 up to but not including
  // 22 set 0x80, the others 0x100. A cave sets 0x400, the open 0x200. Weather 1 sets 0x800,
  // weather 2 sets 0x1000, and both 0 and 7 set 0x2000.
  const SCase cases[] = {
      {1, "raruv", 23, true, 1, 0x4 | 0x20 | 0x100 | 0x400 | 0x800},
      {0, "zediv", 12, false, 2, 0x8 | 0x10 | 0x80 | 0x200 | 0x1000},
      {3, "vaziveduz", 5.99f, false, 0, 0x1 | 0x40 | 0x100 | 0x200 | 0x2000},
      {2, "Zediv", 6, false, 7, 0x2 | 0x80 | 0x200 | 0x2000},
      {4, "other", 22, false, 1, 0x100 | 0x200 | 0x800},
  };
  for (const SCase& c : cases)
    EXPECT_EQ(SituationMask(c.move, c.lights, c.hour, c.cave, c.weather), c.mask) << c.lights << " " << c.hour;
}

// ---------------------------------------------------------------------------
// Exits

TEST(ZoneExitWireTest, RoundTripsInPacketOrderAndRefusesLyingCounts) {
  SZoneExit exit;
  exit.passTime = 1.5f;
  exit.deployArea[0] = 2;
  exit.removeArea[3] = 9;
  exit.targetZone = "zone2";
  exit.entrance = 3;
  exit.viewAngle = 0.25f;
  exit.hasDeployAngle = 1;
  exit.deployAngle = 0.5f;
  exit.areaAngle = 0.75f;
  CMemorySave stream;
  WriteZoneExits(stream, {exit, exit});
  // The stream holds a count of four bytes and then two records. Each is the smallest record plus
  // the five characters of "zone2".
  EXPECT_EQ(stream.GetSize(), 4 + 2 * (SZoneExit::kMinWireSize + 5));
  stream.Seek(stream.GetSize() - 4);
  EXPECT_EQ(stream.Read<float>(), 0.75f) << "the area angle comes last";
  stream.Seek(0);
  std::vector<SZoneExit> read;
  ASSERT_TRUE(ReadZoneExits(stream, read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].targetZone, "zone2");
  EXPECT_EQ(read[1].entrance, 3);
  EXPECT_EQ(read[1].deployAngle, 0.5f);
  EXPECT_EQ(read[1].areaAngle, 0.75f);

  // The two records are intact and only the count in front of them is overwritten. Three asks for
  // one record more than there is, and the largest value would overflow when multiplied by a
  // record size, so the reader has to compare the count with the bytes left before it relies on
  // it.
  for (int32_t count : {3, -1, 0x7FFFFFFF}) {
    CMemorySave lying;
    WriteZoneExits(lying, {exit, exit});
    lying.Seek(0);
    lying.Write<int32_t>(count);
    lying.Seek(0);
    EXPECT_FALSE(ReadZoneExits(lying, read)) << count;
    // The vector still held the two exits of the good read before the first refusal, so this also
    // shows that a failed read empties its output instead of leaving old exits in it.
    EXPECT_TRUE(read.empty());
  }
}

TEST_F(ClientWorldTest, ExitsAreHitByTheirTurnedAreaUnlessTheyLeadNowhere) {
  // The first exit leads to "none" and covers all the hits tried here, the second is a strip
  // turned by a right angle, and the third is a plain square behind it. The order matters, since
  // the first exit that counts gives the index.
  SZoneExit a, b, c;
  a.targetZone = "none";
  a.removeArea[2] = a.removeArea[3] = 100;
  b.targetZone = "zone2";
  b.removeArea[0] = 10, b.removeArea[1] = 10, b.removeArea[2] = 30, b.removeArea[3] = 14;
  b.areaAngle = 3.14159265f / 2;  // stands upright: x 18-22, y 2-22
  c.targetZone = "zone3";
  c.removeArea[0] = 0, c.removeArea[1] = 0, c.removeArea[2] = 50, c.removeArea[3] = 50;
  g_WorldClient.ZoneExits() = {a, b, c};
  int32_t index = -1;
  // The unturned strip runs over y 10 to 14 and would miss y 20. Turned about its centre (20, 12)
  // it covers the point, and it comes before the square that covers it as well.
  EXPECT_EQ(g_WorldClient.HitZoneExit({20, 20, 0}, &index), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(g_WorldClient.HitZoneExit({28, 12, 0}, &index), 1);
  EXPECT_EQ(index, 2) << "outside the turned area";
  EXPECT_EQ(g_WorldClient.HitZoneExit({60, 60, 0}, &index), 0);
  // The centre is that of the second exit's area, which turning does not move. Its z is left as
  // the caller passed it, here 5, because an exit has no height of its own.
  Vec3 centre = {0, 0, 5};
  g_WorldClient.GetExitCentre(1, centre);
  EXPECT_EQ(centre.x, 20);
  EXPECT_EQ(centre.y, 12);
  EXPECT_EQ(centre.z, 5);
  g_WorldClient.CreateExitMarkers();
  ASSERT_EQ(g_WorldClient.GetExitMarkers().size(), 3u);
  EXPECT_EQ(g_WorldClient.GetExitMarkers()[0], nullptr) << "no marker for \"none\"";
  ASSERT_NE(g_WorldClient.GetExitMarkers()[1], nullptr);
  // Markers share their index with the exits, so an exit without one keeps a null entry in its
  // place and code that walks the list has to expect that.
  const CParticle& marker = *g_WorldClient.GetExitMarkers()[1];
  EXPECT_GT(marker.Count(), 0) << "started under way";
  EXPECT_EQ(marker.emitCount, 20) << "half extents 10 by 2";
  // The shimmer covers the exit's turned area.
  for (const SSingleParticle* p : marker.particles) {
    EXPECT_GE(p->position.x, 18 - 1e-3f);
    EXPECT_LE(p->position.x, 22 + 1e-3f);
    EXPECT_GE(p->position.y, 2 - 1e-3f);
    EXPECT_LE(p->position.y, 22 + 1e-3f);
  }
}

// ---------------------------------------------------------------------------
// Objects, grids and the step

TEST_F(ClientWorldTest, GridCellsRoundAndMovesWithinACellKeepTheLists) {
  // A cell is 16 units wide and the test grid has four by four of them. A position is rounded to
  // whole units before it is divided: 63.4 becomes 63 and lies in column 3, while 63.6 becomes 64
  // and lies outside. Not-a-number has to be refused before it is turned into an index.
  CObjectGrid& grid = g_WorldClient.GetObjectGrid();
  int32_t c = -1, r = -1;
  EXPECT_TRUE(grid.CellOf({-0.4f, 3, 0}, c, r));
  EXPECT_EQ(c, 0);
  EXPECT_FALSE(grid.CellOf({-1, 3, 0}, c, r));
  EXPECT_TRUE(grid.CellOf({63.4f, 15.4f, 0}, c, r));
  EXPECT_EQ(c, 3);
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(grid.CellOf({63.6f, 0, 0}, c, r)) << "rounds to 64: past the 4 x 4 grid";
  EXPECT_FALSE(grid.CellOf({NAN, 0, 0}, c, r));

  CMapObject* stone = Added(7, {8, 8, 0});
  ASSERT_EQ(CellCount(grid, 0, 0), 1u);
  // Counted while the stone is in a cell, so the checks below see whether a move changes the
  // references and not just the lists.
  const int32_t refs = stone->GetRefCount();
  g_WorldClient.MoveObjectInGrid(stone, {12, 3, 0});
  EXPECT_EQ(CellCount(grid, 0, 0), 1u);
  EXPECT_EQ(stone->GetRefCount(), refs);
  EXPECT_EQ(stone->m_Position.x, 12);
  // x 40 lies in column 2, as 40 / 16 is 2 in whole numbers. The old cell must lose the stone in
  // the same call, or a search of the grid would find it twice.
  g_WorldClient.MoveObjectInGrid(stone, {40, 3, 0});
  EXPECT_EQ(CellCount(grid, 0, 0), 0u);
  EXPECT_EQ(CellCount(grid, 2, 0), 1u);
  // With no cell to keep it, the stone loses the reference its cell held, which is why the count
  // falls by one.
  g_WorldClient.MoveObjectInGrid(stone, {-5, 3, 0});
  EXPECT_EQ(CellCount(grid, 2, 0), 0u) << "out of the grid: in no cell";
  EXPECT_EQ(stone->GetRefCount(), refs - 1);
  stone->Release();
}

// Keys decide which objects survive a clearing. The server's object here has a large positive key
// and the client's own a negative one, and ClearObjects removes the first and leaves the second.
TEST_F(ClientWorldTest, ObjectsAddedTwiceStayOnceAndLeaveEveryList) {
  CMapObject* stone = Added(1000000005, {8, 8, 0}, true);
  // AddObject takes over one reference at each call, so a second handing over needs a second
  // reference even though the object is already there.
  stone->AddRef();
  g_WorldClient.AddObject(stone);  // handed over again
  EXPECT_EQ(g_WorldClient.GetObjectCount(), 1u);
  EXPECT_EQ(g_WorldClient.GetSteppedList().size(), 1u);
  EXPECT_EQ(CellCount(g_WorldClient.GetObjectGrid(), 0, 0), 1u);
  EXPECT_EQ(g_WorldClient.GetHighestId(), 1000000005);
  EXPECT_EQ(g_WorldClient.GetObject(1000000005), stone);

  CMapObject* local = Added(-100000);
  g_WorldClient.ClearObjects();
  EXPECT_EQ(g_WorldClient.GetObject(1000000005), nullptr) << "server objects go";
  EXPECT_EQ(g_WorldClient.GetObject(-100000), local) << "the client's own stay";
  EXPECT_TRUE(g_WorldClient.GetSteppedList().empty());
  g_WorldClient.RemoveObject(-100000);
  EXPECT_EQ(g_WorldClient.GetObjectCount(), 0u);
  g_WorldClient.RemoveObject(12345);  // unknown: nothing
}

// In the town (the local player's state 3: the screen the server showed
// it, whatever the protocol state of its client half).
TEST_F(ClientWorldTest, AUnitRemovedInTheTownDropsItsFinishedSounds) {
  // The screen the server showed is kept in the player, apart from the state of its client half.
  // Both are saved so that the test can set them independently and restore them.
  CPlayerClient* half = g_WorldClient.GetPlayerClient();
  ASSERT_NE(half, nullptr);
  CPlayer& player = *g_WorldClient.GetLocalPlayer();
  const int32_t before = half->GetState(), screen = player.m_ScreenId;
  // The half has the same state in both passes. The different outcome can then come only from the
  // player's screen.
  half->SetState(CPlayerClient::kInScreen);
  for (int32_t state : {CWorldClient::kStateMission, CWorldClient::kStateTown}) {
    // The smart pointer keeps the unit alive after the world has let it go, so its phrases can
    // still be counted after RemoveObject.
    CSmartPtr<CUnit> unit(
        dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeHero, 1000000100 + state)));
    ASSERT_NE(unit, nullptr);
    unit->AddRef();  // handed to the world
    g_WorldClient.AddObject(unit.Get());
    // A phrase said without sound has ended at once.
    auto* unitHalf = dynamic_cast<CUnitClientSpecific*>(unit->GetUnitHalf());
    ASSERT_NE(unitHalf, nullptr);
    SAckEntry said;
    unitHalf->phrases.Attach(unit.Get(), nullptr);
    unitHalf->phrases.QueuePhrase(&said, 0);
    ASSERT_EQ(unitHalf->phrases.Items().size(), 1u);
    player.m_ScreenId = state;
    g_WorldClient.RemoveObject(unit->GetKey());
    EXPECT_EQ(unitHalf->phrases.Items().size(), state == CWorldClient::kStateTown ? 0u : 1u) << state;
    // The entry is a local passed by address, so the queue is emptied before the entry goes out of
    // scope. In the mission pass a phrase is still waiting here.
    unitHalf->phrases.ClearPhrases();
  }
  half->SetState(before);
  player.m_ScreenId = screen;
}

namespace {

// A stepped object whose step removes another object, or itself.
class CRemovingStone : public CStone {
 public:
  // The object may remove itself here and its members are read afterwards, so somebody besides the
  // world must hold a reference during the step. The test does.
  int Segment() override {
    ++steps;
    if (victim) g_WorldClient.RemoveObject(victim);
    return keep;
  }
  int32_t victim = 0;
  int keep = 1;
  int steps = 0;
};

}  // namespace

// The three stones are stepped in the order they were added. One removes its successor before that
// had its turn, another removes itself and returns 0. The walk has to survive both without
// touching an object that has left the list.
TEST_F(ClientWorldTest, AStepThatRemovesObjectsLeavesTheWalkSafely) {
  auto make = [](int32_t key) {
    auto* stone = new CRemovingStone;
    // This reference goes to the world with AddObject. The stones are made with new and not by a
    // manager, so the test also sets the key by hand.
    stone->AddRef();
    stone->m_Key = key;
    stone->m_Flags |= kObjSpecial;
    return stone;
  };
  CRemovingStone* a = make(1);
  CRemovingStone* b = make(2);
  CRemovingStone* c = make(3);
  a->victim = 2;  // removes the next one in the walk
  c->victim = 3;  // removes itself
  c->keep = 0;
  for (CRemovingStone* s : {a, b, c}) {
    s->AddRef();  // the test keeps one
    g_WorldClient.AddObject(s);
  }
  g_WorldClient.Segment();
  EXPECT_EQ(a->steps, 1);
  EXPECT_EQ(b->steps, 0) << "removed before its turn";
  EXPECT_EQ(c->steps, 1);
  EXPECT_EQ(g_WorldClient.GetSteppedList().size(), 1u);
  // The first stone asks again for the removal of key 2, which is gone by now. An unknown key does
  // nothing, so it is simply stepped a second time.
  g_WorldClient.Segment();
  EXPECT_EQ(a->steps, 2);
  a->victim = 0;
  for (CRemovingStone* s : {a, b, c}) {
    // Two of the three have already left the world and their removal does nothing. After it each
    // stone has just the test's reference, which shows that the walk neither lost nor leaked one.
    g_WorldClient.RemoveObject(s->GetKey());
    ASSERT_EQ(s->GetRefCount(), 1);
    --s->m_RefCount;
    delete s;
  }
}

// The step does its chores at fixed counts: the autosave on the 10th step, the trimming of the
// cache on the 32nd and the release of waiting music on the 90th. Steps are counted from the
// creation of the world, so nothing before the first loop may step it.
TEST_F(ClientWorldTest, StepsScheduleAutosaveMusicAndHousekeeping) {
  CMusicSystem* music = g_WorldClient.GetMusicSystem();
  CRecordingSessionServices* services = RecordedServices();
  ASSERT_NE(services, nullptr);
  music->SetWaiting(1);
  g_WorldClient.m_CombatState = 2;
  // A released texture waits in the cache until the housekeeping of the
  // 32nd frame trims it to the limit.
  CTextureManager* textures = g_WorldClient.GetTextureManager();
  CTexture* kept = textures->CreateTexture(1);
  kept->SetName("kept");
  kept->m_Flags |= CTexture::kKeep1;
  kept->m_Size = 100;
  // A limit of zero makes any cached texture too much. Its release still puts the 100 bytes into
  // the cache, which shows that the limit is applied by the housekeeping and not by the release.
  textures->SetCacheLimit(0);
  kept->Release();
  ASSERT_EQ(textures->GetCacheBytes(), 100u);
  for (int i = 0; i < 9; ++i) g_WorldClient.Segment();
  EXPECT_TRUE(services->Calls("ui").empty());
  EXPECT_EQ(music->GetWaiting(), 0) << "combat releases the music at once";
  music->SetWaiting(1);
  g_WorldClient.Segment();  // the 10th
  EXPECT_EQ(services->Calls("ui autosave").size(), 1u);
  EXPECT_EQ(music->GetWaiting(), 1) << "no release on the 10th step, even in combat";
  // With combat over, the flag set above has to wait for the 90th step. Left in combat, the next
  // ordinary step would release the music.
  g_WorldClient.m_CombatState = 0;
  // The loop variable is the number of the step about to run, so the loop stops after the 31st and
  // the step on its own below is the 32nd. The loop up to 90 is counted the same way.
  for (int i = 11; i < 32; ++i) g_WorldClient.Segment();
  EXPECT_EQ(textures->GetCache().size(), 1u);
  g_WorldClient.Segment();  // the 32nd
  EXPECT_TRUE(textures->GetCache().empty());
  EXPECT_EQ(textures->GetCacheBytes(), 0u);
  for (int i = 33; i < 90; ++i) g_WorldClient.Segment();
  EXPECT_EQ(music->GetWaiting(), 1);
  g_WorldClient.Segment();  // the 90th
  EXPECT_EQ(music->GetWaiting(), 0);
  g_WorldClient.m_Paused = 1;
  g_WorldClient.Segment();
  EXPECT_EQ(g_WorldClient.m_FrameNumber, 90) << "a paused client keeps its frame";
}

// Between the host's values a used charged item of the party fills up in the
// client's own steps, and stops being followed once full; a paused game
// waits.
TEST_F(ClientWorldTest, TheStepRechargesThePartysFollowedItems) {
  // The item's definition comes from the sample rules, which have to be in place before the party
  // and its item are made.
  CSampleRulesScope rules;
  CPlayer& local = fixture.LocalPlayer();
  local.m_Party.Init();
  CSmartPtr<CItem> made(local.m_Party.m_ItemManager->CreateItem("spell container [heal]"));
  ASSERT_NE(made.Get(), nullptr);
  made->m_MaxCharge = 10.0f;
  made->m_Charge = 9.7f;
  made->m_ChargeRate = 0.01f;
  // The party returns the item it holds, and everything after this uses that pointer rather than
  // the one created above.
  CItem* held = local.m_Party.AddItem(made.Get(), true, false);
  ASSERT_NE(held, nullptr);
  local.TrackItem(held);
  g_WorldClient.m_Paused = 1;
  g_WorldClient.Segment();
  EXPECT_FLOAT_EQ(held->m_Charge, 9.7f);
  g_WorldClient.m_Paused = 0;
  g_WorldClient.Segment();
  // One step adds the rate times the full charge: 0.01 * 10 = 0.1, so 9.7 becomes 9.8.
  EXPECT_FLOAT_EQ(held->m_Charge, 9.8f);
  // The bound keeps a charge that never fills from hanging the test. The last addition must stop
  // exactly at the maximum, which the comparison without tolerance below checks.
  for (int step = 0; step < 100 && !local.m_TrackedItems.empty(); ++step) g_WorldClient.Segment();
  EXPECT_EQ(held->m_Charge, 10.0f);
  EXPECT_TRUE(local.m_TrackedItems.empty());
  // The party belongs to the fixture and outlives the sample rules, so its items are cleared while
  // the rules they were made from still stand.
  local.m_Party.Clear(true);
}

// A zone's entry forgets the screen the host showed last: the new zone's
// objects arrive without one, and the host's start of the game in it names
// the screen again.
class CScreenAtZoneEntry : public CRecordingSessionServices {
 public:
  std::vector<int32_t> screens;  // the local player's, at stage 9 and at each screen shown
  void ShowLoadingStage(int32_t stage) override {
    // The base class records the call, and the tests read the recorded calls, so it runs before
    // the screen is noted.
    CRecordingSessionServices::ShowLoadingStage(stage);
    if (stage == 9) screens.push_back(g_WorldClient.GetLocalPlayer()->m_ScreenId);
  }
  void ShowScreenById(int32_t id) override {
    CRecordingSessionServices::ShowScreenById(id);
    screens.push_back(g_WorldClient.GetLocalPlayer()->m_ScreenId);
  }
};

TEST_F(ClientWorldTest, AZoneEntryForgetsTheScreenUntilTheHostStartsTheGameInIt) {
  CScreenAtZoneEntry services;
  // The services are a local object behind a global pointer. The pointer is set back to null at
  // the end of the test, before the object goes away.
  SetSessionServices(&services);
  ASSERT_TRUE(fixture.work.MakeStoneZone());
  ASSERT_EQ(g_WorldServer.NewZone("zone.mpr", "zone.mob", "zone"), 1);
  g_WorldServer.SetZoneMode(CWorldServer::kZoneGame);
  g_WorldServer.SetGameKind(CWorldServer::kGameSingle);
  g_WorldClient.ConnectLocal(static_cast<CLocalNetDriver*>(g_WorldServer.m_NetDriver.Get()));
  fixture.LocalPlayer().m_ScreenId = 3;  // the town of the zone before
  // Both worlds step as the game's tick steps them, until a screen is shown.
  for (int step = 0; step < 100 && services.Calls("show screen").empty(); ++step) {
    // The client steps before the server, so an answer of the host is read in the next round. The
    // hundred rounds are a bound for a login and a zone load that take several exchanges.
    g_WorldClient.Segment();
    g_WorldServer.Segment();
  }
  // The first entry was taken in the middle of the zone entry, when the town's 3 had already
  // become 0. The second was taken when the host showed its screen. The previous screen below is
  // therefore 0 and not the town.
  EXPECT_EQ(services.screens, (std::vector<int32_t>{0, CWorldServer::kZoneGame}));
  EXPECT_EQ(fixture.LocalPlayer().m_ScreenId, CWorldServer::kZoneGame);
  EXPECT_EQ(fixture.LocalPlayer().m_PreviousScreenId, 0);
  SetSessionServices(nullptr);
}

// ---------------------------------------------------------------------------
// Blocks the server sends

namespace {

// Writes one managed record: marker, key, kind, user word, then the state.
void Record(CMemorySave& s, int32_t key, int32_t kind, int32_t word) {
  s.Write<uint8_t>(1);
  s.Write<int32_t>(key);
  s.Write<int32_t>(kind);
  s.Write<int32_t>(word);
}

}  // namespace

TEST_F(ClientWorldTest, ManagedBlocksReplaceHeldKeysAndLeaveNothingHalfMade) {
  CBaseManager* manager = g_WorldClient.GetMapObjectManager();
  CMemorySave good;
  // This stone never enters the world. It only supplies the bytes of a valid state, written under
  // two different keys.
  CMapObject* model = Stone(500);
  for (int32_t key : {500, 501}) {
    Record(good, key, kCodeStone, 7);
    model->Save(good);
  }
  // A zero where the next record's marker would stand ends the block. Without it a reader at the
  // end of its bytes must report a failure, as the last bad case does.
  good.Write<uint8_t>(0);
  model->Release();
  good.Seek(0);
  ASSERT_EQ(g_WorldClient.ReadManagedObjects(manager, good), 1);
  ASSERT_NE(manager->Find(501), nullptr);
  EXPECT_EQ(manager->Find(501)->GetUserWord(), 7);
  CGameBase* first = manager->Find(500);
  // The same bytes are read again with both keys still held, so each record meets an object of its
  // own key.
  good.Seek(0);
  ASSERT_EQ(g_WorldClient.ReadManagedObjects(manager, good), 1);
  EXPECT_EQ(manager->Find(500)->GetRefCount(), 1) << "the held object was replaced";
  (void)first;

  struct SCase {
    const char* what;
    std::function<void(CMemorySave&)> write;
  };
  const SCase cases[] = {
      {"unknown kind", [](CMemorySave& s) { Record(s, 600, 12345, 0); }},
      {"cut short", [](CMemorySave& s) { Record(s, 601, kCodeStone, 0), s.Write<int32_t>(3); }},
      {"no end marker", [](CMemorySave&) {}},
  };
  for (const SCase& c : cases) {
    // Each case ends in a return of 0 with neither key findable. An object that was created before
    // its state turned out to be cut short has to be taken back, or a half-filled stone would stay
    // in the manager.
    CMemorySave bad;
    c.write(bad);
    bad.Seek(0);
    EXPECT_EQ(g_WorldClient.ReadManagedObjects(manager, bad), 0) << c.what;
    EXPECT_EQ(manager->Find(600), nullptr) << c.what;
    EXPECT_EQ(manager->Find(601), nullptr) << c.what;
  }
  // The objects read from the good block were not handed to the world, so the test gives up their
  // last reference itself.
  for (int32_t key : {500, 501}) manager->Find(key)->Release();
}

// The counts in these blocks come from the host. A count is refused when the bytes after it cannot
// hold that many records, so a million levels announced in four bytes fail.
TEST_F(ClientWorldTest, WaterLevelsAndWorldBlocksAreBoundedByTheirBytes) {
  CMemorySave good;
  good.Write<int32_t>(1);
  good.Write<int32_t>(4);
  good.Write<int32_t>(10);
  good.Write<float>(3.5f);
  good.Write<float>(0.1f);
  good.Seek(0);
  ASSERT_EQ(g_WorldClient.ReadWaterLevels(good), 1);
  ASSERT_EQ(g_WorldClient.m_MaterialLevels.Size(), 1u);
  EXPECT_EQ(g_WorldClient.m_MaterialLevels.m_Records[0].level, 3.5f);
  CMemorySave lying;
  lying.Write<int32_t>(1000000);
  lying.Seek(0);
  EXPECT_EQ(g_WorldClient.ReadWaterLevels(lying), 0);

  // A block without any bytes counts as a success with nothing to read, unlike one that begins
  // with a number it cannot follow.
  CMemorySave empty;
  EXPECT_EQ(g_WorldClient.ReadWorldBlock(empty), 1);
  CMemorySave garbage;
  garbage.Write<int32_t>(50000);
  garbage.Seek(0);
  EXPECT_EQ(g_WorldClient.ReadWorldBlock(garbage), 0);
  // The refused block must not have left items or spells behind in the managers.
  EXPECT_EQ(g_WorldClient.GetItemManager()->GetInstanceCount(), 0);
  EXPECT_EQ(g_WorldClient.GetSpellManager()->GetInstanceCount(), 0);
}

// ---------------------------------------------------------------------------
// Zone entry

TEST_F(ClientWorldTest, AZoneEnteredTwiceRebuildsWithNothingOfTheEarlierVisit) {
  ASSERT_TRUE(CServerWorkFolder::WriteFlatZone("maps\\zone.mpr"));
  for (int visit = 0; visit < 2; ++visit) {
    // A leftover of an earlier visit: it is special, so the zone entry has to take it out of the
    // stepped list as well as out of the objects.
    Added(100 + visit, {8, 8, 0}, true);
    CMemorySave packet = ZoneStatePacket("zone.mpr", "zone.mob");
    ASSERT_EQ(g_WorldClient.LoadZone(packet), 1);
    EXPECT_EQ(g_WorldClient.GetObjectCount(), 0u);
    EXPECT_TRUE(g_WorldClient.GetSteppedList().empty());
    EXPECT_EQ(g_WorldClient.GetObjectGrid().Columns(), 2);  // 32 units
    EXPECT_EQ(g_WorldClient.GetObjectGrid().Rows(), 2);
    // 41 is the frame number the packet helper writes by default. The client takes over the host's
    // frame but begins counting its own steps at zero.
    EXPECT_EQ(g_WorldClient.m_FrameNumber, 41);
    EXPECT_EQ(g_WorldClient.m_StepCounter, 0);
  }
  // Nothing was flushed between the visits, so both reports that the zone is loaded still stand in
  // the outgoing buffer.
  EXPECT_EQ(WrittenIds(fixture.Player()), (std::vector<uint8_t>{CS_ZoneLoaded, CS_ZoneLoaded}));
  // The server's zone loading (0) and the client's zone entry (8 to 11) share one loading display.
  EXPECT_EQ(RecordedServices()->loadingStages, (std::vector<int32_t>{0, 8, 9, 10, 11, 0, 8, 9, 10, 11}));
  EXPECT_EQ(g_WorldClient.m_LightsName, "zediv");
}

TEST_F(ClientWorldTest, ASinglePlayerZoneWithoutTerrainIsFatal) {
  // Without a chat client the game counts as single-player, where a zone that cannot be loaded
  // ends the program. In a network game the same fault only detaches the client, as the test of
  // bad zone states shows.
  const std::string text = FatalTextOf([] {
    CMemorySave packet = ZoneStatePacket("missing.mpr", "zone.mob");
    g_WorldClient.LoadZone(packet);
  });
  EXPECT_EQ(text, "Can't load terrain or map file \"maps\\missing.mpr\".\n");
}

TEST_F(ClientWorldTest, EveryTerrainPageHasAGreyWoodMaterial) {
  LoadTerrain(2, 10, [](float, float) { return 0.0f; });
  const CTerrain& terrain = *g_WorldClient.GetTerrain();
  // An empty list would let the loop below pass without checking a single material.
  ASSERT_FALSE(terrain.m_TextureNames.empty());
  ASSERT_EQ(terrain.PageMaterials().size(), terrain.m_TextureNames.size());
  for (const auto& material : terrain.PageMaterials()) {
    ASSERT_NE(material.Get(), nullptr);
    EXPECT_EQ(material->GetKind(), 18);
    EXPECT_EQ(material->m_Name, "Wood");
    const SMaterialDesc& d = material->m_Desc;
    EXPECT_EQ(d.diffuse.r, 0.3f);
    EXPECT_EQ(d.diffuse.a, 1.0f);
    EXPECT_EQ(d.ambient.g, 0.7f);
    EXPECT_EQ(d.specular.b, 0.2f);
    EXPECT_EQ(d.emissive.r, 0.0f);
    EXPECT_EQ(d.power, 5.0f);
  }
}

// A description by day and by night.
STPDesc PrintDesc(float dayAlpha, int32_t dayLife, float nightAlpha, int32_t nightLife, int32_t fade = 10) {
  // Both times of day share the fade, while alpha and life differ, so a print's values tell which
  // columns it was made from.
  STPDesc d;
  d.name = "d";
  d.dayAlpha = dayAlpha;
  d.dayLife = dayLife;
  d.dayFadeSteps = fade;
  d.nightAlpha = nightAlpha;
  d.nightLife = nightLife;
  d.nightFadeSteps = fade;
  return d;
}

TEST_F(ClientWorldTest, PrintsFollowTheirTablesAndSettings) {
  LoadTerrain(2, 10, [](float, float) { return 0.0f; });
  g_GameSettings.m_EnableBloodprints = 1;
  g_GameSettings.m_EnableFootprints = 1;
  g_GameSettings.m_EnableFireprints = 0;
  g_WorldClient.m_FrameNumber = 0;
  // With a rate of zero the frame number has no effect on the hour. The offset alone then chooses
  // between noon and night for the rest of the test, however many steps run.
  g_WorldClient.m_ClockRate = 0;
  g_WorldClient.m_HourOffset = 12;  // noon
  g_WorldClient.AddBloodPrint(5, 5, 1, 2, 0, 0);
  EXPECT_TRUE(g_WorldClient.m_BloodPrints.empty()) << "no description for ground kind 0";

  // Kind 0 has blood, foot and fire descriptions; a zero alpha, life or fade makes nothing.
  g_PrintsTables.blood = {PrintDesc(0.8f, 60, 0.5f, 200)};
  g_PrintsTables.foot = {SFPDesc{}};
  // A foot description extends the common one, so only its base part is assigned and the remaining
  // fields keep their defaults. The night life of 0 is what suppresses footprints later on.
  static_cast<STPDesc&>(g_PrintsTables.foot[0]) = PrintDesc(0.4f, 100, 0.3f, 0);
  g_PrintsTables.fire = {PrintDesc(0.9f, 50, 0.9f, 50)};
  // A red sun, whatever an earlier case of this process left.
  g_WorldClient.m_SunColour[0] = 1.0f;
  g_WorldClient.m_SunColour[1] = 0.0f;
  g_WorldClient.m_SunColour[2] = 0.0f;
  // Saved before the pool is made so that its random draws can be repeated below from the same
  // state.
  const uint32_t randomState = g_WorldClient.m_CrtRandState;
  g_WorldClient.AddBloodPrint(5, 5, 1, 2, 0x10003, 0);
  ASSERT_EQ(g_WorldClient.m_BloodPrints.size(), 1u);
  const auto& pool = static_cast<const CBloodPrints&>(*g_WorldClient.m_BloodPrints[0]);
  EXPECT_EQ(pool.m_Colour, 0x01FF0000u) << "the sun's colour, alpha byte 1";
  EXPECT_EQ(pool.m_InitialAlpha, 0.8f) << "by day";
  EXPECT_EQ(pool.m_Life, 60);
  // Growing does not simply follow the life: a life of 60 gives 30 steps here, and a life of 200
  // gives 45 in the night case below.
  EXPECT_EQ(pool.m_GrowSteps, 30);
  EXPECT_EQ(pool.m_BloodSet, 1);
  EXPECT_EQ(pool.m_TextureName, "bloodprints");
  EXPECT_FLOAT_EQ(pool.m_UVOffset[0], 0.25f + 0.5f);
  EXPECT_FLOAT_EQ(pool.m_UVOffset[1], 0.25f);
  // The draws are replayed in the order the pool made them: first a quarter turn out of four, then
  // an angle in thousandths of a radian below 6.284, a full circle. Equal states at the end show
  // that there were exactly two draws, so another draw added in between would break this.
  uint32_t state = randomState;
  EXPECT_FLOAT_EQ(pool.m_UVRotation, float(plat::CrtRand(state) % 4) * 1.57079632679f)
      << "turns from the world's own C-library state";
  EXPECT_FLOAT_EQ(pool.m_Angle, float(plat::CrtRand(state) % 6284) * 0.001f);
  EXPECT_EQ(g_WorldClient.m_CrtRandState, state);

  // A footprint beside the pool turns bloody and tells the walker the pool's set.
  EXPECT_EQ(g_WorldClient.AddFootPrint(6.2f, 5, 0.2f, 0.4f, 0, 0, 1.0f, 1, -1), 1);
  // The pool's centre is 1.2 units away and close enough. The print at x 7, two units away, is
  // not, and falls back to the foot table.
  ASSERT_EQ(g_WorldClient.m_FootPrints.size(), 1u);
  const auto& bloody = static_cast<const CFootPrints&>(*g_WorldClient.m_FootPrints[0]);
  EXPECT_EQ(bloody.m_BloodSet, 1);
  EXPECT_EQ(bloody.m_TextureName, "footprints2");
  EXPECT_EQ(bloody.m_InitialAlpha, 0.8f) << "from the blood table";
  EXPECT_EQ(bloody.m_Colour, 0xFFFFFFFFu);
  // Out of reach: an ordinary footprint from the foot table.
  EXPECT_EQ(g_WorldClient.AddFootPrint(7, 5, 0.2f, 0.4f, 0, 0, 1.0f, 1, -1), -1);
  ASSERT_EQ(g_WorldClient.m_FootPrints.size(), 2u);
  EXPECT_EQ(static_cast<const CFootPrints&>(*g_WorldClient.m_FootPrints[1]).m_BloodSet, -1);
  EXPECT_EQ(g_WorldClient.m_FootPrints[1]->m_TextureName, "footprints");
  EXPECT_EQ(g_WorldClient.m_FootPrints[1]->m_InitialAlpha, 0.4f);
  // A walker still bloody leaves bloody prints away from the pool.
  EXPECT_EQ(g_WorldClient.AddFootPrint(9, 5, 0.2f, 0.4f, 0, 0, 1.0f, 1, 1), -1);
  // The last argument carries the set the walker is still bloody with. It decides the texture,
  // while the returned -1 says that no pool was touched this time.
  ASSERT_EQ(g_WorldClient.m_FootPrints.size(), 3u);
  EXPECT_EQ(g_WorldClient.m_FootPrints[2]->m_TextureName, "footprints2");
  // A pool that leaves no tracks is stepped through cleanly.
  g_WorldClient.m_BloodPrints[0]->m_X = 100;
  g_WorldClient.AddBloodPrint(20, 20, 1, 2, 0x20000, 1);
  EXPECT_EQ(g_WorldClient.AddFootPrint(20, 20, 0.2f, 0.4f, 0, 0, 1.0f, 1, -1), -1);
  EXPECT_EQ(g_WorldClient.m_FootPrints.back()->m_TextureName, "footprints");

  // At night the night columns hold: the foot table's zero fade makes nothing.
  g_WorldClient.m_HourOffset = 23;
  const size_t feet = g_WorldClient.m_FootPrints.size();
  EXPECT_EQ(g_WorldClient.AddFootPrint(30, 30, 0.2f, 0.4f, 0, 0, 1.0f, 1, -1), -1);
  EXPECT_EQ(g_WorldClient.m_FootPrints.size(), feet);
  g_WorldClient.AddBloodPrint(30, 30, 1, 1, 0, 0);
  EXPECT_EQ(g_WorldClient.m_BloodPrints.back()->m_InitialAlpha, 0.5f);
  EXPECT_EQ(static_cast<const CBloodPrints&>(*g_WorldClient.m_BloodPrints.back()).m_GrowSteps, 45);
  g_WorldClient.m_HourOffset = 12;
  // By day, snow on the ground takes the second columns too; rain does not.
  CWeather& weather = g_WorldClient.GetWeather();
  // The clock stands at noon, so the night's 0.5 under snow can come only from the weather. Rain
  // leaves the day's 0.8.
  for (const auto& [mode, alpha] : {std::pair{CWeather::kSnow, 0.5f}, std::pair{CWeather::kRain, 0.8f}}) {
    weather.SetRainSnow(mode, 0);
    g_WorldClient.AddBloodPrint(30, 30, 1, 1, 0, 0);
    EXPECT_EQ(g_WorldClient.m_BloodPrints.back()->m_InitialAlpha, alpha) << "weather " << mode;
    weather.SetRainSnow(CWeather::kNone, 0);
    weather.UpdateFade(g_WorldClient.m_FrameNumber);  // the fade of no length ends at once
  }
  EXPECT_FALSE(weather.HasSnowOnGround());

  // Fire: switched off, then the caller's alpha with the table's life.
  g_WorldClient.AddFirePrint(5, 5, 1, 1, 0, 0.7f);
  EXPECT_TRUE(g_WorldClient.m_FirePrints.empty()) << "switched off";
  g_GameSettings.m_EnableFireprints = 1;
  g_WorldClient.AddFirePrint(5, 5, 1, 1, 0, 0);
  EXPECT_TRUE(g_WorldClient.m_FirePrints.empty()) << "no alpha";
  // The caller's 0.7 replaces the 0.9 of the description, while the life of 50 is the table's.
  g_WorldClient.AddFirePrint(5, 5, 1, 1, 0, 0.7f);
  ASSERT_EQ(g_WorldClient.m_FirePrints.size(), 1u);
  EXPECT_EQ(g_WorldClient.m_FirePrints[0]->m_InitialAlpha, 0.7f);
  EXPECT_EQ(g_WorldClient.m_FirePrints[0]->m_Life, 50);
  // Outside the terrain the kind is 8, which has no description.
  g_WorldClient.AddFirePrint(-50, -50, 1, 1, 0, 0.7f);
  EXPECT_EQ(g_WorldClient.m_FirePrints.size(), 1u);

  // A hidden print shows within the radius times its own factor.
  g_WorldClient.m_FootPrints[0]->m_Visible = 0;
  // The first footprint lies at x 6.2, four units from the point asked about. A radius of 7 times
  // 0.5 reaches 3.5 and misses it; a radius of 8 reaches 4, and a print exactly at that distance
  // is shown.
  g_WorldClient.m_FootPrints[0]->m_Factor = 0.5f;
  g_WorldClient.RevealFootPrints({10.2f, 5, 0}, 7.0f);
  EXPECT_EQ(g_WorldClient.m_FootPrints[0]->m_Visible, 0) << "4 units off, seen from 3.5";
  g_WorldClient.RevealFootPrints({10.2f, 5, 0}, 8.0f);
  EXPECT_EQ(g_WorldClient.m_FootPrints[0]->m_Visible, 1);
  // With one step of life left, the next pass over the list removes the print.
  g_WorldClient.m_FootPrints[0]->m_Life = 1;
  const size_t before = g_WorldClient.m_FootPrints.size();
  g_WorldClient.StepPrints(g_WorldClient.m_FootPrints);
  EXPECT_EQ(g_WorldClient.m_FootPrints.size(), before - 1) << "a faded print is dropped";
  g_GameSettings.m_EnableFireprints = 0;

  g_GameSettings.m_EnableBloodprintsRelight = 1;
  g_GameSettings.m_TerrainLightingFreq = 110;
  // The sun gives half brightness; a light without a range three quarters
  // everywhere; a hidden brighter one does not count.
  CLight& sun = *g_Visualizator->GetLight();
  // The renderer's sun is a static object shared by the tests of this process, so its colour is
  // kept and put back at the end.
  const SColorValue daylight = sun.m_Record.diffuse;
  sun.m_Record.diffuse = {0.5f, 0.5f, 0.5f, 1.0f};
  CLightManager& lights = *g_WorldClient.GetLightManager();
  static_cast<CLight*>(lights.CreateObject(CLight::kKindPlain, kKeyNone))
      ->SetColorAndPosition({0.75f, 0.75f, 0.75f}, {});
  auto* hidden = static_cast<CLight*>(lights.CreateObject(CLight::kKindPlain, kKeyNone));
  hidden->SetColorAndPosition({1, 1, 1}, {});
  // The hidden light has full brightness. Were it counted, the prints would turn white instead of
  // grey.
  hidden->m_Flags |= CLight::kHidden;
  g_WorldClient.Segment();
  // The brightest source is taken and the sources are not added up: 0.75 * 255 = 191.25, cut to
  // 0xBF. Under the brighter sun 0.9 * 255 = 229.5 gives 0xE5.
  EXPECT_EQ(g_WorldClient.m_BloodPrints[0]->m_Colour, 0xFFBFBFBFu);
  // Under a brighter sun the sun's own brightness wins.
  sun.m_Record.diffuse = {0.9f, 0.9f, 0.9f, 1.0f};
  g_GameSettings.m_TerrainLightingFreq = 55;
  g_WorldClient.Segment();
  g_WorldClient.Segment();
  EXPECT_EQ(g_WorldClient.m_BloodPrints[0]->m_Colour, 0xFFE5E5E5u);
  sun.m_Record.diffuse = daylight;
}

// ---------------------------------------------------------------------------
// Queries

TEST(PtInRectTest, TakesLeftAndTopButNotRightAndBottom) {
  // The four numbers are left, top, right and bottom. Of x 10 to 30 the values 10 to 29 are
  // inside, so two rectangles that share an edge never both take a point on it.
  const int32_t rect[4] = {10, 20, 30, 40};
  EXPECT_TRUE(PtInRect(rect, 10, 20));
  EXPECT_TRUE(PtInRect(rect, 29, 39));
  EXPECT_FALSE(PtInRect(rect, 30, 25));
  EXPECT_FALSE(PtInRect(rect, 15, 40));
  EXPECT_FALSE(PtInRect(rect, 9, 25));
}

TEST_F(ClientWorldTest, GroundPointsUnderTheScreenSettleOnEveryShapeOfGround) {
  // A camera looking down at 45 degrees along y: the screen point (sx, sy)
  // sees the line x = sx, y = sy + z.
  CDXGeometryProcessor& stacks = *g_Visualizator->GetGeometryProcessor();
  // The matrices are applied by rows: the camera's second row makes screen y out of y - z, which
  // is the slanted line of sight described above. The projection leaves everything as it is.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float camera[16] = {1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  stacks.PushMatrix(identity, 0);
  stacks.PushMatrix(camera, 9);
  struct SCase {
    const char* ground;
    std::function<float(float, float)> height;
    float sy;
    float z;
  };
  // Each height is where the line y = 10 + z meets the ground. On the flat ground that is z 2 at y
  // 12, on the slope z 10 at y 20. On the step the low side fits with z 1 at y 11, while the high
  // side would need y 16, where the ground is still low.
  const SCase cases[] = {
      {"flat", [](float, float) { return 2.0f; }, 10, 2},
      {"slope", [](float, float y) { return 0.5f * y; }, 10, 10},  // z = (10 + z) / 2
      {"step", [](float, float y) { return y < 20 ? 1.0f : 6.0f; }, 10, 1},
  };
  for (const SCase& c : cases) {
    LoadTerrain(4, 40, c.height);
    const Vec3 p = g_WorldClient.PickGroundPoint(30, c.sy);
    EXPECT_NEAR(p.z, c.z, 0.02f) << c.ground;
    EXPECT_NEAR(p.y, c.sy + p.z, 0.02f) << c.ground;
    EXPECT_EQ(p.x, 30) << c.ground;
  }
  EXPECT_EQ(stacks.GetDepth(0), 1) << "the search pops what it pushed";
  // With the camera's matrix gone there is no line of sight to follow, and the search answers with
  // the zero vector.
  stacks.PopMatrix(9);
  const Vec3 none = g_WorldClient.PickGroundPoint(30, 10);
  EXPECT_EQ(none.x, 0);
  EXPECT_EQ(none.z, 0);
}

TEST_F(ClientWorldTest, HeightsClampToTheTerrain) {
  // The height equals x, so the result names the column that was read. Two sections give the
  // columns 0 to 63, and points beyond either end take the nearest one.
  LoadTerrain(2, 100, [](float x, float) { return x; });
  EXPECT_EQ(g_WorldClient.GetCellHeight(-5, 3), 0);
  EXPECT_NEAR(g_WorldClient.GetCellHeight(64, 3), 63, 0.01f);
  EXPECT_NEAR(g_WorldClient.GetGroundHeight(12, 3), 12, 0.01f);
}

namespace {

// A client part whose precise test takes every point.
class CAcceptingHalf : public CObject3DClientSpecific {
 public:
  int HitTestPoint(const void*) override { return 1; }
  int HitTestParts(const void*) override { return 1; }
};

}  // namespace

TEST_F(ClientWorldTest, PickingSortsLivingByDepthAndDropsVanishedRecords) {
  // The heights serve as depths later on. The fourth stone gets no pick record and appears only in
  // the search by radius.
  CMapObject* near = Added(1, {0, 0, 1});
  CMapObject* far = Added(2, {0, 0, 9});
  CMapObject* bare = Added(3, {0, 0, 0});
  Added(4, {0, 0, 0});
  CAcceptingHalf halves[2];
  near->Set3DClientSpecific(&halves[0]);
  far->Set3DClientSpecific(&halves[1]);
  bare->Set3DClientSpecific(nullptr);
  const int32_t rect[4] = {0, 0, 100, 100};
  // The records go in from the last expected to the first, so the order found below has to come
  // from sorting and not from insertion.
  for (CMapObject* o : {bare, far, near}) g_WorldClient.AddPickRecord(o, rect);
  SPickRecord gone;
  // No object has the key 99, as when an object is removed after it was drawn and before the
  // click. The record sits in the middle of the list to show that dropping it does not disturb the
  // others.
  gone.key = 99;
  std::copy(rect, rect + 4, gone.rect);
  g_WorldClient.m_PickList.insert(g_WorldClient.m_PickList.begin() + 1, gone);
  // A camera looking along +z: the depth is the height.
  const float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  g_Visualizator->GetGeometryProcessor()->PushMatrix(camera, 9);
  // The client part is asked before the depth counts: the stone without one has the smallest depth
  // of all and still comes last. NextPickedObject goes on through the list that FindObjectAt
  // sorted.
  EXPECT_EQ(g_WorldClient.FindObjectAt(50, 50), near);
  EXPECT_EQ(g_WorldClient.NextPickedObject(), far);
  EXPECT_EQ(g_WorldClient.NextPickedObject(), bare) << "without a client part: last";
  EXPECT_EQ(g_WorldClient.NextPickedObject(), nullptr);
  EXPECT_EQ(g_WorldClient.FindObjectAt(100, 50), nullptr) << "the right edge is outside";
  EXPECT_EQ(g_WorldClient.FindUnitAt(50, 50), nullptr) << "stones are no units";

  std::vector<CMapObject*> found;
  g_WorldClient.FindObjectsInRadius({3, 4, 0}, 1, found);
  EXPECT_TRUE(found.empty());
  // From (3, 4) the stones are exactly 5 away on the ground, and that distance is included. The
  // ones at heights 1 and 9 are farther in space, so the search ignores height.
  g_WorldClient.FindObjectsInRadius({3, 4, 0}, 5, found);
  EXPECT_EQ(found.size(), 4u);
  // The client parts are locals while the stones stay in the world until the fixture is destroyed.
  // They are unhooked before they go out of scope.
  near->Set3DClientSpecific(nullptr);
  far->Set3DClientSpecific(nullptr);
}

TEST_F(ClientWorldTest, PartyVariablesSetObjectStatesAndTheSwarm) {
  CMapObject* door = Added(5);
  door->SetScriptName("door");
  g_WorldServer.m_ZoneName = "zone1";
  EXPECT_EQ(g_WorldClient.PartyVariableName("door"), "q.zone1.door");
  // A joiner runs no zone of its own: the zone is the one its party is in.
  g_WorldServer.m_ZoneName.clear();
  fixture.LocalPlayer().m_Party.m_ZoneName = "zone1";
  EXPECT_EQ(g_WorldClient.PartyVariableName("door"), "q.zone1.door");
  g_WorldClient.OnPartyVariable("z.zone2", 2);
  EXPECT_EQ(g_WorldClient.GetSwarm(), nullptr) << "its object part keeps a \".\"";
  // The name is built from the current zone and the script name, so this variable reaches the
  // stone called "door". The swarm does not exist until a variable of this kind arrives.
  g_WorldClient.OnPartyVariable("q.zone1.door", 2);
  ASSERT_NE(g_WorldClient.GetSwarm(), nullptr) << "the bird";
  EXPECT_EQ(g_WorldClient.GetSwarm()->m_Object, -1) << "a player without a hero shows no bird";
}

TEST_F(ClientWorldTest, ExitMarkersShowWhichExitsAreOpen) {
  SZoneExit open, shut;
  open.targetZone = "zone2";
  shut.targetZone = "zone3";
  g_WorldClient.ZoneExits() = {open, shut};
  // The variable is named after the exit's target zone and is set before the markers are made.
  // There is none for zone3, so its marker shows as shut with 0.
  SetPartyVar(fixture.LocalPlayer().m_Party, "z.zone2", 1);
  g_WorldClient.CreateExitMarkers();
  EXPECT_EQ(g_WorldClient.GetExitMarkers()[0]->target.x, 1.0f);
  EXPECT_EQ(g_WorldClient.GetExitMarkers()[1]->target.x, 0.0f);
}

TEST_F(ClientWorldTest, OwnUnitsAreFoundByHostilityAndExitsByWhereTheyStand) {
  // The units differ in side, in hostility and in place. Bit 3 in the hostile mask means hostility
  // towards side 3, which is the side of the enemy below.
  auto unit = [&](int32_t key, Vec3 at, int32_t side, uint32_t hostile) {
    auto* made = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(51, key));
    EXPECT_NE(made, nullptr);
    made->AddRef();
    made->PlacePosition(at);
    made->side = side;
    made->hostileSides = made->hostileFilter = hostile;
    g_WorldClient.AddObject(made);
    return made;
  };
  CUnit* far = unit(1, {30, 30, 0}, 0, 1u << 3);
  CUnit* near = unit(2, {12, 10, 0}, 0, 1u << 3);
  CUnit* friendly = unit(3, {10, 10, 0}, 0, 0);
  CUnit* enemy = unit(4, {10, 11, 0}, 3, 0);
  CUnit* stranger = unit(5, {10, 10, 0}, 0, 1u << 3);  // not the player's
  // Ownership goes by the keys in this group. The friendly unit and the stranger both stand nearer
  // to the enemy than the expected one: the first is not hostile to its side, and the second is
  // missing from the group.
  fixture.Player().m_Group = {1, 2, 3};
  EXPECT_EQ(g_WorldClient.FindNearestOwnUnit(enemy), near);
  near->dead = 1;
  EXPECT_EQ(g_WorldClient.FindNearestOwnUnit(enemy), far) << "the dead are skipped";
  near->dead = 0;
  (void)friendly;
  (void)stranger;

  SZoneExit exit;
  exit.targetZone = "zone2";
  exit.removeArea[0] = exit.removeArea[1] = 8, exit.removeArea[2] = exit.removeArea[3] = 14;
  g_WorldClient.ZoneExits() = {exit};
  std::vector<int32_t> in;
  // The result is 1 when all the units that could be tested stand in the area, and the list holds
  // those that do. With a unit outside it is 0 but the list is still filled. A key without a unit
  // is passed over, and if nothing remains the answer is 0. The list starts afresh at each call.
  EXPECT_EQ(g_WorldClient.CollectUnitsInExit({2, 3}, 0, in), 1);
  EXPECT_EQ(in, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(g_WorldClient.CollectUnitsInExit({1, 2, 99}, 0, in), 0) << "unit 1 stands outside";
  EXPECT_EQ(in, (std::vector<int32_t>{2}));
  EXPECT_EQ(g_WorldClient.CollectUnitsInExit({99}, 0, in), 0) << "nothing tested";

  // Mode 1 gives 0x4, as in the mask's own table. The other groups depend on the clock, the zone
  // and the weather, so they are masked off.
  near->orderedMoveMode = 1;  // sneaking
  EXPECT_EQ(g_WorldClient.GetSituationMask(near) & 0xF, 0x4);
}

TEST_F(ClientWorldTest, TheStepLogsInAndReadsEveryPacketOfTheHostIntoTheWorld) {
  const SLocalLink link = ConnectToStoneZone();
  ASSERT_NE(link.half, nullptr);
  CLocalNetDriver* driver = link.driver;
  CPlayer* server = link.server;
  CPlayerServer& half = *link.half;
  EXPECT_FALSE(g_WorldClient.IsInPlay());

  // Logging in takes a round trip: the client's step writes the request, the server's half reads
  // it, and its flush sends the answer that the next client step reads.
  g_WorldClient.Segment();  // the login goes out
  ASSERT_EQ(half.DispatchPackets(), 1);
  EXPECT_EQ(half.GetState(), CPlayerServer::kInZone);
  CMapObject* stone = g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeStone);
  ASSERT_NE(stone, nullptr);
  stone->AddRef();
  auto* unit = dynamic_cast<CUnit*>(g_WorldServer.GetMapObjectManager()->CreateMapObject(kCodeUnit1));
  ASSERT_NE(unit, nullptr);
  unit->AddRef();
  // The owner is set before the unit is sent, since the copy on the client finds its player by the
  // id in the packet.
  unit->SetPlayer(server);
  ASSERT_EQ(half.FlushToClient(), 1);
  // Flushing before and after makes two packets wait for the same client step. A step that read
  // one packet at a time would leave the objects unread.
  half.SendObjects({stone, unit});  // a second packet in the same step
  ASSERT_EQ(half.FlushToClient(), 1);
  g_WorldClient.Segment();
  EXPECT_TRUE(g_WorldClient.IsInPlay());
  EXPECT_EQ(fixture.LocalPlayer().GetKey(), server->GetKey());
  EXPECT_NE(g_WorldClient.GetObject(stone->GetKey()), nullptr) << "both packets read";
  auto* copy = dynamic_cast<CUnit*>(g_WorldClient.GetObject(unit->GetKey()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->player, &fixture.LocalPlayer()) << "a unit of this player's id is the local player's";
  // The unit lets go of its player before it is released, as the player itself is detached and
  // released at the end.
  unit->SetPlayer(nullptr);
  unit->Release();

  // A packet the client cannot read: fatal in a single-player game, which
  // this process wrote; a network game's host loses its client only.
  half.Outgoing().Write(uint8_t(SC_Error));
  ASSERT_EQ(half.FlushToClient(), 1);
  EXPECT_NE(FatalTextOf([] { g_WorldClient.Segment(); }).find("packet parsing error"), std::string::npos);
  // The failed read has used up the connection, so both ends are set up again before the same
  // packet is tried as a network game.
  g_WorldClient.ConnectLocal(driver);
  server->SetConnection(driver->ConnectionSlot());
  // The chat client's existence is what makes this a network game. The global pointer is cleared
  // again below, or the next test would count as one too.
  g_pChatClient = new CChatClient;
  half.Outgoing().Write(uint8_t(SC_Error));
  ASSERT_EQ(half.FlushToClient(), 1);
  EXPECT_EQ(FatalTextOf([] { g_WorldClient.Segment(); }), "");
  EXPECT_TRUE(g_WorldClient.IsConnectionLost());
  EXPECT_EQ(RecordedServices()->Calls("box").back(), "box disconnect");
  EXPECT_EQ(g_GameSession.m_Busy, 1) << "the lost connection waits for the box";
  g_pChatClient = nullptr;
  g_GameSession.m_Busy = 0;
  stone->Release();
  server->Detach();
  server->Release();
}

// A join started from the main menu: the session's link connects while the
// loading screen of the menu's zone steps it, and queues the network base.
// The zone loads, the connection stays and the queued zone comes next.
class CLinkConnectsWhileLoading : public CRecordingSessionServices {
 public:
  void ShowLoadingStage(int32_t stage) override {
    CRecordingSessionServices::ShowLoadingStage(stage);
    // Stage 8 is the first one the client's zone entry shows, so the next zone is queued while the
    // present one is only beginning to load.
    if (stage == 8) g_GameSession.QueueGoToZone("bz1mpg");
  }
};

TEST_F(ClientWorldTest, ANextZoneQueuedWhileAZoneLoadsKeepsTheConnection) {
  const SLocalLink link = ConnectToStoneZone();
  ASSERT_NE(link.half, nullptr);
  CPlayer* server = link.server;
  CPlayerServer& half = *link.half;
  // The login has to be complete before zone data is sent, so the round trip of the step test is
  // repeated here.
  g_WorldClient.Segment();  // the login goes out
  ASSERT_EQ(half.DispatchPackets(), 1);
  ASSERT_EQ(half.FlushToClient(), 1);
  g_WorldClient.Segment();

  CLinkConnectsWhileLoading services;
  SetSessionServices(&services);
  CMemorySave zone = ZoneStatePacket("zone.mpr", "zone.mob");
  // Zone and world value leave in one flush. If the queued zone made the client stop reading or
  // drop its link, the value would not arrive.
  half.SendZoneData(zone);
  half.SendWorldValue(7);  // what follows the zone is read too
  ASSERT_EQ(half.FlushToClient(), 1);
  const std::string fatal = FatalTextOf([] { g_WorldClient.Segment(); });
  SetSessionServices(nullptr);
  EXPECT_EQ(fatal, "");
  EXPECT_EQ(services.Calls("box"), CStringArray{});
  EXPECT_FALSE(g_WorldClient.IsConnectionLost());
  EXPECT_NE(fixture.LocalPlayer().GetConnection(), nullptr);
  EXPECT_EQ(g_WorldClient.GetWorldValue(), 7);
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kGoToZone);
  EXPECT_EQ(g_GameSession.m_Name, "bz1mpg");
  g_GameSession.m_PendingAction = CGameSession::kNone;
  server->Detach();
  server->Release();
}

TEST_F(ClientWorldTest, AHostsBadZoneStatesDetachTheClientWithoutEndingTheProgram) {
  // A good terrain and a good object file exist under the plain names. A packet with a folder or a
  // drive in front of such a name is therefore refused for its form and not because a file is
  // lacking.
  ASSERT_TRUE(CServerWorkFolder::WriteFlatZone("maps\\zone.mpr"));
  ASSERT_TRUE(CServerWorkFolder::WriteStoneFile("maps\\zone.mob", 0, 1));
  ASSERT_TRUE(CClientWorkFolder::WriteText("maps\\junk.mpr", "not an archive"));
  ASSERT_TRUE(CClientWorkFolder::WriteText("maps\\junk.mob", "not a chunk file"));
  struct SCase {
    const char* what;
    std::function<CMemorySave()> packet;
  };
  // Copies the first bytes of a good packet, so the rest is simply absent. Ten bytes hold the
  // frame number and six characters of the first path.
  auto cut = [](CMemorySave whole, uint32_t keep) {
    CMemorySave part;
    part.Write(whole.GetBuffer(), keep);
    part.Seek(0);
    return part;
  };
  // The number is written over the bytes at the offset and the packet keeps its length, so
  // everything around the wrong count is still well formed.
  auto lying = [](uint32_t offset, int32_t count) {
    CMemorySave p = ZoneStatePacket("zone.mpr", "zone.mob");
    p.Seek(offset);
    p.Write<int32_t>(count);
    p.Seek(0);
    return p;
  };
  // Each name takes its eight characters and one byte more, which puts the exits' count at 22. The
  // empty exit list and the cave flag take four bytes each, so the appearances begin at 30, eight
  // bytes further on.
  const uint32_t exitsAt = 4 + 9 + 9;  // frame, "zone.mpr", "zone.mob"
  const SCase cases[] = {
      {"map outside the maps folder", [] { return ZoneStatePacket("..\\zone.mpr", "zone.mob"); }},
      {"object file with a folder", [] { return ZoneStatePacket("zone.mpr", "sub\\zone.mob"); }},
      {"drive letter", [] { return ZoneStatePacket("c:zone.mpr", "zone.mob"); }},
      {"exit count past the bytes", [&] { return lying(exitsAt, 1000000); }},
      {"negative exit count", [&] { return lying(exitsAt, -1); }},
      {"unit appearances past the bytes", [&] { return lying(exitsAt + 8, 0x7FFFFFFF); }},
      {"cut in its paths", [&] { return cut(ZoneStatePacket("zone.mpr", "zone.mob"), 10); }},
      {"missing zone files", [] { return ZoneStatePacket("gone.mpr", "gone.mob"); }},
      {"a terrain that is no archive", [] { return ZoneStatePacket("junk.mpr", "zone.mob"); }},
      {"an object file that is no chunk file", [] { return ZoneStatePacket("zone.mpr", "junk.mob"); }},
  };
  for (const SCase& c : cases) {
    g_pChatClient = new CChatClient;  // a network game
    // Each case needs a new pair because the one before was detached. The work folder holds the
    // far end, so it stays alive while the client's end is used.
    CLocalConnection* end = CLocalConnection::CreatePair(fixture.work.serverEnd);
    fixture.LocalPlayer().SetConnection(end);
    CMemorySave packet = c.packet();
    const std::string fatal = FatalTextOf([&] { g_WorldClient.LoadZone(packet); });
    EXPECT_EQ(fatal, "") << c.what;
    EXPECT_EQ(fixture.LocalPlayer().GetConnection(), nullptr) << c.what << ": detached";
    EXPECT_EQ(RecordedServices()->Calls("box").back(), "box disconnect") << c.what;
    // The box comes first: its OK closes the network and asks for the main
    // menu; until then the lost connection waits for it.
    EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone) << c.what;
    EXPECT_NE(g_pChatClient.Get(), nullptr) << c.what;
    EXPECT_EQ(g_GameSession.m_Busy, 1) << c.what;
    // The waiting state is left by the box, which no one answers here, so it is cleared by hand
    // before the next case checks it.
    g_GameSession.m_Busy = 0;
  }
  // A good packet in the same kind of game shows that the refusals above come from the packets and
  // not from being in a network game.
  g_pChatClient = new CChatClient;
  CMemorySave good = ZoneStatePacket("zone.mpr", "zone.mob");
  EXPECT_EQ(g_WorldClient.LoadZone(good), 1) << "plain names of the maps folder load";
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone);
  g_pChatClient = nullptr;
}

TEST_F(ClientWorldTest, TheClientWorldDrawsFromItsOwnStateAndHandsItToWhatItHears) {
  // The server world draws from the global state and both worlds can run in one process. Since the
  // client, its sounds and its music share a separate state, a random choice made for what is
  // heard does not shift the sequence the server draws from.
  SIsaacState& own = g_WorldClient.RandomState();
  EXPECT_NE(&own, &g_IsaacState);
  EXPECT_EQ(&g_WorldServer.RandomState(), &g_IsaacState);
  EXPECT_EQ(&g_WorldClient.GetSound()->RandomState(), &own);
  EXPECT_EQ(&g_WorldClient.GetMusicSystem()->RandomState(), &own);
}
