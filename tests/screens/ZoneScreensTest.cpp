// The main menu and the debug screen over a real menu zone: what they change
// in the client world while they are up, and that they put it back.
#include <gtest/gtest.h>

#include "environment/Terrain.h"
#include "foundation/FatalError.h"
#include "foundation/LogChannels.h"
#include "platform/Files.h"
#include "interface/Interface3D.h"
#include "render/Camera.h"
#include "screens/DebugScreen.h"
#include "screens/MainMenu.h"
#include "tests/screens/MenuTestHost.h"
#include "tests/world/GameSessionFixture.h"
#include "tools/CameraPathWriter.h"

namespace {

class ZoneScreensTest : public GameSessionTest {
 protected:
  void SetUp() override {
    GameSessionTest::SetUp();
    // The menu's camera path.
    ASSERT_TRUE(plat::MakeFolder("camera"));
    const std::vector<uint8_t> path = WriteCameraPath({{0, 10, 10, 20, 1, 0, 0, 0}});
    ASSERT_TRUE(plat::WriteWholeFile("camera\\MainMenu.cam", path.data(), path.size()));
    Run(CGameSession::kMainMenu);
    MakeInterface3D(&host);
    g_Interface3D->SetScreenSize(800, 600);
  }
  void TearDown() override {
    DestroyInterface3D();
    GameSessionTest::TearDown();
  }
  mtest::CMenuHost host;
};

TEST_F(ZoneScreensTest, TheMainMenuFadesTheZonesEdgesWhileItIsUpAndAZoneWithoutItsModelStaysSilent) {
  CTerrain* terrain = g_WorldClient.GetTerrain();
  ASSERT_NE(terrain, nullptr);
  terrain->m_FadeMargin = 32;
  auto* menu = new CI3DScreenMainMenu(g_Interface3D);
  g_Interface3D->SetScreen(menu);
  EXPECT_EQ(terrain->m_FadeMargin, CI3DScreenMainMenu::kEdgeFade);
  EXPECT_NE(terrain->m_Flags & CTerrain::kAmbientSounds, 0u) << "the zone's sounds resumed";
  g_Interface3D->OnMouseMove(0, 10, 10);
  g_Interface3D->OnMouseMove(0, 700, 500);
  EXPECT_EQ(host.Count(mtest::kStone), 0) << "no menu model in this zone";
  g_Interface3D->PopAllScreens();
  EXPECT_EQ(terrain->m_FadeMargin, 32.0f);
  EXPECT_EQ(terrain->m_Flags & CTerrain::kAmbientSounds, 0u);
}

// Without its camera path, missing or empty, the menu comes up all the same
// with the camera where it was; the console names the file and its fault.
TEST_F(ZoneScreensTest, TheMainMenuWithoutItsCameraPathComesUpNamingTheFile) {
  const struct {
    const char* name;
    const char* fault;
  } cases[] = {{nullptr, "MainMenu.cam: "}, {"", "MainMenu.cam: 0 bytes hold no whole key"}};
  for (const auto& c : cases) {
    if (c.name)
      ASSERT_TRUE(plat::WriteWholeFile("camera\\MainMenu.cam", c.name, 0));
    else
      ASSERT_TRUE(plat::DeleteFile("camera\\MainMenu.cam"));
    camera.m_Flags &= ~CCamera::kOnPath;
    CString logged;
    const ConsolePrintSink previous = SetConsolePrintSink([&](const CString& text) { logged += text; });
    const std::string fatal = FatalTextOf([] { g_Interface3D->SetScreen(new CI3DScreenMainMenu(g_Interface3D)); });
    SetConsolePrintSink(previous);
    EXPECT_EQ(fatal, "");
    EXPECT_EQ(logged.rfind("The main menu's camera path: ", 0), 0u) << logged;
    EXPECT_NE(logged.find(c.fault), CString::npos) << logged;
    EXPECT_EQ(camera.m_Flags & CCamera::kOnPath, 0u) << "no path to play";
    g_Interface3D->PopAllScreens();
  }
}

TEST_F(ZoneScreensTest, TheDebugScreenFreesTheCameraAndHoldsItAgainWhenItCloses) {
  camera.m_Flags |= CCamera::kFixed;
  auto* debug = new CI3DScreenDebug(g_Interface3D);
  g_Interface3D->SetScreen(debug);
  EXPECT_EQ(debug->m_Handlers.size(), 3u);
  EXPECT_TRUE(debug->m_Hotspots.empty());
  EXPECT_EQ(camera.m_Flags & CCamera::kFixed, 0u);
  EXPECT_FLOAT_EQ(camera.m_LookAt.x, 30);
  EXPECT_FLOAT_EQ(camera.m_LookAt.y, 30);
  // Whatever the handlers did meanwhile, the camera is held again.
  camera.m_Flags &= ~CCamera::kFixed;
  g_Interface3D->PopAllScreens();
  EXPECT_NE(camera.m_Flags & CCamera::kFixed, 0u);
}

}  // namespace
