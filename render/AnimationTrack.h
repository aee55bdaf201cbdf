#pragma once
// The motion of one skeleton node during one animation: rotation keys,
// position keys and optional per-vertex frames for the figure on the node,
// read in place from track data (".ast") and evaluated at the animation
// system's time. Key i belongs to time i.
//
// Track data (little-endian): uint32 R and R rotation keys of 16 bytes (w,
// x, y, z); uint32 K and K position keys of 12 bytes; uint32 F frames and
// uint32 V vertices per frame; F frames of V offsets of 12 bytes each. The
// data must stay valid while the track uses it. Keys are read byte-wise, so
// the data needs no alignment.
#include <cstddef>
#include <cstdint>

#include "foundation/AArray.h"
#include "foundation/GameBase.h"
#include "foundation/Quaternion.h"
#include "foundation/Vector.h"

class CAnimationNode;
struct SADEntry;

class CAnimationTrack : public CGameBase {
 public:
  static constexpr int32_t kKind = 12299;
  static constexpr int32_t kClassId = 34;

  CAnimationTrack() { Clear(); }

  int Create() override {
    Clear();
    return 1;
  }
  void Destroy() override { Clear(); }
  const char* GetClassName() const override { return "CAnimationTrack"; }
  int GetClassId() const override { return kClassId; }

  // Everything back to the empty track: no animation, node or keys, time 0,
  // position (0, 0, 0), rotation (1, 0, 0, 0), no vertex offsets.
  void Clear();
  // The same, keeping the node (an animation without data for it).
  void ClearKeepNode();

  // Reads a track from the data at *cursor (ending at `end`) and advances
  // the cursor past it; 1 on success. A track whose counts pass the data is
  // read as the empty track (no keys, frames or offsets) and gives 0; the
  // cursor then stays. The vertex count is bounded by the data even when
  // there are no frames, since the offsets are sized by it.
  int Read(const uint8_t** cursor, const uint8_t* end);

  // The position, rotation and vertex offsets at time t (t below 0, or not
  // a number, counts as 0): keys i and i + 1 around t interpolated (the
  // rotation by slerp), the last key past the end, identity without keys;
  // frames likewise, and without frames the offsets keep their values.
  void Evaluate(float t);

  // The scale of a root node's motion for an animation table's sizes: s0 at
  // morph parameter 0, base size sb, s1 at parameter 1, for the node's third
  // morph parameter p; 1.0 when sb is 0.
  static float RootMotionScale(float s0, float sb, float s1, float p);

  const SADEntry* m_Animation = nullptr;
  CAnimationNode* m_Node = nullptr;
  uint32_t m_PositionKeyCount = 0;
  const uint8_t* m_PositionKeys = nullptr;  // K vec3, in the track data
  uint32_t m_RotationKeyCount = 0;
  const uint8_t* m_RotationKeys = nullptr;  // R quaternions (w, x, y, z)
  uint32_t m_VertexCount = 0;
  // F frames of V vec3 back to back in the track data.
  uint32_t m_FrameCount = 0;
  const uint8_t* m_Frames = nullptr;
  float m_Time = 0;
  Vec3 m_Position = {0, 0, 0};
  CQuaternion m_Rotation = {1, 0, 0, 0};
  CAArray<Vec3> m_VertexOffsets;

 private:
  void ClearData();
};
