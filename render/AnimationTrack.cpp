/*
 * Plays one node's keys straight out of the loaded data, turning a time into a position, a
 * rotation and vertex offsets. Read checks the counts against the bytes left before it stores
 * pointers into the caller's buffer, and Evaluate relies on that when it indexes keys without
 * further checks. The three kinds of key have separate counts, so each may reach its last key at a
 * different time.
 */
#include "render/AnimationTrack.h"

#include <cmath>

#include "foundation/LittleEndian.h"

namespace {

Vec3 LoadVec3(const uint8_t* at) {
  return {FromLittle<float>(at), FromLittle<float>(at + 4), FromLittle<float>(at + 8)};
}

CQuaternion LoadQuaternion(const uint8_t* at) {
  CQuaternion q;
  q.w = FromLittle<float>(at);
  q.x = FromLittle<float>(at + 4);
  q.y = FromLittle<float>(at + 8);
  q.z = FromLittle<float>(at + 12);
  return q;
}

float Lerp(float p, float q, float t) { return p + (q - p) * t; }

Vec3 LerpVec3(const Vec3& p, const Vec3& q, float t) {
  return {Lerp(p.x, q.x, t), Lerp(p.y, q.y, t), Lerp(p.z, q.z, t)};
}

}  // namespace

void CAnimationTrack::ClearData() {
  m_PositionKeyCount = m_RotationKeyCount = m_VertexCount = m_FrameCount = 0;
  m_PositionKeys = m_RotationKeys = m_Frames = nullptr;
  m_VertexOffsets.RemoveAll();
}

void CAnimationTrack::ClearKeepNode() {
  m_Animation = nullptr;
  ClearData();
  m_Time = 0;
  m_Position = {0, 0, 0};
  m_Rotation = {1, 0, 0, 0};
}

void CAnimationTrack::Clear() {
  ClearKeepNode();
  m_Node = nullptr;
}

int CAnimationTrack::Read(const uint8_t** cursor, const uint8_t* end) {
  ClearData();
  if (!cursor || !*cursor || !end || end < *cursor) return 0;
  const uint8_t* at = *cursor;
  auto left = [&]() { return size_t(end - at); };
  auto count = [&](uint32_t& value) {
    if (left() < 4) return false;
    value = FromLittle<uint32_t>(at);
    at += 4;
    return true;
  };
  // The size is computed in 64 bits, so a large count fails the test instead of wrapping. An empty
  // block gives a null pointer.
  auto span = [&](uint64_t n, uint64_t element, const uint8_t*& out) {
    if (n * element > left()) return false;
    out = n ? at : nullptr;
    at += size_t(n * element);
    return true;
  };
  uint32_t rotations = 0, positions = 0, frames = 0, vertices = 0;
  const uint8_t *rotationKeys = nullptr, *positionKeys = nullptr, *frameData = nullptr;
  // The order of the tests is the order of the data. The vertex count is checked before the
  // frames, which also keeps frames * vertices * 12 from wrapping for data below 4 GB.
  if (!count(rotations) || !span(rotations, 16, rotationKeys) || !count(positions) ||
      !span(positions, 12, positionKeys) || !count(frames) || !count(vertices) || uint64_t(vertices) * 12 > left() ||
      !span(uint64_t(frames) * vertices, 12, frameData))
    return 0;
  m_RotationKeyCount = rotations;
  m_RotationKeys = rotationKeys;
  m_PositionKeyCount = positions;
  m_PositionKeys = positionKeys;
  m_FrameCount = frames;
  m_Frames = frameData;
  m_VertexCount = vertices;
  m_VertexOffsets.SetSize(int(vertices));
  for (Vec3& offset : m_VertexOffsets) offset = {0, 0, 0};
  *cursor = at;
  return 1;
}

void CAnimationTrack::Evaluate(float t) {
  // The negated test catches NaN as well, for which t < 0 would be false.
  if (!(t >= 0)) t = 0;
  // The whole part and the fraction; a time past every count needs no
  // fraction, so a huge or infinite time stays exact.
  const double whole = std::floor(double(t));
  const float f = float(double(t) - whole);
  // True while a following key exists. With 3 keys, time 1.5 blends keys 1 and 2 by 0.5, while
  // time 2 already takes the last key.
  auto hasNext = [&](uint32_t n) { return whole + 1 < double(n); };
  // The cast happens only when some count bounds the time, since a double too large for size_t has
  // no defined conversion.
  const size_t i =
      hasNext(m_PositionKeyCount) || hasNext(m_RotationKeyCount) || hasNext(m_FrameCount) ? size_t(whole) : 0;

  if (hasNext(m_PositionKeyCount))
    m_Position = LerpVec3(LoadVec3(m_PositionKeys + 12 * i), LoadVec3(m_PositionKeys + 12 * (i + 1)), f);
  else if (m_PositionKeyCount > 0)
    m_Position = LoadVec3(m_PositionKeys + 12 * size_t(m_PositionKeyCount - 1));
  else
    m_Position = {0, 0, 0};

  if (hasNext(m_RotationKeyCount))
    m_Rotation =
        QuaternionSlerp(f, LoadQuaternion(m_RotationKeys + 16 * i), LoadQuaternion(m_RotationKeys + 16 * (i + 1)));
  else if (m_RotationKeyCount > 0)
    m_Rotation = LoadQuaternion(m_RotationKeys + 16 * size_t(m_RotationKeyCount - 1));
  else
    m_Rotation = {1, 0, 0, 0};

  const size_t frameBytes = size_t(m_VertexCount) * 12;
  if (hasNext(m_FrameCount)) {
    // Frame i + 1 starts right after the vertices of frame i.
    const uint8_t* a = m_Frames + frameBytes * i;
    const uint8_t* b = a + frameBytes;
    for (uint32_t v = 0; v < m_VertexCount; ++v)
      m_VertexOffsets[int(v)] = LerpVec3(LoadVec3(a + 12 * v), LoadVec3(b + 12 * v), f);
  } else if (m_FrameCount > 0) {
    const uint8_t* last = m_Frames + frameBytes * (m_FrameCount - 1);
    for (uint32_t v = 0; v < m_VertexCount; ++v) m_VertexOffsets[int(v)] = LoadVec3(last + 12 * v);
  }
  m_Time = t;
}

float CAnimationTrack::RootMotionScale(float s0, float sb, float s1, float p) {
  // Guards the division. With s0 = 2, s1 = 4, sb = 2 and p = 0.5 the result is 3 / 2 = 1.5.
  if (sb == 0) return 1.0f;
  return (s0 + (s1 - s0) * p) / sb;
}
