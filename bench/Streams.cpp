// Stream throughput: small typed fields through the memory streams of both
// families (items_per_second counts fields), block writes and reads
// (bytes_per_second), and random-seek reads through the buffered file stream.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "foundation/DataStream.h"
#include "foundation/MemorySave.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"

namespace {

constexpr int kFields = 4096;

template <class Stream>
void WriteFields(Stream& s) {
  for (int i = 0; i < kFields; ++i) {
    s.template Write<int32_t>(i);
    s.template Write<uint16_t>(static_cast<uint16_t>(i));
    s.template Write<float>(static_cast<float>(i));
    s.template Write<uint8_t>(static_cast<uint8_t>(i));
  }
}

// CMemorySave (virtual calls) and CMemoryStream (inline) over the same fields.
template <class Stream>
void StreamWriteFields(benchmark::State& state) {
  for (auto _ : state) {
    Stream s;
    WriteFields(s);
    benchmark::DoNotOptimize(&s);
  }
  state.SetItemsProcessed(state.iterations() * kFields * 4);
}
BENCHMARK_TEMPLATE(StreamWriteFields, CMemorySave);
BENCHMARK_TEMPLATE(StreamWriteFields, CMemoryStream);

template <class Stream>
void StreamReadFields(benchmark::State& state) {
  Stream s;
  WriteFields(s);
  for (auto _ : state) {
    s.Seek(0);
    int64_t sum = 0;
    for (int i = 0; i < kFields; ++i) {
      sum += s.template Read<int32_t>();
      sum += s.template Read<uint16_t>();
      sum += static_cast<int64_t>(s.template Read<float>());
      sum += s.template Read<uint8_t>();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kFields * 4);
}
BENCHMARK_TEMPLATE(StreamReadFields, CMemorySave);
BENCHMARK_TEMPLATE(StreamReadFields, CMemoryStream);

// Memory blocks of the given size: write 64 into a stream, read them back.
// The stream is reused, so fresh pages of a growing buffer are not counted.
void MemorySaveBlocks(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  CMemorySave block;
  std::vector<uint8_t> bytes(n, 0x5A);
  block.Write(bytes.data(), n);
  CMemorySave target;
  CMemorySave s;
  for (auto _ : state) {
    s.SetSize(0);
    for (int i = 0; i < 64; ++i) s.WriteLengthPrefixed(block);
    s.Seek(0);
    for (int i = 0; i < 64; ++i) benchmark::DoNotOptimize(s.ReadBlock(target));
  }
  state.SetBytesProcessed(state.iterations() * 64 * 2 * static_cast<int64_t>(n));
}
BENCHMARK(MemorySaveBlocks)->Arg(16)->Arg(127)->Arg(4096)->Arg(100000);

// Reads of the given size at random places of a 4 MB file.
void FileStreamRandomReads(benchmark::State& state) {
  plat::TempFolder folder("bench");
  std::string path = folder / "data.bin";
  std::vector<uint8_t> bytes(4 << 20);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  plat::WriteWholeFile(path, bytes.data(), bytes.size());
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buffer(n);
  CFileStream f;
  f.Open(path, "rb");
  std::mt19937 rng(1);
  for (auto _ : state) {
    f.Seek(rng() % (bytes.size() - n));
    f.Read(buffer.data(), n);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(FileStreamRandomReads)->Arg(4)->Arg(256)->Arg(4096);

// Sequential small fields through the file window.
void FileStreamSequentialFields(benchmark::State& state) {
  plat::TempFolder folder("bench");
  std::string path = folder / "data.bin";
  std::vector<uint8_t> bytes(1 << 20);
  plat::WriteWholeFile(path, bytes.data(), bytes.size());
  CFileStream f;
  f.Open(path, "rb");
  for (auto _ : state) {
    f.Seek(0);
    int64_t sum = 0;
    for (size_t i = 0; i < bytes.size() / 4; ++i) sum += f.Read<int32_t>();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bytes.size() / 4));
}
BENCHMARK(FileStreamSequentialFields);

}  // namespace
