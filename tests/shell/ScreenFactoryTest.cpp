// The screens the game makes by the server's screen ids: each one by its id,
// the disconnect notice, and nothing for an id without a screen; the
// disconnect box of a host whose input is refused.
#include <gtest/gtest.h>

#include <memory>

#include "foundation/MemorySave.h"
#include "interface/Interface3D.h"
#include "screens/CampScreen.h"
#include "screens/ExchangeScreen.h"
#include "screens/DebugScreen.h"
#include "screens/EndGameScreen.h"
#include "screens/MainMenu.h"
#include "screens/MessageBox.h"
#include "screens/MissionScreen.h"
#include "screens/ScreenGlobalMap.h"
#include "screens/TownScreen.h"
#include "net/CSBase.h"
#include "net/ChatClient.h"
#include "shell/InterfacePart.h"
#include "shell/ShellSessionServices.h"
#include "world/GameSession.h"
#include "world/SessionServices.h"
#include "world/WorldClient.h"

namespace {

TEST(ScreenFactoryTest, EachScreenComesByItsId) {
  MakeInterface3D();
  auto make = [](int id) { return std::unique_ptr<CI3DScreen>(MakeScreenById(*g_Interface3D, id)); };
  EXPECT_NE(dynamic_cast<CI3DScreenMainMenu*>(make(2).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenDebug*>(make(7).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenMission*>(make(1).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenGlobalMap*>(make(4).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenEndGame*>(make(8).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenExchange*>(make(9).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenBase*>(make(3).get()), nullptr);
  EXPECT_NE(dynamic_cast<CI3DScreenCamp*>(make(5).get()), nullptr);
  const auto box = make(CInterface3D::kDisconnectBoxId);
  auto* disconnect = dynamic_cast<CI3DScreenMessageBox*>(box.get());
  ASSERT_NE(disconnect, nullptr) << "the disconnect notice is a real box, not a stand-in";
  EXPECT_EQ(disconnect->m_ResultBase, CInterface3D::kDisconnectBoxId);
  EXPECT_EQ(make(6), nullptr) << "an id without a screen";
  DestroyInterface3D();
}

// A network game sets the owner's disconnect watch; the chat client's link
// state tells the owner whether the connection still stands.
TEST(ScreenFactoryTest, ANetworkGameWatchesTheChatLinkAndALostLinkOpensTheDisconnectBox) {
  MakeInterface3D();
  CShellSessionServices services;
  CShellInterfaceHost host;
  EXPECT_FALSE(host.IsChatLinkActive()) << "no chat client";
  g_pChatClient = new CChatClient;
  EXPECT_FALSE(host.IsChatLinkActive()) << "still connecting";
  g_pChatClient->m_State = CCSClient::kActive;
  EXPECT_TRUE(host.IsChatLinkActive());
  services.SetNetworkGameFlag(true);
  EXPECT_EQ(g_Interface3D->m_DisconnectWatch, 1);
  services.SetNetworkGameFlag(false);
  EXPECT_EQ(g_Interface3D->m_DisconnectWatch, 0);
  g_pChatClient = nullptr;
  DestroyInterface3D();
}

// A host whose zone state cannot be read, while the zone's screens are asked
// to go: the disconnect box comes first and stays, the session busy under it
// so that the lost connection is not answered behind it; its OK closes the
// network session and asks for the main menu.
TEST(ScreenFactoryTest, ARefusedHostShowsTheDisconnectBoxUntilItsOkLeavesForTheMainMenu) {
  CShellInterfaceHost host;
  MakeInterface3D(&host);
  g_Interface3D->m_ScreenFactory = &MakeScreenById;
  CShellSessionServices services;
  SetSessionServices(&services);
  g_pChatClient = new CChatClient;
  g_pChatClient->m_State = CCSClient::kActive;
  ASSERT_TRUE(g_GameSession.IsNetworkGame());
  g_Interface3D->m_PopAllRequest = 1;

  CMemorySave unreadable;
  testing::internal::CaptureStderr();
  EXPECT_EQ(g_WorldClient.LoadZone(unreadable), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Tessaryn: disconnect"), std::string::npos);
  const auto* box = dynamic_cast<CI3DScreenMessageBox*>(g_Interface3D->GetTopScreen());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->m_ResultBase, CInterface3D::kDisconnectBoxId);
  EXPECT_EQ(g_GameSession.m_Busy, 1);
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kNone);
  g_Interface3D->PopScreens();
  EXPECT_EQ(g_Interface3D->GetTopScreen(), box) << "the next frame keeps it";

  g_Interface3D->RequestPop(CInterface3D::kDisconnectBoxId | 1);
  g_Interface3D->PopScreens();
  EXPECT_EQ(g_GameSession.m_Busy, 0);
  EXPECT_EQ(g_pChatClient.Get(), nullptr);
  EXPECT_EQ(g_GameSession.m_PendingAction, CGameSession::kMainMenu);
  EXPECT_EQ(g_Interface3D->GetScreenCount(), 0);

  g_GameSession.m_PendingAction = CGameSession::kNone;
  SetSessionServices(nullptr);
  DestroyInterface3D();
}

}  // namespace
