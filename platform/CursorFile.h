#pragma once
// Cursor files (.cur): the shape the window system takes from one.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace plat {

// The first image of a cursor file: its size, its hot spot and its image
// bytes (as the file holds them: a bitmap with its colour and mask rows).
struct SCursorShape {
  int32_t width = 0, height = 0;
  int32_t hotX = 0, hotY = 0;
  std::vector<uint8_t> image;
};

// Reads the cursor file at a content path; null when it is missing, is not
// a cursor file, or its first image does not lie within it.
std::unique_ptr<SCursorShape> LoadCursorFile(std::string_view path);

}  // namespace plat
