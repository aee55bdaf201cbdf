#pragma once
// The millisecond tick of the game loop and sleeping.
#include <cstdint>

namespace plat {

// Milliseconds since an arbitrary start (the system's start), wrapping at 32
// bits like the multimedia timer: differences are taken in uint32_t.
uint32_t GetTickMs();

void SleepMs(uint32_t milliseconds);

// Replaces the clock behind GetTickMs (tests drive the game tick with it);
// null restores the real clock.
using TickSource = uint32_t (*)();
void SetTickSource(TickSource source);

}  // namespace plat
