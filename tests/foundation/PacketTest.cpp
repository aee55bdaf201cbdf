/*
 * Sends messages through CPacket::Compress and CPacket::Decompress and compares what arrives. The
 * sending and the receiving compressor form a pair that carries history from one message to the
 * next, so packets must be unpacked in the order in which they were packed. A broken packet gives
 * 0 and leaves the target empty.
 */
#include "foundation/Packet.h"

#include "foundation/LzCompressor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Content(CMemorySave& s) {
  const uint8_t* p = s.GetBuffer();
  return p ? std::vector<uint8_t>(p, p + s.GetSize()) : std::vector<uint8_t>();
}

TEST(PacketTest, MessagesTravelCompressedThroughOnePair) {
  CLzCompressor send, receive;
  CMemorySave source;
  source.WriteBit(true);  // an open bit byte is part of the message
  source.WriteString("hello");
  std::vector<uint8_t> plain0 = {1, 'h', 'e', 'l', 'l', 'o', 0};

  CPacket packet;
  CPacket::Compress(source, send, packet);
  EXPECT_EQ(packet.GetPosition(), 0u);
  // One byte for the bit, five letters and the terminating zero make 7.
  EXPECT_EQ(packet.GetBuffer()[0], 7);  // the plain size leads the unit
  CMemorySave target;
  target.WriteBit(true);  // stale bits of the target never reach the new content
  ASSERT_EQ(CPacket::Decompress(packet, receive, target), 1);
  EXPECT_EQ(Content(target), plain0);
  EXPECT_EQ(target.GetPosition(), 0u);

  // Later messages refer to earlier ones and still arrive.
  uint32_t plainTotal = 0, packedTotal = 0;
  for (int i = 0; i < 50; ++i) {
    CMemorySave m;
    std::string text = "update of object " + std::to_string(i % 7) + " channel 3";
    m.WriteString(text);
    CPacket p;
    CPacket::Compress(m, send, p);
    plainTotal += m.GetSize();
    packedTotal += p.GetSize();
    CMemorySave out;
    ASSERT_EQ(CPacket::Decompress(p, receive, out), 1);
    EXPECT_EQ(out.ReadCString(), text);
  }
  // The texts differ only in the digit i % 7, so with the shared history the packed total stays
  // below a third of the plain one.
  EXPECT_LT(packedTotal * 3, plainTotal);

  CMemorySave empty;
  CPacket::Compress(empty, send, packet);
  EXPECT_EQ(Content(packet), (std::vector<uint8_t>{0, 0, 0, 0}));
  ASSERT_EQ(CPacket::Decompress(packet, receive, target), 1);
  EXPECT_EQ(target.GetSize(), 0u);
}

TEST(PacketTest, BrokenPacketsAreRefused) {
  CLzCompressor send;
  CMemorySave source;
  for (int i = 0; i < 100; ++i) source.Write<int32_t>(i * i);
  CPacket packet;
  CPacket::Compress(source, send, packet);

  std::vector<uint8_t> bytes = Content(packet);
  // The cuts leave nothing, part of the leading size, and all but the last byte.
  for (size_t cut : {size_t(0), size_t(2), bytes.size() - 1}) {
    CPacket shortPacket;
    shortPacket.Write(bytes.data(), uint32_t(cut));
    // A new receiver for each cut starts with the same empty history as the sender had.
    CLzCompressor receive;
    CMemorySave target;
    target.Write<int32_t>(5);
    EXPECT_EQ(CPacket::Decompress(shortPacket, receive, target), 0) << cut;
    EXPECT_EQ(target.GetSize(), 0u);
  }
}

}  // namespace
