#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/Paths.h"
#include "platform/TempFolder.h"

namespace {

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override { plat::SetWorkPath(temp_.GetPath()); }
  void TearDown() override { plat::SetWorkPath(""); }
  plat::TempFolder temp_;
};

TEST_F(InstanceLockTest, OnlyAnotherHolderMeansAlreadyRunning) {
  plat::InstanceLock first, second;
  ASSERT_TRUE(first.Acquire("game.lock"));
  EXPECT_FALSE(second.Acquire("game.lock"));
  EXPECT_TRUE(second.HeldElsewhere());
  first.Release();
  EXPECT_TRUE(second.Acquire("game.lock"));

  // Other failures name the file and the reason.
  std::filesystem::create_directories(temp_ / "folder.lock");
  struct Case {
    const char* path;
    const char* reason;
  } cases[] = {
      {"folder.lock", "Is a directory"},
      {"missing\\game.lock", "No such file or directory"},
  };
  for (const Case& c : cases) {
    plat::InstanceLock lock;
    EXPECT_FALSE(lock.Acquire(c.path)) << c.path;
    EXPECT_FALSE(lock.HeldElsewhere()) << c.path;
    EXPECT_NE(lock.GetError().find(c.reason), std::string::npos) << lock.GetError();
    EXPECT_NE(lock.GetError().find(plat::ResolvePath(c.path)), std::string::npos) << lock.GetError();
  }
}

}  // namespace
