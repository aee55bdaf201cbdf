#pragma once
// Names and text keys that the rules compose from their records.
#include "foundation/FatalError.h"
#include "foundation/Types.h"

// printf into a string (names stay far below the 256 bytes it keeps).
CString RuleFormat(const char* format, ...) TS_PRINTF_FORMAT(1, 2);
