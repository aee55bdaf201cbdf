// Model archives (".mod", ".bon", ".anm" and the nested animation archives):
// the entry attaches what it can and names what is damaged, and every part,
// skeleton, bone and track inside reads whole or is refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/FatalError.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "render/AnimationTrack.h"
#include "render/FigData.h"
#include "render/ModelData.h"
#include "render/ModelResourceEntry.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"

namespace {

SFigDesc Triangle() {
  SFigDesc desc;
  desc.positions = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  desc.bounds = {SFigHeaderBounds{}};
  desc.normals = {{0, 0, 1, 0}};
  desc.texCoords = {{0, 0}};
  // Three corners, one per position, share the single normal and texture coordinate, so only the
  // first number differs.
  desc.corners = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  desc.indices = {0, 1, 2};
  return desc;
}

// A whole model: one part, its skeleton, two bones and one animation.
struct SModel {
  std::vector<uint8_t> mod, bon, anm;
  SModel() {
    // The name "fz" must match the one given to SetData: the skeleton is told from the parts by
    // that name alone. "hd" hangs from "pelvis", whose empty parent makes it the root.
    mod = BuildModelArchive("fz", {{"hd", BuildFigFile(Triangle())}}, {{"pelvis", ""}, {"hd", "pelvis"}});
    bon = BuildBonesArchive({{"hd", BuildBoneEntry(std::vector<Vec3>(8, Vec3{0, 0, 1}))},
                             {"pelvis", BuildBoneEntry(std::vector<Vec3>(6, Vec3{0, 0, 0}))}});
    STrackDesc walk;
    walk.positions = {{0, 0, 0}, {0, 1, 0}};
    anm = BuildAnimationsArchive({{"walk", {{"pelvis", BuildTrack(walk)}, {"hd", BuildTrack(walk)}}}});
  }
};

const SModel& Model() {
  static const SModel model;
  return model;
}

// Reads everything the archive of `slot` lists; false when something in it
// was refused.
bool ReadAll(CModelResourceEntry& entry, int slot) {
  // Stays true when the slot's archive is absent, so the caller also checks what SetData returned.
  // A refusal clears it but the loops go on, and later entries are still read.
  bool whole = true;
  CStringArray names;
  if (slot == 0 && entry.GetPartsArchive()) {
    entry.GetPartsArchive()->ListEntryNames(names, nullptr);
    for (const CString& name : names) {
      int size = 0;
      const void* data = entry.GetPart(name.c_str(), &size);
      if (name == entry.GetName()) {
        std::vector<SSkeletonLink> links;
        // A negative size becomes 0, since the cast to size_t would turn -1 into a huge length.
        whole &= ReadSkeletonLinks(data, size_t(size < 0 ? 0 : size), links) == 1;
        continue;
      }
      SFigData fig;
      if (!CheckFigData(data, size, name.c_str(), fig).Found()) {
        whole = false;
        continue;
      }
      // Reached only by a figure that passed CheckFigData; a refused one has left the round by
      // now.
      SFigMesh mesh;
      ReadFigMesh(fig, 0.5f, 0.5f, 0.5f, true, mesh);
    }
  }
  if (slot == 1 && entry.GetBonesArchive()) {
    entry.GetBonesArchive()->ListEntryNames(names, nullptr);
    for (const CString& name : names) {
      int size = 0;
      Vec3 offset;
      whole &= ReadBoneOffset(entry.GetBones(name.c_str(), &size), size, 1, 0, 1, offset) == 1;
    }
  }
  if (slot == 2 && entry.GetAnimationsArchive()) {
    entry.GetAnimationsArchive()->ListEntryNames(names, nullptr);
    for (const CString& name : names) {
      CWin32MappedResource* animation = nullptr;
      try {
        CFatalErrorCapture capture;
        animation = entry.GetAnimationArchive(name.c_str());
      } catch (const SFatalErrorRaised&) {
        whole = false;
        continue;
      }
      // A null animation or a null track below is passed over without counting as a refusal; only
      // a fatal error or a failed read does.
      if (!animation) continue;
      CStringArray tracks;
      animation->ListEntryNames(tracks, nullptr);
      for (const CString& node : tracks) {
        int size = 0;
        const auto* at = static_cast<const uint8_t*>(animation->GetEntry(node.c_str(), &size));
        if (!at) continue;
        CAnimationTrack track;
        // The end is worked out before the call, so it stays put although Read is handed the
        // address of the cursor.
        whole &= track.Read(&at, at + size) == 1;
        // Sampled even when the read was refused, so a partly read track has to stand this too.
        track.Evaluate(0.5f);
      }
    }
  }
  return whole;
}

const char* const kLabels[3] = {"mod", "bon", "anm"};

}  // namespace

// The first byte says which of the three archives the input replaces.
void FuzzSeeds(CFuzzSeeds& seeds) {
  const SModel& model = Model();
  seeds.Add("mod", 0, model.mod.data(), model.mod.size());
  seeds.Add("bon", 1, model.bon.data(), model.bon.size());
  seeds.Add("anm", 2, model.anm.data(), model.anm.size());
  for (uint8_t slot = 0; slot < 3; ++slot)
    for (const SSampleSeed& entry : SampleFigureEntries(std::string(".") + kLabels[slot])) {
      if (slot != 0) {
        seeds.Add(kLabels[slot], slot, entry.bytes.data(), entry.bytes.size());
        continue;
      }
      // A model keeps its skeleton under its own name, which here is "fz".
      const std::string own = entry.name.substr(0, entry.name.size() - 4);
      // Rebuilt entry by entry, because changing a name means writing the archive anew; the bytes
      // of each part stay as they were.
      CResWriter renamed;
      for (const SSampleSeed& part : sampleseeds::Entries(entry.bytes))
        renamed.Add(part.name == own ? "fz" : part.name, part.bytes.data(), part.bytes.size());
      const std::vector<uint8_t> image = renamed.Build();
      seeds.Add(kLabels[slot], slot, image.data(), image.size());
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  // Any first byte is valid: the seeds' 0, 1 and 2 stand for themselves, and 4 gives 1, the bones.
  const int slot = data[0] % 3;
  std::vector<uint8_t> image(data + 1, data + size);
  // A copy, since one block is overwritten and the shared model must stay whole for the next
  // input.
  SModel model = Model();
  std::vector<uint8_t>* blocks[3] = {&model.mod, &model.bon, &model.anm};
  *blocks[slot] = image;
  int givenBack = 0;
  bool whole = false;
  {
    // The callback only counts, as the vectors own the memory. Both they and the counter are
    // declared outside this scope, so they outlive the entry.
    CModelResourceEntry entry([&](void*) { ++givenBack; });
    const SFigAssetResult result = entry.SetData("fz", model.mod.data(), int(model.mod.size()), model.bon.data(),
                                                 int(model.bon.size()), model.anm.data(), int(model.anm.size()));
    // ReadAll comes first so that the short circuit cannot skip it: what was attached is read even
    // when SetData reported damage.
    whole = ReadAll(entry, slot) && result.Found();
  }
  // Every block handed over goes back, damaged or not.
  int handed = 0;
  // Counted by pointer, not by size, so an empty block with a non-null pointer is expected back
  // too. The entry is already destroyed here, so blocks released by its destructor are in the
  // count.
  for (const std::vector<uint8_t>* block : blocks) handed += block->data() != nullptr;
  if (givenBack != handed) abort();
  if (whole) FuzzAccepted(kLabels[slot]);
  return 0;
}
