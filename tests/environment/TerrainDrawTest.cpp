// The terrain's drawing side: tile coordinates and their turns, the tile
// lists of the slots, the triangle lists of the levels of detail and their
// seams, the visible range, tile and water animation, and the land laid
// under a projected shadow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

#include "environment/Terrain.h"
#include "foundation/GameSettings.h"
#include "foundation/Quaternion.h"
#include "platform/Crt.h"
#include "render/DXGeometryProcessor.h"
#include "render/ShadowProjector.h"
#include "render/Visualizator.h"
#include "tests/environment/TerrainFixture.h"
#include "tests/render/DXTestFixture.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Tile (tx, ty) of a sector's land, as a tile entry: index and turn.
uint16_t Tile(uint32_t index, uint32_t turn = 0) { return uint16_t(index | turn << 14); }

TEST(TerrainDrawTest, TileCoordinatesTurnAQuarterAStepAndSitOnTheirAtlasTile) {
  // 8 tiles a side of 32 texels: e = 1/8, inset g = e / 32 x 8.
  const float e = 0.125f, g = e / 32 * 8;
  const float across[3] = {g, e / 2, e - g};
  for (int turn = 0; turn < 5; ++turn) {
    const CTerrain::STileUV t = MakeTerrainTileUV(8, 32, false, turn, 3, 5);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        // A quarter turn moves the pair at (row, column) to (2 - column, row):
        // position (r, c) holds what stood at the position turned back.
        int sr = r, sc = c;
        for (int k = 0; k < turn % 4; ++k) {
          const int back = sr;
          sr = sc;
          sc = 2 - back;
        }
        EXPECT_FLOAT_EQ(t.u[3 * r + c], across[sc] + 3 * e) << turn << ": " << r << "," << c;
        EXPECT_FLOAT_EQ(t.v[3 * r + c], across[sr] + 5 * e) << turn << ": " << r << "," << c;
      }
  }
  // One turn, written out: the top-left corner takes the top-right one's pair.
  const CTerrain::STileUV one = MakeTerrainTileUV(8, 32, false, 1, 0, 0);
  EXPECT_FLOAT_EQ(one.u[0], e - g);
  EXPECT_FLOAT_EQ(one.v[0], g);
  EXPECT_FLOAT_EQ(one.u[2], e - g);
  EXPECT_FLOAT_EQ(one.v[2], e - g);
  // An "L" strip spans the texture's height and moves along u only.
  const CTerrain::STileUV strip = MakeTerrainTileUV(8, 32, true, 0, 2, 7);
  EXPECT_FLOAT_EQ(strip.v[0], g);
  EXPECT_FLOAT_EQ(strip.v[3], 0.5f);
  EXPECT_FLOAT_EQ(strip.v[6], 1 - g);
  EXPECT_FLOAT_EQ(strip.u[0], g + 2 * e);
}

// One sector, two pages of 8 x 8 tiles; water over tile (4, 4) only.
CTerrainWriter TileSector() {
  CTerrainWriter w;
  w.pageCount = 2;
  w.tileKinds = std::vector<uint8_t>(128, 0);
  w.groundTile = [](int tx, int ty) -> uint16_t {
    if (ty == 0 && tx == 0) return Tile(5);
    if (ty == 0 && tx == 1) return Tile(64 + 3, 2);
    if (ty == 0 && tx == 2) return kTerrainNoTile;
    if (ty == 0 && tx == 3) return Tile(128);  // past both pages: no "L" strip was found
    return Tile(9);
  };
  w.liquid = [](int, int) { return 1.0f; };
  w.materialTypes = {0};
  w.materialLooks = {{0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0}};
  w.liquidMaterial = [](int tx, int ty) { return uint16_t(tx == 4 && ty == 4 ? 0 : 0xFFFF); };
  w.secondTile = [](int, int) { return Tile(64 + 10); };
  return w;
}

TEST(TerrainDrawTest, TilesGoToTheListsOfTheirQuadrantAndTexture) {
  CTerrainFixture f;
  CTerrain& t = f.Load(TileSector());
  ASSERT_TRUE(f.loaded);
  ASSERT_EQ(t.SlotCount(), 8) << "land slots 0-3, water slots 4-7";
  CSector* s = t.GetSector(0, 0, CSector::kBuilt, true);
  ASSERT_NE(s, nullptr);
  auto tiles = [&](int q, int slot) { return s->m_Slots[size_t(q)][size_t(slot)].edges.size(); };
  // Quadrant 0 holds tiles 0-7 of rows 0-7: 64 less the hole and the tile past the pages.
  EXPECT_EQ(tiles(0, 0), 61u);
  EXPECT_EQ(tiles(0, 1), 1u) << "tile 67 lies on the second page";
  EXPECT_EQ(tiles(0, 2) + tiles(0, 3), 0u);
  for (int q = 1; q < 4; ++q) EXPECT_EQ(tiles(q, 0), 64u) << q;
  EXPECT_EQ(tiles(0, 5), 1u) << "the one water tile with a material, on the second page's water slot";
  for (int q = 1; q < 4; ++q) EXPECT_EQ(tiles(q, 5), 0u) << q;

  // The corners: the tile's 3 x 3 vertices in row order, coordinates of the
  // turned atlas tile with v flipped.
  const STileList& second = s->m_Slots[0][1];
  ASSERT_EQ(second.corners.size(), 9u);
  const CTerrain::STileUV& uv = t.TileUV(false, 2, 3);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(second.corners[size_t(k)].vertex, &s->Lit(false, 2 + k % 3, k / 3)) << k;
    EXPECT_FLOAT_EQ(second.corners[size_t(k)].u, uv.u[k]) << k;
    EXPECT_FLOAT_EQ(second.corners[size_t(k)].v, 1 - uv.v[k]) << k;
  }
  EXPECT_EQ(second.edges[0], CSector::kEdgeRow0);
  const STileList& water = s->m_Slots[0][5];
  EXPECT_EQ(water.corners[0].vertex, &s->Lit(true, 8, 8)) << "water tiles take the water layer's vertices";
  // Edge flags of the far corner tile.
  const STileList& far = s->m_Slots[3][0];
  EXPECT_EQ(far.edges.back(), CSector::kEdgeRow15 | CSector::kEdgeColumn15);
}

// The grid place (column, row) of a gathered corner of a level.
void CornerPlace(int32_t lod, int k, int& column, int& row) {
  const uint8_t* corners = nullptr;
  TerrainGatheredCorners(lod, &corners);
  column = corners[k] % 3;
  row = corners[k] / 3;
}

TEST(TerrainDrawTest, EveryTileTriangleListCoversItsTileOnceAndLeavesOutTheSeamVertex) {
  struct SCase {
    int32_t lod;
    uint8_t edges, seams;
    int dropped;  // corner (k = 3 row + column) no triangle may use, -1 none
  };
  const SCase cases[] = {
      {0, 0, 0, -1},
      {0, CSector::kEdgeRow0, CSector::kSeamLow, 1},
      {0, CSector::kEdgeRow15, CSector::kSeamHigh, 7},
      {0, CSector::kEdgeRow0, CSector::kSeamHigh, -1},  // the seam on the other side
      {1, 0, CSector::kSeamLow | CSector::kSeamHigh, -1},
      {1, CSector::kEdgeColumn0, CSector::kSeamLow, 3},
      {1, CSector::kEdgeColumn15, CSector::kSeamHigh, 5},
      {2, CSector::kEdgeRow0 | CSector::kEdgeColumn0, CSector::kSeamLow, -1},
  };
  for (const SCase& c : cases) {
    const uint8_t(*triangles)[3] = nullptr;
    const int count = TerrainTileTriangles(c.lod, c.edges, c.seams, &triangles);
    const uint8_t* corners = nullptr;
    const int gathered = TerrainGatheredCorners(c.lod, &corners);
    float area = 0;
    std::set<int> used;
    for (int n = 0; n < count; ++n) {
      float x[3], y[3];
      for (int e = 0; e < 3; ++e) {
        ASSERT_LT(triangles[n][e], gathered);
        int column = 0, row = 0;
        CornerPlace(c.lod, triangles[n][e], column, row);
        x[e] = float(column), y[e] = float(row);
        used.insert(corners[triangles[n][e]]);
      }
      const float doubled = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
      EXPECT_GT(doubled, 0) << "lod " << c.lod << " triangle " << n << ": one winding for all";
      area += doubled / 2;
    }
    EXPECT_FLOAT_EQ(area, 4.0f) << "lod " << c.lod << " edges " << int(c.edges) << ": the whole tile, once";
    if (c.dropped >= 0) EXPECT_EQ(used.count(c.dropped), 0u) << "lod " << c.lod << " edges " << int(c.edges);
    if (c.dropped < 0) EXPECT_EQ(int(used.size()), gathered) << "lod " << c.lod;
  }
}

TEST(TerrainDrawTest, TheVisibleRangeRoundsAndClampsToTheGrid) {
  CTerrainFixture f;
  CTerrainWriter w;
  w.sectionsX = w.sectionsY = 4;
  CTerrain& t = f.Load(w);
  ASSERT_TRUE(f.loaded);
  struct SCase {
    float x, y, radius;
    int32_t x0, x1, y0, y1;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const SCase cases[] = {
      {48, 48, 100, 0, 3, 0, 3},   // round(-52.5) = -52 (half to even) / 32 = -1, clamped
      {10, 70, 10, 0, 0, 1, 2},    // round(-0.5) = 0, round(19.5) = 20; round(59.5) = 60, round(79.5) = 80
      {95.5f, 32, 0, 2, 2, 1, 1},  // round(95) / 32 = 2; round(31.5) = 32 (half to even) / 32 = 1
      {500, -500, 10, 3, 3, 0, 0}, {nan, 10, 10, 0, -1, 0, -1},
  };
  for (const SCase& c : cases) {
    t.SetVisibleRange(c.x, c.y, c.radius);
    EXPECT_EQ(t.VisibleX0(), c.x0) << c.x << "," << c.y;
    EXPECT_EQ(t.VisibleX1(), c.x1) << c.x << "," << c.y;
    EXPECT_EQ(t.VisibleY0(), c.y0) << c.x << "," << c.y;
    EXPECT_EQ(t.VisibleY1(), c.y1) << c.x << "," << c.y;
  }
}

// A renderer on the recording display looking straight down from `eye`.
class TerrainPassTest : public DXLayerTest {
 protected:
  TerrainPassTest() {
    settings.m_ScreenWidth = 800;
    settings.m_ScreenHeight = 600;
    settings.m_VideoColorDepthInBits = 16;
    settings.m_VideoZBufferDepthInBits = 16;
    settings.m_FullScreen = 0;
    settings.m_DrawingTarget = -1;
    settings.m_NearClipDistance = 2.0f;
    settings.m_FarClipDistance = 200.0f;
    renderer.Create(&window, &settings);
  }
  ~TerrainPassTest() override { g_GameSettings.m_LOD1 = lod1, g_GameSettings.m_LOD2 = lod2; }

  void LookDown(const Vec3& eye) {
    CDXGeometryProcessor& p = *renderer.GetGeometryProcessor();
    float view[16];
    CDXGeometryProcessor::MakeViewMatrix(view, eye, CQuaternion(kPi, Vec3{1, 0, 0}));
    for (int32_t stack : {CDXGeometryProcessor::kStackClip, CDXGeometryProcessor::kStackScreen})
      p.PushMatrix(view, stack);
  }

  CGameSettings settings;
  CVisualizatorD3D renderer;
  float lod1 = g_GameSettings.m_LOD1, lod2 = g_GameSettings.m_LOD2;
};

TEST_F(TerrainPassTest, SeamsStitchOnlyTheFinerSideOfANeighbourOneLevelCoarser) {
  CTerrainFixture f;
  CTerrainWriter w;
  w.sectionsX = w.sectionsY = 3;
  CTerrain& t = f.Load(w);
  ASSERT_TRUE(f.loaded);
  const Vec3 eye = {48, 48, 60};
  LookDown(eye);
  t.SetEye(eye);
  // From the middle sector's centre 60 away: the sides 68, the corners 75.6.
  struct SCase {
    float lod1, lod2;
    int lod[3][3];       // [sy][sx]
    uint8_t seam[3][3];  // low | high
  };
  constexpr uint8_t L = CSector::kSeamLow, H = CSector::kSeamHigh;
  const SCase cases[] = {
      // Middle 0, sides 1, corners 2: the middle stitches its rows, the
      // sides above and below it their columns toward the corners.
      {65, 72, {{2, 1, 2}, {1, 0, 1}, {2, 1, 2}}, {{0, L | H, 0}, {0, L | H, 0}, {0, L | H, 0}}},
      // Sides at level 2: level 0 beside 2 is not stitched.
      {65, 66, {{2, 2, 2}, {2, 0, 2}, {2, 2, 2}}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
  };
  for (const SCase& c : cases) {
    g_GameSettings.m_LOD1 = c.lod1;
    g_GameSettings.m_LOD2 = c.lod2;
    t.SetVisibleRange(48, 48, 100);
    ASSERT_TRUE(renderer.GetDevice()->BeginScene());
    EXPECT_EQ(t.DrawLand(renderer), 1);
    renderer.GetDevice()->EndScene();
    for (int sy = 0; sy < 3; ++sy)
      for (int sx = 0; sx < 3; ++sx) {
        CSector* s = t.GetSector(sx, sy, CSector::kLit, false);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->m_Lod, c.lod[sy][sx]) << sx << "," << sy;
        EXPECT_NE(s->m_Visibility, 2) << sx << "," << sy;
        EXPECT_EQ(s->m_Seams[0], c.seam[sy][sx]) << "lod2 " << c.lod2 << " at " << sx << "," << sy;
      }
  }
}

TEST_F(TerrainPassTest, TheLandPassDrawsEachTextureOnceWithItsTilesAtTheirLevel) {
  CTerrainFixture f;
  CTerrain& t = f.Load(TileSector());
  ASSERT_TRUE(f.loaded);
  const Vec3 eye = {16, 16, 80};
  LookDown(eye);
  t.SetEye(eye);
  g_GameSettings.m_LOD1 = 10;  // 80 away: level 2
  g_GameSettings.m_LOD2 = 20;
  t.SetVisibleRange(16, 16, 10);
  ASSERT_TRUE(renderer.GetDevice()->BeginScene());
  rec.draws.clear();
  EXPECT_EQ(t.DrawLand(renderer), 1);
  renderer.GetDevice()->EndScene();
  // Page 0 in every quadrant, page 1 in quadrant 0: five lists of two
  // triangles a tile; all quadrants inside the view, so nothing is clipped.
  ASSERT_EQ(rec.draws.size(), 5u);
  size_t indices = 0;
  for (const auto& d : rec.draws) indices += d.indices.size();
  EXPECT_EQ(indices, size_t(61 + 64 * 3 + 1) * 6);
  EXPECT_EQ(t.m_DrawCalls, 5);
  // The water pass draws the one water tile.
  rec.draws.clear();
  ASSERT_TRUE(renderer.GetDevice()->BeginScene());
  EXPECT_EQ(t.DrawWater(renderer), 1);
  renderer.GetDevice()->EndScene();
  ASSERT_EQ(rec.draws.size(), 1u);
  EXPECT_EQ(rec.draws[0].indices.size(), 6u);
}

// Two rows of water materials: rows 0-16 of the water layer are of
// material 0, the rest of material 1 (kind `kind1`).
CTerrainWriter WaterSector(int32_t kind1) {
  CTerrainWriter w;
  w.liquid = [](int, int) { return 2.0f; };
  w.materialTypes = {0, kind1};
  w.materialLooks = {{0.9f, 0.6f, 0.3f, 0.2f, 1, 1.0f, 0}, {6.0f, 1.0f, 0.5f, 0.2f, 1, 2.0f, 0}};
  w.liquidMaterial = [](int, int ty) { return uint16_t(ty < 8 ? 0 : 1); };
  w.secondTile = [](int, int) { return Tile(1); };
  return w;
}

TEST(TerrainDrawTest, WaterWavesAndGlintsWithTheWindAndKind4OnlyGlints) {
  for (int32_t kind1 : {0, 4}) {
    CTerrainFixture f;
    CTerrain& t = f.Load(WaterSector(kind1));
    ASSERT_TRUE(f.loaded);
    t.SetWind({0.6f, 0.8f, 0}, 0.7f);
    for (int k = 0; k < 37; ++k) t.Segment();  // the phase moves on (and far below 0)
    CSector* s = t.GetSector(0, 0, CSector::kLit, true);
    ASSERT_NE(s, nullptr);
    std::vector<Vec3> resting;
    std::vector<uint32_t> fades;
    for (int j = 0; j < 33; ++j)
      for (int i = 0; i < 33; ++i) {
        resting.push_back(s->Position(true, i, j));
        fades.push_back(s->Lit(true, i, j).specular >> 24);
      }
    s->Animate(1);
    // An evaluation of its own: one material a row, so the running phase of
    // vertex (i, j) is the start phase plus its material's phase plus the
    // steps along x and y.
    const float px = t.PhaseX(), py = t.PhaseY();
    const SLVertex3D& origin = s->Lit(true, 0, 0);
    const float start = std::fmod(px * origin.rx + py * origin.ry + 2 * kPi, 2 * kPi);
    for (int j = 0; j < 33; ++j)
      for (int i = 0; i < 33; ++i) {
        const SLVertex3D& v = s->Lit(true, i, j);
        ASSERT_GE(v.material, 0);
        const STerrainMaterial& m = t.Materials()[size_t(v.material)];
        const float g = start + std::fmod(t.WavePhase() * m.waveRate, 2 * kPi) + float(i) * px + float(j) * py;
        const int index = plat::RoundToInt(double((g + t.PhaseOffset(i, j)) * 256.0f / kPi)) & 511;
        const float sine = std::sin(float(index) * kPi / 256.0f);
        uint32_t rgb = 0;
        if (sine >= 0) {
          const float strength = m.waveRate * t.WaveStrength() * 50;
          for (float c : {m.r, m.g, m.b})
            rgb = rgb << 8 | uint32_t(plat::RoundToInt(double(sine * strength * c)) & 255);
        }
        ASSERT_EQ(v.specular, fades[size_t(i + 33 * j)] << 24 | rgb) << kind1 << " at " << i << "," << j;
        const Vec3& p = s->Position(true, i, j);
        const Vec3& rest = resting[size_t(i + 33 * j)];
        if (m.kind == 4) {
          EXPECT_EQ(p.z, rest.z) << "kind 4 keeps its place";
          EXPECT_EQ(p.x, rest.x);
        } else {
          EXPECT_NEAR(p.z, v.rz + sine * m.waveRate * t.WaveAmplitude() * 0.25f, 1e-5f) << i << "," << j;
        }
      }
  }
}

TEST(TerrainDrawTest, AnimatedTilesStepEveryThirdTickAndSwampsSeldomStartACycle) {
  CTerrainFixture f;
  CTerrainWriter w;
  w.tileKinds = std::vector<uint8_t>(64, 0);
  w.tileKinds[16] = 14;  // swamp
  w.AddAnimatedTile(8, 4);
  w.AddAnimatedTile(16, 2);
  w.groundTile = [](int tx, int ty) { return Tile(tx == 0 && ty == 0 ? 8 : tx == 1 && ty == 0 ? 16 : 0); };
  CTerrain& t = f.Load(w);
  ASSERT_TRUE(f.loaded);
  CSector* s = t.GetSector(0, 0, CSector::kBuilt, true);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->m_AnimatedTiles.size(), 2u);
  CSector::SAnimatedTile& plain = s->m_AnimatedTiles[0];
  CSector::SAnimatedTile& swamp = s->m_AnimatedTiles[1];
  EXPECT_EQ(plain.chance, 1000);
  EXPECT_EQ(swamp.chance, 5);
  const STXVertex* corners = s->m_Slots[0][0].corners.data() + plain.first;
  for (int tick = 1; tick <= 12; ++tick) {
    const int32_t before = plain.frame;
    s->Animate(tick);
    EXPECT_EQ(plain.frame, tick % 3 == 0 ? (before + 1) % 4 : before) << tick;
    const CTerrain::STileUV& uv = t.TileUV(false, 0, 8 + plain.frame);
    EXPECT_FLOAT_EQ(corners[4].u, uv.u[4]) << tick;
    EXPECT_FLOAT_EQ(corners[4].v, 1 - uv.v[4]) << tick;
  }
  // At frame 0 a swamp tile starts a cycle with a chance of 5 in 1000.
  int starts = 0;
  for (int n = 0; n < 1000; ++n) {
    swamp.frame = 0;
    s->Animate(3);
    starts += swamp.frame;
  }
  EXPECT_LT(starts, 30);
  swamp.frame = 1;
  s->Animate(3);
  EXPECT_EQ(swamp.frame, 0) << "past frame 0 it always steps";
}

TEST(TerrainDrawTest, AShadowTakesTheLandUnderItsQuadWhereTheSlantedRayMeetsTheGround) {
  CTerrainFixture f;
  CTerrain& t = f.Load(CTerrainWriter());  // one flat sector at height 0
  ASSERT_TRUE(f.loaded);
  // A 4 x 4 quad at height 5 over x 24-28, y 10-14.
  const float quad[16] = {24, 28, 28, 24, 14, 14, 10, 10, 5, 5, 5, 5, 1, 1, 1, 1};
  CAArray<SPositionBlock> positions;
  CAArray<STexCoord> coords;
  CAArray<uint16_t> indices;
  SPositionBlock block;
  std::copy(quad, quad + 16, &block.x[0]);
  struct SCase {
    Vec3 direction;
    int32_t triangles;
  };
  // Straight down: the quad's box widened by one, 6 x 6 cells. Slanted by
  // 45 degrees along x: the ground lies 5 below, so the box moves 5 along x
  // and is cut by the terrain's edge at 32: 4 x 6 cells.
  const SCase cases[] = {{{0, 0, -1}, 72}, {{1, 0, -1}, 48}};
  for (const SCase& c : cases) {
    CShadowProjector projector;
    projector.Begin(&positions, &coords, &indices, block, c.direction, {26, 12, 5}, 4);
    EXPECT_EQ(t.ProjectOnto(projector, quad), c.triangles) << c.direction.x;
    projector.Finish();
    EXPECT_GT(projector.GetVertexCount(), 0);
  }
  const float outside[16] = {24, 28, 28, 24, 14, 14, 10, 10, std::numeric_limits<float>::infinity(),
                             5,  5,  5,  1,  1,  1,  1};
  CShadowProjector projector;
  projector.Begin(&positions, &coords, &indices, block, {0, 0, -1}, {26, 12, 5}, 4);
  EXPECT_EQ(t.ProjectOnto(projector, outside), 0) << "a quad not finite lays nothing";
}

}  // namespace
