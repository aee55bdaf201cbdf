#pragma once
// STAND-IN for the client world (CWorldClient, the global g_WorldClient),
// which another part of the game builds. It keeps only what the map objects
// ask of it: an id index of its objects, the stepped levers, the bridges
// with the walk heights they give, and the object entry and removal that
// add and drop an object's bridges. The bodies of AddObjectBridges and
// RebuildObjectBridges are the real ones (world/BridgeManager.cpp). Replace
// this stand-in (delete it here) when the real client world lands.
// Its virtual functions are defined out of line, so a real class of the same
// name landing beside it fails the link instead of mixing quietly.
#include <cstdint>
#include <map>
#include <vector>

#include "world/BridgeManager.h"
#include "world/WorldBase.h"

class CMapObject;

class CWorldClient : public CWorldBase {
 public:
  static constexpr int kBuildingClassId = 84;
  static constexpr int kLeverClassId = 93;

  CWorldClient();
  ~CWorldClient() override;
  const char* GetClassName() const override;
  int GetClassId() const override;

  // No terrain: the ground is at 0; walk heights add the bridges.
  float GetCellHeight(float x, float y) override;
  float GetGroundHeight(float x, float y) override;
  float GetCellWalkHeight(float x, float y) override;
  float GetWalkHeight(float x, float y) override;

  // Enters the object in the id index (not counted) and adds its bridges.
  virtual void AddObject(CMapObject* object);
  // Drops the object's bridges and takes it out of the index and the stepped list.
  virtual void RemoveObject(CMapObject* object);
  // Drops every object and bridge.
  virtual void ClearObjects();
  // Appends a lever to the stepped list; false when it is there already.
  virtual bool AddSteppedObject(CMapObject* object);

  void AddObjectBridges(CMapObject* object);
  // Only for an object in the index: its bridges are dropped and added again.
  void RebuildObjectBridges(CMapObject* object);

  CBridgeManager m_BridgeManager;
  std::map<int32_t, CMapObject*> m_Objects;
  std::vector<CMapObject*> m_SteppedObjects;
  // How often RebuildObjectBridges found its object (for tests).
  int32_t m_BridgeRebuilds = 0;
};

extern CWorldClient g_WorldClient;
