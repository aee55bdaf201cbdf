/*
 * Exercises CMemorySave, a growing byte buffer with a single position shared by reads and writes,
 * along with CPacket. Bits are collected in bytes of their own between the data, and whole streams
 * can be nested as length-prefixed blocks. FromBytes and Bytes turn byte lists into streams and
 * back, so most tests compare exact contents. The last test runs random writes, reads and seeks
 * against a plain vector that must stay in step.
 */
#include "foundation/MemorySave.h"
#include "tests/foundation/StreamTestUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/Packet.h"

TEST(MemorySaveTest, FreshStreamClaimsNewestVersion) {
  CMemorySave s;
  EXPECT_EQ(s.version, 2000000000);
  EXPECT_EQ(s.ok, 1);
  EXPECT_EQ(s.GetBuffer(), nullptr);
  EXPECT_EQ(s.GetSize(), 0u);
}

TEST(MemorySaveTest, TypedFieldsAreLittleEndian) {
  CMemorySave s;
  s.Write<int32_t>(0x11223344);
  s.Write<uint16_t>(0xA1B2);
  s.Write<float>(1.0f);
  s.Write<uint8_t>(7);
  // Fields follow each other without padding: 4 + 2 + 4 + 1 = 11 bytes. 1.0f is 0x3F800000, stored
  // as 00 00 80 3F.
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11, 0xB2, 0xA1, 0, 0, 0x80, 0x3F, 7}));
  s.Seek(0);
  EXPECT_EQ(s.Read<int32_t>(), 0x11223344);
  EXPECT_EQ(s.Read<uint16_t>(), 0xA1B2);
  EXPECT_EQ(s.Read<float>(), 1.0f);
  EXPECT_EQ(s.Read<uint8_t>(), 7);
  EXPECT_EQ(s.ok, 1);
}

TEST(MemorySaveTest, ShortReadZeroFillsAndClearsOk) {
  CMemorySave s = FromBytes({1, 2, 3, 4, 5, 6});
  s.Seek(4);
  uint8_t buf[4] = {9, 9, 9, 9};
  // Two of the four bytes asked for exist. The rest of the buffer is cleared, so a caller that
  // ignores the result sees zeros, not old contents.
  EXPECT_EQ(s.Read(buf, 4), 2u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{5, 6, 0, 0}));
  EXPECT_EQ(s.ok, 0);
  // Already at the end: nothing read, still zero-filled.
  buf[0] = 9;
  EXPECT_EQ(s.Read(buf, 1), 0u);
  EXPECT_EQ(buf[0], 0);
  // Beyond the end.
  s.Seek(100);
  int32_t v = 5;
  EXPECT_FALSE(s.Read(v));
  EXPECT_EQ(v, 0);
  s.Clear();
  // Clear brings ok back to 1 after the failed reads above.
  EXPECT_EQ(s.ok, 1);
}

TEST(MemorySaveTest, WriteGrowthDoublesAndFarSeekGrowsEnoughWithZeroGap) {
  CMemorySave s;
  uint8_t b[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  s.Write(b, 10);
  EXPECT_EQ(s.GetCapacity(), 20u);  // (0 + 10) * 2
  s.Write(b, 11);
  EXPECT_EQ(s.GetCapacity(), 62u);  // (20 + 11) * 2
  s.Seek(1000);
  s.Write(b, 3);
  // Here doubling alone is not enough: (62 + 3) * 2 = 130, while the write ends at 1003. The
  // growth has to count from the position.
  EXPECT_GE(s.GetCapacity(), 1003u);
  EXPECT_EQ(s.GetSize(), 1003u);
  auto bytes = Bytes(s);
  for (uint32_t i = 21; i < 1000; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[1000], 1);
}

TEST(MemorySaveTest, SeekBeyondSizeInsideCapacityZeroFillsGap) {
  CMemorySave s;
  // A value other than 0, so that old bytes left in the gap would show.
  std::vector<uint8_t> junk(64, 0xEE);
  s.Write(junk.data(), 64);
  s.SetSize(4);  // keeps the buffer, with old bytes above the size
  s.Seek(10);
  s.Write<uint8_t>(1);
  auto bytes = Bytes(s);
  ASSERT_EQ(bytes.size(), 11u);
  for (int i = 4; i < 10; ++i) EXPECT_EQ(bytes[i], 0) << i;
}

TEST(MemorySaveTest, SetSizeAndReset) {
  CMemorySave s = FromBytes({1, 2, 3});
  s.SetSize(100);
  // Growing through SetSize leaves room for half as much again plus 16 bytes, and clears what lies
  // past the old contents.
  EXPECT_EQ(s.GetCapacity(), 100u + 50u + 16u);
  EXPECT_EQ(s.GetSize(), 100u);
  EXPECT_EQ(s.GetPosition(), 0u);
  auto bytes = Bytes(s);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[50], 0);
  s.SetSize(2);
  EXPECT_EQ(s.GetCapacity(), 166u);
  EXPECT_EQ(s.GetSize(), 2u);

  CMemorySave r;
  // Reset allocates exactly what is asked, and a smaller size later keeps the larger buffer.
  r.Reset(40);
  EXPECT_EQ(r.GetCapacity(), 40u);
  EXPECT_EQ(r.GetSize(), 40u);
  r.Reset(10);
  EXPECT_EQ(r.GetCapacity(), 40u);
  EXPECT_EQ(r.GetSize(), 10u);
}

// Bits go lowest first into a byte that stands where the first of them was
// written, before the data written after it.
TEST(MemorySaveTest, BitBytesInterleaveWithData) {
  CMemorySave s;
  s.WriteBit(true);
  s.Write<uint8_t>(0xAA);
  s.WriteBit(false);
  s.WriteBit(true);
  s.Write<uint8_t>(0xBB);
  for (int i = 0; i < 5; ++i) s.WriteBit(i % 2 == 0);  // bits 3..7: 1 0 1 0 1
  s.WriteBit(true);                                    // ninth bit: a new bit byte
  s.Write<uint8_t>(0xCC);
  // Stores the second bit byte, which has only one bit so far. Until then the buffer holds a
  // placeholder in its place.
  s.FlushBits();
  // first bit byte: bits 0,2,3,5,7 set = 0xAD
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0xAD, 0xAA, 0xBB, 0x01, 0xCC}));

  // Reads must come in the same order as the writes, because a bit byte is fetched at the moment
  // its first bit is asked for.
  s.Seek(0);
  EXPECT_TRUE(s.ReadBit());
  EXPECT_EQ(s.Read<uint8_t>(), 0xAA);
  EXPECT_FALSE(s.ReadBit());
  EXPECT_TRUE(s.ReadBit());
  EXPECT_EQ(s.Read<uint8_t>(), 0xBB);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.ReadBit(), i % 2 == 0);
  EXPECT_TRUE(s.ReadBit());
  EXPECT_EQ(s.Read<uint8_t>(), 0xCC);
}

TEST(MemorySaveTest, SeekStoresOpenBitByte) {
  CMemorySave s;
  s.WriteBit(true);
  s.WriteBit(true);
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0}));  // still only in the field
  s.Seek(0);
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{3}));
}

TEST(MemorySaveTest, CopyIsFreshWithBytesAtPositionZero) {
  CMemorySave s;
  s.Write<int32_t>(42);
  s.WriteBit(true);
  s.version = 77;
  s.ok = 0;
  // The copy takes the bytes, including the bit still open in the source, but not version, ok or
  // position.
  CMemorySave c(s);
  EXPECT_EQ(c.version, 2000000000);
  EXPECT_EQ(c.ok, 1);
  EXPECT_EQ(c.GetPosition(), 0u);
  EXPECT_EQ(c.GetSize(), 5u);
  EXPECT_EQ(c.Read<int32_t>(), 42);
  EXPECT_TRUE(c.ReadBit());
  // The source is untouched.
  EXPECT_EQ(s.GetPosition(), 5u);
  EXPECT_EQ(s.version, 77);
}

TEST(MemorySaveTest, CopyFromReplacesContentAndRewinds) {
  CMemorySave target;
  target.WriteBit(true);  // an open bit byte of the old content must not leak in
  CMemorySave source = FromBytes({5, 6, 7});
  // The whole content is copied, wherever the source's position stands.
  source.Seek(2);
  target.CopyFrom(source);
  EXPECT_EQ(Bytes(target), (std::vector<uint8_t>{5, 6, 7}));
  EXPECT_EQ(target.GetPosition(), 0u);
  CPacket p;
  p.CopyFrom(source);
  EXPECT_EQ(Bytes(p), (std::vector<uint8_t>{5, 6, 7}));
}

TEST(MemorySaveTest, PacketsMoveWithTheirState) {
  std::vector<CPacket> packets;
  for (int i = 0; i < 20; ++i) {
    CPacket p;
    p.Write<int32_t>(i);
    // Growing the vector relocates packets stored earlier, so their buffers must survive repeated
    // moves.
    packets.push_back(std::move(p));
  }
  for (int i = 0; i < 20; ++i) {
    packets[i].Seek(0);
    EXPECT_EQ(packets[i].Read<int32_t>(), i);
  }
}

// Memory block framing at each prefix boundary.
TEST(MemorySaveTest, BlockFraming) {
  // Lengths below 128 take one byte holding n * 2; longer ones take four bytes holding n * 2 + 1,
  // low byte first. The lowest bit tells the reader which form it has: 127 gives 254, and 100000
  // gives 200001, or 0x00030D41.
  struct Case {
    uint32_t n;
    std::vector<uint8_t> prefix;
  } cases[] = {
      {0, {0}},
      {127, {254}},
      {128, {1, 1, 0, 0}},  // 257
      {100000, {0x41, 0x0D, 0x03, 0x00}},
  };
  for (const Case& c : cases) {
    CMemorySave source;
    std::vector<uint8_t> body(c.n);
    for (uint32_t i = 0; i < c.n; ++i) body[i] = static_cast<uint8_t>(i * 7);
    if (c.n) source.Write(body.data(), c.n);
    CMemorySave out;
    out.WriteLengthPrefixed(source);
    auto bytes = Bytes(out);
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.n) << c.n;
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.prefix.size()), c.prefix) << c.n;
    out.Seek(0);
    CMemorySave back;
    // Cleared beforehand to show that a successful ReadBlock sets it again.
    back.ok = 0;
    ASSERT_EQ(out.ReadBlock(back), 1) << c.n;
    EXPECT_EQ(back.ok, 1);
    EXPECT_EQ(back.GetPosition(), 0u);
    EXPECT_EQ(Bytes(back), body);
  }
}

TEST(MemorySaveTest, BlockReadRefusesOversizedAndShortBlocks) {
  // 100001 announced: refused after the prefix alone.
  CMemorySave big;
  // One more than the largest length accepted. The body really follows, so only the limit can
  // cause the refusal.
  big.Write<uint32_t>(100001u * 2 + 1);
  std::vector<uint8_t> body(100001);
  big.Write(body.data(), 100001);
  big.Seek(0);
  CMemorySave target;
  EXPECT_EQ(big.ReadBlock(target), 0);
  EXPECT_EQ(big.GetPosition(), 4u);
  EXPECT_EQ(target.GetSize(), 0u);

  // Announces 50 bytes, holds 10: refused before anything is allocated.
  CMemorySave shortBlock = FromBytes({100, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(shortBlock.ReadBlock(target), 0);
  EXPECT_EQ(target.GetCapacity(), 0u);
  EXPECT_EQ(shortBlock.ok, 0);

  // A wide prefix cut off.
  CMemorySave cut = FromBytes({1, 0});
  // The low bit of the first byte announces a four-byte prefix, but only two bytes are there.
  EXPECT_EQ(cut.ReadBlock(target), 0);
  CMemorySave empty;
  EXPECT_EQ(empty.ReadBlock(target), 0);
}

TEST(MemorySaveTest, BlockOfStreamWithOpenBitsCarriesTheBitByte) {
  CMemorySave source;
  source.WriteBit(true);
  source.Write<uint8_t>(9);
  CMemorySave out;
  out.WriteLengthPrefixed(source);
  // The open bit is stored before the length is taken: two bytes, so the prefix is 4.
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{4, 1, 9}));
}

TEST(MemorySaveTest, RandomOperationsMatchAPlainModel) {
  std::mt19937 rng(12345);
  CMemorySave s;
  std::vector<uint8_t> model;
  uint32_t pos = 0;
  for (int step = 0; step < 3000; ++step) {
    int op = rng() % 3;
    if (op == 0) {
      uint32_t n = rng() % 40;
      std::vector<uint8_t> data(n);
      for (auto& b : data) b = static_cast<uint8_t>(rng());
      s.Write(data.data(), n);
      // This also covers empty writes: with n = 0 and the position past the end, the size still
      // grows to the position.
      if (model.size() < pos + n) model.resize(pos + n, 0);
      std::copy(data.begin(), data.end(), model.begin() + pos);
      pos += n;
    } else if (op == 1) {
      uint32_t n = rng() % 40;
      std::vector<uint8_t> got(n, 0xFF);
      uint32_t r = s.Read(got.data(), n);
      // The check comes first because the unsigned subtraction would wrap when the position is
      // past the end.
      uint32_t avail = pos < model.size() ? static_cast<uint32_t>(model.size()) - pos : 0;
      ASSERT_EQ(r, std::min(n, avail));
      for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(got[i], i < r ? model[pos + i] : 0);
      pos += r;
    } else {
      // Reaches up to 49 bytes past the end, so later reads find nothing and later writes leave a
      // gap to be zero-filled.
      pos = rng() % (model.size() + 50);
      s.Seek(pos);
    }
    ASSERT_EQ(s.GetSize(), model.size());
    ASSERT_EQ(s.GetPosition(), pos);
  }
}
