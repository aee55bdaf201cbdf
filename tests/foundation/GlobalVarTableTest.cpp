/*
 * Exercises a hash table of named float variables in which a zero value and a missing name look
 * alike to Get. Set, Get and Remove come first, then the hash and the bucket growth behind the
 * table's order. Save writes entries in that same order, and Load must rebuild the table from the
 * bytes.
 */
#include "foundation/GlobalVarTable.h"

#include <gtest/gtest.h>

#include "foundation/MemorySave.h"
#include "tests/foundation/StreamTestUtil.h"

TEST(GlobalVarTableTest, SetGetRemove) {
  CGlobalVarTable t;
  EXPECT_EQ(t.Get("a"), 0.0f);
  t.Set("a", 1.5f);
  t.Set("A", 2.0f);  // letter case makes a different variable
  t.Set("", 3.0f);   // ignored
  EXPECT_EQ(t.Get("a"), 1.5f);
  EXPECT_EQ(t.Get("A"), 2.0f);
  EXPECT_EQ(t.GetCount(), 2u);
  // Storing zero removes the entry, so the count drops from 2 to 1 although Get would return 0
  // either way.
  t.Set("a", 0.0f);
  EXPECT_EQ(t.Get("a"), 0.0f);
  EXPECT_EQ(t.GetCount(), 1u);
  t.Remove("A");
  t.Remove("nothing");
  EXPECT_EQ(t.GetCount(), 0u);
}

TEST(GlobalVarTableTest, HashTakesBytesAsSigned) {
  EXPECT_EQ(CGlobalVarTable::Hash(""), 0u);
  EXPECT_EQ(CGlobalVarTable::Hash("ab"), 97u * 5 + 98);
  EXPECT_EQ(CGlobalVarTable::Hash("\xff"), 0xFFFFFFFFu);
  // The hash is h * 5 + c with c sign-extended: 485 - 128 = 357 here, where unsigned bytes would
  // give 613.
  EXPECT_EQ(CGlobalVarTable::Hash("a\x80"), 97u * 5 - 128);
}

TEST(GlobalVarTableTest, BucketsGrowToPrimes) {
  CGlobalVarTable t;
  // After each insert the bucket count is the smallest prime not below the number of entries: 4
  // entries need 5 buckets, 8 need 11.
  const size_t expected[] = {2, 2, 3, 5, 5, 7, 7, 11};
  for (int i = 0; i < 8; ++i) {
    t.Set("v" + std::to_string(i), 1.0f + i);
    EXPECT_EQ(t.GetBucketCount(), expected[i]) << i;
  }
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t.Get("v" + std::to_string(i)), 1.0f + i);
}

TEST(GlobalVarTableTest, SavesInBucketOrderAndLoadsBack) {
  CGlobalVarTable t;
  for (int i = 0; i < 50; ++i) t.Set("zs.zone" + std::to_string(i), static_cast<float>(i) + 0.5f);
  t.Set("\xe4hnlich", -1.0f);
  CMemorySave s;
  t.Save(s);
  // The saved order is the table's own order.
  s.Seek(0);
  bool inOrder = true;
  t.ForEach([&](const CString& name, float value) {
    inOrder = inOrder && s.ReadCString() == name && s.Read<float>() == value;
  });
  EXPECT_TRUE(inOrder);
  // An empty name ends the list, which works because Set refuses empty names.
  EXPECT_EQ(s.ReadCString(), "");
  EXPECT_EQ(s.GetRemaining(), 0u);

  s.Seek(0);
  CGlobalVarTable back;
  back.Set("stale", 1.0f);
  ASSERT_EQ(back.Load(s), 1);
  EXPECT_EQ(back.GetCount(), 51u);
  EXPECT_EQ(back.Get("stale"), 0.0f);
  EXPECT_EQ(back.Get("zs.zone7"), 7.5f);
  EXPECT_EQ(back.Get("\xe4hnlich"), -1.0f);
}

TEST(GlobalVarTableTest, LoadKeepsZeroValuesAndFailsWhenCut) {
  CMemorySave s;
  s.WriteString("zero");
  s.Write<float>(0.0f);
  s.WriteString("one");
  s.Write<float>(1.0f);
  s.WriteString("");
  std::vector<uint8_t> bytes = Bytes(s);
  s.Seek(0);
  CGlobalVarTable t;
  ASSERT_EQ(t.Load(s), 1);
  EXPECT_EQ(t.GetCount(), 2u);
  int seen = 0;
  t.ForEach([&](const CString& name, float) { seen += name == "zero"; });
  EXPECT_EQ(seen, 1);

  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    CMemorySave part = FromBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut));
    // Every proper prefix must fail, even the one that lacks only the end of the closing empty
    // name.
    EXPECT_EQ(t.Load(part), 0) << cut;
  }
}

TEST(GlobalVarTableTest, CollectByPrefix) {
  CGlobalVarTable t, other;
  t.Set("zs.a", 1);
  t.Set("zt.a", 2);
  t.Set("zs.b", 3);
  other.Set("junk", 9);
  // The target is emptied before collecting, even when nothing matches, as the last call shows.
  t.CollectByPrefix("zs.", other);
  EXPECT_EQ(other.GetCount(), 2u);
  EXPECT_EQ(other.Get("zs.b"), 3.0f);
  EXPECT_EQ(other.Get("junk"), 0.0f);
  t.CollectByPrefix("", other);
  EXPECT_EQ(other.GetCount(), 3u);
  t.CollectByPrefix("none", other);
  EXPECT_EQ(other.GetCount(), 0u);
}
