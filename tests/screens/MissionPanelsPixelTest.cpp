// The mission screen's built shapes on the real device: the minimap's unit
// marker, its map picture's fan and the side panels' flat buttons turn the
// way the device keeps, and stand where the layout puts them.
#include "foundation/GameSettings.h"
#include "interface/I3DFigure.h"
#include "interface/Interface3D.h"
#include "objects/Unit.h"
#include "render/DXDirect3D.h"
#include "world/GameSession.h"
#include "render/Visualizator.h"
#include "screens/MissionPanels.h"
#include "screens/MissionScreen.h"
#include "tests/interface/InterfaceHarness.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"

namespace {

using namespace drawtest;

// One unit seen east of the camera's look-at point in a 64 x 64 zone.
class CMapWorld : public IMissionWorld {
 public:
  bool IsNetworkGame() override { return false; }
  CPlayerClient* GetPlayerClient() override { return nullptr; }
  CUnit* GetClientUnit(int32_t) override { return nullptr; }
  bool IsClientPaused() override { return false; }
  void SetCameraFixedPoint(bool) override {}
  void DrawWorld() override {}
  void StopSounds() override {}
  void ResumeTerrainSounds() override {}
  void SetTickLength(int32_t) override {}
  void ListNamedTexts(const char*, std::vector<CString>& out) override { out.clear(); }
  void GetPlayerItems(std::vector<CItem*>& out) override { out.clear(); }
  CParty* GetParty() override { return nullptr; }
  void GetZoneSize(float& w, float& h) override { w = h = 64; }
  CString GetZoneName() override { return "zone1"; }
  CString GetZoneMapPicture() override { return ""; }
  float GetHourOfDay() override { return 12; }
  int32_t GetFollowedKey() override { return -1; }
  void GetCameraGround(float& x, float& y, float& hx, float& hy) override {
    x = y = 32;
    hx = 0;
    hy = 1;
  }
  void GetMinimapObjects(std::vector<CUnit*>& seen, std::vector<Vec3>& lights, std::vector<Vec3>& exits,
                         std::vector<Vec3>& others) override {
    seen = units;
    lights.clear();
    exits.clear();
    others.clear();
  }
  std::vector<CUnit*> units;
};

class MissionPanelsPixels : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePixelRenderer(settings, 800, 600, settings.m_NearClipDistance, settings.m_FarClipDistance));
    g_Visualizator->SetClearColor(0xFF000000u);
    MakeInterface3D(&host);
    g_Interface3D->Create(g_Visualizator->GetDevice());
    SetMissionWorld(&world);
    g_InterfaceBlock.Clear();
    mission = new CI3DScreenMission(g_Interface3D);
    g_Interface3D->PushScreen(mission, false, false);
  }
  void TearDown() override {
    DestroyInterface3D();
    DestroyVisualizator();
    SetMissionWorld(nullptr);
  }
  // The figure alone on a black frame, white all over.
  Image Draw(CI3DFigure& figure) {
    figure.m_pTexture = nullptr;
    figure.m_Flags |= CFigure::kUnlit;
    figure.m_UnlitDiffuse = 0xFFFFFFFFu;
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    figure.Draw(g_Visualizator);
    EXPECT_TRUE(g_Visualizator->EndFrame());
    return Image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
  }

  CGameSettings settings;
  itest::CFakeHost host;
  CMapWorld world;
  CI3DScreenMission* mission = nullptr;
};

TEST_F(MissionPanelsPixels, TheMapPictureAndAUnitsMarkerAreDrawnWhereTheLayoutPutsThem) {
  CUnit beast;
  beast.m_Position = {40, 32, 0};  // 8 east of the centre: a quarter of the window's radius
  world.units = {&beast};
  CI3DObjectMap& map = *mission->GetMap();
  map.m_SlideDirection = -1;
  map.m_SlideProgress = 0;
  map.m_SlideOffset = 0;
  map.Update();
  ASSERT_EQ(map.m_Markers.size(), 1u);
  CI3DFigure& markers = *map.m_Figures[CI3DObjectMap::kMarkers];
  const Image marked = Draw(markers);
  // The triangle points east from (720, 80): lit inside, dark beside it.
  EXPECT_TRUE(ColorNear(marked.At(721, 80), 0xFFFFFFFFu, 8)) << Hex(marked.At(721, 80));
  EXPECT_TRUE(ColorNear(marked.At(730, 80), 0xFF000000u, 8)) << Hex(marked.At(730, 80));
  EXPECT_TRUE(ColorNear(marked.At(700, 80), 0xFF000000u, 8)) << "nothing at the centre";

  CI3DFigure& picture = *map.m_Figures[CI3DObjectMap::kMapPicture];
  const Image fan = Draw(picture);
  // The whole zone fits the window at zoom 1: its disc is lit, the corners beyond 0.8 of the window not.
  EXPECT_TRUE(ColorNear(fan.At(700, 80), 0xFFFFFFFFu, 8)) << Hex(fan.At(700, 80));
  EXPECT_TRUE(ColorNear(fan.At(760, 80), 0xFFFFFFFFu, 8)) << Hex(fan.At(760, 80));
  EXPECT_TRUE(ColorNear(fan.At(775, 150), 0xFF000000u, 8)) << Hex(fan.At(775, 150));
}

TEST_F(MissionPanelsPixels, AnArrowWithoutItsModelStillShows) {
  CI3DObjectMap& map = *mission->GetMap();
  CI3DFigure& heading = *map.m_Figures[CI3DObjectMap::kHeading];
  heading.PlaceOrientation({1, 0, 0, 0});
  const Image image = Draw(heading);
  EXPECT_TRUE(ColorNear(image.At(700, 80), 0xFFFFFFFFu, 8)) << Hex(image.At(700, 80));
}

}  // namespace
