// The hero selection drawn on the real device in each of its modes, the
// hero's model included, which stays out of the world's own draw; the
// rename label's text.
#include <algorithm>

#include "foundation/GameSettings.h"
#include "interface/I3DEditBox.h"
#include "interface/I3DSurface.h"
#include "interface/Interface3D.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "screens/HeroSelection.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"
#include "tests/screens/SessionScreenFixture.h"

namespace {

using namespace drawtest;

// Draws the hero selection through a real renderer at 800 by 600, on top of the session fixture.
// One test walks the screen from appearance to equipment to the finished list and draws a frame at
// each stop, with the hero's model present. The other reads the rename label's own pixels to find
// where its text begins. The renderer is made before the session fixture and destroyed after it,
// so what the fixture builds and frees finds the device in place.
class HeroSelectionPixels : public SessionScreenTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePixelRenderer(settings, 800, 600, settings.m_NearClipDistance, settings.m_FarClipDistance));
    g_Visualizator->SetClearColor(0xFF000000u);
    SessionScreenTest::SetUp();
  }
  void TearDown() override {
    SessionScreenTest::TearDown();
    DestroyVisualizator();
  }
  // Reads the back buffer after the frame has ended, when the drawing is complete. The checks are
  // EXPECT because the ASSERT macros cannot be used in a function that returns a value.
  static Image Frame(CI3DScreen& screen) {
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    screen.Draw();
    EXPECT_TRUE(g_Visualizator->EndFrame());
    return Image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
  }

  CGameSettings settings;  // the renderer keeps reading them
};

TEST_F(HeroSelectionPixels, EveryModeDrawsWithTheHerosModel) {
  auto* screen = new CI3DScreenChoosePers(g_Interface3D);
  g_Interface3D->PushScreen(screen, false, false);
  screen->NewHero();
  ASSERT_NE(screen->m_pModel, nullptr);
  Frame(*screen);
  screen->m_pNameBox->SetText("Aldo");
  ASSERT_TRUE(screen->AcceptAppearance());
  Frame(*screen);
  screen->FinishHero();
  ASSERT_EQ(screen->m_SelectedHero, 0);
  ASSERT_NE(screen->m_pModel, nullptr);
  Frame(*screen);
  EXPECT_EQ(screen->m_pModel->m_Flags & kObjNoDraw, kObjNoDraw) << "left out of the world's own draw";
}

TEST_F(HeroSelectionPixels, TheRenameLabelShowsTheBaseRightAlignedBesideTheBox) {
  g_Interface3D->Create(g_Visualizator->GetDevice());  // surfaces with pixels
  auto* screen = new CI3DScreenChoosePers(g_Interface3D);
  g_Interface3D->PushScreen(screen, false, false);
  screen->NewHero();
  screen->m_pNameBox->SetText("Aldo");
  ASSERT_TRUE(screen->AcceptAppearance());
  screen->FinishHero();
  screen->StartRename();
  CI3DSurface& label = *screen->m_pRenameLabel;
  ASSERT_TRUE(label.IsVisible());
  const uint32_t background = label.GetPixel(0, 0);
  // Starts one past the last column, so a label with no text keeps the full width and fails the
  // check below.
  int leftmostInk = label.GetWidth();
  for (int y = 0; y < label.GetHeight(); ++y)
    for (int x = 0; x < label.GetWidth(); ++x)
      if (label.GetPixel(x, y) != background) leftmostInk = std::min(leftmostInk, x);
  ASSERT_LT(leftmostInk, label.GetWidth()) << "\"Aldo | \" is written on the label";
  // Left-aligned text would begin near column 0, well inside the first third.
  EXPECT_GT(leftmostInk, label.GetWidth() / 3) << "right-aligned, against the rename box";
}

}  // namespace
