/*
 * Appends values to one growing byte vector. Integers are split by shifts, so the lowest byte
 * comes first whatever the host's byte order, and floats go through their 32-bit pattern. The
 * Patch calls rewrite bytes that were appended earlier.
 */
#pragma once
// Little-endian building of file images for the format writers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

class CByteWriter {
 public:
  std::vector<uint8_t>& Bytes() { return m_Bytes; }
  size_t Size() const { return m_Bytes.size(); }

  void PutU8(uint8_t v) { m_Bytes.push_back(v); }
  void PutU16(uint16_t v) {
    PutU8(static_cast<uint8_t>(v));
    PutU8(static_cast<uint8_t>(v >> 8));
  }
  void PutU32(uint32_t v) {
    for (int i = 0; i < 4; ++i) PutU8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void PutI32(int32_t v) { PutU32(static_cast<uint32_t>(v)); }
  void PutFloat(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    PutU32(bits);
  }
  // The source must not lie inside m_Bytes, because the insert may reallocate it.
  void PutBytes(const void* data, size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_Bytes.insert(m_Bytes.end(), p, p + size);
  }
  void PutText(std::string_view s) { PutBytes(s.data(), s.size()); }

  // Overwrites 4 bytes at `at` (a size or offset filled in later).
  void PatchU32(size_t at, uint32_t v) {
    // at + 4 must not exceed Size(): this replaces bytes and never grows the buffer.
    for (int i = 0; i < 4; ++i) m_Bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void PatchU16(size_t at, uint16_t v) {
    m_Bytes[at] = static_cast<uint8_t>(v);
    m_Bytes[at + 1] = static_cast<uint8_t>(v >> 8);
  }

 private:
  std::vector<uint8_t> m_Bytes;
};
