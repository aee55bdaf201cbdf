#pragma once
// How a second start of the game asks the running one to bring its window to
// the front: a named pipe beside the instance lock, made by the lock's holder
// for its owner only. The holder reads it without waiting and acts on nothing
// but the one fixed request; anything else written there is dropped.
#include <string>
#include <string_view>

namespace plat {

class FrontRequestChannel {
 public:
  FrontRequestChannel() = default;
  ~FrontRequestChannel();
  FrontRequestChannel(const FrontRequestChannel&) = delete;
  FrontRequestChannel& operator=(const FrontRequestChannel&) = delete;

  // For the holder of the instance lock only: replaces whatever is at the
  // content path (a pipe left by a crashed run) with a fresh pipe that only
  // this user may open. False (GetError says why) when the file system gives
  // no pipe there; the game then runs without one.
  bool Open(std::string_view path);
  // Removes the pipe; call it before the instance lock is released, so that it
  // never removes the pipe of the next holder.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // Whether the request arrived since the last call (several count as one).
  bool TakeRequest();
  const std::string& GetError() const { return error_; }

  // For a second start: writes the request into the pipe at the content path.
  // False when there is none, nobody reads it, or it is not a pipe of this
  // user that only this user may open (then nothing is written).
  static bool Send(std::string_view path);

 private:
  int fd_ = -1;
  std::string path_;
  std::string line_;
  bool overlong_ = false;
  std::string error_;
};

}  // namespace plat
