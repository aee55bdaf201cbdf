// The unit parameter record: layout, reset and load by version, the derived
// values and the summary.
#include "objects/UnitParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/Isaac.h"
#include "foundation/MemorySave.h"
#include "objects/StaticObjects.h"
#include "tests/objects/UnitRulesTestUtil.h"

namespace {

TEST(UnitParamsTest, MaximumHitPointsFollowTheExperienceCurve) {
  CPerkFixture perks;
  SUnitParams p = HumanRecord();
  EXPECT_NEAR(p.MaxHitPoints(), 30.0f, 1e-4);
  EXPECT_NEAR(p.MaxMana(), 30.0f, 1e-4);
  // Each factor of 1.61 in experience multiplies the maximum by 1.1: 50 gives 30, 80.5 gives 33
  // and about 129.6 gives 36.3. The 50 is put back before the strength check so that only one
  // input differs.
  p.experience = 50 * 1.61f;
  EXPECT_NEAR(p.MaxHitPoints(), 33.0f, 1e-3);
  p.experience = 50 * 1.61f * 1.61f;
  EXPECT_NEAR(p.MaxHitPoints(), 36.3f, 1e-3);
  p.experience = 50;
  p.strength = 50;  // twice the strength, twice the hit points
  EXPECT_NEAR(p.MaxHitPoints(), 60.0f, 1e-3);
  p.perkLevel[16] = 2;  // +20 %
  EXPECT_NEAR(p.MaxHitPoints(), 72.0f, 1e-3);
  // No experience: no logarithm of 0 or of a negative.
  for (float e : {0.0f, -5.0f}) {
    p.experience = e;
    EXPECT_EQ(p.MaxHitPoints(), 0.0f);
    EXPECT_EQ(p.MaxMana(), 0.0f);
  }
}

TEST(UnitParamsTest, ResetKeepsWhatTheDatabaseAndTheRecalculationSet) {
  SUnitParams p;
  // Fills the record with 0x41 bytes, which read as about 12.08 in a float, so a field that Reset
  // sets to 0 can be told from one that it leaves alone.
  std::memset(static_cast<void*>(&p), 0x41, sizeof p);
  p.Reset();
  const uint32_t pattern = 0x41414141;
  float kept;
  std::memcpy(&kept, &pattern, 4);
  EXPECT_EQ(p.experience, 0.0f);
  EXPECT_EQ(p.experiencePool, 0.0f);
  EXPECT_EQ(p.naturalAttack[2], 1.0f);
  EXPECT_EQ(p.naturalAttack[1], 0.0f);
  EXPECT_EQ(p.naturalAttackKind, 8);
  EXPECT_EQ(p.perkLevel[35], 0);
  EXPECT_EQ(p.flags, 0u);
  EXPECT_EQ(p.senseB[5].base, 0.0f);
  EXPECT_EQ(p.carryLimit, 0.0f);
  // Reset does not touch these, so a caller must not expect zeros here. Recalculate is what fills
  // namedMark and carriedWeight, for example.
  for (float v : {p.modeFactor[3], p.namedMark, p.carriedWeight, p.legFactor, p.armFactor, p.storedMaxHitPoints})
    EXPECT_EQ(v, kept);
  EXPECT_EQ(p.legsMatter, 0x41414141);
  EXPECT_EQ(p.reserved0, 0x41414141);
  EXPECT_EQ(p.zoneValueA, 0x4141);
  for (const SUnitBodyPart& part : p.parts) {
    EXPECT_EQ(part.kind, 4);
    EXPECT_EQ(part.state, 0);
    EXPECT_EQ(part.maxHitPoints, 0.0f);
    EXPECT_EQ(part.weight, kept);
    EXPECT_EQ(part.share, kept);
    for (const SArmourLayer& layer : part.layer) {
      EXPECT_EQ(layer.flags, 0u);
      EXPECT_EQ(layer.protection[6], 0.0f);
      EXPECT_EQ(layer.second[6], kept);
      EXPECT_EQ(layer.reserved[1], 0u);
    }
  }
}

TEST(UnitParamsTest, LoadReadsAsMuchAsTheVersionHolds) {
  SUnitParams saved = HumanRecord();
  saved.flags = 0x11223344;
  saved.storedMaxHitPoints = 77;
  saved.experiencePool = 5;
  CMemorySave stream;
  saved.Save(stream);
  ASSERT_EQ(stream.GetSize(), SUnitParams::kSize);
  // Each version here reads the first 1784 bytes. Version 69 adds flags, 80 adds
  // storedMaxHitPoints and 99 adds experiencePool, 4 bytes each, which gives 1788, 1792 and 1796.
  // The rows sit on both sides of each step, and 2000000000 shows that a much higher version still
  // reads 1796.
  struct SCase {
    int32_t version;
    uint32_t read;
  } cases[] = {{68, 1784}, {69, 1788}, {79, 1788}, {80, 1792}, {98, 1792}, {99, 1796}, {2000000000, 1796}};
  for (const SCase& c : cases) {
    SUnitParams loaded;
    std::memset(static_cast<void*>(&loaded), 0, sizeof loaded);
    // Markers that differ from the saved values: a version without flags or storedMaxHitPoints
    // must leave 9 and 3 in place, while a missing experience pool ends as 0 and not as 2.
    loaded.flags = 9;
    loaded.storedMaxHitPoints = 3;
    loaded.experiencePool = 2;
    stream.Seek(0);
    stream.version = c.version;
    EXPECT_TRUE(loaded.Load(stream));
    EXPECT_EQ(stream.GetPosition(), c.read) << c.version;
    EXPECT_EQ(loaded.flags, c.read > 1784 ? 0x11223344u : 9u);
    EXPECT_EQ(loaded.storedMaxHitPoints, c.read > 1788 ? 77.0f : 3.0f);
    EXPECT_EQ(loaded.experiencePool, c.read > 1792 ? 5.0f : 0.0f);  // zeroed first
    EXPECT_EQ(std::memcmp(&loaded, &saved, 1784), 0);
  }
  CMemorySave shortStream;
  shortStream.Write(stream.GetBuffer(), 1000);
  shortStream.Seek(0);
  SUnitParams loaded = HumanRecord();
  EXPECT_FALSE(loaded.Load(shortStream));
  EXPECT_EQ(loaded.experience, 50.0f);
}

TEST(UnitParamsTest, BodyPartsAndTheUnitsHitPoints) {
  SUnitParams p = HumanRecord();
  EXPECT_EQ(p.parts[1].maxHitPoints, 30.0f);  // the body's weight is the reference
  EXPECT_EQ(p.parts[0].maxHitPoints, 15.0f);
  EXPECT_NEAR(p.CurrentHitPoints(30), 30.0f, 1e-5);
  p.parts[1].hitPoints = 15;  // half of the body: its share 0.4 is half lost
  // A part costs its share times the fraction it has lost: 30 x 0.4 x 0.5 = 6, which leaves 24.
  // The head's share of 0.1 then takes 3 more and leaves 21.
  EXPECT_NEAR(p.CurrentHitPoints(30), 30 - 30 * 0.4f * 0.5f, 1e-4);
  p.parts[0].hitPoints = -100;  // negative: its whole share, however negative
  EXPECT_NEAR(p.CurrentHitPoints(30), 30 - 6 - 3, 1e-4);
  p.parts[2].state = kPartAbsent;  // an absent part counts nothing
  p.parts[2].hitPoints = 0;
  EXPECT_NEAR(p.CurrentHitPoints(30), 30 - 6 - 3, 1e-4);
  // The remainder goes by state and not by hit points: part 3 takes a tenth of the 10, while part
  // 0, at -100 but not crippled, takes nothing.
  p.parts[3].state = kPartCrippled;
  EXPECT_NEAR(p.CrippledRemainder(10), 9.0f, 1e-5);

  // Scaling keeps absent parts at 0 and caps hit points; rescaling keeps the
  // fraction of health.
  p = HumanRecord();
  p.parts[5].state = kPartAbsent;
  p.parts[5].maxHitPoints = 0;
  p.parts[1].hitPoints = 15;
  p.RescaleParts(60);
  EXPECT_EQ(p.parts[1].maxHitPoints, 60.0f);
  EXPECT_EQ(p.parts[1].hitPoints, 30.0f);
  EXPECT_EQ(p.parts[5].maxHitPoints, 0.0f);
  // Unlike RescaleParts, ScaleParts does not keep the fraction of health: the body's 30 of 60
  // becomes 20 of 20, and the head, at half the body's weight, is cut to 10.
  p.ScaleParts(20);
  EXPECT_EQ(p.parts[1].hitPoints, 20.0f);
  EXPECT_EQ(p.parts[0].hitPoints, 10.0f);
}

TEST(UnitParamsTest, PartsWithoutAMaximumNeverGiveNaN) {
  SUnitParams p = HumanRecord();
  for (SUnitBodyPart& part : p.parts) part.maxHitPoints = part.hitPoints = 0;  // a fresh record
  // A part with 0 of 0 hit points counts as having lost nothing, so the full 30 come back instead
  // of the result of 0 / 0.
  EXPECT_EQ(p.CurrentHitPoints(30), 30.0f);
  p.RescaleParts(30);  // the old maximum was 0: the new one, whole
  EXPECT_EQ(p.parts[1].maxHitPoints, 30.0f);
  EXPECT_EQ(p.parts[1].hitPoints, 30.0f);
  EXPECT_FALSE(std::isnan(p.parts[0].hitPoints));
  p.parts[1].weight = 0;  // no body to scale by
  p.RescaleParts(30);
  for (const SUnitBodyPart& part : p.parts) EXPECT_FALSE(std::isnan(part.hitPoints));
  EXPECT_FALSE(std::isnan(p.CurrentHitPoints(30)));
}

TEST(UnitParamsTest, LegAndArmFactorsAndTheMovementState) {
  SUnitParams p = HumanRecord();
  EXPECT_EQ(p.LegFactor(), 1.0f);
  // Leg 5 stays whole throughout, so the factor is that of the worse leg and not an average: 0.6
  // of the maximum still gives 1, 0.5 and 0.01 give 0.5, and 0 gives 0.33.
  p.parts[4].hitPoints = p.parts[4].maxHitPoints * 0.6f;
  EXPECT_EQ(p.LegFactor(), 1.0f);
  EXPECT_EQ(p.MovementState(false), 0);
  p.parts[4].hitPoints = p.parts[4].maxHitPoints * 0.5f;  // at DamageLevel1
  EXPECT_EQ(p.LegFactor(), 0.5f);
  EXPECT_EQ(p.MovementState(false), 0);  // not below the run limit
  p.parts[4].hitPoints = p.parts[4].maxHitPoints * 0.01f;
  EXPECT_EQ(p.LegFactor(), 0.5f);  // DamageLevel2 (0) needs 0 or below
  EXPECT_EQ(p.MovementState(true), 1);
  p.parts[4].hitPoints = 0;
  EXPECT_EQ(p.LegFactor(), 0.33f);
  EXPECT_EQ(p.ArmFactor(), 1.0f);
  // Legs of state 0 do not count: without legs a unit moves at full speed.
  p.parts[4].state = p.parts[5].state = kPartAbsent;
  EXPECT_EQ(p.LegFactor(), 1.0f);
  // A load of 11 against a limit of 10 gives state 2 although the leg factor is 1, so the load
  // counts on its own.
  p.carriedWeight = 11;
  p.carryLimit = 10;
  EXPECT_EQ(p.MovementState(true), 2);
  EXPECT_EQ(p.RunBlocked(false), 0);
  p.parts[2].hitPoints = -1;
  EXPECT_EQ(p.ArmFactor(), 0.33f);
}

TEST(UnitParamsTest, BlowsFallToIntactNeighboursOrADraw) {
  SUnitParams p = HumanRecord();
  // Each row lists the parts that are down, the part aimed at and the part hit. Read together, the
  // rows give the order of fallback: part 0 tries 1, 2, 3; a hand (2 or 3) tries the other hand,
  // then the body; a leg (4 or 5) tries the other leg, then the body.
  struct SCase {
    std::vector<int> down;
    int wanted, expected;
  } cases[] = {
      {{}, 3, 3},
      {{0}, 0, 1},
      {{0, 1}, 0, 2},
      {{0, 1, 2}, 0, 3},
      {{1}, 1, 0},
      {{1, 0, 2, 3}, 1, 4},
      {{2}, 2, 3},
      {{2, 3}, 2, 1},
      {{3}, 3, 2},
      {{4}, 4, 5},
      {{4, 5}, 4, 1},
      {{5}, 5, 4},
      {{0, 1, 2, 3, 4, 5}, 2, 1},  // nothing intact: the body
  };
  for (const SCase& c : cases) {
    SUnitParams q = p;
    for (int d : c.down) q.parts[d].state = kPartDown;
    EXPECT_EQ(q.PickIntactPart(c.wanted), c.expected) << c.wanted;
  }
  // A leg and its neighbours down: one of the others from the shared generator.
  uint32_t seed[256] = {};
  IsaacSeed(g_IsaacState, seed);
  // Taken after seeding, the copy runs in step with the shared generator and predicts its draws
  // without using them up. Each expectation below takes one number from both; an extra draw on
  // either side would put them out of step.
  SIsaacState copy = g_IsaacState;
  SUnitParams q = p;
  // Leg 4 would fall to leg 5 and then to the body. With both crippled, the draw modulo 3 indexes
  // the intact parts in ascending order.
  for (int d : {1, 4, 5}) q.parts[d].state = kPartCrippled;
  const int intact[3] = {0, 2, 3};
  EXPECT_EQ(q.PickIntactPart(4), intact[IsaacNext(copy) % 3]);
  EXPECT_EQ(q.MapBodyPart(5), intact[IsaacNext(copy) % 3]);
}

TEST(UnitParamsTest, RecalculationInOrder) {
  CPerkFixture perks;
  CDifficultyScope scope(0);
  // Locals are destroyed in reverse order, so the unit that points to these items is gone before
  // they are.
  CItemWeapon sword;
  CItemArmor cap;  // before the unit that holds them
  SUnitFixture f(true);
  SUnitParams p = HumanRecord();
  for (SUnitBodyPart& part : p.parts) part.hitPoints = 1000;  // full at any maximum
  p.perkLevel[15] = 1;                                        // night sight +10 %
  p.perkLevel[23] = 1;                                        // strength +10
  p.perkLevel[20] = 2;                                        // rate +20 %
  p.perkLevel[21] = 1;                                        // carry limit +10 %
  p.senseA[1].base = 50;
  p.senseA[0].base = 12;
  p.senseB[0].base = 1;
  CSpellEffect fire = {};
  fire.kind = 9;
  fire.strength = 5;
  CSpellEffect anti = fire;
  anti.kind = 26;
  anti.strength = 3;
  CSpellEffect eagle = fire;
  eagle.kind = 12;
  eagle.strength = 4;
  CSpellEffect speed = fire;
  speed.kind = 33;
  speed.strength = 2;
  CSpellEffect grow = fire;
  grow.kind = 29;
  grow.strength = 100;  // hit points x 1.5
  f.unit.m_Effects = {fire, anti, eagle, speed, grow};
  sword.m_Weight = 3;
  cap.m_Weight = 1.5f;
  f.unit.weapons[0] = &sword;
  f.unit.equipment[0] = &cap;
  SMapObjectParams& d = f.Derived();
  // The stale current value of 99 must not survive, because each recalculation starts from the
  // base of 2. Type 3 gets the larger of the two effects and not their sum: 2 + max(5, 3) = 7.
  // Type 4 gets 2 + 3 = 5.
  for (auto& pair : d.protection) pair = {2, 99};

  p.Recalculate(d, &f.unit);
  EXPECT_EQ(p.strength, 35.0f);
  EXPECT_EQ(p.senseA[1].current, 55.0f);  // step 3 before the effects
  EXPECT_EQ(p.senseA[0].current, 16.0f);
  EXPECT_EQ(d.protection[3].current, 7.0f);  // max(e9, e26)
  EXPECT_EQ(d.protection[4].current, 5.0f);  // e26 only
  EXPECT_EQ(d.protection[0].current, 2.0f);
  // The perk raises strength from 25 to 35, so the maximum is 30 x 35 / 25 = 42, and the growth
  // effect makes it 63. Mana follows neither and stays at 30.
  const float maxHp = 30.0f * 35 / 25;
  EXPECT_NEAR(d.maxHitPoints, maxHp * 1.5f, 1e-3);
  EXPECT_NEAR(d.maxMana, 30.0f, 1e-3);
  EXPECT_NEAR(p.parts[1].maxHitPoints, maxHp * 1.5f, 1e-3);
  EXPECT_NEAR(d.hitPoints, d.maxHitPoints, 1e-3);
  EXPECT_EQ(p.namedMark, -2.0f);
  EXPECT_NEAR(p.carryLimit, 35 * 12 * 1.1f, 1e-3);
  EXPECT_EQ(p.carriedWeight, 4.5f);
  EXPECT_EQ(p.speed, 2.0f);
  EXPECT_EQ(p.rateBase, 15.0f);
  // The perk scales the base before the effect of kind 33 adds its 2: 1.2 x 15 + 2 = 20. Adding
  // first would give 20.4.
  EXPECT_NEAR(p.rate, 1.2f * 15 + 2, 1e-4);

  // Without a named key: the stored maximum, no carry limit, a rate base of 15.
  SUnitFixture other(false);
  SUnitParams q = HumanRecord();
  q.dexterityBase = 50;
  q.Recalculate(other.Derived(), &other.unit);
  EXPECT_EQ(other.Derived().maxHitPoints, 40.0f);
  EXPECT_EQ(q.carryLimit, 1000000.0f);
  EXPECT_EQ(q.rateBase, 15.0f);
  EXPECT_NE(q.namedMark, -2.0f);
  // A unit with no experience keeps one hit point.
  SUnitParams none = HumanRecord();
  none.experience = 0;
  none.Recalculate(f.Derived(), &f.unit);
  // The growth effect is still on this unit, so a result of 1 and not 1.5 shows that the minimum
  // is applied after the growth factor.
  EXPECT_EQ(f.Derived().maxHitPoints, 1.0f);
  EXPECT_GT(f.Derived().hitPoints, 0.0f);
}

TEST(UnitParamsTest, HitPointsOnlyRecalculations) {
  CPerkFixture perks;
  SUnitFixture f;
  SUnitParams p = HumanRecord();
  p.parts[1].hitPoints = 15;  // half of the body
  CSpellEffect grow = {};
  grow.kind = 29;
  grow.strength = 100;  // x 1.5
  f.unit.m_Effects.push_back(grow);
  SMapObjectParams& d = f.Derived();
  p.RecalculateHitPoints(d, &f.unit);
  EXPECT_NEAR(d.maxHitPoints, 45.0f, 1e-4);
  EXPECT_NEAR(p.parts[1].hitPoints, 22.5f, 1e-4);  // the fraction of health kept
  EXPECT_NEAR(d.hitPoints, 45 - 45 * 0.4f * 0.5f, 1e-3);
  EXPECT_EQ(p.flags & kUnitAlive, kUnitAlive);
  // Units without a named key take their stored maximum.
  SUnitFixture other(false);
  SUnitParams q = HumanRecord();
  q.RecalculateHitPoints(other.Derived(), &other.unit);
  EXPECT_EQ(other.Derived().maxHitPoints, 40.0f);
  // The maxima after experience: mana too, from the experience curve.
  p.experience = 50 * 1.61f;
  // Growth applies to hit points only: experience lifts both maxima to 33, and only the hit points
  // go on to 49.5.
  p.RecalculateMaxima(d, &f.unit);
  EXPECT_NEAR(d.maxHitPoints, 33 * 1.5f, 1e-3);
  EXPECT_NEAR(d.maxMana, 33.0f, 1e-3);
}

TEST(UnitParamsTest, LegDamageSlowsOnlyWhenLegsMatter) {
  CPerkFixture perks;
  SUnitFixture f;
  SUnitParams p = HumanRecord();
  // One leg at 0 is enough for the factor 0.33, so the speed falls from 2 to 0.66. Its return to
  // exactly 2 below shows that speed is worked out from its base each time and not from the last
  // result.
  p.parts[5].hitPoints = 0;
  p.Recalculate(f.Derived(), &f.unit);
  EXPECT_NEAR(p.speed, 2 * 0.33f, 1e-6);
  p.legsMatter = 0;
  p.Recalculate(f.Derived(), &f.unit);
  EXPECT_EQ(p.speed, 2.0f);
  p.RecalculateBare(7);  // the bare form takes the legs whatever legsMatter says
  EXPECT_NEAR(p.speed, 2 * 0.33f, 1e-6);
  EXPECT_EQ(p.carriedWeight, 7.0f);
  EXPECT_EQ(p.rateBase, 15.0f);  // dexterity 25
}

TEST(UnitParamsTest, ArmourFromEquipment) {
  CItemFixture itemRecords;
  CItemArmor mail, boots;  // before the unit that holds them
  SUnitFixture f;
  SUnitParams p = HumanRecord();
  p.parts[5].state = kPartAbsent;
  // Mail: slot 1, body (primary), hands (secondary), outer layer.
  MakeArmour(mail, 1);
  mail.m_Durability = 10;
  // The first values go to the primary part, the body, and the other values to the secondary
  // parts, the hands. Different numbers and flags in the two sets show which one reached a part.
  mail.m_FirstProtection[0] = 4;
  mail.m_OtherProtection[0] = 1;
  mail.m_FirstFlags = 0x10;
  mail.m_OtherFlags = 0x20;
  // Boots: slot 4, legs (secondary), inner layer.
  MakeArmour(boots, 4);
  boots.m_Durability = 0.4f;  // rounds to 0: broken
  boots.m_OtherProtection[2] = 3;
  f.unit.equipment[1] = &mail;
  f.unit.equipment[4] = &boots;
  p.RebuildArmor(&f.unit);
  EXPECT_EQ(p.parts[1].layer[2].protection[0], 4.0f);
  EXPECT_EQ(p.parts[1].layer[2].flags, 0x10u);
  EXPECT_EQ(p.parts[1].layer[2].state, 3);
  EXPECT_EQ(p.parts[2].layer[2].protection[0], 1.0f);
  EXPECT_EQ(p.parts[3].layer[2].flags, 0x20u);
  EXPECT_EQ(p.parts[4].layer[1].state, 0);  // broken boots give nothing
  // A change of durability has no effect on the layers until RebuildArmor runs again; then the
  // mended boots give leg 4 its protection.
  boots.m_Durability = 1;
  p.RebuildArmor(&f.unit);
  EXPECT_EQ(p.parts[4].layer[1].protection[2], 3.0f);
  EXPECT_EQ(p.parts[5].layer[1].state, 0);  // an absent part is not touched
  // Clearing keeps the layers' states.
  p.ClearEquipmentLayers();
  EXPECT_EQ(p.parts[1].layer[2].protection[0], 0.0f);
  EXPECT_EQ(p.parts[1].layer[2].flags, 0u);
  EXPECT_EQ(p.parts[1].layer[2].state, 3);

  // The statistics block's armour: the object's protection plus the body's
  // counting layers, all three for named units, the own layer for others.
  SMapObjectParams object{};
  object.protection[0].current = 1.4f;
  p.parts[1].layer[0] = {};
  p.parts[1].layer[0].state = 2;
  p.parts[1].layer[0].protection[0] = 2;
  // Layer 2 still has state 3 from the mail, so it counts for the named unit: 1.4 + 2 + 5 = 8.4,
  // given as 8. The unnamed unit takes only layer 0: 1.4 + 2 = 3.4, given as 3.
  p.parts[1].layer[2].protection[0] = 5;
  int16_t out[kDamageTypes];
  p.BodyArmor(&f.unit, object, out);
  EXPECT_EQ(out[0], 8);
  SUnitFixture unnamed(false);
  p.BodyArmor(&unnamed.unit, object, out);
  EXPECT_EQ(out[0], 3);
}

TEST(UnitParamsTest, SkillsByGroupLetterAndWeapons) {
  CPerkFixture perks;
  CItemFixture itemRecords;
  CItemWeapon bow;  // before the units that hold it
  SUnitFixture f;
  SUnitParams p = HumanRecord();
  p.strength = 30;
  p.dexterity = 20;
  p.intelligence = 27;
  // Each slot holds 10 plus its index, so a result tells which slot was read. The attributes count
  // by their distance from 25: strength adds 5, dexterity takes 5 and intelligence adds 2.
  for (int i = 0; i < kSkills; ++i) p.skill[i] = uint8_t(10 + i);
  p.combatSkill[0] = 5;
  p.combatSkill[2] = 6;
  EXPECT_EQ(p.GetSkillLevel(0), 15.0f);  // 10 + strength - 25
  EXPECT_EQ(p.GetSkillLevel(1), 6.0f);   // 11 + dexterity - 25
  EXPECT_EQ(p.GetSkillLevel(2), 14.0f);  // intelligence
  EXPECT_EQ(p.GetSkillLevel(3), 13.0f);  // "luck": nothing added
  EXPECT_EQ(p.GetSkillLevel(5), 15.0f);  // no group
  // GetSkill: kinds fold (4 to 3, 6 and 7 to 5), perk slot kind + 7, intelligence.
  struct SCase {
    int kind;
    float expected;
  } cases[] = {{0, 13 + 2}, {2, 13 + 2}, {3, 14 + 2}, {4, 14 + 2}, {5, 15 + 2}, {7, 15 + 2}, {9, 0 + 2}};
  for (const SCase& c : cases) EXPECT_EQ(p.GetSkill(c.kind), c.expected) << c.kind;
  p.perkLevel[12] = 1;  // kinds 5-7 read slot 12
  EXPECT_EQ(p.GetSkill(6), 15 + 2 + 10.0f);

  MakeWeapon(bow, 0);  // class 5, skill bonuses 3 and 4
  f.unit.weapons[1] = &bow;
  f.unit.activeWeapon = 1;
  p.perkLevel[5] = 1;
  // Skill 1 is 11 - 5 = 6 and the bow adds 4. For weapon class 5 the perk in slot 5 adds 10 more,
  // which makes 20. The raw form further down takes neither attribute, weapon nor perk, so class 6
  // gives the plain 11.
  EXPECT_EQ(p.GetWeaponSkillBase(1, &f.unit), 6.0f + 4);
  EXPECT_EQ(p.GetWeaponSkill(5, &f.unit), 10.0f + 10);
  EXPECT_EQ(p.GetWeaponSkill(8, &f.unit), 15.0f + 3);
  EXPECT_EQ(p.GetWeaponSkill(7, &f.unit), 0.0f);
  EXPECT_EQ(p.GetRawWeaponSkill(6), 11.0f);
  EXPECT_EQ(p.GetRawWeaponSkill(8), 10.0f);
  EXPECT_EQ(p.GetCombatSkill(0, &f.unit), 5 + 20 - 25 + 3.0f);  // the best bonus of the four weapons
  EXPECT_EQ(p.GetCombatSkill(2, &f.unit), 6 + 27 - 25.0f);
  EXPECT_EQ(WeaponSkillBonus(&bow), 4.0f);
  // Without a named key the stored skills come back unchanged, 5 and 11, although this unit holds
  // the bow too.
  SUnitFixture unnamed(false);
  unnamed.unit.weapons[0] = &bow;
  EXPECT_EQ(p.GetCombatSkill(0, &unnamed.unit), 5.0f);
  EXPECT_EQ(p.GetWeaponSkillBase(1, &unnamed.unit), 11.0f);
}

TEST(UnitParamsTest, PerkLevelBytesAboveThreeReadAsLevelThree) {
  CPerkFixture perks;
  SUnitParams p = HumanRecord();
  p.perkLevel[4] = 7;  // 3 x 4 + 7 - 1 would be slot 6's record
  ASSERT_NE(p.GetPerk(4), nullptr);
  EXPECT_EQ(p.GetPerk(4)->name, "p4.3");
  EXPECT_EQ(p.GetPerkValue(4), 30.0f);
  // The last slot: a level of 200 used as it stands would index 3 x 35 + 199 = 304, far past the
  // 108 records of 36 slots. Slot 36 itself has no perk and gives null.
  p.perkLevel[35] = 200;
  EXPECT_EQ(p.GetPerk(35)->name, "p35.3");
  EXPECT_EQ(p.GetPerk(36), nullptr);
  SUnitInfo info;
  info.Reset();
  info.perkLevel[4] = 9;
  EXPECT_EQ(info.GetPerk(4)->name, "p4.3");
}

TEST(UnitParamsTest, SmallRules) {
  CPerkFixture perks;
  CDifficultyScope scope(1);
  g_AISettings.attack[1] = 1.5f;
  g_AISettings.defence[1] = 0.5f;
  int32_t attack = 7, defence = -7;
  ScaleByDifficulty(attack, defence, false);
  EXPECT_EQ(attack, 10);
  EXPECT_EQ(defence, -3);  // toward zero
  // With true as the last argument the attack is left alone; scaling it once more would have given
  // 15.
  ApplyDifficulty(attack, defence, true);
  EXPECT_EQ(attack, 10);

  SUnitParams p = HumanRecord();
  p.strength = 35;
  p.dexterity = 5;
  float a, b;
  p.BodyShape(a, b);
  EXPECT_NEAR(a, 0.3f * 1.5f + 0.7f * 1.0f, 1e-6);
  EXPECT_NEAR(b, (0.8f * 1.5f + 0.2f) * 0.8f + 0.2f, 1e-6);
  EXPECT_NEAR(p.StrengthFactor(), 1.4f, 1e-6);
  EXPECT_NEAR(p.DexterityFactor(), 0.2f, 1e-6);
  EXPECT_NEAR(p.RatePreview(), 11.0f, 1e-5);
  p.perkLevel[22] = 2;
  EXPECT_NEAR(p.BackstabMultiplier(), 3.2f, 1e-6);

  CStone grown;
  EXPECT_EQ(EffectScale(&grown, 0.5f), 1.0f);  // at least 1
  CSpellEffect e = {};
  // Kind 30 shrinks: at strength 100 EffectScale divides by 1.5 (30 to 20), while EffectScaleSmall
  // divides by 1.3 (26 to 20).
  e.kind = 30;
  e.strength = 100;
  grown.m_Effects.push_back(e);
  EXPECT_NEAR(EffectScale(&grown, 30), 20.0f, 1e-4);
  EXPECT_NEAR(EffectScaleSmall(&grown, 26), 20.0f, 1e-4);
  EXPECT_EQ(EffectScale(nullptr, 30), 30.0f);
  EXPECT_EQ(DamageScaling(nullptr, 0), 1.0f);

  const DamageVector v = {9, {1, 5, -2, 0, 3, 4, 2}};
  const DamageVector w = {0, {2, 1, -5, 0, 0, 9, 2}};
  EXPECT_EQ(v.Largest(), 5);
  // Only types where v is above w count, each on its own: 5 - 1, -2 - -5 and 3 - 0 make 10.
  // Negative differences do not reduce the sum, and the leading 9 is not one of the types.
  EXPECT_EQ(v.Excess(w), 4 + 3 + 3);
}

// A fixture record's summary, field by field.
TEST(UnitParamsTest, SummaryBytes) {
  // The inputs are chosen so that rounding, truncating, capping and cutting to the low byte give
  // different results. Speed is capped, so 306 becomes 255, but dexterity is not, so 300 becomes
  // 44.
  SUnitParams p = HumanRecord();
  p.experience = 100.5f;  // halves to even
  p.experienceSpent = 20;
  p.experiencePool = -0.5f;
  p.strength = 254.6f;
  p.dexterity = 300;  // rounded, not capped: low byte
  p.intelligence = 25.5f;
  p.legsMatter = 0x101;
  // Mode factors are scaled by 127.5, so 2 just fills the byte, 3 would be 382.5 and 0.5 gives
  // 63.75.
  p.modeFactor[0] = 2;  // 255
  p.modeFactor[1] = 3;  // capped at 255
  p.modeFactor[2] = 0.5f;
  p.speed = 12;  // 306: capped
  p.rate = 17.4f;
  p.carryLimit = 1000000;  // low 16 bits of 1000000: 16960
  p.naturalAttack[4] = 2.5f;
  p.naturalDamageMin = 3.9f;  // truncated
  p.naturalDamageRange = 300.7f;
  p.naturalAttackKind = 0x108;
  p.senseA[0].current = 12.5f;
  p.senseB[5].current = 3.5f;
  p.parts[2].crippleMask = 0x1FF;
  // The layers are added before rounding: 1.25 + 2.5 + 0.5 = 4.25 gives 4, while rounding each one
  // first would give 1 + 2 + 0 = 3.
  p.parts[2].layer[0].protection[1] = 1.25f;
  p.parts[2].layer[1].protection[1] = 2.5f;
  p.parts[2].layer[2].protection[1] = 0.5f;  // 4.25 whatever the states
  p.parts[2].hitPoints = -70000;
  p.combatSkill[2] = 9;
  p.skill[7] = 8;
  p.perkLevel[35] = 3;
  p.flags = 0x10F;
  SUnitInfo info;
  // The 0xEE fill shows what BuildInfo writes: the zero fields must be cleared, while lastBlowKind
  // keeps the fill and has to be set by the caller.
  std::memset(&info, 0xEE, sizeof info);
  p.BuildInfo(nullptr, info);
  EXPECT_EQ(info.zero[0], 0);
  EXPECT_EQ(info.experience, 100);
  EXPECT_EQ(info.freeExperience, 80);
  EXPECT_EQ(info.strength, 255);
  EXPECT_EQ(info.dexterity, 300 & 0xFF);
  EXPECT_EQ(info.intelligence, 26);
  EXPECT_EQ(info.legsMatter, 1);
  EXPECT_EQ(info.modeFactor[0], 255);
  EXPECT_EQ(info.modeFactor[1], 255);
  EXPECT_EQ(info.modeFactor[2], 64);  // 63.75
  EXPECT_EQ(info.speed, 255);
  EXPECT_EQ(info.rate, 17);
  EXPECT_EQ(info.carryLimit, 16960);
  EXPECT_EQ(info.naturalAttack[4], 2);
  EXPECT_EQ(info.naturalAttack[2], 1);
  EXPECT_EQ(info.naturalDamageMin, 3);
  EXPECT_EQ(info.naturalDamageRange, 300 & 0xFF);
  EXPECT_EQ(info.naturalAttackKind, 8);
  EXPECT_EQ(info.lastBlowKind, int16_t(0xEEEE));  // not the builder's
  EXPECT_EQ(info.senseA[0], 12);
  EXPECT_EQ(info.senseB[5], 4);
  EXPECT_EQ(info.zero2[1], 0);
  const SUnitPartInfo& hand = info.parts[2];
  EXPECT_EQ(hand.kind, 2);
  EXPECT_EQ(hand.crippleMask, 0xFF);
  EXPECT_EQ(hand.zero, 0);
  EXPECT_EQ(hand.protection[1], 4);
  EXPECT_EQ(hand.state, 3);
  EXPECT_EQ(hand.hitPoints, int16_t(-70000 & 0xFFFF));
  EXPECT_EQ(hand.maxHitPoints, 15);
  EXPECT_EQ(info.combatSkill[2], 9);
  EXPECT_EQ(info.skill[7], 8);
  EXPECT_EQ(info.perkLevel[35], 3);
  EXPECT_EQ(info.flags, 0x0F);
  // The same bytes at their offsets.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&info);
  // Other readers may rely on offsets, so they are checked apart from the field names. The carry
  // limit lies low byte first at 22, and the parts start at 48 with 28 bytes each, which puts the
  // kind of part 2 at 104.
  EXPECT_EQ(bytes[22] | bytes[23] << 8, 16960);
  EXPECT_EQ(bytes[48 + 2 * 28], 2);
  EXPECT_EQ(bytes[263], 0x0F);

  info.Reset();
  EXPECT_EQ(info.lastBlowKind, 7);
  EXPECT_EQ(info.parts[5].kind, 4);
  EXPECT_EQ(info.experience, 0);
}

TEST(UnitParamsTest, SummaryReads) {
  CPerkFixture perks;
  CDifficultyScope scope(2);
  g_AISettings.absorption[2] = 0.5f;
  SUnitInfo info;
  info.Reset();
  info.strength = 30;
  info.dexterity = 20;
  info.intelligence = 50;
  info.skill[0] = 10;
  info.skill[1] = 11;
  info.perkLevel[2] = 1;
  CItemFixture itemRecords;
  CItemWeapon axe;
  MakeWeapon(axe, 1);  // skill bonuses 2 and 3
  EXPECT_EQ(info.GetSkill(0, nullptr), 15.0f);
  EXPECT_EQ(info.GetSkill(1, &axe), 6.0f + 3);
  // Perk, weapon bonus and attribute-adjusted skill are added: 10 + 2 + 15 = 27. Class 6 has no
  // perk here and uses the second bonus and skill: 3 + 6 = 9. Class 9 gives 0 even with a weapon
  // in hand.
  EXPECT_EQ(info.GetWeaponSkill(2, &axe), 10 + 2 + 15.0f);
  EXPECT_EQ(info.GetWeaponSkill(6, &axe), 0 + 3 + 6.0f);
  EXPECT_EQ(info.GetWeaponSkill(8, &axe), 15 + 2.0f);
  EXPECT_EQ(info.GetWeaponSkill(9, &axe), 0.0f);
  EXPECT_EQ(info.IntelligenceRatio(), 0.5f);
  info.senseA[0] = 20;
  info.senseA[1] = 50;
  // senseA[1] is a percentage of senseA[0]: the range runs in a straight line from 20 at 0 to 50 %
  // of it, 10, at 1.
  EXPECT_EQ(info.SightRange(0), 20.0f);
  EXPECT_EQ(info.SightRange(1), 10.0f);
  EXPECT_NEAR(info.SightRange(0.5f), 15.0f, 1e-5);

  // Protection shown: parts above state 1 weighed by kind, then the block's armour.
  SMapObjectStats stats{};
  stats.armour[0] = 4;
  info.parts[0].kind = 1;  // 30
  info.parts[0].state = 3;
  info.parts[0].protection[0] = 10;
  info.parts[1].kind = 5;  // 35
  info.parts[1].state = 2;
  info.parts[1].protection[0] = 20;
  info.parts[2].kind = 0;
  info.parts[2].state = 1;  // crippled: not counted
  info.parts[2].protection[0] = 90;
  float out[kDamageTypes];
  info.ProtectionDisplay(stats, out, true);
  // The sum is divided by the weights of the counted parts only: (300 + 700) / 65 is about 15.4,
  // and the armour of 4 is added whole. With false, the armour is multiplied by the absorption set
  // for difficulty 2: 4 x 0.5 = 2.
  EXPECT_NEAR(out[0], (30 * 10 + 35 * 20) / 65.0f + 4, 1e-4);
  EXPECT_EQ(out[1], 0.0f);
  info.ProtectionDisplay(stats, out, false);  // the armour only, absorbed
  EXPECT_EQ(out[0], 2.0f);
}

}  // namespace
