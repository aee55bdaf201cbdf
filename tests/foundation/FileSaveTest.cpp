/*
 * Checks the file-backed save stream: reads and writes at one shared position, length-prefixed
 * blocks, and copies to and from a memory stream. A short read does not throw; it shows in the
 * returned count and in ok, which Clear sets back to 1. The streams are closed before the tests
 * look at the bytes on disk.
 */
#include "foundation/FileSave.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/MemorySave.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "tests/foundation/StreamTestUtil.h"

class FileSaveTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> FileBytes() {
    std::vector<uint8_t> bytes;
    plat::ReadWholeFile(m_Path, bytes);
    return bytes;
  }
  plat::TempFolder m_Folder{"filesave"};
  std::string m_Path = m_Folder / "data.bin";
};

TEST_F(FileSaveTest, ReadWriteSeekAndShortRead) {
  CFileSave f;
  EXPECT_EQ(f.version, 2000000000);
  EXPECT_FALSE(f.Open(m_Folder / "missing.bin", CFileSave::kRead));
  EXPECT_EQ(f.ok, 0);
  ASSERT_TRUE(f.Open(m_Path, CFileSave::kCreate));
  EXPECT_EQ(f.ok, 1);
  f.Write<int32_t>(0x01020304);
  // The terminator is written too, so the size becomes 4 + 3 = 7.
  f.WriteString("ab");
  EXPECT_EQ(f.GetSize(), 7u);
  EXPECT_EQ(f.GetPosition(), 7u);
  f.Seek(0);
  EXPECT_EQ(f.Read<int32_t>(), 0x01020304);
  // Writing after reading, then reading after writing.
  f.Write<uint8_t>('x');
  f.Seek(4);
  EXPECT_EQ(f.ReadCString(), "xb");
  f.Seek(5);
  uint8_t buf[4] = {9, 9, 9, 9};
  // Two bytes are left from offset 5. Read returns 2, zeroes the rest of the request and drops ok
  // to 0.
  EXPECT_EQ(f.Read(buf, 4), 2u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 4), (std::vector<uint8_t>{'b', 0, 0, 0}));
  EXPECT_EQ(f.ok, 0);
  // Clear restores ok and rewinds, but the file keeps its contents, as the bytes compared at the
  // end show.
  f.Clear();
  EXPECT_EQ(f.ok, 1);
  EXPECT_EQ(f.GetPosition(), 0u);
  f.Close();
  EXPECT_EQ(FileBytes(), (std::vector<uint8_t>{4, 3, 2, 1, 'x', 'b', 0}));
}

TEST_F(FileSaveTest, BlockFraming) {
  // An even prefix is twice the length in 2 bytes; an odd one is twice the length plus 1 in 4
  // bytes. For 100000 that is 200001 = 0x00030D41, stored low byte first.
  struct Case {
    uint32_t n;
    std::vector<uint8_t> prefix;
  } cases[] = {
      {0, {0, 0}},
      {30000, {0x60, 0xEA}},              // 60000 in 2 bytes
      {30001, {0x63, 0xEA, 0x00, 0x00}},  // 60003 in 4 bytes
      {100000, {0x41, 0x0D, 0x03, 0x00}},
  };
  for (const Case& c : cases) {
    CMemorySave source;
    std::vector<uint8_t> body(c.n);
    for (uint32_t i = 0; i < c.n; ++i) body[i] = static_cast<uint8_t>(i * 13 + 1);
    if (c.n) source.Write(body.data(), c.n);
    {
      CFileSave f;
      ASSERT_TRUE(f.Open(m_Path, CFileSave::kCreate));
      f.WriteBlock(source);
      // The second copy shows that WriteBlock writes the whole source each time and that ReadBlock
      // stops exactly at the next prefix.
      f.WriteBlock(source);
    }
    std::vector<uint8_t> bytes = FileBytes();
    ASSERT_EQ(bytes.size(), 2 * (c.prefix.size() + c.n));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + c.prefix.size()), c.prefix);
    CFileSave f;
    ASSERT_TRUE(f.Open(m_Path, CFileSave::kRead));
    for (int k = 0; k < 2; ++k) {
      CMemorySave target;
      ASSERT_EQ(f.ReadBlock(target), 1) << c.n;
      EXPECT_EQ(target.GetPosition(), c.n);
      EXPECT_EQ(Bytes(target), body);
    }
    CMemorySave end;
    EXPECT_EQ(f.ReadBlock(end), 0);
  }
}

// A block announcing more than the file holds fails before anything is read.
TEST_F(FileSaveTest, ShortBlockFails) {
  // Prefix 20 is even and announces 10 bytes. Prefix 3 is odd and so needs four bytes, of which
  // three are there.
  struct Case {
    std::vector<uint8_t> bytes;
  } cases[] = {
      {{20, 0, 1, 2, 3}},          // 10 announced, 3 there
      {{0xFF, 0xFF, 0xFF, 0x7F}},  // about 1 GB announced
      {{1}},                       // a prefix cut off
      {{3, 0, 1}},                 // a wide prefix cut off
  };
  for (const Case& c : cases) {
    plat::WriteWholeFile(m_Path, c.bytes.data(), c.bytes.size());
    CFileSave f;
    ASSERT_TRUE(f.Open(m_Path, CFileSave::kRead));
    CMemorySave target;
    target.Write<uint8_t>(5);
    EXPECT_EQ(f.ReadBlock(target), 0);
    EXPECT_EQ(target.GetSize(), 1u);  // untouched
  }
}

TEST_F(FileSaveTest, CopyFromMemoryAndBack) {
  std::vector<uint8_t> body(3000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i);
  CMemorySave source = FromBytes(body);
  CFileSave f;
  ASSERT_TRUE(f.Open(m_Path, CFileSave::kCreate));
  f.CopyFrom(source);
  EXPECT_EQ(source.mode, 1);
  EXPECT_EQ(f.GetSize(), 3000u);
  CMemorySave back;
  back.CopyFrom(f);
  EXPECT_EQ(Bytes(back), body);
}
