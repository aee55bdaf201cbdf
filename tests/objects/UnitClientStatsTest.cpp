// What a client's unit half answers the interface about the unit's attack:
// for a named unit the drawn weapon's shape and material with the unit's
// skills, otherwise the natural attack of the shared parameter record.
#include <gtest/gtest.h>

#include "objects/UnitClient.h"
#include "objects/UnitDatabase.h"
#include "tests/objects/UnitRulesTestUtil.h"

namespace {

class UnitClientStatsTest : public ::testing::Test {
 protected:
  UnitClientStatsTest() {
    // Material 1 doubles the damage and weighs 1.5 times the shape.
    g_ItemDatabase.materials.records[1].damageFactor = 2;
    g_ItemDatabase.materials.records[1].weightFactor = 1.5f;
    SIDBWeaponShape& bow = g_ItemDatabase.weapons.records[0];
    bow.minDamage = 1;
    bow.damageRange = 1;
    bow.damageByType[1] = 1;
    SIDBWeaponShape& axe = g_ItemDatabase.weapons.records[1];
    axe.minDamage = 3;
    axe.damageRange = 4;
    axe.baseWeight = 4;
    axe.damageByType[2] = 1;
    axe.value22[0] = 5;  // attack bonus
    axe.value22[1] = 2;  // defence bonus
    unit.SetHalf(&half);
    // Attributes at the norm: the skills are their bytes.
    unit.info.strength = unit.info.dexterity = unit.info.intelligence = 25;
    unit.info.skill[0] = 10;
    unit.info.skill[1] = 12;
    unit.info.naturalAttack[0] = 8;
    unit.info.naturalAttack[1] = 6;
    unit.info.naturalAttack[2] = 3;
    unit.info.naturalDamageMin = 2;
    unit.info.naturalDamageRange = 3;
  }
  ~UnitClientStatsTest() override { unit.SetHalf(static_cast<CUnitSpecific*>(nullptr)); }

  CItemFixture records;
  CUnitClientSpecific half;  // outlives the unit that holds it
  CUnit unit;
};

TEST_F(UnitClientStatsTest, TheDrawnWeaponForANamedUnitAndTheNaturalAttackOtherwise) {
  constexpr int32_t kBow = (0 << 16) | 1, kAxe = (1 << 16) | 1;
  struct SCase {
    const char* what;
    int32_t key, code;
    SUnitAttackStats expected;
  } const cases[] = {
      // Skill 0 (10) + the axe's skill-0 bonus (2) + its attack or defence bonus.
      {"named, axe", 1000000123, kAxe, {1, 2, 6, 6, 14, 3, 17, 14}},
      // Skill 1 (12) + the bow's skill-1 bonus (4); a ranged class has no defence.
      {"named, bow", 1000000123, kBow, {5, 1, 0, 2, 4, 3, 16, 0}},
      // An unnamed unit fights with its natural attack, whatever it holds.
      {"unnamed, axe", 77, kAxe, {1, 2, 3, 2, 5, 3, 8, 6}},
      // Unarmed and of no kind: the natural class and no damage type.
      {"unnamed, unarmed", 77, -1, {8, 7, 3, 2, 5, 3, 8, 6}},
      {"named, unarmed", 1000000123, -1, {8, 7, 3, 2, 5, 3, 8, 6}},
  };
  for (const SCase& c : cases) {
    unit.m_Key = c.key;
    const int32_t codes[4] = {c.code, -1, -1, -1};
    half.SetWeaponCodes(codes, 4);
    unit.activeWeapon = 0;
    SUnitAttackStats s;
    ASSERT_EQ(half.GetAttackStats(&s, 0), 1) << c.what;
    const SUnitAttackStats& e = c.expected;
    EXPECT_EQ(s.weaponClass, e.weaponClass) << c.what;
    EXPECT_EQ(s.damageType, e.damageType) << c.what;
    EXPECT_FLOAT_EQ(s.minDamage, e.minDamage) << c.what;
    EXPECT_FLOAT_EQ(s.maxDamage, e.maxDamage) << c.what;
    EXPECT_EQ(s.attack, e.attack) << c.what;
    EXPECT_EQ(s.defence, e.defence) << c.what;
    if (c.code == kAxe && c.key != 77) EXPECT_FLOAT_EQ(s.weight, 6) << c.what;
  }
  EXPECT_EQ(CUnitClientSpecific().GetAttackStats(nullptr, 0), 0) << "no record to fill";
  CUnitClientSpecific loose;
  SUnitAttackStats s;
  EXPECT_EQ(loose.GetAttackStats(&s, 0), 0) << "no unit";
}

TEST_F(UnitClientStatsTest, AnUnarmedUnitDealsItsKindsFirstDamageType) {
  g_unitDatabase.Clear();
  SUnitKind& kind = g_unitDatabase.kinds.emplace_back();
  kind.damageShare[4] = 0.5f;
  kind.damageShare[5] = 0.5f;
  SUnitPrototype& prototype = g_unitDatabase.prototypes.emplace_back();
  prototype.kindIndex = 0;
  unit.SetUserWord(0);
  unit.m_Key = 77;
  SUnitAttackStats s;
  ASSERT_EQ(half.GetAttackStats(&s, 0), 1);
  EXPECT_EQ(s.damageType, 4);
  g_unitDatabase.Clear();
}

}  // namespace
