// Screen models and pictures on the real device, in a client world: a stone
// placed at a layout point covers that pixel of the 800 x 600 frame, and a
// picture copied into a cell of a texture lands there, with the missing
// picture's cell white.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/GameSettings.h"
#include "interface/I3DScreenModel.h"
#include "interface/ItemDraw.h"
#include "render/DXDirect3D.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "tests/interface/StoneFigures.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"
#include "tests/world/ClientWorldFixture.h"
#include "tools/PackedPictureWriter.h"
#include "tools/ResWriter.h"

namespace {

using namespace drawtest;

constexpr uint32_t kBackground = 0xFF102030u;

class ScreenModelPixels : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(world.ok);
    ASSERT_TRUE(CreatePixelRenderer(settings, 800, 600, settings.m_NearClipDistance, settings.m_FarClipDistance));
    g_Visualizator->SetClearColor(kBackground);
    // The stones first: the world's geometry comes from the archive as it
    // stands when the overlays are made.
    ASSERT_TRUE(stones::InstallStones());
    g_WorldClient.CreateOverlays(g_Visualizator->GetDevice());
  }
  void TearDown() override { DestroyVisualizator(); }

  // One frame of the model alone in the interface's view (field of view 2 pi / 7).
  static Image Frame(CI3DScreenModel& model) {
    EXPECT_TRUE(g_Visualizator->BeginFrame());
    g_Visualizator->SetViewport(nullptr, 2.0f * 3.1415927f / 7.0f);
    model.Draw(g_Visualizator);
    EXPECT_TRUE(g_Visualizator->EndFrame());
    return Image{ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), 800, 600};
  }
  static bool Covered(const Image& image, uint32_t x, uint32_t y) { return !ColorNear(image.At(x, y), kBackground, 2); }

  CClientWorldFixture world;
  CGameSettings settings;
};

TEST_F(ScreenModelPixels, AStonePlacedAtALayoutPointCoversThatPixel) {
  CI3DScreenModel model;
  ASSERT_TRUE(model.Create("unmoco1", "none", "none"));
  model.SetVisible(false);
  model.ShowPart("stone", true);  // the box around the origin alone
  // The stone is 0.4 wide: about 70 pixels at depth 4.8.
  const struct { float x, y, depth; } places[] = {{200, 150, 4.8f}, {620, 480, 4.8f}, {400, 300, 8}};
  for (const auto& p : places) {
    model.SetScreenPosition(p.x, p.y, p.depth);
    const uint32_t x = uint32_t(p.x), y = uint32_t(p.y);
    const Image image = Frame(model);
    EXPECT_TRUE(Covered(image, x, y)) << x << "," << y << " " << Hex(image.At(x, y));
    EXPECT_TRUE(Covered(image, x + 10, y - 10)) << x << "," << y;
    EXPECT_FALSE(Covered(image, x + 60, y)) << x << "," << y;
    EXPECT_FALSE(Covered(image, x, y - 60)) << x << "," << y;
    if (x != 400) EXPECT_FALSE(Covered(image, 800 - x, 600 - y)) << "the point's mirror is empty";
  }
  // Hidden, it covers nothing.
  model.SetVisible(false);
  const Image hidden = Frame(model);
  EXPECT_FALSE(Covered(hidden, 400, 300));
}

TEST_F(ScreenModelPixels, APictureLandsInItsCellAndAMissingOneLeavesItWhite) {
  std::vector<uint32_t> argb;
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x) argb.push_back(0xFF000000u | (4 * x) << 16 | (4 * y) << 8 | 0x40);
  const std::vector<uint8_t> picture = WritePackedTexture(64, 64, argb, true);
  CResWriter archive;
  archive.Add("tutorial_cell.mmp", picture.data(), picture.size());
  ASSERT_TRUE(archive.WriteFile("res/pictures.res"));
  CTextureManager* textures = g_WorldClient.GetTextureManager();
  ASSERT_TRUE(textures->OpenArchive("res\\pictures.res"));
  CTexture* sheet = textures->CreateTextureOfFormat(256, 256, CTextureManager::kKind1555);
  ASSERT_NE(sheet, nullptr);
  CSmartPtr<CTexture> held;
  held = sheet;
  sheet->Release();  // the holder's count alone

  // The picture as 64 x 64 at (64, 128); a missing one's cell at (128, 0).
  EXPECT_TRUE(CopyPictureIntoTexture(nullptr, sheet, "tutorial_cell", 64, 64, 64, 64, 64, 128));
  EXPECT_FALSE(CopyPictureIntoTexture(nullptr, sheet, "tutorial_none", 64, 64, 64, 64, 128, 0));
  plat::SurfaceDesc desc;
  ASSERT_TRUE(sheet->Lock(&desc));
  auto at = [&](int x, int y) {
    const auto* row = static_cast<const uint8_t*>(desc.pixels) + ptrdiff_t(y) * desc.pitch;
    return uint16_t(row[2 * x] | row[2 * x + 1] << 8);
  };
  EXPECT_EQ(at(64, 128), ArgbTo1555(argb[0]));
  EXPECT_EQ(at(64 + 40, 128 + 20), ArgbTo1555(argb[20 * 64 + 40]));
  EXPECT_EQ(at(127, 191), ArgbTo1555(argb[63 * 64 + 63]));
  EXPECT_EQ(at(128, 0), 0xFFFF);
  EXPECT_EQ(at(191, 63), 0xFFFF);
  EXPECT_NE(at(63, 128), ArgbTo1555(argb[0])) << "nothing left of the cell";
  EXPECT_NE(at(192, 0), 0xFFFF) << "nothing right of the missing cell";
  EXPECT_TRUE(sheet->Unlock());
}

}  // namespace
