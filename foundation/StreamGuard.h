#pragma once
// The boundary of a file or packet load: a stream error thrown anywhere
// inside becomes a failed load (0) instead of ending the program.
#include <type_traits>
#include <utility>

#include "foundation/DataStream.h"

// Runs f(); returns its result as an int (1 for a void f), or 0 when f threw
// SFileIOError.
template <class F>
int GuardStreamErrors(F&& f) {
  try {
    if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
      std::forward<F>(f)();
      return 1;
    } else {
      return static_cast<int>(std::forward<F>(f)());
    }
  } catch (const SFileIOError&) {
    return 0;
  }
}
