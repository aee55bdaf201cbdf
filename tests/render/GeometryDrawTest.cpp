// Drawing container parts on the recording device: what reaches the device,
// the specular state around a draw and the screen rectangles kept per part.
#include <gmock/gmock.h>

#include "DXTestFixture.h"
#include "GeometryFixture.h"
#include "MeshFixture.h"
#include "render/DXGeometryProcessor.h"
#include "render/GeometryManager.h"
#include "render/GraphicsProcessor.h"

namespace {

using geomtest::CResourcesFolder;
using geomtest::QuadFig;

// Each test draws quads whose figure coordinates come out as pixels on an 800 x 600 target: "left"
// and "right" lie inside it, while "far" starts at x 2000, beyond the right edge.
class GeometryDrawTest : public DXLayerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok);
    device = MakeDevice();
    gp = new CDXGeometryProcessor(GetTLPipeline());
    device->SetGeometryProcessor(gp);
    meshtest::PixelStacks(*gp, 800, 600);
    manager = new CGeometryManager(device, folder.Path());
    // Morph parameters 0, 0, 0 pick the unshifted quad, so expected positions are the very numbers
    // given to QuadFig.
    container = manager->GetContainer("wall", {"left", "right", "far"}, 0, 0, 0, false);
    // Fills four colours for the vertices of "left"; the draws of "right" and "far" reuse them
    // because those quads have four vertices too.
    container->FillColors("left", 0xFF204060u, 0xFF000000u, diffuse, specular);
    // Drops whatever set-up recorded, so counts and empty-log checks see only the calls of the
    // test itself.
    rec.draws.clear();
    rec.log.clear();
  }

  // Keeps the recorded order, which lets a test check that a state change comes before or after
  // the draw.
  std::vector<std::string> StatesAndDraws() const {
    std::vector<std::string> out;
    for (const std::string& line : rec.log)
      if (line.starts_with("SetRenderState 29") || line.starts_with("DrawIndexedPrimitive")) out.push_back(line);
    return out;
  }

  // Declared first and so destroyed last: the folder outlives the manager that was given its path.
  CResourcesFolder folder{{{"wallleft.fig", QuadFig(100, 50, 300, 250)},
                           {"wallright.fig", QuadFig(400, 100, 500, 120)},
                           {"wallfar.fig", QuadFig(2000, 50, 2100, 250)}}};
  CPtr<CDXDirect3D> device;
  CPtr<CDXGeometryProcessor> gp;
  CPtr<CGeometryManager> manager;
  CPtr<CGeometryContainer> container;
  CAArray<uint32_t> diffuse, specular;
};

TEST_F(GeometryDrawTest, FlagEightTurnsTheSpecularStateOnForOneDrawOnly) {
  EXPECT_EQ(container->Draw("left", kGeometryDrawSpecular, diffuse, specular, 0, 0), 1);
  const std::vector<std::string> around = StatesAndDraws();
  ASSERT_EQ(around.size(), 3u);
  EXPECT_EQ(around[0], "SetRenderState 29 1");
  EXPECT_TRUE(around[1].starts_with("DrawIndexedPrimitive"));
  EXPECT_EQ(around[2], "SetRenderState 29 0");

  // The two-pass draw takes the same flag but leaves state 29 alone.
  rec.log.clear();
  EXPECT_EQ(container->DrawTwoPass("left", kGeometryDrawSpecular, nullptr, nullptr, diffuse, specular, 0, 0), 1);
  for (const std::string& line : StatesAndDraws()) EXPECT_FALSE(line.starts_with("SetRenderState")) << line;
  rec.log.clear();
  EXPECT_EQ(container->Draw("left", 0, diffuse, specular, 0, 0), 1);
  EXPECT_EQ(StatesAndDraws().size(), 1u);
}

TEST_F(GeometryDrawTest, AMissingPartDrawsNothingAndAnswersTwo) {
  CAArray<Vec3> offsets;
  offsets.Add({1, 1, 1});
  EXPECT_EQ(container->Draw("gone", kGeometryDrawSpecular, diffuse, specular, 0, 0), 2);
  EXPECT_EQ(container->DrawDisplaced("gone", 0, diffuse, specular, offsets, 0, 0), 2);
  EXPECT_EQ(container->DrawTwoPass("gone", 0, nullptr, nullptr, diffuse, specular, 0, 0), 2);
  float out[8];
  EXPECT_EQ(container->ProjectPositions("gone", offsets, nullptr, out, STLProjection{}), 0);
  // Holds although the first call asked for specular: the part is looked up before any state is
  // set.
  EXPECT_TRUE(rec.log.empty());
  EXPECT_EQ(diffuse.GetSize(), 4);
}

TEST_F(GeometryDrawTest, ScreenRectanglesAreKeptPerPartAndJoined) {
  EXPECT_EQ(container->Draw("left", kGeometryDrawScreenRect | SMeshDesc::kClip, diffuse, specular, 0, 0), 1);
  EXPECT_EQ(container->Draw("right", kGeometryDrawScreenRect | SMeshDesc::kClip, diffuse, specular, 0, 0), 1);
  // A part wholly off the target answers 2, the same as a missing one.
  EXPECT_EQ(container->Draw("far", kGeometryDrawScreenRect | SMeshDesc::kClip, diffuse, specular, 0, 0), 2);
  const plat::Rect& left = container->FindView("left")->screen;
  EXPECT_EQ(left.left, 100);
  EXPECT_EQ(left.bottom, 250);
  const plat::Rect& far = container->FindView("far")->screen;
  // The OR of the four edges is 0 only if each edge is 0.
  EXPECT_EQ(far.left | far.top | far.right | far.bottom, 0) << "outside: no rectangle";
  // Joins (100, 50, 500, 250) from left 100-300 x 50-250 and right 400-500 x 100-120. The zero
  // rectangle of "far" must not count, or left and top would become 0.
  container->UpdateScreenBounds();
  const plat::Rect& all = container->GetScreenBounds();
  EXPECT_EQ(all.left, 100);
  EXPECT_EQ(all.top, 50);
  EXPECT_EQ(all.right, 500);
  EXPECT_EQ(all.bottom, 250);

  // A draw without flag 1 clears the part's rectangle.
  container->Draw("left", 0, diffuse, specular, 0, 0);
  container->Draw("right", 0, diffuse, specular, 0, 0);
  EXPECT_EQ(container->FindView("left")->screen.right, 0);
  container->UpdateScreenBounds();
  // With no rectangle to join, the bounds stay inverted at their extreme start values, so a caller
  // can't treat them as a real area.
  EXPECT_EQ(container->GetScreenBounds().left, 2000000000);
  EXPECT_EQ(container->GetScreenBounds().bottom, -2000000000);
}

TEST_F(GeometryDrawTest, OffsetsDisplaceOnlyTheVerticesTheyCover) {
  CAArray<Vec3> offsets;
  offsets.Add({10, 20, 0});
  offsets.Add({-5, 0, 0});
  // Two offsets for four vertices: vertex 0 goes from (100, 50) to (110, 70), vertex 1 from x 300
  // to 295.
  ASSERT_EQ(container->DrawDisplaced("left", 0, diffuse, specular, offsets, 0, 0), 1);
  ASSERT_EQ(rec.draws.size(), 1u);
  EXPECT_EQ(rec.draws[0].At<STLVertex>(0).x, 110);
  EXPECT_EQ(rec.draws[0].At<STLVertex>(0).y, 70);
  EXPECT_EQ(rec.draws[0].At<STLVertex>(1).x, 295);
  EXPECT_EQ(rec.draws[0].At<STLVertex>(2).x, 300) << "beyond the offsets: where it is";
  // The part's own positions are untouched.
  const SPositionBlock* positions = nullptr;
  ASSERT_TRUE(container->GetPartArrays("left", &positions, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(positions->x[0], 100);

  // Projection uses the same displaced positions, two floats a vertex.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float projected[8] = {};
  // Answers the number of vertices, not floats. The identity matrix and default projection leave x
  // and y as they are, so the results equal the drawn positions.
  EXPECT_EQ(container->ProjectPositions("left", offsets, identity, projected, STLProjection{}), 4);
  EXPECT_EQ(projected[0], 110);
  EXPECT_EQ(projected[1], 70);
  // Index 4 is the x of vertex 2, the first one without an offset.
  EXPECT_EQ(projected[4], 300);
}

}  // namespace
