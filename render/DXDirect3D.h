#pragma once
// CDXDirect3D: the 3D device on the back buffer with its z-buffer, the map of
// texture formats the device accepts, the four prepared stage-0 state blocks,
// and the draw calls with their per-scene statistics.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/Display.h"
#include "render/DXDirectDraw.h"
#include "render/DXGeometryProcessor.h"
#include "render/Vertex.h"

class CTextureRef;
struct SMmpHeader;
struct SShader;

// A mesh handed to the device's mesh paths: positions in blocks of four
// (x0..x3, y0..y3, z0..z3, w0..w3), colours, texture coordinates, corners
// (position, colour and texture-coordinate index each) and triangles over the
// corners. Normals and vertex words travel with it but the drawing does not
// read them.
struct SMeshDesc {
  // Bit 0: record the screen rectangle; bit 1: transform with clip codes and
  // clip; bit 2: draw every colour in the device's fill colour of unlit
  // meshes, written into the colour arrays themselves.
  static constexpr uint32_t kScreenRect = 1;
  static constexpr uint32_t kClip = 2;
  static constexpr uint32_t kConstantColour = 4;

  const float* positions = nullptr;
  int32_t positionBlockCount = 0;
  const float* normals = nullptr;
  int32_t normalBlockCount = 0;
  int32_t colourCount = 0;
  uint32_t* diffuse = nullptr;
  uint32_t* specular = nullptr;
  const float* texCoords = nullptr;  // u, v per entry
  int32_t texCoordCount = 0;
  const uint16_t* corners = nullptr;  // three per corner
  int32_t cornerCount = 0;
  const void* vertexWords = nullptr;
  int32_t vertexWordCount = 0;
  const uint16_t* indices = nullptr;
  int32_t indexCount = 0;
  float uShift = 0, vShift = 0;
  uint8_t alpha = 255;
  uint32_t flags = 0;
};

// The stage-0 setups recorded at device creation (colour: texture modulated
// by argument 2), applied by the world's and the interface's drawing.
extern uint32_t g_StateBlockTexCurrent;              // × current; alpha: texture
extern uint32_t g_StateBlockTexDiffuse;              // × diffuse; alpha: texture × diffuse
extern uint32_t g_StateBlockTexDiffuseAlphaTex;      // × diffuse; alpha: texture
extern uint32_t g_StateBlockTexDiffuseAlphaDiffuse;  // × diffuse; alpha: diffuse

// The key of a device texture format: "DXT…" FOURCCs stand for themselves, RGB
// formats are keyed by their channel bit counts (5-6-5 whatever the alpha);
// 0 for a format that is not entered.
uint32_t TextureFormatKey(const plat::PixelFormat& format);
// The index of the first format whose z depth is `zDepth` and, when
// `stencilDepth` is not 0, whose stencil depth is `stencilDepth`; -1 for none.
int32_t FindZBufferFormat(const std::vector<plat::PixelFormat>& formats, uint32_t zDepth, uint32_t stencilDepth);

class CDXDirect3D : public CDXDirectDraw {
 public:
  static constexpr uint32_t kDeviceLevel = 1;

  // The display (as CDXDirectDraw, for 3D) and the device on its back buffer.
  // A failure is reported as a fatal error with its text.
  CDXDirect3D(plat::CWindow* window, const plat::Guid* driver, bool fullscreen, int32_t width, int32_t height,
              int32_t bitsPerPixel, int32_t refreshRate, int32_t backBufferCount, int32_t zBufferBits,
              int32_t stencilBits);
  ~CDXDirect3D() override;

  // Each failure of these is fatal (the DirectX reporter) and they answer
  // true otherwise.
  bool SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value);
  // Nothing when the stage already holds the texture; otherwise one bind.
  bool SetTexture(uint32_t stage, CDXDirectDrawSurface* texture);
  // Nothing (and nothing counted) for 0 vertices or 0 indices.
  bool DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount, uint32_t flags);
  bool DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                            const uint16_t* indices, uint32_t indexCount, uint32_t flags);
  // A z-buffer clear also clears the stencil when the z-buffer has one.
  bool Clear(uint32_t rectCount, const plat::Rect* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);
  // Clears the statistics; a scene still open is ended and begun again.
  bool BeginScene();
  // Ending outside a scene is no error.
  bool EndScene();

  // A failure is fatal (the DirectX reporter).
  bool ApplyStateBlock(uint32_t handle);
  // The shader the effect path draws with (the device holds it counted).
  // Setting none also disables stage 1's colour and alpha operations.
  bool SetShader(SShader* shader);
  SShader* GetShader() const { return m_pShader; }
  // Binds the reference's texture, finding it by name in the texture
  // manager when the reference holds none; an empty reference unbinds.
  bool SetTextureByRef(uint32_t stage, CTextureRef& texture);

  // These return the device's result and report nothing.
  plat::DxResult BeginStateBlock();
  plat::DxResult EndStateBlock(uint32_t* handle);
  plat::DxResult SetViewport(const plat::Viewport& viewport);

  // The device format for a texture header: a DXT code the device offers
  // maps to itself, one it lacks to the key of the header's decoded form;
  // any other code is looked up as it stands.
  bool FindTextureFormat(const SMmpHeader& header, plat::PixelFormat* format) const;
  bool FindTextureFormatByKey(uint32_t key, plat::PixelFormat* format) const;
  uint32_t GetLargestTextureKey() const { return m_LargestTextureKey; }

  // The geometry processor the mesh paths transform with (counted).
  void SetGeometryProcessor(CDXGeometryProcessor* processor);
  CDXGeometryProcessor* GetGeometryProcessor() const { return m_pGeometryProcessor; }

  // Mesh paths. Every draw failure is fatal; they answer true otherwise.
  // An indexed triangle list of pre-transformed vertices, fogged first when
  // vertex fog is on (the vertices are changed).
  bool DrawTLIndexed(STLVertex* vertices, uint32_t count, const uint16_t* indices, uint32_t indexCount);
  // Texture 1 on stage 0 and a draw; then, alpha-blended over it (source
  // alpha, inverse source alpha, left set), texture 2 on stage 0 with
  // coordinate set 0 and the same draw again.
  bool DrawTLIndexedTwoPass(CDXDirectDrawSurface* texture1, CDXDirectDrawSurface* texture2, uint32_t type, uint32_t fvf,
                            const void* vertices, uint32_t count, const uint16_t* indices, uint32_t indexCount,
                            uint32_t flags);
  // Transforms, clips when asked, assembles and draws a mesh through the
  // current shading effect: 1 drawn (or clipped away), 2 all outside.
  int DrawMesh(const SMeshDesc& mesh);
  // The same drawn in two passes with the two textures.
  int DrawMeshTwoPass(CDXDirectDrawSurface* texture1, CDXDirectDrawSurface* texture2, const SMeshDesc& mesh);
  // A mesh of one colour for all vertices (the ground arrow, shadows,
  // prints): texture coordinates one per position; z scaled by zScale.
  // 0 drawn (or clipped away), 2 outside.
  int TransformAndDraw(const float* blocks, const float* texCoords, int32_t blockCount, const uint16_t* indices,
                       int32_t indexCount, uint32_t diffuse, uint32_t specular, const SBoundingVolume* volume,
                       float zScale);
  // The last screen rectangle becomes the bounds of the vertices' x and y
  // (of those whose clip code is 0, when codes are given).
  void SetLastScreenRect(const STLVertex* vertices, int32_t count, const uint8_t* codes);
  // The same over screen positions (four floats each).
  void SetLastScreenRect(const float* positions, int32_t count, const uint8_t* codes);

  // Draws through the current shader's effect (its passes and textures); a
  // plain draw without a shader (indices none: a non-indexed draw). A
  // failure is fatal.
  bool DrawWithEffect(uint32_t type, uint32_t fvf, const void* vertices, uint32_t count, const uint16_t* indices,
                      uint32_t indexCount, uint32_t flags);

  plat::IDevice* GetDevice() const { return m_pDevice.get(); }
  CDXDirectDrawSurface* GetZBuffer() const { return m_pZBuffer; }
  const plat::PixelFormat& GetZBufferFormat() const { return m_ZBufferFormat; }
  uint32_t GetDeviceLevel() const { return m_DeviceLevel; }
  const plat::Guid& GetDeviceGuid() const { return m_DeviceGuid; }

  // Statistics of the current scene.
  uint32_t m_SceneVertices = 0;
  uint32_t m_SceneTriangles = 0;
  uint32_t m_SceneDrawCalls = 0;
  uint32_t m_SceneTextureBinds = 0;

  // The colour of meshes drawn without lighting (the renderer's ambient colour).
  uint32_t m_UnlitFillColor = 0xFF000000;
  // Whether mesh draws apply vertex fog first.
  bool m_VertexFog = false;
  // The screen rectangle of the last mesh drawn with rectangle output.
  plat::Rect m_LastScreenRect{0, 0, 0, 0};

 private:
  // The construction's steps; each failure throws CDXException.
  void Create(int32_t bitsPerPixel, int32_t zBufferBits, int32_t stencilBits);
  void BuildTextureFormatMap();
  void CreateZBuffer(int32_t zBufferBits, int32_t stencilBits);
  void RecordStateBlocks();
  // DrawMesh and DrawMeshTwoPass but for their final draw.
  template <class Draw>
  int DrawMeshWith(const SMeshDesc& mesh, Draw draw);

  std::shared_ptr<plat::IDevice> m_pDevice;
  CPtr<CDXDirectDrawSurface> m_pZBuffer;
  uint32_t m_DeviceLevel = 0;
  plat::Guid m_DeviceGuid{};
  plat::PixelFormat m_ZBufferFormat;
  // The mesh paths' geometry processor, handed over by the renderer.
  CPtr<CDXGeometryProcessor> m_pGeometryProcessor;
  std::vector<plat::DeviceInfo> m_Devices;
  std::vector<plat::PixelFormat> m_ZBufferFormats;
  std::vector<plat::PixelFormat> m_TextureFormats;
  std::map<uint32_t, plat::PixelFormat> m_TextureFormatMap;
  uint32_t m_LargestTextureKey = 0;
  // The current shader (counted), released with the device.
  SShader* m_pShader = nullptr;
  // The texture last bound to each stage; a rebind of the same is skipped.
  std::shared_ptr<plat::ISurface> m_StageTextures[plat::kMaxTextureStages];
};
