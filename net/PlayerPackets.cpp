/*
 * Turns game messages into bytes and back, one Write and Read pair per message body, on top of
 * shared helpers for points, zero-terminated texts, key lists and length-prefixed blocks. The
 * bytes carry no field names, so both halves of a pair must handle the same fields in the same
 * order and width. Readers check the remaining byte count or each single read, and return false
 * when data runs short. A false result may leave the output partly filled and the stream partly
 * consumed, so the caller should drop both. Variable-length parts are bounded by the bytes
 * actually left before memory is reserved for them.
 */
#include "net/PlayerPackets.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "foundation/FileSave.h"

namespace PlayerPackets {

namespace {

void WriteText(CSave& stream, const CString& text) { stream.WriteString(text); }

// Checks the room for all n floats first, so a short stream is refused before anything is consumed
// and the single reads need no test.
bool ReadFloats(CMemorySave& stream, float* values, int n) {
  if (stream.GetRemaining() < uint32_t(4 * n)) return false;
  for (int i = 0; i < n; ++i) stream.Read(values[i]);
  return true;
}

}  // namespace

void WritePoint(CSave& stream, const Vec3& point) {
  stream.Write(point.x);
  stream.Write(point.y);
  stream.Write(point.z);
}

bool ReadPoint(CSave& stream, Vec3& point) {
  bool ok = stream.Read(point.x);
  // The read stands before && so that it runs even after an earlier failure; swapping the operands
  // would skip it.
  ok = stream.Read(point.y) && ok;
  return stream.Read(point.z) && ok;
}

// Accepts at most limit characters plus the zero byte. With limit 3, "abc" is found in a span of 4
// and moves the position by 4, while "abcd" has no zero in that span and is refused. On failure
// the text is empty and the position has not moved.
bool ReadText(CMemorySave& stream, CString& text, uint32_t limit) {
  text.clear();
  const uint32_t left = stream.GetRemaining();
  const uint8_t* bytes = stream.GetBuffer() + stream.GetPosition();
  const uint32_t span = std::min(left, limit + 1);
  const void* end = span ? std::memchr(bytes, 0, span) : nullptr;
  if (!end) return false;
  const uint32_t length = uint32_t(static_cast<const uint8_t*>(end) - bytes);
  text.assign(reinterpret_cast<const char*>(bytes), length);
  stream.Seek(stream.GetPosition() + length + 1);
  return true;
}

void WriteKeyList(CSave& stream, const std::vector<int32_t>& keys) {
  stream.Write(int32_t(keys.size()));
  for (int32_t key : keys) stream.Write(key);
}

bool ReadKeyList(CMemorySave& stream, std::vector<int32_t>& keys) {
  keys.clear();
  int32_t n = 0;
  // The sign test must come before the cast, and dividing by 4 bounds the count by real data
  // before resize allocates: with 12 bytes left, 3 keys pass and 4 are refused.
  if (!ReadField(stream, n) || n < 0 || uint32_t(n) > stream.GetRemaining() / 4) return false;
  keys.resize(size_t(n));
  for (int32_t& key : keys) stream.Read(key);
  return true;
}

// Drops repeated keys, keeping the first of each in the order sent: 5, 7, 5, 9 becomes 5, 7, 9. A
// unit named twice is thus listed once.
bool ReadUnitList(CMemorySave& stream, std::vector<int32_t>& keys) {
  if (!ReadKeyList(stream, keys)) return false;
  std::unordered_set<int32_t> seen;
  // The set is captured by reference because the algorithm may copy the predicate, and all copies
  // must share what was already seen.
  keys.erase(std::remove_if(keys.begin(), keys.end(), [&](int32_t key) { return !seen.insert(key).second; }),
             keys.end());
  return true;
}

void WriteShortBlock(CMemorySave& stream, CMemorySave& block) { stream.WriteLengthPrefixed(block); }

// The lowest bit of the first byte picks the prefix width, and the remaining bits hold the length.
// Byte 0x0A gives 5 with a one-byte prefix; bytes 91 01 00 00 read as 0x191, which gives 200 with
// a four-byte prefix. The prefix is only peeked at, so a refusal leaves the stream position alone,
// though the block is already cleared.
bool ReadShortBlock(CMemorySave& stream, CMemorySave& block) {
  block.Clear();
  if (stream.GetRemaining() < 1) return false;
  const uint8_t first = stream.GetBuffer()[stream.GetPosition()];
  uint32_t n = first >> 1;
  uint32_t prefix = 1;
  if (first & 1) {
    if (stream.GetRemaining() < 4) return false;
    n = CSave::FromLittle<uint32_t>(stream.GetBuffer() + stream.GetPosition()) >> 1;
    prefix = 4;
  }
  // The subtraction cannot wrap, since at least prefix bytes were shown to be left.
  if (n > kMaxShortBlock || n > stream.GetRemaining() - prefix) return false;
  stream.Seek(stream.GetPosition() + prefix);
  block.Reset(n);
  stream.Read(block.GetBuffer(), n);
  // Filling goes straight into the buffer; rewinding lets the caller read the block from its
  // start.
  block.Seek(0);
  block.ok = 1;
  return true;
}

// Stores the length doubled, leaving the lowest bit to mark the width: even means two bytes, odd
// means four. The two-byte form holds lengths up to 32767, so kMaxShortBlock must not exceed that.
void WriteLongBlock(CMemorySave& stream, CMemorySave& block) {
  const uint32_t n = block.GetSize();
  if (n <= CFileSave::kMaxShortBlock)
    stream.Write(uint16_t(2 * n));
  else
    stream.Write(uint32_t(2 * n + 1));
  stream.Write(block.GetBuffer(), n);
}

bool ReadLongBlock(CMemorySave& stream, CMemorySave& block) {
  block.Clear();
  if (stream.GetRemaining() < 2) return false;
  const uint8_t* at = stream.GetBuffer() + stream.GetPosition();
  uint32_t n = CSave::FromLittle<uint16_t>(at) >> 1;
  uint32_t prefix = 2;
  // The low byte comes first in the stream, so the width mark sits in at[0]. When it is set, the
  // two-byte length computed above is replaced.
  if (at[0] & 1) {
    if (stream.GetRemaining() < 4) return false;
    n = CSave::FromLittle<uint32_t>(at) >> 1;
    prefix = 4;
  }
  if (n > stream.GetRemaining() - prefix) return false;
  stream.Seek(stream.GetPosition() + prefix);
  block.Reset(n);
  stream.Read(block.GetBuffer(), n);
  block.Seek(0);
  block.ok = 1;
  return true;
}

// --- login ------------------------------------------------------------------

void SLoginBody::Write(CSave& stream) const {
  stream.Write(version);
  stream.Write(name, kFieldSize);
  stream.Write(password, kFieldSize);
  stream.Write(rosterKey);
}

bool SLoginBody::Read(CMemorySave& stream) {
  // The 8 covers version and rosterKey together; the two texts have a fixed width whatever their
  // content.
  if (stream.GetRemaining() < 8 + 2 * kFieldSize) return false;
  stream.Read(version);
  stream.Read(name, kFieldSize);
  stream.Read(password, kFieldSize);
  stream.Read(rosterKey);
  return true;
}

// Clears the whole field first, so no old bytes remain behind a shorter text. Null gives an empty
// field, and a text of kFieldSize or more characters is cut and leaves no zero byte.
void SLoginBody::SetField(char (&field)[kFieldSize], const char* text) {
  std::memset(field, 0, kFieldSize);
  if (text) std::memcpy(field, text, std::min<size_t>(std::strlen(text), kFieldSize));
}

// Requires at least one character and only printable ASCII up to the first zero. The last byte of
// the field is not examined, which matches FieldText leaving it out.
bool SLoginBody::IsWellFormed(const char (&field)[kFieldSize]) {
  if (field[0] == 0) return false;
  for (uint32_t i = 0; i < kFieldSize - 1 && field[i] != 0; ++i) {
    const auto c = uint8_t(field[i]);
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

// Works without a terminator: if the first kFieldSize - 1 bytes hold no zero, exactly that many
// characters are returned.
CString SLoginBody::FieldText(const char (&field)[kFieldSize]) {
  const void* end = std::memchr(field, 0, kFieldSize - 1);
  const size_t n = end ? size_t(static_cast<const char*>(end) - field) : kFieldSize - 1;
  return CString(field, n);
}

// --- bodies -----------------------------------------------------------------

void SLookAtBody::Write(CSave& stream) const {
  WritePoint(stream, point);
  stream.Write(angle);
  stream.Write(view);
}

bool SLookAtBody::Read(CMemorySave& stream) {
  // 12 bytes of point plus 4 each for angle and view, which is why the results of the reads below
  // can be ignored.
  if (stream.GetRemaining() < 20) return false;
  ReadPoint(stream, point);
  stream.Read(angle);
  stream.Read(view);
  return true;
}

// The list has no count and ends with -1, so -1 cannot be sent as a key: the reader would stop
// there.
void SAddObjectsBody::Write(CSave& stream) const {
  stream.Write(money);
  stream.Write(flag);
  for (int32_t key : keys) stream.Write(key);
  stream.Write(int32_t(-1));
}

bool SAddObjectsBody::Read(CMemorySave& stream) {
  keys.clear();
  if (!ReadField(stream, money) || !ReadField(stream, flag)) return false;
  for (;;) {
    int32_t key = 0;
    if (!ReadField(stream, key)) return false;
    if (key == -1) return true;
    keys.push_back(key);
  }
}

void SObjectValuesBody::Write(CSave& stream) const {
  for (const SValue& v : values) {
    stream.Write(v.key);
    stream.Write(v.value);
  }
  stream.Write(int32_t(-1));
}

bool SObjectValuesBody::Read(CMemorySave& stream) {
  values.clear();
  for (;;) {
    SValue v{};
    if (!ReadField(stream, v.key)) return false;
    // The end mark has no value after it, so it must be tested before the value is read.
    if (v.key == -1) return true;
    if (!ReadField(stream, v.value)) return false;
    values.push_back(v);
  }
}

void SZoneBody::Write(CSave& stream) const {
  WriteText(stream, zone);
  stream.Write(entry);
}

bool SZoneBody::Read(CMemorySave& stream) { return ReadText(stream, zone) && ReadField(stream, entry); }

void SEffectBody::Write(CSave& stream) const {
  stream.Write(routeMode);
  stream.Write(mark);
  stream.Write(x);
  stream.Write(y);
  stream.Write(unit);
  stream.Write(lastDot);
}

bool SEffectBody::Read(CMemorySave& stream) {
  if (stream.GetRemaining() < 24) return false;
  stream.Read(routeMode);
  stream.Read(mark);
  stream.Read(x);
  stream.Read(y);
  stream.Read(unit);
  stream.Read(lastDot);
  return true;
}

void SCameraBody::Write(CSave& stream) const {
  WritePoint(stream, position);
  WritePoint(stream, target);
  stream.Write(fixed);
}

bool SCameraBody::Read(CMemorySave& stream) {
  // Two points of 12 bytes and a single byte for fixed.
  if (stream.GetRemaining() < 25) return false;
  ReadPoint(stream, position);
  ReadPoint(stream, target);
  stream.Read(fixed);
  return true;
}

void STwoTextsBody::Write(CSave& stream) const {
  WriteText(stream, first);
  WriteText(stream, second);
}

bool STwoTextsBody::Read(CMemorySave& stream) { return ReadText(stream, first) && ReadText(stream, second); }

void SObjectCreateBody::Write(CSave& stream) const {
  stream.Write(key);
  stream.Write(kind);
  stream.Write(data);
  stream.Write(flags);
  for (float v : visual) stream.Write(v);
  WriteText(stream, script);
  WriteText(stream, figure);
  WriteText(stream, texture);
  WriteText(stream, skin);
  // The count is 16 bits wide, so parts must hold no more than 65535 names, or the count would not
  // match the names that follow.
  stream.Write(uint16_t(parts.size()));
  for (const CString& part : parts) WriteText(stream, part);
  WriteText(stream, unitName);
  stream.Write(unitValue);
}

bool SObjectCreateBody::Read(CMemorySave& stream) {
  parts.clear();
  // Covers only the fixed start: 16 bytes for the four leading fields and 12 for the three floats.
  // The texts after it check themselves.
  if (stream.GetRemaining() < 28) return false;
  stream.Read(key);
  stream.Read(kind);
  stream.Read(data);
  stream.Read(flags);
  ReadFloats(stream, visual, 3);
  if (!ReadText(stream, script) || !ReadText(stream, figure, kMaxFigureName) ||
      !ReadText(stream, texture, kMaxFigureName) || !ReadText(stream, skin, kMaxFigureName))
    return false;
  uint16_t n = 0;
  // Each name takes at least its zero byte.
  if (!ReadField(stream, n) || n > stream.GetRemaining()) return false;
  parts.resize(n);
  for (CString& part : parts)
    if (!ReadText(stream, part, kMaxFigureName)) return false;
  return ReadText(stream, unitName) && ReadField(stream, unitValue);
}

void SPlayerUnitsBody::Write(CSave& stream) const {
  stream.Write(paused);
  stream.Write(marker);
  WriteKeyList(stream, group);
  stream.Write(alert);
  WriteKeyList(stream, extra);
}

bool SPlayerUnitsBody::Read(CMemorySave& stream) {
  // Both lists keep duplicates here, unlike the unit lists of the order bodies. The && chain
  // follows the write order and stops at the first failure.
  return ReadField(stream, paused) && ReadField(stream, marker) && ReadKeyList(stream, group) &&
         ReadField(stream, alert) && ReadKeyList(stream, extra);
}

void SWindBody::Write(CSave& stream) const {
  WritePoint(stream, direction);
  stream.Write(strength);
}

bool SWindBody::Read(CMemorySave& stream) {
  if (stream.GetRemaining() < 16) return false;
  ReadPoint(stream, direction);
  stream.Read(strength);
  return true;
}

void WriteMaterialLevels(CSave& stream, const std::vector<SMaterialLevel>& levels) {
  stream.Write(int32_t(levels.size()));
  for (const SMaterialLevel& l : levels) {
    stream.Write(l.material);
    stream.Write(l.stepsLeft);
    stream.Write(l.level);
    stream.Write(l.step);
  }
}

bool ReadMaterialLevels(CMemorySave& stream, std::vector<SMaterialLevel>& levels) {
  levels.clear();
  int32_t n = 0;
  // Each entry takes 16 bytes, four fields of 4, so 40 bytes left allow at most 2 entries.
  if (!ReadField(stream, n) || n < 0 || uint32_t(n) > stream.GetRemaining() / 16) return false;
  levels.resize(size_t(n));
  for (SMaterialLevel& l : levels) {
    stream.Read(l.material);
    stream.Read(l.stepsLeft);
    stream.Read(l.level);
    stream.Read(l.step);
  }
  return true;
}

void SVariableBody::Write(CSave& stream) const {
  WriteText(stream, name);
  stream.Write(value);
}

bool SVariableBody::Read(CMemorySave& stream) { return ReadText(stream, name) && ReadField(stream, value); }

void SUnitsToPointBody::Write(CSave& stream) const {
  WriteKeyList(stream, units);
  stream.Write(flag);
  WritePoint(stream, point);
}

bool SUnitsToPointBody::Read(CMemorySave& stream) {
  // The size test must follow the list, whose length varies; 16 is then 4 for flag and 12 for the
  // point.
  if (!ReadUnitList(stream, units) || stream.GetRemaining() < 16) return false;
  stream.Read(flag);
  ReadPoint(stream, point);
  return true;
}

void SUnitsTargetBody::Write(CSave& stream) const {
  WriteKeyList(stream, units);
  stream.Write(flag);
  stream.Write(order);
  stream.Write(target);
}

bool SUnitsTargetBody::Read(CMemorySave& stream) {
  if (!ReadUnitList(stream, units) || stream.GetRemaining() < 12) return false;
  stream.Read(flag);
  stream.Read(order);
  stream.Read(target);
  return true;
}

void SUnitsUseObjectBody::Write(CSave& stream) const {
  WriteKeyList(stream, units);
  stream.Write(flag);
  stream.Write(order);
  stream.Write(parameter);
  stream.Write(object);
}

bool SUnitsUseObjectBody::Read(CMemorySave& stream) {
  if (!ReadUnitList(stream, units) || stream.GetRemaining() < 16) return false;
  stream.Read(flag);
  stream.Read(order);
  stream.Read(parameter);
  stream.Read(object);
  return true;
}

void SOrderAtPointBody::Write(CSave& stream) const {
  stream.Write(order);
  stream.Write(unit);
  WritePoint(stream, point);
  stream.Write(flag);
}

bool SOrderAtPointBody::Read(CMemorySave& stream) {
  // 12 bytes of point, 4 each for order and unit, and 1 for flag, which is narrower here than in
  // the unit list bodies.
  if (stream.GetRemaining() < 21) return false;
  stream.Read(order);
  stream.Read(unit);
  ReadPoint(stream, point);
  stream.Read(flag);
  return true;
}

void SOrderOnTargetBody::Write(CSave& stream) const {
  stream.Write(order);
  stream.Write(unit);
  stream.Write(target);
  stream.Write(flag);
}

bool SOrderOnTargetBody::Read(CMemorySave& stream) {
  if (stream.GetRemaining() < 13) return false;
  stream.Read(order);
  stream.Read(unit);
  stream.Read(target);
  stream.Read(flag);
  return true;
}

}  // namespace PlayerPackets
