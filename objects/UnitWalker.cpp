/*
 * Turns a movement order into a trajectory and reads that trajectory at any moment. Reset builds
 * the data for one order, so for turns and paths it has to run with that order before
 * EvaluateOrder is asked about it. BuildPath goes from route cells to corners, then to waypoints
 * with speeds, then to an initial turn; EvaluatePath lays a cubic between two neighbouring
 * waypoints on demand. The last cubic stays cached in segment and segmentIndex, so times that move
 * forward go on from there, while a time before it starts again at the initial turn.
 */
#include "objects/UnitWalker.h"

#include <bit>
#include <cmath>
#include <limits>

#include "foundation/Save.h"
#include "objects/MapObject.h"
#include "world/World.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;
constexpr float kForever = std::numeric_limits<float>::infinity();

// Into [-pi, pi]: one turn added or taken for the usual differences of two
// headings, a remainder for anything further out.
float WrapPi(float d) {
  // NaN or infinity counts as no difference, so a broken heading gives no turn instead of
  // spreading through the later sums.
  if (!std::isfinite(d)) return 0.0f;
  if (d > kPi)
    d -= kTwoPi;
  else if (d < -kPi)
    d += kTwoPi;
  // Reached when one turn was not enough: 10 becomes 3.717 above, still over pi, and the remainder
  // brings it to -2.566.
  if (d > kPi || d < -kPi) d = std::remainder(d, kTwoPi);
  return d;
}

float Heading(float x, float y) { return std::atan2(y, x); }

Vec3 FromHeading(float heading) { return {std::cos(heading), std::sin(heading), 0.0f}; }

// Reads an int32 count for elements of `size` bytes; -1 when it is refused.
int32_t ReadCount(CSave& stream, uint32_t size) {
  const int32_t count = stream.Read<int32_t>();
  return SavedCountFits(stream, count, CUnitWalker::kMaxSavedPoints, size) ? count : -1;
}

}  // namespace

// The cubic in segment keeps its old numbers; index -1 is what marks it as unusable, so
// EvaluatePath starts over.
void CUnitWalker::Clear() {
  waypoints.clear();
  corners.clear();
  speedSamples.clear();
  segmentIndex = -1;
}

// Measures from startHeading, which must therefore be set first, as Reset does. Wrapping picks the
// shorter way round: from 3.0 to -3.0 the raw difference is -6.0, the turn +0.283.
void CUnitWalker::SetTurnToward(float heading, float rate) {
  turnRate = rate == 0.0f ? turnFactor : rate;
  turnAngle = WrapPi(heading - startHeading);
}

float CUnitWalker::TurnDuration() const {
  // No turn takes no time; a unit that cannot turn (rate 0) never ends a
  // turn it needs; a broken rate or angle turns at once.
  if (turnAngle == 0.0f) return 0.0f;
  if (turnRate == 0.0f) return kForever;
  const float d = std::fabs(turnAngle / turnRate);
  return std::isnan(d) ? 0.0f : d;
}

// The way to turn comes from the sign of turnAngle and the pace from the size of turnRate, so a
// negative rate turns the same way. With angle -1.0 and rate 0.1 the turn takes 10 steps; at t = 4
// the heading is startHeading - 0.4, and past 10 it is exactly startHeading - 1.0.
bool CUnitWalker::TurnAt(float t, float& heading) const {
  const float duration = TurnDuration();
  if (duration > 0 && t <= duration) {
    const float sign = turnAngle > 0 ? 1.0f : -1.0f;
    // With rate 0 the duration is infinite, so the unit keeps its start heading and counts as
    // turning for ever.
    heading = turnRate == 0.0f ? startHeading : startHeading + std::fabs(turnRate) * t * sign;
    return true;
  }
  heading = startHeading + turnAngle;
  return false;
}

// ---------------------------------------------------------------------------
// Construction

void CUnitWalker::Reset(const SUnitRoute& order) {
  Clear();
  // Set before the switch because both the turns and BuildPath measure their angle from it.
  startHeading = order.angle;
  switch (order.type) {
    case SUnitRoute::kTurn: SetTurnToward(order.FloatA(), order.FloatB()); break;
    case SUnitRoute::kActionTurn: SetTurnToward(order.FloatA(), 0.0f); break;
    case SUnitRoute::kPath: BuildPath(order); break;
    default: break;
  }
}

// Needs startHeading, speedFactor and turnFactor in place. Each route cell adds one speed sample
// to the corner opened last, so the sample counts of all corners add up to the number of cells,
// and each cell yields one waypoint, except that a lone cell yields two.
void CUnitWalker::BuildPath(const SUnitRoute& order) {
  // 1-3: the corner polyline, each corner counting the samples of its piece.
  corners.push_back({order.point[0], order.point[1], 0});
  const CRouteList& cells = order.route;
  int previousStep = 0;
  for (size_t i = 0; i < cells.size(); ++i) {
    const SRouteUnit& p = cells[i];
    // Counted before a new corner is pushed: the cell belongs to the piece that leads into it, and
    // the step out of it opens the next piece.
    ++corners.back().samples;
    speedSamples.push_back(float(p.speed));
    if (i + 1 == cells.size()) break;
    const SRouteUnit& r = cells[i + 1];
    const int step = DirectionOfStep(r.x - p.x, r.y - p.y);
    const float px = float(p.x), py = float(p.y);
    if (IsDiagonalDirection(step)) {
      static const float kCorner[9][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}, {0, 0}, {1, 1}, {0, 0}, {1, 0}};
      // A diagonal step passes through the point the two cells share, given as an offset from the
      // cell's own x and y: offset {1, 1} from cell (4, 7) puts the corner at (5, 8).
      corners.push_back({px + kCorner[step][0], py + kCorner[step][1], 0});
    } else if (step != 0) {
      // A straight step gets a corner of its own only beside a sharp bend, before or after it.
      // Otherwise the cells stay on one piece and the line runs straight through them.
      bool edge = previousStep != 0 && DirectionAngleSteps(step, previousStep) > 1;
      if (!edge && i + 2 < cells.size()) {
        const SRouteUnit& after = cells[i + 2];
        edge = DirectionAngleSteps(step, DirectionOfStep(after.x - r.x, after.y - r.y)) > 1;
      }
      if (edge) {
        static const float kEdge[9][2] = {{0, 0},       {0.5f, 0}, {0, 0},       {0, 0.5f}, {0, 0},
                                          {0.5f, 1.0f}, {0, 0},    {1.0f, 0.5f}, {0, 0}};
        // The middle of the edge that is crossed, so a sharp bend stays inside the cells of the
        // route instead of cutting across a neighbour.
        corners.push_back({px + kEdge[step][0], py + kEdge[step][1], 0});
      }
    }
    previousStep = step;
  }
  // For a path order the two float values are the end point. This corner keeps 0 samples, as no
  // piece starts at it.
  corners.push_back({order.FloatA(), order.FloatB(), 0});

  // 4: the waypoints, spread over each piece by its samples.
  size_t sample = 0;
  auto nextSpeed = [&]() {
    const float value = sample < speedSamples.size() ? speedSamples[sample++] : 0.0f;
    // Samples are consumed in route order, so waypoint i gets the speed of cell i. A cell speed of
    // 512 gives speedFactor itself in grid units per step.
    return value * speedFactor / 512.0f;
  };
  const size_t pairs = corners.size() - 1;
  for (size_t k = 0; k < pairs; ++k) {
    const SWalkerTempPoint& P = corners[k];
    const SWalkerTempPoint& Q = corners[k + 1];
    const int32_t n = P.samples;
    // The half-sample shifts put the first waypoint exactly on the start and the last exactly on
    // the end, while inner pieces keep half a spacing at both sides. Two samples lie at 0.25 and
    // 0.75 of an inner piece, but at 0 and 0.667 of a first piece that others follow.
    const float a = k == 0 ? -0.5f : 0.0f;
    const float b = k + 1 == pairs ? 0.5f : 0.0f;
    const float dx = Q.x - P.x, dy = Q.y - P.y;
    float length = std::sqrt(dx * dx + dy * dy);
    // Two equal corners would divide 0 by 0; with this length the tangent becomes (0, 0) instead
    // of NaN.
    if (length == 0.0f) length = 0.00001f;
    const float tx = dx / length, ty = dy / length;
    // Handled apart because the divisor below would be -0.5 + 1 - 0.5 = 0. The doubled waypoint
    // also gives EvaluatePath the two ends a cubic needs.
    if (a != 0 && b != 0 && n == 1) {
      // One sample on the only piece: both ends take it.
      const float speed = nextSpeed();
      waypoints.push_back({P.x, P.y, tx, ty, speed, -1, -1});
      waypoints.push_back({Q.x, Q.y, tx, ty, speed, -1, -1});
      continue;
    }
    for (int32_t i = 0; i < n; ++i) {
      const float h = (a + float(i) + 0.5f) / (a + float(n) - b);
      waypoints.push_back({P.x + h * dx, P.y + h * dy, tx, ty, nextSpeed(), -1, -1});
    }
  }

  // 5: slower where the path turns faster than the unit can.
  // Each heading is taken once, and the waypoints of one piece share their
  // tangent (the same bits give the same heading).
  auto sameTangent = [](const SWalkerWaypoint& a, const SWalkerWaypoint& b) {
    return std::bit_cast<uint32_t>(a.tangentX) == std::bit_cast<uint32_t>(b.tangentX) &&
           std::bit_cast<uint32_t>(a.tangentY) == std::bit_cast<uint32_t>(b.tangentY);
  };
  float headingW = waypoints.empty() ? 0.0f : Heading(waypoints[0].tangentX, waypoints[0].tangentY);
  for (size_t i = 0; i + 1 < waypoints.size(); ++i) {
    SWalkerWaypoint& w = waypoints[i];
    const SWalkerWaypoint& v = waypoints[i + 1];
    const float headingV = sameTangent(w, v) ? headingW : Heading(v.tangentX, v.tangentY);
    float c = std::fmod(std::fabs(headingW - headingV), kTwoPi);
    headingW = headingV;
    // Folds the difference to the shorter way round, at most pi: headings 3.0 and -3.0 differ by
    // 6.0, which becomes 0.283.
    if (c > kPi) c = kTwoPi - c;
    const float dx = v.x - w.x, dy = v.y - w.y;
    const float distance = std::sqrt(dx * dx + dy * dy);
    // A unit that cannot turn stops where the path bends.
    if (turnFactor == 0.0f && c > 0) w.speed = 0;
    if (!(turnFactor > 0)) continue;
    const float turnTime = c / turnFactor;
    // Lowers the speed until the distance takes as long as the turn. A quarter turn at 0.1 per
    // step needs 15.7 steps, so over a distance of 1 the speed is held to about 0.064.
    if (w.speed > 0 && distance / w.speed < turnTime) w.speed = distance / turnTime;
  }

  // 6: the initial turn, unless the path leaves near the start heading.
  if (!waypoints.empty()) {
    SWalkerWaypoint& first = waypoints.front();
    const float heading = Heading(first.tangentX, first.tangentY);
    // The cosine needs no wrapping of the angle; 0.9 is about 26 degrees either way. Within that
    // the unit sets off at once, and its first tangent becomes the start heading so that the cubic
    // bends gently from where the unit faces.
    if (std::cos(heading - startHeading) > 0.9f) {
      turnAngle = 0;
      first.tangentX = std::cos(startHeading);
      first.tangentY = std::sin(startHeading);
    } else {
      SetTurnToward(heading, 0.0f);
    }
  }

  // 7: the cells reached.
  for (size_t i = 0; i < waypoints.size() && i < cells.size(); ++i) {
    waypoints[i].cellX = cells[i].x;
    waypoints[i].cellY = cells[i].y;
  }
  // A lone cell has two waypoints, and the loop above reached just the first; the end must name
  // the cell too.
  if (cells.size() == 1 && !waypoints.empty()) {
    waypoints.back().cellX = cells[0].x;
    waypoints.back().cellY = cells[0].y;
  }
}

// Fits a cubic in the distance u from 0 to L that starts at a and ends at b with their tangents as
// slopes. hx and hy are twice the gap a straight run along the first tangent would leave, divided
// by L; if there is no gap and the tangents agree, the upper coefficients are 0 and the piece is a
// line. index + 1 must be a valid waypoint.
void CUnitWalker::BuildSegment(int32_t index, float start) {
  const SWalkerWaypoint& a = waypoints[size_t(index)];
  const SWalkerWaypoint& b = waypoints[size_t(index) + 1];
  SWalkerSegment& g = segment;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float L = std::sqrt(dx * dx + dy * dy);
  g.length = L;
  g.speed = a.speed > 0 ? a.speed : 0.0f;
  g.cx[0] = a.x;
  g.cy[0] = a.y;
  g.cx[1] = a.tangentX;
  g.cy[1] = a.tangentY;
  if (L > 0) {
    const float hx = 2.0f * (b.x - a.x - L * g.cx[1]) / L;
    const float hy = 2.0f * (b.y - a.y - L * g.cy[1]) / L;
    g.cx[3] = (b.tangentX - g.cx[1] - hx) / (L * L);
    g.cy[3] = (b.tangentY - g.cy[1] - hy) / (L * L);
    g.cx[2] = (hx - 2.0f * L * L * g.cx[3]) / (2.0f * L);
    g.cy[2] = (hy - 2.0f * L * L * g.cy[3]) / (2.0f * L);
  } else {
    g.cx[2] = g.cy[2] = g.cx[3] = g.cy[3] = 0;
  }
  // A piece lasts its length over its speed: one without length takes no
  // time, one the unit cannot move along (speed 0) lasts for ever and the
  // unit stands at its start.
  float duration = 0.0f;
  if (L > 0) duration = g.speed > 0 ? L / g.speed : kForever;
  g.start = start;
  g.end = start + duration;
  segmentIndex = index;
}

// Expects s inside the built segment. The position is the cubic at the distance walked and the
// direction is its derivative, which is not normalised. The cell given is the one at the end of
// the piece, from its first moment on.
void CUnitWalker::EvaluateSegment(float s, SWalkerState& out) const {
  const SWalkerSegment& g = segment;
  const float u = g.speed > 0 ? (s - g.start) * g.speed : 0.0f;
  out.position = {((g.cx[3] * u + g.cx[2]) * u + g.cx[1]) * u + g.cx[0],
                  ((g.cy[3] * u + g.cy[2]) * u + g.cy[1]) * u + g.cy[0], 0.0f};
  out.direction = {(3.0f * g.cx[3] * u + 2.0f * g.cx[2]) * u + g.cx[1],
                   (3.0f * g.cy[3] * u + 2.0f * g.cy[2]) * u + g.cy[1], 0.0f};
  out.speed = g.speed;
  const SWalkerWaypoint& end = waypoints[size_t(segmentIndex) + 1];
  out.cellX = end.cellX;
  out.cellY = end.cellY;
}

// Three ways in: s inside the cached piece, s before it or no piece yet (start over with the
// turn), and s after it (go on from its end). Pieces are built one after another because each
// start time is the end of the one before.
void CUnitWalker::EvaluatePath(float s, SWalkerState& out) {
  const int32_t count = int32_t(waypoints.size());
  if (segmentIndex >= 0 && segmentIndex + 1 < count && segment.start <= s && s <= segment.end) {
    EvaluateSegment(s, out);
    return;
  }
  int32_t index;
  float start;
  if (segmentIndex < 0 || segmentIndex + 1 >= count || s < segment.start) {
    segmentIndex = -1;
    // Taken afresh on a restart, so a turn factor changed since Reset counts for the turn.
    turnRate = turnFactor;
    const float duration = TurnDuration();
    float heading;
    if (TurnAt(s, heading)) {
      // The position is left alone: EvaluateOrder has already put it at the order's start point,
      // where the unit turns.
      out.turning = true;
      out.direction = FromHeading(heading);
      return;
    }
    index = 0;
    start = duration;
  } else {
    index = segmentIndex + 1;
    start = segment.end;
  }
  for (; index + 1 < count; ++index) {
    BuildSegment(index, start);
    // A time equal to the end still belongs to this piece, and a piece of infinite duration is
    // never passed.
    if (!(segment.end < s)) {
      EvaluateSegment(s, out);
      return;
    }
    start = segment.end;
  }
  // Past the last waypoint.
  out.result = false;
  out.speed = 0;
  if (count == 0) {
    out.direction = FromHeading(startHeading + turnAngle);
    return;
  }
  const SWalkerWaypoint& last = waypoints.back();
  out.position = {last.x, last.y, 0.0f};
  out.direction = {last.tangentX, last.tangentY, 0.0f};
  out.cellX = last.cellX;
  out.cellY = last.cellY;
}

SWalkerState CUnitWalker::EvaluateOrder(CWorld* world, const SUnitRoute& order, float time) {
  SWalkerState out;
  out.position = {order.point[0], order.point[1], 0.0f};
  // A time before the order starts reads as its start, so s does not go below 0.
  const float t = std::max(time, float(order.startTime));
  const float s = t - float(order.startTime);
  float heading = order.angle;
  switch (order.type) {
    case SUnitRoute::kTurn:
      out.turning = true;
      out.result = TurnAt(s, heading);
      out.direction = FromHeading(heading);
      break;
    case SUnitRoute::kActionTurn:
      // Unlike kTurn, the end of this turn shows in turning, while result stays true.
      out.turning = TurnAt(s, heading);
      out.direction = FromHeading(heading);
      break;
    case SUnitRoute::kFollow: {
      CGameBase* found = world ? world->GetObject(order.valueA) : nullptr;
      auto* followed = dynamic_cast<CMapObject*>(found);
      if (!followed) {
        out.direction = FromHeading(order.angle);
        break;
      }
      Vec3 goal;
      if (float(order.valueB) < t)
        followed->GetPosition(goal);
      else
        followed->GetTargetPoint(goal, float(order.valueB));
      const float dx = goal.x * 2.0f - order.point[0], dy = goal.y * 2.0f - order.point[1];
      const double span = double(order.valueC) - double(order.startTime);
      if (float(order.valueC) > t && span != 0) {
        // The turn toward the target is spread evenly from startTime to valueC: with 100 and 110,
        // at t = 105 half of the wrapped angle is done. Later the unit faces the target directly.
        const float share = float((double(t) - double(order.startTime)) / span);
        out.direction = FromHeading(order.angle + WrapPi(Heading(dx, dy) - order.angle) * share);
      } else {
        const float length = std::sqrt(dx * dx + dy * dy);
        out.direction = length > 0 ? Vec3{dx / length, dy / length, 0.0f} : FromHeading(order.angle);
      }
      break;
    }
    case SUnitRoute::kPath: EvaluatePath(s, out); break;
    default: out.direction = FromHeading(order.angle); break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Save form

void CUnitWalker::Save(CSave& stream) const {
  stream.Write<int32_t>(int32_t(waypoints.size()));
  for (const SWalkerWaypoint& w : waypoints) {
    stream.Write<float>(w.x);
    stream.Write<float>(w.y);
    stream.Write<float>(w.tangentX);
    stream.Write<float>(w.tangentY);
    stream.Write<float>(w.speed);
    stream.Write<int32_t>(w.cellX);
    stream.Write<int32_t>(w.cellY);
  }
  stream.Write<int32_t>(int32_t(corners.size()));
  for (const SWalkerTempPoint& c : corners) {
    stream.Write<float>(c.x);
    stream.Write<float>(c.y);
    stream.Write<int32_t>(c.samples);
  }
  stream.Write<int32_t>(int32_t(speedSamples.size()));
  for (float v : speedSamples) stream.Write<float>(v);
  stream.Write<float>(speedFactor);
  stream.Write<float>(turnFactor);
  stream.Write<float>(turnRate);
  stream.Write<float>(startHeading);
  stream.Write<float>(turnAngle);
}

int CUnitWalker::Load(CSave& stream) {
  Clear();
  // The size given is that of the fields read per element: seven of four bytes here, three for a
  // corner, one for a speed. It must change with them, and the read order must match Save.
  int32_t count = ReadCount(stream, 28);
  if (count < 0) return 0;
  waypoints.resize(size_t(count));
  for (SWalkerWaypoint& w : waypoints) {
    stream.Read(w.x);
    stream.Read(w.y);
    stream.Read(w.tangentX);
    stream.Read(w.tangentY);
    stream.Read(w.speed);
    stream.Read(w.cellX);
    stream.Read(w.cellY);
  }
  if ((count = ReadCount(stream, 12)) < 0) {
    Clear();
    return 0;
  }
  corners.resize(size_t(count));
  for (SWalkerTempPoint& c : corners) {
    stream.Read(c.x);
    stream.Read(c.y);
    stream.Read(c.samples);
  }
  if ((count = ReadCount(stream, 4)) < 0) {
    Clear();
    return 0;
  }
  speedSamples.resize(size_t(count));
  for (float& v : speedSamples) stream.Read(v);
  stream.Read(speedFactor);
  stream.Read(turnFactor);
  stream.Read(turnRate);
  stream.Read(startHeading);
  stream.Read(turnAngle);
  return stream.ok ? 1 : 0;
}
