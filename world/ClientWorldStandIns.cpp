/*
 * Keeps plain pointers to map objects, indexed by key, and answers height questions with flat
 * ground at 0, which the bridges may change for walk heights. An object enters the index before
 * its bridges are added; on removal the bridges go first, by key, then the index and stepped
 * entries. Nothing here deletes an object, so its owner must remove it before destroying it.
 */
#include "world/ClientWorldStandIns.h"

#include <algorithm>

#include "objects/MapObject.h"

CWorldClient g_WorldClient;

CWorldClient::CWorldClient() = default;
CWorldClient::~CWorldClient() = default;
const char* CWorldClient::GetClassName() const { return "CWorldClient"; }
int CWorldClient::GetClassId() const { return 7; }

float CWorldClient::GetCellHeight(float, float) { return 0.0f; }
float CWorldClient::GetGroundHeight(float, float) { return 0.0f; }
float CWorldClient::GetCellWalkHeight(float x, float y) { return GetWalkHeight(x, y); }
float CWorldClient::GetWalkHeight(float x, float y) {
  return m_BridgeManager.GetWalkHeight({x, y, 0}, GetGroundHeight(x, y));
}

void CWorldClient::AddObject(CMapObject* object) {
  if (!object) return;
  m_Objects[object->GetKey()] = object;
  AddObjectBridges(object);
}

void CWorldClient::RemoveObject(CMapObject* object) {
  if (!object) return;
  m_BridgeManager.RemoveObjectBridges(object->GetKey());
  m_Objects.erase(object->GetKey());
  std::erase(m_SteppedObjects, object);
}

void CWorldClient::ClearObjects() {
  m_BridgeManager.Clear();
  m_Objects.clear();
  m_SteppedObjects.clear();
}

bool CWorldClient::AddSteppedObject(CMapObject* object) {
  if (!object || std::find(m_SteppedObjects.begin(), m_SteppedObjects.end(), object) != m_SteppedObjects.end())
    return false;
  m_SteppedObjects.push_back(object);
  return true;
}
