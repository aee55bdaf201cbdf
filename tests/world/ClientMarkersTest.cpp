#include <gtest/gtest.h>

#include <cmath>

#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/Unit.h"
#include "tests/world/ClientWorldFixture.h"

TEST(ClientMarkersTest, LivingObjectsGetArrowsTheDeadLeaveAndKeysOfObjectsGoneStay) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  CMapObjectManager* objects = g_WorldClient.GetMapObjectManager();
  auto* living = dynamic_cast<CUnit*>(objects->CreateMapObject(kCodeUnit1, 11));
  auto* dead = dynamic_cast<CUnit*>(objects->CreateMapObject(kCodeUnit1, 12));
  ASSERT_TRUE(living && dead);
  for (CUnit* unit : {living, dead}) {
    unit->AddRef();
    g_WorldClient.AddObject(unit);
  }
  living->PlacePosition({8, 9, 2});
  // A quarter turn about z takes the object's x axis to (0, 1, 0) and its y axis to (-1, 0, 0),
  // the two directions expected of the arrow below.
  living->PlaceOrientation(CQuaternion(float(M_PI / 2), Vec3{0, 0, 1}));  // facing y
  dead->dead = 1;
  // Sets bit 0x10 first, so that finding it clear after DrawMarkers proves the call removed it.
  g_WorldClient.MarkObjectVisible(dead);
  ASSERT_NE(dead->m_Flags & 0x10, 0u);
  g_WorldClient.m_MarkerList = {11, 12, 999};
  g_Renderer.arrows.clear();

  g_WorldClient.DrawMarkers();
  EXPECT_EQ(g_WorldClient.m_MarkerList, (std::vector<int32_t>{11, 999})) << "the dead leave, the gone stay";
  EXPECT_EQ(dead->m_Flags & 0x10, 0u) << "its colours restored in the same frame";
  ASSERT_EQ(g_Renderer.arrows.size(), 1u);
  const SRendererStandIn::SArrow& arrow = g_Renderer.arrows[0];
  EXPECT_EQ(arrow.at.x, 8.0f);
  EXPECT_EQ(arrow.at.y, 9.0f);
  EXPECT_EQ(arrow.at.z, 2.0f);
  EXPECT_NEAR(arrow.xAxis.y, 1.0f, 1e-5f) << "it points the way the object faces";
  EXPECT_NEAR(arrow.yAxis.x, -1.0f, 1e-5f);
  EXPECT_EQ(arrow.size, 0.5f);
}

TEST(ClientShadowsTest, ObjectsOfClassesThatCastNoShadowFreeTheirBuffers) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  CMapObjectManager* objects = g_WorldClient.GetMapObjectManager();
  std::vector<CObject3DClientSpecific*> halves;
  int32_t key = 20;
  for (int32_t code : {kCodeUnit1, kCodeTree, kCodeBuilding, kCodeStone}) {
    CMapObject* object = objects->CreateMapObject(code, ++key);
    ASSERT_NE(object, nullptr);
    object->AddRef();
    g_WorldClient.AddObject(object);
    // The halves keep the order of the codes, which the columns of the expected frees rely on.
    halves.push_back(dynamic_cast<CObject3DClientSpecific*>(object->GetHalf3D()));
    ASSERT_NE(halves.back(), nullptr) << code;
  }
  struct SCase {
    int32_t quality, units, flora, buildings;
    std::vector<int32_t> frees;  // unit, tree, building, stone
  };
  // Stone follows the building switch, and quality 0 frees all four whatever the other switches
  // say.
  const SCase cases[] = {
      {1, 1, 1, 1, {0, 0, 0, 0}}, {1, 0, 1, 1, {1, 0, 0, 0}}, {1, 1, 0, 1, {0, 1, 0, 0}},
      {1, 1, 1, 0, {0, 0, 1, 1}}, {0, 1, 1, 1, {1, 1, 1, 1}},
  };
  CGameSettings& s = g_GameSettings;
  // The settings are global, so the whole struct is put back after the last case.
  const CGameSettings saved = s;
  for (const SCase& c : cases) {
    // Zeroed per case, so a 1 means exactly one free by this call.
    for (CObject3DClientSpecific* half : halves) half->m_ShadowFrees = 0;
    s.m_ShadowQuality = c.quality;
    s.m_UnitShadow = c.units;
    s.m_FloraShadow = c.flora;
    s.m_BuildingShadow = c.buildings;
    g_WorldClient.FreeUnusedShadows();
    std::vector<int32_t> frees;
    for (CObject3DClientSpecific* half : halves) frees.push_back(half->m_ShadowFrees);
    EXPECT_EQ(frees, c.frees) << c.quality << c.units << c.flora << c.buildings;
  }
  s = saved;
}
