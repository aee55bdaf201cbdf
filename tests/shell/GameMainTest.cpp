/*
 * Runs the game's entry point once with a tick limit on the command line and checks that it leaves
 * no window, tick limit or queued message behind.
 */
#include "shell/GameMain.h"

#include <gtest/gtest.h>

#include "platform/Events.h"
#include "shell/GameWindow.h"
#include "shell/MainLoop.h"

namespace {

TEST(GameMain, RunsAThousandTicksHeadlessAndEndsWithZero) {
  char program[] = "tessaryn";
  char ticks[] = "-ticks_1000";
  char* argv[] = {program, ticks, nullptr};
  EXPECT_EQ(GameMain(2, argv), 0);
  EXPECT_EQ(GetMainLoopTicks(), 1000u);
  EXPECT_EQ(g_hWnd, nullptr) << "the window is closed again";
  EXPECT_EQ(g_TickLimit, 0u);
  EXPECT_EQ(plat::MessageQueue().Size(), 0u);
}

}  // namespace
