/*
 * Reads a line-based text form and stores its entries in a CRegWriter. ParseRegText walks the
 * lines, remembers the current section and picks the setter by the type word; Trim and
 * ParseNumbers do the splitting. It stops at the first bad line, and entries stored before that
 * stay in the writer.
 */
#include "tools/RegText.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

// Also strips the carriage return that std::getline leaves on lines ending in CR LF.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Empty text succeeds with no numbers, so a caller that needs exactly one must check the count.
bool ParseNumbers(const std::string& text, bool isFloat, std::vector<int32_t>& ints, std::vector<float>& floats) {
  std::istringstream in(text);
  std::string word;
  while (in >> word) {
    char* end = nullptr;
    if (isFloat) {
      floats.push_back(std::strtof(word.c_str(), &end));
    } else {
      // Base 0 reads the prefix: "0x10" is 16 and "010" is 8.
      ints.push_back(static_cast<int32_t>(std::strtol(word.c_str(), &end, 0)));
    }
    // The whole word must be used up, so "12x" fails.
    if (!end || *end) return false;
  }
  return true;
}

}  // namespace

bool ParseRegText(const std::string& text, CRegWriter& out, std::string* error) {
  std::istringstream in(text);
  std::string raw, section;
  int lineNumber = 0;
  auto fail = [&](const char* why) {
    if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++lineNumber;
    const std::string line = Trim(raw);
    // A semicolon starts a comment only at the beginning of a line; after a value it belongs to
    // the value.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return fail("section without ']'");
      // Spaces inside the brackets stay part of the name. "[]" gives an empty name, after which
      // values are refused until a named section comes.
      section = line.substr(1, line.size() - 2);
      if (!out.AddSection(section)) return fail("section name too long");
      continue;
    }
    // Only the first '=' splits the line, so a value may contain more of them.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return fail("expected 'key = type value'");
    if (section.empty()) return fail("value before the first section");
    const std::string key = Trim(line.substr(0, eq));
    const std::string rest = Trim(line.substr(eq + 1));
    const size_t space = rest.find_first_of(" \t");
    // Without a space, `space` is npos and all of `rest` is the type, which leaves the value
    // empty.
    const std::string type = rest.substr(0, space);
    const std::string value = space == std::string::npos ? "" : Trim(rest.substr(space + 1));
    std::vector<int32_t> ints;
    std::vector<float> floats;
    bool ok = false;
    if (type == "int" || type == "ints") {
      if (!ParseNumbers(value, false, ints, floats)) return fail("not a number");
      // The count check makes ints[0] below valid; "ints" accepts an empty list.
      if (type == "int" && ints.size() != 1) return fail("one number expected");
      ok = type == "int" ? out.SetInt(section, key, ints[0]) : out.SetIntArray(section, key, ints);
    } else if (type == "float" || type == "floats") {
      if (!ParseNumbers(value, true, ints, floats)) return fail("not a number");
      if (type == "float" && floats.size() != 1) return fail("one number expected");
      ok = type == "float" ? out.SetFloat(section, key, floats[0]) : out.SetFloatArray(section, key, floats);
    } else if (type == "string") {
      ok = out.SetString(section, key, value);
    } else if (type == "strings") {
      std::vector<std::string> strings;
      // Running up to start == size keeps a trailing empty entry: "a||b" gives "a", "", "b" and
      // "a|" gives "a", "". An empty value gives no entries at all. Spaces around a bar stay in
      // the entries.
      for (size_t start = 0; !value.empty() && start <= value.size();) {
        size_t bar = value.find('|', start);
        if (bar == std::string::npos) bar = value.size();
        strings.push_back(value.substr(start, bar - start));
        start = bar + 1;
      }
      ok = out.SetStringArray(section, key, strings);
    } else {
      return fail("unknown type (int, float, string, ints, floats, strings)");
    }
    if (!ok) return fail("value too long for the format");
  }
  return true;
}
