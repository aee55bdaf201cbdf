/*
 * Checks the relations that the 32 sides hold towards each other, their hostile masks, the marking
 * after an attack and the save format. Relations are one-sided and start as neutral, except that
 * each side is allied with itself. The unit hook hears of a change only when Set is called with
 * its last argument 1.
 */
#include "foundation/Diplomacy.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "foundation/MemorySave.h"

TEST(DiplomacyTest, ResetGetAndOutOfRangeSides) {
  CDiplomacy d;
  d.Set(3, 4, CDiplomacy::kHostile, 0);
  d.Reset();
  for (int a = 0; a < 32; ++a) {
    EXPECT_EQ(d.Get(a, a), CDiplomacy::kAllied);
    EXPECT_EQ(d.Get(a, (a + 1) % 32), CDiplomacy::kNeutral);
    EXPECT_EQ(d.GetHostileMask(a), 0u);
  }
  // A side out of range gets a mask with every bit set, while Get calls such a pair neutral and
  // Set changes nothing.
  EXPECT_EQ(d.GetHostileMask(32), 0xFFFFFFFFu);
  EXPECT_EQ(d.GetHostileMask(-1), 0xFFFFFFFFu);
  for (auto [a, b] : {std::pair{32, 0}, {0, 32}, {-1, 0}, {0, -5}, {1000, 1000}}) {
    CDiplomacy before = d;
    EXPECT_EQ(d.Get(a, b), CDiplomacy::kNeutral);
    d.Set(a, b, CDiplomacy::kHostile, 1);
    for (int s = 0; s < 32; ++s) EXPECT_EQ(d.GetHostileMask(s), before.GetHostileMask(s));
  }
}

TEST(DiplomacyTest, SetIsOneSidedAndReachesUnitsOnlyWhenApplied) {
  CDiplomacy d;
  std::vector<std::tuple<int, int, bool>> calls;
  d.SetUnitHook([&](int side, int enemy, bool hostile) { calls.emplace_back(side, enemy, hostile); });
  d.Set(2, 5, CDiplomacy::kHostile, 1);
  EXPECT_EQ(d.Get(2, 5), CDiplomacy::kHostile);
  EXPECT_EQ(d.Get(5, 2), CDiplomacy::kNeutral);
  EXPECT_EQ(d.GetHostileMask(2), 1u << 5);
  d.Set(2, 5, CDiplomacy::kAllied, 0);
  EXPECT_EQ(d.Get(2, 5), CDiplomacy::kAllied);
  EXPECT_EQ(d.GetHostileMask(2), 0u);
  d.Set(2, 5, 7, 1);  // unknown relation: nothing
  EXPECT_EQ(d.Get(2, 5), CDiplomacy::kAllied);
  d.Set(2, 5, CDiplomacy::kNeutral, 1);
  EXPECT_EQ(d.Get(2, 5), CDiplomacy::kNeutral);
  d.Set(2, 2, CDiplomacy::kNeutral, 0);
  EXPECT_EQ(d.Get(2, 2), CDiplomacy::kNeutral);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], std::make_tuple(2, 5, true));
  EXPECT_EQ(calls[1], std::make_tuple(2, 5, false));
}

TEST(DiplomacyTest, AttacksMakeNonAlliesHostile) {
  CDiplomacy d;
  // What the second side thinks of the first decides below, so the opposite direction can stay
  // neutral.
  d.Set(1, 0, CDiplomacy::kAllied, 0);  // side 1 counts side 0 as an ally
  std::vector<uint32_t> marks;
  auto mark = [&](uint32_t bit) { marks.push_back(bit); };
  d.ApplyToObjects(0, 1, mark);  // ally: nothing
  d.ApplyToObjects(1, 1, mark);  // own side: nothing
  d.ApplyToObjects(3, 1, mark);  // neutral: hostile
  d.ApplyToObjects(40, 1, mark);
  EXPECT_EQ(marks, std::vector<uint32_t>{1u << 3});
}

TEST(DiplomacyTest, SaveLoadRoundTripAndShortStream) {
  CDiplomacy d;
  d.Set(0, 31, CDiplomacy::kHostile, 0);
  d.Set(31, 7, CDiplomacy::kAllied, 0);
  CMemorySave s;
  d.Save(s);
  // These are 64 words of 32 bits, two for each of the 32 sides. The first is side 0's allied
  // mask, with only its own bit 0 set.
  EXPECT_EQ(s.GetSize(), 256u);
  s.Seek(0);
  uint32_t first = 0;
  s.Read(first);
  EXPECT_EQ(first, 1u);  // allied[0]
  s.Seek(0);
  CDiplomacy e;
  ASSERT_EQ(e.Load(s), 1);
  for (int a = 0; a < 32; ++a)
    for (int b = 0; b < 32; ++b) ASSERT_EQ(e.Get(a, b), d.Get(a, b));
  CMemorySave shortStream;
  shortStream.Write(&first, 4);
  shortStream.Seek(0);
  CDiplomacy f;
  // Being hostile to itself is not a side's default, so finding it afterwards shows that the
  // failed load left the record alone.
  f.Set(4, 4, CDiplomacy::kHostile, 0);
  EXPECT_EQ(f.Load(shortStream), 0);
  EXPECT_EQ(f.Get(4, 4), CDiplomacy::kHostile);
}
