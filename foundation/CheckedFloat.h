#pragma once
// The one conversion for a float that came from outside the process (a save,
// a content file, a peer's datagram) into the integer the game shows or
// counts: such a float may be NaN, an infinity or far beyond any sane value,
// and a plain cast of it is undefined.
#include <cstdint>
#include <limits>

// The value truncated toward zero (as the game truncates) and clamped to
// [low, high]; `refused` for NaN or an infinity.
int32_t CheckedFloatToInt(double value, int32_t low = std::numeric_limits<int32_t>::min(),
                          int32_t high = std::numeric_limits<int32_t>::max(), int32_t refused = 0);
