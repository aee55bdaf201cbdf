#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "objects/MapObjectHalves.h"
#include "platform/Crt.h"
#include "tests/ai/AITestUtil.h"

namespace {

// A map object whose figure is a list of named boxes.
class CBoxObject : public CMapObject {
 public:
  const char* GetClassName() const override { return "CBoxObject"; }
  int GetClassId() const override { return 83; }
  CString GetName() const override { return "crate"; }
  // The box from min to max, kept as a centre with offsets, then moved by the part's further offset.
  void AddBox(const char* name, Vec3 min, Vec3 max, uint32_t flags = 0, Vec3 shift = {0, 0, 0}) {
    m_NodeNames.push_back(name);
    SBoundingVolume v;
    v.centre = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
    v.min = {min.x - v.centre.x, min.y - v.centre.y, min.z - v.centre.z};
    v.max = {max.x - v.centre.x, max.y - v.centre.y, max.z - v.centre.z};
    v.offset = shift;
    v.flags = flags;
    m_Volumes.push_back(v);
  }
};

class LocksTest : public testing::Test {
 protected:
  CAIWorkFolder work;
  CAIMap map;
};

TEST_F(LocksTest, MatricesAndTheirKeys) {
  const CLockMatrix* m = CAIMap::GetLockMatrix(0.4f);
  ASSERT_NE(m, nullptr);
  EXPECT_FLOAT_EQ(m->Radius(), 0.5f);
  EXPECT_EQ(m->Get(8, 8), 40);
  EXPECT_EQ(m->Get(8, 12), 8);
  EXPECT_EQ(m->Get(0, 0), 0);
  EXPECT_EQ(m->Get(3, 8), 0) << "(2.5 - 2.5) x 16";
  EXPECT_FLOAT_EQ(CAIMap::GetLockMatrix(0.25f)->Radius(), 0.4f) << "0.25 x 10 + 1 = 3.5 rounds to 4";
  EXPECT_EQ(CAIMap::GetLockMatrix(0.25f), CAIMap::GetLockMatrix(0.3f)) << "one matrix a key";
  EXPECT_FLOAT_EQ(CAIMap::GetLockMatrix(0.7f)->Radius(), 0.8f);
  EXPECT_FLOAT_EQ(CAIMap::GetLockMatrix(1.5f)->Radius(), 1.6f);
  EXPECT_EQ(CAIMap::GetLockMatrix(0.2f), nullptr);
  EXPECT_EQ(CAIMap::GetLockMatrix(NAN), nullptr);
  EXPECT_EQ(CAIMap::GetLockMatrix(14.0f)->Get(8, 8), 255) << "clamped, not wrapped";
  EXPECT_EQ(CAIMap::GetLockMatrix(1e30f)->Get(0, 0), 255);
  // A unit of clearance c may enter a cell of level L when c >= L: its centre
  // then stays at least R + its radius from the locking unit.
  const CLockMatrix* big = CAIMap::GetLockMatrix(1.5f);
  auto clearance = [](float r) { return plat::RoundToInt((2.0f - r) * 16.0f); };
  EXPECT_LE(big->Get(8, 12), clearance(0.4f));  // 2 units apart: 1.6 + 0.4 fits
  EXPECT_GT(big->Get(8, 11), clearance(0.4f));
}

TEST_F(LocksTest, LockGridsAreTheMaximumOfTheFootprintsLeft) {
  LoadTerrain(map, FlatTerrain(), false);
  std::mt19937 random(7);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  std::vector<std::unique_ptr<CUnit>> units;
  for (int i = 0; i < 40; ++i) {
    // Many near the edges, where footprints leave the map.
    const float x = i % 3 == 0 ? uniform(0.0f, 3.0f) : uniform(0.0f, 31.9f);
    const float y = i % 4 == 0 ? uniform(29.0f, 31.9f) : uniform(0.0f, 31.9f);
    units.push_back(MakeUnit(x, y, 3, uniform(0.1f, 2.0f)));
    units.back()->walking = i % 5 == 0;
    units.back()->dead = i % 11 == 0;
    ASSERT_TRUE(map.Objects().AddObject(units.back().get()));
  }
  auto check = [&](const char* when) {
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        int expectedStatic = 0, expectedDynamic = 0;
        for (const auto& u : units) {
          if (u->m_AICell[0] == -1 && u->m_AICell[1] == -1) continue;  // not in the grid
          if (u->dead) continue;
          const CLockMatrix* m = CAIMap::GetLockMatrix(u->outerRadius);
          if (!m) continue;
          const int ux = plat::RoundToInt(2.0f * u->m_Position.x - 0.5f);
          const int uy = plat::RoundToInt(2.0f * u->m_Position.y - 0.5f);
          const int r = y - uy + 8, c = x - ux + 8;
          if (r < 0 || c < 0 || r > 15 || c > 15) continue;
          (u->walking ? expectedDynamic : expectedStatic) =
              std::max(u->walking ? expectedDynamic : expectedStatic, int(m->Get(r, c)));
        }
        ASSERT_EQ(map.Cell(x, y).staticLock, expectedStatic) << when << " " << x << "," << y;
        ASSERT_EQ(map.DynamicLock(x, y), expectedDynamic) << when << " " << x << "," << y;
      }
  };
  check("placed");
  for (size_t i = 0; i < units.size(); i += 2) ASSERT_TRUE(map.Objects().RemoveObject(units[i].get()));
  check("half removed");
  for (size_t i = 1; i < units.size(); i += 4)
    ASSERT_TRUE(map.Objects().MoveObject(units[i].get(), {uniform(0.0f, 31.9f), uniform(0.0f, 31.9f), 0}));
  check("moved");
  // A long churn: records freed and taken again, footprints piling up in
  // the same blocks.
  for (int round = 0; round < 400; ++round) {
    CUnit* u = units[size_t(round * 7 % 40)].get();
    if (u->m_AICell[0] == -1 && u->m_AICell[1] == -1) {
      u->PlacePosition({uniform(8.0f, 12.0f), uniform(8.0f, 12.0f), 0});
      ASSERT_TRUE(map.Objects().AddObject(u));
    } else if (round % 5 == 0) {
      ASSERT_TRUE(map.Objects().RemoveObject(u));
    } else {
      ASSERT_TRUE(map.Objects().MoveObject(u, {uniform(6.0f, 14.0f), uniform(6.0f, 14.0f), 0}));
    }
  }
  check("churned");
}

// A map loaded without a reset under placed footprints: they stay where they
// were filed and still come off; the larger map takes footprints everywhere.
TEST_F(LocksTest, FootprintsPlacedBeforeTheMapGrewStillComeOff) {
  LoadTerrain(map, FlatTerrain(), false);
  // Centre cells (40, 40) and (42, 40).
  auto a = MakeUnit(20.0f, 20.0f, 3, 1.0f), b = MakeUnit(21.0f, 20.0f, 3, 1.0f);
  ASSERT_TRUE(map.Objects().AddObject(a.get()));
  ASSERT_TRUE(map.Objects().AddObject(b.get()));
  const CLockMatrix& m = *CAIMap::GetLockMatrix(1.0f);
  ASSERT_EQ(map.Cell(42, 40).staticLock, m.Get(8, 8));
  // One placed and taken off again leaves free records behind, with its cells.
  auto gone = MakeUnit(19.0f, 20.0f, 3, 1.0f);
  ASSERT_TRUE(map.Objects().AddObject(gone.get()));
  ASSERT_TRUE(map.Objects().RemoveObject(gone.get()));

  ASSERT_TRUE(FlatTerrain(2, 2).WriteFile("maps\\big.mpr"));
  ASSERT_EQ(map.Load("maps\\big.mpr"), 1);
  ASSERT_EQ(map.Width(), 128);
  ASSERT_EQ(map.Cell(42, 40).staticLock, 0) << "the load starts every cell afresh";
  // Taking the first off writes back what is left in its blocks: the second's.
  ASSERT_TRUE(map.BuildObjectLocks(a.get(), true));
  EXPECT_EQ(map.Cell(42, 40).staticLock, m.Get(8, 8));
  EXPECT_EQ(map.Cell(40, 40).staticLock, m.Get(8, 6));
  EXPECT_EQ(map.Cell(38, 40).staticLock, m.Get(8, 4)) << "nothing of the one taken off before";

  auto far = MakeUnit(60.0f, 61.0f, 3, 1.0f);
  ASSERT_TRUE(map.Objects().AddObject(far.get()));
  EXPECT_EQ(map.Cell(120, 122).staticLock, m.Get(8, 8));
  ASSERT_TRUE(map.Objects().RemoveObject(far.get()));
  EXPECT_EQ(map.Cell(120, 122).staticLock, 0);
  ASSERT_TRUE(map.BuildObjectLocks(b.get(), true));
  EXPECT_EQ(map.Cell(42, 40).staticLock, 0);
}

TEST_F(LocksTest, PinnedDynamicLocks) {
  LoadTerrain(map, FlatTerrain(), false);
  auto walker = MakeUnit(10.25f, 10.25f, 3, 1.0f);
  walker->walking = 1;
  ASSERT_TRUE(map.Objects().AddObject(walker.get()));
  ASSERT_EQ(map.Cell(20, 20).staticLock, 0);
  const uint8_t level = map.DynamicLock(20, 20);
  ASSERT_GT(level, 0);
  map.PinDynamicLocks({10.25f, 10.25f, 0}, true);
  EXPECT_EQ(map.Cell(20, 20).staticLock, level);
  EXPECT_EQ(map.Cell(14, 20).staticLock, map.DynamicLock(14, 20));
  EXPECT_GT(map.Cell(26, 20).staticLock, 0);
  EXPECT_EQ(map.Cell(26, 20).staticLock, map.DynamicLock(26, 20));
  map.PinDynamicLocks({10.25f, 10.25f, 0}, false);
  EXPECT_EQ(map.Cell(20, 20).staticLock, 0);

  // A pin near the low edge copies a smaller window; the rest of its matrix
  // holds nothing from earlier pins.
  map.PinDynamicLocks({10.25f, 10.25f, 0}, true);
  map.PinDynamicLocks({10.25f, 10.25f, 0}, false);
  ASSERT_TRUE(map.Objects().RemoveObject(walker.get()));
  map.PinDynamicLocks({1.0f, 1.0f, 0}, true);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) ASSERT_EQ(map.Cell(x, y).staticLock, 0) << x << "," << y;
  map.PinDynamicLocks({NAN, 1.0f, 0}, true);
  map.PinDynamicLocks({1e30f, -1e30f, 0}, true);
}

TEST_F(LocksTest, ObjectsLayTilesFromTheirBoxes) {
  LoadTerrain(map, FlatTerrain(), false);
  std::vector<uint32_t> words;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) words.push_back(map.TileWord(x, y));
  std::vector<uint32_t> before;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) before.push_back(uint32_t(map.Cell(x, y).pass));

  // A wall 4 units long, half a unit thick and 3 high, along x at (10, 10).
  CBoxObject wall;
  wall.PlacePosition({10.0f, 10.0f, 0.0f});
  wall.AddBox("wall", {-2.0f, -0.25f, 0.0f}, {2.0f, 0.25f, 3.0f});
  ASSERT_TRUE(map.Objects().AddObject(&wall));
  EXPECT_EQ(map.ClassOf(20, 19, 3), 0);
  EXPECT_EQ(map.ClassOf(20, 20, 3), 0);
  EXPECT_EQ(map.ClassOf(15, 19, 3), 0) << "eroded by the layer's footprint";
  EXPECT_NE(map.ClassOf(14, 19, 3), 0);
  const uint32_t word = map.TileWord(20, 19);
  EXPECT_FALSE(word & (1u << 8));
  EXPECT_EQ((word >> 9) & 7, 0u) << "solid";
  EXPECT_EQ(word >> 22, 8u) << "from the ground";
  EXPECT_EQ((word >> 12) & 0x3FF, 8u + 24u) << "3 units up";
  std::vector<uint32_t> walled;
  for (int i = 0; i < 64 * 64; ++i) walled.push_back(map.TileWord(i % 64, i / 64));
  ASSERT_TRUE(map.Objects().RemoveObject(&wall));
  // The same wall, its box a unit further along x and moved back by the part's further offset.
  CBoxObject shifted;
  shifted.PlacePosition(wall.m_Position);
  shifted.AddBox("wall", {-1.0f, -0.25f, 0.0f}, {3.0f, 0.25f, 3.0f}, 0, {-1.0f, 0.0f, 0.0f});
  ASSERT_TRUE(map.Objects().AddObject(&shifted));
  for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(map.TileWord(i % 64, i / 64), walled[size_t(i)]) << i;
  ASSERT_TRUE(map.Objects().RemoveObject(&shifted));
  for (int i = 0; i < 64 * 64; ++i) {
    ASSERT_EQ(map.TileWord(i % 64, i / 64) & ~0xFFFFFE00u, words[size_t(i)] & ~0xFFFFFE00u);
    ASSERT_TRUE(map.TileWord(i % 64, i / 64) & (1u << 8));
    ASSERT_EQ(uint32_t(map.Cell(i % 64, i / 64).pass), before[size_t(i)]);
  }

  // Turned a quarter about z, the wall runs along y; a light, see-through
  // part lays its own type and class.
  CBoxObject fence;
  fence.PlacePosition({20.0f, 20.0f, 0.0f});
  fence.PlaceOrientation(CQuaternion(3.14159265f / 2, Vec3{0, 0, 1}));
  fence.AddBox("rail", {-2.0f, -0.25f, 0.0f}, {2.0f, 0.25f, 1.0f}, (1u << 3) | (2u << 6));
  fence.AddBox("post", {-0.1f, -0.1f, 0.0f}, {0.1f, 0.1f, 1.0f}, 1u << 11);  // lays nothing
  ASSERT_TRUE(map.Objects().AddObject(&fence));
  EXPECT_FALSE(map.TileWord(39, 37) & (1u << 8));
  EXPECT_TRUE(map.TileWord(37, 39) & (1u << 8));
  EXPECT_EQ((map.TileWord(39, 37) >> 9) & 7, 1u);
  EXPECT_EQ((map.TileWord(39, 37) >> 5) & 3, 2u);
  ASSERT_TRUE(map.Objects().RemoveObject(&fence));

  // Parts that all lay nothing re-evaluate nothing.
  CBoxObject ghost;
  ghost.PlacePosition({15.0f, 15.0f, 0.0f});
  ghost.AddBox("mist", {-1, -1, 0}, {1, 1, 2}, 1u << 11);
  map.Cell(30, 30).pass = 0x7777;
  ASSERT_TRUE(map.Objects().AddObject(&ghost));
  EXPECT_EQ(uint32_t(map.Cell(30, 30).pass), 0x7777u);
  ASSERT_TRUE(map.Objects().RemoveObject(&ghost));

  // A raised part is a bridge: the cells under it take its top as height.
  CBoxObject bridge;
  bridge.PlacePosition({25.0f, 10.0f, 2.0f});
  bridge.AddBox("deck", {-1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.5f}, (1u << 10));
  ASSERT_TRUE(map.Objects().AddObject(&bridge));
  EXPECT_EQ(int(map.Cell(50, 20).height), plat::RoundToInt(3.5f * map.HeightScale()));
  EXPECT_EQ(map.Cell(50, 20).flags, 0x40);
  ASSERT_TRUE(map.Objects().RemoveObject(&bridge));
  EXPECT_EQ(int(map.Cell(50, 20).height), 8);
}

TEST_F(LocksTest, ALockPartTheFigureLacksIsFatal) {
  LoadTerrain(map, FlatTerrain(), false);
  CBoxObject crate;
  crate.PlacePosition({10, 10, 0});
  crate.AddBox("lid", {-1, -1, 0}, {1, 1, 1});
  CMapObjectServer half;
  half.partNames = {"lid", "hinge"};
  crate.SetHalf(&half);
  EXPECT_EQ(FatalTextOf([&] { map.Objects().AddObject(&crate); }),
            "Bodypart \"hinge\" for object \"crate\" not found\n");
  crate.SetHalf(nullptr);
}

}  // namespace
