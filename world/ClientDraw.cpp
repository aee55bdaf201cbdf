// The client world's frame: the drawing passes, the draw lists of the
// visibility pass and the projection of shadows onto the ground.
#include <algorithm>
#include <cmath>

#include "environment/Terrain.h"
#include "foundation/GameSettings.h"
#include "interface/FlyingHitPoints.h"
#include "net/ChatServer.h"
#include "objects/MapObject.h"
#include "objects/Unit.h"
#include "platform/Display.h"
#include "platform/Time.h"
#include "render/AnimationSystem.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/Visualizator.h"
#include "world/ShadowProjection.h"
#include "world/WorldClient.h"

namespace {

// The recorded stage setups the parts of the frame use: the sky and the
// water modulate by the vertex colour and alpha, the land keeps the
// texture's alpha, the objects and the environment take both.
uint32_t SkyBlock() { return g_StateBlockTexDiffuse; }
uint32_t TerrainBlock() { return g_StateBlockTexDiffuseAlphaTex; }
uint32_t ObjectBlock() { return g_StateBlockTexDiffuse; }

// How far around the camera's view point objects and terrain are drawn.
constexpr float kViewRadius = 100.0f;
// Objects are kept in grid cells of this many units.
constexpr float kCellUnits = 16.0f;

void Blend(CDXDirect3D& device) {
  device.SetRenderState(plat::kRsAlphaBlendEnable, 1);
  device.SetRenderState(plat::kRsSrcBlend, plat::kBlendSrcAlpha);
  device.SetRenderState(plat::kRsDestBlend, plat::kBlendInvSrcAlpha);
}

// The stacks the camera's view goes onto, so that the frame takes off what
// it put there whatever the camera pushed.
constexpr int32_t kViewStacks[] = {CDXGeometryProcessor::kStackClip, CDXGeometryProcessor::kStackScreen,
                                   CDXGeometryProcessor::kStackClipAll};

}  // namespace

int CWorldClient::Draw() {
  UpdateLighting();
  m_LastPasses.clear();
  CVisualizatorD3D* renderer = g_Visualizator;
  CDXDirect3D* device = renderer ? renderer->GetDevice() : nullptr;
  CDXGeometryProcessor* processor = renderer ? renderer->GetGeometryProcessor() : nullptr;
  if (!device || !processor) {
    SessionTick();
    return 1;
  }
  CCamera& camera = m_Camera ? *m_Camera : g_Camera;
  IEnvironmentRenderer& environment = GetEnvironmentRenderer();

  // 2. The camera's view onto the stacks.
  int32_t depths[3];
  for (int k = 0; k < 3; ++k) depths[k] = processor->GetDepth(kViewStacks[k]);
  camera.SetViewMatrices();
  const Vec3 eye = camera.m_Position;
  // The land around the point the camera orbits (its own place when fixed).
  const Vec3 centre = camera.GetViewPoint();

  // 3. Sky.
  if ((m_Flags & kPassSky) && m_Sky.m_Figure) {
    device->SetRenderState(plat::kRsAlphaTestEnable, 0);
    device->ApplyStateBlock(SkyBlock());
    device->SetRenderState(plat::kRsZWriteEnable, 0);
    device->SetRenderState(plat::kRsCullMode, plat::kCullNone);
    device->SetRenderState(plat::kRsSpecularEnable, 1);
    m_Sky.Draw(environment, eye, float(m_FrameNumber) + m_StepFraction);
    device->SetRenderState(plat::kRsCullMode, plat::kCullCW);
    device->SetRenderState(plat::kRsSpecularEnable, 0);
    device->SetRenderState(plat::kRsZWriteEnable, 1);
    m_LastPasses += 'S';
  }
  // 4. The network between the passes.
  SessionTick();

  // 5. Land.
  const bool terrain = (m_Flags & kPassTerrain) && m_Terrain && m_Terrain->IsLoaded();
  if (terrain) {
    m_Terrain->m_StepFraction = m_StepFraction;
    m_Terrain->SetEye(eye);
    m_Terrain->SetVisibleRange(centre.x, centre.y, kViewRadius);
    device->ApplyStateBlock(TerrainBlock());
    m_Terrain->DrawLand(*renderer);
    m_LastPasses += 'L';
  }
  // 6. Objects.
  if (DrawObjects()) m_LastPasses += 'O';
  // 7. Water.
  if (terrain) {
    m_Terrain->SetVisibleRange(centre.x, centre.y, kViewRadius);
    device->SetRenderState(plat::kRsAlphaTestEnable, 0);
    device->ApplyStateBlock(SkyBlock());
    m_Terrain->DrawWater(*renderer);
    m_LastPasses += 'W';
  }
  // 8. Environment: fog, particles, lightning, weather.
  if (m_Flags & kPassEnvironment) {
    device->ApplyStateBlock(ObjectBlock());
    device->SetRenderState(plat::kRsAlphaTestEnable, 0);
    device->SetRenderState(plat::kRsZWriteEnable, 0);
    Blend(*device);
    if (m_VisFogManager) m_VisFogManager->Draw(environment);
    Blend(*device);
    if (m_ParticleManager) m_ParticleManager->Draw(environment);
    Blend(*device);
    if (m_LightningManager) m_LightningManager->DrawAll(environment);
    Blend(*device);
    m_Weather.Draw(environment);
    device->SetRenderState(plat::kRsZWriteEnable, 1);
    m_LastPasses += 'E';
  }
  // 9. Vertex lists, then the view comes off the stacks.
  device->ApplyStateBlock(SkyBlock());
  SessionTick();
  DrawVertexLists();
  for (int k = 0; k < 3; ++k)
    while (processor->GetDepth(kViewStacks[k]) > depths[k]) processor->PopMatrix(kViewStacks[k]);
  // 10. Flying hit points.
  if (m_Flags & kPassHitPoints) {
    device->SetRenderState(plat::kRsZEnable, 0);
    device->ApplyStateBlock(ObjectBlock());
    if (m_FlyingHitPoints) m_FlyingHitPoints->Draw(renderer);
    device->SetRenderState(plat::kRsZEnable, device->GetDeviceLevel());
    m_LastPasses += 'H';
  }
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

namespace {

CObject3DClientSpecific* ClientPart(const CMapObject* object) {
  return object ? dynamic_cast<CObject3DClientSpecific*>(object->GetHalf3D()) : nullptr;
}

// The object's bounding sphere in the world: its bounds' centre turned by
// its orientation and moved to its position.
SBoundingVolume WorldSphere(const CMapObject* object) {
  SBoundingVolume volume;
  volume.flags = 1;
  Vec3 centre = object->m_Bounds.centre;
  if (object->m_Bounds.flags & 1)
    object->m_Orientation.Rotate(centre, object->m_Bounds.centre);
  else
    centre = {0, 0, 0};
  volume.centre = {object->m_Position.x + centre.x, object->m_Position.y + centre.y, object->m_Position.z + centre.z};
  volume.radius = (object->m_Bounds.flags & 1) ? object->m_Bounds.radius : 0.0f;
  return volume;
}

}  // namespace

int CWorldClient::BuildDrawLists(CMapObject* const* objects, size_t count, const float cameraMatrix[16],
                                 float frameTime, uint32_t nowMs, bool process, bool includeNamedUnits) {
  CDXGeometryProcessor* processor = g_Visualizator ? g_Visualizator->GetGeometryProcessor() : nullptr;
  int relight = 0;
  for (size_t i = 0; i < count; ++i) {
    CMapObject* object = objects[i];
    CObject3DClientSpecific* half = ClientPart(object);
    if (!half) continue;
    const EDrawClass drawClass = DrawClassOf(object);
    if (drawClass == kDrawUnits) {
      if (object->GetKind() == kCodeHero && IsNamedKey(object->GetKey()) && !includeNamedUnits) continue;
      if (!process) {
        object->AddRef();
        m_DrawLists.pendingUnits.push_back(object);
        continue;
      }
      object->UpdateSightRange(frameTime);
      if (g_GameSettings.m_DrawVisibleOnly && GetLocalPlayerState() == kStateMission &&
          !(object->m_Flags & kObjInUnitGroup))
        continue;
    }
    const int view = processor ? processor->ClassifyBounds(WorldSphere(object)) : 2;
    if (view == 2) {
      object->m_Flags &= ~kObjPartsShown;
      // Out of view, its shadow may still fall into it: the nodes are placed
      // for this frame, as the shadow is cast from where the parts stand.
      if (half->IsShadowVisible()) {
        if (CAnimationSystem2* animation = object->GetAnimationSystem()) animation->Update();
        m_DrawLists.all[drawClass].push_back({object, {0, 0, 0}});
      }
    } else {
      object->m_Flags |= kObjPartsShown;
      const Vec3& p = object->m_Position;
      const float* m = cameraMatrix;
      const Vec3 inView = {m[0] * p.x + m[1] * p.y + m[2] * p.z, m[4] * p.x + m[5] * p.y + m[6] * p.z,
                           m[8] * p.x + m[9] * p.y + m[10] * p.z};
      m_DrawLists.inView[drawClass].push_back({object, inView});
      m_DrawLists.all[drawClass].push_back({object, inView});
    }
    if ((object->m_Flags & kObjStaticLoaded) &&
        nowMs - half->m_LastDraw > uint32_t(std::max(g_GameSettings.m_ShadowLightingFreq, 0))) {
      m_DrawLists.relight.push_back(object);
      ++relight;
    }
  }
  return relight;
}

bool CWorldClient::DrawOrderLess(const SDrawEntry& a, const SDrawEntry& b) {
  // Objects that share material and geometry come together, saving the
  // device's state changes; a part with no material counts as the lowest.
  const CObject3DClientSpecific* pa = ClientPart(a.object);
  const CObject3DClientSpecific* pb = ClientPart(b.object);
  if (!pa || !pb) return false;
  const CMaterial* ma = pa->m_MaterialsInUse.empty() ? nullptr : pa->m_MaterialsInUse.front();
  const CMaterial* mb = pb->m_MaterialsInUse.empty() ? nullptr : pb->m_MaterialsInUse.front();
  if (ma != mb) return std::less<const CMaterial*>()(ma, mb);
  const CGeometryContainer* ga = a.object->m_Geometry;
  const CGeometryContainer* gb = b.object->m_Geometry;
  if (ga != gb) return std::less<const CGeometryContainer*>()(ga, gb);
  return a.view.z < b.view.z;
}

int CWorldClient::DrawObjects() {
  if (!m_Terrain || !m_Terrain->IsLoaded()) return 0;
  ResetDrawLists();
  CCamera& camera = m_Camera ? *m_Camera : g_Camera;
  float cameraMatrix[16];
  camera.GetViewMatrix(cameraMatrix);
  const float frameTime = float(m_FrameNumber) + m_StepFraction;
  const uint32_t now = plat::GetTickMs();
  // 2. The objects of the cells around the view point.
  const Vec3 centre = camera.GetViewPoint();
  m_DrawScratch.clear();
  if (std::isfinite(centre.x) && std::isfinite(centre.y)) {
    const float width = float(m_Terrain->GetWidth()), height = float(m_Terrain->GetHeightCells());
    const int32_t c0 = int32_t(std::clamp(centre.x - kViewRadius, 0.0f, width) / kCellUnits);
    const int32_t c1 = int32_t(std::clamp(centre.x + kViewRadius, 0.0f, width) / kCellUnits);
    const int32_t r0 = int32_t(std::clamp(centre.y - kViewRadius, 0.0f, height) / kCellUnits);
    const int32_t r1 = int32_t(std::clamp(centre.y + kViewRadius, 0.0f, height) / kCellUnits);
    for (int32_t r = r0; r <= std::min(r1, m_ObjectGrid.Rows() - 1); ++r)
      for (int32_t c = c0; c <= std::min(c1, m_ObjectGrid.Columns() - 1); ++c)
        for (CGameBase* object : m_ObjectGrid.Cell(c, r))
          if (auto* mapObject = dynamic_cast<CMapObject*>(object)) m_DrawScratch.push_back(mapObject);
  }
  int relight = BuildDrawLists(m_DrawScratch.data(), m_DrawScratch.size(), cameraMatrix, frameTime, now, false, false);
  std::vector<CMapObject*> pending;
  pending.swap(m_DrawLists.pendingUnits);
  relight += BuildDrawLists(pending.data(), pending.size(), cameraMatrix, frameTime, now, true, false);
  for (CMapObject* unit : pending) unit->Release();
  m_DrawScratch.assign(m_NamedObjects.begin(), m_NamedObjects.end());
  relight += BuildDrawLists(m_DrawScratch.data(), m_DrawScratch.size(), cameraMatrix, frameTime, now, true, true);
  // 3. Relighting rationed: of those due, the most recently lit first.
  std::vector<CMapObject*>& due = m_DrawLists.relight;
  std::stable_sort(due.begin(), due.end(),
                   [](CMapObject* a, CMapObject* b) { return ClientPart(a)->m_LastDraw > ClientPart(b)->m_LastDraw; });
  const size_t rationed = std::min(due.size(), size_t(std::max(relight / 8, 10)));
  for (size_t k = 0; k < rationed; ++k) due[k]->m_Flags &= ~kObjAllLit;

  CVisualizatorD3D* renderer = g_Visualizator;
  CDXDirect3D* device = renderer ? renderer->GetDevice() : nullptr;
  if (!device) {
    ResetDrawLists();
    return 1;
  }
  void* context = renderer;
  auto sorted = [&](std::vector<SDrawEntry>& list) -> std::vector<SDrawEntry>& {
    std::stable_sort(list.begin(), list.end(), DrawOrderLess);
    return list;
  };
  // The measuring draw leaves the drawn rectangle in the object's client
  // half; the pick record takes it (empty when nothing was drawn). A hidden
  // object draws nothing and keeps its last rectangle: it adds no record.
  auto drawMeasured = [&](CMapObject* object) {
    object->DrawMeasured(context);
    if (object->m_Flags & kObjNoDraw) return;
    int32_t rect[4] = {0, 0, 0, 0};
    if (const auto* half = dynamic_cast<const CObject3DClientSpecific*>(object->GetHalf3D()))
      for (int i = 0; i < 4; ++i) rect[i] = int32_t(half->m_ScreenRect[i]);
    AddPickRecord(object, rect);
  };
  // 4. The objects' states.
  if (m_Flags & (kPassScenery | kPassUnits)) {
    device->ApplyStateBlock(ObjectBlock());
    m_PickList.clear();
    renderer->SetTexture(0, nullptr);
    Blend(*device);
    device->SetRenderState(plat::kRsAlphaTestEnable, 1);
  }
  // 5. Scenery.
  if (m_Flags & kPassScenery) {
    for (int c : {kDrawBuildings, kDrawOthers, kDrawLevers, kDrawTrees}) sorted(m_DrawLists.inView[c]);
    device->SetRenderState(plat::kRsAlphaRef, 200);
    for (const SDrawEntry& e : m_DrawLists.inView[kDrawOthers]) e.object->Draw(context);
    for (const SDrawEntry& e : m_DrawLists.inView[kDrawLevers]) drawMeasured(e.object);
    for (const SDrawEntry& e : m_DrawLists.inView[kDrawBuildings]) e.object->Draw(context);
    for (const SDrawEntry& e : m_DrawLists.inView[kDrawTrees]) e.object->Draw(context);
  }
  // 6. Units.
  if ((m_Flags & kPassUnits) && !m_DrawLists.inView[kDrawUnits].empty()) {
    sorted(m_DrawLists.inView[kDrawUnits]);
    device->SetRenderState(plat::kRsAlphaRef, 10);
    device->ApplyStateBlock(ObjectBlock());
    for (const SDrawEntry& e : m_DrawLists.inView[kDrawUnits]) drawMeasured(e.object);
  }
  // 7. Ground prints.
  if (!m_BloodPrints.empty() || !m_FootPrints.empty() || !m_FirePrints.empty()) {
    device->ApplyStateBlock(ObjectBlock());
    device->SetRenderState(plat::kRsAlphaTestEnable, 0);
    device->SetRenderState(plat::kRsZWriteEnable, 0);
    DrawPrints(GetEnvironmentRenderer());
    device->SetRenderState(plat::kRsZWriteEnable, 1);
  }
  // 8. Shadows, pulled a little toward the eye so that they lie on the ground.
  CDXGeometryProcessor* processor = renderer->GetGeometryProcessor();
  if ((m_Flags & kPassShadows) && processor) {
    for (int c : {kDrawBuildings, kDrawOthers, kDrawLevers, kDrawTrees}) sorted(m_DrawLists.all[c]);
    const float* z = cameraMatrix + 8;
    const float toward[16] = {1, 0, 0, -0.02f * z[0], 0, 1, 0, -0.02f * z[1], 0, 0, 1, -0.02f * z[2], 0, 0, 0, 1};
    processor->PushMatrix(toward, CDXGeometryProcessor::kStackClip);
    processor->PushMatrix(toward, CDXGeometryProcessor::kStackScreen);
    device->ApplyStateBlock(ObjectBlock());
    device->SetRenderState(plat::kRsAlphaTestEnable, 0);
    device->SetRenderState(plat::kRsZWriteEnable, 0);
    for (int c : {kDrawLevers, kDrawOthers, kDrawBuildings, kDrawUnits, kDrawTrees})
      for (const SDrawEntry& e : m_DrawLists.all[c]) e.object->DrawShadow(context);
    renderer->SetTexture(0, nullptr);
    device->SetRenderState(plat::kRsZWriteEnable, 1);
    processor->PopMatrix(CDXGeometryProcessor::kStackScreen);
    processor->PopMatrix(CDXGeometryProcessor::kStackClip);
  }
  // 9. Marker arrows last.
  if (!m_MarkerList.empty() && g_GameSettings.m_SelectionType == 1 && (m_Flags & kPassUnits)) {
    device->SetRenderState(plat::kRsAlphaTestEnable, 0);
    renderer->SetTexture(0, nullptr);
    DrawMarkers();
  }
  ResetDrawLists();
  return 1;
}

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
