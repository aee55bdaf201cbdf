#pragma once
// The scrambling of string chunks: the first 4 bytes (little-endian) seed a
// 32-bit linear congruential generator; every following byte is XORed with
// the top byte of the state after one step. The same routine scrambles and
// unscrambles.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/Types.h"

class CScrambledBuffer {
 public:
  static constexpr uint32_t kMultiplier = 1664525u;
  static constexpr uint32_t kIncrement = 1013904223u;
  static constexpr int kStateByteShift = 24;  // the state's top byte
  static constexpr size_t kSeedSize = 4;

  // Scrambles or unscrambles in place the bytes after the seed.
  static void Apply(uint8_t* bytes, size_t n);
  // The unscrambled text up to its first zero (the whole rest without one);
  // empty for a buffer of the seed alone or less.
  static void ReadString(const uint8_t* bytes, size_t n, CString& text);
  static void ReadString(const std::vector<uint8_t>& bytes, CString& text) {
    ReadString(bytes.data(), bytes.size(), text);
  }
  // The seed followed by the scrambled text and its terminating zero.
  static std::vector<uint8_t> Scramble(uint32_t seed, std::string_view text);
};
