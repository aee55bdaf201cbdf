#include "world/StandIns.h"

CGameBase* CStandInManager::CreateByKind(int32_t) { return nullptr; }

const char* CEffectManager::GetClassName() const { return "CEffectManager"; }
int CEffectManager::GetClassId() const { return 50; }
