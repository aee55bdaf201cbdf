#include "foundation/CheckedFloat.h"

#include <algorithm>
#include <cmath>

int32_t CheckedFloatToInt(double value, int32_t low, int32_t high, int32_t refused) {
  if (!std::isfinite(value) || low > high) return refused;
  // Clamped before the cast: every int32 is exact in a double.
  return static_cast<int32_t>(std::trunc(std::clamp(value, double(low), double(high))));
}
