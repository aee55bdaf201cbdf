#pragma once
// The Windows C-library behaviours the game rules depend on, so that random
// draws and float-to-int results repeat exactly.
#include <cstdint>

namespace plat {

constexpr int kCrtRandMax = 0x7FFF;

// The C library's rand: state = state * 214013 + 2531011 (mod 2^32), result
// bits 16 to 30 (0 ... 32767). Each thread has its own state, seeded 1, as in
// the multithreaded run time.
int CrtRand();
void CrtSrand(uint32_t seed);
// The same generator over a caller's state, so that a part of the program
// with draws of its own (the client world) leaves the thread's sequence alone.
int CrtRand(uint32_t& state);

// Float to int as the FPU's default conversion does: to the nearest, halves to
// even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). NaN and values outside int32 give
// INT32_MIN (the FPU's "integer indefinite"). Inline: the AI rounds cells in
// its inner loops.
inline int32_t RoundToInt(double value) {
  // The window of values that round into int32 (-2147483648.5 rounds to even,
  // which is in range; 2147483647.5 rounds to 2147483648, which is not).
  if (!(value >= -2147483648.5 && value < 2147483647.5)) return INT32_MIN;
  // Adding 1.5 x 2^52 leaves no bits below the units, so the addition itself
  // rounds to the nearest, halves to even; exact for |value| < 2^51.
  constexpr double kShift = 6755399441055744.0;
  return static_cast<int32_t>((value + kShift) - kShift);
}
// Float to int toward zero, as a C cast; NaN and values outside int32 give
// INT32_MIN instead of undefined behaviour.
int32_t TruncToInt(double value);

}  // namespace plat
