/*
 * Checks the sky in two stages. The figure tests load small generated figure files, colour them
 * for a given sun and read the packed vertex colours directly. The dome tests draw through the
 * recording renderer and read back the texture name and placement matrix. A figure has to be
 * loaded before it is coloured, and the glow kept from one colouring is reused by the next.
 */
#include "environment/SkyDome.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/environment/RecordingEnvironmentRenderer.h"
#include "tools/FigureFiles.h"

namespace {

// A figure of four vertices: their heights and normals as given.
std::vector<uint8_t> SkyFile(const std::vector<Vec3>& positions, const std::vector<std::array<float, 4>>& normals) {
  SFigDesc desc;
  desc.positions = {positions};
  desc.bounds = {SFigHeaderBounds{}};
  desc.normals = normals;
  // Every vertex gets its own corner and pair under the same index, so normal i belongs to
  // position i and the colour arrays can be read by position number.
  for (size_t i = 0; i < positions.size(); ++i) {
    desc.texCoords.push_back({0, 0});
    desc.corners.push_back({uint16_t(i), uint16_t(i), uint16_t(i)});
    desc.pairs.push_back({uint16_t(i), uint16_t(i)});
  }
  // The two triangles use vertices 0 to 3 only, so at least four positions are needed; a fifth is
  // in no triangle but still gets its colours.
  desc.indices = {0, 1, 2, 0, 2, 3};
  return BuildFigFile(desc);
}

}  // namespace

TEST(SkyDomeTest, VerticesGlowTowardsTheSunAboveTheHorizonOnly) {
  CSkyFigure figure;
  // Overhead facing down; high and tilted; below a unit; high but facing up.
  const std::vector<uint8_t> file = SkyFile({{0, 0, 10}, {3, 0, 5}, {2, 2, 0.5f}, {1, 1, 4}},
                                            {{0, 0, -1, 0}, {0.6f, 0, -0.8f, 0}, {0, 0, -1, 0}, {0, 0, 1, 0}});
  ASSERT_EQ(figure.LoadData(file.data(), file.size(), 0, 0, 0), 1);
  const Vec3 sun = {0.8f, 0, -0.6f};
  const float sky[3] = {0.2f, 0.4f, 1.0f}, sunColour[3] = {0.9f, 0.45f, 0.0f};
  figure.SetColours(sun, sky, sunColour);
  ASSERT_GE(figure.m_Diffuse.GetSize(), 4);
  // The sky colour times 255: 0.2 gives 51, 0.4 gives 102 and 1.0 gives 255.
  const uint32_t skyRgb = 51u << 16 | 102u << 8 | 255u;
  // Vertex 0: glow 1, t = 0.6^2.
  EXPECT_EQ(figure.m_Diffuse[0], 0xFF000000u | skyRgb);
  // The normal and the sun direction have the dot product 0.6, so t is 0.36 and the scale 54; 54 x
  // 0.9 = 48.6 and 54 x 0.45 = 24.3 are cut to 48 and 24.
  EXPECT_EQ(figure.m_Specular[0], 0xFF000000u | 48u << 16 | 24u << 8) << "0.36 x 150 x the sun colour";
  // Vertex 1: glow sqrt(0.8), t = (0.48 + 0.48)^2 = 0.9216.
  EXPECT_EQ(figure.m_Specular[1] >> 24, 228u);
  // 0.9216 x 150 = 138.24, which times 0.9 and 0.45 is cut to 124 and 62.
  EXPECT_EQ(figure.m_Specular[1] & 0xFFFFFF, 124u << 16 | 62u << 8);
  // Vertex 2 stands under a unit: the sky colour without glow, no fog factor.
  EXPECT_EQ(figure.m_Diffuse[2], skyRgb);
  EXPECT_EQ(figure.m_Specular[2], 0u);
  // Vertex 3 faces up: no glow rather than the root of a negative number.
  EXPECT_EQ(figure.m_Diffuse[3], skyRgb);
  EXPECT_EQ(figure.m_Specular[3], 0u);
  EXPECT_FALSE(std::isnan(figure.m_Glow[3]));

  // The glow factors are kept until the figure's vertex count changes.
  figure.m_Glow[0] = 0.5f;
  // The factor was overwritten by hand: a recomputed one would give 255 again, while the kept 0.5
  // gives 127.5, cut to 127.
  figure.SetColours(sun, sky, sunColour);
  EXPECT_EQ(figure.m_Specular[0] >> 24, 127u) << "the kept factor";
  const std::vector<uint8_t> bigger =
      SkyFile({{0, 0, 10}, {3, 0, 5}, {2, 2, 0.5f}, {1, 1, 4}, {0, 1, 9}},
              {{0, 0, -1, 0}, {0.6f, 0, -0.8f, 0}, {0, 0, -1, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}});
  // Going from four vertices to five is what forces the rebuild, so the planted 0.5 must be gone
  // afterwards.
  figure.Clear();
  ASSERT_EQ(figure.LoadData(bigger.data(), bigger.size(), 0, 0, 0), 1);
  figure.SetColours(sun, sky, sunColour);
  EXPECT_EQ(figure.m_Specular[0] >> 24, 255u) << "rebuilt";
  EXPECT_EQ(figure.m_Specular[4] >> 24, 255u);

  figure.Clear();
  EXPECT_EQ(figure.LoadData("FIG1", 4, 0, 0, 0), 0) << "not a figure";
  EXPECT_STREQ(figure.GetClassName(), "CSkyObject");
  EXPECT_EQ(figure.GetClassId(), 32);
}

TEST(SkyDomeTest, TheDomeFollowsTheEyeAndTurnsUnlessItIsACave) {
  CSkyDome dome;
  dome.Init();
  CRecordingEnvironmentRenderer renderer;
  EXPECT_EQ(dome.Draw(renderer, {1, 2, 3}, 100), 1);
  EXPECT_TRUE(renderer.skies.empty()) << "without a figure the sky stays empty";
  EXPECT_TRUE(renderer.textures.empty());

  auto* figure = new CSkyFigure;
  dome.SetFigure(figure);
  // The dome holds the only reference, so the test must not delete the figure itself.
  EXPECT_EQ(figure->GetRefCount(), 1);
  ASSERT_EQ(dome.Draw(renderer, {10, 20, 30}, 3000), 1);
  ASSERT_EQ(renderer.skies.size(), 1u);
  EXPECT_EQ(renderer.skies[0].figure, figure);
  EXPECT_EQ(renderer.textures, std::vector<std::string>{"sky00"});
  const std::vector<float>& m = renderer.skies[0].matrix;
  // About one radian, far enough from 0 for the sine and cosine to show the turn and its sign.
  const float angle = 3000 * 0.00033333333f;
  EXPECT_FLOAT_EQ(m[0], std::cos(angle));
  EXPECT_FLOAT_EQ(m[4], std::sin(angle));
  EXPECT_FLOAT_EQ(m[1], -std::sin(angle));
  EXPECT_EQ(m[3], 10.0f);
  EXPECT_EQ(m[7], 20.0f);
  EXPECT_EQ(m[11], 14.0f) << "16 units under the eye";
  EXPECT_EQ(m[10], 1.0f);

  dome.SetTexture("Sky01", false);
  // The same time as before, so only the false flag can account for the unturned matrix.
  ASSERT_EQ(dome.Draw(renderer, {0, 0, 0}, 3000), 1);
  EXPECT_EQ(renderer.textures.back(), "Sky01");
  EXPECT_EQ(renderer.skies[1].matrix[0], 1.0f) << "a cave's sky stands still";
  EXPECT_EQ(renderer.skies[1].matrix[1], 0.0f);

  renderer.refuseMesh = true;
  EXPECT_EQ(dome.Draw(renderer, {0, 0, 0}, 0), 0);
  dome.Clear();  // the last holder deletes the unmanaged figure
  EXPECT_EQ(dome.m_Figure, nullptr);
}
