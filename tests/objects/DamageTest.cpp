// Damage to objects that are not units, and the 16-bit statistics.
#include <gtest/gtest.h>

#include <limits>

#include "objects/AttackInfo.h"
#include "objects/StaticObjects.h"
#include "tests/objects/MapObjectRoundTrip.h"

namespace {

TEST(DamageTest, AppliedPerTypeLessProtection) {
  struct SCase {
    float share[7];
    float total;
    float protection;  // current, every type
    float before, expect;
  } cases[] = {
      {{1, 0, 0, 0, 0, 0, 0}, 50, 10, 100, 60},        // one type
      {{0.5f, 0.5f, 0, 0, 0, 0, 0}, 40, 10, 100, 80},  // two types, each less its protection
      {{1, 0, 0, 0, 0, 0, 0}, 5, 10, 100, 100},        // below the protection: nothing
      {{1, 1, 1, 1, 1, 1, 1}, 1000, 0, 100, -500},     // never below -5 x maximum
      // Negative protection adds, also for the types the blow does not carry.
      {{0, 0, 0, 0, 0, 0, 1}, 30, -10, 100, 0},
  };
  for (const SCase& c : cases) {
    SMapObjectParams p{};
    p.hitPoints = c.before;
    p.maxHitPoints = 100;
    for (auto& pr : p.protection) pr.current = c.protection;
    SAttackInfo a;
    a.Init();
    std::copy(c.share, c.share + 7, a.damageShare);
    a.damage = c.total;
    EXPECT_EQ(CMapObjectServer::ApplyDamage(p, a), 1);
    EXPECT_FLOAT_EQ(p.hitPoints, c.expect) << c.total;
  }
}

TEST(DamageTest, DeathRemovesEffectsAndAsksForRemoval) {
  CObjectTestWorld world(true);
  CMapObject* o = world.Make(kCodeBuilding);
  SMapObjectParams p{};
  p.hitPoints = p.maxHitPoints = 100;
  o->SetParams(p);
  CSpellEffect e;
  e.kind = 29;
  o->AddSpellEffect(e);
  o->FlushUpdate();
  auto& half = *static_cast<CMapObjectServer*>(o->GetHalf());
  SAttackInfo a;
  a.Init();
  for (float& s : a.damageShare) s = 0;
  a.damageShare[2] = 1;

  a.damage = 99.4f;  // 0.6 left: rounds to 1, alive
  EXPECT_EQ(half.TakeDamage(a), 1);
  EXPECT_EQ(o->IsDead(), 0);
  EXPECT_EQ(o->m_Flags & kObjRemove, 0u);
  EXPECT_EQ(o->GetChangeMask(), 1);
  EXPECT_EQ(o->m_Effects.size(), 1u);

  a.damage = 0.2f;  // 0.4 left: rounds to 0, dead
  half.TakeDamage(a);
  EXPECT_EQ(o->IsDead(), 1);
  EXPECT_EQ(o->IsDestroyed(), 0);
  EXPECT_TRUE(o->m_Flags & kObjRemove);
  EXPECT_TRUE(o->m_Effects.empty());
  EXPECT_EQ(o->GetChangeMask(), 1 | 2 | 8);

  a.damage = 1e6f;
  half.TakeDamage(a);
  EXPECT_FLOAT_EQ(half.params.hitPoints, -500.0f);
  EXPECT_EQ(o->IsDestroyed(), 0);  // held at the limit, not below it
}

TEST(DamageTest, StatisticsWrapIn16Bits) {
  struct SCase {
    float value;
    int16_t expect;
  } cases[] = {
      {2.5f, 2},
      {3.5f, 4},
      {-2.5f, -2},
      {749.6f, 750},
      {40000.0f, -25536},
      {-40000.0f, 25536},
      {65536.0f, 0},
      {1e12f, 0},  // outside 32 bits: the FPU's integer indefinite, low bits 0
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const SCase& c : cases) EXPECT_EQ(StatFromFloat(c.value), c.expect) << c.value;

  CObjectTestWorld world(true);
  CMapObject* o = world.Make(kCodeStone);
  SMapObjectParams p{};
  p.hitPoints = 40000;
  p.maxHitPoints = 40000;
  for (int t = 0; t < 7; ++t) p.protection[t].current = float(t) + 0.5f;
  o->SetParams(p);
  EXPECT_EQ(o->RecalcParams(), 1);
  EXPECT_EQ(o->m_Stats.hitPoints, -25536);
  EXPECT_EQ(o->m_Stats.armour[1], 2);  // 1.5 to even
  EXPECT_EQ(o->m_Stats.armour[2], 2);  // 2.5 to even
  EXPECT_EQ(o->IsDead(), 1);           // the server judges by the 16-bit value too

  CObjectTestWorld client(false);
  EXPECT_EQ(client.Make(kCodeStone)->RecalcParams(), 0);  // no server half: nothing
}

TEST(DamageTest, ClientHalfJudgesByTheStatistics) {
  CObjectTestWorld client(false);
  CMapObject* o = client.Make(kCodeStone);
  struct SCase {
    int16_t hp, max;
    int dead, destroyed;
  } cases[] = {{1, 10, 0, 0}, {0, 10, 1, 0}, {-50, 10, 1, 0}, {-51, 10, 1, 1}};
  for (const SCase& c : cases) {
    o->m_Stats.hitPoints = c.hp;
    o->m_Stats.maxHitPoints = c.max;
    EXPECT_EQ(o->IsDead(), c.dead) << c.hp;
    EXPECT_EQ(o->GetHalf()->IsDestroyed(), c.destroyed) << c.hp;
  }
  client.hitNumbers.clear();
  o->m_Stats.hitPoints = 5;
  o->GetHalf()->ShowHitNumbers(12, 3);
  EXPECT_TRUE(client.hitNumbers.empty());  // flag bit 22 clear
  o->m_Flags |= kObjInUnitGroup;
  o->GetHalf()->ShowHitNumbers(12, 3);
  ASSERT_EQ(client.hitNumbers.size(), 1u);
  EXPECT_EQ(client.hitNumbers[0].objectId, o->GetKey());
  o->m_Stats.hitPoints = 0;
  o->GetHalf()->ShowHitNumbers(12, 3);
  EXPECT_EQ(client.hitNumbers.size(), 1u);  // the dead show none
  client.hitNumbers.clear();
}

}  // namespace
