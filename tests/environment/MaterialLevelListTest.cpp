/*
 * Checks a list of material levels that move to their targets in equal steps, its byte format, and
 * its use on a client's terrain. Targets create or retune records, Step moves them and drops
 * finished ones, and Write, Read and LoadAndApply carry the list through a memory stream.
 */
#include "environment/MaterialLevelList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "environment/Terrain.h"
#include "foundation/MemorySave.h"
#include "tests/environment/TerrainFixture.h"

namespace {

TEST(MaterialLevelListTest, TargetsAreReachedInEqualSteps) {
  CMaterialLevelList list;
  // The step is the distance over the step count: (2 - 0) / 4 = 0.5.
  list.SetTarget(3, 2.0f, 4);
  list.SetTarget(5, 1.0f, 0);  // counts as one step
  ASSERT_EQ(list.Size(), 2u);
  EXPECT_EQ(list.m_Records[0].level, 0.0f) << "a new material starts at 0";
  EXPECT_EQ(list.m_Records[0].step, 0.5f);
  // Material 5 arrives in the first of these steps and then holds. Step still returns true while
  // material 3 is moving.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(list.Step());
  EXPECT_EQ(list.m_Records[0].level, 2.0f);
  EXPECT_EQ(list.m_Records[1].level, 1.0f);
  EXPECT_FALSE(list.Step()) << "nothing moves";
  EXPECT_EQ(list.Size(), 2u) << "records at their target stay while not at 0";
  // The step is worked out anew from the level reached: (0 - 2) / 2 = -1.
  list.SetTarget(3, 0.0f, 2);
  EXPECT_EQ(list.m_Records[0].step, -1.0f) << "from the current level";
  list.Step();
  list.Step();
  EXPECT_EQ(list.Size(), 2u) << "reached 0 this step";
  list.Step();
  ASSERT_EQ(list.Size(), 1u) << "removed at the next step";
  EXPECT_EQ(list.m_Records[0].material, 5);
}

TEST(MaterialLevelListTest, WrittenAndReadAsCountAndRecords) {
  CMaterialLevelList list;
  list.m_Records = {{7, 3, 1.5f, 0.25f}, {1, 0, -2.0f, 0}};
  CMemorySave out;
  list.Write(out);
  ASSERT_EQ(out.GetSize(), 4u + 2 * 16);
  // The little-endian count comes first, then the first record: 7, 3, 1.5 as 0x3FC00000 and 0.25
  // as 0x3E800000. The second record is checked by reading it back.
  const uint8_t expected[] = {2, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0xC0, 0x3F, 0, 0, 0x80, 0x3E};
  EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + sizeof expected),
            std::vector<uint8_t>(expected, expected + sizeof expected));
  out.Seek(0);
  CMaterialLevelList back;
  ASSERT_EQ(back.Read(out), 1);
  ASSERT_EQ(back.Size(), 2u);
  EXPECT_EQ(back.m_Records[1].level, -2.0f);

  struct SCase {
    const char* what;
    int32_t count;
    // The last case supplies all 70000 records, so only the maximum can refuse it and not a lack
    // of bytes.
    size_t records;
  } bad[] = {{"negative", -1, 0}, {"past the bytes", 3, 2}, {"above the maximum", 70000, 70000}};
  for (const SCase& c : bad) {
    CMemorySave in;
    in.Write<int32_t>(c.count);
    for (size_t r = 0; r < c.records; ++r)
      for (int k = 0; k < 4; ++k) in.Write<int32_t>(0);
    in.Seek(0);
    EXPECT_EQ(back.Read(in), 0) << c.what;
    // A refused read must leave the earlier content alone, so the two records from the good read
    // remain.
    EXPECT_EQ(back.Size(), 2u) << "unchanged";
  }
  CMemorySave five;
  list.Write(five);
  five.Seek(0);
  EXPECT_EQ(back.Read(five, 1), 0) << "a saved list holds at most its maximum";
}

TEST(MaterialLevelListTest, AClientAppliesKnownMaterialsToItsTerrain) {
  CTerrainWriter w;
  w.materialTypes = {2};
  w.liquid = [](int, int) { return 3.0f; };
  w.liquidMaterial = [](int, int) { return uint16_t(0); };
  CTerrainFixture f;
  CTerrain& t = f.Load(w);
  CMaterialLevelList list;
  // Only one material exists, so index 9 is unknown. The NaN record names the known material after
  // its good level, and would overwrite 1.25 if it were not skipped.
  list.m_Records = {{0, 0, 1.25f, 0}, {9, 0, 5.0f, 0}, {0, 0, std::numeric_limits<float>::quiet_NaN(), 0}};
  CMemorySave s;
  list.Write(s);
  s.Seek(0);
  CMaterialLevelList client;
  ASSERT_EQ(client.LoadAndApply(s, &t), 1);
  EXPECT_EQ(t.Materials()[0].level, 1.25f) << "the unknown material and the NaN level are skipped";
  t.GetSector(0, 0, CSector::kBuilt, true);  // levels reach the water when it is built
  // The base height goes through the same quantising as the stored terrain before 1.25 is added,
  // so rounding does not upset the comparison.
  EXPECT_NEAR(t.GetHeight(5, 5, 1), TerrainClientHeight(CTerrainWriter::QuantiseHeight(3, 64), 64) + 1.25f, 1e-5f);
}

}  // namespace
