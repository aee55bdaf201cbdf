/*
 * Checks that a unit's logic record survives copying, writing and reading. Sample fills a record
 * with two patrol points, one of them without actions, and ExpectEqualStored compares the fields a
 * stream carries. The stream tests write into a CMemorySave, seek back to 0 and read into another
 * record, because reading goes on from the stream's current position.
 */
#include "objects/UnitLogic.h"

#include <gtest/gtest.h>

#include "foundation/MemorySave.h"

namespace {

SGeneralUnitLogic Sample() {
  SGeneralUnitLogic logic;
  logic.logicType = 2;
  logic.home = {1, 2, 3};
  logic.byteA = 0;
  logic.flags = 0x8;
  logic.guardRadius = -1;
  logic.floatB = 4.5f;
  logic.alarmPoint = 1;
  logic.byteC = 7;
  logic.helpRadius = 7;
  logic.alarmMode = 2;
  logic.alarmDelay = 30;
  logic.mode = 3;
  SPatrolPoint a, b;
  a.position = {10, 11, 12};
  a.actions.Add(SActionPoint{{1, 2, 3}, 0.5f, -4, 9, 0});
  a.actions.Add(SActionPoint{{4, 5, 6}, 1.5f, 7, 200, 0});
  b.position = {20, 21, 22};  // no action points
  logic.patrolPoints = {a, b};
  return logic;
}

// Leaves out floatB, which Write does not store. The sizes are asserted because the loops index
// both records by the size of x, so a shorter y would be read past its end. A failed ASSERT ends
// only this helper, not the calling test.
void ExpectEqualStored(const SGeneralUnitLogic& x, const SGeneralUnitLogic& y) {
  EXPECT_EQ(x.logicType, y.logicType);
  ASSERT_EQ(x.patrolPoints.size(), y.patrolPoints.size());
  for (size_t i = 0; i < x.patrolPoints.size(); ++i) {
    EXPECT_TRUE(VectorEquals(x.patrolPoints[i].position, y.patrolPoints[i].position));
    ASSERT_EQ(x.patrolPoints[i].actions.GetSize(), y.patrolPoints[i].actions.GetSize());
    for (int k = 0; k < x.patrolPoints[i].actions.GetSize(); ++k)
      EXPECT_EQ(std::memcmp(&x.patrolPoints[i].actions[k], &y.patrolPoints[i].actions[k], sizeof(SActionPoint)), 0);
  }
  EXPECT_TRUE(VectorEquals(x.home, y.home));
  EXPECT_EQ(x.byteA, y.byteA);
  EXPECT_EQ(x.flags, y.flags);
  EXPECT_EQ(x.guardRadius, y.guardRadius);
  EXPECT_EQ(x.alarmPoint, y.alarmPoint);
  EXPECT_EQ(x.byteC, y.byteC);
  EXPECT_EQ(x.helpRadius, y.helpRadius);
  EXPECT_EQ(x.alarmMode, y.alarmMode);
  EXPECT_EQ(x.alarmDelay, y.alarmDelay);
  EXPECT_EQ(x.mode, y.mode);
}

TEST(UnitLogicTest, DefaultsAndDeepCopy) {
  const SGeneralUnitLogic fresh;
  EXPECT_EQ(fresh.logicType, 3);
  EXPECT_EQ(fresh.byteA, 1);
  EXPECT_EQ(fresh.guardRadius, 10.0f);
  EXPECT_EQ(fresh.floatB, -1.0f);
  EXPECT_EQ(fresh.helpRadius, 10.0f);
  EXPECT_EQ(fresh.alarmDelay, 75);
  EXPECT_EQ(fresh.mode, 0);
  EXPECT_TRUE(fresh.patrolPoints.empty());

  SGeneralUnitLogic original = Sample();
  SGeneralUnitLogic copy = original;
  // Changing the original after the copy shows that the nested action arrays are not shared: the
  // copy keeps 2 actions and the value 0.5.
  original.patrolPoints[0].actions[0].actionValue = 99;
  original.patrolPoints[0].actions.Add(SActionPoint{});
  EXPECT_EQ(copy.patrolPoints[0].actions.GetSize(), 2);
  EXPECT_EQ(copy.patrolPoints[0].actions[0].actionValue, 0.5f);

  // SetFlag takes a mask: 0x8 with 0x3 set is 0xB, and clearing 0x9 from that leaves 0x2.
  copy.SetFlag(0x3, true);
  EXPECT_EQ(copy.flags, 0xBu);
  copy.SetFlag(0x9, false);
  EXPECT_EQ(copy.flags, 0x2u);
}

TEST(UnitLogicTest, StreamLayoutAndRoundTrip) {
  const SGeneralUnitLogic logic = Sample();
  CMemorySave stream;
  logic.Write(stream);
  // 4 + 4 + (12 + 4 + 2 x 20) + (12 + 4) + 12 + 8 x 4 + 4 (mode)
  EXPECT_EQ(stream.GetSize(), 4u + 4 + 56 + 16 + 12 + 32 + 4);
  stream.Seek(8 + 12);
  EXPECT_EQ(stream.Read<int32_t>(), 2);  // the first point's action count
  stream.Seek(0);
  SGeneralUnitLogic back;
  ASSERT_EQ(back.Read(stream), 1);
  EXPECT_EQ(stream.GetRemaining(), 0u);
  ExpectEqualStored(back, logic);
  EXPECT_EQ(back.floatB, -1.0f);  // not in the stream
}

TEST(UnitLogicTest, OldStreamsDeriveTheModeFromTheFlags) {
  struct SCase {
    uint32_t flags;
    int32_t mode;
  } cases[] = {{0x11, 0}, {0x1, 0}, {0x2, 1}, {0x6, 1}, {0x4, 2}, {0x14, 2}, {0x10, 3}, {0x0, 2}, {0x8, 2}};
  // Lower bits win: 0x1 gives mode 0 even beside 0x10, and 0x2 gives 1 even beside 0x4. 0x4 gives
  // 2, 0x10 alone gives 3, and a value with none of these bits gives 2.
  for (const SCase& c : cases) {
    SGeneralUnitLogic logic;
    logic.flags = c.flags;
    logic.mode = 1;
    CMemorySave stream;
    stream.version = 82;
    logic.Write(stream);
    EXPECT_EQ(stream.GetSize(), 4u + 4 + 12 + 32);  // no mode
    stream.Seek(0);
    SGeneralUnitLogic back;
    ASSERT_EQ(back.Read(stream), 1);
    EXPECT_EQ(back.mode, c.mode) << std::hex << c.flags;
  }
}

TEST(UnitLogicTest, CountsBeyondTheBytesOrTheBoundsFailTheRead) {
  CMemorySave good;
  Sample().Write(good);
  const std::vector<uint8_t> bytes(good.GetBuffer(), good.GetBuffer() + good.GetSize());
  // Resizes a copy of the valid bytes, padding with zeros when it grows, then patches one 4-byte
  // value and returns the result of Read.
  auto readWith = [&](size_t offset, int32_t value, size_t size) {
    std::vector<uint8_t> copy = bytes;
    copy.resize(size);
    if (offset + 4 <= copy.size()) std::memcpy(&copy[offset], &value, 4);
    CMemorySave stream;
    stream.Write(copy.data(), uint32_t(copy.size()));
    stream.Seek(0);
    SGeneralUnitLogic target;
    target.logicType = 42;
    const int result = target.Read(stream);
    if (!result) EXPECT_EQ(target.logicType, 42);  // unchanged
    return result;
  };
  EXPECT_EQ(readWith(0, 2, bytes.size()), 1);
  EXPECT_EQ(readWith(4, -1, bytes.size()), 0);                                  // negative point count
  // A point takes at least 16 bytes, so this count asks for 2^32 bytes, a product that would wrap
  // to 0 in 32 bits.
  EXPECT_EQ(readWith(4, 0x10000000, bytes.size()), 0);                          // far beyond the bytes
  EXPECT_EQ(readWith(4, SGeneralUnitLogic::kMaxPatrolPoints + 1, 1 << 20), 0);  // beyond the bound
  // Offset 20 follows the two leading values and the first position. 1000 actions of 20 bytes need
  // 20000 bytes, and the stream has 128.
  EXPECT_EQ(readWith(20, 1000, bytes.size()), 0);                               // action count beyond the bytes
  EXPECT_EQ(readWith(0, 2, bytes.size() - 1), 0);                               // short
}

}  // namespace
