#pragma once
// What the item panel tests share: small rule databases written by the
// tools' writers, parties filled from them, and a fixture item screen that
// hosts any item widget and answers its questions from tables.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "interface/ItemScreen.h"
#include "net/Party.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/rules/RulesTestWorld.h"
#include "tools/ItemDbWriter.h"
#include "tools/SpellDbWriter.h"

namespace itest {

// Prototypes: 0 heal (school 1, skill 1, complexity 3, mana 10). Runes by
// code: a, d, r (complexity 2, mana -4).
inline CSpellDbWriter PanelSpells() {
  CSpellDbWriter w;
  SSpellPrototype& heal = w.AddPrototype("Heal", "heal");
  heal.skill = 1;
  heal.school = 1;
  heal.basePrice = 50;
  heal.baseManaCost = 10;
  heal.baseComplexity = 3;
  heal.figureNumber = 3;
  for (uint8_t& limit : heal.runeLimits) limit = 1;
  for (const char* code : {"a", "d", "r"}) {
    SSpellRune& rune = w.AddRune(code, code, 1);
    rune.price = 10;
    rune.complexity = 1;
  }
  w.runes.back().complexity = 2;
  w.runes.back().manaCost = -4;
  return w;
}

// Material 0 iron. Weapons: long sword, forged axe (not constructible).
// Armour: helm (slot 0), greaves (slot 4). Quick items: none (a shape named "none"), potion, spell
// container ("spell container [heal]" is a scroll).
// Loot: material, instruction weapon, instruction armour, instruction
// quick, prototype, rune, gem.
inline CItemDbWriter PanelItems() {
  CItemDbWriter w;
  SIDBMaterial& iron = w.AddMaterial("Iron", "metal", "ir");
  iron.valuePerUnit = 1;
  iron.weightFactor = 1;
  iron.durabilityFactor = 1;
  iron.damageFactor = 1;
  SIDBWeaponShape& sword = w.AddShape(w.weapons, "Long Sword", "metal");
  sword.model = 3;
  sword.maxDurability = 100;
  sword.minDamage = 4;
  sword.materialAmount = 3;
  SIDBWeaponShape& axe = w.AddShape(w.weapons, "Forged Axe", "metal");
  axe.shapeClass = 1;
  axe.model = 2;
  axe.constructible = 0;
  SIDBArmorShape& helm = w.AddShape(w.armors, "Helm", "metal");
  helm.model = 2;
  helm.maxDurability = 40;
  SIDBArmorShape& greaves = w.AddShape(w.armors, "Greaves", "metal");
  greaves.shapeClass = 4;
  greaves.model = 5;
  w.AddShape(w.quickItems, "none", "none").model = 7;
  w.AddShape(w.quickItems, "Potion", "none").model = 12;
  SIDBQuickItemShape& scroll = w.AddShape(w.quickItems, "spell container", "none");
  scroll.category = "scroll";
  scroll.model = 1;
  struct SLoot {
    const char* name;
    int32_t lootKind, instructionKind;
  };
  const SLoot loot[] = {{"material", 1, 0},
                        {"instruction weapon", 2, 0},
                        {"instruction armour", 2, 1},
                        {"instruction quick", 2, 2},
                        {"prototype", 2, 3},
                        {"rune", 2, 4},
                        {"gem", 0, 0}};
  for (const SLoot& l : loot) {
    SIDBLootItemShape& shape = w.AddShape(w.loot, l.name, "none");
    shape.lootKind = l.lootKind;
    shape.instructionKind = l.instructionKind;
  }
  return w;
}

// An item by its shape record's name ("spell" for a spell scroll).
inline std::string Label(const CItem* item) {
  const SIDBItemGeneralShape* shape = item ? item->GetShapeRecord() : nullptr;
  return shape ? std::string(shape->name) : item ? "spell" : "-";
}

// A screen that hosts item widgets: every report is logged ("item <picture
// name> <panel>", "area <code> <panel>"), and CanMove and GetItemPrice are
// answered from rules the case sets.
class CFixtureItemScreen : public CI3DItemScreen {
 public:
  explicit CFixtureItemScreen(CInterface3D* owner) : CI3DItemScreen(owner) {}
  void OnItemClicked(CItem* item, int32_t panel) override {
    log.push_back("item " + Label(item) + " " + std::to_string(panel));
  }
  void OnAreaClicked(int32_t area, int32_t panel) override {
    log.push_back("area " + std::to_string(area) + " " + std::to_string(panel));
  }
  bool CanMove(CItem* item, int32_t panel) override { return canMove ? canMove(item, panel) : true; }
  int32_t GetItemPrice(CItem* item, int32_t index) override { return price ? price(item, index) : 0; }
  CPersonage* GetCurrentPersonage() override { return hero; }
  float GetEquipmentWeight() override { return equipmentWeight; }
  void GetPartyMaxima(int32_t skillType, int32_t& bestSkill, int32_t& bestMana) override {
    log.push_back("maxima " + std::to_string(skillType));
    bestSkill = maxima[0];
    bestMana = maxima[1];
  }

  std::vector<std::string> log;
  std::function<bool(CItem*, int32_t)> canMove;
  std::function<int32_t(CItem*, int32_t)> price;
  CPersonage* hero = nullptr;
  float equipmentWeight = 0;
  int32_t maxima[2] = {0, 0};
};

// An owner, both databases, two parties and a fixture screen on the stack.
class ItemPanelsTest : public InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    ReadSpells(PanelSpells().Build());
    ReadItems(PanelItems().Build());
    a.Init();
    b.Init();
    screen = new CFixtureItemScreen(&owner());
    owner().SetScreen(screen);
  }
  void TearDown() override {
    a.Clear(true);
    b.Clear(true);
    InterfaceTest::TearDown();
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
  }
  // `count` pieces of the named item appended to the party as one entry.
  static CItem* Give(CParty& party, const char* name, int32_t count = 1) {
    CSmartPtr<CItem> made = party.m_ItemManager->CreateItem(name);
    EXPECT_NE(made.Get(), nullptr) << name;
    if (!made) return nullptr;
    made->m_Count = count;
    return party.AddItem(made.Get(), true, false);
  }
  static std::vector<std::string> Contents(const CParty& party) {
    std::vector<std::string> out;
    for (const auto& item : party.m_Inventory) out.push_back(Label(item.Get()) + " x" + std::to_string(item->m_Count));
    return out;
  }

  CParty a, b;
  CFixtureItemScreen* screen = nullptr;
};

}  // namespace itest
