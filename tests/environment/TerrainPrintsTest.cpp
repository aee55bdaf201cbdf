/*
 * Checks ground prints from their description tables through ageing and drawing to their saved
 * records. Segment ages a print by one step, and Draw projects its quad onto a ground and hands
 * the mesh to a recording renderer. Two drawing tests use a flat ground that returns the quad's
 * own corners, so expected coordinates can be worked out by hand; a third lays prints on a loaded
 * terrain. The save tests compare raw bytes, read records back, and then spoil or cut them to see
 * Load refuse them.
 */
#include "environment/TerrainPrints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "foundation/FatalError.h"
#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "tests/environment/RecordingEnvironmentRenderer.h"
#include "tests/environment/TerrainFixture.h"
#include "tests/objects/RuleArchiveTestUtil.h"
#include "tools/ByteWriter.h"
#include "tools/PrintsDbWriter.h"
#include "tools/RuleDatabaseWriter.h"

namespace {

constexpr float kDegree = 3.14159265358979f / 180.0f;

// Runs fn and returns the text of the fatal error it raises. A normal return gives an empty
// string, so an error that fails to appear shows up as a text mismatch.
std::string FatalText(const std::function<void()>& fn) {
  CFatalErrorCapture capture;
  try {
    fn();
  } catch (const SFatalErrorRaised& raised) {
    return raised.text;
  }
  return "";
}

// A ground that answers a fixed height and projects the quad as two
// triangles of its own corners, counting the projections.
class CFlatGround : public IPrintGround {
 public:
  float GetWalkHeight(float, float) override { return height; }
  void ProjectPrint(const float quad[16], const Vec3& point, CAArray<float>& positions, CAArray<float>& texCoords,
                    CAArray<uint16_t>& indices) override {
    ++projections;
    lastPoint = point;
    // The quad holds four x, four y, four z and four last values, and is copied unchanged. Tests
    // can therefore read corner k at k, 4 + k and 8 + k.
    positions.SetSize(16);
    for (int i = 0; i < 16; ++i) positions[i] = quad[i];
    // u from corner 3 to corner 2, v from corner 3 to corner 0.
    const float uv[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    texCoords.SetSize(8);
    for (int i = 0; i < 8; ++i) texCoords[i] = uv[i];
    // Both triangles share the diagonal from corner 0 to corner 2.
    const uint16_t list[6] = {0, 1, 2, 0, 2, 3};
    indices.SetSize(6);
    for (int i = 0; i < 6; ++i) indices[i] = list[i];
  }

  float height = 3;
  int projections = 0;
  Vec3 lastPoint = {0, 0, 0};
};

}  // namespace

// ---------------------------------------------------------------------------
// The database

TEST(PrintsDatabaseTest, ReadsTheWritersTablesByKindAndName) {
  SPrintsDb db;
  // After the name come the alpha, life and fade steps read back with false, then the three read
  // back with true.
  db.blood[2] = {"sand", 0.9f, 900, 150, 0.7f, 800, 120, {}};
  db.foot[0] = {"grass", 0.4f, 200, 50, 0.3f, 210, 40, {1.5f, 2.5f, 3.5f}};
  db.fire[15] = {"rock", 0.5f, 10, 5, 0.25f, 20, 6, {}};
  const std::vector<uint8_t> bytes = db.Build();
  SPrintsTables tables;
  tables.Read(bytes.data(), bytes.size());
  // Only slots 2, 0 and 15 were filled, yet each table has 16 entries: a print's index is its
  // kind, so empty kinds must keep their places.
  ASSERT_EQ(tables.blood.size(), 16u);
  ASSERT_EQ(tables.foot.size(), 16u);
  ASSERT_EQ(tables.fire.size(), 16u);
  const STPDesc* sand = tables.Blood(2);
  ASSERT_NE(sand, nullptr);
  EXPECT_EQ(sand->name, "sand");
  EXPECT_EQ(sand->Alpha(false), 0.9f);
  EXPECT_EQ(sand->Life(false), 900);
  EXPECT_EQ(sand->FadeSteps(false), 150);
  EXPECT_EQ(sand->Alpha(true), 0.7f);
  EXPECT_EQ(sand->Life(true), 800);
  EXPECT_EQ(sand->FadeSteps(true), 120);
  EXPECT_EQ(tables.FindBlood("sand"), sand);
  const SFPDesc* grass = tables.FindFoot("grass");
  ASSERT_EQ(grass, tables.Foot(0));
  EXPECT_EQ(grass->extra[0], 1.5f);
  EXPECT_EQ(grass->extra[2], 3.5f);
  EXPECT_EQ(tables.Fire(15)->Life(true), 20);
  EXPECT_EQ(tables.Fire(16), nullptr);
  EXPECT_EQ(tables.Fire(-1), nullptr);
  EXPECT_EQ(tables.FindFire("none"), nullptr);
  EXPECT_EQ(tables.Blood(3)->Alpha(false), 0.0f) << "a kind without a print reads zeros";
}

TEST(PrintsDatabaseTest, CountsBeyondTheBlocksAndMissingBlocksReadWhatIsThere) {
  // A table claiming 1000 descriptions but holding two; no foot or fire table.
  std::vector<uint8_t> bytes = WriteTagStream([](CTagStream& s) {
    s.BeginBlock(1);
    // The reader has to stop where the block ends instead of relying on this count, which gives
    // two entries, not 1000.
    int32_t count = 1000;
    s.Serialize(1, count);
    for (int i = 0; i < 2; ++i) {
      // Each description holds a name and nothing else, so its numbers have to come from defaults.
      s.BeginBlock(1);
      CString name = i ? "b" : "a";
      s.SerializeString(1, name);
      s.EndBlock();
    }
    s.EndBlock();
  });
  SPrintsTables tables;
  tables.Read(bytes.data(), bytes.size());
  ASSERT_EQ(tables.blood.size(), 2u);
  EXPECT_EQ(tables.blood[1].name, "b");
  EXPECT_EQ(tables.blood[1].Life(false), 0) << "no day block: zeros";
  EXPECT_TRUE(tables.foot.empty());
  EXPECT_TRUE(tables.fire.empty());
  // A read replaces what the previous one left, even when it is given no bytes: the two blood
  // entries go.
  tables.Read(nullptr, 0);
  EXPECT_TRUE(tables.blood.empty());
}

TEST(PrintsDatabaseTest, AMissingArchiveOrEntryIsFatal) {
  CRuleArchiveFolder folder;
  // With no archive in the folder, opening it is what fails. An archive holding some other entry
  // gets past that point and fails on the print database, with a different text.
  EXPECT_EQ(FatalText([&] { LoadPrintsDatabase(folder.Path().c_str()); }),
            "Can't open database file \"" + std::string(folder.Path()) + "database.res\"\n");
  folder.Write({{"units.db", {}}});
  EXPECT_EQ(FatalText([&] { LoadPrintsDatabase(folder.Path().c_str()); }), "Can't open terrain prints database\n");
  SPrintsDb db;
  db.fire[1].name = "ground";
  folder.Write({{"prints.db", db.Build()}});
  LoadPrintsDatabase(folder.Path().c_str());
  EXPECT_NE(g_PrintsTables.FindFire("ground"), nullptr);
  // The tables are global, so they are emptied here to keep this entry out of later tests.
  g_PrintsTables.Clear();
}

// ---------------------------------------------------------------------------
// Steps

TEST(TerrainPrintsTest, APrintIsOpaqueUntilItsLastFadeStepsAndLivesExactlyItsLife) {
  // Life 100 with 20 fade steps: alpha is scaled by the life left over the fade steps once that
  // ratio drops below 1. Step 80 leaves 20, a ratio of exactly 1, so it is still opaque; step 81
  // leaves 19 and gives 0.8 x 19 / 20 = 0.76.
  CFirePrints print(5, 5, 1, 1, 0, 0.8f, 100, 20, 0);
  for (int step = 1; step <= 80; ++step) {
    ASSERT_EQ(print.Segment(), 100 - step);
    ASSERT_EQ(print.m_Alpha, 0.8f) << step;
  }
  EXPECT_EQ(print.Segment(), 19);
  EXPECT_FLOAT_EQ(print.m_Alpha, 0.8f * 19 / 20);
  // Steps 82 to 99 leave 18 down to 1, so step 100 is the first to return 0.
  for (int step = 82; step < 100; ++step) ASSERT_GT(print.Segment(), 0);
  EXPECT_EQ(print.Segment(), 0) << "gone after exactly its life";
  EXPECT_EQ(print.m_Alpha, 0.0f);
  EXPECT_EQ(print.Segment(), 0) << "a dead print stays dead";
}

TEST(TerrainPrintsTest, ALifeBeyondSixteenBitsIsCappedRatherThanWrapped) {
  // Wrapped into a signed 16-bit value, 40000 would become -25536 and the print would count as
  // dead at its first step.
  CFirePrints print(5, 5, 1, 1, 0, 1, 40000, 10, 0);
  EXPECT_EQ(print.m_Life, 32767);
  EXPECT_GT(print.Segment(), 0);
}

TEST(TerrainPrintsTest, ABloodPoolGrowsForHalfItsLifeAtMost45StepsAndSpins) {
  struct SCase {
    int32_t life;
    int16_t growSteps;
  };
  // Half of 60 is 30, while half of 200 is 100 and is cut to 45. Half of 1 rounds down to 0 and is
  // raised to 1, so there is always a growing step to divide the growth by.
  for (const SCase c : {SCase{60, 30}, SCase{200, 45}, SCase{1, 1}, SCase{3, 1}}) {
    SCOPED_TRACE(c.life);
    CBloodPrints pool(10, 10, 0.5f, 2.0f, 1, c.life, 1, 0, 0x01FFFFFF, 0, 0, 0);
    EXPECT_EQ(pool.m_GrowSteps, c.growSteps);
    EXPECT_FLOAT_EQ(pool.m_Spin, 30.0f / float(c.life) * kDegree);
  }
  // Growing from 0.5 to 2.0 in 30 steps adds 0.05 to each half size per step.
  CBloodPrints pool(10, 10, 0.5f, 2.0f, 1, 60, 10, 0, 0x01FFFFFF, 0, 0, 0);
  EXPECT_NEAR(pool.m_Spin, 0.5f * kDegree, 1e-7f) << "life 60: half a degree a step";
  for (int step = 1; step <= 30; ++step) {
    // Set by hand as if the pool had just been drawn, so that Segment clearing it can be seen. A
    // pool that changed size needs a new projection, or it would keep its old outline.
    pool.m_Built = 1;
    pool.Segment();
    ASSERT_EQ(pool.m_Built, 0) << "re-projected while it grows, step " << step;
  }
  EXPECT_NEAR(pool.m_HalfWidth, 2.0f, 1e-5f) << "reaches its target size";
  EXPECT_EQ(pool.m_HalfWidth, pool.m_HalfHeight);
  pool.m_Built = 1;
  pool.Segment();
  EXPECT_EQ(pool.m_Built, 1) << "then it stays";
  EXPECT_NEAR(pool.m_HalfWidth, 2.0f, 1e-5f);
  // Thirty growing steps and the one after them make 31, or 15.5 degrees in all.
  EXPECT_NEAR(pool.m_Angle, 31 * 0.5f * kDegree, 1e-5f) << "the spin goes on";
}

// ---------------------------------------------------------------------------
// Drawing

TEST(TerrainPrintsTest, DrawingBuildsTheQuadOnceWithTheTextureCellAndColours) {
  CRecordingEnvironmentRenderer renderer;
  CFlatGround ground;
  // A quarter turn on the ground; foot variant 0x1000A: column 2 of set 1, row 1.
  CFootPrints print(10, 20, 1, 2, 1.57079632679f, 0.5f, 50, 10, 0x1000A, 3, 1, -1);
  print.m_Fog = 0x40;
  print.Segment();  // a step takes the description's alpha
  ASSERT_EQ(print.Draw(renderer, ground), 1);
  ASSERT_EQ(renderer.meshes.size(), 1u);
  EXPECT_EQ(renderer.textures, std::vector<std::string>{"footprints"});
  const auto& mesh = renderer.meshes[0];
  EXPECT_EQ(mesh.diffuse, 0x80FFFFFFu) << "alpha 0.5 rounds to 128";
  EXPECT_EQ(mesh.specular, 0x40000000u) << "the border fade as the fog factor";
  // Corners (+w, -h), (-w, -h), (-w, +h), (+w, +h) turned a quarter: (x, y) -> (-y, x).
  const float x[4] = {12, 12, 8, 8}, y[4] = {21, 19, 19, 21};
  // Corner 0 is offset by (1, -2) from the centre, which turns to (2, 1) and lands at (12, 21).
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(mesh.blocks[size_t(k)], x[k], 1e-5f) << k;
    EXPECT_NEAR(mesh.blocks[size_t(4 + k)], y[k], 1e-5f) << k;
    EXPECT_FLOAT_EQ(mesh.blocks[size_t(8 + k)], 3.01f) << "walking height, raised by 0.01";
  }
  EXPECT_EQ(ground.lastPoint.z, 4.0f) << "projected from a unit above the centre";
  // The cell: u = 2 x 0.125 + 1 x 0.0625, v = 1 x 0.125, scale 1/16 x 1/8.
  EXPECT_FLOAT_EQ(mesh.texCoords[0], 0.3125f);
  // The ground gives corner 0 the coordinates (0, 1), so its v is one cell height past the cell's
  // origin: 0.125 + 0.125 = 0.25.
  EXPECT_FLOAT_EQ(mesh.texCoords[1], 0.25f);
  EXPECT_FLOAT_EQ(mesh.texCoords[6], 0.3125f + 0.0625f * 0) << "corner 3 at the cell's origin";
  EXPECT_FLOAT_EQ(mesh.texCoords[7], 0.125f);

  // Ageing alone does not unbuild a footprint, unlike a growing pool, so the next draw reuses the
  // first projection.
  print.Segment();
  ASSERT_EQ(print.Draw(renderer, ground), 1);
  EXPECT_EQ(ground.projections, 1) << "built once";
  // Having nothing to draw still returns 1; the count of meshes stays at the two from the earlier
  // draws. A return of 0 is kept for a renderer that fails.
  print.m_Visible = 0;
  ASSERT_EQ(print.Draw(renderer, ground), 1);
  EXPECT_EQ(renderer.meshes.size(), 2u) << "an unseen print draws nothing";
  print.m_Visible = 1;
  renderer.refuseMesh = true;
  EXPECT_EQ(print.Draw(renderer, ground), 0) << "the renderer's failure";
}

TEST(TerrainPrintsTest, TheTextureCellTurnsAboutItsCentre) {
  CRecordingEnvironmentRenderer renderer;
  CFlatGround ground;
  // Fire quarter 1: the right half of the top row, turned a quarter.
  CFirePrints print(0, 0, 1, 1, 0, 1, 10, 5, 1);
  ASSERT_EQ(print.Draw(renderer, ground), 1);
  const auto& t = renderer.meshes[0].texCoords;
  // (0, 1) turns about (0.5, 0.5) to (0, 0), then halves and moves by (0.5, 0).
  EXPECT_NEAR(t[0], 0.5f, 1e-6f);
  EXPECT_NEAR(t[1], 0.0f, 1e-6f);
  // (0, 0) turns to (1, 0).
  EXPECT_NEAR(t[6], 1.0f, 1e-6f);
  // Halving (1, 0) gives (0.5, 0), and the move by (0.5, 0) brings it back to (1, 0).
  EXPECT_NEAR(t[7], 0.0f, 1e-6f);
  EXPECT_EQ(renderer.textures[0], "fireprints");
}

TEST(TerrainPrintsTest, APrintLiesOnTheTerrainUnderItsQuad) {
  CTerrainFixture fixture;
  CTerrainWriter writer;
  // The ground slopes along x only, so a print placed at the wrong x would show a wrong height.
  writer.ground = [](int x, int) { return float(x) * 0.25f; };
  CTerrain& terrain = fixture.Load(writer);
  ASSERT_EQ(fixture.loaded, 1);
  CTerrainPrintGround ground(&terrain);
  CRecordingEnvironmentRenderer renderer;
  CFirePrints print(10.3f, 12.6f, 1.5f, 1.0f, 0.4f, 1, 10, 5, 0);
  ASSERT_EQ(print.Draw(renderer, ground), 1);
  ASSERT_EQ(renderer.meshes.size(), 1u);
  const auto& mesh = renderer.meshes[0];
  ASSERT_GT(mesh.vertexCount, 3);
  double area = 0;
  // Vertices are stored in blocks of four, sixteen floats to a block, with x first, then y, then
  // z. Vertex 6 is slot 2 of block 1, so its x is at 16 + 2 = 18 and its z at 26.
  auto X = [&](int n) { return mesh.blocks[size_t(n / 4 * 16 + n % 4)]; };
  auto Y = [&](int n) { return mesh.blocks[size_t(n / 4 * 16 + 4 + n % 4)]; };
  auto Z = [&](int n) { return mesh.blocks[size_t(n / 4 * 16 + 8 + n % 4)]; };
  for (int n = 0; n < mesh.vertexCount; ++n) {
    EXPECT_NEAR(Z(n), terrain.GetHeight(X(n), Y(n), 0) + 0.01f, 1e-3f) << "on the slope, raised by 0.01";
    EXPECT_GE(mesh.texCoords[size_t(2 * n)], -1e-4f);
    EXPECT_LE(mesh.texCoords[size_t(2 * n)], 0.5f + 1e-4f) << "inside the quarter";
  }
  // Adds up half the cross product of each triangle's edges in x and y, ignoring height, with fabs
  // making the winding irrelevant. The total must be 4 x 1.5 x 1 = 6: a gap between pieces would
  // make it smaller and an overlap larger.
  for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    const int a = mesh.indices[i], b = mesh.indices[i + 1], c = mesh.indices[i + 2];
    area += std::fabs((X(b) - X(a)) * (Y(c) - Y(a)) - (X(c) - X(a)) * (Y(b) - Y(a))) * 0.5;
  }
  EXPECT_NEAR(area, 4 * 1.5 * 1.0, 1e-3) << "the pieces cover the quad's ground exactly";
  // Off the terrain there is nothing to lie on.
  CFirePrints outside(-50, -50, 1, 1, 0, 1, 10, 5, 0);
  ASSERT_EQ(outside.Draw(renderer, ground), 1);
  EXPECT_EQ(renderer.meshes.size(), 1u);
  // Comparisons with a NaN are false, so a range test can let one through by accident. Here it
  // must end like a print off the terrain: success, and no new mesh.
  CFirePrints wild(std::numeric_limits<float>::quiet_NaN(), 5, 1, 1, 0, 1, 10, 5, 0);
  ASSERT_EQ(wild.Draw(renderer, ground), 1);
  EXPECT_EQ(renderer.meshes.size(), 1u);
}

// ---------------------------------------------------------------------------
// Saves

TEST(TerrainPrintsTest, SavesWriteTheRecordFieldByField) {
  CBloodPrints pool(1, 2, 0.5f, 1.5f, 0.75f, 60, 10, 0x10001, 0x01FF8040, 1, 3.14159265f, 0.25f);
  pool.m_Fog = 200;
  CMemorySave stream;
  pool.Save(stream);
  CByteWriter w;
  // The fifth float is the growth per step: from 0.5 to 1.5 over 30 steps, half the life of 60, is
  // 1 / 30.
  for (float f : {1.0f, 2.0f, 0.5f, 0.5f, 1.0f / 30}) w.PutFloat(f);
  w.PutU16(60);
  w.PutText("bloodprints");
  w.PutU8(0);
  for (float f : {0.75f, 0.0f, 0.25f, 0.25f, 3.14159265f, 0.25f}) w.PutFloat(f);
  w.PutU8(200);
  w.PutFloat(0.75f);
  w.PutI32(10);
  w.PutU32(0x01FF8040);
  w.PutFloat(pool.m_Spin);
  w.PutU16(30);
  w.PutI32(1);
  w.PutU8(1);
  ASSERT_EQ(stream.GetSize(), w.Size());
  EXPECT_EQ(std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize()), w.Bytes());

  // Each kind reads back what it wrote, unbuilt.
  stream.Seek(0);
  CBloodPrints back(0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0);
  // Marked as built so that Load has something to clear. A loaded print has no projected mesh yet
  // and must build one at its next draw.
  back.m_Built = 1;
  ASSERT_EQ(back.Load(stream), 1);
  EXPECT_EQ(back.m_Built, 0);
  EXPECT_EQ(back.m_NoTracks, 1);
  EXPECT_EQ(back.m_BloodSet, 1);
  EXPECT_EQ(back.m_GrowSteps, 30);
  EXPECT_EQ(back.m_TextureName, "bloodprints");
  EXPECT_EQ(back.m_Colour, 0x01FF8040u);

  // Blood set 2 selects the texture footprints3, whereas the print built with -1 in the drawing
  // test uses plain footprints. The print loaded into below starts with -1, so its name has to
  // come from the record.
  CFootPrints foot(3, 4, 0.2f, 0.3f, 1, 0.5f, 40, 8, 0x10002, 0.75f, 0, 2);
  CMemorySave footStream;
  foot.Save(footStream);
  // Field by field this is 20 + 2 + 12 + 24 + 1 + 12 + 4 + 4 = 79 bytes, the name counting its
  // terminator.
  EXPECT_EQ(footStream.GetSize(), 4u * 5 + 2 + sizeof("footprints3") + 4 * 6 + 1 + 4 * 3 + 4 + 4);
  footStream.Seek(0);
  CFootPrints footBack(0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, -1);
  ASSERT_EQ(footBack.Load(footStream), 1);
  EXPECT_EQ(footBack.m_Factor, 0.75f) << "the sight factor, in the record's slot after the common fields";
  EXPECT_EQ(footBack.m_BloodSet, 2);
  EXPECT_EQ(footBack.m_TextureName, "footprints3");
}

TEST(TerrainPrintsTest, ARecordFromASaveOutsideItsBoundsIsRefused) {
  struct SCase {
    const char* what;
    int accepted;
    std::function<void(CFirePrints&)> spoil;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const SCase cases[] = {
      {"a sound record", 1, [](CFirePrints&) {}},
      {"a name with a folder", 0, [](CFirePrints& p) { p.m_TextureName = "..\\fireprints"; }},
      {"an empty name", 0, [](CFirePrints& p) { p.m_TextureName = ""; }},
      {"a name past 256 bytes", 0, [](CFirePrints& p) { p.m_TextureName = std::string(300, 'a'); }},
      {"a position not a number", 0, [&](CFirePrints& p) { p.m_X = nan; }},
      {"an infinite turn", 0, [](CFirePrints& p) { p.m_UVRotation = std::numeric_limits<float>::infinity(); }},
      {"an alpha not a number", 0, [&](CFirePrints& p) { p.m_InitialAlpha = nan; }},
      {"no life left", 0, [](CFirePrints& p) { p.m_Life = 0; }},
      {"a half size past 64", 0, [](CFirePrints& p) { p.m_HalfHeight = 64.5f; }},
      {"growth past 64 within its life", 0, [](CFirePrints& p) { p.m_Grow = 1.0f; }},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The print is valid until it is spoiled, as the first case shows, so each refusal comes from
    // the one changed field. In the growth case the saved half size is only 1, but 100 steps of
    // 1.0 would take it to 101, past 64.
    CFirePrints print(5, 5, 1, 1, 0, 1, 100, 10, 0);
    c.spoil(print);
    CMemorySave stream;
    print.Save(stream);
    stream.Seek(0);
    CFirePrints back(0, 0, 0, 0, 0, 0, 1, 1, 0);
    EXPECT_EQ(back.Load(stream), c.accepted);
  }
  // A pool's growth counts only while it still grows.
  CBloodPrints pool(5, 5, 1, 40, 1, 1000, 10, 0, 0, 0, 0, 0);
  CMemorySave stream;
  pool.Save(stream);
  stream.Seek(0);
  CBloodPrints back(0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0);
  // The growth is 39 / 45, about 0.87 a step. Counted over the 45 growing steps it ends at 40,
  // inside the bound; counted over the whole life of 1000 it would reach about 868 and be refused
  // wrongly.
  EXPECT_EQ(back.Load(stream), 1) << "grows by 39 over 45 steps";
  pool.m_GrowSteps = 1000;
  // The stream is reused, so the accepted record must go first, or it could be read again in place
  // of the new one.
  stream.Clear();
  pool.Save(stream);
  stream.Seek(0);
  EXPECT_EQ(back.Load(stream), 0) << "a pool that would grow for 1000 steps";
  // Every cut of a record is refused.
  CMemorySave whole;
  CFootPrints foot(3, 4, 0.2f, 0.3f, 1, 0.5f, 40, 8, 0, 0, 1, -1);
  foot.Save(whole);
  // Lengths run from an empty stream to one byte short of the whole. Some cuts fall exactly
  // between two fields, and those must fail as well: no trailing field is optional.
  for (uint32_t n = 0; n < whole.GetSize(); ++n) {
    CMemorySave cut;
    cut.Write(whole.GetBuffer(), n);
    cut.Seek(0);
    CFootPrints footBack(0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, -1);
    ASSERT_EQ(footBack.Load(cut), 0) << n;
  }
}
