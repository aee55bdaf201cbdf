#pragma once
// Content paths as the game writes them (backslashes, any letter case,
// relative to the work path) mapped onto the real file system.
#include <string>
#include <string_view>

namespace plat {

// Turns a content path into a path that opens on this file system.
std::string ResolvePath(std::string_view contentPath);

}  // namespace plat
