// The log channels serve the whole process, its exit included: an object
// destroyed at exit (a world still holding a player, a fixture) may still log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

#include "foundation/LogChannels.h"

namespace {

struct SLogsAtExit {
  ~SLogsAtExit() { LogChannel(kLogConsole) << "logged at exit" << std::endl; }
};

TEST(LogChannelsDeathTest, AnObjectDestroyedAtExitStillLogs) {
  // A fresh process, so that the channels are first used below: after the
  // object, whose destructor therefore runs after theirs would.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static SLogsAtExit logs;
        LogChannel(kLogConsole) << "first use" << std::endl;
        std::exit(0);
      },
      testing::ExitedWithCode(0), "first use\n(.|\n)*logged at exit");
}

}  // namespace
