#pragma once
// CI3DCursor: the game's own pointer, an animated picture with a hot spot
// drawn with save-under into the back buffer just before each flip. Screens
// choose its shape, hide it, and switch it into a relative mode in which the
// pointer is pinned and only its motion is reported.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/ObjectBase.h"
#include "platform/Display.h"
#include "platform/Threads.h"
#include "render/DXDirectDraw.h"

struct SCursorShape {
  CPtr<CDXDirectDrawSurface> picture;  // none: a shape whose picture is missing draws nothing
  int32_t frameWidth = 0;
  int32_t height = 0;
  int32_t frameCount = 1;
  int32_t frame = 0;
  int32_t hotX = 0, hotY = 0;
  int32_t bitsPerPixel = 0;
  // One word per picture pixel: all ones where the picture is 0 (transparent).
  std::vector<uint32_t> mask;
};

// Where the pointer is and how it is put back (the window's, or a test's).
class ICursorPointer {
 public:
  virtual ~ICursorPointer() = default;
  virtual bool GetPosition(int& x, int& y) = 0;
  virtual void SetPosition(int x, int y) = 0;
};

// Composes one cursor frame: work = (background AND mask) OR picture, for
// `width` x `height` pixels of 16 or 32 bits (others draw nothing). Pitches
// are in bytes; the mask has `maskPitch` words a row.
void ComposeCursorPixels(uint8_t* work, int32_t workPitch, const uint8_t* background, int32_t backgroundPitch,
                         const uint8_t* picture, int32_t picturePitch, const uint32_t* mask, int32_t maskPitch,
                         int32_t width, int32_t height, int32_t bitsPerPixel);

// The cursor's critical section. Where it and the render lock are both
// held it is taken first: taking it while holding the render lock (and not
// holding it already) could deadlock against the cursor thread, so that
// order ends the process with a message at once.
class CCursorSection {
 public:
  void lock();
  void unlock();
  bool HeldByThisThread() const { return m_Owner.load() == std::this_thread::get_id(); }

 private:
  std::recursive_mutex m_Mutex;
  std::atomic<std::thread::id> m_Owner{};
  int m_Depth = 0;  // written only by the owner
};

class CI3DCursor {
 public:
  static constexpr int kShapeCount = 25;
  static constexpr uint32_t kFrameMs = 125;
  // The thread redraws at most this often.
  static constexpr uint32_t kThreadStepMs = 41;
  // Shutdown waits this long for the thread before giving up on it.
  static constexpr uint32_t kStopWaitMs = 2000;
  struct SShapeName {
    const char* name;
    int32_t hotX, hotY;  // in a 48-pixel cursor
  };
  static const SShapeName kShapes[kShapeCount];

  CI3DCursor();
  ~CI3DCursor();
  CI3DCursor(const CI3DCursor&) = delete;
  CI3DCursor& operator=(const CI3DCursor&) = delete;

  // Init, the 25 shapes, then StartThread.
  void LoadShapes(CDXDirectDraw* directDraw, bool threaded, bool small, bool systemMemory);
  void Reload(bool threaded, bool small, bool systemMemory);
  // Mode 2 (threaded) needs a front buffer; without one the main thread
  // alone draws (mode 1).
  void Init(CDXDirectDraw* directDraw, int mode, bool small);
  // The picture name + ".mmp" from the texture archives; a missing or bad
  // picture is logged and its shape draws nothing.
  void LoadShape(const char* name, int32_t hotX, int32_t hotY, bool systemMemory);
  // A shape from a picture in memory (an 8-8-8-8 ".mmp").
  bool AddShape(const void* picture, size_t size, int32_t hotX, int32_t hotY, bool systemMemory);
  void AddShape(std::unique_ptr<SCursorShape> shape) { m_Shapes.push_back(std::move(shape)); }
  // Shape 0; in mode 2 also the cursor thread.
  void StartThread();
  // Stops the thread (waiting at most kStopWaitMs, then logging and leaving
  // it what it uses) and frees shapes and surfaces.
  void Shutdown();
  bool IsThreadRunning() const { return m_Thread != nullptr; }
  bool IsThreadLost() const { return m_ThreadLost; }
  // The previous index; -1 (and nothing done) before StartThread, after
  // Shutdown or for an index beyond the loaded shapes.
  int SetShape(int index);
  void SetVisible(bool visible);
  void SetRelativeMode(bool relative);
  void GetRelativeDelta(int& dx, int& dy) const;
  void ResetRelativeDelta();
  void Lock();
  void Unlock();
  // Into the back buffer before the flip.
  void Draw();
  void CopyUnder(bool fromFront);
  // Under the section: frame and position; true when the cursor changed.
  bool UpdatePosition();
  // The cursor thread's body: redraws on the front buffer until stopped.
  void ThreadLoop();
  // One step of the thread (section held): the redraw with save-under.
  void RedrawOnFront();

  // A mouse message's point (window pixels): where the pointer is while the
  // system pointer cannot be read (it has left the window, or the messages
  // come from a script), as a real pointer's last place would be.
  void PointerMoved(int x, int y) {
    std::lock_guard section(m_Section);
    if (m_Relative) return;
    m_PinnedX = x;
    m_PinnedY = y;
  }
  // Where the pointer points: the last drawn place while pinned, else the
  // pointer's newest place (the drawn place may be a frame behind).
  void GetPointedPosition(int& x, int& y) const {
    std::lock_guard section(m_Section);
    if (m_Relative) {
      x = m_LastX;
      y = m_LastY;
      return;
    }
    x = std::clamp(m_PinnedX, 0, std::max(0, int(m_ScreenRect.right)));
    y = std::clamp(m_PinnedY, 0, std::max(0, int(m_ScreenRect.bottom)));
  }
  // The last position under the section (the thread writes it).
  void GetLastPosition(int& x, int& y) const {
    std::lock_guard section(m_Section);
    x = m_LastX;
    y = m_LastY;
  }
  int GetCursorWidth() const { return m_CursorWidth; }
  const SCursorShape* GetShape() const { return m_pShape; }
  int GetShapeCount() const { return static_cast<int>(m_Shapes.size()); }

  int m_Mode = 0;
  int m_Visible = 0;
  int m_ShapeIndex = -1;
  plat::Rect m_LastRect{0, 0, 0, 0};
  plat::Rect m_NewRect{0, 0, 0, 0};
  plat::Rect m_SourceRect{0, 0, 0, 0};
  plat::Rect m_ScreenRect{0, 0, 0, 0};
  int m_LastX = 0, m_LastY = 0;
  int m_PinnedX = 0, m_PinnedY = 0;
  int m_DeltaX = 0, m_DeltaY = 0;  // under the section
  uint8_t m_Relative = 0;
  uint8_t m_Initialised = 0;
  uint32_t m_TimeBase = 0;
  // The clock and the pointer; tests put fakes here. Both are used by the
  // cursor thread too.
  std::function<uint32_t()> m_Clock;
  ICursorPointer* m_pPointer = nullptr;
  // Whether the renderer can draw; asked by the main thread's Draw, whose
  // answer the thread goes by. None: always.
  std::function<bool()> m_ReadyQuery;
  // Thread steps that redrew (a count for tests and the benchmark).
  std::atomic<uint32_t> m_ThreadRedraws{0};

 private:
  void Compose(SCursorShape& shape, const plat::Rect& destination, const plat::Rect& source);
  void DropSurfaces();

  mutable CCursorSection m_Section;
  std::unique_ptr<plat::Thread> m_Thread;
  std::atomic<bool> m_StopRequest{false};
  bool m_ThreadLost = false;  // a thread that did not stop still uses the shapes and surfaces
  plat::Event m_Stopped{false};
  bool m_KeptFront = false;      // this cursor asked the display to keep its front buffer
  bool m_RendererReady = false;  // under the section: what the last Draw found
  CPtr<CDXDirectDraw> m_pDirectDraw;
  SCursorShape* m_pShape = nullptr;
  CPtr<CDXDirectDrawSurface> m_pBackground;
  CPtr<CDXDirectDrawSurface> m_pWork;
  std::vector<std::unique_ptr<SCursorShape>> m_Shapes;
  int m_CursorWidth = 48, m_CursorHeight = 48;
  bool m_Small = false;
};

// The one cursor; made and destroyed explicitly so that tests take a fresh one.
extern CI3DCursor* g_Cursor;
CI3DCursor* MakeCursor();
void DestroyCursor();
