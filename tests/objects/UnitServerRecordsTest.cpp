/*
 * Checks the small records behind a unit's server half and the number rules that combat and
 * movement draw on. The records are filled, saved into a memory stream, rewound, stamped with a
 * format version and loaded into another instance, so one set of bytes shows what an older reader
 * takes. Random rules run on the global generator after SFixedIsaac has seeded it, and the
 * expectations draw from its copy, so both sides must draw equally often and in the same order.
 * Commands need a CObjectTestWorld because their targets are counted references that are saved as
 * keys and looked up again on load.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "objects/MapObjectManager.h"
#include "objects/UnitServerRecords.h"
#include "objects/UnitServerRules.h"
#include "platform/Crt.h"
#include "tests/objects/MapObjectRoundTrip.h"

namespace {

// A fixed stream of the shared generator; Expected() draws the same values
// from a copy, so a rule's draws can be checked one by one.
struct SFixedIsaac {
  // The copy is taken after seeding, so both streams start at the same place. Call Next() once for
  // each draw the rule makes; one call too many puts every later expectation out of step.
  SFixedIsaac() {
    uint32_t seed[256];
    for (uint32_t i = 0; i < 256; ++i) seed[i] = i * 2654435761u;
    IsaacSeed(g_IsaacState, seed);
    copy = g_IsaacState;
  }
  uint32_t Next() { return IsaacNext(copy); }
  SIsaacState copy;
};

// The version is set after saving, so the bytes have the full layout and only the reader sees the
// older number. An old version therefore leaves bytes unread at the end.
CMemorySave Saved(const SUnitCommand& c, int32_t version) {
  CMemorySave m;
  c.Save(m);
  m.Seek(0);
  m.version = version;
  return m;
}

}  // namespace

TEST(UnitCommandTest, SetClearsFirstAndHoldsOneReferenceOfTheTarget) {
  CObjectTestWorld world(true);
  CMapObject* a = world.Make(kCodeStone);
  CMapObject* b = world.Make(kCodeStone);
  ASSERT_TRUE(a && b);
  const int32_t refA = a->GetRefCount(), refB = b->GetRefCount();
  SUnitCommand c;
  c.Set(kCmdUseOn, 3, a, {1, 2, 3}, 7, 1);
  c.atUsePoint = 1;
  EXPECT_EQ(a->GetRefCount(), refA + 1);
  c.Set(kCmdAttack, 6, b, {0, 0, 0}, 0, 0);  // a released, extras zeroed
  EXPECT_EQ(a->GetRefCount(), refA);
  EXPECT_EQ(b->GetRefCount(), refB + 1);
  EXPECT_EQ(c.atUsePoint, 0);
  // A copy takes a reference of its own, so b stands at refB + 2 and both commands must be cleared
  // before the count is back.
  SUnitCommand d;
  d.CopyFrom(c);
  EXPECT_EQ(b->GetRefCount(), refB + 2);
  d.Clear();
  c.Clear();
  EXPECT_EQ(b->GetRefCount(), refB);
  EXPECT_EQ(c.state, kCmdNone);
}

TEST(UnitCommandTest, SaveIsThirtyBytesAndTheUsePointByteArrivesWithVersion72) {
  CObjectTestWorld world(true);
  CMapObject* a = world.Make(kCodeStone);
  SUnitCommand c;
  c.Set(kCmdObjectAction, 0, a, {1.5f, -2, 0.25f}, 42, 1);
  c.atUsePoint = 1;
  CMemorySave m = Saved(c, 2000000000);
  // State, parameter and target key take 12 bytes, the point 12, the value 4 and the two flags one
  // each: 30 in all.
  EXPECT_EQ(m.GetSize(), SUnitCommand::kSavedSize);

  SUnitCommand back;
  ASSERT_EQ(back.Load(m, &world), 1);
  EXPECT_EQ(back.state, kCmdObjectAction);
  EXPECT_EQ(back.target.Get(), a);
  EXPECT_EQ(back.point.y, -2.0f);
  EXPECT_EQ(back.value, 42);
  EXPECT_EQ(back.hurry, 1);
  EXPECT_EQ(back.atUsePoint, 1);

  // Version 71: 29 bytes, no atUsePoint.
  CMemorySave old = Saved(c, 71);
  SUnitCommand v71;
  ASSERT_EQ(v71.Load(old, &world), 1);
  // The 30th byte is in the stream and holds 1, yet it must be left unread: in a real stream of
  // this version the next record starts there.
  EXPECT_EQ(old.GetPosition(), SUnitCommand::kSavedSize - 1);
  EXPECT_EQ(v71.atUsePoint, 0);
}

TEST(UnitCommandTest, LoadRefusesBadStatesAndShortStreamsAndDropsVanishedTargets) {
  CObjectTestWorld world(true);
  SUnitCommand c;
  c.Set(kCmdStand, 0, nullptr, {0, 0, 0}, 0, 0);
  // Save writes the state as it stands, so the range is enforced by Load. 12 is the first state
  // past the end, and a refused command is left as kCmdNone.
  for (int32_t state : {-1, 12, 100}) {
    c.state = state;
    CMemorySave m = Saved(c, 2000000000);
    SUnitCommand back;
    EXPECT_EQ(back.Load(m, &world), 0) << state;
    EXPECT_EQ(back.state, kCmdNone);
  }
  // The state is valid again, so only the length can fail: 20 bytes end before the third word of
  // the point.
  c.state = kCmdMove;
  CMemorySave m = Saved(c, 2000000000);
  CMemorySave shortened;
  shortened.Write(m.GetBuffer(), 20);
  shortened.Seek(0);
  SUnitCommand back;
  EXPECT_EQ(back.Load(shortened, &world), 0);

  // A target key no object has any more loads as none.
  CMemorySave gone;
  gone.Write<int32_t>(kCmdAttack);
  gone.Write<int32_t>(6);
  gone.Write<int32_t>(123456);
  for (int i = 0; i < 4; ++i) gone.Write<int32_t>(0);
  gone.Write<uint8_t>(0);
  gone.Write<uint8_t>(0);
  gone.Seek(0);
  ASSERT_EQ(back.Load(gone, &world), 1);
  EXPECT_EQ(back.target.Get(), nullptr);
}

TEST(AnimListTest, AppendingLoopsAndOnceEntries) {
  SL0AnimList list;
  list.AppendOnce(5, 10);
  list.AppendLoop(6);  // joins the last entry
  list.AppendLoop(7);  // a new entry: the last has its loop
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[0].first, 5);
  EXPECT_EQ(list.entries[0].loop, 6);
  // Joining a loop gives up the 10 ticks: a duration of -1 lasts until the entry is replaced.
  EXPECT_EQ(list.entries[0].duration, -1);
  EXPECT_EQ(list.entries[1].first, SL0Animation::kNone);
  EXPECT_EQ(list.entries[1].loop, 7);
  SL0AnimList other = list;
  EXPECT_TRUE(list.SameEntries(other));
  other.entries[1].flag = 1;
  EXPECT_FALSE(list.SameEntries(other));
  EXPECT_FALSE(list.AllFinite());
}

// The head plays 3 for 10 ticks from tick 100, so it is kept at 109 and finished at 110. An empty
// second entry prolongs it to 10 + 20 = 30 ticks. With the phase set, the 3 ticks of overshoot at
// 113 also move the start to 103; at 140, past 110 + 20, nothing is left and the start is the tick
// asked about.
TEST(AnimListTest, DroppingFinishedEntries) {
  struct SCase {
    const char* name;
    SL0Animation next;  // second entry (first == 255 and loop == 255: empty)
    int32_t now;
    int32_t start, count;  // after the drop
    int32_t headFirst, headDuration;
  };
  const SL0Animation empty{255, 255, 0, 0, 20, 0};
  const SL0Animation emptyPhase{255, 255, 0, 0, 20, 1};
  const SL0Animation plain{9, 255, 0, 0, 20, 0};
  const SCase cases[] = {
      {"head still running", plain, 109, 100, 2, 3, 10},
      {"plain next: start moves on", plain, 110, 110, 1, 9, 20},
      {"empty next inherits and keeps the start", empty, 112, 100, 1, 3, 30},
      {"phase entry: start advances by the overshoot", emptyPhase, 113, 103, 1, 3, 30},
      {"phase entry: the overshoot ends the merged entry too", emptyPhase, 140, 140, 0, 0, 0},
  };
  for (const SCase& c : cases) {
    SL0AnimList list;
    list.startTick = 100;
    list.AppendOnce(3, 10);
    list.entries.push_back(c.next);
    list.DropFinished(c.now);
    EXPECT_EQ(list.startTick, c.start) << c.name;
    ASSERT_EQ(int32_t(list.entries.size()), c.count) << c.name;
    if (c.count) {
      EXPECT_EQ(list.entries[0].first, c.headFirst) << c.name;
      EXPECT_EQ(list.entries[0].duration, c.headDuration) << c.name;
    }
  }
  // An entry lasting until replaced is never dropped.
  SL0AnimList loop;
  loop.startTick = 0;
  loop.AppendLoop(4);
  EXPECT_FALSE(loop.DropFinished(1000000));
  EXPECT_EQ(loop.entries.size(), 1u);
}

TEST(AnimListTest, SavedCountsAreBoundedByTheBytesLeft) {
  SL0AnimList list;
  list.AppendOnce(1, 5);
  list.AppendLoop(2);
  CMemorySave m;
  list.SaveEntries(m);
  // The loop joined the first entry, so a 4-byte count is followed by a single entry of 12 bytes.
  EXPECT_EQ(m.GetSize(), 4u + 12u);
  m.Seek(0);
  SL0AnimList back;
  ASSERT_EQ(back.LoadEntries(m), 1);
  EXPECT_TRUE(back.SameEntries(list));

  // A count of 2 asks for 24 bytes where 12 follow; the others are negative or above the bound.
  for (int32_t count : {-1, 2, SL0AnimList::kMaxSaved + 1}) {
    CMemorySave bad;
    bad.Write<int32_t>(count);
    SL0Animation e;
    bad.Write(&e, sizeof e);  // one entry's bytes
    bad.Seek(0);
    EXPECT_EQ(back.LoadEntries(bad), 0) << count;
  }
}

TEST(StrikePlanTest, ResetValuesAndSaveAcrossTheDirectionGate) {
  SUnitStrikePlan plan;
  plan.strikeTick = 5;
  plan.attack.damage = 3;
  plan.Reset();
  EXPECT_EQ(plan.animation.startTick, -1);
  EXPECT_EQ(plan.targetId, -1);
  EXPECT_EQ(plan.planRadius, 1e38f);
  EXPECT_EQ(plan.bodyPart, 1);
  EXPECT_EQ(plan.spellSkill, 8);
  EXPECT_EQ(plan.attack.damage, 0.0f);
  // The factor starts at 1, so zeroing the whole record would not do for a reset.
  EXPECT_EQ(plan.attack.factor, 1.0f);

  plan.animation.AppendOnce(7, 12);
  plan.animation.startTick = 40;
  plan.strikeTick = 41;
  plan.hitTick = 50;
  plan.targetId = 99;
  plan.useFlag = 1;
  plan.direction = {1, 2, 3};
  // Both rounds save the same bytes. At 71 the reader stops 12 bytes early, which are the three
  // floats of the direction, and the direction stays zero.
  for (int32_t version : {71, 72}) {
    CMemorySave m;
    plan.Save(m);
    m.Seek(0);
    m.version = version;
    SUnitStrikePlan back;
    ASSERT_EQ(back.Load(m), 1);
    EXPECT_EQ(m.GetPosition(), m.GetSize() - (version < 72 ? 12u : 0u)) << version;
    EXPECT_EQ(back.hitTick, 50);
    EXPECT_EQ(back.animation.startTick, 40);
    EXPECT_EQ(back.direction.z, version < 72 ? 0.0f : 3.0f);
  }
}

TEST(AlarmStateTest, RaiseAnswersThePreviousRequestAndLevelsHaveTheirTexts) {
  SUnitAlarmState a;
  EXPECT_EQ(a.Raise(5), 0);
  // Raise answers the request from before the call and keeps the higher one, so 3 after 5 answers
  // 5 and changes nothing.
  EXPECT_EQ(a.Raise(3), 5);
  EXPECT_EQ(a.requested, 5);
  EXPECT_STREQ(SUnitAlarmState::LevelText(9), "poluchi gadina");
  EXPECT_STREQ(SUnitAlarmState::LevelText(0), "error... :)");
  EXPECT_EQ(SUnitAlarmState::LevelPhraseEvent(6), 46);
  EXPECT_EQ(SUnitAlarmState::LevelPhraseEvent(7), -1);
}

// ---------------------------------------------------------------------------
// The number rules

TEST(UnitServerRulesTest, BodyPartDrawGivesTheBodyThirtyPercent) {
  int counts[6] = {};
  // Draws count modulo 20, so 0 to 19 meet each outcome once and the counts are exact: 2 + 6 + 4 *
  // 3 = 20, with 6 of 20 for the body.
  for (uint32_t u = 0; u < 20; ++u) ++counts[BodyPartOfDraw(u)];
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[1], 6);
  for (int part = 2; part < 6; ++part) EXPECT_EQ(counts[part], 3);
  EXPECT_EQ(BodyPartOfDraw(20 + 7), BodyPartOfDraw(7));
}

// Each pair is a low end and a height, attacker first. Without an overlap, D is the gap between
// the facing ends: 5 - (0 + 2) = 3 for a target above, (0 + 2) - 10 = -8 for one below.
TEST(UnitServerRulesTest, AttackBandsAboveBelowAndInTheOverlap) {
  // Target far above: positive D; far below: negative D (so the distant rule
  // can give the low band).
  SAttackBand above = AttackBand(0, 2, 5, 2, 1);
  EXPECT_EQ(above.band, kBandHigh);
  EXPECT_FLOAT_EQ(above.d, 3);
  SAttackBand below = AttackBand(10, 2, 0, 2, 1);
  EXPECT_EQ(below.band, kBandLow);
  EXPECT_FLOAT_EQ(below.d, -8);
  EXPECT_EQ(DistantBand(below.d, 6.0f), kBandMiddle);
  EXPECT_EQ(DistantBand(-20, 6), kBandLow);
  EXPECT_EQ(DistantBand(20, 6), kBandHigh);
  EXPECT_EQ(DistantBand(10, 6), kBandMiddle);

  // Same height and size: the aim height is drawn in the part's range.
  SFixedIsaac isaac;
  struct SCase {
    int32_t part;
    float low;  // the range drawn from, 0.01 steps
    int32_t n;
  };
  // Both stand on [0, 2]. The head's range from 1.6 to 2 holds 40 steps of 0.01, the other two 80
  // each. D is measured from 0.7 of the attacker's height, here 1.4; an aim of exactly 0.8 still
  // counts as low.
  for (const SCase& c : {SCase{0, 1.6f, 40}, SCase{4, 0, 80}, SCase{1, 0.8f, 80}}) {
    const uint32_t u = isaac.Next() % uint32_t(c.n);
    const float j = c.low + 0.01f * float(u);
    const SAttackBand b = AttackBand(0, 2, 0, 2, c.part);
    EXPECT_FLOAT_EQ(b.d, j - 1.4f) << c.part;
    const uint32_t band = j <= 0.8f ? kBandLow : j > 1.6f ? kBandHigh : kBandMiddle;
    EXPECT_EQ(b.band, band) << c.part;
  }
  // A head range that is empty falls back to the whole overlap; an empty
  // overlap aims at its low end without a draw.
  const SIsaacState before = g_IsaacState;
  const SAttackBand touch = AttackBand(0, 1, 1, 2, 0);  // overlap [1, 1]
  EXPECT_FLOAT_EQ(touch.d, 1 - 0.7f);
  EXPECT_EQ(g_IsaacState.remaining, before.remaining);
}

TEST(UnitServerRulesTest, HitChanceOnAFixedStream) {
  SFixedIsaac isaac;
  SUnitAttackStats a, d;
  a.attack = 20;
  a.spread = 4.4f;  // round 4: u mod 5
  a.weight = 3;
  d.weight = 1.5f;
  const uint32_t u = isaac.Next();
  // With u % 5 from 0 to 4 the spread runs from -5.4 to 2.6. The divisors below are 10 * 0.8 = 8
  // and 20 * 1.5 = 30; the last argument set to true leaves the weight term out.
  const float r = 2.0f * float(u % 5) - 5.4f;
  EXPECT_FLOAT_EQ(HitChance(a, d, 4.0f, 0.8f, false), 20 + r - 4.0f / 8.0f + 3.0f / 30.0f);
  EXPECT_FLOAT_EQ(HitChance(a, d, 4.0f, 0.8f, true), 20 + (2.0f * float(isaac.Next() % 5) - 5.4f) - 0.5f);

  // No spread: no draw. Size and weight of 0 count as 0.01, never NaN.
  a.spread = 0;
  d.weight = 0;
  const int32_t left = g_IsaacState.remaining;
  EXPECT_FLOAT_EQ(HitChance(a, d, 1.0f, 0.0f, false), 20 - 10.0f + 3.0f / 0.2f);
  EXPECT_EQ(g_IsaacState.remaining, left);
  a.attack = 0;
  // Infinity over infinity is not a number, so the weight term has to be caught before it spoils
  // the sum.
  a.weight = std::numeric_limits<float>::infinity();
  d.weight = std::numeric_limits<float>::infinity();
  EXPECT_EQ(HitChance(a, d, 0, 1, false), 0.0f);
  EXPECT_FALSE(std::isnan(HitChance(a, d, std::numeric_limits<float>::infinity(), 0, false)));

  EXPECT_EQ(CalledShotChance(30, 0), 5.0f);
  EXPECT_EQ(CalledShotChance(30, 1), 30.0f);
  EXPECT_EQ(CalledShotChance(30, 3), 20.0f);
  EXPECT_EQ(CalledShotChance(8, 5), 0.0f);
}

TEST(UnitServerRulesTest, PlanningHorizonAndTurnTest) {
  // The horizon is pi over the turn speed, rounded, plus 3, and at most 256. Speeds that give no
  // usable quotient get the bare 3.
  EXPECT_EQ(PlanningHorizon(0.5f), 6 + 3);  // round(6.28)
  EXPECT_EQ(PlanningHorizon(0.0f), 3);
  EXPECT_EQ(PlanningHorizon(-1.0f), 3);
  EXPECT_EQ(PlanningHorizon(std::numeric_limits<float>::quiet_NaN()), 3);
  EXPECT_EQ(PlanningHorizon(std::numeric_limits<float>::infinity()), 3);
  // Pi / 1e-9 is about 3.1e9, more than an int32_t holds, so the limit must apply before the
  // conversion.
  EXPECT_EQ(PlanningHorizon(1e-9f), 256);
  EXPECT_EQ(PlanningHorizon(0.0125f), 251 + 3);
  EXPECT_EQ(PlanningHorizon(0.01f), 256);

  EXPECT_FALSE(CanTurnWithin(1.0f, 0.5f, 2));  // needs trunc(2) + 1 = 3
  EXPECT_TRUE(CanTurnWithin(1.0f, 0.5f, 3));
  EXPECT_FALSE(CanTurnWithin(0.5f, 0.0f, 200));
  // 3 / 1e-30 is likewise far beyond any integer type and must count as too long, not wrap to a
  // small number.
  EXPECT_FALSE(CanTurnWithin(3.0f, 1e-30f, 255));
  // The second heading is 0.0001 short of opposite, so the angle is near 3.14149 and needs the
  // wider tolerance.
  EXPECT_NEAR(HeadingAngle({1, 0, 0}, {-1, 0.0001f, 0}), 3.14159f, 1e-3);
  EXPECT_NEAR(HeadingAngle({0, -1, 0}, {1, 0, 0}), 1.5708f, 1e-4);
}

TEST(UnitServerRulesTest, TimesMasksDirectionsLayersAndSenses) {
  EXPECT_EQ(RecoveryTicks(1.5f, 2), 20);
  EXPECT_EQ(RecoveryTicks(0, 2), 0);
  // A factor above the int32_t range ends at the cap instead of turning negative.
  EXPECT_EQ(UseTicks(3, 0x80000000u), kMaxActionTicks);
  EXPECT_EQ(RecoveryTicks(1, -3), 0);

  EXPECT_EQ(WeaponBit(0), 1u);
  EXPECT_EQ(WeaponBit(6), 64u);
  EXPECT_EQ(WeaponBit(7), 0u);
  struct SModeCase {
    int32_t mode;
    bool alert, humanoid;
    uint32_t mode_bits, turn_bits;
  };
  // Only walking looks at the alert and humanoid flags: a calm humanoid gets the bits of running,
  // an alert one those of a walking beast. Turn bits can be joined, as holding's 0x1400000 is
  // crawling's 0x1000000 with 0x400000.
  const SModeCase modes[] = {
      {kModeCrawl, false, true, 0x30000, 0x1000000}, {kModeSneak, false, true, 0x20000, 0xc00000},
      {kModeWalk, false, true, 0, 0x400000},         {kModeWalk, true, true, 0x10000, 0x800000},
      {kModeWalk, false, false, 0x10000, 0x800000},  {kModeHold, false, true, 0x8000, 0x1400000},
      {kModeRun, false, true, 0, 0x400000},
  };
  for (const SModeCase& c : modes) {
    EXPECT_EQ(ModeBits(c.mode, c.alert, c.humanoid), c.mode_bits) << c.mode;
    EXPECT_EQ(TurnBits(c.mode, c.alert, c.humanoid), c.turn_bits) << c.mode;
  }

  // The unit faces -y; its X axis is +x.
  const Vec3 forward = {0, -1, 0}, axisX = {1, 0, 0};
  // The larger part along the two axes decides: {2, 1} lies 1 behind and 2 to the right, so it is
  // a hit from the right.
  EXPECT_EQ(HitDirection({0, -2, 0}, forward, axisX), kHitFront);
  EXPECT_EQ(HitDirection({0.5f, 2, 0}, forward, axisX), kHitBack);
  EXPECT_EQ(HitDirection({-2, 0.5f, 0}, forward, axisX), kHitLeft);
  EXPECT_EQ(HitDirection({2, 1, 0}, forward, axisX), kHitRight);

  struct SLayerCase {
    float m, v;
    int32_t layer;
  };
  // The first number picks the group and the second the class within it. Pairs such as 1.89 and
  // 1.9 sit on either side of a limit.
  for (const SLayerCase& c :
       {SLayerCase{1.6f, 0, 7}, SLayerCase{1.0f, 1.8f, 6}, SLayerCase{1.0f, 1.7f, 5}, SLayerCase{0.5f, 0.5f, 1},
        SLayerCase{0.5f, 1.0f, 2}, SLayerCase{0.5f, 1.89f, 3}, SLayerCase{0.5f, 1.9f, 4}})
    EXPECT_EQ(MoveLayerClass(c.m, c.v), c.layer) << c.m << " " << c.v;

  EXPECT_GT(NoiseOfMode(kModeCrawl), NoiseOfMode(kModeSneak));
  EXPECT_EQ(NoiseOfMode(kModeRun), 2.0f);
  EXPECT_EQ(VisibilityOfMode(kModeSneak), 0.75f);
  struct SMaskCase {
    float s;
    int32_t mask;
  };
  // Bits add up as the speed falls, and a limit belongs to the slower side: 0.61 gives 1, 0.6
  // gives 3.
  for (const SMaskCase& c : {SMaskCase{1.3f, 0}, SMaskCase{1.2f, 1}, SMaskCase{0.61f, 1}, SMaskCase{0.6f, 3},
                             SMaskCase{0.2f, 7}, SMaskCase{0.15f, 15}})
    EXPECT_EQ(SenseMaskOfSpeed(c.s), c.mask) << c.s;
}

TEST(UnitServerRulesTest, LevelAndNaturalDamage) {
  // The level is the logarithm of experience / 200 to the base 1.61, here 2; a float result just
  // below 2 must not be cut to 1.
  EXPECT_EQ(LevelOfExperience(200.0f * 1.61f * 1.61f, 200.0f, 1.61f), 2);
  // Below 1 counts as 1; a quotient that is not finite gives 0.
  EXPECT_EQ(LevelOfExperience(0.0f, 200.0f, 1.61f), LevelOfExperience(1.0f, 200.0f, 1.61f));
  EXPECT_EQ(LevelOfExperience(-5.0f, 200.0f, 1.61f), LevelOfExperience(1.0f, 200.0f, 1.61f));
  // The logarithm of 1 is 0, so this divides by zero; a unit of 0 in the next line makes the ratio
  // infinite.
  EXPECT_EQ(LevelOfExperience(500.0f, 200.0f, 1.0f), 0);
  EXPECT_EQ(LevelOfExperience(500.0f, 0.0f, 1.61f), 0);

  SFixedIsaac isaac;
  // A range of 0 must not draw, or the copy would be one value behind in the next check.
  EXPECT_EQ(NaturalDamage(3, 0), 3.0f);
  const uint32_t u = isaac.Next();
  // A range of 0.5 has 51 steps of 0.01, both ends included, so the damage lies between 3 and 3.5.
  EXPECT_FLOAT_EQ(NaturalDamage(3, 0.5f), 3 + float(u % 51) * 0.01f);
}
