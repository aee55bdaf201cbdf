// The packet decoder fed several units in a row through one window, then the
// same bytes as plain messages through an encoder/decoder pair that must agree.
#include "foundation/LzCompressor.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzSeeds.h"

// Units of the encoder: a short message, a repeating one and several in a row.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CLzCompressor enc;
  std::vector<uint8_t> all;
  for (const std::string& text : {std::string("hello"), std::string(300, 'a') + "bcdbcdbcd", std::string("xyz")}) {
    std::vector<uint8_t> unit;
    enc.Compress(reinterpret_cast<const uint8_t*>(text.data()), text.size(), unit);
    all.insert(all.end(), unit.begin(), unit.end());
    seeds.Add("units", all);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CLzCompressor dec;
  std::vector<uint8_t> plain;
  size_t off = 0;
  while (off < size) {
    size_t used = 0;
    if (!dec.Decompress(data + off, size - off, &used, plain)) break;
    if (used < 4 || used > size - off) abort();
    off += used;
  }
  if (size && off == size) FuzzAccepted("units");

  // Round trip: the input cut into messages whose lengths come from its bytes.
  CLzCompressor enc, dec2;
  std::vector<uint8_t> unit;
  off = 0;
  while (off < size) {
    size_t n = size_t(data[off]) * 7 + 1;
    if (n > size - off) n = size - off;
    enc.Compress(data + off, n, unit);
    size_t used = 0;
    if (!dec2.Decompress(unit.data(), unit.size(), &used, plain) || used != unit.size() || plain.size() != n) abort();
    for (size_t i = 0; i < n; ++i)
      if (plain[i] != data[off + i]) abort();
    off += n;
  }
  return 0;
}
