// The per-peer link: sequencing and acknowledgement, loss and resend, the
// reliable stream and its bounds, publishing and numbers, remote copies.
#include "net/CSLink.h"

#include <gtest/gtest.h>

#include "tests/net/NetTestUtil.h"

namespace {

// An update datagram as the tests read it back (test objects only).
struct SParsed {
  uint16_t sequence, ack;
  uint32_t mask;
  uint16_t chunkOffset;
  std::vector<uint8_t> chunk;
  struct SEntry {
    bool exists;
    uint8_t type;
    uint16_t number;
    int32_t value;
  };
  std::vector<SEntry> entries;
};

SParsed Parse(const std::vector<uint8_t>& d) {
  EXPECT_FALSE(d.empty());
  EXPECT_EQ(d[0], LINK_UPDATE);
  CLinkReader r(d.data() + 1, d.size() - 1);
  SParsed p;
  p.sequence = r.U16();
  p.ack = r.U16();
  p.mask = r.U32();
  p.chunkOffset = r.U16();
  p.chunk.resize(r.U8());
  r.Bytes(p.chunk.data(), p.chunk.size());
  const int n = r.U8();
  for (int i = 0; i < n; ++i) {
    SParsed::SEntry e{r.Bit(), r.U8(), r.U16(), -1};
    if (e.exists && e.type == 1) {
      e.value = r.I32();
      r.String();
    } else if (e.exists && e.type == 2) {
      r.Bit();
      r.U8();
      r.U16();
    }
    p.entries.push_back(e);
  }
  return p;
}

// A server endpoint with one link to a peer socket that the test plays.
class LinkTest : public NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    server = new CTestServer;
    peer = network.MakeTransport();
    peer->Open(true, 0);
    peerAddress = LoopbackAddress(peer->GetBoundPort());
    link = server->AddClient(peerAddress, 77, 12500);
    link->m_OutgoingSequence = 100;
  }
  void TearDown() override {
    link = nullptr;
    server = nullptr;
    NetTest::TearDown();
  }

  // Every datagram the link sent since the last call.
  std::vector<SParsed> Sent() {
    std::vector<SParsed> out;
    uint8_t buffer[4096];
    SNetAddress from;
    size_t n;
    while (peer->Receive(from, buffer, sizeof buffer, n) == plat::ReceiveResult::kDatagram)
      out.push_back(Parse(std::vector<uint8_t>(buffer, buffer + n)));
    return out;
  }
  // One datagram from the peer, through the endpoint's dispatch.
  void FromPeer(const SUpdateBytes& u) {
    const std::vector<uint8_t> d = u.Build();
    server->Dispatch(peerAddress, d.data(), d.size());
  }
  bool LinkAlive() { return server->FindLink(peerAddress) != nullptr; }
  std::vector<uint8_t> Received() {
    std::span<const uint8_t> in = link->PeekReceived();
    return std::vector<uint8_t>(in.begin(), in.end());
  }

  CPtr<CTestServer> server;
  std::unique_ptr<ILinkTransport> peer;
  SNetAddress peerAddress;
  CPtr<CCSLink> link;
};

TEST_F(LinkTest, IncomingSequencesExtendAcrossTheWrapAndOldOnesAreRefused) {
  struct SCase {
    uint16_t sequence;
    bool accepted;
    int32_t newest;
  };
  const SCase cases[] = {
      {65534, true, 65536 + 65534},                                 // the first sets the newest
      {65535, true, 65536 + 65535},  {0, true, 2 * 65536},          // far below: the next epoch
      {1, true, 2 * 65536 + 1},      {65533, true, 2 * 65536 + 1},  // far above: the previous epoch, still within 32
      {65533, false, 2 * 65536 + 1},                                // a duplicate
      {1, false, 2 * 65536 + 1},
  };
  const std::string duplicate = "DUPLICATE update received from " + AddressToString(peerAddress);
  for (const SCase& c : cases) {
    const int repeats = LoggedCount(duplicate);
    link->m_IdleTime = 9;
    FromPeer({.sequence = c.sequence});
    EXPECT_EQ(link->m_NewestReceived, c.newest) << c.sequence;
    EXPECT_EQ(LoggedCount(duplicate) == repeats, c.accepted) << c.sequence;
    // Every update from the peer keeps the link alive, a refused repeat too.
    EXPECT_EQ(link->m_IdleTime, 0) << c.sequence;
  }

  // 32 behind the newest is still taken, 33 behind is too old.
  FromPeer({.sequence = 40});
  FromPeer({.sequence = 8});
  EXPECT_EQ(link->m_IdleTime, 0);
  link->m_IdleTime = 9;
  FromPeer({.sequence = 7});
  EXPECT_EQ(link->m_IdleTime, 0);
  EXPECT_TRUE(Logged("SKIP too old update, dif=33"));
  EXPECT_LE(link->m_Received.size(), 33u);  // trimmed on receive too
}

TEST_F(LinkTest, TheAcknowledgedWindowShiftsByTheDifference) {
  struct SCase {
    int d;
    uint32_t window;
  };
  const uint32_t w = 0x80000005;
  const SCase cases[] = {
      {1, (w << 1) | 1},
      {31, ((w << 1) | 1) << 30},
      {32, ((w << 1) | 1) << 31},
      {33, 0},
      {0, w},
      {-1, w >> 1},
      {-32, 0},
      {-40, 0},
  };
  for (const SCase& c : cases) {
    link->m_LastAcknowledged = 65530;
    link->m_AckWindow = w;
    link->m_NewestReceived = 0;
    link->m_Received.clear();
    FromPeer({.sequence = 5, .ack = static_cast<uint16_t>(65530 + c.d)});
    EXPECT_EQ(link->m_AckWindow, c.window) << c.d;
    EXPECT_EQ(link->m_LastAcknowledged, static_cast<uint16_t>(65530 + c.d)) << c.d;
  }
}

TEST_F(LinkTest, AcknowledgementsFreeExactlyTheConfirmedPackets) {
  for (int i = 0; i < 4; ++i) link->BuildPacket(CCSLink::kPacketLimit);
  std::vector<SParsed> sent = Sent();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].sequence, 100);
  EXPECT_EQ(sent[0].ack, 0);  // nothing heard yet
  ASSERT_EQ(link->m_InFlight.size(), 4u);
  // The newest (103) and, by the mask, 101.
  FromPeer({.sequence = 1, .ack = 103, .mask = 0b10});
  ASSERT_EQ(link->m_InFlight.size(), 2u);
  EXPECT_EQ(link->m_InFlight.front().sequence, 100);
  EXPECT_EQ(link->m_InFlight.back().sequence, 102);
  // The same acknowledgement again confirms nothing new.
  FromPeer({.sequence = 2, .ack = 103, .mask = 0b10});
  EXPECT_EQ(link->m_InFlight.size(), 2u);
  FromPeer({.sequence = 3, .ack = 103, .mask = 0b111});
  EXPECT_TRUE(link->m_InFlight.empty());

  // The next datagram acknowledges 3 with 1 and 2 in its mask.
  link->BuildPacket(CCSLink::kPacketLimit);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].ack, 3);
  EXPECT_EQ(sent[0].mask, 0b11u);
}

TEST_F(LinkTest, TheOutgoingSequenceSkipsZero) {
  link->m_OutgoingSequence = 65535;
  link->BuildPacket(CCSLink::kPacketLimit);
  link->BuildPacket(CCSLink::kPacketLimit);
  std::vector<SParsed> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].sequence, 65535);
  EXPECT_EQ(sent[1].sequence, 1);
  // A peer that heard nothing acknowledges 0: that frees nothing.
  FromPeer({.sequence = 9, .ack = 0});
  EXPECT_EQ(link->m_InFlight.size(), 2u);
}

TEST_F(LinkTest, ALostChunkGoesAgainFirstAndALateAckStillCounts) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  link->AppendOutgoing(data.data(), uint32_t(data.size()));
  link->m_SendInterval = 1.0f;
  ASSERT_TRUE(link->Update(1.01));  // one datagram: the first 204 bytes
  ASSERT_TRUE(link->Update(1.0));   // the rest
  std::vector<SParsed> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].chunkOffset, 0);
  EXPECT_EQ(sent[0].chunk.size(), 204u);
  EXPECT_EQ(sent[1].chunkOffset, 204);
  EXPECT_EQ(sent[1].chunk, std::vector<uint8_t>(data.begin() + 204, data.end()));

  // The round trip starts at the cap: a packet unacknowledged for 5 s is lost.
  EXPECT_FLOAT_EQ(link->m_RoundTripMean, 5.0f);
  link->AppendOutgoing(data.data(), 10);
  ASSERT_TRUE(link->Update(4.1));  // the first packet is 5.1 s old now: lost
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].chunkOffset, 0);  // resent before the new bytes
  EXPECT_EQ(sent[0].chunk.size(), 204u);
  EXPECT_EQ(sent[1].chunkOffset, 300);
  EXPECT_EQ(sent[1].chunk.size(), 10u);
  EXPECT_EQ(link->m_Lost.size(), 1u);

  // An acknowledgement of the original within the following 5 s still
  // updates the round trip and frees it.
  FromPeer({.sequence = 1, .ack = 100});
  EXPECT_TRUE(link->m_Lost.empty());
  EXPECT_NE(link->m_RoundTripMean, 5.0f);
  EXPECT_EQ(link->GetUnacknowledgedOffset(), 204);
}

TEST_F(LinkTest, ChunksArriveOnceAndInOrderWhateverTheirOrder) {
  SUpdateBytes u;
  auto chunk = [&](uint16_t sequence, uint16_t offset, std::vector<uint8_t> bytes) {
    u.sequence = sequence;
    u.chunkOffset = offset;
    u.chunk = std::move(bytes);
    FromPeer(u);
  };
  chunk(1, 3, {'d', 'e'});
  chunk(2, 3, {'d', 'e'});  // a repeat of a queued chunk
  chunk(3, 7, {'h'});
  EXPECT_TRUE(Received().empty());
  chunk(4, 0, {'a', 'b', 'c'});
  EXPECT_EQ(Received(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
  chunk(5, 0, {'a', 'b', 'c'});  // behind the offset
  chunk(6, 5, {'f', 'g'});
  EXPECT_EQ(Received(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
  EXPECT_EQ(link->GetIncomingQueuedBytes(), 0u);
  EXPECT_TRUE(LinkAlive());
}

TEST_F(LinkTest, ASendWindowHoldsNewChunksBehindAHole) {
  std::vector<uint8_t> data(40000, 0x5A);
  link->AppendOutgoing(data.data(), uint32_t(data.size()));
  link->m_SendInterval = 0.001f;
  size_t sentBytes = 0;
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(link->Update(0.001));
    for (const SParsed& p : Sent()) sentBytes += p.chunk.size();
  }
  // Nothing was acknowledged: new chunks stop short of the window.
  EXPECT_GT(sentBytes, 32768u - 255 - 204);
  EXPECT_LE(sentBytes, 32768u - 255 + 204);
  EXPECT_LE(uint32_t(link->m_OutgoingOffset - link->GetUnacknowledgedOffset()), CCSLink::kStreamWindow);

  // Acknowledging the first packet moves the window on by its chunk.
  FromPeer({.sequence = 1, .ack = 100});
  EXPECT_EQ(link->GetUnacknowledgedOffset(), 204);
}

TEST_F(LinkTest, AfterALongStepTheLinkSendsTheWholeStepsBudget) {
  // 30000 stream bytes wait and three seconds went by: the link sends a
  // datagram for every interval of the step until nothing waits (before:
  // one second's worth at most), and no more.
  std::vector<uint8_t> bytes(30000, 5);
  link->AppendOutgoing(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(link->Update(3.0));
  const size_t sent = Sent().size();
  const size_t needed = (bytes.size() + CCSLink::kPacketLimit - 17) / (CCSLink::kPacketLimit - 16);
  EXPECT_EQ(sent, needed);
  EXPECT_EQ(link->GetOutgoingWaiting(), 0u);
  // The leftover budget stays below one interval: the next short step sends one.
  link->Update(link->m_SendInterval * 1.5);
  EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(LinkTest, TheLinkFailsWhenTooManyBytesWait) {
  std::vector<uint8_t> data(CCSLink::kMaxWaitingBytes, 1);
  link->m_SendInterval = 1000;  // nothing leaves
  link->AppendOutgoing(data.data(), uint32_t(data.size()));
  EXPECT_TRUE(link->Update(0.01));  // one maximal frame over the window is fine
  link->AppendOutgoing(data.data(), 1);
  EXPECT_FALSE(link->Update(0.01));

  CPtr<CCSLink> reader = server->AddClient(LoopbackAddress(1), 1, 2500);
  reader->m_SendInterval = 1000;
  reader->AppendReceived(data.data(), uint32_t(data.size()));
  EXPECT_TRUE(reader->Update(0.01));
  reader->AppendReceived(data.data(), 1);
  EXPECT_FALSE(reader->Update(0.01));  // nobody reads: the same bound
}

TEST_F(LinkTest, PublishedObjectsAreSentWhenChangedAndRemovedOnce) {
  CObj<CTestObject> a = new CTestObject, b = new CTestObject;
  a->Set(1);
  server->published = {{a.Get(), 2}, {b.Get(), 5}};
  link->BuildPacket(CCSLink::kPacketLimit);
  std::vector<SParsed> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].entries.size(), 2u);
  EXPECT_EQ(sent[0].entries[0].value, 0);  // b first: higher priority
  EXPECT_EQ(sent[0].entries[1].value, 1);
  const uint16_t numberA = sent[0].entries[1].number;

  // Unchanged objects are not written again; a change twice before any
  // acknowledgement is written twice.
  a->Set(2);
  link->BuildPacket(CCSLink::kPacketLimit);
  a->Set(3);
  link->BuildPacket(CCSLink::kPacketLimit);
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[0].entries.size(), 1u);
  EXPECT_EQ(sent[0].entries[0].value, 2);
  EXPECT_EQ(sent[1].entries[0].value, 3);
  // The loss of the first does not reset the entry: its change is not current.
  link->m_SendInterval = 1000;
  link->Update(5.5);
  link->BuildPacket(CCSLink::kPacketLimit);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  for (const SParsed::SEntry& e : sent[0].entries) EXPECT_NE(e.value, 2);

  // A withdrawn object's removal goes once, and its number comes back after
  // its acknowledgement and a turnover.
  server->published = {{b.Get(), 5}};
  link->BuildPacket(CCSLink::kPacketLimit);
  link->BuildPacket(CCSLink::kPacketLimit);
  sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  ASSERT_EQ(sent[0].entries.size(), 1u);
  EXPECT_FALSE(sent[0].entries[0].exists);
  EXPECT_EQ(sent[0].entries[0].number, numberA);
  EXPECT_TRUE(sent[1].entries.empty());
  FromPeer({.sequence = 1, .ack = sent[0].sequence});
  link->Update(76);
  link->Update(76);
  CObj<CTestObject> c = new CTestObject;
  c->Set(42);
  server->published.push_back({c.Get(), 2});
  link->BuildPacket(CCSLink::kPacketLimit);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  bool reused = false;
  for (const SParsed::SEntry& e : sent[0].entries) reused = reused || (e.value == 42 && e.number == numberA);
  EXPECT_TRUE(reused);

  // An object withdrawn before it was ever sent makes no removal: two large
  // ones fill the datagram before its turn.
  CObj<CTestObject> x = new CTestObject, y = new CTestObject, d = new CTestObject;
  x->Set(10, std::string(150, 'x'));
  y->Set(11, std::string(150, 'y'));
  server->published.insert(server->published.end(), {{x.Get(), 9}, {y.Get(), 8}, {d.Get(), 0}});
  link->BuildPacket(CCSLink::kPacketLimit);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].entries.size(), 1u);
  EXPECT_EQ(sent[0].entries[0].value, 10);
  EXPECT_EQ(link->m_PriorityLists[0].size(), 1u);
  d = nullptr;  // the owner lets go: the link sees it dead
  server->published.pop_back();
  for (int i = 0; i < 3; ++i) link->BuildPacket(CCSLink::kPacketLimit);
  sent = Sent();
  for (const SParsed& p : sent)
    for (const SParsed::SEntry& e : p.entries) EXPECT_TRUE(e.exists);
  EXPECT_TRUE(link->m_PriorityLists[0].empty());
}

TEST_F(LinkTest, ThePublishedSetIsWalkedOnlyWhenTheEndpointsListChanges) {
  CObj<CTestObject> a = new CTestObject, b = new CTestObject;
  server->published = {{a.Get(), 2}, {b.Get(), 2}};
  link->BuildPacket(CCSLink::kPacketLimit);
  Sent();
  const uint64_t walks = link->GetSetWalks();
  for (int i = 0; i < 10; ++i) link->BuildPacket(CCSLink::kPacketLimit);
  EXPECT_EQ(link->GetSetWalks(), walks);  // before: one walk a datagram
  // An object that dies in an unchanged list still has its removal sent.
  a = nullptr;
  link->BuildPacket(CCSLink::kPacketLimit);
  std::vector<SParsed> sent = Sent();
  ASSERT_FALSE(sent.empty());
  ASSERT_EQ(sent.back().entries.size(), 1u);
  EXPECT_FALSE(sent.back().entries[0].exists);
  // A changed list is walked again, and what left it is withdrawn.
  server->published.erase(server->published.begin() + 1);
  link->BuildPacket(CCSLink::kPacketLimit);
  EXPECT_EQ(link->GetSetWalks(), walks + 1);
  sent = Sent();
  ASSERT_EQ(sent.back().entries.size(), 1u);
  EXPECT_FALSE(sent.back().entries[0].exists);
}

TEST_F(LinkTest, AnEntryTooBigForAnyDatagramIsSkippedAndTheRestGo) {
  CObj<CTestObject> big = new CTestObject, small = new CTestObject;
  big->Set(1, std::string(300, 'x'));
  small->Set(2);
  server->published = {{big.Get(), 9}, {small.Get(), 1}};
  link->BuildPacket(CCSLink::kPacketLimit);
  std::vector<SParsed> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].entries.size(), 1u);
  EXPECT_EQ(sent[0].entries[0].value, 2);
  EXPECT_TRUE(Logged("too big to send"));
  // Once it fits again it goes.
  big->Set(1, "short");
  link->BuildPacket(CCSLink::kPacketLimit);
  sent = Sent();
  ASSERT_EQ(sent[0].entries.size(), 1u);
  EXPECT_EQ(sent[0].entries[0].value, 1);
}

TEST_F(LinkTest, ATypeOutOfNumbersHoldsNewObjectsBackUntilNumbersReturn) {
  link->m_NumberPools[1].last = 65534;
  CObj<CTestObject> a = new CTestObject, b = new CTestObject;
  a->Set(1);
  b->Set(2);
  CObj<CTestRefObject> naming = new CTestRefObject;
  naming->target = b.Get();
  server->published = {{a.Get(), 3}, {b.Get(), 2}, {naming.Get(), 1}};
  link->BuildPacket(CCSLink::kPacketLimit);
  std::vector<SParsed> sent = Sent();
  // a takes the last number; b and the object naming it wait, and the link
  // (before: failed) goes on.
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].entries.size(), 1u);
  EXPECT_EQ(sent[0].entries[0].number, 65535);
  EXPECT_TRUE(link->Update(0.001));
  EXPECT_TRUE(Logged("out of object numbers for type 1"));

  // a's number comes back after its removal's acknowledgement and a turnover.
  server->published = {{b.Get(), 2}, {naming.Get(), 1}};
  link->BuildPacket(CCSLink::kPacketLimit);
  sent = Sent();
  ASSERT_FALSE(sent.empty());
  FromPeer({.sequence = 1, .ack = sent.back().sequence});
  link->Update(76);
  link->Update(76);
  link->BuildPacket(CCSLink::kPacketLimit);
  bool bSent = false, namingSent = false;
  for (const SParsed& p : Sent())
    for (const SParsed::SEntry& e : p.entries) {
      bSent = bSent || (e.exists && e.type == 1 && e.value == 2 && e.number == 65535);
      namingSent = namingSent || (e.exists && e.type == 2);
    }
  EXPECT_TRUE(bSent);
  EXPECT_TRUE(namingSent);
}

// Entries written as a peer would: (exists, type, number, value).
std::function<int(CLinkWriter&)> Entries(std::vector<std::tuple<bool, uint8_t, uint16_t, int32_t>> list) {
  return [list](CLinkWriter& w) {
    for (auto [exists, type, number, value] : list) {
      w.Bit(exists);
      w.U8(type);
      w.U16(number);
      if (exists) {
        w.I32(value);
        w.String("");
      }
    }
    return int(list.size());
  };
}

TEST_F(LinkTest, RemovedRemoteObjectsStayRemovedUntilTheirNumberComesBack) {
  // A removal for a key never seen leaves a tombstone; a stale update for it
  // afterwards is skipped.
  FromPeer({.sequence = 10, .entries = Entries({{false, 1, 7, 0}})});
  FromPeer({.sequence = 9, .entries = Entries({{true, 1, 7, 5}})});
  EXPECT_EQ(server->Count(0), 0);
  EXPECT_TRUE(Logged("SKIP update, newer version of object is already here"));

  // A reference in an update older than the removal names the removed
  // object: it gives nothing and makes nothing.
  const auto refTo7 = [](CLinkWriter& w) {
    w.Bit(true);
    w.U8(2);
    w.U16(1);
    w.Bit(false);
    w.U8(1);
    w.U16(7);
    return 1;
  };
  FromPeer({.sequence = 8, .entries = refTo7});
  ASSERT_EQ(server->Count(0, 2), 1);
  EXPECT_EQ(static_cast<CTestRefObject*>(server->events.back().object.Get())->target.Get(), nullptr);

  // A newer one names the object that took the number when it came back: an
  // empty copy, which appears with its data and then changes.
  FromPeer({.sequence = 11, .entries = refTo7});
  CDObject* again = static_cast<CTestRefObject*>(server->events.back().object.Get())->target;
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(server->Count(0), 0);
  FromPeer({.sequence = 12, .entries = Entries({{true, 1, 7, 6}})});
  FromPeer({.sequence = 13, .entries = Entries({{true, 1, 7, 7}})});
  ASSERT_EQ(server->Count(0), 1);
  EXPECT_EQ(server->events[server->events.size() - 2].object.Get(), again);
  EXPECT_EQ(server->Count(1), 1);
  EXPECT_EQ(server->events.back().value, 7);

  // A reference to an unknown number makes an empty object that appears with its data.
  FromPeer({.sequence = 14, .entries = [](CLinkWriter& w) {
              w.Bit(true);
              w.U8(2);
              w.U16(2);
              w.Bit(false);
              w.U8(1);
              w.U16(8);
              return 1;
            }});
  CDObject* placeholder = static_cast<CTestRefObject*>(server->events.back().object.Get())->target;
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(server->Count(0), 1);
  FromPeer({.sequence = 15, .entries = Entries({{true, 1, 8, 80}})});
  EXPECT_EQ(server->Count(0), 2);
  EXPECT_EQ(server->events.back().object.Get(), placeholder);

  // Removal runs the removed handlers once; the link's removal runs them for the rest.
  FromPeer({.sequence = 16, .entries = Entries({{false, 1, 8, 0}})});
  EXPECT_EQ(server->Count(2), 1);
  EXPECT_TRUE(placeholder->IsDead());
  server->RemoveClient(server->FindLinkNode(peerAddress));
  EXPECT_EQ(server->Count(2), 2);     // key 7
  EXPECT_EQ(server->Count(2, 2), 2);  // both references
}

TEST_F(LinkTest, HostileUpdatesEndOnlyTheirLink) {
  CPtr<CCSLink> other = server->AddClient(LoopbackAddress(2), 2, 2500);
  struct SCase {
    const char* what;
    SUpdateBytes update;
    size_t cut;  // bytes taken off the end
  };
  auto ref = [](uint8_t type, uint8_t refType) {
    return [type, refType](CLinkWriter& w) {
      w.Bit(true);
      w.U8(type);
      w.U16(1);
      w.Bit(false);
      w.U8(refType);
      w.U16(3);
      return 1;
    };
  };
  const SCase cases[] = {
      {"a type the peer may not publish", {.sequence = 1, .entries = Entries({{true, 9, 1, 0}})}, 0},
      {"number 0", {.sequence = 1, .entries = Entries({{true, 1, 0, 0}})}, 0},
      {"a reference of the wrong type", {.sequence = 1, .entries = ref(2, 2)}, 0},
      {"a reference of an unknown type", {.sequence = 1, .entries = ref(2, 40)}, 0},
      {"cut inside an entry", {.sequence = 1, .entries = Entries({{true, 1, 1, 5}})}, 3},
      {"cut inside the chunk", {.sequence = 1, .chunk = {1, 2, 3}}, 3},
      {"a chunk ahead of too much", {.sequence = 1, .chunkOffset = 32760, .chunk = {1}}, 0},
  };
  for (const SCase& c : cases) {
    link = server->AddClient(peerAddress, 77, 12500);
    const int timedOut = server->timedOut;
    std::vector<uint8_t> d = c.update.Build();
    d.resize(d.size() - c.cut);
    server->Dispatch(peerAddress, d.data(), d.size());
    if (std::string(c.what) == "a chunk ahead of too much") {
      // Beyond the window: dropped, the link lives.
      EXPECT_TRUE(LinkAlive()) << c.what;
      continue;
    }
    EXPECT_FALSE(LinkAlive()) << c.what;
    EXPECT_EQ(server->timedOut, timedOut + 1) << c.what;
    EXPECT_TRUE(link->IsDead()) << c.what;
    EXPECT_TRUE(Logged("ERROR: client " + AddressToString(peerAddress) + " sent incorrect update")) << c.what;
    EXPECT_TRUE(server->FindLink(LoopbackAddress(2)));
  }

  // More stream bytes ahead of a hole than one window holds end the link.
  link = server->AddClient(peerAddress, 77, 12500);
  SUpdateBytes u;
  u.chunk.assign(200, 1);
  bool alive = true;
  for (int i = 0; i < 300 && alive; ++i) {
    u.sequence = uint16_t(1 + i);
    u.chunkOffset = uint16_t(1 + 109 * i);  // overlapping chunks past the hole at 0
    FromPeer(u);
    alive = LinkAlive();
    EXPECT_LE(link->GetIncomingQueuedBytes(), CCSLink::kStreamWindow);
  }
  EXPECT_FALSE(alive);
}

TEST_F(LinkTest, TheRemoteObjectCountIsBounded) {
  for (uint32_t i = 0; i < CCSLink::kMaxRemoteObjects / 64; ++i) {
    FromPeer({.sequence = uint16_t(1 + (i % 30000)), .entries = [i](CLinkWriter& w) {
                for (int k = 0; k < 64; ++k) {
                  w.Bit(false);
                  w.U8(1);
                  w.U16(uint16_t(1 + ((i * 64 + k) % 65535)));
                }
                return 64;
              }});
    link->m_NewestReceived = 0;  // every datagram is fresh
    link->m_Received.clear();
  }
  ASSERT_TRUE(LinkAlive());
  EXPECT_EQ(link->m_RemoteObjects.size(), 65535u);
  FromPeer({.sequence = 5, .entries = Entries({{false, 2, 1, 0}})});
  FromPeer({.sequence = 6, .entries = Entries({{false, 2, 2, 0}})});
  EXPECT_FALSE(LinkAlive());
}

TEST_F(LinkTest, GlobalsArePutBackAfterNestedUse) {
  CCSLink* outer = server->AddClient(LoopbackAddress(5), 5, 2500);
  server->onEvent = [&](int, CDObject&) {
    EXPECT_EQ(g_pCurrentLink, link.Get());
    // A kick from inside a handler: the removal runs under the other link
    // and puts the current one back.
    server->RemoveClient(server->FindLinkNode(outer));
    EXPECT_EQ(g_pCurrentLink, link.Get());
    EXPECT_EQ(g_pCurrentEndpoint, server.Get());
  };
  g_pCurrentLink = nullptr;
  FromPeer({.sequence = 3, .entries = Entries({{true, 1, 1, 1}})});
  EXPECT_EQ(server->Count(0), 1);
  EXPECT_EQ(g_pCurrentLink, nullptr);
  EXPECT_EQ(g_pCurrentEndpoint, nullptr);
  EXPECT_EQ(server->FindLink(LoopbackAddress(5)), nullptr);
}

TEST_F(LinkTest, ACloneCarriesTheStreamsAndPublishedState) {
  CObj<CTestObject> a = new CTestObject;
  server->published = {{a.Get(), 2}};
  link->AppendOutgoing(reinterpret_cast<const uint8_t*>("abc"), 3);
  link->BuildPacket(CCSLink::kPacketLimit);
  link->AppendOutgoing(reinterpret_cast<const uint8_t*>("de"), 2);
  CPtr<CCSLink> copy = static_cast<CCSLink*>(link->Clone());
  EXPECT_EQ(copy->GetOutgoingWaiting(), 2u);
  EXPECT_EQ(copy->m_PublishedByObject.size(), 1u);
  ASSERT_EQ(copy->m_InFlight.size(), 1u);
  EXPECT_EQ(copy->m_InFlight.front().entries.front().entry.Get(), copy->m_PublishedByObject.begin()->second.Get());
}

}  // namespace
