// A container part drawn unlit on the OpenGL device: exactly the pixels
// whose centres lie inside its projected quad take its colour.
#include "GeometryFixture.h"
#include "MeshFixture.h"
#include "QuadCoverage.h"
#include "foundation/ObjectBase.h"
#include "render/DXDirect3D.h"
#include "render/GeometryManager.h"
#include "tests/platform/DrawHarness.h"

namespace {

using namespace drawtest;

// Small enough that the coverage check can look at all 32 x 32 pixels, yet larger than the quad,
// so some background is left on each side.
constexpr int32_t kSide = 32;

TEST(GeometryPixels, AnUnlitPartCoversThePixelsWhoseCentresLieInItsQuad) {
  // The fractions decide which centres are inside: column 4 (centre 4.5) is in and row 6 (centre
  // 6.5) is out, so the quad covers columns 4-20 and rows 7-16, 170 pixels.
  const float x0 = 4.3f, y0 = 6.7f, x1 = 20.6f, y1 = 17.2f;
  geomtest::CResourcesFolder folder({{"signboard.fig", geomtest::QuadFig(x0, y0, x1, y1, 0.5f)}});
  ASSERT_TRUE(folder.ok);
  CPtr<CDXDirect3D> device = new CDXDirect3D(&SharedState()->window, nullptr, false, kSide, kSide, 32, 0, 1, 24, 0);
  CPtr<CDXGeometryProcessor> gp = new CDXGeometryProcessor(GetTLPipeline());
  device->SetGeometryProcessor(gp);
  meshtest::PixelStacks(*gp, kSide, kSide);
  CPtr<CGeometryManager> manager = new CGeometryManager(device, folder.Path());
  CPtr<CGeometryContainer> container = manager->GetContainer("sign", {"board"}, 0, 0, 0, false);
  ASSERT_TRUE(container->HasPart("board"));

  constexpr uint32_t kColour = 0xFF30A050u;
  CAArray<uint32_t> diffuse, specular;
  // Draw reads both arrays; the black specular adds nothing to kColour.
  ASSERT_TRUE(container->FillColors("board", kColour, 0xFF000000u, diffuse, specular));
  ASSERT_TRUE(device->BeginScene());
  // Uncovered pixels keep this black, which differs from kColour, so a pixel drawn in excess shows
  // as plainly as a missing one.
  ASSERT_TRUE(device->Clear(0, nullptr, plat::kClearTarget | plat::kClearZBuffer, 0xFF000000u, 1.0f, 0));
  device->SetTexture(0, nullptr);
  EXPECT_EQ(container->Draw("board", SMeshDesc::kClip, diffuse, specular, 0, 0), 1);
  ASSERT_TRUE(device->EndScene());
  meshtest::ExpectQuadCoverage(*device, kSide, x0, y0, x1, y1, kColour);
}

}  // namespace
