// Skeleton link lists from outside: "NAME.lnk" of the resources folder's
// figures.res, read when an object's skeleton is loaded. The archive is the
// game's own content, so a damaged list is a fatal error with its text
// (captured here); any input ends there or in the list's node names, never in
// a crash, hang or unbounded allocation.
#include <cstdint>
#include <cstdlib>

#include "foundation/FatalError.h"
#include "fuzz/FuzzSeeds.h"
#include "objects/StandIns.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"

// Link lists of the figure-file writer: a root alone, and a small body.
void FuzzSeeds(CFuzzSeeds& seeds) {
  seeds.Add("links", BuildSkeletonLinks({{"root", ""}}));
  seeds.Add("links", BuildSkeletonLinks({{"pelvis", ""}, {"spine", "pelvis"}, {"head", "spine"}, {"hand.l", "spine"}}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  CResWriter writer;
  writer.Add("fz.lnk", data, size);
  if (!writer.WriteFile(FuzzFolder() / "figures.res")) abort();
  const CString saved = g_ResourcesPath;
  g_ResourcesPath = FuzzFolder().GetPath();
  CAnimationSystem2::ClearSkeletons();
  CAnimationSystem2 animation;
  animation.Create();
  try {
    CFatalErrorCapture capture;
    animation.LoadSkeleton("fz");
    if (!animation.m_Nodes.empty()) FuzzAccepted("links");
    if (animation.m_Nodes.size() > size / 8) abort();
  } catch (const SFatalErrorRaised&) {
  }
  animation.Destroy();
  g_ResourcesPath = saved;
  return 0;
}
