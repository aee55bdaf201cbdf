/*
 * Fills a buffer with getrandom, resuming after short reads, and turns to std::random_device for
 * the bytes still missing.
 */
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <random>

namespace plat {

bool FillRandomBytes(void* buffer, std::size_t size) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(out + done, size - done, 0);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      // A signal interrupted the call before it delivered anything; ask again.
      continue;
    } else {
      break;
    }
  }
  if (done == size) return true;
  // Kernels without getrandom: the library's device.
  try {
    std::random_device dev;
    // Goes on from done and keeps the low byte of each draw.
    for (; done < size; ++done) out[done] = static_cast<std::uint8_t>(dev());
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace plat
