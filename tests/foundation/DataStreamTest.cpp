/*
 * Checks the growing memory stream, the stream over a caller's array, the windowed file stream and
 * the guard that turns stream errors into a result. Reads and writes share one position, so the
 * tests seek back before reading what they wrote. A read beyond the data first hands over what is
 * left and then throws SFileIOError, which ErrorText turns into a string to compare. The file
 * tests work in a temporary folder on a known byte pattern.
 */
#include "foundation/DataStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "foundation/StreamGuard.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"

namespace {

// Gives the message of an SFileIOError thrown by f, or an empty string when f returns normally. An
// exception of another type passes through and fails the test.
CString ErrorText(const std::function<void()>& f) {
  try {
    f();
  } catch (const SFileIOError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(MemoryStreamTest, GrowsOnOverflowAndReadsBack) {
  CMemoryStream s;
  EXPECT_EQ(s.GetCapacity(), 32u);
  EXPECT_EQ(s.GetFlags(), 6u);
  std::vector<uint8_t> hundred(100, 7);
  s.Write(hundred.data(), 100);
  EXPECT_EQ(s.GetCapacity(), 264u);  // 2 * 100 + 64
  EXPECT_EQ(s.GetSize(), 100u);
  s.Write<int32_t>(-5);
  s.Write<float>(2.5f);
  s.Seek(100);
  EXPECT_EQ(s.Read<int32_t>(), -5);
  EXPECT_EQ(s.Read<float>(), 2.5f);
  EXPECT_EQ(s.GetSize(), 108u);

  // The copy takes over the position as well as the bytes, so it stands at the end and must go
  // back to 0 before it can read.
  CMemoryStream copy(s);
  EXPECT_EQ(copy.GetPosition(), 108u);
  copy.Seek(0);
  EXPECT_EQ(copy.Read<uint8_t>(), 7);
}

TEST(MemoryStreamTest, ReadOverflowZeroFillsAndThrows) {
  CMemoryStream s;
  s.Write<uint32_t>(0x04030201);
  s.Seek(0);
  uint8_t buf[10];
  std::memset(buf, 0xEE, sizeof(buf));
  s.Seek(1);
  EXPECT_EQ(ErrorText([&] { s.Read(buf, 10); }), "read overflow");
  // The stored bytes are 1, 2, 3, 4, low byte first. From position 1 three are left, so 2, 3, 4
  // arrive, the rest of the request is zeroed and the position stops at the end, 4.
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 5), (std::vector<uint8_t>{2, 3, 4, 0, 0}));
  EXPECT_EQ(s.GetPosition(), 4u);
  // Reading straight after writing, without a seek, keeps what was written.
  CMemoryStream w;
  w.Write<uint32_t>(9);
  EXPECT_EQ(ErrorText([&] { w.Read<uint8_t>(); }), "read overflow");
  EXPECT_EQ(w.GetSize(), 4u);
}

TEST(MemoryStreamTest, SeekPastTheBufferReservesAndResetPreparesFill) {
  CMemoryStream s;
  // Seeking past the 32 bytes grows the buffer by the same rule as a write, 2 * 100 + 64 = 264.
  // The skipped bytes must later read as zeros.
  s.Seek(100);
  EXPECT_EQ(s.GetCapacity(), 264u);
  s.Write<uint8_t>(1);
  s.Seek(0);
  std::vector<uint8_t> all(101);
  s.Read(all.data(), 101);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(all[i], 0) << i;

  // Reset sets the size at once and allocates 64 bytes more, 10 + 64 = 74. With the position at 0,
  // the buffer can be filled through GetData and read without a seek.
  s.Reset(10);
  EXPECT_EQ(s.GetCapacity(), 74u);
  EXPECT_EQ(s.GetSize(), 10u);
  EXPECT_EQ(s.GetPosition(), 0u);
  std::memcpy(s.GetData(), "0123456789", 10);
  uint8_t got[10];
  s.Read(got, 10);
  EXPECT_EQ(got[9], '9');
}

TEST(MemoryStreamTest, LargeBuffersUseTheLargeAllocationAndAreFreedThere) {
  size_t before = CMemoryStream::GetLargeAllocationCount();
  {
    CMemoryStream s;
    s.Reset(3 * 1024 * 1024);
    EXPECT_EQ(CMemoryStream::GetLargeAllocationCount(), before + 1);
    s.Reset(100);
    EXPECT_EQ(CMemoryStream::GetLargeAllocationCount(), before);
    s.Reset(3 * 1024 * 1024);
  }
  EXPECT_EQ(CMemoryStream::GetLargeAllocationCount(), before);
}

TEST(MemoryStreamTest, FailedAllocationWritesTheErrorFile) {
  plat::TempFolder folder("alloc");
  // error.txt is a relative name, so the work path must point at the temporary folder until the
  // file has been read back.
  plat::SetWorkPath(folder.GetPath());
  plat::WriteWholeFile("error.txt", "old text\n", 9);
  EXPECT_EQ(CMemoryStream::Allocate(size_t{0x80000000}), nullptr);
  std::string text;
  plat::ReadWholeFile("error.txt", text);
  plat::SetWorkPath("");
  EXPECT_EQ(text, "ERROR!: can't alloc 2147483648 bytes");
}

TEST(MemoryStreamTest, Blocks) {
  // A doubled length of 254 still fits one byte and 256 does not, so 128 is the first length with
  // a 4-byte prefix.
  struct Case {
    size_t n;
    size_t prefix;
  } cases[] = {{0, 1}, {127, 1}, {128, 4}, {1000, 4}};
  for (const Case& c : cases) {
    CMemoryStream s;
    std::string text(c.n, 'q');
    s.WriteBlock(text);
    EXPECT_EQ(s.GetSize(), c.prefix + c.n);
    s.Seek(0);
    CString back;
    s.ReadBlock(back);
    EXPECT_EQ(back, text);
  }
  // A length the data cannot hold is refused before anything is taken.
  CMemoryStream s;
  // An odd prefix is the 4-byte form, here announcing 1000000 bytes with only one following. The
  // refusal clears the text and leaves the position at the end, 4 + 1 = 5.
  s.Write<uint32_t>(2 * 1000000 + 1);
  s.Write<uint8_t>(1);
  s.Seek(0);
  CString text = "x";
  EXPECT_EQ(ErrorText([&] { s.ReadBlock(text); }), "read overflow");
  EXPECT_EQ(text, "");
  EXPECT_EQ(s.GetPosition(), 5u);
}

TEST(FixedMemStreamTest, ViewReadsAndNeverGrows) {
  uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  CFixedMemStream s(bytes, sizeof(bytes));
  EXPECT_EQ(s.Read<uint16_t>(), 0x0201);
  s.Seek(4);
  // The stream works on the caller's array itself, so this write shows in bytes[5]. It also brings
  // the position to the end, 6, where nothing more fits.
  s.Write<uint16_t>(0x0909);
  EXPECT_EQ(bytes[5], 9);
  s.Write<uint8_t>(1);  // past the view: dropped
  EXPECT_EQ(s.GetCapacity(), 6u);
  s.Seek(1000);
  EXPECT_EQ(ErrorText([&] { s.Read<uint8_t>(); }), "read overflow");
  s.Seek(0);
  EXPECT_EQ(s.Read<uint8_t>(), 1);
}

class FileStreamTest : public ::testing::Test {
 protected:
  void MakeFile(size_t n) {
    m_Bytes.resize(n);
    // Byte i is (31 * i + 7) modulo 256: 7, 38, 69 and so on. A read from a wrong offset is
    // noticed unless it is off by a multiple of 256.
    for (size_t i = 0; i < n; ++i) m_Bytes[i] = static_cast<uint8_t>(i * 31 + 7);
    ASSERT_TRUE(plat::WriteWholeFile(m_Path, m_Bytes.data(), n));
  }
  plat::TempFolder m_Folder{"filestream"};
  std::string m_Path = m_Folder / "data.bin";
  std::vector<uint8_t> m_Bytes;
};

TEST_F(FileStreamTest, OpenFailureNamesThePath) {
  CFileStream f;
  std::string missing = m_Folder / "none.bin";
  EXPECT_EQ(ErrorText([&] { f.Open(missing, "rb"); }), "error opening file " + missing);
}

TEST_F(FileStreamTest, SeekInsideWindowMovesOnlyTheCursor) {
  MakeFile(5000);
  CFileStream f;
  f.Open(m_Path, "rb");
  EXPECT_EQ(f.GetSize(), 5000u);
  EXPECT_EQ(f.GetWindowBase(), 0u);
  f.Seek(1000);
  EXPECT_EQ(f.GetWindowBase(), 0u);
  EXPECT_EQ(f.Read<uint8_t>(), m_Bytes[1000]);
  f.Seek(3000);
  EXPECT_EQ(f.GetWindowBase(), 3000u);
  EXPECT_EQ(f.Read<uint8_t>(), m_Bytes[3000]);
  f.Seek(3500);
  EXPECT_EQ(f.GetWindowBase(), 3000u);
  // A read across the window's end moves it.
  f.Seek(4020);
  // The window from 3000 ends before 4028, so bytes 4020 to 4027 do not all fit in it.
  uint8_t buf[8];
  f.Read(buf, 8);
  EXPECT_EQ(f.GetWindowBase(), 4020u);
  EXPECT_EQ(0, std::memcmp(buf, &m_Bytes[4020], 8));
}

TEST_F(FileStreamTest, RandomReadsMatchTheFile) {
  MakeFile(20000);
  CFileStream f;
  f.Open(m_Path, "rb");
  // The fixed seed repeats the same reads in each run. Lengths go from 1 to 3000 and the offset
  // stays below size minus length, so no read passes the end.
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    size_t n = rng() % 3000 + 1;
    size_t at = rng() % (m_Bytes.size() - n);
    f.Seek(at);
    std::vector<uint8_t> got(n);
    f.Read(got.data(), n);
    ASSERT_EQ(0, std::memcmp(got.data(), &m_Bytes[at], n)) << at << " " << n;
    ASSERT_EQ(f.GetPosition(), at + n);
  }
}

TEST_F(FileStreamTest, ReadPastTheEndGivesTheRestThenZeros) {
  MakeFile(3000);
  CFileStream f;
  f.Open(m_Path, "rb");
  f.Seek(2996);
  uint8_t buf[10];
  std::memset(buf, 0xEE, sizeof(buf));
  EXPECT_EQ(ErrorText([&] { f.Read(buf, 10); }), "read overflow");
  EXPECT_EQ(0, std::memcmp(buf, &m_Bytes[2996], 4));
  for (int i = 4; i < 10; ++i) EXPECT_EQ(buf[i], 0);
  EXPECT_EQ(f.GetPosition(), 3000u);
}

TEST_F(FileStreamTest, WritesReachTheFileIncludingBeforeASeekBack) {
  {
    CFileStream f;
    f.Open(m_Path, "w+b");
    EXPECT_EQ(f.GetSize(), 0u);
    for (int i = 0; i < 100; ++i) f.Write<int32_t>(i);
    // Offset 8 holds the third number, 2, which becomes -1 while its neighbours stay. The later
    // seek to 400 returns to the end of the 100 numbers, so the size comes to 400 + 5000 + 1.
    f.Seek(8);  // back inside the window
    f.Write<int32_t>(-1);
    std::vector<uint8_t> big(5000, 0xAB);
    f.Seek(400);
    f.Write(big.data(), big.size());  // larger than the window: straight to the file
    f.Write<uint8_t>(0x5A);
    EXPECT_EQ(f.GetSize(), 5401u);
    f.Close();
  }
  std::vector<uint8_t> file;
  ASSERT_TRUE(plat::ReadWholeFile(m_Path, file));
  ASSERT_EQ(file.size(), 5401u);
  int32_t v;
  std::memcpy(&v, &file[4], 4);
  EXPECT_EQ(v, 1);
  std::memcpy(&v, &file[8], 4);
  EXPECT_EQ(v, -1);
  std::memcpy(&v, &file[396], 4);
  EXPECT_EQ(v, 99);
  EXPECT_EQ(file[400], 0xAB);
  EXPECT_EQ(file[5399], 0xAB);
  EXPECT_EQ(file[5400], 0x5A);

  // Read back through a stream, with a read larger than the window.
  CFileStream r;
  r.Open(m_Path, "r+b");
  r.Seek(396);
  EXPECT_EQ(r.Read<int32_t>(), 99);
  std::vector<uint8_t> got(5000);
  r.Read(got.data(), got.size());
  EXPECT_EQ(got[4999], 0xAB);
  EXPECT_EQ(r.Read<uint8_t>(), 0x5A);
}

TEST_F(FileStreamTest, SeekPastTheEndAndWriteLeavesZeros) {
  CFileStream f;
  f.Open(m_Path, "w+b");
  f.Write<uint8_t>(1);
  f.Seek(3000);
  f.Write<uint8_t>(2);
  f.Close();
  std::vector<uint8_t> file;
  ASSERT_TRUE(plat::ReadWholeFile(m_Path, file));
  ASSERT_EQ(file.size(), 3001u);
  EXPECT_EQ(file[0], 1);
  for (size_t i = 1; i < 3000; ++i) ASSERT_EQ(file[i], 0) << i;
  EXPECT_EQ(file[3000], 2);
}

TEST_F(FileStreamTest, GuardTurnsStreamErrorsIntoFailedLoads) {
  MakeFile(3);
  EXPECT_EQ(GuardStreamErrors([&] {
              CFileStream f;
              f.Open(m_Path, "rb");
              return f.Read<int32_t>() == 0 ? 5 : 6;
            }),
            0);
  EXPECT_EQ(GuardStreamErrors([&] {
              CFileStream f;
              f.Open(m_Path, "rb");
              return f.Read<uint8_t>() == m_Bytes[0] ? 5 : 6;
            }),
            5);
  // A callable without a result yields 0 when a stream error is thrown and 1 when it completes.
  EXPECT_EQ(GuardStreamErrors([&] { CFileStream().Open(m_Folder / "none", "rb"); }), 0);
  EXPECT_EQ(GuardStreamErrors([] {}), 1);
}
