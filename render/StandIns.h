#pragma once
// STAND-INS of the renderer side: each keeps only what the client world asks
// of it and records what tests look at; nothing is drawn. Replace a stand-in
// (delete it here) when its real class lands:
//   CTextureManager, CLightManager                       textures, lights (render/)
//   SRendererStandIn (g_Renderer): matrix stacks, the view classification,
//   the sun, fog and sky colour of the renderer          the renderer (render/)
//   CShadowProjector                                      projected shadows (render/)
// Each stand-in's virtual functions are defined out of line, so a real class
// of the same name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/BaseManager.h"
#include "foundation/ObjectBase.h"
#include "foundation/Types.h"
#include "foundation/Vector.h"

class CLight;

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

class CLightManager : public CBaseManager {
 public:
  CGameBase* CreateByKind(int32_t kind) override;
  const char* GetClassName() const override;
  int GetClassId() const override;
  // The light's intensity (0-1) at a point: 1 at its centre falling to 0 at its range.
  virtual float GetIntensityAt(const CLight& light, const Vec3& point);

  std::vector<CLight*> m_Lights;  // not counted
  float m_MainIntensity = 0.5f;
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
