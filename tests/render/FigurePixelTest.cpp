// A figure drawn unlit by its client half on the OpenGL device: exactly the
// pixels whose centres lie inside its projected quad take its colour.
#include "GeometryFixture.h"
#include "MeshFixture.h"
#include "QuadCoverage.h"
#include "foundation/ObjectBase.h"
#include "render/DXDirect3D.h"
#include "render/Figure.h"
#include "render/FigureHalf.h"
#include "tests/platform/DrawHarness.h"

namespace {

using namespace drawtest;

constexpr int32_t kSide = 32;

TEST(FigurePixels, AnUnlitQuadFigureCoversThePixelsWhoseCentresLieInside) {
  const float x0 = 3.6f, y0 = 5.2f, x1 = 22.4f, y1 = 19.7f;
  const std::vector<uint8_t> quad = geomtest::QuadFig(x0, y0, x1, y1, 0.5f, 1);
  CPtr<CDXDirect3D> device = new CDXDirect3D(&SharedState()->window, nullptr, false, kSide, kSide, 32, 0, 1, 24, 0);
  CPtr<CDXGeometryProcessor> gp = new CDXGeometryProcessor(GetTLPipeline());
  device->SetGeometryProcessor(gp);
  meshtest::PixelStacks(*gp, kSide, kSide);

  constexpr uint32_t kColour = 0xFFC04020u;
  CFigureClientSpecific half;  // outlives the figure, which holds it
  half.AddRef();
  CFigureMapLoaded figure;
  ASSERT_EQ(figure.LoadData(quad.data(), quad.size(), 0, 0, 0), 1);
  figure.m_Flags |= CFigure::kUnlit;
  figure.m_UnlitDiffuse = kColour;
  figure.m_UnlitSpecular = 0xFF000000u;
  figure.Set3DClientSpecific(&half);

  ASSERT_TRUE(device->BeginScene());
  ASSERT_TRUE(device->Clear(0, nullptr, plat::kClearTarget | plat::kClearZBuffer, 0xFF000000u, 1.0f, 0));
  device->SetTexture(0, nullptr);
  plat::Rect rect{};
  EXPECT_EQ(half.Draw(device, 255, &rect), 1);
  ASSERT_TRUE(device->EndScene());
  EXPECT_TRUE(figure.m_Flags & CFigure::kOnScreen);
  EXPECT_LT(rect.left, rect.right);

  meshtest::ExpectQuadCoverage(*device, kSide, x0, y0, x1, y1, kColour);
}

}  // namespace
