#include "shell/UnattendedScript.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Crt.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "platform/Time.h"

namespace {

// A sleep holds the steps after it for its milliseconds of the clock, however
// many ticks run meanwhile; then they run in the same tick. The "seed" step
// after it shows when it ran: the C library's generator starts again.
TEST(UnattendedScriptTest, ASleepHoldsTheLaterStepsForItsTime) {
  plat::TempFolder folder("script");
  const std::string text = "1 sleep 150\n1 seed 7\n";
  ASSERT_TRUE(plat::WriteWholeFile(folder / "sleep.txt", text.data(), text.size()));
  CUnattendedScript script;
  CString error;
  ASSERT_TRUE(script.Load(folder / "sleep.txt", error)) << error;

  plat::CrtSrand(7);
  const int seeded = plat::CrtRand();
  plat::CrtSrand(1);
  const int fromOne = plat::CrtRand();
  ASSERT_NE(fromOne, seeded);
  plat::CrtSrand(1);
  const uint32_t start = plat::GetTickMs();
  uint32_t tick = 1;
  script.RunDue(tick);
  while (plat::GetTickMs() - start < 50) script.RunDue(++tick);
  EXPECT_GT(tick, 2u) << "the ticks went on";
  EXPECT_EQ(plat::CrtRand(), fromOne) << "the seed step waits";
  plat::CrtSrand(1);

  while (plat::GetTickMs() - start < 1000 && plat::CrtRand() != seeded) {
    plat::CrtSrand(1);
    script.RunDue(++tick);
  }
  EXPECT_GE(plat::GetTickMs() - start, 150u);
  EXPECT_LT(plat::GetTickMs() - start, 1000u) << "the seed step ran after the sleep";
}

}  // namespace
