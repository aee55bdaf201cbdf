#pragma once
// A lock file that marks one running instance: held from Acquire until Release
// or the end of the process (the system drops it even after a crash), so a
// second process that tries the same file is refused.
#include <string_view>

namespace plat {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Opens (or creates) the file at the content path and takes its lock without
  // waiting. False when another holder has it or the file cannot be opened.
  bool Acquire(std::string_view path);
  void Release();
  bool IsHeld() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace plat
