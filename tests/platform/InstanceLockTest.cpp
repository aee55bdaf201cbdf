/*
 * Checks that a lock file has one holder at a time, and that a second start can ask the holder to
 * come to the front through a named pipe. The names are relative to the work path, which the
 * fixture points at a temporary folder and resets afterwards. Open creates the pipe, Send writes a
 * request into it, TakeRequest reports whether one arrived, and Close removes it. The pipe test is
 * one sequence, so its steps depend on what earlier ones left in the pipe.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FrontRequest.h"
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
  // Both objects live in one process, so the lock has to exclude a second object and not just a
  // second process.
  EXPECT_FALSE(second.Acquire("game.lock"));
  EXPECT_TRUE(second.HeldElsewhere());
  first.Release();
  // A refused Acquire leaves the object usable for another try.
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

// A second start asks the holder to come to the front; only the one request
// counts, and nothing but the holder's private pipe is written to.
TEST_F(InstanceLockTest, FrontRequestsReachOnlyTheHolderAndOnlyAsTheRequest) {
  EXPECT_FALSE(plat::FrontRequestChannel::Send("game.front")) << "no running game";
  {
    // A plain file already has the pipe's name; Open must replace it, which the S_ISFIFO check
    // below confirms.
    std::ofstream stale(temp_ / "game.front");
    stale << "left by a crash";
  }
  plat::FrontRequestChannel holder;
  ASSERT_TRUE(holder.Open("game.front")) << holder.GetError();
  struct stat info {};
  ASSERT_EQ(::stat((temp_ / "game.front").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "only its owner may open it";

  EXPECT_FALSE(holder.TakeRequest());
  EXPECT_TRUE(plat::FrontRequestChannel::Send("game.front"));
  EXPECT_TRUE(plat::FrontRequestChannel::Send("game.front"));
  EXPECT_TRUE(holder.TakeRequest()) << "two starts, one request";
  EXPECT_FALSE(holder.TakeRequest());

  // Other writers' bytes ask for nothing, and leave the next request whole.
  const int writer = ::open((temp_ / "game.front").c_str(), O_WRONLY | O_NONBLOCK);
  // Opening a pipe for writing with O_NONBLOCK fails unless a reader has it open, so this also
  // shows that the holder is still reading.
  ASSERT_GE(writer, 0);
  // The word "front" appears here doubled, followed by a blank, and after 300 other bytes, but
  // never as a line of its own. The last line stays open at "fro" until the newline is written
  // below.
  const std::string noise = "quit\nfrontfront\nfront \n" + std::string(300, 'x') + "front\nfro";
  ASSERT_EQ(::write(writer, noise.data(), noise.size()), static_cast<ssize_t>(noise.size()));
  EXPECT_FALSE(holder.TakeRequest());
  ASSERT_EQ(::write(writer, "\n", 1), 1);
  ::close(writer);
  EXPECT_FALSE(holder.TakeRequest()) << "a line cut by another writer is not the request";
  EXPECT_TRUE(plat::FrontRequestChannel::Send("game.front"));
  EXPECT_TRUE(holder.TakeRequest());

  // A strict umask still leaves the pipe writable by its owner.
  const mode_t umask = ::umask(0277);
  plat::FrontRequestChannel strict;
  // This umask would cut a creation mode of 0600 down to 0400. It applies to the whole process, so
  // it is restored before an assertion can leave the test.
  const bool opened = strict.Open("strict.front");
  ::umask(umask);
  ASSERT_TRUE(opened) << strict.GetError();
  ASSERT_EQ(::stat((temp_ / "strict.front").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(plat::FrontRequestChannel::Send("strict.front"));
  EXPECT_TRUE(strict.TakeRequest());

  holder.Close();
  EXPECT_FALSE(std::filesystem::exists(temp_ / "game.front")) << "the holder removes its pipe";
  EXPECT_FALSE(plat::FrontRequestChannel::Send("game.front"));

  // What is not the holder's private pipe is never written to.
  ASSERT_EQ(::mkfifo((temp_ / "open.front").c_str(), 0600), 0);
  // The umask can remove bits from the mkfifo mode, so chmod sets 0622 exactly.
  ASSERT_EQ(::chmod((temp_ / "open.front").c_str(), 0622), 0);
  // With a reader present, Send cannot fail merely because nobody is listening.
  const int reader = ::open((temp_ / "open.front").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(plat::FrontRequestChannel::Send("open.front")) << "a pipe others may write to";
  char byte;
  // Zero or an error both mean that no byte arrived.
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
  {
    std::ofstream file(temp_ / "file.front");
    file << "keep";
  }
  EXPECT_FALSE(plat::FrontRequestChannel::Send("file.front")) << "a plain file";
  std::ifstream file(temp_ / "file.front");
  std::string kept;
  file >> kept;
  EXPECT_EQ(kept, "keep");
}

}  // namespace
