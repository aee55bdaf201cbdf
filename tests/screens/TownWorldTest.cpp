// The town over the real client world of a machine whose server world holds
// no player (a joined machine's base zone): the visibility marks act on the
// local client world, camera moves on the local camera, and the screen's
// update, topics and briefings run without a server player.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/BaseManager.h"
#include "interface/Interface3D.h"
#include "objects/Unit.h"
#include "render/Camera.h"
#include "screens/TownScreen.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/world/ClientWorldFixture.h"
#include "world/GameSession.h"

namespace {

TEST(TownWorldTest, WithoutAServerPlayerMarksAndCameraMovesActOnTheClientWorld) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  ASSERT_EQ(ServerFirstPlayer(), nullptr);
  SetTownWorld(nullptr);
  CCamera camera;
  g_WorldClient.SetCamera(&camera);
  const int32_t key = NameToKey("elder");
  auto* elder = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(51, key));
  ASSERT_NE(elder, nullptr);
  elder->AddRef();
  elder->PlacePosition({12, 14, 0});
  g_WorldClient.AddObject(elder);

  ITownWorld& world = TownWorld();
  world.SendUnitFlag(0, key);
  const auto shown = [key] {
    const std::vector<int32_t>& list = g_WorldClient.GetVisibleList();
    return std::count(list.begin(), list.end(), key);
  };
  EXPECT_EQ(shown(), 1);
  world.SendUnitFlag(1, key);
  world.SendUnitFlag(2, key);
  EXPECT_EQ(shown(), 1) << "news marks change nothing here";
  world.SendUnitFlag(3, 0);
  EXPECT_TRUE(g_WorldClient.GetVisibleList().empty()) << "none visible";

  world.SendCamera({1, 2, 30}, {12, 14, 0}, 1);
  EXPECT_EQ(camera.m_Position.x, 1.0f);
  EXPECT_EQ(camera.m_Position.z, 30.0f);
  EXPECT_NE(camera.m_Flags & CCamera::kFixed, 0u);
  world.SendPosition({20, 21, 0});
  EXPECT_EQ(camera.m_LookAt.x, 20.0f);
  EXPECT_EQ(camera.m_LookAt.y, 21.0f);

  // The screen's frame, a briefing asked for and the end of one touch no server player.
  itest::CFakeHost host;
  MakeInterface3D(&host);
  g_Interface3D->SetScreenSize(800, 600);
  auto* town = new CI3DScreenBase(g_Interface3D);
  g_Interface3D->PushScreen(town, false, false);
  town->Update();
  town->StartBriefing("nothing");
  EXPECT_EQ(town->m_State, CI3DScreenBase::kIdle);
  town->m_LeaderKey = key;
  town->EndBriefing();
  EXPECT_EQ(town->m_State, CI3DScreenBase::kIdle);
  EXPECT_EQ(ServerFirstPlayer(), nullptr);
  DestroyInterface3D();

  g_WorldClient.SetCamera(nullptr);
  elder->Release();
}

}  // namespace
