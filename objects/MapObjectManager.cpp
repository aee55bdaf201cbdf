#include "objects/MapObjectManager.h"

#include <new>

#include "foundation/StringUtils.h"
#include "objects/MapObject.h"
#include "objects/MapObjectHalves.h"
#include "objects/LeverObject.h"
#include "objects/StaticObjects.h"
#include "objects/Unit.h"
#include "objects/TorchObject.h"
#include "objects/Traps.h"
#include "world/WorldBase.h"

CMapObjectManager::~CMapObjectManager() { Destroy(); }

int CMapObjectManager::Create() {
  if (!CResourceManager::Create()) return 0;
  // The rule archive; without one the objects have no .adb tables.
  OpenArchive((g_ResourcesPath + "database.res").c_str());
  return 1;
}

CGameBase* CMapObjectManager::CreateByKind(int32_t code) {
  try {
    switch (code) {
      case kCodeTree: return new CTree;
      case kCodeBuilding: return new CBuilding;
      case kCodeStone: return new CStone;
      case kCodeStuff: return new CStuffObject;
      case kCodeHero:
      case kCodeUnit1:
      case kCodeUnit2: return new CUnit;
      case kCodeFakeUnit: return new CFakeUnit;
      case kCodeTorch: return new CTorchObject;
      case kCodeMagicTrap: return new CMagicTrapObject;
      case kCodeLever: return new CLeverObject;
      case kCodeTrap: return new CTrapObject;
      default: return nullptr;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int32_t CMapObjectManager::FurtherHalfOf(int32_t code) {
  if (code == kCodeHero || code == kCodeUnit1 || code == kCodeUnit2 || code == kCodeFakeUnit) return kHalfUnit;
  if (code == kCodeTorch) return kHalfTorch;
  return 0;
}

CGameBase* CMapObjectManager::CreateObject(int32_t code, int32_t key) {
  CGameBase* made = CBaseManager::CreateObject(code, key);
  auto* object = dynamic_cast<CObject3D*>(made);
  if (!object) return made;
  CWorld* world = GetAttachedWorld();
  if (CFigureManager* figures = world ? world->GetFigureManager() : nullptr) {
    auto* system = dynamic_cast<CAnimationSystem2*>(figures->CreateObject(CFigureManager::kAnimationSystemKind, -1));
    object->SetAnimationSystem(system);
  }
  if (CBaseManager* halves = world ? world->GetSpecificManager() : nullptr) {
    object->AttachHalf(halves->CreateObject(kHalf3D, -1));
    object->AttachHalf(halves->CreateObject(kHalfMapObject, -1));
    if (const int32_t further = FurtherHalfOf(code)) object->AttachHalf(halves->CreateObject(further, -1));
  }
  return object;
}

CMapObject* CMapObjectManager::CreateMapObject(int32_t code, int32_t key) {
  return dynamic_cast<CMapObject*>(CreateObject(code, key));
}

void CMapObjectManager::FillDefaultParams(SMapObjectParams& p) {
  p.hitPoints = p.maxHitPoints = 1000.0f;
  p.mana = p.maxMana = 1000.0f;
  p.hitPointRegen = p.manaRegen = 10.0f;
  for (auto& protection : p.protection) protection.base = protection.current = 100.0f;
}

void CMapObjectManager::ResetToDefaultParams(CMapObject& object) {
  // Units reset their own record when they land (SetUnitParams).
  SMapObjectParams params{};
  params.Clear();
  FillDefaultParams(params);
  object.SetParams(params);
  object.OnEffectsChanged(0);
  object.SetUserWord(0);
}

namespace {

const CAdbTable* FetchAdb(CBaseManager& manager, const char* figureName) {
  int size = 0;
  void* entry = manager.GetEntry((CString(figureName ? figureName : "") + ".adb").c_str(), &size);
  return CAdbTable::Check(entry, size);
}

}  // namespace

const uint8_t* CMapObjectManager::FindAdbRecordByFlags(const char* figureName, uint32_t flags) {
  const CAdbTable* table = FetchAdb(*this, figureName);
  if (!table) return nullptr;
  for (int i = 0; i < table->Count(); ++i)
    if (AdbFlagsMatch(table->Record(i).Flags(), flags)) return table->Record(i).data;
  return nullptr;
}

const uint8_t* CMapObjectManager::FindAdbRecordByName(const char* figureName, const char* recordName) {
  const CAdbTable* table = FetchAdb(*this, figureName);
  if (!table || !recordName) return nullptr;
  for (int i = 0; i < table->Count(); ++i)
    if (EqualNoCase(table->Record(i).Name().c_str(), recordName)) return table->Record(i).data;
  return nullptr;
}
