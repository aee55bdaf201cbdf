// Interface figures drawn by the game's renderer on the real display: a quad
// built over a layout rectangle covers exactly those pixels at 800 x 600.
#include "foundation/GameSettings.h"
#include "interface/I3DFigure.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"

namespace {

using namespace drawtest;

// Draws one figure per case through the global renderer and reads the back buffer to see which
// pixels a quad covers and in what colour. The renderer is created at 800 x 600, the size of the
// layout, so a layout unit is one pixel. The background is opaque black, which neither the tint
// nor white can be mistaken for.
constexpr uint32_t kBackground = 0xFF000000u;

class FigurePixels : public testing::Test {
 protected:
  // The renderer keeps reading its settings.
  CGameSettings m_Settings;
  void SetUp() override {
    ASSERT_TRUE(CreatePixelRenderer(m_Settings, 800, 600, m_Settings.m_NearClipDistance, m_Settings.m_FarClipDistance));
    g_Visualizator->SetClearColor(kBackground);
  }
  void TearDown() override { DestroyVisualizator(); }

  // One frame drawing the figure in the interface's view (field of view 2 pi / 7).
  Image DrawFrame(CI3DFigure& figure) {
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    // The angle has to match the one the layout is scaled for; another would shrink or stretch the
    // quad and move its edges.
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    EXPECT_EQ(figure.Draw(g_Visualizator), 1);
    EXPECT_TRUE(g_Visualizator->EndFrame());
    return Image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
  }
};

TEST_F(FigurePixels, AQuadOverTheWholeLayoutFillsTheViewportInItsTint) {
  CI3DFigure figure;
  figure.BuildQuad(10.0f, 1.0f, 0, 0, 800, 600, 0, 0, 255, 255);
  figure.m_Colour[0] = 1.0f, figure.m_Colour[1] = 0.5f, figure.m_Colour[2] = 0.25f;
  const Image image = DrawFrame(figure);
  // The colour factors 1, 0.5 and 0.25 as bytes: FF, 80 and 40.
  const uint32_t tint = 0xFFFF8040u;
  // The two outermost rows and columns on each side show a quad that is shifted or a pixel short.
  for (uint32_t y : {0u, 1u, 300u, 598u, 599u})
    for (uint32_t x : {0u, 1u, 400u, 798u, 799u})
      EXPECT_TRUE(ColorNear(image.At(x, y), tint, 2)) << x << "," << y << " " << Hex(image.At(x, y));
}

TEST_F(FigurePixels, AQuadCoversExactlyItsLayoutRectangle) {
  CI3DFigure figure;
  figure.BuildQuad(6.0f, 0.5f, 200, 150, 600, 450, 0, 0, 255, 255);
  const Image image = DrawFrame(figure);
  const uint32_t white = 0xFFFFFFFFu;
  // The left and top edges belong to the quad, the right and bottom do not: 599 and 449 are the
  // last pixels covered.
  EXPECT_TRUE(ColorNear(image.At(200, 150), white, 2)) << Hex(image.At(200, 150));
  EXPECT_TRUE(ColorNear(image.At(599, 449), white, 2)) << Hex(image.At(599, 449));
  EXPECT_TRUE(ColorNear(image.At(199, 300), kBackground, 2)) << Hex(image.At(199, 300));
  EXPECT_TRUE(ColorNear(image.At(600, 300), kBackground, 2)) << Hex(image.At(600, 300));
  EXPECT_TRUE(ColorNear(image.At(400, 149), kBackground, 2)) << Hex(image.At(400, 149));
  EXPECT_TRUE(ColorNear(image.At(400, 450), kBackground, 2)) << Hex(image.At(400, 450));
}

}  // namespace
