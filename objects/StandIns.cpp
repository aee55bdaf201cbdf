#include "objects/StandIns.h"

#include <algorithm>
#include <new>
#include <set>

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

// ---------------------------------------------------------------------------
// Figures

int CFigure::Create() {
  m_Name.clear();
  m_PartFlags = 0;
  m_Owner = nullptr;
  m_Loaded = false;
  m_Position = {0, 0, 0};
  m_Volume = SBoundingVolume{};
  m_Bounds = SFigureBounds{};
  return 1;
}
void CFigure::Destroy() { m_Owner = nullptr; }
const char* CFigure::GetClassName() const { return "CFigure"; }
int CFigure::GetClassId() const { return 41; }

void FigureSetOwner(CFigure* figure, CObject3D* object) { figure->m_Owner = object; }

namespace {

// A part's box for these visual parameters: half size 0.5 grown by the first value.
SBoundingVolume StandInPartVolume(const float visual[3]) {
  const float h = 0.5f * (1.0f + visual[0]);
  SBoundingVolume volume;
  volume.flags = SBoundingVolume::kSphereValid | SBoundingVolume::kBoxValid;
  volume.radius = VectorLength({h, h, h});
  volume.min = {-h, -h, -h};
  volume.max = {h, h, h};
  return volume;
}

}  // namespace

CGameBase* CFigureManager::CreateByKind(int32_t kind) {
  try {
    if (CGameBase* animation = CreateAnimationObject(kind)) return animation;
    if (kind == kFigureKind) return new CFigure;
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}
const char* CFigureManager::GetClassName() const { return "CFigureManager"; }
int CFigureManager::GetClassId() const { return 40; }

void* CFigureManager::GetModel(const char*) { return this; }

CFigure* CFigureManager::CreateFigure(const char*, const char* partName, void*, const float visual[3], uint32_t flags) {
  auto* figure = dynamic_cast<CFigure*>(CreateObject(kFigureKind, -1));
  if (!figure) return nullptr;
  figure->m_Name = partName ? partName : "";
  figure->m_Id = figure->GetKey();
  figure->m_PartFlags = flags;
  figure->m_Volume = StandInPartVolume(visual);
  return figure;
}

SBoundingVolume CFigureManager::MakeNodeVolume(void*, const char*, const float visual[3]) {
  return StandInPartVolume(visual);
}

void CFigureManager::LoadPart(CFigure* part, void*) {
  if (part) part->m_Loaded = true;
}

// ---------------------------------------------------------------------------
// Hit numbers

void CHitNumbers::Show(CWorld*, int32_t objectId, int32_t amount, int32_t flags) {
  s_Log.push_back({objectId, amount, flags});
}
