/*
 * Turns world-script text into classified words in two passes. Preprocess replaces #define names
 * and writes one line for each line it reads, so the line numbers Tokenize counts afterwards still
 * match the source. Tokenize knows nothing of defines and has to run second; it skips white space
 * and comments, cuts a raw token, lets ClassifyToken decide how much of its front is one lexeme,
 * and goes on right behind that part. Lexemes carry text and line only, so ClassOf and NumberValue
 * work out class and value from the text again.
 */
#include "script/ScriptLexer.h"

#include <array>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <ostream>

#include "foundation/LogChannels.h"
#include "script/ScriptTable.h"

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBreak(char c) { return c == '(' || c == ')' || c == ',' || c == ':' || c == '='; }

// Table rows by the lower-cased first character of their names, in table order.
struct SFirstCharIndex {
  // Row numbers are ascending in each list, which the tie rule in ClassifyToken depends on. The
  // unsigned cast below keeps characters above 127 from giving a negative index.
  std::array<std::vector<int>, 256> rows;
  SFirstCharIndex() {
    const SScriptTableRow* table = ScriptTable::Rows();
    for (int i = 0; table[i].name; ++i) rows[static_cast<unsigned char>(LowerAscii(table[i].name[0]))].push_back(i);
  }
};

const SFirstCharIndex& FirstCharIndex() {
  // Built on first use and then kept, so the table must not change afterwards.
  static const SFirstCharIndex index;
  return index;
}

bool IsPrefixNoCase(std::string_view name, std::string_view text) {
  if (name.size() > text.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (LowerAscii(name[i]) != LowerAscii(text[i])) return false;
  return true;
}

}  // namespace

namespace ScriptLexer {

// Finds how much of the token's start forms one lexeme and reports the length left over. At least
// one character of a non-empty token is used up, which Tokenize needs to move forward. "1.2.3"
// gives the number 1.2 with a rest of 2.
void ClassifyToken(std::string_view t, int* rest, int32_t* cls) {
  int restLength = 0;
  int32_t classId = kScriptIdName;
  if (!t.empty() && (IsDigit(t[0]) || t[0] == '.' || t[0] == '-')) {
    size_t i = 1;
    bool point = t[0] == '.';
    while (i < t.size()) {
      if (IsDigit(t[i])) {
        ++i;
      } else if (t[i] == '.' && !point) {
        point = true;
        ++i;
      } else {
        break;
      }
    }
    classId = kScriptIdNumber;
    restLength = static_cast<int>(t.size() - i);
  } else if (!t.empty() && t[0] == '"' && t.find('"', 1) != std::string_view::npos) {
    classId = kScriptIdString;
    restLength = static_cast<int>(t.size() - t.find('"', 1) - 1);
  } else if (!t.empty()) {
    const SScriptTableRow* table = ScriptTable::Rows();
    size_t bestLength = 0;
    for (int row : FirstCharIndex().rows[static_cast<unsigned char>(LowerAscii(t[0]))]) {
      std::string_view name = table[row].name;
      // Among equal lengths the later row wins.
      if (name.size() >= bestLength && IsPrefixNoCase(name, t)) {
        bestLength = name.size();
        classId = table[row].id;
      }
    }
    // Without a matching row the whole token is a name and nothing is left over. Rows match as
    // prefixes, so a token that merely begins with a row's name is split after it.
    if (bestLength) restLength = static_cast<int>(t.size() - bestLength);
  }
  if (rest) *rest = restLength;
  if (cls) *cls = classId;
}

int32_t ClassOf(std::string_view lexeme) {
  int32_t cls = 0;
  ClassifyToken(lexeme, nullptr, &cls);
  return cls;
}

float NumberValue(std::string_view lexeme) {
  float value = 0.0f;
  // On a range error from_chars leaves the value unset, so sign and size have to be read from the
  // characters below.
  auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value, std::chars_format::fixed);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Beyond the range: an integer part with a non-zero digit overflowed,
    // anything else underflowed.
    bool negative = !lexeme.empty() && lexeme[0] == '-';
    bool large = false;
    for (char c : lexeme.substr(negative ? 1 : 0)) {
      if (c == '.') break;
      if (c >= '1' && c <= '9') large = true;
    }
    value = large ? FLT_MAX : 0.0f;
    if (negative) value = -value;
  } else if (ec != std::errc()) {
    value = 0.0f;
  }
  return value;
}

int Tokenize(std::string_view text, std::vector<SLexeme>& lexemes, SScriptError& error) {
  lexemes.clear();
  const size_t n = text.size();
  size_t pos = 0;
  int32_t line = 1;
  for (;;) {
    while (pos < n && IsSpace(text[pos])) {
      if (text[pos] == '\n') ++line;
      ++pos;
    }
    if (pos >= n) return 1;

    // The raw token: up to white space (a blank inside quotes belongs to it)
    // or a break character that does not begin it.
    const size_t start = pos;
    bool inQuote = false;
    size_t p = pos;
    while (p < n) {
      char c = text[p];
      if (c == '"') {
        inQuote = !inQuote;
        ++p;
        continue;
      }
      // A line end closes the token even inside quotes, so a token lies on one line and a single
      // line number fits it.
      if (c == '\n' || (IsSpace(c) && !(c == ' ' && inQuote))) break;
      // The test against start lets a break character open a token, so "((" is cut into two.
      if (IsBreak(c) && p != start && !inQuote) break;
      ++p;
    }
    const size_t rawEnd = p;
    size_t copyLength = rawEnd - start;
    if (copyLength > kMaxTokenLength) {
      LogChannel(kLogEvent) << "Script " << (error.source.empty() ? "text" : error.source) << ", line " << line
                            << ": token cut to " << kMaxTokenLength << " characters" << std::endl;
      copyLength = kMaxTokenLength;
    }
    std::string_view copy = text.substr(start, copyLength);

    if (copy.starts_with("/*")) {
      // The comment ends at the first "*/" after the raw token outside quotes.
      const int32_t commentLine = line;
      size_t q = rawEnd;
      bool found = false;
      while (q < n) {
        char c = text[q];
        if (c == '\n') ++line;
        if (c == '"') {
          inQuote = !inQuote;
        } else if (c == '*' && q + 1 < n && text[q + 1] == '/' && !inQuote) {
          found = true;
          break;
        }
        ++q;
      }
      if (!found) {
        char message[64];
        std::snprintf(message, sizeof message, "End of file before '%s'", "*/");
        error.message = message;
        error.code = 1;
        // By now the counter stands at the end of the text, so the line where the comment began is
        // reported.
        error.line = commentLine;
        return 0;
      }
      pos = q + 2;
      continue;
    }
    if (copy.starts_with("//")) {
      size_t q = text.find('\n', rawEnd);
      if (q == std::string_view::npos) return 1;
      // Stopping on the line end, not behind it, leaves it for the white-space loop to count.
      pos = q;
      continue;
    }

    int rest = 0;
    int32_t cls = 0;
    ClassifyToken(copy, &rest, &cls);
    lexemes.push_back({CString(copy.substr(0, copy.size() - rest)), line});
    // Going back by the rest makes it the next token: "10abc" gives 10, then abc is read afresh.
    pos = rawEnd - rest;
  }
}

namespace {

struct SDefine {
  CString name;
  CString value;
};

}  // namespace

int Preprocess(CString& text, SScriptError& error) {
  std::vector<SDefine> defines;  // longest names first
  CString out;
  out.reserve(text.size() + 1);
  size_t lineStart = 0;
  int32_t lineNumber = 0;
  auto tooLarge = [&]() {
    char message[96];
    std::snprintf(message, sizeof message, "Script text longer than %u bytes", static_cast<unsigned>(kMaxTextSize));
    error.message = message;
    error.code = kErrorTooLarge;
    error.line = lineNumber;
    return 0;
  };
  // The <= also takes in a last line without a line end; an empty text gives one empty line.
  while (lineStart <= text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == CString::npos) lineEnd = text.size();
    std::string_view line(text.data() + lineStart, lineEnd - lineStart);
    ++lineNumber;

    if (line.starts_with("#define")) {
      size_t p = 7;
      while (p < line.size() && IsSpace(line[p])) ++p;
      size_t nameStart = p;
      while (p < line.size() && !IsSpace(line[p])) ++p;
      CString name(line.substr(nameStart, p - nameStart));
      while (p < line.size() && IsSpace(line[p])) ++p;
      // An empty name would match everywhere; it is ignored.
      if (!name.empty()) {
        // Longest first keeps a short name from breaking up a longer one that contains it. Equal
        // lengths keep their order, so of two defines of one name the earlier is applied first.
        auto at = defines.begin();
        while (at != defines.end() && at->name.size() >= name.size()) ++at;
        defines.insert(at, {std::move(name), CString(line.substr(p))});
      }
    } else if (defines.empty()) {
      out.append(line);
    } else {
      CString current(line);
      CString next;
      // Each define works on the result of those before it: with AB as A1 and A as x, AB becomes
      // A1 and then x1.
      for (const SDefine& define : defines) {
        // Replacement resumes after the inserted value, so a value holding
        // its own name cannot repeat forever.
        size_t from = 0;
        size_t hit = current.find(define.name);
        if (hit == CString::npos) continue;
        next.clear();
        while (hit != CString::npos) {
          next.append(current, from, hit - from);
          next.append(define.value);
          // Checked after each replacement, so a line that keeps growing is stopped early.
          if (out.size() + next.size() > kMaxTextSize) return tooLarge();
          from = hit + define.name.size();
          hit = current.find(define.name, from);
        }
        next.append(current, from, CString::npos);
        current.swap(next);
      }
      out.append(current);
    }
    // A #define line leaves an empty line behind, which keeps the line count in step with the
    // source.
    out.push_back('\n');
    if (out.size() > kMaxTextSize) return tooLarge();
    lineStart = lineEnd + 1;
  }
  // The caller's text changes only here, so a failure leaves it as it was.
  text.swap(out);
  return 1;
}

}  // namespace ScriptLexer
