/*
 * Builds figure files in memory, reads them through ParseFigData and ReadFigMesh, and checks the
 * layouts, the blending between variants, mirroring, bounds and the refusal of damaged input.
 * Parsing comes first: it checks the bytes and fills an SFigData, from which ReadFigMesh blends
 * positions by three weights and takes the other streams, copied or in place. The SFigData, and a
 * mesh read in place, refer to the caller's bytes, which must outlive their use. The last test
 * covers the step above, where a failed look-up is either accepted or fatal.
 */
#include "render/FigData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/FatalError.h"
#include "FigFixture.h"
#include "tools/FigureFiles.h"

namespace {

using figtest::Quad;

struct SRead {
  SFigData data;
  SFigMesh mesh;
};

void Read(const std::vector<uint8_t>& bytes, float a, float b, float c, SRead& out, bool inPlace = false) {
  std::string why;
  // A failed ASSERT leaves this helper but not the test that called it, which then goes on with an
  // unread mesh; the reason text is what explains the failures after it.
  ASSERT_EQ(ParseFigData(bytes.data(), bytes.size(), out.data, &why), 1) << why;
  ReadFigMesh(out.data, a, b, c, inPlace, out.mesh);
}

std::vector<float> Positions(const SFigMesh& mesh) { return {mesh.positions.begin(), mesh.positions.end()}; }

template <class T>
std::vector<uint8_t> Bytes(const CFigStream<T>& s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.Data());
  return std::vector<uint8_t>(p, p + sizeof(T) * size_t(s.Count()));
}

void ExpectSameBounds(const SFigHeaderBounds& x, const SFigHeaderBounds& y) {
  EXPECT_TRUE(VectorEquals(x.centre, y.centre));
  EXPECT_TRUE(VectorEquals(x.min, y.min));
  EXPECT_TRUE(VectorEquals(x.max, y.max));
  EXPECT_EQ(x.radius, y.radius);
}

TEST(FigData, TheThreeLayoutsReadAlikeAtVariantZero) {
  SRead single, eight, legacy;
  // The built bytes are temporaries, gone at the end of each statement, so the meshes need their
  // own copies and inPlace stays false. After this, only the layout is taken from data.
  Read(BuildFigFile(Quad(1)), 0, 0, 0, single);
  Read(BuildFigFile(Quad(8)), 0, 0, 0, eight);
  Read(BuildHeaderlessFigFile(Quad(6)), 0, 0, 0, legacy);
  EXPECT_EQ(single.data.layout, EFigLayout::kSingle);
  EXPECT_EQ(eight.data.layout, EFigLayout::kEight);
  EXPECT_EQ(legacy.data.layout, EFigLayout::kHeaderless);
  // Positions lie in blocks of four vertices, a row each of x, y, z and a fourth that is 1. Vertex
  // i of a block is thus at i, i + 4 and i + 8: vertex 2 reads 1, 1, 0.
  const std::vector<float> quad = {0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1};
  for (const SRead* r : {&single, &eight, &legacy}) {
    EXPECT_EQ(Positions(r->mesh), quad);
    EXPECT_EQ(r->mesh.NormalBlockCount(), 1);
    EXPECT_EQ(r->mesh.surfaceParam, 7);
    EXPECT_EQ(r->mesh.surfaceKind, 13);
    EXPECT_EQ(Bytes(r->mesh.texCoords), Bytes(single.mesh.texCoords));
    EXPECT_EQ(Bytes(r->mesh.corners), Bytes(single.mesh.corners));
    EXPECT_EQ(Bytes(r->mesh.indices), Bytes(single.mesh.indices));
    EXPECT_EQ(Bytes(r->mesh.pairs), Bytes(single.mesh.pairs));
    EXPECT_EQ(r->mesh.diffuse.GetSize(), 4);
    EXPECT_EQ(r->mesh.specular.GetSize(), 4);
    // The volume is the box of the blended positions.
    EXPECT_TRUE(VectorEquals(r->mesh.volume.centre, Vec3{0.5f, 0.5f, 0}));
    EXPECT_EQ(r->mesh.volume.flags, 3u);
  }
  EXPECT_EQ(single.mesh.indices.Count(), 6);
  // The FIG layouts keep their header bounds; the headerless one does not,
  // and its specular colours start opaque black.
  EXPECT_TRUE(single.mesh.hasHeaderBounds && eight.mesh.hasHeaderBounds);
  ExpectSameBounds(single.mesh.header, eight.mesh.header);
  EXPECT_EQ(single.mesh.header.radius, 0.75f);
  EXPECT_FALSE(legacy.mesh.hasHeaderBounds);
  EXPECT_EQ(legacy.mesh.header.radius, 0.0f);
  EXPECT_EQ(legacy.mesh.specular[3], 0xFF000000u);
  EXPECT_EQ(single.mesh.specular[3], 0u);
}

TEST(FigData, EightVariantsBlendRowsAndBoundsEachInTheirOrder) {
  // Positions are stored x of eight variants, y, z; bounds as eight vec3s.
  const std::vector<uint8_t> bytes = BuildFigFile(Quad(8));
  struct SCase {
    float a, b, c;
    float k;  // the variant number the blend lands on
  } cases[] = {{1, 0, 0, 1}, {0, 1, 0, 2}, {1, 1, 0, 3}, {0, 0, 1, 4}, {1, 1, 1, 7}, {0.5f, 0, 0, 0.5f}};
  // The weights pick variant a + 2b + 4c, and the built values grow evenly with the variant
  // number, so each blend can be checked in closed form. For (1, 1, 0) that is variant 3: x is 1 +
  // 3 = 4, z is 30 and the radius 3.75.
  for (const SCase& c : cases) {
    SRead r;
    Read(bytes, c.a, c.b, c.c, r);
    EXPECT_EQ(r.mesh.positions[1], 1 + c.k) << c.k;   // vertex 1's x
    EXPECT_EQ(r.mesh.positions[9], 10 * c.k) << c.k;  // vertex 1's z
    EXPECT_EQ(r.mesh.positions[5], 0) << c.k;         // y has no variants here
    EXPECT_EQ(r.mesh.header.centre.x, 0.5f + c.k);
    EXPECT_EQ(r.mesh.header.centre.z, 10 * c.k);
    EXPECT_EQ(r.mesh.header.min.y, -0.5f - c.k);
    EXPECT_EQ(r.mesh.header.max.z, c.k);
    EXPECT_EQ(r.mesh.header.radius, 0.75f + c.k);
  }
}

TEST(FigData, SixVariantsLandOnTheirCorners) {
  const std::vector<uint8_t> bytes = BuildHeaderlessFigFile(Quad(6));
  // (a, b, c) -> variant: b = 1 takes variant 2 (or 5) whatever a is.
  struct SCase {
    float a, b, c, k;
  } cases[] = {{1, 0, 0, 1}, {0.5f, 1, 0, 2}, {0, 0, 1, 3}, {1, 0, 1, 4}, {0.5f, 1, 1, 5}};
  // Each half has three variants: a blends the first two, b goes from that result to the third,
  // and c goes between the halves. With (0.5, 1, 1) the halves give 2 and 5, and c = 1 picks 5, so
  // x is 6 and z is 50.
  for (const SCase& c : cases) {
    SRead r;
    Read(bytes, c.a, c.b, c.c, r);
    EXPECT_EQ(r.mesh.positions[1], 1 + c.k) << c.k;
    EXPECT_EQ(r.mesh.positions[9], 10 * c.k) << c.k;
    // Bounds to the volume: blended, then replaced by the positions' box.
    SBoundingVolume header;
    // ReadFigureBounds answers with the file's own blended bounds, without the positions' box that
    // ReadFigMesh puts in the volume.
    ASSERT_EQ(ReadFigureBounds(bytes.data(), bytes.size(), c.a, c.b, c.c, header), 1);
    EXPECT_EQ(header.radius, 0.75f + c.k);
  }
}

TEST(FigData, EveryLerpRoundsToFloat) {
  // Values whose blend in wider arithmetic differs from the stepwise one.
  const float v[8] = {1e8f, 3.0f, 7.0f, 1.0f / 3.0f, 16777216.0f, 0.1f, -5.5f, 123456.789f};
  const float a = 0.3f, b = 0.7f, c = 0.55f;
  auto lerp = [](float p, float q, float t) {
    // Difference, product and sum each go into a float of their own, so each is rounded before the
    // next step; one combined expression could be fused or kept wider. The rounding matters: near
    // 1e8 floats are 8 apart, so 3 - 1e8 becomes -1e8, and a lerp all the way from 1e8 to 3 would
    // end at 0.
    const float d = q - p;
    const float s = d * t;
    return p + s;
  };
  const float e = lerp(lerp(v[0], v[1], a), lerp(v[2], v[3], a), b);
  const float f = lerp(lerp(v[4], v[5], a), lerp(v[6], v[7], a), b);
  EXPECT_EQ(FigBlend8(v, a, b, c), lerp(e, f, c));
  const float g = lerp(lerp(v[0], v[1], a), v[2], b), h = lerp(lerp(v[3], v[4], a), v[5], b);
  EXPECT_EQ(FigBlend6(v, a, b, c), lerp(g, h, c));
  // And not the wider result (so the test can tell the two apart).
  auto wide = [](double p, double q, double t) { return p + (q - p) * t; };
  const double we = wide(wide(v[0], v[1], a), wide(v[2], v[3], a), b);
  const double wf = wide(wide(v[4], v[5], a), wide(v[6], v[7], a), b);
  EXPECT_NE(FigBlend8(v, a, b, c), float(wide(we, wf, c)));
}

TEST(FigData, FourthByteAndReservedWord) {
  // "FIG" with any fourth byte but '8' is one variant; the reserved word is
  // not read.
  SFigDesc desc = Quad(1);
  SRead plain, other;
  Read(BuildFigFile(desc, '1'), 0, 0, 0, plain);
  desc.reserved = 0xDEADBEEF;
  // The weights differ as well: with a single variant there is nothing to blend, so 0.5 must give
  // the same mesh as 0.
  Read(BuildFigFile(desc, 'X'), 0.5f, 0.5f, 0.5f, other);
  EXPECT_EQ(other.data.layout, EFigLayout::kSingle);
  EXPECT_EQ(Positions(other.mesh), Positions(plain.mesh));
  ExpectSameBounds(other.mesh.header, plain.mesh.header);
}

TEST(FigData, InPlaceStreamsAreCopiedWhenMisaligned) {
  const std::vector<uint8_t> bytes = BuildFigFile(Quad(1));
  // 8-byte aligned storage, and the same bytes one byte further on.
  std::vector<uint64_t> aligned((bytes.size() + 16) / 8);
  std::memcpy(aligned.data(), bytes.data(), bytes.size());
  auto* base = reinterpret_cast<uint8_t*>(aligned.data());
  // The extra leading byte puts the whole file at an odd address, while the offsets inside it stay
  // the same.
  std::vector<uint8_t> shifted(bytes.size() + 1);
  std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());

  SFigData data;
  SFigMesh inPlace, moved;
  ASSERT_EQ(ParseFigData(base, bytes.size(), data), 1);
  ReadFigMesh(data, 0, 0, 0, true, inPlace);
  EXPECT_TRUE(inPlace.corners.InPlace());
  // The pointer must be the source address itself, not just an equal copy. This has to be checked
  // before data is parsed again from the shifted bytes.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(inPlace.corners.Data()), base + data.cornersAt);
  ASSERT_EQ(ParseFigData(shifted.data() + 1, bytes.size(), data), 1);
  ReadFigMesh(data, 0, 0, 0, true, moved);
  // Texture coordinates (floats) and corners (16-bit words) land misaligned.
  EXPECT_FALSE(moved.texCoords.InPlace());
  EXPECT_FALSE(moved.corners.InPlace());
  EXPECT_EQ(reinterpret_cast<uintptr_t>(moved.texCoords.Data()) % alignof(float), 0u);
  EXPECT_EQ(Bytes(moved.texCoords), Bytes(inPlace.texCoords));
  EXPECT_EQ(Bytes(moved.corners), Bytes(inPlace.corners));
  EXPECT_EQ(Bytes(moved.indices), Bytes(inPlace.indices));
  EXPECT_EQ(Bytes(moved.pairs), Bytes(inPlace.pairs));
}

TEST(FigData, MirrorTwiceRestoresAndKeepsTheDataItReadInPlace) {
  std::vector<uint8_t> bytes = BuildFigFile(Quad(1));
  const std::vector<uint8_t> original = bytes;
  SRead r;
  Read(bytes, 0, 0, 0, r, true);
  const std::vector<float> positions = Positions(r.mesh);
  // Mirroring on axis 0 negates the x row. A reflection also turns each triangle's winding round,
  // so two of its indices trade places to keep the same side in front: 0, 1 becomes 1, 0.
  MirrorFigMesh(r.mesh, 0);
  EXPECT_EQ(r.mesh.positions[1], -1.0f);
  EXPECT_EQ(r.mesh.positions[5], 0.0f);  // y untouched
  EXPECT_EQ(r.mesh.indices.Data()[0], 1);
  EXPECT_EQ(r.mesh.indices.Data()[1], 0);
  EXPECT_EQ(bytes, original);  // the indices were copied before swapping
  MirrorFigMesh(r.mesh, 0);
  EXPECT_EQ(Positions(r.mesh), positions);
  EXPECT_EQ(r.mesh.indices.Data()[0], 0);
  // Axis 1 negates the y row, where element 6 is vertex 2's y. Element 8 of the normals begins
  // their z row, which has to stay as it was.
  MirrorFigMesh(r.mesh, 1);
  EXPECT_EQ(r.mesh.positions[6], -1.0f);
  EXPECT_EQ(r.mesh.normals[2 * 4], 1.0f);  // z row of normals untouched
}

TEST(FigData, BoundsLookUpKeepsOtherFlagBits) {
  const std::vector<uint8_t> bytes = BuildFigFile(Quad(8));
  SBoundingVolume volume;
  volume.flags = 0x890;
  volume.offset = {1, 2, 3};
  ASSERT_EQ(ReadFigureBounds(bytes.data(), bytes.size(), 1, 1, 1, volume), 1);
  // The two low bits are added to what was there: 0x890 | 3 = 0x893. The caller's offset is
  // likewise left alone.
  EXPECT_EQ(volume.flags, 0x893u);
  EXPECT_EQ(volume.radius, 7.75f);
  EXPECT_TRUE(VectorEquals(volume.centre, Vec3{7.5f, 0.5f, 70}));
  EXPECT_TRUE(VectorEquals(volume.offset, Vec3{1, 2, 3}));
}

// Each damage of a figure file is refused by the one check all readers use.
TEST(FigData, DamagedFilesAreRefused) {
  // Damages the description before the file is built, so the counts still match the data and just
  // the one rule under test is broken.
  auto fig = [](auto change) {
    SFigDesc desc = Quad(1);
    change(desc);
    return BuildFigFile(desc);
  };
  auto patched = [](std::vector<uint8_t> bytes, size_t at, uint32_t value) {
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  const std::vector<uint8_t> good = BuildFigFile(Quad(1));
  std::vector<uint8_t> manyCorners;
  {
    SFigDesc desc = Quad(1);
    // 65537 is one more than a 16-bit index can reach. Each corner refers to valid entries, so
    // nothing but the number of corners is wrong.
    desc.corners.assign(65537, SFigCorner{0, 0, 0});
    manyCorners = BuildFigFile(desc);
  }
  // The huge counts guard the size arithmetic: 0x80000000 times an even element size is 0 in 32
  // bits and would seem to fit. The reference cases mostly use 4, the first index past the quad's
  // four entries.
  struct SCase {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 39)},
      {"last pair cut off", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"position count past the end", patched(good, 4, 2)},
      {"huge normal count", patched(good, 8, 0xFFFFFFFFu)},
      {"huge index count", patched(good, 16, 0x80000000u)},
      {"index count not in threes", fig([](SFigDesc& d) { d.indices.push_back(0); })},
      {"more than 65536 corners", manyCorners},
      {"triangle past the corners", fig([](SFigDesc& d) { d.indices[4] = 4; })},
      {"corner past the positions", fig([](SFigDesc& d) { d.corners[2].position = 4; })},
      {"corner past the normals", fig([](SFigDesc& d) { d.corners[2].normal = 4; })},
      {"corner past the coordinates", fig([](SFigDesc& d) { d.corners[2].texCoord = 4; })},
      {"pair past the positions", fig([](SFigDesc& d) { d.pairs[1].position = 9; })},
      {"pair past the normals", fig([](SFigDesc& d) { d.pairs[1].normal = 4; })},
      {"corners without coordinates", fig([](SFigDesc& d) { d.texCoords.clear(); })},
  };
  for (const SCase& c : cases) {
    SFigData data;
    std::string why;
    EXPECT_EQ(ParseFigData(c.bytes.data(), c.bytes.size(), data, &why), 0) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
    SBoundingVolume volume;
    // Reading the bounds alone still checks the whole file, so damage far behind the header is
    // refused too, and the volume's flags stay untouched.
    EXPECT_EQ(ReadFigureBounds(c.bytes.data(), c.bytes.size(), 0, 0, 0, volume), 0) << c.name;
    EXPECT_EQ(volume.flags, 0u) << c.name;
  }
  // The headerless layout's own counts, the skipped records' too.
  SFigDesc desc = Quad(6);
  desc.skippedRecords = 2;
  const std::vector<uint8_t> legacy = BuildHeaderlessFigFile(desc);
  SFigData data;
  EXPECT_EQ(ParseFigData(legacy.data(), legacy.size(), data), 1);
  for (size_t cut : {size_t(1), size_t(60), legacy.size() - 200})
    EXPECT_EQ(ParseFigData(legacy.data(), legacy.size() - cut, data), 0) << cut;
  // The skipped-record count sits after positions, normals and coordinates.
  const size_t skippedAt = 8 + 240 + 4 + 288 + 4 + 64 + 4 + 4 * 8;
  EXPECT_EQ(ParseFigData(patched(legacy, skippedAt, 0x7FFFFFFF).data(), legacy.size(), data), 0);
  EXPECT_EQ(ParseFigData(patched(legacy, skippedAt, 3).data(), legacy.size(), data), 0);
}

TEST(FigData, AFailedLookUpIsFatalUnlessTheHostNamedAMissingFigure) {
  std::vector<uint8_t> bytes = BuildFigFile(Quad(1));
  SFigData data;
  EXPECT_TRUE(CheckFigData(bytes.data(), int(bytes.size()), "figs\\quad.fig", data).Found());
  // A default result counts as found and is accepted.
  EXPECT_EQ(AcceptFigAsset({}, true), 1);

  bytes.resize(bytes.size() - 2);
  const SFigAssetResult damaged = CheckFigData(bytes.data(), int(bytes.size()), "figs\\quad.fig", data);
  EXPECT_EQ(damaged.status, EFigAssetStatus::kDamaged);
  // Damaged content of the game's own is fatal even when the host named it.
  for (bool host : {false, true}) {
    const std::string text = FatalTextOf([&] { AcceptFigAsset(damaged, host); });
    EXPECT_NE(text.find("figs\\quad.fig"), std::string::npos) << text;
  }
  const SFigAssetResult missing = CheckFigData(nullptr, 0, "figs\\gone.fig", data);
  EXPECT_EQ(missing.status, EFigAssetStatus::kMissing);
  EXPECT_EQ(FatalTextOf([&] { AcceptFigAsset(missing, false); }), "Can't open file \"figs\\gone.fig\"\n");
  // Starts at -1 so that the 0 below can only come from AcceptFigAsset returning. A missing figure
  // the host named is no fatal error, but the caller gets 0 and has no figure to use.
  int accepted = -1;
  EXPECT_EQ(FatalTextOf([&] { accepted = AcceptFigAsset(missing, true); }), "");
  EXPECT_EQ(accepted, 0);
}

}  // namespace
