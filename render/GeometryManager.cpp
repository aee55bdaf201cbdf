/*
 * Turns model data from the resource archives into blended mesh containers, and gives callers who
 * ask for one model with nearly equal morph values the same container. A request first searches
 * the cached containers of that name; on a miss it gets the model entry, builds a container and
 * reads the parts into it one by one. Part data lies either inside the model entry, which keeps
 * it, or in an archive block that must be given back after reading. Reblending finds its data the
 * same way but replaces only positions and bounds. Blocks belong to the archives, so teardown
 * closes those last.
 */
#include "render/GeometryManager.h"

#include <string>

#include "foundation/FatalError.h"
#include "platform/Files.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/FigData.h"
#include "render/ModelData.h"
#include "render/ModelResourceEntry.h"

CGeometryManager::CGeometryManager(CDXDirect3D* device, const CString& resourcesPath)
    : m_Device(device), m_Alive(std::make_shared<CGeometryManager*>(this)) {
  CDXGeometryProcessor* processor = device ? device->GetGeometryProcessor() : nullptr;
  // With no device, or one without a geometry processor or pipeline, the transform library's own
  // pipeline is used, because reading a part computes its bounds through m_Pipeline even when
  // nothing is drawn.
  m_Pipeline = processor && processor->GetPipeline() ? processor->GetPipeline() : GetTLPipeline();
  m_Models.reserve(100);
  // The order decides which entry wins: FindEntry stops at the first archive holding a name, so
  // figures.res hides an equal name in menus.res. The results are ignored, so an archive that
  // can't be opened is simply not in the list.
  AddArchive(resourcesPath + "figures.res");
  AddArchive(resourcesPath + "menus.res");
}

CGeometryManager::~CGeometryManager() {
  // Containers held elsewhere live on without their manager: they draw
  // nothing and load no parts from then on.
  for (CGeometryContainer* container : m_Live) container->DetachManager();
  m_Live.clear();
  *m_Alive = nullptr;
  // The pointer behind m_Alive is null by now, so model entries dying here or with m_Models skip
  // CloseFile. Their blocks go when the archives close, which must therefore come after both.
  m_Containers.clear();
  m_Models.clear();
  for (auto& [path, archive] : m_Archives) archive->Close();
  m_Archives.clear();
  m_Device = nullptr;
}

bool CGeometryManager::AddArchive(const CString& path) {
  // Adding a listed path again counts as success and leaves the list and its search order as they
  // were.
  for (const auto& entry : m_Archives)
    if (entry.first == path) return true;
  if (!plat::FileExists(path)) return false;
  auto archive = std::make_unique<CMappedResource>();
  if (!archive->OpenResource(path.c_str(), 0)) return false;
  m_Archives.emplace_back(path, std::move(archive));
  return true;
}

void* CGeometryManager::FindEntry(const CString& name, int* size) {
  for (auto& [path, archive] : m_Archives)
    if (void* data = archive->GetEntry(name.c_str(), size)) return data;
  return nullptr;
}

void CGeometryManager::CloseFile(void* block) {
  // Which archive a block came from isn't recorded, so the block is offered to all of them.
  for (auto& [path, archive] : m_Archives) archive->CloseFile(block);
}

// The map holds a reference to each entry, so the plain pointer returned stays good until the
// manager goes. A name without .mod data isn't remembered and is searched for again at the next
// request; missing .bon or .anm data is passed on as null.
CModelResourceEntry* CGeometryManager::GetModelEntry(const CString& name) {
  auto cached = m_Models.find(name);
  if (cached != m_Models.end()) return cached->second;
  int partsSize = 0, bonesSize = 0, animationsSize = 0;
  void* parts = FindEntry(name + ".mod", &partsSize);
  if (!parts) return nullptr;
  void* bones = FindEntry(name + ".bon", &bonesSize);
  void* animations = FindEntry(name + ".anm", &animationsSize);
  // Blocks go back to the archives when the entry dies, unless the manager
  // (and its archives with every block) went first.
  std::weak_ptr<CGeometryManager*> alive = m_Alive;
  CPtr<CModelResourceEntry> entry = new CModelResourceEntry([alive](void* block) {
    if (auto manager = alive.lock(); manager && *manager) (*manager)->CloseFile(block);
  });
  m_Models.emplace(name, entry);
  AcceptFigAsset(entry->SetData(name.c_str(), parts, partsSize, bones, bonesSize, animations, animationsSize), false);
  return entry;
}

const void* CGeometryManager::FindPartData(CModelResourceEntry* model, const CString& modelName, const CString& part,
                                           int* size, bool* release) {
  *release = false;
  // Once a model entry exists it is the sole source: a part it lacks isn't looked for as a .fig
  // entry. The release flag stays false because the block remains the entry's.
  if (model) return model->GetPart(part.c_str(), size);
  const void* data = FindEntry(modelName + part + ".fig", size);
  *release = data != nullptr;
  return data;
}

int CGeometryManager::ReadPart(CGeometryContainer& container, CModelResourceEntry* model, const CString& part) {
  int size = 0;
  bool release = false;
  const CString& name = container.GetModelName();
  const void* data = FindPartData(model, name, part, &size, &release);
  if (!data) return 0;
  // For model "unit" and part "head" this gives "unit.mod:head" or "unithead.fig", the name under
  // which the check knows the data.
  const CString entryName = model ? name + ".mod:" + part : name + part + ".fig";
  SFigData fig;
  const SFigAssetResult checked = CheckFigData(data, size, entryName.c_str(), fig);
  if (!checked.Found()) {
    if (release) CloseFile(const_cast<void*>(data));
    AcceptFigAsset(checked, false);
    return 0;
  }
  const float* morph = container.GetMorph();
  SFigMesh mesh;
  ReadFigMesh(fig, morph[0], morph[1], morph[2], true, mesh);
  SPartView& view = container.ViewOf(part);
  view.surfaceKind = fig.surfaceKind;
  view.surfaceParam = fig.surfaceParam;
  const auto* positions = reinterpret_cast<const SPositionBlock*>(mesh.positions.GetData());
  const int32_t blocks = mesh.PositionBlockCount();
  // Without position blocks the bounds keep what the view held before, which is the default for a
  // new view.
  if (blocks > 0) m_Pipeline->ComputeBounds(&view.bounds, mesh.positions.GetData(), blocks);
  // AddPart copies the streams into the container's shared arrays, so neither the mesh nor the
  // block under it is needed after this call.
  container.AddPart(part, positions, blocks, reinterpret_cast<const SPositionBlock*>(mesh.normals.GetData()),
                    mesh.NormalBlockCount(), mesh.texCoords.Data(), mesh.texCoords.Count(), mesh.corners.Data(),
                    mesh.corners.Count(), mesh.pairs.Data(), mesh.pairs.Count(), mesh.indices.Data(),
                    mesh.indices.Count());
  mesh.Clear();  // its streams may stand in the block given back next
  if (release) CloseFile(const_cast<void*>(data));
  return 1;
}

int CGeometryManager::LoadPart(CGeometryContainer& container, const CString& part) {
  if (container.HasPart(part)) return 1;
  return ReadPart(container, GetModelEntry(container.GetModelName()), part);
}

// Reads the figure again, since the container keeps blended positions but not the figure they came
// from. The new morph values must already be set on the container. Normals, texture coordinates,
// corners, pairs and indices stay those of the first blend.
void CGeometryManager::ReblendPart(CGeometryContainer& container, CModelResourceEntry* model, const CString& part) {
  int size = 0;
  bool release = false;
  const CString& name = container.GetModelName();
  const void* data = FindPartData(model, name, part, &size, &release);
  if (!data) return;
  SFigData fig;
  const CString entryName = model ? name + ".mod:" + part : name + part + ".fig";
  const SFigAssetResult checked = CheckFigData(data, size, entryName.c_str(), fig);
  // A figure of the single layout keeps the positions it has; the other layouts are blended anew.
  if (checked.Found() && fig.layout != EFigLayout::kSingle && fig.positionBlocks > 0) {
    const float* morph = container.GetMorph();
    CAArray<SPositionBlock> blocks;
    blocks.SetSize(fig.positionBlocks);
    BlendFigPositions(fig, morph[0], morph[1], morph[2], reinterpret_cast<float*>(blocks.GetData()));
    m_Pipeline->ComputeBounds(&container.ViewOf(part).bounds, reinterpret_cast<const float*>(blocks.GetData()),
                              fig.positionBlocks);
    container.SetPartPositions(part, blocks.GetData(), fig.positionBlocks);
  }
  if (release) CloseFile(const_cast<void*>(data));
  if (!checked.Found()) AcceptFigAsset(checked, false);
}

// Compares squared distances, so no root is needed. Against a cached first value of 0.5 with the
// others equal, 0.502 gives 0.000004 and shares the container, while 0.504 gives 0.000016 and does
// not.
CGeometryContainer* CGeometryManager::FindCached(const CString& name, float first, float second, float third) const {
  auto [begin, end] = m_Containers.equal_range(name);
  for (auto it = begin; it != end; ++it) {
    const float* m = it->second->GetMorph();
    const float d0 = m[0] - first, d1 = m[1] - second, d2 = m[2] - third;
    if (d0 * d0 + d1 * d1 + d2 * d2 < kShareDistance2) return it->second;
  }
  return nullptr;
}

CGeometryContainer* CGeometryManager::Cache(CGeometryContainer* container) {
  // Several containers may stand under one name. A new one goes behind its equals, so after a
  // forced creation FindCached still meets the older match first.
  m_Containers.emplace(container->GetModelName(), container);
  return container;
}

CGeometryContainer* CGeometryManager::GetContainer(const CString& name, const CStringArray& parts, float first,
                                                   float second, float third, bool forceNew) {
  if (!forceNew)
    if (CGeometryContainer* cached = FindCached(name, first, second, third)) {
      // Parts the shared container lacks are added to it, so it may end up holding more than any
      // one caller asked for.
      for (const CString& part : parts) LoadPart(*cached, part);
      return cached;
    }
  CModelResourceEntry* model = GetModelEntry(name);
  // This pointer keeps the container alive while its parts load; Cache then takes the reference
  // that outlasts this function.
  CPtr<CGeometryContainer> container = new CGeometryContainer(this, name, first, second, third, model);
  for (const CString& part : parts) LoadPart(*container, part);
  return Cache(container);
}

CGeometryContainer* CGeometryManager::GetLinkedContainer(const CString& name, float first, float second, float third,
                                                         bool forceNew) {
  if (!forceNew)
    if (CGeometryContainer* cached = FindCached(name, first, second, third)) return cached;
  CModelResourceEntry* model = GetModelEntry(name);
  int size = 0;
  const void* data = model ? model->GetSkeleton(&size) : FindEntry(name + ".lnk", &size);
  if (!data) {
    const CString where =
        model ? "\"" + name + ".mod\" holds no list named so"
              : "neither \"" + name + ".mod\" nor \"" + name + ".lnk\" is in " + DescribeArchives(m_Archives);
    const CString text = "Can't find link file for \"" + name + "\": " + where + "\n";
    if (!AcceptFigAsset(SFigAssetResult::Missing(text), m_NamedByHost)) return nullptr;
  }
  // A negative size is read as 0 below, because converted to size_t it would become a huge length.
  std::vector<SSkeletonLink> links;
  std::string why;
  // Names are as long as the list's own bytes allow.
  const int read = ReadSkeletonLinks(data, size_t(std::max(size, 0)), links, &why, size_t(-1));
  // Only a list from a .lnk entry is an archive block to give back; one from the model stays with
  // its entry.
  if (!model) CloseFile(const_cast<void*>(data));
  if (!read) FatalError("Damaged link file for \"%s\": %s.\n", name.c_str(), why.c_str());
  CPtr<CGeometryContainer> container = new CGeometryContainer(this, name, first, second, third, model);
  for (const SSkeletonLink& link : links) LoadPart(*container, link.node);
  return Cache(container);
}

// Drops only the cache's references: containers held elsewhere live on, and model entries stay
// loaded.
void CGeometryManager::ClearCache() { m_Containers.clear(); }

CGeometryContainer* CGeometryManager::Reblend(CGeometryContainer* container, float first, float second, float third) {
  if (!container) return nullptr;
  CStringArray parts;
  container->GetPartNames(parts);
  // Held by more than the cache and the caller: others keep it as it is,
  // and the caller gets the container of its own parts for the new values.
  if (container->GetRefCount() > 2) return GetContainer(container->GetModelName(), parts, first, second, third, false);
  // The cache key is the model name alone, so the container can change its morph values without
  // being entered again. This must come before ReblendPart, which reads them from the container.
  container->SetMorph(first, second, third);
  CModelResourceEntry* model = GetModelEntry(container->GetModelName());
  for (const CString& part : parts) ReblendPart(*container, model, part);
  return container;
}

int64_t CGeometryManager::GetTotalSize() const {
  int64_t total = 0;
  for (const auto& [name, container] : m_Containers) total += container->GetMemorySize();
  return total;
}

// The set holds plain pointers and keeps nothing alive, so a container has to be forgotten before
// it dies; otherwise the destructor would call into freed memory.
void CGeometryManager::Adopt(CGeometryContainer* container) { m_Live.insert(container); }
void CGeometryManager::Forget(CGeometryContainer* container) { m_Live.erase(container); }
