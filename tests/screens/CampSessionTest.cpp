// The camp over the real game session: the heroes' models are client-only
// units under ids of their own, gone again when the camp closes.
#include <cstdio>

#include "interface/HeroSheets.h"
#include "net/Party.h"
#include "objects/Unit.h"
#include "objects/UnitClient.h"
#include "rules/Item.h"
#include "rules/PartyRoster.h"
#include "rules/QuestDatabase.h"
#include "rules/Shop.h"
#include "screens/CampScreen.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"
#include "tests/screens/SessionScreenFixture.h"
#include "world/GameSession.h"
#include "world/PartyVars.h"
#include "world/WorldClient.h"
#include "world/WorldServer.h"

TEST_F(SessionScreenTest, TheCampModelsItsHumanHeroesUnderClientOnlyIds) {
  StartInA();
  CUnitDatabaseScope units;
  CSampleRulesScope rules;
  CParty* party = g_GameSession.GetParty();
  ASSERT_NE(party, nullptr);
  party->m_Personages.clear();
  ASSERT_NE(party->AddPersonage("Ayla", "Human Hero", "Ayla"), nullptr);
  ASSERT_NE(party->AddPersonage("Brute", "Beast", "Brute"), nullptr);
  party->m_Personages[0].weapons.clear();  // bare-handed: the sword below is its first weapon
  const int32_t next = g_WorldClient.m_ClientOnlyKey;

  auto* camp = new CI3DScreenCamp(g_Interface3D, false);
  g_Interface3D->SetScreen(camp);
  ASSERT_EQ(camp->m_ModelIds.size(), 2u);
  for (int32_t id : camp->m_ModelIds) {
    EXPECT_LE(id, next) << "taken from the client-only keys";
    EXPECT_GT(id, next - 2);
    EXPECT_FALSE(IsNamedKey(id));
  }
  CUnit* model = static_cast<CUnit*>(camp->GetPersonageFigure(0));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(g_WorldClient.GetObject(camp->m_ModelIds[0]), model);
  EXPECT_EQ(camp->GetPersonageFigure(1), nullptr) << "no model for the beast";
  EXPECT_EQ(camp->m_CurrentHero, 0);
  const std::vector<int32_t> ids = camp->m_ModelIds;

  // What the hero puts on, the model wears.
  camp->SetMode(0);
  CSmartPtr<CItem> sword = party->m_ItemManager->CreateItem("sword.iron");
  ASSERT_NE(sword.Get(), nullptr);
  CItem* carried = party->AddItem(sword.Get(), true, false);
  camp->OnItemClicked(carried, kPanelInventory);
  ASSERT_EQ(party->m_Personages[0].weapons.size(), 1u);
  EXPECT_EQ(model->weapons[0].Get(), party->m_Personages[0].weapons[0].Get());
  EXPECT_EQ(model->activeWeapon, 0);
  // The sheet shows the sword's damage: the model is a client-only unit that
  // knows nothing of the hero's skills, and its half is not asked.
  const auto* held = dynamic_cast<const CItemWeapon*>(party->m_Personages[0].weapons[0].Get());
  ASSERT_NE(held, nullptr);
  ASSERT_NE(camp->m_pHeroSheet, nullptr);
  camp->m_pHeroSheet->SetMode(CI3DObjectNameStats::kModeEquipment);
  char range[32];
  std::snprintf(range, sizeof range, "%d-%d", int(held->m_MinDamage), int(held->m_MinDamage + held->m_DamageRange));
  bool shown = false;
  for (const SSheetText& line : camp->m_pHeroSheet->m_Lines) shown = shown || line.text == range;
  EXPECT_TRUE(shown) << range;
  // Its attack and defence are the ones the unit panel shows of the same hero
  // holding the sword in a zone: the half of a hero's unit, from the summary
  // the host sends of it.
  CUnitClientSpecific zoneHalf;
  CUnit zoneHero;
  zoneHero.SetHalf(&zoneHalf);
  zoneHero.m_Key = 1000000001;
  party->m_Personages[0].params.BuildInfo(&zoneHero, zoneHero.info);
  const int32_t codes[CUnit::kWeaponSlots] = {PackedItemType(held), -1, -1, -1};
  zoneHalf.SetWeaponCodes(codes, CUnit::kWeaponSlots);
  zoneHero.activeWeapon = 0;
  SUnitAttackStats panel;
  ASSERT_EQ(zoneHalf.GetAttackStats(&panel, 0), 1);
  zoneHero.SetHalf(static_cast<CUnitSpecific*>(nullptr));
  auto valueBeside = [&](const CString& label) {
    const std::vector<SSheetText>& lines = camp->m_pHeroSheet->m_Lines;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
      if (lines[i].text == "     " + label) return lines[i + 1].text;
    return CString("none");
  };
  EXPECT_EQ(valueBeside(camp->m_pHeroSheet->m_Texts[0]), std::to_string(panel.attack)) << "attack";
  EXPECT_EQ(valueBeside(camp->m_pHeroSheet->m_Texts[1]), std::to_string(panel.defence)) << "defence";
  // The help under each line adds up to the same number.
  struct SNumbers : IDescriptionTarget {
    std::vector<std::string> right;
    void DrawLine(const char* text, const SI3DRect&, int, uint32_t, uint32_t format) override {
      if (format == kTextRight) right.push_back(text);
    }
    void DrawBlock(const char*, const SI3DRect&, int, int, uint32_t, uint32_t) override {}
  };
  for (const char* key : {"attack", "defense"}) {
    SNumbers help;
    CItemDescriber describer(help, nullptr);
    SStatHover hover;
    hover.type = 5;
    hover.key = key;
    hover.weapon = party->m_Personages[0].weapons[0].Get();
    hover.values = &party->m_Personages[0].params;
    describer.ShowStatHelp(hover);
    ASSERT_FALSE(help.right.empty()) << key;
    EXPECT_EQ(help.right.back(), std::to_string(key[0] == 'a' ? panel.attack : panel.defence)) << key;
  }
  camp->OnItemClicked(party->m_Personages[0].weapons[0].Get(), kPanelEquipment);
  EXPECT_EQ(model->weapons[0].Get(), nullptr);
  CSmartPtr<CItem> cap = party->m_ItemManager->CreateItem("cap.iron");
  ASSERT_NE(cap.Get(), nullptr);
  camp->OnItemClicked(party->AddItem(cap.Get(), true, false), kPanelInventory);
  ASSERT_EQ(party->m_Personages[0].equipment.size(), 1u);
  CItem* worn = party->m_Personages[0].equipment[0].Get();
  const int slot = worn->GetArmorSlot();
  EXPECT_EQ(model->GetEquipped(slot), worn);
  camp->OnItemClicked(worn, kPanelEquipment);
  EXPECT_EQ(model->GetEquipped(slot), nullptr);

  g_Interface3D->PopAllScreens();
  for (int32_t id : ids) EXPECT_EQ(g_WorldClient.GetObject(id), nullptr);
}

// A completed quest brings every shop of the camp new goods at its next
// visit, also when the game was saved and loaded in between.
TEST_F(SessionScreenTest, ACompletedQuestRestocksTheCampsShopsAcrossASavedGame) {
  StartInA();
  CUnitDatabaseScope units;
  CSampleRulesScope rules;
  struct SQuestsScope {
    ~SQuestsScope() { g_QuestDatabase.Clear(); }
  } quests;
  g_PartyRoster.CreateShops(false);  // their assortment from the rules just read
  SQuestRecord quest;
  quest.name = "found";
  quest.exp = 10;
  ASSERT_TRUE(g_QuestDatabase.AddQuest(quest));
  // A visit to the workshop of shop 1: the crafted goods it then offers.
  auto visit = [] {
    CParty* party = g_GameSession.GetParty();
    if (!party) return size_t(0);
    SetPartyVar(*party, "constr.current", 1);
    g_Interface3D->SetScreen(new CI3DScreenCamp(g_Interface3D, false));
    g_Interface3D->PopAllScreens();
    CShop* shop = g_PartyRoster.FindShop(1);
    return shop ? shop->m_CraftedGoods.m_Inventory.size() : size_t(0);
  };
  auto restocking = [] {
    int count = 0;
    for (const auto& shop : g_PartyRoster.m_Shops) count += shop->m_Restock ? 1 : 0;
    return count;
  };
  auto complete = [](const char* name) {
    CScript& script = g_WorldServer.m_WorldScript;
    ASSERT_TRUE(script.Compile(CString("WorldScript( QuestComplete(0, \"") + name + "\") )")) << script.FormatError();
    script.RunThreads();
  };

  ASSERT_GT(visit(), 0u) << "a new shop rolls its goods at the first visit";
  g_PartyRoster.FindShop(1)->m_CraftedGoods.ClearInventory();  // bought out
  for (const auto& shop : g_PartyRoster.m_Shops) shop->m_Restock = 0;
  EXPECT_EQ(visit(), 0u) << "no new goods without a quest";
  complete("unknown");
  EXPECT_EQ(restocking(), 0) << "an unknown quest completes nothing";
  complete("found");
  EXPECT_EQ(restocking(), int(g_PartyRoster.m_Shops.size()));

  ASSERT_EQ(g_GameSession.SaveGame("slot"), 1);
  for (const auto& shop : g_PartyRoster.m_Shops) shop->m_Restock = 0;
  Run(CGameSession::kLoadGame, "slot");
  ASSERT_EQ(g_PartyRoster.m_Shops.size(), 5u);
  EXPECT_EQ(restocking(), 5) << "the save keeps what the shops owe";
  EXPECT_GT(visit(), 0u) << "new goods after the quest";
  EXPECT_EQ(g_PartyRoster.FindShop(1)->m_Restock, 0);
}
