#pragma once
// The one test for a name that came from a peer, a save, a script or typed
// input before it is joined to a folder: a bare name stays inside that folder.
#include <cstddef>
#include <string_view>

constexpr size_t kMaxBareNameLength = 64;

// 1 to 64 bytes; no '/', '\\', ':' or control character (below 0x20, or 0x7F);
// not starting with '.'; no "..".
bool IsBareName(std::string_view name);
