// An object's shadow on the real OpenGL display: its parts' silhouette cast
// along the light into its picture, projected onto the client world's ground
// and drawn over it, darker under the object and nowhere else, moved by a
// slanting sun, kept by a static object and rendered again for a moving
// one, and lighter for a unit that has faded.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "environment/Terrain.h"
#include "foundation/GameSettings.h"
#include "objects/MapObject.h"
#include "objects/MapObjectManager.h"
#include "objects/Object3D.h"
#include "platform/TempFolder.h"
#include "render/DXDirect3D.h"
#include "render/DXGeometryProcessor.h"
#include "render/FigureManager.h"
#include "render/GeometryManager.h"
#include "render/Light.h"
#include "render/TLPipeline.h"
#include "render/Visualizator.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"
#include "tests/render/GeometryFixture.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/TerrainWriter.h"

namespace {

using namespace drawtest;

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kSide = 32;
constexpr uint32_t kGround = 0xFF808080u;

// The client world over flat ground at height 1, drawn on a 32 × 32 display
// from 6 units straight above (16, 16); the ground is the clear colour, so
// what darkens it is the shadow.
class Object3DShadowPixels : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture.ok);
    ASSERT_TRUE(CreatePixelRenderer(settings, kSide, kSide, 1, 200));
    g_Visualizator->SetClearColor(kGround);
    sun.m_Record.type = CLight::kDirectional;
    sun.m_Record.direction = {0, 0, -1};
    g_Visualizator->SetLight(&sun);
    CTerrainWriter w;
    w.sectionsX = w.sectionsY = 2;
    w.ground = [](int, int) { return 1.0f; };
    const std::string path = terrainFolder / "terrain.mpr";
    ASSERT_TRUE(w.WriteFile(path));
    ASSERT_EQ(g_WorldClient.GetTerrain()->Load(path.c_str(), "zediv", 0), 1);
    g_WorldClient.GetTextureManager()->SetDevice(g_Visualizator->GetDevice());
    // Only the sun casts: the world's own lights are put out.
    for (CGameBase* base : g_WorldClient.GetLightManager()->GetInstanceList()) base->m_Flags |= CLight::kHidden;
    g_GameSettings.m_ShadowQuality = 1;
    g_GameSettings.m_BuildingShadow = 1;
    g_GameSettings.m_UnitShadow = 1;
  }
  void TearDown() override {
    g_Visualizator->SetTexture(0, nullptr);
    g_Visualizator->SetLight(nullptr);
    g_GameSettings = savedSettings;
  }

  // An object of the code at (16, 16, 1) with one part: a 2 × 2 slab 2 units
  // above its foot.
  CMapObject* MakeSlabObject(int32_t code) {
    CMapObject* object = g_WorldClient.GetMapObjectManager()->CreateMapObject(code, kKeyNone);
    if (!object) return nullptr;
    object->AddRef();  // the world's count
    object->PlacePosition({16, 16, 1});
    g_WorldClient.AddObject(object);
    CFigure* slab = g_WorldClient.GetFigureManager()->CreateFigure("", "slab", 1);
    const std::vector<uint8_t> bytes = geomtest::QuadFig(-1, -1, 1, 1, 2, 1);
    if (!slab || !slab->LoadData(bytes.data(), bytes.size(), 0, 0, 0)) return nullptr;
    slab->Place({0, 0, 0}, {1, 0, 0, 0});
    object->AddPart(slab);
    object->m_Bounds.centre = {0, 0, 1};
    object->m_Bounds.half = {1, 1, 1};
    object->m_Bounds.flags = 3;
    return object;
  }

  // One frame of the ground with the object's shadow on it.
  Image DrawShadowOf(CMapObject& object) {
    CDXGeometryProcessor& p = *g_Visualizator->GetGeometryProcessor();
    float view[16];
    CDXGeometryProcessor::MakeViewMatrix(view, {16, 16, 7}, CQuaternion(kPi, Vec3{1, 0, 0}));
    p.PushMatrix(view, CDXGeometryProcessor::kStackClip);
    p.PushMatrix(view, CDXGeometryProcessor::kStackScreen);
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    CDXDirect3D& device = *g_Visualizator->GetDevice();
    device.GetDevice()->ApplyStateBlock(g_StateBlockTexDiffuse);
    device.SetRenderState(plat::kRsZEnable, 0);
    device.SetRenderState(plat::kRsAlphaTestEnable, 0);
    device.SetRenderState(plat::kRsCullMode, plat::kCullNone);
    EXPECT_EQ(object.DrawShadow(nullptr), 1);
    p.GetTopTransposed(CDXGeometryProcessor::kStackScreen, screen);
    auto* half = dynamic_cast<CObject3DClientSpecific*>(object.GetHalf3D());
    shadowSeen = half && half->IsShadowVisible();
    EXPECT_TRUE(g_Visualizator->EndFrame());
    p.PopMatrix(CDXGeometryProcessor::kStackScreen);
    p.PopMatrix(CDXGeometryProcessor::kStackClip);
    return Image{ReadPixels(*device.GetBackBuffer()->GetSurface()), kSide, kSide};
  }

  // One frame of the object itself over the cleared ground, from the same
  // camera as the shadow's; measured, it keeps its screen rectangles.
  Image DrawObject(CMapObject& object, bool measured = false) {
    CDXGeometryProcessor& p = *g_Visualizator->GetGeometryProcessor();
    float view[16];
    CDXGeometryProcessor::MakeViewMatrix(view, {16, 16, 7}, CQuaternion(kPi, Vec3{1, 0, 0}));
    p.PushMatrix(view, CDXGeometryProcessor::kStackClip);
    p.PushMatrix(view, CDXGeometryProcessor::kStackScreen);
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    CDXDirect3D& device = *g_Visualizator->GetDevice();
    device.GetDevice()->ApplyStateBlock(g_StateBlockTexDiffuse);
    device.SetRenderState(plat::kRsZEnable, 0);
    device.SetRenderState(plat::kRsAlphaTestEnable, 0);
    device.SetRenderState(plat::kRsAlphaBlendEnable, 0);
    device.SetRenderState(plat::kRsCullMode, plat::kCullNone);
    EXPECT_EQ(measured ? object.DrawMeasured(nullptr) : object.Draw(nullptr), 1);
    p.GetTopTransposed(CDXGeometryProcessor::kStackScreen, screen);
    EXPECT_TRUE(g_Visualizator->EndFrame());
    p.PopMatrix(CDXGeometryProcessor::kStackScreen);
    p.PopMatrix(CDXGeometryProcessor::kStackClip);
    return Image{ReadPixels(*device.GetBackBuffer()->GetSurface()), kSide, kSide};
  }

  // The pixel a point on the ground lands on in the last frame.
  std::pair<uint32_t, uint32_t> PixelOf(const Vec3& world) {
    const float in[4] = {world.x, world.y, world.z, 1};
    float out[4] = {};
    g_Visualizator->GetGeometryProcessor()->GetPipeline()->TransformPoints(screen, in, out, 1);
    return {uint32_t(std::clamp(out[0], 0.0f, float(kSide - 1))), uint32_t(std::clamp(out[1], 0.0f, float(kSide - 1)))};
  }
  uint32_t RedAt(const Image& image, const Vec3& world) {
    const auto [x, y] = PixelOf(world);
    return (image.At(x, y) >> 16) & 0xFF;
  }
  static int DarkPixels(const Image& image) {
    int n = 0;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) n += ((image.At(x, y) >> 16) & 0xFF) < 0x78;
    return n;
  }

  CClientWorldFixture fixture;
  CGameSettings savedSettings = g_GameSettings;
  CGameSettings settings;
  plat::TempFolder terrainFolder{"shadowpixels"};
  CLight sun;
  float screen[16] = {};
  bool shadowSeen = false;  // by the camera of the last frame
};

TEST_F(Object3DShadowPixels, TheShadowDarkensTheGroundUnderTheObjectAndFollowsTheSun) {
  CMapObject* stone = MakeSlabObject(kCodeStone);
  ASSERT_NE(stone, nullptr);
  const Image overhead = DrawShadowOf(*stone);
  // Half the ground's brightness under the slab, the ground elsewhere.
  EXPECT_LT(RedAt(overhead, {16, 16, 1}), 0x80u * 2 / 3) << Hex(overhead.At(16, 16));
  EXPECT_EQ(RedAt(overhead, {17.6f, 16, 1}), 0x80u);
  EXPECT_EQ(RedAt(overhead, {16, 14.4f, 1}), 0x80u);
  for (uint32_t at : {0u, 31u}) EXPECT_TRUE(ColorNear(overhead.At(at, at), kGround, 1)) << at;
  const int overheadDark = DarkPixels(overhead);
  EXPECT_GT(overheadDark, 4);

  // At 45 degrees from +x the slab, 2 units up, falls 2 units further on.
  const float h = std::sqrt(0.5f);
  sun.m_Record.direction = {h, 0, -h};
  auto* half = dynamic_cast<CObject3DClientSpecific*>(stone->GetHalf3D());
  ASSERT_NE(half, nullptr);
  half->m_Bits |= CObject3DClientSpecific::kShadowDue;  // the light moved
  const Image slanted = DrawShadowOf(*stone);
  EXPECT_LT(RedAt(slanted, {18, 16, 1}), 0x80u * 2 / 3);
  EXPECT_EQ(RedAt(slanted, {16, 16, 1}), 0x80u) << "the ground the slab stands over is lit";
  EXPECT_NEAR(DarkPixels(slanted), overheadDark, overheadDark / 4) << "the same slab, moved";
}

TEST_F(Object3DShadowPixels, AStaticObjectKeepsItsShadowAMovingOneRendersItAgain) {
  CMapObject* stone = MakeSlabObject(kCodeStone);
  ASSERT_NE(stone, nullptr);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(stone->GetHalf3D());
  ASSERT_NE(half, nullptr);
  stone->m_Flags |= kObjStaticLoaded | kObjAllLit;
  DrawShadowOf(*stone);
  EXPECT_EQ(half->m_ShadowRenders, 1) << "made once with its texture";
  const Image kept = DrawShadowOf(*stone);
  EXPECT_EQ(half->m_ShadowRenders, 1);
  EXPECT_LT(RedAt(kept, {16, 16, 1}), 0x80u * 2 / 3) << "and still drawn";
  EXPECT_TRUE(shadowSeen);

  stone->m_Flags &= ~kObjStaticLoaded;
  DrawShadowOf(*stone);
  DrawShadowOf(*stone);
  EXPECT_EQ(half->m_ShadowRenders, 3);

  // Without the setting nothing is drawn, and the ground stays as it was.
  g_GameSettings.m_BuildingShadow = 0;
  const Image off = DrawShadowOf(*stone);
  EXPECT_EQ(DarkPixels(off), 0);
  EXPECT_FALSE(shadowSeen);
}

TEST_F(Object3DShadowPixels, TheHigherQualitySoftensTheShadowsEdgeOverMorePixels) {
  CMapObject* stone = MakeSlabObject(kCodeStone);
  ASSERT_NE(stone, nullptr);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(stone->GetHalf3D());
  ASSERT_NE(half, nullptr);
  // The pixels between the ground and the shadow's darkest: its edge.
  auto edge = [](const Image& image) {
    uint32_t darkest = 0xFF;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) darkest = std::min(darkest, (image.At(x, y) >> 16) & 0xFF);
    int n = 0;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        const uint32_t red = (image.At(x, y) >> 16) & 0xFF;
        n += red > darkest + 2 && red + 2 < 0x80;
      }
    return n;
  };
  const int hard = edge(DrawShadowOf(*stone));
  g_GameSettings.m_ShadowQuality = 2;
  half->m_Bits |= CObject3DClientSpecific::kShadowDue;
  const int soft = edge(DrawShadowOf(*stone));
  EXPECT_GT(soft, hard) << "the softened edge is wider";
}

TEST_F(Object3DShadowPixels, AFadedUnitCastsALighterShadow) {
  CMapObject* unit = MakeSlabObject(kCodeUnit1);
  ASSERT_NE(unit, nullptr);
  ASSERT_EQ(unit->GetClassId(), 80);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(unit->GetHalf3D());
  ASSERT_NE(half, nullptr);
  const uint32_t full = RedAt(DrawShadowOf(*unit), {16, 16, 1});
  half->SetOpacity(0.25f);
  const uint32_t faded = RedAt(DrawShadowOf(*unit), {16, 16, 1});
  EXPECT_LT(full, 0x80u * 2 / 3);
  EXPECT_GT(faded, full + 0x10) << "a quarter of the darkening";
  EXPECT_LT(faded, 0x80u);
}

// A part's placement is relative to its object: the draw moves it by the
// object's position and turns it by the object's orientation, in the order
// the matrix stacks multiply.
TEST_F(Object3DShadowPixels, APartIsDrawnWhereItsObjectPlacesIt) {
  CMapObject* stone = MakeSlabObject(kCodeStone);
  ASSERT_NE(stone, nullptr);
  CFigure* slab = stone->FindPartExact("slab");
  ASSERT_NE(slab, nullptr);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(stone->GetHalf3D());
  ASSERT_NE(half, nullptr);
  ASSERT_FALSE(half->Group(0).materials.empty() && half->Group(1).materials.empty()) << "the part is drawn";
  // The 2 × 2 slab one unit along the object's x, the object turned a
  // quarter about z: the slab's centre lies one unit north of the object.
  slab->Place({1, 0, 0}, {1, 0, 0, 0});
  stone->PlaceOrientation(CQuaternion(kPi / 2, Vec3{0, 0, 1}));
  const Image image = DrawObject(*stone);
  const auto differs = [&](const Vec3& at) {
    const auto [x, y] = PixelOf(at);
    return !ColorNear(image.At(x, y), kGround, 1);
  };
  EXPECT_TRUE(differs({16, 17, 3})) << "the slab's centre";
  EXPECT_TRUE(differs({16.8f, 17.8f, 3}));
  EXPECT_FALSE(differs({16, 15, 3})) << "turned the other way";
  EXPECT_FALSE(differs({17.5f, 16, 3})) << "not turned";
}

// A highlighted object is drawn in its materials' full colour and a stunned
// one with a red glow (its part lit through a geometry container, as the
// game's figures are); both look as before when they end.
TEST_F(Object3DShadowPixels, AHighlightBrightensTheObjectAndAStunReddensIt) {
  sun.m_Record.diffuse = {1, 1, 1, 1};
  CMapObject* stone = MakeSlabObject(kCodeStone);
  ASSERT_NE(stone, nullptr);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(stone->GetHalf3D());
  ASSERT_NE(half, nullptr);
  geomtest::CResourcesFolder folder({{"stslab.fig", geomtest::QuadFig(-1, -1, 1, 1, 2, 1)}});
  ASSERT_TRUE(folder.ok);
  CPtr<CGeometryManager> geometry = new CGeometryManager(g_Visualizator->GetDevice(), folder.Path());
  CGeometryContainer* container = geometry->GetContainer("st", {"slab"}, 0, 0, 0, false);
  ASSERT_TRUE(container && container->HasPart("slab"));
  container->AddRef();
  stone->m_Geometry = container;
  const Vec3 top = {16, 16, 3};
  auto channels = [&](const Image& image) {
    const auto [x, y] = PixelOf(top);
    const uint32_t c = image.At(x, y);
    return std::array<uint32_t, 3>{(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF};
  };
  const auto plain = channels(DrawObject(*stone));
  half->PushTint(true);
  const auto highlighted = channels(DrawObject(*stone));
  half->PushTint(false);
  const auto back = channels(DrawObject(*stone));
  half->Tint(15.0f);  // the glow at its strongest
  const auto stunned = channels(DrawObject(*stone));
  half->EndTint();
  const auto ended = channels(DrawObject(*stone));
  for (int i = 0; i < 3; ++i) EXPECT_GT(highlighted[i], plain[i] + 0x10) << i;
  EXPECT_EQ(back, plain);
  EXPECT_GT(stunned[0], plain[0] + 0x10) << "redder";
  EXPECT_LE(stunned[1], plain[1] + 1) << "no greener";
  EXPECT_EQ(ended, plain);
  stone->m_Geometry = nullptr;  // the container goes with its manager
  container->Release();
}

// A part that crosses the view but leaves nothing on the screen (two slivers
// beyond opposite edges) adds nothing to where the object is picked: before,
// its empty rectangle stretched the object's to the screen's corner.
TEST_F(Object3DShadowPixels, AnObjectIsPickedOnlyWhereItsPartsAreDrawn) {
  CMapObject* stone = MakeSlabObject(kCodeStone);
  ASSERT_NE(stone, nullptr);
  SFigDesc desc = geomtest::QuadDesc(0, 0, 0, 0, 2, 1);
  desc.positions[0] = {{-100, 0, 2}, {-90, 0, 2}, {90, 1, 2}, {100, 1, 2}};
  desc.bounds[0] = {{0, 0, 2}, {-100, -1, 0}, {100, 1, 0}, 100};
  desc.indices = {0, 1, 1, 2, 3, 2};
  CFigure* slivers = g_WorldClient.GetFigureManager()->CreateFigure("", "slivers", 1);
  const std::vector<uint8_t> bytes = BuildFigFile(desc);
  ASSERT_TRUE(slivers && slivers->LoadData(bytes.data(), bytes.size(), 0, 0, 0));
  slivers->Place({0, 0, 0}, {1, 0, 0, 0});
  stone->AddPart(slivers);
  auto* half = dynamic_cast<CObject3DClientSpecific*>(stone->GetHalf3D());
  ASSERT_NE(half, nullptr);
  // Both on the screen at their last draw: their rectangles are measured.
  for (CFigure* part : {stone->FindPartExact("slab"), slivers}) part->m_Flags |= kPartShownRect;
  DrawObject(*stone, true);
  const auto [x, y] = PixelOf({16, 16, 3});
  const int32_t centre[2] = {int32_t(x), int32_t(y)}, corner[2] = {0, 0};
  EXPECT_EQ(half->HitTestPoint(centre), 1) << "the slab";
  EXPECT_EQ(half->HitTestParts(centre), 1);
  EXPECT_EQ(half->HitTestPoint(corner), 0) << "nothing of the stone there";
  EXPECT_EQ(half->HitTestParts(corner), 0);
}

}  // namespace
