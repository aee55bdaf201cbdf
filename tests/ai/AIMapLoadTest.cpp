/*
 * Builds terrain and AI information archives with the project's writers, loads them into a CAIMap
 * and checks the cells, tile kinds, slope tables and point lookups that result. The main test
 * compares each cell with a second computation made straight from the writer's functions. The
 * damage test changes one thing at a time in a good archive and compares the fatal text. The
 * information archive is read during the terrain's load, so a test that wants its own must write
 * it first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/LittleEndian.h"
#include "platform/Crt.h"
#include "tests/ai/AITestUtil.h"
#include "tools/RegWriter.h"
#include "tools/ResWriter.h"

namespace {

// Members are built in this order and destroyed in reverse, so the work folder is there before the
// map and outlives it.
class AIMapLoadTest : public testing::Test {
 protected:
  CAIWorkFolder work;
  CAIMap map;
};

// The cell values of a terrain computed on their own from the writer's
// functions: ground and liquid heights from the quantised vertices, each cell
// half its own corner and a quarter of the two beside it.
struct SExpectedCell {
  int height, depth;
  bool liquid;
  int kind;
};

// Works out one cell from the writer's functions without touching the map. A vertex quad is 2
// cells wide, a tile 4 and a section 64, hence the divisors.
SExpectedCell Expected(const CTerrainWriter& w, int x, int y) {
  // Heights are stored in 511 steps over maxHeight: with 30, one world unit is about 17.03 steps.
  const float scale = 511.0f / w.maxHeight;
  const int vx = x / 2, vy = y / 2;  // the vertex quad
  const int ox = x & 1, oy = y & 1;
  auto cellValue = [&](const CTerrainWriter::HeightFn& fn) {
    auto v = [&](int i, int j) {
      // Goes through the writer's quantiser, so the expected value carries the same rounding as
      // the stored vertex.
      return float(CTerrainWriter::QuantiseHeight(fn(vx + i, vy + j), w.maxHeight)) * w.maxHeight * 1.5259255e-5f;
    };
    const float own = v(ox, oy), besideX = v(1 - ox, oy), besideY = v(ox, 1 - oy);
    // Cell (5, 2) lies in quad (2, 1) with ox 1 and oy 0: half of vertex (3, 1), a quarter each of
    // (2, 1) and (3, 2). The corner opposite, (2, 2), has no share.
    return own / 2 + besideX / 4 + besideY / 4;
  };
  SExpectedCell e{};
  const float ground = cellValue(w.ground);
  e.height = plat::RoundToInt(ground * scale);
  const uint8_t flags = w.sectionFlags(x / 64, y / 64);
  const int tx = x / 4, ty = y / 4;
  auto kindOf = [&](uint16_t value) {
    // The low 14 bits are the tile index. An index past the pages, at 64 tiles a page, or past the
    // kind table reads as 15, and so does a kind above 15.
    const int index = value & 0x3FFF;
    if (index >= w.pageCount * 64 || index >= int(w.tileKinds.size())) return 15;
    const int k = w.tileKinds[size_t(index)] & 0x1F;
    return k > 15 ? 15 : k;
  };
  e.kind = kindOf(w.groundTile(tx, ty));
  // Without this flag, depth and liquid stay zero and the second tile is not looked at, even if
  // the section has one.
  if (flags & 1) {
    // A surface below the ground gives 0. At a maxHeight of 30, liquid at 8 over ground at 5 is 3
    // * 17.03, so 51.
    e.depth = std::clamp(plat::RoundToInt((cellValue(w.liquid) - ground) * scale), 0, 63);
    if (e.depth > 62) e.depth = 63;
    const uint16_t material = w.liquidMaterial(tx, ty);
    // The bounds test must come first, since the material may be 0xFFFF or another index past the
    // table.
    const bool liquidType =
        material < w.materialTypes.size() && (w.materialTypes[material] == 2 || w.materialTypes[material] == 3);
    e.liquid = liquidType && e.depth > 0;
    const uint16_t second = w.secondTile(tx, ty);
    // Depends on e.liquid, so it must follow it: the second tile's kind replaces the ground's only
    // where there is liquid, and 0xFFFF means no second tile.
    if (second != 0xFFFF && e.liquid) e.kind = kindOf(second);
  }
  return e;
}

TEST_F(AIMapLoadTest, CellsMatchAnIndependentComputation) {
  CTerrainWriter w;
  w.base = "zone";
  w.maxHeight = 30.0f;
  w.sectionsX = 2;
  w.sectionsY = 1;
  w.pageCount = 1;
  // Index 1 is a material that is not a liquid; the function below also yields 3 and 0xFFFF, which
  // lie past the table.
  w.materialTypes = {2, 1, 3};
  // With one page of 64 tiles, entries 64 to 69 are in the table but past the page, so both limits
  // are tried. Kinds run to 19, above the cap of 15.
  w.tileKinds = std::vector<uint8_t>(70, 0);
  for (size_t i = 0; i < w.tileKinds.size(); ++i) w.tileKinds[i] = uint8_t(i % 20 + 0xE0);  // high bits dropped
  w.ground = [](int x, int y) { return 5.0f + 4.0f * std::sin(float(x) * 0.4f) + float(y % 7) * 0.7f; };
  w.liquid = [](int x, int y) { return 8.0f + float((x * 3 + y) % 11) * 0.9f - (x > 40 ? 6.0f : 0.0f); };
  // Section 0 has liquid, section 1 only the second table.
  w.sectionFlags = [](int sx, int) { return uint8_t(sx == 0 ? 1 : 2); };
  // Indices reach 71, past page and table alike, and the top two bits vary with tx to show that
  // they are masked off.
  w.groundTile = [](int tx, int ty) { return uint16_t((tx * 5 + ty * 3) % 72 | ((tx & 3) << 14)); };
  w.secondTile = [](int tx, int ty) { return (tx + ty) % 3 ? uint16_t(60 + (tx % 9)) : uint16_t(0xFFFF); };
  w.liquidMaterial = [](int tx, int ty) { return (tx + 2 * ty) % 5 == 4 ? uint16_t(0xFFFF) : uint16_t((tx + ty) % 4); };
  LoadTerrain(map, w, false);
  ASSERT_EQ(map.Width(), 128);
  ASSERT_EQ(map.Height(), 64);
  int liquidCells = 0, deepCells = 0, kind15 = 0, secondKinds = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      const SExpectedCell e = Expected(w, x, y);
      const SAIMapCell& c = map.Cell(x, y);
      ASSERT_EQ(int(c.height), e.height) << x << "," << y;
      // The low six bits of the flags hold the depth, bit 7 the liquid mark.
      ASSERT_EQ(c.flags & 0x3F, e.depth) << x << "," << y;
      ASSERT_EQ((c.flags & 0x80) != 0, e.liquid) << x << "," << y;
      ASSERT_EQ(int(map.TileWord(x, y) & 31), e.kind) << x << "," << y;
      liquidCells += e.liquid;
      deepCells += e.depth == 63;
      kind15 += e.kind == 15;
      secondKinds += e.liquid && w.secondTile(x / 4, y / 4) != 0xFFFF;
    }
  // The fixture reaches every rule it checks.
  EXPECT_GT(liquidCells, 100);
  EXPECT_GT(kind15, 50);
  EXPECT_GT(secondKinds, 50);
  EXPECT_GT(deepCells, 10) << "deeper than 62 is stored as 63";

  // A terrain of almost no height has a huge height scale: heights and
  // layer heights stay in range.
  CTerrainWriter tiny = FlatTerrain();
  // The scale becomes 511 / 1e-30, about 5e32, far outside an int, so a layer height has to be
  // held at 65535. The ground still spans 0 to 511: vertices below 10 are the cells below 20,
  // which puts cell 4 at the bottom and cell 40 at the top.
  tiny.maxHeight = 1e-30f;
  tiny.ground = [](int x, int) { return x < 10 ? 0.0f : 1e-30f; };
  LoadTerrain(map, tiny, false);
  EXPECT_EQ(map.LayerHeightUnits(7), 65535);
  EXPECT_EQ(int(map.Cell(40, 40).height), 511);
  EXPECT_EQ(int(map.Cell(4, 40).height), 0);

  // A liquid deeper than 62 height units is stored as 63; a surface under the ground gives 0.
  w.sectionsX = 1;
  w.sectionFlags = [](int, int) { return uint8_t(1); };
  // Over ground at 1, liquid at 30 is 29 * 17.03, some 494 steps deep. From vertex 16, which is
  // cell 32, the surface is at 0, below the ground.
  w.liquid = [](int x, int) { return x < 16 ? 30.0f : 0.0f; };
  w.ground = [](int, int) { return 1.0f; };
  LoadTerrain(map, w, false);
  EXPECT_EQ(map.Cell(4, 4).flags & 0x3F, 63);
  EXPECT_EQ(map.Cell(60, 4).flags & 0x3F, 0);
}

TEST_F(AIMapLoadTest, AMissingArchiveGivesZeroAndDamageIsFatal) {
  LoadTerrain(map, FlatTerrain(), false);
  // Only an archive that is not there returns 0; one that opens with bad contents ends in a fatal
  // error, as the cases below expect.
  EXPECT_EQ(map.Load("maps\\nothere.mpr"), 0);
  EXPECT_EQ(map.Width(), 64) << "the map stays as it was";

  // Archives made from a good one by a change, with the text each must give.
  CTerrainWriter good = FlatTerrain();
  const std::vector<uint8_t> header = good.BuildHeader();
  const std::vector<uint8_t> section = good.BuildSection(0, 0);
  struct SCase {
    const char* what;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    std::string text;
  };
  // Takes the bytes by value, so the good original stays intact, and overwrites in place, so the
  // length does not change.
  auto patched = [](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + at);
    return bytes;
  };
  std::vector<uint8_t> shortSection(section.begin(), section.end() - 1);
  const std::string path = "maps\\bad.mpr";
  // The "section flags" case turns the liquid flag on while the section keeps its length, so the
  // data no longer fits what the flags announce.
  const SCase cases[] = {
      {"no header entry", {{"test000000.SEC", section}}, "Unable to open file \"" + path + "\""},
      {"header magic",
       {{"test.MP", patched(header, 0, {0})}, {"test000000.SEC", section}},
       "Wrong file format: " + path},
      {"header size",
       {{"test.MP", patched(header, 24, {65})}, {"test000000.SEC", section}},
       "Wrong file format: " + path},
      {"no height",
       {{"test.MP", patched(header, 4, {0, 0, 0, 0})}, {"test000000.SEC", section}},
       "Wrong file format: " + path},
      {"40 sections",
       {{"test.MP", patched(header, 8, {40})}, {"test000000.SEC", section}},
       "Wrong file format: " + path},
      {"missing section", {{"test.MP", header}}, "Unable to locate resource: test000000.SEC"},
      {"short section",
       {{"test.MP", header}, {"test000000.SEC", shortSection}},
       "Wrong format resource: test000000.SEC"},
      {"section magic",
       {{"test.MP", header}, {"test000000.SEC", patched(section, 1, {9})}},
       "Wrong format resource: test000000.SEC"},
      {"section flags",
       {{"test.MP", header}, {"test000000.SEC", patched(section, 4, {1})}},
       "Wrong format resource: test000000.SEC"},
  };
  for (const SCase& c : cases) {
    CResWriter res;
    for (const auto& [name, bytes] : c.entries) res.Add(name, bytes.data(), bytes.size());
    ASSERT_TRUE(res.WriteFile(path));
    // A new map for each case, so nothing left by an earlier failed load can affect the result.
    CAIMap fresh;
    EXPECT_EQ(FatalTextOf([&] { fresh.Load(path.c_str()); }), c.text) << c.what;
  }

  // The AI information archive.
  ASSERT_TRUE(good.WriteFile(path));
  struct SInfoCase {
    const char* what;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries;
    std::string text;
  };
  const std::vector<uint8_t> tileDesc = CAIInfoWriter::Sample().BuildTileDesc();
  // The tile description cases carry full-size normals, and the normals cases a good description,
  // so one fault is present at a time. Normals of 4095 bytes, one too few, give the same text as
  // none.
  const SInfoCase infoCases[] = {
      {"no tile descriptions",
       {{"normal.dat", std::vector<uint8_t>(4096)}},
       "CAIMap::Load.\n Can't open file \"tileDesc.reg\""},
      {"not a keyed file",
       {{"tileDesc.reg", {1, 2, 3, 4, 5, 6}}, {"normal.dat", std::vector<uint8_t>(4096)}},
       "CAIMap::Load.\n Can't open aiReg"},
      {"no normals", {{"tileDesc.reg", tileDesc}}, "CAIMap::Load.\n Can't open file \"normal.dat\""},
      {"short normals",
       {{"tileDesc.reg", tileDesc}, {"normal.dat", std::vector<uint8_t>(4095)}},
       "CAIMap::Load.\n Can't open file \"normal.dat\""},
  };
  for (const SInfoCase& c : infoCases) {
    CResWriter res;
    for (const auto& [name, bytes] : c.entries) res.Add(name, bytes.data(), bytes.size());
    ASSERT_TRUE(res.WriteFile("res\\aiinfo.res"));
    CAIMap fresh;
    EXPECT_EQ(FatalTextOf([&] { fresh.Load(path.c_str()); }), c.text) << c.what;
  }
  // Unlike a missing terrain archive, a missing information archive is fatal.
  ASSERT_TRUE(plat::DeleteFile("res\\aiinfo.res"));
  CAIMap fresh;
  EXPECT_EQ(FatalTextOf([&] { fresh.Load(path.c_str()); }), "Unable to read file aiinfo.res");
}

TEST_F(AIMapLoadTest, TheSmallestArchiveLoads) {
  // A header without tables and one section without flags: 38 + 9229 bytes.
  CTerrainWriter w;
  w.base = "min";
  w.tileKinds.clear();
  // Pins the sizes, so that the test fails if the writer starts to add something to the minimal
  // archive.
  ASSERT_EQ(w.BuildHeader().size() + w.BuildSection(0, 0).size(), 38u + 9229u);
  LoadTerrain(map, w, false);
  EXPECT_EQ(map.Width(), 64);
  // No tile table: every ground tile reads kind 15.
  EXPECT_EQ(map.TileWord(30, 30) & 31, 15u);
}

TEST_F(AIMapLoadTest, TileDescriptionsAndTheirDefaults) {
  CRegWriter reg;
  // 300 characters against a field that keeps 255.
  reg.SetString("3", "Name", std::string(300, 'n'));
  reg.SetInt("3", "Speed", 70);
  reg.SetInt("3", "StepSound", 150);
  reg.SetInt("5", "CostMul", 4);
  // Sections 16, -1 and "x" must be ignored. The checks of kinds 15 and 0 at the end would show a
  // 9 if 16 were clamped to 15 or "x" read as 0.
  reg.SetInt("16", "CostMul", 9);  // no such kind
  reg.SetInt("-1", "CostMul", 9);
  reg.SetInt("x", "CostMul", 9);
  CResWriter res;
  const std::vector<uint8_t> image = reg.Build();
  res.Add("tileDesc.reg", image.data(), image.size());
  // Load refuses fewer than 4096 bytes, so zeros fill the size.
  const std::vector<uint8_t> normals(4096);
  res.Add("normal.dat", normals.data(), normals.size());
  ASSERT_TRUE(res.WriteFile("res\\aiinfo.res"));
  LoadTerrain(map, FlatTerrain(), false);
  const SAITileKind& three = map.TileKind(3);
  EXPECT_EQ(std::string(three.name), std::string(255, 'n')) << "names are cut to the field";
  EXPECT_EQ(three.speed, 70);
  EXPECT_EQ(three.costMul, -1) << "a section without the key";
  // Step sounds are stored in hundredths: 150 reads as 1.5. The look value was not set and stays
  // at 1.
  EXPECT_FLOAT_EQ(three.stepSound, 1.5f);
  EXPECT_FLOAT_EQ(three.stepLook, 1.0f);
  EXPECT_EQ(map.TileKind(5).costMul, 4);
  EXPECT_EQ(map.TileKind(0).costMul, 1) << "a kind without a section";
  EXPECT_EQ(map.TileKind(15).costMul, 1);
}

TEST_F(AIMapLoadTest, SlopeTablesAndCellsOfPoints) {
  LoadTerrain(map, FlatTerrain(), false);
  const float scale = map.HeightScale();
  // Entry 511 stands for no height difference; climbs lie above it and descents below, and 1024 is
  // the cost of level ground.
  for (int layer : {0, 3}) EXPECT_EQ(map.SlopeTable(layer)[511], 1024);
  // The steepest passable step of each table, found from the angle rule.
  auto steepest = [&](float degrees) {
    int d = 0;
    while (d < 511 && std::atan(2.0f * float(d + 1) / scale) * 180.0f / 3.14159265f <= degrees) ++d;
    return d;
  };
  const int d40 = steepest(40.0f), d60 = steepest(60.0f);
  // Table 3 makes climbing dearer and descending cheaper, up to 40 degrees either way; table 0
  // costs the same up to 60. Past the limit an entry is -1, impassable.
  EXPECT_GT(map.SlopeTable(3)[511 + d40], 1024);
  EXPECT_EQ(map.SlopeTable(3)[511 + d40 + 1], -1);
  EXPECT_LT(map.SlopeTable(3)[511 - d40], 1024);
  EXPECT_EQ(map.SlopeTable(3)[511 - d40 - 1], -1);
  EXPECT_EQ(map.SlopeTable(0)[511 + d60], 1024);
  EXPECT_EQ(map.SlopeTable(0)[511 + d60 + 1], -1);
  EXPECT_EQ(CAIMap::SlopeValue(map.SlopeTable(0), 600), -1) << "raised ground reaches beyond the table";

  // The cell is twice the coordinate, rounded down, on a map 64 cells wide: 31.9 gives 63, while
  // 32 gives 64 and is off. -0.2 must not be cut to cell 0.
  struct SCase {
    float x;
    int cell;
    bool onMap;
  } cases[] = {{0.5f, 0, true},    {1.0f, 2, true},   {0.0f, 0, true},
               {-0.2f, -1, false}, {31.9f, 63, true}, {32.0f, 64, false}};
  for (const SCase& c : cases) {
    // Starts at a value no case expects, so a call that returns true without setting the cell is
    // caught.
    int cx = -99, cy;
    EXPECT_EQ(map.PointToCell(c.x, 10.0f, cx, cy), c.onMap) << c.x;
    if (c.onMap) EXPECT_EQ(cx, c.cell) << c.x;
  }
  int cx, cy;
  EXPECT_FALSE(map.PointToCell(NAN, 1.0f, cx, cy));
  EXPECT_FALSE(map.PointToCell(1.0f, INFINITY, cx, cy));
}

}  // namespace
