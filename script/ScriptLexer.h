#pragma once
// Words of the world-script language: the preprocessor that applies
// "#define" lines and the tokenizer that cuts the text into lexemes and
// classifies each one by the script table.
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/Types.h"

struct SLexeme {
  CString text;  // quoted strings keep their quotes
  int32_t line;  // first line 1
};

// The error record of a compile: message, code and line, and the text's
// source (a file, "quest <name>", "console") for the callers' reports.
struct SScriptError {
  CString message;
  int32_t code = 0;
  int32_t line = 0;
  CString source;
};

namespace ScriptLexer {

// A raw token is cut to this many characters.
constexpr size_t kMaxTokenLength = 255;
// A preprocessed text may not grow beyond this (error code 18).
constexpr size_t kMaxTextSize = 16u << 20;
constexpr int32_t kErrorTooLarge = 18;

// C-locale white space on an unsigned byte.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Classifies the start of a token: class = a row id, 0 (name), 122 (number)
// or 123 (quoted string); rest = the characters after the classified part.
void ClassifyToken(std::string_view token, int* rest, int32_t* cls);
// The class of a whole lexeme.
int32_t ClassOf(std::string_view lexeme);
// The value of a number lexeme: decimal, correctly rounded, locale-free; a
// lone "-" or "." reads 0; beyond the float range the largest finite float of
// its sign.
float NumberValue(std::string_view lexeme);

// Fills `lexemes` from the text; 1, or 0 with `error` set (an unterminated
// block comment). Tokens cut at 255 characters are logged with their line.
int Tokenize(std::string_view text, std::vector<SLexeme>& lexemes, SScriptError& error);

// Applies the "#define" lines of the text in place; 1, or 0 with `error` set
// when the text grows beyond kMaxTextSize.
int Preprocess(CString& text, SScriptError& error);

}  // namespace ScriptLexer
