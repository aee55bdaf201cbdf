#pragma once
// Names of keyboard keys, as the system names them for a U.S. keyboard.
#include <cstdint>

namespace plat {

// The name of the key in `keyData`, laid out as a key message's lParam: the
// set-1 scan code in bits 16 to 23 and the extended-key flag (the E0 prefix)
// in bit 24; the other bits are ignored. Copies at most size - 1 characters
// and a terminating zero and returns the number of characters copied; 0 (an
// empty text) for a key without a name.
int GetKeyNameText(int32_t keyData, char* buffer, int size);

}  // namespace plat
