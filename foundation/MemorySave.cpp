#include "foundation/MemorySave.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Positions are kept in signed 32-bit fields (the bit byte's place), so a
// stream never grows past this.
constexpr uint64_t kMaxStreamSize = 0x7FFFFFFF;

uint32_t ClampCapacity(uint64_t wanted) { return static_cast<uint32_t>(std::min<uint64_t>(wanted, kMaxStreamSize)); }

}  // namespace

CMemorySave::CMemorySave(const CMemorySave& source) : CSave() {
  if (source.m_Size > 0) {
    m_Data.reset(new uint8_t[source.m_Size]);
    std::memcpy(m_Data.get(), source.m_Data.get(), source.m_Size);
    // An open bit byte of the source lives only in its field until stored.
    if (source.m_BitBytePosition >= 0 && static_cast<uint32_t>(source.m_BitBytePosition) < source.m_Size)
      m_Data[source.m_BitBytePosition] = source.m_BitByte;
    m_Capacity = source.m_Size;
    m_Size = source.m_Size;
  }
}

CMemorySave& CMemorySave::operator=(const CMemorySave& source) {
  if (this != &source) {
    CMemorySave copy(source);
    *this = std::move(copy);
  }
  return *this;
}

CMemorySave::CMemorySave(CMemorySave&& source) noexcept : CSave() { *this = std::move(source); }

CMemorySave& CMemorySave::operator=(CMemorySave&& source) noexcept {
  if (this != &source) {
    CSave::operator=(source);
    m_BitByte = source.m_BitByte;
    m_BitMask = source.m_BitMask;
    m_BitBytePosition = source.m_BitBytePosition;
    m_Data = std::move(source.m_Data);
    m_Capacity = source.m_Capacity;
    m_Position = source.m_Position;
    m_Size = source.m_Size;
    source.Clear();
  }
  return *this;
}

void CMemorySave::Reallocate(uint32_t newCapacity, uint32_t keep) {
  std::unique_ptr<uint8_t[]> fresh(new uint8_t[newCapacity]);
  keep = std::min(keep, newCapacity);
  if (keep > 0) std::memcpy(fresh.get(), m_Data.get(), keep);
  m_Data = std::move(fresh);
  m_Capacity = newCapacity;
}

uint32_t CMemorySave::Read(void* buffer, uint32_t n) {
  if (static_cast<uint64_t>(m_Position) + n > m_Size) {
    ok = 0;
    if (n > 0) std::memset(buffer, 0, n);
    uint32_t left = m_Position < m_Size ? m_Size - m_Position : 0;
    if (left > 0) std::memcpy(buffer, m_Data.get() + m_Position, left);
    m_Position += left;
    return left;
  }
  if (n > 0) std::memcpy(buffer, m_Data.get() + m_Position, n);
  m_Position += n;
  return n;
}

void CMemorySave::Write(const void* buffer, uint32_t n) {
  uint64_t end = static_cast<uint64_t>(m_Position) + n;
  if (end > kMaxStreamSize) {
    ok = 0;
    return;
  }
  if (end > m_Capacity) {
    // Doubling, but never short of the bytes this write needs after a far seek.
    uint64_t doubled = (static_cast<uint64_t>(m_Capacity) + n) * 2;
    Reallocate(ClampCapacity(std::max(doubled, end)), m_Capacity);
  }
  if (m_Position > m_Size) std::memset(m_Data.get() + m_Size, 0, m_Position - m_Size);
  if (n > 0) std::memcpy(m_Data.get() + m_Position, buffer, n);
  m_Position = static_cast<uint32_t>(end);
  m_Size = std::max(m_Size, m_Position);
}

void CMemorySave::Seek(uint32_t position) {
  m_Position = position;
  FlushBits();
}

void CMemorySave::Clear() {
  m_Data.reset();
  m_Capacity = 0;
  m_Position = 0;
  m_Size = 0;
  ok = 1;
  m_BitByte = 0;
  CloseBitsWithoutStore();
}

void CMemorySave::CopyFrom(CSave& source) {
  if (&source == this) {
    Seek(0);
    return;
  }
  source.Seek(0);
  // The old content is replaced whole; a bit byte still open in it must not
  // land in the new bytes.
  CloseBitsWithoutStore();
  SetSize(source.GetSize());
  if (m_Size > 0) source.Read(m_Data.get(), m_Size);
  Seek(0);
}

void CMemorySave::SetSize(uint32_t n) {
  if (n <= m_Capacity) {
    m_Size = n;
    m_Position = 0;
    return;
  }
  uint32_t old = m_Size;
  Reallocate(ClampCapacity(static_cast<uint64_t>(n) + n / 2 + 16), old);
  n = std::min(n, m_Capacity);
  if (n > old) std::memset(m_Data.get() + old, 0, n - old);
  if (m_BitBytePosition >= 0 && static_cast<uint32_t>(m_BitBytePosition) < m_Capacity)
    m_Data[m_BitBytePosition] = m_BitByte;
  CloseBitsWithoutStore();
  m_Size = n;
  m_Position = 0;
}

void CMemorySave::Reset(uint32_t n) {
  // The content is replaced whole, so an open bit byte is dropped unstored.
  CloseBitsWithoutStore();
  if (n > m_Capacity) {
    n = ClampCapacity(n);
    m_Data.reset(new uint8_t[n]());
    m_Capacity = n;
  }
  m_Size = n;
  m_Position = 0;
}

void CMemorySave::FlushBits() {
  if (m_BitBytePosition >= 0) {
    if (static_cast<uint32_t>(m_BitBytePosition) < m_Capacity) m_Data[m_BitBytePosition] = m_BitByte;
  }
  CloseBitsWithoutStore();
}

void CMemorySave::WriteBit(bool bit) {
  m_BitMask <<= 1;
  if (m_BitMask > 128) {
    if (m_BitBytePosition >= 0 && static_cast<uint32_t>(m_BitBytePosition) < m_Capacity)
      m_Data[m_BitBytePosition] = m_BitByte;
    m_BitByte = 0;
    m_BitBytePosition = static_cast<int32_t>(m_Position);
    uint8_t placeholder = 0;
    Write(&placeholder, 1);
    m_BitMask = 1;
  }
  if (bit) m_BitByte |= static_cast<uint8_t>(m_BitMask);
}

bool CMemorySave::ReadBit() {
  m_BitMask <<= 1;
  if (m_BitMask > 128) {
    // A bit byte still open for writing is stored before its field is reused.
    if (m_BitBytePosition >= 0) FlushBits();
    uint8_t next = 0;
    Read(&next, 1);
    m_BitByte = next;
    m_BitMask = 1;
  }
  return (m_BitByte & m_BitMask) != 0;
}

void CMemorySave::WriteLengthPrefixed(CMemorySave& source) {
  source.FlushBits();
  uint32_t n = source.m_Size;
  uint64_t v = static_cast<uint64_t>(n) * 2;
  if (v < 256) {
    Write<uint8_t>(static_cast<uint8_t>(v));
  } else {
    Write<uint32_t>(static_cast<uint32_t>(v + 1));
  }
  if (n == 0) return;
  if (&source == this) {
    // Writing may move the buffer that the bytes come from.
    std::vector<uint8_t> copy(m_Data.get(), m_Data.get() + n);
    Write(copy.data(), n);
  } else {
    Write(source.m_Data.get(), n);
  }
}

int CMemorySave::ReadBlock(CMemorySave& target) {
  if (&target == this) return 0;
  uint8_t first = 0;
  if (Read(&first, 1) != 1) return 0;
  uint32_t prefix = first;
  if (first & 1) {
    uint8_t high[3] = {};
    if (Read(high, 3) != 3) return 0;
    prefix |= static_cast<uint32_t>(high[0]) << 8 | static_cast<uint32_t>(high[1]) << 16 |
              static_cast<uint32_t>(high[2]) << 24;
  }
  uint32_t n = prefix >> 1;
  if (n > kMaxBlockSize) return 0;
  if (n > GetRemaining()) {
    // A block announcing more than is left is short: take what is left as lost.
    m_Position = std::max(m_Position, m_Size);
    ok = 0;
    return 0;
  }
  target.Reset(n);
  if (n > 0) Read(target.m_Data.get(), n);
  target.Seek(0);
  target.ok = 1;
  return 1;
}
