/*
 * Builds the small spell and item tables shared by the rule tests and gives those tests a world to
 * create items in. TestSpells and TestItems return writers, not finished bytes, so a test can
 * change records before calling Build. RulesTest loads both tables, then creates the world; Make
 * and Hold keep a test's items until TearDown takes everything apart in reverse. Other tests count
 * records and rely on their order, so adding or moving one here changes their expected values.
 */
#include "tests/rules/RulesFixture.h"

#include "foundation/FatalError.h"

#include <cmath>

CSpellDbWriter TestSpells() {
  CSpellDbWriter w;
  // Each record is filled in before the next one is added to its table, so no reference is used
  // after the table has grown.
  SSpellPrototype& fire = w.AddPrototype("Fireball", "fireball");
  fire.basePrice = 100;
  fire.skill = 2;
  fire.baseManaCost = 10;
  fire.baseRuneValue = 3;
  fire.speed = 7.5f;
  fire.baseRange = 20;
  // The area of a circle of radius 2, so a radius worked back from it comes out as a whole number.
  fire.baseArea = 4.0f * 3.14159265358979f;
  fire.baseEffectValue = 15;
  fire.baseTargetCount = 2;
  fire.baseDuration = 30;
  fire.baseComplexity = 2;
  fire.value14[0] = 0x5A;
  fire.figureNumber = 7;
  // One rune of a kind is allowed, so a second of the same kind goes over the limit.
  for (uint8_t& limit : fire.runeLimits) limit = 1;

  SSpellPrototype& heal = w.AddPrototype("Heal", "heal");
  heal.basePrice = 50;
  heal.baseManaCost = 5;
  heal.baseEffectValue = 20;
  heal.baseComplexity = 1;
  heal.figureNumber = 3;
  const uint8_t healLimits[5] = {1, 1, 0, 1, 1};  // no area runes
  for (int i = 0; i < 5; ++i) heal.runeLimits[i] = healLimits[i];

  SSpellPrototype& storm = w.AddPrototype("Storm", "storm");
  storm.areaKind = 117;
  storm.baseArea = 3;
  SSpellPrototype& wall = w.AddPrototype("Wall", "wall");
  wall.areaKind = 116;

  struct SRune {
    const char* name;
    const char* code;
    float factor;
  };
  // Factors cover positive, negative, fractional and zero values. The roster test counts these
  // fifteen entries in a shop's stock, so a new rune changes its expected number.
  const SRune runes[] = {{"Area", "a", 2},     {"Duration", "d", 0.5f}, {"Weaker", "e", -2},  {"Cheaper", "m", -5},
                         {"Range", "r", 1},    {"Fewer", "t", -3},      {"Hostile", "fe", 0}, {"Friendly", "ff", 0},
                         {"No mogo", "fg", 0}, {"No humans", "fh", 0},  {"No moli", "fl", 0}, {"No orcs", "fo", 0},
                         {"Call", "ic", 0},    {"Trap", "it", 0},       {"Plain", "x", 0}};
  for (const SRune& r : runes) {
    SSpellRune& rune = w.AddRune(r.name, r.code, r.factor);
    // Price, mana cost and complexity are the same for the runes, which leaves name, code and
    // factor as the differences between them.
    rune.price = 10;
    rune.manaCost = 1;
    rune.complexity = 1;
  }
  return w;
}

CItemDbWriter TestItems() {
  CItemDbWriter w;
  SIDBMaterial& iron = w.AddMaterial("Iron", "metal", "ir");
  iron.valuePerUnit = 2.5f;
  iron.weightFactor = 2;
  iron.chargeBonus = 5;
  iron.capacityBonus = 1;
  iron.durabilityFactor = 1.5f;
  iron.damageFactor = 2;
  // Protections run from 1 to 7, so a mix-up between two kinds shows in the result.
  for (int k = 0; k < 7; ++k) iron.protection[k] = static_cast<float>(k + 1);
  SIDBMaterial& oak = w.AddMaterial("Oak", "wood", "oa");
  oak.valuePerUnit = 1;
  oak.weightFactor = 1;
  oak.durabilityFactor = 1;
  oak.damageFactor = 1;

  // Long Sword has to stay at index 0 and Bow at index 1: the roster tests erase the first weapon
  // and expect the bow to move down.
  SIDBWeaponShape& sword = w.AddShape(w.weapons, "Long Sword", "metal");
  sword.shapeClass = 0;
  sword.model = 3;
  sword.variant = 1;
  sword.baseValue = 10;
  sword.baseWeight = 4;
  sword.plainAttribute = 0.25f;
  sword.maxCharge = 10;
  sword.spellCapacity = 2;
  sword.maxDurability = 100;
  sword.materialAmount = 3;
  sword.recovery = 12;
  sword.range = 1.5f;
  sword.minDamage = 4;
  sword.damageRange = 2;
  sword.damageByType[2] = 1;
  sword.attackFactor = 1.25f;
  sword.attackBase = 3;
  SIDBWeaponShape& bow = w.AddShape(w.weapons, "Bow", "wood");
  bow.shapeClass = 5;
  bow.model = 1;
  bow.minDamage = 3;

  SIDBArmorShape& helm = w.AddShape(w.armors, "Iron Helm", "metal");
  helm.shapeClass = 0;
  helm.model = 2;
  helm.baseValue = 8;
  helm.maxDurability = 40;
  helm.materialAmount = 1;
  helm.first.factor = 0.5f;
  helm.second.factor = 2;
  // Flat values of 2 and 1 tell the two parts apart, with factors of 0.5 and 2 to match.
  for (int k = 0; k < 7; ++k) {
    helm.first.protection[k] = 2;
    helm.second.protection[k] = 1;
  }
  helm.layerOrder = 4;
  SIDBArmorShape& boots = w.AddShape(w.armors, "Boots", "metal");
  boots.shapeClass = 5;
  boots.model = 1;
  boots.first.factor = 0;  // no first-part protection whatever the material
  boots.first.protection[0] = 9;

  SIDBQuickItemShape& scroll = w.AddShape(w.quickItems, "spell container", "none");
  scroll.category = "scroll";
  scroll.model = 1;
  scroll.baseValue = 5;
  scroll.quickValue = 3;
  // The material is written in capitals here and in small letters above, so both spellings have to
  // be understood.
  SIDBQuickItemShape& potion = w.AddShape(w.quickItems, "Healing Potion", "NONE");
  potion.model = 12;
  potion.baseValue = 7;
  potion.quickClass = 8;
  potion.spellText = "heal";
  SIDBQuickItemShape& rod = w.AddShape(w.quickItems, "Rod", "wood");
  rod.model = 4;
  rod.quickClass = 5;
  SIDBQuickItemShape& bad = w.AddShape(w.quickItems, "Bad Potion", "none");
  bad.quickClass = 8;
  // No prototype in TestSpells is called this, though the rune code a exists, so the failure lies
  // in the prototype name alone.
  bad.spellText = "nothing{a}";
  SIDBQuickItemShape& amulet = w.AddShape(w.quickItems, "Amulet", "metal");
  amulet.model = 6;

  SIDBQuestItemShape& key = w.AddShape(w.questItems, "Old Key", "none");
  key.model = 9;
  key.questItemId = 42;

  struct SLoot {
    const char* name;
    int32_t lootKind, instructionKind, recordIndex, model;
  };
  // The model numbers differ from row to row, so a test can tell from the model which shape an
  // item came from.
  const SLoot loot[] = {{"material", 1, 0, 7, 1},
                        {"instruction weapon", 2, 0, 0, 2},
                        {"Gem", 0, 0, 0, 5},
                        {"prototype", 2, 3, 0, 3},
                        {"rune", 2, 4, 0, 4},
                        {"instruction armor", 2, 1, 0, 6},
                        {"instruction quick item", 2, 2, 0, 8}};
  for (const SLoot& l : loot) {
    SIDBLootItemShape& shape = w.AddShape(w.loot, l.name, "none");
    shape.lootKind = l.lootKind;
    shape.instructionKind = l.instructionKind;
    shape.recordIndex = l.recordIndex;
    shape.model = l.model;
    shape.baseValue = 1.5f;
  }
  return w;
}

// While the capture object lives, a fatal error arrives as an exception instead of ending the
// program. A run that returns normally is a failure, and the text must match exactly, including
// its final newline.
void ExpectFatal(const std::function<void()>& run, const std::string& text) {
  CFatalErrorCapture capture;
  try {
    run();
    ADD_FAILURE() << "not fatal: " << text;
  } catch (const SFatalErrorRaised& e) {
    EXPECT_EQ(e.text, text);
  }
}

void RulesTest::SetUp() {
  ReadSpells(TestSpells().Build());
  ReadItems(TestItems().Build());
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a world.
  ASSERT_EQ(world.Create(), 1);
}

// Takes a name such as Long Sword.Iron, a shape and its material joined by a dot. An unknown name
// is reported as a failure but still returned as null, since ASSERT cannot be used in a function
// with a result.
CItem* RulesTest::Make(const char* name) {
  CItem* item = Items().CreateItem(name);
  EXPECT_NE(item, nullptr) << name;
  return Hold(item);
}

// Keeps the item in the fixture's list until TearDown and hands the same pointer back, so creation
// and use fit in one expression.
CItem* RulesTest::Hold(CItem* item) {
  held.emplace_back(item);
  return item;
}

void RulesTest::TearDown() {
  // Items go before the world they were created in, and the tables go last, because items and
  // world may still look up records while they are taken down.
  held.clear();
  world.Destroy();
  g_SpellDatabase.Reset();
  g_ItemDatabase.Reset();
}
