// Addresses, their texts, the local broadcast rule, the bit-packed stream and
// the platform's UDP socket on loopback. The LAN addresses here are only
// parsed, printed and compared: nothing is sent to them.
#include "net/NetAddress.h"

#include <gtest/gtest.h>

#include "net/CSSocket.h"
#include "net/LinkStream.h"

namespace {

// Knows one name and answers false for the others, so the rows with host names give the same
// result on every machine, with no real resolver asked.
bool FakeLookUp(const std::string& name, std::array<uint8_t, 4>& ip) {
  if (name != "hostile.example") return false;
  ip = {10, 9, 8, 7};
  return true;
}

TEST(NetAddressTest, TheRecordHasTheGameLayout) {
  const SNetAddress a = SNetAddress::Make({192, 168, 1, 20}, 8888);
  // The port stands high byte first: 8888 is 0x22B8, so 0x22 comes before 0xB8. The family 2 takes
  // the first two bytes low byte first, the address the next four, and the last eight stay zero.
  const std::array<uint8_t, 16> bytes{2, 0, 0x22, 0xB8, 192, 168, 1, 20, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(a.bytes, bytes);
  EXPECT_EQ(AddressToString(a), "192.168.1.20:8888");
  EXPECT_EQ(AddressToText(LoopbackAddress(5), false), "127.0.0.1:5");
}

TEST(NetAddressTest, ParsesHostAndPort) {
  SetHostLookUp(&FakeLookUp);
  struct SCase {
    const char* text;
    bool ok;
    std::array<uint8_t, 4> ip;
    uint16_t port;
  };
  // A text without a port takes the default 8888 passed to the parser. A given port must be a
  // whole number from 1 to 65535: zero, a sign, trailing letters, nothing after the colon and a
  // value too large for the type are refused. The rows that fail carry an empty ip and port, which
  // are not compared.
  const SCase cases[] = {
      {"10.0.0.5:9000", true, {10, 0, 0, 5}, 9000},
      {"10.0.0.5", true, {10, 0, 0, 5}, 8888},
      {"hostile.example:1", true, {10, 9, 8, 7}, 1},
      {"10.0.0.5:65535", true, {10, 0, 0, 5}, 65535},
      {"10.0.0.5:0", false, {}, 0},
      {"10.0.0.5:65536", false, {}, 0},
      {"10.0.0.5:-1", false, {}, 0},
      {"10.0.0.5:12x", false, {}, 0},
      {"10.0.0.5:", false, {}, 0},
      {"10.0.0.5:99999999999", false, {}, 0},
      {"unknown.example", false, {}, 0},
      {"", false, {}, 0},
  };
  for (const SCase& c : cases) {
    SNetAddress a;
    EXPECT_EQ(ParseNetAddress(c.text, 8888, a), c.ok) << c.text;
    if (c.ok) EXPECT_EQ(a, SNetAddress::Make(c.ip, c.port)) << c.text;
  }
  // The look-up is set outside this test, so it is taken back here or later tests would still
  // resolve through the fake.
  SetHostLookUp(nullptr);
}

TEST(NetAddressTest, BroadcastAddressesFollowTheAddressClass) {
  struct SCase {
    std::array<uint8_t, 4> host, broadcast;
  };
  // The first byte picks how much of the host is kept: 10 keeps one byte, 172 two and 192 three,
  // the rest becoming 255. Loopback, multicast and 0.x addresses have no broadcast form here and
  // come back unchanged.
  const SCase cases[] = {
      {{10, 1, 2, 3}, {10, 255, 255, 255}},    {{172, 16, 5, 1}, {172, 16, 255, 255}},
      {{192, 168, 1, 20}, {192, 168, 1, 255}}, {{127, 0, 1, 1}, {127, 0, 1, 1}},
      {{224, 0, 0, 1}, {224, 0, 0, 1}},        {{0, 1, 2, 3}, {0, 1, 2, 3}},
  };
  for (const SCase& c : cases) EXPECT_EQ(CCSSocket::ClassfulBroadcast(c.host).GetIp(), c.broadcast);

  const std::vector<SNetAddress> list{CCSSocket::ClassfulBroadcast({192, 168, 1, 20})};
  // The override stands only while the socket is constructed. The checks below run after it is
  // lifted, so they hold only if the socket took the list in its constructor.
  CCSSocket::OverrideBroadcastList(&list);
  CCSSocket socket;
  CCSSocket::OverrideBroadcastList(nullptr);
  EXPECT_TRUE(socket.IsLocal(SNetAddress::Make({192, 168, 1, 7}, 1)));
  EXPECT_FALSE(socket.IsLocal(SNetAddress::Make({192, 168, 2, 7}, 1)));
  EXPECT_TRUE(socket.IsLocal(LoopbackAddress(9)));
  SNetAddress b;
  // The index picks an entry of the list and the port comes from the call. With one entry, index 0
  // gives an address and index 1 ends the walk with false.
  ASSERT_TRUE(socket.GetBroadcastAddress(b, 0, 8888));
  EXPECT_EQ(AddressToString(b), "192.168.1.255:8888");
  EXPECT_FALSE(socket.GetBroadcastAddress(b, 1, 8888));
}

// A bit right after a uint16 opens a bit byte behind it; the next seven bits
// land there though bytes came between; the ninth opens a new bit byte where
// it is written.
TEST(LinkStreamTest, BitBytesStandWhereTheirFirstBitWasWritten) {
  CMemoryStream s;
  CLinkWriter w(s, 8);
  w.U16(0x1234);
  w.Bit(true);
  w.U8(0xAA);
  for (int i = 0; i < 7; ++i) w.Bit(i == 6);
  w.U8(0xBB);
  w.Bit(true);
  w.String("z");
  const size_t n = w.Close();
  const std::vector<uint8_t> bytes(s.GetData(), s.GetData() + n);
  // 0x1234 goes low byte first. The bit byte fills from its lowest bit: the first true gives 0x01,
  // six falses follow and the eighth bit adds 0x80, making 0x81. The ninth bit starts the later
  // 0x01.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x34, 0x12, 0x81, 0xAA, 0xBB, 0x01, 'z', 0}));

  // Nothing in the bytes names a field, so the reads must come in the order of the writes, bits
  // included.
  CLinkReader r(bytes.data(), bytes.size());
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_TRUE(r.Bit());
  EXPECT_EQ(r.U8(), 0xAA);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(r.Bit(), i == 6);
  EXPECT_EQ(r.U8(), 0xBB);
  EXPECT_TRUE(r.Bit());
  EXPECT_EQ(r.String(), "z");
  EXPECT_EQ(r.GetRemaining(), 0u);
  EXPECT_THROW(r.U8(), SFileIOError);

  // A string without its zero runs past the end.
  const uint8_t open[] = {'a', 'b'};
  CLinkReader unterminated(open, 2);
  EXPECT_THROW(unterminated.String(), SFileIOError);
}

TEST(LinkStreamTest, RewindingForgetsAnEntryAndItsBits) {
  CMemoryStream s;
  CLinkWriter w(s, 8);
  w.Bit(true);
  // At the mark the bit byte is open with one bit used. Rewinding must cut the two bytes of the
  // uint16 and also clear the two bits added to the older byte: the false then takes the second
  // place and the byte stays 0x01.
  const CBitStream::SMark mark = w.Mark();
  w.Bit(true);
  w.U16(7);
  w.Bit(true);
  w.Rewind(mark);
  w.Bit(false);
  w.U8(5);
  const size_t n = w.Close();
  EXPECT_EQ(std::vector<uint8_t>(s.GetData(), s.GetData() + n), (std::vector<uint8_t>{0x01, 5}));
}

TEST(UdpSocketTest, LoopbackDatagramsWholeOrReportedTooLong) {
  plat::UdpSocket a, b;
  ASSERT_TRUE(a.Open(true, 0));
  ASSERT_TRUE(b.Open(false, 0));
  EXPECT_NE(a.GetBoundPort(), 0);
  uint8_t buffer[2048];
  SNetAddress from;
  size_t n = 99;
  EXPECT_EQ(a.Receive(from, buffer, sizeof buffer, n), plat::ReceiveResult::kNone);  // never blocks

  const SNetAddress to = LoopbackAddress(a.GetBoundPort());
  // The big datagram exceeds the 2048-byte buffer, the small ones fit. The one-byte datagram sent
  // last shows that the long one is reported once and taken off the queue, without blocking what
  // follows.
  std::vector<uint8_t> small(100, 7), big(3000, 9);
  ASSERT_TRUE(b.SendTo(to, small.data(), small.size()));
  ASSERT_TRUE(b.SendTo(to, big.data(), big.size()));
  ASSERT_TRUE(b.SendTo(to, small.data(), 1));
  EXPECT_NE(b.GetBoundPort(), 0);  // bound by the first send

  plat::ReceiveResult r = plat::ReceiveResult::kNone;
  // Receive returns at once when nothing is there, so it is polled a bounded number of times. The
  // result must be set back to kNone before each such loop, or the loop would not run.
  for (int i = 0; i < 1000 && r == plat::ReceiveResult::kNone; ++i) r = a.Receive(from, buffer, sizeof buffer, n);
  ASSERT_EQ(r, plat::ReceiveResult::kDatagram);
  EXPECT_EQ(n, 100u);
  EXPECT_EQ(from.GetPort(), b.GetBoundPort());
  EXPECT_EQ(from.GetIp(), (std::array<uint8_t, 4>{127, 0, 0, 1}));
  r = plat::ReceiveResult::kNone;
  for (int i = 0; i < 1000 && r == plat::ReceiveResult::kNone; ++i) r = a.Receive(from, buffer, sizeof buffer, n);
  EXPECT_EQ(r, plat::ReceiveResult::kTooLong);
  r = plat::ReceiveResult::kNone;
  for (int i = 0; i < 1000 && r == plat::ReceiveResult::kNone; ++i) r = a.Receive(from, buffer, sizeof buffer, n);
  ASSERT_EQ(r, plat::ReceiveResult::kDatagram);
  EXPECT_EQ(n, 1u);
}

}  // namespace
