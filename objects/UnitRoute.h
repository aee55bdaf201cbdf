#pragma once
// A unit's movement order and the route state behind it. The order (stand
// facing, turn, walk a path of grid cells, follow another object, turn at
// the unit's own rate) is what every client receives on update channel 10,
// in a compact form; the route state after it is the path search's planning
// and travels only in saves.
//
// Coordinates are grid units (world x and y doubled); times are server steps.
#include <cstdint>
#include <deque>
#include <vector>

#include "ai/AITypes.h"
#include "foundation/Vector.h"

class CMapObject;
class CMemorySave;
class CSave;
class CUpdateHistory;

// One cell of a path.
struct SRouteUnit {
  int16_t x = 0;
  int16_t y = 0;
  uint16_t speed = 0;  // 512 = normal; only 0-1023 travel on the wire
  uint16_t flags = 0;  // bit 0 liquid, bit 1 slow terrain; only these travel
  bool operator==(const SRouteUnit&) const = default;
};
using CRouteList = std::deque<SRouteUnit>;

// Drops every cell equal in both coordinates to the cell before it.
void RemoveRepeatedRouteUnits(CRouteList& list);
// A copy of the list in reverse order.
CRouteList ReverseRoute(const CRouteList& list);
// Save form of a list: int32 count, then x, y, speed and flags (16 bits each)
// per cell.
void WriteRouteList(const CRouteList& list, CSave& stream);
// Appends the cells of a saved list; 0 (nothing appended) when the count is
// negative, above kMaxSavedCells or beyond the bytes that remain.
int ReadRouteList(CRouteList& list, CSave& stream);

// Whether a count read from a save may stand: not negative, at most the
// limit, and its elements of `size` bytes within the bytes that remain.
bool SavedCountFits(CSave& stream, int32_t count, int32_t limit, uint32_t size);

// (x / 2, y / 2, 0) of a grid point.
Vec3 GetHalfPoint(const float grid[2]);
// The facing direction of an object: its orientation applied to (0, -1, 0).
Vec3 ObjectFacing(const CMapObject& object);

struct SUnitRoute {
  enum EType : int32_t { kStand = 0, kTurn = 1, kPath = 2, kFollow = 3, kActionTurn = 4 };
  // The wire never carries more cells (the count is 16 bits).
  static constexpr uint32_t kMaxWireCells = 65535;
  static constexpr uint16_t kMaxWireSpeed = 1023;
  // Saved lists and excluded regions above these are refused.
  static constexpr int32_t kMaxSavedCells = 1 << 20;
  static constexpr int32_t kMaxExcluded = 1 << 16;

  // --- the movement order ---
  int32_t type = kStand;
  float point[2] = {0, 0};  // start point
  float angle = 0;          // heading at the start
  int32_t startTime = 0;
  // Type 1 and 4: target heading (float); 2: end x (float); 3: followed id.
  int32_t valueA = 0;
  // Type 1: turn rate (float, 0 the unit's own); 2: end y (float); 3: the
  // tick from which the target's current position is followed; 4: kept.
  int32_t valueB = 0;
  // Type 3: the tick by which the heading has turned toward the target.
  int32_t valueC = 0;
  CRouteList route;  // type 2: the cells in walking order

  // --- the route state ---
  CRouteList cellRoute;
  CRouteList chunk;            // the path search's current piece of cellRoute
  float endPoint[2] = {0, 0};  // grid units
  Vec3 target = {0, 0, 0};     // world units
  uint8_t lastChunk = 1;
  uint8_t replan = 0;
  uint8_t retry = 0;
  uint8_t searchRetry = 1;
  std::vector<SAIGraphVertice> excluded;
  int32_t routeCost = 0;
  float currentGoal[2] = {0, 0};  // where the current chunk heads (grid units)

  static float AsFloat(int32_t bits);
  static int32_t FloatBits(float value);
  float FloatA() const { return AsFloat(valueA); }
  float FloatB() const { return AsFloat(valueB); }

  // --- order setters; each writes only the fields it names ---
  // Type 0 at 2 x the world point facing the direction (angle 0 for a zero
  // vector), route emptied; true when the order was not already type 0 with
  // exactly this angle and point.
  bool SetFacingOrder(const Vec3& point, const Vec3& direction, int32_t time);
  void SetTurnOrder(const Vec3& direction, float rate);
  void SetPathOrder(float endX, float endY);
  void SetFollowOrder(int32_t objectId, int32_t followFrom, int32_t turnBy);
  void SetActionTurnOrder(const Vec3& direction, int32_t b, int32_t c);
  // Type 0, every number 0, route emptied.
  void ResetOrder();
  void ForgetTarget(int32_t id);
  void ShiftTime(int32_t d);
  void SetAllSpeedValues(uint16_t value);
  // The end point of a path, else the start point, in world units (z 0).
  Vec3 GetWorldPoint() const;
  // Point and angle as the wire carries them, speeds within the wire's range
  // and at most kMaxWireCells cells: what a client reads back is the order
  // that is walked.
  void SnapToWire();

  // Channel 10: the header through the compared writes, the cells direct.
  void Write(CUpdateHistory& history) const;
  // Reads the order; the cells are bounded by the bytes that remain in the
  // source (2 at least per cell). 0 when the count does not fit them.
  int Read(CUpdateHistory& history, CMemorySave* source);

  // Save form of the order: type, point, angle, start time, values A-C, list.
  void Save(CSave& stream) const;
  int Load(CSave& stream);

  // --- the whole record ---
  // Empties the routes and resets the order and route state; keeps the target.
  void Clear();
  // Copies the order header and replaces the order's cells by the source's.
  void CopyOrder(const SUnitRoute& source);
  // Hands the planned route to a walking order: the order is copied and, for
  // a path, the cell route appended (repeats dropped, speeds 512) to this
  // record's end point.
  void CopyTo(SUnitRoute& walking) const;
  // The starters: the record cleared, the end point at the unit, a stand
  // order facing the unit's way; then the order of their names from `time`.
  void StartTurn(int32_t time, const CMapObject& unit, const Vec3& direction, float rate);
  void StartFollow(int32_t time, const CMapObject& unit, int32_t objectId, int32_t followFrom, int32_t turnBy);
  void StartActionTurn(int32_t time, const CMapObject& unit, const Vec3& direction, int32_t b, int32_t c);
  void StartStand(const CMapObject& unit);
  // A stand order at a position (world units) facing a direction.
  void RestartTrajectory(const Vec3& position, const Vec3& direction);

  // Save form of the route state: cell route, order, end point, target, the
  // four flags, excluded regions and cost.
  void SaveRoute(CSave& stream) const;
  int LoadRoute(CSave& stream);

 private:
  void Start(int32_t time, const CMapObject& unit);
};
