#include "foundation/StringUtils.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/CodePage.h"

namespace {

// Length in bytes of the character starting at `pos`: two for a lead byte
// followed by its trail byte, else one.
std::size_t CharLength(const CString& text, std::size_t pos) {
  return static_cast<std::size_t>(plat::CharLength(text.data() + pos, text.data() + text.size()));
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int Split(const CString& text, CStringArray& array, char delimiter, bool skipEmpty) {
  array.clear();
  std::size_t start = 0;
  std::size_t pos = 0;
  // The text ends as if followed by one more delimiter.
  while (pos <= text.size()) {
    if (pos == text.size() || text[pos] == delimiter) {
      if (!skipEmpty || pos > start) {
        CString piece = text.substr(start, pos - start);
        TrimLeftSpaces(piece);
        TrimRightSpaces(piece);
        array.push_back(std::move(piece));
      }
      start = ++pos;
    } else {
      pos += CharLength(text, pos);
    }
  }
  return 1;
}

}  // namespace

void TrimLeftSpaces(CString& string) {
  std::size_t pos = 0;
  while (pos < string.size() && IsSpace(string[pos])) ++pos;
  string.erase(0, pos);
}

void TrimRightSpaces(CString& string) {
  // Walk forward: only a scan from the start knows which bytes are trail bytes.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < string.size();) {
    std::size_t length = CharLength(string, pos);
    if (length > 1 || !IsSpace(string[pos])) end = pos + length;
    pos += length;
  }
  string.erase(end);
}

CString WithoutControlBytes(const CString& text) {
  CString out;
  out.reserve(text.size());
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  return out;
}

double ParseLeadingDouble(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // from_chars takes no sign of its own beyond '-' and no "0x" prefix.
  std::chars_format format = std::chars_format::general;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (hex(p[2]) || (p[2] == '.' && hex(p[3]))) {
      p += 2;
      format = std::chars_format::hex;
    }
  }
  if (*p == '-' || *p == '+') return 0;
  double value = 0;
  // Not a number, or one beyond the double's range: 0.
  if (std::from_chars(p, p + std::strlen(p), value, format).ec != std::errc()) return 0;
  return negative ? -value : value;
}

int SplitString(const CString& text, CStringArray& array, char delimiter) {
  return Split(text, array, delimiter, false);
}

int SplitStringEx(const CString& text, CStringArray& array, char delimiter) {
  return Split(text, array, delimiter, true);
}

int SplitAtSpacesQuoted(const CString& text, CStringArray& array) {
  enum { kBetween, kInWord, kInQuotes } state = kBetween;
  array.clear();
  CString word;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t length = CharLength(text, pos);
    char c = text[pos];
    if (length == 1 && c == ' ') {
      if (state == kInQuotes) {
        word += c;
      } else if (state == kInWord) {
        if (!word.empty()) array.push_back(word);
        word.clear();
        state = kBetween;
      }
    } else {
      if (length == 1 && c == '"') {
        state = state == kInQuotes ? kInWord : kInQuotes;
      } else if (state == kBetween) {
        state = kInWord;
      }
      word.append(text, pos, length);
    }
    pos += length;
  }
  if (!word.empty()) array.push_back(word);
  return 1;
}

int JoinStrings(CString& result, const CStringArray& array, char separator) {
  result.clear();
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (i > 0) result += separator;
    result += array[i];
  }
  return 1;
}

int ReplaceChar(CString& string, char from, char to) {
  for (std::size_t pos = 0; pos < string.size();) {
    std::size_t length = CharLength(string, pos);
    if (length == 1 && string[pos] == from) string[pos] = to;
    pos += length;
  }
  return 1;
}

int ReadLengthPrefixedString(CString& string, const std::uint8_t*& cursor, std::size_t& remaining, std::size_t limit) {
  string.clear();
  if (remaining < 4) return 0;
  const std::uint32_t length = std::uint32_t{cursor[0]} | std::uint32_t{cursor[1]} << 8 |
                               std::uint32_t{cursor[2]} << 16 | std::uint32_t{cursor[3]} << 24;
  if (length >= limit || length > remaining - 4) return 0;
  string.assign(reinterpret_cast<const char*>(cursor + 4), length);
  cursor += 4 + std::size_t{length};
  remaining -= 4 + std::size_t{length};
  return 1;
}

int ReadPrefixedString(CString& string, const std::uint8_t*& cursor, std::size_t& remaining) {
  // The length is signed here: a negative one reads as 2^31 or more.
  return ReadLengthPrefixedString(string, cursor, remaining, std::size_t{1} << 31);
}

int ReadPrefixedStdString(std::string& string, const std::uint8_t*& cursor, std::size_t& remaining) {
  // No fixed buffer in between: a text is limited only by the data it sits in.
  return ReadPrefixedString(string, cursor, remaining);
}

namespace {

// Walks a and b together while their characters match without regard to
// case; a and b stop at the first characters that differ, or at their ends.
void WalkNoCase(const char*& a, const char* endA, const char*& b, const char* endB) {
  while (a < endA && b < endB) {
    const int na = plat::CharLength(a, endA);
    const int nb = plat::CharLength(b, endB);
    if (na != nb) return;
    if (na == 2) {
      if (a[0] != b[0] || a[1] != b[1]) return;
    } else if (plat::CharUpper(static_cast<unsigned char>(*a)) != plat::CharUpper(static_cast<unsigned char>(*b))) {
      return;
    }
    a += na;
    b += nb;
  }
}

}  // namespace

bool EqualNoCase(const char* a, const char* b) {
  const char* endA = a + std::strlen(a);
  const char* endB = b + std::strlen(b);
  WalkNoCase(a, endA, b, endB);
  return a == endA && b == endB;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
  const char* endPrefix = prefix + std::strlen(prefix);
  WalkNoCase(text, text + std::strlen(text), prefix, endPrefix);
  return prefix == endPrefix;
}
