#pragma once
// The system's source of unpredictable bytes.
#include <cstddef>

namespace plat {

// Fills the buffer from the system's random source. Returns false when the
// source could not deliver (the buffer then holds whatever was read).
bool FillRandomBytes(void* buffer, std::size_t size);

}  // namespace plat
