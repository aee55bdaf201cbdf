// The sky dome drawn through the renderer on the real OpenGL display: a
// pixel of the dome is the sky texture times the sky colour plus the sun's
// glow, fogged by the share its specular alpha carries.
#include <algorithm>
#include <cmath>
#include <vector>

#include "environment/SkyDome.h"
#include "render/FigureHalf.h"
#include "tests/environment/EnvironmentPixelFixture.h"
#include "tools/FigureFiles.h"

namespace {

using namespace drawtest;

constexpr uint32_t kSkyTexture = 0xFF808080u;
constexpr uint32_t kFog = 0xFF00C000u;

// A square dome face 26 units up (10 above the eye once the dome is placed
// 16 under it), wide enough to fill the view, all its normals `normal`.
std::vector<uint8_t> DomeFace(const std::array<float, 4>& normal) {
  SFigDesc desc;
  desc.positions = {{{-40, -40, 26}, {40, -40, 26}, {40, 40, 26}, {-40, 40, 26}}};
  desc.bounds = {SFigHeaderBounds{}};
  desc.normals.assign(4, normal);
  desc.texCoords = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  desc.corners = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  desc.pairs = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
  desc.indices = {0, 1, 2, 0, 2, 3};
  return BuildFigFile(desc);
}

float Channel(uint32_t colour, int c) { return float((colour >> (16 - 8 * c)) & 0xFF); }

class SkyPixels : public EnvironmentPixelFixture {};

TEST_F(SkyPixels, ADomePixelIsTheTextureTimesTheSkyPlusTheGlowFoggedByItsFactor) {
  ASSERT_TRUE(WriteSolidTexture("sky00", kSkyTexture));
  const Vec3 sun = {0, 0, -1};
  const float sky[3] = {0.2f, 0.4f, 0.6f}, sunColour[3] = {0.5f, 0.25f, 0.1f};
  // Facing straight down: glow 1 and the sun full on (t = 1). Facing down a
  // quarter: glow sqrt(0.25) = 0.5, t = 0.25^2.
  const struct { float nz, glow, t; } cases[] = {{-1.0f, 1.0f, 1.0f}, {-0.25f, 0.5f, 0.0625f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nz);
    CFigureClientSpecific half;  // outlives the figure, which holds it
    half.AddRef();
    CSkyDome dome;
    dome.Init();
    auto* figure = new CSkyFigure;
    const std::vector<uint8_t> file = DomeFace({0, 0, c.nz, 0});
    ASSERT_EQ(figure->LoadData(file.data(), file.size(), 0, 0, 0), 1);
    figure->m_Flags |= CFigure::kColoursValid;
    figure->Set3DClientSpecific(&half);
    dome.SetFigure(figure);
    dome.SetColours(sun, sky, sunColour);

    // The sky pass's states, over opaque blending and the renderer's fog.
    ASSERT_TRUE(g_Visualizator->BeginFrame());
    CDXDirect3D& device = *g_Visualizator->GetDevice();
    device.ApplyStateBlock(g_StateBlockTexDiffuse);
    device.SetRenderState(plat::kRsAlphaTestEnable, 0);
    device.SetRenderState(plat::kRsZWriteEnable, 0);
    device.SetRenderState(plat::kRsCullMode, plat::kCullNone);
    device.SetRenderState(plat::kRsSpecularEnable, 1);
    device.SetRenderState(plat::kRsFogEnable, 1);
    g_Visualizator->SetFogColor(kFog);
    EXPECT_EQ(dome.Draw(adaptor, {0, 0, 0}, 1000), 1);
    const Image image = Finish();

    uint32_t expected = 0xFF000000u;
    const float share = std::floor(c.glow * 255.0f) / 255.0f;
    for (int k = 0; k < 3; ++k) {
      const float lit =
          Channel(kSkyTexture, k) * std::floor(sky[k] * 255.0f) / 255.0f + std::floor(c.t * sunColour[k] * 150.0f);
      const float fogged = Channel(kFog, k) + (std::min(lit, 255.0f) - Channel(kFog, k)) * share;
      expected |= uint32_t(std::lround(fogged)) << (16 - 8 * k);
    }
    for (uint32_t p : {4u, 16u, 27u}) EXPECT_TRUE(ColorNear(image.At(p, p), expected, 2)) << p;
    dome.Clear();
  }
}

}  // namespace
