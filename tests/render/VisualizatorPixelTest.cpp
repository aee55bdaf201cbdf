// The renderer on the real OpenGL display.
#include "foundation/GameSettings.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "tests/platform/DrawHarness.h"
#include "world/WorldServer.h"

namespace {

using namespace drawtest;

TEST(VisualizatorPixels, AFrameIsClearedToTheBackgroundColourAScriptSets) {
  CGameSettings settings;
  settings.m_ScreenWidth = settings.m_ScreenHeight = 32;
  settings.m_VideoColorDepthInBits = 32;
  settings.m_VideoZBufferDepthInBits = 24;
  settings.m_FullScreen = 0;
  settings.m_DrawingTarget = -1;
  MakeVisualizator()->Create(&SharedState()->window, &settings);
  ASSERT_TRUE(g_Visualizator->IsCreated());

  // The script's SetBackGroundColor (red, green, blue in 0..255).
  g_WorldServer.m_ScriptWorld.SetBackgroundColour(255.0f, 128.0f, 0.0f);
  EXPECT_EQ(g_Visualizator->GetClearColor(), 0xFFFF8000u);
  g_Visualizator->SetActive(true);
  ASSERT_TRUE(g_Visualizator->BeginFrame());
  EXPECT_TRUE(g_Visualizator->EndFrame());

  CDXDirectDrawSurface* back = g_Visualizator->GetDevice()->GetBackBuffer();
  const Image image{ReadPixels(*back->GetSurface()), 32, 32};
  ASSERT_EQ(image.pixels.size(), 32u * 32u);
  for (uint32_t y = 0; y < 32; y += 7)
    for (uint32_t x = 0; x < 32; x += 7) EXPECT_TRUE(ColorNear(image.At(x, y), 0xFFFF8000u)) << x << "," << y;
  DestroyVisualizator();
}

}  // namespace
