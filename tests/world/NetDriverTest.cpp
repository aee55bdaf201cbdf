/*
 * Checks how the net drivers turn links into game connections and hand them to a world. For the
 * chat driver, each test puts raw bytes in a link's receive buffer, calls AcceptStreamConnections
 * to make, feed or drop connections, then TakeConnections to append the new ones to the caller's
 * list. The driver keeps its own hold on a connection it has handed out, so its count and the
 * taker's list are checked separately. Frames are a four-byte length, low byte first, followed by
 * that many payload bytes.
 */
#include "world/NetDriver.h"

#include "net/ChatServer.h"
#include "net/CSLink.h"
#include "net/MemoryTransport.h"

#include <gtest/gtest.h>

namespace {

// Replaces the link's unread bytes rather than adding to them, so a test knows exactly what the
// next read sees. Bytes a connection has already pulled out of the link are not affected.
void SetReceived(CCSLink& link, const std::vector<uint8_t>& bytes) {
  link.DropReceived(link.GetIncomingWaiting());
  link.AppendReceived(bytes.data(), uint32_t(bytes.size()));
}

TEST(LocalNetDriverTest, HandsItsConnectionOverOnce) {
  CObj<CLocalNetDriver> driver = new CLocalNetDriver;
  // One end of the pair lands in the driver's slot and the other comes back as the client.
  CPtr<CConnection> client = CLocalConnection::CreatePair(driver->ConnectionSlot());
  CConnectionList list;
  driver->TakeConnections(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list.front()->IsConnected());
  EXPECT_FALSE(driver->IsRemote());
  // The list is appended to, not cleared, so a size still at 1 shows that the slot was emptied by
  // the first take.
  driver->TakeConnections(list);
  EXPECT_EQ(list.size(), 1u);
  client->Disconnect();
}

// A chat server with one link, installed as the program's chat server, on
// the in-memory network.
class ChatNetDriverTest : public ::testing::Test {
 protected:
  // The transport factory must be in place before the server is made, and port 0 lets the network
  // pick a free port.
  void SetUp() override {
    SetLinkTransportFactory(network.Factory());
    g_LinkServerPort = 0;
    g_pChatServer = new CChatServer(4);
    link = AddLink(1);
  }
  void TearDown() override {
    link = nullptr;
    g_pChatServer = nullptr;
    SetLinkTransportFactory({});
    g_LinkServerPort = kDefaultServerPort;
  }
  // A client's link with its person (status 1: outside the zone).
  CCSLink* AddLink(uint16_t port) {
    // The server's lists own the person and the state; the state ties the two to the link, which
    // is how EnterZone finds the person again.
    CCSLink* l = g_pChatServer->AddClient(LoopbackAddress(port), port, 12500);
    CChatPerson* person = new CChatPerson;
    CChatClientState* state = new CChatClientState;
    state->m_Person = person;
    state->m_Link = l;
    g_pChatServer->m_Persons.emplace_back(person);
    g_pChatServer->m_ClientStates.emplace_back(state);
    return l;
  }
  // Only for links made by AddLink: the client state is used without a null check.
  void EnterZone(CCSLink* l) { g_pChatServer->FindClientState(l)->m_Person->m_Status = 3; }

  CMemoryNetwork network;
  CObj<CChatNetDriver> driver = new CChatNetDriver;
  CPtr<CCSLink> link;
  CConnectionList taken;
};

TEST_F(ChatNetDriverTest, WrapsLinksInTheGameOnceBytesArrive) {
  EnterZone(link);
  driver->AcceptStreamConnections(g_pChatServer);
  driver->TakeConnections(taken);
  EXPECT_TRUE(taken.empty());  // nothing arrived yet

  // Length 2, then "ok": exactly one whole message.
  SetReceived(*link, {2, 0, 0, 0, 'o', 'k'});
  driver->AcceptStreamConnections(g_pChatServer);
  driver->TakeConnections(taken);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_TRUE(taken.front()->IsConnected());
  EXPECT_EQ(taken.front()->CountMessages(), 1);  // flushed in the same step

  // The link already has its connection.
  SetReceived(*link, {0, 0, 0, 0});
  driver->AcceptStreamConnections(g_pChatServer);
  driver->TakeConnections(taken);
  EXPECT_EQ(taken.size(), 1u);
  EXPECT_EQ(driver->ConnectionCount(), 1u);
}

TEST_F(ChatNetDriverTest, WaitsUntilTheClientEntersTheGame) {
  SetReceived(*link, {1, 0, 0, 0, 'x'});
  driver->AcceptStreamConnections(g_pChatServer);
  driver->TakeConnections(taken);
  EXPECT_TRUE(taken.empty());

  EnterZone(link);
  driver->AcceptStreamConnections(g_pChatServer);
  driver->TakeConnections(taken);
  ASSERT_EQ(taken.size(), 1u);
  CPacket got;
  EXPECT_TRUE(taken.front()->Receive(got));  // the bytes that came early are kept
}

TEST_F(ChatNetDriverTest, ADeadLinkDropsItsConnection) {
  EnterZone(link);
  SetReceived(*link, {1, 0, 0, 0, 'x'});
  driver->AcceptStreamConnections(g_pChatServer);
  driver->TakeConnections(taken);
  ASSERT_EQ(taken.size(), 1u);

  g_pChatServer->RemoveClient(g_pChatServer->FindLinkNode(link.Get()));  // its link ends
  driver->AcceptStreamConnections(g_pChatServer);
  EXPECT_EQ(driver->ConnectionCount(), 0u);
  // The list holds the same connection object as the driver did, not a copy.
  EXPECT_TRUE(taken.front()->IsDead());  // the world that took it sees it dead
}

TEST_F(ChatNetDriverTest, DeadQueuedConnectionsAreNotHandedOut) {
  EnterZone(link);
  SetReceived(*link, {1, 0, 0, 0, 'x'});
  driver->AcceptStreamConnections(g_pChatServer);
  g_pChatServer->RemoveClient(g_pChatServer->FindLinkNode(link.Get()));  // its link ends
  driver->AcceptStreamConnections(g_pChatServer);                        // drops it before anyone took it
  driver->TakeConnections(taken);
  EXPECT_TRUE(taken.empty());
}

TEST_F(ChatNetDriverTest, AHostileFrameEndsOnlyItsConnection) {
  CPtr<CCSLink> other = AddLink(2);
  EnterZone(link);
  EnterZone(other);
  // The length reads as 0xFFFFFFFF with one byte behind it, while the other link gets a proper
  // one-byte message.
  SetReceived(*link, {0xFF, 0xFF, 0xFF, 0xFF, 'x'});
  SetReceived(*other, {1, 0, 0, 0, 'y'});
  driver->AcceptStreamConnections(g_pChatServer);
  driver->TakeConnections(taken);
  ASSERT_EQ(taken.size(), 2u);
  // The results are ignored: the call makes each connection examine its frames, so the bad length
  // is noticed before the next accept step.
  for (CPtr<CConnection>& c : taken) c->HasMessages();
  driver->AcceptStreamConnections(g_pChatServer);
  EXPECT_EQ(driver->ConnectionCount(), 1u);
  // The front entry belongs to the link added first, the back one to the link added second.
  EXPECT_TRUE(taken.front()->IsDead());
  EXPECT_TRUE(taken.back()->HasMessages());
}

TEST(ChatNetDriverLinkTest, ConnectLinkDropsWhatWasBuffered) {
  CObj<CChatNetDriver> driver = new CChatNetDriver;
  CPtr<CCSLink> link = new CCSLink;
  // Two whole messages, "a" and "b", then the first half of a third frame's length.
  SetReceived(*link, {1, 0, 0, 0, 'a', 1, 0, 0, 0, 'b', 2, 0});
  CPtr<CConnection> c = driver->ConnectLink(link);
  EXPECT_FALSE(c->HasMessages());
  // These bytes finish that length as 2, 0, 0, 0 and bring the payload "cd". Size 2 comes out only
  // if the connection dropped the whole messages but kept the half length; read on their own, the
  // four bytes would be a huge length.
  SetReceived(*link, {0, 0, 'c', 'd'});
  c->Flush();
  CPacket got;
  ASSERT_TRUE(c->Receive(got));
  EXPECT_EQ(got.GetSize(), 2u);
  EXPECT_TRUE(driver->IsRemote());
}

}  // namespace

TEST_F(ChatNetDriverTest, BytesAfterABrokenFrameNeverMakeAnotherConnection) {
  // A frame longer than any message, then garbage: before, every later
  // round of garbage became a new connection, so a new player.
  CPtr<CCSLink> honest = AddLink(2);
  EnterZone(link);
  EnterZone(honest);
  // 0x9C40 is a length of 40000, with just three bytes following.
  SetReceived(*link, {0x40, 0x9C, 0, 0, 1, 2, 3});
  SetReceived(*honest, {1, 0, 0, 0, 'x'});
  driver->AcceptStreamConnections(g_pChatServer);
  driver->TakeConnections(taken);
  ASSERT_EQ(taken.size(), 2u);
  for (CPtr<CConnection>& c : taken) c->HasMessages();
  uint32_t seed = 7;
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> garbage(400);
    // A fixed generator, so each run sees the same bytes: seed 7 becomes 3429651764 after 32-bit
    // wrapping, and its bits 16 to 23 give 0x6C first.
    for (uint8_t& b : garbage) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    SetReceived(*link, garbage);
    driver->AcceptStreamConnections(g_pChatServer);
    driver->TakeConnections(taken);
  }
  EXPECT_EQ(taken.size(), 2u);
  // The garbage is still drained from the link, so it cannot pile up there while the link waits to
  // be ended.
  EXPECT_EQ(link->GetIncomingWaiting(), 0u);
  // The broken link ends at the server's next step; the honest one stays.
  g_pChatServer->Update(0.01);
  EXPECT_EQ(g_pChatServer->FindLink(LoopbackAddress(1)), nullptr);
  EXPECT_NE(g_pChatServer->FindLink(LoopbackAddress(2)), nullptr);
  EXPECT_TRUE(taken.back()->IsConnected());
}
