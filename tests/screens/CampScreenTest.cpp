// The camp screen: its layout by shop and switches, modes, heroes, leaving
// and what leaving gives back.
#include "screens/CampScreen.h"

#include <cstring>

#include "interface/HeroSheets.h"
#include "interface/I3DFigure.h"
#include "interface/InventoryStrip.h"
#include "interface/ItemInfo.h"
#include "interface/ItemSlots.h"
#include "interface/ItemTables.h"
#include "tests/screens/CampFixture.h"

namespace ctest {
namespace {

// Each case opens a camp and reads mode availability as a string whose index is the mode. The
// switches override the shop's own flags: "switched" sells only crafted goods yet gets modes 2 and
// 3 and loses 4 to 6, and with both item switches set the "on" one wins. i.noconstr removes only
// modes 3 and 5. The start mode is 4 where available, otherwise 2, otherwise 0.
TEST_F(CampTest, ModesFollowTheShopAndTheSwitches) {
  struct SCase {
    const char* name;
    float constr;
    bool crafted, magic;
    std::vector<std::pair<const char*, float>> vars;
    const char* modes;  // availability of modes 0-6
    int32_t start;
  } const cases[] = {
      {"no shop", 0, true, true, {}, "1100000", 0},
      {"both parts", 3, true, true, {}, "1111111", 4},
      {"spells only", 3, false, true, {}, "1111000", 2},
      {"items only", 3, true, false, {}, "1100111", 4},
      {"no construction", 3, true, true, {{"i.noconstr", 1}}, "1110101", 4},
      {"switched", 3, true, false, {{"i.onspellconstr", 1}, {"i.offitemconstr", 1}}, "1111000", 2},
      {"off then on", 3, false, false, {{"i.offitemconstr", 1}, {"i.onitemconstr", 1}}, "1100111", 4},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The session and the shop outlive each case, so a switch left over from the previous row
    // would change this one's modes.
    session.party.m_Variables.Clear();
    SetVar("constr.current", c.constr);
    for (const auto& [name, value] : c.vars) SetVar(name, value);
    shop.m_SellsCrafted = c.crafted;
    shop.m_SellsMagic = c.magic;
    Open();
    std::string modes;
    for (int m = 0; m < 7; ++m) modes += camp->ModeAvailable(m) ? '1' : '0';
    EXPECT_EQ(modes, c.modes);
    EXPECT_EQ(camp->m_Mode, c.start);
    // The mode buttons of missing parts show neither figure nor tooltip.
    for (int m = 2; m < 7; ++m) {
      // Mode m has its button figure at index 2 + m and its hotspot at 4 + m, so mode 6 is figure
      // 8 and hotspot 10. The loop starts at 2 because modes 0 and 1 are available in every row.
      EXPECT_EQ(camp->m_pFigures[2 + m]->m_Visible, camp->ModeAvailable(m) ? 1 : 0) << m;
      EXPECT_EQ(camp->m_Hotspots[size_t(4 + m)]->m_pTooltip != nullptr, camp->ModeAvailable(m)) << m;
    }
    // Accept and cancel in mode 0 only with a workshop to repair in.
    camp->SetMode(0);
    // The figure follows mode 5, not mode 6: in "no construction" (1110101) mode 6 is available
    // but mode 5 is not, and the figure is hidden.
    EXPECT_EQ(camp->m_pFigures[0]->m_Visible, modes[5] == '1' ? 1 : 0);
  }
  EXPECT_TRUE(session.Called("pause 1"));
  EXPECT_TRUE(session.Called("music zediv"));
}

// The stock is rolled for a range of effective skills taken over the whole party. The fixture's
// beast has skill 10 and intelligence 25, the heroes set here have 4 with 25 and 12 with 30, so
// the lowest is 4 + 0 = 4 and the highest is 12 + (30 - 25) = 17.
TEST_F(CampTest, AShopAskingForGoodsIsRestockedForThePartysSkills) {
  session.party.m_Personages[1].params.skill[3] = 4;
  session.party.m_Personages[2].params.skill[3] = 12;
  session.party.m_Personages[2].params.intelligence = session.party.m_Personages[2].params.intelligenceBase = 30;
  shop.m_Restock = 1;
  SetVar("constr.current", 3);
  Open();
  // Opening the camp consumes the request; if the flag stayed set, the next visit would roll the
  // goods again.
  EXPECT_EQ(shop.m_Restock, 0);
  // School 1 reads skill byte 3 and the intelligence above 25; the beast counts too.
  EXPECT_EQ(shop.m_MagicStock.m_LowestSkills[1], 4.0f);
  EXPECT_EQ(shop.m_MagicStock.m_HighestSkills[1], 17.0f);
  EXPECT_EQ(shop.m_CraftedStock.m_HighestSkills[1], 17.0f);
}

// The fake session knows only shop 3, so id 7 finds nothing. This differs from id 0 in the modes
// test, which still opens a camp with modes 0 and 1. Here the widget pointers have nothing behind
// them, so every entry point called below has to cope without widgets.
TEST_F(CampTest, AMissingWorkshopLeavesTheZoneAndAScreenWithoutWidgets) {
  SetVar("constr.current", 7);
  Open();
  EXPECT_TRUE(session.Called("leave zone"));
  EXPECT_FALSE(camp->HasWidgets());
  EXPECT_TRUE(camp->m_Children.empty());
  // Nothing of what the screen does every frame or on input reaches a widget.
  camp->Update();
  camp->Draw();
  camp->UpdateDeal();
  camp->OnLButtonDown(0, 30, 470);
  owner().OnKeyDown(27, 1, 1);
  camp->OnItemClicked(session.party.m_Inventory.empty() ? nullptr : session.party.m_Inventory[0].Get(), 1);
  camp->RefreshConstruction();
  // Closing must lift the pause even though the screen never built its widgets, or the game would
  // stay paused.
  owner().PopAllScreens();
  EXPECT_TRUE(session.Called("pause 0"));
}

TEST_F(CampTest, ModeButtonsSwitchAndRefuse) {
  SetVar("constr.current", 3);
  shop.m_SellsMagic = 0;
  Open();
  // Sounds from opening the camp are dropped so that the counts below cover only the clicks. A
  // refused click and a click on the current mode must both leave the count at 1.
  campHost.sounds.clear();
  camp->OnLButtonDown(0, 640, 445);  // mode 0
  EXPECT_EQ(camp->m_Mode, 0);
  EXPECT_TRUE(camp->m_pQuickSlots->m_Visible);
  EXPECT_FALSE(camp->m_pItemTradeTable->m_Visible);
  EXPECT_STREQ(camp->GetTutorialName(), "camp_weapons");
  ASSERT_EQ(campHost.sounds.size(), 1u);
  EXPECT_EQ(campHost.sounds[0], "buttons\\camp\\slot.wav");
  camp->OnLButtonDown(0, 640, 445);  // the current mode: nothing
  EXPECT_EQ(campHost.sounds.size(), 1u);
  camp->OnLButtonDown(0, 680, 475);  // spell trade: no spell part
  EXPECT_EQ(camp->m_Mode, 0);
  EXPECT_EQ(campHost.sounds.size(), 1u);
  camp->OnLButtonDown(0, 760, 445);  // repair
  EXPECT_EQ(camp->m_Mode, 6);
  EXPECT_TRUE(camp->m_pRepairTable->m_Visible);
  EXPECT_TRUE(camp->m_pShopItemInventory->m_Visible);
  // The current mode's button is drawn at full colour and the others dimmed: figure 8 is mode 6's
  // (2 + 6), figure 2 is mode 0's.
  EXPECT_EQ(camp->m_pFigures[8]->m_Colour[0], 1.0f);
  EXPECT_EQ(camp->m_pFigures[2]->m_Colour[0], 0.5f);
}

// The extra beast makes the party beast, human, human, beast, so wrapping in either direction has
// to pass over both ends: forward 2, 3, 0, 1 and backward 1, 0, 3, 2.
TEST_F(CampTest, HeroArrowsVisitHumansOnlyAndWrap) {
  AddHero("Beast");
  Open();
  EXPECT_EQ(camp->m_CurrentHero, 1) << "the first human hero";
  camp->NextHero();
  EXPECT_EQ(camp->m_CurrentHero, 2);
  camp->NextHero();
  EXPECT_EQ(camp->m_CurrentHero, 1) << "the beasts at 3 and 0 are skipped";
  camp->PreviousHero();
  EXPECT_EQ(camp->m_CurrentHero, 2);
  // Models only for humans, under client-only ids of their own.
  EXPECT_TRUE(session.Called("ids 4"));
  // An id is reserved for every personage, beasts included, so personage i keeps id 900 + i. Only
  // 901 and 902 get models, but closing releases the whole range.
  EXPECT_TRUE(session.Called("models 901 902"));
  owner().PopAllScreens();
  EXPECT_TRUE(session.Called("remove 900 901 902 903"));
}

TEST_F(CampTest, WithoutAHumanTheArrowsDoNothing) {
  // Only the beast at index 0 remains, so no personage can be the current hero and the index stays
  // at -1. Code that uses the current hero must accept null, and a clicked item has to stay in the
  // party's inventory.
  session.party.m_Personages.erase(session.party.m_Personages.begin() + 1, session.party.m_Personages.end());
  Open();
  EXPECT_EQ(camp->m_CurrentHero, -1);
  camp->NextHero();
  camp->PreviousHero();
  EXPECT_EQ(camp->GetCurrentPersonage(), nullptr);
  camp->Draw();
  camp->OnItemClicked(Give(session.party, "long sword.iron"), kPanelInventory);
  EXPECT_EQ(session.party.m_Inventory.size(), 1u);
}

TEST_F(CampTest, TheModelTurnsOnlyInModeZeroWhileHeld) {
  SetVar("constr.current", 3);
  Open();
  camp->SetMode(4);
  // The same point is pressed in both modes, so only the mode decides whether the turn starts.
  camp->OnLButtonDown(0, 310, 480);
  EXPECT_EQ(camp->m_ModelTurn, 0);
  camp->SetMode(0);
  camp->OnLButtonDown(0, 310, 480);
  EXPECT_EQ(camp->m_ModelTurn, 1);
  // The capture lets the camp receive the button's release wherever the cursor has moved; without
  // it the model could go on turning.
  EXPECT_EQ(owner().m_pCaptured, camp);
  for (int i = 0; i < 100; ++i) camp->Update();
  // However long the button is held, the angle must stay within one full turn (2 pi) in either
  // direction.
  EXPECT_LT(std::fabs(camp->m_ModelAngle), 6.2831855f);
  camp->OnLButtonUp(0, 310, 480);
  EXPECT_EQ(camp->m_ModelTurn, 0);
  EXPECT_EQ(owner().m_pCaptured, nullptr);
}

// The model shows the hero's record: its look when the camp opens, then every
// change the hero sheet makes (its creation buttons change the height and
// the statistics) and every skill bought, at once.
TEST_F(CampTest, TheHerosRecordReachesItsModel) {
  CUnit model;
  session.clientUnit = &model;
  Open();
  CPersonage& hero = *camp->GetCurrentPersonage();
  // Copies the three floats into a vector, so that the comparison is of values and not of the two
  // arrays' addresses.
  const auto look = [](const float* v) { return std::vector<float>(v, v + 3); };
  EXPECT_EQ(look(model.m_Visual), look(hero.visual)) << "as the hero stands in a zone";

  CI3DObjectNameStats& sheet = *camp->m_pHeroSheet;
  sheet.SetMode(CI3DObjectNameStats::kModeCreation);
  sheet.OnLButtonDown(0, 150, 247);  // the height's "-"
  sheet.OnLButtonUp(0, 150, 247);
  ASSERT_FLOAT_EQ(hero.visual[2], 0.99f);
  EXPECT_EQ(look(model.m_Visual), look(hero.visual)) << "the lower hero";
  sheet.OnLButtonDown(0, 170, 172);  // the strength's "+"
  sheet.OnLButtonUp(0, 170, 172);
  ASSERT_EQ(hero.params.strength, 1.0f);
  EXPECT_EQ(model.info.strength, 1);

  CPersonage& raised = ReadyToRaise(500);
  // The fixture starts skill 3 at 10, so one click on this row gives 11, and the model's summary
  // must follow without the camp being reopened.
  ClickPerkRow(202);  // Elemental
  ASSERT_EQ(raised.params.skill[3], 11);
  EXPECT_EQ(model.info.skill[3], 11);
}

// Covers both ways out. A camp pushed from the hero selection returns to the screen below with
// result 0 and must not send the leave request, while a camp opened in a zone must send it.
TEST_F(CampTest, LeavingGoesBackTheWayTheCampCame) {
  auto* below = Screen("below");
  owner().SetScreen(below);
  camp = new CI3DScreenCamp(&owner(), true);
  owner().PushScreen(camp, false, false);
  owner().OnKeyDown(27, 1, 1);
  owner().PopScreens();
  EXPECT_TRUE(Logged("below child closed 0"));
  EXPECT_FALSE(session.Called("leave zone"));

  // Forgets the first camp's calls, so that the request found below can only come from the second.
  session.calls.clear();
  Open(false);
  camp->SetMode(CI3DScreenCamp::kModeLeave);
  EXPECT_TRUE(session.Called("leave zone"));
  EXPECT_EQ(campHost.sounds.back(), "buttons\\globalmap\\transit.wav");
}

// Every list filled, then the camp left: the party and the shop hold what
// they held before, unit for unit, and the money is untouched.
TEST_F(CampTest, LeavingWithEveryListFullGivesEverythingBack) {
  CParty& party = session.party;
  Give(party, "spell container [heal{a}]");
  Give(party, "rune", 2);
  Give(party, "gem");
  Give(party, "material.iron", 4);
  CItem* helm = Give(party, "helm.iron");
  // Half durability gives the repair list something to accept. Durability is also part of the
  // compared description, so the helm must come back just as worn.
  helm->m_Durability = helm->m_MaxDurability * 0.5f;
  Give(shop.m_MagicGoods, "rune", 10);
  Give(shop.m_MagicGoods, "prototype", 10);
  Give(shop.m_CraftedGoods, "long sword.iron", 2);
  Give(shop.m_CraftedGoods, "instruction weapon.long sword", 10);
  // The snapshots are taken before the camp opens. They ignore order but include each entry's
  // count, so a stack that came back split into two entries would fail the comparison.
  const auto partyBefore = Multiset(party);
  const auto spellsBefore = Multiset(shop.m_MagicGoods);
  const auto itemsBefore = Multiset(shop.m_CraftedGoods);
  SetVar("constr.current", 3);
  Open();
  auto click = [&](CParty& from, const char* label, int32_t panel) {
    CItem* item = Find(from, label);
    // This assertion leaves only the lambda, not the test; a missing item therefore shows up again
    // in the check that every list is filled.
    ASSERT_NE(item, nullptr) << label;
    camp->OnItemClicked(item, panel);
  };
  camp->SetMode(2);
  click(shop.m_MagicGoods, "rune", kPanelSpellStock);
  click(party, "spell", kPanelInventory);
  camp->SetMode(3);
  click(shop.m_MagicGoods, "prototype", kPanelSpellStock);
  camp->UpdateDeal();
  click(party, "rune", kPanelInventory);
  camp->SetMode(4);
  click(shop.m_CraftedGoods, "Long Sword", kPanelItemStock);
  click(party, "gem", kPanelInventory);
  camp->SetMode(5);
  click(shop.m_CraftedGoods, "instruction weapon", kPanelItemStock);
  click(party, "material", kPanelInventory);
  camp->SetMode(6);
  click(party, "Helm", kPanelInventory);
  for (const CParty* list : {camp->m_SpellBuyList.get(), camp->m_SpellSellList.get(),
                             camp->m_SpellConstructionList.get(), camp->m_ItemBuyList.get(), camp->m_ItemSellList.get(),
                             camp->m_ItemConstructionList.get(), camp->m_RepairList.get()})
    EXPECT_FALSE(list->m_Inventory.empty());
  // Each construction list needs two entries, the prototype or instruction and one component from
  // the party, so that both the shop's and the party's share are returned.
  EXPECT_EQ(camp->m_SpellConstructionList->m_Inventory.size(), 2u);
  EXPECT_EQ(camp->m_ItemConstructionList->m_Inventory.size(), 2u);

  // A raise bought in the skills mode and never paid for.
  CPersonage& hero = ReadyToRaise(500);
  // Copied after the experience was granted and before any purchase, so the byte comparison below
  // also demands that the 500 points are back and nothing is left as spent.
  const SUnitParams paramsBefore = hero.params;
  for (int i = 0; i < 3; ++i) ClickPerkRow(217);  // Sense
  ASSERT_EQ(hero.params.skill[4], paramsBefore.skill[4] + 3);
  ASSERT_GT(hero.params.experienceSpent, 0);

  owner().OnKeyDown(27, 1, 1);
  // No screen is popped between the key and these checks: leaving by Escape must have undone the
  // raises and emptied the lists by the time the key handler returns.
  EXPECT_EQ(std::memcmp(&hero.params, &paramsBefore, sizeof paramsBefore), 0);
  EXPECT_EQ(Multiset(party), partyBefore);
  EXPECT_EQ(Multiset(shop.m_MagicGoods), spellsBefore);
  EXPECT_EQ(Multiset(shop.m_CraftedGoods), itemsBefore);
  EXPECT_EQ(party.m_Money, 1000);
}

// The same return of goods and raises, but reached by popping the screens instead of by the player
// leaving. Skill 3 goes from 10 to 12 with two clicks and must end at 10.
TEST_F(CampTest, ClosedWithoutLeavingTheCampStillGivesEverythingBack) {
  Give(session.party, "gem");
  Give(shop.m_CraftedGoods, "long sword.iron");
  SetVar("constr.current", 3);
  Open();
  camp->OnItemClicked(Find(session.party, "gem"), kPanelInventory);
  camp->OnItemClicked(Find(shop.m_CraftedGoods, "Long Sword"), kPanelItemStock);
  CPersonage& hero = ReadyToRaise(500);
  ClickPerkRow(202);  // Elemental
  ClickPerkRow(202);
  ASSERT_EQ(hero.params.skill[3], 12);
  ASSERT_TRUE(session.party.m_Inventory.empty());
  // The server ends the camp: every screen goes.
  owner().PopAllScreens();
  EXPECT_NE(Find(session.party, "gem"), nullptr);
  EXPECT_NE(Find(shop.m_CraftedGoods, "Long Sword"), nullptr);
  EXPECT_EQ(hero.params.skill[3], 10);
  EXPECT_EQ(session.party.m_Money, 1000);
}

TEST_F(CampTest, TheHoverPanelNamesWhatLiesUnderTheCursor) {
  Give(session.party, "potion");
  SetVar("constr.current", 3);
  Open();
  struct SCase {
    int x, y;
    const char* shown;
  } const cases[] = {
      {640, 445, "help 105"},  // mode 0
      {760, 475, "help 107"},  // leave
      {680, 475, "help 101"},  // spell trade
      {100, 550, "item"},      // the first cell of the party inventory
      {400, 300, "help 12"},   // the empty trade table: its lower list's help
      {400, 50, "help 23"},    // an empty cell of the shop's strip
      {100, 300, "-"},         // the deal panel explains nothing under the cursor
  };
  for (const SCase& c : cases) {
    owner().m_CursorX = c.x;
    owner().m_CursorY = c.y;
    // The hover is worked out while drawing, from the cursor position stored in the interface, so
    // each case needs a draw before its check.
    camp->Draw();
    EXPECT_EQ(camp->m_HoverShown, c.shown) << c.x << " " << c.y;
  }
  // This relies on the table's last row, which leaves the cursor over the deal panel; a row added
  // after it would change what is checked here.
  EXPECT_EQ(camp->m_pHoverPanel->GetShownItem(), nullptr) << "nothing under the cursor: a blank panel";
  // The spell construction's two caption lines explain themselves.
  camp->SetMode(CI3DScreenCamp::kModeSpellConstruction);
  for (const auto& [y, shown] : {std::pair{460, "help 26"}, std::pair{480, "help 27"}}) {
    owner().m_CursorX = 300;
    owner().m_CursorY = y;
    camp->Draw();
    EXPECT_EQ(camp->m_HoverShown, shown) << y;
  }
  owner().m_CursorX = 100;
  owner().m_CursorY = 550;
  camp->Draw();
  const int32_t redraws = camp->m_pHoverPanel->m_Redraws;
  camp->Draw();
  // The cursor has not moved since the previous draw, so the panel must keep its picture instead
  // of composing the text every frame.
  EXPECT_EQ(camp->m_pHoverPanel->m_Redraws, redraws) << "the same item is not described again";
}

TEST_F(CampTest, InANetworkGameEnterAndBackspaceServeTheChat) {
  campHost.network = true;
  Open();
  for (int key : {13, 8}) {
    // The flag is cleared before each key, otherwise the result of Enter (13) would hide a missing
    // answer to Backspace (8).
    camp->m_Handled = 0;
    camp->OnKeyDown(key, 1, 0);
    EXPECT_EQ(camp->m_Handled, 1) << key;
  }
  campHost.network = false;
  camp->m_Handled = 0;
  camp->OnKeyDown(13, 1, 0);
  EXPECT_EQ(camp->m_Handled, 0);
  EXPECT_FALSE(session.Called("leave zone"));
  camp->OnKeyDown(27, 1, 0);
  EXPECT_TRUE(session.Called("leave zone"));
}

TEST_F(CampTest, AChildClosingWithPutAwayGivesTheFirstWeaponBack) {
  Open();
  CPersonage& hero = *camp->GetCurrentPersonage();
  CSmartPtr<CItem> sword = session.party.m_ItemManager->CreateItem("long sword.iron");
  hero.AddToList2(sword.Get());
  // Set to a valid index so that the reset to -1 can be seen once the weapon is gone.
  hero.activeQuickItem = 0;
  camp->OnChildClosed(CI3DScreenCamp::kPutAwayWeaponResult);
  EXPECT_TRUE(hero.weapons.empty());
  EXPECT_EQ(hero.activeQuickItem, -1);
  EXPECT_EQ(session.party.m_Inventory.size(), 1u);
  // Any other child result must not move items: the inventory still holds just the one sword.
  camp->OnChildClosed(1);
  EXPECT_EQ(session.party.m_Inventory.size(), 1u);
}

}  // namespace
}  // namespace ctest
