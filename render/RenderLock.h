#pragma once
// g_RenderLock: the process's one render lock (recursive), the same mutex the
// platform takes around its own front-buffer work. It serialises every surface
// lock-to-unlock, blit, clear, scene and draw between the main thread and the
// cursor thread. It is a stateless handle, so it works from any static
// initialiser; std::lock_guard and std::unique_lock take it.
#include "platform/Display.h"

class CRenderLock {
 public:
  void lock() { plat::RenderLock().lock(); }
  void unlock() { plat::RenderLock().unlock(); }
  bool try_lock() { return plat::RenderLock().try_lock(); }
};

inline constinit CRenderLock g_RenderLock;
