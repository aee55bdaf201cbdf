/*
 * Checks the AI's store of heard marks and its view grid through their save format. Streams are
 * written by hand or by Save, rewound, and loaded into a fresh object, so that order, dropped
 * entries and refusals can be compared. A mark can be reached by its place, by its frame's slot
 * and by its side, and the tests remove marks by the last two and see them gone from the walk by
 * place.
 */
#include "ai/AIHearing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/MemorySave.h"

namespace {

struct SMarkIn {
  float x, y;
  int32_t frame, unitId, side;
};

// Writes the list as Load expects it: a byte 1 before each mark and a byte 0 after the last.
// Leaving out the 0 gives a list that breaks off. The stream is rewound, ready for reading.
void WriteMarks(CSave& s, const std::vector<SMarkIn>& marks, bool terminate = true) {
  const uint8_t kept[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const SMarkIn& m : marks) {
    s.Write<uint8_t>(1);
    s.Write<float>(m.x);
    s.Write<float>(m.y);
    s.Write(kept, 8);
    s.Write<int32_t>(m.frame);
    s.Write(kept, 8);
    s.Write<int32_t>(m.unitId);
    s.Write<int32_t>(m.side);
  }
  if (terminate) s.Write<uint8_t>(0);
  s.Seek(0);
}

std::vector<int32_t> Ids(const CAIHearing& h) {
  std::vector<int32_t> ids;
  h.ForEachMark([&](const SAIMark& m) { ids.push_back(m.unitId); });
  return ids;
}

// A 3 x 2 bucket grid: x in [0, 24), y in [0, 16).
class AIHearingTest : public ::testing::Test {
 protected:
  void SetUp() override { hearing.SizeBuckets(3, 2); }
  CAIHearing hearing;
};

TEST_F(AIHearingTest, LoadFilesMarksByBucketAndDropsThoseOffTheGrid) {
  CMemorySave s;
  WriteMarks(s, {{1, 1, 10, 1, 0},
                 {20, 9, 10, 2, 3},
                 {30, 1, 10, 3, 0},  // beyond the last column
                 {-0.5f, 1, 10, 4, 0},
                 {NAN, 1, 10, 5, 0},
                 {1, INFINITY, 10, 6, 0},
                 {2, 2, 10, 7, 0}});
  // Dropping marks is not a failure: the load still returns 1. The -0.5 matters because a plain
  // cast to int would round it into column 0.
  ASSERT_EQ(hearing.Load(s), 1);
  EXPECT_EQ(hearing.MarkCount(), 3);
  // Each load goes to the front of its list; buckets are walked rows first.
  EXPECT_EQ(Ids(hearing), (std::vector<int32_t>{7, 1, 2}));

  CMemorySave saved;
  hearing.Save(saved);
  // A mark takes 1 + 4 + 4 + 8 + 4 + 8 + 4 + 4 = 37 bytes, and the closing 0 one more.
  EXPECT_EQ(saved.GetSize(), 3u * 37u + 1u);
  saved.Seek(0);
  CAIHearing again;
  again.SizeBuckets(3, 2);
  ASSERT_EQ(again.Load(saved), 1);
  // Marks 7 and 1 share a bucket. They are saved in the order 7, 1 and each is put in front on
  // loading, so a round trip turns them round.
  EXPECT_EQ(Ids(again), (std::vector<int32_t>{1, 7, 2}));
  again.ForEachMark([](const SAIMark& m) {
    EXPECT_EQ(m.frame, 10);
    EXPECT_EQ(m.kept2[7], 8);
  });
}

TEST_F(AIHearingTest, MarksExpireOneFrameBeforeTheirOwnAndWithTheirUnit) {
  CMemorySave s;
  // Frame 0 files under slot 1023 and side -1 under side 15: the modulo never goes negative.
  WriteMarks(s, {{1, 1, 10, 1, 0}, {1, 1, 11, 2, 0}, {1, 1, 0, 3, -1}, {9, 9, 1034, 4, 2}, {9, 9, 500, 4, 2}});
  ASSERT_EQ(hearing.Load(s), 1);
  // A mark's slot is its frame less one, modulo 1024: 10 gives 9, and 1034 gives 1033 - 1024 = 9.
  // The whole slot goes, so one of unit 4's two marks goes too.
  hearing.Expire(9);
  EXPECT_EQ(hearing.Frame(), 9);
  EXPECT_EQ(Ids(hearing), (std::vector<int32_t>{2, 3, 4})) << "frames 10 and 1034 file under slot 9";
  hearing.Expire(-1);
  EXPECT_EQ(Ids(hearing), (std::vector<int32_t>{2, 4}));
  // Side 18 wraps to 18 - 16 = 2, the list that holds unit 4's remaining mark.
  hearing.RemoveUnitMarks(4, 18);  // the side's list, over every slot
  EXPECT_EQ(Ids(hearing), (std::vector<int32_t>{2}));
  hearing.RemoveUnitMarks(2, 1);
  EXPECT_EQ(hearing.MarkCount(), 1) << "another side's list is not searched";
  hearing.Reset();
  EXPECT_EQ(hearing.MarkCount(), 0);
  EXPECT_EQ(hearing.Frame(), -1);
  EXPECT_EQ(hearing.Columns(), 1);
}

TEST_F(AIHearingTest, TruncatedListsFail) {
  // The cuts leave nothing, only the leading byte, and a mark that ends inside its frame number,
  // which fills bytes 17 to 20.
  for (size_t cut : {0u, 1u, 20u}) {
    CMemorySave s;
    WriteMarks(s, {{1, 1, 10, 1, 0}}, false);
    CMemorySave shortened;
    shortened.Write(s.GetBuffer(), uint32_t(std::min<size_t>(cut, s.GetSize())));
    shortened.Seek(0);
    CAIHearing h;
    EXPECT_EQ(h.Load(shortened), 0) << cut;
  }
}

TEST(AIViewGridTest, SaveLoadAndDamagedSizes) {
  CAIViewGrid grid;
  EXPECT_TRUE(grid.IsEmpty());
  EXPECT_EQ(grid.m_Width * grid.m_Height, 1);
  grid.Cover(5, 6, 1);
  *grid.At(6, 7) = 1;
  // The first square covers x 4 to 6 and this one 8 to 10, so the union runs from 4 to 10, which
  // is 7 wide.
  grid.Cover(9, 6, 1);  // grows to the union's square, old bytes kept
  EXPECT_EQ(grid.m_Width, 7);
  EXPECT_EQ(grid.Get(6, 7), 1);
  CMemorySave s;
  grid.Save(s);
  s.Seek(0);
  CAIViewGrid loaded;
  ASSERT_EQ(loaded.Load(s, 20), 1);
  EXPECT_EQ(loaded.m_X0, 4);
  EXPECT_EQ(loaded.m_Cells, grid.m_Cells);
  s.Seek(0);
  EXPECT_EQ(loaded.Load(s, 6), 0) << "larger than the map allows";
  EXPECT_TRUE(loaded.IsEmpty());

  struct SCase {
    int32_t width, height, bytes;
  };
  // The sizes are zero, negative, one byte short of 16 cells, and 65536 squared, which is 2^32 and
  // wraps to 0 in 32 bits. The limit passed to Load is huge, so it is not what refuses them.
  for (const SCase& c : {SCase{0, 5, 10}, SCase{5, -1, 10}, SCase{4, 4, 15}, SCase{65536, 65536, 16}}) {
    CMemorySave bad;
    for (int32_t v : {0, 0, c.width, c.height}) bad.Write<int32_t>(v);
    for (int i = 0; i < c.bytes; ++i) bad.Write<uint8_t>(1);
    bad.Seek(0);
    CAIViewGrid g;
    EXPECT_EQ(g.Load(bad, 1 << 30), 0) << c.width << " x " << c.height;
    EXPECT_TRUE(g.IsEmpty());
  }
}

}  // namespace
