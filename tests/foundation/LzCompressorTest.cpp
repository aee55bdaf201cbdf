#include "foundation/LzCompressor.h"

#include "foundation/DataStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a compressed unit by hand, following the layout independently of the
// codec: a bit byte is reserved where its first bit goes, literals follow at
// the output position.
class CUnitBuilder {
 public:
  explicit CUnitBuilder(uint32_t n) { out = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}; }
  CUnitBuilder& Bits(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) {
      if (used == 8) {
        bitByte = out.size();
        out.push_back(0);
        used = 0;
      }
      out[bitByte] |= uint8_t(((value >> i) & 1) << used);
      ++used;
    }
    return *this;
  }
  CUnitBuilder& Literal(uint8_t c) {
    Bits(0, 1);
    out.push_back(c);
    return *this;
  }
  // Match with the codes spelled out in bit order, as they are sent.
  CUnitBuilder& Sent(const char* bits) {
    for (const char* p = bits; *p; ++p)
      if (*p == '0' || *p == '1') Bits(uint32_t(*p - '0'), 1);
    return *this;
  }
  Bytes out;

 private:
  size_t bitByte = 0;
  int used = 8;
};

Bytes Compress(CLzCompressor& c, const Bytes& in) {
  Bytes out;
  c.Compress(in.data(), in.size(), out);
  return out;
}

int Decompress(CLzCompressor& c, const Bytes& unit, Bytes& out) {
  size_t used = 0;
  return c.Decompress(unit.data(), unit.size(), &used, out);
}

TEST(LzCompressorTest, TablesHoldTheCodesAsSent) {
  // Each table value, sent lowest bit first, spells the code of the table.
  struct SCase {
    bool length;
    int index;
    uint32_t value, bits;
  } cases[] = {
      {true, 1, 0, 1},    {true, 2, 1, 3},          {true, 3, 3, 5},        {true, 4, 5, 3},   {true, 5, 7, 5},
      {true, 6, 15, 5},   {true, 7, 11, 6},         {true, 10, 11 + 48, 6}, {true, 11, 19, 8}, {true, 18, 19 + 224, 8},
      {true, 19, 31, 10}, {true, 34, 31 + 960, 10}, {false, 0, 28, 6},      {false, 1, 60, 6}, {false, 2, 8, 6},
      {false, 5, 56, 6},  {false, 6, 4, 6},         {false, 9, 52, 6},      {false, 10, 0, 7}, {false, 17, 112, 7},
      {false, 18, 12, 9}, {false, 33, 12 + 480, 9},
  };
  for (const SCase& c : cases) {
    CLzCompressor::SCode code = c.length ? CLzCompressor::LengthCode(c.index) : CLzCompressor::DistanceCode(c.index);
    EXPECT_EQ(code.value, c.value) << (c.length ? "length " : "distance ") << c.index;
    EXPECT_EQ(code.bits, c.bits) << (c.length ? "length " : "distance ") << c.index;
  }
}

TEST(LzCompressorTest, SmallUnitsAreBitExact) {
  CLzCompressor c;
  EXPECT_EQ(Compress(c, {}), (Bytes{0, 0, 0, 0}));

  c.Reset();
  EXPECT_EQ(Compress(c, {0x5A}), (Bytes{1, 0, 0, 0, 0, 0x5A}));

  // Literal, then length 3 at distance 1: bits 0 | 1 1000 | 001110.
  c.Reset();
  EXPECT_EQ(Compress(c, {7, 7, 7, 7}), CUnitBuilder(4).Literal(7).Sent("1 1000 001110").out);
  EXPECT_EQ(Compress(c, {}), (Bytes{0, 0, 0, 0}));  // nothing carried into an empty unit
  c.Reset();
  EXPECT_EQ(Compress(c, {7, 7, 7, 7}), (Bytes{4, 0, 0, 0, 0x06, 7, 0x07}));

  // Four zeros: one match of length 4 at distance 1 from the zeroed window byte.
  c.Reset();
  Bytes zeros = Compress(c, {0, 0, 0, 0});
  EXPECT_EQ(zeros, (Bytes{4, 0, 0, 0, 0xE5, 0x00}));
  CLzCompressor d;
  Bytes plain;
  ASSERT_EQ(Decompress(d, zeros, plain), 1);
  EXPECT_EQ(plain, (Bytes{0, 0, 0, 0}));
}

TEST(LzCompressorTest, LongRunUsesMatchesOfAtMost225) {
  CLzCompressor c;
  Bytes run(300, 'q');
  // Literal, 225 bytes at distance 1, the last 74 at distance 1 (the length
  // codes' table values include the match bit).
  CUnitBuilder expect(300);
  expect.Literal('q');
  expect.Bits(63, 6).Bits(225 - 99, 7).Bits(28, 6);
  expect.Bits(23, 5).Bits(74 - 35, 6).Bits(28, 6);
  EXPECT_EQ(Compress(c, run), expect.out);

  CLzCompressor d;
  Bytes plain;
  ASSERT_EQ(Decompress(d, expect.out, plain), 1);
  EXPECT_EQ(plain, run);
}

TEST(LzCompressorTest, CodesOfEveryRangeDecode) {
  // A hand-built unit with each length and distance form, the 12-bit distance
  // form included (the encoder never writes it; 2049 wraps to distance 2).
  CUnitBuilder unit(0);
  Bytes expect;
  for (int i = 0; i < 400; ++i) {
    unit.Literal(uint8_t('a' + i % 26));
    expect.push_back(uint8_t('a' + i % 26));
  }
  auto match = [&](int length, int d) {
    for (int k = 0; k < length; ++k) expect.push_back(expect[expect.size() - size_t(d) - 1]);
  };
  unit.Sent("1 00").Sent("0 0 1 1 1").Bits(1, 1);
  match(2, 1);
  unit.Sent("1 1000").Sent("0001").Bits(3, 2);
  match(3, 5);
  unit.Sent("1 01").Sent("0010").Bits(2, 2);
  match(4, 8);
  unit.Sent("1 1100").Sent("0000").Bits(7, 3);
  match(5, 17);
  unit.Sent("1 1110").Sent("00110").Bits(15, 4);
  match(6, 33);
  unit.Sent("1 101").Bits(3, 2).Sent("010").Bits(0, 6);
  match(10, 34);
  unit.Sent("1 1001").Bits(7, 3).Sent("011").Bits(255, 8);
  match(18, 353);
  unit.Sent("1 11110").Bits(15, 4).Sent("11").Bits(0, 10);
  match(34, 354);
  unit.Sent("1 1101").Bits(63, 6).Sent("10").Bits(2049 - 1378, 12);
  match(98, 2049 - 2048);
  unit.Sent("1 11111").Bits(127, 7).Sent("00111").Bits(0, 1);
  match(226, 0);
  unit.out[0] = uint8_t(expect.size());
  unit.out[1] = uint8_t(expect.size() >> 8);

  CLzCompressor d;
  Bytes plain;
  ASSERT_EQ(Decompress(d, unit.out, plain), 1);
  EXPECT_EQ(plain, expect);
}

Bytes RandomMessage(std::mt19937& rng) {
  Bytes m;
  const int kind = int(rng() % 4);
  const size_t n = rng() % 3 == 0 ? rng() % 40 : rng() % 6000;
  for (size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0: m.push_back(uint8_t(rng())); break;                                              // noise
      case 1: m.push_back(uint8_t(rng() % 3)); break;                                          // small alphabet
      case 2: m.push_back(i > 8 && rng() % 4 ? m[i - 1 - rng() % 8] : uint8_t(rng())); break;  // near repeats
      default: m.push_back(uint8_t("the zone state of unit "[i % 23] + (rng() % 50 == 0))); break;
    }
  }
  return m;
}

TEST(LzCompressorTest, PairRoundTripsManyMessages) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    CLzCompressor enc, dec;
    size_t plainTotal = 0, packedTotal = 0;
    for (int i = 0; i < 300; ++i) {
      Bytes m = RandomMessage(rng);
      Bytes unit = Compress(enc, m);
      ASSERT_LE(unit.size(), CLzCompressor::MaxCompressedSize(m.size()));
      Bytes plain;
      size_t used = 0;
      ASSERT_EQ(dec.Decompress(unit.data(), unit.size(), &used, plain), 1) << "seed " << seed << " message " << i;
      ASSERT_EQ(used, unit.size());
      ASSERT_EQ(plain, m) << "seed " << seed << " message " << i;
      plainTotal += m.size();
      packedTotal += unit.size();
    }
    EXPECT_LT(packedTotal, plainTotal);
  }
}

TEST(LzCompressorTest, LaterMessageNeedsTheEarlierOnes) {
  CLzCompressor enc;
  const char* text = "unit 17 walks to the gate of the lower town; unit 17 walks back";
  Bytes first(text, text + std::strlen(text));
  Bytes second = first;
  Bytes u1 = Compress(enc, first);
  Bytes u2 = Compress(enc, second);
  EXPECT_LT(u2.size(), u1.size() / 2);  // the second one refers to the first

  Bytes plain;
  CLzCompressor fresh;
  EXPECT_TRUE(Decompress(fresh, u2, plain) == 0 || plain != second);

  CLzCompressor dec;
  ASSERT_EQ(Decompress(dec, u1, plain), 1);
  EXPECT_EQ(plain, first);
  ASSERT_EQ(Decompress(dec, u2, plain), 1);
  EXPECT_EQ(plain, second);
}

TEST(LzCompressorTest, ResetCodecsStartOverTogether) {
  std::mt19937 rng(9);
  CLzCompressor enc, dec;
  for (int i = 0; i < 20; ++i) {
    Bytes m = RandomMessage(rng);
    Bytes unit = Compress(enc, m), plain;
    ASSERT_EQ(Decompress(dec, unit, plain), 1);
  }
  // A used codec, reset, compresses like a fresh one, and a reset decoder with
  // stale window bytes still reads it.
  enc.Reset();
  dec.Reset();
  CLzCompressor fresh;
  Bytes m = RandomMessage(rng);
  m.insert(m.end(), {0, 0, 0, 0, 1, 1, 1, 1});
  Bytes unit = Compress(enc, m), plain;
  EXPECT_EQ(unit, Compress(fresh, m));
  ASSERT_EQ(Decompress(dec, unit, plain), 1);
  EXPECT_EQ(plain, m);
}

// A compressible message of n bytes with a period of 13.
Bytes Periodic(size_t n) {
  Bytes m(n);
  for (size_t i = 0; i < n; ++i) m[i] = uint8_t(i * 7 % 13);
  return m;
}

// Messages of many kinds: records with names, floats and small counters (as
// zone states and updates are), text, runs longer than a match, zeros, noise,
// and tiny units, some sent after a reset.
std::vector<Bytes> MakeCorpus() {
  std::mt19937 rng(77);
  std::vector<Bytes> corpus;
  auto put32 = [](Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  };
  static const char* const kNames[] = {"tree_oak01", "unit_guard", "torch_wall", "chest", "stone_big03"};
  for (int message = 0; message < 1500; ++message) {
    Bytes m;
    switch (message % 9) {
      case 0:  // a zone-state-like record block
        for (int k = 0; k < 40 + int(rng() % 200); ++k) {
          m.push_back(64);
          put32(m, uint32_t(k));
          put32(m, uint32_t(rng() % 4));
          put32(m, 0x43000000u + (rng() % 512) * 0x8000u);
          const char* name = kNames[rng() % 5];
          m.insert(m.end(), name, name + std::strlen(name) + 1);
          for (int i = 0; i < 6; ++i) put32(m, rng() % 3 == 0 ? uint32_t(rng()) : 0);
        }
        break;
      case 1:  // small updates
        for (int k = 0; k < 1 + int(rng() % 4); ++k) {
          m.push_back(65);
          put32(m, rng() % 300);
          put32(m, uint32_t(rng()) & 0xffff);
        }
        break;
      case 2: {  // text with repeats
        static const char kText[] = "The guard walks to the gate. The gate opens. The guard walks on. ";
        for (int k = 0; k < 1 + int(rng() % 30); ++k) m.insert(m.end(), kText, kText + rng() % sizeof kText);
        break;
      }
      case 3:  // a run longer than any match
        m.assign(100 + rng() % 900, uint8_t(rng()));
        break;
      case 4:  // noise
        for (int k = 0; k < int(rng() % 2000); ++k) m.push_back(uint8_t(rng()));
        break;
      case 5:  // tiny units
        for (int k = 0; k < int(rng() % 3); ++k) m.push_back(uint8_t(rng() % 4));
        break;
      case 6:  // bytes that share their chain's hash but differ
        for (int k = 0; k < 300; ++k) {
          const uint8_t p = uint8_t(rng() % 64);
          m.push_back(p);
          m.push_back(uint8_t((p * 4) ^ (rng() % 2 ? 0 : 4)));
        }
        break;
      case 7:  // an earlier message again, slightly changed
        if (!corpus.empty()) {
          m = corpus[rng() % corpus.size()];
          if (!m.empty()) m[rng() % m.size()] ^= 1;
        }
        break;
      default:  // structured with small alphabets
        for (int k = 0; k < 500 + int(rng() % 3000); ++k) m.push_back(uint8_t("\0\1\2ab"[rng() % 5]));
        break;
    }
    corpus.push_back(std::move(m));
  }
  return corpus;
}

TEST(LzCompressorTest, FastSearchGivesTheBytesOfTheChainWalks) {
  const std::vector<Bytes> corpus = MakeCorpus();
  CLzCompressor fast, walked, decoder;
  Bytes a, b, plain;
  size_t total = 0;
  for (size_t i = 0; i < corpus.size(); ++i) {
    if (i % 500 == 499) {
      fast.Reset();
      walked.Reset();
      decoder.Reset();
    }
    const Bytes& m = corpus[i];
    a.resize(CLzCompressor::MaxCompressedSize(m.size()));
    b.resize(a.size());
    a.resize(fast.CompressRaw(m.data(), uint32_t(m.size()), a.data()));
    b.resize(walked.CompressRawByChains(m.data(), uint32_t(m.size()), b.data()));
    ASSERT_EQ(a, b) << "message " << i << " of " << m.size() << " bytes";
    size_t used = 0;
    ASSERT_EQ(decoder.Decompress(a.data(), a.size(), &used, plain), 1);
    ASSERT_EQ(plain, m) << "message " << i;
    total += m.size();
  }
  EXPECT_GT(total, 500000u);
}

TEST(LzCompressorTest, HostileUnitsAreRefused) {
  CLzCompressor enc;
  Bytes m = Periodic(2000);
  Bytes unit = Compress(enc, m);

  Bytes plain;
  size_t used = 99;
  for (size_t cut : {size_t(0), size_t(3), size_t(4), size_t(5), unit.size() / 2, unit.size() - 1}) {
    CLzCompressor dec;
    EXPECT_EQ(dec.Decompress(unit.data(), cut, &used, plain), 0) << "cut " << cut;
    EXPECT_EQ(used, 0u);
  }

  // Counts beyond what the bytes could hold, or beyond the largest message.
  const Bytes liars[] = {
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {0x61, 0x00, 0x00, 0x00, 0x01},  // 97 bytes from one compressed byte
      {0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF},
  };
  for (const Bytes& liar : liars) {
    CLzCompressor dec;
    EXPECT_EQ(Decompress(dec, liar, plain), 0);
    EXPECT_TRUE(plain.empty());
  }
}

Bytes StreamBytes(CMemoryStream& s) { return Bytes(s.GetData(), s.GetData() + size_t(s.GetSize())); }

TEST(LzCompressorTest, StreamFormsMatchTheRawForm) {
  std::mt19937 rng(5);
  CLzCompressor raw, enc, dec;
  Bytes units, expected;
  std::vector<Bytes> messages;
  for (int i = 0; i < 3; ++i) {
    Bytes m = RandomMessage(rng);
    m.insert(m.end(), m.begin(), m.begin() + long(m.size() / 2));  // something to match
    messages.push_back(m);
    Bytes unit = Compress(raw, m);
    expected.insert(expected.end(), unit.begin(), unit.end());

    // A memory stream whose cursor is not at its start, then a fixed view:
    // both give their whole data.
    CMemoryStream packed;
    if (i % 2 == 0) {
      CMemoryStream source;
      source.Write(m.data(), m.size());
      enc.Compress(source, packed);
    } else {
      CFixedMemStream source(m.data(), m.size());
      enc.Compress(source, packed);
    }
    EXPECT_EQ(packed.GetPosition(), unit.size());
    EXPECT_EQ(StreamBytes(packed), unit) << "message " << i;
    units.insert(units.end(), unit.begin(), unit.end());
  }
  ASSERT_EQ(units, expected);

  // Units back to back: each call takes one and leaves the cursor after it.
  CFixedMemStream input(units.data(), units.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    CMemoryStream plain;
    ASSERT_EQ(dec.Decompress(input, plain), 1) << "message " << i;
    EXPECT_EQ(StreamBytes(plain), messages[i]);
  }
  EXPECT_EQ(input.GetRemaining(), 0u);

  // An empty input is the 4-byte unit of count 0.
  CLzCompressor fresh;
  CMemoryStream empty, packed;
  fresh.Compress(empty, packed);
  EXPECT_EQ(StreamBytes(packed), (Bytes{0, 0, 0, 0}));
}

TEST(LzCompressorTest, HostileStreamInputFailsCleanly) {
  CLzCompressor enc;
  Bytes m = Periodic(500);
  Bytes unit = Compress(enc, m);
  const Bytes inputs[] = {
      {},
      {0x05, 0x00},
      Bytes(unit.begin(), unit.begin() + long(unit.size() / 2)),
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {0x61, 0x00, 0x00, 0x00, 0x01},
  };
  for (const Bytes& bad : inputs) {
    CLzCompressor dec;
    CFixedMemStream input(bad.data(), bad.size());
    CMemoryStream plain;
    plain.Write(m.data(), 16);  // stale bytes must not look like a result
    EXPECT_EQ(dec.Decompress(input, plain), 0) << "input of " << bad.size() << " bytes";
    EXPECT_EQ(plain.GetSize(), 0u);
    EXPECT_EQ(input.GetPosition(), 0u);
  }
}

}  // namespace
