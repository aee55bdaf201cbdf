/*
 * Steps the random generator and truncates doubles without an out-of-range cast.
 */
#include "platform/Crt.h"

#include <limits>

namespace plat {
namespace {

thread_local uint32_t t_randState = 1;

constexpr int32_t kIndefinite = std::numeric_limits<int32_t>::min();

}  // namespace

int CrtRand(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

int CrtRand() { return CrtRand(t_randState); }

void CrtSrand(uint32_t seed) { t_randState = seed; }

int32_t TruncToInt(double value) {
  // NaN fails both comparisons, so the negation catches it; -2147483648.5 passes and truncates to
  // INT32_MIN.
  if (!(value > -2147483649.0 && value < 2147483648.0)) return kIndefinite;
  return static_cast<int32_t>(value);
}

}  // namespace plat
