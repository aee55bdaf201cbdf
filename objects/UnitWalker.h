#pragma once
// CUnitWalker: turns a unit's movement order into a smooth trajectory and
// evaluates it at any time, the same way on the server and on every client:
// an initial turn at the unit's turn rate, then cubic pieces through the
// path's cell corners and edges at the speed of each cell, slowed where the
// path turns faster than the unit can.
//
// Grid units and server steps, as the orders (objects/UnitRoute.h).
#include <cstdint>
#include <vector>

#include "foundation/Vector.h"
#include "objects/UnitRoute.h"

class CSave;
class CWorld;

// A knot of the trajectory (28 bytes saved).
struct SWalkerWaypoint {
  float x = 0, y = 0;
  float tangentX = 0, tangentY = 0;  // unit vector
  float speed = 0;                   // grid units per step
  int32_t cellX = -1, cellY = -1;    // the route cell reached there, or -1
  bool operator==(const SWalkerWaypoint&) const = default;
};

// A corner of the polyline through the path's cells (12 bytes saved), with
// the number of speed samples of the piece that starts there.
struct SWalkerTempPoint {
  float x = 0, y = 0;
  int32_t samples = 0;
  bool operator==(const SWalkerTempPoint&) const = default;
};

// The current cubic piece between two waypoints.
struct SWalkerSegment {
  float length = 0;
  float speed = 0;
  float cx[4] = {0, 0, 0, 0};
  float cy[4] = {0, 0, 0, 0};
  float start = 0;  // time since the order's start
  float end = 0;
};

// What an evaluation gives.
struct SWalkerState {
  Vec3 position = {0, 0, 0};   // grid units, z 0
  Vec3 direction = {0, 0, 0};  // z 0
  float speed = 0.1f;
  int32_t cellX = -1, cellY = -1;
  bool turning = false;
  bool result = true;  // false once a path is walked to its end (or a turn order has turned)
};

class CUnitWalker {
 public:
  // Saved arrays above this many elements are refused.
  static constexpr int32_t kMaxSavedPoints = 1 << 20;

  // Rebuilds the trajectory of an order with the current speed and turn factors.
  void Reset(const SUnitRoute& order);
  // Position, direction, speed, reached cell and flags of the order at a time.
  SWalkerState EvaluateOrder(CWorld* world, const SUnitRoute& order, float time);

  void Save(CSave& stream) const;
  // 0 when a count is negative, above kMaxSavedPoints or beyond the bytes
  // that remain (the walker is then empty).
  int Load(CSave& stream);
  // Empties the arrays and forgets the segment; the factors stay.
  void Clear();

  std::vector<SWalkerWaypoint> waypoints;
  std::vector<SWalkerTempPoint> corners;
  std::vector<float> speedSamples;
  float speedFactor = 0.1f;
  float turnFactor = 0.1f;  // the unit's own turn rate, radians per step
  float turnRate = 0;
  float startHeading = 0;
  float turnAngle = 0;  // signed, in [-pi, pi]
  SWalkerSegment segment;
  int32_t segmentIndex = -1;

 private:
  // A turn toward a heading: rate 0 takes the turn factor.
  void SetTurnToward(float heading, float rate);
  // Steps of the initial turn; 0 when it turns at once.
  float TurnDuration() const;
  // The heading at t steps into the turn; true while still turning.
  bool TurnAt(float t, float& heading) const;
  void BuildPath(const SUnitRoute& order);
  void BuildSegment(int32_t index, float start);
  void EvaluateSegment(float s, SWalkerState& out) const;
  void EvaluatePath(float s, SWalkerState& out);
};
