/*
 * Checks how the records of the unit database become live units. BuilderDatabase supplies values
 * that show which record field reaches which parameter, and BuildParams is tested on it without a
 * world. The later tests make units through the object manager of a test world, then apply a
 * prototype or create its kit. A CUnitDatabaseScope puts a database in place, and a nested one
 * supplies another for part of a test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "objects/UnitClient.h"
#include "foundation/FatalError.h"
#include "objects/MapObjectHalves.h"
#include "objects/MapObjectManager.h"
#include "objects/PerkDatabase.h"
#include "objects/StaticObjects.h"
#include "objects/UnitServer.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "tests/objects/MapObjectRoundTrip.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"

namespace {

// A prototype "Orc" of kind "brute" with a value of its own in every field
// the builder reads, a character "Hero" with stats, and a "Headless" kind
// whose head weighs nothing.
CUnitDatabase BuilderDatabase() {
  CUnitDatabase db;
  SUnitPartType leg;
  leg.name = "leg";
  leg.partKind = 3;
  leg.crippleMask = 0x5;
  db.partTypes = {leg};

  SUnitKind brute;
  brute.name = "brute";
  brute.typeCode = 52;
  brute.hitPointRegen = 0.02f;
  brute.manaRegen = 0.03f;
  brute.afterLegs = 77;
  brute.viewAngle = 120;
  for (int i = 0; i < 4; ++i) brute.modeFactor[i] = 0.1f * float(i + 1);
  brute.legsMatter = 1;
  // The upper halves, 1 and 2, must fall away: zoneValueA takes the low 16 bits of this word, 5,
  // and zoneValueB and zoneValueC both end as the 6 of the next.
  brute.layerWord = 0x10005;
  brute.layerWord2 = 0x20006;
  brute.damageShare[1] = 0.75f;
  brute.protection[4] = 2.0f;
  brute.figureOffset = 0.25f;
  for (int i = 0; i < 6; ++i) {
    brute.bodyParts[i].partTypeName = "leg";
    brute.bodyParts[i].weight = 0.5f + float(i);
    brute.bodyParts[i].share = 0.125f;
  }
  // Copied only after brute is complete, so the head's weight is the one value the builder sees
  // differently.
  SUnitKind headless = brute;
  headless.name = "headless";
  headless.bodyParts[0].weight = 0;
  db.kinds = {brute, headless};

  SUnitPrototype orc;
  orc.name = "Orc";
  orc.kindName = "brute";
  orc.visual[0] = 0.25f;
  orc.visual[1] = 0.5f;
  orc.visual[2] = 0.75f;
  orc.firstPool = 90;
  orc.secondPool = 30;
  // Multiplies the protection of the kind: 2.0 x 1.5 = 3.0, expected in both base and current.
  orc.protectionFactor = 1.5f;
  orc.speed = 0.4f;
  orc.afterDamage = 123;
  for (int i = 0; i < 5; ++i) orc.naturalAttack[i] = float(10 + i);
  orc.naturalDamageMin = 3;
  orc.naturalDamageRange = 4;
  orc.naturalAttackKind = 2;
  // Without a character, the 7 goes to skills 0 and 6, the 8 to combat skill 0 and the 9 to combat
  // skill 2. The skill floats fill other slots: 4.9 becomes 4 in skill 3 and 6.2 becomes 6 in
  // skill 5.
  orc.skillDefaults[0] = 7;
  orc.skillDefaults[1] = 8;
  orc.skillDefaults[2] = 9;
  orc.skillFloats[0] = 4.9f;
  orc.skillFloats[2] = 6.2f;
  orc.afterNamedMark = 456;
  orc.senseA[0] = 20;
  orc.senseB[5] = 33;
  orc.firstWeapon = "none";
  SUnitPrototype hero = orc;
  hero.name = "Hero";
  hero.firstWeapon = "";
  SUnitPrototype cripple = orc;
  cripple.name = "Cripple";
  cripple.kindName = "headless";
  db.prototypes = {orc, hero, cripple};

  SUnitStats stats;
  // The equal name ties these stats to the prototype "Hero"; "Orc" has no such record and shows
  // the values used without one.
  stats.name = "Hero";
  stats.level = 2;
  stats.attributes[0] = 31;
  stats.attributes[1] = 32;
  stats.attributes[2] = 33;
  stats.skillsA[2] = 5;
  stats.skillsB[7] = 6;
  stats.perkNames = {"no such perk"};
  db.stats = {stats};
  return db;
}

TEST(UnitPrototypeTest, TheBuilderTakesEveryValueFromItsRecord) {
  CUnitDatabaseScope units(BuilderDatabase());
  SMapObjectParams d{};
  SUnitParams u;
  u.Reset();
  ASSERT_EQ(CMapObjectManager::BuildParams(&d, &u, "Orc"), 1);
  EXPECT_EQ(d.hitPoints, 90.0f);
  EXPECT_EQ(d.maxHitPoints, 90.0f);
  EXPECT_EQ(d.hitPointRegen, 0.02f);
  EXPECT_EQ(d.mana, 30.0f);
  EXPECT_EQ(d.manaRegen, 0.03f);
  EXPECT_EQ(d.protection[4].base, 3.0f);
  EXPECT_EQ(d.protection[4].current, 3.0f);
  EXPECT_EQ(u.storedMaxHitPoints, 90.0f);
  EXPECT_EQ(u.strengthBase, 30.0f) << "a third of the first pool without a character";
  EXPECT_EQ(u.dexterityBase, 10.0f);
  EXPECT_EQ(u.intelligenceBase, 25.0f);
  EXPECT_EQ(u.speedBase, 0.4f);
  EXPECT_EQ(u.rateBase, 15.0f);
  int32_t after = 0;
  // The target is a reserved run of bytes, so the integer is copied out with memcpy instead of
  // being read through a cast pointer.
  std::memcpy(&after, u.reserved140, 4);
  EXPECT_EQ(after, 123);
  EXPECT_EQ(u.modeFactor[3], 0.4f);
  EXPECT_EQ(u.senseA[0].base, 20.0f);
  EXPECT_EQ(u.senseB[5].base, 33.0f);
  EXPECT_NEAR(u.namedMark, 0.5f, 1e-6) << "cosine of half the view angle";
  std::memcpy(&after, u.reserved72, 4);
  EXPECT_EQ(after, 456);
  EXPECT_EQ(u.legsMatter, 1);
  EXPECT_EQ(u.zoneValue, 77);
  EXPECT_EQ(u.zoneValueA, 5);
  EXPECT_EQ(u.zoneValueB, 6);
  EXPECT_EQ(u.zoneValueC, 6);
  EXPECT_EQ(u.combatSkill[0], 8);
  EXPECT_EQ(u.combatSkill[2], 9);
  EXPECT_EQ(u.skill[0], 7);
  EXPECT_EQ(u.skill[3], 4) << "truncated";
  EXPECT_EQ(u.skill[5], 6);
  EXPECT_EQ(u.skill[6], 7);
  EXPECT_EQ(u.parts[2].kind, 3);
  EXPECT_EQ(u.parts[2].crippleMask, 0x5u);
  EXPECT_EQ(u.parts[2].weight, 2.5f);
  EXPECT_EQ(u.parts[2].share, 0.125f);
  EXPECT_EQ(u.parts[2].state, kPartIntact);
  EXPECT_EQ(u.naturalAttack[4], 14.0f);
  EXPECT_EQ(u.naturalDamageRange, 4.0f);
  EXPECT_EQ(u.naturalAttackKind, 2);
  EXPECT_EQ(u.naturalDamageShare[1], 0.75f);
  EXPECT_EQ(u.experienceSpent, 0.0f);

  // A character's attributes, skills and level; an unknown perk is skipped.
  ASSERT_EQ(CMapObjectManager::BuildParams(&d, &u, "Hero"), 1);
  EXPECT_EQ(u.strengthBase, 31.0f);
  EXPECT_EQ(u.rateBase, 16.0f);
  // The character's own 5 replaces the prototype's default of 9, although d and u still hold the
  // values built for "Orc".
  EXPECT_EQ(u.combatSkill[2], 5);
  EXPECT_EQ(u.skill[7], 6);
  EXPECT_GT(u.experience, 0.0f);
  // The experience that comes with the level counts as spent already, so a new character has none
  // free.
  EXPECT_EQ(u.experienceSpent, u.experience);

  ASSERT_EQ(CMapObjectManager::BuildParams(&d, &u, "Cripple"), 1);
  EXPECT_EQ(u.parts[0].state, kPartAbsent) << "a head of weight 0";
  EXPECT_EQ(u.parts[1].state, kPartIntact);

  // The unit half alone carries its bases as current values, recalculated.
  SUnitParams alone;
  CMapObjectManager::BuildUnitParams(alone, "Orc");
  EXPECT_EQ(alone.speedBase, 0.4f);
  EXPECT_EQ(alone.senseA[0].current, 20.0f);
  // BuildParams left the cosine 0.5 here; -2 is what a recalculation writes for a unit with a
  // named key.
  EXPECT_EQ(alone.namedMark, -2.0f);
}

TEST(UnitPrototypeTest, NamesThatAreNoPrototypeAndMissingRecords) {
  CUnitDatabaseScope units(BuilderDatabase());
  SMapObjectParams d{};
  SUnitParams u;
  u.Reset();
  ASSERT_EQ(CMapObjectManager::BuildParams(&d, &u, "Nobody"), 1);
  EXPECT_EQ(d.hitPoints, 1000.0f);
  EXPECT_EQ(u.speedBase, 0.2f);
  EXPECT_EQ(u.parts[3].hitPoints, 100.0f);
  // A marker: with no unit record the builder must return 0 before it writes anything to the
  // object's half. An unknown name, in contrast, returns 1 and fills in defaults.
  d.hitPoints = 5;
  EXPECT_EQ(CMapObjectManager::BuildParams(&d, nullptr, "Orc"), 0);
  EXPECT_EQ(d.hitPoints, 5.0f) << "left as it was";
  EXPECT_EQ(CMapObjectManager::GetUnitTypeCode("Nobody"), 51);
  EXPECT_EQ(CMapObjectManager::GetUnitTypeCode("Orc"), 52);
  // The lists have no defaults to fall back on, so an unknown name is a fatal error here, and its
  // exact text is checked.
  EXPECT_EQ(FatalTextOf([] {
              CStringArray a, s;
              CString w1, w2;
              CMapObjectManager::GetPrototypeLists("Nobody", a, w1, w2, s);
            }),
            "Can't find prototype \"Nobody\".\n");
}

TEST(UnitPrototypeTest, TheFactoryMakesUnitsAndFakeUnitsWithTheirHalves) {
  CObjectTestWorld world(true);
  CMapObject* tree = world.Make(kCodeTree);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetClassId(), 82);
  EXPECT_NE(tree->GetHalf3D(), nullptr);
  EXPECT_NE(tree->GetHalf(), nullptr);
  auto* fake = dynamic_cast<CFakeUnit*>(world.Make(kCodeFakeUnit));
  ASSERT_NE(fake, nullptr);
  // A fake unit has the same class id as a CUnit, so the id cannot tell them apart; the class name
  // and the dynamic cast can.
  EXPECT_EQ(fake->GetClassId(), CUnit::kClassId);
  EXPECT_STREQ(fake->GetClassName(), "CFakeUnit");
  ASSERT_NE(fake->GetUnitHalf(), nullptr);
  EXPECT_EQ(fake->GetUnitHalf()->GetClassId(), CUnitServer::kClassId);
  EXPECT_EQ(world.Make(61), nullptr);
  for (int32_t code : {kCodeHero, kCodeUnit1, kCodeUnit2}) {
    auto* unit = dynamic_cast<CUnit*>(world.Make(code));
    ASSERT_NE(unit, nullptr) << code;
    EXPECT_EQ(unit->GetHistory().ChannelCount(), CUnit::kChannels);
  }
  CObjectTestWorld client(false);
  auto* copy = dynamic_cast<CUnit*>(client.Make(kCodeUnit1));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetUnitHalf()->GetClassId(), CUnitClientSpecific::kClassId);
  ClearClientStandIns();
}

// Leaves the bytes on the stack below the caller's frame: what a record
// left unset there would carry.
[[gnu::noinline]] void Scribble(uint8_t value) {
  // Volatile keeps the compiler from dropping writes that nothing reads, and noinline gives the
  // array a stack frame of its own.
  volatile uint8_t bytes[65536];
  for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = value;
}

class UnitKitTest : public testing::Test {
 protected:
  void SetUp() override { ReadSampleRuleDatabases(); }
  void TearDown() override {
    g_ItemDatabase.Reset();
    g_SpellDatabase.Reset();
  }
  // Gives null when the code makes no unit. Otherwise it adds a reference, which the test must
  // give back with Release.
  CUnit* Make(int32_t code) {
    auto* unit = dynamic_cast<CUnit*>(world.Make(code));
    if (unit) unit->AddRef();
    return unit;
  }

  // Declared before world, so the unit database is in place while the world is built and outlives
  // it at the end.
  CUnitDatabaseScope units;
  CObjectTestWorld world{true};
};

TEST_F(UnitKitTest, APrototypeAppliedToAUnit) {
  CUnit* unit = Make(kCodeHero);
  ASSERT_NE(unit, nullptr);
  CMapObjectManager& manager = *world.GetMapObjectManager();
  ASSERT_EQ(manager.ApplyPrototype(*unit, "Human Hero"), 1);
  EXPECT_EQ(unit->GetUserWord(), 0);
  EXPECT_EQ(unit->soundPrototype, 0);
  EXPECT_EQ(unit->m_Visual[2], 0.5f);
  EXPECT_EQ(unit->m_BaseVisual[0], 0.5f);
  EXPECT_EQ(unit->GetServer()->params.reserved0 & 1, 1);
  EXPECT_EQ(unit->m_Stats.maxHitPoints, 75) << "the prototype's first pool";
  float move, turn;
  unit->GetStanceFactors(move, turn);
  EXPECT_NEAR(move, 0.0784f, 1e-4) << "the sample walks at the fixture stance";
  EXPECT_NEAR(turn, move * 100, 1e-3) << "and, running as fast as it walks, turns at its run speed";

  // Not a prototype: the unit's defaults, data word 0.
  ASSERT_EQ(manager.ApplyPrototype(*unit, "Nobody"), 1);
  EXPECT_EQ(unit->GetUserWord(), 0);
  EXPECT_EQ(unit->GetServer()->params.speedBase, 0.2f);
  CMapObject* stone = world.Make(kCodeStone);
  // ApplyPrototype also takes objects that are no units. The data word becomes the prototype's
  // index in the database, 1 for "Beast".
  ASSERT_EQ(manager.ApplyPrototype(*stone, "Beast"), 1);
  EXPECT_EQ(stone->GetUserWord(), 1);
  unit->Release();
}

// A fresh unit's data word names the first prototype until the prototype is
// applied: the figure's height offset is that of the applied prototype's kind.
TEST_F(UnitKitTest, AnAppliedPrototypeSetsTheOffsetOfItsOwnKind) {
  CUnitDatabase db = BuilderDatabase();
  // The two kinds now differ, so the source of the offset shows: 0.75 comes from the kind of
  // "Cripple", while data word 0 still names "Orc", whose kind has 0.25. The offset is stored
  // negated in y.
  db.kinds[1].figureOffset = 0.75f;
  CUnitDatabaseScope builder(db);
  CUnit* unit = Make(kCodeUnit1);
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->GetUserWord(), 0);
  ASSERT_EQ(world.GetMapObjectManager()->ApplyPrototype(*unit, "Cripple"), 1);
  EXPECT_EQ(unit->m_Offset.y, -0.75f);
  EXPECT_EQ(unit->GetUserWord(), 2);
  unit->Release();
}

// A speed below half a step of the unit's speed byte rounds to nothing: such a
// unit walked each route in no time and could never turn to strike, so a
// beast that met its target from the side fled instead of fighting.
TEST_F(UnitKitTest, EverySamplePrototypeWalksAndTurns) {
  CUnitDatabaseScope network(SampleNetworkUnits());
  CMapObjectManager& manager = *world.GetMapObjectManager();
  for (const SUnitPrototype& prototype : SampleNetworkUnits().prototypes) {
    SCOPED_TRACE(prototype.name);
    CUnit* unit = Make(kCodeUnit1);
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(manager.ApplyPrototype(*unit, prototype.name.c_str()), 1);
    // The summary stores 25.5 steps for each unit of speed (12 gives 306), so a speed below about
    // 0.02 would end as 0 here.
    EXPECT_GT(int(unit->info.speed), 0);
    for (int32_t mode : {2, 3}) {
      unit->moveMode = mode;
      float move, turn;
      unit->GetStanceFactors(move, turn);
      EXPECT_GT(move, 0.0f) << "mode " << mode;
      EXPECT_GT(turn, 0.0f) << "mode " << mode;
    }
    unit->Release();
  }
}

TEST_F(UnitKitTest, AUnitMadeFromAPrototypeOrDefaultsSavesTheSameBytesEveryTime) {
  // Saves must not carry whatever the stack held: the same game, the same bytes.
  CMapObjectManager& manager = *world.GetMapObjectManager();
  for (const char* prototype : {"Human Hero", "no such prototype"}) {
    SCOPED_TRACE(prototype);
    std::vector<uint8_t> saved[2];
    for (int pass = 0; pass < 2; ++pass) {
      CUnit* unit = Make(kCodeHero);
      ASSERT_NE(unit, nullptr);
      // Dirties the stack just before the prototype is applied. A byte left unset would be 0x5A in
      // one pass and 0xA5 in the other, so the two saves would differ.
      Scribble(pass ? 0xA5 : 0x5A);
      ASSERT_EQ(manager.ApplyPrototype(*unit, prototype), 1);
      // Zeroed, so that a difference between the saves can only come from the unit and not from
      // this local.
      SUnitParams params{};
      unit->GetServer()->CopyParams(params);
      CMemorySave bytes;
      params.Save(bytes);
      saved[pass].assign(bytes.GetBuffer(), bytes.GetBuffer() + bytes.GetSize());
      unit->Release();
    }
    EXPECT_EQ(saved[0], saved[1]);
  }
}

TEST_F(UnitKitTest, AHeroGetsArmourWeaponsAndSpellsAndOthersTheirSpells) {
  CMapObjectManager& manager = *world.GetMapObjectManager();
  CUnit* hero = Make(kCodeHero);
  ASSERT_EQ(manager.CreateUnitKit(*hero, "Human Hero"), 1);
  ASSERT_NE(hero->weapons[0].Get(), nullptr);
  EXPECT_EQ(hero->activeWeapon, 0);
  ASSERT_NE(hero->spells[0].Get(), nullptr);
  EXPECT_NE(hero->spells[0]->GetSpell(), nullptr) << "a scroll carrying the spell";

  // Units that are no heroes take only the spells; "none" is no weapon.
  CUnit* beast = Make(kCodeUnit1);
  // A marker: the kit of a hero sets the active weapon to 0, and that of a beast must not touch
  // it.
  beast->activeWeapon = 3;
  ASSERT_EQ(manager.CreateUnitKit(*beast, "Beast"), 1);
  EXPECT_EQ(beast->weapons[0].Get(), nullptr);
  EXPECT_EQ(beast->activeWeapon, 3) << "left alone";

  EXPECT_EQ(FatalTextOf([&] { manager.CreateUnitKit(*beast, "Nobody"); }), "Can't find prototype \"Nobody\".\n");
  CUnitDatabase broken = SampleUnits();
  // The first prototype is "Human Hero", so one unknown name in its armour list is enough to make
  // the kit fail. The error names both the item and the unit.
  broken.prototypes[0].armourList = {"helm.unknown"};
  CUnitDatabaseScope other(broken);
  EXPECT_EQ(FatalTextOf([&] { manager.CreateUnitKit(*hero, "Human Hero"); }),
            "Can't create armor \"helm.unknown\" for unit \"Human Hero\".\n");
  hero->Release();
  beast->Release();
}

}  // namespace
