/*
 * Checks the save block format from both sides: blocks from WriteSaveBlock are compared byte by
 * byte with the expected layout, and blocks assembled by hand are given to ReadSaveBlock.
 * HandBuilt is the test's own statement of how the layout changes with the version, so it must be
 * kept in step with the reader. Most tests make plain bytes with Content, wrap them, and go
 * through Read, which fixes the accepted version range. The damage tests alter such a block at
 * known offsets and expect a refusal that leaves the result empty. CHugeStream covers sizes that
 * could not be built in memory sensibly.
 */
#include "world/SaveBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/FileSave.h"
#include "foundation/LzCompressor.h"
#include "foundation/MemorySave.h"
#include "foundation/Packet.h"
#include "platform/TempFolder.h"
#include "foundation/LogChannels.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Content(uint32_t n, uint32_t seed = 1) {
  Bytes b(n);
  // The same seed yields the same bytes on every run, since unsigned arithmetic wraps in a defined
  // way. With seed 1 the first x is 1103527590; shifted by 16 that is 16838, and modulo 7 it gives
  // 3.
  uint32_t x = seed;
  for (auto& c : b) {
    x = x * 1103515245u + 12345u;
    c = static_cast<uint8_t>((x >> 16) % 7);  // compressible but not trivial
  }
  return b;
}

// Uses a fresh codec for each call, so that the result can be compared byte for byte with what the
// writer produced.
Bytes Compressed(const Bytes& plain) {
  CMemorySave source;
  // The data pointer of an empty vector may be null, so nothing is written then.
  if (!plain.empty()) source.Write(plain.data(), static_cast<uint32_t>(plain.size()));
  CLzCompressor codec;
  codec.Reset();
  CPacket packet;
  CPacket::Compress(source, codec, packet);
  return Bytes(packet.GetBuffer(), packet.GetBuffer() + packet.GetSize());
}

// Appends the lowest byte first: 0x01020304 becomes 04 03 02 01, the order that FromLittle reads
// back.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A block laid out by hand for the given version.
Bytes HandBuilt(int32_t tag, int32_t version, const Bytes& plain, int flag = 1) {
  // The tag is at offset 0 and the version at 4; the checksum follows at 8 from version 108 on,
  // and the flag at 12 from version 114 on. The body therefore starts at 8, 12 or 13.
  Bytes b;
  Put32(b, static_cast<uint32_t>(tag));
  Put32(b, static_cast<uint32_t>(version));
  // Up to version 100 the body is plain, from 101 to 113 it is compressed whatever flag says, and
  // from 114 on flag 0 selects plain.
  const bool raw = version <= 100 || (version > 113 && flag == 0);
  // The sum covers the plain bytes, not the compressed ones, so a reader can check it only after
  // decoding.
  if (version > 107) Put32(b, SaveBlockChecksum(plain.data(), static_cast<uint32_t>(plain.size())));
  if (version > 113) b.push_back(static_cast<uint8_t>(flag));
  const Bytes body = raw ? plain : Compressed(plain);
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

CMemorySave Stream(const Bytes& b) {
  CMemorySave s;
  if (!b.empty()) s.Write(b.data(), static_cast<uint32_t>(b.size()));
  // Writing leaves the position at the end, so the stream is rewound for the reader.
  s.Seek(0);
  return s;
}

Bytes Of(CMemorySave& s) { return Bytes(s.GetBuffer(), s.GetBuffer() + s.GetSize()); }

// Passes kSaveVersion as the newest version for any tag; the tests for zone states rely on the
// reader accepting more for that tag.
bool Read(const Bytes& block, CMemorySave& result, int32_t tag = kSaveTagZone) {
  CMemorySave file = Stream(block);
  return ReadSaveBlock(result, tag, kSaveVersion, kOldestSaveVersion, file);
}

}  // namespace

TEST(SaveBlockChecksumTest, WordsOnly) {
  const Bytes empty;
  EXPECT_EQ(SaveBlockChecksum(empty.data(), 0), 0u);
  const Bytes one = {1, 0, 0, 0};
  EXPECT_EQ(SaveBlockChecksum(one.data(), 4), 3u);  // x = 1, 1 * 3
  const Bytes two = {1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(SaveBlockChecksum(two.data(), 8), 3u);  // x = 3 ^ 2 = 1
  const Bytes big = {0xFF, 0xFF, 0xFF, 0xFF};
  // The product modulo 2^32 is 0xFFFFFF01.
  EXPECT_EQ(SaveBlockChecksum(big.data(), 4), 0xFFFFFFFFu * 0xFFu);  // wraps at 2^32
  // Trailing 1-3 bytes do not count.
  Bytes tail = Content(20);
  const uint32_t whole = SaveBlockChecksum(tail.data(), 20);
  for (uint8_t extra : {1, 2, 3}) {
    tail.resize(20 + extra, 0xAB);
    EXPECT_EQ(SaveBlockChecksum(tail.data(), static_cast<uint32_t>(tail.size())), whole);
  }
}

TEST(SaveBlockTest, WriterLayoutAndRoundTrip) {
  // Sizes 1, 3 and 7 end in bytes outside the checksum, so comparing the content is what covers
  // them.
  for (uint32_t n : {0u, 1u, 3u, 4u, 7u, 1000u, 200000u}) {
    SCOPED_TRACE(n);
    const Bytes plain = Content(n, n + 5);
    CMemorySave content = Stream(plain);
    CMemorySave file;
    WriteSaveBlock(file, kSaveTagScenario, kSaveVersion, content);
    const Bytes block = Of(file);
    // The header takes 4 + 4 + 4 + 1 bytes; the assertion ends the test before the fixed offsets
    // below could run past a shorter block.
    ASSERT_GE(block.size(), 13u);
    EXPECT_EQ(CSave::FromLittle<int32_t>(block.data()), kSaveTagScenario);
    EXPECT_EQ(CSave::FromLittle<int32_t>(block.data() + 4), kSaveVersion);
    EXPECT_EQ(CSave::FromLittle<uint32_t>(block.data() + 8), SaveBlockChecksum(plain.data(), n));
    EXPECT_EQ(block[12], 1);  // the codec always round-trips
    EXPECT_EQ(Bytes(block.begin() + 13, block.end()), Compressed(plain));

    CMemorySave result;
    result.Write<int32_t>(77);  // stale content goes
    ASSERT_TRUE(Read(block, result, kSaveTagScenario));
    EXPECT_EQ(Of(result), plain);
    EXPECT_EQ(result.GetPosition(), 0u);
    EXPECT_EQ(result.version, kSaveVersion);
  }
}

TEST(SaveBlockTest, ThroughAFile) {
  plat::TempFolder folder{"saveblock"};
  const Bytes plain = Content(5000);
  {
    CFileSave f;
    ASSERT_TRUE(f.Open(folder / "zone.sav", CFileSave::kCreate));
    CMemorySave content = Stream(plain);
    WriteSaveBlock(f, kSaveTagZone, kSaveVersion, content);
  }
  CFileSave f;
  ASSERT_TRUE(f.Open(folder / "zone.sav", CFileSave::kRead));
  CMemorySave result;
  ASSERT_TRUE(ReadSaveBlock(result, kSaveTagZone, kSaveVersion, kOldestSaveVersion, f));
  EXPECT_EQ(Of(result), plain);
}

// Every layout the reader accepts, built by hand, including odd lengths.
TEST(SaveBlockTest, ReadsEveryAcceptedVersion) {
  struct Case {
    int32_t version;
    int flag;
  };
  // The versions sit on both sides of each layout change: 100 and 101, 107 and 108, 113 and 114.
  // Flag 0 appears only from 114 on, where the byte exists.
  const Case cases[] = {{66, 1},  {90, 1},  {100, 1}, {101, 1}, {105, 1}, {107, 1},
                        {108, 1}, {113, 1}, {114, 1}, {114, 0}, {116, 1}, {116, 0}};
  for (const Case& c : cases) {
    for (uint32_t n : {0u, 6u, 3001u}) {
      SCOPED_TRACE(testing::Message() << "version " << c.version << " flag " << c.flag << " size " << n);
      const Bytes plain = Content(n, c.version);
      CMemorySave result;
      ASSERT_TRUE(Read(HandBuilt(kSaveTagHeroParty, c.version, plain, c.flag), result, kSaveTagHeroParty));
      EXPECT_EQ(Of(result), plain);
      EXPECT_EQ(result.version, c.version);
      EXPECT_EQ(result.GetPosition(), 0u);
      EXPECT_TRUE(result.ok);
    }
  }
}

TEST(SaveBlockTest, ZoneStatesAreReadUpToTheirOwnVersion) {
  const Bytes plain = Content(40, kZoneStateVersion);
  CMemorySave result;
  ASSERT_TRUE(Read(HandBuilt(kSaveTagZone, kZoneStateVersion, plain), result));
  EXPECT_EQ(result.version, kZoneStateVersion);
  EXPECT_EQ(Of(result), plain);
}

TEST(SaveBlockTest, RefusesWrongHeader) {
  const Bytes plain = Content(40);
  CMemorySave result;
  // In turn: a version too new even for a zone, one too new for another tag, one older than the
  // oldest, and an acceptable version under the wrong tag.
  EXPECT_FALSE(Read(HandBuilt(kSaveTagZone, 118, plain), result));
  EXPECT_FALSE(Read(HandBuilt(kSaveTagHeroParty, 117, plain), result, kSaveTagHeroParty))
      << "117 belongs to zone states only";
  EXPECT_FALSE(Read(HandBuilt(kSaveTagZone, 65, plain), result));
  EXPECT_FALSE(Read(HandBuilt(kSaveTagScenario, 116, plain), result, kSaveTagZone));
  EXPECT_EQ(result.GetSize(), 0u);

  // Refused before the body is read.
  CMemorySave file = Stream(HandBuilt(kSaveTagZone, 118, plain));
  EXPECT_FALSE(ReadSaveBlock(result, kSaveTagZone, kSaveVersion, kOldestSaveVersion, file));
  // Tag and version fill the first 8 bytes, so a larger position would mean that the reader went
  // on past them.
  EXPECT_LE(file.GetPosition(), 8u);
}

TEST(SaveBlockTest, RefusesDamage) {
  const Bytes plain = Content(3000);
  struct Case {
    const char* what;
    Bytes block;
  };
  std::vector<Case> cases;

  Bytes compressed = HandBuilt(kSaveTagZone, 116, plain, 1);
  compressed[compressed.size() / 2] ^= 0x5A;
  cases.push_back({"compressed body, checked", compressed});

  Bytes raw = HandBuilt(kSaveTagZone, 116, plain, 0);
  // The block has 13 + 3000 bytes, so index 1506 is body byte 1493, well inside the checksummed
  // words.
  raw[raw.size() / 2] ^= 0x01;
  cases.push_back({"raw body with flag 0, checked", raw});

  Bytes checksum = HandBuilt(kSaveTagZone, 110, plain);
  // Version 110 has a checksum at offset 8 but no flag, so the body stays intact and just the
  // stored sum is wrong.
  checksum[8] ^= 0x80;
  cases.push_back({"stored checksum", checksum});

  Bytes flag = HandBuilt(kSaveTagZone, 116, plain, 1);
  flag[12] = 2;
  cases.push_back({"flag byte", flag});

  Bytes whole = HandBuilt(kSaveTagZone, 116, plain, 1);
  // The three cuts end after the version, in the middle of the version, and just before the flag
  // byte.
  cases.push_back({"header only", Bytes(whole.begin(), whole.begin() + 8)});
  cases.push_back({"short header", Bytes(whole.begin(), whole.begin() + 6)});
  cases.push_back({"no flag", Bytes(whole.begin(), whole.begin() + 12)});
  cases.push_back({"truncated compressed body", Bytes(whole.begin(), whole.end() - 10)});
  // Version 105 is compressed but has no checksum, so the refusal has to come from the decoder
  // running out of input.
  Bytes old = HandBuilt(kSaveTagZone, 105, plain);
  cases.push_back({"truncated unchecked body", Bytes(old.begin(), old.end() - 10)});

  // Announced sizes far beyond what the body can hold.
  for (int32_t version : {105, 116}) {
    Bytes lie;
    Put32(lie, kSaveTagZone);
    Put32(lie, static_cast<uint32_t>(version));
    if (version > 107) Put32(lie, 0);
    if (version > 113) lie.push_back(1);
    // The compressed body begins with its plain size. The values are the largest signed number,
    // the largest unsigned one and the first size above the limit, each followed by just 16 bytes.
    for (uint32_t announced : {0x7FFFFFFFu, 0xFFFFFFFFu, kMaxSaveBlockContent + 1}) {
      Bytes b = lie;
      Put32(b, announced);
      b.insert(b.end(), 16, 0);
      cases.push_back({"oversized announce", b});
    }
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CMemorySave result;
    // Content put in beforehand shows that a refusal empties the result instead of leaving it
    // untouched.
    result.Write<int32_t>(5);
    EXPECT_FALSE(Read(c.block, result));
    EXPECT_EQ(result.GetSize(), 0u);
  }
}

// A damaged body of a version without checksum cannot be told from a good one
// unless the codec runs short; the reader takes what decodes.
TEST(SaveBlockTest, UncheckedVersionsTakeWhatDecodes) {
  const Bytes plain(64, 0);
  Bytes b = HandBuilt(kSaveTagZone, 100, plain);
  // Version 100 has an 8-byte header and a plain body, so block byte 20 is content byte 12.
  b[20] = 9;
  CMemorySave result;
  ASSERT_TRUE(Read(b, result));
  EXPECT_EQ(result.GetSize(), 64u);
  EXPECT_EQ(result.GetBuffer()[12], 9);
}

namespace {

// A stream that claims far more bytes than anyone should take in: a header
// for a raw block, then zeros without end.
class CHugeStream : public CSave {
 public:
  explicit CHugeStream(int32_t blockVersion) {
    Put32(m_Head, kSaveTagZone);
    Put32(m_Head, static_cast<uint32_t>(blockVersion));
    if (blockVersion > 107) Put32(m_Head, 0);
    if (blockVersion > 113) m_Head.push_back(0);
  }
  // Fulfils each request in full, so the reader never meets an end of data and has to stop because
  // of the claimed size. m_Read counts every byte handed out, also after a Seek, in 64 bits so
  // that it cannot wrap at 4 GiB.
  uint32_t Read(void* buffer, uint32_t n) override {
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < n; ++i, ++m_Position) out[i] = m_Position < m_Head.size() ? m_Head[m_Position] : 0;
    m_Read += n;
    return n;
  }
  void Write(const void*, uint32_t) override {}
  void Seek(uint32_t position) override { m_Position = position; }
  uint32_t GetSize() override { return 0xF0000000u; }
  uint32_t GetPosition() override { return m_Position; }
  void Clear() override {}

  uint64_t m_Read = 0;

 private:
  Bytes m_Head;
  uint32_t m_Position = 0;
};

}  // namespace

TEST(SaveBlockTest, RefusesOversizedBodyBeforeReadingIt) {
  for (int32_t version : {90, 116}) {
    SCOPED_TRACE(version);
    CHugeStream file(version);
    CMemorySave result;
    EXPECT_FALSE(ReadSaveBlock(result, kSaveTagZone, kSaveVersion, kOldestSaveVersion, file));
    // 13 bytes is the whole header of version 116, so there not one body byte may be read; version
    // 90 has a header of 8.
    EXPECT_LE(file.m_Read, 13u);
    // Zero capacity shows that no buffer was reserved for the claimed size either.
    EXPECT_EQ(result.GetCapacity(), 0u);
  }
}

TEST(SaveBlockTest, RefusalIsLoggedOnTheEventChannel) {
  CString logged;
  // The sink refers to the local string, so it must be replaced before the test returns.
  // EXPECT_FALSE below lets the test continue after a failure, so both the mask and the sink are
  // still restored.
  ConsolePrintSink previous = SetConsolePrintSink([&](const CString& text) { logged += text; });
  const int32_t mask = g_LogFilterMask;
  // All bits set lets messages of each channel through, whatever the filter was before.
  g_LogFilterMask = -1;
  CMemorySave result;
  EXPECT_FALSE(Read(HandBuilt(kSaveTagZone, 118, Content(8)), result));
  g_LogFilterMask = mask;
  SetConsolePrintSink(previous);
  EXPECT_NE(logged.find("Save block refused: wrong tag or version"), CString::npos) << logged;
}
