// The mission screen over the real client world and game session: units the
// client player reports join the party, a click on a unit picked from the
// world selects it through the client world's selection, a click on a face
// does the same, and a Ctrl click on another unit leaves as the local
// player's attack order.
#include <gtest/gtest.h>

#include "interface/Interface3D.h"
#include "net/Player.h"
#include "net/PlayerPackets.h"
#include "objects/Object3D.h"
#include "objects/Unit.h"
#include "screens/MissionPanels.h"
#include "screens/MissionScreen.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/world/ClientWorldFixture.h"
#include "world/GameSession.h"

namespace {

TEST(MissionWorldTest, UnitsJoinThePartyAndClicksOnThemAndTheirFacesSelectAndOrder) {
  CClientWorldFixture fixture;
  ASSERT_TRUE(fixture.ok);
  SetMissionWorld(nullptr);
  g_InterfaceBlock.Clear();
  std::vector<CUnit*> units;
  for (int32_t key : {1, 2}) {
    auto* unit = dynamic_cast<CUnit*>(g_WorldClient.GetMapObjectManager()->CreateMapObject(51, key));
    ASSERT_NE(unit, nullptr);
    unit->AddRef();
    unit->PlacePosition({float(10 * key), 10, 0});
    unit->m_Flags |= kObjInUnitGroup;
    g_WorldClient.AddObject(unit);
    units.push_back(unit);
  }
  itest::CFakeHost host;
  MakeInterface3D(&host);
  g_Interface3D->SetScreenSize(800, 600);
  auto* mission = new CI3DScreenMission(g_Interface3D);
  g_Interface3D->PushScreen(mission, false, false);
  for (CUnit* unit : units) g_Interface3D->NotifyUnitAppeared(unit);
  ASSERT_EQ(mission->m_PartyUnits, units);

  // The first unit stands under a rectangle of the pick list.
  const int32_t rect[4] = {300, 300, 340, 360};
  g_WorldClient.AddPickRecord(units[0], rect);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(units[0]->GetHalf3D());
  ASSERT_NE(half, nullptr);
  half->m_PartRects.push_back({300, 300, 340, 360});
  g_Interface3D->OnLButtonDown(0, 320, 330);
  g_Interface3D->OnLButtonUp(0, 320, 330);
  EXPECT_NE(units[0]->m_Flags & CI3DScreenMission::kSelected, 0u) << "selected in the client world";

  // The second face (two faces from x 344): a click selects its hero alone.
  const SI3DRect face = mission->GetFaces()->m_Faces[1].rect;
  g_Interface3D->OnLButtonDown(0, face.left + 10, 550);
  g_Interface3D->OnLButtonUp(0, face.left + 10, 550);
  EXPECT_EQ(units[0]->m_Flags & CI3DScreenMission::kSelected, 0u);
  EXPECT_NE(units[1]->m_Flags & CI3DScreenMission::kSelected, 0u);

  CPlayerClient* player = g_GameSession.GetPlayerClient();
  ASSERT_NE(player, nullptr);
  player->Outgoing().Clear();
  g_Interface3D->m_CtrlDown = 1;
  mission->OnWorldClick(units[0], 320, 330);
  CMemorySave& sent = player->Outgoing();
  sent.Seek(0);
  ASSERT_EQ(sent.Read<uint8_t>(), CS_UnitsTarget);
  PlayerPackets::SUnitsTargetBody body;
  ASSERT_TRUE(body.Read(sent));
  EXPECT_EQ(body.units, std::vector<int32_t>{units[1]->GetKey()});
  EXPECT_EQ(body.target, units[0]->GetKey());
  EXPECT_EQ(body.order, 6) << "no aimed part";

  DestroyInterface3D();
  for (CUnit* unit : units) unit->Release();
}

}  // namespace
