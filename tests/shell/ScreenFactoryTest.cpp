// The screens the game makes by the server's screen ids: the built ones by
// their ids, the disconnect notice, and a stand-in for every other id.
#include <gtest/gtest.h>

#include <memory>

#include "interface/Interface3D.h"
#include "interface/StandInScreen.h"
#include "screens/ExchangeScreen.h"
#include "screens/DebugScreen.h"
#include "screens/EndGameScreen.h"
#include "screens/MainMenu.h"
#include "screens/MessageBox.h"
#include "screens/MissionScreen.h"
#include "screens/ScreenGlobalMap.h"
#include "screens/TownScreen.h"
#include "shell/StandInScreens.h"

namespace {

TEST(ScreenFactoryTest, BuiltScreensComeByTheirIdsAndStandInsTakeTheRest) {
  MakeInterface3D();
  InstallStandInScreens(nullptr);
  auto make = [](int id) { return std::unique_ptr<CI3DScreen>(g_Interface3D->m_ScreenFactory(*g_Interface3D, id)); };
  EXPECT_NE(dynamic_cast<CI3DScreenMainMenu*>(make(2).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenDebug*>(make(7).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenMission*>(make(1).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenGlobalMap*>(make(4).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenEndGame*>(make(8).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenExchange*>(make(9).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenBase*>(make(3).get()), nullptr);
  const auto box = make(CInterface3D::kDisconnectBoxId);
  auto* disconnect = dynamic_cast<CI3DScreenMessageBox*>(box.get());
  ASSERT_NE(disconnect, nullptr) << "the disconnect notice is a real box, not a stand-in";
  EXPECT_EQ(disconnect->m_ResultBase, CInterface3D::kDisconnectBoxId);
  const auto other = make(6);
  auto* standIn = dynamic_cast<CI3DStandInScreen*>(other.get());
  ASSERT_NE(standIn, nullptr);
  EXPECT_EQ(standIn->m_Id, 6) << "an id without a screen";
  DestroyInterface3D();
}

}  // namespace
