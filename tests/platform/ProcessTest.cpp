/*
 * Runs process-level setup in forked children, since closing standard streams or raising a signal
 * would disturb the test runner; each child reports through its exit code.
 */
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "platform/Files.h"
#include "platform/InstanceLock.h"
#include "platform/TempFolder.h"

namespace {

TEST(ProcessTest, ClosedStandardStreamsAreReopenedBeforeAnyFile) {
  plat::TempFolder temp;
  const std::string lockPath = temp / "game.lock";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(1);
    ::close(2);
    // An open takes the lowest free descriptor, so without this step the lock file could become
    // descriptor 1 and receive the printed line. The parent checks that it stays empty.
    plat::ReopenClosedStandardStreams();
    plat::InstanceLock lock;
    if (!lock.Acquire(lockPath)) _exit(3);
    std::printf("a console line\n");
    // _exit does not flush stdio buffers, so the line must be pushed out here.
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(plat::GetFileSize(lockPath), 0);
}

TEST(ProcessTest, AHangupIsHandledAsATerminationRequest) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Static, so that the captureless handler can reach it.
    static volatile std::sig_atomic_t terminated = 0;
    std::signal(SIGTERM, [](int) { terminated = 1; });
    plat::TreatHangupAsTerminate();
    ::raise(SIGHUP);
    _exit(terminated ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the hang-up killed the process";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
