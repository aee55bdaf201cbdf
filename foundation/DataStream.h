#pragma once
// The fast byte streams: reads and writes that fit go straight through the
// buffer; only a request that does not fit calls a virtual operation.
//
// A stream is a buffer (data, capacity) standing for the stream offsets
// [base, base + capacity), a cursor inside it and the stream offset of the end
// of valid data. Memory streams have base 0; a file stream's buffer is a
// window over the file that moves with the cursor.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "foundation/LittleEndian.h"
#include "foundation/Types.h"

// A stream failure: "error opening file " + path, "read overflow",
// "read error", "write error", "read size mismatch", "write size mismatch".
struct SFileIOError : public std::runtime_error {
  explicit SFileIOError(const CString& text) : std::runtime_error(text) {}
  CString GetText() const { return what(); }
};

class CDataStream {
 public:
  CDataStream() = default;
  CDataStream(const CDataStream&) = delete;
  CDataStream& operator=(const CDataStream&) = delete;

  // Slot order matters to derived streams; keep it.
  // Makes room for n bytes at the cursor.
  virtual void Ensure(size_t n);
  virtual void Grow(size_t n);
  virtual void Refill();
  // A read that fits the data but passes the buffer's end.
  virtual void ReadOverflow(void* destination, size_t n);
  // A write that passes the buffer's end.
  virtual void WriteOverflow(const void* source, size_t n);
  virtual ~CDataStream() = default;
  virtual void Seek(uint64_t position);

  // Reading past the end of the data zero-fills the destination, reads what
  // is left, leaves the cursor at the end and throws "read overflow".
  void Read(void* destination, size_t n) {
    if (m_Base + m_Cursor + n > m_End) {
      ReadPastEnd(destination, n);
      return;
    }
    if (m_Cursor + n > m_Capacity) {
      ReadOverflow(destination, n);
      return;
    }
    if (n) std::memcpy(destination, m_Data + m_Cursor, n);
    m_Cursor += n;
  }
  void Write(const void* source, size_t n) {
    if (m_Cursor + n > m_Capacity) {
      WriteOverflow(source, n);
      return;
    }
    m_Flags |= kDirty;
    if (n) std::memcpy(m_Data + m_Cursor, source, n);
    m_Cursor += n;
  }

  template <StreamScalar T>
  void Write(T value) {
    uint8_t bytes[sizeof(T)];
    ToLittle(value, bytes);
    Write(bytes, sizeof(T));
  }
  template <StreamScalar T>
  T Read() {
    uint8_t bytes[sizeof(T)];
    Read(bytes, sizeof(T));
    return FromLittle<T>(bytes);
  }

  // Length-prefixed bytes: 1 byte 2n below 128 bytes, else 4 bytes 2n + 1.
  void WriteBlock(const void* bytes, size_t n);
  void WriteBlock(std::string_view text) { WriteBlock(text.data(), text.size()); }
  // The length is checked against the data that is left before anything is
  // taken ("read overflow" when it runs past the end).
  void ReadBlock(std::vector<uint8_t>& bytes);
  void ReadBlock(CString& text);

  uint64_t GetPosition() const { return m_Base + m_Cursor; }
  uint64_t GetSize() const {
    uint64_t at = m_Base + m_Cursor;
    return at > m_End ? at : m_End;
  }
  // Bytes between the cursor and the end of the data.
  uint64_t GetRemaining() const {
    uint64_t at = m_Base + m_Cursor;
    return at < m_End ? m_End - at : 0;
  }
  // Ends the data at the cursor (after filling the buffer directly).
  void SetEndAtCursor() { m_End = m_Base + m_Cursor; }

  // The buffer, for code that fills or reads it directly.
  uint8_t* GetData() { return m_Data; }
  const uint8_t* GetData() const { return m_Data; }
  size_t GetCapacity() const { return m_Capacity; }
  // Stream offset of the buffer's first byte.
  uint64_t GetWindowBase() const { return m_Base; }
  uint32_t GetFlags() const { return m_Flags; }

  // Flag bit 0: the buffer holds bytes not yet written out.
  static constexpr uint32_t kDirty = 1;

 protected:
  void RaiseEndToCursor() {
    if (m_Base + m_Cursor > m_End) m_End = m_Base + m_Cursor;
  }
  [[noreturn]] void ReadPastEnd(void* destination, size_t n);

  uint8_t* m_Data = nullptr;
  size_t m_Capacity = 0;
  size_t m_Cursor = 0;  // index into the buffer
  uint64_t m_End = 0;   // stream offset of the end of valid data
  uint64_t m_Base = 0;  // stream offset of m_Data[0]
  uint32_t m_Flags = 0;

  friend class CBitStream;
};

// A growable memory buffer.
class CMemoryStream : public CDataStream {
 public:
  // Buffers above this come from a separate large allocation.
  static constexpr size_t kLargeAllocation = 2097152;

  CMemoryStream();
  CMemoryStream(const CMemoryStream& other);
  CMemoryStream& operator=(const CMemoryStream& other);
  ~CMemoryStream() override;

  void Ensure(size_t n) override;
  void Grow(size_t n) override;
  void WriteOverflow(const void* source, size_t n) override;
  void Seek(uint64_t position) override;

  // A new buffer ready to be filled with n bytes: the data ends at n.
  void Reset(size_t n);

  // Zeroed memory; sizes up to kLargeAllocation from the heap, larger ones by
  // a large allocation. On failure "error.txt" is written anew and null is
  // returned. Free by the same rule, by the capacity.
  static uint8_t* Allocate(size_t size);
  static void Free(uint8_t* data, size_t capacity);
  // Large allocations alive now.
  static size_t GetLargeAllocationCount();

 private:
  void Reallocate(size_t capacity);
};

// A view over memory that the stream does not own; it never grows. A view
// over constant memory must only be read.
class CFixedMemStream : public CDataStream {
 public:
  CFixedMemStream(const void* data, size_t n);

  void Ensure(size_t) override {}
  void Grow(size_t) override {}
  void WriteOverflow(const void*, size_t) override {}
  void Seek(uint64_t position) override;
};

// A window over a backing store, moved as the cursor moves; the window is the
// largest request seen plus 1024 bytes.
class CBufferedStream : public CDataStream {
 public:
  static constexpr size_t kWindowSize = 1024;

  CBufferedStream() = default;
  ~CBufferedStream() override;

  void Ensure(size_t n) override;
  void Grow(size_t n) override;
  void Refill() override;
  void ReadOverflow(void* destination, size_t n) override;
  void WriteOverflow(const void* source, size_t n) override;
  void Seek(uint64_t position) override;
  // Bytes moved; 0 when there is no store or it cannot be positioned.
  virtual size_t ReadAt(uint64_t offset, void* destination, size_t n) = 0;
  virtual size_t WriteAt(uint64_t offset, const void* source, size_t n) = 0;

 protected:
  // Writes back the bytes not yet written ("write error" on a short write).
  void WriteBack();
  // Writes back, then loads the window at stream offset `at` with the cursor
  // at stream offset `cursor` (inside the window).
  void LoadWindow(uint64_t at, uint64_t cursor);
  void MoveWindowToCursor() { LoadWindow(GetPosition(), GetPosition()); }
  void AllocateWindow(size_t capacity);
  void FreeWindow();

 private:
  std::unique_ptr<uint8_t[]> m_Window;
};

// A buffered stream over a C runtime file.
class CFileStream : public CBufferedStream {
 public:
  CFileStream() = default;
  ~CFileStream() override;

  // Opens a content path with a C runtime mode string ("rb", "r+b", "w+b");
  // throws "error opening file " + path.
  void Open(std::string_view path, const char* mode, uint32_t flags = 0);
  // Writes back, frees the window and closes the file.
  void Close();
  bool IsOpen() const { return m_File != nullptr; }
  uint32_t GetOpenFlags() const { return m_OpenFlags; }

  size_t ReadAt(uint64_t offset, void* destination, size_t n) override;
  size_t WriteAt(uint64_t offset, const void* source, size_t n) override;

 private:
  std::FILE* m_File = nullptr;
  uint32_t m_OpenFlags = 0;
};
