#pragma once
// A 32 × 32 renderer on the real OpenGL display, in a fresh work folder, with
// a texture manager on its device: the environment effects draw through the
// adaptor, and each frame is read back top row first. The view is the one
// before a camera sets one: from the origin along +z.
#include <cstdint>
#include <vector>

#include "foundation/GameSettings.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "render/Camera.h"
#include "render/DXDirect3D.h"
#include "render/Texture.h"
#include "render/Visualizator.h"
#include "render/VisualizatorEnvironment.h"
#include "tests/platform/DrawHarness.h"
#include "tests/render/PixelRenderer.h"
#include "tools/MmpWriter.h"
#include "world/WorldBase.h"

class EnvironmentPixelFixture : public testing::Test {
 protected:
  static constexpr uint32_t kSide = 32;
  static constexpr uint32_t kBackground = 0xFF000000u;

  void SetUp() override {
    plat::SetWorkPath(folder.GetPath());
    plat::ClearPathCache();
    g_WorkPath = "";
    g_ResourcesPath = "res\\";
    g_GameSettings.m_TextureQuality = 0;
    plat::MakeFolder("res");
    plat::MakeFolder("textures");
    ASSERT_TRUE(CreatePixelRenderer(settings, kSide, kSide, 1, farClip));
    g_Visualizator->SetClearColor(kBackground);
    manager = new CTextureManager;
    manager->AddRef();
    manager->AttachWorld(nullptr);
    manager->SetDevice(g_Visualizator->GetDevice());
    savedCamera = g_Camera.m_Position;
    g_Camera.m_Position = {0, 0, 0};
  }
  void TearDown() override {
    adaptor.ReleaseTextures();
    g_Visualizator->SetTexture(0, nullptr);
    manager->Destroy();
    --manager->m_RefCount;
    delete manager;
    DestroyVisualizator();
    g_Camera.m_Position = savedCamera;
    g_GameSettings = savedSettings;
    plat::SetWorkPath("");
    plat::ClearPathCache();
  }

  // A loose texture of one colour (written after the manager starts: it
  // clears its folder).
  static bool WriteSolidTexture(const char* name, uint32_t colour) {
    const std::vector<uint8_t> mmp = WriteMmp(8, 8, std::vector<uint32_t>(64, colour), kTexFormat8888, 0);
    return plat::WriteWholeFile((CString("textures\\") + name + ".mmp").c_str(), mmp.data(), mmp.size());
  }

  drawtest::Image Finish() {
    EXPECT_TRUE(g_Visualizator->EndFrame());
    return drawtest::Image{drawtest::ReadPixels(*g_Visualizator->GetDevice()->GetBackBuffer()->GetSurface()), kSide,
                           kSide};
  }

  float farClip = 100;  // set before SetUp
  plat::TempFolder folder{"envpixels"};
  CGameSettings savedSettings = g_GameSettings;
  CGameSettings settings;
  CTextureManager* manager = nullptr;
  CVisualizatorEnvironment adaptor;
  Vec3 savedCamera;
};
