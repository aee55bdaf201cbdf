/*
 * Builds text from a printf-like format, using an argument only when its type fits the conversion.
 * FormatCaption parses one conversion at a time and Pad fits the result to its width. A conversion
 * that does not fit stays as text, and its argument waits for the next one.
 */
#include "foundation/CaptionFormat.h"

#include <cstring>
#include <string>

#include "platform/CodePage.h"

namespace {

// Width and precision above this are taken as written text: no caption needs more.
constexpr int kMaxWidth = 256;

void Pad(CString& out, const CString& body, bool left, bool zero, int width) {
  size_t w = static_cast<size_t>(width);
  if (body.size() >= w) {
    out += body;
    return;
  }
  size_t fill = w - body.size();
  if (left) {
    out += body;
    out.append(fill, ' ');
  } else if (zero && !body.empty() && body[0] == '-') {
    // The sign goes before the zeros: -5 in width 4 becomes "-005".
    out += '-';
    out.append(fill, '0');
    out.append(body, 1, CString::npos);
  } else {
    out.append(fill, zero ? '0' : ' ');
    out += body;
  }
}

}  // namespace

CString FormatCaption(const CString& format, std::initializer_list<CaptionArg> args) {
  CString out;
  const CaptionArg* next = args.begin();
  const char* p = format.data();
  const char* end = p + format.size();
  while (p < end) {
    if (*p != '%') {
      // Copies whole characters, so a later byte of a multi-byte one is not taken for '%'.
      int n = plat::CharLength(p, end);
      out.append(p, static_cast<size_t>(n));
      p += n;
      continue;
    }
    if (p + 1 < end && p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    // %[-0]*[width][.precision]conversion
    const char* q = p + 1;
    bool left = false, zero = false;
    while (q < end && (*q == '-' || *q == '0')) {
      if (*q == '-')
        left = true;
      else
        zero = true;
      ++q;
    }
    int width = 0, precision = -1;
    bool tooWide = false;
    while (q < end && *q >= '0' && *q <= '9') {
      // Stops adding digits once past the limit, so long runs cannot overflow: 99999 stops at 999.
      if (!tooWide) width = width * 10 + (*q - '0');
      tooWide = width > kMaxWidth;
      ++q;
    }
    if (q < end && *q == '.') {
      ++q;
      precision = 0;
      while (q < end && *q >= '0' && *q <= '9') {
        if (precision <= kMaxWidth) precision = precision * 10 + (*q - '0');
        tooWide = tooWide || precision > kMaxWidth;
        ++q;
      }
    }
    bool filled = false;
    if (q < end && next != args.end() && !tooWide) {
      char conv = *q;
      if (conv == 's' && std::holds_alternative<const char*>(*next)) {
        const char* text = std::get<const char*>(*next);
        CString body = text ? text : "";
        // Precision cuts by bytes: "%.3s" turns "abcdef" into "abc".
        if (precision >= 0 && body.size() > static_cast<size_t>(precision)) body.resize(static_cast<size_t>(precision));
        Pad(out, body, left, false, width);
        filled = true;
      } else if ((conv == 'd' || conv == 'i' || conv == 'u') && std::holds_alternative<int32_t>(*next) &&
                 precision < 0) {
        int32_t v = std::get<int32_t>(*next);
        // With 'u' the same bits are read as unsigned, so -1 prints as 4294967295.
        CString body = conv == 'u' ? std::to_string(static_cast<uint32_t>(v)) : std::to_string(v);
        Pad(out, body, left, zero, width);
        filled = true;
      }
    }
    if (filled) {
      ++next;
      p = q + 1;
    } else {
      // Not an expected conversion: keep the '%' as text and go on after it.
      out += '%';
      // Only the '%' is passed; the rest is read again as text, so "%d" without an argument comes
      // out unchanged.
      ++p;
    }
  }
  return out;
}
