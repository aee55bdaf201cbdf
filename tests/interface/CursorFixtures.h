#pragma once
// What the cursor's tests and its benchmark share: a pointer both threads may
// read, and cursor pictures made in memory.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "interface/I3DCursor.h"
#include "render/MmpHeader.h"

namespace cursortest {

// Read by the main thread and the cursor thread.
class CAtomicPointer : public ICursorPointer {
 public:
  std::atomic<int> x{0}, y{0};
  bool GetPosition(int& px, int& py) override {
    px = x;
    py = y;
    return true;
  }
  void SetPosition(int px, int py) override {
    x = px;
    y = py;
  }
};

// An 8-8-8-8 ".mmp" picture of `frames` square frames of `side` pixels, each
// a solid square of `rgb` whose first column is transparent (0).
inline std::vector<uint8_t> Picture(int32_t side, int32_t frames, uint32_t rgb) {
  SMmpHeader header{};
  std::memcpy(header.magic, "MMP", 4);
  header.width = side * frames;
  header.height = side;
  header.mipLevels = 1;
  header.format = kTexFormat8888;
  header.bitsPerPixel = 32;
  header.alphaMask = 0xFF000000u, header.alphaShift = 24, header.alphaBits = 8;
  header.redMask = 0xFF0000u, header.redShift = 16, header.redBits = 8;
  header.greenMask = 0xFF00u, header.greenShift = 8, header.greenBits = 8;
  header.blueMask = 0xFFu, header.blueShift = 0, header.blueBits = 8;
  std::vector<uint8_t> bytes(sizeof header + size_t(header.width) * size_t(side) * 4);
  std::memcpy(bytes.data(), &header, sizeof header);
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < header.width; ++x) {
      const uint32_t pixel = x % side == 0 ? 0u : (0xFF000000u | rgb);
      std::memcpy(bytes.data() + sizeof header + (size_t(y) * size_t(header.width) + size_t(x)) * 4, &pixel, 4);
    }
  return bytes;
}

}  // namespace cursortest
