// The unit AI driving real unit servers in a server world on a flat
// writer-made zone: guards notice intruders, walk up and strike them down.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ai/UnitAI.h"
#include "objects/MapObjectHalves.h"
#include "objects/Unit.h"
#include "objects/UnitServer.h"
#include "tests/ai/UnitAITestUtil.h"
#include "tests/objects/UnitWorldFixture.h"

namespace {

class UnitAIWorldTest : public CUnitWorldTest {
 protected:
  // A unit of the side, hostile to the other side, seeing 12 in a wide cone,
  // whose strikes land and hurt.
  CUnit* PlaceFighter(const Vec3& at, int32_t side) {
    SUnitParams record = FixtureRecord();
    record.modeFactor[0] = record.modeFactor[1];  // runs as fast as it walks
    record.naturalAttack[0] = 60.0f;
    record.naturalAttack[1] = 5.0f;
    record.naturalAttack[3] = 1.0f;
    record.naturalDamageMin = 4.0f;
    record.naturalDamageRange = 4.0f;
    for (float& share : record.naturalDamageShare) share = 0.0f;
    record.naturalDamageShare[0] = 1.0f;
    CUnit* unit = Place(at, side, record);
    if (!unit) return nullptr;
    unit->hostileSides = 1u << (1 - side);
    // A figure's box: the eyes 1.7 above the ground, where the ground hides nothing.
    unit->m_Bounds.half.z = 1.0f;
    unit->m_Bounds.centre.z = 1.0f;
    SetSenseValues(*unit->GetServer(), {12.0f, 1.0f, 2.0f, 1.0f, 0.0f, 1.5f, 10.0f, 1.0f});
    return unit;
  }

  static float HitPoints(CUnit* unit) { return unit->GetServer()->Derived()->hitPoints; }
};

TEST_F(UnitAIWorldTest, AGuardNoticesAnIntruderWalksUpAndStrikesIt) {
  CUnit* guard = PlaceFighter({10, 10, 0}, 0);
  CUnit* intruder = PlaceFighter({16, 10, 0}, 1);
  ASSERT_TRUE(guard && intruder);
  CUnitAI& ai = guard->GetServer()->ai;
  ai.MakeGuard(guard->m_Position, 3.0f);
  ai.m_SpellCaster.Rebuild(guard);
  intruder->GetServer()->ai.MakeSentry(intruder->m_Position);  // stands its ground
  intruder->GetServer()->ai.m_SpellCaster.Rebuild(intruder);
  const float before = HitPoints(intruder);
  bool attacked = false;
  for (int i = 0; i < 300 && HitPoints(intruder) >= before; ++i) {
    Step();
    attacked = attacked || ai.m_State == kAIAttacking;
  }
  EXPECT_TRUE(ai.m_Senses.Sees(intruder));
  EXPECT_EQ(ai.GetCurrentMotivationType(), kMotAggression);
  EXPECT_TRUE(attacked);
  EXPECT_LT(HitPoints(intruder), before) << "the strike landed";
  EXPECT_LT(Dist2D2(guard->m_Position, intruder->m_Position), 9.0f) << "it walked up to strike";
}

}  // namespace
