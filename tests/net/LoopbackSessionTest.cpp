// A whole session on loopback UDP with ephemeral ports: a host (chat server
// and its own client) and two remote clients log in, chat, fetch an MQ file,
// run a quest to its reward, and pass framed packets through the chat net
// drivers once a client is in the zone; two of them trade.
#include <gtest/gtest.h>

#include "net/Party.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "tests/net/SessionTestUtil.h"
#include "tests/rules/RulesTestWorld.h"
#include "world/NetDriver.h"

namespace {

class LoopbackSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    SetLinkTransportFactory({});  // real sockets on 127.0.0.1
    game.mapsFolder = folder / "maps/";
  }
  plat::TempFolder folder{"session"};
};

TEST_F(LoopbackSessionTest, AHostAndTwoClientsPlayASession) {
  game.texts["lmp_player_connected"] = "%s is here";
  StartServer();
  ASSERT_NE(ServerPort(), 0);
  CChatClient* host = Host("Host");
  CChatClient* ann = Join("Ann");
  CChatClient* bob = Join("Bob");
  Settle(1);
  ASSERT_EQ(Server().m_Persons.size(), 3u);
  for (CChatClient* c : {host, ann, bob}) {
    ASSERT_EQ(c->m_State, CCSClient::kActive);
    EXPECT_EQ(c->m_Persons.size(), 3u);
  }
  EXPECT_TRUE(Own(host)->m_Leader);
  EXPECT_EQ(Phrases(host).back(), "Bob is here");

  // Chat.
  CObj<CChatCSay> say = new CChatCSay;
  say->m_Text = "hello all";
  ann->PublishTimed(say.Get(), 60);
  Settle(1);
  for (CChatClient* c : {host, ann, bob}) EXPECT_EQ(Phrases(c).back(), "^2Ann^7: hello all");

  // A trade between the two remote players, to done.
  ReadSampleRuleDatabases();
  auto seen = [](CChatClient* c, const CString& name) -> CChatPerson* {
    for (CPtr<CChatPerson>& p : c->m_Persons)
      if (p->m_PlayerName == name) return p;
    return nullptr;
  };
  ann->StartProposal(seen(ann, "Bob"));
  bob->StartProposal(seen(bob, "Ann"));
  Settle(1);
  {
    CSmartPtr<CItem> sword = ann->m_TradeParty->m_ItemManager->CreateItem("sword.iron [fireball]");
    ASSERT_NE(sword.Get(), nullptr);
    ann->m_TradeParty->AddItem(sword, true, false);
  }
  bob->m_TradeParty->m_Money = 25;
  ann->BuildExchangeItemList();
  bob->BuildExchangeItemList();
  Settle(1);
  ASSERT_EQ(bob->m_PartnerParty->m_Inventory.size(), 1u);
  CParty annParty, bobParty;
  annParty.Init();
  bobParty.Init();
  ASSERT_NE(ann->AcceptOffer(annParty), nullptr);
  ASSERT_NE(bob->AcceptOffer(bobParty), nullptr);
  Settle(1);
  EXPECT_EQ(game.trades.size(), 2u);
  EXPECT_EQ(ann->m_Exchange.Get(), nullptr);
  g_SpellDatabase.Reset();
  g_ItemDatabase.Reset();

  // A 4000-byte MQ file into maps\.
  std::vector<uint8_t> text(4000);
  for (size_t i = 0; i < text.size(); ++i) text[i] = uint8_t('a' + i % 26);
  Server().PublishFile("quest1.mq", text);
  Settle(8);
  std::vector<uint8_t> written;
  ASSERT_TRUE(plat::ReadWholeFile(game.mapsFolder + "quest1.mq", written));
  EXPECT_EQ(written, text);
  for (CChatClient* c : {host, ann, bob}) EXPECT_TRUE(c->m_Requests.empty());

  // A quest from the leader's briefing to its reward.
  game.availableQuests = {"quest1"};
  SBriefingRecord reward;
  reward.exp = 90;
  reward.money = 30;
  game.briefings[1]["quest1_3"] = reward;
  game.briefings[1]["quest1_1"] = SBriefingRecord{};
  Server().RefreshAvailableBriefings();
  Settle(1);
  host->SendCommand(1, "quest1_1");
  Settle(1);
  ASSERT_NE(bob->m_CurrentQuest.Get(), nullptr);
  EXPECT_TRUE(Server().OfferQuestCompletion("quest1"));
  Settle(1);
  host->SendCommand(1, "quest1_3");
  game.inZone = true;
  Settle(1);
  EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "experience 30"), 3);
  EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "money 10"), 1);

  // Framed packets through the chat net drivers, once Bob is in the zone.
  CObj<CChatNetDriver> serverDriver = new CChatNetDriver, clientDriver = new CChatNetDriver;
  CPtr<CConnection> toHost = clientDriver->ConnectLink(bob->GetLinks().front());
  CPacket hello;
  hello.Write("hello host", 10);
  ASSERT_TRUE(toHost->Send(hello));
  CConnectionList accepted;
  auto pump = [&](double seconds) {
    for (int i = 0; i < int(seconds * 64); ++i) {
      Step(1.0 / 64);
      serverDriver->AcceptStreamConnections(g_pChatServer);
      serverDriver->TakeConnections(accepted);
      if (clients[1]) clientDriver->AcceptStreamConnections(clients[1]);
    }
  };
  pump(1);
  EXPECT_TRUE(accepted.empty());  // not in the zone yet
  bob->m_Appearance->m_Status = 3;
  bob->m_Appearance->Changed();
  pump(1);
  ASSERT_EQ(accepted.size(), 1u);
  CPacket got;
  ASSERT_TRUE(accepted.front()->Receive(got));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.GetBuffer()), got.GetSize()), "hello host");
  CPacket reply;
  reply.Write("welcome", 7);
  ASSERT_TRUE(accepted.front()->Send(reply));
  pump(1);
  ASSERT_TRUE(toHost->Receive(got));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.GetBuffer()), got.GetSize()), "welcome");

  // Bob leaves: his connection dies with his link, the others go on.
  clients[1] = nullptr;
  pump(1);
  EXPECT_TRUE(accepted.front()->IsDead());
  EXPECT_EQ(Server().m_Persons.size(), 2u);
  EXPECT_EQ(ann->m_Persons.size(), 2u);
}

}  // namespace
