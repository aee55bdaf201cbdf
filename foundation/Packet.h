#pragma once
// One message over a connection: a memory stream of its own kind, so that the
// message operations can grow around it.
#include "foundation/MemorySave.h"

class CLzCompressor;

class CPacket : public CMemorySave {
 public:
  CPacket() = default;
  CPacket(const CPacket&) = default;
  CPacket(CPacket&&) noexcept = default;
  CPacket& operator=(const CPacket&) = default;
  CPacket& operator=(CPacket&&) noexcept = default;
  explicit CPacket(const CMemorySave& source) : CMemorySave(source) {}

  // All bytes of source (its open bit byte stored first) as one compressed
  // unit in packet, rewound to 0. The codec's window carries on.
  static void Compress(CMemorySave& source, CLzCompressor& compressor, CPacket& packet);
  // The unit in packet expanded into target, rewound to 0; 0 when the unit is
  // refused or runs short (target is then empty, and the codec out of step).
  static int Decompress(CPacket& packet, CLzCompressor& compressor, CMemorySave& target);
};
