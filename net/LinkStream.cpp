/*
 * Sets up, closes and reads the bit-packed stream over memory. A writer restarts its stream when
 * constructed and needs Close for the last bits to be stored, while a reader works on the caller's
 * bytes.
 */
#include "net/LinkStream.h"

CLinkWriter::CLinkWriter(CMemoryStream& stream, size_t reserve) : m_Stream(stream) {
  m_Stream.Seek(0);
  m_Stream.SetEndAtCursor();
  m_Bits.AttachMemory(m_Stream, reserve);
}

size_t CLinkWriter::Close() {
  m_Bits.FlushBits();
  m_Stream.SetEndAtCursor();
  return static_cast<size_t>(m_Stream.GetPosition());
}

CLinkReader::CLinkReader(const void* data, size_t n)
    : m_Data(static_cast<const uint8_t*>(data)), m_Size(n), m_Stream(data, n) {
  m_Bits.AttachBuffered(m_Stream, 0);
}

CString CLinkReader::String() {
  CString text;
  for (;;) {
    const uint8_t c = U8();
    if (c == 0) return text;
    text.push_back(static_cast<char>(c));
  }
}
