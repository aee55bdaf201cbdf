// The client world's frame: the drawing passes, the draw lists of the
// visibility pass and the projection of shadows onto the ground.
#include <algorithm>

#include "environment/Terrain.h"
#include "net/ChatServer.h"
#include "objects/MapObject.h"
#include "render/Visualizator.h"
#include "world/ShadowProjection.h"
#include "world/WorldClient.h"

int CWorldClient::Draw() {
  UpdateLighting();
  SessionTick();
  return 1;
}

CWorldClient::EDrawClass CWorldClient::DrawClassOf(const CMapObject* object) {
  switch (object->GetClassId()) {
    case kUnitClassId: return kDrawUnits;
    case kTreeClassId: return kDrawTrees;
    case kBuildingClassId: return kDrawBuildings;
    case kLeverClassId: return kDrawLevers;
    default: return kDrawOthers;
  }
}

void CWorldClient::ResetDrawLists() {
  for (int c = 0; c < kDrawClasses; ++c) {
    m_DrawLists.inView[c].clear();
    m_DrawLists.all[c].clear();
  }
  m_DrawLists.relight.clear();
  for (CMapObject* unit : m_DrawLists.pendingUnits) unit->Release();
  m_DrawLists.pendingUnits.clear();
}

int CWorldClient::DrawObjects() { return 0; }

int CWorldClient::BuildDrawLists(CMapObject* const*, size_t, const float*, float, uint32_t, bool, bool) { return 0; }

bool CWorldClient::DrawOrderLess(const SDrawEntry& a, const SDrawEntry& b) { return a.view.z < b.view.z; }

void CWorldClient::DrawVertexLists() {
  if (!g_Visualizator) return;
  for (const auto& [key, list] : m_VertexLists) g_Visualizator->DrawVertexList(list);
}

void CWorldClient::SProjectorDelete::operator()(CShadowProjector* projector) const { DeleteShadowProjector(projector); }

CShadowProjector& CWorldClient::GetShadowProjector() {
  if (!m_ShadowProjector) m_ShadowProjector.reset(NewShadowProjector());
  return *m_ShadowProjector;
}

int CWorldClient::ProjectShadow(const float quad[16], const Vec3& groundPoint, bool testBridge, bool bridgeMeshes) {
  return ProjectShadowOnGround(GetShadowProjector(), quad, m_Terrain, m_BridgeManager, groundPoint, testBridge,
                               bridgeMeshes);
}
