#include "world/ServerWorldStandIns.h"

#include "objects/MapObject.h"

const char* CHoover::GetClassName() const { return "CHoover"; }

int CHoover::GetClassId() const { return 31; }

int CHoover::RollUnitLoot(CWorld*, CMapObject*, std::vector<CGameBase*>&, std::vector<CGameBase*>&, void*, int32_t*) {
  return 0;
}

void SetUnitAILogic(CMapObject* unit, const SGeneralUnitLogic* records, int32_t count) {
  if (!unit) return;
  SUnitAIStandIn::logicGiven.push_back({unit->GetKey(), count, count > 0 && records ? records[0].logicType : -1});
}

void ResetUnitAction(CMapObject* unit) {
  if (unit) SUnitAIStandIn::actionsReset.push_back(unit->GetKey());
}

SLoadingDisplay g_LoadingDisplay;

void ShowLoadingProgress(int32_t stage) {
  if (!g_LoadingDisplay.suppressed) g_LoadingDisplay.stages.push_back(stage);
}
