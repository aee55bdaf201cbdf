// A writer-made zone drawn through the renderer on the real OpenGL display
// and read back: a flat page shows its texture times the vertex colour, the
// border fades into the fog, lights combine by their maximum, and a shadow
// darkens the ground under it and nowhere else; a quadrant inside the view
// beside quadrants crossing it is drawn whole.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "environment/Terrain.h"
#include "foundation/GameSettings.h"
#include "platform/Crt.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/Light.h"
#include "render/ShadowProjector.h"
#include "render/TLPipeline.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "tests/environment/EnvironmentPixelFixture.h"
#include "tools/MmpWriter.h"
#include "tools/TerrainWriter.h"
#include "world/WorldBase.h"

namespace {

using namespace drawtest;

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kPage = 0xFFC08040u;  // the ground texture's one colour

// A 32 × 32 renderer, a texture manager on its device, and a terrain of 2 × 2
// flat sectors at height 1 whose one page is kPage.
class TerrainPixels : public EnvironmentPixelFixture {
 protected:
  void SetUp() override {
    farClip = 200;
    EnvironmentPixelFixture::SetUp();
    g_GameSettings.m_LOD1 = 1000;  // every sector at full detail
    ASSERT_TRUE(WriteSolidTexture("terrain000", kPage));
    CTerrainWriter w;
    w.sectionsX = w.sectionsY = 2;
    w.ground = [](int, int) { return 1.0f; };
    ASSERT_TRUE(w.WriteFile("terrain.mpr"));
    terrain.Create();
    ASSERT_EQ(terrain.Load("terrain.mpr", "zediv", 0), 1);
    terrain.m_Flags &= ~(CTerrain::kSelfShadowing | CTerrain::kAmbientSounds);
  }
  void TearDown() override {
    terrain.Destroy();
    EnvironmentPixelFixture::TearDown();
  }

  // Looks straight down from `eye` and draws the land.
  Image DrawFrom(const Vec3& eye) {
    CDXGeometryProcessor& p = *g_Visualizator->GetGeometryProcessor();
    float view[16];
    CDXGeometryProcessor::MakeViewMatrix(view, eye, CQuaternion(kPi, Vec3{1, 0, 0}));
    p.PushMatrix(view, CDXGeometryProcessor::kStackClip);
    p.PushMatrix(view, CDXGeometryProcessor::kStackScreen);
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    CDXDirect3D& device = *g_Visualizator->GetDevice();
    device.GetDevice()->ApplyStateBlock(g_StateBlockTexDiffuse);
    terrain.SetEye(eye);
    terrain.SetVisibleRange(eye.x, eye.y, 100);
    EXPECT_EQ(terrain.DrawLand(*g_Visualizator), 1);
    if (afterLand) afterLand();
    EXPECT_TRUE(g_Visualizator->EndFrame());
    p.PopMatrix(CDXGeometryProcessor::kStackScreen);
    p.PopMatrix(CDXGeometryProcessor::kStackClip);
    return Image{ReadPixels(*device.GetBackBuffer()->GetSurface()), kSide, kSide};
  }

  // A fresh lighting of every sector with the sun colour and lights given.
  void Light(const float sun[3], std::vector<CLight*> lights = {}) {
    const float colour[4] = {sun[0], sun[1], sun[2], 1};
    terrain.SetRelightPeriod(-1);
    terrain.SetSunLight(nullptr, colour);
    for (CLight* l : lights) terrain.AddLight(l);
  }

  CTerrain terrain;
  std::function<void()> afterLand;
};

// A channel of the page modulated by a vertex colour channel (0-1), as the
// lighting stores it (truncated to a byte) and the device multiplies.
uint32_t Lit(uint32_t page, const float colour[3]) {
  uint32_t out = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const uint32_t texel = (page >> (16 - 8 * c)) & 0xFF;
    const uint32_t vertex = uint32_t(std::clamp(plat::TruncToInt(double(colour[c]) * 255.0), 0, 255));
    out |= (texel * vertex / 255) << (16 - 8 * c);
  }
  return out;
}

TEST_F(TerrainPixels, AFlatPageShowsItsTextureTimesTheVertexColour) {
  terrain.m_Flags &= ~CTerrain::kBorderFade;
  // No sun light: the sun-lit colour is the sun colour itself (the larger of
  // no light and the colour).
  const float sun[3] = {0.6f, 0.8f, 0.4f};
  Light(sun);
  const Image image = DrawFrom({32, 32, 20});
  for (uint32_t y : {4u, 16u, 27u})
    for (uint32_t x : {4u, 16u, 27u}) EXPECT_TRUE(ColorNear(image.At(x, y), Lit(kPage, sun), 2)) << x << "," << y;
}

TEST_F(TerrainPixels, TheGroundFadesIntoTheFogAtTheBorder) {
  constexpr uint32_t kFog = 0xFF3070A0u;
  g_Visualizator->SetFogColor(kFog);
  g_Visualizator->GetDevice()->SetRenderState(plat::kRsFogEnable, 1);
  const float sun[3] = {1, 1, 1};
  Light(sun);
  // Over (8, 8): every vertex within 10 of both low borders lies a whole
  // margin (32) from the inner square, so its fade is 0.
  ASSERT_EQ(terrain.GetEdgeFade({8, 8, 1}), 0);
  ASSERT_EQ(terrain.GetEdgeFade({32, 32, 1}), 255 - 255 * 2 / 32);
  const Image image = DrawFrom({8, 8, 12});
  EXPECT_TRUE(ColorNear(image.At(16, 16), kFog, 2));
  EXPECT_TRUE(ColorNear(image.At(20, 12), kFog, 2));
}

TEST_F(TerrainPixels, ATorchAndTheSunCombineByTheirMaximum) {
  terrain.m_Flags &= ~CTerrain::kBorderFade;
  CLight torch;
  torch.SetColorAndPosition({1.0f, 0.3f, 0.1f}, {32, 32, 4});
  torch.SetRange(12);
  torch.AddRef();  // the terrain's counts come and go; this one stays
  const float dark[3] = {0, 0, 0}, sun[3] = {0.5f, 0.5f, 0.5f};
  struct SFrame {
    const float* sun;
    bool torch;
    Image image;
  };
  SFrame frames[] = {{sun, false, {}}, {dark, true, {}}, {sun, true, {}}};
  for (SFrame& f : frames) {
    terrain.RemoveLight(&torch);
    Light(f.sun, f.torch ? std::vector<CLight*>{&torch} : std::vector<CLight*>{});
    f.image = DrawFrom({32, 32, 20});
  }
  terrain.RemoveLight(&torch);
  int brighterThanSun = 0;
  for (uint32_t y = 2; y < kSide; y += 5)
    for (uint32_t x = 2; x < kSide; x += 5) {
      const uint32_t a = frames[0].image.At(x, y), b = frames[1].image.At(x, y), both = frames[2].image.At(x, y);
      uint32_t expected = 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8)
        expected |= std::max((a >> shift) & 0xFF, (b >> shift) & 0xFF) << shift;
      EXPECT_TRUE(ColorNear(both, expected, 2)) << x << "," << y << ": the brighter of the two, not their sum";
      brighterThanSun += ((both >> 16) & 0xFF) > ((a >> 16) & 0xFF) + 4;
    }
  EXPECT_GT(brighterThanSun, 0) << "the torch reaches some of the ground";
}

TEST_F(TerrainPixels, AShadowDarkensTheGroundUnderItAndOnlyThere) {
  terrain.m_Flags &= ~CTerrain::kBorderFade;
  const float sun[3] = {1, 1, 1};
  Light(sun);
  const Image plain = DrawFrom({32, 32, 20});
  // A 4 × 4 picture at height 3 over x 30-34, y 30-34, cast straight down.
  const float quad[16] = {30, 34, 34, 30, 34, 34, 30, 30, 3, 3, 3, 3, 1, 1, 1, 1};
  SPositionBlock block;
  std::copy(quad, quad + 16, &block.x[0]);
  CAArray<SPositionBlock> positions;
  CAArray<STexCoord> coords;
  CAArray<uint16_t> indices;
  CShadowProjector projector;
  projector.Begin(&positions, &coords, &indices, block, {0, 0, -1}, {32, 32, 3}, 4);
  ASSERT_GT(terrain.ProjectOnto(projector, quad), 0);
  projector.Finish();
  const int32_t count = projector.GetVertexCount();
  ASSERT_GT(count, 0);
  afterLand = [&] {
    // The shadow's triangles, half-black and blended, on the ground.
    CDXGeometryProcessor& p = *g_Visualizator->GetGeometryProcessor();
    float screen[16];
    p.GetTopTransposed(CDXGeometryProcessor::kStackScreen, screen);
    std::vector<float> points(4 * size_t(count)), out(4 * size_t(count));
    for (int32_t k = 0; k < count; ++k) {
      const SPositionBlock& b = positions[k / 4];
      points[4 * size_t(k)] = b.x[k % 4], points[4 * size_t(k) + 1] = b.y[k % 4];
      points[4 * size_t(k) + 2] = b.z[k % 4], points[4 * size_t(k) + 3] = 1;
    }
    p.GetPipeline()->TransformPoints(screen, points.data(), out.data(), count);
    std::vector<STLVertex> v(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
      v[size_t(k)] = {out[4 * size_t(k)],
                      out[4 * size_t(k) + 1],
                      out[4 * size_t(k) + 2],
                      out[4 * size_t(k) + 3],
                      0x80000000u,
                      0xFF000000u,
                      coords[k].u,
                      coords[k].v};
    CDXDirect3D& device = *g_Visualizator->GetDevice();
    g_Visualizator->SetTexture(0, nullptr);
    device.SetRenderState(plat::kRsZEnable, 0);
    device.SetRenderState(plat::kRsAlphaTestEnable, 0);
    device.SetRenderState(plat::kRsCullMode, plat::kCullNone);
    device.SetRenderState(plat::kRsAlphaBlendEnable, 1);
    device.SetRenderState(plat::kRsSrcBlend, plat::kBlendSrcAlpha);
    device.SetRenderState(plat::kRsDestBlend, plat::kBlendInvSrcAlpha);
    std::vector<uint16_t> list(indices.GetData(), indices.GetData() + projector.GetIndexCount());
    EXPECT_TRUE(g_Visualizator->DrawTLIndexed(v.data(), count, list.data(), int32_t(list.size())));
  };
  const Image shadowed = DrawFrom({32, 32, 20});
  // The centre of the view lies under the quad: darker by about half.
  const uint32_t lit = plain.At(16, 16), dark = shadowed.At(16, 16);
  EXPECT_LT((dark >> 16) & 0xFF, ((lit >> 16) & 0xFF) * 2 / 3) << Hex(lit) << " " << Hex(dark);
  // Well away from the quad the ground is untouched.
  for (uint32_t at : {1u, 30u}) {
    EXPECT_TRUE(ColorNear(shadowed.At(at, at), plain.At(at, at), 1)) << at;
    EXPECT_TRUE(ColorNear(shadowed.At(at, 31 - at), plain.At(at, 31 - at), 1)) << at;
  }
}

}  // namespace

TEST_F(TerrainPixels, AQuadrantInsideTheViewBesideQuadrantsCrossingItIsDrawnWhole) {
  terrain.m_Flags &= ~CTerrain::kBorderFade;
  const float sun[3] = {0.6f, 0.8f, 0.4f};
  Light(sun);
  // From 25 up the view spans 24 units: the far sector's first quadrant
  // (32-48 in x and y) lies inside it, the three beside it cross its edges,
  // and they share their border vertices with it.
  const Image image = DrawFrom({40, 40, 26});
  int wrong = 0;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) wrong += !ColorNear(image.At(x, y), Lit(kPage, sun), 2);
  EXPECT_EQ(wrong, 0);
}
