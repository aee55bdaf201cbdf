#pragma once
// Reading of plain-text initialisation files, with the rules the game's
// configuration files were written for: "[Section]" headers and "key=value"
// lines, both matched without regard to ASCII case; white space around
// names and values dropped; one pair of matching quotes around a value
// removed; lines beginning with ';' are comments. Of repeated sections or keys
// the first counts. Paths are content paths (see ResolvePath).
#include <cstddef>

namespace plat {

// Larger files are refused as not initialisation files at all.
inline constexpr size_t kMaxIniBytes = size_t(16) << 20;

// Copies the value (or the default; null reads as "") into the buffer, cut to
// size - 1 bytes and terminated. Returns the number of bytes copied.
size_t ReadProfileString(const char* section, const char* key, const char* defaultValue, char* buffer, size_t size,
                         const char* path);

// Copies the section's lines, each ended by a zero byte, and one more zero
// after the last. Comment and blank lines are left out. When the buffer is too
// small the text is cut, still ends in two zeros, and size - 2 is returned;
// otherwise the count of bytes before the final zero.
size_t ReadProfileSection(const char* section, char* buffer, size_t size, const char* path);

}  // namespace plat
