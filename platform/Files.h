#pragma once
// Files, folders and memory mapping. Every path here is a content path
// (see Paths.h); creating, deleting and renaming keep the folder index current.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// No file of the game's formats is larger: their sizes and offsets are signed
// 32-bit numbers. Every reader refuses a larger file at the open.
constexpr uint64_t kMaxFileBytes = 2147483648u;

// The one way every reader opens a file: only a regular file (never a pipe,
// a device or a folder, which would hang the open or read without end),
// opened without blocking, of at most maxBytes. The descriptor (blocking
// again, the caller closes it) or -1, with the reason in GetLastFileError.
// `writable` opens it for reading and writing.
int OpenForReading(std::string_view path, uint64_t maxBytes = kMaxFileBytes, bool writable = false);

enum class OpenMode {
  kRead,        // existing file, read only
  kReadWrite,   // existing file, read and write
  kCreate,      // create or empty, read and write
  kOpenAlways,  // create when missing, keep the content, read and write
  kAppend,      // create when missing, every write goes to the end
};

enum class SeekFrom { kBegin, kCurrent, kEnd };

// A file opened for reading and writing. Move-only; closes on destruction.
// A file opened read-only is read through a buffer, with its position and
// size kept here: loaders read records of a few bytes each, and a system call
// per record dominated their time.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // An existing file (kRead, kReadWrite) is opened by the reading rule
  // (OpenForReading) and must hold at most maxBytes.
  bool Open(std::string_view path, OpenMode mode, uint64_t maxBytes = kMaxFileBytes);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Both return the number of bytes moved; a short count means end of file or
  // an error.
  size_t Read(void* buffer, size_t count);
  size_t Write(const void* buffer, size_t count);
  // The new position, or -1.
  int64_t Seek(int64_t offset, SeekFrom from = SeekFrom::kBegin);
  int64_t GetPosition() const;
  int64_t GetSize() const;
  bool SetSize(int64_t size);
  bool Flush();

 private:
  size_t ReadBuffered(void* buffer, size_t count);

  int fd_ = -1;
  // Read-only files only: the buffer holds bytes [bufStart_, bufStart_ + bufLen_).
  std::unique_ptr<uint8_t[]> buf_;
  int64_t bufStart_ = 0;
  size_t bufLen_ = 0;
  int64_t pos_ = 0;
  int64_t size_ = -1;
};

// C runtime file with a C runtime mode string ("rb", "r+b", "wb", "ab", ...).
// Null when it cannot be opened. A mode that reads an existing file ("r...")
// opens it by the reading rule (OpenForReading) with at most maxBytes.
std::FILE* OpenStdFile(std::string_view path, const char* mode, uint64_t maxBytes = kMaxFileBytes);

// Reads a regular file (never a pipe or a device) of at most maxBytes.
bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& data, size_t maxBytes = SIZE_MAX / 2);
bool ReadWholeFile(std::string_view path, std::string& text, size_t maxBytes = SIZE_MAX / 2);
// Writes a new file beside the old one, syncs it and swaps it in only when
// complete, so a failure leaves the old file untouched. It writes only over a
// regular file that is not read-only, and keeps that file's mode (a new file
// gets 0666 less the umask). Through a symbolic link it replaces the file the
// link names, so the link stays. Temporary files that a crashed writer left in
// the folder are removed.
bool WriteWholeFile(std::string_view path, const void* data, size_t size);
// Why the last failed ReadWholeFile, WriteWholeFile or CopyFile of this
// thread failed: "path: reason".
std::string GetLastFileError();
// Copies a regular file as WriteWholeFile writes: the target is replaced only
// when the copy is complete.
bool CopyFile(std::string_view from, std::string_view to);

// Test hook: counting from this call, the n-th whole-file write, copy or
// rename fails without touching any file (0 switches the hook off). Lets a
// test fail every step of a multi-file save in turn, also when it runs as
// root, whom file modes cannot stop.
void FailNthFileChange(int n);

// Test hook: counting from this call, the process ends with the exit code
// just before the n-th whole-file write, copy, rename or exchange (0 switches
// it off), as a kill or a power cut would end it.
void EndProcessAtNthFileChange(int n, int exitCode);
// Test hook: ExchangePaths answers as on a file system that cannot swap.
void RefuseExchangeForTests(bool refuse);

bool FileExists(std::string_view path);  // a file, not a folder
bool FolderExists(std::string_view path);
int64_t GetFileSize(std::string_view path);  // -1 when missing
bool DeleteFile(std::string_view path);
// Fails when the target exists, unless replaceExisting.
bool RenamePath(std::string_view from, std::string_view to, bool replaceExisting = false);
// Swaps two existing files or folders in one step, so that each name holds
// a whole one at every moment. False when the swap failed; `unsupported` is
// then set when the file system cannot swap at all (the caller renames).
bool ExchangePaths(std::string_view a, std::string_view b, bool* unsupported = nullptr);
// Makes the folder and every missing parent; an existing folder is success.
bool MakeFolder(std::string_view path);
// Removes an empty folder.
bool DeleteFolder(std::string_view path);
// Removes a folder with everything in it.
bool DeleteTree(std::string_view path);

// Bytes the caller may still write on the volume that holds the path; 0 when
// it cannot be told.
uint64_t GetFreeDiskBytes(std::string_view path);
// The same, telling a failed query (false) from an empty volume.
bool QueryFreeDiskBytes(std::string_view path, uint64_t& bytes);

struct FileEntry {
  std::string name;  // as stored on disk
  bool isFolder = false;
  int64_t size = 0;  // 0 for folders
};

// Matches a name against a wildcard pattern as a Windows directory walk does:
// '*' any run, '?' one character, letters without regard to ASCII case; a
// pattern ending in ".*" also takes names without a dot ("*.*" takes all),
// one ending in '.' takes names without a dot.
bool MatchWildcard(std::string_view pattern, std::string_view name);

// Lists the entries of a folder whose names match the last component of the
// pattern ("saves\*", "maps\*.mob"), sorted without regard to case. "." and
// ".." are never listed.
std::vector<FileEntry> ListFiles(std::string_view pattern);

// A whole file in memory: a writable one mapped (changes go through to the
// file), a read-only one read in at open, so that another program cutting the
// file short cannot bring the reader down.
class MappedFile {
 public:
  enum Result { kOk, kCannotOpen, kNoSize, kTooLarge, kCannotMap };
  // Files above this size are refused, as the game's 32-bit address space did.
  static constexpr uint64_t kMaxSize = kMaxFileBytes;

  MappedFile() = default;
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // A writable mapping writes changes through to the file.
  Result Open(std::string_view path, bool writable = false);
  void Close();
  bool IsOpen() const { return data_ != nullptr; }
  // Never null while open, also for an empty file (size 0).
  const uint8_t* GetData() const { return data_; }
  uint8_t* GetWritableData() const { return writable_ ? data_ : nullptr; }
  size_t GetSize() const { return size_; }
  // The system error of the last failed Open.
  int GetLastError() const { return error_; }
  // Writes a writable view to disk and stamps the file's write time.
  bool Flush();

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<uint8_t[]> copy_;  // the content of a read-only file
  bool mapped_ = false;
  bool writable_ = false;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace plat
