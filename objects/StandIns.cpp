#include "objects/StandIns.h"

#include <algorithm>
#include <new>
#include <set>

#include "environment/StandIns.h"
#include "foundation/FatalError.h"
#include "foundation/MappedResource.h"
#include "foundation/Save.h"
#include "objects/MapObject.h"
#include "objects/Object3D.h"
#include "platform/Crt.h"
#include "platform/Files.h"
#include "render/ModelData.h"
#include "world/World.h"
#include "world/WorldBase.h"

namespace {

std::map<CString, CStringArray>& Skeletons() {
  static std::map<CString, CStringArray> skeletons;
  return skeletons;
}

// Archive and skeleton names already looked for and not found.
std::set<CString>& MissingSkeletons() {
  static std::set<CString> missing;
  return missing;
}

// (stand-in: the figure manager's skeleton reader.) The node names of
// "NAME.lnk" in the resources folder's figures.res, so that objects get their
// nodes' bounds (a unit's eye height) before anything is drawn; false without
// the archive or the entry. A damaged list is fatal, with the skeleton's name.
bool ReadSkeletonNodes(const CString& name, CStringArray& nodes) {
  const CString archivePath = g_ResourcesPath + "figures.res";
  const CString key = archivePath + "|" + name;
  if (MissingSkeletons().count(key) || !plat::FileExists(archivePath)) return false;
  CMappedResource archive;
  archive.OpenResource(archivePath.c_str(), 0);
  int size = 0;
  const CString entry = name + ".lnk";
  void* data = archive.HasEntry(entry.c_str()) ? archive.GetEntry(entry.c_str(), &size) : nullptr;
  if (!data) {
    MissingSkeletons().insert(key);
    return false;
  }
  std::vector<SSkeletonLink> links;
  const int read = ReadSkeletonLinks(data, size_t(std::max(size, 0)), links);
  archive.CloseFile(data);
  if (!read) FatalError("Damaged skeleton file for \"%s\"\n", name.c_str());
  nodes.clear();
  for (const SSkeletonLink& link : links) nodes.push_back(link.node);
  return true;
}

}  // namespace

int CAnimationSystem2::Create() {
  m_Owner = nullptr;
  m_Skeleton.clear();
  m_Nodes.clear();
  m_Animation.clear();
  m_Visual[0] = m_Visual[1] = m_Visual[2] = 0;
  m_Time = 0;
  m_Resets = 0;
  return 1;
}
void CAnimationSystem2::Destroy() { m_Owner = nullptr; }
const char* CAnimationSystem2::GetClassName() const { return "CAnimationSystem2"; }
int CAnimationSystem2::GetClassId() const { return 42; }

void CAnimationSystem2::RegisterSkeleton(const CString& name, const CStringArray& nodes) { Skeletons()[name] = nodes; }
void CAnimationSystem2::ClearSkeletons() {
  Skeletons().clear();
  MissingSkeletons().clear();
}

int CAnimationSystem2::LoadSkeleton(const char* name) {
  m_Skeleton = name ? name : "";
  auto it = Skeletons().find(m_Skeleton);
  if (it == Skeletons().end()) {
    CStringArray nodes;
    if (!m_Skeleton.empty() && ReadSkeletonNodes(m_Skeleton, nodes)) it = Skeletons().emplace(m_Skeleton, nodes).first;
  }
  m_Nodes = it != Skeletons().end() ? it->second : CStringArray();
  return 1;
}

void CAnimationSystem2::SetVisualParams(const float visual[3]) { std::copy(visual, visual + 3, m_Visual); }

int CAnimationSystem2::SetAnimation(const char* name) {
  m_Animation = name ? name : "";
  return 1;
}

void CAnimationSystem2::Reset() { ++m_Resets; }

int CAnimationSystem2::AttachByName(CFigure* part) {
  return part && std::find(m_Nodes.begin(), m_Nodes.end(), part->m_Name) != m_Nodes.end() ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Particles, lights, hit numbers

CParticle* AddParticleEmitter(CWorld* world, int32_t type) {
  // A world with a particle manager holds its emitters and lets them go with it.
  if (CParticleManager* particles = world ? world->GetParticleManager() : nullptr) return particles->Add(type);
  auto* emitter = new CParticle(type);
  emitter->AddRef();  // the particle manager's reference
  CParticle::s_Created.push_back(emitter);
  return emitter;
}

void CHitNumbers::Show(CWorld*, int32_t objectId, int32_t amount, int32_t flags) {
  s_Log.push_back({objectId, amount, flags});
}
