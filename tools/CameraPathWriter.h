#pragma once
// Camera path files: plain arrays of 36-byte keys (time, an unused word,
// position x, y, z, orientation w, x, y, z), little-endian, no header.
#include <cstdint>
#include <vector>

struct SCameraPathKeyText {
  float time;
  float x, y, z;
  float w, qx, qy, qz;
};

std::vector<uint8_t> WriteCameraPath(const std::vector<SCameraPathKeyText>& keys);
