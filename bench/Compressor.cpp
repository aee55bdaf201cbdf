// Packet codec against zlib (default level), on one mix through one codec pair:
// a 30 KB zone-state-like message, then 1000 small object updates. The window
// carries over between messages in both (zlib: one stream, a sync flush per
// message). Counters: ratio = plain bytes / compressed bytes; bytes_per_second
// counts plain bytes.
#include "foundation/LzCompressor.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#ifdef HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the raw bytes of v in the machine's own byte order, so T must be trivially copyable.
// Callers spell T out because it fixes the field's width: Put<uint16_t>(zone, 0) adds two bytes,
// where a deduced int would add four.
template <class T>
void Put(Bytes& b, T v) {
  uint8_t raw[sizeof(T)];
  std::memcpy(raw, &v, sizeof(T));
  b.insert(b.end(), raw, raw + sizeof(T));
}

// The + 1 takes in the terminating zero, so an empty string still adds one byte.
void PutString(Bytes& b, const char* s) { b.insert(b.end(), s, s + std::strlen(s) + 1); }

std::vector<Bytes> MakeMix() {
  static const char* const kFigures[] = {"tree_oak01", "tree_pine02", "house_small", "stone_big03", "barrel",
                                         "unit_guard", "unit_wolf",   "torch_wall",  "lever_gate",  "chest"};
  // The fixed seed gives the same mix in every run, which keeps the ratios comparable. Adding,
  // removing or moving a draw changes all the data after it.
  std::mt19937 rng(5);
  std::vector<Bytes> mix;

  // Zone state: object creation records with names, positions and a small
  // state block each.
  Bytes zone;
  zone.push_back(1);
  // The size is tested before each record, and a record is 54 bytes plus a figure name of 6 to 12
  // with its zero. The message therefore ends between 30720 and 30785 bytes.
  for (int32_t key = 0; zone.size() < 30 * 1024; ++key) {
    zone.push_back(64);
    Put<int32_t>(zone, key);
    Put<int32_t>(zone, 'G');
    Put<int32_t>(zone, int32_t(rng() % 4));
    Put<int32_t>(zone, 0x80);
    // Whole numbers below 512 plus eighths, such as 300 + 5 * 0.125 = 300.625, which a float holds
    // exactly.
    for (int i = 0; i < 3; ++i) Put<float>(zone, float(rng() % 512) + float(rng() % 8) * 0.125f);
    PutString(zone, "");
    PutString(zone, kFigures[rng() % 10]);
    PutString(zone, "default");
    Put<uint16_t>(zone, 0);
    Put<uint16_t>(zone, 0x000F);
    // About one value in four is random and the others are zero, so the block has both zero runs
    // and bytes that hardly compress.
    for (int i = 0; i < 6; ++i) Put<uint16_t>(zone, uint16_t(rng() % 4 == 0 ? rng() : 0));
  }
  mix.push_back(std::move(zone));

  // Updates: a few objects move each step.
  for (int step = 0; step < 1000; ++step) {
    Bytes m;
    // One to three records of 14 bytes and the closing zero make messages of 15, 29 or 43 bytes.
    const int count = 1 + int(rng() % 3);
    for (int k = 0; k < count; ++k) {
      m.push_back(65);
      Put<int32_t>(m, int32_t(rng() % 300));
      Put<uint16_t>(m, 0x0002);
      m.push_back(0x02);
      Put<uint16_t>(m, uint16_t(rng()));
      Put<uint16_t>(m, uint16_t(rng()));
      Put<uint16_t>(m, 0x4000);
    }
    m.push_back(0);
    mix.push_back(std::move(m));
  }
  return mix;
}

// Built on the first call and then shared by reference, so codecs see identical input and timed
// loops don't pay for making it.
const std::vector<Bytes>& Mix() {
  static const std::vector<Bytes> mix = MakeMix();
  return mix;
}

size_t PlainBytes() {
  size_t n = 0;
  for (const Bytes& m : Mix()) n += m.size();
  return n;
}

// One encoder packs all messages without a reset, so a unit may refer back to earlier ones. The
// units decode only in this order, from a freshly reset decoder.
std::vector<Bytes> LzUnits() {
  CLzCompressor enc;
  std::vector<Bytes> units(Mix().size());
  for (size_t i = 0; i < Mix().size(); ++i) enc.Compress(Mix()[i].data(), Mix()[i].size(), units[i]);
  return units;
}

// `byChains`: the straightforward chain walks the fast search must match.
void BM_LzCompress(benchmark::State& state, bool byChains) {
  CLzCompressor enc;
  Bytes unit;
  size_t packed = 0;
  for (auto _ : state) {
    // Each pass must start with an empty window, or it could find matches in the previous pass's
    // copy of the same mix.
    enc.Reset();
    packed = 0;
    for (const Bytes& m : Mix()) {
      // The encoder writes through a bare pointer, so the buffer first gets the worst-case size;
      // the resize below cuts it to the length returned.
      unit.resize(CLzCompressor::MaxCompressedSize(m.size()));
      const uint32_t n = uint32_t(m.size());
      unit.resize(byChains ? enc.CompressRawByChains(m.data(), n, unit.data())
                           : enc.CompressRaw(m.data(), n, unit.data()));
      packed += unit.size();
    }
    benchmark::DoNotOptimize(unit.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * PlainBytes()));
  state.counters["ratio"] = double(PlainBytes()) / double(packed);
}
BENCHMARK_CAPTURE(BM_LzCompress, Fast, false);
BENCHMARK_CAPTURE(BM_LzCompress, ByChains, true);

void BM_LzDecompress(benchmark::State& state) {
  const std::vector<Bytes> units = LzUnits();
  CLzCompressor dec;
  Bytes plain;
  for (auto _ : state) {
    dec.Reset();
    for (const Bytes& u : units) {
      size_t used = 0;
      if (!dec.Decompress(u.data(), u.size(), &used, plain)) state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * PlainBytes()));
}
BENCHMARK(BM_LzDecompress);

#ifdef HAVE_ZLIB
// One deflate stream for the whole mix; a sync flush ends each message.
size_t ZlibCompressMix(std::vector<Bytes>* units) {
  // Zeroed allocator fields make zlib use its own malloc and free; they must be set before
  // deflateInit.
  z_stream z{};
  deflateInit(&z, Z_DEFAULT_COMPRESSION);
  size_t packed = 0;
  Bytes out;
  for (const Bytes& m : Mix()) {
    // The extra 16 bytes leave room for the empty stored block that a sync flush appends.
    out.resize(deflateBound(&z, uLong(m.size())) + 16);
    z.next_in = const_cast<Bytef*>(m.data());
    z.avail_in = uInt(m.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    // avail_out is the space left over, so the difference is this message's packed size.
    const size_t n = out.size() - z.avail_out;
    packed += n;
    if (units) units->emplace_back(out.begin(), out.begin() + long(n));
  }
  deflateEnd(&z);
  return packed;
}

void BM_ZlibCompress(benchmark::State& state) {
  size_t packed = 0;
  for (auto _ : state) packed = ZlibCompressMix(nullptr);
  state.SetBytesProcessed(int64_t(state.iterations() * PlainBytes()));
  state.counters["ratio"] = double(PlainBytes()) / double(packed);
}
BENCHMARK(BM_ZlibCompress);

void BM_ZlibDecompress(benchmark::State& state) {
  std::vector<Bytes> units;
  ZlibCompressMix(&units);
  // Larger than the longest message, so one inflate call can empty each unit.
  Bytes plain(64 * 1024);
  for (auto _ : state) {
    // The first unit carries the zlib header, so each pass needs a new stream.
    z_stream z{};
    inflateInit(&z);
    for (const Bytes& u : units) {
      z.next_in = const_cast<Bytef*>(u.data());
      z.avail_in = uInt(u.size());
      z.next_out = plain.data();
      z.avail_out = uInt(plain.size());
      if (inflate(&z, Z_SYNC_FLUSH) < 0) state.SkipWithError("inflate failed");
    }
    inflateEnd(&z);
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations() * PlainBytes()));
}
BENCHMARK(BM_ZlibDecompress);
#endif

}  // namespace
