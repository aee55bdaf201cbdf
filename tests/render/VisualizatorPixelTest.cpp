// The renderer on the real OpenGL display.
#include "foundation/GameSettings.h"
#include "render/Camera.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/Visualizator.h"
#include "tests/platform/DrawHarness.h"
#include "world/WorldServer.h"

namespace {

using namespace drawtest;

// The game's renderer on a 32 x 32 window of the shared display.
void CreateRenderer() {
  CGameSettings settings;
  settings.m_ScreenWidth = settings.m_ScreenHeight = 32;
  settings.m_VideoColorDepthInBits = 32;
  settings.m_VideoZBufferDepthInBits = 24;
  settings.m_FullScreen = 0;
  settings.m_DrawingTarget = -1;
  MakeVisualizator()->Create(&SharedState()->window, &settings);
}

TEST(VisualizatorPixels, AFrameIsClearedToTheBackgroundColourAScriptSets) {
  CreateRenderer();
  ASSERT_TRUE(g_Visualizator->IsCreated());

  // The script's SetBackGroundColor (red, green, blue in 0..255).
  g_WorldServer.m_ScriptWorld.SetBackgroundColour(255.0f, 128.0f, 0.0f);
  // The three floats become one byte each under a full alpha byte: 255 gives FF, 128 gives 80 and
  // 0 gives 00, so the clear colour reads 0xFFFF8000.
  EXPECT_EQ(g_Visualizator->GetClearColor(), 0xFFFF8000u);
  // An inactive renderer refuses BeginFrame, so it has to be activated before a frame can be
  // cleared.
  g_Visualizator->SetActive(true);
  ASSERT_TRUE(g_Visualizator->BeginFrame());
  EXPECT_TRUE(g_Visualizator->EndFrame());

  CDXDirectDrawSurface* back = g_Visualizator->GetDevice()->GetBackBuffer();
  const Image image{ReadPixels(*back->GetSurface()), 32, 32};
  ASSERT_EQ(image.pixels.size(), 32u * 32u);
  // Steps of 7 sample the columns and rows 0, 7, 14, 21 and 28, which is 25 pixels spread over the
  // whole target.
  for (uint32_t y = 0; y < 32; y += 7)
    for (uint32_t x = 0; x < 32; x += 7) EXPECT_TRUE(ColorNear(image.At(x, y), 0xFFFF8000u)) << x << "," << y;
  DestroyVisualizator();
}

TEST(VisualizatorPixels, TheCamerasLookAtPointIsDrawnAtTheViewportCentre) {
  CreateRenderer();
  ASSERT_TRUE(g_Visualizator->IsCreated());

  // An orbit 30 units out, looking down at 45 degrees from a turned yaw.
  g_Camera.m_LookAt = {10, 12, 2};
  g_Camera.m_Zoom = 30;
  g_Camera.m_Pitch = 0.7853982f;
  g_Camera.m_Yaw = QuaternionFromAxisAngle({0, 0, 1}, 0.6f);
  g_Camera.UpdateView();

  g_Visualizator->SetActive(true);
  ASSERT_TRUE(g_Visualizator->BeginFrame());
  g_Camera.SetViewMatrices();
  CDXGeometryProcessor& processor = *g_Visualizator->GetGeometryProcessor();
  // Stack 1 ends in window pixels once divided by w, so the look-at point must land on half of 32,
  // which is 16, on both axes.
  const SVec4 centre = CDXGeometryProcessor::TransformPoint(processor.GetTop(1), g_Camera.m_LookAt);
  EXPECT_NEAR(centre.x / centre.w, 16.0f, 1e-3f);
  EXPECT_NEAR(centre.y / centre.w, 16.0f, 1e-3f);

  // A ground square of six units around the look-at point, both windings.
  const Vec3 c = g_Camera.m_LookAt;
  // The corners are stored by component: four x, four y, four z and four w. Corner 0 is (x - 3, y
  // - 3) and corner 2 is (x + 3, y + 3).
  const float blocks[16] = {c.x - 3, c.x + 3, c.x + 3, c.x - 3, c.y - 3, c.y - 3, c.y + 3, c.y + 3,
                            c.z,     c.z,     c.z,     c.z,     1,       1,       1,       1};
  const float uv[8] = {};
  // The last two triangles repeat the first two in reverse order, so one pair faces the camera
  // whichever winding is culled.
  const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 2, 1, 0, 3, 2, 0};
  constexpr uint32_t kColour = 0xFF20C040u;
  CDXDirect3D& device = *g_Visualizator->GetDevice();
  device.SetTexture(0, nullptr);
  EXPECT_EQ(device.TransformAndDraw(blocks, uv, 1, indices, 12, kColour, 0xFF000000u, nullptr, 1.0f), 0);
  EXPECT_TRUE(g_Visualizator->EndFrame());

  const Image image{ReadPixels(*device.GetBackBuffer()->GetSurface()), 32, 32};
  for (uint32_t y = 15; y <= 17; ++y)
    for (uint32_t x = 15; x <= 17; ++x) EXPECT_TRUE(ColorNear(image.At(x, y), kColour)) << x << "," << y;
  // A quad that filled the target would pass the centre check too. These pixels require it to end
  // within 8 pixels of the centre on every side, since 16 - 8 = 8 and 16 + 8 = 24.
  for (uint32_t at : {0u, 8u, 24u, 31u}) {
    EXPECT_FALSE(ColorNear(image.At(at, 16), kColour)) << at << ",16";
    EXPECT_FALSE(ColorNear(image.At(16, at), kColour)) << "16," << at;
  }
  DestroyVisualizator();
}

}  // namespace
