// The server's side of trades between players: pairing two proposals into an
// exchange, completion when both accepted the current offers, withdrawal, and
// proposals that name the wrong persons.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/net/SessionTestUtil.h"

namespace {

class TradeRelayTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    StartServer();
    Host();
    ann = Join("Ann");
    bob = Join("Bob");
  }
  // The person of the named player as a client sees it.
  static CChatPerson* Seen(CChatClient* c, const CString& name) {
    for (CPtr<CChatPerson>& p : c->m_Persons)
      if (p->m_PlayerName == name) return p;
    return nullptr;
  }
  // A client's own proposal, published as its trade offer.
  CChatItemProposal* Propose(CChatClient* from, CChatPerson* fromPerson, CChatPerson* to) {
    CChatItemProposal* p = new CChatItemProposal;
    p->m_FromPerson = fromPerson;
    p->m_ToPerson = to;
    from->m_OwnProposal = p;
    return p;
  }
  // The objects of a type a client's link holds from the server.
  static int Received(CChatClient* c, uint8_t type) {
    int n = 0;
    for (auto& [key, remote] : c->GetLinks().front()->m_RemoteObjects) n += (key >> 16) == type && remote.object;
    return n;
  }
  void Accept(CChatItemProposal* own, CChatItemProposal* partnersSeen) {
    own->m_Accepted = 1;
    own->m_SeenStamp = partnersSeen->m_OfferStamp;
    own->Changed();
  }

  CChatClient *ann, *bob;
};

TEST_F(TradeRelayTest, TwoProposalsPairAndCompleteOnMatchingAcceptances) {
  game.texts["lmp_trade_requested"] = "%s offers a trade";
  CChatItemProposal* a = Propose(ann, Own(ann), Seen(ann, "Bob"));
  a->m_Money = 50;
  Settle();
  ASSERT_EQ(Server().m_Proposals.size(), 1u);
  EXPECT_TRUE(Server().m_Exchanges.empty());
  EXPECT_EQ(Phrases(bob).back(), "Ann offers a trade");
  EXPECT_EQ(Received(bob, kTypeProposal), 1);  // sent to its addressee only
  EXPECT_EQ(Received(ann, kTypeProposal), 0);

  CChatItemProposal* b = Propose(bob, Own(bob), Seen(bob, "Ann"));
  Settle();
  ASSERT_EQ(Server().m_Exchanges.size(), 1u);
  CPtr<CChatItemXCHG> x = Server().m_Exchanges.front().Get();
  EXPECT_EQ(x->m_FirstPerson.Get(), ServerPerson("Bob"));
  EXPECT_EQ(Received(ann, kTypeExchange), 1);
  EXPECT_EQ(Received(bob, kTypeExchange), 1);

  // Ann accepts Bob's offer, then Bob changes his: Ann's acceptance is
  // withdrawn (by her client), so Bob's acceptance makes nothing done.
  Accept(a, b);
  ++b->m_OfferStamp;
  b->Changed();
  Settle();
  EXPECT_EQ(a->m_Accepted, 0);
  Accept(b, a);
  Settle();
  EXPECT_EQ(x->m_Done, 0);
  // Ann accepts the current pair too: with Bob's acceptance standing, done,
  // with the stamps of the agreed pair.
  const size_t lines = Phrases(bob).size();
  const int32_t bobs = b->m_OfferStamp, anns = a->m_OfferStamp;
  Accept(a, b);
  Settle();
  EXPECT_EQ(x->m_Done, 1);
  EXPECT_EQ(x->m_FirstStamp, bobs);  // Bob's proposal completed the pair
  EXPECT_EQ(x->m_SecondStamp, anns);
  // The clients end their side on the done exchange: their proposals go, the
  // done exchange stays 60 s for the slower side, and no cancel line comes.
  EXPECT_EQ(ann->m_OwnProposal.Get(), nullptr);
  EXPECT_EQ(bob->m_OwnProposal.Get(), nullptr);
  Settle();
  EXPECT_TRUE(Server().m_Proposals.empty());
  EXPECT_TRUE(Server().m_Exchanges.empty());
  ASSERT_EQ(Server().m_FinishedExchanges.size(), 1u);
  EXPECT_EQ(x->m_Done, 1);
  EXPECT_EQ(Phrases(bob).size(), lines);
  Settle(61);
  EXPECT_TRUE(Server().m_FinishedExchanges.empty());
  EXPECT_EQ(Received(bob, kTypeExchange), 0);
}

TEST_F(TradeRelayTest, AnUnpairedProposalWithdrawnTellsThePartner) {
  Propose(ann, Own(ann), Seen(ann, "Bob"));
  Settle();
  ann->m_OwnProposal = nullptr;
  Settle();
  EXPECT_TRUE(Server().m_Proposals.empty());
  EXPECT_EQ(Phrases(bob).back(), "lmp_trade_canceled");
  EXPECT_EQ(Received(bob, kTypeProposal), 0);
}

TEST_F(TradeRelayTest, ProposalsNameTheirSenderAndAnotherLivePerson) {
  // Ann claims to be Bob: the server makes her the sender.
  Propose(ann, Seen(ann, "Bob"), Seen(ann, "Host"));
  Settle();
  ASSERT_EQ(Server().m_Proposals.size(), 1u);
  EXPECT_EQ(Server().m_Proposals.front()->m_FromPerson.Get(), ServerPerson("Ann"));
  // A second proposal from the same link stands for the first one's
  // withdrawal (a client holds one at a time).
  CObj<CChatItemProposal> second = new CChatItemProposal;
  second->m_ToPerson = Seen(ann, "Bob");
  ann->PublishTimed(second.Get(), 60);
  Settle();
  ASSERT_EQ(Server().m_Proposals.size(), 1u);
  EXPECT_EQ(Server().m_Proposals.front()->m_ToPerson.Get(), ServerPerson("Bob"));
  // A proposal to oneself, or to nobody, is refused.
  Propose(bob, Own(bob), Own(bob));
  Settle();
  CChatClient* cid = Join("Cid");
  Propose(cid, Own(cid), nullptr);
  Settle();
  EXPECT_EQ(Server().m_Proposals.size(), 1u);
  EXPECT_TRUE(Logged("trade proposal refused"));
  // A changed proposal keeps the persons it was accepted with; the one it
  // stood for changes nothing.
  for (CChatItemProposal* own : {second.Get(), ann->m_OwnProposal.Get()}) {
    own->m_FromPerson = Seen(ann, "Host");
    own->m_ToPerson = Seen(ann, "Cid");
    own->Changed();
  }
  Settle();
  ASSERT_EQ(Server().m_Proposals.size(), 1u);
  EXPECT_EQ(Server().m_Proposals.front()->m_FromPerson.Get(), ServerPerson("Ann"));
  EXPECT_EQ(Server().m_Proposals.front()->m_ToPerson.Get(), ServerPerson("Bob"));
}

TEST_F(TradeRelayTest, RefusedProposalsHoldNothingAndAnOfferNamesEachItemOnce) {
  // Every refused proposal named the host's person: before, each reference
  // stayed, and enough of them wrapped the person's count.
  CChatPerson* host = ServerPerson("Host");
  const int32_t before = host->GetCount();
  std::vector<CObj<CChatItemProposal>> flood;
  for (int i = 0; i < 300; ++i) {
    CChatItemProposal* p = flood.emplace_back(new CChatItemProposal).Get();
    p->m_FromPerson = Seen(ann, "Host");
    p->m_ToPerson = Seen(ann, "Host");
    ann->PublishTimed(p, 60);
  }
  Settle(3);
  ASSERT_EQ(ann->m_State, CCSClient::kActive);
  EXPECT_LE(host->GetCount(), before + 2);
  EXPECT_EQ(Server().m_Proposals.size(), 1u);  // the last: each withdrew the one before

  struct SCase {
    const char *what, *name;
    int distinct, named;  // item objects, references to them
  };
  const SCase cases[] = {
      {"one item named twice", "Twice", 1, 2},
      {"more items than an honest datagram holds", "Many", int(CChatItemProposal::kMaxItems) + 1, 0},
  };
  for (const SCase& c : cases) {
    CChatClient* rogue = Join(c.name);
    std::vector<CObj<CChatItem>> items;
    CChatItemProposal* p = Propose(rogue, Own(rogue), Seen(rogue, "Bob"));
    for (int i = 0; i < c.distinct; ++i) {
      CChatItem* item = items.emplace_back(new CChatItem).Get();
      item->m_ItemData.Write("i", 1);
      p->m_Items.emplace_back(item);
    }
    for (int i = 0; i < c.named - c.distinct; ++i) p->m_Items.emplace_back(items.front().Get());
    // The rogue's own link would not send so big an object: the test's does.
    rogue->GetLinks().front()->m_PacketLimit = 1024;
    Settle();
    EXPECT_EQ(ServerPerson(c.name), nullptr) << c.what;
    EXPECT_EQ(Server().m_Proposals.size(), 1u) << c.what;
    EXPECT_EQ(bob->m_State, CCSClient::kActive) << c.what;
  }
}

TEST_F(TradeRelayTest, AProposalGoesOutOnlyWithAllItsItems) {
  CChatItemProposal* a = Propose(ann, Own(ann), Seen(ann, "Bob"));
  CChatItem* item = new CChatItem;
  item->m_ItemData.Write("item", 4);
  a->m_Items.emplace_back(item);
  CObj<CChatItem> owner = item;
  Settle();
  EXPECT_EQ(Received(bob, kTypeProposal), 1);
  EXPECT_EQ(Received(bob, kTypeItem), 1);
  // Item data that comes after its item is relayed.
  CObj<CChatItem> late = new CChatItem;
  a->m_Items.emplace_back(late.Get());
  ++a->m_OfferStamp;
  a->Changed();
  Settle();
  late->m_ItemData.Write("late data", 9);
  late->Changed();
  Settle();
  ASSERT_EQ(Received(bob, kTypeItem), 2);
  std::vector<uint32_t> sizes;
  for (auto& [key, remote] : bob->GetLinks().front()->m_RemoteObjects)
    if ((key >> 16) == kTypeItem && remote.object)
      sizes.push_back(static_cast<CChatItem&>(*remote.object).m_ItemData.GetSize());
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<uint32_t>{4, 9}));
  // An item that died leaves the whole proposal out for the round.
  owner = nullptr;
  late = nullptr;
  Settle();
  EXPECT_EQ(Received(bob, kTypeProposal), 0);
}

}  // namespace
