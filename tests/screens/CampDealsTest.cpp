// The camp's deals: prices, what may move in each mode, taking weapons off,
// the deal line, construction and taking apart.
#include <cstdio>
#include <limits>

#include "interface/I3DFigure.h"
#include "screens/CampScreen.h"
#include "tests/screens/CampFixture.h"

namespace ctest {
namespace {

// These tests drive the camp screen's deals without going through drawn frames: goods are put into
// the party or the shop, a mode is chosen, items are clicked from a panel into a deal list, and
// the outcome is read back. UpdateDeal turns the lists into a price, a caption, a built item and
// the accept and cancel flags, so it has to run after a change before those are read. AcceptDeal
// then carries the deal out, while CancelDeal hands the goods back. Party, shop and current
// personage are shared state, so later steps in a test build on what earlier ones left.
class CampDealsTest : public CampTest {
 protected:
  // The base set-up runs first, and the variable is in place before Open, so the screen already
  // finds it when it opens.
  void SetUp() override {
    CampTest::SetUp();
    SetVar("constr.current", 3);
    Open();
  }
  CParty& Party() { return session.party; }
  // Looks the personage up afresh on each call, so it follows the camp's current one; the camp
  // must have one, as the pointer is dereferenced unchecked.
  CPersonage& Hero() { return *camp->GetCurrentPersonage(); }
};

// The repair cost is value times missing durability share times factor 8, and a selling price has
// that cost taken off. At half wear the sword gives 100 * 0.5 - 100 * 0.5 * 0.2 = 40. With value
// 10, no durability and factor 0.75 it gives 5 - 7.5 = -2.5, which truncates to -2. A tiny repair
// of 0.02 is raised to 1, but an unworn item or a zero factor stays at 0.
TEST_F(CampDealsTest, PricesTakeWearAndTruncateTowardZero) {
  CItem* sword = Give(Party(), "long sword.iron");
  CItem* potion = Give(Party(), "potion");
  struct SCase {
    const char* name;
    CItem* item;
    float value, durability, repairFactor;
    int32_t index, price;
  } const cases[] = {
      {"whole weapon sold", sword, 100, 100, 0.2f, 5, 50},
      {"half-worn weapon sold", sword, 100, 50, 0.2f, 5, 40},
      {"half-worn repair", sword, 100, 50, 0.2f, 8, 10},
      {"barely worn repair is at least 1", sword, 100, 99.9f, 0.2f, 8, 1},
      {"unworn repair", sword, 100, 100, 0.2f, 8, 0},
      {"no repair factor", sword, 100, 50, 0.0f, 8, 0},
      {"no repair factor, sold whole price", sword, 100, 50, 0.0f, 5, 50},
      {"below zero truncates up", sword, 10, 0, 0.75f, 5, -2},
      {"other items carry no wear", potion, 7, 0, 0.2f, 4, 7},
      {"other items truncate", potion, 7, 0, 0.2f, 5, 3},
      {"no price index", potion, 7, 0, 0.2f, 9, 0},
  };
  // The same two items serve every case, so value, durability and repair factor are all written
  // again each time and nothing carries over from the case before.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.item->m_Value = c.value;
    c.item->m_MaxDurability = 100;
    c.item->m_Durability = c.durability;
    camp->m_PriceFactors[8] = c.repairFactor;
    EXPECT_EQ(camp->GetItemPrice(c.item, c.index), c.price);
  }
}

TEST_F(CampDealsTest, WhatMayMoveByMode) {
  CParty& p = Party();
  CItem* sword = Give(p, "long sword.iron");
  CItem* broken = Give(p, "long sword.iron");
  // Below one point of durability the sword counts as broken: it cannot be put on from the
  // inventory, yet one already worn can still be taken off.
  broken->m_Durability = 0.5f;
  CItem* potion = Give(p, "potion");
  CItem* heal = Give(p, "spell container [heal]");
  CItem* storm = Give(p, "spell container [storm]");
  CItem* gem = Give(p, "gem");
  CItem* prototypeHeal = Give(p, "prototype.heal");
  CItem* prototypeFire = Give(p, "prototype.fire");
  CItem* prototypeStorm = Give(p, "prototype.storm");
  CItem* runeA = Give(p, "rune.a", 8);
  CItem* runeD = Give(p, "rune.d");
  CItem* runeH = Give(p, "rune.h");
  CItem* instruction = Give(p, "instruction weapon.long sword");
  CItem* iron = Give(p, "material.iron", 5);
  CItem* oak = Give(p, "material.oak", 5);
  CItem* steel = Give(p, "material.steel", 5);
  CItem* worn = Give(p, "helm.iron");
  // A single missing point is enough to make the helm eligible for repair in mode 6, where the
  // undamaged sword is refused.
  worn->m_Durability = worn->m_MaxDurability - 1;
  // The panel is where the item lies when it is clicked, not where it would go, so the same item
  // can be refused from one panel and allowed from another.
  struct SCase {
    int32_t mode;
    CItem* item;
    int32_t panel;
    bool allowed;
  };
  // These cases count on empty construction lists, which is why they come before any click. In
  // modes 3 and 5 the answer also depends on what the list already holds: the heal scroll allowed
  // here in mode 3 is refused once a prototype lies there.
  const SCase basic[] = {
      {0, sword, kPanelInventory, true},
      {0, broken, kPanelInventory, false},
      {0, broken, kPanelEquipment, true},
      {0, heal, kPanelInventory, false},
      {0, gem, kPanelInventory, false},
      {1, heal, kPanelInventory, true},
      {1, storm, kPanelInventory, false},
      {1, storm, kPanelEquipment, true},
      {1, sword, kPanelInventory, false},
      {2, heal, kPanelInventory, true},
      {2, runeA, kPanelInventory, true},
      {2, sword, kPanelInventory, false},
      {4, sword, kPanelInventory, true},
      {4, gem, kPanelInventory, true},
      {4, heal, kPanelInventory, false},
      {4, prototypeHeal, kPanelInventory, false},
      {6, worn, kPanelInventory, true},
      {6, sword, kPanelInventory, false},
      {6, potion, kPanelInventory, false},
      {3, heal, kPanelInventory, true},
      {3, prototypeHeal, kPanelSpellStock, true},
      {3, prototypeFire, kPanelInventory, false},
      {3, prototypeStorm, kPanelInventory, false},
      {3, runeA, kPanelInventory, false},
      {3, heal, kPanelItemStock, false},
      {5, instruction, kPanelInventory, true},
      {5, sword, kPanelInventory, true},
      {5, iron, kPanelInventory, false},
      {5, instruction, kPanelRepair, false},
  };
  for (const SCase& c : basic) {
    camp->m_Mode = c.mode;
    EXPECT_EQ(camp->CanMove(c.item, c.panel), c.allowed) << "mode " << c.mode << " " << Describe(c.item);
  }

  // Spell construction over a prototype already in the list.
  camp->m_Mode = 3;
  // From here on the prototype sets the rules for the list: which rune kinds may join it and how
  // much complexity is already used up.
  camp->OnItemClicked(prototypeHeal, kPanelInventory);
  ASSERT_EQ(camp->m_SpellConstructionList->m_Inventory.size(), 1u);
  EXPECT_FALSE(camp->CanMove(heal, kPanelInventory)) << "a scroll only into an empty list";
  EXPECT_FALSE(camp->CanMove(prototypeHeal, kPanelInventory)) << "one prototype";
  EXPECT_TRUE(camp->CanMove(runeA, kPanelInventory));
  EXPECT_FALSE(camp->CanMove(runeD, kPanelInventory)) << "the prototype forbids kind d";
  EXPECT_FALSE(camp->CanMove(runeH, kPanelInventory)) << "3 + 20 is beyond a skill of 10";
  // An entry of the list can be moved back out even when nothing like it could be added.
  EXPECT_TRUE(camp->CanMove(camp->m_SpellConstructionList->m_Inventory[0].Get(), kPanelSpellConstruction));
  // Each click moves one rune from the stack of 8, so seven clicks leave one behind to try the
  // refusal with. The prototype's 3 and seven runes at 1 each make exactly 10, so reaching the
  // skill is allowed and only going beyond it is refused.
  for (int i = 0; i < 7; ++i) camp->OnItemClicked(runeA, kPanelInventory);
  EXPECT_EQ(runeA->m_Count, 1);
  EXPECT_FALSE(camp->CanMove(runeA, kPanelInventory)) << "3 + 7 fills the skill";

  // Item construction over an instruction.
  camp->m_Mode = 5;
  camp->OnItemClicked(instruction, kPanelInventory);
  EXPECT_FALSE(camp->CanMove(sword, kPanelInventory)) << "equipment only into an empty list";
  EXPECT_FALSE(camp->CanMove(oak, kPanelInventory)) << "a sword wants metal";
  EXPECT_TRUE(camp->CanMove(iron, kPanelInventory));
  // With an instruction but no material the update yields no built item, and without one there is
  // nothing for a scroll to go into.
  camp->UpdateDeal();
  EXPECT_FALSE(camp->CanMove(heal, kPanelInventory)) << "nothing can be built yet";
  EXPECT_TRUE(camp->CanMove(steel, kPanelInventory));
  // Until the first material is in, either metal will do; this iron settles the choice, so steel,
  // allowed a moment ago, is now refused.
  camp->OnItemClicked(iron, kPanelInventory);
  EXPECT_FALSE(camp->CanMove(steel, kPanelInventory)) << "one material throughout";
  camp->OnItemClicked(iron, kPanelInventory);
  camp->OnItemClicked(iron, kPanelInventory);
  EXPECT_FALSE(camp->CanMove(iron, kPanelInventory)) << "the sword takes three";
  // The third iron completes the sword, but the built item appears only with this update. The
  // scroll is then judged against the item itself and is refused for its runes rather than for
  // want of an item.
  camp->UpdateDeal();
  ASSERT_NE(camp->m_BuiltItem.Get(), nullptr);
  EXPECT_FALSE(camp->CanMove(heal, kPanelInventory)) << "a weapon takes only an ic or it spell";
}

TEST_F(CampDealsTest, AScrollGoesIntoAWandOrWithAnICRune) {
  CParty& p = Party();
  CItem* heal = Give(p, "spell container [heal]");
  CItem* healIC = Give(p, "spell container [heal{ic}]");
  CItem* storm = Give(p, "spell container [storm]");
  camp->m_Mode = 5;
  camp->OnItemClicked(Give(p, "instruction weapon.long sword"), kPanelInventory);
  for (int i = 0; i < 3; ++i) camp->OnItemClicked(Give(p, "material.iron"), kPanelInventory);
  camp->UpdateDeal();
  ASSERT_NE(camp->m_BuiltItem.Get(), nullptr);
  // Capacity and charge are set by hand on the freshly built sword, with ample room for the spell,
  // so the refusal of the plain scroll can come only from its missing rune. It must follow
  // UpdateDeal, since there is no built item before it.
  camp->m_BuiltItem->m_SpellCapacity = 10;
  camp->m_BuiltItem->m_MaxCharge = 10;
  EXPECT_FALSE(camp->CanMove(heal, kPanelInventory));
  EXPECT_TRUE(camp->CanMove(healIC, kPanelInventory));
  camp->m_BuiltItem->m_SpellCapacity = 1;
  EXPECT_FALSE(camp->CanMove(healIC, kPanelInventory)) << "beyond the complexity limit";
  // Entry 0 is the instruction. Taking it out clears the whole list, as the materials have no use
  // without it, and the empty list can then accept the wand's instruction.
  camp->OnItemClicked(camp->m_ItemConstructionList->m_Inventory[0].Get(), kPanelItemConstruction);
  EXPECT_TRUE(camp->m_ItemConstructionList->m_Inventory.empty());

  camp->OnItemClicked(Give(p, "instruction quick item.oak wand"), kPanelInventory);
  // The wand is complete with two pieces of oak, where the sword needed three pieces of metal.
  for (int i = 0; i < 2; ++i) camp->OnItemClicked(Give(p, "material.oak"), kPanelInventory);
  camp->UpdateDeal();
  ASSERT_NE(camp->m_BuiltItem.Get(), nullptr);
  EXPECT_TRUE(camp->CanMove(heal, kPanelInventory)) << "a quick item takes any spell";
  EXPECT_FALSE(camp->CanMove(storm, kPanelInventory)) << "complexity 20 is beyond the wand";
}

// With three weapons, taking one off leaves 0 and 1 as valid indices. An active index of -1 read
// as unsigned is larger than either, so it is brought down to 1. When the last weapon goes, the
// last index is 0 - 1 = -1, which again means none active.
TEST_F(CampDealsTest, TakingAWeaponOffMovesTheActiveIndexAsUnsigned) {
  struct SCase {
    int32_t weapons, active, removed, after;
  } const cases[] = {
      {3, 2, 0, 1},    // before the active one: it moves down
      {3, 0, 1, 0},    // after it: unchanged
      {3, 2, 2, 1},    // the active one, last: falls to the new last
      {3, 1, 1, 1},    // the active one in the middle: the next takes its place
      {3, -1, 0, 1},   // none active counts as past every weapon: the last
      {1, 0, 0, -1},   // none left
      {1, -1, 0, -1},  // none left, none active
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.weapons) + " " + std::to_string(c.active) + " " + std::to_string(c.removed));
    CPersonage& hero = Hero();
    // The same personage is used for each case, so weapons left from the previous one must go
    // before the new set is added.
    hero.weapons.clear();
    for (int i = 0; i < c.weapons; ++i) {
      CSmartPtr<CItem> sword = Party().m_ItemManager->CreateItem("long sword.iron");
      hero.AddToList2(sword.Get());
    }
    // Written after the weapons are added, so that adding them cannot disturb the index the case
    // starts from.
    hero.activeQuickItem = c.active;
    CItem* added = camp->TakeOff(hero.weapons[size_t(c.removed)].Get());
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(hero.activeQuickItem, c.after);
    EXPECT_EQ(hero.weapons.size(), size_t(c.weapons - 1));
  }
}

TEST_F(CampDealsTest, PuttingOnRespectsTheListLimitsAndSlots) {
  camp->SetMode(0);
  CParty& p = Party();
  Give(p, "long sword.iron", 6);
  // The stack is looked up again for each click instead of keeping a pointer across moves. Six
  // clicks put on four swords, the limit, and the last two change nothing, which leaves 6 - 4 = 2.
  for (int i = 0; i < 6; ++i) camp->OnItemClicked(Find(p, "Long Sword"), kPanelInventory);
  EXPECT_EQ(Hero().weapons.size(), 4u);
  EXPECT_EQ(Hero().activeQuickItem, 0);
  EXPECT_EQ(Find(p, "Long Sword")->m_Count, 2) << "a fifth weapon stays";
  Give(p, "helm.iron", 2);
  camp->OnItemClicked(Find(p, "Helm"), kPanelInventory);
  // The slot is taken, so the first helm returns to the inventory as the second goes on: the count
  // runs from 2 to 1, and then 1 - 1 + 1 = 1.
  camp->OnItemClicked(Find(p, "Helm"), kPanelInventory);
  EXPECT_EQ(Hero().equipment.size(), 1u) << "a second helm replaces the first";
  EXPECT_EQ(Find(p, "Helm")->m_Count, 1);
}

TEST_F(CampDealsTest, TheDealLineShowsTheNegatedPrice) {
  CParty& p = Party();
  Give(p, "spell container [heal]");
  Give(shop.m_MagicGoods, "rune.a", 3);
  camp->SetMode(2);
  camp->OnItemClicked(Find(p, "spell"), kPanelInventory);
  camp->UpdateDeal();
  // Price index 1 is what the shop pays for a spell item, and index 0 below is what it charges for
  // one.
  const int32_t sold = camp->GetItemPrice(camp->m_SpellSellList->m_Inventory[0].Get(), 1);
  ASSERT_GT(sold, 0);
  // The deal price is what the party pays, so a sale makes it negative; the text shows the change
  // in the party's money and has the opposite sign.
  EXPECT_EQ(camp->m_DealPrice, -sold);
  EXPECT_EQ(camp->m_DealPriceText, "+" + std::to_string(sold)) << "a gain shows with its plus";
  EXPECT_EQ(camp->m_DealCaptionText, "camp_spell_trade");
  EXPECT_EQ(camp->m_DealFirstLine, "camp_current_money 1000");
  camp->OnItemClicked(Find(shop.m_MagicGoods, "rune"), kPanelSpellStock);
  camp->OnItemClicked(Find(shop.m_MagicGoods, "rune"), kPanelSpellStock);
  camp->UpdateDeal();
  // The two runes share one stack in the buying list and GetItemPrice gives the price of a single
  // piece, hence the factor of 2.
  const int32_t bought = 2 * camp->GetItemPrice(camp->m_SpellBuyList->m_Inventory[0].Get(), 0);
  // The sign is always printed, so the expected text holds whether the trade ends in a gain or a
  // loss.
  char expected[32];
  std::snprintf(expected, sizeof expected, "%+d", sold - bought);
  EXPECT_EQ(camp->m_DealPriceText, expected);
  EXPECT_EQ(camp->m_SpellBuyList->m_Inventory[0]->m_Count, 2);

  // Too little money: the button stays dim.
  p.m_Money = bought - sold - 1;
  camp->UpdateDeal();
  // Only a trade that costs money can be refused for lack of it. If the scroll brings in at least
  // as much as the runes cost, there is nothing to check here.
  if (bought - sold > 0) {
    EXPECT_EQ(camp->m_CanAccept, 0);
    EXPECT_EQ(camp->m_pFigures[0]->m_Colour[0], 0.5f);
  }
  p.m_Money = 1000;
  camp->UpdateDeal();
  EXPECT_EQ(camp->m_CanAccept, 1);
  EXPECT_EQ(camp->m_pFigures[0]->m_Colour[0], 1.0f);
  // Accepting settles both directions at once: the net price leaves the purse, the runes reach the
  // party and the scroll reaches the shop's magic goods.
  camp->AcceptDeal();
  EXPECT_EQ(p.m_Money, 1000 - (bought - sold));
  EXPECT_EQ(Find(p, "rune")->m_Count, 2);
  EXPECT_NE(Find(shop.m_MagicGoods, "spell"), nullptr);
  EXPECT_EQ(shop.m_MagicStock.m_Prototypes, std::vector<int32_t>{0}) << "the shop learns what it bought";
}

TEST_F(CampDealsTest, SellingPlainLootPaysAndTheLootIsGone) {
  CParty& p = Party();
  CItem* gem = Give(p, "gem");
  gem->m_Value = 40;
  CItem* sword = Give(p, "long sword.iron");
  sword->m_Value = 100;
  sword->m_Durability = sword->m_MaxDurability * 0.5f;
  camp->SetMode(4);
  camp->OnItemClicked(gem, kPanelInventory);
  camp->OnItemClicked(Find(p, "Long Sword"), kPanelInventory);
  camp->UpdateDeal();
  // The gem brings 40 * 0.5 = 20. The half-worn sword brings 100 * 0.5 less a repair cost of 100 *
  // 0.5 * 0.2, so 40.
  EXPECT_EQ(camp->m_DealPrice, -(20 + 40));
  camp->AcceptDeal();
  EXPECT_EQ(p.m_Money, 1060);
  // The shop keeps no plain loot, so the gem vanishes on sale. The sword does go on the shelf, at
  // full durability, and its shape joins those the shop knows.
  EXPECT_EQ(Find(shop.m_CraftedGoods, "gem"), nullptr);
  CItem* sold = Find(shop.m_CraftedGoods, "Long Sword");
  ASSERT_NE(sold, nullptr);
  EXPECT_EQ(sold->m_Durability, sold->m_MaxDurability);
  EXPECT_EQ(shop.m_CraftedStock.m_WeaponShapes, std::vector<int32_t>{0});
  EXPECT_TRUE(p.m_Inventory.empty());
}

// Stacks and values a peer's trade may have handed the party: the price and
// the party's money stay within their range, and a value that is no number
// costs nothing.
TEST_F(CampDealsTest, SellingAHoardKeepsThePriceAndTheMoneyWithinTheirRange) {
  CParty& p = Party();
  CItem* gem = Give(p, "gem");
  // Far beyond what an int32_t can hold; converting such a float directly would be undefined
  // behaviour, so the price has to be limited before the conversion.
  gem->m_Value = 1e30f;
  p.m_Money = 2000000000;
  camp->SetMode(4);
  camp->OnItemClicked(gem, kPanelInventory);
  camp->UpdateDeal();
  // The limit is -INT32_MAX and not INT32_MIN, because the price is negated for display and for
  // the payment, and INT32_MIN has no positive counterpart in 32 bits.
  EXPECT_EQ(camp->m_DealPrice, -INT32_MAX);
  camp->AcceptDeal();
  // 2000000000 + 2147483647 does not fit into 32 bits, so the sum stops at the maximum instead of
  // wrapping to a negative amount.
  EXPECT_EQ(p.m_Money, INT32_MAX);
  CItem* odd = Give(p, "gem");
  // NaN compares false with everything, so a plain range check can let it through; it needs
  // handling of its own to end up as 0.
  odd->m_Value = std::numeric_limits<float>::quiet_NaN();
  camp->OnItemClicked(odd, kPanelInventory);
  camp->UpdateDeal();
  EXPECT_EQ(camp->m_DealPrice, 0);
}

TEST_F(CampDealsTest, RepairAndRepairAllCostMoney) {
  CParty& p = Party();
  CItem* helm = Give(p, "helm.iron");
  helm->m_Value = 100;
  helm->m_Durability = helm->m_MaxDurability * 0.5f;
  camp->SetMode(6);
  camp->OnItemClicked(helm, kPanelInventory);
  camp->UpdateDeal();
  // Half the durability is missing, so the repair costs 100 * 0.5 * 0.2 = 10.
  EXPECT_EQ(camp->m_DealPrice, 10);
  camp->AcceptDeal();
  EXPECT_EQ(p.m_Money, 990);
  ASSERT_EQ(p.m_Inventory.size(), 1u);
  EXPECT_EQ(p.m_Inventory[0]->m_Durability, p.m_Inventory[0]->m_MaxDurability);

  // In mode 0 no item is laid into a deal list: the deal covers the wear of what the personage has
  // on.
  camp->SetMode(0);
  camp->OnItemClicked(p.m_Inventory[0].Get(), kPanelInventory);
  ASSERT_EQ(Hero().equipment.size(), 1u);
  Hero().equipment[0]->m_Value = 100;
  // The durability drops only after the helm is on, since mode 0 refuses to put on a broken item.
  // Fully worn, it costs 100 * 1 * 0.2 = 20 to repair.
  Hero().equipment[0]->m_Durability = 0;
  camp->UpdateDeal();
  EXPECT_EQ(camp->m_DealPrice, 20);
  EXPECT_EQ(camp->m_DealCaptionText, "camp_repair_all");
  camp->AcceptDeal();
  EXPECT_EQ(p.m_Money, 970);
  EXPECT_EQ(Hero().equipment[0]->m_Durability, Hero().equipment[0]->m_MaxDurability);
}

TEST_F(CampDealsTest, TheAcceptAndCancelButtonsActOnlyWhenLit) {
  CParty& p = Party();
  CItem* helm = Give(p, "helm.iron", 2);
  helm->m_Value = 100;
  helm->m_Durability = helm->m_MaxDurability * 0.5f;
  camp->SetMode(6);
  // The point (30, 470) lies on the accept button and (160, 470) on the cancel button; with an
  // empty repair list neither has anything to act on.
  camp->OnLButtonDown(0, 30, 470);  // nothing to accept
  EXPECT_EQ(p.m_Money, 1000);
  camp->OnItemClicked(helm, kPanelInventory);
  camp->OnLButtonDown(0, 160, 470);  // cancel: back to the party
  EXPECT_TRUE(camp->m_RepairList->m_Inventory.empty());
  EXPECT_EQ(Find(p, "Helm")->m_Count, 2);
  camp->OnItemClicked(Find(p, "Helm"), kPanelInventory);
  // One helm costs 10 to repair, so 5 is too little and the helm has to stay in the list.
  p.m_Money = 5;
  camp->OnLButtonDown(0, 30, 470);  // too little money
  EXPECT_EQ(camp->m_RepairList->m_Inventory.size(), 1u);
  p.m_Money = 1000;
  // No UpdateDeal stands between the change of money and this click, so the click itself must
  // judge the deal by the money the party has now.
  camp->OnLButtonDown(0, 30, 470);
  EXPECT_EQ(p.m_Money, 990);
  EXPECT_TRUE(camp->m_RepairList->m_Inventory.empty());
}

TEST_F(CampDealsTest, SkillsCostExperienceNotMoney) {
  // With no money at all, an accepted raise can only have been paid for in experience.
  Party().m_Money = 0;
  CPersonage& hero = ReadyToRaise(500);
  camp->UpdateDeal();
  EXPECT_EQ(camp->m_CanAccept, 0);
  // Read before the click, so it is the cost of the step from 10 to 11 that the deal must show.
  const int32_t price = camp->m_pPerks->m_Skills[3].price;
  ASSERT_GT(price, 0);
  ClickPerkRow(202);  // Elemental
  // The raise shows on the personage at once, before it is accepted; CancelDeal must therefore
  // undo both the skill and the experience spent.
  EXPECT_EQ(hero.params.skill[3], 11);
  camp->UpdateDeal();
  EXPECT_EQ(camp->m_CanAccept, 1);
  EXPECT_EQ(camp->m_DealPrice, price);
  EXPECT_EQ(camp->m_DealFirstLine, "camp_current_exp 500");
  camp->CancelDeal();
  EXPECT_EQ(hero.params.skill[3], 10);
  EXPECT_EQ(hero.params.experienceSpent, 0);
  ClickPerkRow(202);
  camp->UpdateDeal();
  camp->AcceptDeal();
  EXPECT_EQ(Party().m_Money, 0);
  EXPECT_EQ(hero.params.skill[3], 11);
  camp->UpdateDeal();
  // Accepting makes the raised skill the new starting point, so no change is pending and the same
  // raise cannot be paid for twice.
  EXPECT_EQ(camp->m_CanAccept, 0) << "committed";
}

TEST_F(CampDealsTest, ShiftRepeatsAMaterialUntilTheInstructionHasEnough) {
  CParty& p = Party();
  camp->SetMode(5);
  camp->OnItemClicked(Give(p, "instruction weapon.long sword"), kPanelInventory);
  CItem* iron = Give(p, "material.iron", 5);
  // With Shift held one click repeats until the instruction is satisfied: three of the five irons
  // move and two stay. It is released straight after, so that the later clicks move single items.
  owner().m_ShiftDown = 1;
  camp->OnItemClicked(iron, kPanelInventory);
  owner().m_ShiftDown = 0;
  // Materials are not stacked in this list: the instruction and three single irons make four
  // entries.
  EXPECT_EQ(camp->m_ItemConstructionList->m_Inventory.size(), 4u);
  EXPECT_EQ(Find(p, "material")->m_Count, 2);
  // Removing a material takes the spell scroll with it.
  camp->UpdateDeal();
  ASSERT_NE(camp->m_BuiltItem.Get(), nullptr);
  camp->m_BuiltItem->m_SpellCapacity = 10;
  camp->m_BuiltItem->m_MaxCharge = 10;
  camp->OnItemClicked(Give(p, "spell container [heal{ic}]"), kPanelInventory);
  EXPECT_EQ(camp->m_ItemConstructionList->m_Inventory.size(), 5u);
  // With a material gone the sword can no longer be built, so the scroll has no item to go into
  // and returns to the party. Of five entries, the instruction and two irons remain.
  camp->OnItemClicked(Find(*camp->m_ItemConstructionList, "material"), kPanelItemConstruction);
  EXPECT_EQ(camp->m_ItemConstructionList->m_Inventory.size(), 3u);
  EXPECT_NE(Find(p, "spell"), nullptr);
}

TEST_F(CampDealsTest, ConstructionPaysForEachIngredientAndForShopGoods) {
  Give(shop.m_MagicGoods, "prototype.heal", 2);
  CItem* rune = Give(Party(), "rune.a");
  camp->SetMode(3);
  camp->OnItemClicked(Find(shop.m_MagicGoods, "prototype"), kPanelSpellStock);
  camp->UpdateDeal();
  camp->OnItemClicked(rune, kPanelInventory);
  camp->UpdateDeal();
  const CItemList& list = camp->m_SpellConstructionList->m_Inventory;
  ASSERT_EQ(list.size(), 2u);
  // Each entry remembers whether it came from the shop. That decides both whether its purchase is
  // charged and to whom it returns on cancelling.
  EXPECT_TRUE(IsShopGoods(list[0].Get()));
  EXPECT_FALSE(IsShopGoods(list[1].Get()));
  ASSERT_EQ(camp->m_CanAccept, 1);
  // Each ingredient costs its working price at index 2, and the shop's prototype its purchase
  // price at index 0 as well. The party's own rune is not charged for a second time.
  EXPECT_EQ(camp->m_DealPrice, camp->GetItemPrice(list[0].Get(), 2) + camp->GetItemPrice(list[0].Get(), 0) +
                                   camp->GetItemPrice(list[1].Get(), 2));
  EXPECT_GT(camp->m_DealPrice, 0);
  // Cancelled, the shop's prototype goes back to the shop and the rune to the party.
  camp->CancelDeal();
  EXPECT_EQ(Find(shop.m_MagicGoods, "prototype")->m_Count, 2);
  EXPECT_NE(Find(Party(), "rune"), nullptr);
  camp->UpdateDeal();
  EXPECT_EQ(camp->m_DealPrice, 0);
  EXPECT_EQ(camp->m_CanCancel, 0);
}

TEST_F(CampDealsTest, ASpellTakenApartAndBuiltAgainIsTheSameSpell) {
  CParty& p = Party();
  CItem* scroll = Give(p, "spell container [heal{a;r}]");
  // Holds its own reference to the spell, because the scroll is used up when it is taken apart and
  // the spell is still needed for the comparison at the end.
  CSmartPtr<CSpell> original = scroll->GetSpell();
  ASSERT_NE(original.Get(), nullptr);
  ASSERT_EQ(original->GetRuneCount(), 2);
  camp->SetMode(3);
  camp->OnItemClicked(scroll, kPanelInventory);
  camp->UpdateDeal();
  // A finished scroll in the list turns the deal into taking apart; the same accept step then
  // works in the other direction.
  EXPECT_EQ(camp->m_TakeApart, 1);
  EXPECT_EQ(camp->m_DealCaptionText, "camp_spell_deconstr");
  ASSERT_EQ(camp->m_CanAccept, 1);
  camp->AcceptDeal();
  std::vector<std::string> parts;
  for (const auto& e : camp->m_SpellConstructionList->m_Inventory) parts.push_back(Describe(e.Get()));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].substr(0, 9), "prototype");
  EXPECT_EQ(parts[1].substr(0, 4), "rune");
  EXPECT_EQ(parts[2].substr(0, 4), "rune");
  // The parts stay in the list after accepting, so this update alone, with no further click, turns
  // the deal round from taking apart to building.
  camp->UpdateDeal();
  EXPECT_EQ(camp->m_TakeApart, 0);
  ASSERT_EQ(camp->m_CanAccept, 1);
  EXPECT_EQ(camp->m_DealCaptionText, "camp_spell_constr");
  camp->AcceptDeal();
  ASSERT_EQ(camp->m_SpellConstructionList->m_Inventory.size(), 1u);
  CSpell* rebuilt = camp->m_SpellConstructionList->m_Inventory[0]->GetSpell();
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_TRUE(rebuilt->HasSameBuild(*original));
  // Cancelling gives the new scroll to the party.
  camp->CancelDeal();
  EXPECT_TRUE(camp->m_SpellConstructionList->m_Inventory.empty());
  EXPECT_NE(Find(p, "spell"), nullptr);
}

TEST_F(CampDealsTest, AnItemTakenApartYieldsInstructionMaterialsAndScroll) {
  CParty& p = Party();
  CItem* sword = Give(p, "long sword.iron [heal{ic}]");
  ASSERT_NE(sword->GetSpell(), nullptr);
  camp->SetMode(5);
  camp->OnItemClicked(sword, kPanelInventory);
  camp->UpdateDeal();
  EXPECT_EQ(camp->m_TakeApart, 1);
  ASSERT_EQ(camp->m_CanAccept, 1);
  camp->AcceptDeal();
  std::vector<std::string> labels;
  for (const auto& e : camp->m_ItemConstructionList->m_Inventory) labels.push_back(itest::Label(e.Get()));
  // The order matters as well as the content: the instruction comes first, then the three
  // materials, and the scroll last, which the removal below relies on.
  EXPECT_EQ(labels, (std::vector<std::string>{"instruction weapon", "material", "material", "material", "spell"}));
  // The parts build the sword again.
  camp->m_ItemConstructionList->RemoveItem(camp->m_ItemConstructionList->m_Inventory.back().Get(), true);
  camp->UpdateDeal();
  ASSERT_NE(camp->m_BuiltItem.Get(), nullptr);
  EXPECT_EQ(itest::Label(camp->m_BuiltItem.Get()), "Long Sword");
  EXPECT_EQ(camp->m_DealCaptionText, "camp_item_constr");
}

TEST_F(CampDealsTest, TheFullAssortmentFillsBothStocks) {
  // The gem is missing from the expected list, so this also shows that the refresh clears the old
  // stock before filling it.
  Give(shop.m_CraftedGoods, "gem");
  camp->RefreshConstruction();
  std::vector<std::string> labels;
  for (const auto& e : shop.m_CraftedGoods.m_Inventory)
    labels.push_back(itest::Label(e.Get()) + " x" + std::to_string(e->m_Count));
  // Sorted so that the comparison does not depend on stock order. The labels leave out the metal,
  // which is why equal ones appear in pairs.
  std::sort(labels.begin(), labels.end());
  // Each weapon and armour shape in both metals, an instruction for each
  // shape and the wand, and each material.
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Forged Axe x1", "Forged Axe x1", "Greaves x1", "Greaves x1", "Helm x1",
                                      "Helm x1", "Long Sword x1", "Long Sword x1", "instruction armor x10",
                                      "instruction armor x10", "instruction quick item x10", "instruction weapon x10",
                                      "instruction weapon x10", "material x20", "material x20", "material x20"}));
  std::vector<std::string> spells;
  for (const auto& e : shop.m_MagicGoods.m_Inventory)
    spells.push_back(itest::Label(e.Get()) + " x" + std::to_string(e->m_Count));
  EXPECT_EQ(spells.size(), 8u);
  // The magic goods are left unsorted on purpose, as their order is checked here: runes at the
  // front and prototypes at the end.
  EXPECT_EQ(spells.front(), "rune x10");
  EXPECT_EQ(spells.back(), "prototype x10");
}

}  // namespace
}  // namespace ctest
