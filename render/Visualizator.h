#pragma once
// The renderer: the one object the game draws through. It makes the device
// from the settings, keeps the matrix stacks (through its geometry
// processor), the sun light, the ambient colour and the frame statistics,
// begins and ends every frame and offers the draw operations.
//
// CVisualizator is the abstract renderer (geometry processor, 2D library,
// light); CVisualizatorD3D is the only implementation. g_Visualizator is
// made (MakeVisualizator) and destroyed (DestroyVisualizator) explicitly, so
// tests can build a fresh one per case.
#include <cstdint>
#include <memory>

#include "foundation/ObjectBase.h"
#include "foundation/Vector.h"
#include "platform/Display.h"
#include "render/DrawTypes.h"
#include "render/Vertex.h"

class CDXGeometryProcessor;
class CDXDirect3D;
class CShadingManager;
class CLight;
class CTexture;
class CTextureRef;
class CFigure;
class CMaterial;
class IGraphicsProcessor;
class CGameSettings;

// Where the renderer shows its per-frame figures ("FPS", "num verts", "num
// trias"). The shell installs the debug overlay here; none shows nothing.
class IFrameInfoSink {
 public:
  virtual void SetFrameInfo(const char* name, const char* text) = 0;

 protected:
  ~IFrameInfoSink() = default;
};
void SetFrameInfoSink(IFrameInfoSink* sink);
IFrameInfoSink* GetFrameInfoSink();

class CVisualizator {
 public:
  // Flag bits: set by the shell while the window is active; set by Create.
  static constexpr uint32_t kActive = 0x1;
  static constexpr uint32_t kCreated = 0x2;

  CVisualizator();
  CVisualizator(const CVisualizator&) = delete;
  CVisualizator& operator=(const CVisualizator&) = delete;

  // The operations in their slot order; the base implements the
  // destructor, Create, Destroy and SetAmbientColor only.
  virtual bool SetFogColor(uint32_t colour) = 0;
  virtual ~CVisualizator();
  // The geometry processor (which loads the transform library) and the 2D
  // library.
  virtual void Create(plat::CWindow* window, CGameSettings* settings);
  // Releases the light (the library told there is none), the geometry
  // processor and the 2D library.
  virtual void Destroy();
  // Drawn: false while inactive (nothing cleared, no scene begun).
  virtual bool BeginFrame() = 0;
  virtual bool EndFrame() = 0;
  // The last frame's time in milliseconds.
  virtual uint32_t GetFrameTime() = 0;
  // Kept and handed to the transform library (red, green, blue / 255).
  virtual void SetAmbientColor(uint32_t colour);
  virtual bool Clear() = 0;
  virtual uint32_t GetDeviceLevel() = 0;
  virtual bool SetAlphaBlend(uint32_t source, uint32_t destination) = 0;
  // None unbinds the stage unless it is empty already.
  virtual bool SetTexture(uint32_t stage, CTexture* texture) = 0;
  virtual bool DrawTLIndexed(STLVertex* vertices, int32_t count, const uint16_t* indices, int32_t indexCount) = 0;
  // The figure's client half draws it lit (a hidden figure is skipped);
  // `rect` (or none) receives its screen rectangle. Answers 1.
  virtual int DrawFigure(CFigure* figure, CLight* const* lights, int32_t lightCount, CMaterial* material, uint8_t alpha,
                         plat::Rect* rect, CTexture* texture1, CTexture* texture2) = 0;
  // The figure's plain drawing; the three values before alpha are the
  // caller's and unused. Answers 1.
  virtual int GetFigureScreenRect(CFigure* figure, int32_t unused1, int32_t unused2, int32_t unused3, uint8_t alpha,
                                  plat::Rect* rect) = 0;
  virtual int DrawVertexList(const SLineStrip3D& strip) = 0;
  virtual bool DrawLightningStrip(SLightningStrip strip) = 0;
  // `positions` holds four floats a particle (x, y, z, size).
  virtual bool DrawParticles(bool additive, const float* positions, const SParticleToDraw* particles,
                             int32_t count) = 0;
  virtual int DrawGroundArrow(const Vec3& point, float size, const Vec3& side, const Vec3& direction) = 0;
  // 0 when x2 < x1 or y2 < y1, else 1. `alpha` 0..255.
  virtual int FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t alpha, bool outline) = 0;
  // 0 with fewer than 2 points, else 1. `colour` 0x00RRGGBB.
  virtual int DrawPolyline(const SScreenPoint* points, int32_t count, uint32_t colour) = 0;
  // 0 without a texture, else the draw's success.
  virtual int DrawSprite(CTexture* texture, float x, float y, float scale) = 0;
  virtual bool SetGamma(float brightness, float contrast, float gamma) = 0;
  virtual void GetGamma(float* brightness, float* contrast, float* gamma) = 0;
  virtual bool RestoreSurfaces() = 0;
  // `rect` none: the device's window rectangle; `fieldOfView` 0: the
  // camera's. Empties every matrix stack and builds the view again.
  virtual void SetViewport(const plat::Rect* rect, float fieldOfView) = 0;

  // Holds the light (none allowed) and hands it to the transform library.
  void SetLight(CLight* light);
  // SetLight, then the ambient colour from r, g, b (0..255).
  void SetSunLight(CLight* light, float r, float g, float b);
  // 0xFF000000 | r << 16 | g << 8 | b (each rounded) through SetAmbientColor.
  void SetAmbientRGB(float r, float g, float b);

  bool IsActive() const { return (m_Flags & kActive) != 0; }
  bool IsCreated() const { return (m_Flags & kCreated) != 0; }
  void SetActive(bool active) { m_Flags = active ? (m_Flags | kActive) : (m_Flags & ~kActive); }
  CDXGeometryProcessor* GetGeometryProcessor() const { return m_pGeometryProcessor; }
  IGraphicsProcessor* GetGraphicsProcessor() const { return m_pGraphicsProcessor.get(); }
  CLight* GetLight() const { return m_pLight; }
  uint32_t GetClearColor() const { return m_ClearColor; }
  void SetClearColor(uint32_t colour) { m_ClearColor = colour; }
  uint32_t GetAmbientColor() const { return m_AmbientColor; }

  uint32_t m_Flags = 0;

 protected:
  CPtr<CDXGeometryProcessor> m_pGeometryProcessor;
  // The 2D library is a module here: holding the processor is loading it.
  std::unique_ptr<IGraphicsProcessor> m_pGraphicsProcessor;
  uint32_t m_ClearColor = 0;
  uint32_t m_AmbientColor = 0;
  CPtr<CLight> m_pLight;
};

class CVisualizatorD3D : public CVisualizator {
 public:
  // Frame statistics: the shortest time starts here (compared unsigned).
  static constexpr uint32_t kNoShortestFrame = 0x80000000u;
  // Frames this long or longer never count as the longest; the average is
  // taken over windows of this many milliseconds.
  static constexpr uint32_t kStatisticsWindow = 1000;

  CVisualizatorD3D();
  ~CVisualizatorD3D() override;

  bool SetFogColor(uint32_t colour) override;
  void Create(plat::CWindow* window, CGameSettings* settings) override;
  void Destroy() override;
  bool BeginFrame() override;
  bool EndFrame() override;
  uint32_t GetFrameTime() override { return m_LastFrameTime; }
  // Also the device's fill colour of unlit meshes.
  void SetAmbientColor(uint32_t colour) override;
  bool Clear() override;
  uint32_t GetDeviceLevel() override;
  bool SetAlphaBlend(uint32_t source, uint32_t destination) override;
  bool SetTexture(uint32_t stage, CTexture* texture) override;
  bool DrawTLIndexed(STLVertex* vertices, int32_t count, const uint16_t* indices, int32_t indexCount) override;
  int DrawFigure(CFigure* figure, CLight* const* lights, int32_t lightCount, CMaterial* material, uint8_t alpha,
                 plat::Rect* rect, CTexture* texture1, CTexture* texture2) override;
  int GetFigureScreenRect(CFigure* figure, int32_t unused1, int32_t unused2, int32_t unused3, uint8_t alpha,
                          plat::Rect* rect) override;
  int DrawVertexList(const SLineStrip3D& strip) override;
  bool DrawLightningStrip(SLightningStrip strip) override;
  bool DrawParticles(bool additive, const float* positions, const SParticleToDraw* particles, int32_t count) override;
  int DrawGroundArrow(const Vec3& point, float size, const Vec3& side, const Vec3& direction) override;
  int FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t alpha, bool outline) override;
  int DrawPolyline(const SScreenPoint* points, int32_t count, uint32_t colour) override;
  int DrawSprite(CTexture* texture, float x, float y, float scale) override;
  bool SetGamma(float brightness, float contrast, float gamma) override;
  void GetGamma(float* brightness, float* contrast, float* gamma) override;
  bool RestoreSurfaces() override;
  void SetViewport(const plat::Rect* rect, float fieldOfView) override;

  // The matrix transposed onto the device.
  void SetTransform(uint32_t type, const float matrix[16]);
  // Device viewport (0, 0, width, height of the rectangle), depth 0 to 1.
  void SetViewportRect(const plat::Rect& rect);

  CDXDirect3D* GetDevice() const { return m_pDevice; }
  CShadingManager* GetShadingManager() const { return m_pShadingManager; }

  // Frame statistics (milliseconds).
  struct SFrameStats {
    uint32_t lastFrameTime;
    uint32_t shortest;
    uint32_t longest;
    uint32_t average;
    uint32_t total;
    uint32_t count;
    uint32_t frameBegin;
    uint32_t lastFrameEnd;
    uint32_t windowTotal;
    uint32_t windowCount;
  };
  SFrameStats GetFrameStats() const;

 protected:
  // The matrices of a view of the rectangle: the projection, screen and
  // flip matrices on their stacks and the starting products on 0, 1, 2, 5.
  void BuildViewMatrices(const plat::Rect& rect, float fieldOfView, float aspect, float nearClip, float farClip);

  CPtr<CDXDirect3D> m_pDevice;
  CPtr<CShadingManager> m_pShadingManager;
  float m_Brightness = 0, m_Contrast = 0, m_Gamma = 0;
  uint32_t m_LastFrameTime = 0;
  uint32_t m_ShortestFrameTime = kNoShortestFrame;
  uint32_t m_LongestFrameTime = 0;
  uint32_t m_AverageFrameTime = 0;
  uint32_t m_TotalTime = 0;
  uint32_t m_FrameCount = 0;
  uint32_t m_FrameBegin = 0;
  uint32_t m_LastFrameEnd = 0;
  uint32_t m_WindowTotal = 0;
  uint32_t m_WindowCount = 0;
  CGameSettings* m_pSettings = nullptr;
};

// The one renderer, between MakeVisualizator and DestroyVisualizator.
extern CVisualizatorD3D* g_Visualizator;
// Makes g_Visualizator (empty: no device, flags 0) unless it exists.
CVisualizatorD3D* MakeVisualizator();
// Destroys it (its Destroy runs) and clears the pointer.
void DestroyVisualizator();
// g_Visualizator.
CVisualizatorD3D* GetVisualizator();

// The texture's pixels, loaded through the texture manager when they are
// not in yet; a reference without a texture is fatal.
void EnsureTextureLoaded(CTextureRef* texture);
