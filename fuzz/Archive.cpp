// Archive images from outside: opening, lookups, listing and give-backs must
// end in an error or "not found", never a crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/MappedResource.h"
#include "foundation/FatalError.h"
#include "fuzz/FuzzSeeds.h"
#include "tools/ResWriter.h"

// Archives written by the archive writer: one entry, several, and an empty one.
void FuzzSeeds(CFuzzSeeds& seeds) {
  CResWriter one, several;
  one.Add("units.udb", "abc", 3);
  for (const char* name : {"Models\\X.mod", "a", "b.reg", "texts\\c.txt"})
    several.Add(name, std::string(name) + "-data");
  for (CResWriter* res : {&one, &several, static_cast<CResWriter*>(nullptr)}) {
    const std::vector<uint8_t> image = res ? res->Build() : CResWriter().Build();
    seeds.Add("archive", image.data(), image.size());
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that the sanitizer sees every byte read past it.
  std::vector<uint8_t> image(data, data + size);
  CFatalErrorCapture capture;
  CMappedResource archive;
  try {
    if (!archive.AttachImage(image.data(), image.size())) return 0;
    FuzzAccepted("archive");
  } catch (const SFatalErrorRaised&) {
    return 0;
  }
  for (int i = 0; i < archive.GetEntryCount() && i < 4096; ++i) {
    size_t length = 0;
    const char* name = archive.GetRecordName(i, &length);
    if (!name) continue;
    std::string copy(name, length);
    int entrySize = 0;
    if (const uint8_t* block = static_cast<const uint8_t*>(archive.GetEntry(copy.c_str(), &entrySize))) {
      volatile uint8_t sink = 0;
      for (int k = 0; k < entrySize; ++k) sink = sink ^ block[k];
      archive.CloseFile(const_cast<uint8_t*>(block));
    }
  }
  for (const char* probe : {"", "a", "units.udb", "Models\\X.mod", "\xC4"}) archive.HasEntry(probe);
  CStringArray names;
  archive.ListEntryNames(names, nullptr);
  archive.ListEntryNames(names, "*.m?d");
  return 0;
}
