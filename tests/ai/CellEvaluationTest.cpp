/*
 * Checks how the AI map turns terrain, liquid and object tiles into passability classes, where 0
 * means closed. A test loads a generated terrain, changes it with tiles or raised ground, and
 * reads the classes from CellClass or from the pass word stored in the cell. The stored word is a
 * cached result: tests that lay sets by hand must run UpdateRect over the cells before they look,
 * while area tiles bring their own update, held back until a batch ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "platform/Crt.h"
#include "tests/ai/AITestUtil.h"

namespace {

CAIInfoWriter InfoWithCost36() {
  CAIInfoWriter info = CAIInfoWriter::Sample();
  info.kinds[10].costMul = 36;
  return info;
}

class CellEvaluationTest : public testing::Test {
 protected:
  int LayerHeight(int layer) { return plat::RoundToInt(CAIMap::kLayerHeight[layer] * map.HeightScale()); }
  static SAITileEntry Tile(int x, int y, int bottom, int top, int type, int transparency = 0) {
    return MakeTileEntry(x, y, bottom, top, type, transparency);
  }
  // Copies the pass words row by row, so cell (x, y) is at y * Width() + x; on a map 128 cells
  // wide, entry 300 is cell (44, 2).
  std::vector<uint32_t> PassWords() {
    std::vector<uint32_t> words;
    for (int y = 0; y < map.Height(); ++y)
      for (int x = 0; x < map.Width(); ++x) words.push_back(uint32_t(map.Cell(x, y).pass));
    return words;
  }

  // Stands before the map because members are built in this order and destroyed in reverse: the
  // archive is written before the map exists, and the folder outlasts it.
  CAIWorkFolder work{InfoWithCost36()};
  CAIMap map;
};

TEST_F(CellEvaluationTest, ARatingPerKindLiquidAndTile) {
  LoadTerrain(map, FlatTerrain(), false);  // ground 8 height units; layer 3 is 13 high
  ASSERT_EQ(int(map.Cell(30, 30).height), 8);
  ASSERT_EQ(LayerHeight(3), 13);
  struct STile {
    int bottom, top, type;
  };
  // On layer 3 the body reaches from the ground at 8 up to 21. The light obstacle from 8 to 15
  // therefore covers 7 of 13 units, and the tile from 30 starts above the head. The hazard from 0
  // to 1 lies below the feet and still doubles the cost: kind 5 drops from class 6 to 3, the class
  // of cost 40.
  struct SCase {
    const char* what;
    int layer, kind, depth;
    std::vector<STile> tiles;
    int cls;
  } cases[] = {
      {"cost 1", 3, 0, 0, {}, 14},
      {"cost 2", 3, 2, 0, {}, 13},
      {"cost 5", 3, 3, 0, {}, 10},
      {"cost 20", 3, 5, 0, {}, 6},
      {"cost 40", 3, 11, 0, {}, 3},
      {"cost 100", 3, 15, 0, {}, 0},
      {"layer 0 ignores the kind's cost", 0, 15, 0, {}, 14},
      {"cost 36 with a hazard: doubled after the limit", 3, 10, 0, {{0, 1, 3}}, 3},
      {"cost 20 with a hazard rates as 40", 3, 5, 0, {{0, 1, 3}}, 3},
      {"layer 1 in any liquid", 1, 0, 1, {}, 0},
      {"layer 0 stands on the surface", 0, 0, 63, {}, 14},
      {"wading limit", 3, 0, 12, {}, 0},
      {"deep wading", 3, 0, 7, {}, 6},
      {"shallow wading", 3, 0, 3, {}, 12},
      {"solid over the whole body", 3, 0, 0, {{0, 100, 0}}, 0},
      {"light obstacle over half the body", 3, 0, 0, {{8, 15, 1}}, 4},
      {"ignored tile", 3, 0, 0, {{0, 100, 2}}, 14},
      {"tile above the head", 3, 0, 0, {{30, 40, 0}}, 14},
      {"a chain: obstacle and hazard", 3, 14, 0, {{8, 15, 1}, {0, 1, 3}}, 2},
  };
  int x = 6;
  for (const SCase& c : cases) {
    // Cases sit two columns apart, from x = 8 to x = 44, so none inherits another's tiles or
    // liquid.
    x += 2;
    map.TileWord(x, 30) = (map.TileWord(x, 30) & ~31u) | uint32_t(c.kind);
    // The depth takes the low six bits of the flags, so 63 is the largest that stays below the
    // marks 0x40 and 0x80.
    map.Cell(x, 30).flags = uint8_t(c.depth);
    for (const STile& t : c.tiles) ASSERT_TRUE(map.AddObjectTile(Tile(x, 30, t.bottom, t.top, t.type)));
    EXPECT_EQ(map.CellClass(c.layer, LayerHeight(c.layer), x, 30), c.cls) << c.what;
  }
  // A body of no height is wholly covered by a tile at its feet.
  ASSERT_TRUE(map.AddObjectTile(Tile(50, 50, 8, 12, 0)));
  EXPECT_EQ(map.CellClass(1, 0, 50, 50), 0);
  ASSERT_TRUE(map.AddObjectTile(Tile(52, 50, 8, 12, 1)));
  EXPECT_EQ(map.CellClass(1, 0, 52, 50), 1) << "cost 21, strength 369";
}

// A single tile is kept inside the cell's word: transparency in bits 5-6, type in 9-11, top in
// 12-21 and bottom from 22 up, so heights have ten bits. Bit 8 marks a cell without tiles, and bit
// 7 one whose tiles are records in the bucket.
TEST_F(CellEvaluationTest, ObjectTilesInlineAndInChains) {
  LoadTerrain(map, FlatTerrain(), false);
  const uint32_t empty = map.TileWord(20, 20);
  EXPECT_TRUE(empty & (1u << 8));
  EXPECT_TRUE(map.AddObjectTile(Tile(20, 20, 5, 5, 0))) << "no height: nothing, but true";
  EXPECT_EQ(map.TileWord(20, 20), empty);
  EXPECT_FALSE(map.AddObjectTile(Tile(-1, 20, 0, 5, 0)));

  ASSERT_TRUE(map.AddObjectTile(Tile(20, 20, 3, 900, 1, 2)));
  uint32_t word = map.TileWord(20, 20);
  EXPECT_EQ(word & 31, empty & 31) << "the kind stays";
  EXPECT_EQ((word >> 5) & 3, 2u);
  EXPECT_EQ((word >> 9) & 7, 1u);
  EXPECT_EQ((word >> 12) & 0x3FF, 900u);
  EXPECT_EQ(word >> 22, 3u);
  // Removing the inline tile takes it whatever the values.
  EXPECT_TRUE(map.RemoveObjectTile(Tile(20, 20, 0, 1, 0)));
  // Taking the tile off sets the empty mark and leaves the old fields in place, so bit 8 has to be
  // tested before type, top or bottom is read.
  EXPECT_EQ(map.TileWord(20, 20), word | (1u << 8));
  EXPECT_FALSE(map.RemoveObjectTile(Tile(20, 20, 0, 1, 0))) << "no tile left";

  // Three tiles make a chain in the bucket; taking two back leaves one inline.
  ASSERT_TRUE(map.AddObjectTile(Tile(21, 20, 0, 10, 0)));
  ASSERT_TRUE(map.AddObjectTile(Tile(21, 20, 20, 30, 4)));
  ASSERT_TRUE(map.AddObjectTile(Tile(21, 20, 0, 40, 4)));
  EXPECT_TRUE(map.TileWord(21, 20) & (1u << 7));
  int top = 0;
  // Type 4 tiles count as raised ground and the highest top wins, 40 over 30. The type 0 tile does
  // not count: once it is left alone, the call returns false.
  EXPECT_TRUE(map.GetRaisedGroundTop(21, 20, top));
  EXPECT_EQ(top, 40);
  EXPECT_FALSE(map.HasHazardTile(21, 20));
  // In a chain the whole record has to match, and here the type differs. The result is true all
  // the same, so it does not tell whether a tile was taken.
  EXPECT_TRUE(map.RemoveObjectTile(Tile(21, 20, 0, 40, 1))) << "no equal record: nothing";
  EXPECT_TRUE(map.GetRaisedGroundTop(21, 20, top));
  EXPECT_EQ(top, 40);
  EXPECT_TRUE(map.RemoveObjectTile(Tile(21, 20, 0, 40, 4)));
  EXPECT_TRUE(map.RemoveObjectTile(Tile(21, 20, 20, 30, 4)));
  word = map.TileWord(21, 20);
  EXPECT_FALSE(word & (1u << 7));
  EXPECT_EQ((word >> 12) & 0x3FF, 10u);
  EXPECT_FALSE(map.GetRaisedGroundTop(21, 20, top));
  // The freed records are used again.
  const size_t records = map.Objects().GetBucket(21, 20).tiles.size();
  ASSERT_TRUE(map.AddObjectTile(Tile(21, 20, 0, 5, 3)));
  EXPECT_EQ(map.Objects().GetBucket(21, 20).tiles.size(), records);
  EXPECT_TRUE(map.HasHazardTile(21, 20));
}

TEST_F(CellEvaluationTest, ABucketHoldsAtMost32767TileRecords) {
  LoadTerrain(map, FlatTerrain(), false);
  int added = 0;
  bool refused = false;
  // The loops cover the 32 by 32 cells of one bucket. At 40 tiles a cell they would lay 40960,
  // more than the 32767 records it takes, so a refusal must come before they end.
  for (int y = 0; y < 32 && !refused; ++y)
    for (int x = 0; x < 32 && !refused; ++x)
      for (int k = 0; k < 40; ++k) {
        if (!map.AddObjectTile(Tile(x, y, k, k + 1, 1))) {
          refused = true;
          break;
        }
        ++added;
      }
  EXPECT_TRUE(refused);
  EXPECT_EQ(map.Objects().GetBucket(0, 0).tiles.size(), size_t(CAIObjectsCell::kMaxTiles));
  // A set that cannot be laid whole takes back what it laid.
  SAITileSet set;
  // Cell (40, 40) lies in another bucket, which has room, so its tile is laid before the one at
  // (0, 0) is refused.
  set.AddTop(40, 40, 9, 0, 0);
  set.AddBottom(40, 40, 1, 0, 0);
  set.AddTop(0, 0, 99, 0, 0);  // a chained cell of the full bucket
  set.AddBottom(0, 0, 60, 0, 0);
  const uint32_t before = map.TileWord(40, 40);
  EXPECT_FALSE(map.ApplyTileSet(set, false));
  EXPECT_TRUE(map.TileWord(40, 40) & (1u << 8)) << "the tile laid before is taken back";
  EXPECT_EQ(map.TileWord(40, 40) & 31, before & 31);
}

TEST_F(CellEvaluationTest, RaisedGroundKeepsTheGroundUnderIt) {
  CTerrainWriter w = FlatTerrain();
  w.materialTypes = {2};
  w.liquid = [](int, int) { return 2.0f; };  // 8 height units of liquid over the ground
  w.liquidMaterial = [](int tx, int) { return tx < 8 ? uint16_t(0) : uint16_t(0xFFFF); };
  LoadTerrain(map, w, false);
  ASSERT_EQ(map.Cell(10, 10).flags, 0x80 | 8);
  ASSERT_EQ(map.Cell(40, 10).flags, 8) << "liquid of no liquid material";
  const uint32_t kind = map.TileWord(40, 10) & 31;

  SAITileSet bridge;
  for (int x : {10, 40}) {
    bridge.AddTop(x, 10, 200, 0, 0);
    bridge.AddBottom(x, 10, 150, 0, 0);
  }
  // Raising a cell replaces its flags and kind outright: the liquid depth and the 0x80 mark give
  // way to 0x40, and the kind becomes 7. Taking the last span off has to bring the ground's own
  // values back.
  ASSERT_TRUE(map.ApplyRaisedGround(bridge, false));
  for (int x : {10, 40}) {
    EXPECT_EQ(int(map.Cell(x, 10).height), 200);
    EXPECT_EQ(map.Cell(x, 10).flags, 0x40);
    EXPECT_EQ(map.TileWord(x, 10) & 31, 7u);
  }
  // The point falls in cell (40, 10), at two cells to a world unit. With a scale of 8 the ground
  // is at 1.0 and the span's top at 25.0.
  EXPECT_FLOAT_EQ(map.GetHeight({20.25f, 5.25f, 0}), 8 / map.HeightScale()) << "the ground under the bridge";
  EXPECT_FLOAT_EQ(map.GetSurfaceHeight({20.25f, 5.25f, 0}), 200 / map.HeightScale());

  // A second, lower span over the same cell; taking the higher one leaves the lower.
  SAITileSet low;
  low.AddTop(40, 10, 120, 0, 0);
  low.AddBottom(40, 10, 100, 0, 0);
  ASSERT_TRUE(map.ApplyRaisedGround(low, false));
  ASSERT_TRUE(map.ApplyRaisedGround(bridge, true));
  EXPECT_EQ(int(map.Cell(40, 10).height), 120);
  EXPECT_EQ(int(map.Cell(10, 10).height), 8);
  EXPECT_EQ(map.Cell(10, 10).flags, 0x80 | 8);
  ASSERT_TRUE(map.ApplyRaisedGround(low, true));
  EXPECT_EQ(int(map.Cell(40, 10).height), 8);
  EXPECT_EQ(map.TileWord(40, 10) & 31, kind);
  EXPECT_EQ(map.Cell(40, 10).flags, 0x80 | 8) << "the last span gone, liquid of any material is flagged";
}

TEST_F(CellEvaluationTest, SteepStepsAndTheSealedBorder) {
  LoadTerrain(map, FlatTerrain(), false);
  // Limits of this height scale: layer 0 takes steps up to 6 units, the
  // other layers up to 3.
  ASSERT_NE(map.SlopeTable(0)[511 + 6], -1);
  ASSERT_EQ(map.SlopeTable(0)[511 + 7], -1);
  ASSERT_NE(map.SlopeTable(3)[511 + 3], -1);
  ASSERT_EQ(map.SlopeTable(3)[511 + 4], -1);
  auto raise = [&](int x, int y, int height) {
    SAITileSet set;
    set.AddTop(x, y, height, 0, 0);
    set.AddBottom(x, y, height - 1, 0, 0);
    ASSERT_TRUE(map.ApplyRaisedGround(set, false));
    // Three cells of margin cover the farthest effect: raising cell 40 makes 41 steep, and layer 7
    // closes two more cells, up to 43.
    map.UpdateRect(x - 3, x + 3, y - 3, y + 3);
  };
  // A step of 50 units: the cell and its four neighbours (whose step it is
  // too) close on every layer; layer 7 closes two cells around each.
  raise(20, 20, 58);
  for (auto [x, y] : {std::pair{20, 20}, {21, 20}, {19, 20}, {20, 21}, {20, 19}})
    EXPECT_EQ(uint32_t(map.Cell(x, y).pass), 0u) << x << "," << y;
  EXPECT_EQ(map.ClassOf(22, 20, 7), 0);
  EXPECT_EQ(map.ClassOf(22, 20, 6), 0) << "a neighbour of a steep cell";
  EXPECT_NE(map.ClassOf(22, 20, 3), 0);
  EXPECT_EQ(map.ClassOf(21, 22, 7), 0);
  EXPECT_NE(map.ClassOf(23, 20, 6), 0);
  EXPECT_NE(map.ClassOf(24, 20, 7), 0) << "the slope rule reaches two cells; the raised cell itself is no obstacle";

  // A step of 5: too steep for layers 1-7, not for layer 0.
  raise(40, 40, 13);
  for (auto [x, y] : {std::pair{40, 40}, {41, 40}, {39, 40}, {40, 41}, {40, 39}}) {
    EXPECT_NE(map.ClassOf(x, y, 0), 0);
    // The pass word holds four bits per layer with layer 0 lowest, so the shift leaves layers 1 to
    // 7.
    EXPECT_EQ(uint32_t(map.Cell(x, y).pass) >> 4, 0u) << x << "," << y;
  }
  EXPECT_EQ(map.ClassOf(42, 40, 5), 0);
  EXPECT_NE(map.ClassOf(42, 40, 4), 0);
  EXPECT_EQ(map.ClassOf(43, 40, 7), 0);
  EXPECT_NE(map.ClassOf(43, 40, 6), 0);

  for (int k = 0; k < 64; ++k)
    for (int edge : {0, 1, 2, 61, 62, 63}) {
      EXPECT_EQ(uint32_t(map.Cell(k, edge).pass), 0u);
      EXPECT_EQ(uint32_t(map.Cell(edge, k).pass), 0u);
    }
  EXPECT_NE(uint32_t(map.Cell(3, 10).pass), 0u);
}

// Random changes are followed by updates of just the rectangles around them, and every sixth step
// the pass words must equal those of a whole-map evaluation. A difference can mean that a
// rectangle was too small for what its change affects.
TEST_F(CellEvaluationTest, IncrementalUpdatesEqualAWholeMapEvaluation) {
  CTerrainWriter w = FlatTerrain(2, 2);
  w.ground = [](int x, int y) { return 3.0f + 2.0f * std::sin(float(x) * 0.15f) + 1.5f * std::cos(float(y) * 0.2f); };
  w.groundTile = [](int tx, int ty) { return uint16_t((tx * 7 + ty * 3) % 64); };
  w.tileKinds.clear();
  for (int i = 0; i < 64; ++i) w.tileKinds.push_back(uint8_t(i % 16));
  w.materialTypes = {2};
  w.sectionFlags = [](int sx, int sy) { return uint8_t(sx == 1 && sy == 0 ? 1 : 0); };
  w.liquid = [](int, int) { return 5.0f; };
  w.liquidMaterial = [](int, int) { return uint16_t(0); };
  LoadTerrain(map, w, false);

  std::mt19937 random(1234);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  std::vector<SAITileSet> laid, raised, areas;
  for (int step = 0; step < 60; ++step) {
    const int op = pick(0, 5);
    if (op <= 1 || laid.empty()) {
      SAITileSet set;
      const int x0 = pick(3, 110), y0 = pick(3, 110), type = pick(0, 3);
      const int bottom = pick(0, 60), top = bottom + pick(1, 80);
      // The limits are drawn again on every pass, which gives ragged shapes. The draw is at least
      // 1, so the first cell is laid in any case and the set has usable bounds.
      for (int y = y0; y < y0 + pick(1, 8); ++y)
        for (int x = x0; x < x0 + pick(1, 8); ++x) {
          set.AddTop(x, y, top, type, pick(0, 3));
          set.AddBottom(x, y, bottom, type, 0);
        }
      ASSERT_TRUE(map.ApplyTileSet(set, false));
      int bx0, bx1, by0, by1;
      set.GetBounds(bx0, bx1, by0, by1);
      map.UpdateRect(bx0 - 3, bx1 + 3, by0 - 3, by1 + 3);
      laid.push_back(set);
    } else if (op == 2) {
      // The set stays in the list and may be picked again after it was taken off, so the result is
      // not asserted.
      SAITileSet set = laid[size_t(pick(0, int(laid.size()) - 1))];
      map.ApplyTileSet(set, true);
      int bx0, bx1, by0, by1;
      set.GetBounds(bx0, bx1, by0, by1);
      map.UpdateRect(bx0 - 3, bx1 + 3, by0 - 3, by1 + 3);
    } else if (op == 3) {
      SAITileSet set;
      const int x0 = pick(3, 110), y0 = pick(3, 110), top = pick(20, 700);
      for (int x = x0; x < x0 + pick(2, 10); ++x) {
        set.AddTop(x, y0, top, 0, 0);
        set.AddBottom(x, y0, top - 10, 0, 0);
      }
      ASSERT_TRUE(map.ApplyRaisedGround(set, false));
      int bx0, bx1, by0, by1;
      set.GetBounds(bx0, bx1, by0, by1);
      map.UpdateRect(bx0 - 3, bx1 + 3, by0 - 3, by1 + 3);
      raised.push_back(set);
    } else if (op == 4 && !raised.empty()) {
      const size_t i = size_t(pick(0, int(raised.size()) - 1));
      ASSERT_TRUE(map.ApplyRaisedGround(raised[i], true));
      int bx0, bx1, by0, by1;
      raised[i].GetBounds(bx0, bx1, by0, by1);
      map.UpdateRect(bx0 - 3, bx1 + 3, by0 - 3, by1 + 3);
      raised.erase(raised.begin() + ptrdiff_t(i));
    } else {
      // Op 5 comes here, and so does op 4 while no span is up. No UpdateRect call follows, because
      // placing and removing area tiles updates the cells around them.
      SAITileSet disc;
      disc.MakeDisc(map, {float(pick(2, 62)), float(pick(2, 62)), 0}, float(pick(1, 4)));
      if (pick(0, 1) || areas.empty()) {
        ASSERT_TRUE(map.PlaceAreaTiles(disc));
        areas.push_back(disc);
      } else {
        map.RemoveAreaTiles(areas.back());
        areas.pop_back();
      }
    }
    if (step % 6 == 5) {
      const std::vector<uint32_t> incremental = PassWords();
      map.UpdateRect(0, map.Width() - 1, 0, map.Height() - 1);
      const std::vector<uint32_t> whole = PassWords();
      for (size_t i = 0; i < whole.size(); ++i)
        ASSERT_EQ(incremental[i], whole[i]) << "step " << step << " cell " << i % 128 << "," << i / 128;
    }
  }
}

TEST_F(CellEvaluationTest, BatchesAndRectangles) {
  LoadTerrain(map, FlatTerrain(), false);
  // A planted value that an evaluation would overwrite, so it shows whether the cell was visited.
  map.Cell(30, 30).pass = 0x12345678;
  map.BeginLockUpdate();
  map.EndLockUpdate();
  EXPECT_EQ(uint32_t(map.Cell(30, 30).pass), 0x12345678u) << "an empty batch changes nothing";
  map.UpdateRect(-20, -5, 10, 40);
  map.UpdateRect(70, 90, 10, 40);
  EXPECT_EQ(uint32_t(map.Cell(30, 30).pass), 0x12345678u);

  // Within a batch, updates wait for its end.
  SAITileSet set;
  set.AddTop(30, 30, 100, 0, 0);
  set.AddBottom(30, 30, 0, 0, 0);
  map.BeginLockUpdate();
  ASSERT_TRUE(map.PlaceAreaTiles(set));
  EXPECT_EQ(uint32_t(map.Cell(30, 30).pass), 0x12345678u);
  map.EndLockUpdate();
  EXPECT_EQ(map.ClassOf(30, 30, 3), 0);
  EXPECT_NE(map.ClassOf(26, 30, 3), 0);
  // A rectangle partly off the map is clipped.
  map.Cell(1, 1).pass = 7;
  map.Cell(5, 5).pass = 7;
  map.UpdateRect(-10, 5, -10, 5);
  // Cell (1, 1) lies in the sealed border, so its evaluation gives 0, while (5, 5) lies inside and
  // gets a real rating.
  EXPECT_EQ(uint32_t(map.Cell(1, 1).pass), 0u);
  EXPECT_NE(uint32_t(map.Cell(5, 5).pass), 7u);
}

TEST_F(CellEvaluationTest, TileSetsAndAreaShapes) {
  LoadTerrain(map, FlatTerrain(), false);
  SAITileSet set;
  // Calls for the same cell merge into one entry with the highest top, 30, and the lowest bottom,
  // 9. Type and transparency end as the second AddTop gave them; AddBottom's zeros do not change
  // them. A cell with a bottom alone keeps top 0.
  set.AddTop(4, 5, 30, 2, 3);
  set.AddTop(4, 5, 20, 1, 2);
  set.AddBottom(4, 5, 9, 0, 0);
  set.AddBottom(4, 5, 12, 0, 0);
  set.AddBottom(20, 5, 7, 3, 1);
  ASSERT_EQ(set.entries.size(), 2u);
  EXPECT_EQ(set.entries[0].top, 30);
  EXPECT_EQ(set.entries[0].bottom, 9);
  EXPECT_EQ(set.entries[0].type, 1);
  EXPECT_EQ(set.entries[0].transparency, 2);
  EXPECT_EQ(set.entries[1].top, 0);
  int x0, x1, y0, y1;
  set.GetBounds(x0, x1, y0, y1);
  EXPECT_EQ(std::vector<int>({x0, x1, y0, y1}), std::vector<int>({4, 20, 5, 5}));
  set.Clear();
  // An empty set yields inverted bounds, the low ones above the high ones, so they do not describe
  // a rectangle.
  set.GetBounds(x0, x1, y0, y1);
  EXPECT_EQ(std::vector<int>({x0, x1, y0, y1}), std::vector<int>({100000, 0, 100000, 0}));

  // A disc of radius 1 at (10, 10): R = 3 cells around cell-unit point (20, 20).
  set.MakeDisc(map, {10, 10, 0}, 1.0f);
  // Offsets of up to 2 each way give a squared distance of at most 8, below the limit of 9, so
  // this disc is a full 5 by 5 square.
  EXPECT_EQ(set.entries.size(), 25u);
  for (const SAITileEntry& e : set.entries) {
    EXPECT_LT((e.x - 20) * (e.x - 20) + (e.y - 20) * (e.y - 20), 9);
    EXPECT_EQ(e.type, 3);
    EXPECT_EQ(e.top, 1);
  }
  set.MakeSector(map, {10, 10, 0}, 0.0f, {1, 0, 0});
  EXPECT_GT(set.entries.size(), 0u);
  // Three of the disc's five rows remain, the centre's own and two on one side, with five cells in
  // each.
  EXPECT_EQ(set.entries.size(), 15u) << "the rows on the direction's left";
  set.MakeSector(map, {10, 10, 0}, 1.0f, {0, 0, 1});
  EXPECT_TRUE(set.entries.empty()) << "no horizontal direction";
  set.MakeDisc(map, {NAN, 10, 0}, 1.0f);
  EXPECT_TRUE(set.entries.empty());
  set.MakeDisc(map, {1, 1, 0}, 1e30f);
  EXPECT_EQ(set.entries.size(), 64u * 64u) << "clamped to the map";
}

}  // namespace
