/*
 * Splits line-oriented text into fields and turns fields into numbers. Next and ReadBlock both
 * draw on RawLine, so they share one position and one line count, and a block is read by calling
 * ReadBlock right after the Next that returned its opening line. The number parsers keep no state
 * and only return false on bad text; the caller words the message through Error.
 */
#include "tools/SampleDescription.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

// The index counts positional fields only, so named values after field i stay in the result: for
// `say 5 a=b hi`, RestAfter(1) gives "a=b hi".
std::string SDescLine::RestAfter(size_t i) const {
  if (i >= fieldEnds.size()) return "";
  return Trim(text.substr(fieldEnds[i]));
}

std::string SDescLine::Key(const std::string& key, const std::string& otherwise) const {
  auto it = keys.find(key);
  return it == keys.end() ? otherwise : it->second;
}

bool CDescReader::RawLine(std::string& out) {
  if (m_At >= m_Text.size()) return false;
  size_t end = m_Text.find('\n', m_At);
  if (end == std::string::npos) end = m_Text.size();
  out = m_Text.substr(m_At, end - m_At);
  if (!out.empty() && out.back() == '\r') out.pop_back();
  // Without a final '\n' this lands one past the size, hence the >= test above.
  m_At = end + 1;
  ++m_Line;
  return true;
}

bool CDescReader::Next(SDescLine& line) {
  std::string raw;
  while (RawLine(raw)) {
    const std::string trimmed = Trim(raw);
    if (trimmed.empty() || trimmed.compare(0, 2, "##") == 0) continue;
    line = SDescLine();
    line.number = m_Line;
    line.text = raw;
    size_t i = 0;
    while (i < raw.size()) {
      while (i < raw.size() && IsBlank(raw[i])) ++i;
      if (i >= raw.size()) break;
      std::string field;
      bool quoted = false;
      if (raw[i] == '"') {
        quoted = true;
        const size_t close = raw.find('"', i + 1);
        const size_t stop = close == std::string::npos ? raw.size() : close;
        field = raw.substr(i + 1, stop - i - 1);
        i = close == std::string::npos ? raw.size() : close + 1;
      } else {
        // Quotes count only at a field's start: `k="x y"` splits at the blank into key k with
        // value `"x` and the positional field `y"`.
        const size_t start = i;
        while (i < raw.size() && !IsBlank(raw[i])) ++i;
        field = raw.substr(start, i - start);
      }
      const size_t eq = field.find('=');
      // The first '=' splits, so `a=b=c` gives a the value "b=c"; `=5` stays positional.
      if (!quoted && eq != std::string::npos && eq > 0) {
        line.keys[field.substr(0, eq)] = field.substr(eq + 1);
      } else {
        line.fields.push_back(field);
        line.fieldEnds.push_back(i);
      }
    }
    return true;
  }
  return false;
}

// Comment and empty lines are kept, and the end line is consumed but not stored.
bool CDescReader::ReadBlock(const std::string& endWord, std::string& out) {
  out.clear();
  std::string raw;
  while (RawLine(raw)) {
    if (Trim(raw) == endWord) return true;
    out += raw;
    out += '\n';
  }
  return false;
}

std::string CDescReader::Error(const SDescLine& line, const std::string& why) const { return Error(line.number, why); }

std::string CDescReader::Error(int number, const std::string& why) const {
  return m_File + " line " + std::to_string(number) + ": " + why;
}

bool ParseDescFloat(const std::string& text, float& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtof sets errno on a range error but never clears it.
  errno = 0;
  out = std::strtof(text.c_str(), &end);
  return end && *end == 0 && errno == 0;
}

bool ParseDescInt(const std::string& text, int32_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  // Base 0 takes prefixes: "0x10" is 16 and "010" is 8.
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (!end || *end || errno || v < INT32_MIN || v > INT32_MAX) return false;
  out = int32_t(v);
  return true;
}

bool ParseDescFloats(const std::string& text, std::vector<float>& out, size_t count) {
  out.clear();
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    float v = 0;
    // An empty piece fails, so "1,,2", "1," and "" are all refused, even with count 0.
    if (!ParseDescFloat(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), v))
      return false;
    out.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return count == 0 || out.size() == count;
}
