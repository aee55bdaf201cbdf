// What a remote client's party image may hold after a screen: the party the
// host knew plus what finished trades handed it; forged money and items that
// never reached the party are refused.
#include <gtest/gtest.h>

#include <functional>

#include "net/ChatClient.h"
#include "net/Party.h"
#include "net/PartyCheck.h"
#include "tests/rules/RulesTestWorld.h"

namespace {

class PartyCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReadSampleRuleDatabases();
    for (CParty* party : {&held, &received}) party->Init();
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
    return CheckPartyUpdate(held, update, received, 12);
  }

  CParty held, received;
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

}  // namespace
