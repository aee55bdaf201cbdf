// Textures of every format, written by the texture writer into an archive and
// a loose file, loaded by the texture manager onto the real device and drawn
// as a screen-filling quad: the left and right halves show the two colours of
// the picture.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/GameSettings.h"
#include "foundation/ObjectBase.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "render/DXDirect3D.h"
#include "render/Texture.h"
#include "tests/platform/DrawHarness.h"
#include "tools/MmpWriter.h"
#include "tools/ResWriter.h"
#include "world/WorldBase.h"

namespace {

using namespace drawtest;

constexpr int32_t kSide = 32;
// Colours every format holds closely (4-bit channels repeat their nibble).
constexpr uint32_t kLeft = 0xFF88CC44u, kRight = 0xFF2266EEu;

std::vector<uint32_t> Halves(int32_t side) {
  std::vector<uint32_t> argb(size_t(side) * size_t(side));
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) argb[size_t(y) * size_t(side) + size_t(x)] = x < side / 2 ? kLeft : kRight;
  return argb;
}

// DXT levels of 8 × 8 whose left blocks are one colour and right blocks another.
std::vector<uint8_t> DxtHalves(bool dxt3) {
  auto block = [&](uint32_t argb) {
    return dxt3 ? SolidDxt3Block(argb & 0xFFFFFF, 0xF) : SolidDxt1Block(argb & 0xFFFFFF);
  };
  std::vector<uint8_t> level;
  for (int row = 0; row < 2; ++row)
    for (uint32_t c : {kLeft, kRight}) {
      const std::vector<uint8_t> b = block(c);
      level.insert(level.end(), b.begin(), b.end());
    }
  return level;
}

struct SWorkFolder {
  plat::TempFolder folder{"texpixels"};
  CGameSettings settings = g_GameSettings;
  SWorkFolder() {
    plat::SetWorkPath(folder.GetPath());
    plat::ClearPathCache();
    g_WorkPath = "";
    g_ResourcesPath = "res\\";
    g_GameSettings.m_TextureQuality = 0;
    g_GameSettings.m_Mipmapping = 1;
    plat::MakeFolder("res");
    plat::MakeFolder("textures");
  }
  ~SWorkFolder() {
    g_GameSettings = settings;
    plat::SetWorkPath("");
    plat::ClearPathCache();
  }
};

// Draws the texture over the whole target and reads it back.
Image DrawTextured(CDXDirect3D& device, CTexture& texture) {
  EXPECT_TRUE(device.BeginScene());
  EXPECT_TRUE(device.Clear(0, nullptr, plat::kClearTarget | plat::kClearZBuffer, 0xFF000000u, 1.0f, 0));
  EXPECT_TRUE(device.SetTexture(0, texture.GetSurface()));
  const std::vector<TLVertex> quad = Quad(0, 0, float(kSide), float(kSide), 0xFFFFFFFFu);
  EXPECT_TRUE(device.DrawPrimitive(plat::kPrimTriangleList, plat::kFvfTLVertex, quad.data(), uint32_t(quad.size()), 0));
  EXPECT_TRUE(device.EndScene());
  device.SetTexture(0, nullptr);
  return Image{ReadPixels(*device.GetBackBuffer()->GetSurface()), uint32_t(kSide), uint32_t(kSide)};
}

}  // namespace

TEST(TexturePixels, EveryFormatFromAnArchiveOrALooseFileDrawsItsPixels) {
  SWorkFolder work;
  const std::vector<uint32_t> picture = Halves(8);
  CResWriter archive;
  struct SEntry {
    const char* name;
    std::vector<uint8_t> file;
  } entries[] = {
      {"t565", WriteMmp(8, 8, picture, kTexFormat565, 0)},
      {"t1555", WriteMmp(8, 8, picture, kTexFormat1555, 2)},
      {"t4444", WriteMmp(8, 8, picture, kTexFormat4444, 1)},
      {"t8888", WriteMmp(8, 8, picture, kTexFormat8888, 0)},
      {"dxt1", WriteDxtMmp(8, 8, kTexFormatDXT1, {DxtHalves(false)})},
      {"dxt3", WriteDxtMmp(8, 8, kTexFormatDXT3, {DxtHalves(true)})},
  };
  for (const SEntry& e : entries) {
    ASSERT_FALSE(e.file.empty()) << e.name;
    archive.Add(std::string(e.name) + ".mmp", e.file.data(), e.file.size());
  }
  ASSERT_TRUE(archive.WriteFile("res\\textures.res"));

  for (bool hideCompressed : {false, true}) {
    plat::GLDisplayOptions options = plat::GetGLDisplayOptions();
    const plat::GLDisplayOptions saved = options;
    options.hideCompressedTextures = hideCompressed;
    plat::SetGLDisplayOptions(options);
    CPtr<CDXDirect3D> device = new CDXDirect3D(&SharedState()->window, nullptr, false, kSide, kSide, 32, 0, 1, 24, 0);
    plat::SetGLDisplayOptions(saved);
    auto* manager = new CTextureManager;
    manager->AddRef();
    manager->AttachWorld(nullptr);
    manager->SetDevice(device);
    // Loose files are written after the manager starts (it clears its folder).
    const std::vector<uint8_t> loose = WriteMmp(8, 8, picture, kTexFormat8888, 0);
    ASSERT_TRUE(plat::WriteWholeFile("textures\\l8888.mmp", loose.data(), loose.size()));

    for (const char* name : {"t565", "t1555", "t4444", "t8888", "l8888", "dxt1", "dxt3"}) {
      CTexture* texture = manager->GetLoadedTexture(1, name);
      ASSERT_NE(texture, nullptr);
      ASSERT_TRUE(texture->IsLoaded()) << name;
      if (std::string(name) == "dxt1") {
        // Uploaded compressed where the device takes DXT1, decoded otherwise.
        plat::PixelFormat dxt;
        const bool offered = device->FindTextureFormatByKey(kTexFormatDXT1, &dxt);
        EXPECT_EQ(offered, !hideCompressed) << "llvmpipe offers S3TC";
        EXPECT_EQ(texture->m_PixelFormat.fourCC, offered ? kTexFormatDXT1 : 0u);
      }
      const Image image = DrawTextured(*device, *texture);
      // 16-bit formats hold 5 or 6 bits a channel; DXT colours are 5-6-5.
      const int tolerance = std::string(name) == "t4444" || std::string(name) == "t8888" ? 2 : 10;
      for (uint32_t y : {2u, 16u, 29u}) {
        EXPECT_TRUE(ColorNear(image.At(4, y), kLeft, tolerance)) << name << " hidden DXT " << hideCompressed;
        EXPECT_TRUE(ColorNear(image.At(27, y), kRight, tolerance)) << name << " hidden DXT " << hideCompressed;
      }
      texture->Release();
    }
    manager->Destroy();
    --manager->m_RefCount;
    delete manager;
  }
}
