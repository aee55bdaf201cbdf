// Interface figures: what each builder makes, where the drawing puts the
// vertices in view space (through the renderer's own stacks), and the draw's
// texture, ambient colour and stack discipline.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/FatalError.h"
#include "interface/I3DFigure.h"
#include "render/DXGeometryProcessor.h"
#include "render/TLPipeline.h"
#include "render/Visualizator.h"

namespace {

// Checks CI3DFigure without a display, in two ways. The builders' position, corner, index and
// texture arrays are read straight from the figure through small helpers that undo their packing.
// Draw runs against a renderer that records the calls and copies the matrices in force at that
// moment, and the vertices taken through them are compared with LayoutToView, which works out the
// expected point on its own.
constexpr float kT = CI3DFigure::kHalfWidth;

// Keeps what a figure's draw asks of the renderer.
class CFigureRenderer : public CVisualizatorD3D {
 public:
  CFigureRenderer() {
    m_pGeometryProcessor = new CDXGeometryProcessor(GetTLPipeline());
    // An odd colour that no case uses as a tint, so that a missing restore shows.
    m_AmbientColor = 0xFF102030u;
  }
  bool SetTexture(uint32_t stage, CTexture* texture) override {
    textures.push_back({stage, texture});
    return bindOk;
  }
  void SetAmbientColor(uint32_t colour) override { m_AmbientColor = colour; }
  // The call by which a figure's Draw reaches the renderer. The matrices are copied here because
  // Draw takes them off the stacks again before it returns. The result is drawOk, so a case can
  // make the draw fail.
  int GetFigureScreenRect(CFigure* figure, int32_t, int32_t, int32_t, uint8_t alpha, plat::Rect* rect) override {
    drawn.push_back(figure);
    ambientAtDraw = m_AmbientColor;
    alphaAtDraw = alpha;
    rectAsked = rect != nullptr;
    for (int i = 0; i < 16; ++i) {
      screenTop[i] = m_pGeometryProcessor->GetTop(CDXGeometryProcessor::kStackScreen)[i];
      clipTop[i] = m_pGeometryProcessor->GetTop(CDXGeometryProcessor::kStackClip)[i];
    }
    return drawOk;
  }

  std::vector<std::pair<uint32_t, CTexture*>> textures;
  std::vector<CFigure*> drawn;
  uint32_t ambientAtDraw = 0;
  int alphaAtDraw = -1;
  // Starts as true, and the alpha as -1, so that the checks fail if the draw call never came.
  bool rectAsked = true;
  bool bindOk = true;
  int drawOk = 1;
  float screenTop[16] = {};
  float clipTop[16] = {};
};

// Vertex i of a figure's position blocks.
Vec3 PositionOf(const CI3DFigure& figure, int32_t i) {
  // A block is 16 floats for four vertices: four x, four y, four z and four more. Vertex 5 is lane
  // 1 of block 1, so its x, y and z are floats 17, 21 and 25.
  const float* block = figure.m_Positions.data + (i / 4) * 16;
  return {block[i % 4], block[4 + i % 4], block[8 + i % 4]};
}

// The view-space point of a layout point at a depth.
Vec3 LayoutToView(float x, float y, float depth) {
  // Layout x from 0 to 800 becomes -1 to 1 and y from 0 to 600 becomes -0.75 to 0.75, so (400,
  // 300) lies on the view axis. Multiplying by the depth keeps a point at the same place on the
  // screen however far away it is.
  return {(x * 0.0025f - 1) * kT * depth, (y * 0.0025f - 0.75f) * kT * depth, depth};
}

std::vector<int> Indices(const CI3DFigure& figure) {
  // The count here is of single indices, while m_Positions counts blocks of four vertices.
  return std::vector<int>(figure.m_Indices.data, figure.m_Indices.data + figure.m_Indices.count);
}

// Corners as (position, texture coordinate) pairs; every normal index must be 0.
std::vector<std::pair<int, int>> Corners(const CI3DFigure& figure) {
  std::vector<std::pair<int, int>> out;
  for (int32_t i = 0; i < figure.m_Corners.count; ++i) {
    EXPECT_EQ(figure.m_Corners.data[i].normal, 0);
    out.emplace_back(figure.m_Corners.data[i].position, figure.m_Corners.data[i].texCoord);
  }
  return out;
}

// Texture coordinate i back in texels (undoing the half-texel shift, so a
// texel's corner reads as an integer).
std::pair<float, float> Texel(const CI3DFigure& figure, int32_t i) {
  // For texel 50 the builder stores u = 50.5 / 256, which comes back as 50. The v axis runs
  // upwards, hence the 1 - v: row 7 is stored as 1 - 7.5 / 256 and comes back as 7.
  const SFigTexCoord uv = figure.m_TexCoords.data[i];
  return {(uv.u - 1.0f / 512) * 256, (1.0f - (uv.v + 1.0f / 512)) * 256};
}

TEST(I3DFigure, AQuadDrawnThroughTheStacksLandsOnItsLayoutRectangle) {
  // The placement and the built scale pushed by the draw take the four
  // corners to the view-space points of the layout rectangle, whatever the
  // scale argument; the stacks are given back, the ambient colour restored.
  for (float scale : {1.0f, 0.25f, 3.0f}) {
    CFigureRenderer renderer;
    CI3DFigure figure;
    figure.BuildQuad(5.0f, scale, 100, 50, 300, 250, 0, 0, 64, 64);
    figure.m_Colour[0] = 1.0f, figure.m_Colour[1] = 0.5f, figure.m_Colour[2] = 0.0f;
    ASSERT_EQ(figure.Draw(&renderer), 1);
    ASSERT_EQ(renderer.drawn.size(), 1u);
    EXPECT_EQ(renderer.ambientAtDraw, 0xFFFF8000u) << "the colour tints as ambient";
    EXPECT_EQ(renderer.GetAmbientColor(), 0xFF102030u) << "restored after";
    EXPECT_EQ(renderer.alphaAtDraw, 255);
    EXPECT_FALSE(renderer.rectAsked);
    ASSERT_EQ(renderer.textures.size(), 1u);
    EXPECT_EQ(renderer.textures[0].first, 0u);
    // Depth 0 after the draw means that every push was matched by a pop.
    for (int32_t stack : {1, 2}) EXPECT_EQ(renderer.GetGeometryProcessor()->GetDepth(stack), 0);

    // The corner order of a quad: top left, bottom left, top right, bottom right.
    const float layout[4][2] = {{100, 50}, {100, 250}, {300, 50}, {300, 250}};
    for (int32_t i = 0; i < 4; ++i) {
      for (const float* top : {renderer.screenTop, renderer.clipTop}) {
        const SVec4 p = CDXGeometryProcessor::TransformPoint(top, PositionOf(figure, i));
        const Vec3 want = LayoutToView(layout[i][0], layout[i][1], 5.0f);
        EXPECT_NEAR(p.x, want.x, 1e-5f) << "corner " << i << " scale " << scale;
        EXPECT_NEAR(p.y, want.y, 1e-5f) << "corner " << i << " scale " << scale;
        EXPECT_NEAR(p.z, want.z, 1e-5f);
        EXPECT_NEAR(p.w, 1.0f, 1e-6f);
      }
    }
    // The builder divides the vertices by the scale argument and the matrix multiplies by it, so
    // the argument cancels out on the screen: at 0.25 the vertices are four times as large and the
    // matrix a quarter.
    EXPECT_FLOAT_EQ(figure.GetScale(), scale * 5.0f * kT * 0.0025f) << "the size it was built at";
  }
}

TEST(I3DFigure, AnInvisibleFigureTouchesNothingAndFailedBindsOrDrawsAreFatal) {
  CFigureRenderer renderer;
  CI3DFigure figure;
  figure.BuildQuad(4.0f, 1.0f, 0, 0, 10, 10, 0, 0, 8, 8);
  figure.m_Visible = 0;
  // Skipping the draw still counts as success, so callers need not test for visibility.
  EXPECT_EQ(figure.Draw(&renderer), 1);
  EXPECT_TRUE(renderer.textures.empty());
  EXPECT_TRUE(renderer.drawn.empty());

  figure.m_Visible = 1;
  renderer.bindOk = false;
  EXPECT_NE(FatalTextOf([&] { figure.Draw(&renderer); }).find("SetTexture failed"), std::string::npos);
  // The bind has to work again, or Draw would stop there and never reach the failing draw.
  renderer.bindOk = true;
  renderer.drawOk = 0;
  EXPECT_NE(FatalTextOf([&] { figure.Draw(&renderer); }).find("CFigure::Draw failed"), std::string::npos);
}

TEST(I3DFigure, TheWholeLayoutMapsToTheWholeViewAndBackToItsCentre) {
  CI3DFigure figure;
  figure.BuildQuad(7.0f, 2.0f, 0, 0, 800, 600, 0, 0, 255, 255);
  float x = 0, y = 0, depth = 0;
  // A quad's origin is its centre, so the full layout reports (400, 300).
  figure.GetScreenPosition(x, y, depth);
  EXPECT_NEAR(x, 400.0f, 1e-3f);
  EXPECT_NEAR(y, 300.0f, 1e-3f);
  EXPECT_EQ(depth, 7.0f);
  // The depth belongs to the position: the view-space x and y are scaled by it, so the same layout
  // point has other coordinates at 3.5 than at 7.
  figure.SetScreenPosition(123, 456, 3.5f);
  figure.GetScreenPosition(x, y, depth);
  EXPECT_NEAR(x, 123.0f, 1e-3f);
  EXPECT_NEAR(y, 456.0f, 1e-3f);
  EXPECT_EQ(depth, 3.5f);
  figure.SetScale(2.0f);
  // Changes only the vertical element of the matrix: GetScale and the z element keep the 2 set
  // before.
  figure.SetScaleY(3.0f);
  EXPECT_EQ(figure.GetScale(), 2.0f);
  EXPECT_EQ(figure.GetScaleMatrix()[5], 3.0f);
  EXPECT_EQ(figure.GetScaleMatrix()[10], 2.0f);
}

TEST(I3DFigure, QuadTexturesAddressTexelCentresAndAMirroredPictureShiftsOneColumn) {
  struct SCase {
    int32_t texLeft, texRight;
    float left, right;  // the texel columns of corners 0 and 2
  };
  // With the left texel beyond the right one the picture is mirrored and both columns drop by one,
  // 100 to 99 and 50 to 49, so the sampled centres are 99.5 and 49.5.
  for (const SCase& c : {SCase{50, 100, 50, 100}, SCase{100, 50, 99, 49}}) {
    CI3DFigure figure;
    figure.BuildQuad(3.0f, 1.0f, 10, 20, 30, 40, c.texLeft, 7, c.texRight, 9);
    ASSERT_EQ(figure.m_TexCoords.count, 4);
    EXPECT_FLOAT_EQ(figure.m_TexCoords.data[0].u, (c.left + 0.5f) / 256) << c.texLeft;
    EXPECT_FLOAT_EQ(figure.m_TexCoords.data[2].u, (c.right + 0.5f) / 256) << c.texLeft;
    EXPECT_FLOAT_EQ(figure.m_TexCoords.data[0].v, 1.0f - 7.5f / 256);
    EXPECT_FLOAT_EQ(figure.m_TexCoords.data[1].v, 1.0f - 9.5f / 256);
    // Two triangles sharing the diagonal from bottom left to top right, both wound the same way.
    EXPECT_EQ(Indices(figure), (std::vector<int>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(Corners(figure), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  }
}

TEST(I3DFigure, EveryBuildHasOneNormalBlockFacingTheViewerAndItsColourSlots) {
  CI3DFigure figure;
  figure.BuildStrip(4.0f, 1.0f, 0, 0, 100, 50, 5, 0, 0, 16, 16);
  ASSERT_EQ(figure.m_Normals.count, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(figure.m_Normals.data[i], 0.0f);
    EXPECT_EQ(figure.m_Normals.data[4 + i], 0.0f);
    EXPECT_EQ(figure.m_Normals.data[8 + i], 1.0f);
    EXPECT_EQ(figure.m_Normals.data[12 + i], 1.0f);
  }
  EXPECT_EQ(figure.m_Diffuse.GetSize(), 4);
  EXPECT_EQ(figure.m_Specular.GetSize(), 4);
  // Goes over every lane of every block, since the figure lies flat at z 0 and its depth comes
  // from the placement alone.
  for (int32_t i = 0; i < figure.m_Positions.count * 4; ++i) EXPECT_EQ(PositionOf(figure, i).z, 0.0f);
}

TEST(I3DFigure, TilesMakeAGridFromTheTopLeftCornerAndNoCellsMakeNothing) {
  CI3DFigure figure;
  figure.BuildTiles(6.0f, 2.0f, 40, 30, 100, 50, 0, 0, 32, 16, 3, 1);
  // Eight grid points in two blocks, row-major, divided by the scale.
  ASSERT_EQ(figure.m_Positions.count, 2);
  for (int32_t j = 0; j <= 1; ++j)
    for (int32_t i = 0; i <= 3; ++i) {
      const Vec3 p = PositionOf(figure, j * 4 + i);
      // 60 units over three columns at scale 2 make steps of 10; the single row is 20 / 2 = 10
      // high.
      EXPECT_FLOAT_EQ(p.x, float(i) * 60 / 3 / 2);
      EXPECT_FLOAT_EQ(p.y, float(j) * 20 / 1 / 2);
    }
  // A row holds four points, so the point below 0 is 4. Neighbouring cells share grid points but
  // have corners of their own, and each cell uses the same four texture coordinates, so the
  // picture repeats in every cell.
  EXPECT_EQ(Corners(figure),
            (std::vector<std::pair<int, int>>{
                {0, 0}, {4, 1}, {1, 2}, {5, 3}, {1, 0}, {5, 1}, {2, 2}, {6, 3}, {2, 0}, {6, 1}, {3, 2}, {7, 3}}));
  EXPECT_EQ(Indices(figure), (std::vector<int>{0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 6, 8, 9, 10, 9, 11, 10}));
  // Tiles are placed by their top left corner, unlike a quad, which is placed by its centre.
  const Vec3 origin = LayoutToView(40, 30, 6.0f);
  EXPECT_FLOAT_EQ(figure.m_LocalPosition.x, origin.x);
  EXPECT_FLOAT_EQ(figure.m_LocalPosition.y, origin.y);

  for (auto [columns, rows] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 2}}) {
    // The same figure is built again, so the arrays of the grid before must be emptied too, not
    // just left alone.
    figure.BuildTiles(6.0f, 1.0f, 0, 0, 10, 10, 0, 0, 8, 8, columns, rows);
    EXPECT_EQ(figure.m_Indices.count, 0) << columns << "x" << rows;
    EXPECT_EQ(figure.m_Positions.count, 0);
  }
}

TEST(I3DFigure, StripsAndFramesLieJustInsideTheirRectangle) {
  CI3DFigure strip;
  strip.BuildStrip(4.0f, 1.0f, 0, 0, 100, 60, 5, 0, 0, 16, 16);
  // Outer and inner corners alternate, going round from the top left. The rectangle is centred on
  // the origin, so 100 x 60 gives 50 and 30, and a width of 5 puts the inner corners at 45 and 25.
  const float want[8][2] = {{-50, -30}, {-45, -25}, {50, -30}, {45, -25}, {50, 30}, {45, 25}, {-50, 30}, {-45, 25}};
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(PositionOf(strip, i).x, want[i][0]) << i;
    EXPECT_EQ(PositionOf(strip, i).y, want[i][1]) << i;
  }
  const auto corners = Corners(strip);
  // Four bands of four corners each; the last band starts at corner 12 and joins vertices 6 and 7
  // to 0 and 1.
  ASSERT_EQ(corners.size(), 16u);
  EXPECT_EQ(corners[12], (std::pair{6, 0})) << "the left band";
  EXPECT_EQ(corners[14], (std::pair{0, 2})) << "wraps to the first corner";
  EXPECT_EQ(corners[15], (std::pair{1, 3}));

  CI3DFigure frame;
  frame.BuildFrame(4.0f, 1.0f, 0, 0, 100, 50, 10, 0, 0, 200, 100);
  // A frame keeps its outer corners in 0 to 3 and the inner ones in 4 to 7, both in the order of a
  // quad: -50 + 10 = -40 for the top left, 25 - 10 = 15 for the bottom right.
  EXPECT_EQ(PositionOf(frame, 4).x, -40.0f);
  EXPECT_EQ(PositionOf(frame, 7).y, 15.0f);
  // The texel rectangle spread over the whole frame: 10 units are 20 texels.
  EXPECT_NEAR(Texel(frame, 4).first, 20.0f, 1e-3f);
  EXPECT_NEAR(Texel(frame, 4).second, 20.0f, 1e-3f);
  EXPECT_NEAR(Texel(frame, 7).first, 180.0f, 1e-3f);
  EXPECT_NEAR(Texel(frame, 7).second, 80.0f, 1e-3f);
  // Two triangles for each of the four sides, and none over the middle.
  EXPECT_EQ(Indices(frame), (std::vector<int>{0, 4, 2, 4, 6, 2, 2, 6, 3, 6, 7, 3, 3, 7, 1, 7, 5, 1, 1, 5, 0, 5, 4, 0}));

  frame.BuildFrame(4.0f, 1.0f, 0, 0, 100, 50, 0, 0, 0, 200, 100);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(PositionOf(frame, i).x, PositionOf(frame, i + 4).x) << "width 0: nothing between";
    EXPECT_EQ(PositionOf(frame, i).y, PositionOf(frame, i + 4).y);
  }
}

TEST(I3DFigure, DiscsAndRingsGoRoundTheirCentreInWholeBlocks) {
  // Counts that are not a multiple of four still get a block for every
  // vertex (under the address checker a short array would show here).
  for (int32_t count : {16, 6, 3}) {
    CI3DFigure disc;
    disc.BuildDisc(5.0f, 2.0f, 200, 100, 40, count, 128, 128, 64);
    // Rounded up: 6 vertices need two blocks, 3 need one.
    ASSERT_EQ(disc.m_Positions.count, (count + 3) / 4) << count;
    const float a = 2.0f * 3.1415927f / float(count);
    // The radius 40 at scale 2 is stored as 20; vertex 0 lies at angle 0 and vertex 1 one step of
    // a full turn further.
    EXPECT_FLOAT_EQ(PositionOf(disc, 1).x, 20.0f * std::cos(a));
    EXPECT_FLOAT_EQ(PositionOf(disc, 1).y, 20.0f * std::sin(a));
    // The texture centre 128 plus its radius 64.
    EXPECT_NEAR(Texel(disc, 0).first, 192.0f, 1e-3f);
    std::vector<int> fan;
    // All the triangles start from vertex 0 on the rim, with no vertex in the centre, so there are
    // count - 2 of them; a count of 3 gives just 0, 2, 1.
    for (int32_t j = 1; j <= count - 2; ++j) fan.insert(fan.end(), {0, j + 1, j});
    EXPECT_EQ(Indices(disc), fan);
    const Vec3 centre = LayoutToView(200, 100, 5.0f);
    EXPECT_FLOAT_EQ(disc.m_LocalPosition.x, centre.x);

    CI3DFigure ring;
    ring.BuildRing(5.0f, 1.0f, 200, 100, 40, count, 10, 0, 0, 32, 16);
    ASSERT_EQ(ring.m_Positions.count, (2 * count + 3) / 4) << count;
    EXPECT_FLOAT_EQ(PositionOf(ring, 0).x, 40.0f);
    // Outer and inner vertices alternate, the inner radius being 40 - 10 = 30.
    EXPECT_FLOAT_EQ(PositionOf(ring, 1).x, 30.0f);
    const auto corners = Corners(ring);
    ASSERT_EQ(corners.size(), size_t(4 * count));
    // The last segment reuses vertices 0 and 1 but with texture coordinates 2 and 3, the far edge
    // of the picture.
    EXPECT_EQ(corners[size_t(4 * count - 2)], (std::pair{0, 2})) << "the last segment closes the ring";
    EXPECT_EQ(corners[size_t(4 * count - 1)], (std::pair{1, 3}));
  }
}

TEST(I3DFigure, ATriangleStartsAtItsFirstPoint) {
  CI3DFigure figure;
  figure.BuildTriangle(8.0f, 2.0f, 100, 100, 140, 100, 100, 160, 10, 20, 30, 20, 10, 50);
  // Measured from the first point and divided by the scale: (140 - 100) / 2 = 20 and (160 - 100) /
  // 2 = 30.
  EXPECT_EQ(PositionOf(figure, 1).x, 20.0f);
  EXPECT_EQ(PositionOf(figure, 2).y, 30.0f);
  // The fourth lane of the block belongs to no corner and is left at zero.
  EXPECT_EQ(PositionOf(figure, 3).x, 0.0f);
  EXPECT_EQ(Indices(figure), (std::vector<int>{0, 1, 2}));
  EXPECT_NEAR(Texel(figure, 1).first, 30.0f, 1e-3f);
  EXPECT_NEAR(Texel(figure, 2).second, 50.0f, 1e-3f);
  const Vec3 origin = LayoutToView(100, 100, 8.0f);
  EXPECT_FLOAT_EQ(figure.m_LocalPosition.y, origin.y);
}

TEST(I3DFigure, InitResetsTheWidgetStateAndClearForgetsWithoutReleasing) {
  CI3DFigure figure;
  figure.BuildQuad(3.0f, 1.0f, 0, 0, 10, 10, 0, 0, 8, 8);
  figure.m_Visible = 0;
  figure.m_Colour[1] = 0.25f;
  // Not a real texture: a Clear that tried to release it would call into the wrong object.
  figure.m_pTexture = reinterpret_cast<CTexture*>(&figure);  // never touched by Clear
  figure.Clear();
  EXPECT_EQ(figure.m_pTexture, nullptr);
  EXPECT_EQ(figure.m_Positions.count, 0);
  // Create brings back the defaults changed above: visible, full colour, depth 10 and scale 1.
  EXPECT_EQ(figure.Create(), 1);
  EXPECT_EQ(figure.m_Visible, 1);
  EXPECT_EQ(figure.m_Colour[1], 1.0f);
  EXPECT_EQ(figure.m_LocalPosition.z, 10.0f);
  EXPECT_EQ(figure.m_UnlitDiffuse, 0xFF000000u);
  EXPECT_EQ(figure.GetScale(), 1.0f);
  EXPECT_STREQ(figure.GetClassName(), "CI3DFigure");
  EXPECT_EQ(figure.GetClassId(), 70);
}

}  // namespace
