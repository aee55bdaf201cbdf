/*
 * Moves bytes and bits between the caller and a stream's buffer through a cursor of its own.
 * Attach copies the stream's cursor and FlushBits hands it back, so in between the stream's own
 * may lag behind. Written bits gather in m_Bits and reach their reserved byte when a ninth bit
 * comes or at FlushBits.
 */
#include "foundation/BitStream.h"

#include <algorithm>
#include <cstring>

void CBitStream::Attach(CDataStream& stream) {
  m_Stream = &stream;
  m_Cursor = stream.m_Cursor;
  m_BitByteOpen = false;
  m_BitCount = 0;
  m_Bits = 0;
  m_ReadLeft = 0;
  m_ReadBits = 0;
  m_Wrote = false;
}

void CBitStream::AttachBuffered(CDataStream& stream, size_t n) {
  stream.Ensure(n);
  Attach(stream);
}

void CBitStream::AttachMemory(CDataStream& stream, size_t n) {
  stream.m_Flags |= CDataStream::kDirty;
  if (stream.m_Cursor + n > stream.m_Capacity) stream.Grow(n);
  Attach(stream);
}

void CBitStream::RoomToWrite(size_t n) {
  CDataStream& s = *m_Stream;
  if (m_Cursor + n <= s.m_Capacity) return;
  // Growing keeps the buffer's base, so the cursor and an open bit byte keep
  // their places; doubling keeps long runs of small writes cheap.
  uint64_t base = s.m_Base;
  s.Grow(n + s.m_Capacity);
  if (s.m_Base != base || m_Cursor + n > s.m_Capacity) throw SFileIOError("write error");
}

void CBitStream::WriteBytes(const void* bytes, size_t n) {
  if (n == 0) return;
  RoomToWrite(n);
  std::memcpy(m_Stream->m_Data + m_Cursor, bytes, n);
  m_Cursor += n;
  m_Wrote = true;
}

void CBitStream::WriteString(std::string_view text) {
  WriteBytes(text.data(), text.size());
  WriteByte(0);
}

void CBitStream::StoreBitByte() {
  if (m_BitByteOpen) m_Stream->m_Data[m_BitBytePos] = static_cast<uint8_t>(m_Bits);
}

// Reserves the byte at its first bit, so bytes written before the eighth land behind it. The bits
// 1, 0, 1 give the value 5.
void CBitStream::WriteBit(bool bit) {
  if (!m_BitByteOpen || m_BitCount == 8) {
    StoreBitByte();
    RoomToWrite(1);
    m_BitBytePos = m_Cursor;
    m_Stream->m_Data[m_Cursor++] = 0;
    m_Bits = 0;
    m_BitCount = 0;
    m_BitByteOpen = true;
    m_Wrote = true;
  }
  if (bit) m_Bits |= 1u << m_BitCount;
  ++m_BitCount;
}

void CBitStream::WriteBits(uint32_t value, int count) {
  for (int i = 0; i < count; ++i) WriteBit((value >> i) & 1);
}

void CBitStream::ReadBytes(void* bytes, size_t n) {
  CDataStream& s = *m_Stream;
  uint64_t at = s.m_Base + m_Cursor;
  uint64_t left = s.m_End > at ? s.m_End - at : 0;
  if (n > left) {
    // Hand the cursor over and let the stream read what is left and throw.
    FlushBits();
    s.Read(bytes, n);
  }
  if (m_Cursor + n > s.m_Capacity) {
    // Ensure works from the stream's cursor and may move the window, so the cursor is handed over
    // and taken back.
    s.m_Cursor = m_Cursor;
    s.Ensure(n);
    m_Cursor = s.m_Cursor;
  }
  if (n) std::memcpy(bytes, s.m_Data + m_Cursor, n);
  m_Cursor += n;
}

bool CBitStream::ReadBit() {
  // Fetches a byte only when a bit is needed, matching the place where the writer reserved it.
  if (m_ReadLeft == 0) {
    m_ReadBits = ReadByte();
    m_ReadLeft = 8;
  }
  bool bit = m_ReadBits & 1;
  m_ReadBits >>= 1;
  --m_ReadLeft;
  return bit;
}

uint32_t CBitStream::ReadBits(int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i)
    if (ReadBit()) value |= 1u << i;
  return value;
}

// Unused bits of the current byte are dropped, for reading and writing alike; the next bit starts
// a new byte.
void CBitStream::FlushBits() {
  if (!m_Stream) return;
  StoreBitByte();
  m_BitByteOpen = false;
  m_BitCount = 0;
  m_ReadLeft = 0;
  m_Stream->m_Cursor = m_Cursor;
  if (m_Wrote) m_Stream->m_Flags |= CDataStream::kDirty;
  m_Wrote = false;
  m_Stream->Refill();
  m_Cursor = m_Stream->m_Cursor;
}
