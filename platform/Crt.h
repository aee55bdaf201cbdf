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

// Float to int as the FPU's default conversion does: to the nearest, halves to
// even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2). NaN and values outside int32 give
// INT32_MIN (the FPU's "integer indefinite").
int32_t RoundToInt(double value);
// Float to int toward zero, as a C cast; NaN and values outside int32 give
// INT32_MIN instead of undefined behaviour.
int32_t TruncToInt(double value);

}  // namespace plat
