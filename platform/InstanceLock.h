#pragma once
// A lock file that marks one running instance: held from Acquire until Release
// or the end of the process (the system drops it even after a crash), so a
// second process that tries the same file is refused.
#include <string>
#include <string_view>

namespace plat {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Opens (or creates) the file at the content path and takes its lock without
  // waiting. False when another holder has it (HeldElsewhere) or the file
  // cannot be opened or locked (GetError says which file and why).
  bool Acquire(std::string_view path);
  void Release();
  bool IsHeld() const { return fd_ >= 0; }
  // After a failed Acquire: whether another holder has the lock.
  bool HeldElsewhere() const { return heldElsewhere_; }
  // After a failed Acquire: "path: reason".
  const std::string& GetError() const { return error_; }

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;
  std::string error_;
};

}  // namespace plat
