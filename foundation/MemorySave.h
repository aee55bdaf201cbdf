#pragma once
// The growable memory stream. Single bits are packed lowest bit first into
// bit bytes that stand in the stream just before the data written after them.
#include <cstdint>
#include <memory>

#include "foundation/Save.h"

class CMemorySave : public CSave {
 public:
  // A memory block announcing more than this is refused on reading.
  static constexpr uint32_t kMaxBlockSize = 100000;

  CMemorySave() = default;
  // A fresh stream (fresh version, ok, no open bit byte) holding a copy of the
  // source's bytes, positioned at 0; the source is not changed.
  CMemorySave(const CMemorySave& source);
  CMemorySave& operator=(const CMemorySave& source);
  // Moves keep everything, position and version included.
  CMemorySave(CMemorySave&& source) noexcept;
  CMemorySave& operator=(CMemorySave&& source) noexcept;
  ~CMemorySave() override = default;

  using CSave::Read;
  using CSave::Write;

  uint32_t Read(void* buffer, uint32_t n) override;
  void Write(const void* buffer, uint32_t n) override;
  void Seek(uint32_t position) override;
  uint32_t GetSize() override { return m_Size; }
  uint32_t GetPosition() override { return m_Position; }
  void Clear() override;
  void CopyFrom(CSave& source) override;

  // Size n at position 0, keeping the bytes below n.
  void SetSize(uint32_t n);
  // Ready to receive n bytes at position 0; their content is undefined until written.
  void Reset(uint32_t n);

  void WriteBit(bool bit);
  bool ReadBit();
  // Stores and closes an open bit byte.
  void FlushBits();

  // Memory block: prefix 2n in 1 byte up to 127 bytes, else 2n + 1 in 4 bytes,
  // then the source's bytes from its start.
  void WriteLengthPrefixed(CMemorySave& source);
  // 1 with the block in target (rewound, ok); 0 on a refused or short block.
  int ReadBlock(CMemorySave& target);

  uint8_t* GetBuffer() { return m_Data.get(); }
  const uint8_t* GetBuffer() const { return m_Data.get(); }
  uint32_t GetCapacity() const { return m_Capacity; }
  uint32_t GetSize() const { return m_Size; }
  uint32_t GetPosition() const { return m_Position; }
  uint32_t GetRemaining() const { return m_Position < m_Size ? m_Size - m_Position : 0; }

 private:
  // Reallocates to newCapacity bytes keeping the first `keep` bytes.
  void Reallocate(uint32_t newCapacity, uint32_t keep);
  void CloseBitsWithoutStore() {
    m_BitBytePosition = -1;
    m_BitMask = 128;
  }

  uint8_t m_BitByte = 0;
  int32_t m_BitMask = 128;         // 128: no bit byte open
  int32_t m_BitBytePosition = -1;  // -1: no bit byte open
  std::unique_ptr<uint8_t[]> m_Data;
  uint32_t m_Capacity = 0;
  uint32_t m_Position = 0;
  uint32_t m_Size = 0;
};
