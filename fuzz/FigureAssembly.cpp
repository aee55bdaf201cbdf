// Figure archives ("figures.res") of any bytes, assembled by the figure
// manager into an animated object as a unit's figure is: the model's
// skeleton (or a loose link list) into nodes with their bones, the model's
// parts onto their nodes, each animation's tracks (of the model, else loose
// ones) onto the nodes, and the object posed along them. The input is the
// archive; its first ".mod" or ".lnk" entry names the model. A damaged file of
// the game's own content is a fatal error, caught here; nothing else ends the
// program, and no read runs past an entry.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "foundation/FatalError.h"
#include "foundation/MappedResource.h"
#include "foundation/SmartPtr.h"
#include "fuzz/FuzzSeeds.h"
#include "fuzz/SampleSeeds.h"
#include "objects/AdbLayout.h"
#include "objects/StaticObjects.h"
#include "platform/Files.h"
#include "render/AnimationSystem.h"
#include "render/AnimationTrack.h"
#include "render/Figure.h"
#include "render/FigureManager.h"
#include "render/ModelResourceEntry.h"
#include "tools/FigureFiles.h"
#include "tools/ResWriter.h"
#include "tools/SampleContent.h"
#include "world/WorldBase.h"

namespace {

constexpr size_t kMaxAnimations = 4;

std::vector<uint8_t> Archive(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& entries) {
  CResWriter writer;
  for (const auto& [name, bytes] : entries) writer.Add(name, bytes.data(), bytes.size());
  return writer.Build();
}

std::vector<uint8_t> Quad(float x) {
  SFigDesc desc;
  desc.positions = {{{0, 0, 0}, {x, 0, 0}, {x, 1, 0}, {0, 1, 0}}};
  desc.bounds = {SFigHeaderBounds{}};
  desc.normals = {{0, 0, 1, 0}};
  desc.texCoords = {{0, 0}};
  desc.corners = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  desc.indices = {0, 1, 2, 0, 2, 3};
  return BuildFigFile(desc);
}

std::vector<uint8_t> Track(float x, uint32_t vertices) {
  STrackDesc desc;
  desc.positions = {{0, 0, 0}, {x, 0, 0}, {0, x, 0}};
  if (vertices) {
    desc.verticesPerFrame = vertices;
    desc.frames = {std::vector<Vec3>(vertices, Vec3{0, 0, 0}), std::vector<Vec3>(vertices, Vec3{0, 0, x})};
  }
  return BuildTrack(desc);
}

// The model's name: that of its first ".mod" or ".lnk" entry (`loose`).
std::string ModelName(const std::vector<uint8_t>& image, bool& loose) {
  CMappedResource archive;
  if (!CMappedResource::IsArchiveImage(image.data(), image.size()) || !archive.AttachImage(image.data(), image.size()))
    return {};
  for (int i = 0; i < archive.GetEntryCount(); ++i) {
    size_t length = 0;
    const char* name = archive.GetRecordName(i, &length);
    const std::string entry = name ? std::string(name, length) : std::string();
    if (entry.size() > 4 && (sampleseeds::EndsWith(entry, ".mod") || sampleseeds::EndsWith(entry, ".lnk"))) {
      loose = sampleseeds::EndsWith(entry, ".lnk");
      return entry.substr(0, entry.size() - 4);
    }
  }
  return {};
}

// Builds, poses and lets go of the object; false when the skeleton had no
// nodes or no animation reached one.
bool Assemble(CFigureManager& manager, const std::string& name) {
  CStone owner;
  owner.m_FigureName = name.c_str();
  CSmartPtr<CAnimationSystem2> system(
      dynamic_cast<CAnimationSystem2*>(manager.CreateObject(kAnimationSystemKind, kKeyNone)));
  if (!system) abort();
  system->m_Owner = &owner;
  bool whole = system->LoadSkeleton(name.c_str()) == 1 && !system->GetNodes().empty();
  // The parts of the model that have nodes go on them.
  CModelResourceEntry* model = manager.GetModel(name.c_str());
  std::vector<CFigure*> parts;
  for (CAnimationNode* node : system->GetNodes()) {
    if (!model || !manager.HasFigure(model, name.c_str(), node->m_Name.c_str())) continue;
    CFigure* part = manager.CreateFigure(name.c_str(), node->m_Name.c_str(), 0);
    if (part && manager.LoadFigure(part, model, 0.5f, 0.5f, 0.5f) && system->AttachByName(part)) parts.push_back(part);
  }
  // The animations of the model's archive, else one of loose tracks.
  std::vector<SAdbRecordDesc> records;
  if (CWin32MappedResource* animations = model ? model->GetAnimationsArchive() : nullptr) {
    CStringArray names;
    animations->ListEntryNames(names, nullptr);
    for (const CString& animation : names)
      if (records.size() < kMaxAnimations) records.push_back({.name = animation, .duration = 10});
  }
  if (records.empty()) records.push_back({.name = "walk", .duration = 10});
  const std::vector<uint8_t> table = BuildAdbTable(records);
  bool animated = false;
  for (size_t i = 0; i < records.size(); ++i) {
    const auto* entry = reinterpret_cast<const SADEntry*>(table.data() + adb::kHeaderSize + i * adb::kRecordSize);
    system->SetAnimation(entry);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
      system->SetTime(t);
      system->Update();
    }
    for (CAnimationNode* node : system->GetNodes())
      animated = animated || (node->m_Track && node->m_Track->m_PositionKeyCount > 0);
  }
  system->SetAnimation(static_cast<const SADEntry*>(nullptr));
  system->DetachAll();
  system->m_Owner = nullptr;
  return whole && animated;
}

}  // namespace

// A model with its parts, skeleton, bones and two animations; the same
// figure of loose link list, bones and tracks; and the sample's models.
void FuzzSeeds(CFuzzSeeds& seeds) {
  const std::vector<uint8_t> bone6 = BuildBoneEntry(std::vector<Vec3>(6, Vec3{0, 0, 1}));
  const std::vector<uint8_t> bone8 = BuildBoneEntry(std::vector<Vec3>(8, Vec3{0, 1, 0}));
  seeds.Add("model", Archive({
                         {"fz.mod", BuildModelArchive("fz", {{"pelvis", Quad(1)}, {"hd", Quad(2)}},
                                                      {{"pelvis", ""}, {"hd", "pelvis"}, {"arm", "pelvis"}})},
                         {"fz.bon", BuildBonesArchive({{"hd", bone8}, {"pelvis", bone6}})},
                         {"fz.anm", BuildAnimationsArchive({{"walk", {{"pelvis", Track(1, 4)}, {"hd", Track(2, 0)}}},
                                                            {"run", {{"arm", Track(3, 0)}}}})},
                     }));
  seeds.Add("loose", Archive({
                         {"fz.lnk", BuildSkeletonLinks({{"hip", ""}, {"arm", "hip"}})},
                         {"fzarm.bon", bone8},
                         {"fzhip.bon", bone6},
                         {"fzhipwalk.ast", Track(4, 0)},
                         {"fzarmwalk.ast", Track(2, 0)},
                     }));
  // Each sample model with its bones and animations, when they are small.
  for (const SSampleSeed& model : SampleFigureEntries(".mod")) {
    const std::string name = model.name.substr(0, model.name.size() - 4);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> entries = {{model.name, model.bytes}};
    for (const char* kind : {".bon", ".anm"})
      for (const SSampleSeed& other : SampleFigureEntries(kind))
        if (other.name == name + kind) entries.emplace_back(other.name, other.bytes);
    if (entries.size() == 3) seeds.Add("model", Archive(entries));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  const std::vector<uint8_t> image(data, data + size);
  bool loose = false;
  const std::string name = ModelName(image, loose);
  if (name.empty()) return 0;
  static const CString folder = FuzzFolder().GetPath() + "/";
  // The menus' rectangles, which every figure manager reads as it opens its
  // archives, stand beside the figures.
  static const bool menus = [] {
    CResWriter writer;
    return AddSampleMenus(writer) && writer.WriteFile(folder + "menus.res");
  }();
  if (!menus || !plat::WriteWholeFile(folder + "figures.res", image.data(), image.size())) abort();
  g_ResourcesPath = folder;
  bool whole = false;
  {
    // A manager of its own: archives open once per path.
    auto manager = std::make_unique<CFigureManager>();
    try {
      CFatalErrorCapture capture;
      // Attached, the manager opens the archive.
      whole = manager->AttachWorld(nullptr) == 1 && Assemble(*manager, name);
    } catch (const SFatalErrorRaised&) {
    }
    manager->Destroy();
  }
  if (whole) FuzzAccepted(loose ? "loose" : "model");
  return 0;
}
