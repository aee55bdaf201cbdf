/*
 * Derives a world placement from a parent and a local placement, and turns the local axes toward
 * given directions. The turning methods and LoadTransform change the local frame alone, so the
 * world fields and the matrix stay as they were until the caller updates them.
 */
#include "render/Base3D.h"

#include <cmath>

#include "foundation/Save.h"

void CBase3D::Copy(const CBase3D& other) {
  m_LocalPosition = other.m_LocalPosition;
  m_Position = other.m_Position;
  m_LocalOrientation = other.m_LocalOrientation;
  m_Orientation = other.m_Orientation;
}

void CBase3D::SetParentOrientation(const CQuaternion& parent) {
  CQuaternion::Multiply(m_Orientation, parent, m_LocalOrientation);
}

// The local position is rotated by the parent's orientation, not by the object's own, so turning
// an object does not move it.
void CBase3D::UpdateWorldTransform(const CQuaternion& parent, const Vec3& parentPosition) {
  SetParentOrientation(parent);
  Vec3 rotated;
  parent.Rotate(rotated, m_LocalPosition);
  m_Position = {rotated.x + parentPosition.x, rotated.y + parentPosition.y, rotated.z + parentPosition.z};
}

void CBase3D::SaveTransform(CSave& stream) {
  for (float v : {m_LocalPosition.x, m_LocalPosition.y, m_LocalPosition.z}) stream.Write<float>(v);
  for (float v : {m_LocalOrientation.w, m_LocalOrientation.x, m_LocalOrientation.y, m_LocalOrientation.z})
    stream.Write<float>(v);
}

void CBase3D::LoadTransform(CSave& stream) {
  for (float* v : {&m_LocalPosition.x, &m_LocalPosition.y, &m_LocalPosition.z}) stream.Read(*v);
  for (float* v : {&m_LocalOrientation.w, &m_LocalOrientation.x, &m_LocalOrientation.y, &m_LocalOrientation.z})
    stream.Read(*v);
}

void CBase3D::UpdateLocalMatrix() {
  m_LocalOrientation.ToMatrix(m_Matrix);
  m_Matrix[0][3] = m_LocalPosition.x;
  m_Matrix[1][3] = m_LocalPosition.y;
  m_Matrix[2][3] = m_LocalPosition.z;
  m_Matrix[3][0] = m_Matrix[3][1] = m_Matrix[3][2] = 0;
  m_Matrix[3][3] = 1;
}

float (*CBase3D::GetWorldMatrix(float m[][4]) const)[4] {
  // The array must have four rows. It is cleared before the rotation is written, and the position
  // row follows last.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = 0;
  m_Orientation.ToRotationMatrix(m);
  m[3][0] = m_Position.x;
  m[3][1] = m_Position.y;
  m[3][2] = m_Position.z;
  m[3][3] = 1;
  return m;
}

Vec3& CBase3D::GetAxisY(Vec3& out) const {
  const CQuaternion& q = m_LocalOrientation;
  // The formula expects a unit quaternion; another length scales the axis by its square. The
  // identity gives (0, 1, 0).
  out = {2 * (q.x * q.y - q.w * q.z), q.w * q.w - q.x * q.x + q.y * q.y - q.z * q.z, 2 * (q.w * q.x + q.y * q.z)};
  return out;
}

Vec3& CBase3D::GetAxisZ(Vec3& out) const {
  const CQuaternion& q = m_LocalOrientation;
  out = {2 * (q.w * q.y + q.x * q.z), 2 * (q.y * q.z - q.w * q.x), q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z};
  return out;
}

namespace {

// Turns q, applied after it, so that the unit axis `from` moves by `share` of
// the angle onto the unit direction `to`. Parallel axes do not turn; straight
// opposite ones turn about `opposite` when one is given (a yaw about the up
// axis has an answer there; a free turn has none).
void TurnAxisOnto(CQuaternion& q, const Vec3& from, const Vec3& to, float share, const Vec3* opposite) {
  // The cross product is the turning axis: from (0, 0, 1) to (1, 0, 0) it is (0, 1, 0), with dot 0
  // and so a quarter turn.
  Vec3 axis = {from.y * to.z - from.z * to.y, from.z * to.x - from.x * to.z, from.x * to.y - from.y * to.x};
  const float dot = from.x * to.x + from.y * to.y + from.z * to.z;
  // A tiny cross product means parallel or opposite, and the sign of the dot product tells which.
  if (VectorLength(axis) < 0.00001f) {
    if (!opposite || dot > 0) return;
    axis = *opposite;
  }
  // Rounding can carry the dot product of unit vectors just past 1, where acos has no result.
  q.MultiplyInPlace(QuaternionFromAxisAngle(axis, share * std::acos(ClampUnit(dot))));
}

bool Normalised(const Vec3& v, Vec3& out) {
  const float length = VectorLength(v);
  // Refuses a zero length and NaN alike, and leaves out unwritten.
  if (!(length > 0)) return false;
  out = {v.x / length, v.y / length, v.z / length};
  return true;
}

}  // namespace

void CBase3D::TurnToward(const Vec3& direction) { AlignUpWith(direction); }

void CBase3D::AlignUpWith(const Vec3& direction) {
  Vec3 d, z;
  if (!Normalised(direction, d)) return;
  TurnAxisOnto(m_LocalOrientation, GetAxisZ(z), d, 1.0f, nullptr);
}

void CBase3D::YawTowardSmooth(const Vec3& direction, bool smooth) {
  Vec3 up, y, d;
  GetAxisZ(up);
  // The share along the up axis is taken out, so the remaining turn is a pure yaw.
  const float along = direction.x * up.x + direction.y * up.y + direction.z * up.z;
  if (!Normalised({direction.x - along * up.x, direction.y - along * up.y, direction.z - along * up.z}, d)) return;
  GetAxisY(y);
  // The up axis serves as the fallback for a target straight behind. When smooth, a facing 90
  // degrees off turns 36 and leaves 54 for later calls.
  TurnAxisOnto(m_LocalOrientation, {-y.x, -y.y, -y.z}, d, smooth ? 0.4f : 1.0f, &up);
}
