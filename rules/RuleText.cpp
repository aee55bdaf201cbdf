/*
 * Formats through a fixed stack buffer, so a longer result is cut to 255 characters.
 */
#include "rules/RuleText.h"

#include <cstdarg>
#include <cstdio>

CString RuleFormat(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}
