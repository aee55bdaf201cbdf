#include "world/ServerWorldStandIns.h"

const char* CHoover::GetClassName() const { return "CHoover"; }

int CHoover::GetClassId() const { return 31; }

int CHoover::RollUnitLoot(CWorld*, CMapObject*, std::vector<CGameBase*>&, std::vector<CGameBase*>&, void*, int32_t*) {
  return 0;
}

CMEBasicObject::~CMEBasicObject() = default;

CMEObjectsLoader::~CMEObjectsLoader() = default;

bool CMEObjectsLoader::Load(int fromSave) {
  if (s_Fixture) s_Fixture(m_World, m_Path, fromSave);
  return true;
}

SLoadingDisplay g_LoadingDisplay;

void ShowLoadingProgress(int32_t stage) {
  if (!g_LoadingDisplay.suppressed) g_LoadingDisplay.stages.push_back(stage);
}
