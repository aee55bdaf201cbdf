#pragma once
// The game's multibyte code page: chosen once from the "Font CharSet" setting,
// it decides which bytes lead a double-byte character, how single bytes change
// case, and how game text is turned into UTF-8 for display.
#include <string>
#include <string_view>

namespace plat {

// Selects the code page named by a character-set setting ("english",
// "russian", "japanese", "Polish_Poland.1250", ".1251", ...). An unknown name
// keeps code page 1252 with case mapping of ASCII letters only. Returns the
// code page number. Main thread; the default before any call is "english".
int SelectCodePage(const char* charset);
int CurrentCodePage();

// True when b begins a two-byte character in the current code page.
bool IsLeadByte(unsigned char b);
// Bytes of the character at p, never reaching past end: 2 for a lead byte
// followed by a trail byte, else 1 (a lead byte at the very end counts 1).
inline int CharLength(const char* p, const char* end) {
  return (end - p >= 2 && IsLeadByte(static_cast<unsigned char>(*p))) ? 2 : 1;
}

// The character at p as the display shows it: its Unicode code point, and the
// bytes it takes. A byte the page makes no character of (a lead byte without a
// trail byte it pairs with, a byte the page leaves unassigned) is one byte
// shown as U+FFFD, and the next byte begins the next character, as
// CodePageToUtf8 converts it. p < end.
int DecodeChar(const char* p, const char* end, char32_t* code);

// Case mapping of single-byte characters under the current code page.
unsigned char CharUpper(unsigned char b);
unsigned char CharLower(unsigned char b);

// Game text (current code page) to UTF-8 and back; bytes that do not convert
// become U+FFFD (respectively '?').
std::string CodePageToUtf8(std::string_view text);
std::string Utf8ToCodePage(std::string_view text);

}  // namespace plat
