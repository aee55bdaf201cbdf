#include "world/ServerWorldStandIns.h"

CScript::~CScript() = default;

void CScript::Reset() {
  m_Texts.clear();
  m_Steps = 0;
}

void CScript::ClearRunState() { m_Steps = 0; }

int CScript::Compile(const char* text, int run) {
  m_Texts.push_back(text ? text : "");
  if (run) RunThreads();
  return 1;
}

int CScript::LoadFile(const char* path) {
  m_Texts.push_back(CString("file ") + (path ? path : ""));
  return 1;
}

void CScript::RunThreads() { ++m_Steps; }

CString CScript::GetLastError(int32_t* line) {
  if (line) *line = 0;
  return CString();
}

void CScript::ForgetObject(CGameBase*) {}

void CScript::Save(CSave&) {}

int CScript::Load(CSave&) { return 1; }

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
