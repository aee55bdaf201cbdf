// Blows, wear, healing, regeneration, experience and raising on the unit
// parameter record.
#include <gtest/gtest.h>

#include <cmath>

#include "objects/UnitClient.h"
#include "foundation/MemorySave.h"
#include "objects/StaticObjects.h"
#include "objects/UnitParams.h"
#include "tests/objects/UnitRulesTestUtil.h"

namespace {

// Builds a blow whose whole damage is of one type. Init leaves backstabPower at 0, which would
// mark the unit as backstabbed, so it is set to 1, the value that neither multiplies nor marks.
SAttackInfo Blow(int part, float total, int type = 0) {
  SAttackInfo a;
  a.Init();
  for (float& share : a.damageShare) share = 0;
  a.damageShare[type] = 1;
  a.damage = total;
  a.bodyPart = part;
  a.backstabPower = 1;
  return a;
}

// The record p under test stands apart from the unit: each call gets f.unit for its items, player
// and server half, and f.Derived() for the object's totals. Both totals start at 30, the maximum
// that CurrentHitPoints(30) is asked about later. The fixture f makes a named unit, which the
// layer and armour rules require.
class UnitDamageTest : public ::testing::Test {
 protected:
  UnitDamageTest() : scope(0) {
    p = HumanRecord();
    f.Derived().maxHitPoints = 30;
    f.Derived().hitPoints = 30;
  }
  CPerkFixture perks;
  CDifficultyScope scope;
  CItemFixture itemRecords;
  CItemWeapon sword, mail;
  CItemArmor helmet, greaves;  // before the units that hold them
  SUnitFixture f{true};
  SUnitParams p;
  CLogCapture log;
};

TEST_F(UnitDamageTest, RefusedRecordsAndFullyStoppedBlows) {
  for (int part : {7, 8, -1, -100}) EXPECT_EQ(p.TakeAttack(&f.unit, f.Derived(), Blow(part, 10), nullptr), 0) << part;
  // A bad body part is refused before any mark is set.
  EXPECT_EQ(p.flags, 0u);
  // A total of 0: nothing, but the head and electrical marks are set first.
  EXPECT_EQ(p.TakeAttack(&f.unit, f.Derived(), Blow(0, 0, 5), nullptr), 0);
  EXPECT_EQ(p.flags, kUnitHeadStruck | kUnitElectricalHit);
  // Stopped by the object's protection: no part is touched, the weapon wears
  // by what was stopped.
  sword.m_Durability = sword.m_MaxDurability = 100;
  // Protection 50 exceeds the blow's 10, so all 10 is stopped, and the sword goes from 100 to 90.
  f.Derived().protection[0].current = 50;
  EXPECT_EQ(p.TakeAttack(&f.unit, f.Derived(), Blow(1, 10), &sword), 0);
  EXPECT_EQ(p.parts[1].hitPoints, 30.0f);
  EXPECT_EQ(sword.m_Durability, 90.0f);
  // Units without a player take the difficulty's absorption.
  g_AISettings.absorption[0] = 0.1f;
  // Only 50 x 0.1 = 5 of the protection counts now, so 5 of the 10 passes and the body falls from
  // 30 to 25.
  EXPECT_EQ(p.TakeAttack(&f.unit, f.Derived(), Blow(1, 10), nullptr), 1);
  EXPECT_NEAR(p.parts[1].hitPoints, 25.0f, 1e-4);
  f.unit.player = &f.player;
  EXPECT_EQ(p.TakeAttack(&f.unit, f.Derived(), Blow(1, 10), nullptr), 0);  // absorption 1 for a player's unit
}

// Each row is one type-0 blow on a fresh record. With cripple mask 1, a part brought to 0 is
// crippled at once and set to -5 x its maximum, as 15 - 15 gives -75 for a maximum of 15; with
// mask 0 it only goes down and stays at 0. A part already down keeps losing points: -112 - 1
// passes the limit of -112.5 and is held there as crippled, while -112.25 has not reached it. With
// 0.1 left the part stays intact whatever its mask.
TEST_F(UnitDamageTest, CrippleDownAndTheTrace) {
  struct SCase {
    int part;
    uint32_t mask;
    float before, total;
    int32_t state;
    float after;
    std::vector<int32_t> events;
    const char* trace;
  } cases[] = {
      {2, 1, 15, 15, kPartCrippled, -75, {kEventHandCrippled}, "impaling passed damage = 15 HL was crippled"},
      {2, 0, 15, 15, kPartDown, 0, {}, "impaling passed damage = 15 HL is dead"},
      {4, 0, -112, 1, kPartCrippled, -112.5f, {kEventLegCrippled}, "HL was crippled"},  // beyond -5 x maximum
      {4, 0, -112, 0.25f, kPartDown, -112.25f, {}, "HL is dead"},
      {0, 1, 15, 14.9f, kPartIntact, 0.1f, {}, "impaling passed damage = 14.9\n"},
      {1, 1, 30, 30, kPartCrippled, -150, {}, "crippled"},  // the body sends no event
  };
  for (const SCase& c : cases) {
    SUnitParams q = HumanRecord();
    q.parts[c.part].crippleMask = c.mask;
    q.parts[c.part].hitPoints = c.before;
    // Points below 0 belong to a part that is already down, so the state has to match before the
    // blow.
    if (c.before < 0) q.parts[c.part].state = kPartDown;
    f.server.sentEvents.clear();
    CLogCapture trace;
    EXPECT_EQ(q.TakeAttack(&f.unit, f.Derived(), Blow(c.part, c.total), nullptr), 1);
    EXPECT_EQ(q.parts[c.part].state, c.state) << c.part << " " << c.total;
    EXPECT_NEAR(q.parts[c.part].hitPoints, c.after, 1e-4);
    EXPECT_EQ(f.server.sentEvents, c.events);
    EXPECT_NE(trace.Text().find(c.trace), std::string::npos) << trace.Text();
    // The object's hit points are worked out again from the parts after each blow.
    EXPECT_NEAR(f.Derived().hitPoints, q.CurrentHitPoints(30), 1e-4);
  }
  // A crippled part takes no more and sends nothing again.
  SUnitParams q = HumanRecord();
  q.parts[2].crippleMask = 1;
  q.TakeAttack(&f.unit, f.Derived(), Blow(2, 20), nullptr);
  f.server.sentEvents.clear();
  EXPECT_EQ(q.TakeAttack(&f.unit, f.Derived(), Blow(2, 20), nullptr), 0);
  EXPECT_TRUE(f.server.sentEvents.empty());
  // Events only through a unit server half.
  CUnitClientSpecific other;
  // A client half takes the place of the server half: the part is still crippled, but no event is
  // sent.
  f.unit.SetHalf(&other);
  SUnitParams r = HumanRecord();
  r.parts[3].crippleMask = 1;
  r.TakeAttack(&f.unit, f.Derived(), Blow(3, 20), nullptr);
  EXPECT_EQ(r.parts[3].state, kPartCrippled);
  EXPECT_TRUE(f.server.sentEvents.empty());
  // The local half ends with this test while f.unit lives on, so the server half must be put back.
  f.unit.SetHalf(&f.server);
}

// The mark follows from a power other than 1, not from extra damage. Power 0 deals the plain 4 (30
// to 26), power 2.5 deals 4 x 2.5 = 10 (26 to 16), and both mark the unit. The flags are cleared
// between blows so that each check sees its own blow.
TEST_F(UnitDamageTest, PowerAndTheBackstabMark) {
  SAttackInfo a = Blow(1, 4);
  a.backstabPower = 0;  // the value after Init: no multiplication, but the mark
  p.TakeAttack(&f.unit, f.Derived(), a, nullptr);
  EXPECT_EQ(p.parts[1].hitPoints, 26.0f);
  EXPECT_EQ(p.flags & kUnitBackstabbed, kUnitBackstabbed);
  p.flags = 0;
  a.backstabPower = 2.5f;
  p.TakeAttack(&f.unit, f.Derived(), a, nullptr);
  EXPECT_EQ(p.parts[1].hitPoints, 16.0f);
  EXPECT_EQ(p.flags & kUnitBackstabbed, kUnitBackstabbed);
  p.flags = 0;
  a.backstabPower = 1;
  p.TakeAttack(&f.unit, f.Derived(), a, nullptr);
  EXPECT_EQ(p.flags, 0u);
}

// The layers are passed from the highest index down, and each takes its protection times the
// blow's factor. Layer 2 leaves 10 - 2 = 8, layer 1 is skipped for its state, and layer 0 leaves 8
// - 1.5 = 6.5.
TEST_F(UnitDamageTest, LayersOfNamedUnitsAbsorbAndWearTheirItems) {
  MakeArmour(helmet, 0);
  helmet.m_Durability = helmet.m_MaxDurability = 100;
  f.unit.equipment[0] = &helmet;
  p.parts[0].layer[2].state = 3;
  p.parts[0].layer[2].protection[1] = 4;
  p.parts[0].layer[1].state = 1;  // below 2: does not count
  p.parts[0].layer[1].protection[1] = 100;
  p.parts[0].layer[0].state = 2;
  p.parts[0].layer[0].protection[1] = 3;
  sword.m_Durability = sword.m_MaxDurability = 100;
  SAttackInfo a = Blow(0, 10, 1);
  a.factor = 0.5f;
  EXPECT_EQ(p.TakeAttack(&f.unit, f.Derived(), a, &sword), 1);
  // 10 - 0.5 x 4 - 0.5 x 3 = 6.5 passes; the helmet wears by what passed it.
  EXPECT_NEAR(p.parts[0].hitPoints, 15 - 6.5f, 1e-5);
  // The helmet belongs to layer 2, so it wears by the 8 left after that layer and not by the final
  // 6.5.
  EXPECT_NEAR(helmet.m_Durability, 100 - 8.0f, 1e-5);
  // The weapon wears by what the layers stopped: 2 + 1.5 = 3.5.
  EXPECT_NEAR(sword.m_Durability, 100 - 3.5f, 1e-5);
  // Without a named key the layers take nothing.
  SUnitFixture unnamed(false);
  // The copy keeps the same layers, so the missing named key is the only reason the full 10 now
  // gets through: 15 - 10 = 5.
  SUnitParams q = p;
  q.parts[0].hitPoints = 15;
  unnamed.Derived().maxHitPoints = 30;
  q.TakeAttack(&unnamed.unit, unnamed.Derived(), a, nullptr);
  EXPECT_NEAR(q.parts[0].hitPoints, 5.0f, 1e-5);
}

TEST_F(UnitDamageTest, WholeBodyBlowsSpreadByMaxima) {
  SAttackInfo a = Blow(kWholeBody, 12);
  EXPECT_EQ(p.TakeAttack(&f.unit, f.Derived(), a, nullptr), 1);
  // ratio = 12 / (1 x 30): each part loses 0.4 of its maximum.
  for (const SUnitBodyPart& part : p.parts) EXPECT_NEAR(part.hitPoints, part.maxHitPoints * 0.6f, 1e-4);
  EXPECT_NEAR(f.Derived().hitPoints, 30 * 0.6f, 1e-4);
  // Parts down or crippled leave the share sum 0: nothing divides by it.
  SUnitParams q = HumanRecord();
  // Such parts are left out of the sum of shares, which would otherwise be a divisor of 0 and turn
  // the hit points into NaN.
  for (SUnitBodyPart& part : q.parts) part.state = kPartCrippled;
  EXPECT_EQ(q.TakeAttack(&f.unit, f.Derived(), a, nullptr), 0);
  for (const SUnitBodyPart& part : q.parts) EXPECT_FALSE(std::isnan(part.hitPoints));
}

// The blow lands on part 1 and names no weapon, so the sword and greaves leave because of their
// low durability and not because they were struck. The mail, at 5, stays.
TEST_F(UnitDamageTest, BrokenItemsLeaveAUnitWithAPlayer) {
  f.unit.player = &f.player;
  sword.m_Kind = kItemKindWeapon;
  sword.m_Durability = 0.2f;
  greaves.m_Durability = 0.4f;
  mail.m_Durability = 5;
  f.unit.weapons[1] = &sword;
  f.unit.weapons[2] = &mail;
  f.unit.equipment[2] = &greaves;
  f.unit.activeWeapon = 2;
  p.TakeAttack(&f.unit, f.Derived(), Blow(1, 1), nullptr);
  // Removing the sword closes the gap: the mail slides from slot 2 to slot 1. The active index 2
  // would then point at an empty slot, so it becomes -1.
  EXPECT_EQ(f.unit.weapons[1].Get(), &mail);  // moved down
  EXPECT_EQ(f.unit.weapons[2].Get(), nullptr);
  EXPECT_EQ(f.unit.equipment[2].Get(), nullptr);
  EXPECT_EQ(f.unit.activeWeapon, -1);
  // The player holds them now.
  ASSERT_EQ(f.player.items.size(), 2u);
  // The equipment is handed over before the weapons, hence the greaves come first.
  EXPECT_EQ(f.player.items[0].Get(), &greaves);
  EXPECT_EQ(f.player.items[1].Get(), &sword);
  // The player's list holds the only reference left, so the unit has really let go of the sword.
  EXPECT_EQ(sword.GetRefCount(), 1);
  f.player.items.clear();
}

// Wear is divided by the item's hardness, here 2. The worn event is sent when the durability first
// falls below 30 of 100, and a later wear below that mark stays silent. The broken event has no
// such memory: it comes with each wear that finds or leaves the item used up.
TEST_F(UnitDamageTest, WearSendsWornOnceAndBrokenEveryTime) {
  CItemArmor armour;
  armour.m_MaxDurability = 100;
  armour.m_Durability = 40;
  armour.m_SpellCapacity = 2;  // its hardness
  std::vector<int32_t> expected;
  // 22 / 2 = 11, so 40 becomes 29.
  WearItem(&armour, &f.unit, 22, kEventArmourBroke, kEventArmourWorn);  // 40 -> 29: below 30
  EXPECT_EQ(armour.m_Durability, 29.0f);
  expected.push_back(kEventArmourWorn);
  EXPECT_EQ(f.server.sentEvents, expected);
  // 18 / 2 = 9, so 29 becomes 20, which was already below the mark.
  WearItem(&armour, &f.unit, 18, kEventArmourBroke, kEventArmourWorn);  // 20: nothing
  EXPECT_EQ(f.server.sentEvents, expected);
  WearItem(&armour, &f.unit, 0, kEventArmourBroke, kEventArmourWorn);   // nothing to wear
  WearItem(&armour, nullptr, 50, kEventArmourBroke, kEventArmourWorn);  // no unit
  WearItem(nullptr, &f.unit, 50, kEventArmourBroke, kEventArmourWorn);  // no item
  EXPECT_EQ(armour.m_Durability, 20.0f);
  for (int blow = 0; blow < 2; ++blow) {
    WearItem(&armour, &f.unit, 50, kEventArmourBroke, kEventArmourWorn);
    expected.push_back(kEventArmourBroke);
  }
  EXPECT_EQ(f.server.sentEvents, expected);
  // With hardness 0 the wear is taken whole, 10 - 4 = 6, instead of being divided by 0.
  armour.m_SpellCapacity = 0;
  armour.m_Durability = 10;
  armour.Wear(4);
  EXPECT_EQ(armour.m_Durability, 6.0f);
}

// Each row names a body part, a layer and the equipment slots that must wear. One pair can wear
// two items, as part 2 with layer 1 does, and some pairs wear none, among them layer 0 of the body
// and part 6.
TEST_F(UnitDamageTest, ArmourWearBySlotTable) {
  struct SCase {
    int part, layer;
    std::vector<int> slots;
  } cases[] = {
      {0, 2, {0}}, {0, 1, {}},     {1, 1, {3}}, {1, 2, {1}}, {2, 1, {3, 6}},
      {3, 2, {1}}, {4, 1, {4, 5}}, {5, 2, {2}}, {1, 0, {}},  {6, 1, {}},
  };
  // The vector gets its full size at once, because the equipment slots keep pointers to its
  // elements and growth would move them.
  std::vector<CItemArmor> items(7);
  for (int slot = 0; slot < 7; ++slot) {
    items[size_t(slot)].m_Durability = items[size_t(slot)].m_MaxDurability = 100;
    f.unit.equipment[size_t(slot)] = &items[size_t(slot)];
  }
  for (const SCase& c : cases) {
    // Durability is restored for each row, so a loss of 1 can only come from the pair being tried.
    for (CItemArmor& item : items) item.m_Durability = 100;
    p.WearArmour(&f.unit, c.part, c.layer, 1);
    for (int slot = 0; slot < 7; ++slot) {
      const bool worn = std::find(c.slots.begin(), c.slots.end(), slot) != c.slots.end();
      EXPECT_EQ(items[size_t(slot)].m_Durability, worn ? 99.0f : 100.0f) << c.part << "/" << c.layer << " " << slot;
    }
  }
  SUnitFixture unnamed(false);
  unnamed.unit.equipment[0] = &items[0];
  items[0].m_Durability = 100;
  p.WearArmour(&unnamed.unit, 0, 2, 1);
  EXPECT_EQ(items[0].m_Durability, 100.0f);
  // The items end with this test but f.unit does not, so its slots must let go of them first.
  for (CItemPtr& slot : f.unit.equipment) slot.Release();
  unnamed.unit.equipment[0].Release();
}

// Healing is shared among the wounded parts that are not crippled, each gaining the same fraction
// of its own maximum. The body, the arm in slot 2 and the crippled slot 3 start in different
// states to show who takes part.
TEST_F(UnitDamageTest, HealingAndRestoring) {
  p.parts[1].hitPoints = 0;
  p.parts[1].state = kPartDown;
  p.parts[2].hitPoints = 5;
  p.parts[3].state = kPartCrippled;
  p.parts[3].hitPoints = -75;
  p.Heal(30, 0.001f);  // too little
  EXPECT_EQ(p.parts[1].hitPoints, 0.0f);
  // d = 0.4 + 0.1; e = 3 / (0.5 x 30) = 0.2 of each maximum.
  p.Heal(30, 3);
  EXPECT_NEAR(p.parts[1].hitPoints, 6.0f, 1e-5);
  // A part that was down is intact again as soon as healing lifts it above 0.
  EXPECT_EQ(p.parts[1].state, kPartIntact);
  EXPECT_NEAR(p.parts[2].hitPoints, 8.0f, 1e-5);
  EXPECT_EQ(p.parts[3].hitPoints, -75.0f);  // crippled parts do not heal
  p.Heal(30, 1000);
  EXPECT_EQ(p.parts[1].hitPoints, 30.0f);  // capped
  p.parts[1].hitPoints = 0;
  SMapObjectParams object{};
  object.maxHitPoints = 30;
  // HealObject heals the parts and then writes the resulting total into the object given to it.
  p.HealObject(object, 6);
  EXPECT_NEAR(object.hitPoints, p.CurrentHitPoints(30), 1e-5);
  p.parts[0].hitPoints = 1;
  p.parts[0].state = kPartDown;
  // Filling the points and clearing the states are separate steps. After this call part 0 has its
  // full 15 but is still down, and part 3 is still crippled; ResetBodyPartStates is what makes
  // them intact.
  p.RestoreBodyParts();
  EXPECT_EQ(p.parts[0].hitPoints, 15.0f);
  EXPECT_EQ(p.parts[0].state, kPartDown);
  EXPECT_EQ(p.parts[3].state, kPartCrippled);
  p.ResetBodyPartStates();
  EXPECT_EQ(p.parts[3].state, kPartIntact);
  EXPECT_EQ(p.parts[3].hitPoints, 15.0f);
}

// Steps only count until the fifteenth, which gives back a fraction of the maxima at once. Mana
// gains 20 x 0.1 = 2, and hit points gain 30 x 0.1 = 3. The body is the only wounded part, with a
// share of 0.4 of the total, so its own points rise by 3 / 0.4 = 7.5.
TEST_F(UnitDamageTest, RegenerationActsOnEveryFifteenthStep) {
  SMapObjectParams& o = f.Derived();
  o.regenTicks = 0;
  o.maxMana = 20;
  o.mana = 10;
  o.manaRegen = 0.1f;
  o.hitPointRegen = 0.1f;
  p.parts[1].hitPoints = 0;
  o.hitPoints = p.CurrentHitPoints(30);
  int acted = -1;
  for (int step = 1; step <= 15; ++step)
    if (p.Regenerate(o, &f.unit, false)) {
      acted = step;
      break;
    }
  EXPECT_EQ(acted, 15);
  EXPECT_NEAR(o.mana, 12.0f, 1e-5);
  EXPECT_NEAR(p.parts[1].hitPoints, 3.0f / 0.4f, 1e-4);  // 3 points over the body's share
  EXPECT_NEAR(o.hitPoints, p.CurrentHitPoints(30), 1e-5);
  // A negative counter acts at once; perks and effect 31 raise the rates;
  // without mana the mana stays.
  o.regenTicks = -5;
  // Perk 19 raises the mana rate and perk 18 the hit point rate, each by 0.1 per level, so level 2
  // gives the factor 1.2.
  p.perkLevel[19] = 1;
  p.perkLevel[18] = 2;
  CSpellEffect regen = {};
  regen.kind = 31;
  regen.strength = 2;
  f.unit.m_Effects.push_back(regen);
  const float before = p.parts[1].hitPoints;
  EXPECT_TRUE(p.Regenerate(o, &f.unit, true));
  EXPECT_NEAR(o.mana, 12.0f, 1e-5);
  // The body gains 0.1 x 1.2 x 2 x 30 / 0.4 = 18, the 2 being the effect's strength. From 7.5 that
  // makes 25.5, below the maximum of 30, so no cap hides the rate.
  EXPECT_NEAR(p.parts[1].hitPoints - before, 0.1f * 1.2f * 2 * 30 / 0.4f, 1e-3);
  o.regenTicks = -1;
  o.mana = 0;
  // A null unit is accepted; there are then no spell effects to look through.
  EXPECT_TRUE(p.Regenerate(o, nullptr, false));
  EXPECT_NEAR(o.mana, 20 * 0.1f * 1.1f, 1e-5);
  // Nothing to regain: the step acts but changes nothing.
  o.regenTicks = 14;
  o.mana = o.maxMana;
  o.hitPoints = o.maxHitPoints = 30;
  // The fifteenth step is reached, yet the result is false, because true means that something was
  // regained.
  EXPECT_FALSE(p.Regenerate(o, nullptr, false));
}

// The record starts with 50 experience, and at intelligence 25 a gain is taken as it is. Each
// point above 25 multiplies it by 1.04, so intelligence 30 gives the fifth power.
TEST_F(UnitDamageTest, Experience) {
  p.AddExperience(10);
  EXPECT_EQ(p.experience, 60.0f);
  p.intelligence = 30;
  p.AddExperience(10);
  EXPECT_NEAR(p.experience, 60 + 10 * std::pow(1.04f, 5.0f), 1e-4);
  // A negative pool swallows later gains.
  p.experience = 100;
  // The pool goes to -15. The gain of 10 only brings it to -5, and of the next 8 the first 5 clear
  // it and 3 reach the experience.
  p.ConsumeExperience(15);
  p.AddExperienceRaw(10);
  EXPECT_EQ(p.experience, 100.0f);
  EXPECT_EQ(p.experiencePool, -5.0f);
  p.AddExperienceRaw(8);
  EXPECT_EQ(p.experience, 103.0f);
  EXPECT_EQ(p.experiencePool, 0.0f);
  // Gains reach the maxima only through a map-object server half.
  p.intelligence = 25;
  EXPECT_TRUE(p.GainExperience(&f.unit, 100));
  EXPECT_NEAR(f.Derived().maxHitPoints, p.MaxHitPoints(), 1e-4);
  EXPECT_NEAR(f.Derived().maxMana, p.MaxMana(), 1e-4);
  CUnit bare;
  // The refusal comes before anything is added: the 203 below is 103 + 100 from the earlier call
  // alone.
  EXPECT_FALSE(p.GainExperience(&bare, 100));
  EXPECT_EQ(p.experience, 203.0f);
  CMapObjectClientSpecific client;
  bare.SetHalf(&client);
  EXPECT_FALSE(p.RaiseStrength(1, &bare));
  EXPECT_FALSE(p.RaiseSkill(0, 1, &bare));
  // The client half is declared after the unit and so ends first; the unit must not keep a pointer
  // to it.
  bare.SetHalf(static_cast<CMapObjectSpecific*>(nullptr));
}

// Costs add up over the steps from the old value to the new one. Raising skill 2 from 10 to 11
// costs 12, and with an empty pool that 12 is added to both the earned and the spent experience,
// so 50 becomes 62 and the free amount does not change.
TEST_F(UnitDamageTest, SkillCostsAndRaising) {
  EXPECT_EQ(SkillCost(0, 1), 4);
  EXPECT_EQ(SkillCost(10, 11), 12);
  EXPECT_EQ(SkillCost(0, 10), 79);
  p.skill[2] = 10;
  const float free = p.experience - p.experienceSpent;
  EXPECT_TRUE(p.RaiseSkill(2, 1, &f.unit));
  EXPECT_EQ(p.skill[2], 11);
  // Paid from an empty pool: earned and spent at once.
  EXPECT_EQ(p.experience, 62.0f);
  EXPECT_EQ(p.experienceSpent, 12.0f);
  EXPECT_EQ(p.experience - p.experienceSpent, free);
  EXPECT_NEAR(f.Derived().maxHitPoints, p.MaxHitPoints(), 1e-4);
  // A pool that covers the cost keeps the experience.
  p.experiencePool = 100;
  EXPECT_TRUE(p.RaiseCombatSkill(1, 2, &f.unit));
  EXPECT_EQ(p.combatSkill[1], 2);
  EXPECT_EQ(p.experience, 62.0f + 100 + SkillCost(0, 2));
  // 255 + 2 = 257, which a byte keeps as 1.
  p.combatSkill[0] = 255;  // the byte wraps
  p.RaiseCombatSkill(0, 2, &f.unit);
  EXPECT_EQ(p.combatSkill[0], 1);
  // Skill 8 and combat skill 3 lie past the last index and are refused.
  EXPECT_FALSE(p.RaiseSkill(8, 1, &f.unit));
  EXPECT_FALSE(p.RaiseCombatSkill(3, 1, &f.unit));

  f.unit.m_BaseVisual[0] = 0.5f;
  f.unit.m_Visual[1] = 0.1f;
  f.unit.m_BaseVisual[1] = 0.3f;
  // Pending changes are flushed first, so the mask checked below shows what RaiseStrength itself
  // reported.
  f.unit.FlushUpdate();
  EXPECT_TRUE(p.RaiseStrength(5, &f.unit));
  EXPECT_EQ(p.strength, 30.0f);
  // Each point of strength adds 0.04 to the base visual: 0.5 + 5 x 0.04 = 0.7.
  EXPECT_NEAR(f.unit.m_BaseVisual[0], 0.7f, 1e-6);
  EXPECT_EQ(f.unit.GetChangeMask() & 0x12, 0x12);  // channels 1 and 4
  EXPECT_NEAR(f.Derived().maxHitPoints, p.MaxHitPoints(), 1e-3);
  EXPECT_TRUE(p.RaiseDexterity(5, &f.unit));
  EXPECT_EQ(p.dexterity, 30.0f);
  // Five points of dexterity take 0.2 away: the base value goes from 0.3 to 0.1, while the current
  // 0.1 would turn negative and is held at 0.
  EXPECT_EQ(f.unit.m_Visual[1], 0.0f);  // not below 0
  EXPECT_NEAR(f.unit.m_BaseVisual[1], 0.1f, 1e-6);
  EXPECT_TRUE(p.RaiseIntelligence(2, &f.unit));
  EXPECT_EQ(p.intelligence, 27.0f);
}

}  // namespace
