#pragma once
// CCamera: the game camera. It orbits a look-at point on the ground at a
// distance (the zoom) under a yaw and a pitch, follows or keeps to a target,
// scrolls, turns, tilts and zooms with eased speeds inside the settings'
// limits, rises above the ground and nearby objects, shakes, keeps eight
// stored views, places the audio listener and plays camera paths.
//
// Time is counted in game steps (elapsed milliseconds / 55); path time in
// client world steps plus the fraction of the current step.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/AArray.h"
#include "render/Base3D.h"

class CGameSettings;
class CWorldClient;
class CMapObject;

// A stored view: zoom, orientation and pitch (radians).
struct SCameraView {
  float zoom = 30.0f;
  CQuaternion orientation = {1, 0, 0, 0};
  float pitch = 0.78539819f;
};
static_assert(sizeof(SCameraView) == 24);

struct SCameraShake {
  float elapsed = 0;  // steps
  float duration = 0;
  float amplitude = 0;
  float decay = 0;
};

// One key of a camera path file (36 bytes, little-endian on disk).
struct SCameraPathKey {
  float time;  // client world steps
  uint32_t unused;
  Vec3 position;
  CQuaternion orientation;
};
static_assert(sizeof(SCameraPathKey) == 36);

// A speed eased toward its request.
struct SCameraSpeed {
  float current = 0;
  float requested = 0;
  float factor = 1.0f / 3.0f;
};

class CCamera : public CBase3D {
 public:
  static constexpr int32_t kClassId = 67;
  static constexpr uint32_t kFirstPerson = 0x08;
  static constexpr uint32_t kRecordingPath = 0x10;
  static constexpr uint32_t kOnPath = 0x20;
  static constexpr uint32_t kFixed = 0x40;
  static constexpr uint32_t kAreaLimit = 0x100;
  static constexpr uint32_t kBriefing = 0x200;
  static constexpr int32_t kViewCount = 8;
  // The stored state of Save: everything before the views, then four views (eight up to version 110).
  static constexpr uint32_t kSaveHeadSize = 12 + 4 + 16 + 4 + 4 + 28 + 12 + 12 + 12 + 4 + 4;

  CCamera();

  int Create() override;    // near 1, far 2000, field of view 2 pi / 7, no target
  void Destroy() override;  // drops the target
  int Segment() override { return 1; }
  int Load(CSave& stream) override;
  void Save(CSave& stream) override;
  const char* GetClassName() const override { return "CCamera"; }
  int GetClassId() const override { return kClassId; }

  // Start-up: the settings for every limit, the projection, the start view; the camera is fixed.
  void Attach(CGameSettings* settings, float nearPlane, float farPlane, float fieldOfView);
  // The world whose ground, objects and sound the camera uses (null: none).
  void SetWorld(CWorldClient* world) { m_World = world; }
  CWorldClient* GetWorld() const { return m_World; }
  void GetProjection(float& nearPlane, float& farPlane, float& fieldOfView) const;

  void SetTargetKey(int32_t key);
  void SetTarget(CGameBase* object);
  void SetTarget(int32_t key) { SetTargetKey(key); }
  void ResetTarget() { m_TargetKey = -1; }
  int32_t GetTargetKey() const { return m_TargetKey; }

  void Scroll(float dx, float dy);
  void SetTurnSpeed(float speed);
  void SetTiltSpeed(float speed);
  void SetZoomSpeed(float speed);
  void StopMotion();
  // A tilt asked for or still under way.
  bool IsTilting() const { return m_Tilt.requested != 0 || m_Tilt.current != 0; }
  void Zoom(float steps);
  bool StoreView(int32_t index);
  bool RestoreView(int32_t index);
  void ApplyView(const SCameraView& view);
  void SetFixed(bool on);
  void PlaceAt(const Vec3& position, const Vec3& target);
  bool LookAlong(const Vec3& direction);
  void SetAreaLimit(const Vec3& centre, float radius);
  void SetLookAtPoint(const Vec3& point);
  void MoveLookAt(const Vec3& delta);
  void SetYaw(float angle);
  Vec3 GetViewPoint() const;
  Vec3 GetViewGroundPoint() const;
  void AddShake(const Vec3& source, float duration, float amplitude, float decay);
  void Update(float steps);
  void UpdateView();
  void KeepAboveObjects();
  bool LevelRoll();

  // Average, lowest and highest ground height on a grid around the point.
  void SampleGroundHeight(const Vec3& point, float step, float halfSize, float& average, float& lowest,
                          float& highest) const;

  // Camera paths. A path that cannot be loaded gives 0, with `why` (when
  // given) naming the file and what is wrong with it.
  int LoadPath(const char* name, int32_t unused, CString* why = nullptr);
  // The keys of a path file's bytes (whole keys only); 0, keys unchanged, without one.
  int ParsePath(const void* data, size_t size);
  int GoToPathStart();
  // Sets flag, index and time offset so that the first key plays at now.
  void StartPath(float now);
  int PlayPath(float now);
  // Appends the current pose at the time while path recording is on.
  void RecordPathKey(float time);

  // The view matrix (rows of the world axes, translation in the fourth
  // column): the inverse of the camera's placement.
  void GetViewMatrix(float out[16]) const;
  // Hands the view to the renderer's matrix stacks (see SetViewMatricesHook).
  void SetViewMatrices();

  CGameSettings* m_Settings = nullptr;
  Vec3 m_ScrollVelocity = {0, 0, 0};
  Vec3 m_ScrollRequested = {0, 0, 0};
  float m_ScrollFactor = 2.0f / 15.0f;
  SCameraSpeed m_Turn, m_Tilt, m_ZoomSpeed;
  Vec3 m_LookAt = {10, 10, 2};
  float m_HeightOffset = 2.0f;
  float m_Zoom = 30.0f;
  CQuaternion m_Yaw = {1, 0, 0, 0};
  float m_Pitch = 0.78539819f;
  std::vector<SCameraShake> m_Shakes;
  Vec3 m_AreaCentre = {0, 0, 0};
  float m_AreaRadius = 0;
  int32_t m_TargetKey = -1;
  SCameraView m_Views[kViewCount];
  float m_Near = 1.0f;
  float m_Far = 2000.0f;
  float m_FieldOfView = 0.8975979f;
  CAArray<SCameraPathKey> m_PathKeys;
  float m_PathTimeOffset = 0;
  int32_t m_PathIndex = 0;

 private:
  // The distances of the active set: limit minimum, minimum, maximum, limit maximum.
  void GetZoomRange(float& limitMin, float& minimum, float& maximum, float& limitMax) const;
  CMapObject* FindTarget() const;
  void PlaceListener();
  float GroundHeight(float x, float y) const;
  bool HasTerrain() const;
  void TakePathKey(const SCameraPathKey& key);

  CWorldClient* m_World = nullptr;
};

// The one game camera; start-up attaches it and hands it to the client world.
extern CCamera& g_Camera;

// Set by the renderer: receives the camera's view matrix each frame.
extern void (*g_SetViewMatricesHook)(const CCamera& camera, const float view[16]);
