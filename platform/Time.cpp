/*
 * Gives a millisecond tick, from the steady clock or a replacement source, and a sleep that merely
 * yields when asked for 0.
 */
#include "platform/Time.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace plat {
namespace {

std::atomic<TickSource> g_tickSource{nullptr};

}  // namespace

uint32_t GetTickMs() {
  // The source is read once, so a concurrent SetTickSource(nullptr) cannot turn the tested pointer
  // null before the call.
  if (TickSource source = g_tickSource.load(std::memory_order_acquire)) return source();
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void SleepMs(uint32_t milliseconds) {
  if (milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SetTickSource(TickSource source) { g_tickSource.store(source, std::memory_order_release); }

}  // namespace plat
