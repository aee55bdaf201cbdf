#pragma once
// ASCII-only case folding: names on disk compare as Windows compares them for
// the game's plain-ASCII content names; bytes above 127 stay as they are.
#include <string>
#include <string_view>

namespace plat {

inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string FoldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = FoldAscii(c);
  return out;
}

}  // namespace plat
