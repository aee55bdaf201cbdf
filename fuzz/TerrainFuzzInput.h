#pragma once
// The front of a terrain fuzz input, shared by the targets that mutate
// writer-made terrains: a length-prefixed header, a flags byte, a signed
// change to the section's size, and the section counts the header names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

struct STerrainFuzzInput {
  std::vector<uint8_t> header;
  uint8_t flags = 0;
  int8_t change = 0;
  int sectionsX = 1, sectionsY = 1;
  size_t at = 0;  // the first byte after these
};

// False when the input is skipped: too short or long, or more than 4 x 4
// sections (to keep the work small).
inline bool ReadTerrainFuzzInput(const uint8_t* data, size_t size, STerrainFuzzInput& in) {
  if (size < 2 || size > (1u << 16)) return false;
  const size_t headerSize = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  in.header.assign(data + 2, data + 2 + headerSize);
  in.at = 2 + headerSize;
  in.flags = in.at < size ? data[in.at++] : 0;
  in.change = in.at < size ? int8_t(data[in.at++]) : 0;
  in.sectionsX = in.sectionsY = 1;
  if (in.header.size() >= 16) {
    int32_t sx, sy;
    std::memcpy(&sx, in.header.data() + 8, 4);
    std::memcpy(&sy, in.header.data() + 12, 4);
    if (sx > 4 || sy > 4) return false;
    in.sectionsX = std::max(sx, 1);
    in.sectionsY = std::max(sy, 1);
  }
  return true;
}
