/*
 * Converts between byte vectors and streams: Bytes copies the whole buffer whatever the position,
 * and FromBytes returns a stream rewound to its start.
 */
#pragma once
// Small helpers shared by the stream tests.
#include <cstdint>
#include <vector>

#include "foundation/MemorySave.h"

inline std::vector<uint8_t> Bytes(CMemorySave& s) {
  const uint8_t* p = s.GetBuffer();
  return p ? std::vector<uint8_t>(p, p + s.GetSize()) : std::vector<uint8_t>();
}

inline CMemorySave FromBytes(const std::vector<uint8_t>& bytes) {
  CMemorySave s;
  if (!bytes.empty()) s.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
  s.Seek(0);
  return s;
}
