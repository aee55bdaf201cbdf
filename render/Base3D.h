#pragma once
// CBase3D: the placement of everything that exists in 3D space (map objects,
// effects, lights, figures, the camera). It keeps a position and an
// orientation in two frames, relative to a parent and in the world, and the
// local transform as a matrix.
//
// Objects without a parent keep both frames equal: write them through the
// Place* setters, never through one frame's fields alone. The world fields
// keep the short names (m_Position, m_Orientation) because that is the frame
// game code reads.
#include "foundation/GameBase.h"
#include "foundation/Quaternion.h"
#include "foundation/Vector.h"

class CSave;

class CBase3D : public CGameBase {
 public:
  // Slot order follows CGameBase's operations; keep it.
  // Copies both frames' positions and orientations; the matrix stays.
  virtual void Copy(const CBase3D& other);
  // World orientation = parent x local orientation.
  virtual void SetParentOrientation(const CQuaternion& parent);
  // SetParentOrientation (virtually), then world position = parent rotating the
  // local position, plus the parent's position.
  virtual void UpdateWorldTransform(const CQuaternion& parent, const Vec3& parentPosition);
  // The local position (x, y, z) then the local orientation (w, x, y, z): 28 bytes.
  virtual void SaveTransform(CSave& stream);
  virtual void LoadTransform(CSave& stream);

  // The matrix becomes the local rotation with the local position in its last column.
  void UpdateLocalMatrix();
  // Row-vector form for the device: transposed world rotation, world position in the last row.
  float (*GetWorldMatrix(float m[][4]) const)[4];
  // Copies q into the local orientation only.
  void SetOrientation(const CQuaternion& q) { m_LocalOrientation = q; }
  // The second and third columns of the local orientation's rotation; returns out.
  Vec3& GetAxisY(Vec3& out) const;
  Vec3& GetAxisZ(Vec3& out) const;
  // Turns the local orientation, the turn applied after it, so that its Z (up)
  // axis points along direction. No turn when they are parallel or opposite.
  void AlignUpWith(const Vec3& direction);
  // The same turn as AlignUpWith.
  void TurnToward(const Vec3& direction);
  // Turns the facing (-Y) axis about the up (Z) axis onto the direction
  // without its up component: by the whole angle, or by 0.4 of it when smooth.
  // No turn for a direction along the up axis.
  void YawToward(const Vec3& direction) { YawTowardSmooth(direction, false); }
  void YawTowardSmooth(const Vec3& direction, bool smooth);

  // Parentless placement: both frames at once.
  void PlacePosition(const Vec3& position) { m_LocalPosition = m_Position = position; }
  void PlaceOrientation(const CQuaternion& q) { m_LocalOrientation = m_Orientation = q; }
  void Place(const Vec3& position, const CQuaternion& q) {
    PlacePosition(position);
    PlaceOrientation(q);
  }

  Vec3 m_LocalPosition = {0, 0, 0};
  Vec3 m_Position = {0, 0, 0};  // world
  CQuaternion m_LocalOrientation = {1, 0, 0, 0};
  CQuaternion m_Orientation = {1, 0, 0, 0};  // world
  float m_Matrix[4][4] = {};
};
