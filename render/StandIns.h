#pragma once
// STAND-INS of the renderer side: each keeps only what the client world asks
// of it and records what tests look at; nothing is drawn. Replace a stand-in
// (delete it here) when its real class lands:
//   CTextureManager                                       textures (render/)
//   CCamera                                               the camera (render/)
//   SRendererStandIn (g_Renderer): matrix stacks, the view classification,
//   the sun, fog and sky colour of the renderer          the renderer (render/)
//   g_MainLightIntensity: the brightness of the sun       the renderer (render/)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/ObjectBase.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"

class CSave;

// A texture or material made by its manager (one count for the caller).
class CRenderResource : public CRefCount {
 public:
  // A texture whose pixels are in.
  static constexpr uint32_t kLoaded = 0x8;
  ~CRenderResource() override;
  int32_t m_Kind = 0;  // texture format or material id
  CString m_Name;
  uint32_t m_Flags = 0;
};

class CTextureManager : public CBaseManager {
 public:
  struct SSaved {
    CString name;
    int32_t size;
    int32_t format;
    CStringArray layers;
  };

  CGameBase* CreateByKind(int32_t kind) override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  virtual void SetDevice(void* device);
  virtual CRenderResource* CreateTexture(int32_t format);
  // The texture of that name, made and loaded when it is not known yet;
  // loaded unless its name is one of m_Missing.
  virtual CRenderResource* RegisterTexture(int32_t kind, const char* name);
  // Composes the layers bottom first into "textures\<name>.mmp".
  virtual void SaveTexture(const char* name, int32_t size, int32_t format, const CStringArray& layers);
  virtual void ListTextureFiles();
  virtual void DropUnusedTextures();
  virtual void Housekeeping();

  void* m_Device = nullptr;
  std::vector<SSaved> m_Saved;
  std::vector<std::pair<int32_t, CString>> m_Registered;
  CStringArray m_Missing;
  int32_t m_Listings = 0, m_Drops = 0, m_Housekeepings = 0;
};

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

// The renderer: whether it is ready, what the lighting update gave it, the
// projection of a screen point to a line in the world and the view test.
struct SRendererStandIn {
  bool ready = true;
  Vec3 sunDirection = {0, 0, 0};
  float sunColour[4] = {0, 0, 0, 0};
  float ambient[3] = {0, 0, 0};
  float fogStart = 0, fogEnd = 0;
  uint32_t skyColour = 0;
  int32_t sunCalls = 0;
  // Matrices pushed on the camera stack (the screen line needs one).
  int32_t cameraStack = 1;
  // x(z) = x0 + kx z, y(z) = y0 + ky z for a screen point.
  std::function<void(float sx, float sy, float& x0, float& kx, float& y0, float& ky)> screenLine;
  // 2 when a sphere lies outside the view (default: nothing is outside).
  std::function<int(const Vec3& centre, float radius)> classify;
  // The camera matrix's third row and its translation (view depth).
  Vec3 depthRow = {0, 0, 1};
  float depthOffset = 0;

  void Reset() { *this = SRendererStandIn(); }
  void SetSunLight(const Vec3& direction, const float sun[4], const float ambientColour[3]);
  void SetFog(float start, float end);
  void SetSkyColor(int32_t r, int32_t g, int32_t b);
  // A flat arrow on the ground pointing along xAxis.
  struct SArrow {
    Vec3 at, xAxis, yAxis;
    float size;
  };
  std::vector<SArrow> arrows;
  void DrawGroundArrow(const Vec3& at, const Vec3& xAxis, const Vec3& yAxis, float size);
};
extern SRendererStandIn g_Renderer;
