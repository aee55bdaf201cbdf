// The client world's frame on the recording display: the passes in order
// by their switches, the visibility pass with its draw lists and pick list,
// and relighting rationed over frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "environment/Terrain.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "platform/Time.h"
#include "platform/Window.h"
#include "render/AnimationSystem.h"
#include "render/Camera.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/FigureManager.h"
#include "render/Material.h"
#include "render/Visualizator.h"
#include "tests/environment/TerrainFixture.h"
#include "tests/render/RecordingDevice.h"
#include "tests/world/ClientWorldFixture.h"

namespace {

uint32_t s_Now = 100000;
uint32_t TestClock() { return s_Now; }

// What the camera wiring does with the view: onto the world stacks.
void PushView(const CCamera&, const float view[16]) {
  CDXGeometryProcessor* p = g_Visualizator->GetGeometryProcessor();
  for (int32_t stack :
       {CDXGeometryProcessor::kStackClip, CDXGeometryProcessor::kStackScreen, CDXGeometryProcessor::kStackClipAll})
    p->PushMatrix(view, stack);
}

// A client world over one writer-made sector of land and water, drawn by a
// renderer on the recording display through the camera above (16, 16).
class ClientDrawTest : public testing::Test {
 protected:
  ClientDrawTest() {
    settings.m_ScreenWidth = 800;
    settings.m_ScreenHeight = 600;
    settings.m_VideoColorDepthInBits = 16;
    settings.m_VideoZBufferDepthInBits = 16;
    settings.m_FullScreen = 0;
    settings.m_DrawingTarget = -1;
    settings.m_NearClipDistance = 1.0f;
    settings.m_FarClipDistance = 200.0f;
    DestroyVisualizator();
    MakeVisualizator()->Create(&window, &settings);
    savedCamera = g_Camera.m_Position;
    savedOrientation = g_Camera.m_Orientation;
    savedFlags = g_Camera.m_Flags;
    g_Camera.PlaceAt({16, 12, 30}, {16, 16, 0});
    g_SetViewMatricesHook = &PushView;
    plat::SetTickSource(&TestClock);
    CTerrainWriter w;
    w.liquid = [](int, int) { return 1.0f; };
    w.ground = [](int, int) { return 0.5f; };
    w.materialTypes = {0};
    w.materialLooks = {{0.5f, 0.5f, 0.5f, 0.5f, 1, 1, 0}};
    w.liquidMaterial = [](int tx, int ty) { return uint16_t(tx < 4 && ty < 4 ? 0 : 0xFFFF); };
    w.secondTile = [](int, int) { return uint16_t(1); };
    terrainPath = terrainFolder / "terrain.mpr";
    w.WriteFile(terrainPath);
  }
  ~ClientDrawTest() override {
    g_SetViewMatricesHook = nullptr;
    plat::SetTickSource(nullptr);
    g_Camera.m_Flags = savedFlags;
    g_Camera.PlacePosition(savedCamera);
    g_Camera.PlaceOrientation(savedOrientation);
  }

  CTerrain& LoadTerrain() {
    CTerrain& t = *g_WorldClient.GetTerrain();
    EXPECT_EQ(t.Load(terrainPath.c_str(), "zediv", 0), 1);
    return t;
  }

  // The frame's state blocks and draws: T the land's block, D the one the
  // sky, water, objects and environment share, x a draw.
  std::string Frame(uint32_t passes) {
    const uint32_t kept = g_WorldClient.m_Flags;
    g_WorldClient.m_Flags = (kept & ~0x3F00u & ~0xC0u) | passes;
    rec.log.clear();
    EXPECT_TRUE(g_Visualizator->GetDevice()->BeginScene());
    EXPECT_EQ(g_WorldClient.Draw(), 1);
    g_Visualizator->GetDevice()->EndScene();
    g_WorldClient.m_Flags = kept;
    std::string frame;
    const std::string terrain = "ApplyStateBlock " + std::to_string(g_StateBlockTexDiffuseAlphaTex);
    for (const std::string& line : rec.log) {
      if (line == terrain)
        frame += 'T';
      else if (line.rfind("ApplyStateBlock", 0) == 0)
        frame += 'D';
      else if (line.rfind("DrawIndexedPrimitive", 0) == 0)
        frame += 'x';
    }
    // Runs of draws count as one.
    frame.erase(std::unique(frame.begin(), frame.end(), [](char a, char b) { return a == 'x' && b == 'x'; }),
                frame.end());
    return frame;
  }

  CRecordingDisplaySystem system;
  SRecording& rec = system.rec();
  plat::CWindow window;
  CClientWorldFixture fixture;
  CGameSettings settings;
  plat::TempFolder terrainFolder{"clientdraw"};
  std::string terrainPath;
  Vec3 savedCamera;
  CQuaternion savedOrientation;
  uint32_t savedFlags = 0;
};

TEST_F(ClientDrawTest, ThePassesRunInTheirOrderAsTheirSwitchesAllow) {
  ASSERT_TRUE(fixture.ok);
  LoadTerrain();
  g_WorldClient.GetWeather().SetRainSnow(CWeather::kRain, 0);
  using W = CWorldClient;
  struct SCase {
    uint32_t passes;
    const char* order;  // the world's own record of the passes
    const char* frame;  // what reached the device
  };
  const SCase cases[] = {
      // Land (its block, its tiles), objects (their states only: none
      // stand in view), water (the shared block, its tiles), environment
      // (the rain), vertex lists, hit points.
      {W::kPassTerrain | W::kPassScenery | W::kPassUnits | W::kPassEnvironment | W::kPassHitPoints, "LOWEH",
       "TxDDxDxDD"},
      {W::kPassTerrain, "LOW", "TxDxD"},
      {W::kPassEnvironment, "OE", "DxD"},
      {W::kPassHitPoints, "OH", "DD"},
      {0, "O", "D"},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(Frame(c.passes), c.frame) << std::hex << c.passes;
    EXPECT_EQ(g_WorldClient.m_LastPasses, c.order) << std::hex << c.passes;
  }
  // The view comes off the stacks again: a frame leaves them as it found them.
  CDXGeometryProcessor* p = g_Visualizator->GetGeometryProcessor();
  const int32_t depth = p->GetDepth(CDXGeometryProcessor::kStackClip);
  Frame(W::kPassTerrain | W::kPassEnvironment);
  EXPECT_EQ(p->GetDepth(CDXGeometryProcessor::kStackClip), depth);
  g_WorldClient.GetWeather().Reset();
}

// The land is drawn around the point the camera orbits, not around the eye
// that hangs back from it; a fixed camera has only its own position.
TEST_F(ClientDrawTest, TheLandIsDrawnAroundTheCamerasLookAtPoint) {
  ASSERT_TRUE(fixture.ok);
  CTerrainWriter w;
  w.ground = [](int, int) { return 0.5f; };
  w.sectionsX = w.sectionsY = 10;
  const std::string wide = terrainFolder / "wide.mpr";
  w.WriteFile(wide);
  CTerrain& t = *g_WorldClient.GetTerrain();
  ASSERT_EQ(t.Load(wide.c_str(), "zediv", 0), 1);
  const Vec3 lookAt = g_Camera.m_LookAt;
  g_Camera.m_LookAt = {250, 250, 0};
  struct SCase {
    bool fixed;
    int32_t first, last;  // the visible sectors along x and y
  };
  for (const SCase& c : {SCase{false, 4, 9}, SCase{true, 0, 3}}) {
    if (c.fixed)
      g_Camera.m_Flags |= CCamera::kFixed;
    else
      g_Camera.m_Flags &= ~CCamera::kFixed;
    Frame(CWorldClient::kPassTerrain);
    EXPECT_EQ(t.VisibleX0(), c.first) << c.fixed;
    EXPECT_EQ(t.VisibleX1(), c.last) << c.fixed;
    EXPECT_EQ(t.VisibleY0(), c.first) << c.fixed;
    EXPECT_EQ(t.VisibleY1(), c.last) << c.fixed;
  }
  g_Camera.m_LookAt = lookAt;
}

TEST_F(ClientDrawTest, WithoutATerrainNoObjectIsDrawn) {
  ASSERT_TRUE(fixture.ok);
  EXPECT_EQ(g_WorldClient.DrawObjects(), 0);
}

// A building of the client world at a place, with its client part.
CMapObject* AddBuilding(int32_t key, const Vec3& at) {
  CMapObject* object = g_WorldClient.GetMapObjectManager()->CreateMapObject(kCodeBuilding, key);
  if (!object) return nullptr;
  object->AddRef();
  object->PlacePosition(at);
  g_WorldClient.AddObject(object);
  return object;
}

TEST_F(ClientDrawTest, RelightingTakesTheMostRecentlyLitOfThoseDueAndAtLeastTen) {
  ASSERT_TRUE(fixture.ok);
  LoadTerrain();
  CGameSettings& s = g_GameSettings;
  const int32_t savedFreq = s.m_ShadowLightingFreq;
  s.m_ShadowLightingFreq = 500;
  struct SCase {
    int due;
    int cleared;
  };
  // 30 due: max(30 / 8, 10) = 10; 100 due: 12.
  for (const SCase c : {SCase{30, 10}, SCase{100, 12}}) {
    std::vector<CMapObject*> objects;
    for (int k = 0; k < c.due + 5; ++k) {
      CMapObject* o = AddBuilding(1000 + k, {float(4 + k % 20), float(4 + k / 20), 0.5f});
      ASSERT_NE(o, nullptr);
      o->m_Flags |= kObjStaticLoaded | kObjAllLit;
      auto* half = dynamic_cast<CObject3DClientSpecific*>(o->GetHalf3D());
      ASSERT_NE(half, nullptr);
      // The first ones lit long ago (due, the later ones more recently), the
      // last five just now (not due).
      half->m_LastDraw = k < c.due ? uint32_t(1000 + 7 * k) : s_Now - 10;
      objects.push_back(o);
    }
    EXPECT_EQ(g_WorldClient.DrawObjects(), 1);
    for (int k = 0; k < c.due + 5; ++k) {
      const bool relit = k >= c.due - c.cleared && k < c.due;
      EXPECT_EQ((objects[size_t(k)]->m_Flags & kObjAllLit) == 0, relit) << c.due << ": " << k;
    }
    for (CMapObject* o : objects) g_WorldClient.RemoveObject(o->GetKey());
  }
  s.m_ShadowLightingFreq = savedFreq;
}

TEST_F(ClientDrawTest, TheVisibilityPassSortsObjectsIntoItsListsAndSetsUnitsAside) {
  ASSERT_TRUE(fixture.ok);
  LoadTerrain();
  CMapObjectManager* manager = g_WorldClient.GetMapObjectManager();
  CMapObject* near = AddBuilding(31, {16, 16, 0.5f});
  CMapObject* behind = AddBuilding(32, {16, 60, 0.5f});  // beyond the terrain and the view
  CMapObject* lever = manager->CreateMapObject(kCodeLever, 33);
  CMapObject* unit = manager->CreateMapObject(kCodeUnit1, 34);
  ASSERT_TRUE(near && behind && lever && unit);
  for (CMapObject* o : {lever, unit}) {
    o->AddRef();
    o->PlacePosition({17, 15, 0.5f});
    g_WorldClient.AddObject(o);
  }
  g_Camera.SetViewMatrices();
  float view[16];
  g_Camera.GetViewMatrix(view);
  CMapObject* const list[] = {near, behind, lever, unit};
  g_WorldClient.ResetDrawLists();
  g_WorldClient.BuildDrawLists(list, 4, view, 0, s_Now, false, false);
  const CWorldClient::SDrawLists& lists = g_WorldClient.GetDrawLists();
  ASSERT_EQ(lists.inView[CWorldClient::kDrawBuildings].size(), 1u);
  EXPECT_EQ(lists.inView[CWorldClient::kDrawBuildings][0].object, near);
  EXPECT_NE(near->m_Flags & kObjPartsShown, 0u);
  EXPECT_EQ(behind->m_Flags & kObjPartsShown, 0u);
  // The stored view depth is the object's distance along the view axis.
  const float depth = view[8] * 16 + view[9] * 16 + view[10] * 0.5f;
  EXPECT_FLOAT_EQ(lists.inView[CWorldClient::kDrawBuildings][0].view.z, depth);
  EXPECT_EQ(lists.inView[CWorldClient::kDrawLevers].size(), 1u);
  EXPECT_TRUE(lists.inView[CWorldClient::kDrawUnits].empty()) << "collecting: units wait";
  ASSERT_EQ(lists.pendingUnits.size(), 1u);
  EXPECT_EQ(lists.pendingUnits[0], unit);
  g_WorldClient.ResetDrawLists();
  EXPECT_TRUE(g_WorldClient.GetDrawLists().pendingUnits.empty());

  // A frame's objects: the lever and the unit add pick records.
  g_WorldClient.m_Flags |= CWorldClient::kPassScenery | CWorldClient::kPassUnits;
  ASSERT_TRUE(g_Visualizator->GetDevice()->BeginScene());
  EXPECT_EQ(g_WorldClient.DrawObjects(), 1);
  g_Visualizator->GetDevice()->EndScene();
  std::vector<int32_t> picked;
  for (const SPickRecord& r : g_WorldClient.m_PickList) picked.push_back(r.key);
  EXPECT_EQ(picked, (std::vector<int32_t>{33, 34}));

  // A hidden unit keeps the rectangle of its last draw: it adds no record.
  auto* half = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D());
  ASSERT_TRUE(half);
  const float lastDraw[4] = {10, 10, 50, 50};
  std::copy(lastDraw, lastDraw + 4, half->m_ScreenRect);
  unit->m_Flags |= kObjNoDraw;
  ASSERT_TRUE(g_Visualizator->GetDevice()->BeginScene());
  EXPECT_EQ(g_WorldClient.DrawObjects(), 1);
  g_Visualizator->GetDevice()->EndScene();
  picked.clear();
  for (const SPickRecord& r : g_WorldClient.m_PickList) picked.push_back(r.key);
  EXPECT_EQ(picked, (std::vector<int32_t>{33}));
}

// Out of view, an object is kept for its shadow while the sphere its client
// part keeps of the cast shadow may be seen; its nodes are placed then.
TEST_F(ClientDrawTest, AnObjectOutOfViewIsKeptForItsShadowWhileTheShadowMayBeSeen) {
  ASSERT_TRUE(fixture.ok);
  LoadTerrain();
  CGameSettings& s = g_GameSettings;
  const int32_t quality = s.m_ShadowQuality, building = s.m_BuildingShadow;
  CMapObject* behind = AddBuilding(51, {16, 60, 0.5f});  // out of view
  ASSERT_NE(behind, nullptr);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(behind->GetHalf3D());
  ASSERT_NE(half, nullptr);
  auto* system = dynamic_cast<CAnimationSystem2*>(
      g_WorldClient.GetFigureManager()->CreateObject(CFigureManager::kAnimationSystemKind, -1));
  ASSERT_NE(system, nullptr);
  behind->SetAnimationSystem(system);
  g_Camera.SetViewMatrices();
  float view[16];
  g_Camera.GetViewMatrix(view);
  struct SCase {
    const char* what;
    int32_t shadows;
    Vec3 centre;
    float radius;
    bool kept;
  };
  const SCase cases[] = {
      {"the shadow falls into the view", 1, {0, -44, 0}, 2, true},
      {"never cast", 1, {0, -44, 0}, -1, false},
      {"the shadow lies beside the object", 1, {0, 0, 0}, 2, false},
      {"buildings cast no shadow", 0, {0, -44, 0}, 2, false},
  };
  for (const SCase& c : cases) {
    s.m_ShadowQuality = c.shadows;
    s.m_BuildingShadow = c.shadows;
    half->m_ShadowCentre = c.centre;
    half->m_ShadowRadius = c.radius;
    system->AdvanceTime(1.0f);
    ASSERT_TRUE(system->IsDirty());
    CMapObject* const list[] = {behind};
    g_WorldClient.ResetDrawLists();
    g_WorldClient.BuildDrawLists(list, 1, view, 0, s_Now, true, false);
    const CWorldClient::SDrawLists& lists = g_WorldClient.GetDrawLists();
    EXPECT_TRUE(lists.inView[CWorldClient::kDrawBuildings].empty()) << c.what;
    EXPECT_EQ(lists.all[CWorldClient::kDrawBuildings].size(), c.kept ? 1u : 0u) << c.what;
    EXPECT_EQ(system->IsDirty(), !c.kept) << c.what << ": the nodes are placed for the shadow";
  }
  g_WorldClient.ResetDrawLists();
  behind->SetAnimationSystem(nullptr);
  g_WorldClient.RemoveObject(behind->GetKey());
  s.m_ShadowQuality = quality;
  s.m_BuildingShadow = building;
}

// The draw lists go by the client part's first material in use (none first),
// then by geometry, then by view depth: objects of one material come together.
TEST_F(ClientDrawTest, TheDrawOrderGroupsObjectsByTheirFirstMaterial) {
  ASSERT_TRUE(fixture.ok);
  CMaterial materials[2];
  CMaterial* firstMaterial[] = {&materials[1], nullptr, &materials[0], &materials[0]};
  const float depth[] = {1, 5, 3, 2};
  std::vector<CWorldClient::SDrawEntry> list;
  for (int k = 0; k < 4; ++k) {
    CMapObject* o = AddBuilding(61 + k, {16, 16, 0.5f});
    ASSERT_NE(o, nullptr);
    auto* half = dynamic_cast<CObject3DClientSpecific*>(o->GetHalf3D());
    ASSERT_NE(half, nullptr);
    half->m_MaterialsInUse.clear();
    if (firstMaterial[k]) half->m_MaterialsInUse.push_back(firstMaterial[k]);
    list.push_back({o, {0, 0, depth[k]}});
  }
  std::stable_sort(list.begin(), list.end(), CWorldClient::DrawOrderLess);
  std::vector<int32_t> order;
  for (const CWorldClient::SDrawEntry& e : list) order.push_back(e.object->GetKey());
  EXPECT_EQ(order, (std::vector<int32_t>{62, 64, 63, 61}));
  for (const CWorldClient::SDrawEntry& e : list) {
    dynamic_cast<CObject3DClientSpecific*>(e.object->GetHalf3D())->m_MaterialsInUse.clear();
    g_WorldClient.RemoveObject(e.object->GetKey());
  }
}

TEST_F(ClientDrawTest, DrawVisibleOnlyHidesUnitsOutsideThePlayersList) {
  ASSERT_TRUE(fixture.ok);
  LoadTerrain();
  CMapObjectManager* manager = g_WorldClient.GetMapObjectManager();
  CMapObject* own = manager->CreateMapObject(kCodeUnit1, 41);
  CMapObject* other = manager->CreateMapObject(kCodeUnit1, 42);
  ASSERT_TRUE(own && other);
  own->m_Flags |= kObjInUnitGroup;
  for (CMapObject* o : {own, other}) {
    o->AddRef();
    o->PlacePosition({16, 16, 0.5f});
    g_WorldClient.AddObject(o);
  }
  g_Camera.SetViewMatrices();
  float view[16];
  g_Camera.GetViewMatrix(view);
  CMapObject* const list[] = {own, other};
  CGameSettings& s = g_GameSettings;
  const int32_t saved = s.m_DrawVisibleOnly;
  // The filter reads the screen the player is in (the mission), with its
  // client half in the zone as it is in play.
  CPlayer& player = *g_WorldClient.GetLocalPlayer();
  const int32_t state = fixture.Player().GetState(), screen = player.m_ScreenId;
  fixture.Player().SetState(CPlayerClient::kInZone);
  struct SCase {
    int32_t only, screen;
    size_t drawn;
  };
  for (const SCase& c : {SCase{0, CWorldClient::kStateMission, 2}, SCase{1, CWorldClient::kStateTown, 2},
                         SCase{1, 0, 2}, SCase{1, CWorldClient::kStateMission, 1}}) {
    s.m_DrawVisibleOnly = c.only;
    player.m_ScreenId = c.screen;
    g_WorldClient.ResetDrawLists();
    g_WorldClient.BuildDrawLists(list, 2, view, 0, s_Now, true, false);
    EXPECT_EQ(g_WorldClient.GetDrawLists().inView[CWorldClient::kDrawUnits].size(), c.drawn)
        << c.only << " " << c.screen;
  }
  fixture.Player().SetState(state);
  player.m_ScreenId = screen;
  s.m_DrawVisibleOnly = saved;
}

}  // namespace
