/*
 * Checks the terrain's height and ground queries, archive errors, sector cache, lighting and
 * ambient sounds against small worlds built in memory. A test fills a CTerrainWriter with
 * functions for heights, tiles and water, has it written to an archive, loads that into a CTerrain
 * and compares the answers with values worked out apart from the terrain. Sectors become ready in
 * stages and on request, so a test's order of GetSector, SetSunLight and Segment calls is part of
 * what it checks. Lights and sounds belong to the test while the terrain refers to them, which
 * makes the order of declaration and release matter.
 */
#include "environment/Terrain.h"
#include "render/Light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/FatalError.h"
#include "platform/Crt.h"
#include "tools/ResWriter.h"
#include "tests/environment/TerrainFixture.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Stays between 3 and 9, so it fits under Lakeside's maximum of 20 and crosses the water level of
// 7 in both directions.
float Hills(int x, int y) { return 6.0f + 3.0f * std::sin(float(x) * 0.31f) * std::cos(float(y) * 0.17f); }

// The height the client reads for a writer's vertex.
float Stored(float h, float maxHeight) {
  // Goes through the writer's 16-bit quantising, so expectations carry the same rounding as the
  // archive and tolerances need not allow for it.
  return TerrainClientHeight(CTerrainWriter::QuantiseHeight(h, maxHeight), maxHeight);
}

// Heights on the unit grid, split into triangles by the diagonal from the
// low corner to the high one: an evaluation of its own, without the walk.
float Reference(const CTerrainWriter::HeightFn& h, float maxHeight, float x, float y) {
  // The cell comes from floor, so a coordinate of exactly 64 would pick the cell from 64 to 65,
  // outside a 64-unit world. Callers pass something slightly smaller.
  const int i = int(std::floor(x)), j = int(std::floor(y));
  const float fx = x - float(i), fy = y - float(j);
  const float r = Stored(h(i, j), maxHeight), s = Stored(h(i + 1, j), maxHeight);
  const float p = Stored(h(i, j + 1), maxHeight), q = Stored(h(i + 1, j + 1), maxHeight);
  // With fx >= fy the point lies in the triangle r, s, q, otherwise in r, p, q. Both formulas
  // agree on the diagonal: at fx = fy = 1 the first gives r + (s - r) + (q - s) = q, the second r
  // + (q - p) + (p - r) = q.
  if (fx >= fy) return r + fx * (s - r) + fy * (q - s);
  return r + fx * (q - p) + fy * (p - r);
}

// Two by two sectors of hills; the right column has water at 7 over tiles of
// water kind, material 0 of kind 2 and material 1 of kind 4.
CTerrainWriter Lakeside() {
  CTerrainWriter w;
  // Two sectors of 32 units a side make 64 x 64 units, or 32 x 32 tiles of 2 units. The tile
  // numbers in the functions below run over the whole world, not over one sector.
  w.sectionsX = w.sectionsY = 2;
  w.maxHeight = 20;
  w.ground = Hills;
  w.liquid = [](int, int) { return 7.0f; };
  w.materialTypes = {2, 4};
  w.materialLooks = {{0.2f, 0.4f, 0.6f, 0.5f, 2.0f, 1.0f, 0}, {0.1f, 0.1f, 0.1f, 0, 1, 0.5f, 0}};
  w.tileKinds = std::vector<uint8_t>(64, 0);
  w.tileKinds[1] = 2;    // Stone
  w.tileKinds[2] = 6;    // water
  w.tileKinds[3] = 200;  // no kind of the table
  w.groundTile = [](int tx, int) { return uint16_t(tx % 2); };
  // Tile 2 is of water kind, yet the ground kind tests expect the kind of groundTile's tile, so a
  // mix-up of the two layers would show.
  w.secondTile = [](int, int) { return uint16_t(2); };
  // In the right column, tiles 16 to 23 (x from 32 to 48) get material 0. Beyond them material 1
  // covers ty below 8 (y below 16), and the rest has 0xFFFF, which stands for no material.
  w.liquidMaterial = [](int tx, int ty) { return uint16_t(tx < 24 ? 0 : (ty < 8 ? 1 : 0xFFFF)); };
  // Flag 1 gives a sector its water layer, so the left column has none even though liquid returns
  // 7 there too.
  w.sectionFlags = [](int sx, int) { return uint8_t(sx == 1 ? 1 : 0); };
  return w;
}

TEST(TerrainTest, HeightsMatchAnIndependentEvaluation) {
  CTerrainFixture f;
  const CTerrainWriter w = Lakeside();
  CTerrain& t = f.Load(w);
  ASSERT_EQ(f.loaded, 1);
  float worst = 0;
  // A dense grid that crosses the sector border at 32 and reaches the far edges.
  for (float y = 0; y <= 64; y += 0.37f)
    for (float x = 0; x <= 64; x += 0.29f) {
      // Keeps Reference inside the last cell, 63 to 64.
      const float expected = Reference(w.ground, w.maxHeight, std::min(x, 63.999f), std::min(y, 63.999f));
      worst = std::max(worst, std::fabs(t.GetHeight(x, y, 0) - expected));
    }
  EXPECT_LT(worst, 1e-4f);
  for (float border : {32.0f, 64.0f}) {
    // On a border Reference would floor into the next cell, so it is asked just below. The surface
    // is continuous, and the wider tolerance of 1e-3 covers the small shift.
    EXPECT_NEAR(t.GetHeight(border, 10.5f, 0), Reference(w.ground, w.maxHeight, border - 1e-4f, 10.5f), 1e-3f);
  }
  // Water: the right column only; the left has no water layer.
  EXPECT_NEAR(t.GetHeight(40.3f, 20.6f, 1), Stored(7, w.maxHeight), 1e-5f);
  EXPECT_EQ(t.GetHeight(10.3f, 20.6f, 1), 0.0f);
  struct SCase {
    float x, y;
  } points[] = {{40.3f, 2.2f}, {56.5f, 5.5f}, {33.0f, 63.0f}, {45.7f, 12.25f}};
  for (const SCase& c : points) {
    float height = 0, depth = 0;
    t.GetHeights(c.x, c.y, height, depth);
    const float land = Reference(w.ground, w.maxHeight, c.x, c.y);
    EXPECT_NEAR(height, land, 1e-4f);
    // Depth is water level minus land and stops at 0 where the hills rise above the water, so it
    // is not negative on dry ground.
    EXPECT_NEAR(depth, std::max(Stored(7, w.maxHeight) - land, 0.0f), 1e-4f) << c.x << " " << c.y;
  }
  // Outside and at points that are no numbers.
  for (const SCase& c : {SCase{-3, 5}, SCase{5, 70}, SCase{kNaN, 5}, SCase{5, kInf}, SCase{-kInf, kNaN}}) {
    EXPECT_EQ(t.GetHeight(c.x, c.y, 0), 0.0f);
    // Both start at 1 so that the zeros below prove that GetHeights writes its outputs even for a
    // point it cannot answer.
    float height = 1, depth = 1;
    t.GetHeights(c.x, c.y, height, depth);
    EXPECT_EQ(height, 0.0f);
    EXPECT_EQ(depth, 0.0f);
  }
}

TEST(TerrainTest, AFoldedQuadAnswersTheMeanOfItsUpperCorners) {
  CTerrainWriter w;
  w.ground = [](int x, int y) { return float(x + 2 * y); };
  w.maxHeight = 200;
  // Vertex (5, 4) moves onto the diagonal of the quad (4, 4)-(5, 5).
  w.groundOffset = [](int x, int y) {
    // An offset of 126 is half a unit, so (5, 4) lands on (4.5, 4.5). The triangle below the
    // diagonal then has no area, and a plain interpolation over it would divide by zero.
    return x == 5 && y == 4 ? std::pair<int8_t, int8_t>{-126, 126} : std::pair<int8_t, int8_t>{0, 0};
  };
  CTerrainFixture f;
  CTerrain& t = f.Load(w);
  const float p = Stored(4 + 10, 200), q = Stored(5 + 10, 200);
  // The upper corners are (4, 5) with 14 and (5, 5) with 15, so the answer is about 14.5. The
  // unfolded quad would give 12 + 0.2 x 1 + 0.4 x 2 = 13, which tells the two paths apart.
  EXPECT_FLOAT_EQ(t.GetHeight(4.2f, 4.4f, 0), (q + p) * 0.5f);
}

TEST(TerrainTest, TheAIMapAndTheClientAgreeOnWriterHeights) {
  CTerrainWriter w;
  w.maxHeight = 37.5f;
  w.ground = [](int x, int y) { return float(x * 7 + y * 13) * 0.0371f; };
  CTerrainFixture f;
  CTerrain& t = f.Load(w);
  for (int y = 0; y <= 32; ++y)
    for (int x = 0; x <= 32; ++x) {
      const uint16_t v = CTerrainWriter::QuantiseHeight(w.ground(x, y), w.maxHeight);
      const Vec3* client = t.GetVertex(x, y, 0);
      ASSERT_NE(client, nullptr);
      // Two separate conversions of the same 16-bit value may differ by one quantising step at
      // most, here 37.5 / 65535 or about 0.0006.
      EXPECT_LE(std::fabs(client->z - TerrainVertexHeight(v, w.maxHeight)), w.maxHeight / 65535) << x << " " << y;
    }
}

TEST(TerrainTest, GroundKindsFollowTilesWaterAndHoles) {
  CTerrainWriter w = Lakeside();
  // Holes and tiles past the page in one row of the left column.
  w.groundTile = [](int tx, int ty) {
    if (ty == 3)
      return tx == 2 ? uint16_t(0xFFFF) : tx == 4 ? uint16_t(100) : tx == 6 ? uint16_t(3 | 0x8000) : uint16_t(1);
    return uint16_t(tx % 2);
  };
  CTerrainFixture f;
  CTerrain& t = f.Load(w);
  // A point is rounded to a whole unit and then halved to a tile: 1.2 becomes 1 and tile 0, while
  // 1.6 becomes 2 and tile 1. Kind 15 answers for ground without a usable tile, 8 for points
  // outside the world. Water reports 6 and not its material's kind 2; where it has no material the
  // land's tile 1 answers, which is of kind 2.
  struct SCase {
    const char* what;
    float x, y;
    int32_t kind;
  } cases[] = {
      {"grass tile", 1.2f, 1.0f, 0},
      {"stone tile", 3.0f, 1.0f, 2},
      {"rounded onto the next tile", 1.6f, 1.0f, 2},
      {"a hole", 4.6f, 6.5f, 15},
      {"a tile past the pages", 8.6f, 6.5f, 15},
      {"a kind outside the table", 12.6f, 6.5f, 15},
      {"water above the land", 40.0f, 10.0f, 6},
      {"water without a material", 50.0f, 40.0f, 2},
      {"at the far edge", 64.0f, 5.0f, 8},
      {"below zero", -0.6f, 5.0f, 8},
      {"no number", kNaN, 5.0f, 8},
      {"infinite", 5.0f, -kInf, 8},
  };
  for (const SCase& c : cases) EXPECT_EQ(t.GetTileMaterialAt(c.x, c.y), c.kind) << c.what;
  // Water below the land reads the land's tile.
  CTerrainWriter low = Lakeside();
  // A level of 1 is below the lowest hill of 3, so the point that gave 6 above now gives the grass
  // of tile 0.
  low.liquid = [](int, int) { return 1.0f; };
  CTerrainFixture g;
  EXPECT_EQ(g.Load(low).GetTileMaterialAt(40.0f, 10.0f), 0);
}

TEST(TerrainTest, BrokenArchivesGiveTheirFatalTexts) {
  CTerrainFixture f;
  const std::string wrong = "Wrong file format: ";
  // Each case damages one thing in an otherwise good archive. The last two mark the limit of a
  // 64-tile page: 5 frames from tile 60 need tile 64, which does not exist, while 4 frames end at
  // 63 and load without complaint.
  struct SCase {
    const char* what;
    std::function<void(CTerrainWriter&)> damage;
    std::string text;  // after the path
  } cases[] = {
      {"tile size 0", [](CTerrainWriter& w) { w.tileSize = 0; }, wrong},
      {"tile size above the texture", [](CTerrainWriter& w) { w.tileSize = 512; }, wrong},
      {"transparency 1", [](CTerrainWriter& w) { w.materialLooks[0].transparency = 1; }, wrong},
      {"transparency NaN", [](CTerrainWriter& w) { w.materialLooks[0].transparency = kNaN; }, wrong},
      {"negative transparency", [](CTerrainWriter& w) { w.materialLooks[0].transparency = -0.5f; }, wrong},
      {"animated tile past the table", [](CTerrainWriter& w) { w.AddAnimatedTile(64, 1); }, wrong},
      {"frames past the page", [](CTerrainWriter& w) { w.AddAnimatedTile(60, 5); }, wrong},
      {"frames up to the page end", [](CTerrainWriter& w) { w.AddAnimatedTile(60, 4); }, ""},
  };
  for (const SCase& c : cases) {
    CTerrainWriter w = Lakeside();
    c.damage(w);
    const std::string text = FatalTextOf([&] { f.Load(w); });
    // The expected message is the case's text followed by the archive's path. An empty text means
    // that loading must raise nothing.
    EXPECT_EQ(text, c.text.empty() ? "" : c.text + f.path) << c.what;
  }
  // An archive without a header entry.
  {
    CTerrainWriter w = Lakeside();
    CResWriter res;
    const std::vector<uint8_t> section = w.BuildSection(0, 0);
    // A valid archive that holds a sector but no terrain.MP. Load treats this as fatal, unlike a
    // file that is missing or is no archive, where it returns 0.
    res.Add("terrain000000.SEC", section.data(), section.size());
    const std::string path = f.folder / "noheader.mpr";
    res.WriteFile(path);
    CTerrain t;
    t.Create();
    EXPECT_EQ(FatalTextOf([&] { t.Load(path.c_str(), "", 0); }), "Unable to open file \"" + path + "\"");
    EXPECT_FALSE(CTerrain::Probe(path.c_str()));
  }
  // No archive at all: 0, nothing fatal.
  {
    CTerrain t;
    t.Create();
    EXPECT_EQ(t.Load((f.folder / "missing.mpr").c_str(), "", 0), 0);
    // A hundred bytes of 7 form no archive, so this covers a file that exists but cannot be opened
    // as one.
    const std::vector<uint8_t> junk(100, 7);
    plat::WriteWholeFile(f.folder / "junk.mpr", junk.data(), junk.size());
    EXPECT_EQ(t.Load((f.folder / "junk.mpr").c_str(), "", 0), 0);
    EXPECT_FALSE(t.IsLoaded());
  }
  // Sections are read when first touched.
  {
    CTerrainWriter w = Lakeside();
    CResWriter res;
    const std::vector<uint8_t> header = w.BuildHeader();
    res.Add("terrain.MP", header.data(), header.size());
    std::vector<uint8_t> section = w.BuildSection(1, 0);
    // One byte short is enough for the sector to be refused. Sector (0, 0) is left out of the
    // archive entirely, so the two errors below have different causes.
    section.pop_back();
    res.Add("terrain001000.SEC", section.data(), section.size());
    const std::string path = f.folder / "sections.mpr";
    res.WriteFile(path);
    // Probe is stricter than Load: it rejects this archive for its sectors, while Load below
    // accepts it on the header alone.
    EXPECT_FALSE(CTerrain::Probe(path.c_str()));
    CTerrain t;
    t.Create();
    ASSERT_EQ(t.Load(path.c_str(), "", 0), 1) << "nothing read beyond the header yet";
    EXPECT_EQ(FatalTextOf([&] { t.GetHeight(5, 5, 0); }), "Unable to locate resource: terrain000000.SEC");
    EXPECT_EQ(FatalTextOf([&] { t.GetHeight(40, 5, 0); }), "Wrong format resource: terrain001000.SEC");
    // Both failed reads must leave the cache as it was, or a later request would find a sector
    // without data.
    EXPECT_TRUE(t.Cache().empty()) << "no half-read sector stays";
  }
  CTerrainWriter good = Lakeside();
  good.WriteFile(f.folder / "good.mpr");
  EXPECT_TRUE(CTerrain::Probe((f.folder / "good.mpr").c_str()));
}

TEST(TerrainTest, MaterialsAndTheGroundSetComeFromTheHeader) {
  CTerrainFixture f;
  CTerrain& t = f.Load(Lakeside(), "RARUV");
  ASSERT_EQ(t.Materials().size(), 2u);
  const STerrainMaterial& m = t.Materials()[0];
  EXPECT_FLOAT_EQ(m.depthFactor, 2.0f);
  // The half transparent material gives 0.5 x 255 = 127.5, cut to 127.
  EXPECT_EQ(m.alpha, 127);
  // The glint is the colour doubled here: 0.2 becomes 0.4, and 0.6 would become 1.2.
  EXPECT_FLOAT_EQ(m.glint[0], 0.4f);
  EXPECT_FLOAT_EQ(m.glint[2], 1.0f) << "capped at 1";
  // The name is matched without regard to case and comes back in the terrain's own spelling. A
  // last argument of 1 selects Dungeon whatever the name, and an unknown name falls back to Zediv.
  EXPECT_EQ(t.GroundSet(), "Raruv");
  EXPECT_EQ(f.Load(Lakeside(), "zediv", 1).GroundSet(), "Dungeon");
  EXPECT_EQ(f.Load(Lakeside(), "Vaziveduz").GroundSet(), "Vaziveduz");
  EXPECT_EQ(f.Load(Lakeside(), "nowhere").GroundSet(), "Zediv");
  // A loaded terrain starts with these flags on, which is why other tests clear the ones that
  // would disturb their numbers.
  EXPECT_EQ(f.terrain->m_Flags, 0xFFFFu);
  // Water of kind 4 keeps the land's positions; other water lies on the grid.
  CTerrainWriter w = Lakeside();
  w.groundOffset = [](int, int) { return std::pair<int8_t, int8_t>{63, -63}; };
  CTerrain& shifted = f.Load(w);
  // Vertex (60, 3) lies on tile (30, 1) with material 1 of kind 4, and (40, 3) on tile (20, 1)
  // with material 0 of kind 2. An offset of 63 is a quarter unit, so the first one moves to
  // (60.25, 2.75).
  const Vec3* kind4 = shifted.GetVertex(60, 3, 1);
  const Vec3* kind2 = shifted.GetVertex(40, 3, 1);
  ASSERT_TRUE(kind4 && kind2);
  EXPECT_FLOAT_EQ(kind4->x, 60 + 63 * 0.5f / 126);
  EXPECT_FLOAT_EQ(kind4->y, 3 - 63 * 0.5f / 126);
  EXPECT_EQ(kind2->x, 40);
  EXPECT_EQ(kind2->y, 3);
}

TEST(TerrainTest, ABorderVertexIsReadFromTheLowerSector) {
  CTerrainFixture f;
  CTerrain& t = f.Load(Lakeside());
  ASSERT_NE(t.GetVertex(32, 32, 0), nullptr);
  // Four sectors share (32, 32), but reading it must bring in just the one at (0, 0). The same
  // rule makes water at x = 32 depend on the left sector, so its right neighbour's water is not
  // found there.
  ASSERT_EQ(t.Cache().size(), 1u);
  EXPECT_EQ(t.Cache().front()->m_X, 0);
  EXPECT_EQ(t.Cache().front()->m_Y, 0);
  EXPECT_EQ(t.GetVertex(32, 5, 1), nullptr) << "the left sector has no water";
  EXPECT_NE(t.GetVertex(33, 5, 1), nullptr);
  EXPECT_EQ(t.GetVertex(65, 5, 0), nullptr);
  EXPECT_EQ(t.GetVertex(-1, 5, 0), nullptr);
}

TEST(TerrainTest, IdleSectorsAreRecycledAfter240Ticks) {
  CTerrainWriter w;
  w.sectionsX = 4;
  CTerrainFixture f;
  CTerrain& t = f.Load(w);
  t.m_Flags = 0;
  // The last argument tells GetSector to make the sector ready if it is not. With false it returns
  // what is ready already, or null, and so serves to look at the cache without changing it.
  CSector* first = t.GetSector(0, 0, CSector::kLoaded, true);
  t.GetSector(1, 0, CSector::kLoaded, true);
  for (int i = 0; i < 240; ++i) t.Segment();
  t.GetSector(2, 0, CSector::kLoaded, true);
  EXPECT_EQ(t.Cache().size(), 3u) << "240 ticks are not yet idle";
  // This tick brings the first two sectors to 241 idle ticks, past the limit, while (2, 0) has
  // just 1. The next request for a new sector takes over one of the two and frees the other,
  // leaving (2, 0) and (3, 0).
  t.Segment();
  CSector* reused = t.GetSector(3, 0, CSector::kLoaded, true);
  EXPECT_EQ(reused, first) << "the oldest sector is reused";
  EXPECT_EQ(t.Cache().size(), 2u) << "the other idle sector is freed";
  EXPECT_EQ(t.GetSector(1, 0, CSector::kLoaded, false), nullptr);
  EXPECT_NE(t.GetSector(2, 0, CSector::kLoaded, false), nullptr);
}

TEST(TerrainTest, EdgeFade) {
  CTerrainWriter w;
  w.sectionsX = w.sectionsY = 4;  // 128 x 128
  CTerrainFixture f;
  CTerrain& t = f.Load(w);
  t.m_FadeMargin = 32;
  // Fading starts one unit inside the margin, at 33 on the low side and 95 on the high side. So x
  // = 10 is 33 - 10 = 23 out and x = 118 is 118 - 95 = 23 out. In a corner both distances combine:
  // (10, 10) is 23 x 1.414 = 32.5 out, cut to 32.
  struct SCase {
    Vec3 p;
    int fade;
  } cases[] = {
      {{64, 64, 0}, 255},        {{33, 94, 0}, 255}, {{10, 64, 0}, 255 - 183},  // 10 inside: 255 x 23 / 32 = 183.3
      {{118, 64, 0}, 255 - 183},                                                // likewise at the far side
      {{10, 10, 0}, 255 - 255},                                                 // the distance is capped at the margin
      {{32, 32, 0}, 255 - 11},                                                  // sqrt 2 out: 255 x 1.414 / 32 = 11.3
      {{-50, 64, 0}, 0},         {{kNaN, 32, 0}, 0},
  };
  for (const SCase& c : cases) EXPECT_EQ(t.GetEdgeFade(c.p), c.fade) << c.p.x << " " << c.p.y;
  // The margin is the divisor of the fade, so 0 needs an answer of its own.
  t.m_FadeMargin = 0;
  EXPECT_EQ(t.GetEdgeFade({1, 1, 0}), 255) << "no margin, no fade";
  t.m_FadeMargin = 32;
  t.m_Flags &= ~CTerrain::kBorderFade;
  EXPECT_EQ(t.GetEdgeFade({1, 1, 0}), 255);
}

TEST(TerrainTest, DayPhases) {
  // The hours sit on the limits: 2.0 is still night and 18.0 still day, while 6.0 is already day
  // and 22.0 already night. Night runs across midnight, so 0.0 belongs to it.
  struct SCase {
    float hour;
    const char* phase;
  } cases[] = {{18.0f, "day"},    {18.5f, "evening"}, {22.0f, "night"}, {2.0f, "night"},
               {2.5f, "morning"}, {6.0f, "day"},      {0.0f, "night"},  {21.9f, "evening"}};
  for (const SCase& c : cases) EXPECT_STREQ(DayPhaseName(c.hour), c.phase) << c.hour;
}

// ---------------------------------------------------------------------------
// Lighting

struct SLitTerrain {
  // Flat ground at height 2 under a sun from straight above, so land vertices get the same
  // sunlight and differences come from added lights. Sounds, shadows and the border fade are off
  // to keep them out of the expected colours.
  SLitTerrain() {
    CTerrainWriter w;
    w.sectionsX = 4;
    w.sectionsY = 2;
    w.ground = [](int, int) { return 2.0f; };
    t = &f.Load(w);
    t->m_Flags &= ~(CTerrain::kAmbientSounds | CTerrain::kSelfShadowing | CTerrain::kBorderFade);
    sun.SetDirectional({0.5f, 0.5f, 0.5f}, {0, 0, -1});
    // The sun is a member and not a heap object. This reference of its own keeps the count above
    // zero when the terrain lets go of it.
    sun.AddRef();
  }
  // Members are destroyed in reverse order, so the sun would go before the fixture whose terrain
  // still refers to it. Resetting the terrain first avoids that.
  ~SLitTerrain() { f.terrain.reset(); }
  static void Place(CLight& light, Vec3 at, float range, float r, float g, float b) {
    light.SetColorAndPosition({r, g, b}, at);
    light.SetRange(range);
  }
  uint32_t Diffuse(int x, int y) {
    // Asking for kLit with true relights the sector if a change of light has made it stale, so the
    // colour read is current. Unlike GetVertex, a coordinate of 32 goes to the upper sector here,
    // as its local 0.
    return t->GetSector(x / 32, y / 32, CSector::kLit, true)->Lit(false, x % 32, y % 32).diffuse;
  }
  CTerrainFixture f;
  CTerrain* t = nullptr;
  CLight sun;
};

TEST(TerrainTest, VertexColoursTakeTheSunAndTheBrightestLight) {
  SLitTerrain s;
  const float colour[4] = {0.2f, 0.1f, 0.6f, 1};
  s.t->SetSunLight(&s.sun, colour);
  // 0.5 x 255 = 127.5 truncates; the sun colour wins where it is brighter.
  EXPECT_EQ(s.Diffuse(5, 5), 0xFF7F7F99u);
  CLight red, green;
  red.AddRef();
  green.AddRef();
  SLitTerrain::Place(red, {10, 10, 3}, 4, 1, 0, 0);
  SLitTerrain::Place(green, {10, 10, 3}, 2, 0, 1, 0);
  s.t->AddLight(&red);
  s.t->AddLight(&green);
  // Red reaches (10, 10) at distance 1 of range 4: 1 - 1/16; green at 1 of 2: 3/4.
  EXPECT_EQ(s.Diffuse(10, 10), 0xFF000000u | uint32_t(plat::TruncToInt(0.9375 * 255)) << 16 |
                                   uint32_t(plat::TruncToInt(0.75 * 255)) << 8 | 0x99u)
      << "each channel takes the brightest light";
  // The lights hang 1 above the ground, so the squared distance is 2 x 2 + 1 = 5. Red of range 4
  // gives 1 - 5/16; green's squared range is 4, less than 5.
  EXPECT_EQ(s.Diffuse(12, 10), 0xFF000000u | uint32_t(plat::TruncToInt((1 - 5.0 / 16) * 255)) << 16 | 0x7F99u)
      << "beyond green's reach";
  s.t->RemoveLight(&green);
  EXPECT_EQ(s.Diffuse(10, 10) & 0xFF00u, 0x7F00u) << "green is gone";
  // Both lights are declared after the terrain and so are destroyed before it. They have to be
  // removed before the test ends.
  s.t->RemoveLight(&red);
  EXPECT_EQ(s.Diffuse(10, 10), 0xFF7F7F99u);
  EXPECT_EQ(LightNodeBlocks(), 0u) << "every node went back to the pool";
  EXPECT_EQ(red.GetRefCount(), 1);
}

TEST(TerrainTest, SelfShadowing) {
  CTerrainWriter w;
  // A wall at x = 20 casts its shadow towards low x when the sun stands at high x.
  w.ground = [](int x, int) { return x == 20 ? 10.0f : 0.0f; };
  CLight sun;  // outlives the terrain that holds it
  sun.AddRef();
  CTerrainFixture f;
  CTerrain& t = f.Load(w);
  t.m_Flags &= ~(CTerrain::kAmbientSounds | CTerrain::kBorderFade);
  // The sun stands at 45 degrees, so the wall of 10 throws a shadow 10 units long, from x = 20
  // down to 10. Vertex 15 lies inside it and gets the sun colour's 0.1; vertex 25 is on the lit
  // side and gets the cosine, 0.7071.
  sun.SetDirectional({1, 1, 1}, {-0.7071f, 0, -0.7071f});
  const float colour[4] = {0.1f, 0.1f, 0.1f, 1};
  t.SetSunLight(&sun, colour);
  CSector* s = t.GetSector(0, 0, CSector::kLit, true);
  EXPECT_EQ(s->Lit(false, 15, 5).diffuse & 0xFF, uint32_t(plat::TruncToInt(0.1 * 255))) << "in the wall's shadow";
  EXPECT_EQ(s->Lit(false, 25, 5).diffuse & 0xFF, uint32_t(plat::TruncToInt(0.7071f * 255))) << "in the sun";
  // Below the horizon every land vertex is in shadow.
  sun.m_Record.direction = {0, 0, 1};
  // The direction was written straight into the record, so the sun is set again to have the
  // sectors lit anew.
  t.SetSunLight(&sun, colour);
  s = t.GetSector(0, 0, CSector::kLit, true);
  EXPECT_EQ(s->Lit(false, 25, 5).diffuse & 0xFF, uint32_t(plat::TruncToInt(0.1 * 255)));
  t.m_Flags &= ~CTerrain::kSelfShadowing;
  t.SetSunLight(&sun, colour);
  s = t.GetSector(0, 0, CSector::kLit, true);
  EXPECT_EQ(s->Lit(false, 25, 5).diffuse & 0xFF, uint32_t(plat::TruncToInt(0.1 * 255)))
      << "the sun lights nothing from below";
  // Straight overhead: one step, no shadow.
  sun.m_Record.direction = {0, 0, -1};
  t.SetSunLight(&sun, colour);
  EXPECT_EQ(t.ShadowSteps(0), 1);
  EXPECT_EQ(t.ShadowSteps(1), 1);
}

TEST(TerrainTest, RelightDelaysAreSpreadOverThePeriod) {
  SLitTerrain s;
  const float colour[4] = {0.2f, 0.2f, 0.2f, 1};
  s.t->SetSunLight(&s.sun, colour);
  // Sectors are requested from last to first, so that delays in grid order below cannot come from
  // the order of loading.
  for (int sy = 1; sy >= 0; --sy)
    for (int sx = 3; sx >= 0; --sx) ASSERT_NE(s.t->GetSector(sx, sy, CSector::kLit, true), nullptr);
  s.t->SetRelightPeriod(15);
  EXPECT_EQ(s.t->RelightCountdown(), 15);
  s.t->SetSunLight(&s.sun, colour);
  auto delays = [&] {
    std::vector<int32_t> out;
    for (int sy = 0; sy < 2; ++sy)
      for (int sx = 0; sx < 4; ++sx) out.push_back(s.t->GetSector(sx, sy, CSector::kBuilt, false)->m_RelightDelay);
    return out;
  };
  // The 14 is the period less one. For example k = 2 gives 3.5 and becomes 4, while k = 6 gives
  // 10.5 and becomes 10.
  EXPECT_EQ(delays(), (std::vector<int32_t>{0, 2, 4, 5, 7, 9, 10, 12})) << "k x 14 / 8, halves to even";
  EXPECT_FALSE(s.t->GetSector(0, 0, CSector::kBuilt, false)->m_Readiness & CSector::kLit) << "delay 0 relights now";
  // A tick lowers the running delays by one; the 0 of the sector that is unlit already stays. On
  // the second tick a delay of 1 goes straight to -1, and its sector loses kLit.
  s.t->Segment();
  EXPECT_EQ(delays(), (std::vector<int32_t>{0, 1, 3, 4, 6, 8, 9, 11}));
  s.t->Segment();
  EXPECT_EQ(delays()[1], -1) << "a delay of 1 runs out";
  EXPECT_FALSE(s.t->GetSector(1, 0, CSector::kBuilt, false)->m_Readiness & CSector::kLit);
  // A new sun keeps a smaller running delay, and an ended one (-1) is no
  // smaller delay: of the six lit sectors (3, 1) would get 5 x 14 / 6 -> 12
  // and (0, 1) 2 x 14 / 6 -> 5.
  s.t->GetSector(3, 1, CSector::kBuilt, false)->m_RelightDelay = 1;
  s.t->GetSector(0, 1, CSector::kBuilt, false)->m_RelightDelay = -1;
  s.t->SetSunLight(&s.sun, colour);
  EXPECT_EQ(s.t->GetSector(3, 1, CSector::kBuilt, false)->m_RelightDelay, 1);
  EXPECT_EQ(s.t->GetSector(0, 1, CSector::kBuilt, false)->m_RelightDelay, 5);
  // No period: every lit sector is unlit at once.
  s.t->SetRelightPeriod(-1);
  EXPECT_EQ(s.t->RelightCountdown(), -1);
  // Lit again first, so that the null below shows the effect of SetSunLight and not an earlier
  // relight.
  s.t->GetSector(3, 1, CSector::kLit, true);
  s.t->SetSunLight(&s.sun, colour);
  EXPECT_EQ(s.t->GetSector(3, 1, CSector::kLit, false), nullptr);
}

TEST(TerrainTest, LightRectangles) {
  SLitTerrain s;  // 128 x 64 units
  // Fields come in pairs of sector and local vertex, low corner first. The low corner is rounded
  // down, the high one half up: 40.5 - 7 = 33.5 gives 33, sector 1 local 1, and 47.5 gives 48,
  // sector 1 local 16. A low corner on a sector border counts as local 32 of the lower sector.
  struct SCase {
    float x, y, r;
    int32_t x0, lx0, y0, ly0, x1, lx1, y1, ly1;
  } cases[] = {
      {40, 10, 8, 0, 32, 0, 2, 1, 16, 0, 18},    // 32 is local 32 of sector 0
      {5, 5, 8, 0, 0, 0, 0, 0, 13, 0, 13},       // clamped at 0
      {40.5f, 10, 7, 1, 1, 0, 3, 1, 16, 0, 17},  // 47.5 rounds half up
      {126, 60, 8, 3, 22, 1, 20, 4, 6, 2, 4},    // past the grid names sectors that do not exist
      {300, 10, 2, 3, 32, 0, 8, 9, 14, 0, 12},   // the low corner clamps to the extent
  };
  for (const SCase& c : cases) {
    // For x = 300 the low corner 298 clamps to 128, sector 3 local 32, while the high corner 302
    // stays as sector 9 local 14.
    const SLightRect r = s.t->RectOf(c.x, c.y, c.r);
    EXPECT_EQ((std::vector<int32_t>{r.x0, r.lx0, r.y0, r.ly0, r.x1, r.lx1, r.y1, r.ly1}),
              (std::vector<int32_t>{c.x0, c.lx0, c.y0, c.ly0, c.x1, c.lx1, c.y1, c.ly1}))
        << c.x << " " << c.y << " " << c.r;
  }
}

TEST(TerrainTest, ReAddingALightLeavesNoStaleEntry) {
  SLitTerrain s;
  const float colour[4] = {0, 0, 0, 1};
  // Sun and sun colour are both black, so any brightness in this test comes from the torch.
  s.sun.m_Record.diffuse = {0, 0, 0, 1};
  s.t->SetSunLight(&s.sun, colour);
  s.t->GetSector(0, 0, CSector::kLit, true);
  CLight torch;
  torch.AddRef();
  SLitTerrain::Place(torch, {10, 10, 3}, 3, 1, 1, 1);
  // Counts the torch's nodes at one vertex of sector (0, 0), so a double entry would show as 2. It
  // asks for a built sector without relighting it.
  auto listed = [&](int x, int y) {
    int n = 0;
    for (SLightNode* node = s.t->GetSector(0, 0, CSector::kBuilt, false)->Lit(false, x, y).lights; node;
         node = node->next)
      n += node->light == &torch;
    return n;
  };
  s.t->AddLight(&torch);
  EXPECT_EQ(listed(10, 10), 1);
  // The light moves without the terrain being told. AddLight must therefore clear the old vertices
  // from the rectangle it recorded, as the light's own position no longer leads there.
  torch.PlacePosition({20, 20, 3});
  s.t->AddLight(&torch);
  EXPECT_EQ(listed(10, 10), 0) << "the old record's vertices let the light go";
  EXPECT_EQ(listed(20, 20), 1);
  EXPECT_EQ(s.Diffuse(10, 10) & 0xFFFFFFu, 0u) << "and are lit again without it";
  EXPECT_EQ(torch.GetRefCount(), 2) << "one reference for the one record";
  // Moving by (-3, 0, 0) widens the rectangle to the low x side.
  s.t->MoveLight(&torch, {-3, 0, 0});
  EXPECT_EQ(listed(17, 20), 1);
  EXPECT_EQ(listed(22, 20), 0);
  EXPECT_EQ(torch.m_Position.x, 20) << "the caller moves the light itself";
  // The new low side is 20 - 3 - 3 = 14: the position, the step and the range of 3.
  EXPECT_EQ(s.t->FindLightRect(&torch)->lx0, 14);
  // Lights on an empty terrain and at points that are no numbers register nothing.
  CLight lost;
  lost.AddRef();
  SLitTerrain::Place(lost, {kNaN, 3, 3}, 3, 1, 1, 1);
  s.t->AddLight(&lost);
  EXPECT_FALSE(s.t->HasLight(&lost));
  CTerrain empty;
  empty.Create();
  empty.AddLight(&torch);
  EXPECT_FALSE(empty.HasLight(&torch));
  // Removal works from the recorded rectangle, which no longer matches the torch's position. It is
  // also needed here because the torch is destroyed before the terrain.
  s.t->RemoveLight(&torch);
  EXPECT_EQ(torch.GetRefCount(), 1);
}

TEST(TerrainTest, MaterialLevelsReachSectorsWhenTheyAreBuilt) {
  CTerrainFixture f;
  CTerrain& t = f.Load(Lakeside());
  const float water = Stored(7, 20);
  // Levels are set before the sector exists, so building it must pick them up. An unknown material
  // number and a level that is no number are ignored.
  t.SetMaterialLevel(0, 1.5f);
  t.SetMaterialLevel(7, 3.0f);  // no such material
  t.SetMaterialLevel(1, kNaN);
  CSector* s = t.GetSector(1, 0, CSector::kBuilt, true);
  // Local (5, 5) is x = 37, tile 18 with material 0; local (30, 5) is x = 62, tile 31 with
  // material 1.
  EXPECT_FLOAT_EQ(s->Position(true, 5, 5).z, water + 1.5f) << "material 0";
  EXPECT_FLOAT_EQ(s->Position(true, 30, 5).z, water) << "material 1 stays";
  t.SetMaterialLevel(0, 1.0f);
  // A sector that is already built takes a new level through this call. Levels replace one
  // another: the water ends at 7 + 1, not 7 + 1.5 + 1.
  s->ApplyShifts();
  EXPECT_FLOAT_EQ(s->Position(true, 5, 5).z, water + 1.0f);
  EXPECT_FLOAT_EQ(s->Lit(true, 5, 5).rz, water + 1.0f);
}

TEST(TerrainTest, WaveStrength) {
  CTerrain t;
  t.Create();
  t.SetWind({3, 4, 0}, 2.0f);
  EXPECT_EQ(t.WaveStrength(), 1.0f) << "clamped";
  EXPECT_FLOAT_EQ(t.WaveAmplitude(), 0.3f);
  t.SetWaveStrength(kNaN);
  EXPECT_EQ(t.WaveStrength(), 0.0f);
  EXPECT_EQ(t.PhaseSpeed(), 0.0f) << "no strength, a standing phase";
}

// ---------------------------------------------------------------------------
// Ambient sounds

TEST(TerrainTest, AmbientGroundLoopsFollowTheListener) {
  // Three by three sectors: the left column water, the rest grass.
  CTerrainWriter w;
  w.sectionsX = w.sectionsY = 3;
  w.tileKinds = std::vector<uint8_t>(64, 0);
  w.tileKinds[1] = 6;
  w.tileKinds[2] = 13;
  w.groundTile = [](int tx, int) { return uint16_t(tx < 16 ? 1 : 0); };
  CTerrainFixture f;
  CRecordingSounds sounds;
  CTerrain& t = f.Load(w);
  t.SetSounds(&sounds);
  // The listener stands in the middle sector facing +y, so +x is to the right. The block of
  // sectors around that one decides which ground kinds are heard.
  sounds.listener[0] = sounds.listener[1] = 48;
  sounds.facing[0] = 0;
  sounds.facing[1] = 1;
  t.UpdateAmbientSounds();
  // Grass: the centre and the five sectors to the right; water: the left
  // column, straight to the left (pan -100), grass to the right (capped at 30).
  EXPECT_EQ(sounds.calls, (std::vector<std::string>{"loop ambient\\Zediv\\Grass\\circle.wav 100 30 x1000 #1",
                                                    "loop ambient\\Zediv\\water\\circle.wav 58 -100 x1000 #2"}));
  ASSERT_EQ(t.Channels()[1].kind, 6);
  sounds.calls.clear();
  sounds.listener[0] = 16;  // the block now hangs over the left edge
  t.UpdateAmbientSounds();
  ASSERT_EQ(sounds.calls.size(), 2u);
  EXPECT_EQ(sounds.calls[0].substr(0, 9), "volume #2") << "water keeps its channel, now loudest";
  EXPECT_EQ(sounds.calls[1].substr(0, 9), "volume #1");
  sounds.calls.clear();
  // The block now covers the middle and right columns and leaves the water out, so its channel
  // stops. Grass lies to the left, which turns its pan to -30.
  sounds.listener[0] = 80;
  t.UpdateAmbientSounds();
  EXPECT_EQ(sounds.calls, (std::vector<std::string>{"volume #1 100 -30", "stop #2"}));
  EXPECT_EQ(t.Channels()[1].kind, -1);
  t.StopAmbientChannels();
  EXPECT_EQ(sounds.calls.back(), "stop #1");
  EXPECT_EQ(t.Channels()[0].handle, -1);
}

TEST(TerrainTest, OneShotsNeedFilesAndAChance) {
  CTerrainWriter w;
  w.tileKinds = std::vector<uint8_t>(64, 0);
  w.tileKinds[1] = 13;  // lava never plays one-shots
  CRecordingSounds sounds;
  sounds.files = {"ambient\\Zediv\\Grass\\day\\1.wav", "ambient\\Zediv\\Grass\\day\\2.wav",
                  "ambient\\Zediv\\lava\\day\\1.wav"};
  plat::TempFolder folder;
  const std::string path = folder / "t.mpr";
  ASSERT_TRUE(w.WriteFile(path));
  CTerrain t;
  // The terrain is set up by hand so that the sounds are in place before Load; the file counts are
  // checked right after it.
  t.SetSounds(&sounds);
  t.Create();
  ASSERT_EQ(t.Load(path.c_str(), "zediv", 0), 1);
  EXPECT_EQ(t.FileCount(0), 2);
  EXPECT_EQ(t.FileCount(13), 1);
  sounds.listener[0] = sounds.listener[1] = 16;
  int onces = 0;
  for (int i = 0; i < 200; ++i) {
    // Cleared for each update so that a one-shot is not counted again in the next round.
    sounds.calls.clear();
    t.UpdateAmbientSounds();
    for (const std::string& c : sounds.calls)
      if (c.rfind("once ", 0) == 0) {
        ++onces;
        EXPECT_TRUE(c == "once ambient\\Zediv\\Grass\\day\\1.wav 32-48" ||
                    c == "once ambient\\Zediv\\Grass\\day\\2.wav 32-48")
            << c;
      }
  }
  // One-shots are random, so the limits are wide: about 12 are expected in 200 updates, and 3 to
  // 39 pass.
  EXPECT_GT(onces, 2) << "about 6 in 100 updates";
  EXPECT_LT(onces, 40);
}

}  // namespace
