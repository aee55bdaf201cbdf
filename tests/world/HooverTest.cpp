#include "world/Hoover.h"

#include <gtest/gtest.h>

#include <bit>

#include "foundation/Isaac.h"
#include "objects/Unit.h"
#include "platform/Crt.h"
#include "rules/ItemManager.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/world/ServerWorldFixture.h"
#include "tools/SampleRuleDatabases.h"

namespace {

void SetMoney(int32_t block[4], float chance, float minimum, float maximum) {
  block[0] = std::bit_cast<int32_t>(chance);
  block[1] = std::bit_cast<int32_t>(minimum);
  block[2] = std::bit_cast<int32_t>(maximum);
}

// A server world, the sample items and a unit database whose "Beast" drops a
// sword, a name that makes nothing and a cap, with money entries set per test.
class HooverTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.ok);
    ReadSampleRuleDatabases();
    ASSERT_EQ(world.Create(), 1);
  }
  void TearDown() override {
    held.clear();
    world.Destroy();
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
  }

  // A beast under the key with the money entries given.
  CUnit* Beast(int32_t key, float chanceA, float minA, float maxA, float chanceB, float minB, float maxB) {
    CUnitDatabase units = SampleUnits();
    for (SUnitPrototype& p : units.prototypes)
      if (p.name == "Beast") {
        p.itemList = {"sword.iron", "no such thing", "cap.iron"};
        SetMoney(p.blockA, chanceA, minA, maxA);
        SetMoney(p.blockB, chanceB, minB, maxB);
      }
    scope.reset();  // its end empties the database
    scope = std::make_unique<CUnitDatabaseScope>(units);
    auto* unit = dynamic_cast<CUnit*>(world.GetMapObjectManager()->CreateMapObject(kCodeUnit1, key));
    EXPECT_NE(unit, nullptr);
    unit->AddRef();
    unit->SetUserWord(g_unitDatabase.PrototypeIndex("Beast"));  // the unit's prototype
    held.emplace_back(unit);
    unit->Release();
    return unit;
  }
  CItem* Item(const char* name) {
    CItem* item = world.CreateItemByName(name);
    EXPECT_NE(item, nullptr) << name;
    return item;
  }

  CServerWorkFolder work;
  CWorldServer world;
  std::unique_ptr<CUnitDatabaseScope> scope;
  std::vector<CSmartPtr<CUnit>> held;
  CHoover hoover;
};

TEST_F(HooverTest, MoneyPaysByChanceAndNeverBelowZero) {
  struct SCase {
    float chanceA, minA, maxA, chanceB, minB, maxB;
    int32_t money;
  } cases[] = {
      {0, 5, 5, 100, 7.4f, 7.4f, 7},          // chance 0 never pays; 100 always; equal ends round
      {100, 2.5f, 2.5f, 100, 3.5f, 3.5f, 6},  // rounding halves to even: 2 and 4
      {100, -20, -20, 100, 5, 5, 0},          // a negative total becomes 0
      {0, 0, 0, 0, 0, 0, 0},
  };
  for (uint32_t seed : {1u, 77u, 12345u}) {
    for (const SCase& c : cases) {
      plat::CrtSrand(seed);
      CUnit* unit = Beast(-1, c.chanceA, c.minA, c.maxA, c.chanceB, c.minB, c.maxB);
      std::vector<CItemPtr> items, made;
      int32_t money = -1;
      ASSERT_EQ(hoover.RollUnitLoot(&world, unit, items, made, nullptr, &money), 1);
      EXPECT_EQ(money, c.money) << seed << " " << c.chanceA << " " << c.minA;
    }
  }

  // Between the ends the amount comes from the rules' generator, truncated.
  SIsaacState replay = g_IsaacState;
  const int32_t expected = plat::TruncToInt(RandomFloat(replay, 10, 20));
  CUnit* unit = Beast(-1, 0, 0, 0, 100, 10, 20);
  std::vector<CItemPtr> items, made;
  int32_t money = -1;
  hoover.RollUnitLoot(&world, unit, items, made, nullptr, &money);
  EXPECT_EQ(money, expected);
  EXPECT_GE(money, 10);
  EXPECT_LE(money, 20);
}

TEST_F(HooverTest, ANamedUnitGivesUpItsKitAndASecondRollGivesNothing) {
  const int32_t before = world.GetItemManager()->GetInstanceCount();
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    CUnit* unit = Beast(named ? 1000000005 : -1, 0, 0, 0, 0, 0, 0);
    unit->AddQuickItem(Item("spell container [heal]"));
    unit->AddQuestItem(Item("old key"));
    unit->AddWeapon(Item("sword.iron"));
    // A cap in a slot it does not name: it comes off the slot it sits in.
    CItem* cap = Item("cap.iron");
    unit->equipment[3] = cap;

    std::vector<CItemPtr> items, made;
    int32_t money = 0;
    ASSERT_EQ(hoover.RollUnitLoot(&world, unit, items, made, nullptr, &money), 1);
    ASSERT_EQ(made.size(), 2u) << "the loot list's sword and cap; the bad name is skipped";
    EXPECT_EQ(items.size(), named ? 6u : 4u);
    EXPECT_EQ(items[0].Get(), made[0].Get());
    EXPECT_EQ(unit->GetQuickItem(0), nullptr);
    EXPECT_TRUE(unit->questItems.empty());
    EXPECT_EQ(unit->GetWeapon(0) == nullptr, named);
    EXPECT_EQ(unit->GetEquipped(3) == nullptr, named);
    if (named) EXPECT_EQ(std::count(items.begin(), items.end(), cap), 1);
    EXPECT_NE(unit->m_Flags & CHoover::kLooted, 0u);

    std::vector<CItemPtr> again, againMade;
    money = 55;
    EXPECT_EQ(hoover.RollUnitLoot(&world, unit, again, againMade, nullptr, &money), 0);
    EXPECT_TRUE(again.empty());
    EXPECT_TRUE(againMade.empty());
    EXPECT_EQ(money, 55);
  }
  // Every reference taken is given back with the lists and the units.
  held.clear();
  EXPECT_EQ(world.GetItemManager()->GetInstanceCount(), before);
}

}  // namespace
