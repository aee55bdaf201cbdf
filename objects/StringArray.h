#pragma once
// The string list of a save: an int32 count, then each string with its
// terminating zero.
#include <cstdint>

#include "foundation/Types.h"

class CSave;

void SaveStringArray(CSave& stream, const CStringArray& strings);
// Replaces the list. 0 when the count is negative, above limit or above the
// bytes left (each string takes at least its zero), or the stream runs short.
int LoadStringArray(CSave& stream, CStringArray& strings, int32_t limit);
