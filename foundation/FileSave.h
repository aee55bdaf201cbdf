#pragma once
// The byte-stream interface over a file, with the block framing of
// recordings and files.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "foundation/Save.h"
#include "platform/Files.h"

class CFileSave : public CSave {
 public:
  // Blocks up to this size get the 2-byte prefix.
  static constexpr uint32_t kMaxShortBlock = 30000;

  enum OpenMode {
    kRead,       // an existing file, reading only
    kCreate,     // created anew (emptied when it exists), writing and reading
    kReadWrite,  // an existing file, reading and writing
  };

  CFileSave() = default;
  ~CFileSave() override;
  CFileSave(const CFileSave&) = delete;
  CFileSave& operator=(const CFileSave&) = delete;

  // Opens a content path; ok holds the result. An existing file opened for
  // reading must be a regular file of at most maxBytes.
  bool Open(std::string_view path, OpenMode openMode, uint64_t maxBytes = plat::kMaxFileBytes);
  void Close();
  bool IsOpen() const { return m_File != nullptr; }

  using CSave::Read;
  using CSave::Write;

  // A short read zero-fills the rest of the buffer and clears ok.
  uint32_t Read(void* buffer, uint32_t n) override;
  // A failed write clears ok.
  void Write(const void* buffer, uint32_t n) override;
  void Seek(uint32_t position) override;
  uint32_t GetSize() override;
  uint32_t GetPosition() override;
  void Clear() override;

  // File block: 2n in 2 bytes up to kMaxShortBlock bytes, else 2n + 1 in 4
  // bytes, then the source's bytes from its start.
  void WriteBlock(CSave& source);
  // 1 with the block written into target (cleared first; its position ends
  // after the bytes); 0 when no whole block is left in the file.
  int ReadBlock(CSave& target);

 private:
  enum class LastOp { kNone, kRead, kWrite };
  // The C library needs a positioning call between reading and writing.
  void Switch(LastOp next);

  std::FILE* m_File = nullptr;
  LastOp m_LastOp = LastOp::kNone;
};
