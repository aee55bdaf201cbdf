#pragma once
// One message over a connection: a memory stream of its own kind, so that the
// message operations can grow around it.
#include "foundation/MemorySave.h"

class CPacket : public CMemorySave {
 public:
  CPacket() = default;
  CPacket(const CPacket&) = default;
  CPacket(CPacket&&) noexcept = default;
  CPacket& operator=(const CPacket&) = default;
  CPacket& operator=(CPacket&&) noexcept = default;
  explicit CPacket(const CMemorySave& source) : CMemorySave(source) {}
};
