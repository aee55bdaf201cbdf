/*
 * Builds terrain archives and AI info with the writers from tools, then reads them back through
 * the game's readers, so both sides must agree on the layout. The tests go from the header and
 * single sections, through names and packed normals, to a whole archive opened as a mapped
 * resource. Damaged or cut input must be refused. Much of the expected data is worked out from
 * small functions of the grid position, which makes a swapped axis or a wrong offset show up as a
 * wrong value.
 */
#include "environment/TerrainArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "foundation/LittleEndian.h"
#include "foundation/MappedResource.h"
#include "foundation/RegFile.h"
#include "tools/AIInfoWriter.h"
#include "tools/TerrainWriter.h"

namespace {

TEST(TerrainArchiveTest, HeaderChecks) {
  CTerrainWriter w;
  w.materialTypes = {2, 0};
  w.tileKinds = std::vector<uint8_t>(64, 3);
  w.pairs = {0x00050001};
  const std::vector<uint8_t> good = w.BuildHeader();
  // The fixed part is 38 bytes, then come 44 a material, 4 a tile and 4 a pair: 38 + 88 + 256 + 4
  // = 386.
  ASSERT_EQ(good.size(), 38u + 2 * 44 + 64 * 4 + 4);
  STerrainHeader h;
  ASSERT_TRUE(ReadTerrainHeader(good.data(), good.size(), h));
  EXPECT_EQ(h.materialCount, 2);
  EXPECT_EQ(h.tileCount, 64);
  EXPECT_EQ(h.pairCount, 1u);
  // One record of 44 bytes further on stands the second material, whose type was set to 0.
  EXPECT_EQ(FromLittle<int32_t>(good.data() + h.MaterialsOffset() + 44), 0);
  EXPECT_EQ(FromLittle<uint32_t>(good.data() + h.TilesOffset()), 3u);  // the kind in the low byte only
  EXPECT_EQ(FromLittle<uint32_t>(good.data() + h.PairsOffset()), 0x00050001u);

  // Each damage of the header is refused.
  struct SCase {
    const char* what;
    // Where the damaging bytes go; an empty list leaves the contents intact, so that only the size
    // is wrong.
    size_t at;
    std::vector<uint8_t> bytes;
    // The size the reader is told, which may be less than the buffer holds.
    size_t size;
  } cases[] = {
      {"short", 0, {}, 37},
      {"one byte more", 0, {}, good.size() + 1},
      {"magic", 0, {0x73}, good.size()},
      {"NaN height", 4, {0, 0, 0xC0, 0x7F}, good.size()},
      {"zero height", 4, {0, 0, 0, 0}, good.size()},
      {"negative height", 4, {0, 0, 0x80, 0xBF}, good.size()},
      {"no sections", 8, {0, 0, 0, 0}, good.size()},
      {"33 sections", 12, {33, 0, 0, 0}, good.size()},
      {"negative tiles", 24, {0xFF, 0xFF, 0xFF, 0xFF}, good.size()},
      {"pair count", 34, {2}, good.size()},
  };
  for (const SCase& c : cases) {
    std::vector<uint8_t> bad = good;
    // The buffer never shrinks below the good header; it only grows, by a zero byte, for the case
    // that is one byte too long.
    bad.resize(std::max(c.size, good.size()), 0);
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + c.at);
    EXPECT_FALSE(ReadTerrainHeader(bad.data(), c.size, h)) << c.what;
  }
}

TEST(TerrainArchiveTest, SectionLayoutByFlags) {
  for (uint8_t flags : {0, 1, 2, 3}) {
    CTerrainWriter w;
    w.sectionFlags = [flags](int, int) { return flags; };
    w.ground = [](int x, int y) { return float(x + y); };
    w.liquid = [](int x, int) { return float(x) + 10.0f; };
    w.groundTile = [](int tx, int ty) { return uint16_t(tx + 16 * ty); };
    w.secondTile = [](int tx, int) { return uint16_t(100 + tx); };
    w.liquidMaterial = [](int, int ty) { return uint16_t(ty); };
    const std::vector<uint8_t> bytes = w.BuildSection(0, 0);
    // Bit 0 decides before bit 1, so flags 1 and 3 give the same size. Bit 1 alone adds 512 bytes,
    // as much as 16 x 16 tile entries of two bytes.
    const size_t expected = flags & 1 ? 18965 : (flags & 2 ? 9741 : 9229);
    ASSERT_EQ(bytes.size(), expected);
    EXPECT_EQ(TerrainSectionSize(flags), expected);
    CTerrainSection s;
    ASSERT_TRUE(s.Attach(bytes.data(), bytes.size()));
    EXPECT_EQ(s.Height(false, 3, 2), CTerrainWriter::QuantiseHeight(5.0f, 64.0f));
    EXPECT_EQ(s.GroundTile(5, 7), 5 + 16 * 7);
    // Either bit brings the second tile layer, but only bit 0 brings the liquid's materials and
    // heights.
    EXPECT_EQ(s.SecondTile(4, 0), (flags & 3) ? 104 : kTerrainNoTile);
    EXPECT_EQ(s.LiquidMaterial(0, 9), (flags & 1) ? 9 : kTerrainNoTile);
    if (flags & 1) EXPECT_EQ(s.Height(true, 3, 2), CTerrainWriter::QuantiseHeight(13.0f, 64.0f));
    EXPECT_FALSE(s.Attach(bytes.data(), bytes.size() - 1));
    // Four bytes end just before the flags, which stand at offset 4.
    EXPECT_FALSE(s.Attach(bytes.data(), 4));
    std::vector<uint8_t> other = bytes;
    // Flipping bit 0 makes the flags call for another size than the bytes have: flags 0 become 1,
    // which needs 18965 bytes where there are 9229.
    other[4] = uint8_t(flags ^ 1);
    EXPECT_FALSE(s.Attach(other.data(), other.size()));
  }
}

TEST(TerrainArchiveTest, NamesAndNormals) {
  EXPECT_EQ(TerrainSectionName("zone", 1, 12), "zone001012.SEC");
  EXPECT_EQ(TerrainBaseName("ZoneA.mp"), "ZoneA");
  // The name is cut at the first dot, not the last.
  EXPECT_EQ(TerrainBaseName("a.b.mp"), "a");

  float x, y, z;
  // The top 10 bits hold z in thousandths from 0; x and y have 11 bits each, in thousandths with
  // 1000 standing for 0.
  UnpackTerrainNormal((1000u << 22) | (1000u << 11) | 1000u, x, y, z);
  EXPECT_FLOAT_EQ(z, 1.0f);
  EXPECT_FLOAT_EQ(x, 0.0f);
  EXPECT_FLOAT_EQ(y, 0.0f);
  const float n[][3] = {{0.6f, -0.8f, 0.0f}, {-0.3f, 0.1f, 0.948f}, {1.0f, 0.0f, 0.0f}, {0, 0, 1}};
  for (const auto& v : n) {
    UnpackTerrainNormal(PackTerrainNormal(v[0], v[1], v[2]), x, y, z);
    // Steps of 0.001 leave a rounding error of up to 0.0005; the rest is room for float error.
    EXPECT_NEAR(x, v[0], 0.0006f);
    EXPECT_NEAR(y, v[1], 0.0006f);
    EXPECT_NEAR(z, v[2], 0.0006f);
  }
  // Out of range components are clamped into their fields, not wrapped.
  UnpackTerrainNormal(PackTerrainNormal(-3.0f, 5.0f, -1.0f), x, y, z);
  EXPECT_FLOAT_EQ(x, -1.0f);
  // The largest 11-bit value is 2047, and (2047 - 1000) / 1000 = 1.047.
  EXPECT_NEAR(y, 1.047f, 1e-6f);
  EXPECT_FLOAT_EQ(z, 0.0f);
}

TEST(TerrainArchiveTest, WriterSharesBordersAndKeepsBothDivisorsClose) {
  CTerrainWriter w;
  w.base = "hills";
  w.maxHeight = 40.0f;
  w.sectionsX = 2;
  w.sectionsY = 2;
  // The height depends on the place in the whole terrain: a writer that restarted x at 0 in each
  // section would break the border checks below.
  w.ground = [](int x, int y) { return 20.0f + 15.0f * std::sin(float(x) * 0.3f) * std::cos(float(y) * 0.2f); };
  const std::vector<uint8_t> image = w.Build();
  CMappedResource res;
  ASSERT_EQ(res.AttachImage(image.data(), image.size()), 1);
  // Four sections and one header.
  EXPECT_EQ(res.GetEntryCount(), 5);
  CStringArray headers;
  // The pattern must match without regard to case, as the entry ends in ".MP".
  res.ListEntryNames(headers, "*.mp");
  ASSERT_EQ(headers, CStringArray{"hills.MP"});
  CTerrainSection s[2][2];
  for (int sy = 0; sy < 2; ++sy)
    for (int sx = 0; sx < 2; ++sx) {
      int size = 0;
      const void* data = res.GetEntry(TerrainSectionName("hills", sx, sy).c_str(), &size);
      ASSERT_NE(data, nullptr);
      ASSERT_TRUE(s[sy][sx].Attach(static_cast<const uint8_t*>(data), size_t(size)));
    }
  // A section has 33 vertices a side for 32 cells, so its last column or row is the first of its
  // neighbour; k = 32 takes in the corner all four sections share.
  for (int k = 0; k < 33; ++k) {
    EXPECT_EQ(s[0][0].Height(false, 32, k), s[0][1].Height(false, 0, k));
    EXPECT_EQ(s[0][0].Normal(false, 32, k), s[0][1].Normal(false, 0, k));
    EXPECT_EQ(s[0][0].Height(false, k, 32), s[1][0].Height(false, k, 0));
    EXPECT_EQ(s[0][0].Normal(false, k, 32), s[1][0].Normal(false, k, 0));
  }
  // Heights: never above 65534; read by 65534 and by 65535 they differ by
  // less than maxHeight / 65535.
  EXPECT_EQ(CTerrainWriter::QuantiseHeight(41.0f, 40.0f), 65534);
  EXPECT_EQ(CTerrainWriter::QuantiseHeight(-1.0f, 40.0f), 0);
  for (float h : {0.0f, 0.001f, 7.3f, 39.999f, 40.0f}) {
    const uint16_t v = CTerrainWriter::QuantiseHeight(h, 40.0f);
    EXPECT_LE(v, 65534);
    EXPECT_NEAR(TerrainVertexHeight(v, 40.0f), h, 40.0f / 65534.0f);
    EXPECT_LT(std::fabs(double(v) * 40.0 / 65534.0 - double(v) * 40.0 / 65535.0), 40.0 / 65535.0);
  }
  CTerrainWriter dotted;
  dotted.base = "a.b";
  // A base with a dot is refused: the header name "a.b.mp" would be read back as base "a", which
  // no longer fits the section names.
  EXPECT_TRUE(dotted.Build().empty());
}

TEST(TerrainArchiveTest, AIInfoCarriesEveryKindAndKey) {
  const CAIInfoWriter info = CAIInfoWriter::Sample();
  const std::vector<uint8_t> image = info.Build();
  CMappedResource res;
  ASSERT_EQ(res.AttachImage(image.data(), image.size()), 1);
  int size = 0;
  const uint8_t* normals = static_cast<const uint8_t*>(res.GetEntry("normal.dat", &size));
  ASSERT_EQ(size, 4096);
  // This has to come before the next GetEntry, which overwrites size.
  EXPECT_TRUE(std::all_of(normals, normals + size, [](uint8_t b) { return b == 0; }));
  void* tileDesc = res.GetEntry("tileDesc.reg", &size);
  ASSERT_NE(tileDesc, nullptr);
  CRegFile reg;
  ASSERT_EQ(reg.Attach(tileDesc, size_t(size)), 1);
  std::set<int> rows;
  for (int i = 0; i < 16; ++i) {
    const std::string section = std::to_string(i);
    EXPECT_EQ(reg.GetString(section.c_str(), "Name", "?"), info.kinds[i].name);
    for (const char* key : {"Speed", "CostMul", "StepLook", "StepSmell", "StepSound"})
      EXPECT_NE(reg.FindValue(section.c_str(), key, kRegInt, nullptr), nullptr) << section << " " << key;
    const int cost = reg.GetInt(section.c_str(), "CostMul", 0);
    // Sorts the cost into its row, testing the upper bounds in rising order after the top row: 9
    // falls in row 2, 10 in row 3, 70 in row 4 and 71 in row 5. A missing key would read as 0 and
    // land in row 0, but the check above has already reported it.
    rows.insert(cost > 70 ? 5 : cost < 2 ? 0 : cost == 2 ? 1 : cost <= 9 ? 2 : cost <= 34 ? 3 : 4);
  }
  // Every cost row of the rating, and an impassable kind.
  EXPECT_EQ(rows, (std::set<int>{0, 1, 2, 3, 4, 5}));
}

}  // namespace
