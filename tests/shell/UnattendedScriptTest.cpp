#include "shell/UnattendedScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Crt.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"

namespace {

// A sleep holds the steps after it for its milliseconds of the script's
// clock, however many ticks run meanwhile; then they run in the same tick.
// The "seed" step after it shows when it ran: the C library's generator
// starts again. The clock is the test's, so no pause of the process counts.
uint32_t g_ScriptNow = 0;
std::vector<uint32_t> g_Pauses;

TEST(UnattendedScriptTest, ASleepHoldsTheLaterStepsForItsTime) {
  plat::TempFolder folder("script");
  const std::string text = "1 sleep 150\n1 seed 7\n";
  ASSERT_TRUE(plat::WriteWholeFile(folder / "sleep.txt", text.data(), text.size()));
  CUnattendedScript script;
  g_ScriptNow = 5000;
  g_Pauses.clear();
  script.m_Clock = [] { return g_ScriptNow; };
  script.m_Pause = [](uint32_t ms) { g_Pauses.push_back(ms); };
  CString error;
  ASSERT_TRUE(script.Load(folder / "sleep.txt", error)) << error;

  plat::CrtSrand(7);
  const int seeded = plat::CrtRand();
  plat::CrtSrand(1);
  const int fromOne = plat::CrtRand();
  ASSERT_NE(fromOne, seeded);
  auto seedRan = [&] {
    const bool ran = plat::CrtRand() == seeded;
    plat::CrtSrand(1);
    return ran;
  };
  plat::CrtSrand(1);
  uint32_t tick = 1;
  // However many ticks pass while the clock stands, the seed step waits.
  for (; tick <= 50; ++tick) {
    script.RunDue(tick);
    ASSERT_FALSE(seedRan()) << "tick " << tick;
  }
  g_ScriptNow += 149;
  script.RunDue(tick++);
  EXPECT_FALSE(seedRan()) << "a millisecond short";
  EXPECT_EQ(g_Pauses.back(), 1u) << "the last pause is no longer than what is left";
  g_ScriptNow += 1;
  script.RunDue(tick++);
  EXPECT_TRUE(seedRan()) << "the seed step ran in the tick the sleep ended";
  for (uint32_t pause : g_Pauses) EXPECT_LE(pause, 10u);
}

}  // namespace
