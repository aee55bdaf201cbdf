// The travel screens on the real device: the global map's zones drawn flat in
// their grey codes into the back buffer, read back halved, name the zone
// under a point, and the figures hidden for the pass come back afterwards;
// the objectives screen's entrance markers point at the map's centre.
#include "foundation/GameSettings.h"
#include "interface/I3DFigure.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "screens/ScreenGlobalMap.h"
#include "screens/ScreenObjectives.h"
#include "screens/TutorialScreen.h"
#include "foundation/TextManager.h"
#include "interface/ItemDraw.h"
#include "render/FigureManager.h"
#include "render/Texture.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"
#include "tests/screens/TravelScreensFixture.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/SampleContent.h"
#include "tools/SampleMapArt.h"

namespace {

using namespace drawtest;

// Presents as the shell does: the interface's figures into the back buffer.
class CDrawingHost : public ttest::CTravelHost {
 public:
  void PresentFrame(bool, bool) override {
    ++presents;
    if (!g_Visualizator->BeginFrame()) return;
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    g_Interface3D->Draw();
    g_Visualizator->EndFrame();
  }
};

class GlobalMapPixels : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePixelRenderer(settings, 800, 600, settings.m_NearClipDistance, settings.m_FarClipDistance));
    g_Visualizator->SetClearColor(0xFF000000u);
    host.texts = &texts;
    MakeInterface3D(&host);
    g_Interface3D->Create(g_Visualizator->GetDevice());
    SetScreenSession(&session);
    g_ScenarioTable.Clear();
    g_ScenarioTable.m_Zones.reserve(16);
    SScenarioOstel& ostel = g_ScenarioTable.m_Ostels.emplace_back();
    ostel.name = "isle";
    for (const char* name : {"start", "a", "b"}) {
      ostel.zones.push_back(int32_t(g_ScenarioTable.m_Zones.size()));
      SScenarioZone& zone = g_ScenarioTable.m_Zones.emplace_back();
      zone.name = name;
      zone.ostel = "isle";
      zone.figure = CString("f_") + name;
    }
    session.zone = "start";
  }
  void TearDown() override {
    DestroyInterface3D();
    DestroyVisualizator();
    SetScreenSession(nullptr);
    g_ScenarioTable.Clear();
  }

  CGameSettings settings;  // the renderer keeps reading them
  ttest::CFakeSession session;
  CMemoryTexts texts;
  CDrawingHost host;
};

TEST_F(GlobalMapPixels, TheRegionPictureNamesTheZoneDrawnUnderAPoint) {
  auto* map = new CI3DScreenGlobalMap(g_Interface3D);
  g_Interface3D->PushScreen(map, false, false);
  ASSERT_EQ(map->m_ZoneCount, 3);
  // No zone figures come without the world's figure files: three quads stand
  // in for them, each over its own part of the layout.
  const SI3DRect rects[3] = {{100, 100, 300, 250}, {400, 100, 700, 250}, {100, 350, 300, 500}};
  for (int i = 0; i < 3; ++i) {
    CI3DFigure* figure = map->AddFigure(nullptr);
    ASSERT_NE(figure, nullptr);
    const SI3DRect& r = rects[i];
    figure->BuildQuad(10, 100, float(r.left), float(r.top), float(r.right), float(r.bottom), 0, 0, 0, 0);
    map->m_ZoneFigures[size_t(i)] = figure;
  }
  const int presents = host.presents;
  // Fog the world left on is off for the pass and on again after it.
  CDXDirect3D* device = g_Visualizator->GetDevice();
  device->SetRenderState(plat::kRsFogEnable, 1);
  device->SetRenderState(plat::kRsFogColor, 0xFFFFFFFFu);
  map->m_RegionDirty = 1;
  map->Update();
  EXPECT_EQ(device->GetRenderState(plat::kRsFogEnable), 1u);
  EXPECT_EQ(host.presents, presents + 1) << "one pass, not shown";
  EXPECT_EQ(map->m_RegionDirty, 0);
  for (int i = 0; i < 3; ++i) {
    const SI3DRect& r = rects[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(map->ZoneAt((r.left + r.right) / 2, (r.top + r.bottom) / 2), i);
    EXPECT_EQ(map->ZoneAt(r.left + 4, r.top + 4), i);
    EXPECT_EQ(map->m_ZoneFigures[size_t(i)]->m_Flags & CFigure::kUnlit, 0u) << "lit again after the pass";
  }
  EXPECT_EQ(map->ZoneAt(350, 300), -1) << "between the zones";
  EXPECT_EQ(map->ZoneAt(790, 590), -1);
  EXPECT_EQ(map->m_pCloudLayers[0]->m_Visible, 1) << "hidden only for the pass";
  EXPECT_EQ(map->m_pCampButton->m_Visible, 1);
  EXPECT_EQ(map->m_pCloudLayers[2]->m_Visible, 1) << "the top cloud layer shows from the first picture on";
}

TEST_F(GlobalMapPixels, EntranceMarkersPointTowardTheMapCentre) {
  // A 10 x 10 cell zone with an entrance at each side of the centre.
  SScenarioZone& zone = g_ScenarioTable.m_Zones[1];
  zone.mapsX = zone.mapsY = 10;
  const float centres[4][2] = {{20, 160}, {300, 160}, {160, 300}, {160, 20}};
  for (const auto& c : centres) {
    SZoneExit& exit = zone.exits.emplace_back();
    exit.targetZone = "start";
    const float area[4] = {c[0] - 5, c[1] - 5, c[0] + 5, c[1] + 5};
    std::copy(area, area + 4, exit.deployArea);
  }
  auto* screen = new CI3DScreenObjectives(g_Interface3D);
  screen->Setup("a", nullptr, 0, 0);
  g_Interface3D->PushScreen(screen, false, false);
  ASSERT_EQ(screen->m_Entrances.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    CI3DFigure& marker = *screen->m_Figures[CI3DScreenObjectives::kOwnFigures + i];
    marker.m_UnlitDiffuse = 0xFFFFFFFFu;
    const SEntranceDesc& entry = screen->m_Entrances[i];
    ASSERT_TRUE(g_Visualizator->BeginFrame());
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    marker.Draw(g_Visualizator);
    ASSERT_TRUE(g_Visualizator->EndFrame());
    const Image image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
    // The base lies 20 behind the tip, away from the centre (580, 190).
    const float dx = entry.x < 560 ? -1.0f : entry.x > 600 ? 1.0f : 0.0f;
    const float dy = entry.y < 170 ? -1.0f : entry.y > 210 ? 1.0f : 0.0f;
    const uint32_t behind = image.At(uint32_t(entry.x + 12 * dx), uint32_t(entry.y + 12 * dy));
    const uint32_t ahead = image.At(uint32_t(entry.x - 8 * dx), uint32_t(entry.y - 8 * dy));
    SCOPED_TRACE(i);
    EXPECT_TRUE(ColorNear(behind, 0xFFFFFFFFu, 8)) << Hex(behind);
    EXPECT_TRUE(ColorNear(ahead, 0xFF000000u, 8)) << Hex(ahead);
  }
}

// The sample's own map: its texts, pictures and figures in a client world.
class CSampleMapHost : public CDrawingHost {
 public:
  CTextReader* GetTexts() override { return &sampleTexts; }
  CTextManager sampleTexts;
};

TEST(GlobalMapSamplePixels, TheSamplesMapLoadsEveryPictureAndFigureItNames) {
  CClientWorldFixture client;
  ASSERT_TRUE(client.ok);
  CGameSettings settings;
  ASSERT_TRUE(CreatePixelRenderer(settings, 800, 600, settings.m_NearClipDistance, settings.m_FarClipDistance));
  g_Visualizator->SetClearColor(0xFF000000u);
  g_WorldClient.CreateOverlays(g_Visualizator->GetDevice());
  std::string error;
  const std::vector<std::string> noZones;
  ASSERT_TRUE(WriteSampleContent("sample", &error, &noZones)) << error;
  CSampleMapHost host;
  CTextManager* texts = &host.sampleTexts;
  CTextureManager* textures = g_WorldClient.GetTextureManager();
  ASSERT_TRUE(textures && g_WorldClient.GetFigureManager());
  ASSERT_TRUE(texts->AddArchive("sample\\res\\texts.res"));
  ASSERT_TRUE(g_WorldClient.GetFigureManager()->OpenArchive("sample\\res\\figures.res"));
  ASSERT_TRUE(textures->OpenArchive("sample\\res\\textures.res"));
  g_ScenarioTable.Clear();
  ASSERT_EQ(g_ScenarioTable.Load(*texts), 1);

  // The slopes visited, the town known, the beast hunted there.
  ttest::CFakeSession session;
  session.zone = "gz1g";
  session.vars.Set("z.gz1g", 2);
  session.vars.Set("z.bz1g", 2);
  session.vars.Set("q.gz1g.beast", 1);
  SetScreenSession(&session);
  struct SCleanup {
    ~SCleanup() {
      DestroyInterface3D();
      DestroyVisualizator();
      SetScreenSession(nullptr);
      g_ScenarioTable.Clear();
    }
  } cleanup;
  MakeInterface3D(&host);
  g_Interface3D->Create(g_Visualizator->GetDevice());
  auto* map = new CI3DScreenGlobalMap(g_Interface3D);
  g_Interface3D->PushScreen(map, false, false);

  EXPECT_NE(map->m_pMapTexture, nullptr);
  EXPECT_NE(map->m_pSysTexture, nullptr);
  EXPECT_NE(map->m_pGreyTexture, nullptr);
  EXPECT_NE(map->m_pPartyMarker, nullptr);
  EXPECT_NE(map->m_pMarkerBase, nullptr);
  EXPECT_NE(map->m_pOstelModel, nullptr);
  ASSERT_EQ(map->m_ZoneCount, 1);
  ASSERT_EQ(map->m_QuestCount, 1);
  ASSERT_EQ(map->m_BaseCount, 1);
  for (CI3DFigure* figure : {map->m_ZoneFigures[0], map->m_QuestFigures[0], map->m_BaseFigures[0]})
    EXPECT_NE(figure, nullptr);
  EXPECT_EQ(map->m_PartyPosition[0], -0.8f) << "the zone's place on the island";
  // The zone's figure lies under the party's place: the region picture names it.
  const Vec3 at = map->MapToView(map->m_PartyPosition);
  const int x = int((at.x / at.z / CI3DFigure::kHalfWidth + 1.0f) * 400.0f);
  const int y = int(at.y / at.z / CI3DFigure::kHalfWidth * 400.0f + 300.0f);
  EXPECT_EQ(map->ZoneAt(x, y), 0) << x << "," << y;
  EXPECT_EQ(map->ZoneAt(5, 5), -1) << "beside the island";

  // The map's hint shows both its pictures.
  auto* hint = new CI3DScreenTutorial(g_Interface3D, map->GetTutorialName(), -1, false);
  g_Interface3D->PushScreen(hint, true, false);
  EXPECT_EQ(hint->m_Pictures.size(), 2u) << hint->DescribeForScript();

  // The zones' map pictures load; the panels' and hints' pictures copy.
  for (const char* name : {"zone1map", "zone1mapb", "town1map", "town1mapb"}) {
    CTexture* texture = textures->GetOrCreateTexture(3, name);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(textures->LoadTexture(texture) && texture->IsLoaded()) << name;
    texture->Release();
  }
  CTexture* sheet = textures->CreateTextureOfFormat(256, 256, 32);
  ASSERT_NE(sheet, nullptr);
  std::vector<std::string> pictures = SampleButtonPictures();
  for (const auto* list : {&SampleFacePictures(), &SampleTutorialPictures()})
    pictures.insert(pictures.end(), list->begin(), list->end());
  for (const std::string& name : pictures) {
    const int32_t side = name.compare(0, 4, "face") == 0 ? 128 : 64;
    EXPECT_TRUE(CopyPictureIntoTexture(nullptr, sheet, name.c_str(), side, side, side, side, 0, 0)) << name;
  }
  sheet->Release();
}

}  // namespace
