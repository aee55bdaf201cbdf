// The DirectX layer on the real OpenGL display: a device made the way the
// renderer makes it clears, draws and reads back.
#include <cstring>

#include "foundation/ObjectBase.h"
#include "render/DXDirect3D.h"
#include "render/MmpHeader.h"
#include "tests/platform/DrawHarness.h"

namespace {

using namespace drawtest;

constexpr int32_t kSide = 32;

CPtr<CDXDirect3D> MakeDevice() {
  return new CDXDirect3D(&SharedState()->window, nullptr, false, kSide, kSide, 32, 0, 1, 24, 0);
}

TEST(DXDirect3DPixels, ClearsAndDrawsATriangleOnTheBackBuffer) {
  CPtr<CDXDirect3D> device = MakeDevice();
  ASSERT_NE(device->GetDevice(), nullptr);
  EXPECT_EQ(device->GetBackBuffer()->GetWidth(), kSide);

  ASSERT_TRUE(device->BeginScene());
  ASSERT_TRUE(device->Clear(0, nullptr, plat::kClearTarget | plat::kClearZBuffer, 0xFF000080u, 1.0f, 0));
  // Screen-clockwise, so Direct3D's default culling keeps it; the unbound
  // stage reads white, leaving the vertex colour.
  const TLVertex triangle[3] = {{4, 4, 0.5f, 1, 0xFF20C040u, 0xFF000000u, 0, 0},
                                {28, 4, 0.5f, 1, 0xFF20C040u, 0xFF000000u, 0, 0},
                                {4, 28, 0.5f, 1, 0xFF20C040u, 0xFF000000u, 0, 0}};
  ASSERT_TRUE(device->DrawPrimitive(plat::kPrimTriangleList, plat::kFvfTLVertex, triangle, 3, 0));
  ASSERT_TRUE(device->EndScene());
  EXPECT_EQ(device->m_SceneTriangles, 1u);

  const Image image{ReadPixels(*device->GetBackBuffer()->GetSurface()), uint32_t(kSide), uint32_t(kSide)};
  ASSERT_EQ(image.pixels.size(), size_t(kSide * kSide));
  for (uint32_t y = 0; y < uint32_t(kSide); ++y) {
    for (uint32_t x = 0; x < uint32_t(kSide); ++x) {
      // Pixel centres strictly inside the triangle; those on its edges are
      // the device's own tie rule and not judged here.
      const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
      const bool inside = cx > 4 && cy > 4 && cx + cy < 32;
      const bool outside = cx < 4 || cy < 4 || cx + cy > 32;
      if (inside) EXPECT_TRUE(ColorNear(image.At(x, y), 0xFF20C040u)) << x << "," << y;
      if (outside) EXPECT_TRUE(ColorNear(image.At(x, y), 0xFF000080u)) << x << "," << y;
    }
  }
}

TEST(DXDirect3DPixels, APictureLoadsIntoASurfaceAndBlitsOntoTheBackBuffer) {
  CPtr<CDXDirect3D> device = MakeDevice();
  std::vector<uint8_t> picture(sizeof(SMmpHeader) + 2 * 2 * 4);
  SMmpHeader header{};
  header.width = header.height = 2;
  header.mipLevels = 1;
  header.format = kTexFormat8888;
  header.bitsPerPixel = 32;
  std::memcpy(picture.data(), &header, sizeof header);
  const uint32_t pixels[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
  std::memcpy(picture.data() + sizeof header, pixels, sizeof pixels);

  CPtr<CDXDirectDrawSurface> surface = new CDXDirectDrawSurface(device.Get(), picture.data(), picture.size(), false);
  ASSERT_TRUE(device->Clear(0, nullptr, plat::kClearTarget, 0xFF000000u, 1.0f, 0));
  const plat::Rect target{10, 20, 14, 24};  // stretched to 4 × 4
  ASSERT_EQ(device->GetBackBuffer()->Blt(&target, surface, nullptr, plat::kBltWait, nullptr), plat::kDxOk);

  const Image image{ReadPixels(*device->GetBackBuffer()->GetSurface()), uint32_t(kSide), uint32_t(kSide)};
  EXPECT_TRUE(ColorNear(image.At(10, 20), pixels[0]));
  EXPECT_TRUE(ColorNear(image.At(13, 21), pixels[1]));
  EXPECT_TRUE(ColorNear(image.At(11, 23), pixels[2]));
  EXPECT_TRUE(ColorNear(image.At(12, 22), pixels[3]));
  EXPECT_TRUE(ColorNear(image.At(9, 20), 0xFF000000u));
  EXPECT_TRUE(ColorNear(image.At(14, 24), 0xFF000000u));
}

}  // namespace
