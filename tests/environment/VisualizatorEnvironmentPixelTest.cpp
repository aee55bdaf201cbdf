// The environment effects drawn through the renderer on the real OpenGL
// display: a named texture reaches stage 0, and lightning strips, particles
// and rain land on the frame.
#include <string>
#include <vector>

#include "environment/Weather.h"
#include "tests/environment/EnvironmentPixelFixture.h"
#include "world/WorldClient.h"

namespace {

using namespace drawtest;

constexpr uint32_t kRed = 0xFFE02010u;

// A loose red texture "Redd", and a frame begun.
class EnvironmentPixels : public EnvironmentPixelFixture {
 protected:
  void SetUp() override {
    EnvironmentPixelFixture::SetUp();
    ASSERT_TRUE(WriteSolidTexture("Redd", kRed));
    ASSERT_TRUE(g_Visualizator->BeginFrame());
  }
  static int Changed(const Image& image) {
    int n = 0;
    for (uint32_t p : image.pixels) n += !ColorNear(p, kBackground, 8);
    return n;
  }
};

TEST_F(EnvironmentPixels, ANamedTextureColoursTheParticlesDrawnWithIt) {
  ASSERT_TRUE(adaptor.SetTexture("Redd"));
  EXPECT_EQ(adaptor.HeldTextureCount(), 1u);
  ASSERT_TRUE(adaptor.SetTexture("Redd"));
  EXPECT_EQ(adaptor.HeldTextureCount(), 1u) << "a name is looked up once";
  // One opaque white particle ahead, the size of a quarter of the view.
  const IEnvironmentRenderer::SParticle particle = {{0, 0, 10}, 2.0f, 0xFFFFFFFFu, 0, 0, 1, 1};
  ASSERT_TRUE(adaptor.DrawParticles(false, &particle, 1));
  const Image image = Finish();
  EXPECT_TRUE(ColorNear(image.At(16, 16), kRed, 4)) << "the texture times white";
  for (uint32_t corner : {0u, kSide - 1}) EXPECT_TRUE(ColorNear(image.At(corner, corner), kBackground, 2)) << corner;
}

TEST_F(EnvironmentPixels, ALightningStripAcrossTheViewBrightensARowAndOnlyThere) {
  ASSERT_TRUE(adaptor.SetTexture("Redd"));
  SBoundingVolume bounds;
  bounds.flags = 3;
  bounds.radius = 1;
  bounds.min = {-0.5f, -0.5f, -0.5f};
  bounds.max = {0.5f, 0.5f, 0.5f};
  const struct {
    Vec3 centre;
    int view;
  } views[] = {{{0, 0, 10}, 0}, {{0, 0, -10}, 2}, {{50, 0, 10}, 2}};
  for (const auto& c : views) {
    bounds.centre = c.centre;
    EXPECT_EQ(adaptor.ClassifyBounds(bounds), c.view) << c.centre.x << "," << c.centre.z;
  }
  const float points[] = {-6, 0, 10, 1, -2, 0, 10, 1, 2, 0, 10, 1, 6, 0, 10, 1};
  adaptor.DrawLightningStrip(points, 4, 0.5f, SLightningStrip::kTransform, 0.0f, 0.0f, 0.25f);
  const Image image = Finish();
  EXPECT_FALSE(ColorNear(image.At(16, 16), kBackground, 8)) << "the band crosses the centre";
  for (uint32_t x : {2u, 16u, 29u}) EXPECT_TRUE(ColorNear(image.At(x, 1), kBackground, 2)) << x;
}

TEST_F(EnvironmentPixels, RainFromTheClientWorldsWeatherReachesTheFrame) {
  CWeather weather;
  weather.Init(&g_WorldClient);
  g_WorldClient.m_FrameNumber = 500;
  weather.SetRainSnow(CWeather::kRain, 0);
  // The view looks up along +z: the drops above the eye fall toward it.
  EXPECT_EQ(weather.Draw(adaptor), 1);
  EXPECT_EQ(adaptor.HeldTextureCount(), 1u) << "\"RainSnow\" held";
  const Image image = Finish();
  EXPECT_GT(Changed(image), 0);
  weather.Reset();
  g_WorldClient.m_FrameNumber = 0;
}

TEST(EnvironmentAdaptor, WithoutARendererNothingDrawsAndEverythingIsOutside) {
  DestroyVisualizator();
  CVisualizatorEnvironment adaptor;
  EXPECT_FALSE(adaptor.SetTexture("Redd"));
  EXPECT_EQ(adaptor.ClassifyBounds(SBoundingVolume{}), 2);
  const IEnvironmentRenderer::SParticle particle = {{0, 0, 10}, 2.0f, 0xFFFFFFFFu, 0, 0, 1, 1};
  EXPECT_FALSE(adaptor.DrawParticles(false, &particle, 1));
  STLVertex v[3] = {};
  const uint16_t indices[3] = {0, 1, 2};
  EXPECT_FALSE(adaptor.DrawTLIndexed(v, 3, indices, 3));
  EXPECT_EQ(&adaptor.Pipeline(), GetTLPipeline());
}

}  // namespace
