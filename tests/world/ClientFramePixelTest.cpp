// The client world's frame drawn headless through the real OpenGL device
// and read back: a writer-made zone's exit shimmers, the sky of the figure
// file is drawn in the hour's sky colour, and a Lightwall's bolt lights its
// segment while it lives, and a point light lights the ground around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "environment/Particle.h"
#include "render/Camera.h"
#include "render/DXDirect3D.h"
#include "render/Visualizator.h"
#include "rules/Effect.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"
#include "tests/world/ClientWorldFixture.h"
#include "render/FigureManager.h"
#include "tools/FigureFiles.h"
#include "tools/MmpWriter.h"
#include "tools/ResWriter.h"
#include "tools/TerrainWriter.h"

namespace {

using namespace drawtest;

constexpr uint32_t kSide = 64;

// A client world in its work folder drawing on a 64 × 64 renderer of the
// real display, its camera a few units above the ground.
class ClientFramePixels : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture.ok);
    ASSERT_TRUE(CreatePixelRenderer(settings, kSide, kSide, 0.5f, 200));
    g_WorldClient.CreateOverlays(g_Visualizator->GetDevice());
    savedPosition = g_Camera.m_Position;
    savedOrientation = g_Camera.m_Orientation;
  }
  void TearDown() override {
    g_Camera.PlacePosition(savedPosition);
    g_Camera.PlaceOrientation(savedOrientation);
  }

  static bool WriteSolidTexture(const char* path, uint32_t colour) {
    plat::MakeFolder("textures");
    const std::vector<uint8_t> mmp = WriteMmp(8, 8, std::vector<uint32_t>(64, colour), kTexFormat8888, 0);
    return plat::WriteWholeFile(path, mmp.data(), mmp.size());
  }

  Image Frame() {
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    EXPECT_EQ(g_WorldClient.Draw(), 1);
    EXPECT_TRUE(g_Visualizator->EndFrame());
    return Image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), kSide, kSide};
  }

  CClientWorldFixture fixture{false};  // the tests write their own figures
  CGameSettings settings;
  Vec3 savedPosition;
  CQuaternion savedOrientation;
};

TEST_F(ClientFramePixels, AZonesExitShimmersInTheFrame) {
  ASSERT_TRUE(CServerWorkFolder::WriteFlatZone("maps\\zone.mpr"));
  SZoneExit exit;
  exit.targetZone = "zone2";
  const float area[4] = {6, 6, 14, 14};
  std::copy(area, area + 4, exit.removeArea);
  CMemorySave packet = ZoneStatePacket("zone.mpr", "zone.mob", {exit});
  ASSERT_EQ(g_WorldClient.LoadZone(packet), 1);
  ASSERT_EQ(g_WorldClient.GetExitMarkers().size(), 1u);
  CParticle* marker = g_WorldClient.GetExitMarkers()[0];
  ASSERT_NE(marker, nullptr);
  ASSERT_GT(marker->Count(), 0);
  // The shimmer's atlas; the ground's pages are not part of this frame.
  ASSERT_TRUE(WriteSolidTexture("textures\\ZoneExit.mmp", 0xFFFFFFFFu));
  g_WorldClient.m_Flags &= ~CWorldClient::kPassTerrain;
  g_Camera.PlaceAt({10, 9.5f, 4}, {10, 10, 0});

  const Image shown = Frame();
  marker->m_Flags |= kParticleHidden;
  const Image hidden = Frame();
  int shimmering = 0;
  for (size_t i = 0; i < shown.pixels.size(); ++i) shimmering += !ColorNear(shown.pixels[i], hidden.pixels[i], 8);
  EXPECT_GT(shimmering, 20) << "the exit's particles over the frame";
  // Without them the frame is the same everywhere.
  const Image again = Frame();
  for (size_t i = 0; i < hidden.pixels.size(); ++i) ASSERT_TRUE(ColorNear(again.pixels[i], hidden.pixels[i], 0)) << i;
  marker->m_Flags &= ~kParticleHidden;
}

TEST_F(ClientFramePixels, TheSkyFromItsFigureFileIsDrawnInTheHoursSkyColour) {
  // One face of a dome 26 units up (10 above the eye once placed under it),
  // facing down.
  SFigDesc dome;
  dome.positions = {{{-40, -40, 26}, {40, -40, 26}, {40, 40, 26}, {-40, 40, 26}}};
  dome.bounds = {SFigHeaderBounds{}};
  dome.normals.assign(4, {0, 0, -1, 0});
  dome.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  dome.corners = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  dome.pairs = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  dome.indices = {0, 1, 2, 0, 2, 3};
  const std::vector<uint8_t> file = BuildFigFile(dome);
  CResWriter figures;
  figures.Add("nask0sky.fig", file.data(), file.size());
  ASSERT_TRUE(figures.WriteFile("res/figures.res"));
  // The figure manager opens its archives with the world.
  ASSERT_TRUE(g_WorldClient.GetFigureManager()->OpenArchive("res\\figures.res"));
  g_WorldClient.DestroySky();
  g_WorldClient.CreateSky();
  ASSERT_NE(g_WorldClient.GetSky().m_Figure, nullptr);
  constexpr uint32_t kTexture = 0xFF808080u;
  ASSERT_TRUE(WriteSolidTexture("textures\\sky00.mmp", kTexture));
  // Midnight: the lights give a blue sky and no sun.
  g_WorldClient.m_ClockRate = 1.0f;
  g_WorldClient.m_HourOffset = 0;
  g_WorldClient.m_FrameNumber = 0;
  g_Camera.PlaceAt({0, 0, 0}, {0, 4, 10});  // looking up

  const Image sky = Frame();
  g_WorldClient.m_Flags &= ~CWorldClient::kPassSky;
  const Image none = Frame();
  g_WorldClient.m_Flags |= CWorldClient::kPassSky;
  // The texture times the sky colour (0, 0, 255), unfogged: the dome's glow
  // factor is 1 overhead.
  for (uint32_t p : {8u, 32u, 56u}) {
    EXPECT_TRUE(ColorNear(sky.At(p, p), 0xFF000080u, 2)) << p;
    EXPECT_FALSE(ColorNear(none.At(p, p), 0xFF000080u, 8)) << p;
  }
  g_WorldClient.DestroySky();
}

TEST_F(ClientFramePixels, ALightwallsBoltLightsItsSegmentInEveryFrameItLives) {
  ASSERT_TRUE(CServerWorkFolder::WriteFlatZone("maps\\zone.mpr"));
  CMemorySave packet = ZoneStatePacket("zone.mpr", "zone.mob");
  ASSERT_EQ(g_WorldClient.LoadZone(packet), 1);
  for (const char* path : {"textures\\Lightning.mmp", "textures\\SmtgLight.mmp"})
    ASSERT_TRUE(WriteSolidTexture(path, 0xFFFFFFFFu));
  g_WorldClient.m_Flags &= ~(CWorldClient::kPassTerrain | CWorldClient::kPassSky);
  // The wall runs along x at height 1; the eye looks at its middle from the
  // side, so the segment lies across the middle row of the picture.
  g_Camera.PlaceAt({10, 2, 1}, {10, 10, 1});
  Frame();  // the first frame settles the hour's colours
  const Image before = Frame();

  auto* bolt =
      dynamic_cast<CEffectLightning*>(g_WorldClient.GetEffectManager()->CreateObject(CEffectLightning::kClassId, 7001));
  ASSERT_NE(bolt, nullptr);
  CSmartPtr<CEffectLightning> held(bolt);
  bolt->SetEnds({6, 10, 1}, {14, 10, 1}, 0.0f);  // a Lightwall's width
  bolt->Apply(0);
  ASSERT_NE(bolt->m_Bolt, nullptr);
  auto brightness = [](uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); };
  // Near the centre and halfway to each end some pixel of the rows around the
  // middle one is lit; far above and below nothing is.
  auto litNear = [&](const Image& image, uint32_t x) {
    int best = 0;
    for (uint32_t y = kSide / 2 - 6; y <= kSide / 2 + 6; ++y)
      best = std::max(best, brightness(image.At(x, y)) - brightness(before.At(x, y)));
    return best;
  };
  // Its frames within one step: the bolt moves with the step's fraction,
  // while the hour, and so the picture around it, stays.
  for (int frame = 0; frame < 8; ++frame) {
    g_WorldClient.m_StepFraction = float(frame) / 8;
    g_WorldClient.StepEffects();
    const Image shown = Frame();
    for (uint32_t x : {kSide / 4 + 4, kSide / 2, 3 * kSide / 4 - 4})
      EXPECT_GT(litNear(shown, x), 60) << frame << " " << x;
    for (uint32_t y : {2u, kSide - 3})
      EXPECT_TRUE(ColorNear(shown.At(kSide / 2, y), before.At(kSide / 2, y), 8)) << frame << " " << y;
  }
  // The spell lets go of its effect: the lightning manager draws the bolt
  // once more as it drops it, and from then on it is gone.
  bolt->Reset();
  g_WorldClient.m_StepFraction = 0;
  Frame();
  const Image after = Frame();
  for (size_t i = 0; i < after.pixels.size(); ++i) ASSERT_TRUE(ColorNear(after.pixels[i], before.pixels[i], 0)) << i;
}

TEST_F(ClientFramePixels, APointLightLightsTheGroundAroundIt) {
  // Three sections a side: the ground fades into the fog within a section of
  // the zone's border, so a one-section zone shows none of it; the middle
  // section is clear of the fade.
  CTerrainWriter flat;
  flat.base = "flat";
  flat.sectionsX = flat.sectionsY = 3;
  ASSERT_TRUE(flat.WriteFile("maps\\zone.mpr"));
  // The ground's one page, white: the vertex colours alone show on it.
  ASSERT_TRUE(WriteSolidTexture("textures\\flat000.mmp", 0xFFFFFFFFu));
  CMemorySave packet = ZoneStatePacket("zone.mpr", "zone.mob");
  ASSERT_EQ(g_WorldClient.LoadZone(packet), 1);
  g_WorldClient.m_Flags = (g_WorldClient.m_Flags | CWorldClient::kPassTerrain) & ~CWorldClient::kPassSky;
  // Midnight; the world's lights table is empty: no sun, a black ground.
  g_WorldClient.m_ClockRate = 1.0f;
  g_WorldClient.m_HourOffset = 0;
  g_WorldClient.m_FrameNumber = 0;
  const float ground = g_WorldClient.GetGroundHeight(48, 48);
  // The eye looks down at (48, 48): it is the middle of the picture; the
  // picture's top rows see ground 12 units and more away.
  g_Camera.PlaceAt({48, 43, ground + 5}, {48, 48, ground});
  Frame();
  const Image dark = Frame();
  auto brightness = [](uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); };
  const uint32_t middle = kSide / 2;

  auto* light = dynamic_cast<CEffectPointLight*>(
      g_WorldClient.GetEffectManager()->CreateObject(CEffectPointLight::kClassId, 7002));
  ASSERT_NE(light, nullptr);
  CSmartPtr<CEffectPointLight> held(light);
  light->m_Colour = {1.0f, 0.8f, 0.5f};
  light->m_Range = 3;
  light->SetPosition({48, 48, ground + 1});
  light->Apply(0);
  ASSERT_NE(light->m_Light, nullptr);
  Frame();
  const Image lit = Frame();
  // Under the light the ground is lit in its colour (red most, blue least);
  // far beyond its range nothing changed.
  const uint32_t under = lit.At(middle, middle);
  EXPECT_GT(brightness(under) - brightness(dark.At(middle, middle)), 150);
  EXPECT_GT((under >> 16) & 0xFF, under & 0xFF);
  for (uint32_t x : {2u, middle, kSide - 3}) EXPECT_TRUE(ColorNear(lit.At(x, 1), dark.At(x, 1), 2)) << x;
  // What is lit is the ground: without it the middle shows the background.
  g_WorldClient.m_Flags &= ~CWorldClient::kPassTerrain;
  EXPECT_FALSE(ColorNear(Frame().At(middle, middle), under, 30));
  g_WorldClient.m_Flags |= CWorldClient::kPassTerrain;
  // The light goes with its effect.
  light->Reset();
  Frame();
  const Image after = Frame();
  EXPECT_TRUE(ColorNear(after.At(middle, middle), dark.At(middle, middle), 2));
}

}  // namespace
