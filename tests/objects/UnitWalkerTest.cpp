#include "objects/UnitWalker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "foundation/MemorySave.h"

namespace {

constexpr float kPi = 3.14159265f;

// Start at the centre of cell (20, 20) facing -y, then east (+x) along row
// 20 to cell 24 and on along column 24 (+y) to row 23, ending at the centre
// of the last cell: an L.
SUnitRoute LPath() {
  SUnitRoute r;
  r.startTime = 100;
  r.point[0] = 20.5f;
  r.point[1] = 20.5f;
  r.angle = -kPi / 2;
  for (int x = 20; x <= 24; ++x) r.route.push_back({int16_t(x), 20, 512, 0});
  for (int y = 21; y <= 23; ++y) r.route.push_back({24, int16_t(y), 512, 0});
  r.SetPathOrder(24.5f, 23.5f);
  return r;
}

CUnitWalker Walker(const SUnitRoute& order, float speed = 0.1f, float turn = 0.1f) {
  CUnitWalker w;
  w.speedFactor = speed;
  w.turnFactor = turn;
  w.Reset(order);
  return w;
}

float HeadingOf(const SWalkerState& s) { return std::atan2(s.direction.y, s.direction.x); }

TEST(UnitWalkerTest, TheLPathBeforeDuringTheTurnMidwayAndPastTheEnd) {
  const SUnitRoute order = LPath();
  CUnitWalker w = Walker(order);
  // The turn adds the middles of the two cell edges around the corner cell.
  ASSERT_EQ(w.corners.size(), 4u);
  EXPECT_EQ(w.corners[1].x, 24.0f);
  EXPECT_EQ(w.corners[1].y, 20.5f);
  EXPECT_EQ(w.corners[2].x, 24.5f);
  EXPECT_EQ(w.corners[2].y, 21.0f);
  EXPECT_EQ(w.corners[0].samples, 4);
  EXPECT_EQ(w.corners[1].samples, 1);
  EXPECT_EQ(w.corners[2].samples, 3);
  ASSERT_EQ(w.waypoints.size(), 8u);
  EXPECT_EQ(w.waypoints.front().x, 20.5f) << "the first piece starts at the start point";
  EXPECT_EQ(w.waypoints.back().y, 23.5f) << "the last piece ends at the end point";
  EXPECT_EQ(w.waypoints[2].cellX, 22);
  // The unit faces north and leaves east: a quarter turn at 0.1 per step.
  EXPECT_NEAR(w.turnAngle, kPi / 2, 1e-5);

  // Before its start the order stands at its start; the turn begins.
  SWalkerState s = w.EvaluateOrder(nullptr, order, 50);
  EXPECT_TRUE(s.turning);
  EXPECT_TRUE(s.result);
  EXPECT_EQ(s.position.x, 20.5f);
  EXPECT_NEAR(HeadingOf(s), -kPi / 2, 1e-5);
  // Halfway through the turn.
  s = w.EvaluateOrder(nullptr, order, 100 + 7.85398f);
  EXPECT_TRUE(s.turning);
  EXPECT_NEAR(HeadingOf(s), -kPi / 4, 1e-4);
  EXPECT_EQ(s.position.x, 20.5f);
  // Mid-path on the straight: east at the walking speed, the cells counting up.
  s = w.EvaluateOrder(nullptr, order, 100 + 15.708f + 20.0f);
  EXPECT_FALSE(s.turning);
  EXPECT_TRUE(s.result);
  EXPECT_NEAR(s.position.y, 20.5f, 1e-3);
  EXPECT_NEAR(s.position.x, 22.5f, 0.05f);
  EXPECT_NEAR(HeadingOf(s), 0.0f, 0.05f);
  EXPECT_FLOAT_EQ(s.speed, 0.1f);
  EXPECT_GE(s.cellX, 22);
  // A slower turner slows down before the corner: it must turn pi/4 over
  // the distance to the next waypoint.
  CUnitWalker slow = Walker(order, 0.1f, 0.05f);
  const SWalkerWaypoint& a = slow.waypoints[3];
  const SWalkerWaypoint& b = slow.waypoints[4];
  const float distance = std::hypot(b.x - a.x, b.y - a.y);
  EXPECT_NEAR(a.speed, distance / ((kPi / 4) / 0.05f), 1e-5);
  EXPECT_EQ(w.waypoints[3].speed, 0.1f) << "the quicker one turns in time";
  // Past the end.
  s = w.EvaluateOrder(nullptr, order, 1000);
  EXPECT_FALSE(s.result);
  EXPECT_EQ(s.speed, 0.0f);
  EXPECT_EQ(s.position.x, 24.5f);
  EXPECT_EQ(s.position.y, 23.5f);
  EXPECT_EQ(s.cellY, 23);
  // Going back in time restarts from the first piece, with the same answer.
  const SWalkerState early = w.EvaluateOrder(nullptr, order, 130);
  CUnitWalker fresh = Walker(order);
  const SWalkerState again = fresh.EvaluateOrder(nullptr, order, 130);
  EXPECT_EQ(early.position.x, again.position.x);
  EXPECT_EQ(early.position.y, again.position.y);
}

TEST(UnitWalkerTest, APathNearTheStartHeadingStartsWithoutATurn) {
  SUnitRoute order = LPath();
  order.angle = 0.4f;  // cosine 0.92 against the path's east
  CUnitWalker w = Walker(order);
  EXPECT_EQ(w.turnAngle, 0.0f);
  EXPECT_FLOAT_EQ(w.waypoints[0].tangentX, std::cos(0.4f));
  const SWalkerState s = w.EvaluateOrder(nullptr, order, 101);
  EXPECT_FALSE(s.turning);
  EXPECT_GT(s.position.x, 20.5f);
}

TEST(UnitWalkerTest, OrdersOtherThanPaths) {
  SUnitRoute stand;
  stand.angle = 1.0f;
  CUnitWalker w = Walker(stand);
  SWalkerState s = w.EvaluateOrder(nullptr, stand, 5);
  EXPECT_FLOAT_EQ(HeadingOf(s), 1.0f);
  EXPECT_FLOAT_EQ(s.speed, 0.1f);

  SUnitRoute turn;
  turn.SetTurnOrder({0, 1, 0}, 0.5f);
  w.Reset(turn);
  s = w.EvaluateOrder(nullptr, turn, 1);
  EXPECT_TRUE(s.turning);
  EXPECT_TRUE(s.result);
  EXPECT_NEAR(HeadingOf(s), 0.5f, 1e-5);
  s = w.EvaluateOrder(nullptr, turn, 10);
  EXPECT_TRUE(s.turning);
  EXPECT_FALSE(s.result) << "turned";
  EXPECT_NEAR(HeadingOf(s), kPi / 2, 1e-5);

  SUnitRoute action;
  action.SetActionTurnOrder({-1, 0, 0}, 0, 0);  // at the unit's own rate 0.1
  w.Reset(action);
  s = w.EvaluateOrder(nullptr, action, 20);
  EXPECT_TRUE(s.turning);
  EXPECT_TRUE(s.result);
  s = w.EvaluateOrder(nullptr, action, 40);
  EXPECT_FALSE(s.turning);

  // A followed object that is gone: as a stand order.
  SUnitRoute follow;
  follow.angle = 2.0f;
  follow.SetFollowOrder(1234, 0, 10);
  w.Reset(follow);
  s = w.EvaluateOrder(nullptr, follow, 5);
  EXPECT_FLOAT_EQ(HeadingOf(s), 2.0f);
}

// The walker never yields NaN: a piece without length takes no time, and a
// unit that can move and turn walks every order to its end.
TEST(UnitWalkerTest, DegenerateOrdersStayFinite) {
  SUnitRoute repeated = LPath();
  repeated.route.insert(repeated.route.begin() + 2, repeated.route[2]);  // a cell twice
  repeated.route.push_back({24, 23, 512, 0});
  SUnitRoute oneCell;
  oneCell.point[0] = oneCell.point[1] = 4.5f;
  oneCell.route = {{4, 4, 512, 0}};
  oneCell.SetPathOrder(4.5f, 4.5f);
  SUnitRoute zeroRate;
  zeroRate.SetTurnOrder({0, 1, 0}, 0.0f);
  for (const SUnitRoute* order : {&repeated, &oneCell, &zeroRate}) {
    for (float turn : {0.1f, 0.0f}) {
      CUnitWalker w = Walker(*order, 0.1f, turn);
      for (const SWalkerWaypoint& p : w.waypoints) {
        EXPECT_TRUE(std::isfinite(p.speed));
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
      }
      bool ended = false;
      for (float t = 0; t < 2000 && !ended; t += 1.5f) {
        const SWalkerState s = w.EvaluateOrder(nullptr, *order, t);
        ASSERT_TRUE(std::isfinite(s.position.x) && std::isfinite(s.position.y)) << t;
        ASSERT_TRUE(std::isfinite(s.direction.x) && std::isfinite(s.direction.y)) << t;
        ended = !s.result || order->type != SUnitRoute::kPath;
      }
      EXPECT_TRUE(ended || turn == 0.0f);
    }
  }
  // One cell: both waypoints take its sample.
  CUnitWalker one = Walker(oneCell);
  ASSERT_EQ(one.waypoints.size(), 2u);
  EXPECT_EQ(one.waypoints[0].speed, one.waypoints[1].speed);
  EXPECT_EQ(one.waypoints[1].cellX, 4);
}

// Each piece lasts its length over its speed: a unit without speed stands
// where it is for ever rather than crossing its route at once, and one that
// cannot turn keeps its heading.
TEST(UnitWalkerTest, AUnitWithoutSpeedOrTurnStands) {
  const SUnitRoute order = LPath();
  struct Case {
    const char* name;
    float speed, turn, startAngle;
    bool atStart;   // else at the last waypoint before the bend
    float heading;  // once settled
    bool turning;
  };
  const Case cases[] = {
      {"no speed", 0.0f, 0.1f, 0.0f, true, 0.0f, false},
      {"no speed, facing away: turns, then stands", 0.0f, 0.1f, -kPi / 2, true, 0.0f, false},
      {"neither speed nor turn", 0.0f, 0.0f, -kPi / 2, true, -kPi / 2, true},
      {"no turn, facing away", 0.1f, 0.0f, -kPi / 2, true, -kPi / 2, true},
      {"no turn, facing the way", 0.1f, 0.0f, 0.0f, false, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SUnitRoute o = order;
    o.angle = c.startAngle;
    CUnitWalker w = Walker(o, c.speed, c.turn);
    const float x = c.atStart ? 20.5f : w.waypoints[3].x;
    const float y = c.atStart ? 20.5f : w.waypoints[3].y;
    for (float t : {50.0f, 100.0f, 130.0f, 1000.0f, 1e6f, 1e30f}) {
      const SWalkerState s = w.EvaluateOrder(nullptr, o, t);
      ASSERT_TRUE(s.result) << t;
      ASSERT_TRUE(std::isfinite(s.direction.x) && std::isfinite(s.direction.y)) << t;
      if (t < 1000 && !c.atStart) continue;
      EXPECT_EQ(s.position.x, x) << t;
      EXPECT_EQ(s.position.y, y) << t;
      if (t < 1000) continue;
      EXPECT_EQ(s.turning, c.turning) << t;
      EXPECT_NEAR(HeadingOf(s), c.heading, 1e-6) << t;
    }
  }
  // A cell of speed 0 halfway: the unit walks to it and stands there.
  SUnitRoute blocked = order;
  blocked.angle = 0;
  blocked.route[2].speed = 0;
  CUnitWalker w = Walker(blocked);
  for (float t : {130.0f, 1000.0f, 1e6f}) {
    const SWalkerState s = w.EvaluateOrder(nullptr, blocked, t);
    EXPECT_TRUE(s.result);
    EXPECT_EQ(s.speed, 0.0f);
    EXPECT_EQ(s.position.x, w.waypoints[2].x);
    EXPECT_EQ(s.position.y, w.waypoints[2].y);
  }
  // A turn order of a unit that cannot turn never ends.
  SUnitRoute turn;
  turn.SetTurnOrder({0, 1, 0}, 0.0f);
  w = Walker(turn, 0.1f, 0.0f);
  const SWalkerState s = w.EvaluateOrder(nullptr, turn, 1e6f);
  EXPECT_TRUE(s.turning && s.result);
  EXPECT_NEAR(HeadingOf(s), 0.0f, 1e-6);
}

// A unit that moves walks its route exactly as it always has: a slow cell
// and a slow turner, sampled from the turn to the last piece.
TEST(UnitWalkerTest, AMovingUnitKeepsItsTiming) {
  SUnitRoute order = LPath();
  order.route[5].speed = 300;
  order.SetPathOrder(24.5f, 23.5f);
  CUnitWalker w = Walker(order, 0.1f, 0.05f);
  struct Sample {
    float t, x, y, dx, dy, speed;
    int32_t cellX;
  };
  const Sample samples[] = {
      {105.0f, 0x1.48p+4, 0x1.48p+4, 0x1.faaee8p-3, -0x1.f0154ap-1, 0x1.99999ap-4, -1},
      {130.0f, 0x1.48p+4, 0x1.48p+4, 0x1.feb7aap-1, -0x1.21bd6p-4, 0x1.99999ap-4, -1},
      {150.0f, 0x1.65bc0ap+4, 0x1.48p+4, 0x1p+0, 0x0p+0, 0x1.99999ap-4, 22},
      {175.0f, 0x1.82b25cp+4, 0x1.4ae55ep+4, 0x1.a07c82p-1, 0x1.2badeep-1, 0x1.9c4c02p-5, 24},
      {190.0f, 0x1.87e528p+4, 0x1.55ad34p+4, 0x1.82972p-4, 0x1.08137p+0, 0x1.9c4c02p-5, 24},
      {200.0f, 0x1.88p+4, 0x1.5eb85ap+4, 0x0p+0, 0x1p+0, 0x1.ep-5, 24},
  };
  for (const Sample& e : samples) {
    const SWalkerState s = w.EvaluateOrder(nullptr, order, e.t);
    EXPECT_TRUE(s.result) << e.t;
    EXPECT_EQ(s.position.x, e.x) << e.t;
    EXPECT_EQ(s.position.y, e.y) << e.t;
    EXPECT_EQ(s.direction.x, e.dx) << e.t;
    EXPECT_EQ(s.direction.y, e.dy) << e.t;
    EXPECT_EQ(s.speed, e.speed) << e.t;
    EXPECT_EQ(s.cellX, e.cellX) << e.t;
  }
}

// The turn slow-down against its plain form, a heading computed for both ends
// of every pair of waypoints: random routes of straight runs, bends and
// repeated cells, quick, slow, still and unturning walkers, every start
// heading. The waypoints of a walker that never slows for a turn are the ones
// the slow-down starts from (but the first tangent, which the initial turn
// may set: it is the first piece's).
TEST(UnitWalkerTest, TheTurnSlowDownMatchesItsPlainForm) {
  std::mt19937 random(23);
  std::uniform_int_distribution<int> step(-1, 1), length(1, 40), speed(100, 900), keep(0, 5);
  std::uniform_real_distribution<float> angle(-kPi, kPi);
  int slowed = 0;
  for (int n = 0; n < 200; ++n) {
    SUnitRoute order;
    int x = 100, y = 100, dx = 1, dy = 0;
    order.point[0] = float(x) + 0.5f;
    order.point[1] = float(y) + 0.5f;
    order.angle = angle(random);
    const int cells = length(random);
    for (int i = 0; i < cells; ++i) {
      order.route.push_back({int16_t(x), int16_t(y), uint16_t(speed(random)), 0});
      if (keep(random) == 0) {
        dx = step(random);
        dy = step(random);
      }
      x += dx;
      y += dy;
    }
    order.SetPathOrder(float(order.route.back().x) + 0.5f, float(order.route.back().y) + 0.5f);
    for (float turn : {0.05f, 0.3f, 0.0f}) {
      CUnitWalker plain = Walker(order, 0.1f, -1.0f);
      std::vector<SWalkerWaypoint> expected = plain.waypoints;
      ASSERT_FALSE(expected.empty());
      {
        const SWalkerTempPoint& P = plain.corners[0];
        const SWalkerTempPoint& Q = plain.corners[1];
        const float cx = Q.x - P.x, cy = Q.y - P.y;
        float d = std::sqrt(cx * cx + cy * cy);
        if (d == 0.0f) d = 0.00001f;
        expected[0].tangentX = cx / d;
        expected[0].tangentY = cy / d;
      }
      for (size_t i = 0; i + 1 < expected.size(); ++i) {
        SWalkerWaypoint& w = expected[i];
        const SWalkerWaypoint& v = expected[i + 1];
        float c = std::fmod(std::fabs(std::atan2(w.tangentY, w.tangentX) - std::atan2(v.tangentY, v.tangentX)),
                            2 * 3.14159265358979f);
        if (c > 3.14159265358979f) c = 2 * 3.14159265358979f - c;
        const float distance = std::sqrt((v.x - w.x) * (v.x - w.x) + (v.y - w.y) * (v.y - w.y));
        if (turn == 0.0f && c > 0) w.speed = 0;
        if (!(turn > 0)) continue;
        const float turnTime = c / turn;
        if (w.speed > 0 && distance / w.speed < turnTime) w.speed = distance / turnTime;
      }
      SWalkerWaypoint& first = expected.front();
      if (std::cos(std::atan2(first.tangentY, first.tangentX) - order.angle) > 0.9f) {
        first.tangentX = std::cos(order.angle);
        first.tangentY = std::sin(order.angle);
      }
      const CUnitWalker w = Walker(order, 0.1f, turn);
      ASSERT_EQ(w.waypoints, expected) << "route " << n << ", turn " << turn;
      for (size_t i = 0; i < expected.size(); ++i) slowed += expected[i].speed != plain.waypoints[i].speed ? 1 : 0;
    }
  }
  EXPECT_GT(slowed, 100) << "the routes bend enough to slow their walkers";
}

TEST(UnitWalkerTest, SavedWalkers) {
  const SUnitRoute order = LPath();
  CUnitWalker w = Walker(order, 0.2f, 0.3f);
  w.EvaluateOrder(nullptr, order, 150);
  CMemorySave stream;
  w.Save(stream);
  EXPECT_EQ(stream.GetSize(),
            4 + 28 * w.waypoints.size() + 4 + 12 * w.corners.size() + 4 + 4 * w.speedSamples.size() + 20);
  CUnitWalker back;
  stream.Seek(0);
  ASSERT_EQ(back.Load(stream), 1);
  EXPECT_EQ(back.waypoints, w.waypoints);
  EXPECT_EQ(back.corners, w.corners);
  EXPECT_EQ(back.speedSamples, w.speedSamples);
  EXPECT_EQ(back.turnFactor, 0.3f);
  EXPECT_EQ(back.segmentIndex, -1) << "the piece is rebuilt on the next evaluation";
  EXPECT_EQ(back.EvaluateOrder(nullptr, order, 150).position.x, w.EvaluateOrder(nullptr, order, 150).position.x);

  // Counts that cannot be there are refused.
  for (int32_t count : {-1, 1000, CUnitWalker::kMaxSavedPoints + 1}) {
    CMemorySave bad;
    bad.Write<int32_t>(0);
    bad.Write<int32_t>(count);
    bad.Write<int32_t>(0);
    bad.Seek(0);
    EXPECT_EQ(back.Load(bad), 0) << count;
    EXPECT_TRUE(back.waypoints.empty() && back.corners.empty());
  }
}

}  // namespace
