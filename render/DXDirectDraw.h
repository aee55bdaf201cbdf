#pragma once
// CDXDirectDraw: the display driver, display mode and cooperative level, the
// primary surface with its back buffer, and the 2D graphics library; and the
// list of display drivers the renderer chooses from.
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/ObjectBase.h"
#include "foundation/Types.h"
#include "platform/Display.h"
#include "render/DXBase.h"
#include "render/DXDirectDrawSurface.h"

class IGraphicsProcessor;

// One enumerated display driver.
struct SDriverRecord {
  bool hasGuid = false;  // false: the primary display driver
  plat::Guid guid{};
  CString name;
  CString description;
  void* monitor = nullptr;  // kept for the record; no display reports one

  // The driver's identity, none for the primary display driver.
  const plat::Guid* GetGuid() const { return hasGuid ? &guid : nullptr; }
};

// The drivers in enumeration order.
extern std::vector<SDriverRecord> g_DriverList;

// The display a layer put in full screen, from the moment its mode was set
// (the layer, and the device on it, may still be in the making) until the
// layer gives the mode back; null when there is none. A box raised meanwhile
// asks it to make way for the desktop.
std::shared_ptr<plat::IDisplay> GetFullscreenDisplay();

// Refills g_DriverList; a failed enumeration is fatal.
void BuildDriverList();
// The first driver with 3D and non-local video memory, else the last one with
// 3D only; none is fatal.
const SDriverRecord& FindHardware3DDriver();
// Steps from the first driver: index n > 0 n drivers forward, n <= 0 -n
// backward around the list, whose head sits between the last driver and the
// first; landing on the head is fatal. (-1 means the automatic choice and is
// never looked up by the renderer.)
const SDriverRecord& FindDriverByIndex(int32_t index);

class CDXDirectDraw : public CDXBase {
 public:
  // Cooperative-level flags as kept: fullscreen (exclusive) 17, windowed 8.
  static constexpr uint32_t kFullscreenLevel = plat::kCoopFullscreen | plat::kCoopExclusive;
  static constexpr uint32_t kWindowedLevel = plat::kCoopNormal;
  static constexpr int32_t kMaxBackBuffers = 10;

  // Builds the display on `driver` (none: the primary display driver). A
  // failure is reported as a fatal error with its text.
  CDXDirectDraw(plat::CWindow* window, const plat::Guid* driver, bool fullscreen, int32_t width, int32_t height,
                int32_t bitsPerPixel, int32_t refreshRate, int32_t backBufferCount, bool for3D);
  ~CDXDirectDraw() override;
  CDXDirectDraw(const CDXDirectDraw&) = delete;
  CDXDirectDraw& operator=(const CDXDirectDraw&) = delete;

  // Throws CDXException when there is no window or the display refuses.
  void SetCooperativeLevel(bool fullscreen, const plat::Rect* windowRect);
  // Both return the display's result.
  plat::DxResult SetDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t refreshRate);
  plat::DxResult RestoreDisplayMode();
  // Around a system dialog over a fullscreen display; the display's results.
  plat::DxResult FlipToGDISurface() { return m_pDD ? m_pDD->FlipToGDISurface() : plat::kDxOk; }
  plat::DxResult ReturnFromGDISurface() { return m_pDD ? m_pDD->ReturnFromGDISurface() : plat::kDxOk; }
  // Under the render lock; none when the display refuses (nothing reported).
  CDXDirectDrawSurface* CreateSurface(const plat::SurfaceDesc& desc);
  // Shows the back buffer: nothing when it is the primary; fullscreen flips,
  // windowed copies it to the primary at the window's top-left.
  plat::DxResult Present();
  bool GetCaps(plat::DisplayCaps* caps);

  bool IsFullscreen() const { return (m_CooperativeLevel & plat::kCoopFullscreen) != 0; }
  plat::IDisplay* GetDirectDraw() const { return m_pDD.get(); }
  CDXDirectDrawSurface* GetPrimary() const { return m_pPrimary; }
  CDXDirectDrawSurface* GetBackBuffer() const { return m_pBackBuffer; }
  IGraphicsProcessor* GetGraphicsProcessor() const { return m_pGraphicsProcessor.get(); }
  const plat::Rect& GetWindowRect() const { return m_WindowRect; }
  const std::vector<plat::SurfaceDesc>& GetDisplayModes() const { return m_DisplayModes; }
  uint32_t GetBltFourCC() const { return m_BltFourCC; }
  uint32_t GetOverlayFourCC() const { return m_OverlayFourCC; }
  uint32_t GetOverlayStretch() const { return m_OverlayStretch; }

 protected:
  std::shared_ptr<plat::IDisplay> m_pDD;
  bool m_HasDriverGuid = false;
  plat::Guid m_DriverGuid{};
  CPtr<CDXDirectDrawSurface> m_pPrimary;
  CPtr<CDXDirectDrawSurface> m_pBackBuffer;  // the primary itself without back buffers
  uint32_t m_CooperativeLevel = 0;
  plat::Rect m_WindowRect{0, 0, 0, 0};
  plat::CWindow* m_pWindow = nullptr;
  std::vector<plat::SurfaceDesc> m_DisplayModes;
  uint32_t m_BltFourCC = 0;
  uint32_t m_OverlayFourCC = 0;
  uint32_t m_OverlayStretch = 0;
  // The 2D graphics library is a module here: no handle, only the processor.
  std::unique_ptr<IGraphicsProcessor> m_pGraphicsProcessor;

 private:
  // The construction's steps; each failure throws CDXException.
  void Create(const plat::Guid* driver, bool fullscreen, int32_t width, int32_t height, int32_t bitsPerPixel,
              int32_t refreshRate, int32_t backBufferCount, bool for3D);
  void CreateBuffers(bool fullscreen, int32_t backBufferCount, bool for3D);
  void ProbeFourCC();
};
