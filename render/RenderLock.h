#pragma once
// g_RenderLock: the process's one render lock (recursive), the same mutex the
// platform takes around its own front-buffer work. It serialises every surface
// lock-to-unlock, blit, clear, scene and draw between the main thread and the
// cursor thread. It is a stateless handle, so it works from any static
// initialiser; std::lock_guard and std::unique_lock take it.
#include "platform/Display.h"

class CRenderLock {
 public:
  void lock() {
    plat::RenderLock().lock();
    ++s_Depth;
  }
  void unlock() {
    --s_Depth;
    plat::RenderLock().unlock();
  }
  bool try_lock() {
    if (!plat::RenderLock().try_lock()) return false;
    ++s_Depth;
    return true;
  }
  // Whether the calling thread holds the lock through this handle: the lock
  // order checks (the cursor's section before the render lock, no message
  // pump inside it) ask it.
  static bool HeldByThisThread() { return s_Depth > 0; }

 private:
  static inline thread_local int s_Depth = 0;
};

inline constinit CRenderLock g_RenderLock;
