// Screen rectangles and sprites on the OpenGL device: the pixels they cover
// and the colours they leave.
#include "foundation/ObjectBase.h"
#include "render/DXDirect3D.h"
#include "render/DrawTypes.h"
#include "tests/platform/DrawHarness.h"

namespace {

using namespace drawtest;

constexpr int32_t kSide = 32;
constexpr uint32_t kBackground = 0xFF4080C0u;

class DrawOperationPixels : public testing::Test {
 protected:
  void SetUp() override {
    device = new CDXDirect3D(&SharedState()->window, nullptr, false, kSide, kSide, 32, 0, 1, 24, 0);
    // The interface's setup: stage 0 texture x diffuse in colour and alpha,
    // blended by source alpha, both windings kept.
    device->GetDevice()->ApplyStateBlock(g_StateBlockTexDiffuse);
    device->SetRenderState(plat::kRsAlphaBlendEnable, 1);
    device->SetRenderState(plat::kRsSrcBlend, plat::kBlendSrcAlpha);
    device->SetRenderState(plat::kRsDestBlend, plat::kBlendInvSrcAlpha);
    device->SetRenderState(plat::kRsCullMode, plat::kCullNone);
    EXPECT_TRUE(device->BeginScene());
    EXPECT_TRUE(device->Clear(0, nullptr, plat::kClearTarget | plat::kClearZBuffer, kBackground, 1.0f, 0));
  }

  Image Finish() {
    EXPECT_TRUE(device->EndScene());
    return Image{ReadPixels(*device->GetBackBuffer()->GetSurface()), uint32_t(kSide), uint32_t(kSide)};
  }

  CPtr<CDXDirect3D> device;
};

// The background darkened by a black fill of that opacity.
uint32_t Darkened(uint32_t alpha) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8)
    out |= uint32_t(((kBackground >> shift) & 0xFF) * (255 - alpha) / 255) << shift;
  return out;
}

TEST_F(DrawOperationPixels, FillRectDarkensExactlyItsRectangle) {
  EXPECT_EQ(drawops::FillRect(*device, 4, 6, 12, 20, 128, false), 1);
  const Image image = Finish();
  for (uint32_t y = 0; y < uint32_t(kSide); ++y)
    for (uint32_t x = 0; x < uint32_t(kSide); ++x) {
      const bool inside = x >= 4 && x < 12 && y >= 6 && y < 20;
      EXPECT_TRUE(ColorNear(image.At(x, y), inside ? Darkened(128) : kBackground, 2)) << x << "," << y;
    }
}

TEST_F(DrawOperationPixels, FillRectWithOutlineFramesAnOpaqueFillInWhite) {
  EXPECT_EQ(drawops::FillRect(*device, 4, 6, 12, 20, -1, true), 1);
  const Image image = Finish();
  // The fill is inset by a pixel and opaque (-1).
  for (uint32_t y = 7; y < 19; ++y)
    for (uint32_t x = 5; x < 11; ++x) EXPECT_TRUE(ColorNear(image.At(x, y), 0xFF000000u, 2)) << x << "," << y;
  // The frame runs along the rectangle's left and top edges.
  for (uint32_t y = 7; y < 19; ++y) EXPECT_TRUE(ColorNear(image.At(4, y), 0xFFFFFFFFu, 2)) << "left " << y;
  for (uint32_t x = 5; x < 11; ++x) EXPECT_TRUE(ColorNear(image.At(x, 6), 0xFFFFFFFFu, 2)) << "top " << x;
  // Nothing outside it.
  for (uint32_t y = 0; y < uint32_t(kSide); ++y) {
    EXPECT_TRUE(ColorNear(image.At(2, y), kBackground, 2)) << y;
    EXPECT_TRUE(ColorNear(image.At(14, y), kBackground, 2)) << y;
  }
}

uint32_t Texel(uint32_t x, uint32_t y) { return 0xFF000000u | (x * 60 + 20) << 16 | (y * 60 + 20) << 8 | 0x10; }

TEST_F(DrawOperationPixels, ASpriteCoversItsScaledSizeWithTexel00AtItsCorner) {
  auto surface = MakeTexture(*device->GetDevice(), plat::MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), 4, 4,
                             1, [](uint32_t x, uint32_t y, uint32_t) { return Texel(x, y); });
  ASSERT_NE(surface, nullptr);
  CPtr<CDXDirectDrawSurface> texture = new CDXDirectDrawSurface(device.Get(), surface);
  device->SetTexture(0, texture);
  // A 4 x 4 texture at scale 2.5: 10 x 10 pixels from (8, 5).
  EXPECT_TRUE(drawops::DrawSpriteQuad(*device, 8, 5, 10, 10));
  const Image image = Finish();
  for (uint32_t y = 0; y < uint32_t(kSide); ++y)
    for (uint32_t x = 0; x < uint32_t(kSide); ++x) {
      const bool inside = x >= 8 && x < 18 && y >= 5 && y < 15;
      if (!inside) {
        EXPECT_TRUE(ColorNear(image.At(x, y), kBackground, 2)) << x << "," << y;
        continue;
      }
      // Pixel centres lie on integer coordinates; texel k covers 2.5 k ..
      // 2.5 (k + 1) from the corner. Judge the pixels clear of a border.
      const float u = float(x - 8) / 2.5f, v = float(y - 5) / 2.5f;
      if (u - float(int(u)) < 0.25f || u - float(int(u)) > 0.75f) continue;
      if (v - float(int(v)) < 0.25f || v - float(int(v)) > 0.75f) continue;
      EXPECT_TRUE(ColorNear(image.At(x, y), Texel(uint32_t(u), uint32_t(v)), 2)) << x << "," << y;
    }
  EXPECT_TRUE(ColorNear(image.At(8, 5), Texel(0, 0), 2));
}

}  // namespace
