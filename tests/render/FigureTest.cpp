/*
 * Builds figure files from a hand-listed quad and checks how figures read, blend, copy, save,
 * mirror, project and place them. Most tests load bytes through LoadData and then look straight at
 * the public views. Positions lie in blocks of sixteen floats for four vertices: a row of x, then
 * y, z and w, so index 4 + 2 is the y of vertex 2. Variant k of the quad is shifted by k in x and
 * 10 k in z, which lets a single coordinate tell which variant was read.
 */
#include "render/Figure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "FigFixture.h"
#include "foundation/MemorySave.h"
#include "render/FigureHalf.h"
#include "render/GraphicsProcessor.h"
#include "render/TLPipeline.h"
#include "tools/FigureFiles.h"

namespace {

using figtest::Quad;

// A view counts elements, which for positions and normals are whole blocks of sixteen floats. The
// caller then passes 64 as the element size, since the size of T would cover a single float. An
// empty view gives an empty vector.
template <class T>
std::vector<uint8_t> Bytes(const SFigView<T>& view, size_t elementSize = sizeof(T)) {
  const auto* p = reinterpret_cast<const uint8_t*>(view.data);
  return p ? std::vector<uint8_t>(p, p + elementSize * size_t(view.count)) : std::vector<uint8_t>();
}

// Everything a draw or a save reads of a figure.
void ExpectSameMesh(const CFigure& x, const CFigure& y) {
  EXPECT_EQ(Bytes(x.m_Positions, 64), Bytes(y.m_Positions, 64));
  EXPECT_EQ(Bytes(x.m_Normals, 64), Bytes(y.m_Normals, 64));
  EXPECT_EQ(Bytes(x.m_TexCoords), Bytes(y.m_TexCoords));
  EXPECT_EQ(Bytes(x.m_Corners), Bytes(y.m_Corners));
  EXPECT_EQ(Bytes(x.m_Pairs), Bytes(y.m_Pairs));
  EXPECT_EQ(Bytes(x.m_Indices), Bytes(y.m_Indices));
  EXPECT_EQ(x.m_SurfaceParam, y.m_SurfaceParam);
  EXPECT_EQ(x.m_SurfaceKind, y.m_SurfaceKind);
  EXPECT_EQ(x.m_Diffuse.GetSize(), y.m_Diffuse.GetSize());
  // Compares raw bytes, flags included, so even 0 and -0 would count as different.
  EXPECT_EQ(std::memcmp(&x.m_Volume, &y.m_Volume, sizeof(SBoundingVolume)), 0);
}

TEST(FigureTest, EveryLayoutAndBothClassesReadTheSameFigureAtVariantZero) {
  // One variant is the reference: the eight-variant and headerless files must blend to exactly
  // this at parameters 0, 0, 0.
  const std::vector<uint8_t> single = BuildFigFile(Quad(1));
  CFigureLoaded reference;
  ASSERT_EQ(reference.LoadData(single.data(), single.size(), 0, 0, 0), 1);
  EXPECT_TRUE(reference.IsLoaded());
  ASSERT_EQ(reference.m_Positions.count, 1);
  EXPECT_EQ(reference.m_Positions.data[4 + 2], 1.0f) << "y row, lane 2";
  EXPECT_EQ(reference.m_Positions.data[12], 1.0f) << "w rows are 1";
  EXPECT_EQ(reference.m_Volume.flags & 3u, 3u);

  struct SCase {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"FIG8", BuildFigFile(Quad(8))},
      {"headerless", BuildHeaderlessFigFile(Quad(6))},
      {"FIG with another fourth byte", BuildFigFile(Quad(1), 'x')},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CFigureLoaded loaded;
    CFigureMapLoaded mapped;
    ASSERT_EQ(loaded.LoadData(c.bytes.data(), c.bytes.size(), 0, 0, 0), 1);
    ASSERT_EQ(mapped.LoadData(c.bytes.data(), c.bytes.size(), 0, 0, 0), 1);
    ExpectSameMesh(reference, loaded);
    ExpectSameMesh(reference, mapped);
  }
  // The headerless layout's bounds go to the volume only; its specular is 0xFF000000.
  const std::vector<uint8_t> legacy = BuildHeaderlessFigFile(Quad(6));
  CFigureLoaded old;
  // The 42 is a marker: the headerless layout has no header radius to store, so the old value must
  // survive the load.
  old.m_HeaderRadius = 42;
  old.LoadData(legacy.data(), legacy.size(), 0, 0, 0);
  EXPECT_EQ(old.m_HeaderRadius, 42);
  EXPECT_EQ(old.m_Specular[0], 0xFF000000u);
}

TEST(FigureTest, MorphParametersPickTheCornerVariant) {
  const std::vector<uint8_t> eight = BuildFigFile(Quad(8));
  CFigureLoaded top;
  // The three parameters weigh 1, 2 and 4 in the variant number, so 1, 1, 1 picks variant 7: x
  // moves by 7, z by 70, and the header centre from 0.5 to 7.5.
  top.LoadData(eight.data(), eight.size(), 1, 1, 1);
  EXPECT_EQ(top.m_Positions.data[0], 7.0f) << "x of vertex 0, variant 7";
  EXPECT_EQ(top.m_Positions.data[8], 70.0f) << "z of vertex 0, variant 7";
  EXPECT_EQ(top.m_HeaderCentre.x, 7.5f);
}

TEST(FigureTest, ALoadedFigureIsNotReadAgainUntilCleared) {
  const std::vector<uint8_t> a = BuildFigFile(Quad(1));
  SFigDesc other = Quad(1);
  other.surfaceKind = 3;
  const std::vector<uint8_t> b = BuildFigFile(other);
  CFigureLoaded figure;
  figure.SetName("body");
  figure.LoadData(a.data(), a.size(), 0, 0, 0);
  // The second load reports success but reads nothing, so the surface kind stays 13. Code that
  // reuses a figure must call Destroy first, which also clears the name and the views.
  EXPECT_EQ(figure.LoadData(b.data(), b.size(), 0, 0, 0), 1);
  EXPECT_EQ(figure.m_SurfaceKind, 13);
  figure.Destroy();
  EXPECT_EQ(figure.m_Name, "");
  EXPECT_EQ(figure.m_Positions.data, nullptr);
  figure.LoadData(b.data(), b.size(), 0, 0, 0);
  EXPECT_EQ(figure.m_SurfaceKind, 3);
}

TEST(FigureTest, DamagedDataIsRefusedAndLeavesTheFigureEmpty) {
  SFigDesc bad = Quad(1);
  // The quad has four corners, numbered 0 to 3, so index 9 points past them.
  bad.indices = {0, 1, 9};  // a corner that does not exist
  const std::vector<uint8_t> bytes = BuildFigFile(bad);
  CFigureLoaded figure;
  EXPECT_EQ(figure.LoadData(bytes.data(), bytes.size(), 0, 0, 0), 0);
  EXPECT_FALSE(figure.IsLoaded());
  EXPECT_EQ(figure.m_Indices.count, 0);
  const std::vector<uint8_t> good = BuildFigFile(Quad(1));
  // A refused load does not mark the figure as loaded, so the same object can be tried again. This
  // time the content is good and the length is wrong.
  EXPECT_EQ(figure.LoadData(good.data(), good.size() - 1, 0, 0, 0), 0) << "one byte short";
}

TEST(FigureTest, SaveRoundTripRestoresADrawableFigure) {
  const std::vector<uint8_t> bytes = BuildFigFile(Quad(8));
  CFigureLoaded saved;
  saved.SetName("crown");
  // Parameters between the ends make blended positions, so the record has to carry the result and
  // not just a variant.
  saved.LoadData(bytes.data(), bytes.size(), 0.5f, 0.25f, 0);
  CMemorySave stream;
  saved.SaveTransform(stream);
  const uint32_t size = stream.GetSize();

  CFigureLoaded restored;
  stream.Seek(0);
  restored.LoadTransform(stream);
  // The load must read exactly what the save wrote, as whatever follows in the stream starts at
  // this position.
  EXPECT_EQ(stream.GetPosition(), size);
  EXPECT_EQ(restored.m_Name, "crown");
  // The views and the bounds are set, so it draws like the saved one.
  ExpectSameMesh(saved, restored);
  EXPECT_EQ(restored.m_HeaderRadius, saved.m_HeaderRadius);

  // Saving the restored figure gives the same bytes.
  CMemorySave again;
  restored.SaveTransform(again);
  ASSERT_EQ(again.GetSize(), size);
  std::vector<uint8_t> first(size), second(size);
  stream.Seek(0);
  again.Seek(0);
  stream.Read(first.data(), size);
  again.Read(second.data(), size);
  EXPECT_EQ(first, second);
}

TEST(FigureTest, ARestoredRecordWhoseCountPassesItsBytesIsRefused) {
  CMemorySave stream;
  stream.Write<uint32_t>(4);
  stream.Write("body", 4);
  // At 64 bytes a block this count asks for 2^36 bytes, which would wrap to 0 in 32 bits. The size
  // check therefore must not multiply in 32 bits, or the count would seem to fit.
  stream.Write<uint32_t>(0x40000000);  // position blocks far past the record
  stream.Write<uint32_t>(0);
  CFigureLoaded figure;
  stream.Seek(0);
  figure.LoadTransform(stream);
  // The name was read before the bad count, yet a refused record leaves it empty too.
  EXPECT_EQ(figure.m_Positions.count, 0);
  EXPECT_EQ(figure.m_Name, "");
  EXPECT_FALSE(figure.IsLoaded());
}

TEST(FigureTest, ARestoredRecordWhoseIndicesLeaveTheirStreamsIsRefused) {
  // A saved figure is outside input: a corner naming a vertex it does not
  // have would be drawn out of bounds.
  const std::vector<uint8_t> bytes = BuildFigFile(Quad(1));
  CFigureLoaded saved;
  saved.LoadData(bytes.data(), bytes.size(), 0, 0, 0);
  CMemorySave stream;
  saved.SaveTransform(stream);
  std::vector<uint8_t> record(stream.GetSize());
  stream.Seek(0);
  stream.Read(record.data(), uint32_t(record.size()));
  // The first corner's position index: after the name, blocks, normals,
  // coordinates, the zero word and the corner count.
  const size_t corner = 4 + 4 + 64 + 4 + 64 + 4 + 4 * 8 + 4 + 4;
  record[corner] = 9;
  CMemorySave damaged;
  damaged.Write(record.data(), uint32_t(record.size()));
  damaged.Seek(0);
  CFigureLoaded restored;
  restored.LoadTransform(damaged);
  EXPECT_FALSE(restored.IsLoaded());
  EXPECT_EQ(restored.m_Corners.count, 0);
}

TEST(FigureTest, MirroringTwiceRestoresPositionsNormalsAndWinding) {
  const std::vector<uint8_t> bytes = BuildFigFile(Quad(1));
  CFigureLoaded plain, mirrored;
  plain.LoadData(bytes.data(), bytes.size(), 0, 0, 0);
  mirrored.LoadData(bytes.data(), bytes.size(), 0, 0, 0);
  mirrored.MirrorX();
  // Vertex 1 goes from x = 1 to -1. A reflection turns the triangles over, so the first two
  // indices of the triangle are swapped to keep its facing, 0, 1 becoming 1, 0.
  EXPECT_EQ(mirrored.m_Positions.data[1], -1.0f);
  EXPECT_EQ(mirrored.m_Indices.data[0], 1);
  EXPECT_EQ(mirrored.m_Indices.data[1], 0);
  mirrored.MirrorX();
  mirrored.MirrorY();
  mirrored.MirrorY();
  ExpectSameMesh(plain, mirrored);
}

TEST(FigureTest, CopyFigureSharesTopologyAndKeepsItsOwnPositions) {
  const std::vector<uint8_t> bytes = BuildFigFile(Quad(1));
  CFigureLoaded source, copy;
  source.SetName("bd");
  source.LoadData(bytes.data(), bytes.size(), 0, 0, 0);
  source.PlacePosition({1, 2, 3});
  source.m_TextureOffset[0] = 0.5f;
  copy.CopyFigure(source);
  EXPECT_EQ(copy.m_Name, "bd");
  // These compare addresses, not contents: the copy points at the source's own index and corner
  // data. Its positions stay null, and the placement is taken over while the texture offset is
  // not.
  EXPECT_EQ(copy.m_Indices.data, source.m_Indices.data);
  EXPECT_EQ(copy.m_Corners.data, source.m_Corners.data);
  EXPECT_EQ(copy.m_Positions.data, nullptr);
  EXPECT_EQ(copy.m_Position.y, 2.0f);
  EXPECT_EQ(copy.m_TextureOffset[0], 0.0f);
  EXPECT_EQ(copy.m_SurfaceKind, 13);
}

TEST(FigureTest, VertexOffsetsMoveACopyOfThePositions) {
  const std::vector<uint8_t> bytes = BuildFigFile(Quad(1));
  CFigureLoaded figure;
  figure.LoadData(bytes.data(), bytes.size(), 0, 0, 0);
  CAArray<float> scratch;
  // Without offsets the result is the figure's own data and `scratch` is not what is returned, so
  // a caller must not write through it.
  EXPECT_EQ(figure.OffsetPositions(scratch), figure.m_Positions.data) << "no offsets: the figure's own";
  // Six offsets for four vertices: the two past the block move nothing.
  const std::vector<Vec3> offsets = {{0, 0, 0}, {0, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}, {9, 9, 9}, {9, 9, 9}};
  figure.SetVertexOffsets(offsets.data(), int32_t(offsets.size()));
  // Vertex 2 gets 0.5 in y, from 1 to 1.5, in the scratch copy. The figure's own block keeps 1, so
  // offsets do not add up from one draw to the next.
  const float* moved = figure.OffsetPositions(scratch);
  EXPECT_EQ(moved[4 + 2], 1.5f);
  EXPECT_EQ(figure.m_Positions.data[4 + 2], 1.0f);
  EXPECT_EQ(figure.VertexCount(), 4);
}

// Keeps the shadow triangles each rasteriser receives.
class CTriangleRecorder : public IGraphicsProcessor {
 public:
  // The shadow test needs just the two rasterise calls; the other overrides do nothing and return
  // 0 where a result is due.
  int SetupConversion(int32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
  int ConvertPixels(void*, const void*, int32_t, size_t) override { return 0; }
  int UnpackPNT(void*, const void*, size_t, size_t, int) override { return 0; }
  int HalveMip(void*, const void*, int32_t) override { return 0; }
  void RasterizeTriangle(const SShadowTriangle& triangle) override { plain.push_back(triangle); }
  void RasterizeTriangleAlt(const SShadowTriangle& triangle) override { alternative.push_back(triangle); }
  int DecodeDXT(void*, const void*, size_t, int32_t, int32_t, int32_t) override { return 0; }
  void ShadowPass1(void*, int32_t, int32_t, int32_t) override {}
  void ShadowPass2(void*, int32_t, int32_t, int32_t) override {}

  std::vector<SShadowTriangle> plain, alternative;
};

TEST(FigureTest, ShadowTrianglesTakeTheProjectedCornersAndWholeTexelsAndTheSelectorPicksTheRasteriser) {
  SFigDesc quad = Quad(1);
  quad.texCoords = {{0, 0}, {0.5f, 0}, {1, 0.25f}, {0.002f, 1}};
  const std::vector<uint8_t> bytes = BuildFigFile(quad);
  CFigureLoaded figure;
  ASSERT_EQ(figure.LoadData(bytes.data(), bytes.size(), 0, 0, 0), 1);
  // Moved by (10, 20), then scaled by 2 into the picture.
  const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1};
  // Two floats for each vertex, x then y.
  std::vector<float> projected(2 * size_t(figure.VertexCount()));
  // Vertex 1 at (1, 0) moves to (11, 20) and doubles to (22, 40); vertex 2 at (1, 1) ends at (22,
  // 42). The result is the number of vertices.
  EXPECT_EQ(figure.ProjectPositions(shift, projected.data(), {2, 2, 0, 0}), 4);
  CTriangleRecorder graphics;
  SShadowTriangle record{};
  // The result is 4 for two triangles, so it is no triangle count, and it is the same when there
  // is no library to draw with.
  EXPECT_EQ(figure.RasterizeTriangles(&graphics, projected.data(), record), 4);
  ASSERT_EQ(graphics.plain.size(), 2u);
  EXPECT_TRUE(graphics.alternative.empty());
  const auto& first = graphics.plain[0].corners;
  EXPECT_EQ(first[1].x, 22.0f);
  EXPECT_EQ(first[1].y, 40.0f);
  EXPECT_EQ(first[1].u, 128) << "0.5 x 255 rounds up";
  const auto& second = graphics.plain[1].corners;  // corners 0, 2, 3
  EXPECT_EQ(second[1].x, 22.0f);
  EXPECT_EQ(second[1].y, 42.0f);
  EXPECT_EQ(second[1].u, 255);
  // 0.25 x 255 is 63.75 and rounds to 64; the 0.002 of the last corner gives 0.51 and rounds to 1.
  EXPECT_EQ(second[1].v, 64);
  EXPECT_EQ(second[2].u, 1);
  EXPECT_EQ(second[2].v, 255);
  // A record with a selector goes to the second rasteriser.
  record.selector = 0x40;
  figure.RasterizeTriangles(&graphics, projected.data(), record);
  EXPECT_EQ(graphics.plain.size(), 2u);
  EXPECT_EQ(graphics.alternative.size(), 2u);
  EXPECT_EQ(figure.RasterizeTriangles(nullptr, projected.data(), record), 4) << "no library: nothing drawn";
}

TEST(FigureTest, TheClientHalfIsHeldAndPointsBack) {
  CFigureLoaded figure;
  auto* half = new CFigureClientSpecific;
  // With the figure's hold the count is 2. The test's own reference keeps the half alive through
  // Destroy, which drops the figure's hold and clears the pointer back.
  half->AddRef();  // the test's own
  figure.Set3DClientSpecific(half);
  EXPECT_EQ(half->m_Figure, &figure);
  EXPECT_EQ(half->GetRefCount(), 2);
  figure.Destroy();
  EXPECT_EQ(half->m_Figure, nullptr);
  EXPECT_EQ(half->GetRefCount(), 1);
  delete half;
}

TEST(FigureTest, WorldTransformAndWorldBox) {
  CFigureLoaded figure;
  figure.m_LocalPosition = {1, 0, 0};
  // A quarter turn about z: x goes to y.
  figure.UpdateWorldTransform(CQuaternion(1.5707964f, Vec3{0, 0, 1}), {10, 0, 0});
  EXPECT_NEAR(figure.m_WorldMatrix[12], 10.0f, 1e-5f);
  EXPECT_NEAR(figure.m_WorldMatrix[13], 1.0f, 1e-5f);
  EXPECT_EQ(figure.m_WorldMatrix[15], 1.0f);

  figure.m_Volume.max = {1, 1, 1};
  // The limits start beyond any real value because GetWorldBox widens what it is given, so one box
  // can gather several figures. The box's far corner turns with the figure: its y of 1 becomes -1
  // in x, giving 9, and its x of 1 becomes 1 in y, giving 2.
  float maxX = -1e9f, maxY = -1e9f, maxZ = -1e9f, minX = 1e9f, minY = 1e9f, minZ = 1e9f;
  figure.GetWorldBox(maxX, maxY, maxZ, minX, minY, minZ);
  EXPECT_NEAR(maxY, 2.0f, 1e-5f);
  EXPECT_NEAR(minX, 9.0f, 1e-5f);
  figure.m_LocalPosition = {2e4f, 0, 0};  // beyond the 1e8 squared distance
  float far = -1e9f, same = -1e9f;
  // A distance of 2e4 is 4e8 squared, past the limit, so the box is left as it was. The matrix was
  // not rebuilt, so the test is on the local position itself.
  figure.GetWorldBox(far, same, same, same, same, same);
  EXPECT_EQ(far, -1e9f);
}

TEST(FigureTest, AffineInverse) {
  // Here the translation is the last column, unlike the world matrix, which keeps it in elements
  // 12 to 14. The point (1, 1, 1) maps to (2 + 1, 4 + 2, 8 + 3) = (3, 6, 11), which the inverse
  // must bring back.
  float m[4][4] = {{2, 0, 0, 1}, {0, 4, 0, 2}, {0, 0, 8, 3}, {0, 0, 0, 1}};
  float inv[4][4];
  ASSERT_EQ(InvertAffine3x4(inv, m), 1);
  const float p[3] = {3, 6, 11};
  float q[3];
  TransformPoint3x4(q, inv, p);
  EXPECT_FLOAT_EQ(q[0], 1);
  EXPECT_FLOAT_EQ(q[1], 1);
  EXPECT_FLOAT_EQ(q[2], 1);
  // The second row is twice the first, so the determinant is 0 and there is no inverse. A caller
  // must check the result, as the output keeps its old contents.
  float singular[4][4] = {{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  inv[0][0] = 42;
  EXPECT_EQ(InvertAffine3x4(inv, singular), 0);
  EXPECT_EQ(inv[0][0], 42) << "left unwritten";
}

}  // namespace
