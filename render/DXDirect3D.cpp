/*
 * Builds a Direct3D device on top of the display that the base class opens, then wraps the
 * device's texture, drawing, clearing and scene calls. The constructor runs Create, whose steps
 * depend on each other: choose and make the device, map its texture formats, attach a z-buffer,
 * set target and viewport, record the state blocks. Set-up failures travel as CDXException to the
 * constructor, while the later wrappers call FatalDXError themselves. Device results are kept in
 * m_LastResult, and the scene counters run from one BeginScene to the next.
 */
#include "render/DXDirect3D.h"

#include <mutex>

#include "foundation/FatalError.h"
#include "render/MmpHeader.h"
#include "render/PixelFormat.h"
#include "render/RenderLock.h"

// Handles written by RecordStateBlocks through the table below. Zero means nothing is recorded,
// and the destructor sets them back to zero after deleting the blocks.
uint32_t g_StateBlockTexCurrent = 0;
uint32_t g_StateBlockTexDiffuse = 0;
uint32_t g_StateBlockTexDiffuseAlphaTex = 0;
uint32_t g_StateBlockTexDiffuseAlphaDiffuse = 0;

namespace {

int32_t ToInt(plat::DxResult result) { return static_cast<int32_t>(result); }

// A depth outside the three cases gives 0, which matches no bit of the device's mask, so Create
// rejects it as unsupported.
uint32_t RenderDepthBit(int32_t bits) {
  switch (bits) {
    case 16: return plat::kDepthBits16;
    case 24: return plat::kDepthBits24;
    case 32: return plat::kDepthBits32;
    default: return 0;
  }
}

// One row of the state-block table: stage 0's colour argument 2 and its alpha
// setup; colour argument 1 is the texture and the colour operation modulate.
struct SStateBlockSetup {
  uint32_t* handle;
  uint32_t colorArg2, alphaArg1, alphaOp, alphaArg2;
};
// Each row points at its global handle, so one table serves both recording and deletion.
// Select-argument-1 rows take alpha from alphaArg1 alone and ignore alphaArg2. The modulate row
// multiplies the two: texture alpha 0.5 with diffuse alpha 0.5 gives 0.25.
const SStateBlockSetup kStateBlocks[] = {
    {&g_StateBlockTexCurrent, plat::kTaCurrent, plat::kTaTexture, plat::kTopSelectArg1, plat::kTaCurrent},
    {&g_StateBlockTexDiffuse, plat::kTaDiffuse, plat::kTaTexture, plat::kTopModulate, plat::kTaDiffuse},
    {&g_StateBlockTexDiffuseAlphaTex, plat::kTaDiffuse, plat::kTaTexture, plat::kTopSelectArg1, plat::kTaCurrent},
    {&g_StateBlockTexDiffuseAlphaDiffuse, plat::kTaDiffuse, plat::kTaDiffuse, plat::kTopSelectArg1, plat::kTaCurrent},
};

}  // namespace

// Compressed formats are keyed by their four-character code, the others by their bits per channel.
// Zero marks a format that can't be used, and BuildTextureFormatMap leaves it out.
uint32_t TextureFormatKey(const plat::PixelFormat& format) {
  if (format.flags & plat::kPfFourCC) return IsDXTFormat(format.fourCC) ? format.fourCC : 0;
  SPixelFormat channels;
  if (!channels.FromDDPixelFormat(format)) return 0;
  return TextureKeyFromBits(channels.red.bits, channels.green.bits, channels.blue.bits, channels.alpha.bits);
}

// Returns the index of the first match, or -1. A stencilDepth of 0 accepts any stencil: among
// depth:stencil formats 16:0, 24:8 and 24:0, a request for 24 and 0 gives index 1, not 2.
int32_t FindZBufferFormat(const std::vector<plat::PixelFormat>& formats, uint32_t zDepth, uint32_t stencilDepth) {
  for (size_t i = 0; i < formats.size(); ++i) {
    if (formats[i].ZDepth() != zDepth) continue;
    if (stencilDepth != 0 && formats[i].StencilDepth() != stencilDepth) continue;
    return static_cast<int32_t>(i);
  }
  return -1;
}

CDXDirect3D::CDXDirect3D(plat::CWindow* window, const plat::Guid* driver, bool fullscreen, int32_t width,
                         int32_t height, int32_t bitsPerPixel, int32_t refreshRate, int32_t backBufferCount,
                         int32_t zBufferBits, int32_t stencilBits)
    : CDXDirectDraw(window, driver, fullscreen, width, height, bitsPerPixel, refreshRate, backBufferCount, true) {
  // The try covers Create alone; an exception from the base constructor is not caught here.
  try {
    Create(bitsPerPixel, zBufferBits, stencilBits);
  } catch (const CDXException& exception) {
    FatalError("%s", exception.GetMessage());
  }
}

CDXDirect3D::~CDXDirect3D() {
  if (m_pDevice != nullptr) {
    // State blocks belong to the device, so they must be deleted before it is released below.
    for (const SStateBlockSetup& setup : kStateBlocks) {
      if (*setup.handle == 0) continue;
      m_LastResult = m_pDevice->DeleteStateBlock(*setup.handle);
      if (m_LastResult != plat::kDxOk) {
        FatalDXError(ToInt(m_LastResult), "Can't delete state block %d.\n", static_cast<int32_t>(*setup.handle));
      }
      *setup.handle = 0;
    }
  }
  m_TextureFormatMap.clear();
  m_TextureFormats.clear();
  m_ZBufferFormats.clear();
  m_Devices.clear();
  // These references keep bound surfaces alive; they and the z-buffer go before the device does.
  for (auto& texture : m_StageTextures) texture.reset();
  m_pZBuffer.Release();
  m_pGeometryProcessor.Release();
  m_pDevice.reset();
}

void CDXDirect3D::Create(int32_t bitsPerPixel, int32_t zBufferBits, int32_t stencilBits) {
  // The display is the Direct3D object as well: there is no separate one to make.
  m_LastResult = m_pDD->EnumDevices(&m_Devices);
  if (m_LastResult != plat::kDxOk) throw CDXException(ToInt(m_LastResult), "Can't enumerate D3D devices.\n");
  // The hardware rasteriser without hardware transform and lighting: the
  // transform library does that work.
  const plat::DeviceInfo* chosen = nullptr;
  // The first device that fits wins, so the order of enumeration matters.
  for (const plat::DeviceInfo& device : m_Devices) {
    if ((device.caps.devCaps & plat::kDevCapsHwRasterization) &&
        !(device.caps.devCaps & plat::kDevCapsHwTransformAndLight)) {
      chosen = &device;
      break;
    }
  }

  const int32_t depth = m_pBackBuffer != nullptr ? m_pBackBuffer->GetBitsPerPixel() : bitsPerPixel;
  // Tested before the device is made, so that a wrong depth gets its own message instead of the
  // general one below.
  if (chosen != nullptr && !(chosen->caps.renderBitDepths & RenderDepthBit(depth))) {
    throw CDXException(ToInt(plat::kDxInvalidPixelFormat),
                       "Can't create HW IDirect3DDevice# interface - unsupported render bit depth.\n");
  }
  if (chosen != nullptr) m_LastResult = m_pDD->CreateDevice(chosen->guid, m_pBackBuffer->GetSurfacePtr(), &m_pDevice);
  // One message covers three cases: no fitting device, a failed call, and a call that succeeded
  // without giving a device.
  if (chosen == nullptr || m_LastResult != plat::kDxOk || m_pDevice == nullptr) {
    throw CDXException(ToInt(m_LastResult), "Can't create HW IDirect3DDevice# interface (w/ or w/o T&L).\n");
  }
  // Must be set before CreateZBuffer, which asks for the depth formats of this device.
  m_DeviceGuid = chosen->guid;
  m_DeviceLevel = kDeviceLevel;

  BuildTextureFormatMap();
  CreateZBuffer(zBufferBits, stencilBits);

  // The device was made before the back buffer had a z-buffer. Setting the target again, now that
  // one is attached, lets the device take up the depth surface.
  m_LastResult = m_pDevice->SetRenderTarget(m_pBackBuffer->GetSurfacePtr());
  if (m_LastResult != plat::kDxOk) {
    throw CDXException(ToInt(m_LastResult), "Can't set render surface as render target for device.\n");
  }
  plat::Viewport viewport;
  viewport.x = static_cast<uint32_t>(m_WindowRect.left);
  viewport.y = static_cast<uint32_t>(m_WindowRect.top);
  // A window rectangle from 100 to 740 across gives a width of 640.
  viewport.width = static_cast<uint32_t>(m_WindowRect.right - m_WindowRect.left);
  viewport.height = static_cast<uint32_t>(m_WindowRect.bottom - m_WindowRect.top);
  if (SetViewport(viewport) != plat::kDxOk) throw CDXException(ToInt(m_LastResult), "Can't set viewport.\n");

  RecordStateBlocks();
  m_UnlitFillColor = 0xFF000000;
}

void CDXDirect3D::BuildTextureFormatMap() {
  m_LastResult = m_pDevice->EnumTextureFormats(&m_TextureFormats);
  // Tested ahead of the general failure, which would otherwise hide this case behind a vaguer
  // message.
  if (m_LastResult == plat::kDxNoTextureSupport) {
    throw CDXException(ToInt(m_LastResult), "Choosen HW device have no texture support.\n");
  }
  if (m_LastResult != plat::kDxOk) throw CDXException(ToInt(m_LastResult), "Can't enumerate texture formats.\n");
  for (const plat::PixelFormat& format : m_TextureFormats) {
    const uint32_t key = TextureFormatKey(format);
    if (key == 0) continue;
    m_TextureFormatMap[key] = format;  // a later format of the same key replaces the earlier
    if (key > m_LargestTextureKey) m_LargestTextureKey = key;
  }
}

// Tries a z depth equal to the back buffer's colour depth first, and zBufferBits only when that
// fails. With a 32-bit back buffer and zBufferBits 16, a 32-bit z format is preferred and 16 is
// the fallback. The stencil request is the same in both searches.
void CDXDirect3D::CreateZBuffer(int32_t zBufferBits, int32_t stencilBits) {
  m_LastResult = m_pDD->EnumZBufferFormats(m_DeviceGuid, &m_ZBufferFormats);
  if (m_LastResult != plat::kDxOk) throw CDXException(ToInt(m_LastResult), "Can't enumerate z-buffer formats.\n");
  // Zero or negative becomes 0, which FindZBufferFormat takes as no demand on the stencil.
  const uint32_t stencil = stencilBits > 0 ? static_cast<uint32_t>(stencilBits) : 0;
  int32_t found = FindZBufferFormat(m_ZBufferFormats, static_cast<uint32_t>(m_pBackBuffer->GetBitsPerPixel()), stencil);
  if (found < 0) found = FindZBufferFormat(m_ZBufferFormats, static_cast<uint32_t>(zBufferBits), stencil);
  if (found < 0) throw CDXException("Can't find acceptable z-buffer format %d:%d.\n", zBufferBits, stencilBits);
  m_ZBufferFormat = m_ZBufferFormats[size_t(found)];

  plat::SurfaceDesc desc;
  desc.flags = plat::kDescCaps | plat::kDescWidth | plat::kDescHeight | plat::kDescPixelFormat;
  desc.caps = plat::kCapsZBuffer | plat::kCapsVideoMemory;
  // The z-buffer takes its size from the back buffer, since it is attached to that surface and
  // used together with it.
  desc.width = static_cast<uint32_t>(m_pBackBuffer->GetWidth());
  desc.height = static_cast<uint32_t>(m_pBackBuffer->GetHeight());
  desc.pixelFormat = m_ZBufferFormat;
  m_pZBuffer = CreateSurface(desc);
  if (m_pZBuffer == nullptr) throw CDXException(ToInt(m_LastResult), "Can't create z-buffer surface.\n");
  m_LastResult = m_pBackBuffer->GetSurface()->AddAttachedSurface(m_pZBuffer->GetSurfacePtr());
  if (m_LastResult != plat::kDxOk) throw CDXException(ToInt(m_LastResult), "pDXSRender->AddAttachedSurface.\n");
}

// Between begin and end the device records the states into the block instead of applying them. The
// finished block's handle lands in the global named by the row.
void CDXDirect3D::RecordStateBlocks() {
  // Empties the record of bound textures, so the next real texture for a stage is sent to the
  // device and not skipped as a repeat.
  for (auto& texture : m_StageTextures) texture.reset();
  for (const SStateBlockSetup& setup : kStateBlocks) {
    if (BeginStateBlock() != plat::kDxOk) throw CDXException(ToInt(m_LastResult), "Can't begin state block.\n");
    const uint32_t states[][2] = {
        {plat::kTssColorOp, plat::kTopModulate}, {plat::kTssColorArg1, plat::kTaTexture},
        {plat::kTssColorArg2, setup.colorArg2},  {plat::kTssAlphaOp, setup.alphaOp},
        {plat::kTssAlphaArg1, setup.alphaArg1},  {plat::kTssAlphaArg2, setup.alphaArg2},
    };
    for (const auto& state : states) {
      // Calls the device directly, not the member of the same name, so that a failure throws and
      // reaches the constructor's handler.
      m_LastResult = m_pDevice->SetTextureStageState(0, state[0], state[1]);
      if (m_LastResult != plat::kDxOk) {
        throw CDXException(ToInt(m_LastResult), "Can't set texture state %d:%d for stage %d.\n",
                           static_cast<int32_t>(state[0]), static_cast<int32_t>(state[1]), 0);
      }
    }
    if (EndStateBlock(setup.handle) != plat::kDxOk) {
      throw CDXException(ToInt(m_LastResult), "Can't end state block.\n");
    }
  }
}

// The result is true whenever this returns; a failure shows in FatalDXError and m_LastResult, not
// in the return value. The same holds for the other bool wrappers down to EndScene.
bool CDXDirect3D::SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) {
  m_LastResult = m_pDevice->SetTextureStageState(stage, state, value);
  if (m_LastResult != plat::kDxOk) {
    FatalDXError(ToInt(m_LastResult), "Can't set texture state %d:%d for stage %d.\n", static_cast<int32_t>(state),
                 static_cast<int32_t>(value), static_cast<int32_t>(stage));
  }
  return true;
}

// A null texture unbinds the stage. The stored shared pointer keeps a bound surface alive until
// another replaces it.
bool CDXDirect3D::SetTexture(uint32_t stage, CDXDirectDrawSurface* texture) {
  const std::shared_ptr<plat::ISurface> surface = texture != nullptr ? texture->GetSurfacePtr() : nullptr;
  // A repeated binding costs no device call and isn't counted. Stages beyond the table aren't
  // remembered, so they go to the device each time.
  if (stage < plat::kMaxTextureStages && m_StageTextures[stage] == surface) return true;
  m_LastResult = m_pDevice->SetTexture(stage, surface);
  if (m_LastResult != plat::kDxOk) {
    FatalDXError(ToInt(m_LastResult), "Can't apply texture for stage %d.\n", static_cast<int32_t>(stage));
  }
  if (stage < plat::kMaxTextureStages) m_StageTextures[stage] = surface;
  ++m_SceneTextureBinds;
  return true;
}

bool CDXDirect3D::DrawPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                uint32_t flags) {
  // An empty draw succeeds without taking the lock or touching the counters.
  if (vertexCount == 0) return true;
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  m_LastResult = m_pDevice->DrawPrimitive(type, fvf, vertices, vertexCount, flags);
  if (m_LastResult != plat::kDxOk) FatalDXError(ToInt(m_LastResult), "Can't draw primitive.\n");
  m_SceneVertices += vertexCount;
  // Counted as a triangle list whatever the type: 36 vertices add 12.
  m_SceneTriangles += vertexCount / 3;
  ++m_SceneDrawCalls;
  return true;
}

bool CDXDirect3D::DrawIndexedPrimitive(uint32_t type, uint32_t fvf, const void* vertices, uint32_t vertexCount,
                                       const uint16_t* indices, uint32_t indexCount, uint32_t flags) {
  if (vertexCount == 0 || indexCount == 0) return true;
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  m_LastResult = m_pDevice->DrawIndexedPrimitive(type, fvf, vertices, vertexCount, indices, indexCount, flags);
  if (m_LastResult != plat::kDxOk) FatalDXError(ToInt(m_LastResult), "Can't draw indexed primitive.\n");
  m_SceneVertices += vertexCount;
  // Triangles follow from the indices here: a quad of 4 vertices and 6 indices adds 4 vertices and
  // 2 triangles.
  m_SceneTriangles += indexCount / 3;
  ++m_SceneDrawCalls;
  return true;
}

bool CDXDirect3D::Clear(uint32_t rectCount, const plat::Rect* rects, uint32_t flags, uint32_t color, float z,
                        uint32_t stencil) {
  // When the z format carries stencil bits, a z clear also writes the caller's stencil value, even
  // if the stencil flag was not passed.
  if ((flags & plat::kClearZBuffer) && m_ZBufferFormat.StencilDepth() != 0) flags |= plat::kClearStencil;
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  m_LastResult = m_pDevice->Clear(rectCount, rects, flags, color, z, stencil);
  if (m_LastResult != plat::kDxOk) FatalDXError(ToInt(m_LastResult), "Can't perform 'clear' operation.\n");
  return true;
}

bool CDXDirect3D::BeginScene() {
  m_SceneVertices = m_SceneTriangles = m_SceneDrawCalls = m_SceneTextureBinds = 0;
  // Held for this call only, not for the whole scene; each draw takes the lock again.
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  m_LastResult = m_pDevice->BeginScene();
  // A scene left open is closed and a new one begun. Only the second attempt's result decides
  // whether this is fatal.
  if (m_LastResult == plat::kDxSceneAlreadyBegun) {
    m_pDevice->EndScene();
    m_LastResult = m_pDevice->BeginScene();
  }
  if (m_LastResult != plat::kDxOk) FatalDXError(ToInt(m_LastResult), "Can't begin scene.\n");
  return true;
}

bool CDXDirect3D::EndScene() {
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  m_LastResult = m_pDevice->EndScene();
  // Ending when no scene is open is tolerated, though m_LastResult still holds that code.
  if (m_LastResult != plat::kDxOk && m_LastResult != plat::kDxNotInScene) {
    FatalDXError(ToInt(m_LastResult), "Can't end scene.\n");
  }
  return true;
}

// This and the next two hand the result back without FatalDXError, so set-up code can throw with
// its own message.
plat::DxResult CDXDirect3D::BeginStateBlock() {
  m_LastResult = m_pDevice->BeginStateBlock();
  return m_LastResult;
}

plat::DxResult CDXDirect3D::EndStateBlock(uint32_t* handle) {
  m_LastResult = m_pDevice->EndStateBlock(handle);
  return m_LastResult;
}

plat::DxResult CDXDirect3D::SetViewport(const plat::Viewport& viewport) {
  m_LastResult = m_pDevice->SetViewport(viewport);
  return m_LastResult;
}

// A DXT image gets its compressed format if the device offers it, otherwise the format for its
// decoded pixels. Other images use the header's format directly as the key.
bool CDXDirect3D::FindTextureFormat(const SMmpHeader& header, plat::PixelFormat* format) const {
  if (IsDXTFormat(header.format) && FindTextureFormatByKey(header.format, format)) return true;
  if (IsDXTFormat(header.format)) return FindTextureFormatByKey(MmpDecodedKey(header), format);
  return FindTextureFormatByKey(header.format, format);
}

// On a miss, *format is left as it was.
bool CDXDirect3D::FindTextureFormatByKey(uint32_t key, plat::PixelFormat* format) const {
  const auto found = m_TextureFormatMap.find(key);
  if (found == m_TextureFormatMap.end()) return false;
  *format = found->second;
  return true;
}
