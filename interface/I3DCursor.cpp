/*
 * Draws an animated pointer with save-under: the pixels beneath it go to a background surface, are
 * combined with the picture in a work surface, and the result is blitted to the screen. The main
 * thread's Draw does this on the back buffer; in mode 2 a cursor thread also redraws on the front
 * buffer between those calls. Both run UpdatePosition first and share its rectangles and the two
 * surfaces under m_Section. The order of use is Init, the shapes, then StartThread, because
 * SetShape refuses until StartThread has set m_ShapeIndex.
 */
#include "interface/I3DCursor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "platform/Time.h"
#include "render/DXDirectDraw.h"
#include "render/MmpHeader.h"
#include "render/RenderLock.h"

CI3DCursor* g_Cursor = nullptr;

// LoadShapes adds the shapes in this order, so a row's position is the index SetShape takes, and
// row 0 is the one StartThread selects.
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

// DirectDraw's flag for a wait that returns as the blank begins.
constexpr uint32_t kWaitBlockBegin = 1;

// A cursor picture's widest strip of frames and its tallest frame.
constexpr int32_t kMaxCursorSide = 4096;

// Right and bottom are exclusive, so equal edges hold no pixels; inverted edges, as disjoint
// rectangles produce in Intersect, count as empty too.
bool Empty(const plat::Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Neither input may be empty: a {0, 0, 0, 0} would stretch the result to the screen's origin.
plat::Rect Union(const plat::Rect& a, const plat::Rect& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

plat::Rect Moved(const plat::Rect& r, int32_t dx, int32_t dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

plat::Rect AtOrigin(const plat::Rect& r) { return {0, 0, r.right - r.left, r.bottom - r.top}; }

plat::Rect Intersect(const plat::Rect& a, const plat::Rect& b) {
  plat::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  // Disjoint inputs leave inverted edges; zeroing them keeps widths and heights from going
  // negative.
  if (Empty(r)) r = {0, 0, 0, 0};
  return r;
}

// The surface's pixels for one scope.
class CLocked {
 public:
  // The pixels may be touched only when m_Ok is true; with a rectangle, m_Desc.pixels is used as
  // the address of that rectangle's top left corner.
  CLocked(CDXDirectDrawSurface& surface, const plat::Rect* rect, uint32_t flags) : m_Surface(surface) {
    m_Ok = surface.Lock(rect, &m_Desc, flags | plat::kLockWait) && m_Desc.pixels;
  }
  // Unlocking at scope end means Compose has released its three surfaces before its caller blits
  // from the work surface.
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

// Used when no pointer is set. Its false answer makes UpdatePosition keep the pinned position,
// which PointerMoved feeds.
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
      // memcpy puts no alignment demand on the pitches; b and p start at zero because a 16-bit
      // pixel fills just two of their four bytes.
      std::memcpy(&b, background + ptrdiff_t(y) * backgroundPitch + x * bytes, size_t(bytes));
      std::memcpy(&p, picture + ptrdiff_t(y) * picturePitch + x * bytes, size_t(bytes));
      // A mask word of all ones lets the background through, and 0 blanks it for the picture. With
      // background 0x00123456, mask 0xFFFFFFFF and picture 0 give 0x00123456; mask 0 and picture
      // 0x00FF0000 give 0x00FF0000.
      const uint32_t w = (b & mask[ptrdiff_t(y) * maskPitch + x]) | p;
      std::memcpy(work + ptrdiff_t(y) * workPitch + x * bytes, &w, size_t(bytes));
    }
  }
}

void CCursorSection::lock() {
  // Reading the owner before taking the mutex is sound, since no other thread can store or clear
  // this thread's id. A nested lock skips the render lock check because it cannot block: the
  // thread already has the mutex.
  if (!HeldByThisThread()) {
    if (CRenderLock::HeldByThisThread()) {
      std::fputs("Lock order: the cursor's section was taken inside the render lock.\n", stderr);
      std::abort();
    }
    m_Mutex.lock();
    m_Owner.store(std::this_thread::get_id());
  } else {
    m_Mutex.lock();
  }
  ++m_Depth;
}

void CCursorSection::unlock() {
  // Cleared at the outermost unlock and while the mutex is still held; done after the unlock, it
  // could wipe the id of the next owner.
  if (--m_Depth == 0) m_Owner.store(std::thread::id());
  m_Mutex.unlock();
}

CI3DCursor::CI3DCursor() : m_Clock(plat::GetTickMs) {}

CI3DCursor::~CI3DCursor() { Shutdown(); }

void CI3DCursor::DropSurfaces() {
  m_pBackground = nullptr;
  m_pWork = nullptr;
}

void CI3DCursor::Init(CDXDirectDraw* directDraw, int mode, bool small) {
  m_Small = small;
  m_CursorWidth = m_CursorHeight = small ? 16 : 48;
  m_LastX = m_LastY = 0;
  m_pShape = nullptr;
  m_ShapeIndex = -1;
  m_Visible = 1;
  m_Initialised = 1;
  m_Stopped.Reset();
  const bool front = directDraw && directDraw->GetPrimary() && directDraw->GetBackBuffer();
  // The thread draws on the front buffer: without one the main thread alone
  // draws the cursor.
  m_Mode = mode == 2 && !front ? 1 : mode;
  m_pDirectDraw = directDraw;
  m_ScreenRect = {0, 0, 0, 0};
  DropSurfaces();
  // Without DirectDraw the cursor still counts as initialised, but Draw returns at once, AddShape
  // from memory fails, and the empty screen rectangle clamps positions to 0, 0.
  if (!directDraw) return;
  if (front) m_ScreenRect = {0, 0, directDraw->GetBackBuffer()->GetWidth(), directDraw->GetBackBuffer()->GetHeight()};
  if (m_Mode == 2 && directDraw->GetDirectDraw()) {
    // What the thread draws on the front buffer reaches the window at the
    // main thread's next message pump.
    directDraw->GetDirectDraw()->KeepFrontBuffer(true);
    m_KeptFront = true;
  }
  try {
    m_pBackground = new CDXDirectDrawSurface(directDraw, m_CursorWidth, m_CursorHeight);
    // Twice the cursor's size, because RedrawOnFront builds the old and new places together here
    // when they overlap. Two overlapping 48-pixel frames span at most 95 pixels, which fits in 96.
    m_pWork = new CDXDirectDrawSurface(directDraw, 2 * m_CursorWidth, 2 * m_CursorHeight);
  } catch (const CDXException&) {
    LogChannel(kLogEvent) << "No surfaces for the cursor: it is not drawn" << std::endl;
    // The first surface may exist when the second one throws; both are dropped together.
    DropSurfaces();
  }
}

bool CI3DCursor::AddShape(const void* bytes, size_t size, int32_t hotX, int32_t hotY, bool systemMemory) {
  if (!m_pDirectDraw || !CheckMmp(bytes, size)) return false;
  SMmpHeader header;
  std::memcpy(&header, bytes, sizeof header);
  if (header.width > kMaxCursorSide || header.height > kMaxCursorSide || header.format != kTexFormat8888) return false;
  auto shape = std::make_unique<SCursorShape>();
  try {
    shape->picture = new CDXDirectDrawSurface(m_pDirectDraw, bytes, size, !systemMemory);
  } catch (const CDXException&) {
    return false;
  }
  plat::SurfaceDesc desc;
  if (!shape->picture->GetSurfaceDesc(&desc)) return false;
  const int32_t width = int32_t(desc.width), height = int32_t(desc.height);
  // A picture narrower than high still has one frame.
  shape->frameCount = std::max(1, width / height);
  // Frames lie side by side and are about as wide as high: a 192 x 48 picture has 4 frames of 48,
  // while a 30 x 48 one has a single frame of 30.
  shape->frameWidth = width / shape->frameCount;
  shape->height = height;
  // Hot spots are given for a 48-pixel cursor and scaled with truncation: 32 becomes 32 * 16 / 48
  // = 10 in the small one.
  shape->hotX = hotX * m_CursorWidth / 48;
  shape->hotY = hotY * m_CursorHeight / 48;
  shape->bitsPerPixel = int32_t(desc.pixelFormat.bitCount);
  shape->mask.assign(size_t(width) * size_t(height), 0);
  {
    CLocked locked(*shape->picture, nullptr, plat::kLockReadOnly);
    if (locked.m_Ok && (shape->bitsPerPixel == 16 || shape->bitsPerPixel == 32)) {
      const int bytesPerPixel = shape->bitsPerPixel / 8;
      // At 32 bits the top byte is ignored, so a black pixel is transparent whatever its alpha:
      // 0xFF000000 gets a mask of all ones.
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
  // Set before the call, because SetShape returns -1 and does nothing while the index is -1.
  m_ShapeIndex = 0;
  SetShape(0);
  if (!m_Initialised || m_Mode != 2 || m_Thread || m_ThreadLost) return;
  m_StopRequest = false;
  // Reset before the start, so that Shutdown's wait can be ended only by the new thread.
  m_Stopped.Reset();
  m_Thread = std::make_unique<plat::Thread>();
  if (!m_Thread->Start([this] { ThreadLoop(); }, plat::ThreadPriority::kTimeCritical, "cursor")) {
    LogChannel(kLogEvent) << "The cursor thread did not start: the main thread alone draws the cursor" << std::endl;
    m_Thread.reset();
    std::lock_guard section(m_Section);
    // Mode 1 also turns Lock and Unlock into calls that do nothing.
    m_Mode = 1;
  }
}

// The thread is stopped before anything it uses is freed. Call this without holding the section:
// the thread takes it at each step, so a caller holding it could block the thread until the wait
// runs out.
void CI3DCursor::Shutdown() {
  if (m_Thread) {
    m_StopRequest = true;
    if (m_Stopped.Wait(kStopWaitMs)) {
      m_Thread->Join();
      m_Thread.reset();
    } else {
      // The thread still runs and still uses the shapes, the surfaces and
      // this object: all of them are left to it rather than freed under it.
      LogChannel(kLogEvent) << "The cursor thread did not stop within " << kStopWaitMs
                            << " ms: its shapes and surfaces are left to it" << std::endl;
      (void)m_Thread.release();
      m_ThreadLost = true;
    }
  }
  // Leaves before anything is freed. The flag stays set, so a later Shutdown also ends here and
  // StartThread starts no second thread.
  if (m_ThreadLost) return;
  if (m_KeptFront && m_pDirectDraw && m_pDirectDraw->GetDirectDraw())
    m_pDirectDraw->GetDirectDraw()->KeepFrontBuffer(false);
  m_KeptFront = false;
  m_Shapes.clear();
  DropSurfaces();
  m_pDirectDraw = nullptr;
  m_pShape = nullptr;
  m_Mode = 0;
  m_Initialised = 0;
  m_LastX = m_LastY = 0;
  // Makes SetShape refuse until StartThread runs again.
  m_ShapeIndex = -1;
  m_RendererReady = false;
}

int CI3DCursor::SetShape(int index) {
  if (m_ShapeIndex == -1 || !m_Initialised || index < 0 || index >= GetShapeCount()) return -1;
  std::lock_guard section(m_Section);
  const int previous = m_ShapeIndex;
  m_ShapeIndex = index;
  m_pShape = m_Shapes[size_t(index)].get();
  // The shape keeps its own frame number, so its animation goes on from where it stood: frame 2 of
  // a 48-pixel shape starts at 96. UpdatePosition later clips this rectangle to the screen.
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

// The thread sums the motion too: read and reset under the section.
void CI3DCursor::GetRelativeDelta(int& dx, int& dy) const {
  std::lock_guard section(m_Section);
  // Outside relative mode the motion reads as 0, but the sums are kept; ResetRelativeDelta is what
  // clears them.
  dx = m_Relative ? m_DeltaX : 0;
  dy = m_Relative ? m_DeltaY : 0;
}

void CI3DCursor::ResetRelativeDelta() {
  std::lock_guard section(m_Section);
  m_DeltaX = m_DeltaY = 0;
}

// Lets a caller hold off the cursor thread over several calls. Take it before the render lock, and
// pair it with Unlock while the mode is unchanged.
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
  // Unsigned subtraction stays right when the tick counter wraps. After 300 ms k is 2, the time
  // base moves on by 250, and the other 50 ms count towards the next frame; frame 3 of 4 becomes
  // (3 + 2) % 4 = 1.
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
      // Motion is the distance from the pinned point, which the pointer is then put back to:
      // pinned at 100 and read at 107 adds 7. Without putting it back, the same 7 would be added
      // again at the next update.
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
      // Cuts from the source what the screen edge cut from the destination, keeping both the same
      // size. A frame at 48..96 placed at x -10..38 shows at 0..38, so its source becomes 58..96.
      m_SourceRect = {source.left + (m_NewRect.left - whole.left), source.top + (m_NewRect.top - whole.top),
                      source.right - (whole.right - m_NewRect.right),
                      source.bottom - (whole.bottom - m_NewRect.bottom)};
    }
  }
  m_LastX = x;
  m_LastY = y;
  return changed;
}

// The caller must already have saved the background at the origin of m_pBackground. The size comes
// from the source, so the destination in the work surface must be equally large.
void CI3DCursor::Compose(SCursorShape& shape, const plat::Rect& destination, const plat::Rect& source) {
  if (!shape.picture || !m_pWork || !m_pBackground || Empty(source)) return;
  const int32_t width = source.right - source.left, height = source.bottom - source.top;
  const plat::Rect backgroundRect{0, 0, width, height};
  CLocked picture(*shape.picture, &source, plat::kLockReadOnly);
  CLocked work(*m_pWork, &destination, 0);
  CLocked background(*m_pBackground, &backgroundRect, plat::kLockReadOnly);
  if (!picture.m_Ok || !work.m_Ok || !background.m_Ok) return;
  // The mask covers the whole strip of frames while the locks cover just their rectangles, hence
  // the offset into it: source left 58, top 5 in a 192-wide strip starts at word 5 * 192 + 58 =
  // 1018.
  const int32_t maskPitch = shape.frameWidth * shape.frameCount;
  ComposeCursorPixels(static_cast<uint8_t*>(work.m_Desc.pixels), work.m_Desc.pitch,
                      static_cast<uint8_t*>(background.m_Desc.pixels), background.m_Desc.pitch,
                      static_cast<uint8_t*>(picture.m_Desc.pixels), picture.m_Desc.pitch,
                      shape.mask.data() + ptrdiff_t(source.top) * maskPitch + source.left, maskPitch, width, height,
                      shape.bitsPerPixel);
}

void CI3DCursor::Draw() {
  if (!m_Initialised || !m_pDirectDraw) return;
  std::lock_guard section(m_Section);
  m_RendererReady = !m_ReadyQuery || m_ReadyQuery();
  if (!m_RendererReady) return;
  // Runs before visibility is tested, so a hidden cursor still follows the pointer and animates.
  UpdatePosition();
  if (Empty(m_NewRect) || !m_pShape || !m_pBackground || !m_pWork) return;
  CDXDirectDrawSurface* back = m_pDirectDraw->GetBackBuffer();
  if (!back) return;
  const int32_t width = m_NewRect.right - m_NewRect.left, height = m_NewRect.bottom - m_NewRect.top;
  const plat::Rect origin{0, 0, width, height};
  // Taken after the section, the order CCursorSection::lock enforces.
  std::lock_guard render(g_RenderLock);
  if (m_Visible) {
    m_pBackground->BlitFromBackBuffer(&origin, &m_NewRect, kCursorBlt, nullptr);
    Compose(*m_pShape, origin, m_SourceRect);
    m_pWork->BlitToBackBuffer(&m_NewRect, &origin, kCursorBlt, nullptr);
    // Tells the thread where the cursor now stands; m_pBackground holds the pixels to put back
    // there.
    m_LastRect = m_NewRect;
  } else if (m_Mode == 2 && m_pDirectDraw->GetPrimary()) {
    m_pBackground->BlitFromPrimary(&origin, &m_NewRect, kCursorBlt, nullptr);
  }
}

void CI3DCursor::ThreadLoop() {
  if (!m_Initialised) {
    // Set on both ways out of this function; otherwise Shutdown would wait its full time and give
    // the thread up as lost.
    m_Stopped.Set();
    return;
  }
  CDXDirectDrawSurface* front = m_pDirectDraw ? m_pDirectDraw->GetPrimary() : nullptr;
  {
    std::lock_guard section(m_Section);
    UpdatePosition();
    m_LastRect = m_NewRect;
    if (front && m_pBackground && !Empty(m_LastRect)) {
      const plat::Rect under = AtOrigin(m_LastRect);
      // Saves what lies under the starting place, so that the first redraw has pixels to erase
      // with.
      m_pBackground->BlitFromPrimary(&under, &m_LastRect, kCursorBlt, nullptr);
    }
  }
  uint32_t t = plat::GetTickMs();
  while (!m_StopRequest) {
    const uint32_t elapsed = plat::GetTickMs() - t;
    // With 15 ms gone it sleeps for the other 26, then tests the stop request again before doing a
    // step.
    if (elapsed < kThreadStepMs) {
      plat::SleepMs(kThreadStepMs - elapsed);
      continue;
    }
    t = plat::GetTickMs();
    // Held for one pass of the loop and released before the next sleep, which gives Draw its turn.
    std::lock_guard section(m_Section);
    if (!m_RendererReady) continue;
    // UpdatePosition stands first so that time and position advance even while the cursor is
    // hidden.
    if (UpdatePosition() && m_Visible) {
      RedrawOnFront();
      m_LastRect = m_NewRect;
      ++m_ThreadRedraws;
    }
  }
  m_Stopped.Set();
}

// The caller holds the section. m_pBackground has room for one place, so the old place must be
// restored from it before the new one is saved into it.
void CI3DCursor::RedrawOnFront() {
  CDXDirectDrawSurface* front = m_pDirectDraw ? m_pDirectDraw->GetPrimary() : nullptr;
  if (!front || !m_pShape || !m_pBackground || !m_pWork) return;
  plat::IDisplay* display = m_pDirectDraw->GetDirectDraw();
  // The wait takes no render lock: the swap it waits for needs that lock.
  auto waitForSwap = [display] {
    if (display) display->WaitForVerticalBlank(kWaitBlockBegin);
  };
  const bool hadLast = !Empty(m_LastRect), hasNew = !Empty(m_NewRect);
  if (hadLast && hasNew && !Empty(Intersect(m_LastRect, m_NewRect))) {
    // Erased and drawn off screen in the work surface, then shown in one
    // blit, so the cursor never flickers.
    const plat::Rect all = Union(m_LastRect, m_NewRect);
    const plat::Rect allAtOrigin = AtOrigin(all);
    // Both places are shifted into the work surface: last at 100..148 and new at 110..158 give a
    // union of 100..158, with last at 0..48 and next at 10..58.
    const plat::Rect last = Moved(m_LastRect, -all.left, -all.top);
    const plat::Rect next = Moved(m_NewRect, -all.left, -all.top);
    const plat::Rect saved = AtOrigin(m_LastRect), under = AtOrigin(m_NewRect);
    m_pWork->BlitFromPrimary(&allAtOrigin, &all, kCursorBlt, nullptr);
    // Removes the old cursor from the copy. The save on the next line then picks up bare screen
    // pixels, so it must follow this blit and precede Compose.
    m_pWork->Blt(&last, m_pBackground, &saved, kCursorBlt, nullptr);
    m_pBackground->Blt(&under, m_pWork, &next, kCursorBlt, nullptr);
    Compose(*m_pShape, next, m_SourceRect);
    waitForSwap();
    m_pWork->BlitToPrimary(&all, &allAtOrigin, kCursorBlt, nullptr);
    return;
  }
  // The places do not overlap, so saving the new one cannot pick up the old cursor, and two
  // separate blits will do.
  waitForSwap();
  if (hadLast) {
    const plat::Rect saved = AtOrigin(m_LastRect);
    m_pBackground->BlitToPrimary(&m_LastRect, &saved, kCursorBlt, nullptr);
  }
  if (hasNew) {
    const plat::Rect under = AtOrigin(m_NewRect);
    m_pBackground->BlitFromPrimary(&under, &m_NewRect, kCursorBlt, nullptr);
    Compose(*m_pShape, under, m_SourceRect);
    m_pWork->BlitToPrimary(&m_NewRect, &under, kCursorBlt, nullptr);
  }
}

// Refreshes the saved pixels under the last drawn place from the chosen buffer, so that the next
// erase puts back what is there now. It takes the render lock but not the section: while the
// thread runs, the caller holds Lock around it.
void CI3DCursor::CopyUnder(bool fromFront) {
  if (!m_Initialised || !m_pDirectDraw || !m_pBackground) return;
  const plat::Rect area = Intersect(m_LastRect, m_ScreenRect);
  if (Empty(area)) return;
  const plat::Rect origin{0, 0, area.right - area.left, area.bottom - area.top};
  std::lock_guard render(g_RenderLock);
  if (fromFront)
    m_pBackground->BlitFromPrimary(&origin, &area, kCursorBlt, nullptr);
  else
    m_pBackground->BlitFromBackBuffer(&origin, &area, kCursorBlt, nullptr);
}

// Destroys the previous cursor first, so pointers to it must not be kept across this call.
CI3DCursor* MakeCursor() {
  DestroyCursor();
  g_Cursor = new CI3DCursor;
  return g_Cursor;
}

void DestroyCursor() {
  // The destructor calls Shutdown again, which then finds no thread and nothing left to free.
  if (g_Cursor) g_Cursor->Shutdown();
  // A thread that would not stop still uses the cursor: it is left to it.
  if (g_Cursor && !g_Cursor->IsThreadLost()) delete g_Cursor;
  g_Cursor = nullptr;
}
