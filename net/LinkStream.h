#pragma once
// The bit-packed stream of link datagrams and session objects: whole fields
// in place, little-endian, with single bits gathered eight to a bit byte that
// stands where the first of them was written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/BitStream.h"
#include "foundation/DataStream.h"
#include "foundation/Types.h"

class CLinkWriter {
 public:
  // Starts an empty stream (nothing is freed: the buffer is kept) with room
  // for `reserve` bytes.
  CLinkWriter(CMemoryStream& stream, size_t reserve);
  CLinkWriter(const CLinkWriter&) = delete;
  CLinkWriter& operator=(const CLinkWriter&) = delete;

  void U8(uint8_t v) { m_Bits.WriteByte(v); }
  void U16(uint16_t v) { Scalar(v); }
  void U32(uint32_t v) { Scalar(v); }
  void I32(int32_t v) { Scalar(v); }
  void F32(float v) { Scalar(v); }
  void Bytes(const void* bytes, size_t n) { m_Bits.WriteBytes(bytes, n); }
  // The characters and a zero byte.
  void String(std::string_view text) { m_Bits.WriteString(text); }
  void Bit(bool bit) { m_Bits.WriteBit(bit); }

  // Bytes written so far.
  size_t GetPosition() const { return static_cast<size_t>(m_Bits.GetPosition()); }
  CBitStream::SMark Mark() const { return m_Bits.Mark(); }
  void Rewind(const CBitStream::SMark& mark) { m_Bits.Rewind(mark); }
  // Overwrites a byte written earlier.
  void Patch(size_t position, uint8_t value) { m_Stream.GetData()[position] = value; }
  // Stores the open bit byte and ends the stream's data there; returns the size.
  size_t Close();

 private:
  template <class T>
  void Scalar(T v) {
    uint8_t bytes[sizeof(T)];
    ToLittle(v, bytes);
    m_Bits.WriteBytes(bytes, sizeof(T));
  }

  CMemoryStream& m_Stream;
  CBitStream m_Bits;
};

// Reads what a CLinkWriter wrote. Reading past the end throws SFileIOError
// ("read overflow"); callers catch it at the datagram's boundary.
class CLinkReader {
 public:
  CLinkReader(const void* data, size_t n);
  CLinkReader(const CLinkReader&) = delete;
  CLinkReader& operator=(const CLinkReader&) = delete;

  uint8_t U8() { return m_Bits.ReadByte(); }
  uint16_t U16() { return Scalar<uint16_t>(); }
  uint32_t U32() { return Scalar<uint32_t>(); }
  int32_t I32() { return Scalar<int32_t>(); }
  float F32() { return Scalar<float>(); }
  void Bytes(void* bytes, size_t n) { m_Bits.ReadBytes(bytes, n); }
  // Characters up to a zero byte, which is passed; a missing zero throws.
  CString String();
  bool Bit() { return m_Bits.ReadBit(); }

  size_t GetPosition() const { return static_cast<size_t>(m_Bits.GetPosition()); }
  size_t GetSize() const { return m_Size; }
  size_t GetRemaining() const { return m_Size > GetPosition() ? m_Size - GetPosition() : 0; }
  // The bytes not yet read (bits of an open bit byte excluded).
  const uint8_t* GetCursorData() const { return m_Data + GetPosition(); }

 private:
  template <class T>
  T Scalar() {
    uint8_t bytes[sizeof(T)];
    m_Bits.ReadBytes(bytes, sizeof(T));
    return FromLittle<T>(bytes);
  }

  const uint8_t* m_Data;
  size_t m_Size;
  CFixedMemStream m_Stream;
  CBitStream m_Bits;
};
