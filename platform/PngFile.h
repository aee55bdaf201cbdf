#pragma once
// Pictures written as PNG files (8-bit RGB, deflated), for the screen gallery
// and the documentation's pictures.
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// `rgb` holds width x height pixels as 0x00RRGGBB, rows from the top. False,
// with the reason in `error`, when the size is not positive, the pixels do not
// match it or the file cannot be written.
bool WritePng(const std::string& path, int32_t width, int32_t height, const std::vector<uint32_t>& rgb,
              std::string* error);

}  // namespace plat
