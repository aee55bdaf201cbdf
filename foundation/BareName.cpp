/*
 * Judges a name byte by byte, with no decoding, so bytes from 0x80 up pass and the limit counts
 * bytes.
 */
#include "foundation/BareName.h"

bool IsBareName(std::string_view name) {
  if (name.empty() || name.size() > kMaxBareNameLength || name.front() == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':') return false;
  }
  return true;
}
