// The OpenGL device drawing by Direct3D 7's rules, read back pixel by pixel.
// Every expectation is computed here from the rule it checks.
#include <algorithm>
#include <cmath>

#include "tests/platform/DrawHarness.h"

namespace {

using namespace drawtest;
using namespace plat;

uint32_t Channel(uint32_t c, int shift) { return (c >> shift) & 0xFF; }

uint32_t MakeArgb(double a, double r, double g, double b) {
  auto q = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return q(a) << 24 | q(r) << 16 | q(g) << 8 | q(b);
}

// Stage 0 takes its alpha from the vertex colour (the default takes it from
// the texture, which reads white when unbound).
void AlphaFromDiffuse(IDevice& device) {
  ASSERT_EQ(device.SetTextureStageState(0, kTssAlphaOp, kTopSelectArg1), kDxOk);
  ASSERT_EQ(device.SetTextureStageState(0, kTssAlphaArg1, kTaDiffuse), kDxOk);
}

TEST(DevicePixels, ClearAndReadBackAtBothDepths) {
  for (uint32_t bits : {32u, 16u}) {
    SCOPED_TRACE(bits);
    Target t = MakeTarget(16, 8, bits, bits == 16 ? 16 : 24);
    ASSERT_TRUE(t.device);
    ClearTarget(t, 0xFF204080u);
    // A clear of one rectangle leaves the rest.
    Rect r{2, 1, 5, 3};
    ASSERT_EQ(t.device->Clear(1, &r, kClearTarget, 0xFFFF0000u, 1.0f, 0), kDxOk);
    Image img = Read(t);
    const int tol = bits == 16 ? 4 : 0;
    EXPECT_TRUE(ColorNear(img.At(0, 0), 0xFF204080u, tol));
    EXPECT_TRUE(ColorNear(img.At(2, 1), 0xFFFF0000u, tol));
    EXPECT_TRUE(ColorNear(img.At(4, 2), 0xFFFF0000u, tol));
    EXPECT_TRUE(ColorNear(img.At(5, 2), 0xFF204080u, tol));
    EXPECT_TRUE(ColorNear(img.At(4, 3), 0xFF204080u, tol));

    // A write lock puts its pixels back, at the row it names.
    SurfaceDesc desc;
    Rect one{3, 5, 4, 6};
    ASSERT_EQ(t.surface->Lock(&one, &desc, kLockWait), kDxOk);
    if (bits == 32) {
      uint32_t white = 0xFFFFFFFFu;
      std::memcpy(desc.pixels, &white, 4);
    } else {
      uint16_t white = 0xFFFF;
      std::memcpy(desc.pixels, &white, 2);
    }
    ASSERT_EQ(t.surface->Unlock(&one), kDxOk);
    img = Read(t);
    EXPECT_TRUE(ColorNear(img.At(3, 5), 0xFFFFFFFFu, 0));
    EXPECT_TRUE(ColorNear(img.At(3, 4), 0xFF204080u, tol));

    // Drawing reaches the target at its depth, rows top first.
    ASSERT_EQ(DrawList(*t.device, Quad(8, 0, 16, 4, 0xFF00FF00u)), kDxOk);
    img = Read(t);
    EXPECT_TRUE(ColorNear(img.At(12, 1), 0xFF00FF00u, 0));
    EXPECT_TRUE(ColorNear(img.At(12, 5), 0xFF204080u, tol));
  }
}

// Direct3D's top-left rule with pixel centres at integer coordinates.
TEST(DevicePixels, CoverageFollowsTheTopLeftRule) {
  Target t = MakeTarget(16, 16);
  ClearTarget(t, 0xFF000000u);
  // A quad from (2, 2) to (10, 10) fills columns and rows 2-9.
  ASSERT_EQ(DrawList(*t.device, Quad(2, 2, 10, 10, 0xFFFFFFFFu)), kDxOk);
  Image img = Read(t);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) {
      bool inside = x >= 2 && x < 10 && y >= 2 && y < 10;
      EXPECT_TRUE(ColorNear(img.At(x, y), inside ? 0xFFFFFFFFu : 0xFF000000u, 0)) << x << "," << y;
    }

  // A triangle whose long edge runs through pixel centres keeps the centres
  // on its top and left edges and drops those on the bottom-right one.
  ClearTarget(t, 0xFF000000u);
  std::vector<TLVertex> tri = {{1, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                               {8, 1, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                               {1, 8, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0}};
  ASSERT_EQ(DrawList(*t.device, tri), kDxOk);
  img = Read(t);
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 10; ++x) {
      bool inside = x >= 1 && y >= 1 && x + y < 9;
      EXPECT_TRUE(ColorNear(img.At(x, y), inside ? 0xFFFFFFFFu : 0xFF000000u, 0)) << x << "," << y;
    }

  // A thin triangle less than a pixel high still covers the row whose centres
  // lie on its top edge.
  ClearTarget(t, 0xFF000000u);
  tri = {{2, 12, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
         {14, 12, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
         {14, 12.9f, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0}};
  ASSERT_EQ(DrawList(*t.device, tri), kDxOk);
  img = Read(t);
  for (uint32_t x = 3; x < 14; ++x) EXPECT_TRUE(ColorNear(img.At(x, 12), 0xFFFFFFFFu, 0)) << x;
  for (uint32_t x = 0; x < 16; ++x) {
    EXPECT_TRUE(ColorNear(img.At(x, 11), 0xFF000000u, 0)) << x;
    EXPECT_TRUE(ColorNear(img.At(x, 13), 0xFF000000u, 0)) << x;
  }
}

// u across a quad whose right edge is four times as far (rhw 1 and 0.25):
// at the screen's midpoint the perspective-correct u is
// (0.5·0·1 + 0.5·1·0.25) / (0.5·1 + 0.5·0.25) = 0.2; without perspective
// correction it is 0.5.
TEST(DevicePixels, TextureCoordinatesArePerspectiveCorrect) {
  Target t = MakeTarget(32, 4);
  auto ramp = MakeTexture(*t.device, MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), 256, 1, 1,
                          [](uint32_t x, uint32_t, uint32_t) { return 0xFF000000u | x << 16; });
  ASSERT_TRUE(ramp);
  ASSERT_EQ(t.device->SetTexture(0, ramp), kDxOk);
  std::vector<TLVertex> quad = {{0, 0, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0, 0},   {32, 0, 0.5f, 0.25f, 0xFFFFFFFFu, 0, 1, 0},
                                {32, 4, 0.5f, 0.25f, 0xFFFFFFFFu, 0, 1, 1}, {0, 0, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0, 0},
                                {32, 4, 0.5f, 0.25f, 0xFFFFFFFFu, 0, 1, 1}, {0, 4, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0, 1}};
  for (uint32_t perspective : {1u, 0u}) {
    SCOPED_TRACE(perspective);
    ASSERT_EQ(t.device->SetRenderState(kRsTexturePerspective, perspective), kDxOk);
    ClearTarget(t, 0xFF000000u);
    ASSERT_EQ(DrawList(*t.device, quad), kDxOk);
    const double u = perspective ? 0.2 : 0.5;
    EXPECT_NEAR(double(Channel(Read(t).At(16, 2), 16)), u * 256.0, 2.0);
  }
}

// Blend factor pairs over a known background (the target's alpha reads 1).
TEST(DevicePixels, BlendPairsMixSourceAndDestination) {
  Target t = MakeTarget(8, 8);
  AlphaFromDiffuse(*t.device);
  ASSERT_EQ(t.device->SetRenderState(kRsAlphaBlendEnable, 1), kDxOk);
  const uint32_t dst = 0xFF406080u, src = 0x80C020FFu;
  struct Case {
    uint32_t srcBlend, dstBlend;
  } cases[] = {{kBlendSrcAlpha, kBlendInvSrcAlpha}, {kBlendOne, kBlendOne},         {kBlendZero, kBlendSrcColor},
               {kBlendDestColor, kBlendZero},       {kBlendOne, kBlendZero},        {kBlendSrcAlpha, kBlendOne},
               {kBlendDestColor, kBlendSrcColor},   {kBlendZero, kBlendInvSrcAlpha}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcBlend << "/" << c.dstBlend);
    ASSERT_EQ(t.device->SetRenderState(kRsSrcBlend, c.srcBlend), kDxOk);
    ASSERT_EQ(t.device->SetRenderState(kRsDestBlend, c.dstBlend), kDxOk);
    ClearTarget(t, dst);
    ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 8, 8, src)), kDxOk);
    double out[3];
    for (int i = 0; i < 3; ++i) {
      const int shift = 16 - 8 * i;
      double s = Channel(src, shift) / 255.0, d = Channel(dst, shift) / 255.0, sa = (src >> 24) / 255.0;
      auto factor = [&](uint32_t blend) {
        switch (blend) {
          case kBlendZero: return 0.0;
          case kBlendOne: return 1.0;
          case kBlendSrcColor: return s;
          case kBlendSrcAlpha: return sa;
          case kBlendInvSrcAlpha: return 1.0 - sa;
          case kBlendDestColor: return d;
          default: return -1.0;
        }
      };
      out[i] = s * factor(c.srcBlend) + d * factor(c.dstBlend);
    }
    EXPECT_TRUE(ColorNear(Read(t).At(4, 4), MakeArgb(1, out[0], out[1], out[2]), 2));
  }
}

// Vertex fog: the drawn colour is mix(fog colour, colour, specular alpha / 255);
// specular light is added only while its state is on.
TEST(DevicePixels, FogAndSpecularFollowTheirStates) {
  Target t = MakeTarget(8, 8);
  auto quad = Quad(0, 0, 8, 8, 0xFF202040u);
  for (auto& v : quad) v.specular = 0x40406000u;  // fog factor 0x40, light (0x40, 0x60, 0)
  ASSERT_EQ(t.device->SetRenderState(kRsFogColor, 0x00FF0000u), kDxOk);
  struct Case {
    uint32_t fog, specular;
    double r, g, b;
  } cases[] = {
      {0, 0, 0x20 / 255.0, 0x20 / 255.0, 0x40 / 255.0},
      {0, 1, 0x60 / 255.0, 0x80 / 255.0, 0x40 / 255.0},
      {1, 0, 0.75 + 0.25 * 0x20 / 255.0, 0.25 * 0x20 / 255.0, 0.25 * 0x40 / 255.0},
      {1, 1, 0.75 + 0.25 * 0x60 / 255.0, 0.25 * 0x80 / 255.0, 0.25 * 0x40 / 255.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "fog " << c.fog << " specular " << c.specular);
    ASSERT_EQ(t.device->SetRenderState(kRsFogEnable, c.fog), kDxOk);
    ASSERT_EQ(t.device->SetRenderState(kRsSpecularEnable, c.specular), kDxOk);
    ClearTarget(t, 0xFF000000u);
    ASSERT_EQ(DrawList(*t.device, quad), kDxOk);
    EXPECT_TRUE(ColorNear(Read(t).At(4, 4), MakeArgb(1, c.r, c.g, c.b), 2));
  }
}

TEST(DevicePixels, FlatShadingTakesTheFirstVertex) {
  Target t = MakeTarget(16, 16);
  std::vector<TLVertex> tri = {{0, 0, 0.5f, 1, 0xFFFF0000u, 0, 0, 0},
                               {16, 0, 0.5f, 1, 0xFF00FF00u, 0, 0, 0},
                               {0, 16, 0.5f, 1, 0xFF0000FFu, 0, 0, 0}};
  ASSERT_EQ(t.device->SetRenderState(kRsShadeMode, kShadeFlat), kDxOk);
  ClearTarget(t, 0xFF000000u);
  ASSERT_EQ(DrawList(*t.device, tri), kDxOk);
  Image img = Read(t);
  EXPECT_TRUE(ColorNear(img.At(5, 5), 0xFFFF0000u, 0));
  EXPECT_TRUE(ColorNear(img.At(12, 1), 0xFFFF0000u, 0));
  // In a strip each triangle takes its own first vertex.
  std::vector<TLVertex> strip = {{0, 0, 0.5f, 1, 0xFFFF0000u, 0, 0, 0},
                                 {16, 0, 0.5f, 1, 0xFF00FF00u, 0, 0, 0},
                                 {0, 16, 0.5f, 1, 0xFF0000FFu, 0, 0, 0},
                                 {16, 16, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0}};
  ASSERT_EQ(t.device->SetRenderState(kRsCullMode, kCullNone), kDxOk);
  ClearTarget(t, 0xFF000000u);
  ASSERT_EQ(t.device->DrawPrimitive(kPrimTriangleStrip, kFvfTLVertex, strip.data(), 4, 0), kDxOk);
  img = Read(t);
  EXPECT_TRUE(ColorNear(img.At(3, 3), 0xFFFF0000u, 0));
  EXPECT_TRUE(ColorNear(img.At(13, 13), 0xFF00FF00u, 0));
  // Gouraud shading mixes the three.
  ASSERT_EQ(t.device->SetRenderState(kRsShadeMode, kShadeGouraud), kDxOk);
  ClearTarget(t, 0xFF000000u);
  ASSERT_EQ(DrawList(*t.device, tri), kDxOk);
  uint32_t mixed = Read(t).At(5, 5);
  EXPECT_GT(Channel(mixed, 8), 40u);
  EXPECT_GT(Channel(mixed, 0), 40u);
}

// Culling works in screen space with y down: clockwise culling drops a
// triangle clockwise on the screen and keeps its mirror.
TEST(DevicePixels, CullingByScreenWinding) {
  Target t = MakeTarget(16, 16);
  const std::vector<TLVertex> clockwise = {{2, 2, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                           {12, 2, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0},
                                           {2, 12, 0.5f, 1, 0xFFFFFFFFu, 0, 0, 0}};
  const std::vector<TLVertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
  struct Case {
    uint32_t cull;
    bool clockwiseDrawn, counterDrawn;
  } cases[] = {{kCullCW, false, true}, {kCullCCW, true, false}, {kCullNone, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cull);
    ASSERT_EQ(t.device->SetRenderState(kRsCullMode, c.cull), kDxOk);
    for (bool cw : {true, false}) {
      ClearTarget(t, 0xFF000000u);
      ASSERT_EQ(DrawList(*t.device, cw ? clockwise : counter), kDxOk);
      bool drawn = Read(t).At(4, 4) == 0xFFFFFFFFu;
      EXPECT_EQ(drawn, cw ? c.clockwiseDrawn : c.counterDrawn) << (cw ? "clockwise" : "counter-clockwise");
    }
  }
}

// Alpha test "greater than 200" drops alpha 200 and keeps 201.
TEST(DevicePixels, AlphaTestGreater) {
  Target t = MakeTarget(8, 8);
  AlphaFromDiffuse(*t.device);
  ASSERT_EQ(t.device->SetRenderState(kRsAlphaTestEnable, 1), kDxOk);
  ASSERT_EQ(t.device->SetRenderState(kRsAlphaFunc, kCmpGreater), kDxOk);
  ASSERT_EQ(t.device->SetRenderState(kRsAlphaRef, 200), kDxOk);
  for (uint32_t alpha : {200u, 201u}) {
    ClearTarget(t, 0xFF000000u);
    ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 8, 8, alpha << 24 | 0x00FFFFFFu)), kDxOk);
    EXPECT_EQ(Read(t).At(4, 4) == 0xFFFFFFFFu, alpha == 201) << alpha;
  }
}

// The z test is less-or-equal by default; z bias brings a draw nearer.
TEST(DevicePixels, DepthTestAndBias) {
  Target t = MakeTarget(8, 8);
  ClearTarget(t, 0xFF000000u, 1.0f);
  ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 8, 8, 0xFFFF0000u, 0.5f)), kDxOk);
  ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 8, 8, 0xFF00FF00u, 0.5f)), kDxOk);  // equal depth passes
  EXPECT_EQ(Read(t).At(4, 4), 0xFF00FF00u);
  ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 8, 8, 0xFF0000FFu, 0.6f)), kDxOk);  // farther fails
  EXPECT_EQ(Read(t).At(4, 4), 0xFF00FF00u);
  const float justBehind = 0.5f + 1e-5f;
  ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 8, 8, 0xFFFFFFFFu, justBehind)), kDxOk);
  EXPECT_EQ(Read(t).At(4, 4), 0xFF00FF00u);
  ASSERT_EQ(t.device->SetRenderState(kRsZBias, 1), kDxOk);
  ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 8, 8, 0xFFFFFFFFu, justBehind)), kDxOk);
  EXPECT_EQ(Read(t).At(4, 4), 0xFFFFFFFFu);
  // Without the z test everything draws.
  ASSERT_EQ(t.device->SetRenderState(kRsZBias, 0), kDxOk);
  ASSERT_EQ(t.device->SetRenderState(kRsZEnable, 0), kDxOk);
  ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 8, 8, 0xFF0000FFu, 0.9f)), kDxOk);
  EXPECT_EQ(Read(t).At(4, 4), 0xFF0000FFu);
}

// Each stage operation on stage 0 with argument 1 = texture T and argument 2
// = diffuse D; and an unbound stage reading white.
TEST(DevicePixels, StageOperations) {
  Target t = MakeTarget(8, 8);
  const uint32_t T = 0x804080C0u, D = 0x60804020u;
  auto texture = MakeTexture(*t.device, MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), 1, 1, 1,
                             [&](uint32_t, uint32_t, uint32_t) { return T; });
  ASSERT_TRUE(texture);
  ASSERT_EQ(t.device->SetTexture(0, texture), kDxOk);
  ASSERT_EQ(t.device->SetTextureStageState(0, kTssColorArg1, kTaTexture), kDxOk);
  ASSERT_EQ(t.device->SetTextureStageState(0, kTssColorArg2, kTaDiffuse), kDxOk);
  auto ch = [](uint32_t c, int i) { return Channel(c, 16 - 8 * i) / 255.0; };
  const double ta = (T >> 24) / 255.0, da = (D >> 24) / 255.0;
  struct Case {
    const char* name;
    uint32_t op, arg1;
    std::function<double(double t, double d)> f;
  } cases[] = {
      {"select 1", kTopSelectArg1, kTaTexture, [](double a, double) { return a; }},
      {"select 2", kTopSelectArg2, kTaTexture, [](double, double b) { return b; }},
      {"modulate", kTopModulate, kTaTexture, [](double a, double b) { return a * b; }},
      {"modulate 2x", kTopModulate2x, kTaTexture, [](double a, double b) { return 2 * a * b; }},
      {"modulate 4x", kTopModulate4x, kTaTexture, [](double a, double b) { return 4 * a * b; }},
      {"add", kTopAdd, kTaTexture, [](double a, double b) { return a + b; }},
      {"add signed", kTopAddSigned, kTaTexture, [](double a, double b) { return a + b - 0.5; }},
      {"subtract", kTopSubtract, kTaTexture, [](double a, double b) { return a - b; }},
      {"blend diffuse alpha", kTopBlendDiffuseAlpha, kTaTexture,
       [&](double a, double b) { return a * da + b * (1 - da); }},
      {"blend texture alpha", kTopBlendTextureAlpha, kTaTexture,
       [&](double a, double b) { return a * ta + b * (1 - ta); }},
      {"blend current alpha", kTopBlendCurrentAlpha, kTaTexture,
       [&](double a, double b) { return a * da + b * (1 - da); }},
      {"alpha replicate", kTopModulate, kTaTexture | kTaAlphaReplicate, [&](double, double b) { return ta * b; }},
      {"complement", kTopSelectArg1, kTaTexture | kTaComplement, [](double a, double) { return 1 - a; }},
      {"disable", kTopDisable, kTaTexture, [](double, double b) { return b; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(t.device->SetTextureStageState(0, kTssColorOp, c.op), kDxOk);
    ASSERT_EQ(t.device->SetTextureStageState(0, kTssColorArg1, c.arg1), kDxOk);
    ClearTarget(t, 0xFF000000u);
    ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 8, 8, D)), kDxOk);
    uint32_t expected = MakeArgb(1, c.f(ch(T, 0), ch(D, 0)), c.f(ch(T, 1), ch(D, 1)), c.f(ch(T, 2), ch(D, 2)));
    EXPECT_TRUE(ColorNear(Read(t).At(4, 4), expected, 2));
  }

  // A second stage modulating an unbound texture leaves the colour as it was.
  ASSERT_EQ(t.device->SetTextureStageState(0, kTssColorOp, kTopSelectArg2), kDxOk);
  ASSERT_EQ(t.device->SetTextureStageState(1, kTssColorOp, kTopModulate), kDxOk);
  ASSERT_EQ(t.device->SetTextureStageState(1, kTssColorArg1, kTaTexture), kDxOk);
  ASSERT_EQ(t.device->SetTextureStageState(1, kTssColorArg2, kTaCurrent), kDxOk);
  ClearTarget(t, 0xFF000000u);
  ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 8, 8, D)), kDxOk);
  EXPECT_TRUE(ColorNear(Read(t).At(4, 4), D | 0xFF000000u, 1));
  // Bound there, it modulates.
  ASSERT_EQ(t.device->SetTexture(1, texture), kDxOk);
  ClearTarget(t, 0xFF000000u);
  ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 8, 8, D)), kDxOk);
  EXPECT_TRUE(
      ColorNear(Read(t).At(4, 4), MakeArgb(1, ch(T, 0) * ch(D, 0), ch(T, 1) * ch(D, 1), ch(T, 2) * ch(D, 2)), 2));
}

// Every state reads back as set, from Direct3D 7's defaults on; a state
// block records without applying, and applying sets its values again.
TEST(DevicePixels, StatesDefaultsAndStateBlocks) {
  Target t = MakeTarget(8, 8);
  IDevice& d = *t.device;
  uint32_t v = 0;
  struct Default {
    uint32_t state, value;
  } defaults[] = {{kRsZEnable, 1},
                  {kRsZFunc, kCmpLessEqual},
                  {kRsCullMode, kCullCCW},
                  {kRsSrcBlend, kBlendOne},
                  {kRsDestBlend, kBlendZero},
                  {kRsShadeMode, kShadeGouraud},
                  {kRsAlphaFunc, kCmpAlways},
                  {kRsSpecularEnable, 0},
                  {kRsTexturePerspective, 1}};
  for (const Default& e : defaults) {
    ASSERT_EQ(d.GetRenderState(e.state, &v), kDxOk);
    EXPECT_EQ(v, e.value) << e.state;
  }
  ASSERT_EQ(d.GetTextureStageState(0, kTssColorOp, &v), kDxOk);
  EXPECT_EQ(v, kTopModulate);
  ASSERT_EQ(d.GetTextureStageState(0, kTssAlphaOp, &v), kDxOk);
  EXPECT_EQ(v, kTopSelectArg1);
  ASSERT_EQ(d.GetTextureStageState(3, kTssColorOp, &v), kDxOk);
  EXPECT_EQ(v, kTopDisable);
  // Values the device does not use are kept all the same.
  ASSERT_EQ(d.SetRenderState(kRsAntialias, kAntialiasSortIndependent), kDxOk);
  ASSERT_EQ(d.GetRenderState(kRsAntialias, &v), kDxOk);
  EXPECT_EQ(v, kAntialiasSortIndependent);
  EXPECT_EQ(d.SetRenderState(kRenderStateCount, 1), kDxInvalidParams);
  EXPECT_EQ(d.SetTextureStageState(kMaxTextureStages, kTssColorOp, 1), kDxInvalidParams);

  uint32_t block = 0;
  ASSERT_EQ(d.BeginStateBlock(), kDxOk);
  ASSERT_EQ(d.SetRenderState(kRsFogEnable, 1), kDxOk);
  ASSERT_EQ(d.SetTextureStageState(0, kTssColorOp, kTopAdd), kDxOk);
  ASSERT_EQ(d.EndStateBlock(&block), kDxOk);
  ASSERT_EQ(d.GetRenderState(kRsFogEnable, &v), kDxOk);
  EXPECT_EQ(v, 0u);
  ASSERT_EQ(d.ApplyStateBlock(block), kDxOk);
  ASSERT_EQ(d.GetRenderState(kRsFogEnable, &v), kDxOk);
  EXPECT_EQ(v, 1u);
  ASSERT_EQ(d.GetTextureStageState(0, kTssColorOp, &v), kDxOk);
  EXPECT_EQ(v, kTopAdd);
  // Capture takes the current values of the states the block holds.
  ASSERT_EQ(d.SetRenderState(kRsFogEnable, 0), kDxOk);
  ASSERT_EQ(d.CaptureStateBlock(block), kDxOk);
  ASSERT_EQ(d.SetRenderState(kRsFogEnable, 1), kDxOk);
  ASSERT_EQ(d.ApplyStateBlock(block), kDxOk);
  ASSERT_EQ(d.GetRenderState(kRsFogEnable, &v), kDxOk);
  EXPECT_EQ(v, 0u);
  ASSERT_EQ(d.DeleteStateBlock(block), kDxOk);
  EXPECT_EQ(d.ApplyStateBlock(block), kDxInvalidObject);
  EXPECT_EQ(d.DeleteStateBlock(block), kDxInvalidObject);

  // Scenes: a second begin and an end outside a scene answer their codes.
  EXPECT_EQ(d.BeginScene(), kDxOk);
  EXPECT_EQ(d.BeginScene(), kDxSceneAlreadyBegun);
  EXPECT_EQ(d.EndScene(), kDxOk);
  EXPECT_EQ(d.EndScene(), kDxNotInScene);
}

// Draw arguments: nothing to draw is success; a bad format, primitive or
// index is refused before anything is read.
TEST(DevicePixels, DrawArgumentsAreChecked) {
  Target t = MakeTarget(8, 8);
  IDevice& d = *t.device;
  ClearTarget(t, 0xFF000000u);
  auto quad = Quad(0, 0, 8, 8, 0xFFFFFFFFu);
  EXPECT_EQ(d.DrawPrimitive(kPrimTriangleList, kFvfTLVertex, nullptr, 0, 0), kDxOk);
  EXPECT_EQ(d.DrawIndexedPrimitive(kPrimTriangleList, kFvfTLVertex, quad.data(), 6, nullptr, 0, 0), kDxOk);
  EXPECT_EQ(d.DrawPrimitive(kPrimTriangleList, 0x144, quad.data(), 6, 0), kDxInvalidParams);
  EXPECT_EQ(d.DrawPrimitive(9, kFvfTLVertex, quad.data(), 6, 0), kDxInvalidParams);
  const uint16_t bad[3] = {0, 1, 6};
  EXPECT_EQ(d.DrawIndexedPrimitive(kPrimTriangleList, kFvfTLVertex, quad.data(), 6, bad, 3, 0), kDxInvalidParams);
  EXPECT_EQ(Read(t).At(4, 4), 0xFF000000u);
  // Indexed: a quad of four vertices.
  const uint16_t indices[6] = {0, 1, 2, 0, 2, 5};
  ASSERT_EQ(d.DrawIndexedPrimitive(kPrimTriangleList, kFvfTLVertex, quad.data(), 6, indices, 6, 0), kDxOk);
  EXPECT_EQ(Read(t).At(4, 4), 0xFFFFFFFFu);
}

// The 24-byte vertex draws lines; the texture coordinate word above 0xFFFF
// reads set 0.
TEST(DevicePixels, LinesAndCoordinateWords) {
  Target t = MakeTarget(16, 8);
  ClearTarget(t, 0xFF000000u);
  const LineVertex line[3] = {{1, 3, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u},
                              {12, 3, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u},
                              {12, 6, 0.5f, 1, 0xFFFFFFFFu, 0xFF000000u}};
  ASSERT_EQ(t.device->DrawPrimitive(kPrimLineStrip, kFvfTLLine, line, 3, 0), kDxOk);
  Image img = Read(t);
  for (uint32_t x = 2; x < 11; ++x) EXPECT_EQ(img.At(x, 3), 0xFFFFFFFFu) << x;
  EXPECT_EQ(img.At(12, 5), 0xFFFFFFFFu);
  EXPECT_EQ(img.At(5, 5), 0xFF000000u);

  auto texture = MakeTexture(*t.device, MakeRGBFormat(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u), 2, 1, 1,
                             [](uint32_t x, uint32_t, uint32_t) { return x ? 0xFF0000FFu : 0xFFFF0000u; });
  ASSERT_EQ(t.device->SetTexture(0, texture), kDxOk);
  ASSERT_EQ(t.device->SetTextureStageState(0, kTssTexCoordIndex, 0x10000), kDxOk);
  ASSERT_EQ(t.device->SetTextureStageState(0, kTssTextureTransformFlags, kTtffCount2), kDxOk);
  ClearTarget(t, 0xFF000000u);
  ASSERT_EQ(DrawList(*t.device, Quad(0, 0, 16, 8, 0xFFFFFFFFu)), kDxOk);
  img = Read(t);
  EXPECT_EQ(img.At(3, 3), 0xFFFF0000u);
  EXPECT_EQ(img.At(12, 3), 0xFF0000FFu);
}

}  // namespace
