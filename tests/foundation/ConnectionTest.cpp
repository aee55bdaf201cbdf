/*
 * Exercises message connections over two transports: a local pair that passes packets directly,
 * and a chat connection that frames them on a link's byte streams. A frame is a 4-byte length,
 * lowest byte first, followed by the payload. For the stream case the tests play the network: they
 * move bytes between links and call Flush, which takes what the link received into the
 * connection's buffer, where whole messages are looked for. Compression sits on top and keeps
 * codec state between messages, so both ends must process the same messages in the same order.
 * Oversized, malformed or unexpandable messages end the connection.
 */
#include "foundation/Connection.h"

#include "foundation/ChatConnection.h"
#include "foundation/LzCompressor.h"
#include "net/CSLink.h"
#include "platform/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

CPacket PacketOf(const Bytes& bytes) {
  CPacket p;
  if (!bytes.empty()) p.Write(bytes.data(), uint32_t(bytes.size()));
  // Writing leaves the position at the end, so it is moved back to the start before the packet is
  // handed out.
  p.Seek(0);
  return p;
}

// The link's two streams as byte vectors.
Bytes Outgoing(const CCSLink& link) {
  std::span<const uint8_t> out = link.PeekOutgoing();
  return Bytes(out.begin(), out.end());
}
Bytes Received(const CCSLink& link) {
  std::span<const uint8_t> in = link.PeekReceived();
  return Bytes(in.begin(), in.end());
}
void Receive(CCSLink& link, const Bytes& bytes) { link.AppendReceived(bytes.data(), uint32_t(bytes.size())); }
void SetReceived(CCSLink& link, const Bytes& bytes) {
  // Drops what is still waiting, so that the link then holds exactly these bytes.
  link.DropReceived(link.GetIncomingWaiting());
  Receive(link, bytes);
}

Bytes Content(CMemorySave& s) {
  const uint8_t* p = s.GetBuffer();
  return p ? Bytes(p, p + s.GetSize()) : Bytes();
}

// A local pair owned the way the server's net driver and the client world own it.
struct SLocalPair {
  CPtr<CConnection> server;
  CPtr<CConnection> client;
  SLocalPair() { client = CLocalConnection::CreatePair(server); }
  ~SLocalPair() {
    if (server) server->Disconnect();  // the two ends hold each other until then
  }
};

TEST(LocalConnectionTest, PairCarriesPacketsBothWays) {
  SLocalPair pair;
  EXPECT_TRUE(pair.server->IsConnected());
  EXPECT_TRUE(pair.client->IsConnected());
  CPacket a = PacketOf({1, 2, 3}), b = PacketOf({4});
  ASSERT_TRUE(pair.client->Send(a));
  ASSERT_TRUE(pair.client->Send(b));
  EXPECT_EQ(pair.server->CountMessages(), 2);
  EXPECT_FALSE(pair.client->HasMessages());

  CPacket got;
  // Old content that Receive must replace, not append to.
  got.Write<int32_t>(77);
  ASSERT_TRUE(pair.server->Receive(got));
  EXPECT_EQ(Content(got), (Bytes{1, 2, 3}));
  EXPECT_EQ(got.GetPosition(), 0u);
  ASSERT_TRUE(pair.server->Receive(got));
  EXPECT_EQ(Content(got), (Bytes{4}));
  EXPECT_FALSE(pair.server->Receive(got));

  ASSERT_TRUE(pair.server->Send(a));
  ASSERT_TRUE(pair.client->Receive(got));
  EXPECT_EQ(Content(got), (Bytes{1, 2, 3}));
}

TEST(LocalConnectionTest, StaysOpenAfterDisconnectUntilItsQueueIsEmpty) {
  SLocalPair pair;
  CPacket p = PacketOf({9});
  ASSERT_TRUE(pair.server->Send(p));
  pair.server->Disconnect();
  EXPECT_FALSE(pair.server->IsConnected());
  EXPECT_FALSE(pair.client->IsConnected());
  EXPECT_FALSE(pair.server->IsOpen());
  // The client still has a packet queued and so stays open until it is received, while the
  // server's empty queue closes it at once.
  EXPECT_TRUE(pair.client->IsOpen());
  EXPECT_FALSE(pair.client->Send(p));
  CPacket got;
  ASSERT_TRUE(pair.client->Receive(got));
  EXPECT_FALSE(pair.client->IsOpen());
  // Each end was freed by its holder alone.
  EXPECT_EQ(pair.client->GetCount(), 1);
  EXPECT_EQ(pair.server->GetCount(), 1);
}

TEST(LocalConnectionTest, ADeadPeerRefusesPackets) {
  CPtr<CConnection> observer;
  CPtr<CConnection> client;
  {
    CObj<CConnection> owner;
    client = CLocalConnection::CreatePair(observer);
    owner = observer.Get();
    // The owner lets go while others hold it: reset and marked dead.
  }
  EXPECT_TRUE(observer->IsDead());
  EXPECT_FALSE(client->IsConnected());
  CPacket p = PacketOf({1});
  EXPECT_FALSE(client->Send(p));
  // No SLocalPair cleans up here, so the test itself ends the connection.
  client->Disconnect();
}

TEST(LocalConnectionTest, RecordsEveryReceivedPacketButTheFirst) {
  plat::TempFolder dir("conn");
  const std::string path = dir / "autoplay.apl";
  SLocalPair pair;
  pair.client->StartRecording(path);
  std::vector<Bytes> sent = {{1}, {2, 2}, Bytes(30001, 7), {}};
  for (const Bytes& m : sent) {
    CPacket p = PacketOf(m);
    ASSERT_TRUE(pair.server->Send(p));
  }
  CPacket got;
  // Recording happens on receipt, so the queue is drained before the recording is stopped and the
  // file opened.
  while (pair.client->Receive(got)) {
  }
  pair.client->StopRecording();

  CFileSave file;
  ASSERT_TRUE(file.Open(path, CFileSave::kRead));
  // The first packet is left out. {2, 2} takes a 2-byte length and 2 bytes, the long one a 4-byte
  // length and 30001 bytes, and the empty one just its 2-byte length.
  EXPECT_EQ(file.GetSize(), 2u + 2 + 4 + 30001 + 2);
  for (size_t i = 1; i < sent.size(); ++i) {
    CMemorySave block;
    ASSERT_EQ(file.ReadBlock(block), 1) << i;
    EXPECT_EQ(Content(block), sent[i]) << i;
  }
}

// Two chat connections joined by a pump that plays the link layer.
struct SStreamPair {
  CPtr<CCSLink> linkA = new CCSLink, linkB = new CCSLink;
  CPtr<CChatConnection> a = new CChatConnection(linkA), b = new CChatConnection(linkB);
  // Carries the waiting bytes across in both directions, dropping them at the sender so that they
  // aren't delivered twice. Only then do both ends flush, so a message sent before the call can be
  // received after it.
  void Pump() {
    Receive(*linkB, Outgoing(*linkA));
    linkA->DropOutgoing(linkA->GetOutgoingWaiting());
    Receive(*linkA, Outgoing(*linkB));
    linkB->DropOutgoing(linkB->GetOutgoingWaiting());
    a->Flush();
    b->Flush();
  }
};

TEST(StreamConnectionTest, FramesCarryAtMost32764Bytes) {
  SStreamPair s;
  CPacket full = PacketOf(Bytes(32764, 5));
  ASSERT_TRUE(s.a->Send(full));
  const Bytes frame = Outgoing(*s.linkA);
  EXPECT_EQ(frame.size(), 32768u);
  // 0x7FFC is 32764: the length counts the payload without its own four bytes, which brings the
  // frame to 32768.
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), (Bytes{0xFC, 0x7F, 0, 0}));
  s.Pump();
  CPacket got;
  ASSERT_TRUE(s.b->Receive(got));
  EXPECT_EQ(Content(got), Bytes(32764, 5));

  // One byte more is refused, and the connection ends with it.
  CPacket over = PacketOf(Bytes(32765, 5));
  EXPECT_FALSE(s.a->Send(over));
  EXPECT_FALSE(s.a->IsConnected());
  EXPECT_TRUE(Outgoing(*s.linkA).empty());
}

TEST(StreamConnectionTest, TakesOnlyWholeMessages) {
  SStreamPair s;
  CCSLink& in = *s.linkB;
  SetReceived(in, {10, 0, 0});
  s.b->Flush();
  EXPECT_FALSE(s.b->HasMessages());
  EXPECT_EQ(s.b->CountMessages(), 0);

  // The first zero completes the length 10 begun above; the payload is 0 to 9. The next frame
  // announces 6 bytes but brings only "hal", so its seven bytes stay in the buffer until "fwx"
  // arrives.
  SetReceived(in, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 6, 0, 0, 0, 'h', 'a', 'l'});
  s.b->Flush();
  EXPECT_TRUE(s.b->HasMessages());
  EXPECT_EQ(s.b->CountMessages(), 1);
  CPacket got;
  ASSERT_TRUE(s.b->Receive(got));
  EXPECT_EQ(Content(got), (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(Content(s.b->Buffer()), (Bytes{6, 0, 0, 0, 'h', 'a', 'l'}));
  EXPECT_FALSE(s.b->Receive(got));

  SetReceived(in, {'f', 'w', 'x'});
  s.b->Flush();
  EXPECT_EQ(s.b->CountMessages(), 1);
  ASSERT_TRUE(s.b->Receive(got));
  EXPECT_EQ(Content(got), (Bytes{'h', 'a', 'l', 'f', 'w', 'x'}));
  EXPECT_EQ(s.b->Buffer().GetSize(), 0u);
}

TEST(StreamConnectionTest, HostileLengthsEndTheConnection) {
  const Bytes frames[] = {
      {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4},       // -1
      {0x00, 0x00, 0x00, 0x80},                   // most negative
      {0xFD, 0x7F, 0x00, 0x00, 1},                // 32765
      {0xFF, 0xFF, 0xFF, 0x7F},                   // 2^31 - 1
      {1, 0, 0, 0, 'x', 0xF0, 0xFF, 0xFF, 0xFF},  // a good frame, then -16
  };
  for (const Bytes& frame : frames) {
    // A fresh pair for each query, since the first one to meet the bad length ends the connection.
    // Any of the three must detect it by itself.
    for (int query = 0; query < 3; ++query) {
      SStreamPair s;
      SetReceived(*s.linkB, frame);
      s.b->Flush();
      CPacket got;
      // In the last case the whole frame before the bad length is still delivered.
      if (frame[0] == 1) ASSERT_TRUE(s.b->Receive(got));
      if (query == 0)
        EXPECT_FALSE(s.b->HasMessages());
      else if (query == 1)
        EXPECT_EQ(s.b->CountMessages(), 0);
      else
        EXPECT_FALSE(s.b->Receive(got));
      EXPECT_FALSE(s.b->IsConnected());
      EXPECT_EQ(s.b->Buffer().GetSize(), 0u);
      EXPECT_TRUE(Received(*s.linkB).empty());  // the broken bytes are not handed on
    }
  }
}

TEST(ChatConnectionTest, UnreadBytesStayWithTheLink) {
  CPtr<CCSLink> link = new CCSLink;
  CPtr<CChatConnection> first = new CChatConnection(link);
  SetReceived(*link, {3, 0, 0, 0, 'a', 'b', 'c', 2, 0});
  first->Flush();
  EXPECT_TRUE(Received(*link).empty());
  SetReceived(*link, {0, 0, 'd'});
  // Disconnecting returns the unread buffer to the link, ahead of the bytes that arrived since.
  // The split length 2, 0 and 0, 0 joins up again, and with the later 'e' the second connection
  // reads "abc" and "de".
  first->Disconnect();
  EXPECT_FALSE(first->IsConnected());
  EXPECT_EQ(link->GetCount(), 1);

  Receive(*link, {'e'});
  CPtr<CChatConnection> second = new CChatConnection(link);
  second->Flush();
  CPacket got;
  ASSERT_TRUE(second->Receive(got));
  EXPECT_EQ(Content(got), (Bytes{'a', 'b', 'c'}));
  ASSERT_TRUE(second->Receive(got));
  EXPECT_EQ(Content(got), (Bytes{'d', 'e'}));
}

Bytes RandomMessage(std::mt19937& rng, int step) {
  Bytes m;
  // One message of 30000 bytes, the others 5 to 64. Every sixteenth byte is random and the rest
  // follow a pattern, which gives the compressor repeats to find.
  const size_t n = step == 0 ? 30000 : 5 + rng() % 60;
  for (size_t i = 0; i < n; ++i) m.push_back(uint8_t(i % 16 == 0 ? rng() : (i * 3 + size_t(step) % 5)));
  return m;
}

// Sends a run of messages compressed through one codec pair and checks every
// one on arrival.
void RoundTrip(CConnection& from, CConnection& to, const std::function<void()>& pump) {
  std::mt19937 rng(17);
  // One codec on each side for the whole run. A message lost, repeated or taken out of order would
  // put the two out of step and spoil later ones.
  CLzCompressor send, receive;
  for (int step = 0; step < 300; ++step) {
    const int burst = 1 + int(rng() % 3);
    std::vector<Bytes> sent;
    for (int k = 0; k < burst; ++k) {
      sent.push_back(RandomMessage(rng, step + k));
      CMemorySave m;
      m.Write(sent.back().data(), uint32_t(sent.back().size()));
      ASSERT_TRUE(from.SendCompressed(m, send));
    }
    pump();
    EXPECT_EQ(to.CountMessages(), burst);
    for (const Bytes& expect : sent) {
      CMemorySave m;
      ASSERT_EQ(to.ReceiveCompressed(m, receive), 1);
      ASSERT_EQ(Content(m), expect) << "step " << step;
    }
    CMemorySave none;
    // With nothing waiting the result is 0 and the connection stays up; a message that can't be
    // expanded also gives 0 but ends the connection.
    EXPECT_EQ(to.ReceiveCompressed(none, receive), 0);
    EXPECT_TRUE(to.IsConnected());
  }
}

TEST(ConnectionTest, MessagesTravelCompressedEndToEnd) {
  {
    SLocalPair pair;
    // The pump does nothing because a local Send already puts the packet in the peer's queue.
    RoundTrip(*pair.client, *pair.server, [] {});
  }
  SStreamPair s;
  size_t wire = 0;
  RoundTrip(*s.a, *s.b, [&] {
    // Counted before the pump, which empties the outgoing stream.
    wire += s.linkA->GetOutgoingWaiting();
    s.Pump();
  });
  EXPECT_GT(wire, 0u);
}

TEST(ConnectionTest, AMessageThatCannotBeExpandedEndsTheConnection) {
  SStreamPair s;
  CLzCompressor send, receive;
  CMemorySave m;
  m.WriteString("a message that the receiver will never see whole");
  ASSERT_TRUE(s.a->SendCompressed(m, send));
  s.Pump();
  // Cut the frame's payload short but keep the framing whole.
  CPacket got;
  ASSERT_TRUE(s.b->Receive(got));
  // The first six payload bytes travel back in a correctly framed message, so the framing accepts
  // it and the failure comes from the expansion.
  CPacket cut = PacketOf(Bytes(got.GetBuffer(), got.GetBuffer() + 6));
  ASSERT_TRUE(s.b->Send(cut));
  s.Pump();
  CMemorySave out;
  EXPECT_EQ(s.a->ReceiveCompressed(out, receive), 0);
  EXPECT_FALSE(s.a->IsConnected());

  // A compressed message too big for one frame is refused and ends the connection.
  SStreamPair t;
  CMemorySave big;
  std::mt19937 rng(2);
  // Random bytes hardly compress, so 40000 of them stay above the 32764 that fit in a frame.
  for (int i = 0; i < 40000; ++i) big.Write<uint8_t>(uint8_t(rng()));
  EXPECT_FALSE(t.a->SendCompressed(big, send));
  EXPECT_FALSE(t.a->IsConnected());
}

}  // namespace
