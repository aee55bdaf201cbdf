// What a remote client's party image may hold after a screen: the party the
// host knew, less what finished trades took from it, plus what they handed
// it; forged money and items that never reached the party are refused. And
// what a joining client's hero may be.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "net/ChatClient.h"
#include "net/Party.h"
#include "net/PartyCheck.h"
#include "tests/objects/UnitFixture.h"
#include "tests/rules/RulesTestWorld.h"

namespace {

class PartyCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReadSampleRuleDatabases();
    for (CParty* party : {&held, &received, &given}) party->Init();
    held.AddPersonage("Hero", "Human Hero", "Hercules");
    held.m_Money = 100;
    Add(held, "cap.iron", 3);
    // The partner's sword arrives as it travels between clients.
    CParty partner;
    partner.Init();
    CMemorySave data;
    WriteTradeItem(*Add(partner, "sword.iron [fireball]", 1), data);
    ASSERT_TRUE(ReadTradeItem(data, received));
  }
  void TearDown() override {
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
  }
  static CItem* Add(CParty& party, const char* name, int32_t count) {
    CSmartPtr<CItem> made = party.m_ItemManager->CreateItem(name);
    EXPECT_NE(made.Get(), nullptr) << name;
    if (!made) return nullptr;
    made->m_Count = count;
    return party.AddItem(made, true, false);
  }
  // The image the client sends: the held party as it came back from the
  // screen, changed by `change`.
  template <typename F>
  const char* Check(F&& change) {
    CParty update;
    update.CopyFrom(held);
    change(update);
    return CheckPartyUpdate(held, update, received, 12, given, givenMoney);
  }

  CParty held, received, given;
  int64_t givenMoney = 0;
};

TEST_F(PartyCheckTest, TheHonestTradeIsAccepted) {
  // A cap went on the hero, one was offered away, the sword and the
  // partner's 12 gold came in.
  EXPECT_EQ(Check([&](CParty& u) {
              u.m_Personages[0].AddToList3(u.m_Inventory[0])->m_Count = 1;
              u.m_Inventory[0]->m_Count = 1;
              u.AddItem(received.m_Inventory[0], true, false);
              u.m_Money = 112;
            }),
            nullptr);
  // A stack split in two holds no more than the stack.
  EXPECT_EQ(Check([&](CParty& u) {
              u.m_Inventory[0]->m_Count = 1;
              Add(u, "cap.iron", 2);
            }),
            nullptr);
}

TEST_F(PartyCheckTest, AForgedImageIsRefused) {
  const struct {
    const char* what;
    std::function<void(CParty&)> change;
  } cases[] = {
      {"more money", [](CParty& u) { u.m_Money = 113; }},
      {"negative money", [](CParty& u) { u.m_Money = -1; }},
      {"an item never held", [](CParty& u) { Add(u, "sword.iron", 1); }},
      {"a fourth cap", [](CParty& u) { Add(u, "cap.iron", 1); }},
      {"a bigger stack", [](CParty& u) { u.m_Inventory[0]->m_Count = 4; }},
      {"the sword twice", [&](CParty& u) { u.AddItem(received.m_Inventory[0], true, false)->m_Count = 2; }},
      {"an item given to a hero", [](CParty& u) { u.m_Personages[0].AddToList2(Add(u, "sword.iron", 1)); }},
  };
  for (const auto& c : cases) EXPECT_NE(Check(c.change), nullptr) << c.what;
}

TEST_F(PartyCheckTest, WhatTheOwnOfferGaveAwayCannotComeBack) {
  // Two of the three caps and 30 gold went to the partner.
  Add(given, "cap.iron", 2);
  givenMoney = 30;
  const struct {
    const char* what;
    std::function<void(CParty&)> change;
    bool taken;
  } cases[] = {
      {"the goods given away kept", [](CParty&) {}, false},
      {"the caps kept, the gold paid", [](CParty& u) { u.m_Money = 82; }, false},
      {"one cap and the rest of the gold",
       [](CParty& u) {
         u.m_Inventory[0]->m_Count = 1;
         u.m_Money = 82;
       },
       true},
      {"and the partner's sword",
       [&](CParty& u) {
         u.m_Inventory[0]->m_Count = 1;
         u.m_Money = 82;
         u.AddItem(received.m_Inventory[0], true, false);
       },
       true},
      {"one gold too many",
       [](CParty& u) {
         u.m_Inventory[0]->m_Count = 1;
         u.m_Money = 83;
       },
       false},
      {"the cap given back as the hero's",
       [](CParty& u) {
         u.m_Inventory[0]->m_Count = 1;
         u.m_Money = 82;
         u.m_Personages[0].AddToList3(Add(u, "cap.iron", 1));
       },
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(Check(c.change) == nullptr, c.taken) << c.what;

  // Refused, the host carries the trade out itself: the partner has the goods.
  CParty kept;
  kept.CopyFrom(held);
  ApplyTradeCredit(kept, received, 12, given, givenMoney);
  EXPECT_EQ(kept.m_Money, 82);
  ASSERT_EQ(kept.m_Inventory.size(), 2u);
  EXPECT_TRUE(kept.m_Inventory[0]->IsEqual(*held.m_Inventory[0]));
  EXPECT_EQ(kept.m_Inventory[0]->m_Count, 1);
  EXPECT_TRUE(kept.m_Inventory[1]->IsEqual(*received.m_Inventory[0]));
  // A whole stack given leaves the pack; money given beyond the purse costs it all.
  CParty emptied;
  emptied.CopyFrom(held);
  given.m_Inventory[0]->m_Count = 3;
  ApplyTradeCredit(emptied, received, 12, given, 500);
  EXPECT_EQ(emptied.m_Money, 0);
  ASSERT_EQ(emptied.m_Inventory.size(), 1u);
  EXPECT_TRUE(emptied.m_Inventory[0]->IsEqual(*received.m_Inventory[0]));
  // The partner's sword and its gold passed on in a later trade leave the
  // party again: nothing of them stays behind.
  CParty passedOn, handedOn;
  passedOn.CopyFrom(held);
  handedOn.Init();
  handedOn.AddItem(received.m_Inventory[0], true, false);
  ApplyTradeCredit(passedOn, received, 12, handedOn, 110);
  EXPECT_EQ(passedOn.m_Money, 2);
  ASSERT_EQ(passedOn.m_Inventory.size(), 1u);
  EXPECT_TRUE(passedOn.m_Inventory[0]->IsEqual(*held.m_Inventory[0]));
}

// A trade changes no hero: its statistics, skills, perks, experience,
// prototype and names stay the host's. Only what follows the items moved
// may change: the armour the hero now wears, the weapon in hand.
TEST_F(PartyCheckTest, TheHeroesComeBackAsTheHostHoldsThem) {
  auto hero = [](CParty& u) -> CPersonage& { return u.m_Personages[0]; };
  auto wearCap = [&](CParty& u) {
    u.m_Inventory[0]->m_Count = 2;
    CPersonage& h = hero(u);
    h.AddToList3(u.m_Inventory[0])->m_Count = 1;
    h.params.ClearEquipmentLayers();
    for (const CSmartPtr<CItem>& armour : h.equipment)
      if (armour) h.params.AddItemArmor(*armour);
  };
  // A hero with its body, for the armour to cover.
  for (SUnitBodyPart& part : hero(held).params.parts) part.state = kPartIntact;
  CParty dressed;
  dressed.CopyFrom(held);
  wearCap(dressed);
  ASSERT_NE(std::memcmp(&hero(dressed).params, &hero(held).params, sizeof(SUnitParams)), 0) << "the cap is armour";
  const struct {
    const char* what;
    std::function<void(CParty&)> change;
    bool taken;
  } cases[] = {
      {"a cap worn, the armour rebuilt from what is worn", wearCap, true},
      {"another weapon in hand", [&](CParty& u) { hero(u).activeQuickItem = 1; }, true},
      {"a weapon in hand beyond its places", [&](CParty& u) { hero(u).activeQuickItem = 9; }, false},
      {"armour no item gives", [&](CParty& u) { hero(u).params.parts[1].layer[2].protection[0] += 50; }, false},
      {"a skill raised", [&](CParty& u) { ++hero(u).params.skill[0]; }, false},
      {"a perk taken", [&](CParty& u) { hero(u).params.perkLevel[3] = 3; }, false},
      {"more strength", [&](CParty& u) { hero(u).params.strengthBase += 5; }, false},
      {"more experience", [&](CParty& u) { hero(u).params.experience += 1000; }, false},
      {"another prototype", [&](CParty& u) { hero(u).prototypeName = "Beast"; }, false},
      {"another base prototype", [&](CParty& u) { hero(u).basePrototypeName = "Beast"; }, false},
      {"a new name", [&](CParty& u) { hero(u).displayName = "Achilles"; }, false},
      {"another look", [&](CParty& u) { hero(u).visual[0] = 2; }, false},
      {"another swarm", [&](CParty& u) { hero(u).swarm = 0; }, false},
      {"a second hero", [](CParty& u) { u.AddPersonage("Other", "Human Hero", "Ajax"); }, false},
  };
  for (const auto& c : cases) {
    const char* why = Check(c.change);
    EXPECT_EQ(why == nullptr, c.taken) << c.what << ": " << (why ? why : "taken");
  }
}

TEST_F(PartyCheckTest, TheHostTakesGivenGoodsFromTheHeroesToo) {
  // One cap in the pack and two worn when the client brought three to the
  // trade: the refused image's party loses all three, as the check counts them.
  CParty worn;
  worn.CopyFrom(held);
  worn.m_Inventory[0]->m_Count = 1;
  CItem* wornCaps = worn.m_Personages[0].AddToList3(worn.m_Inventory[0]);
  ASSERT_NE(wornCaps, nullptr);
  wornCaps->m_Count = 2;
  const CItem* cap = held.m_Inventory[0];
  auto caps = [cap](const CParty& party) {
    int64_t count = 0;
    auto list = [&](const CItemList& items) {
      for (const CSmartPtr<CItem>& item : items)
        if (item && item->IsEqual(*cap)) count += item->m_Count;
    };
    list(party.m_Inventory);
    for (const CPersonage& hero : party.m_Personages) {
      list(hero.quickItems);
      list(hero.weapons);
      list(hero.equipment);
      list(hero.spells);
    }
    return count;
  };
  const int64_t before = caps(worn);
  ASSERT_GE(before, 3);
  Add(given, "cap.iron", 3);
  ApplyTradeCredit(worn, received, 12, given, 0);
  EXPECT_EQ(caps(worn), before - 3);
  EXPECT_EQ(worn.m_Money, 112);
  // What the host now holds passes its own check against an unchanged image.
  CParty none;
  none.Init();
  EXPECT_EQ(CheckPartyUpdate(worn, worn, none, 0, none, 0), nullptr);
}

TEST_F(PartyCheckTest, AnUploadedHeroIsOneTheseRulesCanMake) {
  CUnitDatabaseScope units;
  CParty hero;
  hero.Init();
  ASSERT_NE(hero.AddPersonage("Hero", "Human Hero", "Hercules"), nullptr);
  ASSERT_FALSE(hero.m_Personages[0].weapons.empty());
  Add(hero, "cap.iron", 3);
  EXPECT_EQ(CheckUploadedHero(hero), nullptr) << "a hero as made, with its kit and pack";
  const struct {
    const char* what;
    std::function<void(CParty&)> change;
    bool taken;
  } cases[] = {
      {"a voice from an older file", [](CParty& u) { u.m_Personages[0].basePrototypeName.clear(); }, true},
      {"a hero of raised statistics and experience",
       [](CParty& u) {
         u.m_Personages[0].params.strengthBase = 60;
         u.m_Personages[0].params.experience = 5000;
         u.m_Money = 100000;
       },
       true},
      {"no hero", [](CParty& u) { u.m_Personages.clear(); }, false},
      {"two heroes", [](CParty& u) { u.AddPersonage("Other", "Human Hero", "Ajax"); }, false},
      {"a beast", [](CParty& u) { u.m_Personages[0].prototypeName = "Beast"; }, false},
      {"a townsman's voice", [](CParty& u) { u.m_Personages[0].basePrototypeName = "Townsman"; }, false},
      {"an unknown prototype", [](CParty& u) { u.m_Personages[0].prototypeName = "Dragon"; }, false},
      {"negative money", [](CParty& u) { u.m_Money = -1; }, false},
      {"an empty stack", [](CParty& u) { u.m_Inventory[0]->m_Count = 0; }, false},
      {"an empty stack on the hero", [](CParty& u) { u.m_Personages[0].weapons.at(0)->m_Count = 0; }, false},
  };
  for (const auto& c : cases) {
    CParty upload;
    upload.CopyFrom(hero);
    c.change(upload);
    EXPECT_EQ(CheckUploadedHero(upload) == nullptr, c.taken) << c.what;
  }
}

}  // namespace
