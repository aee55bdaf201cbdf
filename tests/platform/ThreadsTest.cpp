/*
 * Exercises the tick clock, threads, the recursive lock and events using real threads and short
 * sleeps. Workers report through atomics, which the tests read after joining them. Lower time
 * limits allow one millisecond of slack, and upper ones are generous because a busy machine may
 * wake a sleeper late.
 */
#include "platform/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/Time.h"

TEST(TimeTest, TickFollowsSleepAndCanBeReplaced) {
  uint32_t start = plat::GetTickMs();
  plat::SleepMs(30);
  uint32_t elapsed = plat::GetTickMs() - start;
  EXPECT_GE(elapsed, 29u);
  EXPECT_LT(elapsed, 5000u);

  // Static storage lets the lambda below read it without a capture.
  static uint32_t fake;
  fake = 0xFFFFFFF0u;
  plat::SetTickSource([] { return fake; });
  uint32_t before = plat::GetTickMs();
  // 0xFFFFFFF0 + 0x20 wraps to 0x10, yet the unsigned difference is still 0x20, so elapsed times
  // survive the wrap.
  fake += 0x20;  // wraps
  EXPECT_EQ(plat::GetTickMs() - before, 0x20u);
  // Puts the real clock back; otherwise later tests in this process would see time stand still.
  plat::SetTickSource(nullptr);
  EXPECT_NE(plat::GetTickMs(), fake);
}

TEST(ThreadsTest, RunWithTheirPriorityHint) {
  plat::Thread thread;
  EXPECT_FALSE(thread.IsStarted());
  EXPECT_FALSE(thread.Start(nullptr));
  std::atomic<int> seen{-1};
  ASSERT_TRUE(thread.Start([&] { seen = static_cast<int>(plat::Thread::GetCurrentPriority()); },
                           plat::ThreadPriority::kTimeCritical, "sound stream thread"));
  // Refused even if the first function has already returned, since the thread counts as started
  // until Join.
  EXPECT_FALSE(thread.Start([] {}));  // already running one
  EXPECT_EQ(thread.GetPriority(), plat::ThreadPriority::kTimeCritical);
  thread.Join();
  EXPECT_FALSE(thread.IsStarted());
  EXPECT_EQ(seen, static_cast<int>(plat::ThreadPriority::kTimeCritical));
  EXPECT_EQ(plat::Thread::GetCurrentPriority(), plat::ThreadPriority::kNormal);
  // The object can start again once joined; the destructor waits for it.
  std::atomic<bool> ran{false};
  {
    plat::Thread again;
    ASSERT_TRUE(again.Start([&] {
      plat::SleepMs(20);
      ran = true;
    }));
  }
  EXPECT_TRUE(ran);
}

TEST(ThreadsTest, RecursiveMutexLetsTheOwnerEnterAgain) {
  plat::RecursiveMutex lock;
  std::lock_guard<plat::RecursiveMutex> outer(lock);
  std::lock_guard<plat::RecursiveMutex> inner(lock);
  std::atomic<bool> other{true};
  plat::Thread thread;
  // Starts as true, so a worker that never ran would fail the test too.
  thread.Start([&] { other = lock.try_lock(); });
  thread.Join();
  EXPECT_FALSE(other);
}

TEST(EventsTest, ManualResetReleasesAllUntilReset) {
  plat::Event event(true);
  EXPECT_FALSE(event.Wait(0));
  std::atomic<int> released{0};
  std::vector<std::unique_ptr<plat::Thread>> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.push_back(std::make_unique<plat::Thread>());
    waiters.back()->Start([&] {
      if (event.Wait(5000)) ++released;
    });
  }
  // Some waiters may not have reached Wait yet; the event stays set, so latecomers pass as well.
  event.Set();
  for (auto& w : waiters) w->Join();
  EXPECT_EQ(released, 3);
  EXPECT_TRUE(event.Wait(0));  // still set
  event.Reset();
  EXPECT_FALSE(event.Wait(10));
}

TEST(EventsTest, AutoResetReleasesOneWaiterPerSet) {
  plat::Event event(false, true);
  EXPECT_TRUE(event.Wait(0));
  EXPECT_FALSE(event.Wait(0));  // cleared by the first wait

  std::atomic<int> released{0};
  plat::Thread a, b;
  auto waiter = [&] {
    if (event.Wait(300)) ++released;
  };
  a.Start(waiter);
  b.Start(waiter);
  // If neither thread is waiting yet, the signal stays pending for the first to arrive. The other
  // runs out its 300 ms.
  event.Set();
  a.Join();
  b.Join();
  EXPECT_EQ(released, 1);  // the other one timed out

  uint32_t start = plat::GetTickMs();
  EXPECT_FALSE(event.Wait(50));
  EXPECT_GE(plat::GetTickMs() - start, 49u);
}
