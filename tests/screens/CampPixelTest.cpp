// The camp on the real device: the hero's model turns in the weapons mode
// only, drawn into the armour doll's cells; a heroine's model of the
// sample's own figure stands in her skin.
#include "foundation/GameSettings.h"
#include "interface/I3DFigure.h"
#include "objects/Unit.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"
#include "tests/screens/CampFixture.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/ResWriter.h"
#include "tools/SampleDrawing.h"
#include "tools/SampleRuleDatabases.h"
#include "world/GameSession.h"

namespace ctest {
namespace {

using namespace drawtest;

constexpr uint32_t kMagenta = 0xFFFF00FFu;

// A hero model that fills the screen in magenta wherever it may draw (the
// camp's own pictures, without archives, are white), and notes where it
// was put.
class CWhiteHero : public CUnit {
 public:
  int Draw(void*) override {
    ++draws;
    drawnAt = m_Position;
    CI3DFigure quad;
    quad.BuildQuad(5.0f, 100, 0, 0, 800, 600, 0, 0, 0, 0);
    quad.m_Flags |= CFigure::kUnlit;
    quad.m_UnlitDiffuse = kMagenta;
    quad.Draw(g_Visualizator);
    return 1;
  }
  int draws = 0;
  Vec3 drawnAt{0, 0, 0};
};

class CampPixels : public CampTest {
 protected:
  CGameSettings m_Settings;
  CWhiteHero hero;
  void SetUp() override {
    ASSERT_TRUE(CreatePixelRenderer(m_Settings, 800, 600, m_Settings.m_NearClipDistance, m_Settings.m_FarClipDistance));
    g_Visualizator->SetClearColor(0xFF102030u);
    CampTest::SetUp();
    session.clientUnit = &hero;
  }
  void TearDown() override {
    CampTest::TearDown();
    DestroyVisualizator();
  }
  Image Frame() {
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    camp->Draw();
    EXPECT_TRUE(g_Visualizator->EndFrame());
    return Image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
  }
};

TEST_F(CampPixels, TheHeroStandsInTheDollInTheWeaponsModeOnly) {
  Open();
  ASSERT_EQ(camp->GetPersonageFigure(camp->m_CurrentHero), &hero);
  camp->SetMode(CI3DScreenCamp::kModeWeapons);
  Image image = Frame();
  EXPECT_EQ(hero.draws, 1);
  EXPECT_NEAR(hero.drawnAt.x, 0.0f, 1e-4f) << "centred at x 400";
  EXPECT_TRUE(ColorNear(image.At(400, 300), kMagenta, 8)) << "inside the doll";
  EXPECT_TRUE(ColorNear(image.At(280, 220), kMagenta, 8)) << "a side cell";
  struct SPoint {
    uint32_t x, y;
  } const outside[] = {{100, 300}, {250, 300}, {560, 300}, {700, 300}, {400, 550}, {280, 300}};
  for (const SPoint& p : outside) EXPECT_FALSE(ColorNear(image.At(p.x, p.y), kMagenta, 8)) << p.x << "," << p.y;

  camp->SetMode(CI3DScreenCamp::kModeSkills);
  Frame();
  EXPECT_EQ(hero.draws, 1) << "no model over the perks sheet";
}

// A camp whose hero is a heroine, her model made by the client world of the
// sample's figures and skin pieces, as the hero selection's "Equip hero"
// shows her.
class CampHeroinePixels : public CampTest {
 protected:
  static constexpr int32_t kModel = 900;
  void SetUp() override {
    ASSERT_TRUE(client.ok);
    ASSERT_TRUE(CreatePixelRenderer(m_Settings, 800, 600, m_Settings.m_NearClipDistance, m_Settings.m_FarClipDistance));
    g_WorldClient.CreateOverlays(g_Visualizator->GetDevice());
    CResWriter pieces;
    AddSampleUnitPieces(pieces);
    ASSERT_TRUE(pieces.WriteFile("res/pieces.res"));
    ASSERT_TRUE(g_WorldClient.GetTextureManager()->OpenArchive("res\\pieces.res"));
    CampTest::SetUp();
    units.reset();  // the network game's units, the heroine among them
    units = std::make_unique<CUnitDatabaseScope>(SampleNetworkUnits());
    session.party.m_Personages.clear();
    AddHero("Human Heroine");
    g_GameSession.CreateHeroFigures(HeroFiguresOf(session.party, kModel), true);
    heroine = dynamic_cast<CUnit*>(g_WorldClient.GetObject(kModel));
    ASSERT_NE(heroine, nullptr);
    session.clientUnit = heroine;
  }
  void TearDown() override {
    CampTest::TearDown();
    g_GameSession.RemoveClientObjects({kModel});
    DestroyVisualizator();
  }

  CClientWorldFixture client;
  CGameSettings m_Settings;
  CUnit* heroine = nullptr;
};

TEST_F(CampHeroinePixels, AHeroineStandsInTheCampInHerSkinNotAsAWhiteSilhouette) {
  Open();
  ASSERT_EQ(camp->GetPersonageFigure(camp->m_CurrentHero), heroine);
  EXPECT_EQ(heroine->GetPrototype(), g_unitDatabase.FindPrototype("Human Heroine")) << "her model is of her prototype";
  ASSERT_TRUE(g_Visualizator->BeginFrame());
  g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
  camp->DrawPersonage(g_Visualizator, heroine, 0, 400.0f, true);
  ASSERT_TRUE(g_Visualizator->EndFrame());
  const Image image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
  // Her pixels in the doll (all that differs from the frame's corner): of a
  // skin's warm colour and shaded, not one flat colour.
  const uint32_t background = image.At(5, 5);
  uint32_t count = 0, white = 0, lowest = 255, highest = 0;
  double red = 0, blue = 0;
  for (uint32_t y = 100; y < 500; ++y)
    for (uint32_t x = 290; x < 510; ++x) {
      const uint32_t c = image.At(x, y);
      if (ColorNear(c, background, 4)) continue;
      const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
      ++count;
      white += r > 240 && g > 240 && b > 240;
      red += r;
      blue += b;
      const uint32_t luma = (r * 3 + g * 6 + b) / 10;
      lowest = std::min(lowest, luma);
      highest = std::max(highest, luma);
    }
  ASSERT_GT(count, 2000u) << "she is drawn";
  EXPECT_LT(white, count / 20) << "not a white silhouette";
  EXPECT_GT(red / count, blue / count + 30) << "a skin's colour";
  EXPECT_GT(highest, lowest + 20) << "shaded: more than one flat colour";
}

// Our device cannot anti-alias without sorting, so the camp leaves the state
// as it found it; leaving the camp switches anti-aliasing off whatever it was.
TEST_F(CampHeroinePixels, TheCampSwitchesAntiAliasingOffWhenItCloses) {
  g_Interface3D->Create(g_Visualizator->GetDevice());
  CDXDirect3D* device = g_Visualizator->GetDevice();
  ASSERT_TRUE(device->SetRenderState(plat::kRsAntialias, plat::kAntialiasSortDependent));
  Open();
  EXPECT_EQ(device->GetRenderState(plat::kRsAntialias), plat::kAntialiasSortDependent);
  camp->Close();
  EXPECT_EQ(device->GetRenderState(plat::kRsAntialias), plat::kAntialiasNone);
}

}  // namespace
}  // namespace ctest
