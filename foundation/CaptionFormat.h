#pragma once
// Fills a caption that carries printf-style conversions with the values a
// caller expects it to take. Captions come from the text archives, so they are
// never handed to printf: only the expected conversions are filled, in order,
// and anything else stays as written.
#include <cstdint>
#include <initializer_list>
#include <variant>

#include "foundation/Types.h"

using CaptionArg = std::variant<const char*, int32_t>;

// Each "%s" (for a text) or "%d"/"%i"/"%u" (for a number), with optional
// '-' or '0' flags, a width and, for texts, a precision, takes the next
// argument when that argument is of its kind. "%%" gives '%'. A conversion
// that does not fit the next argument, and every conversion once the
// arguments are used up, stays in the result as written.
CString FormatCaption(const CString& format, std::initializer_list<CaptionArg> args);
