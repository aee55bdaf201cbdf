/*
 * XORs the bytes after a seed with a stream generated from it. The seed itself stays unchanged, so
 * a second Apply restores the data; ReadString does this on a copy and leaves its input alone.
 */
#include "foundation/ScrambledBuffer.h"

#include "foundation/LittleEndian.h"

void CScrambledBuffer::Apply(uint8_t* bytes, size_t n) {
  if (n <= kSeedSize) return;
  uint32_t state = FromLittle<uint32_t>(bytes);
  for (size_t i = kSeedSize; i < n; ++i) {
    state = state * kMultiplier + kIncrement;
    bytes[i] ^= static_cast<uint8_t>(state >> kStateByteShift);
  }
}

void CScrambledBuffer::ReadString(const uint8_t* bytes, size_t n, CString& text) {
  text.clear();
  if (n <= kSeedSize) return;
  std::vector<uint8_t> plain(bytes, bytes + n);
  Apply(plain.data(), n);
  for (size_t i = kSeedSize; i < n && plain[i] != 0; ++i) text.push_back(static_cast<char>(plain[i]));
}

std::vector<uint8_t> CScrambledBuffer::Scramble(uint32_t seed, std::string_view text) {
  // The extra byte is the terminating zero, scrambled too: three characters take 4 + 3 + 1 = 8
  // bytes.
  std::vector<uint8_t> bytes(kSeedSize + text.size() + 1, 0);
  ToLittle(seed, bytes.data());
  for (size_t i = 0; i < text.size(); ++i) bytes[kSeedSize + i] = static_cast<uint8_t>(text[i]);
  Apply(bytes.data(), bytes.size());
  return bytes;
}
