// The camp on the real device: the hero's model turns in the weapons mode
// only, drawn into the armour doll's cells.
#include "foundation/GameSettings.h"
#include "interface/I3DFigure.h"
#include "objects/Unit.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"
#include "tests/screens/CampFixture.h"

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

}  // namespace
}  // namespace ctest
