#include "objects/UnitRoute.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/MemorySave.h"
#include "foundation/UpdateHistory.h"
#include "objects/Unit.h"

namespace {

// The bytes a history's write sent (bit bytes included).
std::vector<uint8_t> Sent(CUpdateHistory& h) {
  CMemorySave& diff = h.ReferenceDifference();
  diff.FlushBits();
  return std::vector<uint8_t>(diff.GetBuffer(), diff.GetBuffer() + diff.GetSize());
}

// Writes the order through a fresh history and reads it back the way a
// client that never saw the unit does; `keep` bytes of the block (all by
// default).
int RoundTrip(const SUnitRoute& in, SUnitRoute& out, size_t keep = size_t(-1)) {
  CUpdateHistory writer;
  writer.Restart(true);
  in.Write(writer);
  writer.EndUpdate();
  std::vector<uint8_t> bytes = Sent(writer);
  if (keep < bytes.size()) bytes.resize(keep);
  CMemorySave source;
  source.Write(bytes.data(), uint32_t(bytes.size()));
  source.Seek(0);
  CUpdateHistory reader;
  reader.BeginUpdate(false, &source);
  const int result = out.Read(reader, &source);
  reader.EndUpdate();
  return result;
}

SUnitRoute PathOrder(std::initializer_list<SRouteUnit> cells) {
  SUnitRoute r;
  r.startTime = 12;
  r.point[0] = 10.5f;
  r.point[1] = 20.25f;
  r.angle = 1.25f;
  r.route.assign(cells);
  r.SetPathOrder(30.5f, 40.5f);
  return r;
}

TEST(UnitRouteTest, CellCodesOnTheWireAndBack) {
  const SUnitRoute in = PathOrder({{5, 7, 512, 1}, {6, 7, 5000, 6}, {6, 6, 0, 0}, {8, 6, 0, 0}});
  CUpdateHistory h;
  h.Restart(true);
  in.Write(h);
  h.EndUpdate();
  // The header: type, then the count high byte first.
  const uint8_t* state = h.ReferenceState().GetBuffer();
  EXPECT_EQ(state[0], 2);
  EXPECT_EQ(state[1], 0);
  EXPECT_EQ(state[2], 4);
  // The cells, direct: code (x step, y step, flags, speed), then any full
  // coordinate.
  const std::vector<uint8_t> golden = {0x1F, 0x80, 5, 0, 7, 0, 0xE6, 0xFF, 0x01, 0x00, 0x07, 0x00, 8, 0};
  const std::vector<uint8_t> sent = Sent(h);
  ASSERT_GE(sent.size(), golden.size());
  EXPECT_EQ(std::vector<uint8_t>(sent.end() - long(golden.size()), sent.end()), golden);

  SUnitRoute out;
  ASSERT_EQ(RoundTrip(in, out), 1);
  const CRouteList expected = {{5, 7, 512, 1}, {6, 7, 1023, 2}, {6, 6, 0, 0}, {8, 6, 0, 0}};
  EXPECT_EQ(out.route, expected);
  EXPECT_EQ(out.type, SUnitRoute::kPath);
  EXPECT_EQ(out.startTime, 12);
  EXPECT_EQ(out.FloatA(), 30.5f);
  EXPECT_NEAR(out.point[0], 10.5f, 0.01f);
  EXPECT_NEAR(out.angle, 1.25f, 0.001f);

  // What SnapToWire leaves is exactly what a client reads.
  SUnitRoute snapped = in;
  snapped.SnapToWire();
  EXPECT_EQ(snapped.point[0], out.point[0]);
  EXPECT_EQ(snapped.point[1], out.point[1]);
  EXPECT_EQ(snapped.angle, out.angle);
  EXPECT_EQ(snapped.route, out.route);
}

TEST(UnitRouteTest, CountsOnTheWire) {
  SUnitRoute empty, out;
  out.route.assign(3, SRouteUnit{});
  ASSERT_EQ(RoundTrip(empty, out), 1);
  EXPECT_TRUE(out.route.empty());

  // Wrapping steps: -32768 follows 32767 as one step up.
  SUnitRoute wrap = PathOrder({{32767, 0, 1, 0}, {-32768, 1, 1, 0}});
  ASSERT_EQ(RoundTrip(wrap, out), 1);
  EXPECT_EQ(out.route, wrap.route);

  // The writer never sends more than 65535 cells.
  SUnitRoute longOne;
  longOne.SetPathOrder(1, 1);
  for (int i = 0; i < 70000; ++i) longOne.route.push_back({int16_t(i % 2), 0, 512, 0});
  ASSERT_EQ(RoundTrip(longOne, out), 1);
  EXPECT_EQ(out.route.size(), 65535u);

  // A count beyond the bytes that remain is refused before any cell is
  // appended (a cut block would otherwise grow a list of zeros).
  SUnitRoute many;
  many.SetPathOrder(1, 1);
  for (int i = 0; i < 1000; ++i) many.route.push_back({int16_t(i), 3, 512, 0});
  SUnitRoute cut;
  EXPECT_EQ(RoundTrip(many, cut, 60), 0);
  EXPECT_TRUE(cut.route.empty());
}

TEST(UnitRouteTest, SettersAndTimes) {
  SUnitRoute r;
  EXPECT_TRUE(r.SetFacingOrder({1, 2, 0}, {0, 1, 0}, 5));
  EXPECT_FALSE(r.SetFacingOrder({1, 2, 0}, {0, 3, 0}, 9)) << "same point and angle";
  EXPECT_EQ(r.startTime, 9);
  EXPECT_FLOAT_EQ(r.angle, 1.5707964f);
  EXPECT_TRUE(r.SetFacingOrder({1, 2, 0}, {0, 0, 0}, 9));
  EXPECT_EQ(r.angle, 0.0f);

  struct SCase {
    int32_t type;
    int32_t start, b, c;
  };
  for (const SCase& c : {SCase{0, 9, 100, 200}, SCase{3, 9, 101, 201}}) {
    r.type = c.type;
    r.startTime = 10;
    r.valueB = 102;
    r.valueC = 202;
    r.ShiftTime(-1);
    EXPECT_EQ(r.startTime, c.start);
    EXPECT_EQ(r.valueB, c.type == 3 ? c.b : 102);
    EXPECT_EQ(r.valueC, c.type == 3 ? c.c : 202);
  }
  r.SetFollowOrder(44, 1, 2);
  r.ForgetTarget(43);
  EXPECT_EQ(r.valueA, 44);
  r.ForgetTarget(44);
  EXPECT_EQ(r.valueA, -1);
  r.SetPathOrder(8, 6);
  EXPECT_FLOAT_EQ(r.GetWorldPoint().x, 4.0f);
  r.SetTurnOrder({-1, 0, 0}, 0.5f);
  EXPECT_FLOAT_EQ(r.FloatA(), 3.1415927f);
  EXPECT_FLOAT_EQ(r.GetWorldPoint().y, 2.0f) << "the start point for any other type";
}

TEST(UnitRouteTest, StartersCopiesAndClearing) {
  CUnit unit;
  unit.PlacePosition({3, 4, 0});  // identity orientation: facing (0, -1)
  SUnitRoute r;
  r.target = {7, 8, 9};
  r.cellRoute.push_back({1, 1, 0, 0});
  r.routeCost = 5;
  r.StartTurn(30, unit, {1, 0, 0}, 0.25f);
  EXPECT_EQ(r.type, SUnitRoute::kTurn);
  EXPECT_EQ(r.startTime, 30);
  EXPECT_FLOAT_EQ(r.point[0], 6.0f);
  EXPECT_FLOAT_EQ(r.angle, -1.5707964f);
  EXPECT_FLOAT_EQ(r.endPoint[1], 8.0f);
  EXPECT_TRUE(r.cellRoute.empty());
  EXPECT_EQ(r.routeCost, 0);
  EXPECT_FLOAT_EQ(r.target.z, 9.0f) << "clearing keeps the target";
  r.StartStand(unit);
  EXPECT_EQ(r.type, SUnitRoute::kStand);
  EXPECT_EQ(r.startTime, 0);
  r.StartActionTurn(3, unit, {0, 1, 0}, 4, 5);
  EXPECT_EQ(r.valueB, 4);
  r.StartFollow(6, unit, 12, 7, 8);
  EXPECT_EQ(r.valueA, 12);

  // Copying a planned path into the walking order.
  SUnitRoute plan, walking;
  plan.type = SUnitRoute::kPath;
  plan.route = {{9, 9, 1, 0}};
  plan.cellRoute = {{10, 10, 0, 0}, {10, 10, 0, 0}, {11, 10, 7, 0}};
  plan.endPoint[0] = 11.5f;
  plan.endPoint[1] = 10.5f;
  plan.CopyTo(walking);
  const CRouteList expected = {{9, 9, 512, 0}, {10, 10, 512, 0}, {11, 10, 512, 0}};
  EXPECT_EQ(walking.route, expected);
  EXPECT_EQ(walking.FloatA(), 11.5f);
  plan.type = SUnitRoute::kStand;
  plan.CopyTo(walking);
  EXPECT_EQ(walking.route, plan.route) << "any other order: the order only";
  EXPECT_EQ(ReverseRoute(expected).front(), expected.back());
}

TEST(UnitRouteTest, SavedRecordsAndLists) {
  SUnitRoute empty;
  CMemorySave a;
  empty.SaveRoute(a);
  EXPECT_EQ(a.GetSize(), 4u + (32u + 4u) + 8u + 12u + 4u + 4u + 4u);
  SUnitRoute back;
  back.cellRoute.push_back({1, 2, 3, 0});
  a.Seek(0);
  ASSERT_EQ(back.LoadRoute(a), 1);
  EXPECT_TRUE(back.cellRoute.empty());
  EXPECT_EQ(back.searchRetry, 1);

  SUnitRoute full = PathOrder({{1, 2, 512, 1}});
  full.cellRoute = {{3, 4, 5, 0}, {4, 4, 5, 0}};
  full.excluded = {{1, 2}, {3, 4}};
  full.routeCost = 99;
  full.replan = 1;
  full.target = {1, 2, 3};
  CMemorySave b;
  full.SaveRoute(b);
  b.Seek(0);
  ASSERT_EQ(back.LoadRoute(b), 1);
  EXPECT_EQ(back.cellRoute, full.cellRoute);
  EXPECT_EQ(back.route, full.route);
  EXPECT_EQ(back.excluded, full.excluded);
  EXPECT_EQ(back.routeCost, 99);
  EXPECT_EQ(back.replan, 1);
  EXPECT_EQ(back.point[1], full.point[1]);

  // A list read onto a list keeps its cells; a count that cannot be there
  // is refused.
  CMemorySave c;
  WriteRouteList({{5, 5, 0, 0}}, c);
  CRouteList list = {{1, 1, 0, 0}};
  c.Seek(0);
  ASSERT_EQ(ReadRouteList(list, c), 1);
  EXPECT_EQ(list, (CRouteList{{1, 1, 0, 0}, {5, 5, 0, 0}}));
  for (int32_t count : {-1, 2, SUnitRoute::kMaxSavedCells + 1}) {
    CMemorySave d;
    d.Write<int32_t>(count);
    d.Write<uint64_t>(0);
    d.Seek(0);
    CRouteList target;
    EXPECT_EQ(ReadRouteList(target, d), 0) << count;
    EXPECT_TRUE(target.empty());
  }
  CMemorySave e;
  e.Write<int32_t>(0);
  full.Save(e);
  e.Write<float>(0);
  e.Seek(0);
  EXPECT_EQ(back.LoadRoute(e), 0) << "cut short";
  // An excluded-region count beyond its bytes (just before the two regions
  // and the cost).
  CMemorySave f(b);
  const int32_t huge = 1 << 20;
  std::memcpy(f.GetBuffer() + f.GetSize() - 24, &huge, 4);
  f.Seek(0);
  EXPECT_EQ(back.LoadRoute(f), 0);
  EXPECT_TRUE(back.excluded.empty());
}

}  // namespace
