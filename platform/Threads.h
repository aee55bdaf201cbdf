#pragma once
// Worker threads, locks and events.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace plat {

// What the game asks of the scheduler. A hint only: it is applied where the
// system allows (a lower nice value) and otherwise just remembered.
enum class ThreadPriority { kNormal, kHigh, kTimeCritical };

class Thread {
 public:
  Thread() = default;
  // Waits for a thread that is still running.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when this object already runs a thread or none can be started.
  // `name` (at most 15 characters are kept) shows in debuggers.
  bool Start(std::function<void()> body, ThreadPriority priority = ThreadPriority::kNormal, const char* name = nullptr);
  void Join();
  bool IsStarted() const { return thread_.joinable(); }
  ThreadPriority GetPriority() const { return priority_; }

  // The hint the calling thread was started with (kNormal for threads not
  // started here).
  static ThreadPriority GetCurrentPriority();

 private:
  std::thread thread_;
  ThreadPriority priority_ = ThreadPriority::kNormal;
};

using Mutex = std::mutex;
// The game's critical sections: the owner may enter again.
using RecursiveMutex = std::recursive_mutex;

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// A signal threads wait for. A manual-reset event stays set until Reset and
// releases every waiter; an auto-reset event releases one waiter and clears.
class Event {
 public:
  explicit Event(bool manualReset, bool initiallySet = false);
  void Set();
  void Reset();
  // True when signalled, false when the time ran out.
  bool Wait(uint32_t timeoutMs = kWaitForever);

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool manualReset_;
  bool set_;
};

}  // namespace plat
