#pragma once
// Writer of Windows bitmap files for fixtures and the sample content: a
// picture given as 0xRRGGBB colours, top row first, stored through the
// game's own bitmap (CDib) in 16-bit (5-6-5 bit fields), 24-bit or 32-bit
// form.
#include <cstdint>
#include <string>
#include <vector>

struct SBmpPicture {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;  // width x height, top row first

  // The file's bytes; empty for a size outside 1-16384, a pixel count that
  // does not match, or another bit count.
  std::vector<uint8_t> Build(int32_t bitCount) const;
  // Written through CDib::Write (new file, then rename); false as Build.
  bool WriteFile(const std::string& path, int32_t bitCount) const;
};
