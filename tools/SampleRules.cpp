#include "tools/SampleRules.h"

#include <string>

// A spell's prototype index is its kind (what its effect does), so "heal"
// sits at the healing kind's index; the places before it hold named spells
// that no shop sells and nobody is given.
constexpr int kHealingKind = 24;

CSpellDbWriter SampleSpells() {
  CSpellDbWriter w;
  for (int i = 0; i < kHealingKind; ++i) {
    const CString number = std::to_string(i);
    w.AddPrototype("Unused " + number, "unused" + number).shopMask = 0;
  }
  SSpellPrototype& heal = w.AddPrototype("Heal", "heal");
  heal.text = "Heals a friend.";
  heal.basePrice = 50;
  heal.school = 1;
  heal.skill = 1;
  heal.baseManaCost = 10;
  heal.baseRuneValue = 1;
  heal.baseRange = 10;
  heal.baseEffectValue = 20;
  heal.baseTargetCount = 1;
  heal.baseDuration = 1;
  heal.baseComplexity = 1;
  heal.figureNumber = 1;
  heal.lightColour[0] = 0.4f;
  heal.lightColour[1] = 1.0f;
  heal.lightColour[2] = 0.4f;
  heal.lightRadius = 3;
  heal.lightRiseDivisor = 10;
  const uint8_t limits[5] = {1, 1, 0, 1, 1};  // r, t, a, e, d
  for (int i = 0; i < 5; ++i) heal.runeLimits[i] = limits[i];
  heal.shopMask = 1;
  return w;
}

CItemDbWriter SampleItems() {
  CItemDbWriter w;
  SIDBMaterial& iron = w.AddMaterial("iron", "metal", "ir");
  iron.valuePerUnit = 2;
  iron.weightFactor = 1;
  iron.durabilityFactor = 1;
  iron.damageFactor = 1;
  for (float& p : iron.protection) p = 1;
  iron.shopMask = 1;

  SIDBWeaponShape& sword = w.AddShape(w.weapons, "sword", "metal");
  sword.shapeClass = 0;
  sword.model = 1;
  sword.baseValue = 20;
  sword.baseWeight = 3;
  sword.maxDurability = 100;
  sword.materialAmount = 3;
  sword.spellCapacity = 2;
  sword.shopMask = 1;
  sword.recovery = 12;
  sword.range = 1.5f;
  sword.minDamage = 4;
  sword.damageRange = 4;
  sword.damageByType[0] = 1;
  // A hero's blows and guard with the sword are its weapon skill plus these:
  // a new hero's skill of 10 with them is as good as its bare hands (20).
  // The attack factor and base say the same to the player.
  sword.value22[0] = 10;
  sword.value22[1] = 10;
  sword.attackFactor = 10;
  sword.attackBase = 10;

  SIDBArmorShape& cap = w.AddShape(w.armors, "cap", "metal");
  cap.shapeClass = 0;
  cap.model = 1;
  cap.baseValue = 10;
  cap.baseWeight = 1;
  cap.maxDurability = 50;
  cap.materialAmount = 1;
  cap.shopMask = 1;
  cap.first.factor = 1;
  cap.second.factor = 0.5f;
  for (int k = 0; k < 7; ++k) cap.first.protection[k] = cap.second.protection[k] = 2;
  cap.layerOrder = 1;

  SIDBQuickItemShape& scroll = w.AddShape(w.quickItems, "spell container", "none");
  scroll.category = "scroll";
  scroll.model = 1;
  scroll.baseValue = 5;
  scroll.baseWeight = 0.1f;
  scroll.maxDurability = 1;
  scroll.spellCapacity = 8;

  SIDBQuestItemShape& key = w.AddShape(w.questItems, "old key", "none");
  key.model = 1;
  key.questItemId = 1;
  key.constructible = 0;

  struct SLoot {
    const char* name;
    const char* materialType;
    int32_t lootKind, instructionKind, model;
  };
  const SLoot loot[] = {{"material", "metal", 1, 0, 1},         {"instruction weapon", "none", 2, 0, 2},
                        {"instruction armor", "none", 2, 1, 3}, {"instruction quick item", "none", 2, 2, 4},
                        {"prototype", "none", 2, 3, 5},         {"rune", "none", 2, 4, 6}};
  for (const SLoot& l : loot) {
    SIDBLootItemShape& shape = w.AddShape(w.loot, l.name, l.materialType);
    shape.model = l.model;
    shape.baseValue = 1;
    shape.lootKind = l.lootKind;
    shape.instructionKind = l.instructionKind;
    shape.constructible = 0;
  }
  return w;
}

CItemDbWriter SampleNetworkItems() {
  CItemDbWriter w = SampleItems();
  // After the sword, so that the shapes both archives share keep their indices.
  SIDBWeaponShape& dagger = w.AddShape(w.weapons, "dagger", "metal");
  dagger.shapeClass = 2;  // the class its perks, "Knife fighter", raise the skill with
  dagger.model = 1;
  dagger.baseValue = 12;
  dagger.baseWeight = 1;
  dagger.maxDurability = 80;
  dagger.materialAmount = 1;
  dagger.spellCapacity = 1;
  dagger.shopMask = 1;
  dagger.recovery = 8;
  dagger.range = 1.0f;
  dagger.minDamage = 2;
  dagger.damageRange = 4;
  dagger.damageByType[0] = 1;
  dagger.value22[0] = 10;
  dagger.value22[1] = 10;
  dagger.attackFactor = 10;
  dagger.attackBase = 10;

  // A potion carries its own spell (class 8), so it heals without a scroll.
  SIDBQuickItemShape& potion = w.AddShape(w.quickItems, "healing potion", "none");
  potion.category = "potion";
  potion.model = 2;
  potion.baseValue = 15;
  potion.baseWeight = 0.2f;
  potion.maxDurability = 1;
  potion.shopMask = 1;
  potion.quickClass = 8;
  potion.spellText = "heal";
  return w;
}

namespace {

void AddSpellsAndItems(CResWriter& archive, const CItemDbWriter& itemDb) {
  const std::vector<uint8_t> spells = SampleSpells().Build();
  const std::vector<uint8_t> items = itemDb.Build();
  archive.Add("spells.sdb", spells.data(), spells.size());
  archive.Add("items.idb", items.data(), items.size());
}

}  // namespace

void AddSampleSpellsAndItems(CResWriter& archive) { AddSpellsAndItems(archive, SampleItems()); }

void AddSampleNetworkSpellsAndItems(CResWriter& archive) { AddSpellsAndItems(archive, SampleNetworkItems()); }
