// Server discovery: info requests to the (loopback) broadcast list and the
// known servers, answers with ping and revision, ageing, the round robin and
// the address book block.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "platform/Time.h"
#include "tests/net/NetTestUtil.h"

namespace {

class DiscoveryTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    server = new CTestServer;
    g_LinkServerPort = server->Port();  // where the broadcast requests go
    client = new CTestClient;
    client->GetSocket().SetBroadcastAddresses({LoopbackAddress(0)});
  }
  void TearDown() override {
    plat::SetTickSource(nullptr);
    client = nullptr;
    server = nullptr;
    NetTest::TearDown();
  }
  CTestInfo* Listed(const SNetAddress& a) {
    auto it = client->FindServerInfo(a);
    return it == client->m_ServerList.end() ? nullptr : static_cast<CTestInfo*>(it->Get());
  }
  // An info answer as a server at `from` would send it.
  void Answer(const SNetAddress& from, uint32_t applicationId, const char* name, float stamp = 0) {
    uint32_t bits;
    std::memcpy(&bits, &stamp, 4);
    std::vector<uint8_t> d{LINK_INFO};
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(bits >> (8 * i)));
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(applicationId >> (8 * i)));
    d.insert(d.end(), name, name + std::strlen(name) + 1);
    network.Deliver(from, LoopbackAddress(client->Port()), d.data(), d.size());
  }

  // The platform's clock stands at `ms` after the client was made.
  void HoldClockAt(uint32_t ms) {
    s_Now = client->m_PingOrigin + ms;
    plat::SetTickSource([] { return s_Now; });
  }
  static inline uint32_t s_Now = 0;

  CPtr<CTestServer> server;
  CPtr<CTestClient> client;
};

TEST_F(DiscoveryTest, ALocalServerAnswersAndAgesOut) {
  Run({client, server}, 0.5);
  client->RefreshServers();
  Run({client, server}, 0.25);
  const SNetAddress at = LoopbackAddress(server->Port());
  CTestInfo* info = Listed(at);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->name, "test server");
  EXPECT_EQ(info->m_Origin, 0);
  EXPECT_EQ(info->m_RevisionDiffers, 0);
  // The in-memory network answers at once: well under a step of the run.
  EXPECT_GE(info->m_Ping, 0.0f);
  EXPECT_LT(info->m_Ping, 0.01f);
  EXPECT_NEAR(info->m_TimeToLive, 20.0f, 0.3f);
  Run({client, server}, 19.0, 0.25);
  EXPECT_NE(Listed(at), nullptr);
  Run({client, server}, 1.25, 0.25);
  EXPECT_EQ(Listed(at), nullptr);
}

TEST_F(DiscoveryTest, AnswersAreFilteredByApplicationAndOrigin) {
  const uint32_t app = client->m_ApplicationId;
  const SNetAddress local = SNetAddress::Make({127, 0, 0, 1}, 3000);
  const SNetAddress far = SNetAddress::Make({10, 0, 0, 1}, 8888);
  client->SendGetInfo(LoopbackAddress(1));  // the client's socket is bound by its first send
  Answer(local, app ^ 0x01, "other revision");
  Answer(SNetAddress::Make({127, 0, 0, 1}, 3001), app ^ 0x100, "other program");
  Answer(far, app, "unknown and far");
  client->Update(0.01);
  ASSERT_NE(Listed(local), nullptr);
  EXPECT_EQ(Listed(local)->m_RevisionDiffers, 1);
  EXPECT_EQ(client->m_ServerList.size(), 1u);

  // A known far server is listed, keeps its cache and never ages out.
  client->AddKnownServer(far);
  EXPECT_EQ(Listed(far)->m_Origin, 1);
  EXPECT_FLOAT_EQ(Listed(far)->m_Ping, 9.999f);
  Answer(far, app, "far");
  client->Update(0.01);
  EXPECT_EQ(Listed(far)->name, "far");
  EXPECT_FLOAT_EQ(Listed(far)->m_TimeToLive, 20.0f + 0.5f);
  EXPECT_EQ(client->m_KnownServers[0].cache, (std::vector<uint8_t>{'f', 'a', 'r', 0}));
  Run({client}, 25, 0.5);
  ASSERT_NE(Listed(far), nullptr);
  EXPECT_FLOAT_EQ(Listed(far)->m_Ping, 9.999f);
  EXPECT_EQ(Listed(local), nullptr);

  client->RemoveKnownServer(far);
  EXPECT_EQ(Listed(far), nullptr);
  EXPECT_TRUE(client->m_KnownServers.empty());
}

// Any local game can answer unasked with any time stamp: one that is no time
// this client could have sent gives the unknown ping, never a huge, negative
// or undefined one.
TEST_F(DiscoveryTest, AnAnswersTimeStampGivesAPingOnlyWhenItIsOneThisClientSent) {
  const uint32_t app = client->m_ApplicationId;
  client->SendGetInfo(LoopbackAddress(1));  // binds the client's socket
  HoldClockAt(100000);
  const float unknown = CCSServerInfo::kUnknownPing;
  const struct {
    float stamp, ping;
  } cases[] = {
      {99.75f, 0.25f},
      {std::numeric_limits<float>::quiet_NaN(), unknown},
      {std::numeric_limits<float>::infinity(), unknown},
      {-std::numeric_limits<float>::infinity(), unknown},
      {1e30f, unknown},
      {-1e30f, unknown},
      {101.0f, unknown},
      {50.0f, unknown},
  };
  for (const auto& c : cases) {
    const SNetAddress from = SNetAddress::Make({127, 0, 0, 1}, 3000);
    Answer(from, app, "any", c.stamp);
    client->Update(0);
    ASSERT_NE(Listed(from), nullptr) << c.stamp;
    EXPECT_FLOAT_EQ(Listed(from)->m_Ping, c.ping) << c.stamp;
  }
}

// The ping is the time from the request leaving to the answer being read,
// whatever steps the session hands Update: a request sent late in a frame,
// read in a step the session made long (a slow frame, a stall cut short),
// still shows the few milliseconds the answer took.
TEST_F(DiscoveryTest, APingIsTheAnswersTimeNotTheSessionsSteps) {
  const SNetAddress at = LoopbackAddress(server->Port());
  HoldClockAt(1000);
  client->Update(0.25);
  HoldClockAt(1500);  // the rest of the frame
  client->SendGetInfo(at);
  HoldClockAt(1503);
  server->Update(0);
  client->Update(1.0);
  CTestInfo* info = Listed(at);
  ASSERT_NE(info, nullptr);
  EXPECT_NEAR(info->m_Ping, 0.003f, 0.0005f);
}

// The stamp travels as a float32: the answer is read against the clock in
// that same precision, so an answer in the same millisecond reads 0 and a
// later one never reads below 0 nor more than a step of the float off, at
// any uptime.
TEST_F(DiscoveryTest, APingIsReadInTheStampsPrecision) {
  const SNetAddress at = LoopbackAddress(server->Port());
  for (uint32_t uptime : {1'000u, 100'000u, 39'600'000u}) {  // the last is 11 hours
    // Seconds between two floats at that clock.
    const float clock = float(uptime) / 1000.0f;
    const float step = std::nextafter(clock, 2 * clock) - clock;
    for (uint32_t ms = uptime; ms < uptime + 40; ++ms) {
      for (uint32_t delay : {0u, 1u, 3u}) {
        HoldClockAt(ms);
        client->SendGetInfo(at);
        server->Update(0);
        HoldClockAt(ms + delay);
        client->Update(0);
        CTestInfo* info = Listed(at);
        ASSERT_NE(info, nullptr);
        const float ping = info->m_Ping;
        if (delay == 0)
          EXPECT_EQ(ping, 0.0f) << ms;
        else
          EXPECT_NEAR(ping, float(delay) / 1000.0f, step) << ms << " + " << delay;
      }
    }
  }
}

TEST_F(DiscoveryTest, KnownServersAreAskedInTurn) {
  std::vector<std::unique_ptr<ILinkTransport>> peers;
  std::vector<SNetAddress> known;
  for (int i = 0; i < 3; ++i) {
    peers.push_back(network.MakeTransport());
    peers.back()->Open(true, 0);
    known.push_back(LoopbackAddress(peers.back()->GetBoundPort()));
  }
  client->SetKnownServers({{known[0], {}}, {known[1], {}}, {known[2], {}}}, 0);
  std::vector<int> asked;
  for (int round = 0; round < 4; ++round) {
    client->RefreshServers();
    for (int i = 0; i < 3; ++i) {
      uint8_t buffer[64];
      SNetAddress from;
      size_t n;
      while (peers[i]->Receive(from, buffer, sizeof buffer, n) == plat::ReceiveResult::kDatagram)
        if (buffer[0] == LINK_GET_INFO) asked.push_back(i);
    }
  }
  EXPECT_EQ(asked, (std::vector<int>{1, 2, 0, 1}));

  // An address added is asked at once, also when the book has it already.
  for (int i = 0; i < 2; ++i) {
    client->AddKnownServer(known[2]);
    uint8_t buffer[64];
    SNetAddress from;
    size_t n;
    int questions = 0;
    while (peers[2]->Receive(from, buffer, sizeof buffer, n) == plat::ReceiveResult::kDatagram)
      questions += buffer[0] == LINK_GET_INFO;
    EXPECT_EQ(questions, 1) << "adding " << i;
  }
  EXPECT_EQ(client->m_KnownServers.size(), 3u);

  // A stored index out of range is taken modulo the count; with none known
  // only the broadcast list is asked.
  client->m_KnownIndex = 7;
  client->RefreshServers();
  EXPECT_EQ(client->m_KnownIndex, 2);
  client->SetKnownServers({}, 5);
  client->RefreshServers();
  EXPECT_EQ(client->m_KnownIndex, 5);
}

TEST_F(DiscoveryTest, TheAddressBookKeepsServersCachesAndIndex) {
  const SNetAddress a = SNetAddress::Make({10, 0, 0, 1}, 8888), b = SNetAddress::Make({10, 0, 0, 2}, 9000);
  client->SetKnownServers({{a, {'o', 'n', 'e', 0}}, {b, {}}}, 1);
  CMemorySave saved;
  {
    CTagStream t;
    t.Open(saved, false);
    client->SerializeKnownServers(t);
    t.Close(saved);
  }
  CPtr<CTestClient> loaded = new CTestClient;
  saved.Seek(0);
  {
    CTagStream t;
    t.Open(saved, true);
    loaded->SerializeKnownServers(t);
    t.Close();
  }
  ASSERT_EQ(loaded->m_KnownServers.size(), 2u);
  EXPECT_EQ(loaded->m_KnownServers[0].address, a);
  EXPECT_EQ(loaded->m_KnownServers[1].address, b);
  EXPECT_EQ(loaded->m_KnownIndex, 1);
  loaded->SetKnownServers(loaded->m_KnownServers, loaded->m_KnownIndex);
  // The cached description shows before any answer.
  auto it = loaded->FindServerInfo(a);
  ASSERT_NE(it, loaded->m_ServerList.end());
  EXPECT_EQ(static_cast<CTestInfo*>(it->Get())->name, "one");
  EXPECT_EQ((*it)->m_Origin, 1);
}

TEST_F(DiscoveryTest, AHostileAddressBookLoadsOnlyWhatAddsUp) {
  // Counts that do not match the stored bytes, or exceed the bound, leave the
  // cache empty; the servers themselves are kept.
  struct SCase {
    int32_t count;
    size_t stored;
  };
  const SCase cases[] = {{4, 3}, {3, 4}, {-1, 4}, {2000, 2000}, {0x7FFFFFFF, 4}};
  for (const SCase& c : cases) {
    CMemorySave saved;
    {
      CTagStream t;
      t.Open(saved, false);
      t.BeginBlock(1);
      t.BeginBlock(1);
      SNetAddress a = SNetAddress::Make({10, 0, 0, 1}, 1);
      t.SerializeField(1, a.bytes.data(), 16);
      int32_t n = c.count;
      t.Serialize(2, n);
      std::vector<uint8_t> bytes(c.stored, 'x');
      t.SerializeField(3, bytes.data(), int(bytes.size()));
      t.EndBlock();
      t.EndBlock();
      t.Close(saved);
    }
    saved.Seek(0);
    CTagStream t;
    t.Open(saved, true);
    client->SerializeKnownServers(t);
    t.Close();
    ASSERT_EQ(client->m_KnownServers.size(), 1u) << c.count;
    EXPECT_TRUE(client->m_KnownServers[0].cache.empty()) << c.count;
    EXPECT_EQ(client->m_KnownIndex, 0);
  }
}

}  // namespace
