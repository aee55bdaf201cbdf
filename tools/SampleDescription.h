#pragma once
// Reading the line files of the sample's description (tools/sample): "##"
// begins a comment line; fields are separated by blanks or tabs; a field in
// double quotes may hold blanks; a field "key=value" (unquoted) is a named
// value, the others are the line's positional fields, the keyword first.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct SDescLine {
  int number = 0;
  std::string text;                         // the line as it stands
  std::vector<std::string> fields;          // positional, the keyword first
  std::vector<size_t> fieldEnds;            // where each positional field ends in `text`
  std::map<std::string, std::string> keys;  // key=value fields

  // The text after positional field i, trimmed.
  std::string RestAfter(size_t i) const;
  // The named value, or `otherwise`.
  std::string Key(const std::string& key, const std::string& otherwise = "") const;
  bool HasKey(const std::string& key) const { return keys.count(key) != 0; }
};

class CDescReader {
 public:
  // `file` names the text in messages.
  CDescReader(const char* text, std::string file) : m_Text(text ? text : ""), m_File(std::move(file)) {}

  // The next line that is neither empty nor a comment; false at the end.
  bool Next(SDescLine& line);
  // The lines up to one that reads `endWord` (trimmed), as they stand, each
  // followed by '\n'; false when the text ends first.
  bool ReadBlock(const std::string& endWord, std::string& out);

  // "<file> line N: why".
  std::string Error(const SDescLine& line, const std::string& why) const;
  std::string Error(int number, const std::string& why) const;
  int LineNumber() const { return m_Line; }

 private:
  bool RawLine(std::string& out);

  std::string m_Text;
  std::string m_File;
  size_t m_At = 0;
  int m_Line = 0;
};

// Number fields: false when the text is not entirely a number.
bool ParseDescFloat(const std::string& text, float& out);
bool ParseDescInt(const std::string& text, int32_t& out);
// "a,b,c" into numbers; false when one is not a number or the count is not `count` (0: any).
bool ParseDescFloats(const std::string& text, std::vector<float>& out, size_t count = 0);
