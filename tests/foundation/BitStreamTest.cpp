/*
 * Drives a stream that mixes single bits with whole bytes over memory, fixed-size and file
 * streams, and checks a text scrambler that undoes itself when applied twice. Bits fill a byte
 * from its lowest bit up, and whole bytes written meanwhile go behind that byte. The writing tests
 * flush the bits before cutting the stream at its cursor. The reading side has to repeat the
 * writer's order of bit and byte calls, since nothing in the data tells the two kinds apart.
 */
#include "foundation/BitStream.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/ScrambledBuffer.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"

namespace {

std::vector<uint8_t> Data(CMemoryStream& s) { return std::vector<uint8_t>(s.GetData(), s.GetData() + s.GetSize()); }

}  // namespace

// Nine bits with bytes between them: two bit bytes, the second where the ninth
// bit was written.
TEST(BitStreamTest, BitBytesStandWhereTheirFirstBitWasWritten) {
  CMemoryStream s;
  CBitStream bits;
  bits.AttachMemory(s, 16);
  bits.WriteBit(true);
  bits.WriteByte(0xAA);
  // Zeros for bits 1 to 6 and a one for bit 7 complete the first bit byte: 0x01 | 0x80 = 0x81.
  for (int i = 1; i < 8; ++i) bits.WriteBit(i == 7);
  bits.WriteByte(0xBB);
  bits.WriteBit(true);
  bits.WriteString("hi");
  bits.FlushBits();
  s.SetEndAtCursor();
  EXPECT_EQ(Data(s), (std::vector<uint8_t>{0x81, 0xAA, 0xBB, 0x01, 'h', 'i', 0}));
  EXPECT_TRUE(s.GetFlags() & CDataStream::kDirty);

  s.Seek(0);
  CBitStream in;
  in.AttachBuffered(s, 0);
  EXPECT_TRUE(in.ReadBit());
  EXPECT_EQ(in.ReadByte(), 0xAA);
  // The seven bits left of 0x81 arrive lowest first, so the result is 0x81 >> 1 = 0x40.
  EXPECT_EQ(in.ReadBits(7), 0x40u);
  EXPECT_EQ(in.ReadByte(), 0xBB);
  EXPECT_TRUE(in.ReadBit());
  EXPECT_EQ(in.ReadByte(), 'h');
  in.FlushBits();
  // The flush leaves the stream right behind the five bytes taken (0x81, 0xAA, 0xBB, 0x01, 'h'),
  // not at the end of the data.
  EXPECT_EQ(s.GetPosition(), 5u);
}

TEST(BitStreamTest, GrowsAMemoryStreamAndRoundTripsRandomCodes) {
  std::mt19937 rng(3);
  std::vector<std::pair<uint32_t, int>> codes;
  CMemoryStream s;
  s.Write<uint32_t>(0xDEADBEEF);  // bits start after existing data
  CBitStream bits;
  bits.AttachMemory(s, 4);
  for (int i = 0; i < 5000; ++i) {
    int count = static_cast<int>(rng() % 13);
    // The mask keeps the value inside its bit count so that it can read back equal: count 3 gives
    // mask 7, and count 0 forces value 0.
    uint32_t value = rng() & ((1u << count) - 1);
    codes.emplace_back(value, count);
    bits.WriteBits(value, count);
    if (i % 7 == 0) bits.WriteByte(static_cast<uint8_t>(i));
  }
  bits.FlushBits();
  s.SetEndAtCursor();

  s.Seek(0);
  EXPECT_EQ(s.Read<uint32_t>(), 0xDEADBEEF);
  CBitStream in;
  in.AttachBuffered(s, 0);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(in.ReadBits(codes[i].second), codes[i].first) << i;
    if (i % 7 == 0) ASSERT_EQ(in.ReadByte(), static_cast<uint8_t>(i));
  }
}

TEST(BitStreamTest, ReadingPastTheDataThrows) {
  uint8_t bytes[2] = {0x01, 0x42};
  CFixedMemStream s(bytes, 2);
  CBitStream in;
  in.AttachBuffered(s, 0);
  EXPECT_TRUE(in.ReadBit());
  EXPECT_EQ(in.ReadByte(), 0x42);
  uint8_t out[3] = {9, 9, 9};
  EXPECT_THROW(in.ReadBytes(out, 3), SFileIOError);
  // The failed read has already overwritten the 9 in the caller's buffer, so its contents can't be
  // relied on after the exception.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(s.GetPosition(), 2u);
  EXPECT_THROW(in.ReadBit(), SFileIOError);
}

TEST(BitStreamTest, WritesThroughAFileWindow) {
  plat::TempFolder folder("bits");
  std::string path = folder / "bits.bin";
  {
    CFileStream f;
    f.Open(path, "w+b");
    f.Write<uint8_t>(7);
    CBitStream bits;
    bits.AttachBuffered(f, 3000);
    for (int i = 0; i < 2000; ++i) bits.WriteByte(static_cast<uint8_t>(i));
    bits.WriteBit(true);
    bits.FlushBits();
    f.SetEndAtCursor();
    f.Close();
  }
  std::vector<uint8_t> file;
  ASSERT_TRUE(plat::ReadWholeFile(path, file));
  // One byte from before the bits, 2000 whole bytes and one bit byte.
  ASSERT_EQ(file.size(), 2002u);
  EXPECT_EQ(file[0], 7);
  EXPECT_EQ(file[2000], static_cast<uint8_t>(1999));
  EXPECT_EQ(file[2001], 1);
}

TEST(ScrambledBufferTest, RoundTripAndEdges) {
  for (const std::string& text : std::vector<std::string>{"", "a", "Hello, world", std::string(1000, 'z')}) {
    std::vector<uint8_t> bytes = CScrambledBuffer::Scramble(0x12345678, text);
    // The text starts at byte 4, and one more byte follows it: "a" takes 4 + 1 + 1 = 6 bytes.
    ASSERT_EQ(bytes.size(), text.size() + 5);
    if (!text.empty()) EXPECT_NE(0, std::memcmp(&bytes[4], text.data(), text.size()));
    CString back;
    CScrambledBuffer::ReadString(bytes, back);
    EXPECT_EQ(back, text);
  }
  // The same routine both ways.
  std::vector<uint8_t> bytes = {1, 2, 3, 4, 'a', 'b', 'c'};
  std::vector<uint8_t> copy = bytes;
  CScrambledBuffer::Apply(copy.data(), copy.size());
  CScrambledBuffer::Apply(copy.data(), copy.size());
  EXPECT_EQ(copy, bytes);
  // Seed 0: the first state is the increment, whose top byte is 0x3C.
  std::vector<uint8_t> zero = {0, 0, 0, 0, 0};
  CScrambledBuffer::Apply(zero.data(), zero.size());
  EXPECT_EQ(zero[4], 0x3C);

  CString text = "old";
  // Input with no text after its first four bytes, or shorter than that, must clear the old string
  // rather than leave it.
  CScrambledBuffer::ReadString(std::vector<uint8_t>{1, 2, 3, 4}, text);
  EXPECT_EQ(text, "");
  CScrambledBuffer::ReadString(std::vector<uint8_t>{1, 2}, text);
  EXPECT_EQ(text, "");
}
