// The exchange screen over a scripted chat session: items clicked move
// between the party and the own offer and each move republishes it, the money
// box sets the offered money, accepting needs the money, a completed trade
// leaves the party with P - A + B and M - m + n (also when a box lies over
// the screen), and an exchange that goes away returns the own offer once.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>

#include "interface/I3DEditBox.h"
#include "interface/I3DFigure.h"
#include "interface/Interface3D.h"
#include "interface/InventoryStrip.h"
#include "interface/ItemInfo.h"
#include "net/ChatGame.h"
#include "net/Party.h"
#include "rules/Item.h"
#include "rules/ItemDatabase.h"
#include "rules/SpellDatabase.h"
#include "screens/ExchangeScreen.h"
#include "screens/MessageBox.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/screens/ExchangeTestLink.h"
#include "tests/rules/RulesTestWorld.h"

namespace {

class CSoundHost : public itest::CFakeHost {
 public:
  int PlaySound(const char* name, bool) override {
    sounds.push_back(name);
    return -1;
  }
  std::vector<std::string> sounds;
};

// Item kinds with their counts, sorted: a multiset to compare parties by.
std::map<int32_t, int32_t> Goods(const CParty& party) {
  std::map<int32_t, int32_t> out;
  for (const CSmartPtr<CItem>& item : party.m_Inventory) out[item->GetKind()] += item->m_Count;
  return out;
}

class ExchangeScreenTest : public itest::InterfaceTest {
 protected:
  void SetUp() override {
    InterfaceTest::SetUp();
    owner().SetHost(&host);
    ReadSampleRuleDatabases();
    for (CParty* p :
         {&link.party, &link.own, &link.partner, &link.recordedParty, &link.recordedOwn, &link.recordedPartner})
      p->Init();
    sword = Give(link.party, "sword.iron");
    cap = Give(link.party, "cap.iron");
    Give(link.party, "old key");
    link.party.m_Money = 100;
    Give(link.partner, "cap.iron");
    link.partner.m_Money = 50;
    SetExchangeLink(&link);
    screen = new CI3DScreenExchange(&owner());
    owner().PushScreen(screen, false, false);
  }
  void TearDown() override {
    DestroyInterface3D();
    SetExchangeLink(nullptr);
    for (CParty* p :
         {&link.party, &link.own, &link.partner, &link.recordedParty, &link.recordedOwn, &link.recordedPartner})
      p->Clear(true);
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
    InterfaceTest::TearDown();
  }
  static CItem* Give(CParty& party, const char* name) {
    CSmartPtr<CItem> made = party.m_ItemManager->CreateItem(name);
    EXPECT_NE(made.Get(), nullptr) << name;
    return made ? party.AddItem(made, true, false) : nullptr;
  }
  CItem* InOffer(int32_t kind) {
    for (const CSmartPtr<CItem>& item : link.own.m_Inventory)
      if (item->GetKind() == kind) return item.Get();
    return nullptr;
  }

  CSoundHost host;
  CScriptedLink link;
  CI3DScreenExchange* screen = nullptr;
  CItem* sword = nullptr;
  CItem* cap = nullptr;
};

TEST_F(ExchangeScreenTest, ATradeLeavesThePartyWithWhatWasAgreedAlsoUnderABox) {
  const std::map<int32_t, int32_t> before = Goods(link.party);
  const int32_t swordKind = sword->GetKind(), capKind = cap->GetKind();
  screen->Update();
  EXPECT_EQ(link.publishes, 1) << "the empty money box publishes money 0 at once";
  screen->OnItemClicked(sword, kPanelInventory);
  screen->OnItemClicked(cap, kPanelInventory);
  EXPECT_EQ(link.publishes, 3) << "every move republishes";
  EXPECT_EQ(Goods(link.own), (std::map<int32_t, int32_t>{{swordKind, 1}, {capKind, 1}}));
  // The cap goes back: only the own offer's items leave the table.
  screen->OnItemClicked(link.partner.m_Inventory[0].Get(), kPanelItemTrade);
  EXPECT_EQ(link.publishes, 3) << "the partner's item stays";
  screen->OnItemClicked(InOffer(capKind), kPanelItemTrade);
  EXPECT_EQ(Goods(link.own), (std::map<int32_t, int32_t>{{swordKind, 1}}));
  screen->m_pMoneyBox->m_Text = "30";
  screen->m_pMoneyBox->m_Changed = 1;
  screen->Update();
  EXPECT_EQ(link.own.m_Money, 30);

  screen->Accept();
  ASSERT_TRUE(link.accepted);
  EXPECT_EQ(host.sounds.back(), "buttons\\camp\\buy.wav");
  // A box over the screen: the completion still reaches it.
  owner().PushScreen(new CI3DScreenMessageBox(&owner(), "t", "x", 0x10000, CI3DScreenMessageBox::kOkButton, 0), false,
                     true);
  ASSERT_TRUE(DeliverTradeToExchangeScreen({&link.recordedPartner, &link.recordedOwn, &link.recordedParty}));
  // The own sword for the partner's cap.
  std::map<int32_t, int32_t> expected = before;
  if (--expected[swordKind] == 0) expected.erase(swordKind);
  expected[capKind] += 1;
  EXPECT_EQ(Goods(link.party), expected);
  EXPECT_EQ(link.party.m_Money, 100 - 30 + 50);
  EXPECT_EQ(link.leaves, 1);
  // The exchange then goes away: nothing is handed back a second time.
  link.live = false;
  screen->Update();
  screen->Update();
  EXPECT_EQ(Goods(link.party), expected);
  EXPECT_EQ(link.leaves, 1);
}

// Whatever the partner's offer says, the party's money stays a party's money.
TEST_F(ExchangeScreenTest, ACompletedTradeKeepsTheMoneyWithinItsRange) {
  const struct {
    int32_t party, own, partner, expected;
  } cases[] = {
      {2147483000, 0, 2147483647, INT32_MAX},
      {INT32_MAX, 0, INT32_MAX, INT32_MAX},
      {10, 20, 0, 0},
      {100, 30, 50, 120},
  };
  for (const auto& c : cases) {
    link.recordedParty.m_Money = c.party;
    link.recordedOwn.m_Money = c.own;
    link.recordedPartner.m_Money = c.partner;
    screen->CompleteTrade({&link.recordedPartner, &link.recordedOwn, &link.recordedParty});
    EXPECT_EQ(link.party.m_Money, c.expected) << c.party << " - " << c.own << " + " << c.partner;
  }
}

TEST_F(ExchangeScreenTest, AnExchangeThatGoesAwayReturnsTheOwnOfferOnce) {
  const std::map<int32_t, int32_t> before = Goods(link.party);
  screen->OnItemClicked(sword, kPanelInventory);
  screen->OnItemClicked(cap, kPanelInventory);
  EXPECT_NE(Goods(link.party), before);
  link.live = false;
  screen->Update();
  EXPECT_EQ(Goods(link.party), before);
  EXPECT_TRUE(link.own.m_Inventory.empty());
  screen->Update();
  EXPECT_EQ(Goods(link.party), before);
  EXPECT_EQ(link.leaves, 1);
}

TEST_F(ExchangeScreenTest, AcceptingNeedsTheMoneyAndAnOfferThatFitsAndPublishingWithdrawsIt) {
  struct SCase {
    const char* name;
    int32_t offered;
    int partnerStacks;
    bool accepted;
  } cases[] = {
      {"money covers the offer", 100, 1, true},
      {"more money than the party has", 101, 1, false},
      {"a partner offer beyond eight stacks", 0, 9, false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    link.accepted = false;
    link.own.m_Money = c.offered;
    while (int(link.partner.m_Inventory.size()) < c.partnerStacks) Give(link.partner, "old key");
    screen->Accept();
    EXPECT_EQ(link.accepted, c.accepted);
    EXPECT_EQ(host.sounds.back(), c.accepted ? "buttons\\camp\\buy.wav" : "buttons\\messbox\\cancel.wav");
  }
  link.accepted = true;
  screen->OnItemClicked(sword, kPanelInventory);
  EXPECT_FALSE(link.accepted) << "a changed offer must be accepted again";
  link.accepted = true;
  screen->Withdraw();
  EXPECT_FALSE(link.accepted);
  screen->OnKeyDown(27, 0, 0);
  EXPECT_EQ(link.cancels, 1) << "Escape cancels the exchange";
}

TEST_F(ExchangeScreenTest, TheTextsShowTheMoneyAndThePartnersState) {
  screen->Draw();
  ASSERT_EQ(screen->m_Shown[0].size(), 2u);
  EXPECT_EQ(screen->m_Shown[0][0], "xch_current_money 100");
  EXPECT_EQ(screen->m_Shown[2], (std::vector<CString>{"xch_money_remote", "50"}));
  EXPECT_EQ(screen->m_Shown[3], (std::vector<CString>{"xch_remote_header", "xch_remote_cancel"}));
  EXPECT_FLOAT_EQ(screen->m_Figures[CI3DScreenExchange::kAcceptFigure]->m_Colour[0], 1.0f);
  link.accepted = true;
  screen->Draw();
  EXPECT_FLOAT_EQ(screen->m_Figures[CI3DScreenExchange::kAcceptFigure]->m_Colour[0], 0.5f);
  EXPECT_FLOAT_EQ(screen->m_Figures[CI3DScreenExchange::kWithdrawFigure]->m_Colour[0], 1.0f);
}

// The description shows the item under the mouse at any window size: the
// cursor is in screen pixels, as the widgets' clicks are.
TEST_F(ExchangeScreenTest, TheDescriptionShowsTheItemUnderTheMouseAtEverySize) {
  CI3DObjectInventoryItems& strip = *screen->m_pPartyInventory;
  strip.RebuildList();
  ASSERT_GE(strip.m_Count, 2);
  for (const auto& [width, height] : {std::pair{800, 600}, std::pair{1024, 768}, std::pair{640, 480}}) {
    owner().SetScreenSize(width, height);
    for (int32_t i = 0; i < strip.m_Count; ++i) {
      // The middle of the strip's i-th cell.
      int x = 100 + 100 * i, y = 550;
      owner().LayoutToScreen(x, y);
      owner().m_CursorX = x;
      owner().m_CursorY = y;
      screen->Draw();
      const CItem* shown = screen->m_pInfo->GetShownItem();
      ASSERT_NE(shown, nullptr) << width << "x" << height << " cell " << i;
      EXPECT_EQ(shown->GetKind(), strip.m_Shown[size_t(i)]->GetKind()) << width << "x" << height << " cell " << i;
    }
  }
}

}  // namespace
