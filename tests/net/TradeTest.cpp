// Trades between two players from the clients' side: offers built from the
// trade party, the partner's goods read back with their spells, acceptances
// with snapshots, and the finished trade handed to the interface; hostile
// item data.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "net/Party.h"
#include "screens/ExchangeScreen.h"
#include "screens/TownScreen.h"
#include "tests/net/SessionTestUtil.h"
#include "tests/rules/RulesTestWorld.h"

namespace {

class TradeTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    ReadSampleRuleDatabases();
    StartServer();
    Host();
    ann = Join("Ann");
    bob = Join("Bob");
    ann->StartProposal(Seen(ann, "Bob"));
    bob->StartProposal(Seen(bob, "Ann"));
    Settle();
  }
  void TearDown() override {
    SessionTest::TearDown();
    g_SpellDatabase.Reset();
    g_ItemDatabase.Reset();
  }
  static CChatPerson* Seen(CChatClient* c, const CString& name) {
    for (CPtr<CChatPerson>& p : c->m_Persons)
      if (p->m_PlayerName == name) return p;
    return nullptr;
  }
  // Puts an item of the name into a client's trade party.
  static CItem* Offer(CChatClient* c, const char* name) {
    CSmartPtr<CItem> made = c->m_TradeParty->m_ItemManager->CreateItem(name);
    EXPECT_NE(made.Get(), nullptr) << name;
    return c->m_TradeParty->AddItem(made, true, false);
  }
  static std::vector<CString> Goods(const CParty& party) {
    std::vector<CString> out;
    for (const CSmartPtr<CItem>& item : party.m_Inventory)
      out.push_back(std::to_string(item->GetKind()) + (item->GetSpell() ? "+spell" : "") + " x" +
                    std::to_string(item->m_Count));
    return out;
  }

  // Every person declares the base zone's hero key; the host binds Ann's
  // link to hero 11 and Bob's to 12, the host's own person to no player.
  void BindHeroes() {
    for (CObj<CChatPerson>& p : Server().m_Persons) {
      p->m_HeroKey = kBaseZoneHeroKey;
      if (p->m_PlayerName != "Host")
        Server().SetPlayerHero(Server().FindLinkOfPerson(p), p->m_PlayerName == "Ann" ? 11 : 12);
    }
  }
  // A fresh exchange between the two, their tables empty as the exchange
  // screen opens them (the goods of a trade not done went back).
  void Reopen(CChatClient* a, CChatClient* b) {
    for (CChatClient* c : {ann, bob, a, b}) c->CancelExchange();
    Settle();
    a->StartProposal(Seen(a, Own(b)->m_PlayerName));
    b->StartProposal(Seen(b, Own(a)->m_PlayerName));
    Settle();
    for (CChatClient* c : {a, b}) c->m_TradeParty->Clear(true);
  }
  // A fresh exchange between the two with the offers made; whether the host
  // finished it.
  bool Trade(CChatClient* a, CChatClient* b, const std::function<void()>& offers) {
    Reopen(a, b);
    offers();
    a->BuildExchangeItemList();
    b->BuildExchangeItemList();
    Settle();
    const size_t before = game.trades.size();
    CParty aParty, bParty;
    aParty.Init();
    bParty.Init();
    if (!a->AcceptOffer(aParty) || !b->AcceptOffer(bParty)) return false;
    Settle();
    return game.trades.size() > before;
  }
  // Steps the server and every client but one, as if that one went silent.
  void StepWithout(const CChatClient* silent, int steps) {
    for (int i = 0; i < steps; ++i) {
      Server().Update(1.0 / 64);
      if (g_pChatClient) g_pChatClient->Update(1.0 / 64);
      for (CChatClient* c : {ann, bob})
        if (c != silent) c->Update(1.0 / 64);
    }
  }
  void StepWithoutBob(int steps) { StepWithout(bob, steps); }
  // Both accept; each side carries out Bob's cap for Ann's nothing.
  void BothAcceptBobsCapOnly() {
    ASSERT_NE(Accept(ann), nullptr);
    ASSERT_NE(Accept(bob), nullptr);
    Settle();
    EachSideCarriedOutBobsCapOnly();
  }
  void EachSideCarriedOutBobsCapOnly() {
    ASSERT_EQ(game.trades.size(), 2u);
    for (const CStandInChatGame::SRecordedTrade& t : game.trades) {
      const bool isAnn = t.ownGoods->m_Inventory.empty();
      const CParty& bobGave = isAnn ? *t.partnerGoods : *t.ownGoods;
      EXPECT_EQ(Goods(bobGave).size(), 1u) << (isAnn ? "Ann's side" : "Bob's side");
      EXPECT_EQ(bobGave.m_Money, 0) << (isAnn ? "Ann's side" : "Bob's side");
    }
  }
  // An exchange of Bob's cap open, and another proposal of Bob's to Ann
  // under the same stamp, offering `money`, that Ann has not heard yet.
  CObj<CChatItemProposal> OtherBobProposal(int32_t money) {
    Reopen(ann, bob);
    Offer(bob, "cap.iron");
    bob->BuildExchangeItemList();
    Settle();
    CObj<CChatItemProposal> other = new CChatItemProposal;
    other->m_FromPerson = Seen(ann, "Bob");
    other->m_ToPerson = Own(ann);
    other->m_OfferStamp = bob->m_OwnProposal->m_OfferStamp;
    other->m_Money = money;
    return other;
  }
  // The client accepts its partner's offer for a party holding `money`.
  static SOfferSnapshot* Accept(CChatClient* c, int32_t money = 0) {
    CParty party;
    party.Init();
    party.m_Money = money;
    return c->AcceptOffer(party);
  }
  // A fresh exchange: Ann offers a cap and 10 gold for Bob's 5, and accepts.
  void AnnAcceptsCapForGold() {
    Reopen(ann, bob);
    Offer(ann, "cap.iron");
    ann->m_TradeParty->m_Money = 10;
    ann->BuildExchangeItemList();
    bob->m_TradeParty->m_Money = 5;
    bob->BuildExchangeItemList();
    Settle();
    ASSERT_NE(Accept(ann, 10), nullptr);
    Settle();
  }
  // Ann's goods are hers still: on her table, for the screen to hand back.
  void AnnKeepsHerGoods(const char* what) {
    EXPECT_TRUE(game.trades.empty()) << what;
    EXPECT_EQ(Goods(*ann->m_TradeParty).size(), 1u) << what;
    EXPECT_EQ(ann->m_TradeParty->m_Money, 10) << what;
  }
  // The host publishes another exchange for the pair of the exchange.
  void PublishSecondExchange(const CChatItemXCHG& x) {
    CChatItemXCHG* second = new CChatItemXCHG;
    second->m_FirstProposal = x.m_FirstProposal;
    second->m_SecondProposal = x.m_SecondProposal;
    second->m_FirstPerson = x.m_FirstPerson;
    second->m_SecondPerson = x.m_SecondPerson;
    Server().m_Exchanges.emplace_back(second);
  }
  // Every datagram waiting at an endpoint's socket is lost.
  static void LoseWaiting(CCSBase& endpoint) {
    SNetAddress from;
    CMemoryStream datagram;
    while (endpoint.GetSocket().Receive(from, datagram) != plat::ReceiveResult::kNone) {
    }
  }
  // The datagrams waiting at the host's socket, held back to come later.
  using CHeld = std::vector<std::pair<SNetAddress, std::vector<uint8_t>>>;
  CHeld HoldBack() {
    CHeld held;
    SNetAddress from;
    CMemoryStream datagram;
    while (Server().GetSocket().Receive(from, datagram) == plat::ReceiveResult::kDatagram)
      held.emplace_back(from, std::vector<uint8_t>(datagram.GetData(), datagram.GetData() + datagram.GetSize()));
    return held;
  }
  void Arrive(const CHeld& held) {
    for (const auto& [from, bytes] : held)
      network.Deliver(from, LoopbackAddress(ServerPort()), bytes.data(), bytes.size());
  }
  // Frames of the client alone: what it sends waits at the host's socket.
  static void StepAlone(CChatClient* c, int frames = 8) {
    for (int i = 0; i < frames; ++i) c->Update(1.0 / 64);
  }
  // Frames of the client, then one of the host.
  void Send(CChatClient* c) {
    StepAlone(c);
    Server().Update(1.0 / 64);
  }
  bool AnyDone() {
    return std::any_of(Server().m_Exchanges.begin(), Server().m_Exchanges.end(),
                       [](const CObj<CChatItemXCHG>& x) { return x && x->m_Done; });
  }

  CChatClient *ann, *bob;
};

TEST_F(TradeTest, AFinishedExchangeIsCreditedOnceEvenWhenItsOffersComeBack) {
  BindHeroes();
  ann->m_TradeParty->m_Money = 30;
  ann->BuildExchangeItemList();
  bob->m_TradeParty->m_Money = 12;
  bob->BuildExchangeItemList();
  Settle();
  const int32_t annStamp = ann->m_OwnProposal->m_OfferStamp;
  CParty annParty, bobParty;
  annParty.Init();
  bobParty.Init();
  ASSERT_NE(ann->AcceptOffer(annParty), nullptr);
  ASSERT_NE(bob->AcceptOffer(bobParty), nullptr);
  // Bob's client sends its acceptance, then goes silent: its spent proposal
  // stays with the host, accepted.
  auto done = [&] {
    return std::any_of(Server().m_Exchanges.begin(), Server().m_Exchanges.end(),
                       [](const CObj<CChatItemXCHG>& x) { return x && x->m_Done; });
  };
  for (int i = 0; i < 64 && !done(); ++i) Step(1.0 / 64);
  ASSERT_TRUE(done());
  StepWithoutBob(32);
  EXPECT_EQ(Server().TakeTradeCredit(11).money, 12);
  EXPECT_EQ(Server().TakeTradeCredit(12).money, 30);
  CChatItemProposal* bobs = ServerProposalOf("Bob");
  ASSERT_NE(bobs, nullptr);
  ASSERT_TRUE(bobs->m_Accepted);

  // Ann proposes again with the old stamps and accepts Bob's spent offer.
  ASSERT_EQ(ann->m_OwnProposal.Get(), nullptr);
  ann->StartProposal(Seen(ann, "Bob"));
  ann->m_OwnProposal->m_OfferStamp = annStamp;
  StepWithoutBob(32);
  ann->m_OwnProposal->m_Accepted = 1;
  ann->m_OwnProposal->m_SeenStamp = bobs->m_OfferStamp;
  ann->m_OwnProposal->Changed();
  StepWithoutBob(32);
  EXPECT_EQ(Server().TakeTradeCredit(11).money, 0) << "Bob's gold handed over a second time";
  EXPECT_TRUE(Server().m_TradeCredits.empty());
  EXPECT_EQ(std::count_if(Server().m_Exchanges.begin(), Server().m_Exchanges.end(),
                          [](const CObj<CChatItemXCHG>& x) { return x && x->m_Done; }),
            0);
}

// The host records what each finished trade hands a hero's party and takes
// from it, to check the party image its client brings back: a trade it
// cannot record is refused, told to both sides, or the giver's image would
// keep the gift. The records leave with their player.
TEST_F(TradeTest, ACreditIsBoundedAndLeavesWithItsPlayer) {
  BindHeroes();
  game.texts["lmp_trade_refused"] = "refused: %s offered %s";
  const auto capForGold = [&] {
    Offer(ann, "cap.iron");
    bob->m_TradeParty->m_Money = 3;
  };
  const struct {
    const char* what;
    std::function<void()> fill;
    const char* refused;  // whose offer
  } cases[] = {
      {"Ann's record of gifts is full",
       [&] { Server().m_TradeCredits[11].givenItems.resize(CChatServer::kMaxCreditItems); }, "Ann"},
      {"Bob's record of goods handed to him is full",
       [&] { Server().m_TradeCredits[12].items.resize(CChatServer::kMaxCreditItems); }, "Bob"},
      {"no room for Bob's record",
       [&] {
         Server().m_TradeCredits[11].money = 0;
         for (int32_t key = 1000; Server().m_TradeCredits.size() < CChatServer::kMaxCreditHeroes; ++key)
           Server().m_TradeCredits[key].money = 1;
       },
       "Bob"},
  };
  for (const auto& c : cases) {
    Server().m_TradeCredits.clear();
    c.fill();
    const auto before = Server().m_TradeCredits.size();
    log.str("");
    EXPECT_FALSE(Trade(ann, bob, capForGold)) << c.what;
    EXPECT_TRUE(Logged(CString(c.refused) + " refused: goods the host cannot record")) << c.what << "\n" << log.str();
    for (CChatClient* client : {ann, bob})
      EXPECT_EQ(Phrases(client).empty() ? CString() : Phrases(client).back(),
                CString("refused: ") + c.refused + " offered goods the host cannot record")
          << c.what;
    EXPECT_EQ(Server().m_TradeCredits.size(), before) << c.what;
    EXPECT_EQ(Server().m_TradeCredits.count(11) ? Server().m_TradeCredits[11].money : 0, 0) << c.what;
  }
  // With room the trade goes through.
  Server().m_TradeCredits.clear();
  ASSERT_TRUE(Trade(ann, bob, capForGold));
  ASSERT_EQ(Server().m_TradeCredits.count(12), 1u);
  EXPECT_EQ(Server().m_TradeCredits[12].items.size(), 1u);
  // Bob's link takes another hero: the old one's credit goes. Bob leaves:
  // his new hero's goes too.
  Server().SetPlayerHero(Server().FindLinkOfPerson(ServerPerson("Bob")), 14);
  EXPECT_EQ(Server().m_TradeCredits.count(12), 0u);
  Server().m_TradeCredits[14].money = 1;
  clients[1] = nullptr;
  Settle();
  EXPECT_EQ(ServerPerson("Bob"), nullptr);
  EXPECT_EQ(Server().m_TradeCredits.count(14), 0u);
}

// A player with two clients: Cid offers Dan a sword, Dan names that very
// item in his offer to Ann, Ann accepts it, and Cid turns it into Dan's cap
// while Dan accepts. An offer names only its sender's own items: the host
// never finishes on the sword Ann saw and Dan does not hold.
TEST_F(TradeTest, AnOfferNamesOnlyItsSendersOwnItems) {
  game.texts["lmp_trade_refused"] = "refused: %s offered %s";
  CChatClient* cid = Join("Cid");
  CChatClient* dan = Join("Dan", {}, false, new CNamingChatClient);
  CParty annHeld, danHeld;
  annHeld.Init();
  danHeld.Init();
  annHeld.m_Money = 20;
  danHeld.AddItem(CSmartPtr<CItem>(danHeld.m_ItemManager->CreateItem("cap.iron")), true, false);
  for (auto [name, held, hero] : {std::tuple{"Ann", &annHeld, 11}, std::tuple{"Dan", &danHeld, 13}}) {
    CCSLink* link = Server().FindLinkOfPerson(ServerPerson(name));
    Server().SetPlayerHero(link, hero);
    game.playerParties[link] = held;
  }
  ann->CancelExchange();
  Settle();
  cid->StartProposal(Seen(cid, "Dan"));
  Offer(cid, "sword.iron");
  cid->BuildExchangeItemList();
  Settle();
  ann->StartProposal(Seen(ann, "Dan"));
  dan->StartProposal(Seen(dan, "Ann"));
  Settle();
  CChatItem* sword = nullptr;
  for (CPtr<CChatItemProposal>& p : dan->m_Proposals)
    if (p && p->m_FromPerson.Get() == Seen(dan, "Cid") && !p->m_Items.empty()) sword = p->m_Items[0];
  ASSERT_NE(sword, nullptr);
  CChatItemProposal& dans = *dan->m_OwnProposal;
  dans.m_Items = {sword};
  ++dans.m_OfferStamp;
  dans.Changed();
  ann->m_TradeParty->m_Money = 10;
  ann->BuildExchangeItemList();
  Settle();
  Accept(ann, 20);
  Settle();
  // Cid's sword becomes Dan's cap as Dan accepts; Ann hears neither in time.
  CMemorySave cap;
  WriteTradeItem(*danHeld.m_Inventory[0], cap);
  CChatItem& cids = *cid->m_OwnProposal->m_Items[0];
  cids.m_ItemData.Clear();
  cids.m_ItemData.Write(cap.GetBuffer(), cap.GetSize());
  cids.Changed();
  if (CChatItemProposal* anns = dan->FindPartnerProposal()) {
    dans.m_Accepted = 1;
    dans.m_SeenStamp = anns->m_OfferStamp;
    dans.Changed();
  }
  cid->Update(0.25);
  dan->Update(0.25);
  StepWithout(ann, 32);
  Settle();
  EXPECT_FALSE(AnyDone());
  EXPECT_TRUE(game.trades.empty()) << "Ann carried out a trade for the sword";
  EXPECT_TRUE(Server().m_TradeCredits.empty());
  EXPECT_TRUE(Logged("Dan refused: an item that is not its own")) << log.str();
}

// Ann has accepted; Bob accepts and edits his offer a moment later, and the
// host hears both in one frame. It finishes on his acceptance, and Ann, who
// hears his edit just before the news, still carries the trade out: every
// snapshot stays until the exchange ends.
TEST_F(TradeTest, AnEditRightAfterTheLastAcceptanceLeavesTheTradeToBothSides) {
  BindHeroes();
  ann->m_TradeParty->m_Money = 10;
  ann->BuildExchangeItemList();
  Offer(bob, "cap.iron");
  bob->BuildExchangeItemList();
  Settle();
  ASSERT_NE(Accept(ann, 10), nullptr);
  Settle();
  ASSERT_NE(Accept(bob), nullptr);
  bob->Update(0.25);  // the acceptance leaves
  bob->m_TradeParty->m_Money = 1;
  bob->BuildExchangeItemList();
  bob->Update(0.25);  // and the edit
  Settle();
  EXPECT_EQ(game.trades.size(), 2u) << "the host finished, and only one side carried the trade out";
  EXPECT_EQ(Server().TakeTradeCredit(12).money, 10);
}

// Bob changes an item's data under his stamp while another of his items is
// still on its way to the host: Ann may have read the first before the
// change. The host refuses the offer, as it does once all are here.
TEST_F(TradeTest, GoodsChangedWhileSomeAreOnTheirWayAreRefused) {
  game.texts["lmp_trade_refused"] = "refused: %s offered %s";
  Offer(bob, "cap.iron");
  Offer(bob, "sword.iron");
  bob->BuildExchangeItemList();
  Settle();
  CChatItemProposal* bobsOnHost = ServerProposalOf("Bob");
  ASSERT_NE(bobsOnHost, nullptr);
  ASSERT_EQ(bobsOnHost->m_Items.size(), 2u);
  bobsOnHost->m_Items[1]->m_ItemData.Clear();  // the sword's data is late
  CChatItem& cap = *bob->m_OwnProposal->m_Items[0];
  WriteTradeItem(*bob->m_TradeParty->m_Inventory[1], cap.m_ItemData);
  cap.Changed();
  Settle();
  EXPECT_TRUE(Logged("Bob refused: goods changed without a new offer")) << log.str();
  EXPECT_EQ(ann->m_Exchange.Get(), nullptr);
}

// Ann left an exchange with Bob and came back: Bob's earlier proposal, whose
// stamps count from 1 as the new one's do, is still with her client when the
// new exchange comes. What she accepts and carries out is Bob's new offer.
TEST_F(TradeTest, AnEarlierProposalOfThePartnerIsNotTheOneAccepted) {
  CObj<CChatItemProposal> earlier = OtherBobProposal(27);
  ann->m_Proposals.emplace_front(earlier.Get());
  ann->RefreshPartnerOffer();
  BothAcceptBobsCapOnly();
}

// An earlier proposal of the partner heard late stands for the partner's
// offer; when its removal comes, the offer shown is the one that stays.
TEST_F(TradeTest, APartnerProposalThatGoesLeavesTheOneThatStaysShown) {
  CObj<CChatItemProposal> earlier = OtherBobProposal(27);
  ann->RunHandlers(0, kTypeProposal, *earlier);
  ASSERT_EQ(ann->m_PartnerParty->m_Money, 27);
  ann->RunHandlers(2, kTypeProposal, *earlier);
  EXPECT_EQ(ann->m_PartnerParty->m_Money, 0);
  EXPECT_EQ(Goods(*ann->m_PartnerParty).size(), 1u);
  BothAcceptBobsCapOnly();
}

// Both accept, and the host finishes; before its word reaches Ann, a newer
// proposal of Bob's under the same stamp shows, and she accepts that too.
// She carries out the pair the host finished.
TEST_F(TradeTest, AnAcceptanceOfANewerProposalUnderTheSameStampLeavesTheFinishedPairPlain) {
  CObj<CChatItemProposal> newer = OtherBobProposal(27);
  ASSERT_NE(Accept(ann), nullptr);
  Send(ann);
  ASSERT_NE(Accept(bob), nullptr);
  Send(bob);
  ASSERT_TRUE(AnyDone());
  ann->RunHandlers(0, kTypeProposal, *newer);
  ASSERT_EQ(ann->m_PartnerParty->m_Money, 27);
  ASSERT_NE(Accept(ann), nullptr);
  Settle();
  EachSideCarriedOutBobsCapOnly();
}

// Minutes after a trade the numbers of its objects come back for new ones:
// the two trade again, and again, and see each other's goods each time.
TEST_F(TradeTest, TwoPlayersTradeAgainMinutesAfterATrade) {
  EXPECT_TRUE(Trade(ann, bob, [&] { Offer(ann, "cap.iron"); }));
  for (int i = 0; i < 200 * 4; ++i) Step(0.25);
  for (int round = 0; round < 2; ++round)
    EXPECT_TRUE(Trade(ann, bob,
                      [&] {
                        Offer(ann, "sword.iron");
                        Offer(bob, "cap.iron");
                        bob->m_TradeParty->m_Money = 2;
                      }))
        << "trade " << round + 2;
}

// The host finishes an exchange only on goods it can vouch for: a player of
// its world offers no more than the host holds for its party, counting what
// earlier trades moved; a person with no player here hands a player nothing.
TEST_F(TradeTest, TheHostFinishesOnlyGoodsTheGiverHolds) {
  BindHeroes();
  CParty annHeld, bobHeld;
  annHeld.Init();
  bobHeld.Init();
  annHeld.m_Money = 20;
  annHeld.AddItem(CSmartPtr<CItem>(annHeld.m_ItemManager->CreateItem("cap.iron")), true, false);
  CCSLink* annLink = Server().FindLinkOfPerson(ServerPerson("Ann"));
  CCSLink* bobLink = Server().FindLinkOfPerson(ServerPerson("Bob"));
  game.playerParties[annLink] = &annHeld;
  game.playerParties[bobLink] = &bobHeld;
  const auto trade = [&](const std::function<void()>& offers) { return Trade(ann, bob, offers); };
  const struct {
    const char* what;
    std::function<void()> offers;
    bool done;
    const char* fault;
  } cases[] = {
      {"a sword Ann's party lacks", [&] { Offer(ann, "sword.iron"); }, false, "an item the party does not hold"},
      {"two caps of her one", [&] { Offer(ann, "cap.iron")->m_Count = 2; }, false, "an item the party does not hold"},
      {"more gold than she holds", [&] { ann->m_TradeParty->m_Money = 21; }, false, "more money than the party holds"},
      {"her cap and her gold",
       [&] {
         Offer(ann, "cap.iron");
         ann->m_TradeParty->m_Money = 20;
       },
       true, nullptr},
      {"the cap she gave away", [&] { Offer(ann, "cap.iron"); }, false, "an item the party does not hold"},
      {"Bob passes on the cap he was handed", [&] { Offer(bob, "cap.iron"); }, true, nullptr},
  };
  // A refusal is told on both sides' screens and ends the exchange: it never
  // stays open with both sides accepted.
  game.texts["lmp_trade_refused"] = "refused: %s offered %s";
  const auto refusedOnBothSides = [&](const char* what, const CString& line) {
    for (CChatClient* c : {ann, bob}) {
      EXPECT_EQ(Phrases(c).empty() ? CString() : Phrases(c).back(), line) << what;
      EXPECT_EQ(c->m_Exchange.Get(), nullptr) << what;
    }
    EXPECT_TRUE(Server().m_Exchanges.empty()) << what;
  };
  for (const auto& c : cases) {
    log.str("");
    EXPECT_EQ(trade(c.offers), c.done) << c.what;
    if (!c.fault) continue;
    EXPECT_TRUE(Logged(CString("Ann refused: ") + c.fault)) << c.what << "\n" << log.str();
    refusedOnBothSides(c.what, CString("refused: Ann offered ") + c.fault);
  }
  // Bob leaves this world: his goods may reach Ann's party no more, though
  // an empty offer still lets her give.
  game.playerParties.erase(bobLink);
  log.str("");
  EXPECT_FALSE(trade([&] { bob->m_TradeParty->m_Money = 5; })) << "gold from a person with no player here";
  EXPECT_TRUE(Logged("Bob refused: goods of a person with no player here")) << log.str();
  refusedOnBothSides("gold from a person with no player here",
                     "refused: Bob offered goods of a person with no player here");
  annHeld.m_Money = 40;
  EXPECT_TRUE(trade([&] { ann->m_TradeParty->m_Money = 5; }));
}

// In the base zone the host holds no party for a joiner, and each steps its
// own world: what a joiner gives the host is what its world holds, taken when
// it reads as items of the rules; between two such persons, and from the
// host, trades go on too.
TEST_F(TradeTest, AJoinerTheHostHoldsNothingForTradesWithTheHost) {
  ann->CancelExchange();
  bob->CancelExchange();
  Settle();
  CChatClient* host = g_pChatClient.Get();
  const struct {
    const char* what;
    CChatClient *a, *b;
    std::function<void()> offers;
  } cases[] = {
      {"all the gold there is, to the host", ann, host, [&] { ann->m_TradeParty->m_Money = INT32_MAX; }},
      {"a cap and gold, to the host", ann, host,
       [&] {
         Offer(ann, "cap.iron");
         ann->m_TradeParty->m_Money = 4;
       }},
      {"the host's own gold", host, ann, [&] { host->m_TradeParty->m_Money = 5; }},
      {"gold between two joiners", ann, bob, [&] { ann->m_TradeParty->m_Money = 5; }},
  };
  for (const auto& c : cases) {
    log.str("");
    EXPECT_TRUE(Trade(c.a, c.b, c.offers)) << c.what << log.str();
  }
}

TEST_F(TradeTest, TwoPlayersTradeGoodsToDone) {
  ASSERT_NE(ann->m_Exchange.Get(), nullptr);
  ASSERT_NE(bob->m_Exchange.Get(), nullptr);
  Offer(ann, "sword.iron [fireball]");
  Offer(ann, "cap.iron");
  ann->m_TradeParty->m_Money = 30;
  ann->BuildExchangeItemList();
  bob->m_TradeParty->m_Money = 12;
  bob->BuildExchangeItemList();
  Settle();
  const std::vector<CString> annGoods = Goods(*ann->m_TradeParty);
  EXPECT_EQ(Goods(*bob->m_PartnerParty), annGoods);
  EXPECT_EQ(bob->m_PartnerParty->m_Money, 30);
  EXPECT_EQ(ann->m_PartnerParty->m_Money, 12);
  ASSERT_EQ(bob->m_PartnerParty->m_Inventory.size(), 2u);
  CItem* sword = bob->m_PartnerParty->m_Inventory[0];
  ASSERT_NE(sword->GetSpell(), nullptr);
  EXPECT_TRUE(sword->IsEqual(*ann->m_TradeParty->m_Inventory[0]));

  // The host keeps what each hero's party was handed, to check the party
  // image its client brings back from the screen: by the hero of the game
  // player on the person's link, whatever key the appearance declares (every
  // base zone's is the same).
  BindHeroes();
  CParty annParty, bobParty;
  annParty.Init();
  bobParty.Init();
  annParty.m_Money = 100;
  ASSERT_NE(ann->AcceptOffer(annParty), nullptr);
  ASSERT_NE(bob->AcceptOffer(bobParty), nullptr);
  Settle();
  // Both were told to carry out the agreed pair; the trade is over.
  ASSERT_EQ(game.trades.size(), 2u);
  for (const CStandInChatGame::SRecordedTrade& t : game.trades) {
    const bool isAnn = t.ownParty->m_Money == 100;
    EXPECT_EQ(Goods(*(isAnn ? t.ownGoods : t.partnerGoods)), annGoods);
    EXPECT_EQ((isAnn ? t.partnerGoods : t.ownGoods)->m_Money, 12);
  }
  const STradeCredit toAnn = Server().TakeTradeCredit(11), toBob = Server().TakeTradeCredit(12);
  EXPECT_EQ(toAnn.money, 12);
  EXPECT_TRUE(toAnn.items.empty());
  EXPECT_EQ(toBob.money, 30);
  EXPECT_EQ(toBob.items.size(), 2u);
  // And what each gave away, which its party may not bring back.
  EXPECT_EQ(toAnn.givenMoney, 30);
  EXPECT_EQ(toAnn.givenItems.size(), 2u);
  EXPECT_EQ(toBob.givenMoney, 12);
  EXPECT_TRUE(toBob.givenItems.empty());
  EXPECT_EQ(Server().TakeTradeCredit(12).money, 0);  // taken once
  EXPECT_TRUE(Server().m_TradeCredits.empty()) << "the host's person has no player: nothing is kept for it";
  EXPECT_EQ(ann->m_Exchange.Get(), nullptr);
  EXPECT_EQ(ann->m_OwnProposal.Get(), nullptr);
  EXPECT_TRUE(ann->m_Snapshots.empty());
  // Both offers are empty: goods that changed hands cannot be handed back.
  for (CChatClient* c : {ann, bob}) {
    for (CParty* party : {c->m_TradeParty.get(), c->m_PartnerParty.get()}) {
      EXPECT_TRUE(party->m_Inventory.empty());
      EXPECT_EQ(party->m_Money, 0);
    }
  }
  Settle();
  EXPECT_TRUE(Server().m_Proposals.empty());
}

// What a side accepts is what it applies when the host says done, and the
// partner gives what it offered: an offer is accepted only once read whole.
TEST_F(TradeTest, AnOfferIsAcceptedOnlyOnceReadWholeSoNoGoodsAreLost) {
  BindHeroes();
  const auto matched = [&](const char* what) {
    ASSERT_EQ(game.trades.size(), 2u) << what;
    for (const CStandInChatGame::SRecordedTrade& t : game.trades) {
      const bool isAnn = !t.ownGoods->m_Inventory.empty();
      const CParty& annGave = isAnn ? *t.ownGoods : *t.partnerGoods;
      EXPECT_EQ(Goods(annGave).size(), 1u) << what << (isAnn ? ": Ann's side" : ": Bob's side");
      EXPECT_EQ(annGave.m_Money, 10) << what;
    }
  };
  // Bob has read Ann's empty offer; then her cap and 10 gold come, the cap's
  // data still on its way, and Ann accepts Bob's offer.
  ann->BuildExchangeItemList();
  bob->BuildExchangeItemList();
  Settle();
  ASSERT_TRUE(bob->m_PartnerOfferValid);
  Offer(ann, "cap.iron");
  ann->m_TradeParty->m_Money = 10;
  ann->BuildExchangeItemList();
  Settle();
  CChatItemProposal* partner = bob->FindPartnerProposal();
  ASSERT_NE(partner, nullptr);
  ASSERT_EQ(partner->m_Items.size(), 1u);
  CMemorySave onItsWay;
  onItsWay.Write(partner->m_Items[0]->m_ItemData.GetBuffer(), partner->m_Items[0]->m_ItemData.GetSize());
  partner->m_Items[0]->m_ItemData.Clear();
  bob->RefreshPartnerOffer();
  CParty annParty, bobParty;
  annParty.Init();
  bobParty.Init();
  annParty.m_Money = 10;
  ASSERT_NE(ann->AcceptOffer(annParty), nullptr);
  Settle();
  EXPECT_FALSE(bob->m_PartnerOfferValid);
  EXPECT_EQ(bob->AcceptOffer(bobParty), nullptr) << "accepted an offer whose cap has not arrived";
  Settle();
  EXPECT_TRUE(game.trades.empty()) << "the trade finished on goods Bob never saw";
  // The data arrives: Bob reads the offer whole, accepts it, and both sides
  // apply the cap and the gold.
  partner->m_Items[0]->m_ItemData.Write(onItsWay.GetBuffer(), onItsWay.GetSize());
  bob->RefreshPartnerOffer();
  EXPECT_EQ(bob->m_PartnerParty->m_Money, 10);
  ASSERT_NE(bob->AcceptOffer(bobParty), nullptr);
  Settle();
  matched("data after the acceptance");

  // An offer heard before the exchange came: the exchange's arrival clears
  // the partner party, which must not then stand for that offer.
  ann->CancelExchange();
  bob->CancelExchange();
  Settle();
  ann->StartProposal(Seen(ann, "Bob"));
  Offer(ann, "cap.iron");
  ann->m_TradeParty->m_Money = 10;
  ann->BuildExchangeItemList();
  Settle();
  bob->StartProposal(Seen(bob, "Ann"));
  Settle();
  ASSERT_NE(bob->m_Exchange.Get(), nullptr);
  ASSERT_TRUE(bob->m_PartnerOfferValid);
  EXPECT_EQ(bob->m_PartnerParty->m_Money, 10) << "an emptied party stands for the offer";
  EXPECT_EQ(bob->m_PartnerParty->m_Inventory.size(), 1u) << "an emptied party stands for the offer";
}

// A peer writes its own proposal, stamps and all: the host finishes only on
// acceptances given after the last change of the goods, so the other side
// never pays for goods it is not given, and the host credits nothing.
TEST_F(TradeTest, APeerChangingItsGoodsUnderItsOwnStampsTakesNothing) {
  BindHeroes();
  game.texts["lmp_trade_refused"] = "refused: %s offered %s";
  const auto accepted = [&](CChatItemProposal& bobs) {
    bobs.m_Accepted = 1;
    bobs.m_SeenStamp = ann->m_OwnProposal->m_OfferStamp;
  };
  const struct {
    const char* what;
    std::function<void(CChatItemProposal&)> cheat;
  } cases[] = {
      {"its gold taken out under the same stamp, accepted in the same change",
       [&](CChatItemProposal& bobs) {
         bobs.m_Money = 0;
         accepted(bobs);
         bobs.Changed();
         Settle();
       }},
      {"a raised stamp, then the old one again, accepted, before Ann's withdrawal is back",
       [&](CChatItemProposal& bobs) {
         const int32_t old = bobs.m_OfferStamp;
         bobs.m_Money = 6;
         ++bobs.m_OfferStamp;
         bobs.Changed();
         StepWithout(ann, 16);
         bobs.m_Money = 5;
         bobs.m_OfferStamp = old;
         accepted(bobs);
         bobs.Changed();
         StepWithout(ann, 16);
         Settle();
       }},
  };
  for (const auto& c : cases) {
    game.trades.clear();
    AnnAcceptsCapForGold();
    c.cheat(*bob->m_OwnProposal);
    EXPECT_FALSE(AnyDone()) << c.what;
    EXPECT_TRUE(Server().m_TradeCredits.empty()) << c.what;
    AnnKeepsHerGoods(c.what);
    // The exchange ends, told on both sides.
    EXPECT_TRUE(Server().m_Exchanges.empty()) << c.what;
    EXPECT_EQ(ann->m_Exchange.Get(), nullptr) << c.what;
    EXPECT_EQ(Phrases(ann).empty() ? CString() : Phrases(ann).back(),
              "refused: Bob offered goods changed without a new offer")
        << c.what;
  }
}

// What a side accepts is the partner's offer as it heard it: accepting again
// after the offer changed under the same stamp takes what the screen shows,
// under a new own stamp, so that the host's word names one of the two pairs
// and the side carries out the one it names.
TEST_F(TradeTest, AnAcceptanceIsOfTheOfferAsHeard) {
  for (const bool firstPair : {true, false}) {
    const char* what = firstPair ? "the host finished the first pair" : "the host finished the second pair";
    game.trades.clear();
    AnnAcceptsCapForGold();
    ASSERT_EQ(ann->m_Snapshots.size(), 1u) << what;
    EXPECT_EQ(ann->m_Snapshots.front().partnerGoods->m_Money, 5) << what;
    const int32_t firstStamp = ann->m_OwnProposal->m_OfferStamp;
    CChatItemProposal* bobs = ann->FindPartnerProposal();
    ASSERT_NE(bobs, nullptr) << what;
    bobs->m_Money = 0;
    ann->RefreshPartnerOffer();
    ASSERT_EQ(ann->m_PartnerParty->m_Money, 0) << what;
    SOfferSnapshot* again = Accept(ann, 10);
    ASSERT_NE(again, nullptr) << what;
    EXPECT_EQ(again->partnerGoods->m_Money, 0) << what << ": the snapshot of the first acceptance came back";
    EXPECT_NE(again->offerStamp, firstStamp) << what << ": two offers accepted under one pair of stamps";
    const int32_t annStamp = firstPair ? firstStamp : again->offerStamp;
    auto open = std::find_if(Server().m_Exchanges.begin(), Server().m_Exchanges.end(),
                             [](const CObj<CChatItemXCHG>& x) { return x && !x->m_Done; });
    ASSERT_NE(open, Server().m_Exchanges.end()) << what;
    CChatItemXCHG& x = **open;
    x.m_Done = 1;
    const bool annFirst = x.m_FirstPerson.Get() == ServerPerson("Ann");
    x.m_FirstStamp = annFirst ? annStamp : bobs->m_OfferStamp;
    x.m_SecondStamp = annFirst ? bobs->m_OfferStamp : annStamp;
    x.Changed();
    Settle();
    EXPECT_EQ(ann->m_Exchange.Get(), nullptr) << what;
    ASSERT_EQ(game.trades.size(), 1u) << what << ": only Ann accepted";
    EXPECT_EQ(game.trades.front().partnerGoods->m_Money, firstPair ? 5 : 0) << what;
  }
}

// A host's word alone never takes the goods a player put on the table: a
// finished exchange is carried out only on a pair this side accepted, and a
// new exchange leaves the own offer where it is.
TEST_F(TradeTest, AHostCannotTakeTheGoodsOnTheTable) {
  const struct {
    const char* what;
    std::function<void(CChatItemXCHG&)> cheat;
  } cases[] = {
      {"done though Bob never accepted, on stamps Ann never accepted",
       [&](CChatItemXCHG& x) {
         x.m_Done = 1;
         x.m_FirstStamp = x.m_FirstProposal->m_OfferStamp + 1;
         x.m_SecondStamp = x.m_SecondProposal->m_OfferStamp + 1;
         x.Changed();
       }},
      {"a second exchange for the same pair", [&](CChatItemXCHG& x) { PublishSecondExchange(x); }},
  };
  for (const auto& c : cases) {
    AnnAcceptsCapForGold();
    ASSERT_FALSE(Server().m_Exchanges.empty());
    c.cheat(*Server().m_Exchanges.front());
    Settle();
    AnnKeepsHerGoods(c.what);
  }
}

// A hostile host keeps one more exchange for a pair that traded: however
// long it stays, it opens neither player's exchange screen (which would
// leave at once, and the town open it again), and when it goes the goods
// hold; the pair's next exchange opens the screens as ever.
TEST_F(TradeTest, AStaleExchangeOfAPairThatTradedSwitchesNoScreen) {
  // What a player's town and exchange screen go by: its own process's chat client.
  const auto screensSee = [](CChatClient* c) {
    CPtr<CChatClient> own = g_pChatClient;
    g_pChatClient = c;
    const std::pair<bool, bool> seen{TownWorld().HasAgreedExchange(), ExchangeLink().IsExchangeLive()};
    g_pChatClient = own;
    return seen;
  };
  ASSERT_TRUE(Trade(ann, bob, [&] { ann->m_TradeParty->m_Money = 3; }));
  const size_t trades = game.trades.size();
  CChatItemXCHG* stale = new CChatItemXCHG;
  stale->m_FirstPerson = ServerPerson("Ann");
  stale->m_SecondPerson = ServerPerson("Bob");
  Server().m_Exchanges.emplace_back(stale);
  int switches = 0;
  for (int step = 0; step < 20 * 64; ++step) {
    Step(1.0 / 64);
    for (CChatClient* c : {ann, bob}) switches += screensSee(c).first ? 1 : 0;
  }
  EXPECT_EQ(switches, 0) << "steps on which a town would open the exchange screen";
  Server().m_Exchanges.remove_if([stale](const CObj<CChatItemXCHG>& x) { return x.Get() == stale; });
  Settle();
  EXPECT_EQ(game.trades.size(), trades);
  for (CChatClient* c : {ann, bob}) {
    EXPECT_TRUE(c->m_TradeParty->m_Inventory.empty());
    EXPECT_EQ(c->m_TradeParty->m_Money, 0);
  }
  EXPECT_TRUE(Trade(ann, bob, [&] {
    EXPECT_EQ(screensSee(ann), std::make_pair(true, true)) << "the pair's next exchange";
    EXPECT_EQ(screensSee(bob), std::make_pair(true, true)) << "the pair's next exchange";
    bob->m_TradeParty->m_Money = 2;
  }));
}

// A new exchange for the pair (as when Bob left and came back before Ann
// heard it) clears Ann's snapshots: her acceptance goes with them, and she
// accepts again.
TEST_F(TradeTest, ANewExchangeWithdrawsAnAcceptanceOfTheOldOne) {
  AnnAcceptsCapForGold();
  PublishSecondExchange(*Server().m_Exchanges.front());
  Settle();
  ASSERT_NE(ann->m_OwnProposal.Get(), nullptr);
  EXPECT_TRUE(ann->m_Snapshots.empty());
  EXPECT_EQ(ann->m_OwnProposal->m_Accepted, 0) << "an acceptance stands with no snapshot behind it";
}

// The exchange screen publishes its offer when it opens and at every edit:
// an offer published again as it stands keeps its stamp, so the partner's
// acceptance of it stands and the trade finishes.
TEST_F(TradeTest, AnOfferPublishedAgainAsItStandsKeepsThePartnersAcceptance) {
  CChatClient* host = g_pChatClient.Get();
  Reopen(host, ann);
  ann->m_TradeParty->m_Money = 3;
  ann->BuildExchangeItemList();
  Settle();
  // Ann accepts the host's offer as it came; then the host's screen opens
  // and publishes the same empty offer.
  ASSERT_NE(Accept(ann, 3), nullptr);
  Settle();
  const int32_t stamp = host->m_OwnProposal->m_OfferStamp;
  ExchangeLink().Publish();
  Settle();
  EXPECT_EQ(host->m_OwnProposal->m_OfferStamp, stamp);
  ASSERT_EQ(ann->m_OwnProposal->m_Accepted, 1) << "the same offer published again withdrew Ann's acceptance";
  ASSERT_NE(Accept(host), nullptr);
  Settle();
  EXPECT_EQ(game.trades.size(), 2u);
}

// Both sides accepted while an item's data is not with the host: it waits,
// and finishes once the data comes, on the goods both saw.
TEST_F(TradeTest, TheHostWaitsForItemDataThatComesAfterBothAcceptances) {
  BindHeroes();
  Offer(ann, "cap.iron");
  ann->BuildExchangeItemList();
  bob->BuildExchangeItemList();
  Settle();
  CChatItemProposal* annsOnHost = ServerProposalOf("Ann");
  ASSERT_NE(annsOnHost, nullptr);
  ASSERT_EQ(annsOnHost->m_Items.size(), 1u);
  annsOnHost->m_Items[0]->m_ItemData.Clear();
  ASSERT_NE(Accept(ann), nullptr);
  ASSERT_NE(Accept(bob), nullptr);
  Settle();
  EXPECT_FALSE(AnyDone());
  EXPECT_TRUE(game.trades.empty());
  // Ann's link sends the cap's data again.
  ann->m_OwnProposal->m_Items[0]->Changed();
  Settle();
  ASSERT_EQ(game.trades.size(), 2u);
  EXPECT_EQ(Server().TakeTradeCredit(12).items.size(), 1u) << "Bob is handed the cap";
}

TEST_F(TradeTest, AnOfferMadeAgainKeepsItsItemObjects) {
  Offer(ann, "cap.iron");
  Offer(ann, "cap.iron");
  ann->BuildExchangeItemList();
  std::vector<CChatItem*> first;
  for (auto& item : ann->m_OwnProposal->m_Items) first.push_back(item);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0], first[1]);  // two equal items, two objects
  const int32_t stamp = ann->m_OwnProposal->m_OfferStamp;
  ann->BuildExchangeItemList();
  EXPECT_EQ(ann->m_OwnProposal->m_Items[0].Get(), first[0]);
  EXPECT_EQ(ann->m_OwnProposal->m_Items[1].Get(), first[1]);
  EXPECT_EQ(ann->m_OwnProposal->m_OfferStamp, stamp + 1);
  Settle();
  // The partner stacks equal items.
  ASSERT_EQ(bob->m_PartnerParty->m_Inventory.size(), 1u);
  EXPECT_EQ(bob->m_PartnerParty->m_Inventory[0]->m_Count, 2);
}

TEST_F(TradeTest, AChangedOfferWithdrawsAcceptances) {
  Offer(bob, "cap.iron");
  bob->m_TradeParty->m_Money = 5;
  bob->BuildExchangeItemList();
  Offer(ann, "cap.iron");
  ann->BuildExchangeItemList();
  Settle();
  CParty mine;
  mine.Init();
  ASSERT_NE(ann->AcceptOffer(mine), nullptr);
  EXPECT_EQ(ann->m_Snapshots.size(), 1u);
  Settle();
  // The link sends both offers and their items again, unchanged, as after an
  // acknowledgement that came late on a busy machine: the acceptance stands.
  for (CPtr<CChatItemProposal>& p : Server().m_Proposals) {
    p->Changed();
    for (CPtr<CChatItem>& item : p->m_Items) item->Changed();
  }
  Settle();
  ASSERT_EQ(ann->m_OwnProposal->m_Accepted, 1) << "an offer heard again unchanged withdrew the acceptance";
  // Accepting the same pair again gives the same snapshot.
  EXPECT_EQ(ann->AcceptOffer(mine), &ann->m_Snapshots.front());
  // Bob changes his offer: Ann's acceptance goes; its snapshot stays until
  // the exchange ends (the host may have finished on it already).
  bob->m_TradeParty->m_Money = 6;
  bob->BuildExchangeItemList();
  Settle();
  EXPECT_EQ(ann->m_OwnProposal->m_Accepted, 0);
  EXPECT_EQ(ann->m_Snapshots.size(), 1u) << "a snapshot stays until the exchange ends";
  EXPECT_EQ(ann->m_PartnerParty->m_Money, 6);
  // An edit of one's own offer withdraws one's own acceptance.
  ASSERT_NE(ann->AcceptOffer(mine), nullptr);
  EXPECT_EQ(ann->GetOwnProposal()->m_Accepted, 0);
  ann->CancelExchange();
  Settle();
  EXPECT_EQ(bob->FindPartnerProposal(), nullptr);
}

// Item data a hostile partner could send: each bad item is skipped and the
// offer cannot be accepted.
TEST_F(TradeTest, UnreadableItemsInvalidateTheOffer) {
  auto bytes = [](std::initializer_list<int32_t> words, size_t cut = 0) {
    CMemorySave s;
    for (int32_t w : words) s.Write<int32_t>(w);
    std::vector<uint8_t> b(s.GetBuffer(), s.GetBuffer() + s.GetSize() - cut);
    return b;
  };
  // A good item's data, to cut short and to copy from.
  CMemorySave good;
  {
    CSmartPtr<CItem> cap = ann->m_TradeParty->m_ItemManager->CreateItem("cap.iron");
    good.Write<int32_t>(-1);
    good.Write<int32_t>(cap->GetKind());
    good.Write<int32_t>(cap->GetUserWord());
    cap->Save(good);
  }
  const std::vector<uint8_t> goodBytes(good.GetBuffer(), good.GetBuffer() + good.GetSize());
  std::vector<uint8_t> hugeStack = goodBytes;
  hugeStack[12 + 40] = 0xFF;  // the count in the common record, after kind and word
  hugeStack[12 + 43] = 0x7F;
  const std::vector<std::vector<uint8_t>> hostile = {
      hugeStack,
      bytes({-1, 999, 0}),                                           // unknown item kind
      bytes({77, 999999, 0}),                                        // unknown spell kind
      std::vector<uint8_t>(goodBytes.begin(), goodBytes.end() - 3),  // state cut short
      bytes({-1}),
  };
  CCurrentScope<CCSLink> current(g_pCurrentLink, bob->GetLinks().front().Get());
  for (const std::vector<uint8_t>& data : hostile) {
    CChatItemProposal* partner = bob->FindPartnerProposal();
    ASSERT_NE(partner, nullptr);
    CObj<CChatItem> item = new CChatItem;
    item->m_ItemData.Write(data.data(), uint32_t(data.size()));
    CObj<CChatItem> fine = new CChatItem;
    fine->m_ItemData.Write(goodBytes.data(), uint32_t(goodBytes.size()));
    partner->m_Items = {item.Get(), fine.Get()};
    bob->RefreshPartnerOffer();
    EXPECT_EQ(bob->m_PartnerParty->m_Inventory.size(), 1u);  // the good one only
    EXPECT_FALSE(bob->m_PartnerOfferValid);
    CParty mine;
    mine.Init();
    EXPECT_EQ(bob->AcceptOffer(mine), nullptr);
  }
  // A spell key the party holds already.
  CChatItemProposal* partner = bob->FindPartnerProposal();
  CSmartPtr<CItem> sword = ann->m_TradeParty->m_ItemManager->CreateItem("sword.iron [fireball]");
  CMemorySave data;
  data.Write<int32_t>(sword->GetSpell()->GetKey());
  data.Write<int32_t>(sword->GetSpell()->GetKind());
  data.Write<int32_t>(sword->GetSpell()->GetUserWord());
  sword->GetSpell()->Save(data);
  data.Write<int32_t>(sword->GetKind());
  data.Write<int32_t>(sword->GetUserWord());
  sword->Save(data);
  CObj<CChatItem> a = new CChatItem, b = new CChatItem;
  a->m_ItemData.Write(data.GetBuffer(), data.GetSize());
  b->m_ItemData.Write(data.GetBuffer(), data.GetSize());
  partner->m_Items = {a.Get(), b.Get()};
  bob->RefreshPartnerOffer();
  EXPECT_EQ(bob->m_PartnerParty->m_Inventory.size(), 1u);
  EXPECT_FALSE(bob->m_PartnerOfferValid);
  // Money below 0 is no offer; stacked counts stay within int32.
  CObj<CChatItem> fine = new CChatItem;
  fine->m_ItemData.Write(goodBytes.data(), uint32_t(goodBytes.size()));
  partner->m_Items = {fine.Get()};
  partner->m_Money = -5;
  bob->RefreshPartnerOffer();
  EXPECT_FALSE(bob->m_PartnerOfferValid);
  EXPECT_EQ(bob->m_PartnerParty->m_Money, 0);
  CParty stack;
  stack.Init();
  CSmartPtr<CItem> cap = stack.m_ItemManager->CreateItem("cap.iron");
  cap->m_Count = INT32_MAX;
  CItem* held = stack.AddItem(cap, true, false);
  stack.AddItem(cap, true, true);
  EXPECT_EQ(held->m_Count, INT32_MAX);
  // Items whose data has not arrived leave the partner party as it was.
  CObj<CChatItem> empty = new CChatItem;
  partner->m_Items = {empty.Get()};
  bob->RefreshPartnerOffer();
  EXPECT_EQ(bob->m_PartnerParty->m_Inventory.size(), 1u);
}

// Ann withdraws her proposal while the host pairs it with Bob's. When the
// exchange ended before it went out to Bob, his proposal stands and her next
// one is paired with it. When it went out and was lost on the way, the host
// keeps it for Bob until his client shows it heard of it (he might have
// accepted in it); he then hears it go and drops his proposal, and answers
// hers. Either way, nobody waits for a pairing that cannot come.
TEST_F(TradeTest, AProposalWhoseExchangeEndedUnheardIsNeverLeftWaiting) {
  for (const bool wentOut : {false, true}) {
    const char* what = wentOut ? "the exchange went out and was lost" : "the exchange never went out";
    for (CChatClient* c : {ann, bob}) c->CancelExchange();
    Settle();
    ann->StartProposal(Seen(ann, "Bob"));
    Settle();
    bob->StartProposal(Seen(bob, "Ann"));
    StepAlone(bob);
    if (wentOut) {
      Server().Update(1.0 / 64);
      ASSERT_EQ(Server().m_Exchanges.size(), 1u) << what;
      LoseWaiting(*bob);
    }
    ann->CancelExchange();
    Send(ann);
    Settle(2);
    const CChatItemProposal* bobs = bob->m_OwnProposal.Get();
    EXPECT_EQ(bobs != nullptr, !wentOut) << what;
    EXPECT_TRUE(Server().m_Exchanges.empty()) << what;
    ann->StartProposal(Seen(ann, "Bob"));
    Settle();
    if (!bobs) bob->StartProposal(Seen(bob, "Ann"));
    Settle();
    EXPECT_TRUE(HasLiveExchange(ann)) << what;
    EXPECT_TRUE(HasLiveExchange(bob)) << what;
    if (bobs) EXPECT_EQ(bob->m_OwnProposal.Get(), bobs) << what;
  }
}

// Bob accepts Ann's offer, which she accepted, and leaves the screen: when
// his acceptance reached the host first, the host finishes the trade and
// both carry it out; when his leave overtakes it, nothing moves. His screen
// waits for the host's word either way, so his goods are never handed back
// and given too.
TEST_F(TradeTest, ALeaveAfterAcceptingCarriesTheTradeOutOrGivesNothing) {
  for (const bool acceptanceFirst : {true, false}) {
    const char* what = acceptanceFirst ? "the acceptance went out first" : "the leave overtook the acceptance";
    game.trades.clear();
    AnnAcceptsCapForGold();
    ASSERT_NE(Accept(bob, 5), nullptr) << what;
    if (acceptanceFirst) Send(bob);
    bob->CancelExchange();
    EXPECT_EQ(bob->m_OwnProposal.Get(), nullptr) << what;
    EXPECT_TRUE(HasLiveExchange(bob)) << what << ": the screen waits";
    Settle();
    EXPECT_FALSE(HasLiveExchange(bob)) << what;
    if (!acceptanceFirst) {
      AnnKeepsHerGoods(what);
      continue;
    }
    ASSERT_EQ(game.trades.size(), 2u) << what;
    for (const CStandInChatGame::SRecordedTrade& t : game.trades) {
      const bool isBob = t.ownParty->m_Money == 5;
      EXPECT_EQ((isBob ? t.partnerGoods : t.ownGoods)->m_Money, 10) << what;
      EXPECT_EQ((isBob ? t.ownGoods : t.partnerGoods)->m_Money, 5) << what;
    }
  }
}

// Ann withdraws her proposal and proposes anew, and the new proposal reaches
// the host first: the datagram with the withdrawal was lost, or the old
// proposal itself, held up on the way, comes after the new one and its
// withdrawal after that. The newer stands for the withdrawal: Bob's answer is
// paired with it.
TEST_F(TradeTest, ANewProposalThatOvertakesTheOldOnesWithdrawalStands) {
  for (const bool oldComesLate : {false, true}) {
    const char* what = oldComesLate ? "the old proposal comes after the new one" : "the withdrawal was lost";
    for (CChatClient* c : {ann, bob}) c->CancelExchange();
    Settle();
    ann->StartProposal(Seen(ann, "Bob"));
    CHeld old, withdrawal;
    if (oldComesLate) {
      StepAlone(ann, 1);
      old = HoldBack();
    } else {
      Settle();
    }
    ann->CancelExchange();
    StepAlone(ann, 1);
    withdrawal = HoldBack();
    ann->StartProposal(Seen(ann, "Bob"));
    StepAlone(ann, 1);
    Server().Update(1.0 / 64);
    Arrive(old);
    Server().Update(1.0 / 64);
    if (oldComesLate) Arrive(withdrawal);
    bob->StartProposal(Seen(bob, "Ann"));
    Settle(2);
    EXPECT_TRUE(HasLiveExchange(ann)) << what;
    EXPECT_TRUE(HasLiveExchange(bob)) << what;
    EXPECT_EQ(Server().m_Proposals.size(), 2u) << what << ": the one withdrawn is gone";
  }
}

// Ann holds the most money a party can; Bob asks 7 gold less than he gives
// for her cap. Her client does not accept (the 7 gold would be lost to her
// party) and says why; a client that accepts anyway is refused by the host,
// which holds her party: nothing moves, and both are told.
TEST_F(TradeTest, ATradeWhoseMoneyAPartyCannotHoldMovesNothing) {
  game.texts["lmp_trade_refused"] = "refused: %s offered %s";
  const auto offers = [&] {
    Reopen(ann, bob);
    Offer(ann, "cap.iron");
    ann->BuildExchangeItemList();
    bob->m_TradeParty->m_Money = 7;
    bob->BuildExchangeItemList();
    Settle();
  };
  offers();
  EXPECT_EQ(Accept(ann, INT32_MAX), nullptr);
  EXPECT_EQ(game.calls.empty() ? CString() : game.calls.back(),
            "chat 0 refused: Bob offered more money than the party can hold");
  ASSERT_NE(Accept(ann, INT32_MAX - 7), nullptr) << "money it can hold";

  BindHeroes();
  CParty annHeld;
  annHeld.Init();
  annHeld.m_Money = INT32_MAX;
  annHeld.AddItem(CSmartPtr<CItem>(annHeld.m_ItemManager->CreateItem("cap.iron")), true, false);
  CParty bobHeld;
  bobHeld.Init();
  bobHeld.m_Money = 7;
  game.playerParties[Server().FindLinkOfPerson(ServerPerson("Ann"))] = &annHeld;
  game.playerParties[Server().FindLinkOfPerson(ServerPerson("Bob"))] = &bobHeld;
  offers();
  ASSERT_NE(Accept(ann), nullptr);
  ASSERT_NE(Accept(bob), nullptr);
  Settle();
  EXPECT_TRUE(game.trades.empty());
  EXPECT_TRUE(Server().m_TradeCredits.empty());
  for (CChatClient* c : {ann, bob})
    EXPECT_EQ(Phrases(c).empty() ? CString() : Phrases(c).back(),
              "refused: Bob offered more money than the other party can hold");
}

// A player of this world whose hero the host never bound (it entered no
// screen) cannot trade: what it gave would stay in its party.
TEST_F(TradeTest, APlayerWhoseHeroTheHostNeverBoundCannotTrade) {
  CParty annHeld;
  annHeld.Init();
  annHeld.m_Money = 50;
  game.playerParties[Server().FindLinkOfPerson(ServerPerson("Ann"))] = &annHeld;
  EXPECT_FALSE(Trade(ann, bob, [&] { ann->m_TradeParty->m_Money = 20; }));
  EXPECT_TRUE(Logged("Ann refused: goods the host cannot record")) << log.str();
  BindHeroes();
  EXPECT_TRUE(Trade(ann, bob, [&] { ann->m_TradeParty->m_Money = 20; }));
}

}  // namespace
