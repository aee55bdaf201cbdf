#pragma once
// STAND-INS of the renderer side: each keeps only what the client world asks
// of it and records what tests look at; nothing is drawn. Replace a stand-in
// (delete it here) when its real class lands:
//   CCamera                                               the camera (render/)
//   g_MainLightIntensity: the brightness of the sun       the renderer (render/)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/ObjectBase.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"

class CSave;

// The brightness of the renderer's main light, which the client world's
// blood pools start from when they are relit. (stand-in until the renderer's
// sun light lands)
inline float g_MainLightIntensity = 0.5f;

// A stored camera view: zoom, orientation (quaternion x, y, z, w), pitch.
struct SCameraView {
  float zoom = 0;
  float orientation[4] = {0, 0, 0, 1};
  float pitch = 0;
};

// The camera the client world is drawn through.
class CCamera : public CGameBase {
 public:
  int Create() override;
  void Destroy() override;
  const char* GetClassName() const override;
  int GetClassId() const override;
  void Save(CSave& stream) override;
  int Load(CSave& stream) override;

  virtual void SetLookAtPoint(const Vec3& point);
  virtual void UpdateView();
  virtual void KeepAboveObjects();
  virtual void StoreView(int32_t index);
  virtual void SetTarget(int32_t key);
  virtual const Vec3& GetViewPoint();
  // A camera path file of "camera\" under the work folder; false when it is
  // missing or no plain name. The path starts at its key n.
  virtual bool LoadPath(const char* name, int32_t n);
  virtual void GoToPathStart();
  // What the host asks of the camera. (stand-in: views are kept as given
  // until the camera moves for real)
  virtual void PlaceAt(const Vec3& position, const Vec3& target);
  virtual void SetFixed(bool fixed);
  virtual void ApplyView(const SCameraView& view);
  virtual void RestoreView(int32_t index);
  virtual void SetYaw(float yaw);

  static constexpr uint32_t kOnPath = 0x20;
  uint32_t m_Flags = 0;
  CString m_PathName;
  int32_t m_PathIndex = 0;
  float m_PathTimeOffset = 0;
  Vec3 m_LookAt = {0, 0, 0};
  Vec3 m_Position = {0, 0, 40};
  float m_Yaw = 0;
  int32_t m_Target = -1;
  int32_t m_StoredViews[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int32_t m_ViewUpdates = 0;
  int32_t m_RaisedAboveObjects = 0;
  bool m_Fixed = false;
  SCameraView m_View;
  int32_t m_RestoredView = -1;  // the last stored view restored
};
