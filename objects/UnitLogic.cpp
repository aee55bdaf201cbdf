/*
 * Stores a unit's logic record in a save stream and reads it back. The stream holds bare values
 * without tags, so Write and Read must go through the same fields in the same order, and the
 * stream's version decides whether the mode is among them. Read works on a copy and replaces the
 * record only when everything has arrived.
 */
#include "objects/UnitLogic.h"

#include "foundation/Save.h"

namespace {

// Three floats and an int32 count. A point without actions takes just these 16 bytes, so this is
// the least a stored point can need.
constexpr uint32_t kPointBytes = 16;   // position and action count
constexpr uint32_t kActionBytes = 20;  // one action point

void WriteVector(CSave& stream, const Vec3& v) {
  stream.Write<float>(v.x);
  stream.Write<float>(v.y);
  stream.Write<float>(v.z);
}

void ReadVector(CSave& stream, Vec3& v) {
  stream.Read(v.x);
  stream.Read(v.y);
  stream.Read(v.z);
}

// A count that `unit` bytes each of what remains, and the bound, can hold.
bool ReadCount(CSave& stream, int32_t bound, uint32_t unit, int32_t& count) {
  // Checked before the caller allocates, so a damaged count cannot ask for more records than the
  // stream can hold. For example, 4096 patrol points need at least 65536 remaining bytes.
  if (!stream.Read(count) || count < 0 || count > bound) return false;
  const uint32_t size = stream.GetSize();
  const uint32_t position = stream.GetPosition();
  // A position at or past the end counts as nothing left; the unsigned subtraction would otherwise
  // wrap to a huge number.
  const uint32_t left = position < size ? size - position : 0;
  return uint64_t(count) * unit <= left;
}

void WriteAction(CSave& stream, const SActionPoint& a) {
  for (float v : a.position) stream.Write<float>(v);
  stream.Write<float>(a.actionValue);
  stream.Write<int16_t>(a.actionCode);
  stream.Write<uint8_t>(a.actionByte);
  stream.Write<uint8_t>(a.padding);
}

void ReadAction(CSave& stream, SActionPoint& a) {
  for (float& v : a.position) stream.Read(v);
  stream.Read(a.actionValue);
  stream.Read(a.actionCode);
  stream.Read(a.actionByte);
  stream.Read(a.padding);
}

}  // namespace

void SGeneralUnitLogic::SetFlag(uint32_t mask, bool on) {
  if (on)
    flags |= mask;
  else
    flags &= ~mask;
}

// The lowest set bit of each pair wins: 0x1 gives 0, 0x2 gives 1, 0x4 gives 2 and 0x10 gives 3.
// The first pair goes before the second, so 0x12 gives 1. With none of them set the mode is 2.
int32_t SGeneralUnitLogic::ModeFromOldFlags(uint32_t flags) {
  if (flags & 0x3) return (flags & 0x1) ? 0 : 1;
  if (flags & 0x14) return (flags & 0x4) ? 2 : 3;
  return 2;
}

void SGeneralUnitLogic::Write(CSave& stream) const {
  stream.Write<int32_t>(logicType);
  stream.Write<int32_t>(int32_t(patrolPoints.size()));
  for (const SPatrolPoint& point : patrolPoints) {
    WriteVector(stream, point.position);
    stream.Write<int32_t>(point.actions.GetSize());
    for (const SActionPoint& action : point.actions) WriteAction(stream, action);
  }
  WriteVector(stream, home);
  stream.Write<int32_t>(byteA);
  stream.Write<uint32_t>(flags);
  stream.Write<float>(guardRadius);
  stream.Write<int32_t>(alarmPoint);
  stream.Write<int32_t>(byteC);
  stream.Write<float>(helpRadius);
  stream.Write<int32_t>(alarmMode);
  stream.Write<int32_t>(alarmDelay);
  if (stream.version >= kModeVersion) stream.Write<int32_t>(mode);
}

int SGeneralUnitLogic::Read(CSave& stream) {
  // Starting from a copy keeps floatB, which the stream does not carry, and lets each early return
  // leave the record as it was.
  SGeneralUnitLogic read = *this;
  stream.Read(read.logicType);
  int32_t points = 0;
  if (!ReadCount(stream, kMaxPatrolPoints, kPointBytes, points)) return 0;
  read.patrolPoints.assign(size_t(points), SPatrolPoint{});
  for (SPatrolPoint& point : read.patrolPoints) {
    ReadVector(stream, point.position);
    int32_t actions = 0;
    if (!ReadCount(stream, kMaxActionPoints, kActionBytes, actions)) return 0;
    point.actions.SetSize(actions);
    for (SActionPoint& action : point.actions) ReadAction(stream, action);
  }
  ReadVector(stream, read.home);
  stream.Read(read.byteA);
  stream.Read(read.flags);
  stream.Read(read.guardRadius);
  stream.Read(read.alarmPoint);
  stream.Read(read.byteC);
  stream.Read(read.helpRadius);
  stream.Read(read.alarmMode);
  // The reads since the last count are not checked one by one; a stream that ended among them
  // fails here too.
  if (!stream.Read(read.alarmDelay)) return 0;
  if (stream.version >= kModeVersion) {
    if (!stream.Read(read.mode)) return 0;
  } else {
    // Works on the flags just read, so it has to come after them.
    read.mode = ModeFromOldFlags(read.flags);
  }
  *this = std::move(read);
  return 1;
}
