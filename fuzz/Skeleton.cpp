// Skeleton link lists (a model's skeleton entry or ".lnk"): a whole list or a
// refusal, never a crash, hang or allocation beyond what the bytes hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "render/ModelData.h"
#include "tools/FigureFiles.h"

void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.Add("links", BuildSkeletonLinks({{"root", ""}}));
  seeds.Add("links", BuildSkeletonLinks({{"pelvis", ""}, {"spine", "pelvis"}, {"head", "spine"}, {"", "head"}}));
  for (const SSampleSeed& list : SampleFigureEntries(".lnk")) seeds.Add("links", list.bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  std::vector<SSkeletonLink> links;
  if (!ReadSkeletonLinks(bytes.data(), bytes.size(), links)) {
    if (!links.empty()) abort();
    return 0;
  }
  if (links.size() > size / 8) abort();
  FuzzAccepted("links");
  return 0;
}
