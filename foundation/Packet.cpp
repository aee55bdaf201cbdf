/*
 * Moves a whole stream through the codec and back. Compress sizes its buffer for the worst case
 * before packing, while Decompress learns the expanded size from the unit itself before it expands
 * anything.
 */
#include "foundation/Packet.h"

#include "foundation/LzCompressor.h"

#include <vector>

void CPacket::Compress(CMemorySave& source, CLzCompressor& compressor, CPacket& packet) {
  source.FlushBits();
  const uint32_t n = source.GetSize();
  std::vector<uint8_t> unit(CLzCompressor::MaxCompressedSize(n));
  const size_t m = compressor.CompressRaw(source.GetBuffer(), n, unit.data());
  packet.FlushBits();
  packet.SetSize(uint32_t(m));
  packet.Write(unit.data(), uint32_t(m));
  packet.Seek(0);
}

int CPacket::Decompress(CPacket& packet, CLzCompressor& compressor, CMemorySave& target) {
  packet.FlushBits();
  const uint8_t* in = packet.GetBuffer();
  const size_t avail = packet.GetSize();
  uint32_t n = 0;
  if (!in || !CLzCompressor::ReadAnnounced(in, avail, &n)) {
    target.FlushBits();
    target.SetSize(0);
    return 0;
  }
  target.FlushBits();  // an open bit byte must not land in the new content later
  target.SetSize(n);
  size_t used = 0;
  // The size is compared first, so expansion starts only when target really holds n bytes to write
  // into.
  if (target.GetSize() != n || !compressor.DecompressRaw(in, avail, &used, target.GetBuffer(), n)) {
    target.SetSize(0);
    return 0;
  }
  target.Seek(0);
  return 1;
}
