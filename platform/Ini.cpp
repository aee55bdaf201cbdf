/*
 * Looks up single values and whole sections in ini text files. Both public readers get their lines
 * from SectionLines, which reads the file again on each call, so nothing is cached or shared
 * between calls. Results go into the caller's buffer, cut to its size and ended with zeros.
 */
#include "platform/Ini.h"

#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace plat {
namespace {

// The result points into the caller's text and lives only as long as that does.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

// The trimmed, non-comment lines of the first section with this name.
bool SectionLines(const char* section, const char* path, std::vector<std::string>& out) {
  // Cleared before any early return, because ReadProfileSection ignores the result and relies on
  // an empty list after a failure.
  out.clear();
  if (!section || !path) return false;
  std::string text;
  if (!ReadWholeFile(path, text, kMaxIniBytes)) return false;
  std::istringstream in(text);
  std::string_view wanted = Trim(section);
  std::string raw;
  bool inside = false, found = false;
  while (std::getline(in, raw)) {
    std::string_view line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (inside) return true;  // the first section of that name ends here
      size_t close = line.find(']');
      // Without a closing bracket the name runs to the end of the line, so "[Video" and "[Video]
      // x" both give "Video".
      std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
      inside = EqualFoldedAscii(name, wanted);
      found = found || inside;
      continue;
    }
    if (inside) out.emplace_back(line);
  }
  return found;
}

size_t CopyOut(std::string_view text, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  if (n) std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return n;
}

}  // namespace

size_t ReadProfileString(const char* section, const char* key, const char* defaultValue, char* buffer, size_t size,
                         const char* path) {
  std::vector<std::string> lines;
  if (key && SectionLines(section, path, lines)) {
    std::string_view wanted = Trim(key);
    for (const std::string& line : lines) {
      size_t eq = line.find('=');
      // With no '=' the whole line is the name and its value is empty. The first matching key
      // wins.
      std::string_view name = Trim(std::string_view(line).substr(0, eq));
      if (!EqualFoldedAscii(name, wanted)) continue;
      std::string_view value =
          eq == std::string::npos ? std::string_view() : Trim(std::string_view(line).substr(eq + 1));
      // The length test keeps a lone quote from counting as both ends. Spaces inside the quotes
      // survive.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return CopyOut(value, buffer, size);
    }
  }
  std::string_view def = defaultValue ? std::string_view(defaultValue) : std::string_view();
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  return CopyOut(def, buffer, size);
}

size_t ReadProfileSection(const char* section, char* buffer, size_t size, const char* path) {
  if (!buffer || size == 0) return 0;
  std::vector<std::string> lines;
  SectionLines(section, path, lines);
  if (size == 1) {
    buffer[0] = 0;
    return 0;
  }
  size_t pos = 0;
  for (const std::string& line : lines) {
    // The 2 covers this line's zero and the final one. With size 8, "ab=1" moves pos to 5; "c=2"
    // would need 10, so only "c" is copied and 6 is returned. After an exact fit pos is size - 1,
    // where the unsigned size - 2 - pos would wrap without the check below.
    if (pos + line.size() + 2 > size) {
      // Cut: fill what fits and end with the two zeros.
      if (pos < size - 2) std::memcpy(buffer + pos, line.data(), size - 2 - pos);
      buffer[size - 2] = 0;
      buffer[size - 1] = 0;
      return size - 2;
    }
    std::memcpy(buffer + pos, line.data(), line.size());
    pos += line.size();
    buffer[pos++] = 0;
  }
  buffer[pos] = 0;
  if (pos == 0 && size >= 2) buffer[1] = 0;
  return pos;
}

}  // namespace plat
