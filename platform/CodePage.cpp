/*
 * Keeps the active code page of the process, with its lead bytes and case tables, and converts
 * text between that page and UTF-8 through iconv. Selecting a page builds a complete new table and
 * copies it over g_Page, after which byte queries are plain lookups; until then, page 1252 is
 * built on first use. Conversions share three iconv descriptors that are opened on demand, guarded
 * by g_ConvMutex and dropped when the page changes. That mutex does not cover g_Page, so a page
 * must be selected while no other thread is using these functions.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace plat {
namespace {

// Tables indexed by the raw byte value. `upper` and `lower` have no initial values, so BuildPage
// must fill them before they are read.
struct SCodePage {
  int number = 1252;
  bool lead[256] = {};
  unsigned char upper[256];
  unsigned char lower[256];
};

SCodePage g_Page;

// Cached converters of the current page, one per direction.
std::mutex g_ConvMutex;
// The value iconv_open returns on failure doubles as "not open yet", so a failed open is tried
// again at the next use.
iconv_t g_ToUtf8 = reinterpret_cast<iconv_t>(-1);
iconv_t g_FromUtf8 = reinterpret_cast<iconv_t>(-1);
iconv_t g_ToCode = reinterpret_cast<iconv_t>(-1);
// The page the cached converters belong to; 0 matches no real page.
int g_ConvPage = 0;

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Code page of a language name as the C runtime's locale names spell them;
// 0 when unknown.
int PageOfLanguage(std::string_view lang) {
  static const struct {
    const char* name;
    int page;
  } kNames[] = {
      {"english", 1252},   {"american", 1252},   {"american english", 1252},
      {"usa", 1252},       {"uk", 1252},         {"french", 1252},
      {"german", 1252},    {"italian", 1252},    {"spanish", 1252},
      {"dutch", 1252},     {"portuguese", 1252}, {"swedish", 1252},
      {"norwegian", 1252}, {"danish", 1252},     {"finnish", 1252},
      {"icelandic", 1252}, {"czech", 1250},      {"polish", 1250},
      {"hungarian", 1250}, {"slovak", 1250},     {"slovenian", 1250},
      {"croatian", 1250},  {"romanian", 1250},   {"russian", 1251},
      {"ukrainian", 1251}, {"bulgarian", 1251},  {"belarusian", 1251},
      {"serbian", 1251},   {"greek", 1253},      {"turkish", 1254},
      {"hebrew", 1255},    {"arabic", 1256},     {"estonian", 1257},
      {"latvian", 1257},   {"lithuanian", 1257}, {"vietnamese", 1258},
      {"japanese", 932},   {"chinese", 936},     {"chinese-simplified", 936},
      {"chs", 936},        {"korean", 949},      {"chinese-traditional", 950},
      {"cht", 950},
  };
  for (const auto& n : kNames)
    if (EqualNoCase(lang, n.name)) return n.page;
  return 0;
}

// Simple Unicode case pairs of the letters the supported code pages carry.
uint32_t UnicodeUpper(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  // 0xF7 is the division sign, which sits among the letters but has no case.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  // The capital of this letter lies outside Latin-1, so no fixed offset reaches it.
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    // Here capital and small letter are neighbours, but which of them is even changes by range:
    // 0x105 goes to 0x104, while 0x17A goes to 0x179.
    bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (evenUpper && (c & 1)) return c - 1;
    if (oddUpper && !(c & 1)) return c - 1;
    return c;
  }
  // Final sigma, 0x3C2, is left alone because the position 0x20 below it holds no letter.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c == 0x3AC) return 0x386;
  // Accented Greek vowels lie outside the regular offset: 0x3AD - 0x25 = 0x388, and below 0x3CD -
  // 0x3F = 0x38E.
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c == 0x491) return 0x490;
  return c;
}

// Mirrors the ranges of UnicodeUpper with the offsets reversed; a pair added to one belongs in the
// other too.
uint32_t UnicodeLower(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // 0xD7 is the multiplication sign, and the range stops before 0xDF, sharp s, which has no single
  // capital here.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x178) return 0xFF;
  if (c >= 0x100 && c <= 0x17F) {
    bool evenUpper = (c <= 0x137) || (c >= 0x14A && c <= 0x177);
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (evenUpper && !(c & 1)) return c + 1;
    if (oddUpper && (c & 1)) return c + 1;
    return c;
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c == 0x490) return 0x491;
  return c;
}

std::string IconvName(int page) { return "CP" + std::to_string(page); }

// Decodes one byte of a single-byte page; 0 when it has no character.
uint32_t DecodeByte(iconv_t cd, unsigned char b) {
  char in[1] = {static_cast<char>(b)};
  uint32_t out = 0;
  char* ip = in;
  size_t il = 1;
  char* op = reinterpret_cast<char*>(&out);
  size_t ol = sizeof out;
  // A call without buffers returns the converter to its initial state, so an earlier failure
  // cannot affect this byte.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // Anything but exactly four output bytes is not one UCS-4 character and counts as none.
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || ol != 0) return 0;
  return out;
}

// Returns the byte for `c`, or -1 unless the page encodes it in exactly one byte, since the case
// tables can hold nothing longer.
int EncodeChar(iconv_t cd, uint32_t c) {
  char* ip = reinterpret_cast<char*>(&c);
  size_t il = sizeof c;
  char out[4];
  char* op = out;
  size_t ol = sizeof out;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || sizeof out - ol != 1) return -1;
  return static_cast<unsigned char>(out[0]);
}

// Starts from ASCII case rules with every other byte mapped to itself, so each early return and
// each failed conversion below still leaves complete tables.
void BuildPage(SCodePage& cp, int page, bool asciiOnly) {
  cp.number = page;
  for (int i = 0; i < 256; ++i) {
    cp.lead[i] = false;
    cp.upper[i] = static_cast<unsigned char>((i >= 'a' && i <= 'z') ? i - 32 : i);
    cp.lower[i] = static_cast<unsigned char>((i >= 'A' && i <= 'Z') ? i + 32 : i);
  }
  // Lead-byte ranges of the double-byte pages; their single bytes above ASCII
  // (half-width katakana) have no case.
  auto leadRange = [&](int lo, int hi) {
    for (int i = lo; i <= hi; ++i) cp.lead[i] = true;
  };
  switch (page) {
    case 932:
      leadRange(0x81, 0x9F);
      leadRange(0xE0, 0xFC);
      return;
    case 936:
    case 949:
    case 950: leadRange(0x81, 0xFE); return;
    default: break;
  }
  if (asciiOnly) return;
  iconv_t dec = iconv_open("UCS-4LE", IconvName(page).c_str());
  iconv_t enc = iconv_open(IconvName(page).c_str(), "UCS-4LE");
  if (dec != reinterpret_cast<iconv_t>(-1) && enc != reinterpret_cast<iconv_t>(-1)) {
    for (int i = 0x80; i < 256; ++i) {
      // Case goes through Unicode: in page 1252, byte 0xE9 decodes to U+00E9, its capital is
      // U+00C9, and that encodes as 0xC9.
      uint32_t c = DecodeByte(dec, static_cast<unsigned char>(i));
      if (c == 0) continue;
      int u = EncodeChar(enc, UnicodeUpper(c));
      int l = EncodeChar(enc, UnicodeLower(c));
      // A letter whose counterpart is not in the page keeps mapping to itself.
      if (u >= 0) cp.upper[i] = static_cast<unsigned char>(u);
      if (l >= 0) cp.lower[i] = static_cast<unsigned char>(l);
    }
  }
  // Closed separately, as one may have opened when the other did not.
  if (dec != reinterpret_cast<iconv_t>(-1)) iconv_close(dec);
  if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
}

const SCodePage& Page() {
  // Initialising a local static runs the default build exactly once, even when several threads
  // arrive together.
  static const bool built = (BuildPage(g_Page, 1252, false), true);
  (void)built;
  return g_Page;
}

// `cd` is a reference to a cached descriptor, so a converter opened here stays for later calls.
// The caller must hold g_ConvMutex and have dropped converters of another page first.
std::string Convert(iconv_t& cd, const char* to, const char* from, std::string_view text, const char* bad,
                    bool skipContinuation) {
  std::string out;
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: pass ASCII through.
    for (char ch : text) out += (static_cast<unsigned char>(ch) < 0x80) ? ch : '?';
    return out;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(text.data());
  size_t il = text.size();
  char buf[512];
  while (il > 0) {
    char* op = buf;
    size_t ol = sizeof buf;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    out.append(buf, static_cast<size_t>(op - buf));
    if (r == static_cast<size_t>(-1)) {
      // The output buffer was merely full. iconv has already moved `ip` and `il`, so the loop
      // carries on with an empty buffer.
      if (errno == E2BIG) continue;
      // An invalid or cut-off sequence: replace one byte and go on.
      out += bad;
      ++ip;
      --il;
      // For UTF-8 input, the rest of a bad or unmappable character is skipped too, so E3 81 82
      // converted to page 1252 gives one "?" and not three.
      if (skipContinuation)
        while (il > 0 && (static_cast<unsigned char>(*ip) & 0xC0) == 0x80) {
          ++ip;
          --il;
        }
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  // A last call without input writes out whatever the converter still holds.
  char* op = buf;
  size_t ol = sizeof buf;
  iconv(cd, nullptr, nullptr, &op, &ol);
  out.append(buf, static_cast<size_t>(op - buf));
  return out;
}

// The caller must hold g_ConvMutex. Resetting the handles makes the next conversion open new ones.
void DropConverters() {
  if (g_ToUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(g_ToUtf8);
  if (g_FromUtf8 != reinterpret_cast<iconv_t>(-1)) iconv_close(g_FromUtf8);
  if (g_ToCode != reinterpret_cast<iconv_t>(-1)) iconv_close(g_ToCode);
  g_ToUtf8 = g_FromUtf8 = g_ToCode = reinterpret_cast<iconv_t>(-1);
}

}  // namespace

// Accepts names shaped like language_country.page, each part after the language being optional,
// and returns the page really chosen. "Russian_Russia.1251" gives 1251 by number, "polish" gives
// 1250 by language.
int SelectCodePage(const char* charset) {
  std::string_view name = charset ? charset : "";
  int page = 0;
  bool asciiOnly = false;
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    // atoi yields 0 for a suffix that is not a number, so "Polish_Poland.ACP" falls back to its
    // language and gives 1250.
    page = std::atoi(std::string(name.substr(dot + 1)).c_str());
    std::string_view lang = name.substr(0, dot);
    size_t us = lang.find('_');
    if (us != std::string_view::npos) lang = lang.substr(0, us);
    if (page <= 0) page = PageOfLanguage(lang);
  } else {
    std::string_view lang = name;
    size_t us = lang.find('_');
    if (us != std::string_view::npos) lang = lang.substr(0, us);
    page = PageOfLanguage(lang);
  }
  // Only the pages whose tables we know are accepted.
  bool known = page == 932 || page == 936 || page == 949 || page == 950 || (page >= 1250 && page <= 1258);
  // Unsupported numbers such as 65001 and unknown languages end up as page 1252 with case rules
  // for ASCII letters alone.
  if (!known) {
    page = 1252;
    asciiOnly = true;
  }
  SCodePage cp;
  BuildPage(cp, page, asciiOnly);
  // Forces the one-time default build to happen now. Otherwise the first later call to Page would
  // run it and overwrite the page selected here.
  Page();
  g_Page = cp;
  std::lock_guard<std::mutex> lock(g_ConvMutex);
  DropConverters();
  return page;
}

int CurrentCodePage() { return Page().number; }
bool IsLeadByte(unsigned char b) { return Page().lead[b]; }
// Works on single bytes. The second byte of a double-byte character can equal an ASCII letter, so
// callers walking such text must step over it using IsLeadByte.
unsigned char CharUpper(unsigned char b) { return Page().upper[b]; }
unsigned char CharLower(unsigned char b) { return Page().lower[b]; }

namespace {

// Drops the cached converters when the page has changed since they were made.
void FollowPage() {
  if (g_ConvPage != Page().number) {
    DropConverters();
    g_ConvPage = Page().number;
  }
}

std::string ConvertCurrent(bool toUtf8, std::string_view text) {
  std::string name = IconvName(Page().number);
  std::lock_guard<std::mutex> lock(g_ConvMutex);
  FollowPage();
  // Bad input becomes U+FFFD in UTF-8, but "?" in the other direction, where the page may lack
  // that character. Continuation skipping is off here because bytes 0x80 to 0xBF can be characters
  // of their own in a code page.
  if (toUtf8) return Convert(g_ToUtf8, "UTF-8", name.c_str(), text, "\xEF\xBF\xBD", false);
  return Convert(g_FromUtf8, name.c_str(), "UTF-8", text, "?", true);
}

}  // namespace

// Decodes the character at `p` and returns how many bytes to step over. `p` must point at a
// readable byte.
int DecodeChar(const char* p, const char* end, char32_t* code) {
  const int length = CharLength(p, end);
  std::lock_guard<std::mutex> lock(g_ConvMutex);
  FollowPage();
  if (g_ToCode == reinterpret_cast<iconv_t>(-1)) g_ToCode = iconv_open("UCS-4LE", IconvName(Page().number).c_str());
  uint32_t decoded = 0;
  char* ip = const_cast<char*>(p);
  size_t il = static_cast<size_t>(length);
  char* op = reinterpret_cast<char*>(&decoded);
  size_t ol = sizeof decoded;
  if (g_ToCode != reinterpret_cast<iconv_t>(-1)) {
    iconv(g_ToCode, nullptr, nullptr, nullptr, nullptr);
    // Success needs the whole character consumed and exactly one code point written; anything else
    // falls through to the replacement character.
    if (iconv(g_ToCode, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && il == 0 && ol == 0) {
      *code = decoded;
      return length;
    }
  } else if (static_cast<unsigned char>(*p) < 0x80) {
    // Without a converter only ASCII passes, byte by byte.
    *code = static_cast<unsigned char>(*p);
    return 1;
  }
  *code = 0xFFFD;
  // Only one byte is passed even when a double-byte character failed, so a caller's loop still
  // moves on and tries the next byte by itself.
  return 1;
}

std::string CodePageToUtf8(std::string_view text) { return ConvertCurrent(true, text); }
std::string Utf8ToCodePage(std::string_view text) { return ConvertCurrent(false, text); }

}  // namespace plat
