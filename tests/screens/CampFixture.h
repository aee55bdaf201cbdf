#pragma once
// What the camp tests share: rule databases written by the tools' writers, a
// party of a human hero and a beast, a shop with both stocks, and a fake
// session that serves them and records what the camp asks of the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "interface/HeroSheets.h"
#include "interface/Interface3D.h"
#include "net/Party.h"
#include "rules/Shop.h"
#include "screens/CampScreen.h"
#include "tests/interface/ItemPanelsFixture.h"
#include "tests/objects/UnitFixture.h"
#include "world/PartyVars.h"
#include "world/WorldClient.h"

namespace ctest {

// Prototypes: heal (school 1, complexity 3, no mana; rune kind d not
// allowed), fire (mana 10), storm (complexity 20). Runes: a (1), d (1),
// r (2, mana -4), ic (1), h (20).
inline CSpellDbWriter CampSpells() {
  CSpellDbWriter w;
  auto prototype = [&w](const char* key, float mana, int32_t complexity) {
    SSpellPrototype& p = w.AddPrototype(key, key);
    p.school = 1;
    p.skill = 1;
    p.basePrice = 50;
    p.baseManaCost = mana;
    p.baseComplexity = complexity;
    for (uint8_t& limit : p.runeLimits) limit = 1;
    return &p;
  };
  prototype("heal", 0, 3)->runeLimits[4] = 0;
  prototype("fire", 10, 1);
  prototype("storm", 0, 20);
  struct SRune {
    const char* code;
    int32_t complexity;
    float mana;
  } const runes[] = {{"a", 1, 0}, {"d", 1, 0}, {"r", 2, -4}, {"ic", 1, 0}, {"h", 20, 0}};
  for (const SRune& r : runes) {
    SSpellRune& rune = w.AddRune(r.code, r.code, 1);
    rune.price = 10;
    rune.complexity = r.complexity;
    rune.manaCost = r.mana;
  }
  return w;
}

// The item panels' tables with the loot names the camp builds by, a wand,
// a second metal and a wood.
inline CItemDbWriter CampItems() {
  CItemDbWriter w = itest::PanelItems();
  for (auto& loot : w.loot) {
    if (loot.name == "instruction armour") loot.name = "instruction armor";
    if (loot.name == "instruction quick") loot.name = "instruction quick item";
  }
  SIDBMaterial& steel = w.AddMaterial("Steel", "metal", "st");
  steel.valuePerUnit = 2;
  steel.durabilityFactor = 1;
  SIDBMaterial& oak = w.AddMaterial("Oak", "wood", "oa");
  oak.valuePerUnit = 1;
  oak.durabilityFactor = 1;
  SIDBQuickItemShape& wand = w.AddShape(w.quickItems, "oak wand", "wood");
  wand.model = 9;
  wand.materialAmount = 2;
  wand.spellCapacity = 10;
  wand.maxCharge = 10;
  return w;
}

class CFakeCampSession : public ICampSession {
 public:
  CParty party;
  CShop* shop = nullptr;
  // The model every hero figure asked for gets (none by default).
  CUnit* clientUnit = nullptr;
  std::vector<std::string> calls;

  CParty* GetParty() override { return &party; }
  CParty* GetHeroParty() override { return &party; }
  CShop* FindShop(int32_t id) override { return shop && shop->m_Id == id ? shop : nullptr; }
  void SetPaused(int paused) override { calls.push_back("pause " + std::to_string(paused)); }
  void SendLeaveZone() override { calls.push_back("leave zone"); }
  int32_t ReserveClientIds(int32_t count) override {
    calls.push_back("ids " + std::to_string(count));
    return 900;
  }
  void CreateHeroFigures(const std::vector<SHeroFigure>& heroes, bool) override {
    std::string line = "models";
    for (const SHeroFigure& h : heroes) line += " " + std::to_string(h.id);
    calls.push_back(line);
  }
  void RemoveClientObjects(const std::vector<int32_t>& ids) override {
    std::string line = "remove";
    for (int32_t id : ids) line += " " + std::to_string(id);
    calls.push_back(line);
  }
  CUnit* GetClientUnit(int32_t) override { return clientUnit; }
  void PlayCampMusic(const char* ostel) override { calls.push_back(std::string("music ") + ostel); }
  bool Called(const std::string& line) const { return std::find(calls.begin(), calls.end(), line) != calls.end(); }
};

// One entry as the conservation compares it.
inline std::string Describe(const CItem* item) {
  std::string text = itest::Label(item) + " x" + std::to_string(item->m_Count) + " m" +
                     std::to_string(item->GetMaterialId()) + " d" + std::to_string(item->m_Durability);
  if (const auto* loot = dynamic_cast<const CItemLoot*>(item)) text += " r" + std::to_string(loot->m_RecordIndex);
  if (const CSpell* spell = item->GetSpell()) {
    text += " s" + std::to_string(spell->GetPrototypeIndex());
    for (uint8_t rune : spell->m_Runes) text += "." + std::to_string(rune);
  }
  return text;
}

// A list's entries as a sorted multiset, each unit counted.
inline std::vector<std::string> Multiset(const CParty& list) {
  std::vector<std::string> out;
  for (const auto& e : list.m_Inventory) out.push_back(Describe(e.Get()));
  std::sort(out.begin(), out.end());
  return out;
}

// Records the interface sounds; the network flag as the case sets it.
class CCampHost : public itest::CFakeHost {
 public:
  std::vector<std::string> sounds;
  int PlaySound(const char* name, bool) override {
    sounds.push_back(name);
    return int(sounds.size());
  }
};

// The item panels' fixture with the camp's databases over its own.
class CampTest : public itest::ItemPanelsTest {
 protected:
  void SetUp() override {
    ItemPanelsTest::SetUp();
    owner().SetHost(&campHost);
    ReadSpells(CampSpells().Build());
    ReadItems(CampItems().Build());
    units = std::make_unique<CUnitDatabaseScope>();
    session.party.Init();
    // A beast first: the first human hero is the second personage.
    AddHero("Beast");
    AddHero("Human Hero");
    AddHero("Human Hero");
    session.party.m_Money = 1000;
    shop.m_Id = 3;
    shop.m_SellsCrafted = 1;
    shop.m_SellsMagic = 1;
    shop.m_Restock = 0;
    for (int i = 0; i < CShop::kFactorCount; ++i) shop.m_Factors[i] = CShop::kDefaultFactors[i];
    session.shop = &shop;
    SetCampSession(&session);
  }
  void TearDown() override {
    DestroyInterface3D();
    SetCampSession(nullptr);
    session.party.Clear(true);
    shop.m_CraftedGoods.Clear(true);
    shop.m_MagicGoods.Clear(true);
    units.reset();
    ItemPanelsTest::TearDown();
  }
  CPersonage& AddHero(const char* prototype) {
    CPersonage hero;
    hero.prototypeName = prototype;
    hero.objectName = prototype;
    hero.params.intelligence = hero.params.intelligenceBase = 25;
    hero.params.skill[3] = 10;  // school 1: a skill of 10
    session.party.m_Personages.push_back(hero);
    return session.party.m_Personages.back();
  }
  void SetVar(const char* name, float value) { SetPartyVar(session.party, name, value); }
  // The current hero gets experience to spend and the skills mode is shown.
  CPersonage& ReadyToRaise(float experience) {
    CPersonage& hero = *camp->GetCurrentPersonage();
    hero.params.experience = experience;
    camp->m_pPerks->BuildRows();
    camp->SetMode(1);
    return hero;
  }
  // One click on a row of the perks sheet (a skill row buys a level).
  void ClickPerkRow(int y) {
    camp->OnLButtonDown(0, 300, y);
    camp->OnLButtonUp(0, 300, y);
  }
  // The camp opened over the fixture (by screen id unless from the hero selection).
  CI3DScreenCamp* Open(bool fromHeroSelection = false) {
    camp = new CI3DScreenCamp(&owner(), fromHeroSelection);
    owner().SetScreen(camp);
    return camp;
  }
  // The entry of the list whose description begins with the label.
  static CItem* Find(const CParty& list, const std::string& label) {
    for (const auto& e : list.m_Inventory)
      if (itest::Label(e.Get()) == label) return e.Get();
    return nullptr;
  }

  CCampHost campHost;
  CFakeCampSession session;
  CShop shop;
  std::unique_ptr<CUnitDatabaseScope> units;
  CI3DScreenCamp* camp = nullptr;
};

}  // namespace ctest
