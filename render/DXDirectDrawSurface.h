#pragma once
// CDXDirectDrawSurface: a counted wrapper of one display surface (primary,
// back buffer, off-screen picture, texture, z-buffer) that knows its DirectDraw
// wrapper and its size and depth.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Display.h"
#include "render/DXBase.h"

class CDXDirectDraw;

class CDib;

class CDXDirectDrawSurface : public CDXBase {
 public:
  // Wraps an existing surface; none is a fatal error.
  CDXDirectDrawSurface(CDXDirectDraw* owner, std::shared_ptr<plat::ISurface> surface);
  // An off-screen surface of that size in the primary's pixel format; a
  // refusal throws CDXException.
  CDXDirectDrawSurface(CDXDirectDraw* owner, int32_t width, int32_t height);
  // A surface made from a description; a refusal throws CDXException.
  CDXDirectDrawSurface(CDXDirectDraw* owner, const plat::SurfaceDesc& desc);
  // A surface holding a picture (LoadPicture); a refusal throws CDXException.
  CDXDirectDrawSurface(CDXDirectDraw* owner, const void* picture, size_t size, bool videoMemory);
  ~CDXDirectDrawSurface() override;

  // Replaces the held surface by a new one of that description. Without an
  // owner it is a fatal error; a refusal throws CDXException.
  void CreateDDSurface(const plat::SurfaceDesc& desc);

  // Enters the render lock, then locks; the render lock stays held until
  // Unlock. A failure is fatal.
  bool Lock(const plat::Rect* rect, plat::SurfaceDesc* desc, uint32_t flags);
  // Unlocks, then leaves the render lock: no other thread reaches the
  // surface while it is locked.
  bool Unlock(const plat::Rect* rect);

  // Under the render lock; the result code is returned, nothing reported.
  plat::DxResult Blt(const plat::Rect* dstRect, CDXDirectDrawSurface* src, const plat::Rect* srcRect, uint32_t flags,
                     const plat::BltFx* fx);
  // Blits between this surface and its DirectDraw's front or back buffer,
  // under the render lock; kDxNotFound (nothing done) when the DirectDraw
  // has no such buffer or it is this surface.
  plat::DxResult BlitToPrimary(const plat::Rect* dstRect, const plat::Rect* srcRect, uint32_t flags,
                               const plat::BltFx* fx);
  plat::DxResult BlitToBackBuffer(const plat::Rect* dstRect, const plat::Rect* srcRect, uint32_t flags,
                                  const plat::BltFx* fx);
  plat::DxResult BlitFromPrimary(const plat::Rect* dstRect, const plat::Rect* srcRect, uint32_t flags,
                                 const plat::BltFx* fx);
  plat::DxResult BlitFromBackBuffer(const plat::Rect* dstRect, const plat::Rect* srcRect, uint32_t flags,
                                    const plat::BltFx* fx);
  // Copies this surface onto the primary at (x, y); nothing (0) when this is
  // the primary.
  plat::DxResult BltFastToPrimary(int32_t x, int32_t y, const plat::Rect* srcRect, uint32_t flags);

  bool GetSurfaceDesc(plat::SurfaceDesc* desc);
  bool GetPixelFormat(plat::PixelFormat* format);

  // Fills the surface with a picture: a 32-bit 8-8-8-8 ".mmp" image (header,
  // extra data, pixels) copied into a surface of its size in the primary's
  // format. An existing surface must have the picture's size. 32-bit surfaces
  // take the rows as they are; 16-bit 5-6-5, 5-5-5 and 1-5-5-5 surfaces get
  // them converted; any other surface is refused. Failures throw CDXException,
  // among them a picture whose header does not fit its `size` bytes (CheckMmp).
  void LoadPicture(const void* picture, size_t size, bool videoMemory);
  // The whole surface as a new bitmap (CDib::CopyFromSurface; defined with
  // the bitmaps).
  CDib* CopyToDib();

  CDXDirectDraw* GetOwner() const { return m_pOwner; }
  plat::ISurface* GetSurface() const { return m_pSurface.get(); }
  const std::shared_ptr<plat::ISurface>& GetSurfacePtr() const { return m_pSurface; }
  int32_t GetWidth() const { return m_Width; }
  int32_t GetHeight() const { return m_Height; }
  int32_t GetBitsPerPixel() const { return m_BitsPerPixel; }

  // Surface wrappers alive in the process.
  static int32_t GetLiveCount() { return s_LiveCount.load(); }

 private:
  // A blit onto `buffer` (toBuffer) or from it.
  plat::DxResult BlitWith(CDXDirectDrawSurface* buffer, bool toBuffer, const plat::Rect* dstRect,
                          const plat::Rect* srcRect, uint32_t flags, const plat::BltFx* fx);
  // Holds `surface` and reads its size and depth.
  void SetSurface(std::shared_ptr<plat::ISurface> surface);

  // Counts this wrapper among the live ones for exactly its lifetime, also
  // when a constructor throws.
  struct SLiveCounter {
    SLiveCounter() { ++s_LiveCount; }
    ~SLiveCounter() { --s_LiveCount; }
    SLiveCounter(const SLiveCounter&) = delete;
    SLiveCounter& operator=(const SLiveCounter&) = delete;
  };

  SLiveCounter m_LiveCounter;
  CDXDirectDraw* m_pOwner = nullptr;
  std::shared_ptr<plat::ISurface> m_pSurface;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  int32_t m_BitsPerPixel = 0;

  static std::atomic<int32_t> s_LiveCount;
};
