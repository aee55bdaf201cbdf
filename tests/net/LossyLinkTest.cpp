// The link through a lossy relay: every reliable byte arrives once and in
// order through loss, duplication, reordering and long holes; a peer that
// stops acknowledging, corrupts or forges ends at most its own link.
#include <gtest/gtest.h>

#include <random>

#include "foundation/ChatConnection.h"
#include "tests/net/LossyShim.h"
#include "tests/net/NetTestUtil.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Frames of 1 to 2000 bytes, 100 KB in all.
std::vector<Bytes> Frames(uint32_t seed, size_t total = 100 * 1024) {
  std::mt19937 rng(seed);
  std::vector<Bytes> frames;
  size_t sum = 0;
  while (sum < total) {
    Bytes f(1 + rng() % 2000);
    for (uint8_t& b : f) b = uint8_t(rng());
    sum += f.size();
    frames.push_back(std::move(f));
  }
  return frames;
}

// One direction of framed traffic over a chat connection: sends while the
// link has room, checks every arriving frame against the next expected one.
struct SFlow {
  std::vector<Bytes> frames;
  size_t sent = 0, received = 0;
  bool mismatch = false;

  void Pump(CChatConnection& from, CCSLink& fromLink, CChatConnection& to) {
    while (sent < frames.size() && fromLink.GetOutgoingWaiting() < 8000) {
      CPacket p;
      p.Write(frames[sent].data(), uint32_t(frames[sent].size()));
      ASSERT_TRUE(from.Send(p));
      ++sent;
    }
    to.Flush();
    CPacket got;
    while (to.HasMessages() && to.Receive(got)) {
      const Bytes bytes(got.GetBuffer(), got.GetBuffer() + got.GetSize());
      if (received >= frames.size() || bytes != frames[received]) mismatch = true;
      ++received;
    }
  }
  bool Done() const { return received == frames.size(); }
};

class LossyLinkTest : public NetTest {
 protected:
  // A server and a client joined through the shim (on the in-memory network
  // unless another transport is given).
  void Start(uint32_t seed, SShimFaults faults, LinkTransportFactory transports = {}) {
    server = new CTestServer;
    client = new CTestClient;
    shim = std::make_unique<CLossyShim>(transports ? transports : network.Factory(), LoopbackAddress(server->Port()),
                                        seed);
    shim->toServer.faults = faults;
    shim->toClient.faults = faults;
    client->Connect(shim->GetFrontAddress(), {});
    ASSERT_TRUE(RunUntil(
        {client, server}, [&] { return server->FirstLink() && client->FirstLink(); }, 30, kStep,
        [&] { shim->Step(kStep); }));
    serverLink = server->FirstLink();
    clientLink = client->FirstLink();
    serverConn = new CChatConnection(serverLink);
    clientConn = new CChatConnection(clientLink);
  }
  void Step() {
    client->Update(kStep);
    shim->Step(kStep);
    server->Update(kStep);
    shim->Step(0);
    now += kStep;
  }

  static constexpr double kStep = 1.0 / 128;
  CPtr<CTestServer> server;
  CPtr<CTestClient> client;
  std::unique_ptr<CLossyShim> shim;
  CPtr<CCSLink> serverLink, clientLink;
  CPtr<CChatConnection> serverConn, clientConn;
  double now = 0;
};

const SShimFaults kBadNetwork{.drop = 0.2, .duplicate = 0.05, .reorder = 0.1, .delayMin = 0.01, .delayMax = 0.08};

TEST_F(LossyLinkTest, EveryFrameArrivesOnceAndInOrderAtEveryRate) {
  struct SCase {
    int serverRate, clientRate;
  };
  const SCase cases[] = {{2500, 2500}, {12500, 12500}, {50000, 50000}, {500, 50000}};
  uint32_t seed = 1;
  for (const SCase& c : cases) {
    Start(seed++, kBadNetwork);
    serverLink->m_SendInterval = 250.0f / c.serverRate;
    clientLink->m_SendInterval = 250.0f / c.clientRate;
    SFlow up{Frames(seed * 10)}, down{Frames(seed * 10 + 1)};
    now = 0;
    while (!(up.Done() && down.Done()) && now < 1500) {
      Step();
      up.Pump(*clientConn, *clientLink, *serverConn);
      down.Pump(*serverConn, *serverLink, *clientConn);
      ASSERT_FALSE(up.mismatch || down.mismatch) << c.serverRate << "/" << c.clientRate;
    }
    EXPECT_TRUE(up.Done() && down.Done()) << c.serverRate << "/" << c.clientRate << " after " << now << " s";
    EXPECT_EQ(server->timedOut + client->timedOut, 0);
    EXPECT_GT(shim->toServer.dropped, 0u);
    EXPECT_GT(shim->toServer.duplicated, 0u);
    EXPECT_GT(shim->toServer.reordered, 0u);
    serverConn = clientConn = nullptr;
    serverLink = clientLink = nullptr;
    client = nullptr;
    server = nullptr;
  }
}

TEST_F(LossyLinkTest, AHoleHeldOpenPastSeveralTimeOutsFillsAndTheStreamGoesOn) {
  Start(7, kBadNetwork);
  clientLink->m_SendInterval = 250.0f / 50000;
  // Every datagram carrying the first chunk past 2000 bytes is lost for 25 s.
  uint16_t hole = 0;
  bool holeSeen = false;
  shim->toServer.filter = [&](const Bytes& d) {
    if (d.size() < 12 || d[0] != LINK_UPDATE || d[11] == 0) return false;
    const uint16_t offset = uint16_t(d[9] | d[10] << 8);
    if (!holeSeen && offset >= 2000 && offset < 30000) {
      hole = offset;
      holeSeen = true;
    }
    return holeSeen && offset == hole && now < 25;
  };
  SFlow up{Frames(70)};
  size_t heldBack = 0;
  while (!up.Done() && now < 200) {
    Step();
    up.Pump(*clientConn, *clientLink, *serverConn);
    ASSERT_FALSE(up.mismatch);
    if (now > 10 && now < 25) heldBack = std::max(heldBack, serverLink->GetIncomingQueuedBytes());
    EXPECT_LE(uint32_t(uint16_t(clientLink->m_OutgoingOffset - clientLink->GetUnacknowledgedOffset())),
              CCSLink::kStreamWindow);
  }
  EXPECT_TRUE(holeSeen);
  EXPECT_TRUE(up.Done());
  // The receiver held up to a window's worth behind the hole, no more.
  EXPECT_GT(heldBack, 16000u);
  EXPECT_LE(heldBack, CCSLink::kStreamWindow);
  EXPECT_EQ(server->timedOut + client->timedOut, 0);
}

TEST_F(LossyLinkTest, APeerThatStopsAcknowledgingEndsAtTheLimit) {
  Start(3, {});
  // From now on the server hears only stale acknowledgements under the
  // client's address: the link stays busy, nothing it sends is confirmed.
  shim->toServer.filter = [](const Bytes&) { return true; };
  uint16_t sequence = 1000;
  size_t mostWaiting = 0;
  Bytes frame(1000, 0x33);
  for (int i = 0; i < 128 * 20 && server->timedOut == 0; ++i) {
    CPacket p;
    p.Write(frame.data(), uint32_t(frame.size()));
    serverConn->Send(p);
    SUpdateBytes stale{.sequence = ++sequence, .ack = 0};
    shim->ForgeToServer(stale.Build());
    Step();
    mostWaiting = std::max<size_t>(mostWaiting, serverLink->GetOutgoingWaiting());
  }
  EXPECT_EQ(server->timedOut, 1);
  EXPECT_TRUE(server->GetLinks().empty());
  EXPECT_LE(mostWaiting, CCSLink::kMaxWaitingBytes + frame.size() + 4);
  // The link's state went with it.
  EXPECT_TRUE(serverLink->IsDead());
  EXPECT_EQ(serverLink->GetOutgoingWaiting(), 0u);
  EXPECT_TRUE(serverLink->m_InFlight.empty());
}

TEST_F(LossyLinkTest, ReplaysAndForgeriesEndAtMostTheirOwnLink) {
  Start(5, {});
  // A second, honest client straight to the server.
  CPtr<CTestClient> honest = new CTestClient;
  honest->Connect(LoopbackAddress(server->Port()), {});
  ASSERT_TRUE(RunUntil(
      {honest, server}, [&] { return honest->FirstLink() && server->GetLinks().size() == 2; }, 10));
  CPtr<CChatConnection> honestConn = new CChatConnection(honest->FirstLink());
  CCSLink* honestOnServer = nullptr;
  for (CObj<CCSLink>& l : server->GetLinks())
    if (l.Get() != serverLink.Get()) honestOnServer = l;
  CPtr<CChatConnection> honestServerConn = new CChatConnection(honestOnServer);
  SFlow flow{Frames(11, 20000)};

  // Replays of the client's last datagram change nothing.
  for (int i = 0; i < 40; ++i) {
    Step();
    honest->Update(kStep);
    flow.Pump(*honestConn, *honest->FirstLink(), *honestServerConn);
    shim->ForgeToServer(shim->LastToServer());
  }
  EXPECT_TRUE(Logged("DUPLICATE update received from"));
  EXPECT_EQ(server->timedOut, 0);

  // Forged garbage under the client's address ends that link, no other.
  std::mt19937 rng(99);
  for (int i = 0; i < 200 && server->FindLink(shim->GetBackAddress()); ++i) {
    Bytes junk(1 + rng() % 300);
    for (uint8_t& b : junk) b = uint8_t(rng());
    junk[0] = LINK_UPDATE;
    shim->ForgeToServer(junk);
    Step();
    honest->Update(kStep);
    flow.Pump(*honestConn, *honest->FirstLink(), *honestServerConn);
  }
  EXPECT_EQ(server->FindLink(shim->GetBackAddress()), nullptr);
  while (!flow.Done() && now < 60) {
    Step();
    honest->Update(kStep);
    flow.Pump(*honestConn, *honest->FirstLink(), *honestServerConn);
  }
  EXPECT_TRUE(flow.Done());
  EXPECT_FALSE(flow.mismatch);
  EXPECT_EQ(honest->timedOut, 0);
}

TEST_F(LossyLinkTest, CorruptionEndsLinksButNeverTheProcess) {
  for (uint32_t seed = 20; seed < 24; ++seed) {
    Start(seed, {.drop = 0.05, .duplicate = 0.02, .reorder = 0.05, .corrupt = 0.05});
    CObj<CTestObject> object = new CTestObject;
    server->published = {{object.Get(), 2}};
    client->published = {{object.Get(), 2}};
    SFlow up{Frames(seed, 30000)}, down{Frames(seed + 100, 30000)};
    for (int i = 0; i < 128 * 30 && server->FirstLink() && client->FirstLink(); ++i) {
      object->Set(i, std::string(size_t(i % 90), 'o'));
      Step();
      if (serverConn->IsConnected() && clientConn->IsConnected()) {
        up.Pump(*clientConn, *clientLink, *serverConn);
        down.Pump(*serverConn, *serverLink, *clientConn);
      }
    }
    EXPECT_LE(server->GetLinks().size(), 1u);
    EXPECT_LE(serverLink->GetIncomingQueuedBytes(), CCSLink::kStreamWindow);
    serverConn = clientConn = nullptr;
    serverLink = clientLink = nullptr;
    client = nullptr;
    server = nullptr;
  }
}

// The same relay on loopback UDP with ephemeral ports: a short exchange.
TEST_F(LossyLinkTest, LoopbackUdpCarriesFramesThroughTheRelay) {
  SetLinkTransportFactory({});
  Start(9, {.drop = 0.1, .duplicate = 0.05, .reorder = 0.1}, [] { return std::make_unique<CUdpTransport>(); });
  ASSERT_NE(server->Port(), 0);
  SFlow up{Frames(1, 20000)}, down{Frames(2, 20000)};
  while (!(up.Done() && down.Done()) && now < 120) {
    Step();
    up.Pump(*clientConn, *clientLink, *serverConn);
    down.Pump(*serverConn, *serverLink, *clientConn);
  }
  EXPECT_TRUE(up.Done() && down.Done());
  EXPECT_FALSE(up.mismatch || down.mismatch);
}

}  // namespace
