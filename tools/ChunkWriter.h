#pragma once
// Builds chunk files in memory, for fixtures and fuzz seeds, in the layouts
// that CChunkTag writes and reads: Begin/End around an inner chunk, one call
// per leaf.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/ByteWriter.h"

class CChunkWriter {
 public:
  void Begin(uint32_t id);
  // Ends the innermost open chunk and fills in its size.
  void End();
  void Int(uint32_t id, int32_t value);
  void Byte(uint32_t id, uint8_t value);
  void Vector(uint32_t id, float x, float y, float z);
  void Quaternion(uint32_t id, float w, float x, float y, float z);
  void Data(uint32_t id, const void* bytes, size_t n);
  void String(uint32_t id, const std::string& text) { Data(id, text.data(), text.size()); }
  // The text scrambled with the string-chunk scrambler and the given seed.
  void ScrambledString(uint32_t id, uint32_t seed, const std::string& text);
  void StringList(uint32_t id, const std::vector<std::string>& strings);

  const std::vector<uint8_t>& Bytes() { return m_Out.Bytes(); }
  // Writes the image to a content path (new file, then rename).
  bool WriteFile(const std::string& path);

 private:
  CByteWriter m_Out;
  std::vector<size_t> m_Open;  // start of each open chunk
};
