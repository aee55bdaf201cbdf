/*
 * Moves bytes between callers and a memory buffer, a borrowed memory block or a C runtime file.
 * The inline Read and Write work in the buffer and come here when a request leaves it: memory
 * streams then reallocate, while file streams write a changed window back and load another at the
 * cursor. A write moves only the cursor, so the recorded end of the data lags behind until
 * RaiseEndToCursor; code that moves the cursor back or needs the true end must call that first.
 * Failures leave as SFileIOError, or as std::bad_alloc when a buffer cannot be had.
 */
#include "foundation/DataStream.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "platform/Files.h"
#include "platform/LogFiles.h"

// ---------------------------------------------------------------- CDataStream

void CDataStream::Ensure(size_t) {}
void CDataStream::Grow(size_t) {}
void CDataStream::Refill() {}

void CDataStream::ReadOverflow(void* destination, size_t n) {
  // Only a buffered stream has data beyond its buffer; anywhere else this is
  // a read past the end.
  if (n) std::memset(destination, 0, n);
  throw SFileIOError("read overflow");
}

void CDataStream::WriteOverflow(const void*, size_t) {}

void CDataStream::Seek(uint64_t position) {
  RaiseEndToCursor();
  // Positions before the buffer become index 0 and positions beyond it the buffer's end: with base
  // 1024 and capacity 512, position 1000 gives 0 and 2000 gives 512.
  m_Cursor = static_cast<size_t>(std::min<uint64_t>(position - std::min(position, m_Base), m_Capacity));
}

void CDataStream::ReadPastEnd(void* destination, size_t n) {
  RaiseEndToCursor();
  uint8_t* out = static_cast<uint8_t*>(destination);
  if (n) std::memset(out, 0, n);
  // With 3 bytes left and 8 asked for, the caller gets the 3 bytes and 5 zeros, and then the
  // exception. The bytes left may reach beyond the window, hence ReadOverflow.
  uint64_t left = GetRemaining();
  if (left > 0) {
    if (m_Cursor + left > m_Capacity) {
      ReadOverflow(out, static_cast<size_t>(left));
    } else {
      std::memcpy(out, m_Data + m_Cursor, static_cast<size_t>(left));
      m_Cursor += static_cast<size_t>(left);
    }
  }
  throw SFileIOError("read overflow");
}

void CDataStream::WriteBlock(const void* bytes, size_t n) {
  // Bit 0 of the first byte tells the two forms apart. 127 bytes give the single byte 254; 128
  // bytes give 257, stored little-endian as 01 01 00 00.
  if (n < 128) {
    Write<uint8_t>(static_cast<uint8_t>(2 * n));
  } else {
    Write<uint32_t>(static_cast<uint32_t>(2 * n + 1));
  }
  Write(bytes, n);
}

void CDataStream::ReadBlock(std::vector<uint8_t>& bytes) {
  uint32_t prefix = Read<uint8_t>();
  if (prefix & 1) {
    uint8_t high[3];
    Read(high, 3);
    prefix |= static_cast<uint32_t>(high[0]) << 8 | static_cast<uint32_t>(high[1]) << 16 |
              static_cast<uint32_t>(high[2]) << 24;
  }
  // The bytes 01 01 00 00 make 257 above and so a length of 128.
  uint32_t n = prefix >> 1;
  if (n > GetRemaining()) {
    // Nothing is allocated for a length the data cannot hold.
    bytes.clear();
    // Leaves the cursor at the end of the data, as a Read past the end does.
    RaiseEndToCursor();
    Seek(m_End);
    throw SFileIOError("read overflow");
  }
  bytes.resize(n);
  Read(bytes.data(), n);
}

void CDataStream::ReadBlock(CString& text) {
  text.clear();
  std::vector<uint8_t> bytes;
  ReadBlock(bytes);
  text.assign(bytes.begin(), bytes.end());
}

// -------------------------------------------------------------- CMemoryStream

namespace {

std::atomic<size_t> g_LargeAllocations{0};

}  // namespace

uint8_t* CMemoryStream::Allocate(size_t size) {
  uint8_t* data = nullptr;
  // Sizes are told in the error file as 32-bit counts; nothing larger is made.
  if (size <= 0x7FFFFFFF) {
    if (size <= kLargeAllocation) {
      data = new (std::nothrow) uint8_t[size]();
    } else {
      data = static_cast<uint8_t*>(std::calloc(size, 1));
      if (data) ++g_LargeAllocations;
    }
  }
  if (!data) plat::WriteErrorFileAnew("ERROR!: can't alloc " + std::to_string(size) + " bytes");
  return data;
}

// The capacity must be the size given to Allocate: it alone decides between delete[] and free, and
// a wrong one would also upset the count of large allocations.
void CMemoryStream::Free(uint8_t* data, size_t capacity) {
  if (!data) return;
  if (capacity <= kLargeAllocation) {
    delete[] data;
  } else {
    std::free(data);
    --g_LargeAllocations;
  }
}

size_t CMemoryStream::GetLargeAllocationCount() { return g_LargeAllocations; }

CMemoryStream::CMemoryStream() {
  m_Data = Allocate(32);
  if (!m_Data) throw std::bad_alloc();
  m_Capacity = 32;
  m_Flags = 6;
}

CMemoryStream::CMemoryStream(const CMemoryStream& other) : CDataStream() {
  m_Data = Allocate(other.m_Capacity);
  if (!m_Data) throw std::bad_alloc();
  m_Capacity = other.m_Capacity;
  // The whole capacity is copied, not just the part up to m_End, since freshly written bytes can
  // lie between m_End and the cursor.
  std::memcpy(m_Data, other.m_Data, m_Capacity);
  m_Cursor = other.m_Cursor;
  m_End = other.m_End;
  m_Flags = other.m_Flags;
}

CMemoryStream& CMemoryStream::operator=(const CMemoryStream& other) {
  if (this != &other) {
    // Allocated before the old buffer is freed, so a failure leaves this stream as it was.
    uint8_t* data = Allocate(other.m_Capacity);
    if (!data) throw std::bad_alloc();
    std::memcpy(data, other.m_Data, other.m_Capacity);
    Free(m_Data, m_Capacity);
    m_Data = data;
    m_Capacity = other.m_Capacity;
    m_Cursor = other.m_Cursor;
    m_End = other.m_End;
    m_Flags = other.m_Flags;
  }
  return *this;
}

CMemoryStream::~CMemoryStream() { Free(m_Data, m_Capacity); }

void CMemoryStream::Reallocate(size_t capacity) {
  uint8_t* data = Allocate(capacity);
  if (!data) throw std::bad_alloc();
  std::memcpy(data, m_Data, std::min(capacity, m_Capacity));
  Free(m_Data, m_Capacity);
  m_Data = data;
  m_Capacity = capacity;
  m_Cursor = std::min(m_Cursor, capacity);
  m_End = std::min<uint64_t>(m_End, capacity);
}

void CMemoryStream::Ensure(size_t n) {
  if (m_Cursor + n > m_Capacity) Reallocate(m_Cursor + n);
}

void CMemoryStream::Grow(size_t n) { Ensure(n); }

void CMemoryStream::WriteOverflow(const void* source, size_t n) {
  // After 30 bytes in a 32-byte buffer, writing 10 more gives 2 * 40 + 64 = 144 bytes, so the
  // Write below fits and does not come back here. The source must not lie in this stream's own
  // buffer, which has just been freed.
  Reallocate(2 * (static_cast<size_t>(GetSize()) + n) + 64);
  Write(source, n);
}

void CMemoryStream::Seek(uint64_t position) {
  RaiseEndToCursor();
  if (position > m_Capacity) {
    if (position > 0x7FFFFFFF) throw SFileIOError("write error");
    Reallocate(static_cast<size_t>(2 * position + 64));
  }
  m_Cursor = static_cast<size_t>(position);
}

void CMemoryStream::Reset(size_t n) {
  uint8_t* data = Allocate(n + 64);
  if (!data) throw std::bad_alloc();
  Free(m_Data, m_Capacity);
  m_Data = data;
  m_Capacity = n + 64;
  m_Cursor = 0;
  m_End = n;
}

// ------------------------------------------------------------ CFixedMemStream

CFixedMemStream::CFixedMemStream(const void* data, size_t n) {
  m_Data = static_cast<uint8_t*>(const_cast<void*>(data));
  m_Capacity = n;
  m_End = n;
}

void CFixedMemStream::Seek(uint64_t position) {
  RaiseEndToCursor();
  m_Cursor = static_cast<size_t>(std::min<uint64_t>(position, m_Capacity));
}

// ------------------------------------------------------------ CBufferedStream

CBufferedStream::~CBufferedStream() = default;

void CBufferedStream::AllocateWindow(size_t capacity) {
  std::unique_ptr<uint8_t[]> window(new uint8_t[capacity]());
  // The old contents move along, so growing keeps unsaved bytes and the cursor index stays valid.
  if (m_Data && m_Capacity) std::memcpy(window.get(), m_Data, std::min(capacity, m_Capacity));
  m_Window = std::move(window);
  m_Data = m_Window.get();
  m_Capacity = capacity;
}

void CBufferedStream::FreeWindow() {
  m_Window.reset();
  m_Data = nullptr;
  m_Capacity = 0;
  m_Cursor = 0;
}

void CBufferedStream::WriteBack() {
  if (!(m_Flags & kDirty)) return;
  // Cleared before writing, so a failed write is not tried again by a later Close.
  m_Flags &= ~kDirty;
  RaiseEndToCursor();
  // The whole valid part of the window goes back, so bytes written before a
  // seek back inside the window are not lost.
  size_t valid = static_cast<size_t>(std::min<uint64_t>(m_Capacity, m_End - m_Base));
  if (valid > 0 && WriteAt(m_Base, m_Data, valid) != valid) throw SFileIOError("write error");
}

void CBufferedStream::LoadWindow(uint64_t at, uint64_t cursor) {
  WriteBack();
  // Bounded by the end of the data: with 1500 bytes and a 1024-byte window, loading at 1024 reads
  // 476. At or past the end nothing is read.
  size_t n = m_End > at ? static_cast<size_t>(std::min<uint64_t>(m_Capacity, m_End - at)) : 0;
  if (n > 0 && ReadAt(at, m_Data, n) != n) throw SFileIOError("read error");
  m_Base = at;
  m_Cursor = static_cast<size_t>(cursor - at);
}

void CBufferedStream::Ensure(size_t n) {
  if (m_Capacity < n) Grow(n);
  MoveWindowToCursor();
}

void CBufferedStream::Grow(size_t n) {
  if (m_Capacity < n + kWindowSize) AllocateWindow(n + kWindowSize);
}

void CBufferedStream::Refill() {
  if (m_Cursor != 0) MoveWindowToCursor();
}

void CBufferedStream::ReadOverflow(void* destination, size_t n) {
  if (n <= m_Capacity) {
    MoveWindowToCursor();
    std::memcpy(destination, m_Data + m_Cursor, n);
    m_Cursor += n;
    return;
  }
  // The read below goes round the window, so bytes that sit only there must reach the store first.
  WriteBack();
  uint64_t at = GetPosition();
  if (ReadAt(at, destination, n) != n) throw SFileIOError("read size mismatch");
  LoadWindow(at + n, at + n);
}

void CBufferedStream::WriteOverflow(const void* source, size_t n) {
  if (n <= m_Capacity) {
    MoveWindowToCursor();
    // Set after the move, whose WriteBack clears the flag.
    m_Flags |= kDirty;
    std::memcpy(m_Data + m_Cursor, source, n);
    m_Cursor += n;
    return;
  }
  WriteBack();
  uint64_t at = GetPosition();
  if (WriteAt(at, source, n) != n) throw SFileIOError("write size mismatch");
  // These bytes never pass through the cursor, so the end is raised by hand before LoadWindow uses
  // it.
  if (at + n > m_End) m_End = at + n;
  LoadWindow(at + n, at + n);
}

void CBufferedStream::Seek(uint64_t position) {
  RaiseEndToCursor();
  // Inside the window and not past the data, so no stale bytes lie between.
  uint64_t windowEnd = std::min<uint64_t>(m_Base + m_Capacity, m_End);
  if (position >= m_Base && position <= windowEnd) {
    m_Cursor = static_cast<size_t>(position - m_Base);
    return;
  }
  WriteBack();
  m_Cursor = 0;
  if (m_Base != position) {
    LoadWindow(position, position);
  }
}

// ---------------------------------------------------------------- CFileStream

CFileStream::~CFileStream() {
  try {
    Close();
  } catch (const SFileIOError&) {
    // A destructor cannot report it; Close() called first can.
  }
}

void CFileStream::Open(std::string_view path, const char* mode, uint32_t flags) {
  Close();
  m_File = plat::OpenStdFile(path, mode);
  if (!m_File) throw SFileIOError("error opening file " + CString(path));
  m_OpenFlags = flags;
  std::fseek(m_File, 0, SEEK_END);
  long size = std::ftell(m_File);
  m_Flags &= ~kDirty;
  AllocateWindow(kWindowSize);
  // Must be set before LoadWindow, which reads no further than m_End.
  m_End = size > 0 ? static_cast<uint64_t>(size) : 0;
  m_Base = 0;
  m_Cursor = 0;
  LoadWindow(0, 0);
}

void CFileStream::Close() {
  if (!m_File) return;
  std::FILE* file = m_File;
  try {
    WriteBack();
  } catch (...) {
    // A failed write back still closes the file and frees the window before the error goes on.
    m_File = nullptr;
    std::fclose(file);
    FreeWindow();
    throw;
  }
  m_File = nullptr;
  std::fclose(file);
  FreeWindow();
  m_Base = 0;
  m_End = 0;
  m_Flags &= ~kDirty;
}

size_t CFileStream::ReadAt(uint64_t offset, void* destination, size_t n) {
  // Each transfer positions the file first; C streams also need that between a read and a write.
  if (!m_File || std::fseek(m_File, static_cast<long>(offset), SEEK_SET) != 0) return 0;
  return std::fread(destination, 1, n, m_File);
}

size_t CFileStream::WriteAt(uint64_t offset, const void* source, size_t n) {
  if (!m_File || std::fseek(m_File, static_cast<long>(offset), SEEK_SET) != 0) return 0;
  return std::fwrite(source, 1, n, m_File);
}
