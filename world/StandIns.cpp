#include "world/StandIns.h"

CGameBase* CStandInManager::CreateByKind(int32_t) { return nullptr; }

CGameBase* CPlayerManager::CreateByKind(int32_t) { return s_MakePlayer ? s_MakePlayer() : nullptr; }

const char* CPlayerManager::GetClassName() const { return "CPlayerManager"; }
int CPlayerManager::GetClassId() const { return 46; }

const char* CEffectManager::GetClassName() const { return "CEffectManager"; }
int CEffectManager::GetClassId() const { return 50; }
