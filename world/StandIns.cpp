#include "world/StandIns.h"

CGameBase* CStandInManager::CreateByKind(int32_t) { return nullptr; }

const char* CPlayerManager::GetClassName() const { return "CPlayerManager"; }
int CPlayerManager::GetClassId() const { return 46; }

const char* CEffectManager::GetClassName() const { return "CEffectManager"; }
int CEffectManager::GetClassId() const { return 50; }

const char* CSpellManager::GetClassName() const { return "CSpellManager"; }
int CSpellManager::GetClassId() const { return 51; }

const char* CItemManager::GetClassName() const { return "CItemManager"; }
int CItemManager::GetClassId() const { return 47; }

CGameBase* CItemManager::CreateItemOfKind(int32_t kind, int32_t, int32_t, int32_t key) {
  return CreateObject(kind, key);
}

int CStandInConstructor::Create() { return 1; }
void CStandInConstructor::Destroy() {}

const char* CSpellConstructor::GetClassName() const { return "CSpellConstructor"; }
int CSpellConstructor::GetClassId() const { return 27; }

const char* CItemConstructor::GetClassName() const { return "CItemConstructor"; }
int CItemConstructor::GetClassId() const { return 28; }
