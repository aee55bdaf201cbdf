// The cursor's section and the render lock: the section comes first; taking
// it inside the render lock ends the process rather than risk a deadlock
// against the cursor thread, while re-entering a section already held is fine.
#include <gtest/gtest.h>

#include <mutex>

#include "interface/I3DCursor.h"
#include "render/RenderLock.h"

namespace {

TEST(CursorSectionDeathTest, TakingTheSectionInsideTheRenderLockAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CCursorSection section;
  {
    std::lock_guard first(section);
    std::lock_guard render(g_RenderLock);
    EXPECT_TRUE(CRenderLock::HeldByThisThread());
    std::lock_guard again(section);  // held already: no wait, no fault
  }
  EXPECT_FALSE(CRenderLock::HeldByThisThread());
  EXPECT_FALSE(section.HeldByThisThread());
  EXPECT_DEATH(
      {
        std::lock_guard render(g_RenderLock);
        std::lock_guard reversed(section);
      },
      "Lock order");

  CI3DCursor cursor;
  cursor.Init(nullptr, 1, true);
  EXPECT_DEATH(
      {
        std::lock_guard render(g_RenderLock);
        cursor.SetVisible(false);
      },
      "Lock order");
}

}  // namespace
