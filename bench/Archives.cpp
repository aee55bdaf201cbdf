// Lookups in resource archives and keyed files: archive name lookups on a
// 10 000-entry archive (through the name index and through the archive's own
// hash chains) against std::unordered_map over the same names, the cost of
// opening a 3 000-entry archive with its index, and keyed-file value lookups.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/MappedResource.h"
#include "foundation/RegFile.h"
#include "tools/RegWriter.h"
#include "tools/ResWriter.h"

namespace {

constexpr int kEntries = 10000;

// The list is built once, on the first call, and later calls return the same vector, so a timed
// loop can hold the reference. Entry 0 is "Textures\Terrain\Tile0.MAT" and entry 1 is
// "Textures\Terrain\Tile1.mmp".
const std::vector<std::string>& Names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (int i = 0; i < kEntries; ++i)
      out.push_back("Textures\\Terrain\\Tile" + std::to_string(i) + (i % 2 ? ".mmp" : ".MAT"));
    return out;
  }();
  return names;
}

const std::vector<uint8_t>& ArchiveImage() {
  static const std::vector<uint8_t> image = [] {
    CResWriter writer;
    // The 16 bytes of content are the start of the name itself; the shortest name has 26
    // characters, so the read stays inside the string.
    for (const std::string& name : Names()) writer.Add(name, name.data(), 16);
    return writer.Build();
  }();
  return image;
}

// `byChain`: the lookup through the archive's own hash chains, for comparison.
void BM_ArchiveFindEntry(benchmark::State& state, bool byChain) {
  CMappedResource archive;
  // The image is a function static, so it outlives the archive attached to it.
  archive.AttachImage(ArchiveImage().data(), ArchiveImage().size());
  const auto& names = Names();
  size_t i = 0;
  for (auto _ : state) {
    const char* name = names[i].c_str();
    benchmark::DoNotOptimize(byChain ? archive.FindEntryByChain(name) : archive.FindEntry(name));
    // 7919 shares no factor with 10 000, so the walk goes 0, 7919, 5838, 3757 and reaches each
    // name once before it repeats, without looking up neighbours in a row.
    i = (i + 7919) % names.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_ArchiveFindEntry, Index, false);
BENCHMARK_CAPTURE(BM_ArchiveFindEntry, Chains, true);

void BM_ArchiveAttachWithIndex3000(benchmark::State& state) {
  static const std::vector<uint8_t> image = [] {
    CResWriter writer;
    for (int i = 0; i < 3000; ++i) writer.Add(Names()[static_cast<size_t>(i)], "data", 4);
    return writer.Build();
  }();
  for (auto _ : state) {
    // A fresh archive per iteration: its construction and destruction are timed along with the
    // attach, while the image is built before the loop.
    CMappedResource archive;
    archive.AttachImage(image.data(), image.size());
    benchmark::DoNotOptimize(archive.HasNameIndex());
  }
}
BENCHMARK(BM_ArchiveAttachWithIndex3000);

void BM_ArchiveGetEntryAttached(benchmark::State& state) {
  CMappedResource archive;
  archive.AttachImage(ArchiveImage().data(), ArchiveImage().size());
  const auto& names = Names();
  size_t i = 0;
  for (auto _ : state) {
    // Walks the names with the same stride as BM_ArchiveFindEntry, so the two times can be set
    // side by side.
    benchmark::DoNotOptimize(archive.GetEntry(names[i].c_str(), nullptr));
    i = (i + 7919) % names.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArchiveGetEntryAttached);

void BM_UnorderedMapFind(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  const auto& names = Names();
  for (int k = 0; k < kEntries; ++k) map.emplace(names[static_cast<size_t>(k)], k);
  size_t i = 0;
  for (auto _ : state) {
    // Built from the C string, as a lookup by a caller's name must.
    benchmark::DoNotOptimize(map.find(std::string(names[i].c_str())));
    i = (i + 7919) % names.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapFind);

void BM_ArchiveMissingName(benchmark::State& state) {
  CMappedResource archive;
  archive.AttachImage(ArchiveImage().data(), ArchiveImage().size());
  std::vector<std::string> missing;
  // No name in the archive begins with "Sounds", so each lookup misses. The strings are made ahead
  // to keep their building out of the timing.
  for (int k = 0; k < 1000; ++k) missing.push_back("Sounds\\Missing" + std::to_string(k) + ".wav");
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(archive.FindEntry(missing[i].c_str()));
    i = (i + 1) % missing.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArchiveMissingName);

void BM_KeyedFileGetInt(benchmark::State& state) {
  CRegWriter writer;
  std::vector<std::pair<std::string, std::string>> keys;
  for (int s = 0; s < 50; ++s)
    for (int k = 0; k < 200; ++k) {
      // Pairs lie section by section, at index s * 200 + k, 10 000 in all.
      keys.emplace_back("Section" + std::to_string(s), "Key" + std::to_string(k));
      writer.SetInt(keys.back().first, keys.back().second, k);
    }
  const std::vector<uint8_t> image = writer.Build();
  CRegFile reg;
  reg.Attach(image.data(), image.size());
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reg.GetInt(keys[i].first.c_str(), keys[i].second.c_str(), -1));
    // A step of 997 is four sections and 197 keys: Section0 Key0, then Section4 Key197, then
    // Section9 Key194. Consecutive lookups change section, and each key is visited before the walk
    // repeats.
    i = (i + 997) % keys.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyedFileGetInt);

}  // namespace
