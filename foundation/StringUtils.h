#pragma once
// Small text operations on CString for configuration readers, key bindings,
// scenario tables, console commands and model loaders. A lead byte of the
// current code page and its trail byte are one character: they are never split
// and a trail byte is never taken for a delimiter.
#include <cstddef>
#include <cstdint>

#include "foundation/Types.h"

// White space: space, tab, CR, LF, VT, FF.
void TrimLeftSpaces(CString& string);
void TrimRightSpaces(CString& string);

// Empties `array`, then appends each piece between delimiters trimmed on both
// sides; empty pieces stay ("a,,b" gives three). Returns 1.
int SplitString(const CString& text, CStringArray& array, char delimiter);
// The same, but a piece that is empty before trimming is skipped (a piece of
// only spaces still gives an empty string). Returns 1.
int SplitStringEx(const CString& text, CStringArray& array, char delimiter);
// Empties `array`, then appends the words separated by spaces; a double quote
// opens or closes a part in which spaces belong to the word, and stays in it.
// Returns 1.
int SplitAtSpacesQuoted(const CString& text, CStringArray& array);
// `result` = the strings with `separator` between them. Returns 1.
int JoinStrings(CString& result, const CStringArray& array, char separator);
// Every character `from` becomes `to`. Returns 1.
int ReplaceChar(CString& string, char from, char to);
// The text without its control bytes (below 0x20, and 0x7F): a peer's name or
// line drawn on one line, where a line feed would draw over the next.
CString WithoutControlBytes(const CString& text);

// The number at the start of a text as the C library's atof reads it
// (leading white space, an optional sign, a decimal or hexadecimal number,
// "inf" or "nan"), else 0 (also for a number beyond the double's range);
// always with '.' as the decimal point, whatever the process locale.
double ParseLeadingDouble(const char* text);

// Reads an unsigned 32-bit length n and then n bytes of text (no terminator)
// from `cursor`, which has `remaining` bytes left; on success advances both by
// 4 + n and returns 1. A length of `limit` or more, or longer than what
// remains, reads nothing, leaves the cursor where it was, empties `string` and
// returns 0.
int ReadLengthPrefixedString(CString& string, const std::uint8_t*& cursor, std::size_t& remaining,
                             std::size_t limit = SIZE_MAX);
// Reads an int32 length n and then n bytes of text from `cursor`, which has
// `remaining` bytes left; on success advances both by 4 + n and returns 1. A
// length that is negative or longer than what remains reads nothing, leaves
// the cursor where it was, empties `string` and returns 0.
int ReadPrefixedString(CString& string, const std::uint8_t*& cursor, std::size_t& remaining);
// The same into a standard string; any length that fits in the data is read.
int ReadPrefixedStdString(std::string& string, const std::uint8_t*& cursor, std::size_t& remaining);

// Whether two zero-terminated texts are equal without regard to letter case:
// single-byte characters compare through the code page's case mapping, a
// two-byte character only to the same two bytes.
bool EqualNoCase(const char* a, const char* b);
// Whether `text` begins with `prefix`, compared the same way: whole
// characters only, so a prefix that ends in half a character begins nothing.
bool StartsWithNoCase(const char* text, const char* prefix);
