#include "world/ScenarioTable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/foundation/MemoryTexts.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
float Radians(double degrees) { return static_cast<float>(degrees * kPi * (1.0 / 180.0)); }

class ScenarioTableTest : public testing::Test {
 protected:
  // Reads one text into the table; lines are given with LF and stored with CR LF.
  int Read(const std::string& name, const std::string& text) {
    reader.PutLines(name, text);
    return table.ReadFile(reader, name.c_str());
  }
  const SScenarioZone& Zone(int i) { return table.m_Zones.at(i); }

  CMemoryTexts reader;
  CScenarioTable table;
};

}  // namespace

TEST_F(ScenarioTableTest, EveryDirective) {
  ASSERT_EQ(Read("map.txt",
                 "## the campaign\n"
                 "#ostel  North\tx\n"
                 "first one\n"
                 "## a comment between values\n"
                 "second\n"
                 "\n"
                 "fourth\n"
                 "fifth\n"
                 "#zone Town North game\n"
                 "#res\n"
                 "resA resB\n"
                 "#camera\n"
                 "cam.cam\n"
                 "#maps\n"
                 "12 -3\n"
                 "town.mpr town.mob\n"
                 "#figure\n"
                 "sky01\n"
                 "#weather\n"
                 "tornado\n"
                 "#sky\n"
                 "cave\n"
                 "#restrict\n"
                 "1.5 2.5 -3\n"
                 "#cage\n"
                 "#exit\n"
                 "Forest 2\n"
                 "#deploy\n"
                 "10 20 30 40 90\n"
                 "#passtime\n"
                 "2.5\n"
                 "#view\n"
                 "180\n"
                 "#deployangle\n"
                 "45\n"
                 "#exit\n"
                 "Cave 1\n"
                 "#zone Forest North edge\n"
                 "#zone Briefing North brief\n"
                 "#weather\n"
                 "none\n"),
            1);

  ASSERT_EQ(table.m_Ostels.size(), 1u);
  const SScenarioOstel& ostel = table.m_Ostels[0];
  EXPECT_EQ(ostel.name, "North");
  const char* strings[5] = {"first", "second", "", "fourth", "fifth"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ostel.strings[i], strings[i]) << i;
  EXPECT_EQ(ostel.zones, (std::vector<int32_t>{0, 1, 2}));

  ASSERT_EQ(table.m_Zones.size(), 3u);
  const SScenarioZone& town = Zone(0);
  EXPECT_EQ(town.name, "Town");
  EXPECT_EQ(town.ostel, "North");
  EXPECT_EQ(town.kind, SScenarioZone::kGame);
  EXPECT_EQ(town.resA, "resA");
  EXPECT_EQ(town.resB, "resB");
  EXPECT_EQ(town.camera, "cam.cam");
  EXPECT_EQ(town.mapsX, 12);
  EXPECT_EQ(town.mapsY, -3);
  EXPECT_EQ(town.mapsA, "town.mpr");
  EXPECT_EQ(town.mapsB, "town.mob");
  EXPECT_EQ(town.figure, "sky01");
  EXPECT_EQ(town.weather, SScenarioZone::kWeatherTornado);
  EXPECT_EQ(town.sky, 1);
  EXPECT_EQ(town.restricted, 1);
  EXPECT_EQ(town.restriction[0], 1.5f);
  EXPECT_EQ(town.restriction[1], 2.5f);
  EXPECT_EQ(town.restriction[2], -3.0f);
  EXPECT_EQ(town.cage, 1);

  ASSERT_EQ(town.exits.size(), 2u);
  const SZoneExit& exit = town.exits[0];
  EXPECT_EQ(exit.targetZone, "Forest");
  EXPECT_EQ(exit.entrance, 1);  // the file counts from 1
  const float area[4] = {10, 20, 30, 40};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(exit.deployArea[i], area[i]);
    EXPECT_EQ(exit.removeArea[i], area[i]);  // "#deploy" sets both
  }
  EXPECT_EQ(exit.areaAngle, Radians(90));
  EXPECT_EQ(exit.passTime, 2.5f);
  EXPECT_EQ(exit.viewAngle, Radians(180));
  EXPECT_EQ(exit.hasDeployAngle, 1);
  EXPECT_EQ(exit.deployAngle, Radians(45));
  EXPECT_EQ(town.exits[1].targetZone, "Cave");
  EXPECT_EQ(town.exits[1].entrance, 0);
  EXPECT_EQ(town.exits[1].hasDeployAngle, 0);

  // A new zone starts with weather 1 and nothing else set.
  EXPECT_EQ(Zone(1).kind, SScenarioZone::kEdge);
  EXPECT_EQ(Zone(1).weather, SScenarioZone::kWeatherDefault);
  EXPECT_EQ(Zone(1).sky, 0);
  EXPECT_TRUE(Zone(1).exits.empty());
  EXPECT_EQ(Zone(2).kind, SScenarioZone::kBrief);
  EXPECT_EQ(Zone(2).weather, SScenarioZone::kWeatherNone);
}

TEST_F(ScenarioTableTest, WordsAreCaseSensitiveButLookupsAreNot) {
  Read("map.txt",
       "#ostel Isle\n1\n2\n3\n4\n5\n"
       "#zone A isle Game\n#weather\nSnow\n#sky\nCave\n"
       "#zone B Isle Edge\n#weather\nsnow\n"
       "#zone C Isle unknown\n#weather\nrain\n");
  EXPECT_EQ(Zone(0).kind, 0);  // only because 0 is where a zone starts
  EXPECT_EQ(Zone(0).weather, SScenarioZone::kWeatherDefault);
  EXPECT_EQ(Zone(0).sky, 0);
  EXPECT_EQ(Zone(1).kind, 0);
  EXPECT_EQ(Zone(1).weather, SScenarioZone::kWeatherSnow);
  EXPECT_EQ(Zone(2).kind, 0);
  EXPECT_EQ(Zone(2).weather, SScenarioZone::kWeatherDefault);
  // The ostel's list links by the exact name; "isle" is not "Isle".
  EXPECT_EQ(table.m_Ostels[0].zones, (std::vector<int32_t>{1, 2}));

  EXPECT_EQ(table.FindZone("b"), &table.m_Zones[1]);
  EXPECT_EQ(table.FindOstel("ISLE"), &table.m_Ostels[0]);
  EXPECT_EQ(table.FindZone("D"), nullptr);
  EXPECT_EQ(table.FindOstel(nullptr), nullptr);
}

TEST_F(ScenarioTableTest, ZoneBeforeItsOstelStaysOutOfItsList) {
  Read("map.txt", "#zone Early Later game\n#ostel Later\na\nb\nc\nd\ne\n#zone Late Later game\n");
  ASSERT_EQ(table.m_Zones.size(), 2u);
  EXPECT_EQ(table.FindOstel("Later")->zones, (std::vector<int32_t>{1}));
}

TEST_F(ScenarioTableTest, SecondTextGoesOnWithTheLastZoneAndALoadStartsAfresh) {
  reader.texts["map.txt"] = "#zone Town North game\n#exit\nForest 3\n";
  reader.texts["map-LMP.txt"] =
      "#camera\nlmp.cam\n"
      "#deploy\n1 2 3 4\n"  // no exit of this text yet: skipped
      "#exit\nArena 1\n#deploy\n5 6 7 8\n"
      "#zone Arena North game\n";
  EXPECT_EQ(table.Load(reader), 1);
  ASSERT_EQ(table.m_Zones.size(), 2u);
  const SScenarioZone& town = Zone(0);
  EXPECT_EQ(town.camera, "lmp.cam");
  ASSERT_EQ(town.exits.size(), 2u);
  EXPECT_EQ(town.exits[0].deployArea[0], 0.0f);
  EXPECT_EQ(town.exits[1].targetZone, "Arena");
  EXPECT_EQ(town.exits[1].deployArea[0], 5.0f);
  // A second load (a second start in one process) reads into an empty table:
  // the network text's zones never count as the campaign's.
  EXPECT_EQ(table.Load(reader), 1);
  EXPECT_EQ(table.m_Zones.size(), 2u);
  EXPECT_EQ(table.m_CampaignZoneCount, 1u);
  EXPECT_EQ(Zone(0).exits.size(), 2u);
}

TEST_F(ScenarioTableTest, MissingTextChangesNothing) {
  Read("map.txt", "#zone Town North game\n");
  EXPECT_EQ(table.ReadFile(reader, "nothing.txt"), 0);
  EXPECT_EQ(table.m_Zones.size(), 1u);
  CScenarioTable empty;
  EXPECT_EQ(empty.Load(reader), 1);  // "map-LMP.txt" is missing: no harm
  EXPECT_EQ(empty.m_Zones.size(), 1u);
}

// The awkward reading rules: a value line is whatever line follows, unless
// the directive was skipped before reading it.
TEST_F(ScenarioTableTest, ValueLinesAndSkippedDirectives) {
  Read("map.txt",
       "#res\nnot consumed\n"  // no zone yet: skipped
       "#ostel\n"              // too few fields: skipped, reads nothing
       "#zone Z North\n"       // too few fields
       "#zone Z North game\n"
       "#camera\n#cage\n"  // the next line is the value, directive or not
       "#figure\n\nfig\n"  // an empty line is a value line without fields
       "#restrict\n1 2\n"  // too few values: nothing
       "#maps\n7\nA B\n"   // first line too short, second still read
       "#view\n#cage\n"    // no exit: skipped, so "#cage" counts
       "#exit\n\n"         // an exit without a target
       "#deploy\n1 2 3\n"  // too few values
       "#view\n\n"         // no field: 0
       "#deployangle\n\n"
       "#deploy\n10 20 30 40\n#remove\n1 2 3 4 180\n"
       "#unknown\n#weather\nsnow\n");
  ASSERT_EQ(table.m_Zones.size(), 1u);
  const SScenarioZone& z = Zone(0);
  EXPECT_EQ(z.camera, "#cage");
  EXPECT_EQ(z.cage, 1);
  EXPECT_EQ(z.figure, "");
  EXPECT_EQ(z.restricted, 0);
  EXPECT_EQ(z.mapsX, 0);
  EXPECT_EQ(z.mapsA, "A");
  EXPECT_EQ(z.mapsB, "B");
  EXPECT_EQ(z.weather, SScenarioZone::kWeatherSnow);
  EXPECT_TRUE(table.m_Ostels.empty());

  ASSERT_EQ(z.exits.size(), 1u);
  const SZoneExit& exit = z.exits[0];
  EXPECT_EQ(exit.targetZone, "");
  EXPECT_EQ(exit.entrance, 0);  // not -1: the fields stay as they started
  EXPECT_EQ(exit.viewAngle, 0.0f);
  EXPECT_EQ(exit.hasDeployAngle, 1);
  EXPECT_EQ(exit.deployAngle, 0.0f);
  const float deploy[4] = {10, 20, 30, 40}, remove[4] = {1, 2, 3, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(exit.deployArea[i], deploy[i]);
    EXPECT_EQ(exit.removeArea[i], remove[i]);
  }
  EXPECT_EQ(exit.areaAngle, Radians(180));
}

TEST(ZoneExitTest, ContainsPoint) {
  SZoneExit exit;
  const float area[4] = {0, 0, 10, 2};
  std::copy(area, area + 4, exit.removeArea);
  struct Case {
    float angle, x, y;
    bool inside;
  };
  const Case cases[] = {
      {0, 0, 0, true},
      {0, 10, 2, true},
      {0, 5, 1, true},
      {0, 10.01f, 1, false},
      {0, 5, -0.01f, false},
      // Turned a quarter round about its centre (5, 1): now 2 wide and 10 tall.
      {Radians(90), 5, 5.5f, true},
      {Radians(90), 5, -3.5f, true},
      {Radians(90), 9, 1, false},
      {Radians(90), 5.9f, 1, true},
      {Radians(90), 6.2f, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.angle << " " << c.x << "," << c.y);
    exit.areaAngle = c.angle;
    EXPECT_EQ(exit.ContainsPoint(c.x, c.y), c.inside);
  }
}

// Map and object names become file names under maps\ and a table can come
// from a host: only plain names are kept.
TEST_F(ScenarioTableTest, MapNamesThatLeaveTheirFolderAreDropped) {
  Read("map.txt",
       "#zone A North game\n#res\nzone1 zone1obj\n"
       "#zone B North game\n#res\n..\\..\\etc\\passwd zone2\n"
       "#zone C North game\n#res\nzone3 C:\\x\n");
  ASSERT_EQ(table.m_Zones.size(), 3u);
  EXPECT_EQ(Zone(0).resA, "zone1");
  EXPECT_EQ(Zone(0).resB, "zone1obj");
  EXPECT_EQ(Zone(1).resA, "");
  EXPECT_EQ(Zone(1).resB, "zone2");
  EXPECT_EQ(Zone(2).resA, "zone3");
  EXPECT_EQ(Zone(2).resB, "");
}
