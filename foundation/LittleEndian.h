/*
 * Copies numbers and enums to and from raw bytes, reversing the byte order only on big-endian
 * hosts.
 */
#pragma once
// Fixed-width values as every stream stores them: little-endian.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Loading an arbitrary byte into a bool would be undefined, and long double differs in size
// between platforms, so neither is accepted.
template <class T>
concept StreamScalar = (std::is_arithmetic_v<T> || std::is_enum_v<T>)&&!std::is_same_v<T, bool> &&
                       !std::is_same_v<T, long double>;

template <StreamScalar T>
inline void ToLittle(T value, uint8_t* out) {
  // Copying bytewise lets `out` be unaligned; it needs room for sizeof(T) bytes.
  std::memcpy(out, &value, sizeof(T));
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(out[i], out[sizeof(T) - 1 - i]);
}

template <StreamScalar T>
inline T FromLittle(const uint8_t* in) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, in, sizeof(T));
  if constexpr (std::endian::native == std::endian::big)
    for (size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(bytes[i], bytes[sizeof(T) - 1 - i]);
  T value;
  std::memcpy(&value, bytes, sizeof(T));
  return value;
}
