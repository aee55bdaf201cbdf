// Skeleton link lists from outside: "NAME.lnk" entries of figures.res and a
// model archive's own list, which the skeleton reader and the geometry
// manager both read through one reader. Any input ends in a refusal with its
// reason or in the list's links, never in a crash, hang or unbounded
// allocation.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "render/ModelData.h"
#include "tools/FigureFiles.h"

// Link lists of the figure-file writer: a root alone, and a small body.
void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.Add("links", BuildSkeletonLinks({{"root", ""}}));
  seeds.Add("links", BuildSkeletonLinks({{"pelvis", ""}, {"spine", "pelvis"}, {"head", "spine"}, {"hand.l", "spine"}}));
  for (const SSampleSeed& list : SampleFigureEntries(".lnk")) seeds.Add("links", list.bytes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  std::vector<SSkeletonLink> links;
  std::string why;
  // The skeleton's bounded names, then names as long as the list allows.
  for (size_t maxName : {kMaxLinkNameLength, size_t(-1)}) {
    if (!ReadSkeletonLinks(data, size, links, &why, maxName)) {
      if (!links.empty() || why.empty()) abort();
      continue;
    }
    FuzzAccepted("links");
    size_t bytes = 4;
    for (const SSkeletonLink& link : links) bytes += 8 + link.node.size() + link.parent.size();
    if (bytes > size) abort();
  }
  return 0;
}
