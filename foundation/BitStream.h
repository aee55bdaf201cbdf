#pragma once
// A cursor that writes and reads bytes and single bits at the cursor of a
// data stream. Bits are packed lowest first into a bit byte reserved where
// the first of them was written; bytes written meanwhile follow it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/DataStream.h"

class CBitStream {
 public:
  CBitStream() = default;
  CBitStream(const CBitStream&) = delete;
  CBitStream& operator=(const CBitStream&) = delete;

  // Starts at the stream's cursor with n bytes there in the buffer (a file
  // stream's window is moved to the cursor).
  void AttachBuffered(CDataStream& stream, size_t n);
  // Starts at the stream's cursor, marking it written and growing it for n bytes.
  void AttachMemory(CDataStream& stream, size_t n);
  bool IsAttached() const { return m_Stream != nullptr; }

  void WriteBytes(const void* bytes, size_t n);
  void WriteByte(uint8_t value) { WriteBytes(&value, 1); }
  // The text and its terminating zero.
  void WriteString(std::string_view text);
  void WriteBit(bool bit);
  // The count lowest bits of value, lowest first.
  void WriteBits(uint32_t value, int count);

  // Reading past the stream's data zero-fills, hands the cursor back at the
  // end and throws "read overflow".
  void ReadBytes(void* bytes, size_t n);
  uint8_t ReadByte() {
    uint8_t value;
    ReadBytes(&value, 1);
    return value;
  }
  bool ReadBit();
  uint32_t ReadBits(int count);

  // Stores the open bit byte and hands the cursor back to the stream (whose
  // Refill then runs). The stream stays attached.
  void FlushBits();

  // A writer's place: the cursor and the open bit byte. Rewinding to a mark
  // taken earlier forgets everything written after it (a packet builder takes
  // back an entry that did not fit).
  struct SMark {
    size_t cursor;
    size_t bitBytePos;
    uint32_t bits;
    int bitCount;
    bool bitByteOpen;
  };
  SMark Mark() const { return {m_Cursor, m_BitBytePos, m_Bits, m_BitCount, m_BitByteOpen}; }
  void Rewind(const SMark& mark) {
    m_Cursor = mark.cursor;
    m_BitBytePos = mark.bitBytePos;
    m_Bits = mark.bits;
    m_BitCount = mark.bitCount;
    m_BitByteOpen = mark.bitByteOpen;
  }

  // Stream offset of the cursor.
  uint64_t GetPosition() const { return m_Stream ? m_Stream->m_Base + m_Cursor : 0; }

 private:
  void Attach(CDataStream& stream);
  void RoomToWrite(size_t n);
  void StoreBitByte();

  CDataStream* m_Stream = nullptr;
  size_t m_Cursor = 0;      // index into the stream's buffer
  size_t m_BitBytePos = 0;  // index of the open bit byte
  uint32_t m_Bits = 0;      // bits of the open bit byte
  int m_BitCount = 0;       // bits used in it; 8 when full
  bool m_BitByteOpen = false;
  uint32_t m_ReadBits = 0;  // bits of the bit byte being read, next lowest
  int m_ReadLeft = 0;
  bool m_Wrote = false;
};
