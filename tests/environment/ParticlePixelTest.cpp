// Particles drawn by the particle manager through the renderer on the real
// OpenGL display: a normal and an additive particle of a solid atlas over a
// known background give the blends' analytic colours, also stacked.
#include <algorithm>
#include <cmath>
#include <vector>

#include "environment/ParticleManager.h"
#include "tests/environment/EnvironmentPixelFixture.h"

namespace {

using namespace drawtest;

constexpr uint32_t kAtlas = 0xFFC08040u;
constexpr uint32_t kGround = 0xFF204060u;

struct SDrawn {
  float z;
  uint32_t colour;
  bool additive;
};

// The texel times the particle's colour, over `below` (0xRRGGBB channels in
// 0-255 floats) by the blend factors of its kind.
void BlendOver(float below[3], const SDrawn& p) {
  const float a = float(p.colour >> 24) / 255.0f;
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    const float source = float((kAtlas >> shift) & 0xFF) * float((p.colour >> shift) & 0xFF) / 255.0f;
    below[c] = std::min(255.0f, source * a + below[c] * (p.additive ? 1.0f : 1.0f - a));
  }
}

class ParticlePixels : public EnvironmentPixelFixture {
 protected:
  void SetUp() override {
    EnvironmentPixelFixture::SetUp();
    uint32_t seed[256] = {};
    for (int i = 0; i < 256; ++i) seed[i] = uint32_t(i) * 2654435761u;
    IsaacSeed(random, seed);
  }

  // An emitter of the solid atlas holding one particle of its own, straight
  // ahead at depth z.
  void Place(CParticleManager& manager, const SDrawn& drawn) {
    CParticle* e = manager.Add(0x203D);
    e->atlas = "Solid";
    e->additive = drawn.additive ? 1 : 0;
    SSingleParticle* p = manager.TakeParticle();
    *p = SSingleParticle{};
    p->position = {0, 0, drawn.z};
    p->size = 2;
    p->colour = drawn.colour;
    e->AddParticle(p);
    e->clipBox.flags = 3;
    e->clipBox.centre = p->position;
    e->clipBox.radius = 4;
    e->clipBox.min = {-4, -4, -4};
    e->clipBox.max = {4, 4, 4};
  }

  SIsaacState random{};
  Vec3 axis = {0, 0, 1};  // the view's: farther is drawn first
};

TEST_F(ParticlePixels, NormalAndAdditiveParticlesGiveTheAnalyticBlends) {
  ASSERT_TRUE(WriteSolidTexture("Solid", kAtlas));
  const SDrawn normal = {12, 0x80FFFFFFu, false}, additive = {10, 0x99FF8000u, true};
  const std::vector<std::vector<SDrawn>> frames = {{normal}, {additive}, {normal, additive}};
  for (const std::vector<SDrawn>& frame : frames) {
    SCOPED_TRACE(frame.size() == 2 ? "stacked" : frame[0].additive ? "additive" : "normal");
    CParticleManager manager;
    manager.m_Random = &random;
    manager.m_ViewAxis = &axis;
    for (const SDrawn& d : frame) Place(manager, d);

    g_Visualizator->SetClearColor(kGround);
    ASSERT_TRUE(g_Visualizator->BeginFrame());
    // The client world's environment pass: the object stage setup, normal
    // blending, no alpha test, no depth writes.
    CDXDirect3D& device = *g_Visualizator->GetDevice();
    device.ApplyStateBlock(g_StateBlockTexDiffuse);
    device.SetRenderState(plat::kRsAlphaTestEnable, 0);
    device.SetRenderState(plat::kRsZWriteEnable, 0);
    device.SetRenderState(plat::kRsFogEnable, 0);
    device.SetRenderState(plat::kRsAlphaBlendEnable, 1);
    device.SetRenderState(plat::kRsSrcBlend, plat::kBlendSrcAlpha);
    device.SetRenderState(plat::kRsDestBlend, plat::kBlendInvSrcAlpha);
    ASSERT_EQ(manager.Draw(adaptor), 1);
    const Image image = Finish();

    float colour[3] = {float((kGround >> 16) & 0xFF), float((kGround >> 8) & 0xFF), float(kGround & 0xFF)};
    for (const SDrawn& d : frame) BlendOver(colour, d);
    const uint32_t expected = 0xFF000000u | uint32_t(std::lround(colour[0])) << 16 |
                              uint32_t(std::lround(colour[1])) << 8 | uint32_t(std::lround(colour[2]));
    EXPECT_TRUE(ColorNear(image.At(16, 16), expected, 3));
    EXPECT_TRUE(ColorNear(image.At(0, 0), kGround, 1)) << "outside the quads";
  }
}

}  // namespace
