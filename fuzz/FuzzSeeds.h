#pragma once
// What every fuzz target shares: seeds made by the game's own writers (so
// they follow the formats as the formats change), and a report of the
// inputs its reader accepted whole (so a seed folder that no longer reaches
// past the reader's first refusal shows).
//
// A target defines FuzzSeeds(), which adds each seed under a label naming the
// path it should reach, and calls FuzzAccepted(label) when its reader took an
// input whole. Two options are served before libFuzzer sees the command line:
//   --write-seeds=DIR  writes the seeds as DIR/<label>.<n> (DIR absolute) and
//                      ends;
//   --check-seeds=DIR[:MORE...]  runs every file of the folders once and ends
//                      with 0 only when every seed of DIR was accepted (a
//                      written seed the reader refuses reaches nothing) and
//                      some input was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/FatalError.h"
#include "platform/Files.h"
#include "platform/TempFolder.h"
#include "tools/RegText.h"
#include "tools/SampleTexts.h"

struct SFuzzSeed {
  std::string label;
  std::vector<uint8_t> bytes;
};

class CFuzzSeeds {
 public:
  void Add(std::string_view label, std::vector<uint8_t> bytes) { m_Seeds.push_back({std::string(label), bytes}); }
  void Add(std::string_view label, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    Add(label, std::vector<uint8_t>(p, p + size));
  }
  // A leading byte (a mode or version the target reads first), then the body.
  void Add(std::string_view label, uint8_t first, const void* data, size_t size) {
    std::vector<uint8_t> bytes{first};
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    Add(label, std::move(bytes));
  }
  void AddText(std::string_view label, std::string_view text) { Add(label, text.data(), text.size()); }
  const std::vector<SFuzzSeed>& Seeds() const { return m_Seeds; }

 private:
  std::vector<SFuzzSeed> m_Seeds;
};

// Defined by each target.
void FuzzSeeds(CFuzzSeeds& seeds);

inline std::set<std::string>& FuzzAcceptedLabels() {
  static std::set<std::string> labels;
  return labels;
}
inline int& FuzzAcceptedCount() {
  static int count = 0;
  return count;
}

// The reader took the input whole (the label names the path it took).
inline void FuzzAccepted(const char* label = "whole") {
  FuzzAcceptedLabels().insert(label);
  ++FuzzAcceptedCount();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Two files in one input: a 32-bit length, the first file, the second.
inline std::vector<uint8_t> FuzzPair(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
  std::vector<uint8_t> input(4);
  const uint32_t length = uint32_t(first.size());
  std::memcpy(input.data(), &length, 4);
  input.insert(input.end(), first.begin(), first.end());
  input.insert(input.end(), second.begin(), second.end());
  return input;
}
// The two files of such an input, each an exact-size copy (so that a read
// past either shows); false when the input is cut.
inline bool FuzzSplit(const uint8_t* data, size_t size, std::vector<uint8_t>& first, std::vector<uint8_t>& second) {
  uint32_t length = 0;
  if (size < 4) return false;
  std::memcpy(&length, data, 4);
  if (length > size - 4) return false;
  first.assign(data + 4, data + 4 + length);
  second.assign(data + 4 + length, data + size);
  return true;
}

// A temporary folder of the process for the files a target writes; it lives
// until the process ends.
inline const plat::TempFolder& FuzzFolder() {
  static const auto* folder = new plat::TempFolder("fuzz");
  return *folder;
}

// The keyed file of a sample text, as the sample builder writes it.
inline std::vector<uint8_t> SampleKeyedFile(const char* name) {
  const char* text = FindSampleText(name);
  CRegWriter reg;
  std::string why;
  if (!text || !ParseRegText(text, reg, &why)) {
    fprintf(stderr, "%s: %s\n", name, why.c_str());
    std::abort();
  }
  return reg.Build();
}

namespace fuzzseeds {

inline std::string LabelOf(const std::string& file) { return file.substr(0, file.find('.')); }

inline int Write(const std::string& folder) {
  CFuzzSeeds seeds;
  FuzzSeeds(seeds);
  plat::DeleteTree(folder);
  if (!plat::MakeFolder(folder)) {
    fprintf(stderr, "cannot make %s\n", folder.c_str());
    return 1;
  }
  int n = 0;
  for (const SFuzzSeed& seed : seeds.Seeds()) {
    const std::string path = folder + "/" + seed.label + "." + std::to_string(n++);
    if (!plat::WriteWholeFile(path, seed.bytes.data(), seed.bytes.size())) {
      fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

inline int Check(const std::string& folders) {
  // Every file is read before the first run: fixtures may change the
  // working folder.
  struct SInput {
    std::string name;
    std::vector<uint8_t> bytes;
    bool seed;
  };
  std::vector<SInput> inputs;
  size_t from = 0;
  for (bool first = true; from <= folders.size(); first = false) {
    size_t end = folders.find(':', from);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(from, end - from);
    from = end + 1;
    if (folder.empty() || !plat::FolderExists(folder)) continue;
    for (const plat::FileEntry& entry : plat::ListFiles(folder + "/*")) {
      if (entry.isFolder) continue;
      std::vector<uint8_t> bytes;
      if (!plat::ReadWholeFile(folder + "/" + entry.name, bytes)) continue;
      inputs.push_back({folder + "/" + entry.name, std::move(bytes), first});
    }
  }
  int missing = 0;
  for (const SInput& input : inputs) {
    const int before = FuzzAcceptedCount();
    FuzzAcceptedLabels().clear();
    LLVMFuzzerTestOneInput(input.bytes.data(), input.bytes.size());
    if (!input.seed) continue;
    const std::string label = LabelOf(input.name.substr(input.name.rfind('/') + 1));
    if (FuzzAcceptedCount() == before || !FuzzAcceptedLabels().count(label)) {
      fprintf(stderr, "the seed %s was not accepted as \"%s\"\n", input.name.c_str(), label.c_str());
      ++missing;
    }
  }
  fprintf(stderr, "%d of %zu inputs accepted\n", FuzzAcceptedCount(), inputs.size());
  return FuzzAcceptedCount() > 0 && missing == 0 ? 0 : 1;
}

}  // namespace fuzzseeds

// A fatal error in a target is a finding: it ends as a crash, not as a quiet
// exit, so that libFuzzer writes the input that reached it and the stack.
[[noreturn]] inline void AbortOnFatalError(const char* text) {
  fprintf(stderr, "[Tessaryn] %s\n", text);
  std::abort();
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  SetFatalErrorSink(&AbortOnFatalError);
  for (int i = 1; i < *argc; ++i) {
    const std::string_view arg = (*argv)[i];
    if (arg.substr(0, 14) == "--write-seeds=") std::exit(fuzzseeds::Write(std::string(arg.substr(14))));
    if (arg.substr(0, 14) == "--check-seeds=") std::exit(fuzzseeds::Check(std::string(arg.substr(14))));
  }
  return 0;
}
