/*
 * Loads small artificial terrains into a CAIMap and compares its answers about points, lines,
 * units and view cells with values worked out by hand. The terrain goes in first; object tiles and
 * units are then added on top of it, since the answers combine ground, tiles and the locks that
 * units put on cells. Points are in world units and a cell is half a unit wide, so x = 10.25 is
 * the centre of cell 20.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ai/AITestUtil.h"

namespace {

class QueriesTest : public testing::Test {
 protected:
  static SAITileEntry Tile(int x, int y, int bottom, int top, int type, int transparency = 0) {
    return MakeTileEntry(x, y, bottom, top, type, transparency);
  }

  CAIWorkFolder work;
  CAIMap map;
};

TEST_F(QueriesTest, PointsOffTheMapOrUndefined) {
  CTerrainWriter w = FlatTerrain();
  w.materialTypes = {3};
  w.liquid = [](int, int) { return 1.5f; };
  w.liquidMaterial = [](int, int) { return uint16_t(0); };
  w.groundTile = [](int, int) { return uint16_t(4); };
  w.tileKinds[4] = 4;
  LoadTerrain(map, w, false);
  const Vec3 inside = {10, 10, 0};
  EXPECT_FLOAT_EQ(map.GetHeight(inside), 8 / map.HeightScale());
  EXPECT_FLOAT_EQ(map.GetSurfaceHeight(inside), 12 / map.HeightScale());
  EXPECT_FLOAT_EQ(map.GetCellHeight(inside), 12 / map.HeightScale()) << "height and depth";
  EXPECT_TRUE(map.GetCellFlag(inside));
  EXPECT_EQ(map.GetTileKindIndex(inside), 4);
  EXPECT_EQ(&map.GetTileKind(inside), &map.TileKind(4));
  EXPECT_TRUE(map.IsPassable(0, inside));
  EXPECT_FALSE(map.IsPassable(1, inside)) << "layer 1 keeps out of liquid";
  // A layer takes one nibble of the pass word, as layer 3 does at bit 12 further down, so layers 0
  // to 7 fill 32 bits and 8 must be refused.
  EXPECT_FALSE(map.IsPassable(8, inside));
  EXPECT_TRUE(map.IsLockedBy(0, inside)) << "the nibble of the layer is not 0";
  EXPECT_FALSE(map.IsLockedBy(1, inside));
  EXPECT_FALSE(map.IsLockedBy(-1, inside));

  // The last point is finite but far outside the range of int, where converting a float is
  // undefined, so a range test has to come before the conversion to a cell.
  for (Vec3 p : {Vec3{NAN, 5, 0}, Vec3{5, INFINITY, 0}, Vec3{-3, 5, 0}, Vec3{40, 5, 0}, Vec3{1e30f, -1e30f, 0}}) {
    EXPECT_EQ(map.GetHeight(p), 0.0f);
    EXPECT_EQ(map.GetSurfaceHeight(p), 0.0f);
    EXPECT_EQ(map.GetCellHeight(p), 0.0f);
    EXPECT_FALSE(map.GetCellFlag(p));
    EXPECT_EQ(map.GetTileKindIndex(p), -1);
    EXPECT_EQ(&map.GetTileKind(p), &map.TileKind(0));
    EXPECT_EQ(map.GetMaxStep(p), 0.0f);
    EXPECT_FALSE(map.IsPassable(0, p));
    EXPECT_FALSE(map.IsLockedBy(0, p));
    EXPECT_FALSE(map.HasHazardAt(p));
    // A line with a bad end answers 100 where a single bad point answers 0, so a caller looking
    // for a small step does not take it for flat ground.
    EXPECT_EQ(map.GetMaxStepAlong(inside, p), 100.0f);
    EXPECT_EQ(map.GetMaxStepAlong(p, inside), 100.0f);
    EXPECT_EQ(map.GetLineFactor(inside, p), 0.0f);
    auto unit = MakeUnit(p.x, p.y);
    EXPECT_FALSE(map.CanStand(unit.get()));
    EXPECT_FALSE(map.IsPlaceFree(unit.get()));
    EXPECT_FALSE(map.IsObjectOnPassableCell(unit.get()));
    EXPECT_FALSE(map.IsPointFreeFor(unit.get(), p));
    Vec3 target = p;
    EXPECT_FALSE(map.AdjustToFreeCell(unit.get(), p, target));
    EXPECT_EQ(map.FindBlockingObject(unit.get(), p), nullptr);
  }
  // A point far above or below the map: the walk would take a sample per half
  // unit of height (millions, for every cell a viewer looks at).
  for (Vec3 p : {Vec3{12, 10, 1e7f}, Vec3{12, 10, -1e7f}}) {
    EXPECT_EQ(map.GetMaxStepAlong(inside, p), 100.0f);
    EXPECT_EQ(map.GetLineFactor(inside, p), 0.0f);
    EXPECT_EQ(map.GetLineFactor(p, inside), 0.0f);
  }
  EXPECT_EQ(map.GetLineFactor({12, 10, 5}, {12, 10, 2000 / map.HeightScale()}), 1.0f) << "still within the heights";
  CAIViewGrid sky;
  map.MarkVisibleCells({10, 10, 1e6f}, 1e6f, {1, 0, 0}, -2.0f, 1.0f, sky);
  EXPECT_EQ(sky.Get(30, 20), 0);
  EXPECT_FALSE(map.HasHazardTile(-1, 5));
  EXPECT_FALSE(map.HasHazardTile(5, 64));
  EXPECT_EQ(map.GetMaxStep({0.1f, 10, 0}), 0.0f) << "the outermost column";
}

TEST_F(QueriesTest, SightLinesAndSteps) {
  CTerrainWriter w = FlatTerrain();
  // The ground function gets whole units, not cells: the ridge lies at x = 20 to 21, beyond the
  // rays that stop at 15.
  w.ground = [](int x, int) { return x >= 20 && x <= 21 ? 10.0f : 1.0f; };  // a ridge across the map
  LoadTerrain(map, w, false);
  const Vec3 eye = {5, 5, 3};
  EXPECT_EQ(map.GetLineFactor(eye, eye), 1.0f);
  EXPECT_EQ(map.GetLineFactor(eye, {15, 5, 3}), 1.0f);
  EXPECT_EQ(map.GetLineFactor(eye, {28, 5, 3}), 0.0f) << "into the ridge";
  // At x = 20 this ray is at 3 + 27 x 15 / 23, about 20.6, well over the ridge's 10.
  EXPECT_EQ(map.GetLineFactor(eye, {28, 5, 30}), 1.0f) << "over it";
  // Object tiles crossing the ray at its height.
  const int h = int(3 * map.HeightScale());
  ASSERT_TRUE(map.AddObjectTile(Tile(20, 10, 0, h + 10, 0, 1)));
  EXPECT_FLOAT_EQ(map.GetLineFactor(eye, {15, 5, 3}), 0.98f);
  ASSERT_TRUE(map.AddObjectTile(Tile(22, 10, 0, h + 10, 0, 0)));
  EXPECT_FLOAT_EQ(map.GetLineFactor(eye, {15, 5, 3}), 0.0001f) << "opaque, never quite 0";
  EXPECT_FLOAT_EQ(map.GetLineFactor(eye, {15, 5, 60}), 1.0f) << "a ray above the tiles";

  EXPECT_EQ(map.GetMaxStepAlong(eye, eye), 1.0f);
  EXPECT_EQ(map.GetMaxStepAlong({5, 5, 0}, {15, 5, 0}), 0.0f);
  const float step = map.GetMaxStepAlong({15, 5, 0}, {25, 5, 0});
  // The ridge rises 9 above the ground, but the slope spreads over more than one cell, so the
  // largest step between neighbours stays below 9.
  EXPECT_GT(step, 2.0f);
  EXPECT_LT(step, 9.0f);
  EXPECT_FLOAT_EQ(map.GetMaxStep({19.75f, 5, 0}), step);
}

TEST_F(QueriesTest, LocksOfAUnitAndItsNeighbours) {
  LoadTerrain(map, FlatTerrain(), false);
  auto big = MakeUnit(10.25f, 10.25f, 7, 1.5f);
  ASSERT_TRUE(map.Objects().AddObject(big.get()));
  // A small unit caught inside the big one's lock, half a unit off its centre.
  auto small = MakeUnit(10.75f, 10.25f, 3, 0.4f);
  ASSERT_TRUE(map.Objects().AddObject(small.get()));
  const int sx = 21, sy = 20;
  // The test needs this: if the lock on cell 21 did not exceed the small unit's clearance, the
  // refusals below would prove nothing.
  ASSERT_GT(map.Cell(sx, sy).staticLock, CAIMap::GetObjectClearance(small.get()));
  int reason = -1;
  EXPECT_FALSE(map.CanEnterCell(small.get(), sx + 1, sy, &reason));
  EXPECT_EQ(reason, 1);
  // CanEnterCell refuses this cell for its lock, yet a unit already caught may move to it because
  // the lock weakens outward; otherwise it could not walk out.
  EXPECT_TRUE(map.CanMoveIntoCell(small.get(), sx + 1, sy, &reason)) << "out of the lock";
  EXPECT_EQ(reason, 0);
  EXPECT_FALSE(map.CanMoveIntoCell(small.get(), sx - 1, sy, &reason)) << "further in";
  EXPECT_EQ(reason, 1);
  EXPECT_FALSE(map.CanStandOnCell(small.get(), sx, sy));
  EXPECT_FALSE(map.CanEnterCell(big.get(), 20, 20, nullptr)) << "a unit's own footprint holds it: searches lift it";
  EXPECT_EQ(map.FindBlockingObject(small.get(), small->m_Position), big.get());
  big->dead = 1;
  EXPECT_EQ(map.FindBlockingObject(small.get(), small->m_Position), nullptr) << "the dead block nothing";
  big->dead = 0;
  EXPECT_FALSE(map.CanEnterCell(small.get(), -1, sy, &reason));

  // A walking unit locks the dynamic grid.
  auto walker = MakeUnit(20.25f, 20.25f, 3, 1.0f);
  // Set before the unit is filed, since filing decides which grid takes the footprint; reason 2
  // below tells the dynamic grid from the static one's 1.
  walker->walking = 1;
  ASSERT_TRUE(map.Objects().AddObject(walker.get()));
  EXPECT_FALSE(map.CanEnterCell(small.get(), 40, 40, &reason));
  EXPECT_EQ(reason, 2);
  // A unit's own footprint does not keep it from its own cell.
  EXPECT_TRUE(map.IsPointFreeFor(walker.get(), walker->m_Position));
  EXPECT_TRUE(walker->m_Flags & kObjAIFiled);
  EXPECT_EQ(walker->m_AICell[0], 40) << "back in the grid";
}

TEST_F(QueriesTest, StandingAndFreePlaces) {
  LoadTerrain(map, FlatTerrain(2, 2));
  auto unit = MakeUnit(10.25f, 10.25f, 3);
  const int x = 20, y = 20;
  // Puts the class into bits 12 to 15, the nibble of layer 3; the E stays in the lowest nibble,
  // that of layer 0.
  auto setClass = [&](int cx, int cy, int cls) { map.Cell(cx, cy).pass = uint32_t(cls) << 12 | 0xE; };
  setClass(x, y, 4);
  EXPECT_FALSE(map.CanStand(unit.get())) << "cost 12280";
  setClass(x, y, 7);
  EXPECT_TRUE(map.CanStand(unit.get())) << "cost 3580";
  setClass(x, y, 0);
  EXPECT_FALSE(map.CanStand(unit.get()));
  // On a hazard the cell is rated: cost 2, doubled.
  SAITileEntry hazard = Tile(x, y, 0, 1, 3, 3);
  ASSERT_TRUE(map.AddObjectTile(hazard));
  EXPECT_TRUE(map.CanStand(unit.get()));
  EXPECT_TRUE(map.HasHazardAt(unit->m_Position));

  // The unit's own cell still has class 0, but its neighbours are passable, and that is enough
  // until the loop blocks the whole 3 x 3 square.
  EXPECT_TRUE(map.IsPlaceFree(unit.get()));
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) setClass(x + dx, y + dy, 0);
  EXPECT_FALSE(map.IsPlaceFree(unit.get()));

  // A free cell near a blocked target, in the unit's region.
  Vec3 target = unit->m_Position;
  // The point in the middle is where the search comes from; target goes in as the wished place and
  // comes out as the centre of the cell found, for column 22 an x of 11.25.
  EXPECT_TRUE(map.AdjustToFreeCell(unit.get(), {30, 30, 0}, target));
  EXPECT_NE(target.x, unit->m_Position.x);
  int tx, ty;
  ASSERT_TRUE(map.PointToCell(target.x, target.y, tx, ty));
  EXPECT_NE(map.ClassOf(tx, ty, 3), 0);
  EXPECT_EQ(std::max(std::abs(tx - x), std::abs(ty - y)), 2) << "the first ring out of the blocked square";
  EXPECT_FLOAT_EQ(target.x, (float(tx) + 0.5f) * 0.5f);
  Vec3 free = {30.25f, 30.25f, 1};
  EXPECT_TRUE(map.AdjustToFreeCell(unit.get(), {30, 30, 0}, free));
  EXPECT_EQ(free.x, 30.25f) << "a free target stays";
  EXPECT_FALSE(map.AdjustToFreeCell(unit.get(), {0.2f, 30, 0}, free)) << "from the outermost column";
}

TEST_F(QueriesTest, VisibleCells) {
  LoadTerrain(map, FlatTerrain(), false);
  const int h = int(4 * map.HeightScale());
  for (int y = 0; y < 64; ++y) ASSERT_TRUE(map.AddObjectTile(Tile(30, y, 0, h, 0, 0)));  // a wall at x = 15
  CAIViewGrid grid;
  // A cosine cannot be below -1, so a cone limit of -2 lets every direction through; the range of
  // 8 is 16 cells around cell 20, which leaves 36 just outside.
  map.MarkVisibleCells({10, 10, 2}, 8.0f, {1, 0, 0}, -2.0f, 1.0f, grid);
  ASSERT_FALSE(grid.IsEmpty());
  EXPECT_EQ(grid.m_Width, 2 * 17 + 1) << "half-size round(2 x 8 - 0.5) + 1";
  EXPECT_EQ(grid.Get(24, 20), 1);
  EXPECT_EQ(grid.Get(36, 20), 0) << "out of range";
  EXPECT_EQ(grid.Get(32, 20), 0) << "behind the wall";
  EXPECT_EQ(grid.Get(14, 20), 1) << "no cone";
  grid.Clear();
  // A limit of 0.5 is a cone of 60 degrees to each side of +x, and -200 lies below any line
  // factor, which switches the line test off.
  map.MarkVisibleCells({10, 10, 2}, 8.0f, {1, 0, 0}, 0.5f, -200.0f, grid);
  EXPECT_EQ(grid.Get(32, 20), 1) << "no line test";
  EXPECT_EQ(grid.Get(14, 20), 0) << "behind the viewer";
  CAIViewGrid untouched;
  map.MarkVisibleCells({NAN, 10, 2}, 8.0f, {1, 0, 0}, 0.5f, 1.0f, untouched);
  map.MarkVisibleCells({10, 10, 2}, INFINITY, {1, 0, 0}, 0.5f, 1.0f, untouched);
  map.MarkVisibleCells({1e9f, 10, 2}, 8.0f, {1, 0, 0}, 0.5f, 1.0f, untouched);
  EXPECT_TRUE(untouched.IsEmpty());
  map.MarkVisibleCells({10, 10, 2}, 1e9f, {1, 0, 0}, 0.5f, -200.0f, untouched);
  EXPECT_LE(untouched.m_Width, 3 * 64 * 2 + 3) << "a huge range covers the map, not the range";
}

}  // namespace
