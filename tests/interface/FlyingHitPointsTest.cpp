// Flying hit points: the quads of an entry (positions, colours, cells), its
// timing on a fixed clock, and what a frame draws through a recording
// renderer on an 800 x 600 screen.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "foundation/GameSettings.h"
#include "interface/FlyingHitPoints.h"
#include "platform/Time.h"
#include "render/Texture.h"
#include "render/Visualizator.h"

namespace {

// Checks flying numbers in two ways: the static BuildQuads is called directly for exact geometry,
// and Add and Draw run on a subclass with fixed units and screen size, against a renderer that
// records its draws. Time is this variable, which the tick source reads through FakeNow; Add takes
// its start time from it and DrawAt moves it on. SetUp installs the source and TearDown removes
// it, since it and the game settings are shared by the whole process.
uint32_t g_Now = 0;
uint32_t FakeNow() { return g_Now; }

class CRecordingRenderer : public CVisualizatorD3D {
 public:
  bool SetTexture(uint32_t, CTexture*) override { return true; }
  // Copies both arrays, so a recorded draw does not depend on the caller's buffers afterwards.
  bool DrawTLIndexed(STLVertex* vertices, int32_t count, const uint16_t* indices, int32_t indexCount) override {
    draws.push_back(
        {std::vector<STLVertex>(vertices, vertices + count), std::vector<uint16_t>(indices, indices + indexCount)});
    return true;
  }
  struct SDraw {
    std::vector<STLVertex> vertices;
    std::vector<uint16_t> indices;
  };
  std::vector<SDraw> draws;
};

class CTestNumbers : public CFlyingHitPoints {
 public:
  std::map<int32_t, SAnchor> units;

 protected:
  // An unknown unit gives false and leaves the anchor unwritten.
  bool FindAnchor(int32_t id, SAnchor& anchor) override {
    auto it = units.find(id);
    if (it == units.end()) return false;
    anchor = it->second;
    return true;
  }
  void ScreenSize(CVisualizatorD3D*, int& width, int& height) override {
    width = 800;
    height = 600;
  }
};

class FlyingHitPointsTest : public testing::Test {
 protected:
  void SetUp() override {
    g_Now = 1000;
    plat::SetTickSource(FakeNow);
    numbers.SetTexture(&texture);
    numbers.units[5] = {400, 300, false};
    g_GameSettings.m_DrawFlyingHP = 1;
  }
  void TearDown() override {
    plat::SetTickSource(nullptr);
    g_GameSettings.m_DrawFlyingHP = 1;
  }
  // Returns the number of draw calls, one for each entry shown. Draw itself must answer 1 even in
  // a frame that shows nothing.
  size_t DrawAt(uint32_t now) {
    g_Now = now;
    renderer.draws.clear();
    EXPECT_EQ(numbers.Draw(&renderer), 1);
    return renderer.draws.size();
  }

  // Without a manager a texture belongs to its owner: it outlives the numbers.
  CTexture texture;
  CTestNumbers numbers;
  CRecordingRenderer renderer;
};

// Half of 1/256. The expected texture coordinates are shifted by it, added on u and taken off v.
constexpr float kHalf = 1.0f / 512.0f;

void ExpectQuad(const std::vector<STLVertex>& v, size_t quad, float x, float y, float w, float h, uint32_t colour,
                float u0, float v0, float u1, float v1) {
  // Asking for the quad's last vertex with at() makes a missing quad throw instead of reading past
  // the end. Corners run top left, top right, bottom left, bottom right.
  const STLVertex* q = &v.at(quad * 4 + 3) - 3;
  const float xs[4] = {x, x + w, x, x + w}, ys[4] = {y, y, y + h, y + h};
  const float us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(q[i].x, xs[i]) << quad << " " << i;
    EXPECT_EQ(q[i].y, ys[i]) << quad << " " << i;
    EXPECT_EQ(q[i].z, 1.0f);
    EXPECT_EQ(q[i].rhw, 1.0f);
    EXPECT_EQ(q[i].diffuse, colour) << quad << " " << i;
    EXPECT_EQ(q[i].specular, 0xFF000000u);
    EXPECT_FLOAT_EQ(q[i].u, us[i]) << quad << " " << i;
    EXPECT_FLOAT_EQ(q[i].v, vs[i]) << quad << " " << i;
  }
}

TEST_F(FlyingHitPointsTest, AnEntryIsDigitsOverItsBarsCentredOnItsUnit) {
  std::vector<STLVertex> v;
  const CFlyingHitPoints::SAnchor ally{400, 300, false}, hero{400, 300, true};
  ASSERT_TRUE(CFlyingHitPoints::BuildQuads({5, 7, 0, 0}, ally, 0.0f, 800, 600, v));
  ASSERT_EQ(v.size(), 4u);
  // An 8 x 12 digit centred on 400,300 starts at 396,294. Digits lie four to a row in the texture:
  // 7 is column 3 of the second row, so u is 3 x 0.125 and v starts at 1 - 0.15625. v falls
  // towards the bottom of the quad.
  ExpectQuad(v, 0, 396, 294, 8, 12, 0xFF40FF40u, 0.375f + kHalf, 0.84375f - kHalf, 0.5f + kHalf, 0.6875f - kHalf);

  ASSERT_TRUE(CFlyingHitPoints::BuildQuads({5, 42, 1, 0}, hero, 0.0f, 800, 600, v));
  ASSERT_EQ(v.size(), 12u);  // 64 x 22: the digits centred over the bar
  // The block's corner is 400 - 32, 300 - 11 = 368,289. Sixteen pixels of digits in 64 leave 24 on
  // each side, hence 392, and the bar follows 12 lower at 301.
  ExpectQuad(v, 0, 392, 289, 8, 12, 0xFFFF4040u, 0.0f + kHalf, 0.84375f - kHalf, 0.125f + kHalf, 0.6875f - kHalf);
  ExpectQuad(v, 1, 400, 289, 8, 12, 0xFFFF4040u, 0.25f + kHalf, 1.0f - kHalf, 0.375f + kHalf, 0.84375f - kHalf);
  ExpectQuad(v, 2, 368, 301, 64, 10, 0xFFFF4040u, kHalf, 0.5390625f - kHalf, 1.0f + kHalf, 0.390625f - kHalf);

  // Experience: cyan, with the third bar below the others.
  ASSERT_TRUE(CFlyingHitPoints::BuildQuads({5, 3, 2 | 8, 0}, hero, 0.0f, 800, 600, v));
  // One digit and two bars, for flags 2 and 8. The block is 12 + 10 + 10 = 32 high, so it starts
  // at 284 and its last bar at 306.
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[0].diffuse, 0xFF40FFFFu);
  ExpectQuad(v, 2, 368, 284 + 12 + 10, 64, 10, 0xFF40FFFFu, kHalf, 0.2421875f - kHalf, 1.0f + kHalf, 0.09375f - kHalf);

  // Half-way: 60 right, 50 up, alpha 127 (float arithmetic; a double gives 59, 49).
  const float t = float(1500) * 0.00033333333f;
  ASSERT_TRUE(CFlyingHitPoints::BuildQuads({5, 7, 0, 0}, ally, t, 800, 600, v));
  EXPECT_EQ(v[0].x, 396.0f + 60);
  EXPECT_EQ(v[0].y, 294.0f - 50);
  EXPECT_EQ(v[0].diffuse >> 24, 127u);

  // Wholly on the screen or not at all.
  struct Edge {
    // The limits are inclusive: a digit centred on 796 ends exactly at 800 and is drawn, one
    // centred on 797 would end at 801 and is not. The same holds for 594 and 595 in height.
    int x, y;
    bool drawn;
  } edges[] = {{4, 6, true}, {3, 6, false}, {4, 5, false}, {796, 594, true}, {797, 594, false}, {796, 595, false}};
  for (const Edge& e : edges)
    EXPECT_EQ(CFlyingHitPoints::BuildQuads({5, 7, 0, 0}, {e.x, e.y, false}, 0.0f, 800, 600, v), e.drawn)
        << e.x << "," << e.y;

  ASSERT_TRUE(CFlyingHitPoints::BuildQuads({5, 0, int32_t(CFlyingHitPoints::kMarker), 0}, ally, 0.0f, 800, 600, v));
  // The marker is centred in x only, from 384 to 416, and lies above the anchor, from 275 to 285.
  // Its coordinates are shifted by 1/256, twice kHalf.
  ExpectQuad(v, 0, 384, 275, 32, 10, 0xFFFFFF00u, 0.50390625f, 0.99609375f, 1.00390625f, 0.83984375f);
}

TEST_F(FlyingHitPointsTest, EachEntryIsOneIndexedDrawAndLivesThreeSecondsFromItsTime) {
  numbers.Add(0, 5, 0);   // no object
  numbers.Add(5, -1, 0);  // a negative amount
  EXPECT_TRUE(numbers.Entries().empty());
  numbers.Add(5, 42, 1);
  ASSERT_EQ(DrawAt(1000), 1u);
  EXPECT_EQ(renderer.draws[0].vertices.size(), 12u);
  // Two triangles for each quad, with the indices moved on by four from one quad to the next.
  EXPECT_EQ(renderer.draws[0].indices,
            (std::vector<uint16_t>{0, 2, 1, 1, 2, 3, 4, 6, 5, 5, 6, 7, 8, 10, 9, 9, 10, 11}));
  // Added at 1000, so the entry is still drawn at exactly 3000 ms of age and removed one later.
  EXPECT_EQ(DrawAt(4000), 1u);
  EXPECT_EQ(DrawAt(4001), 0u);
  EXPECT_TRUE(numbers.Entries().empty());

  // Experience waits half a second: invisible, but kept.
  g_Now = 10000;
  numbers.Add(5, 9, 8);
  EXPECT_EQ(DrawAt(10499), 0u);
  EXPECT_EQ(numbers.Entries().size(), 1u);
  EXPECT_EQ(DrawAt(10500), 1u);
  // The three seconds count from the end of the wait: 10500 to 13500.
  EXPECT_EQ(DrawAt(13500), 1u);
  EXPECT_EQ(DrawAt(13501), 0u);
  EXPECT_TRUE(numbers.Entries().empty());

  // A marker is drawn once; an entry of an unknown unit is skipped and stays.
  numbers.Add(5, 0, int32_t(CFlyingHitPoints::kMarker));
  numbers.Add(6, 1, 0);
  EXPECT_EQ(DrawAt(13600), 1u);
  EXPECT_EQ(DrawAt(13700), 0u);
  EXPECT_EQ(numbers.Entries().size(), 1u);

  // Turned off: nothing drawn, entries still expire.
  g_GameSettings.m_DrawFlyingHP = 0;
  numbers.Add(5, 1, 0);
  EXPECT_EQ(DrawAt(13800), 0u);
  // The entries were added at 13501 and 13700, so both are past their three seconds by 16801.
  EXPECT_EQ(DrawAt(16801), 0u);
  EXPECT_TRUE(numbers.Entries().empty());

  CFlyingHitPoints bare;
  EXPECT_EQ(bare.Draw(&renderer), 0);  // no texture
}

}  // namespace
