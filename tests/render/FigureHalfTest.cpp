// The figure's client half: texture-atlas frames, lighting once until the
// colours are marked stale, the soft light of tree crowns, and what a hidden
// or unseen figure leaves of its on-screen flag and rectangles.
#include <cmath>

#include "GeometryFixture.h"
#include "RecordingMeshFixture.h"
#include "foundation/GameSettings.h"
#include "render/Figure.h"
#include "render/FigureHalf.h"
#include "render/Light.h"
#include "render/Material.h"

namespace {

class FigureHalfTest : public RecordingMeshTest {
 protected:
  void SetUp() override {
    RecordingMeshTest::SetUp();
    savedFlora = g_GameSettings.m_FloraSpecialLight;
    savedCoeff = g_GameSettings.m_ObjectsLightingCoeff;
    g_GameSettings.m_ObjectsLightingCoeff = 1.0f;
    ITLPipeline* pipeline = gp->GetPipeline();
    pipeline->SetLight(nullptr);
    pipeline->SetAmbient(0, 0, 0);
    half.AddRef();  // outlives the figures, which hold it
  }
  void TearDown() override {
    g_GameSettings.m_FloraSpecialLight = savedFlora;
    g_GameSettings.m_ObjectsLightingCoeff = savedCoeff;
  }

  // A 40-pixel quad figure at (100, 100) facing the viewer, drawn by `half`.
  void Load(CFigureMapLoaded& figure, const char* name) {
    quad = geomtest::QuadFig(100, 100, 140, 140, 0.5f, 1);
    ASSERT_EQ(figure.LoadData(quad.data(), quad.size(), 0, 0, 0), 1);
    figure.SetName(name);
    figure.Set3DClientSpecific(&half);
  }

  std::vector<uint8_t> quad;
  CFigureClientSpecific half;
  int32_t savedFlora = 0;
  float savedCoeff = 1;
};

TEST_F(FigureHalfTest, AtlasKindsStepThroughTheirFramesWithTheFrameTime) {
  CFigureMapLoaded figure;
  Load(figure, "water");
  struct SCase {
    int32_t kind;
    float time, u, v;
  };
  // Kinds 15 and 0 keep the offset they had (0.3, 0.4).
  const SCase cases[] = {{13, 5.7f, 0.25f, 0.5f},    {13, 3.2f, 0.75f, 0.0f},   {13, 12.0f, 0.0f, 0.5f},
                         {14, 6.0f, 0.5f, 0.75f},    {14, 15.9f, 0.75f, 0.25f}, {16, 9.0f, 0.125f, 0.75f},
                         {16, 31.0f, 0.875f, 0.25f}, {15, 6.0f, 0.3f, 0.4f},    {0, 6.0f, 0.3f, 0.4f}};
  for (const SCase& c : cases) {
    figure.m_SurfaceKind = c.kind;
    figure.m_TextureOffset[0] = 0.3f;
    figure.m_TextureOffset[1] = 0.4f;
    half.AnimateTexture(c.time);
    EXPECT_FLOAT_EQ(figure.m_TextureOffset[0], c.u) << "kind " << c.kind << " at " << c.time;
    EXPECT_FLOAT_EQ(figure.m_TextureOffset[1], c.v) << "kind " << c.kind << " at " << c.time;
  }
}

TEST_F(FigureHalfTest, AFigureIsLitOnceUntilItsColoursAreStaleAndACrownTakesTheirAverage) {
  // A white point light just above the first corner; the other three lie
  // beyond its range and stay dark.
  CLight light;
  light.SetColorAndPosition({1, 1, 1}, {100, 100, 1});
  light.SetRange(30);
  CLight* lights[] = {&light};
  CMaterial material;
  material.m_Desc.diffuse = {1, 1, 1, 1};

  CFigureMapLoaded trunk;
  Load(trunk, "trunk");
  ASSERT_EQ(half.DrawLit(device, lights, 1, &material, 200, nullptr, nullptr, nullptr), 1);
  ASSERT_TRUE(trunk.m_Flags & CFigure::kColoursValid);
  ASSERT_EQ(trunk.m_Diffuse.GetSize(), 4);
  const std::vector<uint32_t> lit(trunk.m_Diffuse.begin(), trunk.m_Diffuse.end());
  EXPECT_GT(lit[0] & 0xFF, 200u);
  EXPECT_EQ(lit[2] & 0xFFFFFF, 0u);
  for (uint32_t s : trunk.m_Specular) EXPECT_EQ(s, 0xC8000000u) << "no specular: the alpha alone";
  EXPECT_EQ(rec.draws.size(), 1u);

  // Valid colours are not lit again; stale ones are.
  light.SetColorAndPosition({0, 0, 0}, {100, 100, 1});
  half.DrawLit(device, lights, 1, &material, 200, nullptr, nullptr, nullptr);
  EXPECT_EQ(trunk.m_Diffuse[0], lit[0]);
  trunk.m_Flags &= ~CFigure::kColoursValid;
  half.DrawLit(device, lights, 1, &material, 200, nullptr, nullptr, nullptr);
  EXPECT_EQ(trunk.m_Diffuse[0] & 0xFFFFFF, 0u);
  light.SetColorAndPosition({1, 1, 1}, {100, 100, 1});

  // With the flora light on, a crown (in any case) moves every channel 60 %
  // of the way to the average of its entries; a trunk does not.
  g_GameSettings.m_FloraSpecialLight = 1;
  trunk.m_Flags &= ~CFigure::kColoursValid;
  half.DrawLit(device, lights, 1, &material, 200, nullptr, nullptr, nullptr);
  EXPECT_EQ(std::vector<uint32_t>(trunk.m_Diffuse.begin(), trunk.m_Diffuse.end()), lit);
  trunk.Set3DClientSpecific(nullptr);

  CFigureMapLoaded crown;
  Load(crown, "CroWn");
  half.DrawLit(device, lights, 1, &material, 200, nullptr, nullptr, nullptr);
  ASSERT_EQ(crown.m_Diffuse.GetSize(), 4);
  for (int shift : {0, 8, 16}) {
    float average = 0;
    for (uint32_t c : lit) average += float((c >> shift) & 0xFF) / 4.0f;
    for (size_t i = 0; i < lit.size(); ++i) {
      const float c = float((lit[i] >> shift) & 0xFF);
      EXPECT_EQ((crown.m_Diffuse[int(i)] >> shift) & 0xFF, uint32_t(std::lround(c + (average - c) * 0.6f)))
          << "entry " << i << " channel at bit " << shift;
    }
  }
  EXPECT_EQ(crown.m_Diffuse[0] >> 24, lit[0] >> 24) << "alpha kept";
}

TEST_F(FigureHalfTest, HiddenAndUnseenFiguresDrawNothingAndLeaveTheirRectangles) {
  CFigureMapLoaded figure;
  Load(figure, "body");
  figure.m_Flags |= CFigure::kUnlit;

  // A drawn figure is on the screen, with its rectangle in both places.
  plat::Rect rect{};
  EXPECT_EQ(half.DrawLit(device, nullptr, 0, nullptr, 255, &rect, nullptr, nullptr), 1);
  EXPECT_TRUE(figure.m_Flags & CFigure::kOnScreen);
  EXPECT_EQ(rect.left, 100);
  EXPECT_EQ(rect.bottom, 140);
  EXPECT_EQ(half.m_Rect.right, rect.right);
  ASSERT_EQ(rec.draws.size(), 1u);

  // Hidden: the plain drawing leaves the flag, the lit drawing clears it.
  figure.m_Flags |= CFigure::kHidden;
  EXPECT_EQ(half.Draw(device, 255, &rect), 1);
  EXPECT_TRUE(figure.m_Flags & CFigure::kOnScreen);
  EXPECT_EQ(half.DrawLit(device, nullptr, 0, nullptr, 255, &rect, nullptr, nullptr), 1);
  EXPECT_FALSE(figure.m_Flags & CFigure::kOnScreen);
  figure.m_Flags &= ~CFigure::kHidden;

  // Wholly outside the view: off the screen, both rectangles as they were.
  figure.m_Flags |= CFigure::kOnScreen;
  figure.m_Volume.centre = {5000, 300, 0.5f};
  half.m_Rect = {1, 2, 3, 4};
  rect = {5, 6, 7, 8};
  for (bool lit : {true, false}) {
    EXPECT_EQ(
        lit ? half.DrawLit(device, nullptr, 0, nullptr, 255, &rect, nullptr, nullptr) : half.Draw(device, 255, &rect),
        1);
    EXPECT_FALSE(figure.m_Flags & CFigure::kOnScreen);
    EXPECT_EQ(half.m_Rect.left, 1);
    EXPECT_EQ(rect.left, 5);
  }
  EXPECT_EQ(rec.draws.size(), 1u);
}

}  // namespace
