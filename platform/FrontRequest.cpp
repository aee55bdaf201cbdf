#include "platform/FrontRequest.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Paths.h"

namespace plat {

namespace {

constexpr char kRequest[] = "front\n";
// Longer lines cannot be the request; they are dropped without being kept.
constexpr std::size_t kMaxLine = 16;
// Reads per call, so that a writer that never stops cannot hold the game.
constexpr int kMaxReads = 16;

// A pipe of this user that nobody else may open: anything else at the path
// was not made by a holder of the lock.
bool IsPrivatePipe(int fd) {
  struct stat info;
  return ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

FrontRequestChannel::~FrontRequestChannel() { Close(); }

bool FrontRequestChannel::Open(std::string_view path) {
  Close();
  error_.clear();
  const std::string resolved = ResolvePath(path);
  if (::unlink(resolved.c_str()) != 0 && errno != ENOENT) {
    error_ = resolved + ": " + std::strerror(errno);
    return false;
  }
  ForgetPath(resolved);
  if (::mkfifo(resolved.c_str(), 0600) != 0) {
    error_ = resolved + ": " + std::strerror(errno);
    return false;
  }
  ForgetPath(resolved);
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  // Read and write for the owner whatever the umask took away: a second
  // start of the same user must be able to write.
  if (fd >= 0) ::fchmod(fd, 0600);
  if (fd < 0 || !IsPrivatePipe(fd)) {
    error_ = resolved + ": " + (fd < 0 ? std::strerror(errno) : "not a private pipe");
    if (fd >= 0) ::close(fd);
    return false;
  }
  fd_ = fd;
  path_ = resolved;
  line_.clear();
  overlong_ = false;
  return true;
}

void FrontRequestChannel::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(path_.c_str());
  ForgetPath(path_);
}

bool FrontRequestChannel::TakeRequest() {
  if (fd_ < 0) return false;
  bool requested = false;
  char buffer[64];
  for (int reads = 0; reads < kMaxReads; ++reads) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // nothing waiting, or no writer
    for (ssize_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        if (!overlong_ && line_ + '\n' == kRequest) requested = true;
        line_.clear();
        overlong_ = false;
      } else if (line_.size() < kMaxLine) {
        line_ += c;
      } else {
        overlong_ = true;
      }
    }
  }
  return requested;
}

bool FrontRequestChannel::Send(std::string_view path) {
  const std::string resolved = ResolvePath(path);
  // Without a reader the open fails (ENXIO) instead of waiting.
  const int fd = ::open(resolved.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  if (!IsPrivatePipe(fd)) {
    ::close(fd);
    return false;
  }
  // The reader may end between the open and the write: the broken pipe must
  // fail the write, not end this process.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  ssize_t written;
  do written = ::write(fd, kRequest, sizeof kRequest - 1);
  while (written < 0 && errno == EINTR);
  if (written < 0 && errno == EPIPE && !sigismember(&previous, SIGPIPE)) {
    const timespec none{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::close(fd);
  return written == static_cast<ssize_t>(sizeof kRequest - 1);
}

}  // namespace plat
