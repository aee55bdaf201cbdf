/*
 * Creates display surfaces, locks them, copies between them and fills them from picture data,
 * caching the size and depth of the surface held. All constructors pass through SetSurface,
 * directly or by way of CreateDDSurface or LoadPicture. Creation, locking and blits run under the
 * global render lock, which Lock leaves held for the matching Unlock to release. Results are kept
 * in m_LastResult, but the reporting differs: blits return the code, creation and picture loading
 * throw, and Lock, Unlock and the two queries end in a fatal error.
 */
#include "render/DXDirectDrawSurface.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "foundation/FatalError.h"
#include "render/DXDirectDraw.h"
#include "render/GraphicsProcessor.h"
#include "render/MmpHeader.h"
#include "render/PixelFormat.h"
#include "render/RenderLock.h"

// The count starts from a constant, so it is ready before a wrapper built during static
// initialisation adds itself.
std::atomic<int32_t> CDXDirectDrawSurface::s_LiveCount{0};

namespace {

int32_t ToInt(plat::DxResult result) { return static_cast<int32_t>(result); }

// The conversion mode of a 16-bit surface, -1 when none fits its masks.
int32_t SixteenBitMode(const SPixelFormat& format) {
  // Only the channel widths are compared; where the channels sit in the pixel is left to the masks
  // LoadPicture hands to the conversion. A 4-4-4-4 format matches neither test and gives
  // kPixelNone.
  if (format.red.bits == 5 && format.green.bits == 6 && format.blue.bits == 5 && format.alpha.bits == 0) {
    return kPixel565;
  }
  if (format.red.bits == 5 && format.green.bits == 5 && format.blue.bits == 5) {
    if (format.alpha.bits == 0) return kPixel555;
    if (format.alpha.bits == 1) return kPixel1555;
  }
  return kPixelNone;
}

// Reads the primary's pixel format (under the render lock) into `desc`.
bool PrimaryFormat(CDXDirectDraw* owner, plat::SurfaceDesc& desc) {
  // The lock is dropped again on return, so callers take it anew for the creation that follows.
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  CDXDirectDrawSurface* primary = owner != nullptr ? owner->GetPrimary() : nullptr;
  if (primary == nullptr || primary->GetSurface()->GetPixelFormat(&desc.pixelFormat) != plat::kDxOk) return false;
  // Set only once the format has been read, so a failure leaves the caller's flags as they were.
  desc.flags |= plat::kDescPixelFormat;
  return true;
}

}  // namespace

CDXDirectDrawSurface::CDXDirectDrawSurface(CDXDirectDraw* owner, std::shared_ptr<plat::ISurface> surface)
    : m_pOwner(owner) {
  // Tested first because SetSurface calls through the pointer without a check of its own.
  if (surface == nullptr) FatalError("Creating DXDDSurface from empty DDSurface!\n");
  SetSurface(std::move(surface));
}

CDXDirectDrawSurface::CDXDirectDrawSurface(CDXDirectDraw* owner, int32_t width, int32_t height) : m_pOwner(owner) {
  plat::SurfaceDesc desc;
  desc.flags = plat::kDescCaps | plat::kDescWidth | plat::kDescHeight;
  desc.caps = plat::kCapsOffscreenPlain;
  desc.width = static_cast<uint32_t>(width);
  desc.height = static_cast<uint32_t>(height);
  std::shared_ptr<plat::ISurface> surface;
  // Success here also proves that owner is not null. The surface stays null both when the format
  // can't be read and when the display refuses, so the one test below covers both.
  if (PrimaryFormat(owner, desc)) {
    std::lock_guard<CRenderLock> lock(g_RenderLock);
    m_LastResult = owner->GetDirectDraw()->CreateSurface(desc, &surface);
  }
  if (surface == nullptr)
    throw CDXException(ToInt(m_LastResult), "Can't create DDSurface %d:%d with default BPP.\n", width, height);
  SetSurface(std::move(surface));
}

CDXDirectDrawSurface::CDXDirectDrawSurface(CDXDirectDraw* owner, const plat::SurfaceDesc& desc) : m_pOwner(owner) {
  CreateDDSurface(desc);
}

CDXDirectDrawSurface::CDXDirectDrawSurface(CDXDirectDraw* owner, const void* picture, size_t size, bool videoMemory)
    : m_pOwner(owner) {
  LoadPicture(picture, size, videoMemory);
}

CDXDirectDrawSurface::~CDXDirectDrawSurface() = default;

void CDXDirectDrawSurface::SetSurface(std::shared_ptr<plat::ISurface> surface) {
  m_pSurface = std::move(surface);
  plat::SurfaceDesc desc;
  // If the description can't be read, the cached numbers stay as they were, which is zero for a
  // new wrapper.
  if (m_pSurface->GetSurfaceDesc(&desc) == plat::kDxOk) {
    m_Width = static_cast<int32_t>(desc.width);
    m_Height = static_cast<int32_t>(desc.height);
    m_BitsPerPixel = static_cast<int32_t>(desc.pixelFormat.bitCount);
  }
}

void CDXDirectDrawSurface::CreateDDSurface(const plat::SurfaceDesc& desc) {
  if (m_pOwner == nullptr) FatalError("CDXDirectDrawSurface::CreateDDSurface.\n Can't create DDSurface - no DXDD.\n");
  // The new surface is made in a local, so a refusal leaves the surface already held, and its
  // cached size, untouched.
  std::shared_ptr<plat::ISurface> surface;
  {
    std::lock_guard<CRenderLock> lock(g_RenderLock);
    m_LastResult = m_pOwner->GetDirectDraw()->CreateSurface(desc, &surface);
  }
  if (surface == nullptr) {
    throw CDXException(ToInt(m_LastResult), "CDXDirectDrawSurface::CreateDDSurface.\n Can't create DDSurface.\n");
  }
  SetSurface(std::move(surface));
}

bool CDXDirectDrawSurface::Lock(const plat::Rect* rect, plat::SurfaceDesc* desc, uint32_t flags) {
  // Taken by hand and not with a guard, because the lock has to outlive this call until Unlock.
  g_RenderLock.lock();
  m_LastResult = m_pSurface->Lock(rect, desc, flags);
  if (m_LastResult != plat::kDxOk) {
    // No Unlock will follow a failed lock, so the render lock is given back here, before the error
    // is reported.
    g_RenderLock.unlock();
    FatalDXError(ToInt(m_LastResult), "Can't lock surface.\n");
  }
  return true;
}

bool CDXDirectDrawSurface::Unlock(const plat::Rect* rect) {
  m_LastResult = m_pSurface->Unlock(rect);
  // Released whatever the result was, and only after the surface itself is unlocked.
  g_RenderLock.unlock();
  if (m_LastResult != plat::kDxOk) FatalDXError(ToInt(m_LastResult), "Can't unlock surface.\n");
  return true;
}

plat::DxResult CDXDirectDrawSurface::Blt(const plat::Rect* dstRect, CDXDirectDrawSurface* src,
                                         const plat::Rect* srcRect, uint32_t flags, const plat::BltFx* fx) {
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  // A null src is passed on as a null source, since an operation such as a colour fill has none.
  m_LastResult = m_pSurface->Blt(dstRect, src != nullptr ? src->GetSurface() : nullptr, srcRect, flags, fx);
  return m_LastResult;
}

plat::DxResult CDXDirectDrawSurface::BlitWith(CDXDirectDrawSurface* buffer, bool toBuffer, const plat::Rect* dstRect,
                                              const plat::Rect* srcRect, uint32_t flags, const plat::BltFx* fx) {
  // Comparing the held surfaces as well catches two different wrappers around the same surface. On
  // this early return m_LastResult is not touched.
  if (buffer == nullptr || buffer == this || buffer->GetSurface() == GetSurface()) return plat::kDxNotFound;
  // Blt runs on the destination's wrapper, so with toBuffer the result lands in the buffer's
  // m_LastResult and not in this one's.
  return toBuffer ? buffer->Blt(dstRect, this, srcRect, flags, fx) : Blt(dstRect, buffer, srcRect, flags, fx);
}

plat::DxResult CDXDirectDrawSurface::BlitToPrimary(const plat::Rect* dstRect, const plat::Rect* srcRect, uint32_t flags,
                                                   const plat::BltFx* fx) {
  // Without an owner the buffer is null, which BlitWith answers with kDxNotFound.
  return BlitWith(m_pOwner ? m_pOwner->GetPrimary() : nullptr, true, dstRect, srcRect, flags, fx);
}
plat::DxResult CDXDirectDrawSurface::BlitToBackBuffer(const plat::Rect* dstRect, const plat::Rect* srcRect,
                                                      uint32_t flags, const plat::BltFx* fx) {
  // When the display has no separate back buffer this is the primary, so the blit shows at once.
  return BlitWith(m_pOwner ? m_pOwner->GetBackBuffer() : nullptr, true, dstRect, srcRect, flags, fx);
}
plat::DxResult CDXDirectDrawSurface::BlitFromPrimary(const plat::Rect* dstRect, const plat::Rect* srcRect,
                                                     uint32_t flags, const plat::BltFx* fx) {
  // Here dstRect lies in this surface and srcRect in the primary, the reverse of BlitToPrimary.
  return BlitWith(m_pOwner ? m_pOwner->GetPrimary() : nullptr, false, dstRect, srcRect, flags, fx);
}
plat::DxResult CDXDirectDrawSurface::BlitFromBackBuffer(const plat::Rect* dstRect, const plat::Rect* srcRect,
                                                        uint32_t flags, const plat::BltFx* fx) {
  return BlitWith(m_pOwner ? m_pOwner->GetBackBuffer() : nullptr, false, dstRect, srcRect, flags, fx);
}

plat::DxResult CDXDirectDrawSurface::BltFastToPrimary(int32_t x, int32_t y, const plat::Rect* srcRect, uint32_t flags) {
  CDXDirectDrawSurface* primary = m_pOwner != nullptr ? m_pOwner->GetPrimary() : nullptr;
  // Unlike BlitWith, a missing primary counts as success here.
  if (primary == nullptr || primary == this || primary->GetSurface() == GetSurface()) return plat::kDxOk;
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  // The position is passed as unsigned, so x and y must be zero or more: -1 would become
  // 4294967295. The result is kept in this wrapper, not in the primary's.
  m_LastResult =
      primary->GetSurface()->BltFast(static_cast<uint32_t>(x), static_cast<uint32_t>(y), GetSurface(), srcRect, flags);
  return m_LastResult;
}

bool CDXDirectDrawSurface::GetSurfaceDesc(plat::SurfaceDesc* desc) {
  m_LastResult = m_pSurface->GetSurfaceDesc(desc);
  if (m_LastResult != plat::kDxOk) FatalDXError(ToInt(m_LastResult), "Can't get surface description.\n");
  return true;
}

bool CDXDirectDrawSurface::GetPixelFormat(plat::PixelFormat* format) {
  m_LastResult = m_pSurface->GetPixelFormat(format);
  if (m_LastResult != plat::kDxOk) FatalDXError(ToInt(m_LastResult), "Can't get pixel format from surface.\n");
  return true;
}

void CDXDirectDrawSurface::LoadPicture(const void* bytes, size_t size, bool videoMemory) {
  if (bytes == nullptr) throw CDXException("Can't load picture from NULL pointer.\n");
  // The header is copied out because the bytes need not be aligned for it. A block shorter than a
  // header skips the format test and is left to CheckMmp, so it is reported as a size problem and
  // not as a wrong format.
  SMmpHeader picture{};
  if (size >= sizeof picture) std::memcpy(&picture, bytes, sizeof picture);
  if (size >= sizeof picture && picture.format != kTexFormat8888)
    throw CDXException("Can't load picture from non-8888 format.\n");
  if (!CheckMmp(bytes, size)) throw CDXException("Can't load picture: its header does not fit its %zu bytes.\n", size);
  const int32_t width = picture.width;
  const int32_t height = picture.height;

  // A surface already held is reused and videoMemory then has no effect; the flag matters only
  // when a surface is created below.
  if (m_pSurface != nullptr) {
    if (m_Width != width || m_Height != height) {
      throw CDXException("Dimentions of the DD surface are differ from dimentions of the MMP file");
    }
  } else {
    plat::SurfaceDesc desc;
    desc.flags = plat::kDescCaps | plat::kDescWidth | plat::kDescHeight;
    desc.caps = plat::kCapsOffscreenPlain | (videoMemory ? plat::kCapsVideoMemory : plat::kCapsSystemMemory);
    desc.width = static_cast<uint32_t>(width);
    desc.height = static_cast<uint32_t>(height);
    std::shared_ptr<plat::ISurface> surface;
    // The size is tested first, so an empty picture never reaches the display; it leaves the
    // surface null and ends in the throw below.
    if (width > 0 && height > 0 && PrimaryFormat(m_pOwner, desc)) {
      std::lock_guard<CRenderLock> lock(g_RenderLock);
      m_LastResult = m_pOwner->GetDirectDraw()->CreateSurface(desc, &surface);
    }
    if (surface == nullptr) {
      throw CDXException(ToInt(m_LastResult), "Can't create surface to load picture %d:%d:%d.\n", width, height,
                         static_cast<int32_t>(picture.format));
    }
    SetSurface(std::move(surface));
  }

  plat::PixelFormat format;
  m_LastResult = m_pSurface->GetPixelFormat(&format);
  if (m_LastResult != plat::kDxOk) {
    throw CDXException(ToInt(m_LastResult), "Can't get surface pixel format to load picture.\n");
  }
  // The depth is judged before locking, so that a refusal leaves the surface
  // (and the render lock) free.
  int32_t mode = kPixelNone;
  SPixelFormat channels;
  // For a 32-bit surface mode stays kPixelNone, which later selects the plain row copy.
  if (format.bitCount == 16) {
    channels.FromDDPixelFormat(format);
    mode = SixteenBitMode(channels);
    if (mode == kPixelNone) throw CDXException("Can't load picture to 16bit surface of this pixel format!\n");
  } else if (format.bitCount != 32) {
    throw CDXException("Can't load picture to %dbit surface! Only 32bit and 16bit supported\n",
                       static_cast<int32_t>(format.bitCount));
  }

  // The guard frees the render lock on each throw below. The surface is locked directly because
  // this class's Lock would turn a failure into a fatal error, while callers here are promised an
  // exception.
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  plat::SurfaceDesc locked;
  m_LastResult = m_pSurface->Lock(nullptr, &locked, plat::kLockWait | plat::kLockWriteOnly);
  if (m_LastResult != plat::kDxOk) throw CDXException(ToInt(m_LastResult), "Can't lock surface to load picture.\n");
  // The pixels start behind the header and its extraLength extra bytes.
  const auto* source = static_cast<const uint8_t*>(bytes) + sizeof(SMmpHeader) + size_t(picture.extraLength);
  auto* target = static_cast<uint8_t*>(locked.pixels);
  // Picture rows are packed at four bytes a pixel, while surface rows lie pitch bytes apart. With
  // width 100 and a pitch of 512, row 2 is read from offset 800 and written at offset 1024.
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  if (mode == kPixelNone) {
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(target + ptrdiff_t(y) * locked.pitch, source + y * rowBytes, rowBytes);
  } else {
    IGraphicsProcessor* processor = m_pOwner->GetGraphicsProcessor();
    // Set up once for all rows. The processor belongs to the display and is shared by its
    // surfaces, so setup and conversion stay within one hold of the render lock.
    processor->SetupConversion(mode, channels.alpha.mask, channels.red.mask, channels.green.mask, channels.blue.mask);
    for (int32_t y = 0; y < height; ++y) {
      processor->ConvertPixels(target + ptrdiff_t(y) * locked.pitch, source + y * rowBytes, mode, size_t(width));
    }
  }
  m_LastResult = m_pSurface->Unlock(nullptr);
  if (m_LastResult != plat::kDxOk)
    throw CDXException(ToInt(m_LastResult), "Can't unlock surface after load picture.\n");
}
