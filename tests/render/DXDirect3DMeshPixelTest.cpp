// A textured quad through the device's mesh path on the OpenGL device: each
// pixel is its texel times the diffuse colour, and a quad across the screen
// edge, clipped in software, shows the same pixels as the device clipping it.
#include "MeshFixture.h"
#include "foundation/ObjectBase.h"
#include "render/DXDirect3D.h"
#include "tests/platform/DrawHarness.h"

namespace {

using namespace drawtest;
using meshtest::SQuadMesh;

constexpr int32_t kSide = 32;

uint32_t Texel(uint32_t x, uint32_t y) { return 0xFF000000u | (x * 60 + 30) << 16 | (y * 60 + 30) << 8 | 0xC0; }

// texel x diffuse per channel, the diffuse being 0xFF808080.
uint32_t Modulated(uint32_t texel) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) out |= (((texel >> shift) & 0xFF) * 0x80 / 255) << shift;
  return out;
}

class MeshPixels : public testing::Test {
 protected:
  void SetUp() override {
    device = new CDXDirect3D(&SharedState()->window, nullptr, false, kSide, kSide, 32, 0, 1, 24, 0);
    gp = new CDXGeometryProcessor(GetTLPipeline());
    device->SetGeometryProcessor(gp);
    meshtest::PixelStacks(*gp, kSide, kSide);
    // A 4 x 4 texture, one colour a texel.
    auto surface = MakeTexture(*device->GetDevice(), plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), 4, 4,
                               1, [](uint32_t x, uint32_t y, uint32_t) { return Texel(x, y); });
    ASSERT_NE(surface, nullptr);
    texture = new CDXDirectDrawSurface(device.Get(), surface);
  }

  Image Draw(SQuadMesh& quad, uint32_t flags) {
    EXPECT_TRUE(device->BeginScene());
    EXPECT_TRUE(device->Clear(0, nullptr, plat::kClearTarget | plat::kClearZBuffer, 0xFF000000u, 1.0f, 0));
    device->SetTexture(0, texture);
    EXPECT_EQ(device->DrawMesh(quad.Desc(flags)), 1);
    EXPECT_TRUE(device->EndScene());
    return Image{ReadPixels(*device->GetBackBuffer()->GetSurface()), uint32_t(kSide), uint32_t(kSide)};
  }

  CPtr<CDXDirect3D> device;
  CPtr<CDXGeometryProcessor> gp;
  CPtr<CDXDirectDrawSurface> texture;
};

TEST_F(MeshPixels, EachPixelIsItsTexelTimesTheDiffuseColour) {
  // 16 x 16 pixels: each texel covers a 4 x 4 block.
  SQuadMesh quad(8, 8, 24, 24, 0xFF808080u);
  for (uint32_t flags : {0u, uint32_t(SMeshDesc::kClip)}) {
    const Image image = Draw(quad, flags);
    for (uint32_t ty = 0; ty < 4; ++ty)
      for (uint32_t tx = 0; tx < 4; ++tx)
        EXPECT_TRUE(ColorNear(image.At(8 + 4 * tx + 2, 8 + 4 * ty + 2), Modulated(Texel(tx, ty)), 2))
            << tx << "," << ty << " flags " << flags;
    EXPECT_TRUE(ColorNear(image.At(7, 7), 0xFF000000u));
    EXPECT_TRUE(ColorNear(image.At(24, 24), 0xFF000000u));
  }
}

TEST_F(MeshPixels, AQuadAcrossTheScreenEdgeLooksTheSameClippedInSoftware) {
  SQuadMesh quad(-8, -8, 8, 8, 0xFF808080u);
  const Image byDevice = Draw(quad, 0);
  const Image clipped = Draw(quad, SMeshDesc::kClip);
  // The visible quarter shows texels 2 and 3 of each axis.
  for (uint32_t ty = 2; ty < 4; ++ty)
    for (uint32_t tx = 2; tx < 4; ++tx)
      EXPECT_TRUE(ColorNear(clipped.At(4 * (tx - 2) + 2, 4 * (ty - 2) + 2), Modulated(Texel(tx, ty)), 2))
          << tx << "," << ty;
  for (uint32_t y = 0; y < uint32_t(kSide); ++y)
    for (uint32_t x = 0; x < uint32_t(kSide); ++x)
      EXPECT_TRUE(ColorNear(clipped.At(x, y), byDevice.At(x, y), 2)) << x << "," << y;
}

}  // namespace
