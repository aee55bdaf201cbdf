/*
 * Reads, writes, renames and lists files through POSIX calls, on paths that ResolvePath has turned
 * into real ones. Opening an existing file to read goes through one checked routine that accepts
 * only regular files up to a size limit; File, the whole-file readers and MappedFile all build on
 * it. A whole-file write fills a temporary beside the target, syncs it and renames it over the
 * target, so a reader finds either the old or the new content. Calls that make, remove or rename
 * something hand the path to ForgetPath once the system call is done. Failure text is kept per
 * thread, and countdown hooks let tests fail or end the process at a chosen change.
 */
#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/Paths.h"

namespace plat {
namespace {

// The size test keeps a lone "/" whole, so the root never becomes an empty path.
std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The written last component of a content path ("saves\Slot1\" -> "Slot1").
std::string_view LastComponent(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The result keeps its final slash, so a name can be appended directly: "/a/b/" gives "/a/", "b"
// gives "./" and "/" gives "/" again.
std::string ParentOf(const std::string& resolved) {
  std::string path = StripTrailingSlash(resolved);
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "./";
  return path.substr(0, slash + 1);
}

// Follows symbolic links, so a link whose target is missing counts as missing.
bool StatPath(const std::string& resolved, struct stat& st) { return stat(resolved.c_str(), &st) == 0; }

// Loops because read may return less than asked. A result below count means the end of the file or
// an error, and the caller cannot tell which from the count.
size_t ReadAll(int fd, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = read(fd, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Like ReadAll, but pread leaves the descriptor's own offset alone, so File can keep its position
// in pos_.
size_t ReadAllAt(int fd, void* buffer, size_t count, int64_t offset) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = pread(fd, static_cast<char*>(buffer) + done, count - done, offset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Also the limit from which ReadBuffered skips the buffer.
constexpr size_t kReadBufferSize = 64 * 1024;

// Loops over partial writes; any result below count means the write failed.
size_t WriteAll(int fd, const void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

// Success does not clear this text, so it is meaningful only right after a call that reported a
// failure through FileFailure.
thread_local std::string t_FileError;

// Gives false in every case, so a caller can record the reason and fail in one expression.
bool FileFailure(const std::string& path, const std::string& reason) {
  t_FileError = path + ": " + reason;
  return false;
}

bool FileFailure(const std::string& path, int error) { return FileFailure(path, std::strerror(error)); }

// Changes left until a hook fires; 0 means the hook is off.
std::atomic<int> g_FailCountdown{0};
std::atomic<int> g_EndCountdown{0};
std::atomic<int> g_EndCode{0};
std::atomic<bool> g_RefuseExchange{false};

// Counts one change down; true when it was the n-th.
bool CountDown(std::atomic<int>& countdown) {
  // A failed exchange reloads left, so two threads never take the same count. From 2, the first
  // call stores 1 and gives false, the second stores 0 and gives true, and later calls find 0 and
  // give false.
  int left = countdown.load();
  while (left > 0 && !countdown.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}

// True when the test hook fails this change; the other hook ends the process
// before it, as a kill would.
bool HookFails(const std::string& path) {
  // _Exit runs no destructors or exit handlers and flushes no stdio buffers, which is what makes
  // it resemble a kill.
  if (CountDown(g_EndCountdown)) std::_Exit(g_EndCode.load());
  if (!CountDown(g_FailCountdown)) return false;
  FileFailure(path, "failed by the test hook");
  return true;
}

// OpenForReading on a resolved path; st holds what fstat told.
int OpenResolvedForReading(const std::string& resolved, uint64_t maxBytes, bool writable, struct stat& st) {
  // Not blocking: a pipe in the file's place must not hang the open.
  int fd;
  do fd = open(resolved.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    FileFailure(resolved, errno);
    return -1;
  }
  int error = 0;
  // The checks use the open descriptor, not the path, so they hold for the very file that will be
  // read even if the name is replaced meanwhile.
  if (fstat(fd, &st) != 0) {
    error = errno;
    FileFailure(resolved, error);
  } else if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    FileFailure(resolved, S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    error = EFBIG;
    FileFailure(resolved, "larger than " + std::to_string(maxBytes) + " bytes");
  } else {
    // Reads block again, as every reader expects of a regular file.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      error = errno;
      FileFailure(resolved, error);
    }
  }
  if (error == 0) return fd;
  close(fd);
  errno = error;  // for callers that report the system error
  return -1;
}

// Serves both vectors and strings. The output is emptied first, so a failed open leaves it empty,
// while a file that shrank leaves its partial bytes there and still gives false.
template <typename Buffer>
bool ReadWhole(std::string_view path, Buffer& out, size_t maxBytes) {
  out.clear();
  const std::string resolved = ResolvePath(path);
  struct stat st;
  const int fd = OpenResolvedForReading(resolved, maxBytes, false, st);
  if (fd < 0) return false;
  // The cast loses nothing: the size has passed the check against maxBytes, itself a size_t.
  const size_t size = static_cast<size_t>(st.st_size);
  out.resize(size);
  const size_t got = ReadAll(fd, out.data(), size);
  // A file that shrank meanwhile gives what was there; one that grew gives
  // the size it had when opened.
  out.resize(got);
  const bool ok = got == size || FileFailure(resolved, "changed while it was read");
  close(fd);
  return ok;
}

// Temporary files of whole-file writes: "<name>.new-<pid>-<n>".
constexpr std::string_view kTempMark = ".new-";

// The process id keeps running processes apart and the counter keeps calls within one apart, as in
// "a.dat.new-812-3". The name stays in the target's folder because rename cannot cross file
// systems.
std::string TempNameFor(const std::string& target) {
  static std::atomic<uint32_t> counter{0};
  return target + std::string(kTempMark) + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Removes temporary files in the folder whose writing process is gone.
void RemoveStaleTemps(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  // Names are collected first and removed after closedir, so the folder does not change while it
  // is being scanned.
  std::vector<std::string> stale;
  while (dirent* entry = readdir(dir)) {
    std::string_view name(entry->d_name);
    const size_t mark = name.rfind(kTempMark);
    if (mark == std::string_view::npos || mark == 0) continue;
    std::string_view rest = name.substr(mark + kTempMark.size());
    const size_t dash = rest.find('-');
    // Both numbers must be present: "812-3" goes on, while "-3", "812" and "812-" are passed over.
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) continue;
    std::string_view pid = rest.substr(0, dash), n = rest.substr(dash + 1);
    auto digits = [](std::string_view s) {
      // Ten digits are enough for any 32-bit counter, whose largest value is 4294967295.
      return s.size() <= 10 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(pid) || !digits(n)) continue;
    const long id = std::strtol(std::string(pid).c_str(), nullptr, 10);
    // Signal 0 sends nothing and only asks whether the process exists. An error other than ESRCH,
    // such as EPERM for another user's process, means it is alive, so its file stays; this
    // process's own temporaries stay for the same reason. Numbers that cannot be a process id
    // count as gone and never reach kill.
    if (id <= 0 || id > INT32_MAX || (kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH)) {
      struct stat st;
      const std::string path = folder + std::string(name);
      // lstat looks at the entry itself, so a symbolic link with such a name is left alone.
      if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) stale.push_back(path);
    }
  }
  closedir(dir);
  for (const std::string& path : stale) {
    unlink(path.c_str());
    ForgetPath(path);
  }
}

// The file a write to `path` replaces: the path itself, or the file at the
// end of its chain of symbolic links.
bool FollowLinks(std::string& path) {
  // The hop limit ends circular chains such as a -> b -> a, which then fail with ELOOP.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    // A missing name is a success: the write will create it, also at the end of a dangling link.
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT || FileFailure(path, errno);
    if (!S_ISLNK(st.st_mode)) return true;
    // One byte more than the reported length, so a link that grew since lstat fills the buffer and
    // is rejected below instead of being cut short. A reported length of 0 gets 256 bytes.
    std::vector<char> link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) return FileFailure(path, "cannot read the link");
    const std::string to(link.data(), static_cast<size_t>(n));
    // A relative link counts from the folder that holds it: "/g/cfg" pointing to "../x" becomes
    // "/g/../x".
    path = to.starts_with('/') ? to : ParentOf(path) + to;
  }
  return FileFailure(path, std::strerror(ELOOP));
}

// Syncing a file does not cover its folder entry, so a rename needs this to survive a power loss.
// It is best effort: a failure is not reported.
void SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Matches without recursion by remembering only the latest star. '*' takes any run of bytes, '?'
// exactly one, and other bytes are compared after FoldAscii.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || FoldAscii(pattern[p]) == FoldAscii(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more byte and matching resumes behind it. With
      // "*.sav" on "a.b.sav" the first dot matches but 'b' is not 's', so the star grows until it
      // covers "a.b".
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Gives an open but empty MappedFile a non-null address, since mmap refuses a length of 0.
uint8_t g_emptyFile[1];

}  // namespace

// ---- File ----

File::~File() { Close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

// The moved-from object is left with fd_ -1, so its destructor closes nothing. The buffer moves
// together with its start and length, which describe its content.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    buf_ = std::move(other.buf_);
    bufStart_ = other.bufStart_;
    bufLen_ = std::exchange(other.bufLen_, 0);
    pos_ = other.pos_;
    size_ = std::exchange(other.size_, -1);
  }
  return *this;
}

// Any file held before is closed even if the new open fails. maxBytes limits only kRead and
// kReadWrite, and only kRead gets a buffer and a remembered size.
bool File::Open(std::string_view path, OpenMode mode, uint64_t maxBytes) {
  Close();
  int flags = O_CLOEXEC;
  bool creates = true;
  switch (mode) {
    case OpenMode::kRead:
    case OpenMode::kReadWrite: creates = false; break;
    case OpenMode::kCreate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case OpenMode::kOpenAlways: flags |= O_RDWR | O_CREAT; break;
    case OpenMode::kAppend: flags |= O_WRONLY | O_CREAT | O_APPEND; break;
  }
  std::string resolved = ResolvePath(path);
  struct stat st;
  int fd;
  if (!creates) {
    fd = OpenResolvedForReading(resolved, maxBytes, mode == OpenMode::kReadWrite, st);
    if (fd < 0) return false;
  } else {
    do fd = open(resolved.c_str(), flags, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      close(fd);
      return false;
    }
    ForgetPath(resolved);
  }
  fd_ = fd;
  if (mode == OpenMode::kRead) {
    buf_ = std::make_unique<uint8_t[]>(kReadBufferSize);
    size_ = st.st_size;
  }
  return true;
}

// Resets every field to its closed value, so a second call does nothing.
void File::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  buf_.reset();
  bufStart_ = pos_ = 0;
  bufLen_ = 0;
  size_ = -1;
}

// Buffered files read at pos_, the others at the descriptor's own offset.
size_t File::Read(void* buffer, size_t count) {
  if (fd_ < 0) return 0;
  return buf_ ? ReadBuffered(buffer, count) : ReadAll(fd_, buffer, count);
}

size_t File::ReadBuffered(void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    // The buffer holds the file's bytes from bufStart_ on. With bufStart_ 65536, bufLen_ 65536 and
    // pos_ 70000, the copy starts at 4464 and can give up to 61072 bytes before a refill.
    if (pos_ >= bufStart_ && pos_ < bufStart_ + static_cast<int64_t>(bufLen_)) {
      const size_t at = static_cast<size_t>(pos_ - bufStart_);
      const size_t n = std::min(count - done, bufLen_ - at);
      std::memcpy(out + done, buf_.get() + at, n);
      done += n;
      pos_ += static_cast<int64_t>(n);
      continue;
    }
    const size_t left = count - done;
    if (left >= kReadBufferSize) {  // a large read goes straight to the caller
      const size_t n = ReadAllAt(fd_, out + done, left, pos_);
      done += n;
      pos_ += static_cast<int64_t>(n);
      // ReadAllAt has already tried for everything asked, so a short result is final.
      break;
    }
    // The refill begins at pos_, wherever a seek has put it. A length of 0 means the end or an
    // error and ends the loop, which would otherwise not finish.
    bufStart_ = pos_;
    bufLen_ = ReadAllAt(fd_, buf_.get(), kReadBufferSize, pos_);
    if (bufLen_ == 0) break;
  }
  return done;
}

// A kRead file has a read-only descriptor, so writing to it gives 0 and its buffer never needs
// refreshing after a write.
size_t File::Write(const void* buffer, size_t count) { return fd_ < 0 ? 0 : WriteAll(fd_, buffer, count); }

int64_t File::Seek(int64_t offset, SeekFrom from) {
  if (fd_ < 0) return -1;
  if (buf_) {
    const int64_t base = from == SeekFrom::kBegin ? 0 : from == SeekFrom::kCurrent ? pos_ : size_;
    // The first test stops the sum from overflowing. A refused seek leaves pos_ as it was: offset
    // -120 from the end of a 100-byte file gives -1. Seeking past the end is allowed, and reads
    // there give 0 bytes.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    return pos_ = base + offset;
  }
  int whence = from == SeekFrom::kBegin ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
  return lseek(fd_, offset, whence);
}

int64_t File::GetPosition() const {
  if (fd_ < 0) return -1;
  return buf_ ? pos_ : lseek(fd_, 0, SEEK_CUR);
}

// A buffered file answers with its size when opened, the same value Seek counts from; other modes
// ask the system anew because writes change the size.
int64_t File::GetSize() const {
  if (buf_) return size_;
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::SetSize(int64_t size) { return fd_ >= 0 && size >= 0 && ftruncate(fd_, size) == 0; }

// Writes are not buffered in this class, so syncing the descriptor is all that is needed.
bool File::Flush() { return fd_ >= 0 && fsync(fd_) == 0; }

// ---- whole files and folders ----

int OpenForReading(std::string_view path, uint64_t maxBytes, bool writable) {
  struct stat st;
  // The caller owns the descriptor and must close it; on -1, errno holds the reason.
  return OpenResolvedForReading(ResolvePath(path), maxBytes, writable, st);
}

// Only modes starting with 'r' go through the checked open, so maxBytes has no effect on the
// writing modes.
std::FILE* OpenStdFile(std::string_view path, const char* mode, uint64_t maxBytes) {
  if (!mode) return nullptr;
  std::string resolved = ResolvePath(path);
  if (mode[0] == 'r') {
    struct stat st;
    const int fd = OpenResolvedForReading(resolved, maxBytes, std::strchr(mode, '+') != nullptr, st);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, mode);
    // fdopen takes over the descriptor only when it succeeds.
    if (!file) close(fd);
    return file;
  }
  std::FILE* file = std::fopen(resolved.c_str(), mode);
  if (file && (mode[0] == 'w' || mode[0] == 'a')) ForgetPath(resolved);
  return file;
}

bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& data, size_t maxBytes) {
  return ReadWhole(path, data, maxBytes);
}

bool ReadWholeFile(std::string_view path, std::string& text, size_t maxBytes) {
  return ReadWhole(path, text, maxBytes);
}

std::string GetLastFileError() { return t_FileError; }

// With 1 the next change fails, and 0 or less turns the hook off. It fires once. CopyFile,
// WriteWholeFile, RenamePath and ExchangePaths each count as one change.
void FailNthFileChange(int n) { g_FailCountdown.store(n > 0 ? n : 0); }

void EndProcessAtNthFileChange(int n, int exitCode) {
  // The code is stored before the countdown is armed, so a thread that reaches the end finds the
  // right code.
  g_EndCode.store(exitCode);
  g_EndCountdown.store(n > 0 ? n : 0);
}

void RefuseExchangeForTests(bool refuse) { g_RefuseExchange.store(refuse); }

static bool WriteWholeFileUnhooked(std::string_view path, const void* data, size_t size);

// The hook is asked once and the write goes through the unhooked variant, so a copy counts as one
// change, not two. The source is read completely before the target is touched, so a failed read
// leaves the target unchanged.
bool CopyFile(std::string_view from, std::string_view to) {
  if (HookFails(std::string(to))) return false;
  std::vector<uint8_t> data;
  if (!ReadWholeFile(from, data)) return false;
  return WriteWholeFileUnhooked(to, data.data(), data.size());
}

bool WriteWholeFile(std::string_view path, const void* data, size_t size) {
  if (HookFails(std::string(path))) return false;
  return WriteWholeFileUnhooked(path, data, size);
}

static bool WriteWholeFileUnhooked(std::string_view path, const void* data, size_t size) {
  const std::string named = StripTrailingSlash(ResolvePath(path));
  // The file at the end of the links is replaced, not the link: renaming over the named path would
  // turn a link into a plain file.
  std::string target = named;
  if (!FollowLinks(target)) return false;
  struct stat st;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return FileFailure(target, errno);
  if (exists && !S_ISREG(st.st_mode)) return FileFailure(target, "not a regular file; refusing to replace it");
  // rename needs write permission only on the folder, so a read-only file would be replaced
  // without this check. The mode bits are tested too because access lets root write regardless of
  // them.
  if (exists && ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
    return FileFailure(target, "read-only; refusing to replace it");
  const std::string folder = ParentOf(target);
  RemoveStaleTemps(folder);

  std::string temp;
  int fd = -1;
  // O_EXCL never takes over an existing name, so a collision moves on to the next counter value.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = TempNameFor(target);
    // A new file gets 0666 less the umask, as any program's new file does.
    do fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno != EEXIST) return FileFailure(target, errno);
  }
  if (fd < 0) return FileFailure(target, errno);
  bool ok = true;
  // The replacement of an existing file starts with mode 0600, so others cannot read it before it
  // has the old owner and mode.
  if (exists) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Only the owner's own files keep their owner; the mode is kept all the same.
    }
    // Must follow fchown, which can clear the set-user-ID and set-group-ID bits.
    if (fchmod(fd, st.st_mode & 07777) != 0) ok = FileFailure(target, errno);
  }
  if (ok && WriteAll(fd, data, size) != size) ok = FileFailure(target, errno ? errno : EIO);
  // The content must be on disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (ok && fsync(fd) != 0) ok = FileFailure(target, errno);
  // Closes in every case, but a close error is recorded only if no earlier one was, so the first
  // reason is kept.
  if (close(fd) != 0 && ok) ok = FileFailure(target, errno);
  if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = FileFailure(target, errno);
  if (!ok) unlink(temp.c_str());
  if (ok) SyncFolder(folder);
  ForgetPath(target);
  if (named != target) ForgetPath(named);
  return ok;
}

// Anything that is not a folder counts, pipes and devices included.
bool FileExists(std::string_view path) {
  struct stat st;
  return StatPath(ResolvePath(path), st) && !S_ISDIR(st.st_mode);
}

bool FolderExists(std::string_view path) {
  struct stat st;
  return StatPath(ResolvePath(path), st) && S_ISDIR(st.st_mode);
}

// Gives -1 for a folder or a missing path, so 0 means an empty file.
int64_t GetFileSize(std::string_view path) {
  struct stat st;
  if (!StatPath(ResolvePath(path), st) || S_ISDIR(st.st_mode)) return -1;
  return st.st_size;
}

bool DeleteFile(std::string_view path) {
  // With a trailing slash the system would follow a link to its folder. Stripped and checked with
  // lstat, a link is itself deleted, even if it points to a folder or to nothing.
  std::string resolved = StripTrailingSlash(ResolvePath(path));
  struct stat st;
  if (lstat(resolved.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  bool ok = unlink(resolved.c_str()) == 0;
  ForgetPath(resolved);
  return ok;
}

bool RenamePath(std::string_view from, std::string_view to, bool replaceExisting) {
  if (HookFails(std::string(to))) return false;
  std::string source = StripTrailingSlash(ResolvePath(from));
  std::string target = StripTrailingSlash(ResolvePath(to));
  if (target == source) {
    // The target names the source in another letter case: a change of case.
    target = ParentOf(source) + std::string(LastComponent(to));
    struct stat st;
    // Both spellings are equal, so nothing is left to rename; the call succeeds if the source
    // exists.
    if (target == source) return lstat(source.c_str(), &st) == 0;
    // On a file system that ignores case, the new spelling finds the source itself, which must not
    // be refused as already taken.
    replaceExisting = true;
  }
  int result;
  if (replaceExisting) {
    result = rename(source.c_str(), target.c_str());
  } else {
    // RENAME_NOREPLACE checks and renames in one step, so another program cannot slip in a target
    // between the two.
    result = renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // The file system cannot refuse atomically; check first.
      struct stat st;
      if (lstat(target.c_str(), &st) == 0) return FileFailure(target, EEXIST);
      result = rename(source.c_str(), target.c_str());
    }
  }
  // Saved before the ForgetPath calls, which may change errno.
  const int error = errno;
  ForgetPath(source);
  ForgetPath(target);
  return result == 0 || FileFailure(target, error);
}

// Swaps two existing paths in one step, so neither name is missing at any moment. The unsupported
// flag separates a file system that cannot swap from other failures, letting the caller choose
// another way.
bool ExchangePaths(std::string_view a, std::string_view b, bool* unsupported) {
  if (unsupported) *unsupported = false;
  const std::string first = StripTrailingSlash(ResolvePath(a));
  if (g_RefuseExchange.load()) {
    if (unsupported) *unsupported = true;
    return FileFailure(first, "the file system cannot swap (test hook)");
  }
  if (HookFails(std::string(b))) return false;
  const std::string second = StripTrailingSlash(ResolvePath(b));
  const int result = renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE);
  const int error = errno;
  ForgetPath(first);
  ForgetPath(second);
  if (result == 0) return true;
  if (unsupported) *unsupported = error == EINVAL || error == ENOSYS || error == ENOTSUP;
  return FileFailure(first, error);
}

bool MakeFolder(std::string_view path) {
  std::string resolved = StripTrailingSlash(ResolvePath(path));
  // Every level that is made changes the folder above it: forget from the
  // topmost missing one down.
  std::string topmost = resolved;
  struct stat st;
  // Climbs until something exists. If only "/g" exists, "/g/a/b/c" leaves topmost at "/g/a".
  for (std::string up = resolved; !StatPath(up, st) && up != "/"; up = StripTrailingSlash(ParentOf(up))) topmost = up;
  std::error_code error;
  std::filesystem::create_directories(resolved, error);
  ForgetPath(topmost);
  // Success is judged by what is there now, so a folder that already existed or that another
  // program just made counts as well.
  if (StatPath(resolved, st) && S_ISDIR(st.st_mode)) return true;
  return FileFailure(resolved, error ? error.message() : std::string("a file, not a folder"));
}

// rmdir removes only empty folders; DeleteTree takes the content along.
bool DeleteFolder(std::string_view path) {
  std::string resolved = StripTrailingSlash(ResolvePath(path));
  bool ok = rmdir(resolved.c_str()) == 0;
  ForgetPath(resolved);
  return ok;
}

bool DeleteTree(std::string_view path) {
  std::string resolved = StripTrailingSlash(ResolvePath(path));
  std::error_code error;
  std::uintmax_t removed = std::filesystem::remove_all(resolved, error);
  ForgetPath(resolved);
  // A missing path removes 0 entries without an error, and that counts as a failure here. After an
  // error, part of the tree may already be gone.
  return !error && removed > 0;
}

// A result of 0 can mean a full volume or a failed query; QueryFreeDiskBytes tells them apart.
uint64_t GetFreeDiskBytes(std::string_view path) {
  uint64_t bytes = 0;
  return QueryFreeDiskBytes(path, bytes) ? bytes : 0;
}

bool QueryFreeDiskBytes(std::string_view path, uint64_t& bytes) {
  bytes = 0;
  std::string resolved = StripTrailingSlash(ResolvePath(path));
  // A path that does not exist yet lies on the volume of its nearest folder.
  struct stat st;
  while (!StatPath(resolved, st)) {
    if (resolved == "/" || resolved.empty()) return false;
    resolved = StripTrailingSlash(ParentOf(resolved));
  }
  struct statvfs vfs;
  if (statvfs(resolved.c_str(), &vfs) != 0) return false;
  // f_bavail leaves out blocks reserved for root and is counted in f_frsize units: 1000 blocks of
  // 4096 bytes give 4096000. The cast comes first so the product is computed in 64 bits.
  bytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

// Adds the DOS rule that a name without a dot has an empty extension: "*.*" matches "README"
// because its ".*" is dropped, leaving "*", and "save." matches "save". Names with a dot get only
// the plain match.
bool MatchWildcard(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  if (name.find('.') != std::string_view::npos) return false;
  if (pattern.ends_with(".*")) return GlobMatch(pattern.substr(0, pattern.size() - 2), name);
  if (pattern.ends_with('.')) return GlobMatch(pattern.substr(0, pattern.size() - 1), name);
  return false;
}

// Wildcards work only in the last component; the folder part is resolved as an ordinary path. A
// folder that cannot be opened gives an empty list.
std::vector<FileEntry> ListFiles(std::string_view pattern) {
  std::vector<FileEntry> entries;
  std::string_view namePattern = pattern;
  std::string folder;
  size_t slash = pattern.find_last_of("/\\");
  if (slash == std::string_view::npos) {
    folder = GetWorkPath();
  } else {
    namePattern = pattern.substr(slash + 1);
    folder = ResolvePath(pattern.substr(0, slash + 1));
    if (folder.back() != '/') folder += '/';
  }
  DIR* dir = opendir(folder.c_str());
  if (!dir) return entries;
  while (dirent* item = readdir(dir)) {
    std::string_view name(item->d_name);
    if (name == "." || name == ".." || !MatchWildcard(namePattern, name)) continue;
    FileEntry entry;
    entry.name = name;
    struct stat st;
    // Follows links, so a link to a folder is listed as a folder. If this fails, as for a dangling
    // link, the entry is still listed with its default values.
    if (fstatat(dirfd(dir), item->d_name, &st, 0) == 0) {
      entry.isFolder = S_ISDIR(st.st_mode);
      entry.size = entry.isFolder ? 0 : st.st_size;
    }
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  // readdir promises no order. The raw names break ties between names that differ only in case, so
  // the result does not depend on the folder's layout.
  std::sort(entries.begin(), entries.end(), [](const FileEntry& a, const FileEntry& b) {
    std::string fa = FoldAscii(a.name), fb = FoldAscii(b.name);
    return fa != fb ? fa < fb : a.name < b.name;
  });
  return entries;
}

// ---- MappedFile ----

MappedFile::~MappedFile() { Close(); }

MappedFile::MappedFile(MappedFile&& other) noexcept { *this = std::move(other); }

// data_ stays valid after the move, because neither the heap copy nor the mapping changes its
// address.
MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    Close();
    data_ = other.data_;
    size_ = other.size_;
    copy_ = std::move(other.copy_);
    mapped_ = other.mapped_;
    writable_ = other.writable_;
    fd_ = other.fd_;
    error_ = other.error_;
    other.data_ = nullptr;
    other.size_ = 0;
    other.mapped_ = false;
    other.fd_ = -1;
  }
  return *this;
}

// A read-only open gives a private copy of the content, a writable one a view of the file itself.
// In both cases the descriptor stays open until Close.
MappedFile::Result MappedFile::Open(std::string_view path, bool writable) {
  Close();
  error_ = 0;
  std::string resolved = ResolvePath(path);
  struct stat st;
  // Any size here: one above kMaxSize is told apart below.
  int fd = OpenResolvedForReading(resolved, UINT64_MAX, writable, st);
  if (fd < 0) {
    error_ = errno;
    return kCannotOpen;
  }
  // error_ stays 0 here, as no system call failed.
  if (static_cast<uint64_t>(st.st_size) > kMaxSize) {
    close(fd);
    return kTooLarge;
  }
  size_ = static_cast<size_t>(st.st_size);
  if (size_ == 0) {
    // Nothing to map; a valid pointer all the same.
    data_ = g_emptyFile;
  } else if (!writable) {
    // Read in whole: a mapping would die of SIGBUS if another program cut
    // the file short while we read it.
    copy_.reset(new (std::nothrow) uint8_t[size_]);
    // A file cut short since fstat gives fewer bytes than size_ and is reported as EIO.
    if (!copy_ || ReadAll(fd, copy_.get(), size_) != size_) {
      error_ = copy_ ? EIO : ENOMEM;
      copy_.reset();
      size_ = 0;
      close(fd);
      return kCannotMap;
    }
    data_ = copy_.get();
  } else {
    int protection = PROT_READ | (writable ? PROT_WRITE : 0);
    // The shared mapping is what carries stores through data_ into the file.
    void* view = mmap(nullptr, size_, protection, writable ? MAP_SHARED : MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
      error_ = errno;
      size_ = 0;
      close(fd);
      return kCannotMap;
    }
    data_ = static_cast<uint8_t*>(view);
    mapped_ = true;
  }
  writable_ = writable;
  fd_ = fd;
  return kOk;
}

void MappedFile::Close() {
  // Only a real mapping is unmapped; data_ may instead point to the heap copy or to g_emptyFile.
  // This must come before data_ and size_ are reset.
  if (mapped_) munmap(data_, size_);
  copy_.reset();
  if (fd_ >= 0) close(fd_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
  writable_ = false;
  fd_ = -1;
}

// Gives false when nothing is open and has nothing to do for a read-only file. A writable one has
// its pages written out and then gets the current time as its file time, even when it is empty.
bool MappedFile::Flush() {
  if (!data_) return false;
  if (!writable_) return true;
  if (mapped_ && msync(data_, size_, MS_SYNC) != 0) return false;
  return futimens(fd_, nullptr) == 0;
}

}  // namespace plat
