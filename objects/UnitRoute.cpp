/*
 * Builds a unit's movement order, packs it for update channel 10 and stores it in saves together
 * with the path search's planning. The starters clear the record, write a stand order at the unit
 * and then lay the wanted order over it, so start point, heading and time come from the stand.
 * CopyTo hands a planned cell route to a second record that is walked. Write and Read mirror each
 * other field by field, as do Save and Load and SaveRoute and LoadRoute, so a change on one side
 * needs the same change on the other. The wire form rounds and clips, which SnapToWire applies in
 * place, whereas the save form keeps full values.
 */
#include "objects/UnitRoute.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "foundation/MemorySave.h"
#include "foundation/UpdateHistory.h"
#include "objects/MapObject.h"

namespace {

// The quantising range of headings. SnapToWire, Write and Read have to use the same two bounds, or
// a heading would decode to another angle. Headings from atan2 lie within half of this range.
constexpr float kAngleLo = -2.0f * 3.14159265358979f;
constexpr float kAngleHi = 2.0f * 3.14159265358979f;

// Wrapping addition: times from a peer or a save may be anything.
int32_t AddTicks(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Heading in the ground plane, in radians from the x axis; z is ignored.
float HeadingOf(const Vec3& direction) { return std::atan2(direction.y, direction.x); }

void WriteWord(CUpdateHistory& history, int32_t value) {
  uint8_t bytes[4];
  CSave::ToLittle(value, bytes);
  history.WriteRaw(bytes, 4);
}

int32_t ReadWord(CUpdateHistory& history) {
  uint8_t bytes[4];
  history.ReadRaw(bytes, 4);
  return CSave::FromLittle<int32_t>(bytes);
}

// The step code of one coordinate: 0 one down, 1 the same, 2 one up, 3 any
// other (the full value follows).
uint16_t StepCode(int16_t value, int16_t previous) {
  // The difference wraps in 16 bits: from 32767 to -32768 counts as one up (code 2), and Read
  // wraps the same way to get the value back.
  const int16_t d = int16_t(uint16_t(value) - uint16_t(previous));
  return d == -1 ? 0 : d == 0 ? 1 : d == 1 ? 2 : 3;
}

}  // namespace

// A position past the end counts as nothing left instead of wrapping to a huge remainder, and the
// product is taken in 64 bits so a large count cannot overflow into a small one. The test of ok
// also refuses a count that came from a failed read.
bool SavedCountFits(CSave& stream, int32_t count, int32_t limit, uint32_t size) {
  const uint32_t total = stream.GetSize(), position = stream.GetPosition();
  const uint64_t left = total > position ? total - position : 0;
  return stream.ok && count >= 0 && count <= limit && uint64_t(count) * size <= left;
}

// Speed and flags are left out of the comparison, so the first cell of a run survives with its
// own. Only neighbours are merged: a cell the path visits again later stays.
void RemoveRepeatedRouteUnits(CRouteList& list) {
  auto same = [](const SRouteUnit& a, const SRouteUnit& b) { return a.x == b.x && a.y == b.y; };
  list.erase(std::unique(list.begin(), list.end(), same), list.end());
}

CRouteList ReverseRoute(const CRouteList& list) { return CRouteList(list.rbegin(), list.rend()); }

void WriteRouteList(const CRouteList& list, CSave& stream) {
  stream.Write<int32_t>(int32_t(list.size()));
  for (const SRouteUnit& cell : list) {
    stream.Write<int16_t>(cell.x);
    stream.Write<int16_t>(cell.y);
    stream.Write<uint16_t>(cell.speed);
    stream.Write<uint16_t>(cell.flags);
  }
}

// The count is checked before the list grows, so a broken save cannot force a large allocation.
// The 8 is the saved size of a cell, four 16-bit values, and must follow any change to
// WriteRouteList.
int ReadRouteList(CRouteList& list, CSave& stream) {
  const int32_t count = stream.Read<int32_t>();
  if (!SavedCountFits(stream, count, SUnitRoute::kMaxSavedCells, 8)) return 0;
  // Appended and read in place: the cells already in the list stay.
  const size_t first = list.size();
  list.resize(first + size_t(count));
  for (size_t i = first; i < list.size(); ++i) {
    SRouteUnit& cell = list[i];
    stream.Read(cell.x);
    stream.Read(cell.y);
    stream.Read(cell.speed);
    stream.Read(cell.flags);
  }
  return stream.ok ? 1 : 0;
}

Vec3 GetHalfPoint(const float grid[2]) { return {grid[0] * 0.5f, grid[1] * 0.5f, 0.0f}; }

// The negated second column of the quaternion's rotation matrix, so the result has length 1 only
// for a unit quaternion. The identity gives (0, -1, 0); a quarter turn about z (w = z = 0.7071)
// gives (1, 0, 0).
Vec3 ObjectFacing(const CMapObject& object) {
  const CQuaternion& q = object.m_Orientation;
  return {2 * (q.w * q.z - q.x * q.y), -(q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z), -2 * (q.y * q.z + q.w * q.x)};
}

// ---------------------------------------------------------------------------

float SUnitRoute::AsFloat(int32_t bits) { return std::bit_cast<float>(bits); }
int32_t SUnitRoute::FloatBits(float value) { return std::bit_cast<int32_t>(value); }

bool SUnitRoute::SetFacingOrder(const Vec3& at, const Vec3& direction, int32_t time) {
  const float x = at.x * 2.0f, y = at.y * 2.0f;
  const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y);
  // A direction without a ground component, such as straight up, has no heading and takes 0.
  const float heading = length > 0 ? std::atan2(direction.y / length, direction.x / length) : 0.0f;
  // Compared before the fields are overwritten, and exactly. A new start time alone does not count
  // as a change, though it is stored below.
  const bool changed = type != kStand || angle != heading || point[0] != x || point[1] != y;
  type = kStand;
  point[0] = x;
  point[1] = y;
  angle = heading;
  startTime = time;
  route.clear();
  return changed;
}

// Heading and rate are stored as float bits in the integer fields. Point, angle and start time
// stay as they were, so they must already describe where the turn begins; StartTurn sees to that
// through Start.
void SUnitRoute::SetTurnOrder(const Vec3& direction, float rate) {
  type = kTurn;
  valueA = FloatBits(HeadingOf(direction));
  valueB = FloatBits(rate);
}

void SUnitRoute::SetPathOrder(float endX, float endY) {
  type = kPath;
  valueA = FloatBits(endX);
  valueB = FloatBits(endY);
}

void SUnitRoute::SetFollowOrder(int32_t objectId, int32_t followFrom, int32_t turnBy) {
  type = kFollow;
  valueA = objectId;
  valueB = followFrom;
  valueC = turnBy;
}

void SUnitRoute::SetActionTurnOrder(const Vec3& direction, int32_t b, int32_t c) {
  type = kActionTurn;
  valueA = FloatBits(HeadingOf(direction));
  valueB = b;
  valueC = c;
}

void SUnitRoute::ResetOrder() {
  type = kStand;
  point[0] = point[1] = 0;
  angle = 0;
  startTime = 0;
  valueA = valueB = valueC = 0;
  route.clear();
}

// The order remains a follow order, with -1 in place of the id.
void SUnitRoute::ForgetTarget(int32_t id) {
  if (type == kFollow && valueA == id) valueA = -1;
}

void SUnitRoute::ShiftTime(int32_t d) {
  startTime = AddTicks(startTime, d);
  // Only a follow order holds ticks in these two fields. In a turn or path order valueB is the
  // bits of a float, which an added tick count would turn into another number.
  if (type == kFollow) {
    valueB = AddTicks(valueB, d);
    valueC = AddTicks(valueC, d);
  }
}

void SUnitRoute::SetAllSpeedValues(uint16_t value) {
  for (SRouteUnit& cell : route) cell.speed = value;
}

Vec3 SUnitRoute::GetWorldPoint() const {
  if (type == kPath) return {FloatA() * 0.5f, FloatB() * 0.5f, 0.0f};
  return GetHalfPoint(point);
}

void SUnitRoute::SnapToWire() {
  using H = CUpdateHistory;
  for (float& v : point) {
    // NaN is replaced first because clamp would pass it through: its comparisons with the bounds
    // are both false.
    const float clamped = std::clamp(std::isnan(v) ? H::kPos2DLo : v, H::kPos2DLo, H::kPos2DHi);
    v = H::Unquantise(H::Quantise(clamped, H::kPos2DLo, H::kPos2DHi), H::kPos2DLo, H::kPos2DHi);
  }
  const float heading = std::clamp(std::isnan(angle) ? 0.0f : angle, kAngleLo, kAngleHi);
  angle = H::Unquantise(H::Quantise(heading, kAngleLo, kAngleHi), kAngleLo, kAngleHi);
  // Cells beyond the limit are cut from the far end of the route. Cell coordinates need no
  // rounding, since the wire carries them exactly.
  if (route.size() > kMaxWireCells) route.resize(kMaxWireCells);
  for (SRouteUnit& cell : route) {
    // A speed of 2000 becomes 1023, and flags of 6 become 2.
    cell.speed = std::min(cell.speed, kMaxWireSpeed);
    cell.flags &= 3;
  }
}

// ---------------------------------------------------------------------------
// Channel 10

void SUnitRoute::Write(CUpdateHistory& h) const {
  const uint8_t kind = uint8_t(type);
  h.WriteRaw(&kind, 1);
  const uint32_t count = std::min<size_t>(route.size(), kMaxWireCells);
  // The count goes high byte first, unlike the little-endian words below: 300 cells are sent as 1,
  // 44.
  const uint8_t countBytes[2] = {uint8_t(count >> 8), uint8_t(count)};
  h.WriteRaw(countBytes, 2);
  h.WritePosition2D(point[0], point[1]);
  h.WriteQuantised(angle, kAngleLo, kAngleHi);
  WriteWord(h, startTime);
  WriteWord(h, valueA);
  WriteWord(h, valueB);
  WriteWord(h, valueC);
  // The first cell is coded against (0, 0), as Read does too, so it usually carries full
  // coordinates.
  SRouteUnit previous;
  for (uint32_t i = 0; i < count; ++i) {
    const SRouteUnit& cell = route[i];
    const uint16_t xCode = StepCode(cell.x, previous.x);
    const uint16_t yCode = StepCode(cell.y, previous.y);
    // Bits 0-1 hold the x step, 2-3 the y step, 4-5 the flags and 6-15 the speed. One up in x,
    // same y, flags 1 and speed 512 give 2 + 4 + 16 + 32768 = 32790. The speed is clipped so that
    // it cannot run out of its ten bits.
    const uint16_t code =
        uint16_t(xCode | yCode << 2 | (cell.flags & 3) << 4 | std::min(cell.speed, kMaxWireSpeed) << 6);
    uint8_t bytes[2];
    CSave::ToLittle(code, bytes);
    h.WriteRawDirect(bytes, 2);
    // Full values follow the code word, x before y, so a cell takes two, four or six bytes.
    if (xCode == 3) {
      CSave::ToLittle(cell.x, bytes);
      h.WriteRawDirect(bytes, 2);
    }
    if (yCode == 3) {
      CSave::ToLittle(cell.y, bytes);
      h.WriteRawDirect(bytes, 2);
    }
    previous = cell;
  }
}

// Overwrites the order as it goes: after a refused count the header fields already hold the new
// values and the route is empty. The type byte is taken as it comes, without a check against
// EType.
int SUnitRoute::Read(CUpdateHistory& h, CMemorySave* source) {
  uint8_t kind = 0;
  h.ReadRaw(&kind, 1);
  type = kind;
  uint8_t countBytes[2] = {0, 0};
  h.ReadRaw(countBytes, 2);
  const uint32_t count = uint32_t(countBytes[0]) << 8 | countBytes[1];
  h.ReadPosition2D(&point[0], &point[1]);
  angle = h.ReadQuantised(kAngleLo, kAngleHi);
  startTime = ReadWord(h);
  valueA = ReadWord(h);
  valueB = ReadWord(h);
  valueC = ReadWord(h);
  route.clear();
  if (count == 0) return 1;
  // Every cell takes two bytes at least: a count beyond what remains is a
  // broken block, refused before anything is appended.
  if (!source || uint64_t(count) * 2 > source->GetRemaining()) {
    // The source is marked as failed too, so the refusal also shows to code that tests the stream
    // rather than the result.
    if (source) source->ok = 0;
    return 0;
  }
  SRouteUnit previous;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t bytes[2] = {0, 0};
    h.ReadRawDirect(bytes, 2);
    const uint16_t code = CSave::FromLittle<uint16_t>(bytes);
    SRouteUnit cell;
    auto decode = [&](uint16_t step, int16_t before) -> int16_t {
      if (step == 3) {
        uint8_t full[2] = {0, 0};
        h.ReadRawDirect(full, 2);
        return CSave::FromLittle<int16_t>(full);
      }
      // Undoes StepCode: step 0 gives before - 1, step 1 before, step 2 before + 1, wrapping in 16
      // bits.
      return int16_t(uint16_t(before) + uint16_t(step) - 1u);
    };
    // The x call must come first, because each decode may consume two more bytes.
    cell.x = decode(code & 3, previous.x);
    cell.y = decode((code >> 2) & 3, previous.y);
    cell.speed = uint16_t(code >> 6);
    cell.flags = uint16_t((code >> 4) & 3);
    route.push_back(cell);
    previous = cell;
  }
  return source->ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Save forms

void SUnitRoute::Save(CSave& stream) const {
  stream.Write<int32_t>(type);
  stream.Write<float>(point[0]);
  stream.Write<float>(point[1]);
  stream.Write<float>(angle);
  stream.Write<int32_t>(startTime);
  stream.Write<int32_t>(valueA);
  stream.Write<int32_t>(valueB);
  stream.Write<int32_t>(valueC);
  WriteRouteList(route, stream);
}

int SUnitRoute::Load(CSave& stream) {
  stream.Read(type);
  stream.Read(point[0]);
  stream.Read(point[1]);
  stream.Read(angle);
  stream.Read(startTime);
  stream.Read(valueA);
  stream.Read(valueB);
  stream.Read(valueC);
  // ReadRouteList appends, so the old cells have to go first.
  route.clear();
  return ReadRouteList(route, stream);
}

// The current chunk and its goal are not stored.
void SUnitRoute::SaveRoute(CSave& stream) const {
  WriteRouteList(cellRoute, stream);
  Save(stream);
  stream.Write<float>(endPoint[0]);
  stream.Write<float>(endPoint[1]);
  stream.Write<float>(target.x);
  stream.Write<float>(target.y);
  stream.Write<float>(target.z);
  stream.Write<uint8_t>(lastChunk);
  stream.Write<uint8_t>(replan);
  stream.Write<uint8_t>(retry);
  stream.Write<uint8_t>(searchRetry);
  stream.Write<int32_t>(int32_t(excluded.size()));
  for (const SAIGraphVertice& region : excluded) {
    stream.Write<int32_t>(region.x);
    stream.Write<int32_t>(region.y);
  }
  stream.Write<int32_t>(routeCost);
}

int SUnitRoute::LoadRoute(CSave& stream) {
  cellRoute.clear();
  // No chunk is saved, and one left from the earlier route would not belong to the loaded cells.
  chunk.clear();
  excluded.clear();
  if (!ReadRouteList(cellRoute, stream) || !Load(stream)) return 0;
  stream.Read(endPoint[0]);
  stream.Read(endPoint[1]);
  stream.Read(target.x);
  stream.Read(target.y);
  stream.Read(target.z);
  stream.Read(lastChunk);
  stream.Read(replan);
  stream.Read(retry);
  stream.Read(searchRetry);
  const int32_t count = stream.Read<int32_t>();
  // Each region is two 32-bit values, hence 8 bytes. This also stops the load when one of the
  // reads above has failed.
  if (!SavedCountFits(stream, count, kMaxExcluded, 8)) return 0;
  excluded.resize(size_t(count));
  for (SAIGraphVertice& region : excluded) {
    stream.Read(region.x);
    stream.Read(region.y);
  }
  stream.Read(routeCost);
  return stream.ok ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The whole record

void SUnitRoute::Clear() {
  // The four flag values set below equal the defaults of a new record. Besides the target,
  // currentGoal keeps its value.
  cellRoute.clear();
  chunk.clear();
  ResetOrder();
  endPoint[0] = endPoint[1] = 0;
  lastChunk = 1;
  replan = 0;
  retry = 0;
  searchRetry = 1;
  excluded.clear();
  routeCost = 0;
}

void SUnitRoute::CopyOrder(const SUnitRoute& source) {
  type = source.type;
  point[0] = source.point[0];
  point[1] = source.point[1];
  angle = source.angle;
  startTime = source.startTime;
  valueA = source.valueA;
  valueB = source.valueB;
  valueC = source.valueC;
  route = source.route;
}

// For orders other than a path the copied order is all that is handed over. The walking record's
// own planning state is left alone in either case.
void SUnitRoute::CopyTo(SUnitRoute& walking) const {
  walking.CopyOrder(*this);
  if (type != kPath) return;
  // The planned cells go behind those the order already had. If the order ends at (4, 7) and the
  // plan begins there, the next line keeps that cell once.
  walking.route.insert(walking.route.end(), cellRoute.begin(), cellRoute.end());
  RemoveRepeatedRouteUnits(walking.route);
  walking.SetAllSpeedValues(512);
  // Replaces the end point copied with the order by the planned one.
  walking.SetPathOrder(endPoint[0], endPoint[1]);
}

// Must run before an order setter: it empties the record and sets type 0, so a setter called
// earlier would lose its values.
void SUnitRoute::Start(int32_t time, const CMapObject& unit) {
  Clear();
  lastChunk = 1;
  endPoint[0] = unit.m_Position.x * 2.0f;
  endPoint[1] = unit.m_Position.y * 2.0f;
  SetFacingOrder(unit.m_Position, ObjectFacing(unit), time);
}

void SUnitRoute::StartTurn(int32_t time, const CMapObject& unit, const Vec3& direction, float rate) {
  Start(time, unit);
  SetTurnOrder(direction, rate);
}

void SUnitRoute::StartFollow(int32_t time, const CMapObject& unit, int32_t objectId, int32_t followFrom,
                             int32_t turnBy) {
  Start(time, unit);
  SetFollowOrder(objectId, followFrom, turnBy);
}

void SUnitRoute::StartActionTurn(int32_t time, const CMapObject& unit, const Vec3& direction, int32_t b, int32_t c) {
  Start(time, unit);
  SetActionTurnOrder(direction, b, c);
}

void SUnitRoute::StartStand(const CMapObject& unit) { Start(0, unit); }

// Keeps the start time and, unlike the starters, the planning state; only the order's own cells
// are dropped.
void SUnitRoute::RestartTrajectory(const Vec3& position, const Vec3& direction) {
  SetFacingOrder(position, direction, startTime);
}
