/*
 * Tests the stream layer from the bytes up: differences between two streams, zero-terminated
 * strings, checked headers, chunk search and the test for printable text. Streams are built in
 * memory, and a stream just written is rewound before it is read. Known byte layouts pin the
 * format, a random round trip covers the sizes between, and damaged input must end in a failure
 * result instead of a read past the data.
 */
#include "foundation/Save.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "foundation/MemorySave.h"
#include "tests/foundation/StreamTestUtil.h"

namespace {

std::vector<uint8_t> Diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  CMemorySave base = FromBytes(a), changed = FromBytes(b), out;
  out.WriteDiff(base, changed);
  return Bytes(out);
}

}  // namespace

TEST(SaveDiffTest, KnownLayouts) {
  // A difference is a run of groups: a count of equal bytes, a count of changed bytes, then the
  // changed bytes. A count fits in one byte, so 300 equal bytes become 255 with no change, then 45
  // with no change.
  EXPECT_EQ(Diff(std::vector<uint8_t>(300, 4), std::vector<uint8_t>(300, 4)), (std::vector<uint8_t>{255, 0, 45, 0}));
  // One equal, one changed to 9, then one equal and none changed.
  EXPECT_EQ(Diff({1, 2, 3}, {1, 9, 3}), (std::vector<uint8_t>{1, 1, 9, 1, 0}));
  EXPECT_EQ(Diff({1, 2, 3}, {7, 2, 3}), (std::vector<uint8_t>{0, 1, 7, 2, 0}));
  // A changed run at the end has no closing group.
  EXPECT_EQ(Diff({1, 2, 3}, {1, 2, 8}), (std::vector<uint8_t>{2, 1, 8}));
  EXPECT_EQ(Diff({}, {}), (std::vector<uint8_t>{0, 0}));
  // Sizes differ: nothing.
  EXPECT_EQ(Diff({1, 2}, {1, 2, 3}), (std::vector<uint8_t>{}));
  // 300 changed bytes split into 255 and 45.
  std::vector<uint8_t> d = Diff(std::vector<uint8_t>(300, 0), std::vector<uint8_t>(300, 1));
  // Two groups, each with two count bytes before its data. The second therefore starts at 2 + 255
  // = 257, which is where its counts are checked below.
  ASSERT_EQ(d.size(), 2u + 255u + 2u + 45u);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[1], 255);
  EXPECT_EQ(d[257], 0);
  EXPECT_EQ(d[258], 45);
}

TEST(SaveDiffTest, RoundTripOverRandomStreams) {
  // The fixed seed repeats the same streams on each run, so a failing round number can be
  // reproduced.
  std::mt19937 rng(99);
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 0 to 1199, so empty streams and runs above 255 bytes can both come up.
    size_t n = rng() % 1200;
    std::vector<uint8_t> a(n), b(n);
    int changeRate = rng() % 100;
    for (size_t i = 0; i < n; ++i) {
      a[i] = static_cast<uint8_t>(rng());
      // Adds 1 to 255 modulo 256, which can never give the old value back. For example 250 + 1 +
      // 254 = 505 is stored as 249.
      b[i] = static_cast<int>(rng() % 100) < changeRate ? static_cast<uint8_t>(a[i] + 1 + rng() % 255) : a[i];
    }
    CMemorySave base = FromBytes(a), changed = FromBytes(b), diff;
    diff.WriteDiff(base, changed);
    // Writing left the position at the end, so the difference is rewound before it is applied.
    diff.Seek(0);
    CMemorySave rebuilt;
    ASSERT_EQ(rebuilt.ApplyDiff(base, diff), 1) << round;
    ASSERT_EQ(Bytes(rebuilt), b) << round;
  }
}

TEST(SaveDiffTest, ApplyFailsOnDamagedDifference) {
  CMemorySave base = FromBytes({1, 2, 3, 4});
  // The base has four bytes, and the groups must add up to that. {1, 2, 8, 9, 1, 0} keeps one,
  // replaces two and keeps one, 1 + 2 + 1 = 4, while {2, 3, 1, 1, 1} would need five.
  struct Case {
    std::vector<uint8_t> diff;
    int result;
  } cases[] = {
      {{4, 0}, 1},
      {{1, 2, 8, 9, 1, 0}, 1},
      {{5, 0}, 0},           // equal count past the base
      {{2, 3, 1, 1, 1}, 0},  // changed count past the base
      {{1, 2, 8}, 0},        // changed bytes cut off
      {{2}, 0},              // ends before the size is reached
      {{}, 0},
  };
  for (const Case& c : cases) {
    CMemorySave diff = FromBytes(c.diff), out;
    EXPECT_EQ(out.ApplyDiff(base, diff), c.result) << c.diff.size();
  }
}

TEST(SaveStringsTest, ZeroTerminatedStrings) {
  CMemorySave s;
  s.WriteString("abcdef");
  s.WriteString("");
  s.WriteString("xy");
  s.Seek(0);
  // Filled with non-zero bytes, so the terminator must come from ReadString.
  char buf[4] = {1, 1, 1, 1};
  // Takes four bytes from the stream, "abcd", but the last place in the buffer goes to the zero,
  // so the d is lost.
  s.ReadString(buf, 4);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(s.GetPosition(), 4u);  // "ef" and the zero stay unread
  EXPECT_EQ(s.ReadCString(), "ef");
  EXPECT_EQ(s.ReadCString(), "");
  CString into = "old";
  s.ReadCStringInto(into);
  EXPECT_EQ(into, "xy");
  // At the end: empty, no hang.
  EXPECT_EQ(s.ReadCString(), "");
  char one[1] = {5};
  // Room for one byte leaves space for the terminator alone.
  s.ReadString(one, 1);
  EXPECT_EQ(one[0], 0);
}

TEST(SaveStringsTest, UnterminatedStringStopsAtTheEnd) {
  CMemorySave s = FromBytes({'h', 'i'});
  EXPECT_EQ(s.ReadCString(), "hi");
  CMemorySave t = FromBytes({'h', 'i'});
  char buf[8];
  std::memset(buf, 'x', sizeof(buf));
  t.ReadString(buf, 8);
  EXPECT_STREQ(buf, "hi");
}

TEST(SaveHeaderTest, CheckedHeader) {
  CMemorySave s;
  s.WriteHeader(258, 116);
  EXPECT_EQ(s.version, 116);
  // The tag must match and the stored version, 116, must lie between lowest and highest, both
  // included. The last case fails because 116 is below 117.
  struct Case {
    int32_t tag, highest, lowest;
    bool ok;
  } cases[] = {
      {258, 116, 66, true}, {258, 116, 116, true}, {259, 116, 66, false}, {258, 115, 66, false}, {258, 200, 117, false},
  };
  for (const Case& c : cases) {
    s.Seek(0);
    // A value the header does not hold, to show that a refused header leaves the version as it
    // was.
    s.version = 1;
    EXPECT_EQ(s.ReadCheckedHeader(c.tag, c.highest, c.lowest), c.ok);
    EXPECT_EQ(s.version, c.ok ? 116 : 1);
  }
}

namespace {

// Appends a chunk: tag, size, body. The size counts the eight header bytes too, so a body of three
// bytes stores 11 and an empty one stores 8.
void Chunk(CMemorySave& s, int32_t tag, const std::vector<uint8_t>& body) {
  s.Write<int32_t>(tag);
  s.Write<int32_t>(static_cast<int32_t>(body.size() + 8));
  if (!body.empty()) s.Write(body.data(), static_cast<uint32_t>(body.size()));
}

}  // namespace

TEST(SaveChunkTest, FindsChunkBody) {
  CMemorySave file;
  Chunk(file, 1, {1, 2});
  Chunk(file, 2, {});
  Chunk(file, 3, {7, 8, 9});
  CSaveChunk chunks(file);
  CMemorySave target;
  // Asks for chunk 3 before chunk 2, so a search must not depend on where the last one ended.
  ASSERT_TRUE(chunks.Find(3, target));
  EXPECT_EQ(Bytes(target), (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(target.GetPosition(), 0u);
  EXPECT_EQ(file.mode, 1);
  ASSERT_TRUE(chunks.Find(2, target));
  EXPECT_EQ(target.GetSize(), 0u);
  EXPECT_FALSE(chunks.Find(4, target));
  EXPECT_EQ(target.GetSize(), 0u);
}

// Damage ends the search: a size below the header, a size past the end, a cut header.
TEST(SaveChunkTest, DamagedFileEndsSearch) {
  struct Case {
    // The sizes 0, 7 and -1 are below the eight header bytes. The last one would overflow a signed
    // 32-bit sum when added to the chunk's offset of 10.
    int32_t badSize;
  } cases[] = {{0}, {7}, {-1}, {1000}, {0x7FFFFFFF}};
  for (const Case& c : cases) {
    CMemorySave file;
    Chunk(file, 1, {1, 2});
    file.Write<int32_t>(2);
    file.Write<int32_t>(c.badSize);
    file.Write<int32_t>(0);
    Chunk(file, 3, {5});
    CMemorySave target;
    EXPECT_TRUE(CSaveChunk(file).Find(1, target)) << c.badSize;
    // The target still holds the two bytes of chunk 1 here, so the size of 0 below shows that a
    // failed search empties it.
    EXPECT_FALSE(CSaveChunk(file).Find(3, target)) << c.badSize;
    EXPECT_EQ(target.GetSize(), 0u);
  }
  CMemorySave cut;
  Chunk(cut, 1, {1, 2});
  cut.Write<int32_t>(3);
  CMemorySave target;
  EXPECT_FALSE(CSaveChunk(cut).Find(3, target));
}

TEST(SaveTextTest, IsPrintableString) {
  // The length limit is the width of a field that need not hold a zero. The literal with \x80 is
  // split in two because the b after it would otherwise be read as another hex digit.
  struct Case {
    const char* text;
    int maxLength, minLength;
    bool result;
  } cases[] = {
      {"", 4, 1, false},
      {"", 4, 0, true},
      {"abcd", 4, 1, true},  // full field, no zero
      {"ab", 4, 2, true},
      {"ab", 4, 3, false},
      {"a\tb", 4, 0, false},
      {"a\x80"
       "b",
       4, 0, false},
      {"\xff", 2, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPrintableString(c.text, c.maxLength, c.minLength), c.result) << c.text;
}
