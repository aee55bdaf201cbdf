/*
 * Runs a function on a worker thread under a name and a priority hint, and lets threads wait for a
 * flag guarded by a mutex. Start hands the body to a new thread, which sets its own name and nice
 * value before calling it; Join or the destructor waits for its end. An Event wakes its waiters
 * through a condition variable.
 */
#include "platform/Threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace plat {
namespace {

thread_local ThreadPriority t_priority = ThreadPriority::kNormal;

void ApplyPriority(ThreadPriority priority) {
  t_priority = priority;
  int nice = priority == ThreadPriority::kTimeCritical ? -10 : priority == ThreadPriority::kHigh ? -5 : 0;
  if (nice != 0) {
    // Per-thread nice value on Linux; refused without the right, which is fine.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
  }
}

}  // namespace

Thread::~Thread() { Join(); }

bool Thread::Start(std::function<void()> body, ThreadPriority priority, const char* name) {
  if (thread_.joinable() || !body) return false;
  // Linux refuses a thread name longer than 15 characters outright, so it is cut beforehand.
  std::string threadName = name ? std::string(name).substr(0, 15) : std::string();
  priority_ = priority;
  try {
    thread_ = std::thread([body = std::move(body), priority, threadName] {
      if (!threadName.empty()) pthread_setname_np(pthread_self(), threadName.c_str());
      ApplyPriority(priority);
      body();
    });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void Thread::Join() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();  // a thread cannot wait for itself
  else
    thread_.join();
}

ThreadPriority Thread::GetCurrentPriority() { return t_priority; }

Event::Event(bool manualReset, bool initiallySet) : manualReset_(manualReset), set_(initiallySet) {}

void Event::Set() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = true;
  }
  // One wakeup is enough for an auto-reset event: the first waiter through clears the flag again.
  if (manualReset_)
    changed_.notify_all();
  else
    changed_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  set_ = false;
}

bool Event::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  // The flag is tested before sleeping and after each wakeup, so an earlier Set is not lost and a
  // timeout of 0 just polls.
  auto isSet = [this] { return set_; };
  if (timeoutMs == kWaitForever)
    changed_.wait(guard, isSet);
  else if (!changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), isSet))
    return false;
  if (!manualReset_) set_ = false;
  return true;
}

}  // namespace plat
