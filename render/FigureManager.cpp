#include "render/FigureManager.h"

#include <cstdio>
#include <new>
#include <unordered_set>
#include <vector>

#include "environment/SkyDome.h"
#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "foundation/RegFile.h"
#include "interface/I3DFigure.h"
#include "render/BoundingVolume.h"
#include "render/AnimationSystem.h"
#include "render/AnimationTrack.h"
#include "render/Figure.h"
#include "render/FigureHalf.h"
#include "render/GeometryManager.h"
#include "render/ModelData.h"
#include "render/ModelResourceEntry.h"
#include "world/World.h"
#include "world/WorldBase.h"

SMenuRects g_MenuRects;

CFigureManager::CFigureManager() { m_Models.reserve(100); }

CFigureManager::~CFigureManager() { CFigureManager::Destroy(); }

int CFigureManager::Create() {
  if (!CResourceManager::Create()) return 0;
  OpenArchive((g_ResourcesPath + "figures.res").c_str());
  OpenArchive((g_ResourcesPath + "menus.res").c_str());
  // The rectangles may stand in either archive. A world made where there is
  // no resources folder at all (a tool's, a test's) has no figures and no
  // menus to lay out; the game always has its archives.
  if (GetArchiveCount() > 0) LoadMenuRects(g_MenuRects);
  return 1;
}

void CFigureManager::Destroy() {
  m_UnitFigures.clear();
  // Models give their blocks back to the archives, so they go first.
  m_Models.clear();
  CResourceManager::Destroy();
}

CGameBase* CFigureManager::CreateByKind(int32_t kind) {
  try {
    switch (kind) {
      case kFigureMapLoadedKind: return new CFigureMapLoaded;
      case kFigureLoadedKind: return new CFigureLoaded;
      case kI3DFigureKind: return new CI3DFigure;
      case kSkyFigureKind: return new CSkyFigure;
      default: return CreateAnimationObject(kind);  // tracks, nodes and systems
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CGameBase* CFigureManager::CreateObject(int32_t kind, int32_t key) {
  CGameBase* object = CResourceManager::CreateObject(kind, key);
  if (!object || kind < kFigureMapLoadedKind || kind > kSkyFigureKind) return object;
  auto* figure = dynamic_cast<CFigure*>(object);
  CWorld* world = GetAttachedWorld();
  CBaseManager* halves = world ? world->GetSpecificManager() : nullptr;
  if (figure && halves)
    if (auto* half = dynamic_cast<CFigureSpecific*>(halves->CreateObject(CFigureClientSpecific::kKind, kKeyNone)))
      figure->Set3DClientSpecific(half);
  return object;
}

int CFigureManager::CreateUnitFigure(const CString& model, const CStringArray& parts, float a, float b, float c) {
  CWorld* world = GetAttachedWorld();
  auto* geometry = world ? dynamic_cast<CGeometryManager*>(world->GetAttachedObject()) : nullptr;
  if (!geometry) return 0;
  CSmartPtr<CGeometryContainer> container(geometry->GetContainer(model, parts, a, b, c, false));
  if (!container) return 0;
  m_UnitFigures.push_back(std::move(container));
  return 1;
}

void CFigureManager::ReleaseUnitFigures() { m_UnitFigures.clear(); }

CFigure* CFigureManager::CreateFigure(const char* folder, const char* name, int copying) {
  auto* figure = dynamic_cast<CFigure*>(CreateObject(copying ? kFigureLoadedKind : kFigureMapLoadedKind, kKeyNone));
  if (!figure) return nullptr;
  figure->SetName(name);
  figure->SetFolder(folder);
  return figure;
}

namespace {

// A line on the console once in the process's life: the server and the
// client world each have a figure manager, and both load the same models.
void NameOnce(const CString& line) {
  // Never destroyed, as the channels it writes to.
  static auto& named = *new std::unordered_set<CString>;
  if (named.insert(line).second) LogChannel(kLogConsole) << line << std::endl;
}

// A figure's data: the model's part, else the loose entry folder + name + ".fig".
struct SFigureEntry {
  const void* data = nullptr;
  int size = 0;
  bool giveBack = false;  // a loose entry goes back to the archives
  CString name;           // for messages
};

SFigureEntry FindFigureEntry(CFigureManager& manager, CModelResourceEntry* model, const CString& folder,
                             const CString& name) {
  SFigureEntry entry;
  if (model) {
    entry.data = model->GetPart(name.c_str(), &entry.size);
    entry.name = model->GetName() + ".mod:" + name;
    return entry;
  }
  entry.name = folder + name + ".fig";
  entry.data = manager.GetEntry(entry.name.c_str(), &entry.size);
  entry.giveBack = entry.data != nullptr;
  return entry;
}

}  // namespace

int CFigureManager::LoadFigure(CFigure* figure, CModelResourceEntry* model, float a, float b, float c) {
  if (!figure) return 0;
  const SFigureEntry entry = FindFigureEntry(*this, model, figure->GetFolder(), figure->m_Name);
  SFigData fig;
  SFigAssetResult checked = CheckFigData(entry.data, entry.size, entry.name.c_str(), fig);
  if (checked.status == EFigAssetStatus::kMissing) {
    char text[1024];
    std::snprintf(text, sizeof(text), "Can't open file \"%s%s.fig\"\n", figure->GetFolder().c_str(),
                  figure->m_Name.c_str());
    checked.text = text;
  }
  if (!AcceptFigAsset(checked, m_NamedByHost)) {
    ++m_RefusedLoads;
    return 0;
  }
  // Map-loaded figures use the entry in place: it stays with the archive,
  // which is mapped for the manager's life.
  return figure->LoadData(entry.data, size_t(entry.size), a, b, c);
}

int CFigureManager::HasFigure(CModelResourceEntry* model, const char* folder, const char* name) {
  const SFigureEntry entry = FindFigureEntry(*this, model, folder ? folder : "", name ? name : "");
  if (entry.giveBack) CloseFile(const_cast<void*>(entry.data));
  return entry.data ? 1 : 0;
}

CFigure* CFigureManager::CreateI3DFigure(const char* name) {
  auto* figure = dynamic_cast<CFigure*>(CreateObject(kI3DFigureKind, kKeyNone));
  if (!figure) return nullptr;
  figure->SetName(name);
  figure->SetFolder("");
  if (!name) return figure;
  const CString entryName = CString(name) + ".fig";
  int size = 0;
  void* data = GetEntry(entryName.c_str(), &size);
  SFigData fig;
  if (!data || !ParseFigData(data, size_t(size < 0 ? 0 : size), fig)) {
    if (data) CloseFile(data);
    figure->AddRef();
    figure->Release();  // back to the pool
    return nullptr;
  }
  figure->LoadData(data, size_t(size), 0, 0, 0);
  figure->m_Volume.flags = 0;
  CloseFile(data);
  return figure;
}

int CFigureManager::GetFigureBounds(SBoundingVolume& volume, CModelResourceEntry* model, const char* folder,
                                    const char* name, float a, float b, float c) {
  const SFigureEntry entry = FindFigureEntry(*this, model, folder ? folder : "", name ? name : "");
  if (!entry.data) return 0;
  const int read = ReadFigureBounds(entry.data, size_t(entry.size < 0 ? 0 : entry.size), a, b, c, volume);
  if (entry.giveBack) CloseFile(const_cast<void*>(entry.data));
  return read;
}

CModelResourceEntry* CFigureManager::GetModel(const char* name) {
  if (!name) return nullptr;
  auto cached = m_Models.find(name);
  if (cached != m_Models.end()) return cached->second;
  const CString model = name;
  int partsSize = 0, bonesSize = 0, animationsSize = 0;
  void* parts = GetEntry((model + ".mod").c_str(), &partsSize);
  if (!parts) return nullptr;
  void* bones = GetEntry((model + ".bon").c_str(), &bonesSize);
  void* animations = GetEntry((model + ".anm").c_str(), &animationsSize);
  CPtr<CModelResourceEntry> entry = new CModelResourceEntry(this);
  m_Models[model] = entry;
  AcceptFigAsset(entry->SetData(name, parts, partsSize, bones, bonesSize, animations, animationsSize), false);
  return entry;
}

int CFigureManager::LoadSkeleton(CAnimationSystem2* system, const char* modelName) {
  if (!system) return 0;
  system->ReleaseNodes();  // a second skeleton's nodes would join the old tree
  const CString name = modelName ? modelName : "";
  if (name.empty()) return 1;
  CModelResourceEntry* model = GetModel(name.c_str());
  int size = 0;
  const void* data = model ? model->GetSkeleton(&size) : nullptr;
  void* loose = nullptr;
  if (!data) data = loose = GetEntry((name + ".lnk").c_str(), &size);
  char text[1024];
  if (!data) {
    // A manager that opened no archive (a world made without a resources
    // folder: a tool's, a test's) has no content to find: its figures have
    // no nodes. The game's own figures have their skeletons; one that a host
    // or a save names and this game lacks is refused, and its caller gives
    // up the load.
    if (GetArchiveCount() == 0) return 1;
    std::snprintf(text, sizeof(text), "Can't load skeleton file for \"%s\"\n", name.c_str());
    AcceptFigAsset(SFigAssetResult::Missing(text), m_NamedByHost);
    ++m_RefusedLoads;
    return 0;
  }
  std::vector<SSkeletonLink> links;
  const int read = ReadSkeletonLinks(data, size_t(size < 0 ? 0 : size), links);
  if (loose) CloseFile(loose);
  if (!read) {
    std::snprintf(text, sizeof(text), "Damaged skeleton file for \"%s\"\n", name.c_str());
    return AcceptFigAsset(SFigAssetResult::Damaged(text), m_NamedByHost);
  }
  // A skeleton of more than its root stands on the model's bones: without
  // them every node sits on its parent. The model is drawn all the same, and
  // an installer is told once which file is missing.
  if (model && links.size() > 1 && !model->GetBonesArchive())
    NameOnce("Can't find bone file \"" + name + ".bon\" for the skeleton of \"" + name + "\" in " + DescribeArchives() +
             "; its nodes keep no bone offsets");
  for (const SSkeletonLink& link : links) system->AddNodeByName(model, link.node.c_str(), link.parent.c_str());
  system->FindRoot();
  return 1;
}

int CFigureManager::LoadBones(CModelResourceEntry* model, CAnimationNode* node) {
  if (!node) return 0;
  int size = 0;
  const void* data = nullptr;
  void* loose = nullptr;
  if (model)
    data = model->GetBones(node->m_Name.c_str(), &size);
  else
    data = loose = GetEntry((node->m_ModelName + node->m_Name + ".bon").c_str(), &size);
  const int read = ReadBoneOffset(data, size, node->m_Morph[0], node->m_Morph[1], node->m_Morph[2], node->m_BoneOffset);
  if (loose) CloseFile(loose);
  if (data && !read) {
    char text[1024];
    std::snprintf(text, sizeof(text), "Damaged bone entry \"%s\" of \"%s\": %d bytes, too short for eight variants.\n",
                  node->m_Name.c_str(), model ? model->GetName().c_str() : node->m_ModelName.c_str(), size);
    return AcceptFigAsset(SFigAssetResult::Damaged(text), m_NamedByHost);
  }
  return read;
}

int CFigureManager::LoadTrack(CAnimationNode* node, CAnimationTrack* track, const SADEntry* animation) {
  if (!node || !track || !animation) return 0;
  const CString name = node->m_ModelName + node->m_Name + CString(animation->Name()) + ".ast";
  int size = 0;
  // Used in place: the archives stay mapped for the manager's life.
  const auto* data = static_cast<const uint8_t*>(GetEntry(name.c_str(), &size));
  if (!data) return 0;
  const uint8_t* cursor = data;
  track->Read(&cursor, data + (size < 0 ? 0 : size));
  return 1;
}

int CFigureManager::LoadAnimation(CAnimationSystem2* system, const char* modelName, const SADEntry* animation) {
  if (!system) return 0;
  if (!animation) return system->ClearNodeAnimations();
  CModelResourceEntry* model = GetModel(modelName);
  CWin32MappedResource* archive = model ? model->GetAnimationArchive(CString(animation->Name()).c_str()) : nullptr;
  if (!archive) return 0;
  return system->SetNodeAnimations(archive, animation);
}

int CFigureManager::LoadMenuRects(SMenuRects& rects) {
  int size = 0;
  void* data = GetEntry("menus.reg", &size);
  if (!data) FatalError("Can't open file \"menus.reg\" with the main/esc menu rects\n");
  CRegFile reg;
  if (!reg.Attach(data, size_t(size < 0 ? 0 : size))) {
    CloseFile(data);
    FatalError("Can't open \"menus.reg\" as .reg with the main/esc menu rects\n");
  }
  struct SKey {
    const char* section;
    const char* key;
    const char* menu;
    SMenuRect* rect;
  };
  // The escape menu's "Options" is read before "ResumeGame" and "ExitMM".
  const SKey keys[] = {
      {"MainMenu", "NewGame", "MM", &rects.newGame},     {"MainMenu", "LoadGame", "MM", &rects.loadGame},
      {"MainMenu", "ExitGame", "MM", &rects.exitGame},   {"MainMenu", "Options", "MM", &rects.options},
      {"MainMenu", "Credits", "MM", &rects.credits},     {"MainMenu", "Multiplayer", "MM", &rects.multiplayer},
      {"EscMenu", "SaveGame", "EM", &rects.escSaveGame}, {"EscMenu", "LoadGame", "EM", &rects.escLoadGame},
      {"EscMenu", "Options", "EM", &rects.escOptions},   {"EscMenu", "ResumeGame", "EM", &rects.escResumeGame},
      {"EscMenu", "ExitMM", "EM", &rects.escExitMM},
  };
  for (const SKey& k : keys) {
    CAArray<int> values;
    if (!reg.GetIntArray(k.section, k.key, values) || values.GetSize() != 4) {
      reg.Close();
      CloseFile(data);
      FatalError("Can't get rect for %s %s\n", k.menu, k.key);
    }
    *k.rect = {values[0], values[1], values[2], values[3]};
  }
  reg.Close();
  CloseFile(data);
  return 1;
}

CNamedContentScope::CNamedContentScope(CWorldBase* world, bool named) {
  if (!world || !named) return;
  m_Figures = world->GetFigureManager();
  m_Geometry = dynamic_cast<CGeometryManager*>(world->GetAttachedObject());
  if (m_Figures) m_Figures->SetNamedByHost(true);
  if (m_Geometry) m_Geometry->SetNamedByHost(true);
}

CNamedContentScope::~CNamedContentScope() {
  if (m_Figures) m_Figures->SetNamedByHost(false);
  if (m_Geometry) m_Geometry->SetNamedByHost(false);
}
