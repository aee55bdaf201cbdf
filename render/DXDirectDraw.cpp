/*
 * Opens a DirectDraw display on a window, builds its primary surface and back buffer, and shows
 * finished frames by flipping in fullscreen or copying in a window. BuildDriverList has to fill
 * g_DriverList before the two driver searches can find anything in it. Construction runs in a
 * fixed order: display, cooperative level, display mode, buffers, FOURCC probes; its steps throw
 * CDXException, which the constructor turns into a fatal error. Most display calls leave their
 * result in m_LastResult, where callers find the reason for a failure. Creating surfaces and
 * presenting happen under g_RenderLock.
 */
#include "render/DXDirectDraw.h"

#include <mutex>
#include <utility>

#include "foundation/FatalError.h"
#include "render/GraphicsProcessor.h"
#include "render/RenderLock.h"

// The driver searches return references into this vector, so a new BuildDriverList call
// invalidates the records handed out before.
std::vector<SDriverRecord> g_DriverList;

namespace {

// Weak: a layer given up on while it was made lets its display go unnoticed.
std::weak_ptr<plat::IDisplay> g_FullscreenDisplay;

int32_t ToInt(plat::DxResult result) { return static_cast<int32_t>(result); }

// DirectDraw's overlay capability bit, for the overlay probe.
constexpr uint32_t kCapsOverlay = 0x80;
// The order is the preference, as the probe stops at the first format that works: packed 4:2:2
// codes come before the planar YV12 and YVU9.
constexpr uint32_t kFourCCCandidates[] = {
    plat::MakeFourCC('Y', 'U', 'Y', '2'), plat::MakeFourCC('U', 'Y', 'V', 'Y'), plat::MakeFourCC('U', 'Y', 'N', 'V'),
    plat::MakeFourCC('Y', 'U', 'N', 'V'), plat::MakeFourCC('Y', 'V', '1', '2'), plat::MakeFourCC('Y', 'V', 'U', '9'),
};

// The first candidate the display makes as a 100 × 100 video-memory surface
// with `caps`; 0 for none.
uint32_t ProbeFourCC(plat::IDisplay& display, uint32_t caps) {
  // Each format is tested by really creating a surface, which is dropped again at the end of the
  // round. Video memory is demanded so that a surface in system memory does not count as support.
  for (uint32_t fourCC : kFourCCCandidates) {
    plat::SurfaceDesc desc;
    desc.flags = plat::kDescCaps | plat::kDescWidth | plat::kDescHeight | plat::kDescPixelFormat;
    desc.caps = caps | plat::kCapsVideoMemory;
    desc.width = desc.height = 100;
    desc.pixelFormat = plat::MakeFourCCFormat(fourCC);
    std::shared_ptr<plat::ISurface> surface;
    std::lock_guard<CRenderLock> lock(g_RenderLock);
    if (display.CreateSurface(desc, &surface) == plat::kDxOk && surface != nullptr) return fourCC;
  }
  return 0;
}

}  // namespace

// Null when no fullscreen display is registered or the registered one is gone. The returned
// pointer shares ownership, so holding on to it keeps the display alive.
std::shared_ptr<plat::IDisplay> GetFullscreenDisplay() { return g_FullscreenDisplay.lock(); }

void BuildDriverList() {
  g_DriverList.clear();
  std::vector<plat::DriverInfo> drivers;
  const plat::DxResult result = plat::GetDisplaySystem().EnumDrivers(&drivers);
  if (result != plat::kDxOk) FatalDXError(ToInt(result), "Can't enumerate direct draw drivers.\n");
  for (const plat::DriverInfo& driver : drivers) {
    SDriverRecord record;
    record.hasGuid = driver.hasGuid;
    record.guid = driver.guid;
    record.name = driver.name;
    record.description = driver.description;
    g_DriverList.push_back(std::move(record));
  }
}

// Opens a temporary display on each driver and looks at its hardware caps, ignoring the emulated
// ones. The first 3D driver that can also use non-local video memory wins at once; failing that,
// the last 3D driver does, since each match replaces the candidate. A driver whose display can't
// be created is skipped, but one that opens and won't report its caps is fatal.
const SDriverRecord& FindHardware3DDriver() {
  const SDriverRecord* candidate = nullptr;
  for (const SDriverRecord& driver : g_DriverList) {
    std::shared_ptr<plat::IDisplay> display;
    if (plat::GetDisplaySystem().CreateDisplay(driver.GetGuid(), &display) != plat::kDxOk || display == nullptr) {
      continue;
    }
    plat::DisplayCaps hardware, emulation;
    const plat::DxResult result = display->GetCaps(&hardware, &emulation);
    if (result != plat::kDxOk) {
      FatalDXError(ToInt(result), "Can't get caps from IDirectDraw# object for driver \"%s\".\n",
                   driver.description.c_str());
    }
    if (!(hardware.caps & plat::kDisplayCaps3D)) continue;
    if (hardware.caps2 & plat::kDisplayCaps2NonLocalVidMem) return driver;
    candidate = &driver;
  }
  if (candidate == nullptr) FatalError("Can't find any driver with HW 3D.\n");
  return *candidate;
}

const SDriverRecord& FindDriverByIndex(int32_t index) {
  // Positions around the ring: 0 the head, 1 .. n the drivers.
  const int64_t ring = int64_t(g_DriverList.size()) + 1;
  // The index wraps around a ring of the drivers plus the head. With three drivers the ring is 4:
  // index 0 gives position 1, the first driver; -2 gives -1, corrected to 3, the last; -1 and 3
  // both land on the head, which is fatal. With an empty list every index does.
  int64_t position = (1 + int64_t(index)) % ring;
  if (position < 0) position += ring;
  if (position == 0) FatalError("Can't find driver by index.\n");
  return g_DriverList[size_t(position - 1)];
}

CDXDirectDraw::CDXDirectDraw(plat::CWindow* window, const plat::Guid* driver, bool fullscreen, int32_t width,
                             int32_t height, int32_t bitsPerPixel, int32_t refreshRate, int32_t backBufferCount,
                             bool for3D)
    : m_pWindow(window) {
  try {
    Create(driver, fullscreen, width, height, bitsPerPixel, refreshRate, backBufferCount, for3D);
  } catch (const CDXException& exception) {
    FatalError("%s", exception.GetMessage());
  }
}

// The display mode is restored while the display still exists, and the surfaces are released
// before the display that made them.
CDXDirectDraw::~CDXDirectDraw() {
  if (m_pDD != nullptr && IsFullscreen()) {
    m_LastResult = m_pDD->RestoreDisplayMode();
    if (m_LastResult != plat::kDxOk) FatalDXError(ToInt(m_LastResult), "Can't restore display mode.\n");
    // A layer created later may have registered its own display, so the entry is cleared just when
    // it is still this one.
    if (GetFullscreenDisplay() == m_pDD) g_FullscreenDisplay.reset();
  }
  m_pGraphicsProcessor.reset();
  m_pBackBuffer.Release();
  m_pPrimary.Release();
  m_pDD.reset();
  m_DisplayModes.clear();
}

void CDXDirectDraw::Create(const plat::Guid* driver, bool fullscreen, int32_t width, int32_t height,
                           int32_t bitsPerPixel, int32_t refreshRate, int32_t backBufferCount, bool for3D) {
  m_pGraphicsProcessor = ::GetGraphicsProcessor();

  if (driver != nullptr) {
    m_HasDriverGuid = true;
    m_DriverGuid = *driver;
  }
  m_LastResult = plat::GetDisplaySystem().CreateDisplay(driver, &m_pDD);
  if (m_LastResult != plat::kDxOk || m_pDD == nullptr) {
    throw CDXException(ToInt(m_LastResult), "Can't create IDirectDraw# object.\n");
  }
  m_LastResult = m_pDD->EnumDisplayModes(&m_DisplayModes);
  if (m_LastResult != plat::kDxOk) throw CDXException(ToInt(m_LastResult), "Can't enumerate display modes.\n");

  const plat::Rect rect{0, 0, width, height};
  // Must precede the mode change, because DirectDraw lets only an exclusive owner switch modes. It
  // also stores m_WindowRect, from which CreateBuffers takes the size of a windowed back buffer
  // and Present the target position.
  SetCooperativeLevel(fullscreen, &rect);
  if (fullscreen) {
    m_LastResult = SetDisplayMode(width, height, bitsPerPixel, refreshRate);
    if (m_LastResult != plat::kDxOk) throw CDXException(ToInt(m_LastResult), "Can't set display mode.\n");
    g_FullscreenDisplay = m_pDD;
  }
  CreateBuffers(fullscreen, backBufferCount, for3D);
  ProbeFourCC();
}

void CDXDirectDraw::SetCooperativeLevel(bool fullscreen, const plat::Rect* windowRect) {
  m_CooperativeLevel = fullscreen ? kFullscreenLevel : kWindowedLevel;
  m_WindowRect = windowRect != nullptr ? *windowRect : plat::Rect{0, 0, 0, 0};
  if (m_pWindow == nullptr) throw CDXException("CDXDirectDraw::SetCooperativeLevel.\n No valid window handle.\n");
  // m_CooperativeLevel keeps the plain level; the multithreading and FPU flags are added just for
  // the call.
  m_LastResult =
      m_pDD->SetCooperativeLevel(m_pWindow, m_CooperativeLevel | plat::kCoopMultithreaded | plat::kCoopFpuSetup);
  if (m_LastResult != plat::kDxOk) {
    throw CDXException(ToInt(m_LastResult), "pDD->SetCooperativeLevel: DDSCL_FPUSETUP | dwCooperativeLevelFlags.\n");
  }
}

plat::DxResult CDXDirectDraw::SetDisplayMode(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t refreshRate) {
  m_LastResult = m_pDD->SetDisplayMode(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                       static_cast<uint32_t>(bitsPerPixel), static_cast<uint32_t>(refreshRate));
  return m_LastResult;
}

plat::DxResult CDXDirectDraw::RestoreDisplayMode() {
  if (!IsFullscreen()) return plat::kDxOk;
  m_LastResult = m_pDD->RestoreDisplayMode();
  return m_LastResult;
}

// Builds one of three arrangements. With a count of 0 or less the back buffer is the primary
// itself; in fullscreen it is the surface attached to the primary's flip chain; in a window it is
// a single off-screen surface of the window rectangle's size, even if more were asked for.
void CDXDirectDraw::CreateBuffers(bool fullscreen, int32_t backBufferCount, bool for3D) {
  if (backBufferCount > kMaxBackBuffers) {
    throw CDXException("Probably, this is a PROGRAMMERS ERROR - too many back buffer surfaces requested (>10).\n");
  }
  const uint32_t deviceCaps = for3D ? plat::kCaps3DDevice : 0;
  plat::SurfaceDesc desc;
  desc.flags = plat::kDescCaps;
  desc.caps = plat::kCapsPrimarySurface;
  if (fullscreen && backBufferCount > 0) {
    desc.flags |= plat::kDescBackBufferCount;
    // The surfaces of a flip chain are created together with the primary, so the 3D capability has
    // to be requested here for the back buffer to get it.
    desc.caps |= plat::kCapsFlip | plat::kCapsComplex | deviceCaps;
    desc.backBufferCount = static_cast<uint32_t>(backBufferCount);
  }
  m_pPrimary = CreateSurface(desc);
  if (m_pPrimary == nullptr) throw CDXException(ToInt(m_LastResult), "Can't create primary surface.\n");

  if (backBufferCount <= 0) {
    m_pBackBuffer = m_pPrimary.Get();
    return;
  }
  if (fullscreen) {
    std::shared_ptr<plat::ISurface> back;
    m_LastResult = m_pPrimary->GetSurface()->GetAttachedSurface(plat::kCapsBackBuffer, &back);
    if (m_LastResult != plat::kDxOk || back == nullptr) {
      throw CDXException(ToInt(m_LastResult), "Can't get back buffer, attached to primary surface.\n");
    }
    m_pBackBuffer = new CDXDirectDrawSurface(this, std::move(back));
    return;
  }

  plat::SurfaceDesc backDesc;
  backDesc.flags = plat::kDescCaps | plat::kDescWidth | plat::kDescHeight | plat::kDescPixelFormat;
  backDesc.caps = plat::kCapsOffscreenPlain | plat::kCapsVideoMemory | deviceCaps;
  backDesc.width = static_cast<uint32_t>(m_WindowRect.right - m_WindowRect.left);
  backDesc.height = static_cast<uint32_t>(m_WindowRect.bottom - m_WindowRect.top);
  // The back buffer copies the primary's pixel format because BltFast, which Present uses in a
  // window, does not convert between formats.
  m_LastResult = m_pPrimary->GetSurface()->GetPixelFormat(&backDesc.pixelFormat);
  if (m_LastResult != plat::kDxOk) {
    throw CDXException(ToInt(m_LastResult), "Can't get pixel format from primary surface.\n");
  }
  m_pBackBuffer = CreateSurface(backDesc);
  if (m_pBackBuffer == nullptr) throw CDXException(ToInt(m_LastResult), "Can't create back buffer surface.\n");
  plat::SurfaceDesc made;
  m_LastResult = m_pBackBuffer->GetSurface()->GetSurfaceDesc(&made);
  if (m_LastResult != plat::kDxOk) throw CDXException(ToInt(m_LastResult), "pDXSRender->GetSurfaceDesc (back).\n");
  if (!(made.caps & plat::kCapsVideoMemory)) throw CDXException("Back buffer is not in video memory.\n");
}

void CDXDirectDraw::ProbeFourCC() {
  plat::DisplayCaps caps;
  if (!GetCaps(&caps)) return;
  // The leading :: reaches the free function, which the member of the same name hides. Support is
  // optional: without the capability bit, or when the caps can't be read, the code keeps its
  // earlier value and nothing is reported.
  if (caps.caps & plat::kDisplayCapsBltFourCC) m_BltFourCC = ::ProbeFourCC(*m_pDD, plat::kCapsOffscreenPlain);
  if (caps.caps & plat::kDisplayCapsOverlayFourCC) {
    m_OverlayFourCC = ::ProbeFourCC(*m_pDD, kCapsOverlay);
    m_OverlayStretch = caps.caps & plat::kDisplayCapsOverlayStretch;
  } else {
    m_OverlayStretch = 0;
  }
}

// Returns null on failure with the reason in m_LastResult, and leaves it to the caller whether
// that is an error. The lock covers the device call but not the making of the wrapper.
CDXDirectDrawSurface* CDXDirectDraw::CreateSurface(const plat::SurfaceDesc& desc) {
  std::shared_ptr<plat::ISurface> surface;
  {
    std::lock_guard<CRenderLock> lock(g_RenderLock);
    m_LastResult = m_pDD->CreateSurface(desc, &surface);
  }
  if (m_LastResult != plat::kDxOk || surface == nullptr) return nullptr;
  return new CDXDirectDrawSurface(this, std::move(surface));
}

// When the back buffer is the primary, drawing has already gone to the screen, so this succeeds
// without a device call and leaves m_LastResult alone.
plat::DxResult CDXDirectDraw::Present() {
  if (m_pBackBuffer == nullptr || m_pBackBuffer.Get() == m_pPrimary.Get()) return plat::kDxOk;
  std::lock_guard<CRenderLock> lock(g_RenderLock);
  if (IsFullscreen()) {
    // A DirectDraw flip exchanges the memory behind the surfaces, not the surface objects, so
    // m_pBackBuffer remains the one to draw on for the next frame.
    m_LastResult = m_pPrimary->GetSurface()->Flip(m_pBackBuffer->GetSurface(), 0);
  } else {
    // The null source rectangle copies the whole back buffer, unscaled, to the window rectangle's
    // top left corner.
    m_LastResult = m_pPrimary->GetSurface()->BltFast(static_cast<uint32_t>(m_WindowRect.left),
                                                     static_cast<uint32_t>(m_WindowRect.top),
                                                     m_pBackBuffer->GetSurface(), nullptr, plat::kBltFastWait);
  }
  return m_LastResult;
}

bool CDXDirectDraw::GetCaps(plat::DisplayCaps* caps) {
  plat::DisplayCaps emulation;
  m_LastResult = m_pDD->GetCaps(caps, &emulation);
  return m_LastResult == plat::kDxOk;
}
