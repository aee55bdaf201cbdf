#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/MemorySave.h"
#include "foundation/TagStream.h"
#include "tests/foundation/StreamTestUtil.h"

namespace {

constexpr int32_t kRecordClass = 9101;

// A serialisable record that may point at another one.
class CRecord : public CFundament {
 public:
  static inline int s_Live = 0;
  CRecord() { ++s_Live; }
  ~CRecord() override { --s_Live; }

  void Serialize(CTagStream& s) override {
    s.Serialize(1, value);
    s.SerializeString(2, name);
    if (s.IsReading())
      next = static_cast<CRecord*>(s.ReadObjectRef(3));
    else if (next)
      s.WriteObjectRef(3, next);
  }

  int32_t value = 0;
  CString name;
  CRecord* next = nullptr;
};

// A class the registry does not know.
class CStranger : public CFundament {};

struct SRegistered {
  SRegistered() { CTagStream::RegisterClass<CRecord>(kRecordClass); }
};

class TagStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static SRegistered once;
    CRecord::s_Live = 0;
  }
  void TearDown() override { EXPECT_EQ(CRecord::s_Live, 0); }

  // Writes through `write`, then opens the result for reading.
  template <class Fn>
  CMemorySave Write(Fn write, int32_t version = 7) {
    CMemorySave out;
    CTagStream t;
    t.Open(out, false, version);
    write(t);
    t.Close(out);
    out.Seek(0);
    return out;
  }
};

int32_t ReadInt(CTagStream& t, uint8_t tag) {
  int32_t v = -1;
  t.Serialize(tag, v);
  return v;
}

}  // namespace

TEST_F(TagStreamTest, FieldHeaderWidths) {
  std::vector<uint8_t> a(127, 0xAA), b(128, 0xBB);
  CMemorySave out = Write([&](CTagStream& t) {
    t.SerializeField(9, a.data(), 127);
    t.SerializeField(8, b.data(), 128);
  });
  std::vector<uint8_t> bytes = Bytes(out);
  // Top-level field 1 (the root) holds 2 + 127 + 5 + 128 = 262 bytes: 4-byte prefix 525.
  ASSERT_GE(bytes.size(), 5u + 262);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5), (std::vector<uint8_t>{1, 13, 2, 0, 0}));
  EXPECT_EQ(bytes[5], 9);
  EXPECT_EQ(bytes[6], 254);
  EXPECT_EQ(bytes[5 + 129], 8);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 135, bytes.begin() + 139), (std::vector<uint8_t>{1, 1, 0, 0}));
  // Then the empty object table and the object records holding only the version.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 267, bytes.end()),
            (std::vector<uint8_t>{0, 0, 2, 12, 2, 8, 7, 0, 0, 0}));
}

TEST_F(TagStreamTest, BlocksTakeTheSmallestHeader) {
  std::vector<uint8_t> small(10, 1), large(200, 2);
  CMemorySave out = Write([&](CTagStream& t) {
    t.BeginBlock(4);
    t.SerializeField(1, small.data(), 8);  // 10 bytes of content with its header
    t.EndBlock();
    t.BeginBlock(5);
    t.SerializeField(1, large.data(), 195);  // 200 bytes of content
    t.EndBlock();
  });
  std::vector<uint8_t> bytes = Bytes(out);
  // Root: block 4 (2 + 10) then block 5 (5 + 200) = 217 bytes.
  EXPECT_EQ(bytes[1] | bytes[2] << 8, 2 * 217 + 1);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 5, bytes.begin() + 9), (std::vector<uint8_t>{4, 20, 1, 16}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 17, bytes.begin() + 22), (std::vector<uint8_t>{5, 145, 1, 0, 0}));
}

TEST_F(TagStreamTest, RoundTripOfFieldsStringsBlocksAndRepeats) {
  CMemorySave payload;
  for (int i = 0; i < 300; ++i) payload.Write<uint8_t>(static_cast<uint8_t>(i));
  CMemorySave out = Write(
      [&](CTagStream& t) {
        int32_t n = 3;
        float f = 2.5f;
        CString name = "Tessa";
        std::string empty;
        t.Serialize(1, n);
        t.Serialize(2, f);
        t.SerializeString(3, name);
        t.SerializeStdString(4, empty);
        t.SerializeMemorySave(5, payload);
        for (int32_t i = 0; i < n; ++i) {
          t.BeginBlock(1);
          int32_t v = 100 + i;
          t.Serialize(0, v);
          t.EndBlock();
        }
        int32_t first = 11, second = 22;
        t.Serialize(6, first);
        t.Serialize(6, second);
      },
      42);

  CTagStream t;
  t.Open(out, true);
  EXPECT_TRUE(t.IsReading());
  EXPECT_EQ(t.GetVersion(), 42);
  EXPECT_EQ(ReadInt(t, 1), 3);
  float f = 0;
  t.Serialize(2, f);
  EXPECT_EQ(f, 2.5f);
  CString name = "x", empty = "x", absent = "x";
  t.SerializeString(3, name);
  t.SerializeString(4, empty);
  t.SerializeString(77, absent);
  EXPECT_EQ(name, "Tessa");
  EXPECT_EQ(empty, "");
  EXPECT_EQ(absent, "");
  CMemorySave back;
  back.Write<int32_t>(5);
  t.SerializeMemorySave(5, back);
  EXPECT_EQ(Bytes(back), Bytes(payload));
  EXPECT_EQ(back.GetPosition(), 0u);

  ASSERT_EQ(t.CountTags(1), 4);  // the int field and the three blocks
  for (int k = 2; k <= 4; ++k) {
    t.SetOccurrence(k);
    ASSERT_TRUE(t.BeginBlock(1));
    EXPECT_EQ(ReadInt(t, 0), 100 + k - 2);
    t.EndBlock();
  }
  t.SetOccurrence(2);
  EXPECT_EQ(ReadInt(t, 6), 22);
  t.SetOccurrence(3);
  EXPECT_EQ(ReadInt(t, 6), 0);
  t.SetOccurrence(1);
  EXPECT_EQ(ReadInt(t, 6), 11);
  t.Close();

  // A version given to Open wins over the stored one.
  out.Seek(0);
  t.Open(out, true, 5);
  EXPECT_EQ(t.GetVersion(), 5);
  t.Close();
}

TEST_F(TagStreamTest, AbsentDataReadsAsZeros) {
  CMemorySave out = Write([](CTagStream& t) {
    int16_t two = 0x1234;
    t.Serialize(1, two);
    int32_t v = 9;
    t.Serialize(3, v);
  });
  CTagStream t;
  t.Open(out, true);
  EXPECT_EQ(ReadInt(t, 2), 0);
  // A missing block leaves the stack as it was: the next field still reads.
  EXPECT_FALSE(t.BeginBlock(8));
  EXPECT_EQ(ReadInt(t, 3), 9);
  // A stored field shorter than asked: its bytes, then zeros.
  uint8_t wide[8];
  std::fill(std::begin(wide), std::end(wide), 0xEE);
  t.SerializeField(1, wide, 8);
  EXPECT_EQ(std::vector<uint8_t>(wide, wide + 8), (std::vector<uint8_t>{0x34, 0x12, 0, 0, 0, 0, 0, 0}));
  CMemorySave untouched;
  untouched.Write<int32_t>(1);
  t.SerializeMemorySave(4, untouched);
  EXPECT_EQ(untouched.GetSize(), 4u);
  t.Close();
  // A source that a short read has marked bad holds no fields.
  out.ok = 0;
  t.Open(out, true);
  EXPECT_EQ(ReadInt(t, 3), 0);
  t.Close();
}

TEST_F(TagStreamTest, ObjectsAreStoredOnceAndNumberedPerStream) {
  CRecord a, b;
  CStranger stranger;
  a.value = 1;
  a.name = "first";
  a.next = &b;  // listed while the records are written
  b.value = 2;
  CMemorySave out = Write([&](CTagStream& t) {
    t.WriteObjectRef(1, &a);
    t.WriteObjectRef(2, &a);
    t.WriteObjectRef(3, &stranger);
    t.WriteObjectRef(4, nullptr);
  });

  // Object table: (class, number) pairs 1, 2, 3 in order of first reference.
  {
    std::vector<uint8_t> bytes = Bytes(out);
    std::size_t p = 0;
    while (bytes[p] != 0) p += 2 + (bytes[p + 1] >> 1);  // skip the small root field
    std::vector<uint8_t> expect{0, 48};
    for (int32_t v : {kRecordClass, 1, -1, 2, kRecordClass, 3})
      for (int k = 0; k < 4; ++k) expect.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + p, bytes.begin() + p + 26), expect);
  }

  CTagStream t;
  out.Seek(0);
  t.Open(out, true);
  EXPECT_EQ(CRecord::s_Live, 4);  // a and b here, their two copies in the stream
  auto* first = static_cast<CRecord*>(t.ReadObjectRef(1));
  auto* again = static_cast<CRecord*>(t.ReadObjectRef(2));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first->value, 1);
  EXPECT_EQ(first->name, "first");
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(first->next->value, 2);
  EXPECT_EQ(t.ReadObjectRef(3), nullptr);  // unregistered class
  EXPECT_EQ(t.ReadObjectRef(4), nullptr);
  CRecord* second = first->next;
  t.Close();
  // Both were handed out: the caller owns them now.
  EXPECT_EQ(CRecord::s_Live, 4);
  delete first;
  delete second;
}

TEST_F(TagStreamTest, CloseDeletesObjectsNobodyTook) {
  CRecord a;
  CMemorySave out = Write([&](CTagStream& t) { t.WriteObjectRef(1, &a); });
  {
    CTagStream t;
    t.Open(out, true);
    EXPECT_EQ(CRecord::s_Live, 2);
  }  // destroyed while open: same as Close
  EXPECT_EQ(CRecord::s_Live, 1);
  out.Seek(0);
  CTagStream t;
  t.Open(out, true);
  t.Close();
  EXPECT_EQ(CRecord::s_Live, 1);
}

TEST_F(TagStreamTest, TruncatedStreamsNeverReadPastTheirData) {
  CRecord a;
  a.value = 5;
  a.name = "abc";
  CMemorySave payload;
  payload.Write<int32_t>(77);
  CMemorySave out = Write([&](CTagStream& t) {
    int32_t v = 123456;
    t.Serialize(1, v);
    t.BeginBlock(2);
    t.SerializeMemorySave(3, payload);
    t.EndBlock();
    t.WriteObjectRef(4, &a);
  });
  std::vector<uint8_t> full = Bytes(out);
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    CMemorySave in = FromBytes(std::vector<uint8_t>(full.begin(), full.begin() + cut));
    CTagStream t;
    t.Open(in, true);
    int32_t v = ReadInt(t, 1);
    EXPECT_TRUE(v == 0 || v == 123456) << cut;
    if (t.BeginBlock(2)) {
      CMemorySave back;
      t.SerializeMemorySave(3, back);
      EXPECT_TRUE(back.GetSize() == 0 || Bytes(back) == Bytes(payload)) << cut;
      t.EndBlock();
    }
    delete t.ReadObjectRef(4);
    t.Close();
  }
}

TEST_F(TagStreamTest, HostileLengthsAreBoundedByTheStoredData) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      // Root field announcing 2^30 bytes with 3 present.
      {"huge top-level field", {1, 0x01, 0, 0, 0x80, 9, 2, 7}},
      // A field inside the root that runs past it ends the scan.
      {"inner field past its block", {1, 6, 9, 200, 1, 2}},
      // A 4-byte prefix cut short.
      {"short wide prefix", {1, 6, 9, 0x01, 0x10, 1, 0}},
      // A string without its terminating zero.
      {"unterminated string", {1, 8, 3, 4, 'a', 'b'}},
      // A memory save whose count claims far more than its bytes.
      {"memory save count", {1, 24, 5, 20, 1, 8, 0xff, 0xff, 0xff, 0x7f, 2, 4, 'x', 'y'}},
      // An object table naming many objects that have no records.
      {"table without records", {0, 16, 0x8d, 0x23, 0, 0, 1, 0, 0, 0, 0x8d, 0x23, 0, 0, 1, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    CMemorySave in = FromBytes(c.bytes);
    CTagStream t;
    t.Open(in, true);
    EXPECT_EQ(ReadInt(t, 9), 0) << c.name;
    CString text;
    t.SerializeString(3, text);
    EXPECT_LE(text.size(), 2u) << c.name;
    CMemorySave ms;
    t.SerializeMemorySave(5, ms);
    EXPECT_LE(ms.GetSize(), 2u) << c.name;
    t.Close();
  }
  // The unterminated string keeps the bytes it has.
  CMemorySave in = FromBytes(cases[3].bytes);
  CTagStream t;
  t.Open(in, true);
  CString text;
  t.SerializeString(3, text);
  EXPECT_EQ(text, "ab");
  t.Close();
}

// Tables are read record by record; the lookups that follow one another must
// find the same fields whatever order they come in.
TEST_F(TagStreamTest, OccurrencesReadInAnyOrderFindTheirFields) {
  constexpr int kRecords = 50;
  CMemorySave out = Write([&](CTagStream& t) {
    for (int32_t i = 0; i < kRecords; ++i) {
      t.BeginBlock(1);
      t.Serialize(0, i);
      t.EndBlock();
      int32_t other = 1000 + i;
      t.Serialize(2, other);
    }
  });
  CTagStream t;
  t.Open(out, true);
  std::vector<int> order;
  for (int k = 1; k <= kRecords; ++k) order.push_back(k);     // forwards
  for (int k = kRecords; k >= 1; k -= 7) order.push_back(k);  // backwards
  for (int k : {5, 5, 6, 2, 50, 51, 1}) order.push_back(k);   // repeats, past the end
  for (int k : order) {
    t.SetOccurrence(k);
    const bool present = k <= kRecords;
    ASSERT_EQ(t.BeginBlock(1), present) << k;
    if (present) {
      EXPECT_EQ(ReadInt(t, 0), k - 1) << k;
      t.EndBlock();
    }
    // An interleaved lookup of another tag in the same block.
    t.SetOccurrence(kRecords + 1 - std::min(k, kRecords));
    EXPECT_EQ(ReadInt(t, 2), 1000 + kRecords - std::min(k, kRecords)) << k;
  }
  t.Close();
}

// What a reading pass finds wrong is told, the fields before it stay
// readable, and the text outlives Close until the next Open.
TEST_F(TagStreamTest, DamageFoundWhileReadingIsToldAndWhatComesBeforeItIsRead) {
  // The root: field 9 (the int32 1), then a field 4 that claims 100 bytes.
  CMemorySave inner = FromBytes({1, 16, 9, 8, 1, 0, 0, 0, 4, 200});
  CTagStream t;
  t.Open(inner, true);
  EXPECT_EQ(ReadInt(t, 9), 1);
  EXPECT_EQ(t.GetDamage(), "") << "not reached yet";
  EXPECT_EQ(ReadInt(t, 4), 0);
  t.Close();
  EXPECT_EQ(t.GetDamage(), "the field at byte 6 (100 bytes) runs past the end of its block");

  CMemorySave whole = Write([](CTagStream& w) {
    int32_t v = 5;
    w.Serialize(1, v);
  });
  t.Open(whole, true);
  EXPECT_EQ(ReadInt(t, 1), 5);
  EXPECT_EQ(ReadInt(t, 2), 0);
  t.Close();
  EXPECT_EQ(t.GetDamage(), "");

  std::vector<uint8_t> bytes = Bytes(whole);
  bytes.pop_back();
  CMemorySave cut = FromBytes(bytes);
  t.Open(cut, true);
  t.Close();
  EXPECT_NE(t.GetDamage().find("runs past the end of the data"), CString::npos) << t.GetDamage();
}
