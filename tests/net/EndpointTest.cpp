// Link endpoints: dispatch by kind, the login handshake and its timing,
// pending accepts, disconnects, the receive loop's limits and replication
// between a server and a client.
#include "net/CSBase.h"

#include <gtest/gtest.h>

#include "tests/net/NetTestUtil.h"

namespace {

using EndpointTest = NetTest;

// Lays out the common head of a link datagram: the kind byte, then the value as four bytes, lowest
// first. A value of 0x0102 gives kind, 02, 01, 00, 00, so a datagram without extra bytes is 5
// long.
std::vector<uint8_t> Small(uint8_t kind, uint32_t value, std::vector<uint8_t> extra = {}) {
  std::vector<uint8_t> d{kind, uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  d.insert(d.end(), extra.begin(), extra.end());
  return d;
}

// Extends Small's head with the link id and the rate in the same byte order. That makes 13 bytes
// before the caller's login data, and the order of the fields must match what the client sends,
// since a test compares whole datagrams.
std::vector<uint8_t> Login(uint32_t applicationId, uint32_t linkId, uint32_t rate, std::vector<uint8_t> data = {}) {
  std::vector<uint8_t> d = Small(LINK_LOGIN, applicationId);
  for (uint32_t v : {linkId, rate})
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(v >> (8 * i)));
  d.insert(d.end(), data.begin(), data.end());
  return d;
}

// A socket the test plays a peer with.
struct SPeer {
  // Binding at once matters: Address() reads the bound port, and tests use it before the peer has
  // sent anything.
  explicit SPeer(CMemoryNetwork& network) : socket(network.MakeTransport()) { socket->Open(true, 0); }
  SNetAddress Address() const { return LoopbackAddress(socket->GetBoundPort()); }
  void Send(const SNetAddress& to, const std::vector<uint8_t>& d) { socket->SendTo(to, d.data(), d.size()); }
  // Empties the socket, so a second call returns only what came since the first. Several tests
  // call it just to discard earlier datagrams. Any result other than a datagram ends the loop.
  std::vector<std::vector<uint8_t>> Take() {
    std::vector<std::vector<uint8_t>> out;
    uint8_t buffer[4096];
    SNetAddress from;
    size_t n;
    while (socket->Receive(from, buffer, sizeof buffer, n) == plat::ReceiveResult::kDatagram)
      out.emplace_back(buffer, buffer + n);
    return out;
  }
  std::unique_ptr<ILinkTransport> socket;
};

TEST_F(EndpointTest, AClientThatHearsNothingLogsInFiveTimesThenGivesUp) {
  SPeer silent(network);
  CPtr<CTestClient> client = new CTestClient;
  client->Connect(silent.Address(), {9, 8});
  // A power of two, so step * dt is exact and the tolerances below need to cover only the steps
  // themselves.
  const double dt = 1.0 / 1024;
  std::vector<double> sentAt;
  double failedAt = -1;
  // Seven seconds at most, enough to pass the expected failure at 6.2 s; a failure noticed earlier
  // ends the loop.
  for (int step = 1; step <= 7 * 1024 && failedAt < 0; ++step) {
    client->Update(dt);
    for (const std::vector<uint8_t>& d : silent.Take()) {
      // Every retry must repeat the first login whole: the same link id, and the data given to
      // Connect at its end.
      EXPECT_EQ(d, Login(client->m_ApplicationId, client->m_LinkId, 12500, {9, 8}));
      sentAt.push_back(step * dt);
    }
    if (client->m_State == CCSClient::kIdle) failedAt = step * dt;
  }
  // The wait doubles after each login: 0.2, 0.4, 0.8 and 1.6 s, which sum to 0.2, 0.6, 1.4 and
  // 3.0. A last wait of 3.2 s after the fifth login gives the failure at 6.2.
  const double expected[] = {0, 0.2, 0.6, 1.4, 3.0};
  ASSERT_EQ(sentAt.size(), 5u);
  // Each retry fires in the step its timer runs out, so at most a step late.
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(sentAt[i], expected[i], (i + 1) * dt) << i;
  EXPECT_NEAR(failedAt, 6.2, 6 * dt);
  EXPECT_TRUE(Logged("Connection failed"));
}

TEST_F(EndpointTest, TheHandshakeMakesOneLinkEachSideAndObjectsFlowBothWays) {
  CPtr<CTestServer> server = new CTestServer;
  CPtr<CTestClient> client = new CTestClient;
  ASSERT_TRUE(Connect(*client, *server));
  EXPECT_EQ(client->connected, 1);
  EXPECT_EQ(server->FirstLink()->m_LinkId, client->m_LinkId);
  EXPECT_TRUE(Logged("Accepting client from"));
  EXPECT_TRUE(Logged("Start connection"));
  EXPECT_TRUE(server->m_PendingAccepts.empty());
  // Local peers get the local rate.
  EXPECT_FLOAT_EQ(server->FirstLink()->m_SendInterval, 250.0f / 12500);

  CObj<CTestObject> fromServer = new CTestObject, fromClient = new CTestObject;
  fromServer->Set(5, "five");
  fromClient->Set(6);
  server->published = {{fromServer.Get(), 2}};
  client->published = {{fromClient.Get(), 1}};
  Run({client, server}, 0.5);
  // The argument of Count picks the kind of event: 0 for an object that arrived, 1 for one that
  // changed, 2 for one that was removed, as the steps below show.
  ASSERT_EQ(client->Count(0), 1);
  EXPECT_EQ(client->events[0].value, 5);
  EXPECT_EQ(static_cast<CTestObject*>(client->events[0].object.Get())->text, "five");
  ASSERT_EQ(server->Count(0), 1);
  EXPECT_EQ(server->events[0].value, 6);

  fromServer->Set(7);
  Run({client, server}, 0.5);
  EXPECT_EQ(client->Count(1), 1);
  EXPECT_EQ(client->events.back().value, 7);
  // Taking the object off the published list is enough to remove it at the client, though the test
  // still holds it.
  server->published.clear();
  Run({client, server}, 0.5);
  EXPECT_EQ(client->Count(2), 1);

  // The client leaves: the server sees its objects removed.
  client = nullptr;
  // A tenth of a second is far below the 60 s timeout, so the server must have learned of the
  // leave from the client's goodbye.
  Run({server}, 0.1);
  EXPECT_EQ(server->disconnected, 1);
  EXPECT_EQ(server->Count(2), 1);
  EXPECT_TRUE(server->GetLinks().empty());
}

TEST_F(EndpointTest, PendingAcceptsAreRepeatedAndForgotten) {
  CPtr<CTestServer> server = new CTestServer;
  int checks = 0;
  // Accepts every login and counts the calls, so that checks tells a login that was examined from
  // one answered out of the pending list.
  server->checkLogin = [&](const SNetAddress&, CLinkReader&, uint8_t&) { return ++checks > 0; };
  SPeer peer(network);
  const SNetAddress to = LoopbackAddress(server->Port());
  const uint32_t app = server->m_ApplicationId;

  peer.Send(to, Login(app, 11, 50000));
  Run({server}, 0.1);
  EXPECT_EQ(peer.Take(), std::vector<std::vector<uint8_t>>{Small(LINK_ACCEPTED, 11)});
  ASSERT_EQ(server->m_PendingAccepts.size(), 1u);
  EXPECT_EQ(server->m_PendingAccepts.front().rate, 12500);  // the smaller of asked and offered

  // A second login within 60 s is accepted again and takes the new link id.
  peer.Send(to, Login(app, 12, 50000));
  Run({server}, 0.1);
  EXPECT_EQ(peer.Take(), std::vector<std::vector<uint8_t>>{Small(LINK_ACCEPTED, 12)});
  EXPECT_TRUE(Logged("WARNING: LinkID mismatch from " + AddressToString(peer.Address())));
  // Still 1: the repeated login was answered from the pending entry without asking checkLogin
  // again.
  EXPECT_EQ(checks, 1);

  // A foreign application id is ignored without a word.
  peer.Send(to, Login(app + 1, 13, 50000));
  Run({server}, 0.1);
  EXPECT_TRUE(peer.Take().empty());

  // Forgotten after 60 s; a login after that is checked again.
  Run({server}, 60.1, 0.25);
  EXPECT_TRUE(server->m_PendingAccepts.empty());
  EXPECT_TRUE(Logged("Accept period elapsed for " + AddressToString(peer.Address())));
  peer.Send(to, Login(app, 14, 50000));
  Run({server}, 0.1);
  EXPECT_EQ(checks, 2);

  // The first update makes the link; a login from an address with a link gets no answer.
  peer.Take();
  // Only a sequence is set here; the link id 14 expected below comes from the login accepted last.
  peer.Send(to, SUpdateBytes{.sequence = 1}.Build());
  Run({server}, 0.01);
  ASSERT_NE(server->FirstLink(), nullptr);
  EXPECT_EQ(server->FirstLink()->m_LinkId, 14u);
  EXPECT_TRUE(Logged("ERROR: Update from unknown host"));  // the first try, before the link
  peer.Take();
  peer.Send(to, Login(app, 15, 50000));
  Run({server}, 0.01);
  // The new link may send updates of its own by now, so the socket need not be empty; what must
  // not appear is an accept or a reject.
  for (const std::vector<uint8_t>& d : peer.Take()) EXPECT_EQ(d[0], LINK_UPDATE);
  EXPECT_TRUE(Logged("ERROR: Ignoring login request for active session from"));
}

TEST_F(EndpointTest, ARejectedLoginKeepsItsReason) {
  CPtr<CTestServer> server = new CTestServer;
  server->checkLogin = [](const SNetAddress&, CLinkReader& r, uint8_t& reason) {
    // The reader stands at the login's data, so the 3 passed to Connect travels to the server and
    // comes back as the reject reason.
    reason = r.U8();
    return false;
  };
  CPtr<CTestClient> client = new CTestClient;
  client->Connect(LoopbackAddress(server->Port()), {3});
  Run({client, server}, 0.2);
  EXPECT_EQ(client->m_State, CCSClient::kIdle);
  EXPECT_EQ(client->m_RejectReason, 3);
  EXPECT_TRUE(server->m_PendingAccepts.empty());

  // Answers that do not fit the attempt are logged and change nothing.
  SPeer other(network);
  client->Connect(LoopbackAddress(server->Port()), {});
  const SNetAddress to = LoopbackAddress(client->Port());
  // Both answers carry the link id of the running attempt, so only the sender's address sets them
  // apart. The server is not stepped, so no real answer can end the attempt meanwhile.
  other.Send(to, Small(LINK_ACCEPTED, client->m_LinkId));
  other.Send(to, Small(LINK_REJECTED, client->m_LinkId, {1}));
  client->Update(0.001);
  EXPECT_TRUE(Logged("ERROR: Accepted msg received from unknown host " + AddressToString(other.Address())));
  EXPECT_TRUE(Logged("ERROR: Rejected msg received from unknown host " + AddressToString(other.Address())));
  EXPECT_EQ(client->m_State, CCSClient::kConnecting);
}

TEST_F(EndpointTest, DatagramsOfOtherKindsAndAddressesLeaveLinksAlone) {
  CPtr<CTestServer> server = new CTestServer;
  CPtr<CTestClient> client = new CTestClient;
  ASSERT_TRUE(Connect(*client, *server));
  CCSLink* link = server->FirstLink();
  const SNetAddress to = LoopbackAddress(server->Port());
  SPeer stranger(network);
  const std::string before = log.str();

  stranger.Send(to, {2, 1, 2, 3});  // kind 2 and unknown kinds: ignored without a word
  stranger.Send(to, {99});
  Run({server}, 0.01);
  EXPECT_EQ(log.str(), before);
  stranger.Send(to, {});
  stranger.Send(to, Small(LINK_DISCONNECT, client->m_LinkId));  // another address
  stranger.Send(to, SUpdateBytes{.sequence = 7}.Build());
  Run({server}, 0.01);
  EXPECT_TRUE(Logged("ZERO length packet received from " + AddressToString(stranger.Address())));
  EXPECT_TRUE(Logged("ERROR: Update from unknown host"));
  EXPECT_EQ(server->FirstLink(), link);
  EXPECT_FALSE(link->IsDead());

  // A disconnect from the peer with another link id is ignored; its own ends the link.
  network.Deliver(LoopbackAddress(client->Port()), to, Small(LINK_DISCONNECT, client->m_LinkId + 1).data(), 5);
  Run({server}, 0.01);
  EXPECT_EQ(server->disconnected, 0);
  // Delivered under the client's address without the client sending it; the 5 bytes are the kind
  // and the link id.
  network.Deliver(LoopbackAddress(client->Port()), to, Small(LINK_DISCONNECT, client->m_LinkId).data(), 5);
  Run({server}, 0.01);
  EXPECT_EQ(server->disconnected, 1);
  EXPECT_TRUE(server->GetLinks().empty());
}

TEST_F(EndpointTest, TheReceiveLoopTakes256AndSkipsOversizeDatagrams) {
  CPtr<CTestServer> server = new CTestServer;
  SPeer peer(network);
  const SNetAddress to = LoopbackAddress(server->Port());
  // One byte over the limit, the smallest size that must be skipped.
  std::vector<uint8_t> big(CCSSocket::kReceiveSize + 1, 0);
  peer.Send(to, big);
  for (int i = 0; i < 300; ++i) peer.Send(to, {});
  server->Update(0.001);
  EXPECT_TRUE(Logged("SKIP oversize datagram from " + AddressToString(peer.Address())));
  // The oversize datagram counts towards the 256 of one update, which leaves 255 empty ones; the
  // other 45 wait for the next update.
  EXPECT_EQ(LoggedCount("ZERO length packet"), 255);
  server->Update(0.001);
  EXPECT_EQ(LoggedCount("ZERO length packet"), 300);
}

TEST_F(EndpointTest, AddClientReplacesTheLinkOfThatAddress) {
  CPtr<CTestServer> server = new CTestServer;
  const SNetAddress a = LoopbackAddress(4000);
  // Held by the test, so that the replaced link can still be asked whether it is dead after the
  // server drops it.
  CPtr<CCSLink> first = server->AddClient(a, 1, 100);
  // The rate of 100 is raised to 500, an interval of 0.5 s; below, 90000 is lowered to 50000,
  // which gives 0.005 s.
  EXPECT_FLOAT_EQ(first->m_SendInterval, 250.0f / 500);  // rates are clamped
  CPtr<CCSLink> second = server->AddClient(a, 2, 90000);
  EXPECT_FLOAT_EQ(second->m_SendInterval, 250.0f / 50000);
  EXPECT_TRUE(first->IsDead());
  ASSERT_EQ(server->GetLinks().size(), 1u);
  EXPECT_EQ(server->FirstLink(), second.Get());
}

TEST_F(EndpointTest, ASilentPeerTimesOutAndTheClientGoesIdle) {
  CPtr<CTestServer> server = new CTestServer;
  CPtr<CTestClient> client = new CTestClient;
  ASSERT_TRUE(Connect(*client, *server));
  CPtr<CCSLink> link = client->FirstLink();
  // The server stops stepping: nothing more comes from it.
  Run({client}, 59.5, 0.25);
  EXPECT_EQ(client->m_State, CCSClient::kActive);
  // The two runs bracket the limit: still active after 59.5 s of silence, idle by 60.5 s.
  Run({client}, 1.0, 0.25);
  EXPECT_EQ(client->timedOut, 1);
  EXPECT_EQ(client->m_State, CCSClient::kIdle);
  EXPECT_TRUE(link->IsDead());
  EXPECT_TRUE(Logged("TIMEOUT client, drop "));
  EXPECT_TRUE(Logged("CONNECTION LOST server link is lost, entering idle"));
}

TEST_F(EndpointTest, AnEndpointSaysGoodbyeToEveryPeer) {
  CPtr<CTestServer> server = new CTestServer;
  SPeer a(network), b(network);
  server->AddClient(a.Address(), 21, 2500);
  server->AddClient(b.Address(), 22, 2500);
  // Releasing the server is what sends the goodbyes. It was never updated, so each peer must find
  // exactly one datagram, carrying its own link's id.
  server = nullptr;
  EXPECT_EQ(a.Take(), std::vector<std::vector<uint8_t>>{Small(LINK_DISCONNECT, 21)});
  EXPECT_EQ(b.Take(), std::vector<std::vector<uint8_t>>{Small(LINK_DISCONNECT, 22)});
}

}  // namespace
