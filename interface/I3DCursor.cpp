#include "interface/I3DCursor.h"

#include <algorithm>
#include <cstring>
#include <ostream>

#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "platform/Time.h"
#include "render/DXDirectDraw.h"
#include "render/MmpHeader.h"
#include "render/RenderLock.h"
#include "render/Texture.h"
#include "render/Visualizator.h"

CI3DCursor* g_Cursor = nullptr;

const CI3DCursor::SShapeName CI3DCursor::kShapes[kShapeCount] = {
    {"cursor_default", 0, 0},    {"cursor_attack", 0, 0},     {"cursor_spell", 0, 0},
    {"cursor_wait", 0, 0},       {"cursor_use", 0, 0},        {"cursor_scroll_u", 16, 0},
    {"cursor_scroll_ur", 32, 0}, {"cursor_scroll_r", 32, 16}, {"cursor_scroll_dr", 32, 32},
    {"cursor_scroll_d", 16, 32}, {"cursor_scroll_dl", 0, 32}, {"cursor_scroll_l", 0, 16},
    {"cursor_scroll_ul", 0, 0},  {"cursor_cancel", 0, 0},     {"cursor_talk", 0, 0},
    {"cursor_move", 0, 0},       {"cursor_attack_hd", 0, 0},  {"cursor_attack_bd", 0, 0},
    {"cursor_attack_lh", 0, 0},  {"cursor_attack_rh", 0, 0},  {"cursor_attack_ll", 0, 0},
    {"cursor_attack_rl", 0, 0},  {"cursor_camera", 0, 0},     {"cursor_spellcancel", 0, 0},
    {"cursor_steal", 0, 0}};

namespace {

constexpr uint32_t kCursorBlt = plat::kBltWait | plat::kBltAsync;

bool Empty(const plat::Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

plat::Rect Intersect(const plat::Rect& a, const plat::Rect& b) {
  plat::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  if (Empty(r)) r = {0, 0, 0, 0};
  return r;
}

// The surface's pixels for one scope.
class CLocked {
 public:
  CLocked(CDXDirectDrawSurface& surface, const plat::Rect* rect, uint32_t flags) : m_Surface(surface) {
    m_Ok = surface.Lock(rect, &m_Desc, flags | plat::kLockWait) && m_Desc.pixels;
  }
  ~CLocked() {
    if (m_Ok && !m_Surface.Unlock(nullptr)) FatalError("Can't unlock surface.\n");
  }
  CLocked(const CLocked&) = delete;
  CLocked& operator=(const CLocked&) = delete;
  bool m_Ok = false;
  plat::SurfaceDesc m_Desc{};

 private:
  CDXDirectDrawSurface& m_Surface;
};

class CSystemPointer : public ICursorPointer {
 public:
  bool GetPosition(int&, int&) override { return false; }
  void SetPosition(int, int) override {}
};

}  // namespace

void ComposeCursorPixels(uint8_t* work, int32_t workPitch, const uint8_t* background, int32_t backgroundPitch,
                         const uint8_t* picture, int32_t picturePitch, const uint32_t* mask, int32_t maskPitch,
                         int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (bitsPerPixel != 16 && bitsPerPixel != 32) return;
  const int bytes = bitsPerPixel / 8;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint32_t b = 0, p = 0;
      std::memcpy(&b, background + ptrdiff_t(y) * backgroundPitch + x * bytes, size_t(bytes));
      std::memcpy(&p, picture + ptrdiff_t(y) * picturePitch + x * bytes, size_t(bytes));
      const uint32_t w = (b & mask[ptrdiff_t(y) * maskPitch + x]) | p;
      std::memcpy(work + ptrdiff_t(y) * workPitch + x * bytes, &w, size_t(bytes));
    }
  }
}

CI3DCursor::CI3DCursor() : m_Clock(plat::GetTickMs) {}

CI3DCursor::~CI3DCursor() { Shutdown(); }

void CI3DCursor::DropSurfaces() {
  m_pBackground = nullptr;
  m_pWork = nullptr;
}

void CI3DCursor::LoadShapes(CDXDirectDraw* directDraw, bool threaded, bool small, bool systemMemory) {
  Init(directDraw, threaded ? 2 : 1, small);
  for (const SShapeName& shape : kShapes) LoadShape(shape.name, shape.hotX, shape.hotY, systemMemory);
  StartThread();
}

void CI3DCursor::Reload(bool threaded, bool small, bool systemMemory) {
  CPtr<CDXDirectDraw> directDraw = m_pDirectDraw;
  Shutdown();
  LoadShapes(directDraw, threaded, small, systemMemory);
}

void CI3DCursor::Init(CDXDirectDraw* directDraw, int mode, bool small) {
  m_Small = small;
  m_CursorWidth = m_CursorHeight = small ? 16 : 48;
  m_LastX = m_LastY = 0;
  m_pShape = nullptr;
  m_ShapeIndex = -1;
  m_Visible = 1;
  m_Initialised = 1;
  // The threaded mode waits for its worker; until it runs here the main
  // thread alone draws the cursor.
  m_Mode = mode == 2 ? 1 : mode;
  m_pDirectDraw = directDraw;
  m_ScreenRect = {0, 0, 0, 0};
  DropSurfaces();
  if (!directDraw) return;
  if (directDraw->GetPrimary() && directDraw->GetBackBuffer())
    m_ScreenRect = {0, 0, directDraw->GetBackBuffer()->GetWidth(), directDraw->GetBackBuffer()->GetHeight()};
  try {
    m_pBackground = new CDXDirectDrawSurface(directDraw, m_CursorWidth, m_CursorHeight);
    m_pWork = new CDXDirectDrawSurface(directDraw, 2 * m_CursorWidth, 2 * m_CursorHeight);
  } catch (const CDXException&) {
    LogChannel(kLogEvent) << "No surfaces for the cursor: it is not drawn" << std::endl;
    DropSurfaces();
  }
}

void CI3DCursor::LoadShape(const char* name, int32_t hotX, int32_t hotY, bool systemMemory) {
  const CString entry = CString(m_Small ? "sm_" : "") + name + ".mmp";
  int size = 0;
  void* picture = g_pTextureManager ? g_pTextureManager->GetTexture(entry.c_str(), &size) : nullptr;
  const bool made = picture && size > 0 && AddShape(picture, size_t(size), hotX, hotY, systemMemory);
  if (g_pTextureManager) g_pTextureManager->FlushAll();
  if (made) return;
  LogChannel(kLogEvent) << "Cursor picture " << entry << " missing or unreadable: the shape draws nothing" << std::endl;
  auto shape = std::make_unique<SCursorShape>();
  shape->hotX = hotX * m_CursorWidth / 48;
  shape->hotY = hotY * m_CursorHeight / 48;
  AddShape(std::move(shape));
}

bool CI3DCursor::AddShape(const void* bytes, size_t size, int32_t hotX, int32_t hotY, bool systemMemory) {
  if (!m_pDirectDraw || size < sizeof(SMmpHeader)) return false;
  SMmpHeader header;
  std::memcpy(&header, bytes, sizeof header);
  if (header.width <= 0 || header.height <= 0 || header.width > 4096 || header.height > 4096 ||
      header.bitsPerPixel != 32 || size < sizeof(SMmpHeader) + size_t(header.width) * size_t(header.height) * 4)
    return false;
  auto shape = std::make_unique<SCursorShape>();
  try {
    shape->picture = new CDXDirectDrawSurface(m_pDirectDraw, static_cast<const SMmpHeader*>(bytes), !systemMemory);
  } catch (const CDXException&) {
    return false;
  }
  plat::SurfaceDesc desc;
  if (!shape->picture->GetSurfaceDesc(&desc)) return false;
  const int32_t width = int32_t(desc.width), height = int32_t(desc.height);
  // A picture narrower than high still has one frame.
  shape->frameCount = std::max(1, width / height);
  shape->frameWidth = width / shape->frameCount;
  shape->height = height;
  shape->hotX = hotX * m_CursorWidth / 48;
  shape->hotY = hotY * m_CursorHeight / 48;
  shape->bitsPerPixel = int32_t(desc.pixelFormat.bitCount);
  shape->mask.assign(size_t(width) * size_t(height), 0);
  {
    CLocked locked(*shape->picture, nullptr, plat::kLockReadOnly);
    if (locked.m_Ok && (shape->bitsPerPixel == 16 || shape->bitsPerPixel == 32)) {
      const int bytesPerPixel = shape->bitsPerPixel / 8;
      const uint32_t lowBits = shape->bitsPerPixel == 16 ? 0xFFFFu : 0xFFFFFFu;
      const uint32_t full = shape->bitsPerPixel == 16 ? 0xFFFFu : 0xFFFFFFFFu;
      for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
          uint32_t p = 0;
          std::memcpy(
              &p, static_cast<uint8_t*>(locked.m_Desc.pixels) + ptrdiff_t(y) * locked.m_Desc.pitch + x * bytesPerPixel,
              size_t(bytesPerPixel));
          shape->mask[size_t(y) * size_t(width) + size_t(x)] = (p & lowBits) == 0 ? full : 0;
        }
    }
  }
  m_Shapes.push_back(std::move(shape));
  return true;
}

void CI3DCursor::StartThread() {
  m_ShapeIndex = 0;
  SetShape(0);
}

void CI3DCursor::Shutdown() {
  m_Shapes.clear();
  DropSurfaces();
  m_pDirectDraw = nullptr;
  m_pShape = nullptr;
  m_Mode = 0;
  m_Initialised = 0;
  m_LastX = m_LastY = 0;
  m_ShapeIndex = -1;
}

int CI3DCursor::SetShape(int index) {
  if (m_ShapeIndex == -1 || !m_Initialised || index < 0 || index >= GetShapeCount()) return -1;
  const int previous = m_ShapeIndex;
  m_ShapeIndex = index;
  std::lock_guard section(m_Section);
  m_pShape = m_Shapes[size_t(index)].get();
  const int32_t left = m_pShape->frame * m_pShape->frameWidth;
  m_SourceRect = {left, 0, left + m_pShape->frameWidth, m_pShape->height};
  return previous;
}

void CI3DCursor::SetVisible(bool visible) {
  if (!m_Initialised) return;
  std::lock_guard section(m_Section);
  m_Visible = visible ? 1 : 0;
}

void CI3DCursor::SetRelativeMode(bool relative) {
  if (!m_Initialised) return;
  std::lock_guard section(m_Section);
  m_Relative = relative ? 1 : 0;
}

void CI3DCursor::GetRelativeDelta(int& dx, int& dy) const {
  dx = m_Relative ? m_DeltaX : 0;
  dy = m_Relative ? m_DeltaY : 0;
}

void CI3DCursor::ResetRelativeDelta() { m_DeltaX = m_DeltaY = 0; }

void CI3DCursor::Lock() {
  if (m_Initialised && m_Mode == 2) m_Section.lock();
}

void CI3DCursor::Unlock() {
  if (m_Initialised && m_Mode == 2) m_Section.unlock();
}

bool CI3DCursor::UpdatePosition() {
  std::lock_guard section(m_Section);
  bool changed = false;
  const uint32_t now = m_Clock();
  const uint32_t k = (now - m_TimeBase) / kFrameMs;
  if (m_pShape && m_pShape->frameCount > 0)
    m_pShape->frame = int32_t((uint32_t(m_pShape->frame) + k) % uint32_t(m_pShape->frameCount));
  m_TimeBase += k * kFrameMs;
  changed = k != 0;

  int x = m_PinnedX, y = m_PinnedY;
  ICursorPointer* pointer = m_pPointer;
  static CSystemPointer none;
  if (!pointer) pointer = &none;
  int px = 0, py = 0;
  if (pointer->GetPosition(px, py)) {
    if (m_Relative) {
      m_DeltaX += px - m_PinnedX;
      m_DeltaY += py - m_PinnedY;
      pointer->SetPosition(m_PinnedX, m_PinnedY);
    } else {
      m_PinnedX = px;
      m_PinnedY = py;
    }
    x = m_PinnedX;
    y = m_PinnedY;
  }
  x = std::clamp(x, 0, std::max(0, int(m_ScreenRect.right)));
  y = std::clamp(y, 0, std::max(0, int(m_ScreenRect.bottom)));
  if (x != m_LastX || y != m_LastY) changed = true;

  if (m_pShape) {
    const int32_t left = m_pShape->frame * m_pShape->frameWidth;
    const plat::Rect source{left, 0, left + m_pShape->frameWidth, m_pShape->height};
    // Placed at the position of the previous update: one update behind.
    const plat::Rect whole{m_LastX - m_pShape->hotX, m_LastY - m_pShape->hotY,
                           m_LastX - m_pShape->hotX + m_pShape->frameWidth,
                           m_LastY - m_pShape->hotY + m_pShape->height};
    m_NewRect = Intersect(whole, m_ScreenRect);
    if (Empty(m_NewRect)) {
      m_SourceRect = {source.left, 0, source.left, 0};
    } else {
      m_SourceRect = {source.left + (m_NewRect.left - whole.left), source.top + (m_NewRect.top - whole.top),
                      source.right - (whole.right - m_NewRect.right),
                      source.bottom - (whole.bottom - m_NewRect.bottom)};
    }
  }
  m_LastX = x;
  m_LastY = y;
  return changed;
}

void CI3DCursor::Compose(SCursorShape& shape, const plat::Rect& destination, const plat::Rect& source) {
  if (!shape.picture || !m_pWork || !m_pBackground || Empty(source)) return;
  const int32_t width = source.right - source.left, height = source.bottom - source.top;
  const plat::Rect backgroundRect{0, 0, width, height};
  CLocked picture(*shape.picture, &source, plat::kLockReadOnly);
  CLocked work(*m_pWork, &destination, 0);
  CLocked background(*m_pBackground, &backgroundRect, plat::kLockReadOnly);
  if (!picture.m_Ok || !work.m_Ok || !background.m_Ok) return;
  const int32_t maskPitch = shape.frameWidth * shape.frameCount;
  ComposeCursorPixels(static_cast<uint8_t*>(work.m_Desc.pixels), work.m_Desc.pitch,
                      static_cast<uint8_t*>(background.m_Desc.pixels), background.m_Desc.pitch,
                      static_cast<uint8_t*>(picture.m_Desc.pixels), picture.m_Desc.pitch,
                      shape.mask.data() + ptrdiff_t(source.top) * maskPitch + source.left, maskPitch, width, height,
                      shape.bitsPerPixel);
}

void CI3DCursor::Draw() {
  if (!m_Initialised || !m_pDirectDraw || !g_Visualizator || !g_Visualizator->IsActive()) return;
  std::lock_guard section(m_Section);
  UpdatePosition();
  if (Empty(m_NewRect) || !m_pShape || !m_pBackground || !m_pWork) return;
  CDXDirectDrawSurface* back = m_pDirectDraw->GetBackBuffer();
  if (!back) return;
  const int32_t width = m_NewRect.right - m_NewRect.left, height = m_NewRect.bottom - m_NewRect.top;
  const plat::Rect origin{0, 0, width, height};
  std::lock_guard render(g_RenderLock);
  if (m_Visible) {
    m_pBackground->Blt(&origin, back, &m_NewRect, kCursorBlt, nullptr);
    Compose(*m_pShape, origin, m_SourceRect);
    back->Blt(&m_NewRect, m_pWork, &origin, kCursorBlt, nullptr);
    m_LastRect = m_NewRect;
  } else if (m_Mode == 2 && m_pDirectDraw->GetPrimary()) {
    m_pBackground->Blt(&origin, m_pDirectDraw->GetPrimary(), &m_NewRect, kCursorBlt, nullptr);
  }
}

void CI3DCursor::CopyUnder(bool fromFront) {
  if (!m_Initialised || !m_pDirectDraw || !m_pBackground) return;
  const plat::Rect area = Intersect(m_LastRect, m_ScreenRect);
  if (Empty(area)) return;
  CDXDirectDrawSurface* from = fromFront ? m_pDirectDraw->GetPrimary() : m_pDirectDraw->GetBackBuffer();
  if (!from) return;
  const plat::Rect origin{0, 0, area.right - area.left, area.bottom - area.top};
  std::lock_guard render(g_RenderLock);
  m_pBackground->Blt(&origin, from, &area, kCursorBlt, nullptr);
}

CI3DCursor* MakeCursor() {
  DestroyCursor();
  g_Cursor = new CI3DCursor;
  return g_Cursor;
}

void DestroyCursor() {
  delete g_Cursor;
  g_Cursor = nullptr;
}
