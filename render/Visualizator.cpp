/*
 * Sets up the 3D device and keeps the matrix stacks, light, ambient colour, gamma and frame
 * statistics that drawing relies on. CVisualizator holds the geometry processor, the 2D library
 * and the light; CVisualizatorD3D builds the device on top, so its Create runs the base's first. A
 * frame runs from BeginFrame, which takes the time, clears and opens the scene, to EndFrame, which
 * closes it and reports the figures. The camera's view arrives through a hook and goes to the
 * stacks of the renderer last created. After surfaces are lost, RestoreSurfaces brings them back
 * and has the texture manager reload the pixels.
 */
#include "render/Visualizator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>

#include "foundation/FatalError.h"
#include "foundation/GameSettings.h"
#include "platform/Crt.h"
#include "platform/Time.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/GraphicsProcessor.h"
#include "render/Light.h"
#include "render/RenderLock.h"
#include "render/ShadingManager.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/Camera.h"
#include "world/WorldClient.h"

namespace {

// Null means that EndFrame reports nothing. The sink is not owned here and must stay alive until
// it is replaced.
IFrameInfoSink* s_FrameInfoSink = nullptr;

// Matrix stacks the renderer builds its views on.
constexpr int kStackScreenProjection = 0;
// Receives the screen, flip and projection matrices from BuildViewMatrices and the camera's view
// each frame, so it leads all the way to window pixels.
constexpr int kStackDraw = 1;
// Filled like the draw stack but without the screen matrix, so its results are not yet in window
// pixels.
constexpr int kStackClip = 2;
constexpr int kStackClipCopy = 5;
// This stack and the next two hold one matrix each, as the sources from which BuildViewMatrices
// fills the others.
constexpr int kStackProjection = 6;
constexpr int kStackFlip = 7;
constexpr int kStackScreen = 8;

// The stack the client world's draw keeps the camera's view on.
constexpr int kStackView = 9;

// The renderer whose stacks take the camera's view (the one last created).
CVisualizatorD3D* s_ViewRenderer = nullptr;

// The camera's view for this frame: stack 9 drops its last view and takes
// the new one, whose top then goes onto the clip, draw and clip-copy stacks.
void PushCameraView(const CCamera& /*camera*/, const float view[16]) {
  if (s_ViewRenderer == nullptr) return;
  CDXGeometryProcessor* processor = s_ViewRenderer->GetGeometryProcessor();
  if (processor == nullptr) return;
  // Dropping last frame's view first keeps stack 9 from growing by one matrix a frame.
  processor->PopMatrix(kStackView);
  processor->PushMatrix(view, kStackView);
  float top[16];
  // The top is read back instead of using view directly, so the other stacks receive whatever the
  // push left on stack 9. These are pushed without a pop; ClearStacks in SetViewport empties them.
  std::copy_n(processor->GetTop(kStackView), 16, top);
  for (int stack : {kStackClip, kStackDraw, kStackClipCopy}) processor->PushMatrix(top, stack);
}

// The sun: a directional light of the client world's light manager (null
// while there is no client world to own it).
CLight* MakeSunLight() {
  CLightManager* lights = g_WorldClient.GetLightManager();
  if (lights == nullptr) return nullptr;
  // The cast is unchecked, so kKindPlain has to stand for a CLight in the light manager.
  auto* light = static_cast<CLight*>(lights->CreateObject(CLight::kKindPlain, kKeyNone));
  if (light == nullptr) return nullptr;
  light->SetDirectional({1, 1, 1}, {5, 5, -8});
  light->SetRange(1000000.0f);
  return light;
}

// For states the renderer cannot do without: a refused one ends in a fatal error naming its
// number.
void SetRenderState(CDXDirect3D* device, uint32_t state, uint32_t value) {
  plat::DxResult result = device->GetDevice()->SetRenderState(state, value);
  if (result != plat::kDxOk) FatalDXError(result, "Can't set render state %u.\n", state);
}

}  // namespace

void SetFrameInfoSink(IFrameInfoSink* sink) { s_FrameInfoSink = sink; }
IFrameInfoSink* GetFrameInfoSink() { return s_FrameInfoSink; }

CVisualizatorD3D* g_Visualizator = nullptr;

CVisualizatorD3D* MakeVisualizator() {
  // There is one renderer at a time and a second call returns the same one. It still needs Create
  // before it can draw.
  if (g_Visualizator == nullptr) g_Visualizator = new CVisualizatorD3D;
  return g_Visualizator;
}

void DestroyVisualizator() {
  delete g_Visualizator;
  // Cleared after the delete, so GetVisualizator gives null and MakeVisualizator can make a new
  // renderer.
  g_Visualizator = nullptr;
}

CVisualizatorD3D* GetVisualizator() { return g_Visualizator; }

// ---------------------------------------------------------------------------
// CVisualizator

CVisualizator::CVisualizator() = default;

// For a CVisualizatorD3D this is the second pass, after its own Destroy has already called this
// one, so Destroy has to bear being repeated.
CVisualizator::~CVisualizator() { CVisualizator::Destroy(); }

void CVisualizator::Create(plat::CWindow* /*window*/, CGameSettings* settings) {
  m_pGeometryProcessor = new CDXGeometryProcessor(settings->m_WorkPath.c_str());
  // The 2D library: its processor check ends the program without MMX.
  m_pGraphicsProcessor = std::make_unique<CGraphicsProcessor>();
}

void CVisualizator::Destroy() {
  if (m_pLight != nullptr) {
    // The pipeline keeps the light it was given, so it is told to let go as well, while the
    // geometry processor that leads to it still exists.
    m_pLight.Release();
    if (m_pGeometryProcessor != nullptr && m_pGeometryProcessor->GetPipeline() != nullptr)
      m_pGeometryProcessor->GetPipeline()->SetLight(nullptr);
  }
  m_pGeometryProcessor.Release();
  m_pGraphicsProcessor.reset();
}

void CVisualizator::SetAmbientColor(uint32_t colour) {
  // The colour is stored even while there is no pipeline to take it.
  m_AmbientColor = colour;
  if (m_pGeometryProcessor == nullptr || m_pGeometryProcessor->GetPipeline() == nullptr) return;
  // The pipeline takes fractions and no alpha: 0xFF323232 gives 50 / 255, about 0.196, for each
  // channel.
  m_pGeometryProcessor->GetPipeline()->SetAmbient(float((colour >> 16) & 0xFF) / 255.0f,
                                                  float((colour >> 8) & 0xFF) / 255.0f, float(colour & 0xFF) / 255.0f);
}

// Null is allowed and takes the light away, both here and in the pipeline.
void CVisualizator::SetLight(CLight* light) {
  m_pLight = light;
  if (m_pGeometryProcessor != nullptr && m_pGeometryProcessor->GetPipeline() != nullptr)
    m_pGeometryProcessor->GetPipeline()->SetLight(light);
}

// The components are on a scale of 0 to 255, as SetAmbientRGB expects, not 0 to 1.
void CVisualizator::SetSunLight(CLight* light, float r, float g, float b) {
  SetLight(light);
  SetAmbientRGB(r, g, b);
}

void CVisualizator::SetAmbientRGB(float r, float g, float b) {
  // Rounded and then masked, not clamped, so callers keep to 0 to 255: 50.4 gives 50, but 256
  // would wrap to 0.
  const uint32_t red = uint32_t(plat::RoundToInt(r)) & 0xFF;
  const uint32_t green = uint32_t(plat::RoundToInt(g)) & 0xFF;
  const uint32_t blue = uint32_t(plat::RoundToInt(b)) & 0xFF;
  SetAmbientColor(0xFF000000u | red << 16 | green << 8 | blue);
}

void CVisualizator::SetSkyColor(int32_t r, int32_t g, int32_t b) {
  // Values out of range are clamped, so 300 becomes 255 and -5 becomes 0. The colour shows from
  // the next Clear on.
  auto channel = [](int32_t value) { return uint32_t(std::clamp(value, 0, 255)); };
  m_ClearColor = 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
}

void CVisualizator::SetFogRange(float start, float end) {
  if (m_pGeometryProcessor != nullptr && m_pGeometryProcessor->GetPipeline() != nullptr)
    m_pGeometryProcessor->GetPipeline()->SetFogRange(start, end);
}

// Memory counts as low until ProbeVideoMemory has measured it.
bool g_LowVideoMemory = true;
bool g_LowTextureMemory = true;
bool g_LowAgpMemory = true;
bool g_UseSecondaryDevice = false;

void ProbeVideoMemory(CDXDirectDraw* display, int32_t drawingTarget) {
  // Exactly 8 MB still counts as low, since the tests below use <=.
  constexpr uint32_t kLowMemory = 8u * 1024u * 1024u;
  plat::IDisplay* directDraw = display->GetDirectDraw();
  // The results of the queries are not checked; a figure left at 0 reads as low memory.
  uint32_t total = 0, video = 0, texture = 0, nonLocal = 0;
  directDraw->GetAvailableVidMem(plat::kCapsVideoMemory, &total, &video);
  directDraw->GetAvailableVidMem(plat::kCapsTexture, &total, &texture);
  directDraw->GetAvailableVidMem(plat::kCapsNonLocalVidMem, &total, &nonLocal);
  g_LowTextureMemory = texture <= kLowMemory;
  // Texture memory is taken out of the video figure, so 12 MB of video with 8 MB for textures
  // leaves 4 MB, which is low. If the texture figure is as large as the video one, both describe
  // the same memory and nothing is subtracted.
  if (texture < video) video -= texture;
  g_LowVideoMemory = video <= kLowMemory;
  g_LowAgpMemory = nonLocal <= kLowMemory;
  // Every target but 0 sets this, including the -1 that means no choice in Create.
  g_UseSecondaryDevice = drawingTarget != 0;
}

// ---------------------------------------------------------------------------
// CVisualizatorD3D

CVisualizatorD3D::CVisualizatorD3D() = default;

CVisualizatorD3D::~CVisualizatorD3D() { CVisualizatorD3D::Destroy(); }

// The steps lean on one another: the device is given the base's geometry processor, the matrices
// need both, and the states and the shading manager need the device.
void CVisualizatorD3D::Create(plat::CWindow* window, CGameSettings* settings) {
  m_pSettings = settings;
  // 1. The geometry processor and the 2D library.
  CVisualizator::Create(window, settings);

  // 2. The driver: the first with hardware 3D (which must exist), or the
  // one the settings name.
  BuildDriverList();
  const SDriverRecord* driver = &FindHardware3DDriver();
  if (settings->m_DrawingTarget != -1) driver = &FindDriverByIndex(settings->m_DrawingTarget);

  // 3. The device.
  m_pDevice = new CDXDirect3D(window, driver->GetGuid(), settings->m_FullScreen != 0, settings->m_ScreenWidth,
                              settings->m_ScreenHeight, settings->m_VideoColorDepthInBits, 0, 1,
                              settings->m_VideoZBufferDepthInBits, 0);
  m_pDevice->SetGeometryProcessor(m_pGeometryProcessor);

  // 4. The view of the whole window.
  float nearClip, farClip, fieldOfView;
  g_Camera.GetProjection(nearClip, farClip, fieldOfView);
  // The first view assumes a 4:3 picture whatever the window's shape; SetViewport works the ratio
  // out from its rectangle.
  BuildViewMatrices(m_pDevice->GetWindowRect(), fieldOfView, 4.0f / 3.0f, nearClip, farClip);
  m_pGeometryProcessor->GetPipeline()->SetFogRange(settings->m_FogDayStartDistance, settings->m_FarClipDistance);

  // 5. Depth and shading.
  CDXDirect3D* device = m_pDevice;
  SetRenderState(device, plat::kRsZEnable, m_pDevice->GetDeviceLevel());
  SetRenderState(device, plat::kRsZWriteEnable, 1);
  SetRenderState(device, plat::kRsFillMode, plat::kFillSolid);
  SetRenderState(device, plat::kRsShadeMode, plat::kShadeGouraud);

  // 6. What the hardware offers.
  plat::DeviceCaps caps;
  plat::DxResult result = device->GetDevice()->GetCaps(&caps);
  if (result != plat::kDxOk) FatalDXError(result, "Can't get device description.\n");
  plat::DisplayCaps displayCaps;
  // Written into the caller's settings, so whoever reads them later also sees mipmapping off. If
  // the capabilities cannot be read the setting stays.
  if (device->GetCaps(&displayCaps) && (displayCaps.surfaceCaps & plat::kCapsMipMap) == 0) settings->m_Mipmapping = 0;

  // 7. Texture filtering of every stage the device runs at once.
  for (uint32_t stage = 0; stage < caps.maxSimultaneousTextures && stage < plat::kMaxTextureStages; ++stage) {
    const int32_t filtering = settings->m_Filtering;
    // 0 means point filtering, 1 and 2 both mean linear; any other value leaves the device's own
    // filters in place.
    if (filtering >= 0 && filtering <= 2) {
      const uint32_t filter = filtering == 0 ? plat::kTexfPoint : plat::kTexfLinear;
      device->SetTextureStageState(stage, plat::kTssMinFilter, filter);
      device->SetTextureStageState(stage, plat::kTssMagFilter, filter);
      if (settings->m_Mipmapping != 0) device->SetTextureStageState(stage, plat::kTssMipFilter, plat::kTexfMipPoint);
    }
    // Stands outside the range test, so mipmapping is switched off for an unknown filtering value
    // too.
    if (settings->m_Mipmapping == 0) device->SetTextureStageState(stage, plat::kTssMipFilter, plat::kTexfMipNone);
  }

  // 8. The render states, in this order.
  SetRenderState(device, plat::kRsAlphaBlendEnable, 1);
  SetRenderState(device, plat::kRsAlphaTestEnable, 1);
  SetRenderState(device, plat::kRsAlphaFunc, plat::kCmpGreater);
  // With the comparison set to greater, a pixel of alpha 200 is dropped and one of 201 is drawn.
  SetRenderState(device, plat::kRsAlphaRef, 200);
  // One and zero make the source replace what is there, so blending is switched on but changes
  // nothing until SetAlphaBlend picks other factors.
  SetRenderState(device, plat::kRsSrcBlend, plat::kBlendOne);
  SetRenderState(device, plat::kRsDestBlend, plat::kBlendZero);
  SetRenderState(device, plat::kRsCullMode, plat::kCullCW);
  SetRenderState(device, plat::kRsSpecularEnable, 1);
  SetRenderState(device, plat::kRsDitherEnable, uint32_t(settings->m_Dithering));
  SetRenderState(device, plat::kRsTexturePerspective, uint32_t(settings->m_PerspectiveCorrection));
  SetRenderState(device, plat::kRsAntialias,
                 settings->m_Antialiasing != 0 ? plat::kAntialiasSortIndependent : plat::kAntialiasNone);
  SetRenderState(device, plat::kRsFogEnable, 1);
  SetRenderState(device, plat::kRsFogVertexMode, plat::kFogLinear);
  SetRenderState(device, plat::kRsFogColor, 0);
  SetRenderState(device, plat::kRsExtents, 0);
  SetRenderState(device, plat::kRsClipping, 1);
  // The vertices arrive already transformed and with their colours, so the device has no lighting
  // to work out.
  SetRenderState(device, plat::kRsLighting, 0);
  SetRenderState(device, plat::kRsAmbient, 0);

  // 9. Created; the first frame is timed from here.
  m_Flags |= kCreated;
  m_LastFrameTime = 0;
  m_LongestFrameTime = 0;
  m_TotalTime = 0;
  m_FrameCount = 0;
  // A start value that the first measured frame is meant to undercut; BeginFrame then keeps the
  // smallest.
  m_ShortestFrameTime = kNoShortestFrame;
  // Without this the first frame would be measured from tick 0 and swell the total.
  m_LastFrameEnd = plat::GetTickMs();
  m_WindowTotal = 0;
  m_WindowCount = 0;

  // 10. The sun.
  CPtr<CLight> sun = MakeSunLight();
  SetLight(sun);

  // 11. The ambient colour.
  SetAmbientRGB(50.0f, 50.0f, 50.0f);

  // 12. The shading manager.
  m_pShadingManager = new CShadingManager(m_pDevice, settings->m_DrawingTarget != 0);

  // The camera hands its view to this renderer's stacks each frame.
  s_ViewRenderer = this;
  g_SetViewMatricesHook = &PushCameraView;
}

void CVisualizatorD3D::Destroy() {
  // Only the owner of the hook removes it. This comes before the geometry processor is released,
  // so the camera cannot push into stacks that are going away.
  if (s_ViewRenderer == this) {
    s_ViewRenderer = nullptr;
    g_SetViewMatricesHook = nullptr;
  }
  CVisualizator::Destroy();
  m_Flags &= ~kCreated;
  // The shading manager was made with the device and goes before it.
  m_pShadingManager.Release();
  m_pDevice.Release();
}

// Only pushes, so the stacks have to be empty at the first call or cleared before a later one, as
// SetViewport does.
void CVisualizatorD3D::BuildViewMatrices(const plat::Rect& rect, float fieldOfView, float aspect, float nearClip,
                                         float farClip) {
  CDXGeometryProcessor* processor = m_pGeometryProcessor;
  float projection[16], screen[16], flip[16];
  CDXGeometryProcessor::MakeProjection(projection, fieldOfView, aspect, nearClip, farClip);
  processor->PushMatrix(projection, kStackProjection);
  SetTransform(plat::kTransformProjection, projection);
  CDXGeometryProcessor::MakeScreenMatrix(screen, rect);
  processor->PushMatrix(screen, kStackScreen);
  SetViewportRect(rect);
  CDXGeometryProcessor::MakeFlipY(flip);
  processor->PushMatrix(flip, kStackFlip);

  // The three source stacks must be filled by now, as their tops are copied here. Screen, flip and
  // projection go on in that order, leaving the camera's view to follow on the draw stack.
  for (int stack : {kStackDraw, kStackScreenProjection}) {
    processor->PushMatrix(processor->GetTop(kStackScreen), stack);
    processor->PushMatrix(processor->GetTop(kStackFlip), stack);
    processor->PushMatrix(processor->GetTop(kStackProjection), stack);
  }
  for (int stack : {kStackClip, kStackClipCopy}) {
    processor->PushMatrix(processor->GetTop(kStackFlip), stack);
    processor->PushMatrix(processor->GetTop(kStackProjection), stack);
  }

  float transposed[16];
  // The pipeline, like the device in SetTransform, is given the matrix with rows and columns
  // exchanged.
  CDXGeometryProcessor::Transpose(transposed, projection);
  ITLPipeline* pipeline = processor->GetPipeline();
  pipeline->SetProjection(transposed);
  pipeline->SetViewportSize(rect.right - rect.left, rect.bottom - rect.top);
}

void CVisualizatorD3D::SetViewport(const plat::Rect* rect, float fieldOfView) {
  if (m_pDevice == nullptr || m_pGeometryProcessor == nullptr) return;
  // This also drops the camera's view, which is missing until the hook pushes it again.
  m_pGeometryProcessor->ClearStacks();
  const plat::Rect area = rect != nullptr ? *rect : m_pDevice->GetWindowRect();
  float nearClip, farClip, cameraFieldOfView;
  g_Camera.GetProjection(nearClip, farClip, cameraFieldOfView);
  // 0 stands for the camera's own field of view; any other value applies to this viewport only and
  // is not written back to the camera.
  if (fieldOfView != 0.0f) cameraFieldOfView = fieldOfView;
  // The rectangle needs a height above 0. One of 800 by 600 gives 1.333.
  const float aspect = float(area.right - area.left) / float(area.bottom - area.top);
  BuildViewMatrices(area, cameraFieldOfView, aspect, nearClip, farClip);
}

bool CVisualizatorD3D::SetFogColor(uint32_t colour) {
  // A failure ends in the fatal error, so the true below carries no news for the caller.
  if (m_pDevice->GetDevice()->SetRenderState(plat::kRsFogColor, colour) != plat::kDxOk)
    FatalError("Can't set fog color 0x%X.\n", colour);
  return true;
}

// Returns false without opening a scene while the renderer is not active; EndFrame must be called
// only after a true.
bool CVisualizatorD3D::BeginFrame() {
  if (!IsActive()) return false;
  const uint32_t now = plat::GetTickMs();
  m_FrameBegin = now;
  // EndFrame stores the frame's begin in m_LastFrameEnd, so this spans a whole frame from begin to
  // begin. Unsigned subtraction carries it over the wrap of the clock: from 0xFFFFFFF0 to 0x10 is
  // 32 ms.
  const uint32_t time = now - m_LastFrameEnd;
  m_LastFrameTime = time;
  // Times below the clock's step read as 0 and would otherwise stay the shortest for good.
  if (time < m_ShortestFrameTime && time != 0) m_ShortestFrameTime = time;
  // A gap as long as the whole statistics window is taken as a pause and not as a slow frame,
  // though it still counts in the total.
  if (time > m_LongestFrameTime && time < kStatisticsWindow) m_LongestFrameTime = time;
  m_TotalTime += time;
  ++m_FrameCount;
  m_WindowTotal += time;
  ++m_WindowCount;
  // The average changes only when a window is full, which keeps it steady: frames of 20, 30 and 40
  // ms in one window give 30. The count was just raised, so it is at least 1.
  if (m_WindowTotal >= kStatisticsWindow) {
    m_AverageFrameTime = m_WindowTotal / m_WindowCount;
    m_WindowTotal = 0;
    m_WindowCount = 0;
  }
  Clear();
  m_pDevice->BeginScene();
  return true;
}

bool CVisualizatorD3D::EndFrame() {
  m_pDevice->EndScene();
  if (s_FrameInfoSink != nullptr) {
    // The rate comes from the last frame alone and not from the average: 20 ms shows as 50.
    char text[64];
    // A frame shorter than the clock's step shows 0 rather than dividing by it.
    std::snprintf(text, sizeof(text), "%g", m_LastFrameTime != 0 ? 1000.0 / double(m_LastFrameTime) : 0.0);
    s_FrameInfoSink->SetFrameInfo("FPS", text);
    std::snprintf(text, sizeof(text), "%d", int(m_pDevice->m_SceneVertices));
    s_FrameInfoSink->SetFrameInfo("num verts", text);
    std::snprintf(text, sizeof(text), "%d", int(m_pDevice->m_SceneTriangles));
    s_FrameInfoSink->SetFrameInfo("num trias", text);
  }
  // The begin is kept, not the present tick, so the next measurement includes the drawing time of
  // this frame.
  m_LastFrameEnd = m_FrameBegin;
  return true;
}

void CVisualizatorD3D::SetAmbientColor(uint32_t colour) {
  CVisualizator::SetAmbientColor(colour);
  // The device's fill colour for unlit drawing follows the ambient colour, alpha included.
  if (m_pDevice != nullptr) m_pDevice->m_UnlitFillColor = colour;
}

bool CVisualizatorD3D::Clear() {
  // The same lock is held in RestoreSurfaces, so a clear does not run while surfaces are being
  // restored.
  std::lock_guard lock(g_RenderLock);
  // No rectangles means the whole target. Depth is cleared to 1.0, the far end of the range set in
  // SetViewportRect.
  return m_pDevice->Clear(0, nullptr, plat::kClearTarget | plat::kClearZBuffer, m_ClearColor, 1.0f, 0);
}

uint32_t CVisualizatorD3D::GetDeviceLevel() { return m_pDevice->GetDeviceLevel(); }

// The pair stays in force for all later drawing, so a caller that needs the opaque state sets one
// and zero again.
bool CVisualizatorD3D::SetAlphaBlend(uint32_t source, uint32_t destination) {
  plat::IDevice* device = m_pDevice->GetDevice();
  plat::DxResult result = device->SetRenderState(plat::kRsSrcBlend, source);
  if (result != plat::kDxOk) FatalDXError(result, "Can't set source alpha blend mode.\n");
  result = device->SetRenderState(plat::kRsDestBlend, destination);
  if (result != plat::kDxOk) FatalDXError(result, "Can't set destination alpha blend mode.\n");
  return true;
}

// A null texture empties the stage. Nothing is loaded here, so EnsureTextureLoaded has to come
// first where pixels are needed.
bool CVisualizatorD3D::SetTexture(uint32_t stage, CTexture* texture) {
  return m_pDevice->SetTexture(stage, texture != nullptr ? texture->GetSurface() : nullptr);
}

bool CVisualizatorD3D::DrawTLIndexed(STLVertex* vertices, int32_t count, const uint16_t* indices, int32_t indexCount) {
  // The counts must not be negative, as the conversion would turn -1 into 4294967295.
  return m_pDevice->DrawTLIndexed(vertices, uint32_t(count), indices, uint32_t(indexCount));
}

bool CVisualizatorD3D::SetGamma(float brightness, float contrast, float gamma) {
  if (m_pDevice == nullptr) return false;
  plat::DisplayCaps caps;
  // Every refusal comes before the values are stored, so GetGamma still gives the last settings
  // that reached a capable display.
  if (!m_pDevice->GetCaps(&caps) || (caps.caps2 & plat::kDisplayCaps2PrimaryGamma) == 0) return false;
  plat::ISurface* primary = m_pDevice->GetPrimary() != nullptr ? m_pDevice->GetPrimary()->GetSurface() : nullptr;
  plat::GammaRamp probe;
  if (primary == nullptr || primary->GetGammaRamp(&probe) != plat::kDxOk) return false;

  // Stored as given, while the ramp uses the clamped copies; GetGamma may therefore return a value
  // outside -1 to 1.
  m_Brightness = brightness;
  m_Contrast = contrast;
  m_Gamma = gamma;
  const float b = std::clamp(brightness, -1.0f, 1.0f);
  const float c = std::clamp(contrast, -1.0f, 1.0f);
  const float g = std::clamp(gamma, -1.0f, 1.0f);

  // Contrast turns about middle grey. At 1 the factor is 3 and the offset -1, at -1 both are a
  // third, and in either case 0.5 stays 0.5.
  const float h = c / 2.0f;
  const float k = std::fabs(h) * 4.0f + 1.0f;
  const float factor = h >= 0.0f ? k : 1.0f / k;
  const float offset = (1.0f - factor) / 2.0f;
  // Above 0 the exponent falls, to about 0.29 at 1, and lifts the middle tones; below 0 it rises,
  // to about 1.33 at -1, and darkens them.
  const float half = g / 2.0f;
  float exponent = 1.0f;
  if (half > 0.0f)
    exponent = 1.0f / (half * 5.0f + 1.0f);
  else if (half < 0.0f)
    exponent = 1.0f / (half / 2.0f + 1.0f);

  plat::GammaRamp ramp;
  for (int i = 0; i < 256; ++i) {
    float v = std::pow(float(i) / 255.0f, exponent);
    // Clamped after the contrast and again after the brightness, so an overshoot is not carried
    // on: 0.9 at full contrast is 1.7, cut to 1, and brightness -1 then gives 0.5.
    v = std::min(v * factor + offset, 1.0f);
    v = std::max(v, 0.0f);
    v = std::min(v + b / 2.0f, 1.0f);
    v = std::max(v, 0.0f);
    // The top is 0xFF00, so with neutral settings entry i comes to about 256 times i, and 128
    // gives about 32768.
    const uint16_t entry = uint16_t(v * 65280.0f);
    ramp.red[i] = ramp.green[i] = ramp.blue[i] = entry;
  }
  // Calibration is asked for only where the display reports it.
  const uint32_t flags = (caps.caps2 & plat::kDisplayCaps2CanCalibrateGamma) != 0 ? plat::kGammaCalibrate : 0;
  return primary->SetGammaRamp(flags, ramp) == plat::kDxOk;
}

void CVisualizatorD3D::GetGamma(float* brightness, float* contrast, float* gamma) {
  *brightness = m_Brightness;
  *contrast = m_Contrast;
  *gamma = m_Gamma;
}

bool CVisualizatorD3D::RestoreSurfaces() {
  if (m_pDevice == nullptr) return false;
  CDXDirect3D* device = m_pDevice;
  // In full screen the display mode is set back first, because DirectDraw restores surfaces only
  // in the mode they were made for.
  if (device->IsFullscreen()) {
    const plat::Rect rect = device->GetWindowRect();
    try {
      device->SetCooperativeLevel(true, &rect);
    } catch (const CDXException& exception) {
      // Turned into a fatal error here, so no CDXException from this call leaves the method.
      FatalError("%s", exception.GetMessage());
    }
    CDXDirectDrawSurface* back = device->GetBackBuffer();
    // The back buffer still knows its size and depth, so the mode is taken from it and not from
    // the settings.
    const plat::DxResult mode = device->SetDisplayMode(back->GetWidth(), back->GetHeight(), back->GetBitsPerPixel(), 0);
    if (mode != plat::kDxOk) FatalDXError(mode, "Can't set display mode.\n");
  }
  {
    std::lock_guard lock(g_RenderLock);
    // Restoring returns the surfaces' memory but not their contents, which is why the textures are
    // reloaded at the end.
    plat::DxResult result = device->GetDirectDraw()->RestoreAllSurfaces();
    if (result != plat::kDxOk) FatalDXError(result, "Can't restore all surfaces");
    for (CDXDirectDrawSurface* surface : {device->GetPrimary(), device->GetBackBuffer(), device->GetZBuffer()})
      if (surface != nullptr && surface->GetSurface() != nullptr) surface->GetSurface()->Restore();
  }
  // Runs after the lock is released. Without a texture manager there is nothing to reload and the
  // result is true; one texture that fails makes it false.
  return g_pTextureManager == nullptr || g_pTextureManager->ReloadAll() != 0;
}

void CVisualizatorD3D::SetTransform(uint32_t type, const float matrix[16]) {
  float transposed[16];
  // The caller's matrix is left as it is; the device gets a transposed copy.
  CDXGeometryProcessor::Transpose(transposed, matrix);
  plat::DxResult result = m_pDevice->GetDevice()->SetTransform(type, transposed);
  if (result != plat::kDxOk) FatalDXError(result, "Can't set transform %d.\n", int(type));
}

void CVisualizatorD3D::SetViewportRect(const plat::Rect& rect) {
  plat::Viewport viewport;
  viewport.x = 0;
  viewport.y = 0;
  viewport.width = uint32_t(rect.right - rect.left);
  viewport.height = uint32_t(rect.bottom - rect.top);
  // The full depth range, matching the z of 0 to 1 in the pre-transformed vertices.
  viewport.minZ = 0.0f;
  viewport.maxZ = 1.0f;
  plat::DxResult result = m_pDevice->SetViewport(viewport);
  if (result != plat::kDxOk) FatalDXError(result, "Can't set viewport.\n");
}

CVisualizatorD3D::SFrameStats CVisualizatorD3D::GetFrameStats() const {
  // The values are matched to the fields by position, so a change of order in SFrameStats has to
  // be made here too.
  return {m_LastFrameTime, m_ShortestFrameTime, m_LongestFrameTime, m_AverageFrameTime, m_TotalTime,
          m_FrameCount,    m_FrameBegin,        m_LastFrameEnd,     m_WindowTotal,      m_WindowCount};
}

// A null reference is a caller's mistake and fatal. Without a texture manager the texture simply
// stays unloaded, and a loaded one costs only the test.
void EnsureTextureLoaded(CTextureRef* texture) {
  CTexture* held = texture != nullptr ? texture->Get() : nullptr;
  if (held == nullptr) FatalError("Final loading data to NULL texture!\n");
  if (held->IsLoaded()) return;
  if (g_pTextureManager != nullptr) g_pTextureManager->LoadTexture(held);
}
