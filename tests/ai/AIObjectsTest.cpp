#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ai/AISenses.h"
#include "tests/ai/AITestUtil.h"

namespace {

class CCrate : public CMapObject {
 public:
  CCrate() {
    m_NodeNames.push_back("box");
    SBoundingVolume v;
    v.min = {-0.5f, -0.5f, 0};
    v.max = {0.5f, 0.5f, 1};
    m_Volumes.push_back(v);
  }
  const char* GetClassName() const override { return "CCrate"; }
  int GetClassId() const override { return 83; }
};

// Not a unit, though it answers a unit's class id.
class CUnitLookalike : public CCrate {
 public:
  int GetClassId() const override { return CUnit::kClassId; }
};

// A unit's subclass that answers another class id.
class COtherUnit : public CUnit {
 public:
  int GetClassId() const override { return 84; }
};

class AIObjectsTest : public testing::Test {
 protected:
  CAIWorkFolder work;
  CAIMap map;
};

// The AI takes an object for a unit by its class id and its type: a plain
// unit and a unit's subclass of the unit's id are units; a lookalike, a
// subclass with its own id, another object and none are not.
TEST_F(AIObjectsTest, UnitsAreKnownByClassIdAndType) {
  CUnit plain;
  CFakeUnit fake;
  CUnitLookalike lookalike;
  COtherUnit other;
  CCrate crate;
  const struct {
    CMapObject* object;
    CUnit* unit;
  } cases[] = {{&plain, &plain},  {&fake, &fake},    {&lookalike, nullptr},
               {&other, nullptr}, {&crate, nullptr}, {nullptr, nullptr}};
  for (const auto& c : cases) {
    EXPECT_EQ(AsAIUnit(c.object), c.unit) << (c.object ? c.object->GetClassName() : "none");
    EXPECT_EQ(IsAIUnit(c.object), c.unit != nullptr);
    // The senses take units the same way.
    EXPECT_EQ(AIAsUnit(c.object), c.unit) << (c.object ? c.object->GetClassName() : "none");
  }
}

TEST_F(AIObjectsTest, SpiralOffsets) {
  int count = 0;
  const SSpiralOffset* spiral = GetSpiralOffsets(0.0f, count);
  EXPECT_EQ(count, 9);
  EXPECT_EQ(spiral[0].dx, 0);
  EXPECT_EQ(spiral[0].dy, 0);
  // Ties keep the listing order: rows from -1, columns from -1.
  const int order[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(spiral[i + 1].dx, order[i][0]) << i;
    EXPECT_EQ(spiral[i + 1].dy, order[i][1]) << i;
  }
  GetSpiralOffsets(1.0f, count);
  EXPECT_EQ(count, 21);
  GetSpiralOffsets(0.5f, count);
  EXPECT_EQ(count, 21) << "the first distance not below 0.5";
  GetSpiralOffsets(1e20f, count);
  EXPECT_EQ(count, 441);
  for (int i = 1; i < 441; ++i) ASSERT_LE(spiral[i - 1].distance, spiral[i].distance);
  EXPECT_FLOAT_EQ(spiral[440].distance, std::sqrt(81.0f + 81.0f));
}

TEST_F(AIObjectsTest, AddRemoveAndMove) {
  LoadTerrain(map, FlatTerrain(2, 2), false);
  auto unit = MakeUnit(-0.1f, 5.0f);
  ASSERT_TRUE(map.Objects().AddObject(unit.get())) << "cells -31..-1 fall into bucket 0";
  EXPECT_EQ(unit->m_AICell[0], -1);
  EXPECT_EQ(unit->m_AICell[1], 10) << "9.5 rounds to even";
  EXPECT_TRUE(unit->m_Flags & kObjAIFiled);
  ASSERT_EQ(map.Objects().GetUnits(0, 0)->size(), 1u);
  EXPECT_EQ(map.Objects().GetUnits(4, 0), nullptr);
  EXPECT_EQ(map.Objects().GetUnits(-1, 0), nullptr);
  ASSERT_TRUE(map.Objects().RemoveObject(unit.get()));
  EXPECT_EQ(unit->m_AICell[0], -1);
  EXPECT_EQ(unit->m_AICell[1], -1);
  EXPECT_FALSE(unit->m_Flags & kObjAIFiled) << "filed no more";
  EXPECT_FALSE(map.Objects().RemoveObject(unit.get())) << "not in the grid any more";

  for (Vec3 bad : {Vec3{-20, 5, 0}, Vec3{5, -16, 0}, Vec3{NAN, 5, 0}, Vec3{5, INFINITY, 0}, Vec3{64.5f, 5, 0},
                   Vec3{1e30f, 5, 0}}) {
    auto other = MakeUnit(bad.x, bad.y);
    EXPECT_FALSE(map.Objects().AddObject(other.get())) << bad.x << "," << bad.y;
  }

  // A move carries the unit and its footprint to another bucket.
  unit->PlacePosition({10, 10, 0});
  ASSERT_TRUE(map.Objects().AddObject(unit.get()));
  ASSERT_GT(map.Cell(20, 20).staticLock, 0);
  ASSERT_TRUE(map.Objects().MoveObject(unit.get(), {50, 20, 0}));
  EXPECT_EQ(map.Cell(20, 20).staticLock, 0);
  EXPECT_GT(map.Cell(100, 40).staticLock, 0);
  EXPECT_EQ(map.Objects().GetUnits(0, 0)->size(), 0u);
  EXPECT_EQ(map.Objects().GetUnits(3, 1)->size(), 1u);
  EXPECT_EQ(unit->m_AICell[0], 100);

  // Refused moves keep place and footprint.
  for (Vec3 bad : {Vec3{NAN, 20, 0}, Vec3{-40, 20, 0}, Vec3{50, 20, INFINITY}, Vec3{50, 70, 0}}) {
    EXPECT_FALSE(map.Objects().MoveObject(unit.get(), bad));
    EXPECT_EQ(unit->m_Position.x, 50.0f);
    EXPECT_GT(map.Cell(100, 40).staticLock, 0);
    EXPECT_EQ(map.Objects().GetUnits(3, 1)->size(), 1u);
  }
  auto stranger = MakeUnit(5, 5);
  EXPECT_FALSE(map.Objects().MoveObject(stranger.get(), {6, 6, 0})) << "only objects of the grid move in it";
}

// A unit's lock comes off the grid whatever changed since it was put there:
// otherwise a ghost of the unit blocks paths for good.
TEST_F(AIObjectsTest, ALockComesOffWhateverChangedSinceItWasPut) {
  LoadTerrain(map, FlatTerrain(2, 2), false);
  const struct {
    const char* change;
    int32_t walkingAtAdd;
    void (*apply)(CUnit&);
  } cases[] = {
      {"started walking", 0, [](CUnit& u) { u.walking = 1; }},
      {"stopped walking", 1, [](CUnit& u) { u.walking = 0; }},
      {"shrank below a lock's radius", 0, [](CUnit& u) { u.outerRadius = 0.1f; }},
      {"died", 0, [](CUnit& u) { u.dead = 1; }},
      {"was moved without the grid", 0,
       [](CUnit& u) {
         u.PlacePosition({12, 10, 0});
       }},
  };
  for (const auto& c : cases) {
    auto unit = MakeUnit(10, 10);
    unit->walking = c.walkingAtAdd;
    ASSERT_TRUE(map.Objects().AddObject(unit.get())) << c.change;
    ASSERT_GT(std::max(map.Cell(20, 20).staticLock, map.DynamicLock(20, 20)), 0) << c.change;
    c.apply(*unit);
    ASSERT_TRUE(map.Objects().RemoveObject(unit.get())) << c.change;
    EXPECT_EQ(map.Cell(20, 20).staticLock, 0) << c.change;
    EXPECT_EQ(map.DynamicLock(20, 20), 0) << c.change;
  }
}

TEST_F(AIObjectsTest, AMoveWhoseNewPlaceTakesNoTilesStays) {
  LoadTerrain(map, FlatTerrain(2, 1), false);
  // Fill the second bucket's records through one cell.
  SAITileEntry e;
  e.x = 40;
  e.y = 10;
  e.type = 1;
  for (int k = 0; k < CAIObjectsCell::kMaxTiles; ++k) {
    e.bottom = k % 1000;
    e.top = e.bottom + 1;
    ASSERT_TRUE(map.AddObjectTile(e));
  }
  CCrate crate;
  crate.PlacePosition({5, 5, 0});
  ASSERT_TRUE(map.Objects().AddObject(&crate));
  const uint32_t laid = map.TileWord(10, 10);
  ASSERT_FALSE(laid & (1u << 8));
  // Its new cells lie on chained cells of the full bucket.
  for (int y = 8; y <= 12; ++y)
    for (int x = 38; x <= 42; ++x)
      if (x != 40 || y != 10) {
        e.x = x;
        e.y = y;
        e.bottom = 1000;
        e.top = 1001;
        map.AddObjectTile(e);
      }
  EXPECT_FALSE(map.Objects().MoveObject(&crate, {20, 5, 0}));
  EXPECT_EQ(crate.m_Position.x, 5.0f);
  EXPECT_EQ(map.TileWord(10, 10), laid);
  EXPECT_EQ(crate.m_AICell[0], 10);
  ASSERT_TRUE(map.Objects().RemoveObject(&crate));
}

TEST_F(AIObjectsTest, UnitsInARadius) {
  LoadTerrain(map, FlatTerrain(4, 4), false);
  const Vec3 point = {15.0f, 60.0f, 0};
  std::vector<std::unique_ptr<CUnit>> units;
  for (Vec3 p : {Vec3{15 + 9.9f, 60, 0}, Vec3{15 + 10.0f, 60, 0}, Vec3{15, 60 - 7, 0}, Vec3{15 + 39, 60, 0},
                 Vec3{15 - 6, 60 + 6, 0}}) {
    units.push_back(MakeUnit(p.x, p.y));
    ASSERT_TRUE(map.Objects().AddObject(units.back().get()));
  }
  CCrate crate;
  crate.PlacePosition({16, 60, 0});
  ASSERT_TRUE(map.Objects().AddObject(&crate));
  std::vector<CUnit*> found;
  map.Objects().CollectObjectsInRadius(point, found, 10.0f);
  std::vector<CUnit*> expected = {units[4].get(), units[2].get(), units[0].get()};
  // Buckets are walked in spiral order and the list comes out reversed.
  EXPECT_EQ(found.size(), 3u);
  EXPECT_TRUE(std::is_permutation(found.begin(), found.end(), expected.begin()));
  map.Objects().CollectObjectsInRadius(point, found, 40.0f);
  EXPECT_EQ(found.size(), 5u) << "a unit three buckets off is reached";
  map.Objects().CollectObjectsInRadius({NAN, 1, 0}, found, 40.0f);
  EXPECT_TRUE(found.empty());
  map.Objects().CollectObjectsInRadius(point, found, NAN);
  EXPECT_TRUE(found.empty());

  // What a unit's senses look through: every object of the buckets in reach,
  // beyond the radius and not only units, its own bucket first.
  std::vector<CMapObject*> near;
  map.Objects().CollectBucketObjects(point, 10.0f, near);
  const std::vector<CMapObject*> inBuckets = {units[2].get(),                          // the point's bucket
                                              units[0].get(), units[1].get(), &crate,  // the next one east
                                              units[4].get()};
  EXPECT_EQ(near, inBuckets);
  map.Objects().CollectBucketObjects({NAN, 1, 0}, 10.0f, near);
  EXPECT_TRUE(near.empty());
  ASSERT_TRUE(map.Objects().RemoveObject(&crate));
}

TEST_F(AIObjectsTest, TurningAnObjectRenewsItsTiles) {
  LoadTerrain(map, FlatTerrain(), false);
  CCrate crate;
  crate.m_Volumes[0].max.x = 3.0f;  // a long box along x
  crate.PlacePosition({10, 10, 0});
  ASSERT_TRUE(map.Objects().AddObject(&crate));
  EXPECT_FALSE(map.TileWord(24, 19) & (1u << 8));
  map.SetObjectOrientation(&crate, CQuaternion(3.14159265f / 2, Vec3{0, 0, 1}));
  EXPECT_TRUE(map.TileWord(24, 19) & (1u << 8));
  EXPECT_FALSE(map.TileWord(19, 24) & (1u << 8));
  ASSERT_TRUE(map.Objects().RemoveObject(&crate));
}

}  // namespace
