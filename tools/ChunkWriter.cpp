/*
 * Appends chunks to one buffer, each led by its id and a 32-bit size that counts this 8-byte
 * header too. Leaf calls know their size at once; Begin writes zero and remembers the start, and
 * End patches the size in. Chunks may nest, so each Begin needs its End before the image is used.
 */
#include "tools/ChunkWriter.h"

#include "foundation/ScrambledBuffer.h"
#include "platform/Files.h"

void CChunkWriter::Begin(uint32_t id) {
  m_Open.push_back(m_Out.Size());
  m_Out.PutU32(id);
  m_Out.PutU32(0);
}

void CChunkWriter::End() {
  if (m_Open.empty()) return;
  const size_t start = m_Open.back();
  m_Open.pop_back();
  // An outer chunk holding a single Int gets 8 + 12 = 20.
  m_Out.PatchU32(start + 4, static_cast<uint32_t>(m_Out.Size() - start));
}

void CChunkWriter::Data(uint32_t id, const void* bytes, size_t n) {
  m_Out.PutU32(id);
  m_Out.PutU32(static_cast<uint32_t>(n + 8));
  m_Out.PutBytes(bytes, n);
}

void CChunkWriter::Int(uint32_t id, int32_t value) {
  m_Out.PutU32(id);
  m_Out.PutU32(12);
  m_Out.PutI32(value);
}

void CChunkWriter::Byte(uint32_t id, uint8_t value) { Data(id, &value, 1); }

void CChunkWriter::Vector(uint32_t id, float x, float y, float z) {
  m_Out.PutU32(id);
  m_Out.PutU32(20);
  for (float v : {x, y, z}) m_Out.PutFloat(v);
}

void CChunkWriter::Quaternion(uint32_t id, float w, float x, float y, float z) {
  m_Out.PutU32(id);
  m_Out.PutU32(24);
  for (float v : {w, x, y, z}) m_Out.PutFloat(v);
}

void CChunkWriter::ScrambledString(uint32_t id, uint32_t seed, const std::string& text) {
  const std::vector<uint8_t> bytes = CScrambledBuffer::Scramble(seed, text);
  Data(id, bytes.data(), bytes.size());
}

void CChunkWriter::StringList(uint32_t id, const std::vector<std::string>& strings) {
  Begin(id);
  m_Out.PutU32(static_cast<uint32_t>(strings.size()));
  // Each string is a child chunk with the list's own id; a list of just "ab" takes 8 + 4 + 10 = 22
  // bytes.
  for (const std::string& s : strings) String(id, s);
  End();
}

bool CChunkWriter::WriteFile(const std::string& path) {
  return plat::WriteWholeFile(path, m_Out.Bytes().data(), m_Out.Size());
}
